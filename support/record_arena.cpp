/*
 * Hands out zeroed records of one size by bumping an offset through 256 KiB blocks, and counts the
 * live records in each block. Blocks are aligned to their own size, so release finds a record's
 * block by masking the address and needs no lookup. Nothing here locks, so calls on one arena must
 * not overlap.
 */
#include "support/record_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define RECORD_ARENA_EACH_ALONE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORD_ARENA_EACH_ALONE 1
#endif
#endif

namespace support {

// A block starts with this header, in its first line; the records follow.
struct record_arena::block {
  block* prev;
  block* next;
  std::size_t live;  // records made and not yet released
  std::size_t used;  // bytes taken, from the block's start
};

record_arena::block* record_arena::start_block() {
  static_assert(sizeof(block) <= kHeaderSize);
  void* memory = std::aligned_alloc(kBlockSize, kBlockSize);
  if (memory == nullptr) return nullptr;
  auto* b = static_cast<block*>(memory);
  b->prev = nullptr;
  b->next = blocks_;
  b->live = 0;
  b->used = kHeaderSize;
  if (blocks_ != nullptr) blocks_->prev = b;
  blocks_ = b;
  ++block_count_;
  return b;
}

#if defined(RECORD_ARENA_EACH_ALONE)

// start_block is not called in this build, so blocks() stays 0.
void* record_arena::allocate() { return size_ > kLargest ? nullptr : std::calloc(1, size_); }

void record_arena::release(void* record) { std::free(record); }

#else

void* record_arena::allocate() {
  if (size_ > kLargest) return nullptr;
  // With 64-byte records the offset runs from 64 to 262144, which gives 4095 records a block.
  if (current_ == nullptr || current_->used + size_ > kBlockSize) {
    block* b = start_block();
    if (b == nullptr) return nullptr;
    current_ = b;
  }
  char* record = reinterpret_cast<char*>(current_) + current_->used;
  current_->used += size_;
  ++current_->live;
  // A rewound block still holds old records, and aligned_alloc does not zero memory.
  std::memset(record, 0, size_);
  return record;
}

void record_arena::release(void* record) {
  if (record == nullptr) return;
  auto* b = reinterpret_cast<block*>(reinterpret_cast<std::uintptr_t>(record) & ~(kBlockSize - 1));
  if (--b->live != 0) return;
  // current_ must stay valid, so its block is rewound, not freed.
  if (b == current_) {
    b->used = kHeaderSize;
    return;
  }
  if (b->prev != nullptr)
    b->prev->next = b->next;
  else
    blocks_ = b->next;
  if (b->next != nullptr) b->next->prev = b->prev;
  --block_count_;
  std::free(b);
}

#endif

}  // namespace support
