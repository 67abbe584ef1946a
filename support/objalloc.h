// objalloc: the pool every object-file handle owns. Blocks are carved from
// small chunks by a pointer bump; a large request that does not fit gets a
// chunk of its own so the current small chunk is not wasted. The pool is
// freed whole, or rolled back to a block taken earlier.
#pragma once

#include <cstddef>

namespace support {

// Every block is a multiple of this size and keeps this alignment.
inline constexpr std::size_t OBJALLOC_ALIGN = 8;

// What malloc is asked for each small chunk.
inline constexpr std::size_t OBJALLOC_CHUNK_SIZE = 4064;

// A request of this size or more that does not fit gets a big chunk.
inline constexpr std::size_t OBJALLOC_BIG_REQUEST = 512;

struct objalloc_chunk {
  objalloc_chunk* next;  // the next older chunk
  char* current_ptr;     // big chunk: the pool's next free byte when it was made; small: null
};

// The header rounded up so that the space after it keeps the alignment.
inline constexpr std::size_t OBJALLOC_CHUNK_HEADER_SIZE =
    (sizeof(objalloc_chunk) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);

struct objalloc {
  char* current_ptr;          // next free byte of the current small chunk
  std::size_t current_space;  // bytes left in it
  objalloc_chunk* chunks;     // newest first
};

// Rounds a request up to the alignment, 0 counting as one unit; false when the
// rounding would wrap.
constexpr bool objalloc_round(std::size_t len, std::size_t& rounded) {
  if (len == 0) len = 1;
  if (len > static_cast<std::size_t>(-1) - (OBJALLOC_ALIGN - 1)) return false;
  rounded = (len + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
  return true;
}

objalloc* objalloc_create();
void* _objalloc_alloc(objalloc* o, std::size_t len);
// A block whose address is a multiple of align (a power of two); the bytes
// skipped to reach it are lost until the pool is freed, and the block cannot
// be given back with objalloc_free_block.
void* objalloc_alloc_aligned(objalloc* o, std::size_t len, std::size_t align);
void objalloc_free(objalloc* o);
void objalloc_free_block(objalloc* o, void* block);

// The common case without a call: a bump in the current small chunk.
inline void* objalloc_alloc(objalloc* o, std::size_t len) {
  std::size_t rounded = 0;
  if (objalloc_round(len, rounded) && rounded <= o->current_space) {
    char* block = o->current_ptr;
    o->current_ptr += rounded;
    o->current_space -= rounded;
    return block;
  }
  return _objalloc_alloc(o, len);
}

}  // namespace support
