// The PowerPC final link: the linker-created small-data sections, relocation
// of input sections, and the Vastro form of the output. What that form is
// (sections at 0, relocations for the loader, "ddrelocs", the small-data
// bases) is told at the top of orx/ppc/elf32-ppc.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"

// Kinds of linker-created section.
inline constexpr int LINKER_SECTION_SDATA = 3;
inline constexpr int LINKER_SECTION_SDATA2 = 4;

// One linker-created section; the dynamic object's ELF data keeps one per kind.
struct elf_linker_section {
  const char* name;
  const char* rel_name;
  const char* bss_name;
  const char* sym_name;
  orx_section* section;
  orx_section* bss_section;
  orx_section* rel_section;
  elf_link_hash_entry* sym_hash;
  orx_vma initial_size;
  orx_vma sym_offset;
  orx_vma hole_size;
  orx_vma hole_offset;
  orx_vma max_hole_offset;
  int which;
  bool hole_written_p;
  unsigned int alignment;
  orx_flags flags;
};

// Sets or grows the size of a linker-created section while the link is being
// sized. Both sizes move together: the sizing of the output takes one and the
// final write checks against the other.
inline void linker_section_set_size(orx_section* s, orx_vma size) {
  s->raw_size = size;
  s->final_size = size;
}
inline void linker_section_grow(orx_section* s, orx_vma by) {
  linker_section_set_size(s, s->raw_size + by);
}

// One pointer of the embedded small-data pointer relocations.
struct elf_linker_section_pointers {
  elf_linker_section_pointers* next;
  orx_vma offset;
  orx_vma addend;
  int which;
  bool written_address_p;
};

// Write position and count of the "ddrelocs" list of the link being made;
// ddr_ptr is null when the output has no "ddrelocs" section. ddr_end bounds
// the room the final link reserved, so that a miscount cannot write past it.
extern uint8_t* ddr_ptr;
extern uint8_t* ddr_end;
extern uint32_t ddr_count;

// The "ddrelocs" buffer for at most `bound` entries: a count word, then the
// entries. Null (with "No memory") when the size does not fit.
uint8_t* ppc_ddrelocs_alloc(orx_file* output, uint64_t bound);
// Starts the list in `buffer` (null: no list).
void ppc_ddrelocs_start(uint8_t* buffer, uint64_t bound);
// Stores the count word (0xFFFFFFFF when empty) at the start of `buffer` and
// returns the section's size, 4 × count + 4.
uint32_t ppc_ddrelocs_finish(uint8_t* buffer);
// Appends one entry; false (a consistency failure) when the room is used up.
bool ppc_ddrelocs_add(orx_vma offset);

// Addresses of a Vastro output: every section at 0 except ".sbss", which
// follows ".sdata" (whose size is rounded up to the alignment of ".sbss").
void ppc_vastro_place_sections(orx_file* output);

// The final link of the vector: a Vastro output (every section at 0, one
// section symbol per section index first in the symbol table, relocations
// for the loader, "ddrelocs").
bool ppc_elf_final_link(orx_file* output, orx_link_info* info);

// The small-data sections and the relocation checks (elf32-ppc-sdata.cpp).
elf_linker_section* ppc_elf_create_linker_section(orx_file* file, orx_link_info* info, int which);
elf_linker_section* _orx_elf_create_linker_section(orx_file* file, orx_link_info* info, int which,
                                                   const elf_linker_section* defaults);
bool orx_elf32_create_pointer_linker_section(orx_file* file, orx_link_info* info,
                                             elf_linker_section* lsect, elf_link_hash_entry* h,
                                             const elf_internal_rela* rel);
bool ppc_elf_check_relocs(orx_file* file, orx_link_info* info, orx_section* sec,
                          const elf_internal_rela* relocs);

// Dynamic linking (elf32-ppc-dynamic.cpp).
// Stores a RELA entry at `index` of a linker-created relocation section, or
// appends one after its reloc_count entries; a full section is a
// consistency failure.
bool ppc_elf_put_rela(orx_file* output, orx_section* srel, const elf_internal_rela& r,
                      unsigned index);
bool ppc_elf_append_rela(orx_file* output, orx_section* srel, const elf_internal_rela& r);
bool ppc_elf_create_dynamic_sections(orx_file* dynobj, orx_link_info* info);
bool ppc_elf_adjust_dynamic_symbol(orx_link_info* info, elf_link_hash_entry* h);
bool ppc_elf_size_dynamic_sections(orx_file* output, orx_link_info* info);
bool ppc_elf_finish_dynamic_symbol(orx_file* output, orx_link_info* info, elf_link_hash_entry* h,
                                   elf_internal_sym* sym);
bool ppc_elf_finish_dynamic_sections(orx_file* output, orx_link_info* info);

bool ppc_elf_relocate_section(orx_file* output, orx_link_info* info, orx_file* input,
                              orx_section* input_section, uint8_t* contents,
                              elf_internal_rela* relocs, elf_internal_sym* local_syms,
                              orx_section** local_sections);
orx_vma orx_elf32_finish_pointer_linker_section(orx_file* output, orx_file* input,
                                                orx_link_info* info, elf_linker_section* lsect,
                                                elf_link_hash_entry* h, orx_vma relocation,
                                                const elf_internal_rela* rel, int relative_reloc);
elf_linker_section_pointers* _orx_elf_find_pointer_linker_section(elf_linker_section_pointers* list,
                                                                  orx_vma addend, int which);
