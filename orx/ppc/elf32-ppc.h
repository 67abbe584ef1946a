// PowerPC ELF: relocation types, e_flags bits, the relocation table and the
// back-end hooks of "elf32-vastro".
//
// The Vastro target in brief; the other files of orx/ppc/ refer here.
//
// Sections at 0. The Vastro loader places each output section itself, so a
// linked output keeps every section at address 0 and what the linker knows of
// a symbol is its offset within its output section. The one exception is
// ".sbss": it follows ".sdata" (whose size is rounded up to the alignment of
// ".sbss", the round-up written as zeros), because the two are reached from
// one base register and must stay one block.
//
// Relocations for the loader. Since no section has its final address, an
// absolute relocation (the ADDR kinds) cannot be applied at link time. It is
// handed on instead as a section-relative RELA entry of the output section
// that holds the field: r_offset is the field's offset in that section, the
// symbol is the target's output section, and the addend is the target's
// offset within it plus A. The symbol table opens with one section symbol per
// section header index, so that the symbol index of a section is its ELF
// index. The loader stores the address of that output section plus the
// addend into the field, in the field's own kind (a word, a half, a branch
// field), so what the linker left there does not count. A pc-relative branch
// is applied when it stays within its output section and refused otherwise;
// a REL32 word across sections goes to the loader like an absolute one. So
// does a REL32 word whose target is undefined weak (".long _DYNAMIC-."): its
// entry names symbol 0, whose address is 0, with the addend S + A, and the
// loader leaves 0 + A - place in the field.
//
// GOT entries. An entry of ".got" holds its target's address, so it is such
// an absolute word: its first use fills it with the target's offset and hands
// it on as an ADDR32 entry of the output section that holds ".got"; the
// loader stores there the address of the target's output section plus that
// offset, so that code loading a pointer through the GOT gets the address.
// An entry of an absolute symbol already holds the address and one of an
// undefined weak symbol holds 0; neither carries an entry.
//
// Stabs. The stabs of the inputs are merged, so their entries move; a
// relocation of ".stab" handed on to the loader follows its entry, and one
// of a dropped entry is dropped with it.
//
// ddrelocs. A link asked for data-to-data relocations (-datadata-reloc) gets
// a "ddrelocs" section: the words of the small-data block that point into the
// block, so that the loader can find them without scanning. It holds a big-endian
// count (0xFFFFFFFF for an empty list), then one big-endian offset per word,
// each within its own output section. Such a word is listed there and also
// handed on as a RELA entry.
//
// The small-data base. The embedded ABI addresses ".sdata"/".sbss" from r13
// and ".sdata2"/".sbss2" from r2, each register pointing 0x8000 into its area
// (_SDA_BASE_, _SDA2_BASE_), so that a signed 16-bit offset reaches the whole
// 64 KiB. The linker makes its own ".sdata" and ".sdata2" to define the bases
// and to hold the pointers of the SDAI16 kinds. SDAREL16 and the Vastro DREL
// kinds (200-203) subtract a base that leaves out the output offset of its
// section, and loaders depend on that value as it is.
//
// The @ha carry. An "addi" or "lwz" adds the low half of an address as a
// signed 16-bit value, so the high half that goes with it is adjusted for the
// sign of the low half: (value + 0x8000) >> 16. Wherever a value is split
// this way the carry is added before the high half is taken.
#pragma once

#include <cstdint>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"

// Relocation types (the low 8 bits of r_info).
enum ppc_reloc_type : uint8_t {
  R_PPC_NONE = 0,
  R_PPC_ADDR32 = 1,
  R_PPC_ADDR24 = 2,
  R_PPC_ADDR16 = 3,
  R_PPC_ADDR16_LO = 4,
  R_PPC_ADDR16_HI = 5,
  R_PPC_ADDR16_HA = 6,
  R_PPC_ADDR14 = 7,
  R_PPC_ADDR14_BRTAKEN = 8,
  R_PPC_ADDR14_BRNTAKEN = 9,
  R_PPC_REL24 = 10,
  R_PPC_REL14 = 11,
  R_PPC_REL14_BRTAKEN = 12,
  R_PPC_REL14_BRNTAKEN = 13,
  R_PPC_GOT16 = 14,
  R_PPC_GOT16_LO = 15,
  R_PPC_GOT16_HI = 16,
  R_PPC_GOT16_HA = 17,
  R_PPC_PLTREL24 = 18,
  R_PPC_COPY = 19,
  R_PPC_GLOB_DAT = 20,
  R_PPC_JMP_SLOT = 21,
  R_PPC_RELATIVE = 22,
  R_PPC_LOCAL24PC = 23,
  R_PPC_UADDR32 = 24,
  R_PPC_UADDR16 = 25,
  R_PPC_REL32 = 26,
  R_PPC_PLT32 = 27,
  R_PPC_PLTREL32 = 28,
  R_PPC_PLT16_LO = 29,
  R_PPC_PLT16_HI = 30,
  R_PPC_PLT16_HA = 31,
  R_PPC_SDAREL16 = 32,
  R_PPC_SECTOFF = 33,
  R_PPC_SECTOFF_LO = 34,
  R_PPC_SECTOFF_HI = 35,
  R_PPC_SECTOFF_HA = 36,
  R_PPC_EMB_NADDR32 = 101,
  R_PPC_EMB_NADDR16 = 102,
  R_PPC_EMB_NADDR16_LO = 103,
  R_PPC_EMB_NADDR16_HI = 104,
  R_PPC_EMB_NADDR16_HA = 105,
  R_PPC_EMB_SDAI16 = 106,
  R_PPC_EMB_SDA2I16 = 107,
  R_PPC_EMB_SDA2REL = 108,
  R_PPC_EMB_SDA21 = 109,
  R_PPC_EMB_MRKREF = 110,
  R_PPC_EMB_RELSEC16 = 111,
  R_PPC_EMB_RELST_LO = 112,
  R_PPC_EMB_RELST_HI = 113,
  R_PPC_EMB_RELST_HA = 114,
  R_PPC_EMB_BIT_FLD = 115,
  R_PPC_EMB_RELSDA = 116,
  R_PPC_VASTRO_DREL = 200,
  R_PPC_VASTRO_DREL_LO = 201,
  R_PPC_VASTRO_DREL_HI = 202,
  R_PPC_VASTRO_DREL_HA = 203,
  R_PPC_TOC16 = 255,
};

// e_flags bits.
inline constexpr uint32_t EF_PPC_EMB = 0x80000000;
inline constexpr uint32_t EF_PPC_RELOCATABLE = 0x10000;
inline constexpr uint32_t EF_PPC_RELOCATABLE_LIB = 0x8000;

// Section header values of the PowerPC ABI.
inline constexpr uint32_t SHF_EXCLUDE = 0x80000000;
inline constexpr uint32_t SHT_ORDERED = 0x7fffffff;

inline constexpr int ppc_elf_howto_count = 52;
// The descriptors in table order, and the lookup by type (filled on first use).
extern const orx_howto ppc_elf_howto_raw[ppc_elf_howto_count];
extern const orx_howto* ppc_elf_howto_table[256];
void ppc_elf_howto_init();

const orx_howto* ppc_elf_reloc_type_lookup(orx_file* file, orx_reloc_code code);
void ppc_elf_info_to_howto(orx_file* file, orx_reloc* reloc, const elf_internal_rela* rela);
orx_reloc_status orx_elf_generic_reloc(orx_file* file, orx_reloc* reloc, orx_symbol* symbol,
                                       void* data, orx_section* input_section, orx_file* output,
                                       char** error_message);
orx_reloc_status ppc_elf_addr16_ha_reloc(orx_file* file, orx_reloc* reloc, orx_symbol* symbol,
                                         void* data, orx_section* input_section, orx_file* output,
                                         char** error_message);

bool ppc_elf_section_from_shdr(orx_file* file, elf_internal_shdr* hdr, const char* name);
bool ppc_elf_fake_sections(orx_file* file, elf_internal_shdr* hdr, orx_section* sec);
int ppc_elf_additional_program_headers(orx_file* file);
bool ppc_elf_modify_segment_map(orx_file* file);
bool ppc_elf_set_private_flags(orx_file* file, orx_flags flags);
bool ppc_elf_copy_private_orx_data(orx_file* input, orx_file* output);
bool ppc_elf_merge_private_orx_data(orx_file* input, orx_file* output);

extern const elf_backend_record elf32_bed;
