// Allocation, string joining, error texts, processor time and the hex table.
#include "support/alloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace support {

namespace {

// Starts as an empty string, not null, because exhausted reads its first character even when no
// name has been set.
const char* program_name = "";

// The format must take the name, a separator and the size, in that order. The separator is empty
// without a name, so the message then starts directly with "Can not". Leaving through xexit lets
// the registered clean-up run.
[[noreturn]] void exhausted(const char* format, std::size_t size) {
  std::fprintf(stderr, format, program_name, *program_name ? ": " : "",
               static_cast<unsigned long>(size));
  xexit(1);
}

}  // namespace

void xmalloc_set_program_name(const char* name) { program_name = name; }

void* xmalloc(std::size_t size) {
  // malloc(0) may return null, which would be mistaken for exhaustion.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) exhausted("\n%s%sCan not allocate %lu bytes\n", size);
  return p;
}

void* xrealloc(void* old, std::size_t size) {
  // Resizing to 0 could free the block and return null, so one byte is kept.
  if (size == 0) size = 1;
  void* p = old ? std::realloc(old, size) : std::malloc(size);
  if (!p) exhausted("\n%s%sCan not reallocate %lu bytes\n", size);
  return p;
}

char* xstrdup(const char* s) {
  std::size_t len = std::strlen(s) + 1;
  return static_cast<char*>(std::memcpy(xmalloc(len), s, len));
}

// Walks the arguments twice, first to measure and then to copy. For "ab" and "c" the total goes
// from 3, terminator included, to 4.
char* concat(const char* first, ...) {
  if (!first) return static_cast<char*>(std::memset(xmalloc(1), 0, 1));
  constexpr std::size_t max = static_cast<std::size_t>(-1);
  std::size_t total = std::strlen(first) + 1;
  std::va_list args;
  va_start(args, first);
  for (const char* s; (s = va_arg(args, const char*)) != nullptr;) {
    std::size_t len = std::strlen(s);
    // A sum that would wrap asks for the impossible, which fails as exhaustion.
    total = len > max - total ? max : total + len;
  }
  va_end(args);
  char* result = static_cast<char*>(xmalloc(total));
  char* end = result;
  // The first walk used up the list, so it is started again; first is not part of it and seeds the
  // loop.
  va_start(args, first);
  for (const char* s = first; s != nullptr; s = va_arg(args, const char*)) {
    std::size_t len = std::strlen(s);
    std::memcpy(end, s, len);
    end += len;
  }
  va_end(args);
  *end = 0;
  return result;
}

const char* xstrerror(int errnum) {
  // Room for the text with the longest int.
  static char buf[sizeof "undocumented error #" + 3 * sizeof(int) + 1];
  if (const char* text = std::strerror(errnum)) return text;
  std::snprintf(buf, sizeof buf, "undocumented error #%d", errnum);
  return buf;
}

long get_run_time() {
  // clock() counts CLOCKS_PER_SEC ticks a second; scale without overflowing.
  const long ticks = static_cast<long>(std::clock());
  // At 1000 ticks a second, 5 ticks become 5000; at 10000000, 50 ticks become 5.
  if (CLOCKS_PER_SEC <= 1000000) return ticks * (1000000 / CLOCKS_PER_SEC);
  return ticks / (CLOCKS_PER_SEC / 1000000);
}

unsigned char _hex_value[256];

// Until this runs the table is all zeros, so every byte would read as the digit 0. The fill must
// come first, since it overwrites the whole table.
void hex_init() {
  std::memset(_hex_value, _hex_bad, sizeof _hex_value);
  for (int i = 0; i < 10; ++i) _hex_value['0' + i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 6; ++i) {
    _hex_value['a' + i] = static_cast<unsigned char>(10 + i);
    _hex_value['A' + i] = static_cast<unsigned char>(10 + i);
  }
}

}  // namespace support
