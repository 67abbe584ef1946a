// Generic COFF symbol-table access: the records and routines a COFF target
// vector builds on. The external record layouts and their swapping belong to
// a back end (coff_backend_ops, in the vector's backend_data word); the code
// here reads and writes through it.
//
// No vector of this build has the COFF flavour, so only the two accessors
// orx_coff_get_syment and orx_coff_get_auxent are called from elsewhere (by
// the COFF debugging reader); the rest is what a COFF vector would fill its
// operation slots with.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/types.h"

// Storage classes and section numbers the generic code looks at.
inline constexpr uint8_t C_EXT = 2;
inline constexpr uint8_t C_STAT = 3;
inline constexpr uint8_t C_STRTAG = 10;
inline constexpr uint8_t C_UNTAG = 12;
inline constexpr uint8_t C_ENTAG = 15;
inline constexpr uint8_t C_BLOCK = 100;
inline constexpr uint8_t C_FCN = 101;
inline constexpr uint8_t C_FILE = 103;
inline constexpr int16_t N_UNDEF = 0;
inline constexpr int16_t N_ABS = -1;
inline constexpr int16_t N_DEBUG = -2;
// Inline room of a name and of an auxiliary file name.
inline constexpr unsigned SYMNMLEN = 8;
inline constexpr unsigned FILNMLEN = 14;
// A section header flag: the section is a shared-library section.
inline constexpr orx_flags STYP_LIB = 0x800;

struct coff_combined_entry;

// A symbol in internal form. The back end's swap-in fills either n_name (an
// inline name) or n_zeroes = 0 and n_offset (a string-table offset); the
// normaliser then points n_ptr at the resolved name.
struct coff_internal_syment {
  char n_name[SYMNMLEN];
  uint32_t n_zeroes;
  uint32_t n_offset;
  const char* n_ptr;
  uint32_t n_value;
  int16_t n_scnum;
  uint16_t n_flags;
  uint16_t n_type;
  uint8_t n_sclass;
  uint8_t n_numaux;
};

// An auxiliary entry in internal form: the fields of all three forms (symbol,
// file, section) side by side; the symbol's class tells which one is meant.
// The *_p fields hold an entry once its index was turned into a pointer.
struct coff_internal_auxent {
  // Symbol form.
  uint32_t x_tagndx;
  uint16_t x_lnno;
  uint16_t x_size;
  uint32_t x_fsize;
  uint32_t x_lnnoptr;
  uint32_t x_endndx;
  uint16_t x_dimen[4];
  coff_combined_entry* x_tagndx_p;
  coff_combined_entry* x_endndx_p;
  // File form.
  char x_fname[FILNMLEN];
  uint32_t x_fzeroes;
  uint32_t x_foffset;
  const char* x_fname_ptr;
  // Section form.
  uint32_t x_scnlen;
  uint16_t x_nreloc;
  uint16_t x_nlinno;
  uint32_t x_checksum;
  uint16_t x_associated;
  uint8_t x_comdat;
  coff_combined_entry* x_scnlen_p;
};

struct coff_fix_flags {
  unsigned int value_is_entry : 1;
  unsigned int tag_is_entry : 1;
  unsigned int end_is_entry : 1;
  unsigned int length_is_entry : 1;
  unsigned int value_is_line_entry : 1;
};

struct coff_combined_entry {
  uint32_t offset;
  coff_fix_flags fix_flags;
  coff_combined_entry* value_entry;  // the entry the value points to (value_is_entry)
  coff_internal_syment syment;       // valid for a symbol entry
  coff_internal_auxent auxent;       // valid for an auxiliary entry
};

struct coff_symbol_record;

struct coff_lineno_entry {
  uint32_t line_number;
  coff_symbol_record* sym;  // first entry of a function
  orx_vma offset;           // other entries; the first one's output index once written
};

struct coff_symbol_record {
  orx_symbol symbol;
  coff_combined_entry* native;
  coff_lineno_entry* lineno;
  bool done_lineno;
};

struct coff_file_data {
  coff_symbol_record* symbol_records;
  unsigned int written_symbol_count;
  orx_file_ptr symtab_filepos;
  coff_combined_entry* entries;
  uint32_t entry_count;
  unsigned int type_base_mask;
  unsigned int type_derived_shift;
  unsigned int type_derived_mask;
  unsigned int type_shift;
  uint8_t* external_syms;
  bool keep_external_syms;
  char* string_table;
  uint32_t string_table_size;  // bytes held, counting the 4 size bytes
  bool keep_string_table;
  bool pe_format;
  void* line_info;
  uint16_t header_flags;  // flag word of the file header
  // The ".debug" section read whole for names kept there.
  uint8_t* debug_section_contents;
  orx_size_type debug_section_size;
};

struct coff_section_data {
  void* cached_relocs;
  orx_vma line_offset;
  unsigned int line_index;
  coff_symbol_record* line_function;
  unsigned int line_base;
  unsigned int line_number;  // the line found at line_offset, for a walk resumed there
};

// The file header and optional header fields the generic code needs.
struct coff_internal_filehdr {
  uint16_t f_magic;
  uint16_t f_nscns;
  uint32_t f_timdat;
  uint32_t f_symptr;
  uint32_t f_nsyms;
  uint16_t f_opthdr;
  uint16_t f_flags;
};
struct coff_internal_aouthdr {
  uint32_t entry;
};
struct coff_internal_scnhdr {
  char s_name[SYMNMLEN];
  uint32_t s_paddr;
  uint32_t s_vaddr;
  uint32_t s_size;
  uint32_t s_scnptr;
  uint32_t s_relptr;
  uint32_t s_lnnoptr;
  uint32_t s_nreloc;
  uint32_t s_nlnno;
  uint32_t s_flags;
};
struct coff_internal_lineno {
  uint32_t l_lnno;
  uint32_t l_addr;  // the symbol index of a function's first entry, else the address
};

struct coff_backend_ops {
  void (*swap_aux_in)(orx_file* file, const uint8_t* ext, uint16_t type, uint8_t sclass, int index,
                      int count, coff_internal_auxent* in);
  void (*swap_sym_in)(orx_file* file, const uint8_t* ext, coff_internal_syment* in);
  void (*swap_lineno_in)(orx_file* file, const uint8_t* ext, coff_internal_lineno* in);
  unsigned (*swap_aux_out)(orx_file* file, const coff_internal_auxent* in, uint16_t type,
                           uint8_t sclass, int index, int count, uint8_t* ext);
  unsigned (*swap_sym_out)(orx_file* file, const coff_internal_syment* in, uint8_t* ext);
  unsigned (*swap_lineno_out)(orx_file* file, const coff_internal_lineno* in, uint8_t* ext);
  // Converts external relocations into the back end's internal records.
  void (*swap_reloc_in)(orx_file* file, const uint8_t* ext, void* in);
  void (*swap_filehdr_in)(orx_file* file, const uint8_t* ext, coff_internal_filehdr* in);
  void (*swap_aouthdr_in)(orx_file* file, const uint8_t* ext, coff_internal_aouthdr* in);
  void (*swap_scnhdr_in)(orx_file* file, const uint8_t* ext, coff_internal_scnhdr* in);
  unsigned int filhsz;
  unsigned int aoutsz;
  unsigned int scnhsz;
  unsigned int symesz;
  unsigned int auxesz;
  unsigned int relsz;
  unsigned int linesz;
  unsigned int internal_relsz;  // size of one internal relocation record
  bool long_filenames;
  bool long_section_names;
  bool (*bad_format_hook)(orx_file* file, const coff_internal_filehdr* filehdr);
  bool (*set_arch_mach_hook)(orx_file* file, const coff_internal_filehdr* filehdr);
  coff_file_data* (*mkobject_hook)(orx_file* file, const coff_internal_filehdr* filehdr,
                                   const coff_internal_aouthdr* aouthdr);
  orx_flags (*styp_to_sec_flags_hook)(orx_file* file, const coff_internal_scnhdr* hdr,
                                      const char* name);
  void (*set_alignment_hook)(orx_file* file, orx_section* section, const coff_internal_scnhdr* hdr);
  bool (*slurp_symbol_table)(orx_file* file);
  bool (*symname_in_debug)(orx_file* file, const coff_internal_syment* sym);
  bool (*pointerize_aux_hook)(orx_file* file, coff_combined_entry* table_base,
                              coff_combined_entry* symbol, unsigned int indaux,
                              coff_combined_entry* aux);
  bool (*print_aux)(orx_file* file, FILE* stream, coff_combined_entry* table_base,
                    coff_combined_entry* symbol, coff_combined_entry* aux, unsigned int indaux);
};

inline const coff_backend_ops* coff_backend(const orx_file* file) {
  return static_cast<const coff_backend_ops*>(file->file_target->backend_data);
}
inline coff_file_data* coff_data(const orx_file* file) {
  return static_cast<coff_file_data*>(file->format_data);
}
// A COFF file with format data; only then may its records be looked at.
inline bool orx_is_coff(const orx_file* file) {
  return file != nullptr && file->file_target->flavour == orx_flavour_coff &&
         file->format_data != nullptr;
}

// Target operations.
const orx_target* coff_object_p(orx_file* file);
long coff_get_symtab_upper_bound(orx_file* file);
long coff_get_symtab(orx_file* file, orx_symbol** symbols);
orx_symbol* coff_make_empty_symbol(orx_file* file);
void coff_print_symbol(orx_file* file, FILE* stream, orx_symbol* symbol, int how);
void coff_get_symbol_info(orx_file* file, orx_symbol* symbol, symbol_info* info);
bool _orx_coff_is_local_label_name(orx_file* file, const char* name);
void* coff_get_lineno(orx_file* file, orx_symbol* symbol);
orx_symbol* coff_orx_make_debug_symbol(orx_file* file, void* ptr, unsigned long size);
bool coff_find_nearest_line(orx_file* file, orx_section* section, orx_symbol** symbols,
                            orx_vma offset, const char** filename, const char** functionname,
                            unsigned int* line);
long coff_get_reloc_upper_bound(orx_file* file, orx_section* section);
int coff_sizeof_headers(orx_file* file, bool relocatable);

// Routines for the back end and for other parts.
orx_section* coff_section_from_orx_index(orx_file* file, int index);
void* _orx_coff_read_internal_relocs(orx_file* file, orx_section* section, bool cache,
                                     uint8_t* external_relocs, bool require_internal,
                                     void* internal_relocs);
coff_symbol_record* coff_symbol_from(orx_file* file, orx_symbol* symbol);
bool coff_renumber_symbols(orx_file* file, int* first_undef);
void coff_mangle_symbols(orx_file* file);
bool coff_write_symbols(orx_file* file);
unsigned int coff_count_linenumbers(orx_file* file);
bool coff_write_linenumbers(orx_file* file);
bool coff_write_symbol(orx_file* file, orx_symbol* symbol, coff_combined_entry* native,
                       unsigned int* written, orx_size_type* string_size,
                       orx_section** debug_section, orx_size_type* debug_size);
bool _orx_coff_get_external_symbols(orx_file* file);
const char* _orx_coff_read_string_table(orx_file* file);
// The name of a symbol (an inline one copied into buf, which holds SYMNMLEN + 1
// bytes); null when it cannot be found (the error code says why).
const char* _orx_coff_internal_syment_name(orx_file* file, const coff_internal_syment* sym,
                                           char* buf);
bool _orx_coff_free_symbols(orx_file* file);
coff_combined_entry* coff_get_normalized_symtab(orx_file* file);
bool orx_coff_get_syment(orx_file* file, orx_symbol* symbol, coff_internal_syment* result);
bool orx_coff_get_auxent(orx_file* file, orx_symbol* symbol, int n, coff_internal_auxent* result);
