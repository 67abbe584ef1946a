// The out-of-line half of the obstack: starting a stack, moving a growing
// object to a bigger chunk, freeing back to an object, and queries.
#include "support/obstack.h"

#include <cstdlib>

namespace support {

namespace {

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

void* call_chunkfun(obstack* h, std::size_t size) {
  if (h->flags & OBSTACK_USE_EXTRA_ARG) return h->chunkfun.extra(h->extra_arg, size);
  return h->chunkfun.plain(size);
}

void call_freefun(obstack* h, _obstack_chunk* c) {
  if (h->flags & OBSTACK_USE_EXTRA_ARG)
    h->freefun.extra(h->extra_arg, c);
  else
    h->freefun.plain(c);
}

// Shared by both entry points once the allocator fields are set.
int begin_common(obstack* h, long size, int alignment) {
  if (alignment == 0) alignment = OBSTACK_DEFAULT_ALIGNMENT;
  if (size == 0) size = OBSTACK_DEFAULT_CHUNK_SIZE;
  h->chunk_size = size;
  h->alignment_mask = alignment - 1;
  h->flags &= ~(OBSTACK_MAYBE_EMPTY_OBJECT | OBSTACK_ALLOC_FAILED);
  auto* c = static_cast<_obstack_chunk*>(call_chunkfun(h, static_cast<std::size_t>(size)));
  h->chunk = c;
  if (!c) {
    h->flags |= OBSTACK_ALLOC_FAILED;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
    return 0;
  }
  h->object_base = h->next_free = obstack_chunk_contents(c);
  h->chunk_limit = c->limit = reinterpret_cast<char*>(c) + size;
  c->prev = nullptr;
  return 1;
}

}  // namespace

int _obstack_begin(obstack* h, long size, int alignment, obstack_chunkfun chunkfun,
                   obstack_freefun freefun) {
  h->chunkfun.plain = chunkfun;
  h->freefun.plain = freefun;
  h->extra_arg = nullptr;
  h->flags = 0;
  return begin_common(h, size, alignment);
}

int _obstack_begin_1(obstack* h, long size, int alignment, obstack_chunkfun_extra chunkfun,
                     obstack_freefun_extra freefun, void* arg) {
  h->chunkfun.extra = chunkfun;
  h->freefun.extra = freefun;
  h->extra_arg = arg;
  h->flags = OBSTACK_USE_EXTRA_ARG;
  return begin_common(h, size, alignment);
}

void _obstack_newchunk(obstack* h, std::size_t length) {
  _obstack_chunk* old = h->chunk;
  const std::size_t obj_size = obstack_object_size(h);
  // A sum that would wrap asks for an impossible size, so the allocator
  // reports it as the failure it is.
  constexpr std::size_t max = static_cast<std::size_t>(-1);
  const std::size_t extra = (obj_size >> 3) + 100;
  std::size_t new_size = max;
  if (obj_size <= max - extra && length <= max - extra - obj_size)
    new_size = obj_size + length + extra;
  if (h->chunk_size > 0 && new_size < static_cast<std::size_t>(h->chunk_size))
    new_size = static_cast<std::size_t>(h->chunk_size);

  auto* c = static_cast<_obstack_chunk*>(call_chunkfun(h, new_size));
  if (!c) {
    h->flags |= OBSTACK_ALLOC_FAILED;
    return;
  }
  h->flags &= ~OBSTACK_ALLOC_FAILED;
  h->chunk = c;
  c->prev = old;
  h->chunk_limit = c->limit = reinterpret_cast<char*>(c) + new_size;

  char* object = obstack_chunk_contents(c);
  if (obj_size) std::memcpy(object, h->object_base, obj_size);

  // An object that began the old chunk, with no empty object before it, was
  // all the old chunk held.
  if (old && h->object_base == obstack_chunk_contents(old) &&
      !(h->flags & OBSTACK_MAYBE_EMPTY_OBJECT)) {
    c->prev = old->prev;
    call_freefun(h, old);
  }
  h->object_base = object;
  h->next_free = object + obj_size;
  h->flags &= ~OBSTACK_MAYBE_EMPTY_OBJECT;
}

void obstack_free(obstack* h, void* object) {
  _obstack_chunk* lp = h->chunk;
  while (lp && (addr(lp) >= addr(object) || addr(lp->limit) < addr(object))) {
    _obstack_chunk* prev = lp->prev;
    call_freefun(h, lp);
    lp = prev;
    h->flags |= OBSTACK_MAYBE_EMPTY_OBJECT;
  }
  if (lp) {
    h->object_base = h->next_free = static_cast<char*>(object);
    h->chunk_limit = lp->limit;
    h->chunk = lp;
  } else {
    // Only a null object gets here from a correct caller: the stack is empty.
    h->chunk = nullptr;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
  }
}

void _obstack_free(obstack* h, void* object) { obstack_free(h, object); }

int _obstack_allocated_p(obstack* h, void* object) {
  for (_obstack_chunk* lp = h->chunk; lp; lp = lp->prev)
    if (addr(lp) < addr(object) && addr(lp->limit) >= addr(object)) return 1;
  return 0;
}

std::size_t _obstack_memory_used(obstack* h) {
  std::size_t total = 0;
  for (_obstack_chunk* lp = h->chunk; lp; lp = lp->prev)
    total += static_cast<std::size_t>(lp->limit - reinterpret_cast<char*>(lp));
  return total;
}

}  // namespace support
