// The operand table and its field routines: insert/extract round trips, the
// messages of the insert routines and the validity answers of the extract
// routines.

#include <gtest/gtest.h>

#include <string>

#include "instructions/ppc.h"

namespace {

using namespace powerpc_opnd;

const powerpc_operand& op(operand_index i) { return powerpc_operands[i]; }

struct Inserted {
  uint32_t word;
  std::string message;  // empty when the routine left none
};

Inserted insert(operand_index i, uint32_t insn, int32_t value) {
  const char* msg = nullptr;
  uint32_t word = powerpc_insert_operand(op(i), insn, value, &msg);
  return {word, msg != nullptr ? msg : ""};
}

struct Extracted {
  int32_t value;
  bool invalid;
};

Extracted extract(operand_index i, uint32_t insn) {
  int invalid = 0;
  int32_t value = powerpc_extract_operand(op(i), insn, &invalid);
  return {value, invalid != 0};
}

TEST(PowerpcOperands, TableShape) {
  EXPECT_EQ(powerpc_num_operands, 69);
  // Anchors spread over the table catch a row slipped out of operand_index order.
  EXPECT_EQ(op(BA).shift, 16);
  EXPECT_EQ(op(OBF).flags, PPC_OPND_CR | PPC_OPND_OPTIONAL);
  EXPECT_EQ(op(MBE).flags, PPC_OPND_OPTIONAL | PPC_OPND_NEXT);
  EXPECT_EQ(op(MBE32).bits, 32);
  EXPECT_EQ(op(MBE32).insert, &insert_mbe);
  EXPECT_EQ(op(RAL).extract, nullptr);
  EXPECT_EQ(op(RBS).shift, 1);
  EXPECT_EQ(op(TBR).flags, PPC_OPND_OPTIONAL);
  EXPECT_EQ(op(VD).flags, PPC_OPND_VR);
  EXPECT_EQ(op(STRM).bits, 2);
  EXPECT_EQ(op(STRM).shift, 21);
  for (int i = 1; i < powerpc_num_operands; ++i) {
    const powerpc_operand& o = powerpc_operands[i];
    EXPECT_GT(o.bits, 0) << i;
    EXPECT_LE(o.bits + o.shift, 32) << i;
    // Every routine-less field must be fully described by bits and shift, and
    // a field with an extract routine also has an insert routine.
    if (o.extract != nullptr) {
      EXPECT_NE(o.insert, nullptr) << i;
    }
    if ((o.flags & PPC_OPND_FAKE) != 0) {
      EXPECT_NE(o.insert, nullptr) << i;
    }
  }
}

TEST(PowerpcOperands, PlainFieldsRoundTrip) {
  struct Case {
    operand_index operand;
    int32_t value;
    uint32_t word;  // inserted into 0
    // clang-format off
  } cases[] = {
      {RS, 31, 0x03e00000},  {RA, 5, 0x00050000},   {RB, 7, 0x00003800},
      {BF, 7, 0x03800000},   {BFA, 3, 0x000c0000},  {CR, 1, 0x00040000},
      {FRC, 9, 0x00000240},  {FLM, 0xff, 0x01fe0000}, {FXM, 0x80, 0x00080000},
      {SR, 15, 0x000f0000},  {SV, 0x3fff, 0x0000fffc}, {TO, 31, 0x03e00000},
      {U, 15, 0x0000f000},   {UI, 0xffff, 0x0000ffff}, {SI, -4, 0x0000fffc},
      {D, -32768, 0x00008000}, {SISIGNOPT, -1, 0x0000ffff}, {SIMM, -16, 0x00100000},
      {UIMM, 31, 0x001f0000}, {SHB, 15, 0x000003c0}, {LEV, 127, 0x00000fe0},
      {E, 1, 0x00008000},    {L, 1, 0x00200000},    {SPRBAT, 3, 0x00060000},
      {SPRG, 3, 0x00030000}, {STRM, 3, 0x00600000}, {MB, 31, 0x000007c0},
      {ME, 31, 0x0000003e},  {VC, 31, 0x000007c0},
  };
  // clang-format on
  for (const Case& c : cases) {
    Inserted in = insert(c.operand, 0, c.value);
    EXPECT_EQ(in.word, c.word) << int(c.operand);
    EXPECT_EQ(in.message, "") << int(c.operand);
    uint32_t field = ((1u << op(c.operand).bits) - 1) << op(c.operand).shift;
    for (uint32_t around : {0u, ~field}) {
      Extracted out = extract(c.operand, c.word | around);
      EXPECT_EQ(out.value, c.value) << int(c.operand);
      EXPECT_FALSE(out.invalid) << int(c.operand);
    }
  }
  // Only the field is taken: surrounding bits neither leak in nor get lost.
  EXPECT_EQ(extract(RA, 0xffe0ffff).value, 0);
  EXPECT_EQ(insert(RA, 0xfc000001, 3).word, 0xfc030001u);
  EXPECT_EQ(insert(SI, 0, 0x12345).word, 0x2345u);
}

TEST(PowerpcOperands, RoutinesRoundTrip) {
  // Operands whose insert routine computes the field from the value, with the
  // word each value gives and the value the extract routine reads back.
  struct Case {
    operand_index operand;
    uint32_t base;  // word before insertion
    int32_t value;
    uint32_t word;
    int32_t back;
    // clang-format off
  } cases[] = {
      {BD, 0, -4, 0x0000fffc, -4},
      {BDA, 0, 0x7ffc, 0x00007ffc, 0x7ffc},
      {BD, 0, 3, 0x00000000, 0},  // low bits are not part of the field
      {BDM, 0, -8, 0x0020fff8, -8},
      {BDMA, 0, -0x8000, 0x00208000, -0x8000},
      {BDP, 0, 16, 0x00200010, 16},
      {BDPA, 0, 0, 0x00200000, 0},
      {BO, 0, 20, 0x02800000, 20},
      {BO, 0, 5, 0x00a00000, 5},
      {BOE, 0, 12, 0x01800000, 12},
      {DS, 0, -8, 0x0000fff8, -8},
      {DS, 0, 0x7ffc, 0x00007ffc, 0x7ffc},
      {LI, 0, -4, 0x03fffffc, -4},
      {LIA, 0, 0x1fffffc, 0x01fffffc, 0x1fffffc},
      {MB6, 0, 63, 0x000007e0, 63},
      {MB6, 0, 32, 0x00000020, 32},
      {MB6, 0, 1, 0x00000040, 1},
      {SH6, 0, 63, 0x0000f802, 63},
      {SH6, 0, 32, 0x00000002, 32},
      {SH6, 0, 31, 0x0000f800, 31},
      {NB, 0, 1, 0x00000800, 1},
      {NB, 0, 31, 0x0000f800, 31},
      {NB, 0, 32, 0x00000000, 32},
      {SPR, 0, 8, 0x00080000, 8},       // lr: 8 at bit 16, 0 at bit 11
      {SPR, 0, 272, 0x00104000, 272},   // sprg0: 16 at bit 16, 8 at bit 11
      {SPR, 0, 1023, 0x001ff800, 1023},
      {TBR, 0, 0, 0x000c4000, 0},       // 268 stands for the omitted operand
      {TBR, 0, 269, 0x000d4000, 269},
      {MBE32, 0, 0x0000ffff, 0x0000043e, 0x0000ffff},  // MB 16, ME 31
      {MBE32, 0, static_cast<int32_t>(0xff0000ffu), 0x0000060e,
       static_cast<int32_t>(0xff0000ffu)},             // MB 24, ME 7, wrapping
      {MBE32, 0, -1, 0x0000003e, -1},                  // MB 0, ME 31
      {MBE32, 0, 0x00000001, 0x000007fe, 1},           // MB 31, ME 31
      {MBE32, 0, static_cast<int32_t>(0x80000000u), 0x00000000,
       static_cast<int32_t>(0x80000000u)},             // MB 0, ME 0
      {MBE32, 0, static_cast<int32_t>(0x80000001u), 0x000007c0,
       static_cast<int32_t>(0x80000001u)},             // MB 31, ME 0
  };
  // clang-format on
  for (const Case& c : cases) {
    Inserted in = insert(c.operand, c.base, c.value);
    EXPECT_EQ(in.word, c.word) << int(c.operand) << " " << c.value;
    EXPECT_EQ(in.message, "") << int(c.operand) << " " << c.value;
    Extracted out = extract(c.operand, c.word);
    EXPECT_EQ(out.value, c.back) << int(c.operand) << " " << c.value;
    // MBE32 is never chosen by the printer, so its extract always refuses.
    EXPECT_EQ(out.invalid, c.operand == MBE32) << int(c.operand) << " " << c.value;
  }
}

TEST(PowerpcOperands, CopiedFieldsAreValidOnlyWhenEqual) {
  // BAT copies bit 21 to bit 16, BBA bit 16 to bit 11, RBS bit 21 to bit 11.
  struct Case {
    operand_index operand;
    uint32_t source;  // word holding only the source field
    uint32_t copied;  // what the insert routine adds
  } cases[] = {
      {BAT, 0x01a00000, 0x000d0000},
      {BBA, 0x000d0000, 0x00006800},
      {RBS, 0x01a00000, 0x00006800},
  };
  for (const Case& c : cases) {
    Inserted in = insert(c.operand, c.source, 12345);  // the value is ignored
    EXPECT_EQ(in.word, c.source | c.copied) << int(c.operand);
    EXPECT_EQ(in.message, "");
    Extracted good = extract(c.operand, in.word);
    EXPECT_EQ(good.value, 0);
    EXPECT_FALSE(good.invalid) << int(c.operand);
    EXPECT_TRUE(extract(c.operand, c.source).invalid) << int(c.operand);
  }
}

TEST(PowerpcOperands, BranchHintsDecideValidity) {
  // The "-" rows want the y bit with a backward displacement, the "+" rows the
  // y bit with a forward (or zero) one.
  struct Case {
    uint32_t word;
    bool minus_ok;
    bool plus_ok;
  } cases[] = {
      {0x41a0fff0, true, false},  {0x41a00010, false, true},  {0x41a00000, false, true},
      {0x4180fff0, false, false}, {0x41800010, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!extract(BDM, c.word).invalid, c.minus_ok) << std::hex << c.word;
    EXPECT_EQ(!extract(BDMA, c.word).invalid, c.minus_ok) << std::hex << c.word;
    EXPECT_EQ(!extract(BDP, c.word).invalid, c.plus_ok) << std::hex << c.word;
    EXPECT_EQ(!extract(BDPA, c.word).invalid, c.plus_ok) << std::hex << c.word;
  }
  EXPECT_EQ(extract(BDM, 0x41a0fff0).value, -16);
  // A positive displacement never sets the y bit through BDM, a negative one
  // never through BDP.
  EXPECT_EQ(insert(BDM, 0, 16).word, 0x00000010u);
  EXPECT_EQ(insert(BDP, 0, -16).word, 0x0000fff0u);
}

TEST(PowerpcOperands, ValidBo) {
  // 0x14 group: only 0x14 itself; 0x4 group: bit 0x2 clear; 0x10 group: bit 0x8 clear.
  // clang-format off
  const bool expected[32] = {
      // 0     1     2     3     4      5      6      7
      true,  true,  true,  true,  true,  true,  false, false,
      // 8    9     10    11    12     13     14     15
      true,  true,  true,  true,  true,  true,  false, false,
      // 16   17    18    19    20     21     22     23
      true,  true,  true,  true,  true,  false, false, false,
      // 24   25    26    27    28     29     30     31
      false, false, false, false, false, false, false, false,
  };
  // clang-format on
  for (uint32_t bo = 0; bo < 32; ++bo) {
    EXPECT_EQ(valid_bo(bo), expected[bo]) << bo;
    EXPECT_EQ(extract(BO, bo << 21).invalid, !expected[bo]) << bo;
    EXPECT_EQ(extract(BOE, bo << 21).invalid, !expected[bo]) << bo;
    EXPECT_EQ(extract(BOE, bo << 21).value, static_cast<int32_t>(bo & 0x1e)) << bo;
  }
}

TEST(PowerpcOperands, InsertMessages) {
  struct Case {
    operand_index operand;
    uint32_t base;
    int32_t value;
    uint32_t word;  // the word is still returned with the message
    const char* message;
    // clang-format off
  } cases[] = {
      {BO, 0, 6, 0x00c00000, "invalid conditional option"},
      {BO, 0, 0x15, 0x02a00000, "invalid conditional option"},
      {BOE, 0, 6, 0x00c00000, "invalid conditional option"},
      {BOE, 0, 13, 0x01a00000, "attempt to set y bit when using + or - modifier"},
      {BOE, 0, 0x15, 0x02a00000, "invalid conditional option"},
      {LI, 0, 6, 0x00000004, "ignoring least significant bits in branch offset"},
      {LI, 0, -1, 0x03fffffc, "ignoring least significant bits in branch offset"},
      {MBE32, 0x54000000, 0, 0x54000000, "illegal bitmask"},
      {MBE32, 0, 0x00ff00ff, 0x0000061e, "illegal bitmask"},  // four transitions
      {MBE32, 0, 0x0f0f0000, 0x0000031e, "illegal bitmask"},
      {NB, 0, 33, 0x00000800, "value out of range"},
      {NB, 0, -1, 0x0000f800, "value out of range"},
      // RAL: neither 0 nor the target register (RT at bit 21 is 3 here).
      {RAL, 0x00600000, 0, 0x00600000, "invalid register operand when updating"},
      {RAL, 0x00600000, 3, 0x00630000, "invalid register operand when updating"},
      // RAM: the base may not be among the registers loaded (from RT on).
      {RAM, 0x00600000, 3, 0x00630000, "index register in load range"},
      {RAM, 0x00600000, 31, 0x007f0000, "index register in load range"},
      {RAS, 0x00600000, 0, 0x00600000, "invalid register operand when updating"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Inserted in = insert(c.operand, c.base, c.value);
    EXPECT_EQ(in.word, c.word) << int(c.operand) << " " << c.value;
    EXPECT_EQ(in.message, c.message) << int(c.operand) << " " << c.value;
  }
  // The accepted neighbours of those refusals.
  struct Accepted {
    operand_index operand;
    uint32_t base;
    int32_t value;
  } accepted[] = {
      {BOE, 0, 12},
      {BOE, 0, 0x14},
      {BO, 0, 13},
      {LI, 0, 8},
      {RAL, 0x00600000, 4},
      {RAL, 0x00600000, 2},
      {RAM, 0x00600000, 0},  // lmw r3,0(r0): only the
                             // range is checked
      {RAM, 0x00600000, 2},
      {RAS, 0x00600000, 3},  // a store may update its source register
      {NB, 0, 0},
      {MBE32, 0, -1},
  };
  for (const Accepted& a : accepted)
    EXPECT_EQ(insert(a.operand, a.base, a.value).message, "") << int(a.operand) << " " << a.value;
}

TEST(PowerpcOperands, RoutinesTolerateNullSlots) {
  // The printer passes no invalid slot while printing; the routines must not
  // touch a slot they were not given.
  EXPECT_EQ(insert_boe(0, 13, nullptr), 0x01a00000u);
  EXPECT_EQ(insert_mbe(0, 0, nullptr), 0u);
  EXPECT_EQ(extract_mbe(0x0000060e, nullptr), static_cast<int32_t>(0xff0000ffu));
  EXPECT_EQ(extract_nsi(0x0000fffc, nullptr), 4);
  EXPECT_EQ(extract_bdm(0, nullptr), 0);
}

TEST(PowerpcOperands, NegatedImmediate) {
  // subi r3,r3,4 is addi r3,r3,-4; the row itself never prints.
  struct Case {
    int32_t value;
    uint32_t word;
  } cases[] = {{4, 0xfffc}, {-4, 0x0004}, {0, 0}, {-32768, 0x8000}, {32768, 0x8000}};
  for (const Case& c : cases) {
    EXPECT_EQ(insert(NSI, 0, c.value).word, c.word) << c.value;
    Extracted out = extract(NSI, c.word);
    EXPECT_TRUE(out.invalid);
    EXPECT_EQ(out.value, c.value == -32768 ? 32768 : c.value) << c.value;
  }
}

}  // namespace
