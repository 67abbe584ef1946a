// The PowerPC side of "elf32-vastro": the relocation kinds, the section-header
// hooks, the program headers the back end adds, and the e_flags rules.
//
// PowerPC ELF relocations are all RELA: the addend always travels in the
// relocation, never in the section contents, so every descriptor has
// partial_inplace false and a source mask of 0. The @ha kinds (ADDR16_HA,
// GOT16_HA) store the high half with the carry of the low half (see the top
// of orx/ppc/elf32-ppc.h); the generic relocation routine cannot express that
// carry, so in a generic final link the @ha relocation is passed on to the
// output for the loader instead of being applied.
//
// The Vastro kinds 200-203 address data relative to the small-data base; the
// linker computes their values (final link), the table here only describes
// their fields.
#include "orx/ppc/elf32-ppc.h"

#include <cstring>
#include <initializer_list>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"

namespace {

// Used where cutting off the rest of the value is the purpose: the low half of 0x12345678 is
// 0x5678, and the lost 0x1234 is no overflow.
constexpr orx_overflow_rule none = orx_overflow_ignore;
constexpr orx_overflow_rule bitf = orx_overflow_bitfield;
constexpr orx_overflow_rule sgnd = orx_overflow_signed;
constexpr orx_howto_special_function G = orx_elf_generic_reloc;
constexpr orx_howto_special_function HA = ppc_elf_addr16_ha_reloc;

// Size codes: 2 bytes is 1, 4 bytes is 2.
constexpr orx_howto row(unsigned type, const char* name, int bytes, unsigned bits, bool pcrel,
                        unsigned shift, orx_overflow_rule ovf, orx_howto_special_function fn,
                        uint32_t dst_mask, bool pcrel_offset) {
  // Any byte count other than 4 yields size code 1, so a row must pass 2 or 4. The fixed zeros and
  // false are the same for every PowerPC kind, which is why a row does not take them as arguments.
  return orx_howto{type,  shift, bytes == 4 ? 2 : 1, bits,        pcrel, 0, ovf, fn, name,
                   false, 0,     dst_mask,           pcrel_offset};
}

}  // namespace

// clang-format off
const orx_howto ppc_elf_howto_raw[ppc_elf_howto_count] = {
  //  type name                       bytes bits pcrel  shift ovf   fn  dst_mask    pcrel_off
  row(  0, "R_PPC_NONE",                4, 32, false,  0, bitf, G,  0,          false),
  row(  1, "R_PPC_ADDR32",              4, 32, false,  0, bitf, G,  0xffffffff, false),
  row(  2, "R_PPC_ADDR24",              4, 26, false,  0, bitf, G,  0x3fffffc,  false),
  row(  3, "R_PPC_ADDR16",              2, 16, false,  0, bitf, G,  0xffff,     false),
  row(  4, "R_PPC_ADDR16_LO",           2, 16, false,  0, none, G,  0xffff,     false),
  row(  5, "R_PPC_ADDR16_HI",           2, 16, false, 16, none, G,  0xffff,     false),
  row(  6, "R_PPC_ADDR16_HA",           2, 16, false, 16, none, HA, 0xffff,     false),
  row(  7, "R_PPC_ADDR14",              4, 16, false,  0, bitf, G,  0xfffc,     false),
  row(  8, "R_PPC_ADDR14_BRTAKEN",      4, 16, false,  0, bitf, G,  0xfffc,     false),
  row(  9, "R_PPC_ADDR14_BRNTAKEN",     4, 16, false,  0, bitf, G,  0xfffc,     false),
  row( 10, "R_PPC_REL24",               4, 26, true,   0, sgnd, G,  0x3fffffc,  true),
  row( 11, "R_PPC_REL14",               4, 16, true,   0, sgnd, G,  0xfffc,     true),
  row( 12, "R_PPC_REL14_BRTAKEN",       4, 16, true,   0, sgnd, G,  0xfffc,     true),
  row( 13, "R_PPC_REL14_BRNTAKEN",      4, 16, true,   0, sgnd, G,  0xfffc,     true),
  row( 14, "R_PPC_GOT16",               2, 16, false,  0, sgnd, G,  0xffff,     false),
  row( 15, "R_PPC_GOT16_LO",            2, 16, false,  0, bitf, G,  0xffff,     false),
  row( 16, "R_PPC_GOT16_HI",            2, 16, false, 16, bitf, G,  0xffff,     false),
  row( 17, "R_PPC_GOT16_HA",            2, 16, false, 16, bitf, HA, 0xffff,     false),
  row( 18, "R_PPC_PLTREL24",            4, 26, true,   0, sgnd, G,  0x3fffffc,  true),
  row( 19, "R_PPC_COPY",                4, 32, false,  0, bitf, G,  0,          false),
  row( 20, "R_PPC_GLOB_DAT",            4, 32, false,  0, bitf, G,  0xffffffff, false),
  row( 21, "R_PPC_JMP_SLOT",            4, 32, false,  0, bitf, G,  0,          false),
  row( 22, "R_PPC_RELATIVE",            4, 32, false,  0, bitf, G,  0xffffffff, false),
  row( 23, "R_PPC_LOCAL24PC",           4, 26, true,   0, sgnd, G,  0x3fffffc,  true),
  row( 24, "R_PPC_UADDR32",             4, 32, false,  0, bitf, G,  0xffffffff, false),
  row( 25, "R_PPC_UADDR16",             2, 16, false,  0, bitf, G,  0xffff,     false),
  row( 26, "R_PPC_REL32",               4, 32, true,   0, bitf, G,  0xffffffff, true),
  row( 27, "R_PPC_PLT32",               4, 32, false,  0, bitf, G,  0,          false),
  row( 28, "R_PPC_PLTREL32",            4, 32, true,   0, bitf, G,  0,          true),
  row( 29, "R_PPC_PLT16_LO",            2, 16, false,  0, bitf, G,  0xffff,     false),
  row( 30, "R_PPC_PLT16_HI",            2, 16, false, 16, bitf, G,  0xffff,     false),
  row( 31, "R_PPC_PLT16_HA",            2, 16, false, 16, bitf, G,  0xffff,     false),
  row( 32, "R_PPC_SDAREL16",            2, 16, false,  0, sgnd, G,  0xffff,     false),
  row( 33, "R_PPC_SECTOFF",             4, 32, false,  0, bitf, G,  0xffffffff, false),
  row( 34, "R_PPC_SECTOFF_LO",          2, 16, false,  0, bitf, G,  0xffff,     false),
  row( 35, "R_PPC_SECTOFF_HI",          2, 16, false, 16, bitf, G,  0xffff,     false),
  row( 36, "R_PPC_SECTOFF_HA",          2, 16, false, 16, bitf, G,  0xffff,     false),
  row(101, "R_PPC_EMB_NADDR32",         4, 32, false,  0, bitf, G,  0xffffffff, false),
  row(102, "R_PPC_EMB_NADDR16",         2, 16, false,  0, bitf, G,  0xffff,     false),
  row(103, "R_PPC_EMB_ADDR16_LO",       2, 16, false,  0, none, G,  0xffff,     false),
  row(104, "R_PPC_EMB_NADDR16_HI",      2, 16, false, 16, none, G,  0xffff,     false),
  row(105, "R_PPC_EMB_NADDR16_HA",      2, 16, false, 16, none, G,  0xffff,     false),
  row(106, "R_PPC_EMB_SDAI16",          2, 16, false,  0, bitf, G,  0xffff,     false),
  row(107, "R_PPC_EMB_SDA2I16",         2, 16, false,  0, bitf, G,  0xffff,     false),
  row(108, "R_PPC_EMB_SDA2REL",         2, 16, false,  0, sgnd, G,  0xffff,     false),
  row(109, "R_PPC_EMB_SDA21",           4, 16, false,  0, sgnd, G,  0xffff,     false),
  row(116, "R_PPC_EMB_RELSDA",          2, 16, true,   0, sgnd, G,  0xffff,     false),
  row(255, "R_PPC_TOC16",               2, 16, false,  0, sgnd, G,  0xffff,     false),
  row(200, "R_PPC_VASTRO_DREL",         4, 32, false,  0, bitf, G,  0xffffffff, false),
  row(201, "R_PPC_VASTRO_DREL_LO",      2, 16, false,  0, none, G,  0xffff,     false),
  row(202, "R_PPC_VASTRO_DREL_HI",      2, 16, false, 16, none, G,  0xffff,     false),
  row(203, "R_PPC_VASTRO_DREL_HA",      2, 16, false, 16, none, G,  0xffff,     false),
};
// clang-format on

const orx_howto* ppc_elf_howto_table[256];

// Fills the table that is indexed by relocation type. The rows cannot be indexed directly because
// their types have gaps, such as 37 to 100, and are not in order: 255 stands before 200. Types
// without a row keep a null entry. Running it again stores the same pointers, so callers need only
// a rough test of whether it has run.
void ppc_elf_howto_init() {
  for (const orx_howto& h : ppc_elf_howto_raw) {
    // The table has 256 entries, so a larger type would be written past its end; such a row is
    // reported and left out.
    if (h.type > 255) {
      orx_assert(__FILE__, __LINE__);
      continue;
    }
    ppc_elf_howto_table[h.type] = &h;
  }
}

namespace {

// One slot can stand for the whole table because the fill stores every row in a single pass. It
// has to be a type that has a row, or the fill would be repeated on each call.
void ensure_table() {
  if (ppc_elf_howto_table[R_PPC_ADDR32] == nullptr) ppc_elf_howto_init();
}

// Pairs a target-independent relocation code with a PowerPC type. The 8-bit type cannot exceed
// 255, so it is always a valid index into the 256-entry table.
struct code_to_type {
  orx_reloc_code code;
  uint8_t type;
};

// clang-format off
constexpr code_to_type reloc_map[] = {
  {ORX_RELOC_NONE,                 R_PPC_NONE},
  {ORX_RELOC_32,                   R_PPC_ADDR32},
  {ORX_RELOC_CTOR,                 R_PPC_ADDR32},
  {ORX_RELOC_16,                   R_PPC_ADDR16},
  {ORX_RELOC_32_PCREL,             R_PPC_REL32},
  {ORX_RELOC_16_GOTOFF,            R_PPC_GOT16},
  {ORX_RELOC_LO16_GOTOFF,          R_PPC_GOT16_LO},
  {ORX_RELOC_HI16_GOTOFF,          R_PPC_GOT16_HI},
  {ORX_RELOC_HI16_S_GOTOFF,        R_PPC_GOT16_HA},
  {ORX_RELOC_32_PLT_PCREL,         R_PPC_PLTREL32},
  {ORX_RELOC_24_PLT_PCREL,         R_PPC_PLTREL24},
  {ORX_RELOC_32_PLTOFF,            R_PPC_PLT32},
  {ORX_RELOC_LO16_PLTOFF,          R_PPC_PLT16_LO},
  {ORX_RELOC_HI16_PLTOFF,          R_PPC_PLT16_HI},
  {ORX_RELOC_HI16_S_PLTOFF,        R_PPC_PLT16_HA},
  {ORX_RELOC_32_BASEREL,           R_PPC_SECTOFF},
  {ORX_RELOC_LO16_BASEREL,         R_PPC_SECTOFF_LO},
  {ORX_RELOC_HI16_BASEREL,         R_PPC_SECTOFF_HI},
  {ORX_RELOC_HI16_S_BASEREL,       R_PPC_SECTOFF_HA},
  {ORX_RELOC_GPREL16,              R_PPC_SDAREL16},
  {ORX_RELOC_HI16,                 R_PPC_ADDR16_HI},
  {ORX_RELOC_HI16_S,               R_PPC_ADDR16_HA},
  {ORX_RELOC_LO16,                 R_PPC_ADDR16_LO},
  {ORX_RELOC_PPC_B26,              R_PPC_REL24},
  {ORX_RELOC_PPC_BA26,             R_PPC_ADDR24},
  {ORX_RELOC_PPC_TOC16,            R_PPC_TOC16},
  {ORX_RELOC_PPC_B16,              R_PPC_REL14},
  {ORX_RELOC_PPC_B16_BRTAKEN,      R_PPC_REL14_BRTAKEN},
  {ORX_RELOC_PPC_B16_BRNTAKEN,     R_PPC_REL14_BRNTAKEN},
  {ORX_RELOC_PPC_BA16,             R_PPC_ADDR14},
  {ORX_RELOC_PPC_BA16_BRTAKEN,     R_PPC_ADDR14_BRTAKEN},
  {ORX_RELOC_PPC_BA16_BRNTAKEN,    R_PPC_ADDR14_BRNTAKEN},
  {ORX_RELOC_PPC_COPY,             R_PPC_COPY},
  {ORX_RELOC_PPC_GLOB_DAT,         R_PPC_GLOB_DAT},
  {ORX_RELOC_PPC_LOCAL24PC,        R_PPC_LOCAL24PC},
  {ORX_RELOC_PPC_EMB_NADDR32,      R_PPC_EMB_NADDR32},
  {ORX_RELOC_PPC_EMB_NADDR16,      R_PPC_EMB_NADDR16},
  {ORX_RELOC_PPC_EMB_NADDR16_LO,   R_PPC_EMB_NADDR16_LO},
  {ORX_RELOC_PPC_EMB_NADDR16_HI,   R_PPC_EMB_NADDR16_HI},
  {ORX_RELOC_PPC_EMB_NADDR16_HA,   R_PPC_EMB_NADDR16_HA},
  {ORX_RELOC_PPC_EMB_SDAI16,       R_PPC_EMB_SDAI16},
  {ORX_RELOC_PPC_EMB_SDA2I16,      R_PPC_EMB_SDA2I16},
  {ORX_RELOC_PPC_EMB_SDA2REL,      R_PPC_EMB_SDA2REL},
  {ORX_RELOC_PPC_EMB_SDA21,        R_PPC_EMB_SDA21},
  {ORX_RELOC_PPC_EMB_MRKREF,       R_PPC_EMB_MRKREF},
  {ORX_RELOC_PPC_EMB_RELSEC16,     R_PPC_EMB_RELSEC16},
  {ORX_RELOC_PPC_EMB_RELST_LO,     R_PPC_EMB_RELST_LO},
  {ORX_RELOC_PPC_EMB_RELST_HI,     R_PPC_EMB_RELST_HI},
  {ORX_RELOC_PPC_EMB_RELST_HA,     R_PPC_EMB_RELST_HA},
  {ORX_RELOC_PPC_EMB_BIT_FLD,      R_PPC_EMB_BIT_FLD},
  {ORX_RELOC_PPC_EMB_RELSDA,       R_PPC_EMB_RELSDA},
  {ORX_RELOC_PPC_VASTRO_DREL,      R_PPC_VASTRO_DREL},
  {ORX_RELOC_PPC_VASTRO_DREL_LO,   R_PPC_VASTRO_DREL_LO},
  {ORX_RELOC_PPC_VASTRO_DREL_HI,   R_PPC_VASTRO_DREL_HI},
  {ORX_RELOC_PPC_VASTRO_DREL_HA,   R_PPC_VASTRO_DREL_HA},
};
// clang-format on

}  // namespace

// Finds the descriptor for a generic code by searching the map from the top. Null means that the
// code is not in the map, or that it is mapped to a type without a row, such as R_PPC_EMB_MRKREF;
// callers have to handle both. Several codes may share a type: ORX_RELOC_32 and ORX_RELOC_CTOR
// both give R_PPC_ADDR32.
const orx_howto* ppc_elf_reloc_type_lookup(orx_file*, orx_reloc_code code) {
  ensure_table();
  // Rejects larger codes before the search. ORX_RELOC_CTOR itself is in the map, so the test must
  // not exclude it.
  if (code > ORX_RELOC_CTOR) return nullptr;
  for (const code_to_type& m : reloc_map)
    if (m.code == code) return ppc_elf_howto_table[m.type];
  return nullptr;
}

// The reading direction: takes the type from a relocation in a file and attaches its descriptor.
// The ELF32 type is the low 8 bits of r_info, so the index stays inside the table. A type without
// a row leaves howto null and nothing is reported here, so code that uses the descriptor must
// check it first.
void ppc_elf_info_to_howto(orx_file*, orx_reloc* reloc, const elf_internal_rela* rela) {
  ensure_table();
  reloc->howto = ppc_elf_howto_table[elf32_r_type(rela->r_info)];
}

// Handles the case where a relocation is merely carried into relocatable output, and leaves the
// rest to the caller by returning orx_reloc_continue. A null `output` means a final link, where
// the value has to be computed. A section symbol also continues, because its section may have
// moved within the output and the addend may need to follow.
orx_reloc_status orx_elf_generic_reloc(orx_file*, orx_reloc* reloc, orx_symbol* symbol, void*,
                                       orx_section* input_section, orx_file* output, char**) {
  // Every row in this file has partial_inplace false, so for these kinds the addend test never
  // decides; the outcome depends on `output` and on whether the symbol is a section symbol.
  if (output != nullptr && !(symbol->flags & SYM_SECTION) &&
      (!reloc->howto->partial_inplace || reloc->addend == 0)) {
    // Makes the address relative to the output section: a relocation at 0x10 in an input section
    // placed at 0x200 moves to 0x210.
    reloc->reloc_address += input_section->output_offset;
    return orx_reloc_ok;
  }
  return orx_reloc_continue;
}

// Handles the high half that must allow for a signed low half. For 0x12348000 the low half 0x8000
// is added as -0x8000, so the high half has to be 0x1235 and not 0x1234: 0x12350000 - 0x8000 =
// 0x12348000. No value is computed here; the relocation is only moved and, in a final link, queued
// for the output.
orx_reloc_status ppc_elf_addr16_ha_reloc(orx_file*, orx_reloc* reloc, orx_symbol*, void*,
                                         orx_section* input_section, orx_file* output, char**) {
  // Done before the test of `output` because both outcomes keep the relocation, and a kept
  // relocation must be placed relative to the output section. Unlike the generic routine, this
  // applies to section symbols too.
  reloc->reloc_address += input_section->output_offset;
  if (output != nullptr) return orx_reloc_ok;
  // A final link through the generic code: the relocation goes on to the
  // output for the loader. Only a link that keeps output relocations has a
  // list to put it in; any other cannot express the carry.
  orx_section* out = input_section->output_section;
  if (out == nullptr || out->out_relocs == nullptr) return orx_reloc_notsupported;
  // The list stores the pointer and not a copy, so the relocation must live until the output is
  // written. reloc_count serves as the fill position and no limit is checked, so the list must
  // have been allocated with room for every relocation passed on.
  out->out_relocs[out->reloc_count++] = reloc;
  return orx_reloc_ok;
}

// --- Section header hooks ------------------------------------------------------

bool ppc_elf_section_from_shdr(orx_file* file, elf_internal_shdr* hdr, const char* name) {
  // Must run first: it makes the section and leaves it in orx_section_made, which the lines below
  // read.
  if (!_orx_elf_make_section_from_shdr(file, hdr, name)) return false;
  orx_section* sec = hdr->orx_section_made;
  // The PowerPC bits are added to the flags the generic step has set, so none of those are lost.
  orx_flags flags = sec->flags;
  if (hdr->sh_flags & SHF_EXCLUDE) flags |= SEC_EXCLUDE;
  if (hdr->sh_type == SHT_ORDERED) flags |= SEC_SORT_ENTRIES;
  sec->flags = flags;
  return true;
}

// The writing counterpart of ppc_elf_section_from_shdr: it turns SEC_EXCLUDE and SEC_SORT_ENTRIES
// back into header fields, so both properties survive a file being read and written again. A new
// property has to be added to both functions.
bool ppc_elf_fake_sections(orx_file*, elf_internal_shdr* hdr, orx_section* sec) {
  if (sec->flags & SEC_EXCLUDE) hdr->sh_flags |= SHF_EXCLUDE;
  // This replaces the section type, whereas the exclude bit above is merged into the existing
  // header flags.
  if (sec->flags & SEC_SORT_ENTRIES) hdr->sh_type = SHT_ORDERED;
  return true;
}

// Counts the program headers needed beyond the generic ones. ".interp" counts by being there at
// all, the two small-data sections only when they are loaded and not empty. With ".interp", a
// loaded ".sbss2" of 16 bytes and an empty ".PPC.EMB.sbss0" the result is 2.
int ppc_elf_additional_program_headers(orx_file* file) {
  int count = 0;
  if (orx_get_section_by_name(file, ".interp") != nullptr) ++count;
  for (const char* name : {".sbss2", ".PPC.EMB.sbss0"}) {
    orx_section* s = orx_get_section_by_name(file, name);
    if (s != nullptr && (s->flags & SEC_LOAD) && s->raw_size != 0) ++count;
  }
  return count;
}

// The segment map needs no PowerPC changes; returning true lets the link go on.
bool ppc_elf_modify_segment_map(orx_file*) { return true; }

// --- e_flags ---------------------------------------------------------------------

bool ppc_elf_set_private_flags(orx_file* file, orx_flags flags) {
  elf_file_data* data = elf_file_part(file);
  // Once set, the flags are expected to stay the same. A different value is reported through the
  // assertion, and the new value is then stored all the same.
  if (data->flags_init && data->elf_header.e_flags != flags) orx_assert(__FILE__, __LINE__);
  data->elf_header.e_flags = flags;
  // Kept apart from the value because 0 is a legal e_flags word; without it, flags set to 0 would
  // look as if they had never been set.
  data->flags_init = true;
  return true;
}

// Copies e_flags unchanged, for an output made from a single input; the compatibility rules of
// ppc_elf_merge_private_orx_data are not applied. If either side is not ELF there is nothing to
// copy, and that counts as success.
bool ppc_elf_copy_private_orx_data(orx_file* input, orx_file* output) {
  if (!orx_is_elf_file(input) || !orx_is_elf_file(output)) return true;
  elf_file_data* out = elf_file_part(output);
  uint32_t flags = elf_file_part(input)->elf_header.e_flags;
  if (out->flags_init && out->elf_header.e_flags != flags) orx_assert(__FILE__, __LINE__);
  out->elf_header.e_flags = flags;
  out->flags_init = true;
  return true;
}

// Called for an input that joins the output, whose e_flags hold the result of the inputs merged so
// far. Byte order is checked first, then the flags. False means the input cannot be linked with
// the earlier ones, and the reason has been reported.
bool ppc_elf_merge_private_orx_data(orx_file* input, orx_file* output) {
  orx_byte_order in_order = input->file_target->data_byte_order;
  orx_byte_order out_order = output->file_target->data_byte_order;
  // Formats without a byte order (raw binary, the hex formats) combine with
  // either.
  if (in_order != out_order && in_order != orx_endian_unknown && out_order != orx_endian_unknown) {
    (*_orx_error_handler)("%s: compiled for a %s endian system and target is %s endian",
                          input->filename, in_order == orx_endian_little ? "little" : "big",
                          out_order == orx_endian_little ? "little" : "big");
    orx_set_error(orx_error_wrong_format);
    return false;
  }
  // Comes after the byte-order test, so a non-ELF input of the wrong byte order is still refused.
  // Only the e_flags rules need ELF on both sides.
  if (!orx_is_elf_file(input) || !orx_is_elf_file(output)) return true;

  elf_file_data* out = elf_file_part(output);
  uint32_t new_flags = elf_file_part(input)->elf_header.e_flags;
  uint32_t old_flags = out->elf_header.e_flags;
  // The first ELF input has nothing to be compared with, so its flags are taken whole and become
  // the measure for the next ones.
  if (!out->flags_init) {
    out->elf_header.e_flags = new_flags;
    out->flags_init = true;
    return true;
  }
  // Equal flags satisfy all the rules below and would change nothing in the output.
  if (new_flags == old_flags) return true;

  // Collects the result so that an input breaking both the relocatable rule and the rule on the
  // remaining bits gets both messages.
  bool error = false;
  // Code built as relocatable cannot be mixed with normal code, in whichever order the two arrive;
  // this branch and the next cover one order each. EF_PPC_RELOCATABLE_LIB marks code that goes
  // with either kind, so its presence on the other side prevents the error.
  if ((new_flags & EF_PPC_RELOCATABLE) &&
      !(old_flags & (EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB))) {
    error = true;
    (*_orx_error_handler)(
        "%s: compiled with -mrelocatable and linked with modules compiled normally",
        input->filename);
  } else if (!(new_flags & (EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB)) &&
             (old_flags & EF_PPC_RELOCATABLE)) {
    error = true;
    (*_orx_error_handler)(
        "%s: compiled normally and linked with modules compiled with -mrelocatable",
        input->filename);
  } else if ((old_flags & EF_PPC_RELOCATABLE_LIB) && !(new_flags & EF_PPC_RELOCATABLE_LIB)) {
    // The library bit says that everything so far can go with either kind, so one input without it
    // ends that. For example, a library input followed by a normal one leaves the output without
    // the bit, and a relocatable input after that is refused by the first test.
    out->elf_header.e_flags &= ~EF_PPC_RELOCATABLE_LIB;
  }
  // One input with the embedded bit is enough to mark the output, and a difference in this bit
  // alone is not an error.
  out->elf_header.e_flags |= new_flags & EF_PPC_EMB;

  // The three bits handled above are masked out; any other bit must match exactly. The comparison
  // uses old_flags, read before the output was changed, so the updates above do not affect it.
  constexpr uint32_t other_bits = ~(EF_PPC_EMB | EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB);
  if ((new_flags & other_bits) != (old_flags & other_bits)) {
    error = true;
    (*_orx_error_handler)("%s: uses different e_flags (0x%lx) fields than previous modules (0x%lx)",
                          input->filename, static_cast<unsigned long>(new_flags & other_bits),
                          static_cast<unsigned long>(old_flags & other_bits));
  }
  if (error) {
    // Set once after all the messages, whichever rule was broken.
    orx_set_error(orx_error_bad_value);
    return false;
  }
  return true;
}
