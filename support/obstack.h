// obstack: the growing-object stack of the assembler and the linker. An object
// is built up at the end of the current chunk, finished, and followed by the
// next one; the stack can be freed back to any finished object. The growing
// operations are inline on the record's fields, so the common case is a
// pointer bump; only a full chunk costs a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace support {

struct _obstack_chunk {
  char* limit;           // one past the last byte of the chunk
  _obstack_chunk* prev;  // the next older chunk
  // the contents follow the header
};

inline char* obstack_chunk_contents(_obstack_chunk* c) {
  return reinterpret_cast<char*>(c) + sizeof(_obstack_chunk);
}

using obstack_chunkfun = void* (*)(std::size_t);
using obstack_chunkfun_extra = void* (*)(void*, std::size_t);
using obstack_freefun = void (*)(void*);
using obstack_freefun_extra = void (*)(void*, void*);

inline constexpr long OBSTACK_DEFAULT_CHUNK_SIZE = 4072;
inline constexpr int OBSTACK_DEFAULT_ALIGNMENT = 8;

// Bits of obstack::flags.
inline constexpr unsigned OBSTACK_USE_EXTRA_ARG = 1;
inline constexpr unsigned OBSTACK_MAYBE_EMPTY_OBJECT = 2;
inline constexpr unsigned OBSTACK_ALLOC_FAILED = 4;

struct obstack {
  long chunk_size;        // asked of the allocator for an ordinary new chunk
  _obstack_chunk* chunk;  // the current chunk
  char* object_base;      // start of the object being grown
  char* next_free;        // end of the object being grown
  char* chunk_limit;      // end of the current chunk
  std::uintptr_t temp;    // scratch word of the inline operations
  int alignment_mask;     // alignment minus 1
  union {
    obstack_chunkfun plain;
    obstack_chunkfun_extra extra;
  } chunkfun;
  union {
    obstack_freefun plain;
    obstack_freefun_extra extra;
  } freefun;
  void* extra_arg;
  unsigned flags;
};

int _obstack_begin(obstack* h, long size, int alignment, obstack_chunkfun chunkfun,
                   obstack_freefun freefun);
int _obstack_begin_1(obstack* h, long size, int alignment, obstack_chunkfun_extra chunkfun,
                     obstack_freefun_extra freefun, void* arg);
void _obstack_newchunk(obstack* h, std::size_t length);
void obstack_free(obstack* h, void* object);
void _obstack_free(obstack* h, void* object);
int _obstack_allocated_p(obstack* h, void* object);
std::size_t _obstack_memory_used(obstack* h);

inline int obstack_init(obstack* h, obstack_chunkfun chunkfun, obstack_freefun freefun) {
  return _obstack_begin(h, 0, 0, chunkfun, freefun);
}
inline int obstack_begin(obstack* h, long size, obstack_chunkfun chunkfun,
                         obstack_freefun freefun) {
  return _obstack_begin(h, size, 0, chunkfun, freefun);
}

inline bool obstack_failed(const obstack* h) { return (h->flags & OBSTACK_ALLOC_FAILED) != 0; }
inline char* obstack_base(obstack* h) { return h->object_base; }
inline char* obstack_next_free(obstack* h) { return h->next_free; }
inline std::size_t obstack_object_size(const obstack* h) {
  return static_cast<std::size_t>(h->next_free - h->object_base);
}
inline std::size_t obstack_room(const obstack* h) {
  return static_cast<std::size_t>(h->chunk_limit - h->next_free);
}

// Makes room for n more bytes; false when the chunk could not be had.
inline bool obstack_make_room(obstack* h, std::size_t n) {
  if (obstack_room(h) < n) {
    _obstack_newchunk(h, n);
    if (obstack_failed(h)) return false;
  }
  return true;
}

inline void obstack_grow(obstack* h, const void* data, std::size_t n) {
  if (!obstack_make_room(h, n)) return;
  if (n) std::memcpy(h->next_free, data, n);
  h->next_free += n;
}

// Grows by n bytes and a terminating zero.
inline void obstack_grow0(obstack* h, const void* data, std::size_t n) {
  if (n == static_cast<std::size_t>(-1) || !obstack_make_room(h, n + 1)) return;
  if (n) std::memcpy(h->next_free, data, n);
  h->next_free += n;
  *h->next_free++ = 0;
}

inline void obstack_1grow(obstack* h, char c) {
  if (!obstack_make_room(h, 1)) return;
  *h->next_free++ = c;
}

inline void obstack_blank(obstack* h, std::size_t n) {
  if (!obstack_make_room(h, n)) return;
  h->next_free += n;
}

inline void* obstack_finish(obstack* h) {
  if (h->next_free == h->object_base) h->flags |= OBSTACK_MAYBE_EMPTY_OBJECT;
  char* value = h->object_base;
  const auto mask = static_cast<std::uintptr_t>(h->alignment_mask);
  h->temp = reinterpret_cast<std::uintptr_t>(h->next_free);
  std::uintptr_t aligned = (h->temp + mask) & ~mask;
  std::uintptr_t limit = reinterpret_cast<std::uintptr_t>(h->chunk_limit);
  h->next_free = aligned > limit ? h->chunk_limit : h->next_free + (aligned - h->temp);
  h->object_base = h->next_free;
  return obstack_failed(h) ? nullptr : value;
}

inline void* obstack_alloc(obstack* h, std::size_t n) {
  obstack_blank(h, n);
  return obstack_finish(h);
}

inline void* obstack_copy(obstack* h, const void* data, std::size_t n) {
  obstack_grow(h, data, n);
  return obstack_finish(h);
}

inline void* obstack_copy0(obstack* h, const void* data, std::size_t n) {
  obstack_grow0(h, data, n);
  return obstack_finish(h);
}

}  // namespace support
