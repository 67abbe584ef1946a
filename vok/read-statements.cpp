// The statement loop of the line reader.  Buffers come from the input stack
// (vok/input-scrub.h) and always end at a line boundary, with a zero byte at
// the limit; the byte before a statement tells whether a new line starts
// there, which is when the line counters move.  A label ends one statement
// and begins the next on the same line, so line_label survives into it.
//
// Text between "#APP" and "#NO_APP" lines of a file that is not scrubbed is
// copied, scrubbed and read from a buffer of its own in place of the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "support/alloc.h"
#include "support/obstack.h"
#include "vok/as.h"
#include "vok/cond.h"
#include "vok/directives.h"
#include "vok/frags.h"
#include "vok/hash.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/sb.h"
#include "vok/scrubber.h"

namespace {

// The #APP text handed to the scrubber in one block.
const char* scrub_string;
std::size_t scrub_string_length;

std::size_t scrub_from_string(const char** block) {
  *block = scrub_string;
  std::size_t length = scrub_string_length;
  scrub_string_length = 0;
  return length;
}

// While a scrubbed #APP section is read: its buffer (a zero byte before the
// text, so its first statement neither starts a line count nor reads
// outside), and the file's position and limit to go back to.
struct app_state {
  char* buffer = nullptr;
  char* limit = nullptr;
  char* saved_pointer = nullptr;
  char* saved_limit = nullptr;  // null: the input ended inside the section
};
app_state app;

}  // namespace

void app_section_reset() { app = app_state{}; }

namespace {

// An .include or a macro call inside the section suspends it like a file;
// the input stack then hands back the position in it, but with the file's
// limit.
bool in_app_section(const char* p) {
  return app.buffer && std::less_equal<const char*>()(app.buffer, p) &&
         std::less_equal<const char*>()(p, app.limit);
}

// At "APP\n" after a "#": copies the text up to the next "#NO_APP\n" (or the
// end of the input), scrubs it and starts reading the scrubbed copy.
void start_app_section() {
  input_line_pointer += 4;
  std::string text;
  for (;;) {
    std::string_view rest(input_line_pointer, std::size_t(buffer_limit - input_line_pointer));
    std::size_t at = rest.find("#NO_APP\n");
    if (at != std::string_view::npos) {
      text.append(rest.substr(0, at));
      input_line_pointer += at + 8;
      break;
    }
    text.append(rest);
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    if (!buffer_limit) break;
  }

  scrub_string = text.data();
  scrub_string_length = text.size();
  scrub_saved_state* file_state = app_push();
  std::size_t capacity = text.size() + 100, used = 0;
  char* buffer = static_cast<char*>(support::xmalloc(capacity + 2));
  for (;;) {
    std::size_t room = capacity - used;
    std::size_t n = do_scrub_chars(scrub_from_string, buffer + 1 + used, room);
    used += n;
    if (n < room) break;
    capacity += capacity / 2 + 100;
    buffer = static_cast<char*>(support::xrealloc(buffer, capacity + 2));
  }
  app_pop(file_state);

  buffer[0] = '\0';
  buffer[1 + used] = '\0';
  app = {buffer, buffer + 1 + used, input_line_pointer, buffer_limit};
  input_line_pointer = buffer + 1;
  buffer_limit = buffer + 1 + used;
}

// The scrubbed copy is used up: back to the file after "#NO_APP\n".
// False when the input had ended inside the section.
bool end_app_section() {
  std::free(app.buffer);
  app.buffer = nullptr;
  bump_line_counters();
  input_line_pointer = app.saved_pointer;
  buffer_limit = app.saved_limit;
  return buffer_limit != nullptr;
}

// Directives that do not take the pending MRI alignment first.
bool keeps_mri_alignment_pending(const yop_pseudo_op* pop) {
  if (!pop) return false;
  auto* h = pop->poc_handler;
  return ((h == cons || h == s_space) && pop->poc_val == 1) || h == s_if || h == s_ifdef ||
         h == s_ifc || h == s_ifeqs || h == s_else || h == s_endif || h == s_globl || h == s_ignore;
}

void do_pending_mri_alignment() {
  do_align(1, nullptr, 0, 0);
  mri_pending_align = 0;
  if (line_label) {
    symbol_set_frag(line_label, frag_now);
    S_SET_VALUE(line_label, frag_now_fix());
  }
}

// With macro expansions listed, a statement read from one is shown with one
// ">" per nesting level.
void announce_to_listing(const char* statement) {
  if (!(listing & LISTING_MACEXP) || macro_nest <= 0) {
    listing_newline(nullptr);
    return;
  }
  const char* end = statement;
  while (!is_end_of_statement_char(*end)) ++end;
  support::obstack_blank(&notes, macro_nest);
  std::memset(support::obstack_base(&notes), '>', std::size_t(macro_nest));
  support::obstack_1grow(&notes, ' ');
  support::obstack_grow(&notes, statement, std::size_t(end - statement));
  support::obstack_1grow(&notes, '\0');
  listing_newline(static_cast<const char*>(support::obstack_finish(&notes)));
}

// The position after the end-of-statement character at end, never past
// the limit.
char* after_statement(char* end) { return end == buffer_limit ? end : end + 1; }

// A statement whose first word is the name at input_line_pointer.  False
// after .end.
bool name_statement() {
  char* name = input_line_pointer;
  char delimiter = get_symbol_end();

  if (delimiter == ':') {
    line_label = colon(name);
    *input_line_pointer++ = ':';
    if (*input_line_pointer == ' ') ++input_line_pointer;
    return true;
  }
  if (delimiter == '=' ||
      ((delimiter == ' ' || delimiter == '\t') && input_line_pointer[1] == '=')) {
    // equals steps over one "=" as the delimiter and one more, so that
    // "x == 1" with a blank before it assigns as "x==1" does.
    if (delimiter != '=') ++input_line_pointer;
    equals(name, 1);
    demand_empty_rest_of_line();
    return true;
  }

  for (char* p = name; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');

  if (*name == '.') {
    auto* pop = static_cast<const yop_pseudo_op*>(hash_find(po_hash, name + 1));
    if (mri_pending_align && !keeps_mri_alignment_pending(pop)) do_pending_mri_alignment();
    if (!pop) {
      yop_bad("Unknown pseudo-op:  `%s'", name);
      *input_line_pointer = delimiter;
      s_ignore(0);
      return true;
    }
    *input_line_pointer = delimiter;
    if (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;
    current_pseudo_op = pop;
    pop->poc_handler(pop->poc_val);
    current_pseudo_op = nullptr;
    return pop->poc_handler != s_end;
  }

  // An instruction or a macro call: cut off at the end of the statement.
  *input_line_pointer = delimiter;
  char* end = input_line_pointer;
  while (!is_end_of_statement_char(*end)) ++end;
  char cut = *end;
  *end = '\0';
  if (debug_type == DEBUG_STABS) stabs_generate_asm_lineno();

  if (macro_defined) {
    sb expansion;
    sb_new(&expansion);
    const char* error = nullptr;
    if (check_macro(name, &expansion, '\0', &error)) {
      if (error) yop_bad("%s", error);
      *end = cut;
      input_scrub_include_sb(&expansion, after_statement(end));
      sb_kill(&expansion);
      buffer_limit = input_scrub_next_buffer(&input_line_pointer);
      return true;
    }
    sb_kill(&expansion);
  }

  if (mri_pending_align) do_pending_mri_alignment();
  md_assemble(name);
  *end = cut;
  input_line_pointer = after_statement(end);
  return true;
}

// "N:" and "N$:".  False when the digits at input_line_pointer are no local
// label; the position is then unchanged.
bool local_label_statement(char first) {
  char* p = input_line_pointer;
  int32_t n = first - '0';
  bool fits = true;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (n > (INT32_MAX - digit) / 10)
      fits = false;
    else
      n = n * 10 + digit;
  }
  if (!fits) return false;
  if (p[0] == '$' && p[1] == ':') {
    if (dollar_label_defined(n)) yop_fatal("label \"%d$\" redefined", int(n));
    // The label's own name is no local-label name of the output, so colon
    // clears the defined flags of dollar labels; marking this one defined
    // after it keeps a second "N$:" in the same scope an error.
    colon(dollar_label_name(n, 1));
    define_dollar_label(n);
    input_line_pointer = p + 2;
    return true;
  }
  if (p[0] == ':') {
    fb_label_instance_inc(n);
    colon(fb_label_name(n, 0));
    input_line_pointer = p + 1;
    return true;
  }
  return false;
}

// One statement at input_line_pointer.  False after .end.
bool read_statement() {
  char previous = input_line_pointer[-1];
  bool line_start = is_end_of_statement_char(previous);
  if (line_start) {
    if (previous == '\n') bump_line_counters();
    line_label = nullptr;
  }

  // The scrubber leaves at most one blank before a statement.
  char c = *input_line_pointer++;
  if (c == '\t' || c == ' ' || c == '\f' || c == '\0') c = *input_line_pointer++;

  if (line_start && listing) announce_to_listing(input_line_pointer - 1);

  if (is_name_beginner(c)) {
    if (ignore_input()) {
      s_ignore(0);
      return true;
    }
    --input_line_pointer;
    return name_statement();
  }

  if (is_end_of_statement_char(c)) return true;

  if (c >= '0' && c <= '9' && !ignore_input() && local_label_statement(c)) return true;

  // A "#" reaches the reader only in text that was not scrubbed.  Unless it
  // opens an #APP section it is dropped and reading goes on after it; the
  // line it is on is counted once, like any other.
  if (c == '#' && !app.buffer) {
    if (std::strncmp(input_line_pointer, "APP\n", 4) == 0) {
      bump_line_counters();
      start_app_section();
    }
    return true;
  }

  if (ignore_input()) {
    s_ignore(0);
    return true;
  }
  --input_line_pointer;
  ignore_rest_of_line();
  return true;
}

}  // namespace

void read_a_source_file(const char* name) {
  input_scrub_new_file(name);
  listing_file(name);
  listing_newline(nullptr);
  register_dependency(name);

  bool input_ended = false;
  while (!input_ended && (buffer_limit = input_scrub_next_buffer(&input_line_pointer))) {
    if (in_app_section(input_line_pointer)) buffer_limit = app.limit;
    for (;;) {
      if (!buffer_limit) break;
      if (input_line_pointer >= buffer_limit) {
        if (!in_app_section(input_line_pointer)) break;
        if (!end_app_section()) {
          input_ended = true;
          break;
        }
        continue;
      }
      bool in_section = in_app_section(input_line_pointer);
      const nobits_mark mark = mark_nobits_data();
      const bool more = read_statement();
      if (nobits_data_since(mark))
        yop_warn("non-zero data in section %s without contents is dropped", mark.section->name);
      if (!more) {
        // .end: the current input is over; an including file or a macro
        // caller goes on after its .include or call.
        input_scrub_close();
        if (in_section) {
          std::free(app.buffer);
          app.buffer = nullptr;
        }
        break;
      }
    }
  }
  input_scrub_close();
}
