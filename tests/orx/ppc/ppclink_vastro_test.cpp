// The Vastro form of the output: section addresses, and the "ddrelocs" list
// of small-data words that point into the small-data block.
#include <gtest/gtest.h>

#include <vector>

#include "tests/orx/elf/elf_test_support.h"
#include "tests/orx/ppc/ppclink_fixture.h"

using namespace ppclink;

namespace {

TEST(PpcLinkVastro, SbssFollowsSdataAndEverythingElseIsAtZero) {
  link_fixture f;
  f.out[SDATA]->raw_size = 0x1234;
  f.out[SDATA]->alignment_power = 2;
  f.out[SBSS]->alignment_power = 3;
  for (orx_section* s : f.out) s->vma = s->lma = 0x5000;
  ppc_vastro_place_sections(f.output);
  EXPECT_EQ(f.out[SDATA]->raw_size, 0x1238u);
  EXPECT_EQ(f.out[SDATA]->alignment_power, 3u);
  EXPECT_EQ(f.out[SBSS]->vma, 0x1238u);
  EXPECT_EQ(f.out[SBSS]->lma, 0x1238u);
  for (slot s : {TEXT, DATA, SDATA, SDATA2}) {
    EXPECT_EQ(f.out[s]->vma, 0u) << f.out[s]->name;
    EXPECT_EQ(f.out[s]->lma, 0u) << f.out[s]->name;
  }
}

std::vector<uint32_t> words(const uint8_t* p, uint32_t size) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i + 4 <= size; i += 4) v.push_back(orx_getb32(p + i));
  return v;
}

TEST(PpcLinkVastro, DataToDataWordsAreListed) {
  link_fixture f;
  uint8_t* list = ppc_ddrelocs_alloc(f.output, 4);
  ASSERT_NE(list, nullptr);
  ppc_ddrelocs_start(list, 4);
  // .sdata sits at 0x20 of its output, .sbss at 8 of its own.
  EXPECT_TRUE(f.relocate(SDATA, {rela(0x8, 4, R_PPC_ADDR32, 0),      // into .sbss: listed
                                 rela(0xc, 1, R_PPC_ADDR32, 0),      // into .text: not
                                 rela(0x10, 3, R_PPC_ADDR32, 4)}));  // into .sdata: listed
  auto out = f.out_relocs(SDATA);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].r_info, elf32_r_info(4, R_PPC_ADDR32));
  EXPECT_EQ(out[0].r_addend, 8);
  EXPECT_EQ(out[2].r_addend, 0x24);
  EXPECT_EQ(ddr_count, 2u);
  EXPECT_EQ(ppc_ddrelocs_finish(list), 12u);
  EXPECT_EQ(words(list, 12), (std::vector<uint32_t>{2, 0x28, 0x30}));
}

TEST(PpcLinkVastro, EmptyListIsOneWordOfOnes) {
  link_fixture f;
  uint8_t* list = ppc_ddrelocs_alloc(f.output, 0);
  ASSERT_NE(list, nullptr);
  ppc_ddrelocs_start(list, 0);
  // Outside the small-data block nothing is listed.
  EXPECT_TRUE(f.relocate(DATA, {rela(0x0, 3, R_PPC_ADDR32, 0)}));
  EXPECT_EQ(f.out_relocs(DATA).size(), 1u);
  EXPECT_EQ(ppc_ddrelocs_finish(list), 4u);
  EXPECT_EQ(orx_getb32(list), 0xFFFFFFFFu);
}

TEST(PpcLinkVastro, ListNeverGrowsPastItsBound) {
  link_fixture f;
  uint8_t* list = ppc_ddrelocs_alloc(f.output, 1);
  ppc_ddrelocs_start(list, 1);
  elftest::message_capture messages;
  EXPECT_FALSE(f.relocate(SDATA, {rela(0x0, 4, R_PPC_ADDR32, 0), rela(0x4, 4, R_PPC_ADDR32, 0)}));
  EXPECT_EQ(ddr_count, 1u);
  EXPECT_EQ(messages.lines.size(), 1u);
  EXPECT_EQ(ppc_ddrelocs_finish(list), 8u);
  // A bound that a 32-bit section size cannot hold is refused.
  EXPECT_EQ(ppc_ddrelocs_alloc(f.output, uint64_t{1} << 30), nullptr);
}

// REL32 across output sections: with a list, pointers into data are refused
// unless the place is in "lnkdata".
TEST(PpcLinkVastro, Rel32AcrossSectionsWithTheList) {
  struct rel32_case {
    slot target;
    bool written;
  } cases[] = {{DATA, false}, {SBSS, false}, {TEXT, true}, {SDATA2, true}};
  for (const rel32_case& c : cases) {
    SCOPED_TRACE(c.target);
    link_fixture f;
    uint8_t* list = ppc_ddrelocs_alloc(f.output, 1);
    ppc_ddrelocs_start(list, 1);
    elftest::message_capture messages;
    EXPECT_EQ(f.relocate(SDATA, {rela(0x0, c.target + 1, R_PPC_REL32, 0)}), c.written);
    EXPECT_EQ(f.out_relocs(SDATA).size(), c.written ? 1u : 0u);
    EXPECT_EQ(messages.lines.size(), c.written ? 0u : 1u);
    EXPECT_EQ(ddr_count, 0u);
  }
}

}  // namespace
