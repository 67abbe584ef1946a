// ELF32 records shared by the ELF reader, writer and the PowerPC back end.
//
// An ELF file is read into three kinds of record: the per-file elf_file_data
// (the file header, the table of section headers indexed by ELF section index,
// the embedded headers of the tables that do not become orx_sections), the
// per-section elf_section_data (the section's own header and the headers of
// its relocation sections), and elf_symbol, the ELF form of orx_symbol. Every
// field of an ELF header passes through the vector's header byte-order
// operations; the internal records below are in host order.
//
// Everything an ELF file says about itself is outside input: offsets, sizes,
// indices and entry sizes are checked against the file and the header table
// before they are used; every range of the file goes through elf_range_fits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/orx.h"

// File header values.
inline constexpr uint16_t ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4;
inline constexpr uint8_t ELFCLASS32 = 1;
inline constexpr uint8_t ELFDATA2LSB = 1, ELFDATA2MSB = 2;
inline constexpr uint8_t EV_CURRENT = 1;
inline constexpr uint16_t EM_PPC = 20;

// Section types and flags.
inline constexpr uint32_t SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3,
                          SHT_RELA = 4, SHT_HASH = 5, SHT_DYNAMIC = 6, SHT_NOTE = 7, SHT_NOBITS = 8,
                          SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11;
inline constexpr uint32_t SHT_GNU_verdef = 0x6ffffffd, SHT_GNU_verneed = 0x6ffffffe,
                          SHT_GNU_versym = 0x6fffffff;
inline constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;

// Program header values.
inline constexpr uint32_t PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3, PT_NOTE = 4,
                          PT_PHDR = 6;
inline constexpr uint32_t PF_X = 1, PF_W = 2, PF_R = 4;

// Reserved section indices.
inline constexpr uint16_t SHN_UNDEF = 0, SHN_LORESERVE = 0xff00, SHN_ABS = 0xfff1,
                          SHN_COMMON = 0xfff2;

// Symbol bindings and types.
inline constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2;
inline constexpr uint8_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3,
                         STT_FILE = 4;
constexpr uint8_t elf_st_bind(uint8_t info) { return info >> 4; }
constexpr uint8_t elf_st_type(uint8_t info) { return info & 0xf; }
constexpr uint8_t elf_st_info(uint8_t bind, uint8_t type) {
  return static_cast<uint8_t>((bind << 4) | (type & 0xf));
}

// Relocation info word: symbol index in the high 24 bits, type in the low 8.
constexpr uint32_t elf32_r_sym(uint32_t info) { return info >> 8; }
constexpr uint32_t elf32_r_type(uint32_t info) { return info & 0xff; }
constexpr uint32_t elf32_r_info(uint32_t sym, uint32_t type) { return (sym << 8) | (type & 0xff); }

// Placeholders a copied absolute symbol keeps for "this file's own table";
// the writer turns them into the output's indices.
inline constexpr uint16_t SHN_PLACEHOLDER_SYMTAB = 0xfeff, SHN_PLACEHOLDER_DYNSYM = 0xfefe,
                          SHN_PLACEHOLDER_STRTAB = 0xfefd, SHN_PLACEHOLDER_SHSTRTAB = 0xfefc;

// External sizes of the ELF32 records.
inline constexpr unsigned ELF32_EHDR_SIZE = 52, ELF32_PHDR_SIZE = 32, ELF32_SHDR_SIZE = 40,
                          ELF32_REL_SIZE = 8, ELF32_RELA_SIZE = 12, ELF32_SYM_SIZE = 16;

struct elf_internal_ehdr {
  uint8_t e_ident[16];
  uint32_t e_entry, e_phoff, e_shoff, e_version, e_flags;
  uint16_t e_type, e_machine, e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};

struct elf_internal_shdr {
  uint32_t sh_name, sh_type, sh_flags, sh_addr, sh_size, sh_entsize, sh_link, sh_info, sh_offset,
      sh_addralign;
  orx_section* orx_section_made;  // the section made from this header, or null
  uint8_t* contents;              // loaded string or symbol table, or built relocations
};

struct elf_internal_phdr {
  uint32_t p_type, p_flags, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
};

struct elf_internal_sym {
  uint32_t st_value, st_size, st_name;
  uint8_t st_info, st_other;
  uint16_t st_shndx;
};

struct elf_internal_rela {
  uint32_t r_offset, r_info;
  int32_t r_addend;
};

struct elf_link_hash_entry;

struct elf_internal_dyn {
  uint32_t d_tag, d_val;
};

struct elf_file_data;

// Class record of ELF32: external sizes and the class operations.
struct elf_size_info {
  uint8_t sizeof_ehdr, sizeof_phdr, sizeof_shdr, sizeof_rel, sizeof_rela, sizeof_sym, sizeof_dyn,
      sizeof_note;
  uint8_t arch_size, file_align, elfclass, ev_current;
  int (*write_out_phdrs)(orx_file*, const elf_internal_phdr*, int);
  bool (*write_shdrs_and_ehdr)(orx_file*);
  void (*write_relocs)(orx_file*, orx_section*, void*);
  void (*swap_symbol_out)(orx_file*, const elf_internal_sym*, void*);
  bool (*slurp_reloc_table)(orx_file*, orx_section*, orx_symbol**, bool);
  long (*slurp_symbol_table)(orx_file*, orx_symbol**, bool);
  void (*swap_dyn_in)(orx_file*, const void*, void*);
};

extern const elf_size_info _orx_elf32_size_info;

struct elf_linker_section;
struct elf_linker_section_pointers;
struct elf_internal_verdef;
struct elf_internal_verneed;
struct orx_link_info;
struct orx_link_hash_table;

// The back-end record a vector's backend_data points to.
struct elf_backend_record {
  bool may_use_rela_p;
  orx_architecture arch;
  uint16_t elf_machine_code;
  uint32_t maxpagesize;
  bool collect;
  bool type_change_ok;
  void (*elf_info_to_howto)(orx_file*, orx_reloc*, const elf_internal_rela*);
  void (*elf_info_to_howto_rel)(orx_file*, orx_reloc*, const elf_internal_rela*);
  bool (*elf_backend_sym_is_global)(orx_file*, orx_symbol*);
  bool (*elf_backend_object_p)(orx_file*);
  void (*elf_backend_symbol_processing)(orx_file*, orx_symbol*);
  bool (*elf_backend_symbol_table_processing)(orx_file*, orx_symbol*, unsigned);
  bool (*elf_backend_section_processing)(orx_file*, elf_internal_shdr*);
  bool (*elf_backend_section_from_shdr)(orx_file*, elf_internal_shdr*, const char*);
  bool (*elf_backend_fake_sections)(orx_file*, elf_internal_shdr*, orx_section*);
  bool (*elf_backend_section_from_orx_section)(orx_file*, elf_internal_shdr*, orx_section*, int*);
  // Link hooks (file, link information, ...); filled by the ELF link code.
  bool (*elf_backend_add_symbol_hook)(orx_file*, orx_link_info*, const elf_internal_sym*,
                                      const char**, orx_flags*, orx_section**, orx_vma*);
  bool (*elf_backend_link_output_symbol_hook)(orx_file*, orx_link_info*, const char*,
                                              elf_internal_sym*, orx_section*);
  bool (*elf_backend_create_dynamic_sections)(orx_file*, orx_link_info*);
  bool (*check_relocs)(orx_file*, orx_link_info*, orx_section*, const elf_internal_rela*);
  bool (*elf_backend_adjust_dynamic_symbol)(orx_link_info*, elf_link_hash_entry*);
  bool (*elf_backend_always_size_sections)(orx_file*, orx_link_info*);
  bool (*elf_backend_size_dynamic_sections)(orx_file*, orx_link_info*);
  bool (*elf_backend_relocate_section)(orx_file* output, orx_link_info*, orx_file* input,
                                       orx_section*, uint8_t* contents, elf_internal_rela*,
                                       elf_internal_sym* local_syms, orx_section** local_sections);
  bool (*elf_backend_finish_dynamic_symbol)(orx_file*, orx_link_info*, elf_link_hash_entry*,
                                            elf_internal_sym*);
  bool (*elf_backend_finish_dynamic_sections)(orx_file*, orx_link_info*);
  void (*elf_backend_begin_write_processing)(orx_file*, orx_link_info*);
  void (*elf_backend_final_write_processing)(orx_file*, bool);
  int (*elf_backend_additional_program_headers)(orx_file*);
  bool (*elf_backend_modify_segment_map)(orx_file*);
  const void* elf_backend_ecoff_debug_swap;
  uint16_t elf_machine_alt1;
  uint16_t elf_machine_alt2;
  const elf_size_info* s;
  uint32_t got_symbol_offset;
  bool want_got_plt, plt_readonly, want_plt_sym, plt_not_loaded;
  uint8_t plt_alignment;
};

// One program header to build (a segment map node); the list hangs on the
// elf_file_data. The linker's PHDRS requests (orx_record_phdr) are the same
// record, so a map made from a script is used as it is.
using elf_segment_map = orx_phdr_request;

inline constexpr int elf_linker_section_kinds = 5;

struct elf_file_data {
  elf_internal_ehdr elf_header;
  elf_internal_shdr** elf_sect_ptr;  // indexed by ELF section index; [0] the null header
  elf_internal_phdr* phdr;
  elf_segment_map* segment_map;
  orx_stringtab* strtab_ptr;  // section names of an output being built
  unsigned local_symbol_count;
  unsigned global_symbol_count;
  elf_internal_shdr symtab_hdr, shstrtab_hdr, strtab_hdr, dynsymtab_hdr, dynstrtab_hdr,
      dynversym_hdr, dynverref_hdr, dynverdef_hdr;
  unsigned symtab_section, shstrtab_section, strtab_section, dynsymtab_section, dynversym_section,
      dynverdef_section, dynverref_section;
  int64_t next_file_pos;
  uint32_t gp_size;  // small-data size limit
  orx_vma gp;        // small-data base value
  orx_symbol** section_syms;
  // Link data (the ELF link code).
  elf_link_hash_entry** sym_hashes;
  orx_vma* local_got_offsets;
  elf_linker_section_pointers** linker_section_pointers;
  const char* dt_needed_name;
  const char* dt_soname;
  bool linker;
  bool bad_symtab;
  uint32_t program_header_size;
  void* dwarf2_find_line_info;
  void* line_info;
  bool flags_init;
  unsigned cverdefs;
  unsigned cverrefs;
  elf_internal_verdef* verdef;
  elf_internal_verneed* verref;
  elf_linker_section* linker_section[elf_linker_section_kinds];
  // The walk over the section headers while a file is recognised; null after.
  struct elf_shdr_walk* shdr_walk;
  // Names of the output symbol table, written once its place is known.
  orx_stringtab* symbol_names;
  bool layout_done;     // the output's layout is fixed
  uint64_t input_size;  // bytes of the file (or member) read; 0 until known
};

struct elf_section_data {
  elf_internal_shdr this_hdr;
  elf_internal_shdr rel_hdr;
  elf_internal_shdr* rel_hdr2;
  int this_idx;
  int rel_idx;
  elf_link_hash_entry** rel_hashes;
  elf_internal_rela* relocs;
  long dynindx;
  void* stab_info;
};

struct elf_symbol {
  orx_symbol symbol;
  elf_internal_sym internal_elf_sym;
  void* tc_data;
  uint16_t version;
};

// Accessors.
inline elf_file_data* elf_file_part(const orx_file* file) {
  return static_cast<elf_file_data*>(file->format_data);
}
inline elf_section_data* elf_section_data_of(const orx_section* section) {
  return static_cast<elf_section_data*>(section->format_data);
}
inline const elf_backend_record* elf_description(const orx_file* file) {
  return static_cast<const elf_backend_record*>(file->file_target->backend_data);
}
// True for a file of an ELF vector whose ELF data is present.
bool orx_is_elf_file(const orx_file* file);
// The ELF part of a symbol, or null when the symbol is not an ELF symbol.
elf_symbol* elf_symbol_of(orx_symbol* symbol);

// Header byte-order access through the file's vector. The big-endian vectors
// (the linker's own) are read in line, without the call through the vector.
inline uint16_t elf_get16(const orx_file* file, const uint8_t* p) {
  const auto get = file->file_target->h_getx16;
  if (get == orx_getb16) return static_cast<uint16_t>((p[0] << 8) | p[1]);
  return static_cast<uint16_t>(get(p));
}
inline uint32_t elf_get32(const orx_file* file, const uint8_t* p) {
  const auto get = file->file_target->h_getx32;
  if (get == orx_getb32)
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return get(p);
}
inline void elf_put16(const orx_file* file, uint32_t v, uint8_t* p) {
  file->file_target->h_putx16(v, p);
}
inline void elf_put32(const orx_file* file, uint32_t v, uint8_t* p) {
  const auto put = file->file_target->h_putx32;
  if (put != orx_putb32) return put(v, p);
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The size of the file (or member) being read; 0 when unknown.
uint64_t elf_file_size(orx_file* file);
// True when [offset, offset + size) lies within the file.
bool elf_range_fits(orx_file* file, uint64_t offset, uint64_t size);
// Reads size bytes at offset into a new block of the handle's pool (null on
// failure; a range outside the file is "File truncated"). With terminate, one
// NUL byte more is allocated and set, so a string table always ends in NUL.
uint8_t* elf_read_block(orx_file* file, uint64_t offset, uint64_t size, bool terminate);

// Conversions.
void elf_swap_ehdr_in(const orx_file* file, const uint8_t* src, elf_internal_ehdr* dst);
void elf_swap_ehdr_out(const orx_file* file, const elf_internal_ehdr* src, uint8_t* dst);
void elf_swap_shdr_in(const orx_file* file, const uint8_t* src, elf_internal_shdr* dst);
void elf_swap_shdr_out(const orx_file* file, const elf_internal_shdr* src, uint8_t* dst);
void elf_swap_phdr_in(const orx_file* file, const uint8_t* src, elf_internal_phdr* dst);
void orx_elf32_swap_phdr_out(const orx_file* file, const elf_internal_phdr* src, uint8_t* dst);
void orx_elf32_swap_symbol_in(const orx_file* file, const void* src, elf_internal_sym* dst);
void orx_elf32_swap_symbol_out(orx_file* file, const elf_internal_sym* src, void* dst);
void orx_elf32_swap_reloc_in(const orx_file* file, const uint8_t* src, elf_internal_rela* dst);
void orx_elf32_swap_reloca_in(const orx_file* file, const uint8_t* src, elf_internal_rela* dst);
void orx_elf32_swap_reloc_out(const orx_file* file, const elf_internal_rela* src, uint8_t* dst);
void orx_elf32_swap_reloca_out(const orx_file* file, const elf_internal_rela* src, uint8_t* dst);
void orx_elf32_swap_dyn_in(orx_file* file, const void* src, void* dst);

// Reading (elf_read.cpp).
const orx_target* orx_elf32_object_p(orx_file* file);
const orx_target* orx_elf32_core_file_p(orx_file* file);
bool orx_elf_mkobject(orx_file* file);
bool _orx_elf_new_section_hook(orx_file* file, orx_section* section);
bool orx_section_from_shdr(orx_file* file, unsigned index);
bool _orx_elf_make_section_from_shdr(orx_file* file, elf_internal_shdr* hdr, const char* name);
char* orx_elf_get_str_section(orx_file* file, unsigned index);
char* orx_elf_string_from_elf_section(orx_file* file, unsigned index, unsigned offset);
orx_section* orx_section_from_elf_index(orx_file* file, unsigned index);
int _orx_elf_section_from_orx_section(orx_file* file, orx_section* section);
elf_internal_shdr* orx_elf_find_section(orx_file* file, const char* name);
bool orx_section_from_phdr(orx_file* file, const elf_internal_phdr* phdr, int index);
const char* orx_elf32_core_file_failing_command(orx_file* file);
int orx_elf32_core_file_failing_signal(orx_file* file);
bool orx_elf32_core_file_matches_executable_p(orx_file* core, orx_file* exec);
// Whether a file of the architecture is written with the back end's machine
// code: the back end's own, or one its default machine combines with (POWER
// code is PowerPC code), so that the file reads back as what was written.
bool _orx_elf_arch_writable(const elf_backend_record* bed, const orx_arch_info* info);
bool _orx_elf_set_arch_mach(orx_file* file, orx_architecture arch, unsigned long mach);
// The contents of a section, refused ("File truncated") when they run past
// the end of the file.
bool _orx_elf_get_section_contents(orx_file* file, orx_section* section, void* buffer,
                                   orx_file_ptr offset, orx_size_type count);
bool _orx_elf_close_and_cleanup(orx_file* file);
orx_stringtab* _orx_elf_stringtab_init();

// Symbols (elf_symbols.cpp).
long _orx_elf_get_symtab_upper_bound(orx_file* file);
long _orx_elf_get_symtab(orx_file* file, orx_symbol** array);
orx_symbol* _orx_elf_make_empty_symbol(orx_file* file);
void orx_elf_print_symbol(orx_file* file, FILE* stream, orx_symbol* symbol, int how);
void _orx_elf_get_symbol_info(orx_file* file, orx_symbol* symbol, symbol_info* info);
bool _orx_elf_is_local_label_name(orx_file* file, const char* name);
void* _orx_elf_get_lineno(orx_file* file, orx_symbol* symbol);
bool _orx_elf_find_nearest_line(orx_file* file, orx_section* section, orx_symbol** symbols,
                                orx_vma offset, const char** filename, const char** function,
                                unsigned* line);
long _orx_elf_get_dynamic_symtab_upper_bound(orx_file* file);
long _orx_elf_canonicalize_dynamic_symtab(orx_file* file, orx_symbol** array);
bool _orx_elf_copy_private_symbol_data(orx_file* ifile, orx_symbol* isym, orx_file* ofile,
                                       orx_symbol* osym);
long orx_elf32_slurp_symbol_table(orx_file* file, orx_symbol** array, bool dynamic);
int _orx_elf_symbol_from_orx_symbol(orx_file* file, orx_symbol** symbol);
// Builds the output symbol table and its string table (layout step).
bool elf_map_symbols_and_build_symtab(orx_file* file);

// Relocations (elf_relocs.cpp).
bool elf_slurp_reloc_table(orx_file* file, orx_section* section, orx_symbol** symbols,
                           bool dynamic);
long _orx_elf_get_reloc_upper_bound(orx_file* file, orx_section* section);
long _orx_elf_canonicalize_reloc(orx_file* file, orx_section* section, orx_reloc** array,
                                 orx_symbol** symbols);
long _orx_elf_get_dynamic_reloc_upper_bound(orx_file* file);
long _orx_elf_canonicalize_dynamic_reloc(orx_file* file, orx_reloc** array, orx_symbol** symbols);
elf_internal_rela* _orx_elf32_link_read_relocs(orx_file* file, orx_section* section, void* external,
                                               elf_internal_rela* internal, bool keep);
void write_relocs(orx_file* file, orx_section* section, void* failed);
bool _orx_elf_validate_reloc(orx_file* file, orx_reloc* reloc);

// Writing (elf_write.cpp).
bool _orx_elf_compute_section_file_positions(orx_file* file, orx_link_info* info);
bool _orx_elf_write_object_contents(orx_file* file);
bool _orx_elf_set_section_contents(orx_file* file, orx_section* section, const void* data,
                                   int64_t offset, orx_size_type count);
int _orx_elf_sizeof_headers(orx_file* file, bool relocatable);
int64_t _orx_elf_assign_file_position_for_section(elf_internal_shdr* hdr, int64_t offset,
                                                  bool align);
void _orx_elf_assign_file_positions_for_relocs(orx_file* file);
int orx_elf32_write_out_phdrs(orx_file* file, const elf_internal_phdr* phdrs, int count);
bool orx_elf32_write_shdrs_and_ehdr(orx_file* file);
bool _orx_elf_copy_private_section_data(orx_file* ifile, orx_section* isec, orx_file* ofile,
                                        orx_section* osec);
int elf_sort_sections(const void* a, const void* b);
