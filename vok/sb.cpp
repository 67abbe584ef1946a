// String buffers.  An element is a header followed by 2^class bytes; elements
// go back to their class's free list and are never freed.
#include "vok/sb.h"

#include <cstdint>
#include <cstring>

#include "support/alloc.h"
#include "vok/messages.h"

// Lends out byte buffers in power-of-two sizes and takes them back for reuse. sb_build pops an
// element from the free list of its class or allocates one, and sb_kill pushes it back. The
// appending functions reserve room through sb_check, which moves the text to a larger element when
// needed, so a pointer taken from a buffer may go stale after an append. The class table is shared
// by all buffers.
struct sb_element {
  sb_element* next;
  int size;
};

namespace {

struct size_class_list {
  sb_element* free_list;
  int made;
};

size_class_list classes[sb_max_power_two + 1];

char* element_bytes(sb_element* e) { return reinterpret_cast<char*>(e + 1); }

}  // namespace

void sb_build(sb* buffer, int size_class) {
  if (size_class < 0 || size_class > sb_max_power_two)
    yop_fatal("string buffer of 2^%d bytes is too large", size_class);
  size_class_list& list = classes[size_class];
  sb_element* e = list.free_list;
  if (e) {
    list.free_list = e->next;
  } else {
    std::size_t bytes = std::size_t(1) << size_class;
    e = static_cast<sb_element*>(support::xmalloc(sizeof(sb_element) + bytes));
    e->size = int(bytes);
    ++list.made;
  }
  e->next = nullptr;
  buffer->ptr = element_bytes(e);
  buffer->len = 0;
  buffer->pot = size_class;
  buffer->item = e;
}

void sb_new(sb* buffer) { sb_build(buffer, 5); }

// The buffer must hold an element, and pot must still be the class it was built with, since pot
// picks the list that gets the element back.
void sb_kill(sb* buffer) {
  size_class_list& list = classes[buffer->pot];
  buffer->item->next = list.free_list;
  list.free_list = buffer->item;
  buffer->ptr = nullptr;
  buffer->item = nullptr;
  buffer->len = 0;
}

void sb_check(sb* buffer, int n) {
  // Sizes are counted in 64 bits so that a request near the class limit is
  // refused by sb_build instead of wrapping.
  int64_t need = int64_t(buffer->len) + n;
  // The strict test keeps one byte spare: in class 5, a length of 30 plus 1 stays, but 31 plus 1
  // moves to 64 bytes.
  if (need < (int64_t(1) << buffer->pot)) return;
  int pot = buffer->pot;
  while (pot <= sb_max_power_two && need >= (int64_t(1) << pot)) ++pot;
  sb bigger;
  // A need of 2^30 or more leaves pot at 31, which sb_build rejects as fatal.
  sb_build(&bigger, pot);
  std::memcpy(bigger.ptr, buffer->ptr, std::size_t(buffer->len));
  bigger.len = buffer->len;
  // Killed only after the copy, because sb_kill clears ptr and len and makes the element available
  // for reuse.
  sb_kill(buffer);
  *buffer = bigger;
}

void sb_add_char(sb* buffer, int c) {
  sb_check(buffer, 1);
  buffer->ptr[buffer->len++] = char(c);
}

void sb_add_buffer(sb* buffer, const char* bytes, int length) {
  if (length <= 0) return;
  sb_check(buffer, length);
  std::memcpy(buffer->ptr + buffer->len, bytes, std::size_t(length));
  buffer->len += length;
}

void sb_add_string(sb* buffer, const char* text) {
  std::size_t n = std::strlen(text);
  // Tested before the length is narrowed to int.
  if (n > std::size_t(1) << sb_max_power_two)
    yop_fatal("string buffer of %zu bytes is too large", n);
  sb_add_buffer(buffer, text, int(n));
}

void sb_add_sb(sb* to, const sb* from) { sb_add_buffer(to, from->ptr, from->len); }

void sb_reset(sb* buffer) { buffer->len = 0; }

char* sb_terminate(sb* buffer) {
  sb_add_char(buffer, 0);
  // The next append overwrites the zero byte.
  --buffer->len;
  return buffer->ptr;
}

char* sb_name(sb* buffer) {
  sb_add_char(buffer, 0);
  return buffer->ptr;
}

int sb_skip_white(int index, const sb* buffer) {
  while (index < buffer->len && (buffer->ptr[index] == ' ' || buffer->ptr[index] == '\t')) ++index;
  return index;
}

// Passes at most one comma: from index 0 of " , ,x" it returns 3, the second comma.
int sb_skip_comma(int index, const sb* buffer) {
  index = sb_skip_white(index, buffer);
  if (index < buffer->len && buffer->ptr[index] == ',') ++index;
  return sb_skip_white(index, buffer);
}

// Prints byte values in unsigned decimal, so "A" followed by byte 255 gives "65,255".
void sb_print_at(std::FILE* stream, int index, const sb* buffer) {
  const char* separator = "";
  for (int i = index; i < buffer->len; ++i) {
    std::fprintf(stream, "%s%d", separator, static_cast<unsigned char>(buffer->ptr[i]));
    separator = ",";
  }
}

void sb_print(std::FILE* stream, const sb* buffer) { sb_print_at(stream, 0, buffer); }

int sb_elements_made(int size_class) { return classes[size_class].made; }
