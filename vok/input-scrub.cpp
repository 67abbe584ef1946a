// The input stack.  A buffer is one block of
//   1 leading newline + 2 x buffer_length + 1
// bytes: the leading newline lets the reader search backwards for the start
// of a line without a bounds check; the two block lengths hold the carried
// partial line (always shorter than one block) and one new block; the last
// byte holds the zero marker when the data ends exactly at the end.
#include "vok/input-scrub.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "vok/cond.h"
#include "vok/input-file.h"
#include "vok/messages.h"
#include "vok/sb.h"
#include "vok/scrubber.h"

const char* physical_input_file;
const char* logical_input_file;
unsigned physical_input_line;
int logical_input_line = -1;
int macro_nest;
const int max_macro_nest = 100;
const int max_expansion_size = 512 << 20;
const long long min_expanded_total = 64LL << 20;
const int expansion_per_source_byte = 64;

namespace {

long long expanded_total;  // text of all expansions read so far
long long source_bytes;    // bytes of source files read so far
constexpr std::size_t before_size = 1;
constexpr std::size_t after_size = 1;

char* buffer_start;
std::size_t buffer_length;
char* partial_where;  // start of the incomplete last line of the buffer
std::size_t partial_size;
char save_source;  // its first byte, replaced by the zero marker

// The text of the expansion being read; sb_index is -1 while a file is read.
sb from_sb;
int sb_index = -1;

struct input_save {
  char* buffer_start;
  char* partial_where;
  std::size_t partial_size;
  char save_source;
  std::size_t buffer_length;
  const char* physical_input_file;
  const char* logical_input_file;
  unsigned physical_input_line;
  int logical_input_line;
  sb from_sb;
  int sb_index;
  input_save* next_saved_file;
  input_file_saved* input_file_save;
  char* return_position;  // where the suspended reader goes on
};

input_save* next_saved_file;

char* new_buffer(std::size_t length) {
  auto* b = static_cast<char*>(support::xmalloc(before_size + 2 * length + after_size));
  b[0] = '\n';
  return b;
}

input_save* input_scrub_push(char* position) {
  auto* saved = new input_save{buffer_start,       partial_where,
                               partial_size,       save_source,
                               buffer_length,      physical_input_file,
                               logical_input_file, physical_input_line,
                               logical_input_line, from_sb,
                               sb_index,           next_saved_file,
                               input_file_push(),  position};
  buffer_length = input_file_buffer_size();
  buffer_start = new_buffer(buffer_length);
  partial_where = buffer_start + before_size;
  partial_size = 0;
  logical_input_file = nullptr;
  logical_input_line = -1;
  sb_index = -1;
  return saved;
}

char* input_scrub_pop(input_save* saved) {
  std::free(buffer_start);
  input_file_pop(saved->input_file_save);
  buffer_start = saved->buffer_start;
  partial_where = saved->partial_where;
  partial_size = saved->partial_size;
  save_source = saved->save_source;
  buffer_length = saved->buffer_length;
  physical_input_file = saved->physical_input_file;
  logical_input_file = saved->logical_input_file;
  physical_input_line = saved->physical_input_line;
  logical_input_line = saved->logical_input_line;
  from_sb = saved->from_sb;
  sb_index = saved->sb_index;
  next_saved_file = saved->next_saved_file;
  char* position = saved->return_position;
  delete saved;
  return position;
}

// The end of this input: the suspended one resumes where its reader was,
// with its own partial line as the limit.
char* resume_or_end(char** buffer) {
  if (!next_saved_file) return nullptr;
  *buffer = input_scrub_pop(next_saved_file);
  return partial_where;
}

// The last newline in [from, limit), or null.
char* last_newline(char* from, char* limit) {
  for (char* p = limit; p > from;)
    if (*--p == '\n') return p;
  return nullptr;
}

}  // namespace

void input_scrub_begin() {
  expanded_total = 0;
  source_bytes = 0;
  buffer_length = input_file_buffer_size();
  buffer_start = new_buffer(buffer_length);
  partial_where = buffer_start + before_size;
  partial_size = 0;
  next_saved_file = nullptr;
  logical_input_file = nullptr;
  physical_input_file = nullptr;
  logical_input_line = -1;
  physical_input_line = 0;
  sb_index = -1;
  macro_nest = 0;
  do_scrub_begin(0);
  input_file_begin();
}

void input_scrub_end() {
  if (!buffer_start) return;
  input_file_end();
  std::free(buffer_start);
  buffer_start = nullptr;
}

char* input_scrub_new_file(const char* name) {
  input_file_open(name, !flag_no_comments);
  physical_input_file = *name ? name : "{standard input}";
  physical_input_line = 0;
  partial_size = 0;
  return buffer_start + before_size;
}

char* input_scrub_include_file(const char* name, char* position) {
  next_saved_file = input_scrub_push(position);
  return input_scrub_new_file(name);
}

long long max_expanded_total() {
  return std::max(min_expanded_total, expansion_per_source_byte * source_bytes);
}

void check_expansion_size(const sb* text) {
  if (text->len > max_expansion_size)
    yop_fatal("macro expansion of more than %d bytes is too large", max_expansion_size);
  const long long limit = max_expanded_total();
  if (expanded_total + text->len > limit)
    yop_fatal("macro expansions of more than %lld bytes in all are too large", limit);
}

void input_scrub_include_sb(const sb* text, char* position) {
  if (macro_nest > max_macro_nest) yop_fatal("macros nested too deeply");
  check_expansion_size(text);
  expanded_total += text->len;
  ++macro_nest;
  next_saved_file = input_scrub_push(position);
  sb_new(&from_sb);
  if (text->len >= 1 && text->ptr[0] != '\n') sb_add_char(&from_sb, '\n');
  sb_add_sb(&from_sb, text);
  sb_terminate(&from_sb);
  sb_index = 1;
  // Messages during the expansion name the line of the macro call.
  logical_input_file = next_saved_file->logical_input_file;
  logical_input_line = next_saved_file->logical_input_line;
}

char* input_scrub_next_buffer(char** buffer) {
  if (sb_index >= 0) {
    if (sb_index >= from_sb.len) {
      sb_kill(&from_sb);
      cond_finish_check(macro_nest);
      --macro_nest;
      return resume_or_end(buffer);
    }
    *buffer = from_sb.ptr + sb_index;
    sb_index = from_sb.len;
    // The limit is kept as the partial-line position, which is what a
    // nested expansion or include hands back when this level resumes.
    partial_where = from_sb.ptr + from_sb.len;
    partial_size = 0;
    return partial_where;
  }

  char* text = buffer_start + before_size;
  *buffer = text;
  if (partial_size) {
    std::memmove(text, partial_where, partial_size);
    text[0] = save_source;
  }
  char* limit = input_file_give_next_buffer(text + partial_size);
  if (limit) source_bytes += limit - (text + partial_size);
  if (!limit) {
    if (partial_size) {
      yop_warn("Partial line at end of file ignored");
      partial_size = 0;
    }
    return resume_or_end(buffer);
  }

  char* p = last_newline(text, limit);
  while (!p) {
    // No complete line yet: make room for one more block and read it.
    std::size_t used = std::size_t(limit - buffer_start);
    buffer_length += input_file_buffer_size();
    buffer_start = static_cast<char*>(
        support::xrealloc(buffer_start, before_size + 2 * buffer_length + after_size));
    text = buffer_start + before_size;
    *buffer = text;
    limit = buffer_start + used;
    char* more = input_file_give_next_buffer(limit);
    if (more) source_bytes += more - limit;
    if (!more) {
      yop_warn("partial line at end of file ignored");
      partial_size = 0;
      return resume_or_end(buffer);
    }
    p = last_newline(limit, more);
    limit = more;
  }

  partial_where = p + 1;
  partial_size = std::size_t(limit - partial_where);
  save_source = *partial_where;
  *partial_where = 0;
  return partial_where;
}

void input_scrub_close() { input_file_close(); }

int seen_at_least_1_file() { return physical_input_file != nullptr; }

void bump_line_counters() {
  if (sb_index >= 0) return;
  ++physical_input_line;
  if (logical_input_line >= 0) ++logical_input_line;
}

int new_logical_line(const char* name, int line) {
  if (line >= 0)
    logical_input_line = line;
  else if (line == -2 && logical_input_line > 0)
    --logical_input_line;
  if (name && (!logical_input_file || std::strcmp(name, logical_input_file) != 0)) {
    logical_input_file = name;
    return 1;
  }
  return 0;
}

void yop_where(const char** name, unsigned* line) {
  if (logical_input_file && (!line || logical_input_line >= 0)) {
    *name = logical_input_file;
    if (line) *line = unsigned(logical_input_line);
  } else if (physical_input_file) {
    *name = physical_input_file;
    if (line) *line = physical_input_line;
  } else {
    *name = nullptr;
    if (line) *line = 0;
  }
}
