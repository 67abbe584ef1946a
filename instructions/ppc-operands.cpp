// The PowerPC operand table and the routines of the fields that are not plain
// bit fields: copied registers (BAT, BBA, RBS), branch displacements with their
// y-bit hints, BO validity, rotate masks, the 6-bit 64-bit shift and mask
// fields split across the word, the swapped halves of SPR numbers, and the
// register checks of update and load-multiple forms.
//
// Field arithmetic is done on unsigned 32-bit values: operand values arrive
// signed, and shifting a negative value left is not something to rely on.

#include "instructions/ppc.h"

namespace {

constexpr uint32_t Y_BIT = 0x00200000;  // the branch-prediction bit of BO, at bit 21

constexpr uint32_t field(uint32_t insn, int shift, uint32_t mask) { return (insn >> shift) & mask; }

// Sign-extends the value held in the bits of mask, whose top bit is sign_bit.
constexpr int32_t sign_extend(uint32_t value, uint32_t sign_bit) {
  return static_cast<int32_t>((value ^ sign_bit) - sign_bit);
}

void set_message(const char** errmsg, const char* text) {
  if (errmsg != nullptr) *errmsg = text;
}

void set_invalid(int* invalid) {
  if (invalid != nullptr) *invalid = 1;
}

constexpr const char* kUpdateMessage = "invalid register operand when updating";
constexpr const char* kBoMessage = "invalid conditional option";

// The register field at bit 16, as the update and load-multiple forms place it.
constexpr uint32_t with_ra(uint32_t insn, uint32_t value) { return insn | ((value & 0x1f) << 16); }

constexpr uint32_t with_spr(uint32_t insn, uint32_t value) {
  return insn | ((value & 0x1f) << 16) | ((value & 0x3e0) << 6);
}

}  // namespace

bool valid_bo(uint32_t value) {
  switch (value & 0x14) {
    case 0: return true;
    case 0x4: return (value & 0x2) == 0;
    case 0x10: return (value & 0x8) == 0;
    default: return value == 0x14;
  }
}

uint32_t insert_bat(uint32_t insn, int32_t, const char**) {
  return insn | (field(insn, 21, 0x1f) << 16);
}

int32_t extract_bat(uint32_t insn, int* invalid) {
  if (field(insn, 21, 0x1f) != field(insn, 16, 0x1f)) set_invalid(invalid);
  return 0;
}

uint32_t insert_bba(uint32_t insn, int32_t, const char**) {
  return insn | (field(insn, 16, 0x1f) << 11);
}

int32_t extract_bba(uint32_t insn, int* invalid) {
  if (field(insn, 16, 0x1f) != field(insn, 11, 0x1f)) set_invalid(invalid);
  return 0;
}

uint32_t insert_bd(uint32_t insn, int32_t value, const char**) {
  return insn | (static_cast<uint32_t>(value) & 0xfffc);
}

int32_t extract_bd(uint32_t insn, int*) { return sign_extend(insn & 0xfffc, 0x8000); }

// The "-" and "+" hints: the y bit says the branch goes against the static
// prediction, which for a backward displacement is "not taken".
uint32_t insert_bdm(uint32_t insn, int32_t value, const char** errmsg) {
  if ((static_cast<uint32_t>(value) & 0x8000) != 0) insn |= Y_BIT;
  return insert_bd(insn, value, errmsg);
}

int32_t extract_bdm(uint32_t insn, int* invalid) {
  if ((insn & Y_BIT) == 0 || (insn & 0x8000) == 0) set_invalid(invalid);
  return extract_bd(insn, invalid);
}

uint32_t insert_bdp(uint32_t insn, int32_t value, const char** errmsg) {
  if ((static_cast<uint32_t>(value) & 0x8000) == 0) insn |= Y_BIT;
  return insert_bd(insn, value, errmsg);
}

int32_t extract_bdp(uint32_t insn, int* invalid) {
  if ((insn & Y_BIT) == 0 || (insn & 0x8000) != 0) set_invalid(invalid);
  return extract_bd(insn, invalid);
}

uint32_t insert_bo(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t bo = static_cast<uint32_t>(value);
  if (!valid_bo(bo)) set_message(errmsg, kBoMessage);
  return insn | ((bo & 0x1f) << 21);
}

int32_t extract_bo(uint32_t insn, int* invalid) {
  uint32_t bo = field(insn, 21, 0x1f);
  if (!valid_bo(bo)) set_invalid(invalid);
  return static_cast<int32_t>(bo);
}

// With a "+" or "-" modifier the hint is the row's business; a BO that already
// carries the y bit would contradict it.
uint32_t insert_boe(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t bo = static_cast<uint32_t>(value);
  if (!valid_bo(bo))
    set_message(errmsg, kBoMessage);
  else if ((bo & 1) != 0)
    set_message(errmsg, "attempt to set y bit when using + or - modifier");
  return insn | ((bo & 0x1f) << 21);
}

int32_t extract_boe(uint32_t insn, int* invalid) { return extract_bo(insn, invalid) & ~1; }

uint32_t insert_ds(uint32_t insn, int32_t value, const char**) {
  return insn | (static_cast<uint32_t>(value) & 0xfffc);
}

int32_t extract_ds(uint32_t insn, int*) { return sign_extend(insn & 0xfffc, 0x8000); }

uint32_t insert_li(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t offset = static_cast<uint32_t>(value);
  if ((offset & 3) != 0) set_message(errmsg, "ignoring least significant bits in branch offset");
  return insn | (offset & 0x3fffffc);
}

int32_t extract_li(uint32_t insn, int*) { return sign_extend(insn & 0x3fffffc, 0x2000000); }

// A rotate mask given as a 32-bit value: one run of ones, which may wrap from
// bit 31 round to bit 0 (bit 0 being the most significant). The scan starts
// with the least significant bit as the "previous" bit so that a wrapped run
// counts two transitions like any other.
uint32_t insert_mbe(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t mask = static_cast<uint32_t>(value);
  if (mask == 0) {
    set_message(errmsg, "illegal bitmask");
    return insn;
  }
  uint32_t mb = 0;
  uint32_t me = 32;
  uint32_t last = mask & 1;
  int count = 0;
  for (uint32_t position = 0; position < 32; ++position) {
    uint32_t bit = (mask >> (31 - position)) & 1;
    if (bit != 0 && last == 0) {
      ++count;
      mb = position;
    } else if (bit == 0 && last != 0) {
      ++count;
      me = position;
    }
    last = bit;
  }
  if (count != 2 && (count != 0 || last == 0)) set_message(errmsg, "illegal bitmask");
  if (me == 0) me = 32;
  return insn | (mb << 6) | ((me - 1) << 1);
}

// The printer never chooses a row with MBE32: the MB and ME fields print on
// their own. The value is still computed for callers that want the mask.
int32_t extract_mbe(uint32_t insn, int* invalid) {
  set_invalid(invalid);
  uint32_t mb = field(insn, 6, 0x1f);
  uint32_t me = field(insn, 1, 0x1f);
  uint32_t mask = 0;
  if (mb <= me) {
    for (uint32_t i = mb; i <= me; ++i) mask |= 1u << (31 - i);
  } else if (mb == me + 1) {
    mask = ~0u;
  } else {
    mask = ~0u;
    for (uint32_t i = me + 1; i < mb; ++i) mask &= ~(1u << (31 - i));
  }
  return static_cast<int32_t>(mask);
}

// The 64-bit mask begin/end field keeps its high bit at bit 5 of the word.
uint32_t insert_mb6(uint32_t insn, int32_t value, const char**) {
  uint32_t v = static_cast<uint32_t>(value);
  return insn | ((v & 0x1f) << 6) | (v & 0x20);
}

int32_t extract_mb6(uint32_t insn, int*) {
  return static_cast<int32_t>(field(insn, 6, 0x1f) | (insn & 0x20));
}

// Byte counts of the string instructions: 32 is encoded as 0.
uint32_t insert_nb(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t count = static_cast<uint32_t>(value);
  if (count > 32) set_message(errmsg, "value out of range");
  if (count == 32) count = 0;
  return insn | ((count & 0x1f) << 11);
}

int32_t extract_nb(uint32_t insn, int*) {
  uint32_t count = field(insn, 11, 0x1f);
  return static_cast<int32_t>(count == 0 ? 32 : count);
}

// The negated immediate of subi and friends; those rows never print (the
// addi family shows the word instead).
uint32_t insert_nsi(uint32_t insn, int32_t value, const char**) {
  return insn | ((0u - static_cast<uint32_t>(value)) & 0xffff);
}

int32_t extract_nsi(uint32_t insn, int* invalid) {
  set_invalid(invalid);
  return static_cast<int32_t>(0u - static_cast<uint32_t>(sign_extend(insn & 0xffff, 0x8000)));
}

// Load with update: RA is written back, so it may be neither 0 nor the target.
uint32_t insert_ral(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t ra = static_cast<uint32_t>(value);
  if (ra == 0 || ra == field(insn, 21, 0x1f)) set_message(errmsg, kUpdateMessage);
  return with_ra(insn, ra);
}

// Load multiple: the base register may not be among the registers loaded.
// RA 0 is fine here (it reads as zero), so only the range is checked.
uint32_t insert_ram(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t ra = static_cast<uint32_t>(value);
  if (ra >= field(insn, 21, 0x1f)) set_message(errmsg, "index register in load range");
  return with_ra(insn, ra);
}

// Store with update: RA may equal the source, but not 0.
uint32_t insert_ras(uint32_t insn, int32_t value, const char** errmsg) {
  uint32_t ra = static_cast<uint32_t>(value);
  if (ra == 0) set_message(errmsg, kUpdateMessage);
  return with_ra(insn, ra);
}

uint32_t insert_rbs(uint32_t insn, int32_t, const char**) {
  return insn | (field(insn, 21, 0x1f) << 11);
}

int32_t extract_rbs(uint32_t insn, int* invalid) {
  if (field(insn, 21, 0x1f) != field(insn, 11, 0x1f)) set_invalid(invalid);
  return 0;
}

// The 64-bit shift count keeps its high bit at bit 1 of the word.
uint32_t insert_sh6(uint32_t insn, int32_t value, const char**) {
  uint32_t v = static_cast<uint32_t>(value);
  return insn | ((v & 0x1f) << 11) | ((v & 0x20) >> 4);
}

int32_t extract_sh6(uint32_t insn, int*) {
  return static_cast<int32_t>(field(insn, 11, 0x1f) | ((insn << 4) & 0x20));
}

// SPR numbers are written with their two 5-bit halves swapped.
uint32_t insert_spr(uint32_t insn, int32_t value, const char**) {
  return with_spr(insn, static_cast<uint32_t>(value));
}

int32_t extract_spr(uint32_t insn, int*) {
  return static_cast<int32_t>(field(insn, 16, 0x1f) | ((insn >> 6) & 0x3e0));
}

// mftb without a register number reads the time base (268).
constexpr uint32_t TB_SPR = 268;

uint32_t insert_tbr(uint32_t insn, int32_t value, const char**) {
  uint32_t tbr = static_cast<uint32_t>(value);
  return with_spr(insn, tbr == 0 ? TB_SPR : tbr);
}

int32_t extract_tbr(uint32_t insn, int* invalid) {
  int32_t tbr = extract_spr(insn, invalid);
  return tbr == static_cast<int32_t>(TB_SPR) ? 0 : tbr;
}

namespace {

constexpr uint32_t SIGNED = PPC_OPND_SIGNED;
constexpr uint32_t SIGNOPT = PPC_OPND_SIGNOPT;
constexpr uint32_t FAKE = PPC_OPND_FAKE;
constexpr uint32_t PARENS = PPC_OPND_PARENS;
constexpr uint32_t CR = PPC_OPND_CR;
constexpr uint32_t GPR = PPC_OPND_GPR;
constexpr uint32_t FPR = PPC_OPND_FPR;
constexpr uint32_t RELATIVE = PPC_OPND_RELATIVE;
constexpr uint32_t ABSOLUTE = PPC_OPND_ABSOLUTE;
constexpr uint32_t OPTIONAL = PPC_OPND_OPTIONAL;
constexpr uint32_t NEXT = PPC_OPND_NEXT;
constexpr uint32_t NEGATIVE = PPC_OPND_NEGATIVE;
constexpr uint32_t VR = PPC_OPND_VR;

}  // namespace

// Row order is the index order of powerpc_opnd; the test checks a few anchors.
// clang-format off
constinit const powerpc_operand powerpc_operands[powerpc_num_operands] = {
    // bits shift insert       extract       flags
    {0,  0,  nullptr,     nullptr,     0},                  // unused
    {5,  16, nullptr,     nullptr,     CR},                 // BA
    {5,  16, insert_bat,  extract_bat, FAKE},               // BAT
    {5,  11, nullptr,     nullptr,     CR},                 // BB
    {5,  11, insert_bba,  extract_bba, FAKE},               // BBA
    {16, 0,  insert_bd,   extract_bd,  SIGNED | RELATIVE},  // BD
    {16, 0,  insert_bd,   extract_bd,  SIGNED | ABSOLUTE},  // BDA
    {16, 0,  insert_bdm,  extract_bdm, SIGNED | RELATIVE},  // BDM
    {16, 0,  insert_bdm,  extract_bdm, SIGNED | ABSOLUTE},  // BDMA
    {16, 0,  insert_bdp,  extract_bdp, SIGNED | RELATIVE},  // BDP
    {16, 0,  insert_bdp,  extract_bdp, SIGNED | ABSOLUTE},  // BDPA
    {3,  23, nullptr,     nullptr,     CR},                 // BF
    {3,  23, nullptr,     nullptr,     CR | OPTIONAL},      // OBF
    {3,  18, nullptr,     nullptr,     CR},                 // BFA
    {5,  16, nullptr,     nullptr,     CR},                 // BI
    {5,  21, insert_bo,   extract_bo,  0},                  // BO
    {5,  21, insert_boe,  extract_boe, 0},                  // BOE
    {5,  21, nullptr,     nullptr,     CR},                 // BT
    {3,  18, nullptr,     nullptr,     CR | OPTIONAL},      // CR
    {16, 0,  nullptr,     nullptr,     SIGNED | PARENS},    // D
    {16, 0,  insert_ds,   extract_ds,  SIGNED | PARENS},    // DS
    {1,  15, nullptr,     nullptr,     0},                  // E
    {4,  12, nullptr,     nullptr,     0},                  // FL1
    {3,  2,  nullptr,     nullptr,     0},                  // FL2
    {8,  17, nullptr,     nullptr,     0},                  // FLM
    {5,  16, nullptr,     nullptr,     FPR},                // FRA
    {5,  11, nullptr,     nullptr,     FPR},                // FRB
    {5,  6,  nullptr,     nullptr,     FPR},                // FRC
    {5,  21, nullptr,     nullptr,     FPR},                // FRS
    {8,  12, nullptr,     nullptr,     0},                  // FXM
    {1,  21, nullptr,     nullptr,     OPTIONAL},           // L
    {7,  5,  nullptr,     nullptr,     0},                  // LEV
    {26, 0,  insert_li,   extract_li,  SIGNED | RELATIVE},  // LI
    {26, 0,  insert_li,   extract_li,  SIGNED | ABSOLUTE},  // LIA
    {5,  6,  nullptr,     nullptr,     0},                  // MB
    {5,  1,  nullptr,     nullptr,     0},                  // ME
    {5,  6,  nullptr,     nullptr,     OPTIONAL | NEXT},    // MBE
    {32, 0,  insert_mbe,  extract_mbe, 0},                  // MBE32
    {6,  5,  insert_mb6,  extract_mb6, 0},                  // MB6
    {6,  11, insert_nb,   extract_nb,  0},                  // NB
    {16, 0,  insert_nsi,  extract_nsi, SIGNED | NEGATIVE},  // NSI
    {5,  16, nullptr,     nullptr,     GPR},                // RA
    {5,  16, insert_ral,  nullptr,     GPR},                // RAL
    {5,  16, insert_ram,  nullptr,     GPR},                // RAM
    {5,  16, insert_ras,  nullptr,     GPR},                // RAS
    {5,  11, nullptr,     nullptr,     GPR},                // RB
    {5,  1,  insert_rbs,  extract_rbs, FAKE},               // RBS
    {5,  21, nullptr,     nullptr,     GPR},                // RS
    {5,  11, nullptr,     nullptr,     0},                  // SH
    {6,  1,  insert_sh6,  extract_sh6, 0},                  // SH6
    {16, 0,  nullptr,     nullptr,     SIGNED},             // SI
    {16, 0,  nullptr,     nullptr,     SIGNED | SIGNOPT},   // SISIGNOPT
    {10, 11, insert_spr,  extract_spr, 0},                  // SPR
    {2,  17, nullptr,     nullptr,     0},                  // SPRBAT
    {2,  16, nullptr,     nullptr,     0},                  // SPRG
    {4,  16, nullptr,     nullptr,     0},                  // SR
    {14, 2,  nullptr,     nullptr,     0},                  // SV
    {10, 11, insert_tbr,  extract_tbr, OPTIONAL},           // TBR
    {5,  21, nullptr,     nullptr,     0},                  // TO
    {4,  12, nullptr,     nullptr,     0},                  // U
    {16, 0,  nullptr,     nullptr,     0},                  // UI
    {5,  16, nullptr,     nullptr,     VR},                 // VA
    {5,  11, nullptr,     nullptr,     VR},                 // VB
    {5,  6,  nullptr,     nullptr,     VR},                 // VC
    {5,  21, nullptr,     nullptr,     VR},                 // VD
    {4,  6,  nullptr,     nullptr,     0},                  // SHB
    {5,  16, nullptr,     nullptr,     0},                  // UIMM
    {5,  16, nullptr,     nullptr,     SIGNED},             // SIMM
    {2,  21, nullptr,     nullptr,     0},                  // STRM
};
// clang-format on

namespace {

constexpr uint32_t field_mask(int32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

}  // namespace

uint32_t powerpc_insert_operand(const powerpc_operand& operand, uint32_t insn, int32_t value,
                                const char** errmsg) {
  if (operand.insert != nullptr) return operand.insert(insn, value, errmsg);
  return insn | ((static_cast<uint32_t>(value) & field_mask(operand.bits)) << operand.shift);
}

int32_t powerpc_extract_operand(const powerpc_operand& operand, uint32_t insn, int* invalid) {
  if (operand.extract != nullptr) return operand.extract(insn, invalid);
  uint32_t value = (insn >> operand.shift) & field_mask(operand.bits);
  if ((operand.flags & PPC_OPND_SIGNED) != 0 && operand.bits < 32)
    return sign_extend(value, 1u << (operand.bits - 1));
  return static_cast<int32_t>(value);
}
