// The records a link hands to the library: the link info with its options
// and the linker's callbacks, the link hash table and its entries, and the
// link orders (pieces) that describe each output section of a final link.
//
// The linker owns the link info and the callbacks; the library owns the hash
// table (in the output's pool) and the link orders (likewise).
#pragma once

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
    orx_file* undef_file;  // undefined, weak undefined
    orx_vma def_value;     // defined, weak defined
    orx_vma common_size;   // common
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
};

// Every callback returns false to make the library operation fail.
struct orx_link_callbacks {
  bool (*add_archive_element)(orx_link_info* info, orx_file* member, const char* name);
  bool (*multiple_definition)(orx_link_info* info, const char* name, orx_file* obfd,
                              orx_section* osec, orx_vma oval, orx_file* nbfd,
                              orx_section* nsec, orx_vma nval);
  bool (*multiple_common)(orx_link_info* info, const char* name, orx_file* obfd,
                          orx_link_hash_type otype, orx_vma osize, orx_file* nbfd,
                          orx_link_hash_type ntype, orx_vma nsize);
  bool (*add_to_set)(orx_link_info* info, orx_link_hash_entry* entry, orx_reloc_code code,
                     orx_file* abfd, orx_section* section, orx_vma value);
  bool (*constructor)(orx_link_info* info, bool constructor, const char* name, orx_file* abfd,
                      orx_section* section, orx_vma value);
  bool (*warning)(orx_link_info* info, const char* warning, const char* symbol, orx_file* abfd,
                  orx_section* section, orx_vma address);
  bool (*undefined_symbol)(orx_link_info* info, const char* name, orx_file* abfd,
                           orx_section* section, orx_vma address);
  bool (*reloc_overflow)(orx_link_info* info, const char* name, const char* reloc_name,
                         orx_vma addend, orx_file* abfd, orx_section* section, orx_vma address);
  bool (*reloc_dangerous)(orx_link_info* info, const char* message, orx_file* abfd,
                          orx_section* section, orx_vma address);
  bool (*unattached_reloc)(orx_link_info* info, const char* name, orx_file* abfd,
                           orx_section* section, orx_vma address);
  bool (*notice)(orx_link_info* info, const char* name, orx_file* abfd, orx_section* section,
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
uint8_t* orx_generic_get_relocated_section_contents(orx_file* obfd, orx_link_info* info,
                                                    orx_link_order* link_order, uint8_t* data,
                                                    bool relocatable, orx_symbol** symbols);
