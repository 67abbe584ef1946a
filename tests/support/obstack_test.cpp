// obstack: growing and finishing objects, alignment, chunk moves and releases,
// freeing back, and allocation failure.
#include "support/obstack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace support;

namespace {

// An allocator that records what it is asked and can be told to fail.
struct Recorder {
  // Logged before the failure check, so refused requests are listed too.
  std::vector<std::size_t> sizes;
  // live is chunks handed out and not yet returned; freed only grows, which lets a test see a
  // release even when live is unchanged by a paired allocation.
  int live = 0, freed = 0;
  bool fail = false;
};
// The two functions below get no context argument, so they reach the running test's Recorder
// through this pointer.
Recorder* rec = nullptr;

void* rec_alloc(std::size_t n) {
  rec->sizes.push_back(n);
  if (rec->fail) return nullptr;
  ++rec->live;
  return std::malloc(n);
}
void rec_free(void* p) {
  --rec->live;
  ++rec->freed;
  std::free(p);
}

class Obstack : public ::testing::Test {
 protected:
  void SetUp() override { rec = &r; }
  // A test may already have released everything, which leaves h.chunk null; otherwise the whole
  // stack is freed here. Either way, a nonzero live count means a chunk leaked or was freed twice.
  void TearDown() override {
    if (h.chunk) obstack_free(&h, nullptr);
    EXPECT_EQ(r.live, 0);
    rec = nullptr;
  }
  // Zero for size or alignment selects the defaults, a 4072-byte chunk and 8-byte alignment. The
  // result is 1 on success and 0 when the first chunk cannot be had.
  int begin(long size = 0, int alignment = 0) {
    return _obstack_begin(&h, size, alignment, rec_alloc, rec_free);
  }
  Recorder r;
  support::obstack h{};  // qualified: <cstdio> declares a global struct obstack
};

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

TEST_F(Obstack, BeginDefaultsAndGrowFinish) {
  ASSERT_EQ(begin(), 1);
  EXPECT_EQ(r.sizes, std::vector<std::size_t>{4072});
  EXPECT_EQ(h.alignment_mask, 7);
  EXPECT_EQ(h.chunk_limit - reinterpret_cast<char*>(h.chunk), 4072);
  obstack_grow(&h, "ab", 2);
  obstack_1grow(&h, 'c');
  obstack_grow0(&h, "de", 2);
  // Two bytes, one byte, two bytes and the NUL added by grow0 make 6; finishing then rounds the
  // next start up to 8.
  EXPECT_EQ(obstack_object_size(&h), 6u);
  auto* s = static_cast<char*>(obstack_finish(&h));
  EXPECT_STREQ(s, "abcde");
  EXPECT_EQ(obstack_base(&h), s + 8);  // rounded up to the alignment
  EXPECT_EQ(_obstack_memory_used(&h), 4072u);
}

TEST_F(Obstack, FinishRoundsToAlignmentMask) {
  struct {
    int alignment;
    std::size_t size, step;
  } cases[] = {{1, 3, 3}, {2, 3, 4}, {4, 5, 8}, {8, 1, 8}, {8, 9, 16}, {16, 1, 16}};
  for (auto [alignment, size, step] : cases) {
    ASSERT_EQ(begin(0, alignment), 1);
    obstack_alloc(&h, 1);  // an address that is aligned for every case
    void* a = obstack_alloc(&h, size);
    void* b = obstack_alloc(&h, 1);
    EXPECT_EQ(addr(b) - addr(a), step) << alignment << " " << size;
    // Releases this round's chunk before begin sets up the same obstack again, which would
    // otherwise lose it.
    obstack_free(&h, nullptr);
  }
}

TEST_F(Obstack, FinishNearChunkEndStopsAtTheEnd) {
  ASSERT_EQ(begin(64), 1);
  std::size_t room = obstack_room(&h);
  // Leaves three bytes, fewer than the 8-byte alignment, so finishing must use up the chunk and
  // the next object starts with no room at all.
  obstack_blank(&h, room - 3);
  obstack_finish(&h);
  EXPECT_EQ(h.next_free, h.chunk_limit);
  EXPECT_EQ(h.object_base, h.chunk_limit);
}

TEST_F(Obstack, EmptyFinishReturnsNextStartAndSetsMaybeEmpty) {
  ASSERT_EQ(begin(), 1);
  void* empty = obstack_finish(&h);
  EXPECT_EQ(empty, obstack_base(&h));
  EXPECT_TRUE(h.flags & OBSTACK_MAYBE_EMPTY_OBJECT);
  // The empty object still points into the first chunk, so moving the next
  // object out must not release it.
  _obstack_chunk* first = h.chunk;
  // More than the 4072-byte chunk can hold, so the growing object has to move to a new one.
  obstack_blank(&h, 5000);
  EXPECT_EQ(h.chunk->prev, first);
  EXPECT_EQ(r.freed, 0);
  EXPECT_FALSE(h.flags & OBSTACK_MAYBE_EMPTY_OBJECT);
}

TEST_F(Obstack, OutgrownObjectMovesAndLoneObjectReleasesOldChunk) {
  ASSERT_EQ(begin(1024), 1);
  std::string text(1000, 'x');
  obstack_grow(&h, text.data(), text.size());
  obstack_grow(&h, "y", 1);  // still fits
  std::string more(100, 'z');
  obstack_grow(&h, more.data(), more.size());
  // object 1001 + request 100 + 1001/8 + 100
  EXPECT_EQ(r.sizes, (std::vector<std::size_t>{1024, 1326}));
  // The moved object was the only one in its chunk, so nothing can still point there and the chunk
  // is released.
  EXPECT_EQ(r.freed, 1);
  EXPECT_EQ(h.chunk->prev, nullptr);
  EXPECT_EQ(std::string(obstack_base(&h), obstack_object_size(&h)), text + "y" + more);

  // With a finished object before it the old chunk stays; a small move is
  // lifted to the chunk size.
  obstack_finish(&h);
  _obstack_chunk* held = h.chunk;
  // Fills the chunk exactly: 1326 bytes, less 16 ahead of the contents and the first object's 1101
  // rounded to 1104, leave 206.
  obstack_blank(&h, obstack_room(&h));
  ASSERT_EQ(obstack_object_size(&h), 206u);
  obstack_1grow(&h, 'q');
  // The move needs just 206 + 1 + 206/8 + 100 = 332 bytes, below the chunk size, so 1024 is
  // requested.
  EXPECT_EQ(r.sizes, (std::vector<std::size_t>{1024, 1326, 1024}));
  EXPECT_EQ(h.chunk->prev, held);
  EXPECT_EQ(r.freed, 1);
  EXPECT_EQ(obstack_base(&h)[206], 'q');
}

TEST_F(Obstack, FreeBackToObjectInOlderChunk) {
  ASSERT_EQ(begin(256), 1);
  void* keep = obstack_copy0(&h, "keep", 4);
  void* target = obstack_alloc(&h, 16);
  // These blocks overflow the 256-byte first chunk, so target ends up in an older chunk than the
  // current one.
  for (int i = 0; i < 10; ++i) obstack_alloc(&h, 200);
  ASSERT_GT(r.live, 3);
  EXPECT_EQ(_obstack_allocated_p(&h, target), 1);
  int a = 0;
  EXPECT_EQ(_obstack_allocated_p(&h, &a), 0);

  // Frees target and everything allocated after it, newer chunks included, while "keep" lies
  // before it and survives.
  obstack_free(&h, target);
  EXPECT_EQ(r.live, 1);
  // After stepping back to an older chunk the obstack cannot tell whether an empty object sits
  // there, so it must assume one may.
  EXPECT_TRUE(h.flags & OBSTACK_MAYBE_EMPTY_OBJECT);
  EXPECT_EQ(obstack_base(&h), target);
  EXPECT_EQ(_obstack_memory_used(&h), 256u);
  EXPECT_EQ(obstack_alloc(&h, 16), target);
  EXPECT_STREQ(static_cast<char*>(keep), "keep");

  _obstack_free(&h, nullptr);
  EXPECT_EQ(r.live, 0);
  EXPECT_EQ(h.chunk, nullptr);
}

TEST_F(Obstack, ExtraArgumentReachesBothFunctions) {
  struct Arg {
    int allocs = 0, frees = 0;
  } arg;
  // Captureless, so that it converts to a plain function pointer; its state arrives through the
  // extra argument instead.
  auto alloc = [](void* a, std::size_t n) -> void* {
    ++static_cast<Arg*>(a)->allocs;
    return std::malloc(n);
  };
  auto release = [](void* a, void* p) {
    ++static_cast<Arg*>(a)->frees;
    std::free(p);
  };
  ASSERT_EQ(_obstack_begin_1(&h, 100, 4, alloc, release, &arg), 1);
  EXPECT_EQ(h.alignment_mask, 3);
  // Too big for the 100-byte chunk, so it forces the second allocation; both chunks must then come
  // back through release.
  obstack_blank(&h, 500);
  obstack_free(&h, nullptr);
  EXPECT_EQ(arg.allocs, 2);
  EXPECT_EQ(arg.frees, 2);
}

TEST_F(Obstack, AllocationFailureSetsFlagAndLeavesStack) {
  r.fail = true;
  EXPECT_EQ(begin(), 0);
  EXPECT_TRUE(obstack_failed(&h));

  r.fail = false;
  ASSERT_EQ(begin(), 1);
  EXPECT_FALSE(obstack_failed(&h));
  obstack_grow(&h, "abc", 3);
  char* base = obstack_base(&h);
  r.fail = true;
  // The new chunk is refused before anything moves, so the three bytes stay where they were;
  // finishing returns null while the failure stands.
  obstack_blank(&h, 10000);
  EXPECT_TRUE(obstack_failed(&h));
  EXPECT_EQ(obstack_base(&h), base);
  EXPECT_EQ(obstack_object_size(&h), 3u);
  EXPECT_EQ(obstack_finish(&h), nullptr);

  // A size that would wrap asks for the impossible instead.
  obstack_blank(&h, static_cast<std::size_t>(-50));
  // The allocator is still refusing, so this huge size is recorded but never reaches malloc.
  EXPECT_EQ(r.sizes.back(), static_cast<std::size_t>(-1));
  r.fail = false;
}
