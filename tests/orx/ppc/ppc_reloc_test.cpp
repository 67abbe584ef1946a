// The PowerPC relocation table, its lookups and special functions, applying
// the branch and @ha kinds at their limits, and the e_flags rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orx/elfcode/elf.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

// The expected contents of one descriptor, kept as a second copy of the table so that an
// accidental edit to the real one shows up. Fields that have the same value in every row (bitpos,
// partial_inplace, src_mask) have no column here; EveryRowInOrder compares them with constants.
struct row_want {
  unsigned type;
  const char* name;
  // A size code, not a byte count. Halfword fields have 1, while a 16-bit field inside a full
  // instruction word, such as that of R_PPC_ADDR14, has 2.
  int size;
  // Counts the bits of the value before masking: R_PPC_ADDR24 has 26, although its mask 0x3fffffc
  // stores 24 of them, because the low two bits of a branch target are not kept.
  unsigned bits;
  bool pcrel;
  unsigned shift;
  orx_overflow_rule ovf;
  bool ha;  // special function: ppc_elf_addr16_ha_reloc, else orx_elf_generic_reloc
  // The bits of the field that the relocation may change. Rows with 0, such as R_PPC_COPY and
  // R_PPC_JMP_SLOT, change none.
  uint32_t dst_mask;
  // Equals pcrel in every row but R_PPC_EMB_RELSDA, which is pc-relative with this flag off.
  bool pcrel_offset;
};

// Short names for the ovf column, so that each row fits on one line.
constexpr orx_overflow_rule N = orx_overflow_ignore, B = orx_overflow_bitfield,
                            S = orx_overflow_signed;

// clang-format off
const row_want rows[] = {
  {0, "R_PPC_NONE", 2, 32, false, 0, B, false, 0, false},
  {1, "R_PPC_ADDR32", 2, 32, false, 0, B, false, 0xffffffff, false},
  {2, "R_PPC_ADDR24", 2, 26, false, 0, B, false, 0x3fffffc, false},
  {3, "R_PPC_ADDR16", 1, 16, false, 0, B, false, 0xffff, false},
  {4, "R_PPC_ADDR16_LO", 1, 16, false, 0, N, false, 0xffff, false},
  {5, "R_PPC_ADDR16_HI", 1, 16, false, 16, N, false, 0xffff, false},
  {6, "R_PPC_ADDR16_HA", 1, 16, false, 16, N, true, 0xffff, false},
  {7, "R_PPC_ADDR14", 2, 16, false, 0, B, false, 0xfffc, false},
  {8, "R_PPC_ADDR14_BRTAKEN", 2, 16, false, 0, B, false, 0xfffc, false},
  {9, "R_PPC_ADDR14_BRNTAKEN", 2, 16, false, 0, B, false, 0xfffc, false},
  {10, "R_PPC_REL24", 2, 26, true, 0, S, false, 0x3fffffc, true},
  {11, "R_PPC_REL14", 2, 16, true, 0, S, false, 0xfffc, true},
  {12, "R_PPC_REL14_BRTAKEN", 2, 16, true, 0, S, false, 0xfffc, true},
  {13, "R_PPC_REL14_BRNTAKEN", 2, 16, true, 0, S, false, 0xfffc, true},
  {14, "R_PPC_GOT16", 1, 16, false, 0, S, false, 0xffff, false},
  {15, "R_PPC_GOT16_LO", 1, 16, false, 0, B, false, 0xffff, false},
  {16, "R_PPC_GOT16_HI", 1, 16, false, 16, B, false, 0xffff, false},
  {17, "R_PPC_GOT16_HA", 1, 16, false, 16, B, true, 0xffff, false},
  {18, "R_PPC_PLTREL24", 2, 26, true, 0, S, false, 0x3fffffc, true},
  {19, "R_PPC_COPY", 2, 32, false, 0, B, false, 0, false},
  {20, "R_PPC_GLOB_DAT", 2, 32, false, 0, B, false, 0xffffffff, false},
  {21, "R_PPC_JMP_SLOT", 2, 32, false, 0, B, false, 0, false},
  {22, "R_PPC_RELATIVE", 2, 32, false, 0, B, false, 0xffffffff, false},
  {23, "R_PPC_LOCAL24PC", 2, 26, true, 0, S, false, 0x3fffffc, true},
  {24, "R_PPC_UADDR32", 2, 32, false, 0, B, false, 0xffffffff, false},
  {25, "R_PPC_UADDR16", 1, 16, false, 0, B, false, 0xffff, false},
  {26, "R_PPC_REL32", 2, 32, true, 0, B, false, 0xffffffff, true},
  {27, "R_PPC_PLT32", 2, 32, false, 0, B, false, 0, false},
  {28, "R_PPC_PLTREL32", 2, 32, true, 0, B, false, 0, true},
  {29, "R_PPC_PLT16_LO", 1, 16, false, 0, B, false, 0xffff, false},
  {30, "R_PPC_PLT16_HI", 1, 16, false, 16, B, false, 0xffff, false},
  {31, "R_PPC_PLT16_HA", 1, 16, false, 16, B, false, 0xffff, false},
  {32, "R_PPC_SDAREL16", 1, 16, false, 0, S, false, 0xffff, false},
  {33, "R_PPC_SECTOFF", 2, 32, false, 0, B, false, 0xffffffff, false},
  {34, "R_PPC_SECTOFF_LO", 1, 16, false, 0, B, false, 0xffff, false},
  {35, "R_PPC_SECTOFF_HI", 1, 16, false, 16, B, false, 0xffff, false},
  {36, "R_PPC_SECTOFF_HA", 1, 16, false, 16, B, false, 0xffff, false},
  {101, "R_PPC_EMB_NADDR32", 2, 32, false, 0, B, false, 0xffffffff, false},
  {102, "R_PPC_EMB_NADDR16", 1, 16, false, 0, B, false, 0xffff, false},
  {103, "R_PPC_EMB_ADDR16_LO", 1, 16, false, 0, N, false, 0xffff, false},
  {104, "R_PPC_EMB_NADDR16_HI", 1, 16, false, 16, N, false, 0xffff, false},
  {105, "R_PPC_EMB_NADDR16_HA", 1, 16, false, 16, N, false, 0xffff, false},
  {106, "R_PPC_EMB_SDAI16", 1, 16, false, 0, B, false, 0xffff, false},
  {107, "R_PPC_EMB_SDA2I16", 1, 16, false, 0, B, false, 0xffff, false},
  {108, "R_PPC_EMB_SDA2REL", 1, 16, false, 0, S, false, 0xffff, false},
  {109, "R_PPC_EMB_SDA21", 2, 16, false, 0, S, false, 0xffff, false},
  {116, "R_PPC_EMB_RELSDA", 1, 16, true, 0, S, false, 0xffff, false},
  {255, "R_PPC_TOC16", 1, 16, false, 0, S, false, 0xffff, false},
  {200, "R_PPC_VASTRO_DREL", 2, 32, false, 0, B, false, 0xffffffff, false},
  {201, "R_PPC_VASTRO_DREL_LO", 1, 16, false, 0, N, false, 0xffff, false},
  {202, "R_PPC_VASTRO_DREL_HI", 1, 16, false, 16, N, false, 0xffff, false},
  {203, "R_PPC_VASTRO_DREL_HA", 1, 16, false, 16, N, false, 0xffff, false},
};
// clang-format on

const orx_howto* howto_of(unsigned type) {
  // Looks a descriptor up the way an ELF reader does, from r_info. The relocation starts zeroed,
  // and the type is passed on unmasked, so a caller can also set bits above the low 8. The result
  // is null for a type without a row, so callers that dereference it must pass a type that has
  // one.
  orx_reloc r{};
  elf_internal_rela rela{0, type, 0};
  ppc_elf_info_to_howto(nullptr, &r, &rela);
  return r.howto;
}

// Compares by position, so a new descriptor must go in at the same index in both arrays. The order
// is not strictly numeric: type 255 stands before types 200 to 203.
TEST(PpcRelocTable, EveryRowInOrder) {
  // The loop indexes both arrays with one bound, so a difference in length has to stop the build
  // rather than read past the end of one.
  static_assert(sizeof rows / sizeof rows[0] == ppc_elf_howto_count);
  for (int i = 0; i < ppc_elf_howto_count; ++i) {
    const row_want& w = rows[i];
    const orx_howto& h = ppc_elf_howto_raw[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(h.type, w.type);
    EXPECT_STREQ(h.name, w.name);
    EXPECT_EQ(h.size, w.size);
    EXPECT_EQ(h.bitsize, w.bits);
    EXPECT_EQ(h.pc_relative, w.pcrel);
    EXPECT_EQ(h.rightshift, w.shift);
    EXPECT_EQ(h.overflow, w.ovf);
    // Compares function addresses, so a wrapper with the same behaviour would still fail.
    EXPECT_EQ(h.special_function, w.ha ? ppc_elf_addr16_ha_reloc : orx_elf_generic_reloc);
    EXPECT_EQ(h.dst_mask, w.dst_mask);
    EXPECT_EQ(h.pcrel_offset, w.pcrel_offset);
    EXPECT_EQ(h.bitpos, 0u);
    EXPECT_FALSE(h.partial_inplace);
    EXPECT_EQ(h.src_mask, 0u);
    // Compares addresses, not contents: the lookup by type must lead to this very entry of the raw
    // table. Two rows with the same type number would fail here, since one type can lead to one
    // entry at most.
    EXPECT_EQ(howto_of(w.type), &h);
  }
}

TEST(PpcRelocTable, FilledOnFirstLookupOfEitherKind) {
  // Puts the lookup table back into its empty state, whatever tests ran earlier in the same
  // process.
  for (auto& entry : ppc_elf_howto_table) entry = nullptr;
  EXPECT_EQ(howto_of(R_PPC_REL24)->type, 10u);
  // The lookup above has filled the table again. Without a second clearing, the next line would
  // pass even if the lookup by generic code relied on the other one to fill it.
  for (auto& entry : ppc_elf_howto_table) entry = nullptr;
  EXPECT_EQ(ppc_elf_reloc_type_lookup(nullptr, ORX_RELOC_16)->type, 3u);
}

// Walks all 256 values that the 8-bit type can take, so gaps such as 37 to 100 and 110 to 115 are
// checked as well as the rows.
TEST(PpcRelocTable, TypesWithoutRowsAreNull) {
  int rows_found = 0;
  for (unsigned type = 0; type < 256; ++type) {
    // The ranges give 37 + 9 + 1 + 4 + 1 = 52 types. They must be changed together with the table
    // when a row is added.
    bool has_row = type <= 36 || (type >= 101 && type <= 109) || type == 116 ||
                   (type >= 200 && type <= 203) || type == 255;
    EXPECT_EQ(howto_of(type) != nullptr, has_row) << type;
    rows_found += has_row;
  }
  // Ties the ranges above to the table's length, so that a range and the lookup cannot both miss
  // the same row unnoticed.
  EXPECT_EQ(rows_found, ppc_elf_howto_count);
  // Only the low 8 bits of r_info name the type.
  EXPECT_EQ(howto_of((5u << 8) | R_PPC_ADDR32)->type, 1u);
}

// A sample of the mapping from generic codes to PowerPC types. Having a row is not enough to be
// found this way: types 21 and 22 are in the table, yet ORX_RELOC_PPC_JMP_SLOT and
// ORX_RELOC_PPC_RELATIVE give null.
TEST(PpcRelocTable, GenericCodes) {
  struct {
    orx_reloc_code code;
    int type;  // -1: no descriptor
    // clang-format off
  } cases[] = {
      {ORX_RELOC_32, 1},           {ORX_RELOC_CTOR, 1},
      {ORX_RELOC_16, 3},           {ORX_RELOC_32_PCREL, 26},
      {ORX_RELOC_HI16_S, 6},       {ORX_RELOC_LO16, 4},
      {ORX_RELOC_PPC_B26, 10},     {ORX_RELOC_PPC_BA26, 2},
      {ORX_RELOC_PPC_B16_BRTAKEN, 12}, {ORX_RELOC_PPC_BA16_BRNTAKEN, 9},
      {ORX_RELOC_PPC_TOC16, 255},  {ORX_RELOC_GPREL16, 32},
      {ORX_RELOC_HI16_S_GOTOFF, 17}, {ORX_RELOC_PPC_EMB_SDA21, 109},
      {ORX_RELOC_PPC_EMB_RELSDA, 116}, {ORX_RELOC_PPC_VASTRO_DREL_HA, 203},
      {ORX_RELOC_PPC_EMB_MRKREF, -1},  // type 110 has no row
      {ORX_RELOC_PPC_JMP_SLOT, -1},    {ORX_RELOC_PPC_RELATIVE, -1},
      {ORX_RELOC_8, -1},               {ORX_RELOC_ARM_PCREL_BRANCH, -1},
      {ORX_RELOC_UNUSED, -1},
  };
  // clang-format on
  for (const auto& c : cases) {
    const orx_howto* h = ppc_elf_reloc_type_lookup(nullptr, c.code);
    if (c.type < 0) {
      EXPECT_EQ(h, nullptr) << c.code;
    } else {
      // The null test comes first, so a missing descriptor is reported as a failure with its code
      // instead of crashing the test.
      EXPECT_TRUE(h != nullptr && h->type == static_cast<unsigned>(c.type)) << c.code;
    }
  }
}

// A section at 0x1000 of its output section, holding instructions.
struct code_buffer {
  orx_section out{};
  orx_section in{};
  uint8_t bytes[8];
  // Puts the instruction at offset 4 behind a zero word. Its address is then 0x1004, so a
  // pc-relative result is right only if both the section's address and the offset within it are
  // subtracted.
  code_buffer(uint32_t insn) {
    out.vma = 0x1000;
    // Points into this same object, so a copied code_buffer would still refer to the out of the
    // original.
    in.output_section = &out;
    // Both sizes are 8, which leaves room for exactly one word at offset 4.
    in.raw_size = in.final_size = sizeof bytes;
    orx_putb32(0, bytes);
    orx_putb32(insn, bytes + 4);
  }
  // Reads back the word at offset 4, the one being relocated; the zero word before it is not
  // looked at.
  uint32_t word() const { return orx_getb32(bytes + 4); }
};

// Opens a new ELF object for writing in the test's directory. Returns null if either the open or
// the format change fails, so callers assert on the result before using it; they close the file
// themselves with orx_close_all_done.
orx_file* elf_output(const testlib::TempDir& dir, const char* name) {
  orx_file* file = orx_openw(dir.file(name).c_str(), "elf32-vastro");
  if (file != nullptr && !orx_set_format(file, orx_object)) return nullptr;
  return file;
}

// Tries the last word-aligned displacement that fits and the first that does not. A signed 26-bit
// field reaches from -0x2000000 to 0x1fffffc, a signed 16-bit one from -0x8000 to 0x7ffc.
TEST(PpcRelocApply, BranchDisplacementsAtTheirLimits) {
  testlib::TempDir dir;
  orx_file* file = elf_output(dir, "o");
  ASSERT_NE(file, nullptr);
  struct {
    unsigned type;
    uint32_t insn;
    // Measured from the branch instruction itself, not from the one after it.
    int32_t displacement;
    bool fits;
    // clang-format off
  } cases[] = {
      {R_PPC_REL24, 0x48000001, 0x1fffffc, true},
      {R_PPC_REL24, 0x48000001, 0x2000000, false},
      {R_PPC_REL24, 0x48000001, -0x2000000, true},
      {R_PPC_REL24, 0x48000001, -0x2000004, false},
      // The branch-prediction bit 0x200000 lies outside the field and stays.
      {R_PPC_REL14_BRTAKEN, 0x41a20000, 0x7ffc, true},
      {R_PPC_REL14_BRTAKEN, 0x41a20000, 0x8000, false},
      {R_PPC_REL14_BRNTAKEN, 0x41820000, -0x8000, true},
      {R_PPC_REL14_BRNTAKEN, 0x41820000, -0x8004, false},
      {R_PPC_REL14, 0x40820000, -4, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    code_buffer buf(c.insn);
    const orx_howto* h = howto_of(c.type);
    // The sum is taken in 32 bits, so negative displacements wrap: -0x2000000 gives the target
    // 0xfe001004, and subtracting the place 0x1004 yields the displacement again.
    orx_vma target = 0x1000 + 4 + static_cast<uint32_t>(c.displacement);
    orx_reloc_status st = _orx_final_link_relocate(h, file, &buf.in, buf.bytes, 4, target, 0);
    SCOPED_TRACE(std::string(h->name) + " " + std::to_string(c.displacement));
    EXPECT_EQ(st, c.fits ? orx_reloc_ok : orx_reloc_overflow);
    if (c.fits) {
      // An OR is enough because each instruction above has zeros in its displacement field. For
      // -4, 0x40820000 becomes 0x4082fffc; for 0x1fffffc, 0x48000001 becomes 0x49fffffd with its
      // low bit kept. After an overflow the word is not checked.
      EXPECT_EQ(buf.word(), c.insn | (static_cast<uint32_t>(c.displacement) & h->dst_mask));
    }
  }
  orx_close_all_done(file);
}

TEST(PpcRelocApply, HighAdjustedHalfCarriesFromTheLowHalf) {
  testlib::TempDir dir;
  orx_file* file = elf_output(dir, "o");
  ASSERT_NE(file, nullptr);
  // The linker adds 0x10000 when bit 15 is set, so that the sign-extended
  // low half added by the next instruction lands on the value.
  struct {
    uint32_t value;
    uint16_t high;
  } cases[] = {{0x12347fff, 0x1234},
               {0x12348000, 0x1235},
               {0x18000, 0x0002},
               {0xffff8000, 0x0000},
               {0x0000ffff, 0x0001}};
  for (const auto& c : cases) {
    // Filled with a pattern so that leftover bits would show: src_mask is 0, so the old contents
    // must not be added to the result.
    uint8_t field[2] = {0xaa, 0xaa};
    // The carry is added here because applying the howto only shifts right by 16. 0x12348000
    // becomes 0x12358000, whose high half is 0x1235; 0xffff8000 wraps to 0x8000 and gives 0.
    uint32_t adjusted = c.value + ((c.value & 0x8000) ? 0x10000 : 0);
    EXPECT_EQ(_orx_relocate_contents(howto_of(R_PPC_ADDR16_HA), file, adjusted, field),
              orx_reloc_ok);
    EXPECT_EQ(orx_getb16(field), c.high) << std::hex << c.value;
    int16_t low = static_cast<int16_t>(c.value & 0xffff);
    // Replays the instruction pair: for 0x12348000, 0x12350000 plus the sign-extended low half
    // 0xffff8000 wraps back to 0x12348000.
    EXPECT_EQ((uint32_t{c.high} << 16) + static_cast<uint32_t>(int32_t{low}), c.value);
  }
  orx_close_all_done(file);
}

// Calls the special functions directly. A non-null output file stands for a link that keeps
// relocations, a null one for a final link. The steps share r, whose address adds up from call to
// call, so their order matters.
TEST(PpcRelocSpecial, GenericAndHighAdjustedFunctions) {
  orx_symbol plain{};
  orx_symbol section_sym{};
  section_sym.flags = SYM_SECTION;
  orx_section in{};
  in.output_offset = 0x20;
  orx_file out_handle{};
  orx_reloc r{};
  r.howto = howto_of(R_PPC_ADDR32);

  // With an output file and an ordinary symbol the function does the whole job, which is to move
  // the address from 0 by the section's output_offset of 0x20.
  EXPECT_EQ(orx_elf_generic_reloc(nullptr, &r, &plain, nullptr, &in, &out_handle, nullptr),
            orx_reloc_ok);
  EXPECT_EQ(r.reloc_address, 0x20u);
  // A relocation against a section symbol is handed back to the caller with orx_reloc_continue,
  // even though there is an output file.
  EXPECT_EQ(orx_elf_generic_reloc(nullptr, &r, &section_sym, nullptr, &in, &out_handle, nullptr),
            orx_reloc_continue);
  EXPECT_EQ(orx_elf_generic_reloc(nullptr, &r, &plain, nullptr, &in, nullptr, nullptr),
            orx_reloc_continue);
  // Still 0x20, so neither of the calls that returned orx_reloc_continue moved the address.
  EXPECT_EQ(r.reloc_address, 0x20u);

  // In a final link the @ha relocation is passed on, never computed.
  orx_section out{};
  // Has a spare slot, so a relocation stored twice would land inside the array and show up in
  // reloc_count.
  orx_reloc* list[2] = {nullptr, nullptr};
  in.output_section = &out;
  // Resets the address to 0 for the second half of the test.
  r = {};
  r.howto = howto_of(R_PPC_ADDR16_HA);
  // Although it is refused, this call also moves the address, to 0x20; the next call brings it to
  // the 0x40 checked below.
  EXPECT_EQ(ppc_elf_addr16_ha_reloc(nullptr, &r, &plain, nullptr, &in, nullptr, nullptr),
            orx_reloc_notsupported);  // the output keeps no relocations
  out.out_relocs = list;
  EXPECT_EQ(ppc_elf_addr16_ha_reloc(nullptr, &r, &plain, nullptr, &in, nullptr, nullptr),
            orx_reloc_ok);
  EXPECT_EQ(out.reloc_count, 1u);
  EXPECT_EQ(list[0], &r);
  EXPECT_EQ(r.reloc_address, 0x40u);  // moved once per call
  EXPECT_EQ(ppc_elf_addr16_ha_reloc(nullptr, &r, &plain, nullptr, &in, &out_handle, nullptr),
            orx_reloc_ok);
  // With an output file given, the relocation is not added to the section's list a second time.
  EXPECT_EQ(out.reloc_count, 1u);
}

// Merges the flags of one input into an output with given old flags. Bit 0x10000 must agree on
// both sides, 0x8000 is dropped when only one side has it, 0x80000000 is taken over from the
// input, and any other difference is refused.
TEST(PpcFlags, MergeRules) {
  testlib::TempDir dir;
  struct {
    // Tells an output whose flags are 0 from one that has none yet. The first two cases differ
    // only in this: the first takes over 0x10000, the second refuses it.
    bool initialised;
    uint32_t old_flags, new_flags;
    bool ok;
    // The output's flags after the merge. A refused merge leaves them at old_flags.
    uint32_t result;
    const char* message;  // suffix after the input's name, or null
    // clang-format off
  } cases[] = {
      {false, 0, 0x10000, true, 0x10000, nullptr},
      {true, 0, 0x10000, false, 0,
       ": compiled with -mrelocatable and linked with modules compiled normally"},
      {true, 0x10000, 0, false, 0x10000,
       ": compiled normally and linked with modules compiled with -mrelocatable"},
      {true, 0, 0x8000, true, 0, nullptr},
      {true, 0x8000, 0, true, 0, nullptr},
      {true, 0x8000, 0x10000, true, 0, nullptr},
      {true, 0, 0x80000000, true, 0x80000000, nullptr},
      {true, 1, 2, false, 1,
       ": uses different e_flags (0x2) fields than previous modules (0x1)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Both files are opened anew for each case, because a merge changes the output's flags and its
    // flags_init.
    orx_file* in = elf_output(dir, "in");
    orx_file* out = elf_output(dir, "out");
    ASSERT_TRUE(in != nullptr && out != nullptr);
    elf_file_part(in)->elf_header.e_flags = c.new_flags;
    elf_file_part(out)->elf_header.e_flags = c.old_flags;
    elf_file_part(out)->flags_init = c.initialised;
    // Must exist before the merge, so that the message is collected here.
    message_capture messages;
    EXPECT_EQ(ppc_elf_merge_private_orx_data(in, out), c.ok);
    EXPECT_EQ(elf_file_part(out)->elf_header.e_flags, c.result);
    EXPECT_TRUE(elf_file_part(out)->flags_init);
    if (c.message != nullptr) {
      // An assertion rather than an expectation, since the next line reads the first element.
      ASSERT_EQ(messages.lines.size(), 1u);
      EXPECT_EQ(messages.lines[0], dir.file("in") + c.message);
      EXPECT_EQ(orx_get_error(), orx_error_bad_value);
    } else {
      EXPECT_TRUE(messages.lines.empty());
    }
    orx_close_all_done(in);
    orx_close_all_done(out);
  }
}

TEST(PpcFlags, ByteOrdersMustAgreeWhenBothAreKnown) {
  testlib::TempDir dir;
  orx_file* in = elf_output(dir, "in");
  orx_file* out = elf_output(dir, "out");
  ASSERT_TRUE(in != nullptr && out != nullptr);
  // Copies of the real target with single fields changed, so the shared one stays as it is for
  // other tests. They are static because the file keeps a pointer to them.
  static orx_target little = orx_elf32_vastro_vec;
  little.data_byte_order = orx_endian_little;
  static orx_target unordered = orx_elf32_vastro_vec;
  unordered.data_byte_order = orx_endian_unknown;
  unordered.flavour = orx_flavour_unknown;
  {
    // The inner block ends the capture before the merge that follows.
    message_capture messages;
    in->file_target = &little;
    EXPECT_FALSE(ppc_elf_merge_private_orx_data(in, out));
    EXPECT_EQ(orx_get_error(), orx_error_wrong_format);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0],
              dir.file("in") + ": compiled for a little endian system and target is big endian");
  }
  in->file_target = &unordered;  // raw binary input
  EXPECT_TRUE(ppc_elf_merge_private_orx_data(in, out));
  // Neither the refused merge nor the one that was skipped for its unknown byte order counts as
  // the output's first input.
  EXPECT_FALSE(elf_file_part(out)->flags_init);
  // Gives the file an unaltered target again before it is closed.
  in->file_target = &orx_elf32_vastro_vec;
  orx_close_all_done(in);
  orx_close_all_done(out);
}

// Chains the two calls: the flags set on a are the source of the copy, and b starts without any.
TEST(PpcFlags, SetAndCopyMarkTheFlagsInitialised) {
  testlib::TempDir dir;
  orx_file* a = elf_output(dir, "a");
  orx_file* b = elf_output(dir, "b");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_TRUE(ppc_elf_set_private_flags(a, 0x10000));
  EXPECT_TRUE(elf_file_part(a)->flags_init);
  EXPECT_TRUE(ppc_elf_copy_private_orx_data(a, b));
  EXPECT_EQ(elf_file_part(b)->elf_header.e_flags, 0x10000u);
  EXPECT_TRUE(elf_file_part(b)->flags_init);
  orx_close_all_done(a);
  orx_close_all_done(b);
}

TEST(PpcHooks, SectionHeaderFlagsAndExtraProgramHeaders) {
  elf_internal_shdr h{};
  h.sh_type = SHT_PROGBITS;
  orx_section s{};
  s.flags = SEC_EXCLUDE | SEC_SORT_ENTRIES;
  EXPECT_TRUE(ppc_elf_fake_sections(nullptr, &h, &s));
  // An exact comparison, possible because the header starts zeroed: SEC_SORT_ENTRIES must change
  // the type and add no header flag.
  EXPECT_EQ(h.sh_flags, SHF_EXCLUDE);
  EXPECT_EQ(h.sh_type, SHT_ORDERED);

  testlib::TempDir dir;
  orx_file* file = elf_output(dir, "o");
  ASSERT_NE(file, nullptr);
  // A file without any of the special sections needs no extra program headers.
  EXPECT_EQ(ppc_elf_additional_program_headers(file), 0);
  orx_make_section(file, ".interp");
  orx_section* sbss2 = orx_make_section(file, ".sbss2");
  orx_section* sbss0 = orx_make_section(file, ".PPC.EMB.sbss0");
  sbss2->flags = sbss0->flags = SEC_ALLOC | SEC_LOAD;
  sbss2->raw_size = 4;  // .PPC.EMB.sbss0 stays empty
  // One for .interp, which counts without flags or contents, and one for the loaded, non-empty
  // .sbss2. The empty section adds none, although its flags are the same.
  EXPECT_EQ(ppc_elf_additional_program_headers(file), 2);
  orx_close_all_done(file);
}

}  // namespace
