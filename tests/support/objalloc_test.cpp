// objalloc: rounding, small and big chunks, and roll-back across both kinds.
#include "support/objalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace support;

namespace {

// The chunk list newest first: S for a small chunk, B for a big one.
std::string shape(const objalloc* o) {
  std::string s;
  for (const objalloc_chunk* c = o->chunks; c; c = c->next) s += c->current_ptr ? 'B' : 'S';
  return s;
}

char* alloc(objalloc* o, std::size_t n) { return static_cast<char*>(objalloc_alloc(o, n)); }

}  // namespace

TEST(Objalloc, RequestsAreRoundedToEightAndZeroIsDistinct) {
  objalloc* o = objalloc_create();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->current_space, OBJALLOC_CHUNK_SIZE - OBJALLOC_CHUNK_HEADER_SIZE);
  struct {
    std::size_t len, step;
  } cases[] = {{0, 8}, {0, 8}, {1, 8}, {8, 8}, {9, 16}, {17, 24}};
  char* prev = alloc(o, 1);
  for (auto [len, step] : cases) {
    char* p = alloc(o, len);
    // Each block's size shows as the distance to the one after it.
    char* next = alloc(o, 1);
    EXPECT_EQ(next - p, static_cast<std::ptrdiff_t>(step)) << "len " << len;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    EXPECT_NE(p, prev);
    prev = next;
  }
  objalloc_free(o);
}

TEST(Objalloc, WrappingLengthFailsAndPoolStaysUsable) {
  objalloc* o = objalloc_create();
  for (std::size_t len : {static_cast<std::size_t>(-1), static_cast<std::size_t>(-8),
                          static_cast<std::size_t>(-1) - OBJALLOC_CHUNK_HEADER_SIZE})
    EXPECT_EQ(_objalloc_alloc(o, len), nullptr) << len;
  EXPECT_EQ(shape(o), "S");
  EXPECT_NE(alloc(o, 16), nullptr);
  objalloc_free(o);
}

// Aligned blocks mixed with plain ones, across small chunks and in a big one:
// every aligned block starts on its boundary, and no two blocks overlap.
TEST(Objalloc, AlignedBlocksStartOnTheirBoundaryAndNeverOverlap) {
  objalloc* o = objalloc_create();
  std::vector<std::pair<char*, std::size_t>> blocks;
  for (int i = 0; i < 200; ++i) {
    std::size_t plain = 8 * (i % 5);
    if (plain != 0) blocks.push_back({alloc(o, plain), plain});
    std::size_t len = i == 100 ? 5000 : 128;
    auto* p = static_cast<char*>(objalloc_alloc_aligned(o, len, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << i;
    blocks.push_back({p, len});
  }
  for (auto& [p, len] : blocks) std::memset(p, 0xab, len);  // each block is the caller's whole
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t i = 1; i < blocks.size(); ++i)
    EXPECT_GE(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second) << i;
  EXPECT_EQ(objalloc_alloc_aligned(o, static_cast<std::size_t>(-1) - 16, 64), nullptr);
  objalloc_free(o);
}

TEST(Objalloc, BigRequestGetsOwnChunkAndSmallChunkStaysCurrent) {
  objalloc* o = objalloc_create();
  alloc(o, 3500);  // leaves 548 bytes
  char* next_free = o->current_ptr;
  char* big = alloc(o, 600);
  EXPECT_EQ(shape(o), "BS");
  EXPECT_EQ(o->chunks->current_ptr, next_free);
  EXPECT_EQ(alloc(o, 8), next_free);
  // Below the big threshold a request that does not fit opens a new small chunk.
  alloc(o, 200);
  alloc(o, 500);
  EXPECT_EQ(shape(o), "SBS");
  big[599] = 1;  // the big block is really that long
  objalloc_free(o);
}

// A pool whose chunks, newest first, are B3 S2 B2 B1 B0 S1, with x a block of
// S1 taken after B0 was made and before B1.
class ObjallocRollBack : public ::testing::Test {
 protected:
  void SetUp() override {
    o = objalloc_create();
    alloc(o, 3500);
    b0 = alloc(o, 600);
    x = alloc(o, 16);
    b1 = alloc(o, 1000);
    alloc(o, 600);
    alloc(o, 100);
    s2_block = alloc(o, 500);
    alloc(o, 3000);
    alloc(o, 800);
    alloc(o, 16);
    ASSERT_EQ(shape(o), "BSBBBS");
  }
  void TearDown() override { objalloc_free(o); }
  objalloc* o = nullptr;
  char *b0 = nullptr, *x = nullptr, *b1 = nullptr, *s2_block = nullptr;
};

TEST_F(ObjallocRollBack, ToOlderSmallChunkKeepsOnlyBigChunksMadeBefore) {
  objalloc_free_block(o, x);
  EXPECT_EQ(shape(o), "BS");
  EXPECT_EQ(o->chunks->current_ptr, x);  // B0, made while x was the next free byte
  EXPECT_EQ(alloc(o, 16), x);
  b0[599] = 1;  // still ours
}

TEST_F(ObjallocRollBack, ToBigChunkRestoresItsSavedNextFree) {
  objalloc_free_block(o, b1);
  EXPECT_EQ(shape(o), "BS");
  EXPECT_EQ(alloc(o, 16), x + 16);
  EXPECT_EQ(o->current_space, OBJALLOC_CHUNK_SIZE - OBJALLOC_CHUNK_HEADER_SIZE - 3504 - 16 - 16);
}

TEST_F(ObjallocRollBack, WithinNewestSmallChunk) {
  objalloc_free_block(o, s2_block);
  EXPECT_EQ(shape(o),
            "S"
            "BBBS");
  EXPECT_EQ(alloc(o, 8), s2_block);
  EXPECT_EQ(o->current_space, OBJALLOC_CHUNK_SIZE - OBJALLOC_CHUNK_HEADER_SIZE - 8);
}
