// The records a link hands to the library: the link info with its options
// and the linker's callbacks, the link hash table and its entries, and the
// link orders (pieces) that describe each output section of a final link.
//
// The linker owns the link info and the callbacks; the library owns the hash
// table (in the output's pool) and the link orders (likewise).
#pragma once

#include <cstddef>

#include "orx/hash.h"
#include "orx/types.h"

enum orx_link_strip : int {
  strip_none = 0,
  strip_debugger = 1,
  strip_some = 2,  // keep only the names in keep_hash
  strip_all = 3,
};

enum orx_link_discard : int {
  discard_none = 0,
  discard_l = 1,  // compiler-local labels
  discard_all = 2,
};

enum orx_link_hash_type : int {
  orx_link_hash_new = 0,
  orx_link_hash_undefined = 1,
  orx_link_hash_undefweak = 2,
  orx_link_hash_defined = 3,
  orx_link_hash_defweak = 4,
  orx_link_hash_common = 5,
  orx_link_hash_indirect = 6,
  orx_link_hash_warning = 7,
};

// The common record of a link's global symbol, kept for commons in the table's pool.
struct orx_link_common_info {
  unsigned int alignment_power;
  orx_section* section;
};

struct orx_link_hash_entry {
  orx_hash_entry root;
  orx_link_hash_type link_type;
  orx_link_hash_entry* next_undef;
  // The two words that depend on link_type.
  union {
    orx_file* undef_file;                // undefined, weak undefined
    orx_vma def_value;                   // defined, weak defined
    orx_vma common_size;                 // common
    orx_link_hash_entry* indirect_link;  // indirect, warning
  };
  union {
    orx_section* def_section;
    orx_link_common_info* common_info;
    const char* warning_text;
  };
};

struct orx_link_hash_table {
  orx_hash_table table;
  const orx_target* creator;
  orx_link_hash_entry* undefs;
  orx_link_hash_entry* undefs_tail;
  bool commons_made;    // some entry has been made a common
  bool indirects_made;  // some entry has been made an indirect or a warning one
};

// Every callback returns false to make the library operation fail.
struct orx_link_callbacks {
  bool (*add_archive_element)(orx_link_info* info, orx_file* member, const char* name);
  bool (*multiple_definition)(orx_link_info* info, const char* name, orx_file* output,
                              orx_section* osec, orx_vma oval, orx_file* new_file,
                              orx_section* nsec, orx_vma nval);
  bool (*multiple_common)(orx_link_info* info, const char* name, orx_file* output,
                          orx_link_hash_type otype, orx_vma osize, orx_file* new_file,
                          orx_link_hash_type ntype, orx_vma nsize);
  bool (*add_to_set)(orx_link_info* info, orx_link_hash_entry* entry, orx_reloc_code code,
                     orx_file* file, orx_section* section, orx_vma value);
  bool (*constructor)(orx_link_info* info, bool constructor, const char* name, orx_file* file,
                      orx_section* section, orx_vma value);
  bool (*warning)(orx_link_info* info, const char* warning, const char* symbol, orx_file* file,
                  orx_section* section, orx_vma address);
  bool (*undefined_symbol)(orx_link_info* info, const char* name, orx_file* file,
                           orx_section* section, orx_vma address);
  bool (*reloc_overflow)(orx_link_info* info, const char* name, const char* reloc_name,
                         orx_vma addend, orx_file* file, orx_section* section, orx_vma address);
  bool (*reloc_dangerous)(orx_link_info* info, const char* message, orx_file* file,
                          orx_section* section, orx_vma address);
  bool (*unattached_reloc)(orx_link_info* info, const char* name, orx_file* file,
                           orx_section* section, orx_vma address);
  bool (*notice)(orx_link_info* info, const char* name, orx_file* file, orx_section* section,
                 orx_vma value);
};

struct orx_link_info {
  const orx_link_callbacks* callbacks;
  bool relocatable;
  bool task_link;
  bool shared;
  bool symbolic;
  bool static_link;
  bool traditional_format;
  orx_link_strip strip_mode;
  orx_link_discard discard_mode;
  bool keep_memory;
  orx_file* input_files;  // chained through next_input
  orx_section* file_symbol_section;
  orx_link_hash_table* link_hash;
  orx_hash_table* keep_hash;
  bool notice_all;
  orx_hash_table* notice_hash;
  orx_hash_table* wrap_hash;
  // When set, an ELF final link calls this with each entry of link_hash, in
  // the table's order, as its walk writes the output's global symbols, so that
  // a caller that wants them all needs no walk of its own. Returning false
  // fails the link.
  bool (*output_walk)(orx_link_hash_entry* entry, void* data);
  void* output_walk_data;
};

enum orx_link_order_type : int {
  orx_undefined_link_order = 0,
  orx_indirect_link_order = 1,  // an input section
  orx_fill_link_order = 2,
  orx_data_link_order = 3,
  orx_section_reloc_link_order = 4,
  orx_symbol_reloc_link_order = 5,
};

struct orx_link_order_reloc {
  orx_reloc_code reloc;
  union {
    orx_section* section;  // section relocation
    const char* name;      // symbol relocation
  };
  orx_vma addend;
};

struct orx_link_order {
  orx_link_order* next;
  orx_link_order_type link_order_type;
  orx_vma offset;  // where the piece starts in the output section
  orx_size_type size;
  union {
    orx_section* section;         // input section
    unsigned int fill;            // the low 16 bits are the pattern
    uint8_t* data;                // explicit bytes
    orx_link_order_reloc* reloc;  // section or symbol relocation
  };
};

// The generic get_relocated_section_contents operation: the piece's input
// section read and relocated into `data`.
uint8_t* orx_generic_get_relocated_section_contents(orx_file* output, orx_link_info* info,
                                                    orx_link_order* link_order, uint8_t* data,
                                                    bool relocatable, orx_symbol** symbols);

// ---------------------------------------------------------------------------
// Symbol flags that only the generic link sets. They lie outside the flags a
// format reads or writes, so no reader can hand them in.

// The symbol was a common when it became its entry's best symbol.
inline constexpr orx_flags SYM_OLD_COMMON = 0x200;
// A global symbol that its own input writes, in place of the entry's output.
inline constexpr orx_flags SYM_NOT_AT_END = 0x400;

// The entry of the tables that _orx_generic_link_hash_table_create makes.
struct orx_generic_link_hash_entry {
  orx_link_hash_entry root;
  bool written;             // already in the output symbol table
  orx_symbol* best_symbol;  // the input symbol whose data the entry keeps
};

struct orx_generic_link_hash_table {
  orx_link_hash_table root;
};

// ---------------------------------------------------------------------------
// The link hash table and adding symbols.

bool _orx_link_hash_table_init(orx_link_hash_table* table, orx_file* file,
                               orx_hash_constructor constructor);
orx_hash_entry* _orx_link_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                       const char* string);
orx_hash_entry* _orx_generic_link_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                               const char* string);
orx_link_hash_table* _orx_generic_link_hash_table_create(orx_file* file);
orx_link_hash_entry* orx_link_hash_lookup(orx_link_hash_table* table, const char* string,
                                          bool create, bool copy, bool follow);
orx_link_hash_entry* orx_wrapped_link_hash_lookup(orx_file* file, orx_link_info* info,
                                                  const char* string, bool create, bool copy,
                                                  bool follow);
void orx_link_hash_traverse(orx_link_hash_table* table,
                            bool (*func)(orx_link_hash_entry* entry, void* user), void* user);
// The same walk; ask_ahead is called for most entries a while before their visits,
// as orx_hash_traverse_ahead says, to start loading more of what the visit reads.
void orx_link_hash_traverse_ahead(orx_link_hash_table* table,
                                  bool (*func)(orx_link_hash_entry* entry, void* user),
                                  void (*ask_ahead)(const orx_link_hash_entry* entry, void* user),
                                  void* user);
void orx_link_add_undef(orx_link_hash_table* table, orx_link_hash_entry* entry);
// The symbols a link enters in its table: global, weak, indirect, warning or
// set elements, and those of the undefined, indirect and common sections.
bool _orx_link_symbol_is_global(const orx_symbol* symbol);
// Reads the file's symbols into its out_symbols and symbol_count, once.
bool generic_link_read_symbols(orx_file* file);
bool _orx_generic_link_add_symbols(orx_file* file, orx_link_info* info);
bool _orx_generic_link_add_symbols_collect(orx_file* file, orx_link_info* info);
using orx_archive_member_test = bool (*)(orx_file* member, orx_link_info* info, bool* pneeded);
bool _orx_generic_link_add_archive_symbols(orx_file* file, orx_link_info* info,
                                           orx_archive_member_test checkfn);
bool _orx_generic_link_add_one_symbol(orx_link_info* info, orx_file* file, const char* name,
                                      orx_flags flags, orx_section* section, orx_vma value,
                                      const char* string, bool copy, bool collect,
                                      orx_link_hash_entry** hashp);

// ---------------------------------------------------------------------------
// Link orders and the generic final link.

orx_link_order* orx_new_link_order(orx_file* file, orx_section* section);
bool _orx_generic_final_link(orx_file* file, orx_link_info* info);
bool _orx_generic_link_output_symbols(orx_file* output, orx_file* input, orx_link_info* info,
                                      size_t* psymalloc);

// The context of _orx_generic_link_write_global_symbol.
struct generic_write_global_symbol_info {
  orx_link_info* info;
  orx_file* output;
  size_t* psymalloc;
  bool failed;  // a symbol could not be made or appended
};
bool _orx_generic_link_write_global_symbol(orx_link_hash_entry* entry, void* data);
bool _orx_default_link_order(orx_file* file, orx_link_info* info, orx_section* section,
                             orx_link_order* link_order);
bool _orx_generic_reloc_link_order(orx_file* file, orx_link_info* info, orx_section* section,
                                   orx_link_order* link_order);
unsigned int _orx_count_link_order_relocs(orx_link_order* link_order);
bool _orx_generic_link_split_section(orx_file* file, orx_section* section);
bool generic_add_output_symbol(orx_file* output, size_t* psymalloc, orx_symbol* symbol);

// ---------------------------------------------------------------------------
// Stabs merging. *psinfo is the link's record and *psecinfo the record of one
// input ".stab" section; both start null and the caller keeps them.

bool _orx_link_section_stabs(orx_file* file, void** psinfo, orx_section* stabsec,
                             orx_section* stabstrsec, void** psecinfo);
bool _orx_write_section_stabs(orx_file* output, void** psinfo, orx_section* stabsec,
                              void** psecinfo, uint8_t* contents);
bool _orx_write_stab_strings(orx_file* output, void** psinfo);
orx_hash_entry* stab_link_includes_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                           const char* string);
orx_vma _orx_stab_section_offset(orx_file* output, void** psinfo, orx_section* stabsec,
                                 void** psecinfo, orx_vma offset);
