// Sections, subsections and fragments. Assembled bytes are collected per
// section and numbered subsection in fragments: a fixed part of known bytes,
// optionally ended by a variable part whose size is settled only when the
// object is written (alignment, .org, .space with a symbolic count, LEB128,
// call-frame advances). Each subsection grows its fragments one after the
// other in a pool of its own, so a fragment and its bytes never move once
// the fragment is closed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/types.h"
#include "support/obstack.h"

struct yop_symbol;
struct yop_fix;

enum yop_relax_state {
  rs_dummy = 0,
  rs_fill = 1,
  rs_align = 2,
  rs_align_code = 3,
  rs_org = 4,
  rs_machine_dependent = 6,
  rs_space = 7,
  rs_leb128 = 8,
  rs_cfa = 9,
};

struct yop_frag {
  uint32_t address = 0;  // from the start of the section; set by relaxation
  yop_frag* next = nullptr;
  uint32_t fixed_size = 0;
  // Fill: pattern size; alignment: pattern size; others: a kind's count.
  uint32_t variable_count = 0;
  yop_symbol* symbol = nullptr;
  // Fill: repeat count; alignment: power of two; .org: target offset.
  int32_t offset = 0;
  char* opcode = nullptr;
  void* listing_line = nullptr;
  yop_relax_state relax_state = rs_dummy;
  // Alignment: most bytes to skip (0: no limit); LEB128: 1 signed; cfa: encoding.
  uint32_t subtype = 0;
  const char* file = nullptr;
  unsigned int line = 0;

  // The fixed part followed by room for the variable part, stored directly
  // behind the record.
  char* literal() { return reinterpret_cast<char*>(this + 1); }
};

// One subsection.
struct yop_frchain {
  yop_frag* first = nullptr;
  yop_frag* last = nullptr;
  yop_frchain* next = nullptr;
  orx_section* section = nullptr;
  int subsection = 0;
  yop_fix* fix_first = nullptr;
  yop_fix* fix_last = nullptr;
  // Fragments and their bytes are grown here one after the other.
  support::obstack pool{};
  // The fragment being filled when the subsection was left.
  yop_frag* frag_now = nullptr;
};

// The assembler's data of a section, in its user_data word.
struct yop_segment_info {
  yop_frchain* frchain_first = nullptr;
  bool bss = false;
  yop_fix* fix_first = nullptr;
  yop_fix* fix_last = nullptr;
  orx_section* section = nullptr;
  yop_symbol* symbol = nullptr;
  // A stab section: its first (header) entry; a stab string section: the
  // size of its strings so far.
  char* stab_header = nullptr;
  uint32_t stabstr_size = 0;
};

// The current section and subsection, and where bytes go now.
extern orx_section* now_seg;
extern int now_subseg;
extern yop_frchain* frchain_now;
extern yop_frag* frag_now;
// All subsections, sorted by section (those of one section together) and
// then by number.
extern yop_frchain* frchain_root;
// Offset of the location counter in the absolute section.
extern uint32_t abs_section_offset;
// Fill fragments at address 0: the fragment of absolute, undefined and
// expression symbols, and that of .bss symbols.
extern yop_frag zero_address_frag;
// A frag like the zero-address frag (address 0, no bytes, in no section)
// that records the current listing line: the place of a set symbol for the
// listing's symbol table.
yop_frag* listing_place_frag();
// The zero-address frag or one of those.
bool is_zero_address_frag(const yop_frag* frag);
extern yop_frag bss_address_frag;
// The MRI common block being defined, or null.
extern yop_symbol* mri_common_symbol;
// Set once the object writer has chained each section's subsections; new
// fixups then go to the section's list.
extern bool frags_chained;
// Chunk size of the subsection pools (0: the pool default).
extern long frag_pool_chunk_size;

void subsegs_begin();
void frag_init();
orx_section* subseg_new(const char* name, int subsection);
orx_section* subseg_force_new(const char* name, int subsection);
orx_section* subseg_get(const char* name, int force);
void subseg_set(orx_section* section, int subsection);
void subseg_change(orx_section* section, int subsection);
yop_segment_info* seg_info(orx_section* section);
yop_symbol* section_symbol(orx_section* section);
void subsegs_print_statistics(FILE* stream);
void subsegs_finish();

uint32_t frag_now_fix();
char* frag_more(int n);
char* frag_var(yop_relax_state kind, int max, int count, uint32_t subtype, yop_symbol* symbol,
               int32_t offset, char* opcode);
char* frag_variant(yop_relax_state kind, int max, int count, uint32_t subtype, yop_symbol* symbol,
                   int32_t offset, char* opcode);
void frag_new(int variable_size);
void frag_grow(unsigned int n);
void frag_wane(yop_frag* fragment);
void frag_append_1_char(int byte);
void frag_align(int power, int fill, int max);
// Where a statement began to emit into a section without contents (one that
// keeps no bytes); no frag when the section has contents.
struct nobits_mark {
  orx_section* section = nullptr;
  yop_frag* frag = nullptr;
  uint32_t offset = 0;
};
nobits_mark mark_nobits_data();
// Whether a byte other than zero was emitted since the mark.
bool nobits_data_since(const nobits_mark& mark);

// Alignment in code: whole words of the no-op instruction, the bytes short
// of a word before them zero.
constexpr int code_padding_room = 7;
void frag_align_code(int power, int max);
void frag_align_pattern(int power, const char* pattern, int length, int max);
yop_frag* frag_alloc(support::obstack* pool);
