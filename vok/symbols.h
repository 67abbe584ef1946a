// The assembler's symbols: its own record around each library symbol, the
// name table and the chain in creation order, label definition, the numeric
// local labels ("1:" with "1b"/"1f", and "1$:"), and value resolution, which
// folds the expression trees of the reader once their operands are known.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/types.h"
#include "vok/expr.h"

struct yop_frag;

// Command-line settings read by symbols: -L keeps local labels in the
// symbol table, --strip-local-absolute drops local absolute symbols, -M is
// the MRI mode (names beginning "??" are local).
extern bool flag_keep_locals;
extern bool flag_strip_local_absolute;
extern bool flag_mri;

// Copies the ELF back end's share of symbol attributes (size, other byte);
// set by that back end.
extern void (*elf_copy_symbol_attributes_hook)(yop_symbol* to, yop_symbol* from);

// State bits of yop_symbol::flags.
inline constexpr uint32_t SYMBOL_WRITTEN = 0x1;
inline constexpr uint32_t SYMBOL_RESOLVED = 0x2;
inline constexpr uint32_t SYMBOL_RESOLVING = 0x4;
inline constexpr uint32_t SYMBOL_USED_IN_RELOC = 0x8;
inline constexpr uint32_t SYMBOL_USED = 0x10;
inline constexpr uint32_t SYMBOL_MRI_COMMON = 0x20;

struct yop_symbol {
  // Made by the output's make_empty_symbol; its user_data points back here.
  orx_symbol* orx_sym = nullptr;
  // A plain symbol: constant, its offset in `frag`. An equate: any expression.
  yop_expression value;
  yop_symbol* next = nullptr;
  yop_symbol* previous = nullptr;
  // The fragment the value is relative to (the zero-address fragment for
  // absolute, undefined and expression symbols).
  yop_frag* frag = nullptr;
  uint32_t flags = 0;
  // ELF extras.
  yop_expression* size = nullptr;
  const char* versioned_name = nullptr;
  bool local = false;
};

// The chain of all symbols, oldest first.
extern yop_symbol* symbol_rootP;
extern yop_symbol* symbol_lastP;
// Wraps the library's absolute-section symbol.
extern yop_symbol abs_symbol;
// Set once the symbols have been handed to the library.
extern bool symbols_frozen;

void symbol_begin();
// The start of a run: the option flags above off, no resolution under way.
void symbols_reset();
yop_symbol* symbol_create(const char* name, orx_section* section, uint32_t value, yop_frag* frag);
yop_symbol* symbol_new(const char* name, orx_section* section, uint32_t value, yop_frag* frag);
yop_symbol* symbol_make(const char* name);
yop_symbol* symbol_find(const char* name);
yop_symbol* symbol_find_or_make(const char* name);
void symbol_table_insert(yop_symbol* symbol);
yop_symbol* colon(const char* name);

void symbol_append(yop_symbol* symbol, yop_symbol* after, yop_symbol** root, yop_symbol** last);
void symbol_insert(yop_symbol* symbol, yop_symbol* before, yop_symbol** root, yop_symbol** last);
void symbol_remove(yop_symbol* symbol, yop_symbol** root, yop_symbol** last);
void symbol_clear_list_pointers(yop_symbol* symbol);
void verify_symbol_chain(yop_symbol* root, yop_symbol* last);
void verify_symbol_chain_2(yop_symbol* symbol);

const char* S_GET_NAME(const yop_symbol* s);
void S_SET_NAME(yop_symbol* s, const char* name);
orx_section* S_GET_SEGMENT(const yop_symbol* s);
void S_SET_SEGMENT(yop_symbol* s, orx_section* section);
uint32_t S_GET_VALUE(yop_symbol* s);
void S_SET_VALUE(yop_symbol* s, uint32_t value);
bool S_IS_DEFINED(const yop_symbol* s);
bool S_IS_COMMON(const yop_symbol* s);
bool S_IS_EXTERNAL(const yop_symbol* s);
bool S_IS_EXTERN(const yop_symbol* s);
bool S_IS_WEAK(const yop_symbol* s);
bool S_IS_DEBUG(const yop_symbol* s);
bool S_IS_STABD(const yop_symbol* s);
bool S_IS_LOCAL(const yop_symbol* s);
void S_SET_EXTERNAL(yop_symbol* s);
void S_CLEAR_EXTERNAL(yop_symbol* s);
void S_SET_WEAK(yop_symbol* s);

inline yop_frag* symbol_get_frag(const yop_symbol* s) { return s->frag; }
inline void symbol_set_frag(yop_symbol* s, yop_frag* f) { s->frag = f; }
inline void symbol_mark_used(yop_symbol* s) { s->flags |= SYMBOL_USED; }
inline bool symbol_resolved_p(const yop_symbol* s) { return (s->flags & SYMBOL_RESOLVED) != 0; }
// True for a symbol whose value is an expression (not a plain offset).
inline bool symbol_equated_p(const yop_symbol* s) { return s->value.op == O_symbol; }

void copy_symbol_attributes(yop_symbol* to, yop_symbol* from);

// Numeric labels. Names come back in one buffer that the next call overwrites.
void fb_label_instance_inc(long label);
char* fb_label_name(long label, long augend);
int dollar_label_defined(long label);
void define_dollar_label(long label);
void dollar_label_clear();
char* dollar_label_name(long label, int augend);
const char* decode_local_label_name(const char* name);

// Longest chain of symbols equated to symbols that resolution follows.
inline constexpr int MAX_RESOLVE_DEPTH = 2000;
uint32_t resolve_symbol_value(yop_symbol* symbol, int finalize);
void symbol_print_statistics(FILE* stream);
void print_symbol_value(yop_symbol* symbol);
void print_expr(yop_expression* e);
void print_symbol_value_1(FILE* stream, yop_symbol* symbol);
void print_expr_1(FILE* stream, yop_expression* e);
