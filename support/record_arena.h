// record_arena: records of one size from blocks shared by all their owners, so
// that records made one after another lie next to one another, whichever owner
// each is made for. A large link makes a few records for each of thousands of
// inputs; in the inputs' own pools each would sit on a page of its own, and
// reading them at random would cost an address translation each.
//
// Each block counts its records in use and goes back to the system when the
// last of them is released, unless it is the block records are being made
// from, which is then used again from its start. Blocks still in use when the
// program ends stay reachable from the arena.
//
// In a build with the address sanitizer each record is a block of its own, so
// that a record read after its release is caught; the sizes refused are the same.
#pragma once

#include <cstddef>

namespace support {

class record_arena {
 public:
  // Each record takes record_size bytes rounded up to a cache line, and starts
  // on one. A record may not be larger than kLargest.
  explicit constexpr record_arena(std::size_t record_size)
      : size_((record_size + kLine - 1) & ~(kLine - 1)) {}
  record_arena(const record_arena&) = delete;
  record_arena& operator=(const record_arena&) = delete;

  // A zeroed record, or null when no memory is left.
  void* allocate();
  // Gives back a record this arena made; null is ignored.
  void release(void* record);

  // Blocks held from the system, for tests.
  std::size_t blocks() const { return block_count_; }

  static constexpr std::size_t kLine = 64;
  static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
  static constexpr std::size_t kLargest = kBlockSize / 4;
  static constexpr std::size_t kHeaderSize = kLine;  // a block's own line

 private:
  struct block;
  block* start_block();

  std::size_t size_;
  block* current_ = nullptr;  // where records are made from
  block* blocks_ = nullptr;   // every block held, newest first
  std::size_t block_count_ = 0;
};

}  // namespace support
