// The slow paths of the objalloc pool: new chunks, freeing and roll-back.
#include "support/objalloc.h"

#include <cstdint>
#include <cstdlib>

namespace support {

namespace {

char* space_of(objalloc_chunk* c) {
  return reinterpret_cast<char*>(c) + OBJALLOC_CHUNK_HEADER_SIZE;
}

// Chunks come from separate malloc calls, so compare them as plain addresses.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

bool small_holds(objalloc_chunk* c, const void* block) {
  return addr(block) > addr(c) && addr(block) < addr(c) + OBJALLOC_CHUNK_SIZE;
}

void make_current(objalloc* o, objalloc_chunk* small, char* next_free) {
  o->current_ptr = next_free;
  o->current_space = addr(small) + OBJALLOC_CHUNK_SIZE - addr(next_free);
}

}  // namespace

objalloc* objalloc_create() {
  auto* o = static_cast<objalloc*>(std::malloc(sizeof(objalloc)));
  if (!o) return nullptr;
  auto* c = static_cast<objalloc_chunk*>(std::malloc(OBJALLOC_CHUNK_SIZE));
  if (!c) {
    std::free(o);
    return nullptr;
  }
  c->next = nullptr;
  c->current_ptr = nullptr;
  o->chunks = c;
  make_current(o, c, space_of(c));
  return o;
}

void* _objalloc_alloc(objalloc* o, std::size_t len) {
  std::size_t rounded = 0;
  if (!objalloc_round(len, rounded)) return nullptr;
  if (rounded <= o->current_space) {
    char* block = o->current_ptr;
    o->current_ptr += rounded;
    o->current_space -= rounded;
    return block;
  }
  if (rounded >= OBJALLOC_BIG_REQUEST) {
    if (rounded > static_cast<std::size_t>(-1) - OBJALLOC_CHUNK_HEADER_SIZE) return nullptr;
    auto* c = static_cast<objalloc_chunk*>(std::malloc(rounded + OBJALLOC_CHUNK_HEADER_SIZE));
    if (!c) return nullptr;
    c->next = o->chunks;
    c->current_ptr = o->current_ptr;
    o->chunks = c;
    return space_of(c);
  }
  auto* c = static_cast<objalloc_chunk*>(std::malloc(OBJALLOC_CHUNK_SIZE));
  if (!c) return nullptr;
  c->next = o->chunks;
  c->current_ptr = nullptr;
  o->chunks = c;
  char* block = space_of(c);
  make_current(o, c, block + rounded);
  return block;
}

void* objalloc_alloc_aligned(objalloc* o, std::size_t len, std::size_t align) {
  std::size_t rounded = 0;
  if (!objalloc_round(len, rounded) || rounded > static_cast<std::size_t>(-1) - align)
    return nullptr;
  const std::size_t skip = (align - addr(o->current_ptr) % align) % align;
  if (skip + rounded <= o->current_space) {
    o->current_ptr += skip;
    o->current_space -= skip;
    return objalloc_alloc(o, rounded);
  }
  // Room for the block at any alignment: a fresh small chunk, or a big one.
  auto* block = static_cast<char*>(_objalloc_alloc(o, rounded + align));
  if (block == nullptr) return nullptr;
  return block + (align - addr(block) % align) % align;
}

void objalloc_free(objalloc* o) {
  if (!o) return;
  for (objalloc_chunk* c = o->chunks; c;) {
    objalloc_chunk* next = c->next;
    std::free(c);
    c = next;
  }
  std::free(o);
}

void objalloc_free_block(objalloc* o, void* block) {
  auto* b = static_cast<char*>(block);
  // Find the chunk holding the block, remembering the last small chunk passed:
  // every chunk up to it is newer than the block.
  objalloc_chunk* small = nullptr;
  objalloc_chunk* holder = nullptr;
  for (objalloc_chunk* c = o->chunks; c; c = c->next) {
    if (c->current_ptr == nullptr) {
      if (small_holds(c, b)) {
        holder = c;
        break;
      }
      small = c;
    } else if (b == space_of(c)) {
      holder = c;
      break;
    }
  }
  if (!holder) return;  // not one of ours; callers never pass such an address

  if (holder->current_ptr == nullptr) {
    // The big chunks between the remembered small chunk and the holder were
    // made while the holder was current; those made after the block go too.
    objalloc_chunk* first = nullptr;
    for (objalloc_chunk* q = o->chunks; q != holder;) {
      objalloc_chunk* next = q->next;
      if (small) {
        if (q == small) small = nullptr;
        std::free(q);
      } else if (addr(q->current_ptr) > addr(b)) {
        std::free(q);
      } else if (!first) {
        first = q;
      }
      q = next;
    }
    o->chunks = first ? first : holder;
    make_current(o, holder, b);
    return;
  }

  char* saved = holder->current_ptr;
  for (objalloc_chunk* q = o->chunks; q != holder;) {
    objalloc_chunk* next = q->next;
    std::free(q);
    q = next;
  }
  o->chunks = holder->next;
  std::free(holder);
  objalloc_chunk* c = o->chunks;
  while (c && c->current_ptr != nullptr) c = c->next;
  // The pool's first chunk is small, so a big chunk always has one below it.
  if (c) make_current(o, c, saved);
}

}  // namespace support
