// Consistency of the opcode and macro tables: row counts, order, masks against
// opcodes and operand fields, the pairing of hint, Rc and OE rows with their
// plain rows, and a set of words the architecture fixes.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instructions/ppc.h"

namespace {

using namespace powerpc_opnd;

// The skip count goes down only on a row whose name matches, because && tests the name first. So
// find("mfdec", 1) passes over the first mfdec row and returns the second, and the result is null
// when the table holds skip or fewer rows of that name.
const powerpc_opcode* find(std::string_view name, int skip = 0) {
  for (int i = 0; i < powerpc_num_opcodes; ++i)
    if (name == powerpc_opcodes[i].name && skip-- == 0) return &powerpc_opcodes[i];
  return nullptr;
}

// Gives the position of the first row with the name, or -1, so that tests can compare the order of
// rows.
int index_of(std::string_view name) {
  const powerpc_opcode* row = find(name);
  return row == nullptr ? -1 : static_cast<int>(row - powerpc_opcodes);
}

// The bits an operand occupies in the word, for plain fields only.
uint32_t plain_field(const powerpc_operand& o) {
  // Shifting a 32-bit value by 32 is undefined, so a full-width operand takes the all-ones value
  // directly. A field of 5 bits at shift 16 gives 0x1f << 16, or 0x001f0000.
  uint32_t width = o.bits >= 32 ? ~0u : (1u << o.bits) - 1;
  return width << o.shift;
}

// Pins the size of both tables and the number of rows under each primary opcode. A row added or
// removed on purpose needs the total, its primary's entry and the later tallies of masks and flags
// changed together.
TEST(PowerpcOpcodes, Counts) {
  EXPECT_EQ(powerpc_num_opcodes, 1656);
  EXPECT_EQ(powerpc_num_macros, 38);
  std::map<uint32_t, int> per_primary;
  // The last two rows, mfvrsave and mtvrsave, are left out because they stand outside the order by
  // primary. The counts below therefore add up to 1654, and the 696 rows of primary 31 do not
  // include them.
  for (int i = 0; i < powerpc_num_opcodes - 2; ++i)
    ++per_primary[powerpc_primary(powerpc_opcodes[i].opcode)];
  const std::map<uint32_t, int> expected = {
      {2, 15},   {3, 30},  {4, 157}, {7, 2},    {8, 2},  {9, 1},   {10, 4},   {11, 4}, {12, 3},
      {13, 3},   {14, 6},  {15, 5},  {16, 264}, {17, 5}, {18, 4},  {19, 268}, {20, 4}, {21, 8},
      {22, 2},   {23, 6},  {24, 3},  {25, 2},   {26, 2}, {27, 2},  {28, 2},   {29, 2}, {30, 18},
      {31, 696}, {32, 2},  {33, 2},  {34, 1},   {35, 1}, {36, 2},  {37, 2},   {38, 1}, {39, 1},
      {40, 1},   {41, 1},  {42, 1},  {43, 1},   {44, 1}, {45, 1},  {46, 2},   {47, 2}, {48, 1},
      {49, 1},   {50, 1},  {51, 1},  {52, 1},   {53, 1}, {54, 1},  {55, 1},   {56, 1}, {57, 1},
      {58, 3},   {59, 20}, {60, 1},  {61, 1},   {62, 2}, {63, 75},
  };
  // Comparing whole maps also fails when a primary that is not listed gains a row.
  EXPECT_EQ(per_primary, expected);
}

// A search by primary may stop at the first row with a larger primary, as chosen_row below does,
// so the rows must not go down in primary. The two vrsave rows have primary 31 but follow primary
// 63, and the loop leaves them out.
TEST(PowerpcOpcodes, OrderedByPrimaryWithVrsaveLast) {
  uint32_t previous = 0;
  for (int i = 0; i < powerpc_num_opcodes - 2; ++i) {
    uint32_t primary = powerpc_primary(powerpc_opcodes[i].opcode);
    EXPECT_GE(primary, previous) << powerpc_opcodes[i].name;
    previous = primary;
  }
  EXPECT_EQ(index_of("mfvrsave"), 1654);
  EXPECT_EQ(index_of("mtvrsave"), 1655);
  EXPECT_EQ(powerpc_primary(powerpc_opcodes[1654].opcode), 31u);
  EXPECT_EQ(index_of("tdlgti"), 0);
}

// Checks each row by itself: the fixed bits, the processor flags, and an operand list that ends at
// the first zero and whose plain fields touch neither the mask nor one another.
TEST(PowerpcOpcodes, MasksOperandsAndFlagsAgree) {
  constexpr uint32_t known_flags = PPC_CPU_PPC | PPC_CPU_POWER | PPC_CPU_POWER2 | PPC_CPU_32 |
                                   PPC_CPU_64 | PPC_CPU_601 | PPC_CPU_COMMON | PPC_CPU_ANY |
                                   PPC_CPU_ALTIVEC;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& row = powerpc_opcodes[i];
    SCOPED_TRACE(row.name);
    // A row matches when the word ANDed with the mask equals the opcode. An opcode bit outside the
    // mask could never be equal, and the row would match nothing.
    EXPECT_EQ(row.opcode & ~row.mask, 0u);
    EXPECT_EQ(row.mask & 0xfc000000, 0xfc000000u);  // the primary is always fixed
    // A row without flags shares no bit with any dialect, so it could not be chosen.
    EXPECT_NE(row.flags, 0u);
    EXPECT_EQ(row.flags & ~known_flags, 0u);
    int used = 0;
    while (used < 8 && row.operands[used] != 0) ++used;
    EXPECT_LE(used, 5);
    uint32_t plain_bits = 0;
    for (int k = 0; k < 8; ++k) {
      uint8_t index = row.operands[k];
      if (k >= used) {
        EXPECT_EQ(index, 0) << "operand after the terminator";
        continue;
      }
      // This has to be an ASSERT, because the index is used on the operand table just below.
      ASSERT_LT(index, powerpc_num_operands);
      // MBE32 is reached only through MBE's NEXT flag.
      EXPECT_NE(index, MBE32);
      const powerpc_operand& o = powerpc_operands[index];
      // An operand with an insert routine places its bits itself, so shift and width do not
      // describe it. The next test covers such operands by running the routines.
      if (o.insert != nullptr) continue;
      uint32_t field = plain_field(o);
      EXPECT_EQ(field & row.mask, 0u) << "plain operand " << int(index) << " overlaps the mask";
      // Two plain operands sharing bits would be written over each other.
      EXPECT_EQ(field & plain_bits, 0u) << "operand " << int(index) << " overlaps another";
      plain_bits |= field;
    }
  }
}

// Inserting operands, through their routines too, never disturbs the bits a
// row fixes: otherwise the assembler would write words the row does not match.
TEST(PowerpcOpcodes, OperandInsertionKeepsTheFixedBits) {
  // The values take in both sides of the 5-bit register limit (31 and 32), negative numbers, and
  // the ends of the ranges for multiples of four: 0x7ffc and -0x8000 fit a signed 16-bit field,
  // 0x1fffffc a signed 26-bit one.
  const int32_t values[] = {0, 1, 2, 4, 8, 16, 31, 32, 63, -1, -4, 0x7ffc, -0x8000, 0x1fffffc};
  int inserted = 0;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& row = powerpc_opcodes[i];
    for (int32_t value : values) {
      uint32_t word = row.opcode;
      bool refused = false;
      // One value goes into each operand in turn, and the word builds up from one to the next, so
      // an operand that disturbs fixed bits shows in the final word.
      for (uint8_t index : row.operands) {
        if (index == 0) break;
        const char* msg = nullptr;
        word = powerpc_insert_operand(powerpc_operands[index], word, value, &msg);
        // A message from any operand marks the combination as refused. Its word is then not
        // compared, since the value was out of range for that operand.
        refused = refused || msg != nullptr;
      }
      if (refused) continue;
      EXPECT_EQ(word & row.mask, row.opcode) << row.name << " with " << value;
      ++inserted;
    }
  }
  // Guards against a pass that tests nothing because the operands refuse nearly everything. The
  // loops make at most 1656 * 14 = 23184 combinations.
  EXPECT_GT(inserted, 10000);
}

// Tallies the masks and the flags over the whole table, the vrsave rows included, so each map adds
// up to 1656. A mistyped mask or flag word moves one count down and another up, even where the row
// still passes the checks made on it alone.
TEST(PowerpcOpcodes, CountsPerMaskAndFlags) {
  std::map<uint32_t, int> masks, flags;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    ++masks[powerpc_opcodes[i].mask];
    ++flags[powerpc_opcodes[i].flags];
  }
  // clang-format off
  const std::map<uint32_t, int> expected_masks = {
      {0xfc0007ff, 428}, {0xfc1fffff, 274}, {0xffe3ffff, 164}, {0xffc30003, 144},
      {0xffc00003, 80},  {0xfc000000, 71},  {0xfc00ffff, 70},  {0xffe007ff, 59},
      {0xffe0ffff, 52},  {0xfc1f07ff, 49},  {0xffe00000, 42},  {0xfc00003f, 40},
      {0xffffffff, 32},  {0xffdf0003, 28},  {0xfc000003, 21},  {0xfc000001, 14},
      {0xfc20ffff, 8},   {0xfc00f83f, 8},   {0xfc00001d, 8},   {0xfc6007ff, 8},
      {0xfc19ffff, 8},   {0xffff07ff, 5},   {0xfc200000, 4},   {0xfc1f0000, 4},
      {0xffff0003, 4},   {0xfc0007fd, 4},   {0xfc00001f, 4},   {0xfe0007fe, 4},
      {0xfc63ffff, 2},   {0xfc00f81f, 2},   {0xfc4007ff, 2},   {0xfc10ffff, 2},
      {0xfc1cffff, 2},   {0xfc7f0fff, 2},   {0xfe0107ff, 2},   {0xfc100fff, 1},
      {0xffff7fff, 1},   {0xfc7fffff, 1},   {0xfe1ffffe, 1},   {0xfe7ffffe, 1},
  };
  // clang-format on
  EXPECT_EQ(masks, expected_masks);
  // clang-format off
  const std::map<uint32_t, int> expected_flags = {
      {0x81, 637}, {0xc1, 272}, {0xe2, 184}, {0xc3, 178}, {0x280, 177}, {0x91, 101},
      {0xa2, 71},  {0x86, 12},  {0x82, 11},  {0x1, 4},    {0xcb, 2},    {0x89, 2},
      {0x87, 2},   {0x8a, 1},   {0x2, 1},    {0x21, 1},
  };
  // clang-format on
  EXPECT_EQ(flags, expected_flags);
}

// Compares complete rows chosen for their differences. li, la and subi share the opcode
// 0x38000000: the mask of li, 0xfc1f0000, also fixes the RA field at zero, while la and subi have
// equal masks and differ in their operands.
TEST(PowerpcOpcodes, TellingRows) {
  struct Case {
    const char* name;
    uint32_t opcode, mask, flags;
    // The array behind each list lives as long as the cases array that is initialized here. A Case
    // copied out of this function would keep a list pointing at dead storage.
    std::initializer_list<uint8_t> operands;
    // clang-format off
  } cases[] = {
      {"tdlgti", 0x08200000, 0xffe00000, 0x91, {RA, SI}},
      {"li", 0x38000000, 0xfc1f0000, 0xc1, {RS, SI}},
      {"la", 0x38000000, 0xfc000000, 0xc1, {RS, D, RA}},
      {"subi", 0x38000000, 0xfc000000, 0xc1, {RS, RA, NSI}},
      {"blt-", 0x41800000, 0xffc30003, 0x81, {CR, BDM}},
      {"bltlr+", 0x4da00020, 0xffe3ffff, 0x81, {CR}},
      {"rlwinm", 0x54000000, 0xfc000001, 0xc1, {RA, RS, SH, MBE, ME}},
      {"nop", 0x60000000, 0xffffffff, 0xc1, {}},
      {"mr", 0x7c000378, 0xfc0007ff, 0xc3, {RA, RS, RBS}},
      {"lwzux", 0x7c00006e, 0xfc0007ff, 0xc1, {RS, RAL, RB}},
      {"lmw", 0xb8000000, 0xfc000000, 0xc1, {RS, D, RAM}},
      {"mfvrsave", 0x7c0042a6, 0xfc1fffff, 0x280, {RS}},
      {"cmp", 0x7c000000, 0xfc4007ff, 0x1, {BF, L, RA, RB}},
      {"mftb", 0x7c0002e6, 0xfc0007ff, 0x81, {RS, TBR}},
      {"mfsprg", 0x7c1042a6, 0xfc1cffff, 0x81, {RS, SPRG}},
      {"mtibatu", 0x7c1083a6, 0xfc19ffff, 0x81, {SPRBAT, RS}},
      {"bclr+", 0x4c200020, 0xfc20ffff, 0x81, {BOE, BI}},
      {"dst", 0x7c0002ac, 0xfe0007fe, 0x280, {RA, RB, STRM}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const powerpc_opcode* row = find(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->opcode, c.opcode);
    EXPECT_EQ(row->mask, c.mask);
    EXPECT_EQ(row->flags, c.flags);
    // Dropping zeros gives the operand list without its terminator. That zeros stand only at the
    // end is checked in MasksOperandsAndFlagsAgree.
    std::vector<uint8_t> want(c.operands), got;
    for (uint8_t o : row->operands)
      if (o != 0) got.push_back(o);
    EXPECT_EQ(got, want);
  }
}

// Compares opcodes alone, without masks or flags. As an example, blr is primary 19 with BO 20 and
// extended opcode 16: 0x4c000000 | 20 << 21 | 16 << 1 = 0x4e800020.
TEST(PowerpcOpcodes, WordsOfWellKnownInstructions) {
  // The first row of each name; words every PowerPC reference fixes.
  struct Case {
    const char* name;
    uint32_t opcode;
    // clang-format off
  } cases[] = {
      {"sc", 0x44000002},      {"blr", 0x4e800020},     {"blrl", 0x4e800021},
      {"bctr", 0x4e800420},    {"bctrl", 0x4e800421},   {"trap", 0x7fe00008},
      {"isync", 0x4c00012c},   {"rfi", 0x4c000064},     {"sync", 0x7c0004ac},
      {"eieio", 0x7c0006ac},   {"tlbsync", 0x7c00046c}, {"tlbia", 0x7c0002e4},
      {"mflr", 0x7c0802a6},    {"mtlr", 0x7c0803a6},    {"mtctr", 0x7c0903a6},
      {"mfxer", 0x7c0102a6},   {"mfcr", 0x7c000026},    {"mtcr", 0x7c0ff120},
      {"mfmsr", 0x7c0000a6},   {"mtmsr", 0x7c000124},   {"lwarx", 0x7c000028},
      {"stwcx.", 0x7c00012d},  {"mfvscr", 0x10000604},  {"mtvscr", 0x10000644},
      {"dssall", 0x7e00066c},  {"mftbu", 0x7c0d42e6},   {"mfpvr", 0x7c1f42a6},
      {"mfsprg2", 0x7c1242a6}, {"mtdec", 0x7c1603a6},   {"mfdec", 0x7c0602a6},
      {"add.", 0x7c000215},    {"addo", 0x7c000614},    {"subfo.", 0x7c000451},
      {"neg", 0x7c0000d0},     {"cntlzw", 0x7c000034},  {"srawi", 0x7c000670},
      {"rldicl", 0x78000000},  {"rldcl", 0x78000010},   {"sradi", 0x7c000674},
      {"fmadd", 0xfc00003a},   {"fmul", 0xfc000032},    {"fsqrts", 0xec00002c},
      {"mtfsf", 0xfc00058e},   {"mffs", 0xfc00048e},    {"vaddubm", 0x10000000},
      {"vcmpequb.", 0x10000406}, {"vperm", 0x1000002b}, {"vspltisw", 0x1000038c},
      {"ld", 0xe8000000},      {"stdu", 0xf8000001},    {"lwa", 0xe8000002},
      {"bdnz", 0x42000000},    {"bdz", 0x42400000},     {"beq", 0x41820000},
      {"bne", 0x40820000},     {"bl", 0x48000001},      {"bla", 0x48000003},
  };
  // clang-format on
  for (const Case& c : cases) {
    const powerpc_opcode* row = find(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->opcode, c.opcode) << c.name;
  }
  // The second mfdec row is the PowerPC/601 one, at SPR 22.
  const powerpc_opcode* ppc_dec = find("mfdec", 1);
  ASSERT_NE(ppc_dec, nullptr);
  // The low five bits of the SPR number start at bit 16, so SPR 22 adds 0x160000, where the first
  // mfdec row, 0x7c0602a6, has SPR 6.
  EXPECT_EQ(ppc_dec->opcode, 0x7c1602a6u);
  EXPECT_EQ(ppc_dec->flags, PPC_CPU_PPC | PPC_CPU_601);
}

// A name may have two rows at most, and the names that do are listed, so a row pasted in twice is
// caught here.
TEST(PowerpcOpcodes, OnlyFlagTwinsShareAName) {
  std::map<std::string, int> seen;
  for (int i = 0; i < powerpc_num_opcodes; ++i) ++seen[powerpc_opcodes[i].name];
  std::set<std::string> twins;
  for (const auto& [name, count] : seen) {
    if (count > 1) twins.insert(name);
    EXPECT_LE(count, 2) << name;
  }
  EXPECT_EQ(twins, (std::set<std::string>{"cmp", "cmpi", "cmpl", "cmpli", "mfdec"}));
  // The twins are looked up by the same name, so differing flags are what lets a caller tell them
  // apart by processor.
  for (const char* name : {"cmp", "cmpi", "cmpl", "cmpli", "mfdec"})
    EXPECT_NE(find(name)->flags, find(name, 1)->flags) << name;
}

// Hint rows: in the B form the "-" and "+" rows share the plain row's opcode
// and mask (their displacement operands carry the hint); in the LR and CTR
// forms the y bit is in the mask and "+" sets it.
TEST(PowerpcOpcodes, HintRowsMatchTheirPlainRow) {
  // This is the lowest bit of the BO field, which starts at bit 21; it separates bltlr+ at
  // 0x4da00020 from the same word with BO 12, 0x4d800020.
  constexpr uint32_t y_bit = 0x00200000;
  int b_form = 0, xl_form = 0;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& row = powerpc_opcodes[i];
    std::string name = row.name;
    char hint = name.back();
    if (hint != '-' && hint != '+') continue;
    SCOPED_TRACE(name);
    const powerpc_opcode* plain = find(name.substr(0, name.size() - 1));
    ASSERT_NE(plain, nullptr);
    uint32_t primary = powerpc_primary(row.opcode);
    if (primary == 16) {
      ++b_form;
      EXPECT_EQ(row.opcode, plain->opcode);
      EXPECT_EQ(row.mask, plain->mask);
      EXPECT_EQ(row.mask & y_bit, 0u);
      // With equal opcode and mask, a plain row standing first would take the word before the hint
      // rows were tried. The hint row's displacement operand must refuse words that do not carry
      // its hint, so that the search goes on to the plain row. Both pointers are into one table,
      // so comparing them compares positions.
      EXPECT_LT(&row, plain);  // hint rows must be tried first
      // The displacement follows the condition operands: it is second after CR or BI, third after
      // BOE and BI, and first in rows such as bdnz- that take no condition.
      uint8_t bd = row.operands[0] == CR || row.operands[0] == BI ? row.operands[1]
                   : row.operands[0] == BOE                       ? row.operands[2]
                                                                  : row.operands[0];
      if (hint == '-')
        EXPECT_TRUE(bd == BDM || bd == BDMA);
      else
        EXPECT_TRUE(bd == BDP || bd == BDPA);
    } else {
      ASSERT_EQ(primary, 19u);
      ++xl_form;
      EXPECT_GT(&row, plain);
      EXPECT_NE(row.mask & y_bit, 0u);
      // The plain mask tells the two kinds apart. A mnemonic such as bltlr fixes the whole BO
      // field, y bit included, while bclr and bcctr take BO as an operand and leave y outside the
      // mask.
      if ((plain->mask & y_bit) != 0) {
        // BO fixed by the mnemonic: "+" adds the y bit to the plain opcode.
        EXPECT_EQ(row.opcode, plain->opcode | (hint == '+' ? y_bit : 0));
        EXPECT_EQ(row.mask, plain->mask);
      } else {
        // bclr/bcctr: the plain row leaves BO open, the hint rows fix only y.
        EXPECT_EQ(row.opcode & ~y_bit, plain->opcode);
        // For bclr+ this gives the opcode 0x4c200020, and its mask 0xfc20ffff is the plain
        // 0xfc00ffff with the y bit added.
        EXPECT_EQ(row.opcode & y_bit, hint == '+' ? y_bit : 0);
        EXPECT_EQ(row.mask, plain->mask | y_bit);
        EXPECT_EQ(row.operands[0], BOE);
      }
    }
    EXPECT_EQ(row.flags, PPC_CPU_PPC | PPC_CPU_ANY);
  }
  // The totals make sure that hint rows were really found in both forms; a loop that met none
  // would otherwise pass.
  EXPECT_EQ(b_form, 168);
  EXPECT_EQ(xl_form, 144);
}

// Rc=1 and OE=1 rows differ from their plain row in the one bit (Rc is bit 10
// in the AltiVec compare form).
TEST(PowerpcOpcodes, RecordAndOverflowRowsMatchTheirPlainRow) {
  int record = 0, overflow = 0;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& row = powerpc_opcodes[i];
    std::string name = row.name;
    uint32_t primary = powerpc_primary(row.opcode);
    // Looks for the plain row under the base name and compares everything but the one bit. Primary
    // and mask must agree as well, which passes over a row that has the right name but another
    // form.
    auto check = [&](const std::string& base, uint32_t bit, int& count) {
      const powerpc_opcode* plain = nullptr;
      for (int skip = 0; (plain = find(base, skip)) != nullptr; ++skip)
        if (powerpc_primary(plain->opcode) == primary && plain->mask == row.mask) break;
      // A final "." or "o" can simply belong to a name, so a missing partner is no failure here.
      // The totals at the end catch a pair that is lost.
      if (plain == nullptr) return;
      SCOPED_TRACE(name);
      EXPECT_EQ(row.opcode, plain->opcode | bit);
      EXPECT_EQ(plain->opcode & bit, 0u);
      EXPECT_EQ(row.flags, plain->flags);
      EXPECT_EQ(0, std::memcmp(row.operands, plain->operands, sizeof row.operands));
      ++count;
    };
    if (name.back() == '.') {
      std::string base = name.substr(0, name.size() - 1);
      // A name such as "addo." goes through check twice: against "addo" with bit 0, and against
      // "add." with 0x400. For primary 4 the record bit is 0x400, which makes vcmpequb.
      // 0x10000406.
      check(base, primary == 4 ? 0x400 : 1, record);
      if (primary == 31 && base.back() == 'o')
        check(base.substr(0, base.size() - 1) + ".", 0x400, overflow);
    } else if (name.back() == 'o' && primary == 31 &&
               (row.mask == 0xfc0007ff || row.mask == 0xfc00ffff)) {
      // The two masks admitted are the form with three open register fields, 0xfc0007ff, and the
      // form that also fixes the RB field, 0xfc00ffff. For addo the base is add, and 0x7c000214 |
      // 0x400 = 0x7c000614.
      check(name.substr(0, name.size() - 1), 0x400, overflow);
    }
  }
  // Every Rc=1 row but andi. and its kin, stwcx., stdcx. and the addic. group.
  EXPECT_EQ(record, 201);
  EXPECT_EQ(overflow, 70);
}

// Names that share an SPR have equal opcodes, so a search from the start prints whichever comes
// first: 0x7c7cfaa6 prints as mfpbl1 and not as mfthrm1. Swapping such rows would change the
// disassembly.
TEST(PowerpcOpcodes, SharedSprNumbersPrintTheFirstName) {
  // Where two names share an SPR, the first name's rows come first in both groups.
  for (auto [first, second] :
       {std::pair{"iccr", "ictc"}, {"pbl1", "thrm1"}, {"pbu1", "thrm2"}, {"pbl2", "thrm3"}}) {
    for (std::string move : {"mf", "mt"}) {
      int a = index_of(move + first), b = index_of(move + second);
      // A missing name gives -1, which would pass the order check and then index before the table,
      // so both lookups must succeed first.
      ASSERT_GE(a, 0) << move << first;
      ASSERT_GE(b, 0) << move << second;
      EXPECT_LT(a, b) << move << first;
      EXPECT_EQ(powerpc_opcodes[a].opcode, powerpc_opcodes[b].opcode) << move << first;
    }
  }
  // Read-only and write-only registers have only one direction.
  for (const char* name : {"mtpvr", "mtdear", "mtic_cst", "mtmd_dbram1", "mftbl"})
    EXPECT_EQ(find(name), nullptr) << name;
  for (const char* name : {"mfpvr", "mfdear", "mfic_cst", "mfmd_dbram1", "mttbl", "mttbu"})
    EXPECT_NE(find(name), nullptr) << name;
}

// Checks that each macro can be expanded: its target is in the opcode table, and its format uses
// exactly the operands it declares.
TEST(PowerpcMacros, RowsAndPatterns) {
  std::set<std::string> names;
  for (int i = 0; i < powerpc_num_macros; ++i) {
    const powerpc_macro& m = powerpc_macros[i];
    SCOPED_TRACE(m.name);
    // insert reports false for a name already in the set, so a duplicate macro fails here.
    EXPECT_TRUE(names.insert(m.name).second);
    EXPECT_TRUE(m.operands == 3 || m.operands == 4);
    std::string_view format = m.format;
    // The expansion names an instruction of the opcode table and uses every
    // operand, and no other.
    std::string_view target = format.substr(0, format.find(' '));
    EXPECT_NE(find(target), nullptr);
    for (uint32_t k = 0; k < 4; ++k) {
      // A macro with three operands must have %0, %1 and %2 in its format and must not have %3.
      bool used = format.find("%" + std::to_string(k)) != std::string_view::npos;
      EXPECT_EQ(used, k < m.operands) << k;
    }
    // A macro with a name ending in "." expands to an Rc=1 instruction.
    EXPECT_EQ(std::string_view(m.name).back() == '.', target.back() == '.');
  }
  // Fixed positions pin the order of the table as well as the contents of the rows.
  EXPECT_STREQ(powerpc_macros[16].name, "extlwi");
  EXPECT_EQ(powerpc_macros[16].operands, 4u);
  EXPECT_EQ(powerpc_macros[16].flags, 0xc1u);
  // With operands 3,4,8,16 this expands to rlwinm 3,4,16,0,(8)-1: rotate left by 16 and keep bits
  // 0 to 7, which are the 8 bits asked for.
  EXPECT_STREQ(powerpc_macros[16].format, "rlwinm %0,%1,%3,0,(%2)-1");
  EXPECT_STREQ(powerpc_macros[27].name, "sli");
  EXPECT_EQ(powerpc_macros[27].flags, 0xe2u);
  // The parentheses keep an operand that is an expression whole: for 2+1 the mask end is 31-(2+1)
  // = 28, while without them it would come out as 30.
  EXPECT_STREQ(powerpc_macros[27].format, "rlinm %0,%1,%2,0,31-(%2)");
  EXPECT_STREQ(powerpc_macros[0].name, "extldi");
  EXPECT_EQ(powerpc_macros[0].flags, 0x91u);
  EXPECT_STREQ(powerpc_macros[37].name, "clrlslwi.");
}

}  // namespace

namespace {

// The row the printer chooses for a word: the first of the word's primary
// whose mask and processor flags fit and whose operand extract routines all
// accept the word.
const char* chosen_row(uint32_t word, uint32_t dialect) {
  uint32_t primary = powerpc_primary(word);
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& row = powerpc_opcodes[i];
    uint32_t row_primary = powerpc_primary(row.opcode);
    if (row_primary < primary) continue;
    // Stopping here depends on the order by primary. It also means the vrsave rows at the end are
    // not reached for a word of primary 31, so 0x7c0042a6 comes out as mfspr.
    if (row_primary > primary) break;
    if ((word & row.mask) != row.opcode || (row.flags & dialect) == 0) continue;
    // The operand routines share this one flag, and a single refusal drops the row and lets the
    // search go on. The extracted values themselves are not needed.
    int invalid = 0;
    for (uint8_t index : row.operands) {
      if (index == 0) break;
      // An operand without an extract routine is a plain field and takes any value.
      if (powerpc_operands[index].extract != nullptr)
        powerpc_operands[index].extract(word, &invalid);
    }
    if (invalid == 0) return row.name;
  }
  return nullptr;
}

// Each word is one where several rows could fit, or none, so it tests the order of rows together
// with the operand checks. 0x7c832378 has 4 in both RS and RB and prints as mr; 0x7c832b78 has 5
// in RB, which the RBS operand refuses, and falls through to or.
TEST(PowerpcOpcodes, RowOrderChoosesTheExpectedMnemonic) {
  constexpr uint32_t ppc = 0x221;  // PowerPC, 601, AltiVec
  // The same word can have another name here: 0x4e800020 is blr for PowerPC and br for POWER.
  constexpr uint32_t power = 0x2;
  struct Case {
    uint32_t word;
    uint32_t dialect;
    const char* name;  // null: no row, printed as a .long
    // clang-format off
  } cases[] = {
      {0x4182000c, ppc, "beq"},       {0x4186fff0, ppc, "beq"},
      {0x41a00010, ppc, "blt+"},      {0x41a0fff0, ppc, "blt-"},
      {0x41800010, ppc, "blt"},       {0x4220fff8, ppc, "bdnz-"},
      {0x4200fff8, ppc, "bdnz"},      {0x40000010, ppc, "bdnzf"},
      {0x41000010, ppc, "bdnzt"},     {0x42800010, ppc, "bc"},   // BO 20 has no mnemonic here
      {0x4e800020, ppc, "blr"},       {0x4e800020, power, "br"},
      {0x4d820020, ppc, "beqlr"},     {0x4da00020, ppc, "bltlr+"},
      {0x4c200020, ppc, "bdnzflr+"},  {0x4c000020, ppc, "bdnzflr"},
      {0x4e800420, ppc, "bctr"},      {0x4c800420, ppc, "bgectr"},
      {0x4fe00020, ppc, nullptr},     // BO 31: the BO operand refuses it
      {0x3863fffc, ppc, "addi"},      {0x38600000, ppc, "li"},
      {0x38600000, power, "lil"},     {0x3c60ffff, ppc, "lis"},
      {0x60000000, ppc, "nop"},       {0x60630001, ppc, "ori"},
      {0x7c832378, ppc, "mr"},        {0x7c832b78, ppc, "or"},
      {0x7c6318f8, ppc, "not"},       {0x4c421042, ppc, "crnot"},
      {0x4c421182, ppc, "crclr"},     {0x4c421242, ppc, "crset"},
      {0x5463103a, ppc, "rlwinm"},    {0x5463103e, ppc, "rotlwi"},
      {0x5463007e, ppc, "clrlwi"},    {0x7c7043a6, ppc, "mtsprg"},
      {0x7c0042a6, ppc, "mfspr"},     {0x7c0043a6, ppc, "mtspr"},
      {0x7c6802a6, ppc, "mflr"},      {0x7c1602a6, ppc, "mfdec"},
      {0x7c0602a6, ppc, "mfspr"},     {0x7c0602a6, power, "mfdec"},
      {0x7c7bfaa6, ppc, "mficcr"},    {0x7c7cfaa6, ppc, "mfpbl1"},
      {0x7c6c42e6, ppc, "mftb"},      {0x7c6d42e6, ppc, "mftbu"},
      {0x7c6000a6, ppc, "mfmsr"},     {0x7fe00008, ppc, "trap"},
      {0x7c832008, ppc, "tweq"},      {0x7c032000, ppc, "cmpw"},
      {0x7c232000, ppc, "cmpd"},      {0x7c032000, power, "cmp"},
      {0x7c6300d0, ppc, "neg"},       {0x7c632214, ppc, "add"},
      {0x7c632215, ppc, "add."},      {0x7c632614, ppc, "addo"},
      {0x7c632050, ppc, "subf"},      {0x7c632010, ppc, "subfc"},
      {0x7c632010, power, "sf"},      {0x7c0004ac, ppc, "sync"},
      {0x10000604, ppc, "mfvscr"},    {0x10000406, ppc, "vcmpequb."},
      {0x7e00066c, ppc, "dssall"},    {0x7c00066c, ppc, "dss"},
      {0x78630020, ppc, "clrldi"},    {0x78631000, ppc, "rotldi"},
      {0x7863f020, ppc, "rldicl"},    {0xfc601028, ppc, "fsub"},
      {0xfc601028, power, "fs"},      {0x80610008, ppc, "lwz"},
      {0x00000000, ppc, nullptr},     {0x7c0000a8, power, nullptr},  // ldarx: 64-bit only
      {0x38000004, ppc, "li"},        // subi never prints: its NSI refuses every word
  };
  // clang-format on
  for (const Case& c : cases) {
    const char* got = chosen_row(c.word, c.dialect);
    // EXPECT_STREQ takes two null pointers as equal, which is how the words without a row pass.
    // std::hex stays in force, so the dialect is printed in hex too.
    EXPECT_STREQ(got, c.name) << std::hex << c.word << " dialect " << c.dialect;
  }
}

}  // namespace
