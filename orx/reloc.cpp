// Relocation kinds: overflow rules, applying one relocation to section contents
// in the three ways the callers need, and the printable names of the generic
// relocation codes.
#include "orx/reloc.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "orx/orx.h"

// Turns relocations into patched section bytes or rewritten relocation entries. A value is built
// from the symbol, its section's placement and the addend, checked against the howto's overflow
// rule, then shifted and merged into the field under the howto's masks. orx_perform_relocation and
// orx_install_relocation start from a relocation entry and update its address and addend;
// _orx_final_link_relocate starts from plain numbers and passes the result to
// _orx_relocate_contents, which touches no entry. Nothing is remembered between calls: what
// changes is the caller's entry and buffer, so running the same entry twice would move its address
// twice when output is relocatable.
const orx_howto orx_howto_32 = {
    0,       0,       2,     32,         false,      0,    orx_overflow_bitfield,
    nullptr, "VRT32", false, 0xffffffff, 0xffffffff, true,
};

namespace {

// 2^bitsize - 1, safe for every bit size from 0 up.
uint64_t field_max(unsigned int bitsize) {
  // Shifting a 64-bit number by 64 or more is undefined, so those sizes take all ones directly. 16
  // bits give 0x10000 - 1 = 0xffff, and 0 bits give 1 - 1 = 0.
  return bitsize >= 64 ? ~uint64_t{0} : (uint64_t{1} << bitsize) - 1;
}

// The 32 bits above a field of bitsize bits (0 for fields of 32 bits or more).
orx_vma above_field(unsigned int bitsize) { return static_cast<orx_vma>(~field_max(bitsize)); }

// A shift by the full width or more is undefined in C++, so it is answered with 0, the result of
// moving every bit out.
orx_vma shift_right(orx_vma value, unsigned int shift) { return shift >= 32 ? 0 : value >> shift; }

// Right shift that fills the vacated high bits with the sign of the 32-bit value.
orx_vma shift_right_signed(orx_vma value, unsigned int shift) {
  int32_t v = static_cast<int32_t>(value);
  // The count stops at 31, which leaves nothing but copies of the sign bit: 0x80000000 shifted by
  // 40 gives 0xffffffff, and a positive value gives 0.
  return static_cast<orx_vma>(v >> (shift >= 32 ? 31 : shift));
}

orx_vma shift_left(orx_vma value, unsigned int shift) { return shift >= 32 ? 0 : value << shift; }

// The value's bits as they go into the field: shifted down, then up to its position.
orx_vma positioned(const orx_howto* howto, orx_vma value) {
  // The low rightshift bits are lost on the way. With rightshift 2 and bitpos 2, 0x1006 becomes
  // 0x401 and then 0x1004.
  return shift_left(shift_right(value, howto->rightshift), howto->bitpos);
}

// Bits outside dst_mask keep their old contents, and the final mask stops a carry from reaching
// them. The old field bits chosen by src_mask are added as an addend; a src_mask of 0 ignores
// them. With both masks 0xffff, x = 0x48000010 and value = 0x20 give 0x48000030.
orx_vma apply_masks(const orx_howto* howto, orx_vma x, orx_vma value) {
  return (x & ~howto->dst_mask) | (((x & howto->src_mask) + value) & howto->dst_mask);
}

// True when a field of the howto's size starting at address ends inside size bytes.
bool field_fits(const orx_howto* howto, orx_vma address, orx_vma size) {
  return orx_range_ok(address, orx_get_reloc_size(howto), size);
}

bool is_absolute(const orx_symbol* symbol) { return orx_is_abs_section(symbol->section); }

// Address of the output section that the symbol's section goes to; a section with no output
// section counts as placed at 0. The symbol's own offset inside that output section is added
// separately by the callers.
orx_vma symbol_output_vma(const orx_symbol* symbol) {
  const orx_section* out = symbol->section->output_section;
  return out != nullptr ? out->vma : 0;
}

// Output address of the first byte of the input section, the base for pc-relative values. An
// output vma of 0x10000 and an offset of 0x200 give 0x10200.
orx_vma section_output_base(const orx_section* input_section) {
  const orx_section* out = input_section->output_section;
  return (out != nullptr ? out->vma : 0) + input_section->output_offset;
}

// A COFF target other than these four keeps no addend in partial-in-place contents.
bool coff_drops_addend(const orx_file* file) {
  const orx_target* target = file->file_target;
  // The callers act on a true result by taking the addend back out of the value and clearing it in
  // the entry. Targets of other flavours, ELF among them, never do so.
  if (target->flavour != orx_flavour_coff) return false;
  for (const char* name :
       {"aixcoff-rs6000", "xcoff-powermac", "coff-Intel-little", "coff-Intel-big"})
    if (std::strcmp(target->vector_name, name) == 0) return false;
  return true;
}

// Writes the value into the field at data by the howto's size code. Size 3 has no
// field. The eight-byte size has no 32-bit form.
orx_reloc_status write_field(const orx_howto* howto, orx_file* file, uint8_t* data,
                             orx_vma relocation, bool negated_16_ok) {
  const orx_target* target = file->file_target;
  switch (howto->size) {
    case 0:
      *data = static_cast<uint8_t>(apply_masks(howto, *data, relocation));
      return orx_reloc_ok;
    case -1:
      // Only orx_perform_relocation allows this size; for orx_install_relocation the field stays
      // untouched and orx_reloc_other comes back.
      if (!negated_16_ok) return orx_reloc_other;
      // Negative size codes subtract the value. Unsigned wraparound makes adding the negated value
      // do this: with 0xffff masks, a field of 0x0100 and a value of 0x10 give 0x00f0.
      relocation = -relocation;
      [[fallthrough]];
    case 1:
      target->putx16(apply_masks(howto, target->getx16(data), relocation), data);
      return orx_reloc_ok;
    case -2: relocation = -relocation; [[fallthrough]];
    case 2:
      target->putx32(apply_masks(howto, target->getx32(data), relocation), data);
      return orx_reloc_ok;
    // Success without a write, so data is not read either.
    case 3: return orx_reloc_ok;
    case 4: return orx_reloc_notsupported;
    default: return orx_reloc_other;
  }
}

// Indexed directly by the numeric relocation code, so the names must stand in exactly the order of
// the orx_reloc_code enumerators. A new code needs its name at the same position here.
constexpr const char* orx_reloc_code_real_names[] = {
    "@@uninitialized@@",
    "ORX_RELOC_64",
    "ORX_RELOC_32",
    "ORX_RELOC_26",
    "ORX_RELOC_24",
    "ORX_RELOC_16",
    "ORX_RELOC_14",
    "ORX_RELOC_8",
    "ORX_RELOC_64_PCREL",
    "ORX_RELOC_32_PCREL",
    "ORX_RELOC_24_PCREL",
    "ORX_RELOC_16_PCREL",
    "ORX_RELOC_12_PCREL",
    "ORX_RELOC_8_PCREL",
    "ORX_RELOC_32_GOT_PCREL",
    "ORX_RELOC_16_GOT_PCREL",
    "ORX_RELOC_8_GOT_PCREL",
    "ORX_RELOC_32_GOTOFF",
    "ORX_RELOC_16_GOTOFF",
    "ORX_RELOC_LO16_GOTOFF",
    "ORX_RELOC_HI16_GOTOFF",
    "ORX_RELOC_HI16_S_GOTOFF",
    "ORX_RELOC_8_GOTOFF",
    "ORX_RELOC_32_PLT_PCREL",
    "ORX_RELOC_24_PLT_PCREL",
    "ORX_RELOC_16_PLT_PCREL",
    "ORX_RELOC_8_PLT_PCREL",
    "ORX_RELOC_32_PLTOFF",
    "ORX_RELOC_16_PLTOFF",
    "ORX_RELOC_LO16_PLTOFF",
    "ORX_RELOC_HI16_PLTOFF",
    "ORX_RELOC_HI16_S_PLTOFF",
    "ORX_RELOC_8_PLTOFF",
    "ORX_RELOC_68K_GLOB_DAT",
    "ORX_RELOC_68K_JMP_SLOT",
    "ORX_RELOC_68K_RELATIVE",
    "ORX_RELOC_32_BASEREL",
    "ORX_RELOC_16_BASEREL",
    "ORX_RELOC_LO16_BASEREL",
    "ORX_RELOC_HI16_BASEREL",
    "ORX_RELOC_HI16_S_BASEREL",
    "ORX_RELOC_8_BASEREL",
    "ORX_RELOC_RVA",
    "ORX_RELOC_8_FFnn",
    "ORX_RELOC_32_PCREL_S2",
    "ORX_RELOC_16_PCREL_S2",
    "ORX_RELOC_23_PCREL_S2",
    "ORX_RELOC_HI22",
    "ORX_RELOC_LO10",
    "ORX_RELOC_GPREL16",
    "ORX_RELOC_GPREL32",
    "ORX_RELOC_I960_CALLJ",
    "ORX_RELOC_NONE",
    "ORX_RELOC_SPARC_WDISP22",
    "ORX_RELOC_SPARC22",
    "ORX_RELOC_SPARC13",
    "ORX_RELOC_SPARC_GOT10",
    "ORX_RELOC_SPARC_GOT13",
    "ORX_RELOC_SPARC_GOT22",
    "ORX_RELOC_SPARC_PC10",
    "ORX_RELOC_SPARC_PC22",
    "ORX_RELOC_SPARC_WPLT30",
    "ORX_RELOC_SPARC_COPY",
    "ORX_RELOC_SPARC_GLOB_DAT",
    "ORX_RELOC_SPARC_JMP_SLOT",
    "ORX_RELOC_SPARC_RELATIVE",
    "ORX_RELOC_SPARC_UA32",
    "ORX_RELOC_SPARC_BASE13",
    "ORX_RELOC_SPARC_BASE22",
    "ORX_RELOC_SPARC_10",
    "ORX_RELOC_SPARC_11",
    "ORX_RELOC_SPARC_OLO10",
    "ORX_RELOC_SPARC_HH22",
    "ORX_RELOC_SPARC_HM10",
    "ORX_RELOC_SPARC_LM22",
    "ORX_RELOC_SPARC_PC_HH22",
    "ORX_RELOC_SPARC_PC_HM10",
    "ORX_RELOC_SPARC_PC_LM22",
    "ORX_RELOC_SPARC_WDISP16",
    "ORX_RELOC_SPARC_WDISP19",
    "ORX_RELOC_SPARC_7",
    "ORX_RELOC_SPARC_6",
    "ORX_RELOC_SPARC_5",
    "ORX_RELOC_SPARC_PLT64",
    "ORX_RELOC_SPARC_HIX22",
    "ORX_RELOC_SPARC_LOX10",
    "ORX_RELOC_SPARC_H44",
    "ORX_RELOC_SPARC_M44",
    "ORX_RELOC_SPARC_L44",
    "ORX_RELOC_SPARC_REGISTER",
    "ORX_RELOC_ALPHA_GPDISP_HI16",
    "ORX_RELOC_ALPHA_GPDISP_LO16",
    "ORX_RELOC_ALPHA_GPDISP",
    "ORX_RELOC_ALPHA_LITERAL",
    "ORX_RELOC_ALPHA_ELF_LITERAL",
    "ORX_RELOC_ALPHA_LITUSE",
    "ORX_RELOC_ALPHA_HINT",
    "ORX_RELOC_ALPHA_LINKAGE",
    "ORX_RELOC_ALPHA_CODEADDR",
    "ORX_RELOC_MIPS_JMP",
    "ORX_RELOC_MIPS16_JMP",
    "ORX_RELOC_MIPS16_GPREL",
    "ORX_RELOC_HI16",
    "ORX_RELOC_HI16_S",
    "ORX_RELOC_LO16",
    "ORX_RELOC_PCREL_HI16_S",
    "ORX_RELOC_PCREL_LO16",
    "ORX_RELOC_MIPS_LITERAL",
    "ORX_RELOC_MIPS_GOT16",
    "ORX_RELOC_MIPS_CALL16",
    "ORX_RELOC_MIPS_GOT_HI16",
    "ORX_RELOC_MIPS_GOT_LO16",
    "ORX_RELOC_MIPS_CALL_HI16",
    "ORX_RELOC_MIPS_CALL_LO16",
    "ORX_RELOC_386_GOT32",
    "ORX_RELOC_386_PLT32",
    "ORX_RELOC_386_COPY",
    "ORX_RELOC_386_GLOB_DAT",
    "ORX_RELOC_386_JUMP_SLOT",
    "ORX_RELOC_386_RELATIVE",
    "ORX_RELOC_386_GOTOFF",
    "ORX_RELOC_386_GOTPC",
    "ORX_RELOC_NS32K_IMM_8",
    "ORX_RELOC_NS32K_IMM_16",
    "ORX_RELOC_NS32K_IMM_32",
    "ORX_RELOC_NS32K_IMM_8_PCREL",
    "ORX_RELOC_NS32K_IMM_16_PCREL",
    "ORX_RELOC_NS32K_IMM_32_PCREL",
    "ORX_RELOC_NS32K_DISP_8",
    "ORX_RELOC_NS32K_DISP_16",
    "ORX_RELOC_NS32K_DISP_32",
    "ORX_RELOC_NS32K_DISP_8_PCREL",
    "ORX_RELOC_NS32K_DISP_16_PCREL",
    "ORX_RELOC_NS32K_DISP_32_PCREL",
    "ORX_RELOC_PPC_B26",
    "ORX_RELOC_PPC_BA26",
    "ORX_RELOC_PPC_TOC16",
    "ORX_RELOC_PPC_B16",
    "ORX_RELOC_PPC_B16_BRTAKEN",
    "ORX_RELOC_PPC_B16_BRNTAKEN",
    "ORX_RELOC_PPC_BA16",
    "ORX_RELOC_PPC_BA16_BRTAKEN",
    "ORX_RELOC_PPC_BA16_BRNTAKEN",
    "ORX_RELOC_PPC_COPY",
    "ORX_RELOC_PPC_GLOB_DAT",
    "ORX_RELOC_PPC_JMP_SLOT",
    "ORX_RELOC_PPC_RELATIVE",
    "ORX_RELOC_PPC_LOCAL24PC",
    "ORX_RELOC_PPC_EMB_NADDR32",
    "ORX_RELOC_PPC_EMB_NADDR16",
    "ORX_RELOC_PPC_EMB_NADDR16_LO",
    "ORX_RELOC_PPC_EMB_NADDR16_HI",
    "ORX_RELOC_PPC_EMB_NADDR16_HA",
    "ORX_RELOC_PPC_EMB_SDAI16",
    "ORX_RELOC_PPC_EMB_SDA2I16",
    "ORX_RELOC_PPC_EMB_SDA2REL",
    "ORX_RELOC_PPC_EMB_SDA21",
    "ORX_RELOC_PPC_EMB_MRKREF",
    "ORX_RELOC_PPC_EMB_RELSEC16",
    "ORX_RELOC_PPC_EMB_RELST_LO",
    "ORX_RELOC_PPC_EMB_RELST_HI",
    "ORX_RELOC_PPC_EMB_RELST_HA",
    "ORX_RELOC_PPC_EMB_BIT_FLD",
    "ORX_RELOC_PPC_EMB_RELSDA",
    "ORX_RELOC_PPC_VASTRO_DREL",
    "ORX_RELOC_PPC_VASTRO_DREL_LO",
    "ORX_RELOC_PPC_VASTRO_DREL_HI",
    "ORX_RELOC_PPC_VASTRO_DREL_HA",
    "ORX_RELOC_CTOR",
    "ORX_RELOC_ARM_PCREL_BRANCH",
    "ORX_RELOC_ARM_IMMEDIATE",
    "ORX_RELOC_ARM_OFFSET_IMM",
    "ORX_RELOC_ARM_SHIFT_IMM",
    "ORX_RELOC_ARM_SWI",
    "ORX_RELOC_ARM_MULTI",
    "ORX_RELOC_ARM_CP_OFF_IMM",
    "ORX_RELOC_ARM_ADR_IMM",
    "ORX_RELOC_ARM_LDR_IMM",
    "ORX_RELOC_ARM_LITERAL",
    "ORX_RELOC_ARM_IN_POOL",
    "ORX_RELOC_ARM_OFFSET_IMM8",
    "ORX_RELOC_ARM_HWLITERAL",
    "ORX_RELOC_ARM_THUMB_ADD",
    "ORX_RELOC_ARM_THUMB_IMM",
    "ORX_RELOC_ARM_THUMB_SHIFT",
    "ORX_RELOC_ARM_THUMB_OFFSET",
    "ORX_RELOC_SH_PCDISP8BY2",
    "ORX_RELOC_SH_PCDISP12BY2",
    "ORX_RELOC_SH_IMM4",
    "ORX_RELOC_SH_IMM4BY2",
    "ORX_RELOC_SH_IMM4BY4",
    "ORX_RELOC_SH_IMM8",
    "ORX_RELOC_SH_IMM8BY2",
    "ORX_RELOC_SH_IMM8BY4",
    "ORX_RELOC_SH_PCRELIMM8BY2",
    "ORX_RELOC_SH_PCRELIMM8BY4",
    "ORX_RELOC_SH_SWITCH16",
    "ORX_RELOC_SH_SWITCH32",
    "ORX_RELOC_SH_USES",
    "ORX_RELOC_SH_COUNT",
    "ORX_RELOC_SH_ALIGN",
    "ORX_RELOC_SH_CODE",
    "ORX_RELOC_SH_DATA",
    "ORX_RELOC_SH_LABEL",
    "ORX_RELOC_THUMB_PCREL_BRANCH9",
    "ORX_RELOC_THUMB_PCREL_BRANCH12",
    "ORX_RELOC_THUMB_PCREL_BRANCH23",
    "ORX_RELOC_ARC_B22_PCREL",
    "ORX_RELOC_ARC_B26",
    "ORX_RELOC_D10V_10_PCREL_R",
    "ORX_RELOC_D10V_10_PCREL_L",
    "ORX_RELOC_D10V_18",
    "ORX_RELOC_D10V_18_PCREL",
    "ORX_RELOC_M32R_24",
    "ORX_RELOC_M32R_10_PCREL",
    "ORX_RELOC_M32R_18_PCREL",
    "ORX_RELOC_M32R_26_PCREL",
    "ORX_RELOC_M32R_HI16_ULO",
    "ORX_RELOC_M32R_HI16_SLO",
    "ORX_RELOC_M32R_LO16",
    "ORX_RELOC_M32R_SDA16",
    "ORX_RELOC_V850_9_PCREL",
    "ORX_RELOC_V850_22_PCREL",
    "ORX_RELOC_V850_SDA_16_16_OFFSET",
    "ORX_RELOC_V850_SDA_15_16_OFFSET",
    "ORX_RELOC_V850_ZDA_16_16_OFFSET",
    "ORX_RELOC_V850_ZDA_15_16_OFFSET",
    "ORX_RELOC_V850_TDA_6_8_OFFSET",
    "ORX_RELOC_V850_TDA_7_8_OFFSET",
    "ORX_RELOC_V850_TDA_7_7_OFFSET",
    "ORX_RELOC_V850_TDA_16_16_OFFSET",
    "ORX_RELOC_MN10300_32_PCREL",
    "ORX_RELOC_MN10300_16_PCREL",
    "ORX_RELOC_TIC30_LDP",
    "@@overflow: ORX_RELOC_UNUSED@@",
};
// Catches a missing or surplus name at compile time. It cannot notice two names in the wrong
// order.
static_assert(std::size(orx_reloc_code_real_names) == orx_reloc_code_count);

}  // namespace

// Length of the field in bytes. A negative code has the same length as its positive twin, since
// the sign only says that the value is subtracted. Code 3 and unknown codes give 0, which
// _orx_relocate_contents takes as nothing to do.
unsigned int orx_get_reloc_size(const orx_howto* howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1:
    case -1: return 2;
    case 2:
    case -2: return 4;
    case 3: return 0;
    case 4: return 8;
    case 8: return 16;
    default: return 0;
  }
}

// Judges the value as it will stand after the right shift, and looks at the value alone: an addend
// already stored in the field is not counted. _orx_relocate_contents has its own check for that
// case.
orx_reloc_status orx_check_overflow(orx_overflow_rule rule, unsigned int bitsize,
                                    unsigned int rightshift, orx_vma value) {
  uint64_t fieldmax = field_max(bitsize);
  switch (rule) {
    case orx_overflow_ignore: return orx_reloc_ok;
    case orx_overflow_unsigned:
      // For 16 bits and no shift, 0xffff passes and 0x10000 overflows.
      return shift_right(value, rightshift) > fieldmax ? orx_reloc_overflow : orx_reloc_ok;
    case orx_overflow_signed: {
      int64_t check = static_cast<int32_t>(shift_right_signed(value, rightshift));
      // Half of the field's range is positive: 16 bits give max = 0x7fff, so values from -0x8000
      // to 0x7fff pass.
      auto max = static_cast<int64_t>(fieldmax >> 1);
      return check > max || check < -max - 1 ? orx_reloc_overflow : orx_reloc_ok;
    }
    case orx_overflow_bitfield: {
      orx_vma above = above_field(bitsize);
      orx_vma check = shift_right(value, rightshift) & above;
      // The bits above the field must be all clear or all set, so a 16-bit field takes anything
      // from -0x10000 to 0xffff, read as signed or unsigned. For 32 bits or more, above is 0 and
      // no value overflows, as with orx_howto_32.
      if (check == 0 || check == above) return orx_reloc_ok;
      // A negative displacement shifted logically loses its sign bits; try again
      // with them filled in before calling it an overflow.
      if (static_cast<int32_t>(value) < 0 && rightshift != 0) {
        // With 24 bits, rightshift 2 and the value -4, the logical shift gives 0x3fffffff, whose
        // upper bits 0x3f000000 differ from above = 0xff000000. The signed shift gives 0xffffffff,
        // whose upper bits match.
        check = shift_right_signed(value, rightshift) & above;
        if (check == above) return orx_reloc_ok;
      }
      return orx_reloc_overflow;
    }
  }
  orx_assert(__FILE__, __LINE__);
  return orx_reloc_ok;
}

// A null output asks for the final contents; a non-null output means relocatable output, where the
// entry survives and is adjusted for its new place. data must point to the start of the section's
// contents, because the field is found by adding the entry's address to it.
orx_reloc_status orx_perform_relocation(orx_file* file, orx_reloc* reloc_entry, void* data,
                                        orx_section* input_section, orx_file* output,
                                        char** error_message) {
  orx_symbol* symbol = *reloc_entry->symbol_ptr;
  // An absolute symbol does not move with any section, so in relocatable output only the place of
  // the relocation changes and the contents stay as they are.
  if (output != nullptr && is_absolute(symbol)) {
    reloc_entry->reloc_address += input_section->output_offset;
    return orx_reloc_ok;
  }

  orx_reloc_status flag = orx_reloc_ok;
  // An undefined symbol does not stop the work: the field is still filled in and the status is
  // reported at the end. Weak symbols may stay undefined, and relocatable output leaves the matter
  // open.
  if (orx_is_und_section(symbol->section) && (symbol->flags & SYM_WEAK) == 0 && output == nullptr)
    flag = orx_reloc_undefined;

  const orx_howto* howto = reloc_entry->howto;
  if (howto->special_function != nullptr) {
    orx_reloc_status cont = howto->special_function(file, reloc_entry, symbol, data, input_section,
                                                    output, error_message);
    // Any answer but orx_reloc_continue means the special function has settled this relocation,
    // and its status replaces the one held in flag.
    if (cont != orx_reloc_continue) return cont;
  }

  // The field is the one at the address as it stands now, before a relocatable
  // output moves the address by the section's output offset.
  orx_vma address = reloc_entry->reloc_address;
  if (!field_fits(howto, address, input_section->final_size)) return orx_reloc_outofrange;

  // The value of a symbol in common storage is not used as an offset; only its section's placement
  // and the addend count.
  orx_vma relocation = (symbol->section->flags & SEC_COMMON_STORAGE) ? 0 : symbol->value;
  // For relocatable output with the addend kept in the entry, the output section's vma is left
  // out, so the addend stays relative to that section.
  if (output == nullptr || howto->partial_inplace) relocation += symbol_output_vma(symbol);
  relocation += symbol->section->output_offset;
  relocation += reloc_entry->addend;

  // The distance is taken from the start of the input section and, with pcrel_offset, from the
  // field itself. A target at 0x2000, a section base of 0x1000 and a field at 0x10 give 0xff0.
  if (howto->pc_relative) {
    relocation -= section_output_base(input_section);
    if (howto->pcrel_offset) relocation -= address;
  }

  if (output != nullptr) {
    reloc_entry->reloc_address += input_section->output_offset;
    if (!howto->partial_inplace) {
      // The whole value goes into the entry. The contents are not written and no overflow check is
      // made, since the field gets its value later.
      reloc_entry->addend = relocation;
      return flag;
    }
    if (coff_drops_addend(file)) {
      // The addend was added above, so it has to come out again before the field is written; the
      // entry then carries none.
      relocation -= reloc_entry->addend;
      reloc_entry->addend = 0;
    } else {
      reloc_entry->addend = relocation;
    }
  } else {
    // The addend is already part of the value, so the finished entry keeps none.
    reloc_entry->addend = 0;
  }

  // Checked only while the status is still good, so an undefined symbol is not reported as an
  // overflow instead.
  if (flag == orx_reloc_ok && howto->overflow != orx_overflow_ignore)
    flag = orx_check_overflow(howto->overflow, howto->bitsize, howto->rightshift, relocation);

  orx_reloc_status written = write_field(howto, file, static_cast<uint8_t*>(data) + address,
                                         positioned(howto, relocation), true);
  // A failed write outranks the earlier status. On overflow the field has still been written, cut
  // to dst_mask.
  return written == orx_reloc_ok ? flag : written;
}

// Counterpart of orx_perform_relocation for relocatable output only. The buffer may begin in the
// middle of the section: data_start_offset is the section offset of its first byte, and the caller
// must supply a buffer that reaches to the end of the field.
orx_reloc_status orx_install_relocation(orx_file* file, orx_reloc* reloc_entry, void* data_start,
                                        orx_vma data_start_offset, orx_section* input_section,
                                        char** error_message) {
  orx_symbol* symbol = *reloc_entry->symbol_ptr;
  if (is_absolute(symbol)) {
    reloc_entry->reloc_address += input_section->output_offset;
    return orx_reloc_ok;
  }

  const orx_howto* howto = reloc_entry->howto;
  if (howto->special_function != nullptr) {
    // The special function sees the buffer as if it held the whole section.
    auto* data =
        reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(data_start) - data_start_offset);
    // The file itself is passed as the output, which tells the special function that the output is
    // relocatable.
    orx_reloc_status cont = howto->special_function(file, reloc_entry, symbol, data, input_section,
                                                    file, error_message);
    if (cont != orx_reloc_continue) return cont;
  }

  orx_vma address = reloc_entry->reloc_address;
  // A field that starts before the buffer does would give a negative index below, so it is refused
  // along with one past the section's end.
  if (address < data_start_offset || !field_fits(howto, address, input_section->final_size))
    return orx_reloc_outofrange;

  orx_vma relocation = (symbol->section->flags & SEC_COMMON_STORAGE) ? 0 : symbol->value;
  if (howto->partial_inplace) relocation += symbol_output_vma(symbol);
  relocation += symbol->section->output_offset;
  relocation += reloc_entry->addend;

  if (howto->pc_relative) {
    relocation -= section_output_base(input_section);
    // Unlike in orx_perform_relocation, the field's address is subtracted only when the value goes
    // into the contents; an addend kept in the entry leaves it out.
    if (howto->pcrel_offset && howto->partial_inplace) relocation -= address;
  }

  // The entry moves to its output position here, while address keeps the old one, which the write
  // below still needs.
  reloc_entry->reloc_address += input_section->output_offset;
  if (!howto->partial_inplace) {
    reloc_entry->addend = relocation;
    return orx_reloc_ok;
  }
  if (coff_drops_addend(file)) {
    relocation -= reloc_entry->addend;
    reloc_entry->addend = 0;
  } else {
    reloc_entry->addend = relocation;
  }

  orx_reloc_status flag = orx_reloc_ok;
  if (howto->overflow != orx_overflow_ignore)
    flag = orx_check_overflow(howto->overflow, howto->bitsize, howto->rightshift, relocation);

  // With data_start_offset 0x100 and a field at 0x108, the write lands 8 bytes into the buffer.
  uint8_t* field = static_cast<uint8_t*>(data_start) + (address - data_start_offset);
  orx_reloc_status written = write_field(howto, file, field, positioned(howto, relocation), false);
  return written == orx_reloc_ok ? flag : written;
}

// Adds a finished value to the field at location, which the caller must already have found to lie
// inside the contents. The overflow check covers the sum of the value and the addend stored in the
// field, and the field is written even when that sum overflows.
orx_reloc_status _orx_relocate_contents(const orx_howto* howto, orx_file* input, orx_vma relocation,
                                        uint8_t* location) {
  const orx_target* target = input->file_target;
  unsigned int size = orx_get_reloc_size(howto);
  orx_vma x;
  switch (size) {
    case 0: return orx_reloc_ok;
    case 1: x = *location; break;
    case 2: x = target->getx16(location); break;
    case 4: x = target->getx32(location); break;
    // Other lengths, such as 8 bytes, are turned down before anything is changed.
    default: return orx_reloc_notsupported;
  }

  // Negated before the overflow check, so that the check sees the number that is really added.
  if (howto->size < 0) relocation = -relocation;

  bool overflow = false;
  if (howto->overflow != orx_overflow_ignore) {
    // The sum is followed in two readings, one shifted with zeros and one with the sign, because
    // the rules below need one or both.
    orx_vma check = shift_right(relocation, howto->rightshift);
    orx_vma signed_check = shift_right_signed(relocation, howto->rightshift);

    // The addend already in the field, read both unsigned and sign-extended
    // from the top bit of the source mask.
    orx_vma add = x & howto->src_mask;
    // Finds the highest bit of a mask that starts at bit 0: for 0xffff, ~mask >> 1 is 0x7fff8000,
    // and the and leaves 0x8000. A full 32-bit mask gives 0, and such an addend needs no
    // extension.
    orx_vma top_bit = (~howto->src_mask >> 1) & howto->src_mask;
    orx_vma signed_add = add;
    // Taking away twice the top bit extends the sign: 0xfffc - 0x10000 wraps to 0xfffffffc, which
    // is -4.
    if (signed_add & top_bit) signed_add -= top_bit << 1;
    // The stored addend is brought down from its bit position so that it has the same units as the
    // shifted value.
    check += shift_right(add, howto->bitpos);
    signed_check += shift_right_signed(signed_add, howto->bitpos);

    uint64_t fieldmax = field_max(howto->bitsize);
    switch (howto->overflow) {
      case orx_overflow_signed: {
        auto max = static_cast<int64_t>(fieldmax >> 1);
        int64_t value = static_cast<int32_t>(signed_check);
        overflow = value > max || value < -max - 1;
        break;
      }
      case orx_overflow_unsigned: overflow = check > fieldmax; break;
      case orx_overflow_bitfield: {
        orx_vma above = above_field(howto->bitsize);
        // Overflow only if both readings fail. In a 16-bit field, -16 plus a stored 4 gives
        // 0xfffffff4, whose upper bits are all set, so it passes; 0x12000 plus 0 has just one
        // upper bit set and overflows.
        overflow = (check & above) != 0 && (signed_check & above) != above;
        break;
      }
      case orx_overflow_ignore: break;
    }
  }

  // The value goes in without the stored addend, because apply_masks adds that from x itself.
  x = apply_masks(howto, x, positioned(howto, relocation));
  switch (size) {
    case 1: *location = static_cast<uint8_t>(x); break;
    case 2: target->putx16(x, location); break;
    case 4: target->putx32(x, location); break;
  }
  return overflow ? orx_reloc_overflow : orx_reloc_ok;
}

// Works without a relocation entry: value is the target's address, and contents points to the
// start of the input section. The range is tested against raw_size before any byte is read,
// whereas the two entry-based functions use final_size.
orx_reloc_status _orx_final_link_relocate(const orx_howto* howto, orx_file* input,
                                          orx_section* input_section, uint8_t* contents,
                                          orx_vma address, orx_vma value, orx_vma addend) {
  if (!field_fits(howto, address, input_section->raw_size)) return orx_reloc_outofrange;
  orx_vma relocation = value + addend;
  if (howto->pc_relative) {
    relocation -= section_output_base(input_section);
    if (howto->pcrel_offset) relocation -= address;
  }
  return _orx_relocate_contents(howto, input, relocation, contents + address);
}

// Each target answers through its own slot; for elf32-vastro that is ppc_elf_reloc_type_lookup.
const orx_howto* orx_reloc_type_lookup(orx_file* file, orx_reloc_code code) {
  return file->file_target->reloc_type_lookup(file, code);
}

// Knows a single case, ORX_RELOC_CTOR with 32-bit addresses, which becomes a plain 32-bit field.
// Any other request raises the assertion and, if that returns, yields null, so callers must be
// ready for it.
const orx_howto* orx_default_reloc_type_lookup(orx_file* file, orx_reloc_code code) {
  if (code == ORX_RELOC_CTOR && orx_arch_bits_per_address(file) == 32) return &orx_howto_32;
  orx_assert(__FILE__, __LINE__);
  return nullptr;
}

// Takes an int so that negative numbers can be turned away; codes outside the table give null. The
// returned string is static and must not be freed.
const char* orx_get_reloc_code_name(int code) {
  if (code < 0 || code >= orx_reloc_code_count) return nullptr;
  return orx_reloc_code_real_names[code];
}

// Does no relaxing and reports success. Clearing *again tells the caller that no further pass is
// wanted, so again must point to a valid flag.
bool orx_generic_relax_section(orx_file*, orx_section*, orx_link_info*, bool* again) {
  *again = false;
  return true;
}
