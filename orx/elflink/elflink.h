// The ELF side of a link: the ELF link hash table and its entries, adding the
// symbols of objects, archives and shared objects to a link, the records of
// symbol versions, and the dynamic sections of a link's dynamic object.
//
// The generic link (orx/link/link.h) owns the table's core and the action table
// that decides what a new symbol does to an entry; this layer decides first
// which of a shared object's and a regular object's definitions wins
// (elf_merge_symbol), then hands the symbol on. A back end (the PowerPC code)
// plugs in through the hooks of elf_backend_record; everything here is
// generic ELF.
#pragma once

#include <cstdint>

#include "orx/elfcode/elf.h"
#include "orx/link/link.h"
#include "orx/orx.h"

// Sections the linker makes for itself: their contents live in memory and
// no input file supplies them.
inline constexpr orx_flags SEC_LINKER_CREATED = 0x800000;
inline constexpr orx_flags SEC_IN_MEMORY = SEC_CONTENTS_IN_MEMORY;

// Link flags of an elf_link_hash_entry.
inline constexpr uint16_t ELF_LINK_HASH_REF_REGULAR = 0x1;
inline constexpr uint16_t ELF_LINK_HASH_DEF_REGULAR = 0x2;
inline constexpr uint16_t ELF_LINK_HASH_REF_DYNAMIC = 0x4;
inline constexpr uint16_t ELF_LINK_HASH_DEF_DYNAMIC = 0x8;
inline constexpr uint16_t ELF_LINK_HASH_DYNAMIC_ADJUSTED = 0x10;
inline constexpr uint16_t ELF_LINK_HASH_NEEDS_COPY = 0x20;
inline constexpr uint16_t ELF_LINK_HASH_NEEDS_PLT = 0x40;
inline constexpr uint16_t ELF_LINK_NON_ELF = 0x80;
inline constexpr uint16_t ELF_LINK_HIDDEN = 0x100;
inline constexpr uint16_t ELF_LINK_FORCED_LOCAL = 0x200;

// Dynamic tags.
inline constexpr uint32_t DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_PLTGOT = 3, DT_HASH = 4,
                          DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7, DT_RELASZ = 8, DT_RELAENT = 9,
                          DT_STRSZ = 10, DT_SYMENT = 11, DT_INIT = 12, DT_FINI = 13, DT_SONAME = 14,
                          DT_RPATH = 15, DT_SYMBOLIC = 16, DT_REL = 17, DT_RELSZ = 18,
                          DT_RELENT = 19, DT_PLTREL = 20, DT_DEBUG = 21, DT_TEXTREL = 22,
                          DT_JMPREL = 23;
inline constexpr uint32_t DT_VERSYM = 0x6ffffff0, DT_VERDEF = 0x6ffffffc, DT_VERDEFNUM = 0x6ffffffd,
                          DT_VERNEED = 0x6ffffffe, DT_VERNEEDNUM = 0x6fffffff,
                          DT_AUXILIARY = 0x7ffffffd, DT_FILTER = 0x7fffffff;
inline constexpr unsigned ELF32_DYN_SIZE = 8;

// Version flags and the hidden bit of a version table entry.
inline constexpr uint16_t VER_FLG_BASE = 1, VER_FLG_WEAK = 2;
inline constexpr uint16_t VERSYM_HIDDEN = 0x8000, VERSYM_VERSION = 0x7fff;

// ---------------------------------------------------------------------------
// Version records.

// External layouts (header byte order).
inline constexpr unsigned ELF_VERDEF_SIZE = 20, ELF_VERDAUX_SIZE = 8, ELF_VERNEED_SIZE = 16,
                          ELF_VERNAUX_SIZE = 16;

struct elf_internal_verdaux {
  uint32_t vda_name, vda_next;
  const char* vda_nodename;
  elf_internal_verdaux* vda_nextptr;
};

struct elf_internal_verdef {
  uint16_t vd_version, vd_flags, vd_ndx, vd_cnt;
  uint32_t vd_hash, vd_aux, vd_next;
  orx_file* vd_orx;  // the file that defines the version
  const char* vd_nodename;
  elf_internal_verdef* vd_nextdef;
  elf_internal_verdaux* vd_auxptr;
  unsigned vd_exp_refno;  // its number as a version the output refers to
};

struct elf_internal_vernaux {
  uint32_t vna_hash;
  uint16_t vna_flags, vna_other;
  uint32_t vna_name, vna_next;
  const char* vna_nodename;
  elf_internal_vernaux* vna_nextptr;
};

struct elf_internal_verneed {
  uint16_t vn_version, vn_cnt;
  uint32_t vn_file, vn_aux, vn_next;
  orx_file* vn_orx;
  const char* vn_filename;
  elf_internal_vernaux* vn_auxptr;
  elf_internal_verneed* vn_nextref;
};

struct elf_internal_versym {
  uint16_t vs_vers;
};

// A pattern list of a version script node.
struct elf_version_expr {
  elf_version_expr* next;
  const char* pattern;  // may hold "*" and "?"
};

struct elf_version_deps {
  elf_version_deps* next;
  struct elf_version_tree* version_needed;
};

// One version of a version script, made by the linker.
struct elf_version_tree {
  elf_version_tree* next;
  const char* name;
  unsigned vernum;  // from 1 in list order
  elf_version_expr* globals;
  elf_version_expr* locals;
  elf_version_deps* deps;
  long name_indx;  // dynamic string index of the name; -1 until written
  bool used;
};

void _orx_elf_swap_verdef_in(const orx_file* file, const uint8_t* src, elf_internal_verdef* dst);
void _orx_elf_swap_verdef_out(const orx_file* file, const elf_internal_verdef* src, uint8_t* dst);
void _orx_elf_swap_verdaux_in(const orx_file* file, const uint8_t* src, elf_internal_verdaux* dst);
void _orx_elf_swap_verdaux_out(const orx_file* file, const elf_internal_verdaux* src, uint8_t* dst);
void _orx_elf_swap_verneed_in(const orx_file* file, const uint8_t* src, elf_internal_verneed* dst);
void _orx_elf_swap_verneed_out(const orx_file* file, const elf_internal_verneed* src, uint8_t* dst);
void _orx_elf_swap_vernaux_in(const orx_file* file, const uint8_t* src, elf_internal_vernaux* dst);
void _orx_elf_swap_vernaux_out(const orx_file* file, const elf_internal_vernaux* src, uint8_t* dst);
void _orx_elf_swap_versym_in(const orx_file* file, const uint8_t* src, elf_internal_versym* dst);
void _orx_elf_swap_versym_out(const orx_file* file, const elf_internal_versym* src, uint8_t* dst);

// The string at offset of section index; null ("Bad value") when the offset
// lies outside the section, so that a name read from a file is never guessed.
const char* elf_checked_string(orx_file* file, unsigned index, uint32_t offset);

// Reads the file's version definitions and references into its elf_file_data.
bool _orx_elf_slurp_version_tables(orx_file* file);

// ---------------------------------------------------------------------------
// The link hash table.

struct orx_link_needed_list {
  orx_link_needed_list* next;
  orx_file* by;      // the file that needs it
  const char* name;  // the needed name
};

struct elf_linker_section_pointers;

struct elf_link_hash_entry {
  orx_link_hash_entry root;
  long indx;  // output symbol index; -1 not yet written, -2 must be written
  orx_size_type size;
  long dynindx;  // -1: none
  unsigned long dynstr_index;
  elf_link_hash_entry* weakdef;
  orx_vma got_offset;  // (orx_vma)-1: none; the low bit marks an initialised entry
  orx_vma plt_offset;  // (orx_vma)-1: none
  elf_linker_section_pointers* linker_section_pointer;
  // A version script node for a regular definition, the version definition
  // of a shared object's definition.
  union {
    elf_version_tree* vertree;
    elf_internal_verdef* verdef;
  } verinfo;
  uint8_t type;  // ELF symbol type
  uint8_t other;
  uint16_t elf_link_hash_flags;
};

struct elf_link_hash_table {
  orx_link_hash_table root;
  bool dynamic_sections_created;
  orx_file* dynobj;
  long dynsymcount;  // counting the null symbol
  orx_stringtab* dynstr;
  unsigned long bucketcount;
  orx_link_needed_list* needed;
  elf_link_hash_entry* hgot;
  void* stab_info;
};

inline elf_link_hash_table* elf_hash_table(const orx_link_info* info) {
  return reinterpret_cast<elf_link_hash_table*>(info->link_hash);
}
inline elf_link_hash_entry* elf_link_hash_lookup(elf_link_hash_table* table, const char* name,
                                                 bool create, bool copy, bool follow) {
  return reinterpret_cast<elf_link_hash_entry*>(
      orx_link_hash_lookup(&table->root, name, create, copy, follow));
}
void elf_link_hash_traverse(elf_link_hash_table* table,
                            bool (*func)(elf_link_hash_entry* entry, void* user), void* user);
// The same walk, with orx_link_hash_traverse_ahead's hints.
void elf_link_hash_traverse_ahead(elf_link_hash_table* table,
                                  bool (*func)(elf_link_hash_entry* entry, void* user),
                                  void (*ask_ahead)(const elf_link_hash_entry* entry, void* user),
                                  void* user);
// True when the link's table was made by an ELF vector.
bool elf_hash_table_is_elf(const orx_link_info* info);

orx_link_hash_table* _orx_elf_link_hash_table_create(orx_file* file);
bool _orx_elf_link_hash_table_init(elf_link_hash_table* table, orx_file* file,
                                   orx_hash_constructor constructor);
orx_hash_entry* _orx_elf_link_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                           const char* name);

bool orx_elf32_orx_link_add_symbols(orx_file* file, orx_link_info* info);
bool elf_link_add_object_symbols(orx_file* file, orx_link_info* info);
bool elf_merge_symbol(orx_file* file, orx_link_info* info, const char* name, elf_internal_sym* sym,
                      orx_section** psec, orx_vma* pvalue, elf_link_hash_entry** sym_hash,
                      bool* override, bool* type_change_ok, bool* size_change_ok);

orx_link_needed_list* orx_elf_get_needed_list(orx_file* file, orx_link_info* info);
void orx_elf_set_dt_needed_name(orx_file* file, const char* name);
const char* orx_elf_get_dt_soname(orx_file* file);

// ---------------------------------------------------------------------------
// Dynamic sections.

// The System V hash of a symbol name.
unsigned long orx_elf_hash(const char* name);
// The number of .hash buckets for a count of dynamic symbols.
unsigned long elf_hash_bucket_count(unsigned long dynsymcount);

bool orx_elf32_link_create_dynamic_sections(orx_file* file, orx_link_info* info);
bool _orx_elf_create_dynamic_sections(orx_file* dynobj, orx_link_info* info);
bool _orx_elf_create_got_section(orx_file* dynobj, orx_link_info* info);
bool orx_elf32_add_dynamic_entry(orx_link_info* info, uint32_t tag, uint32_t value);
bool _orx_elf_link_record_dynamic_symbol(orx_link_info* info, elf_link_hash_entry* h);
bool orx_elf32_size_dynamic_sections(orx_file* output, const char* soname, const char* rpath,
                                     bool export_dynamic, const char* filter_shlib,
                                     const char* const* auxiliary_filters, orx_link_info* info,
                                     orx_section** sinterpptr, elf_version_tree* verdefs);
void orx_elf32_swap_dyn_out(orx_file* file, const elf_internal_dyn* src, void* dst);
// Prints the program headers, .dynamic and version records of a file read.
bool _orx_elf_print_private_orx_data(orx_file* file, FILE* stream);

// The context of the traversals that only report failure.
struct elf_info_failed {
  orx_link_info* info;
  bool failed;
};

// Traversal functions of the sizing step.
bool elf_fix_symbol_flags(elf_link_hash_entry* h, orx_link_info* info);
bool elf_adjust_dynamic_symbol(elf_link_hash_entry* h, void* data);
bool elf_export_symbol(elf_link_hash_entry* h, void* data);
bool elf_link_renumber_dynsyms(elf_link_hash_entry* h, void* data);

// The context of elf_link_assign_sym_version.
struct elf_assign_sym_version_info {
  orx_file* output;
  orx_link_info* info;
  elf_version_tree* verdefs;
  bool export_dynamic;
  bool removed_dynamic;  // a dynamic symbol was made local
  bool failed;
};
bool elf_link_assign_sym_version(elf_link_hash_entry* h, void* data);

// The context of elf_link_find_version_dependencies.
struct elf_find_verdep_info {
  orx_file* output;
  orx_link_info* info;
  unsigned vers;  // the next version index to hand out
  bool failed;
};
bool elf_link_find_version_dependencies(elf_link_hash_entry* h, void* data);

// Builds .gnu.version_d, .gnu.version_r and .gnu.version of the dynamic
// object once the symbols are sized (elflink/elf_versions.cpp).
bool elf_size_version_sections(orx_file* output, const char* soname, orx_link_info* info,
                               elf_version_tree* verdefs, bool removed_dynamic);
