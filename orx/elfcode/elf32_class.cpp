// The ELF32 class record, and the small accessors through which generic code
// reaches the ELF data of a handle (small-data size and base, the list of
// program-header requests).
#include "orx/elfcode/elf.h"

void orx_elf32_swap_dyn_in(orx_file* file, const void* src, void* dst) {
  const auto* p = static_cast<const uint8_t*>(src);
  auto* d = static_cast<elf_internal_dyn*>(dst);
  d->d_tag = elf_get32(file, p);
  d->d_val = elf_get32(file, p + 4);
}

const elf_size_info _orx_elf32_size_info = {
    ELF32_EHDR_SIZE,
    ELF32_PHDR_SIZE,
    ELF32_SHDR_SIZE,
    ELF32_REL_SIZE,
    ELF32_RELA_SIZE,
    ELF32_SYM_SIZE,
    8,   // dynamic entry
    13,  // note header
    32,  // arch_size
    4,   // file alignment
    ELFCLASS32,
    EV_CURRENT,
    orx_elf32_write_out_phdrs,
    orx_elf32_write_shdrs_and_ehdr,
    write_relocs,
    orx_elf32_swap_symbol_out,
    elf_slurp_reloc_table,
    orx_elf32_slurp_symbol_table,
    orx_elf32_swap_dyn_in,
};

int _orx_elf_get_gp_size(orx_file* file) {
  return elf_file_part(file) != nullptr ? static_cast<int>(elf_file_part(file)->gp_size) : 0;
}

void _orx_elf_set_gp_size(orx_file* file, int size) {
  if (elf_file_part(file) != nullptr) elf_file_part(file)->gp_size = static_cast<uint32_t>(size);
}

orx_vma _orx_elf_get_gp_value(orx_file* file) {
  return elf_file_part(file) != nullptr ? elf_file_part(file)->gp : 0;
}

void _orx_elf_set_gp_value(orx_file* file, orx_vma value) {
  if (elf_file_part(file) != nullptr) elf_file_part(file)->gp = value;
}

orx_phdr_request** _orx_elf_phdr_list(orx_file* file) {
  return elf_file_part(file) != nullptr ? &elf_file_part(file)->segment_map : nullptr;
}
