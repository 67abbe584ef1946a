// The "elf32-vastro" target vector, the default target of every program.
//
// Placeholder until the ELF back end lands: the data words are final, the
// operations are the ready-made ones (the recognisers match nothing), and the
// ELF data hooks that generic code calls (small-data size and base, program
// header requests) have nothing to keep yet. The ELF back end takes this file
// over and fills every slot with its own operations.
#include "orx/simple-vec.h"

namespace {

orx_symbol* placeholder_make_empty_symbol(orx_file* abfd) {
  auto* symbol = static_cast<orx_symbol*>(orx_zalloc(abfd, sizeof(orx_symbol)));
  if (symbol != nullptr) symbol->owner = abfd;
  return symbol;
}

constexpr orx_target make_elf32_vastro_vec() {
  orx_target t = orx_simple_target("elf32-vastro", orx_flavour_elf, 0x1ff, 0xd0277);
  t.data_byte_order = orx_endian_big;
  t.header_byte_order = orx_endian_big;
  t.member_name_pad = '/';
  t.member_name_max = 14;
  t.make_empty_symbol = placeholder_make_empty_symbol;
  t.get_section_contents = _orx_generic_get_section_contents;
  t.set_section_contents = _orx_generic_set_section_contents;
  return t;
}

}  // namespace

constinit const orx_target orx_elf32_vastro_vec = make_elf32_vastro_vec();

int _orx_elf_get_gp_size(orx_file*) { return 0; }
void _orx_elf_set_gp_size(orx_file*, int) {}
orx_vma _orx_elf_get_gp_value(orx_file*) { return 0; }
void _orx_elf_set_gp_value(orx_file*, orx_vma) {}
orx_phdr_request** _orx_elf_phdr_list(orx_file*) { return nullptr; }
