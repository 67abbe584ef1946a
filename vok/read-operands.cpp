// Operand readers that directive handlers share: absolute and address
// expressions, and quoted strings with their escapes.  A string never runs
// past the end of the buffer's complete lines.
#include <cctype>

#include "support/obstack.h"
#include "vok/as.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

namespace {

// Directive handlers call these readers with input_line_pointer at an operand, and each one
// advances that shared position past what it reads. Strings pass byte by byte from
// next_char_of_string through demand_copy_string into the notes obstack, and demand_copy_C_string
// then checks the copy for zero bytes. The end marker 256 lies outside the range of an unsigned
// char, so no byte of a string can be mistaken for it.
constexpr int end_of_string = 256;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A newline inside a string literal: the statement goes on on the next line.
int newline_in_string() {
  yop_warn("Unterminated string: Newline inserted.");
  // The statement loop counts a line only when the byte before a statement is a newline. This
  // newline is consumed inside the string, so it is counted here.
  bump_line_counters();
  return '\n';
}

}  // namespace

orx_section* get_known_segmented_expression(yop_expression* e) {
  orx_section* section = expression(e);
  if (e->op == O_illegal || e->op == O_absent || e->op == O_big) {
    yop_bad("expected address expression; zero assumed");
  } else if (section == undefined_section) {
    if (e->op == O_symbol && e->add_symbol)
      yop_warn("symbol \"%s\" undefined; zero assumed", S_GET_NAME(e->add_symbol));
    else
      yop_warn("some symbol undefined; zero assumed");
  } else {
    return section;
  }
  // Rewrites the whole expression, so a caller that goes on with it sees a plain absolute 0 and no
  // leftover symbols.
  e->op = O_constant;
  e->add_number = 0;
  e->add_symbol = e->op_symbol = nullptr;
  return absolute_section;
}

int32_t get_absolute_expression() {
  yop_expression e;
  expression(&e);
  if (e.op == O_constant) return e.add_number;
  if (e.op != O_absent) yop_bad("bad or irreducible absolute expression; zero assumed");
  return 0;
}

char get_absolute_expression_and_terminator(int32_t* value) {
  *value = get_absolute_expression();
  return *input_line_pointer++;
}

int next_char_of_string() {
  if (input_line_pointer == buffer_limit) return end_of_string;
  int c = static_cast<unsigned char>(*input_line_pointer++);
  if (c == '"') return end_of_string;
  if (c == '\n') return newline_in_string();
  if (c != '\\') return c;

  if (input_line_pointer == buffer_limit) return end_of_string;
  c = static_cast<unsigned char>(*input_line_pointer++);
  switch (c) {
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case '\n': return newline_in_string();
    case 'x':
    case 'X': {
      int number = 0;
      // Takes any number of digits but keeps the low eight bits: "\x123" gives 0x23, and "\x"
      // without digits gives 0. The zero byte at buffer_limit stops the loop.
      for (int d; (d = hex_digit(*input_line_pointer)) >= 0; ++input_line_pointer)
        number = (number * 16 + d) & 0xff;
      return number;
    }
    default: break;
  }
  if (c >= '0' && c <= '9') {
    // Up to three digits, taken as octal even when they are 8 or 9.
    int number = c - '0';
    // For "\189" the value goes 1, 16, 137; "\777" reaches 511, which the mask cuts to 255.
    for (int i = 1; i < 3 && *input_line_pointer >= '0' && *input_line_pointer <= '9'; ++i)
      number = number * 8 + (*input_line_pointer++ - '0');
    return number & 0xff;
  }
  return c;  // a backslash, a double quote or any other character as itself
}

char* demand_copy_string(int* length) {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  if (*input_line_pointer != '"') {
    yop_warn("Missing string");
    ignore_rest_of_line();
    *length = 0;
    return nullptr;
  }
  ++input_line_pointer;
  for (int c; (c = next_char_of_string()) != end_of_string;)
    support::obstack_1grow(&notes, char(c));
  *length = int(support::obstack_object_size(&notes));
  // The terminator is added after the length is taken, so "ab" reports 2 but occupies three bytes.
  support::obstack_1grow(&notes, '\0');
  return static_cast<char*>(support::obstack_finish(&notes));
}

char* demand_copy_C_string(int* length) {
  char* s = demand_copy_string(length);
  if (!s) return nullptr;
  // Goes by the length, since a search for the terminator would stop at an embedded zero.
  for (int i = 0; i < *length; ++i)
    if (s[i] == '\0') {
      yop_bad("This string may not contain '\\0'");
      // Freeing an obstack object also frees everything allocated after it; s is the newest object
      // here, so only the copy goes.
      support::obstack_free(&notes, s);
      *length = 0;
      return nullptr;
    }
  return s;
}
