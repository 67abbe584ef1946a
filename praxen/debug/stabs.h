// The stabs reader's state, shared by its three files: the entry and stab
// dispatch (stabs-read.cpp), the type strings (stabs-types.cpp) and the
// rebuilding of C++ method names and argument types (stabs-demangle.cpp).
//
// Stabs strings come from object files: every number, type index, count and
// string position is checked, nested types have a depth limit, and a bad
// string gives "Bad stab: ..." and a failed reading, never a fault.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "praxen/debug/debug.h"

// The type slots of one type file: blocks of 16 slots, made on first use.
// The blocks live as long as the model, since indirect nodes point into them;
// the map keeps a huge index from costing more than one block.
struct stab_types {
  std::map<int32_t, debug_type*> blocks;
};

struct stab_include_entry {
  const char* name;
  orx_vma value;
  unsigned int file_types;
  std::shared_ptr<stab_types> types;
};

struct stab_pending_var {
  const char* name;
  debug_type type;
  debug_var_kind kind;
  orx_vma val;
};

// A cross reference to a tag not defined yet; the slot receives the tagged
// type when a "T" string defines it, else an incomplete one at the end.
struct stab_tag_entry {
  stab_tag_entry* next;
  const char* name;
  debug_type_kind kind;
  debug_type slot;
  debug_type type;
};

inline constexpr int STAB_XCOFF_TYPES = 34;
// Nesting limit of mangled names.
inline constexpr unsigned STAB_MAX_DEPTH = 200;
// Nesting limit of type strings: a string is parsed once, so only the stack
// that its nesting takes needs a bound, one that no compiler's output nears.
// It lies above the model walk's own bound, so that whatever the stabs writer
// makes of a model is read back.
inline constexpr unsigned STAB_MAX_TYPE_NESTING = 1500;

struct stab_read_handle {
  orx_file* file;
  bool sections;
  orx_symbol** syms;
  long symcount;
  bool so_pending;
  std::string so_string;
  orx_vma so_value;
  orx_vma file_start_offset;
  orx_vma function_start_offset;
  int gcc_compiled;
  bool n_opt_found;
  const char* main_filename;
  std::vector<stab_include_entry*> include_stack;
  std::vector<std::unique_ptr<stab_include_entry>> includes;
  bool within_function;
  orx_vma function_end;
  int block_depth;
  std::vector<stab_pending_var> pending;  // oldest first
  std::vector<std::shared_ptr<stab_types>> file_types;
  debug_type xcoff_types[STAB_XCOFF_TYPES];
  stab_tag_entry* tags;
  // The whole symbol string being parsed, for messages, and the nesting.
  const char* string;
  unsigned depth;
};

std::unique_ptr<stab_read_handle> start_stab(debug_handle* dh, orx_file* file, bool sections,
                                             orx_symbol** syms, long symcount);
bool finish_stab(debug_handle* dh, stab_read_handle* info);
bool parse_stab(debug_handle* dh, stab_read_handle* info, int type, int desc, orx_vma value,
                const char* string);

void save_stab(int type, int desc, orx_vma value, const char* string);
void stab_context();
void free_saved_stabs();

// An unsigned number in C notation (a leading "-" negates it, as the type
// numbers and bounds need); 0 with the overflow flag set, or the warning
// "numeric overflow" without one, when it does not fit 32 bits.
uint32_t parse_number(const char** pp, bool* poverflow);
void bad_stab(const char* string);
void warn_stab(const char* string, const char* message);

// A copy of the len characters at p, kept as long as the model.
char* savestring(const char* p, std::size_t len);

debug_type parse_stab_type(debug_handle* dh, stab_read_handle* info, const char* type_name,
                           const char** pp, debug_type** slotp);
bool parse_stab_type_number(stab_read_handle* info, const char** pp, int32_t* typenums);
debug_type* stab_find_slot(stab_read_handle* info, const int32_t* typenums);
debug_type stab_find_type(debug_handle* dh, stab_read_handle* info, const int32_t* typenums);
debug_type stab_find_tagged_type(debug_handle* dh, stab_read_handle* info, const char* p,
                                 std::size_t len, debug_type_kind kind);

// The physical name and the method type of a stub method variant.
bool parse_stab_argtypes(debug_handle* dh, stab_read_handle* info, debug_type class_type,
                         const char* fieldname, const char* tagname, debug_type return_type,
                         const char* argtypes, bool constp, bool volatilep, const char** pphysname,
                         debug_type* ptype);
