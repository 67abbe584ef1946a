// record_arena: zeroed records on their own lines, made one after another in
// a block, and blocks given back when their last record is.
#include "support/record_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using namespace support;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEachAlone = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kEachAlone = true;
#else
constexpr bool kEachAlone = false;
#endif
#else
constexpr bool kEachAlone = false;
#endif

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

TEST(RecordArena, RecordsAreZeroedDistinctAndKeepTheirContents) {
  record_arena arena(200);
  std::vector<unsigned char*> records;
  // Enough for several blocks; a record given back is made again zeroed.
  for (int i = 0; i < 5000; ++i) {
    auto* r = static_cast<unsigned char*>(arena.allocate());
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(r[k], 0) << "record " << i;
    std::memset(r, i % 251 + 1, 200);
    records.push_back(r);
  }
  EXPECT_EQ(std::set<unsigned char*>(records.begin(), records.end()).size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    for (int k = 0; k < 200; ++k) ASSERT_EQ(records[i][k], i % 251 + 1) << "record " << i;
  for (std::size_t i = 0; i < records.size(); i += 2) arena.release(records[i]);
  for (int i = 0; i < 100; ++i) {
    auto* r = static_cast<unsigned char*>(arena.allocate());
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(r[k], 0);
    records.push_back(r);
  }
  for (std::size_t i = 1; i < 5000; i += 2)
    for (int k = 0; k < 200; ++k) ASSERT_EQ(records[i][k], i % 251 + 1) << "record " << i;
  for (std::size_t i = 1; i < 5000; i += 2) arena.release(records[i]);
  for (std::size_t i = 5000; i < records.size(); ++i) arena.release(records[i]);
  arena.release(nullptr);
}

TEST(RecordArena, RecordsMadeInTurnLieTogetherOnTheirOwnLines) {
  if (kEachAlone) GTEST_SKIP() << "each record is a block of its own under the sanitizer";
  record_arena arena(208);
  void* first = arena.allocate();
  void* second = arena.allocate();
  EXPECT_EQ(addr(first) % record_arena::kLine, 0u);
  EXPECT_EQ(addr(second) - addr(first), 256u);
  arena.release(first);
  arena.release(second);
}

TEST(RecordArena, ABlockGoesBackWithItsLastRecordAndTheCurrentOneIsUsedAgain) {
  if (kEachAlone) GTEST_SKIP() << "each record is a block of its own under the sanitizer";
  record_arena arena(256);
  const std::size_t per_block = (record_arena::kBlockSize - record_arena::kHeaderSize) / 256;
  std::vector<void*> first_block, second_block;
  for (std::size_t i = 0; i < per_block; ++i) first_block.push_back(arena.allocate());
  EXPECT_EQ(arena.blocks(), 1u);
  second_block.push_back(arena.allocate());
  EXPECT_EQ(arena.blocks(), 2u);
  // A full block that is not the current one is freed with its last record.
  for (std::size_t i = 0; i + 1 < per_block; ++i) arena.release(first_block[i]);
  EXPECT_EQ(arena.blocks(), 2u);
  arena.release(first_block.back());
  EXPECT_EQ(arena.blocks(), 1u);
  // The current block, emptied, makes its records from its start again, and
  // zeroes what they held.
  std::memset(second_block[0], 0xff, 256);
  arena.release(second_block[0]);
  EXPECT_EQ(arena.blocks(), 1u);
  auto* again = static_cast<unsigned char*>(arena.allocate());
  ASSERT_EQ(again, second_block[0]);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(again[k], 0) << k;
}

TEST(RecordArena, ARecordLargerThanABlockAllowsIsRefused) {
  record_arena arena(record_arena::kLargest + 1);
  EXPECT_EQ(arena.allocate(), nullptr);
  EXPECT_EQ(arena.blocks(), 0u);
}
