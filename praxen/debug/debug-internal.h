// Helpers shared by the files of the debugging model: zeroed record
// allocation and adding to a file's global namespace.
#pragma once

#include <cstring>
#include <type_traits>

#include "praxen/debug/debug.h"
#include "support/alloc.h"

// The model's records are plain data that live as long as the handle.
template <typename T>
T* debug_zalloc(std::size_t count = 1) {
  static_assert(std::is_trivially_copyable_v<T>);
  void* p = support::xmalloc(sizeof(T) * count);
  std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}

// Appends a named object to the current file's globals (which must exist).
debug_named_object* debug_add_global(debug_handle* h, const char* name, debug_object_kind kind,
                                     debug_linkage linkage);

// Limits on the nesting of the recursive comparison of type graphs read from
// files, and on the hops through forwarding (indirect, named) nodes.
inline constexpr unsigned DEBUG_MAX_DEPTH = 256;
inline constexpr unsigned DEBUG_MAX_HOPS = 1024;
// The model walk finds cycles by the types on its path; these bound what a
// crafted file can make it do: the nesting its stack holds, and the types it
// visits in one pass (each visit gives the writer a piece of output).
inline constexpr unsigned DEBUG_MAX_WALK_NESTING = 1000;
inline constexpr unsigned long DEBUG_MAX_WALK_STEPS = 1ul << 24;
// Type nodes one type of the walk (a top-level one, or one member's) may visit:
// a type whose operands share a node (an array of itself indexed by itself)
// doubles at every level.
inline constexpr unsigned DEBUG_MAX_TYPE_NODES = 1u << 16;
