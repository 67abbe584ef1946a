// The operand readers of directive handlers: absolute and address
// expressions and their messages, string literals with every escape, and
// strings that run to the end of the buffer.
#include <gtest/gtest.h>

#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/read.h"

namespace {

using testlib::run_in_child;

// Runs f on text (its limit at its end) in a fresh child; returns what f
// printed, then "|" and the rest of the input, and the messages.
testlib::ChildResult on_text(const std::string& text, const std::function<void()>& f) {
  return run_in_child([&] {
    asm_state::reset();
    read_begin();
    std::string buffer = text;
    input_line_pointer = buffer.data();
    buffer_limit = buffer.data() + buffer.size();
    f();
    std::printf("|%s", input_line_pointer);
  });
}

std::string errors(const std::string& lines) {
  return lines.empty() ? "" : "Assembler messages:\n" + lines;
}

TEST(ReadOperands, AbsoluteAndAddressExpressions) {
  struct expression_case {
    const char* text;
    int kind;  // 0 absolute, 1 absolute and terminator, 2 address
    const char* out;
    const char* messages;
    // clang-format off
  } const cases[] = {
      {"5+3\n", 0, "8|\n", ""},
      {"\n", 0, "0|\n", ""},
      {"undef\n", 0, "0|\n", "Error: bad or irreducible absolute expression; zero assumed\n"},
      {"7,x", 1, "7 ,|x", ""},
      {"-1;", 1, "-1 ;|", ""},
      {"undef+4\n", 2, "*ABS* 0|\n", "Warning: symbol \"undef\" undefined; zero assumed\n"},
      {"a*b\n", 2, "*ABS* 0|\n", "Warning: some symbol undefined; zero assumed\n"},
      {",", 2, "*ABS* 0|,", "Error: expected address expression; zero assumed\n"},
      {"12\n", 2, "*ABS* 12|\n", ""},
      {"0d1.5\n", 2, "*ABS* 0|\n", "Error: expected address expression; zero assumed\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = on_text(c.text, [&] {
      if (c.kind == 0) {
        std::printf("%d", get_absolute_expression());
      } else if (c.kind == 1) {
        int32_t value;
        char t = get_absolute_expression_and_terminator(&value);
        std::printf("%d %c", value, t);
      } else {
        yop_expression e;
        orx_section* s = get_known_segmented_expression(&e);
        std::printf("%s %d", s->name, e.op == O_constant ? e.add_number : -999);
      }
    });
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, errors(c.messages));
  }
}

TEST(ReadOperands, StringLiterals) {
  struct string_case {
    const char* text;
    bool c_string;
    const char* out;  // the bytes in hex and the length, or "null"
    const char* messages;
    // clang-format off
  } const cases[] = {
      {"\"a\\101\\x41\" x", false, "61 41 41 (3)| x", ""},
      {" \"\",x", false, "(0)|,x", ""},
      {"\"\\b\\f\\n\\r\\t\\v\\\\\\\"\\q\"", false, "08 0c 0a 0d 09 0b 5c 22 71 (9)|", ""},
      {"\"\\19\\777\\x1ff\\x\"", false, "11 ff ff 00 (4)|", ""},  // octal takes 8 and 9; both keep 8 bits
      {"\"a\nb\"\n", false, "61 0a 62 (3)|\n", "Warning: Unterminated string: Newline inserted.\n"},
      {"\"a\\\nb\"", false, "61 0a 62 (3)|", "Warning: Unterminated string: Newline inserted.\n"},
      {"\"abc", false, "61 62 63 (3)|", ""},  // ends at the end of the buffer
      {"\"ab\\", false, "61 62 (2)|", ""},
      {"x, y\nz", false, "null|z",
       "Warning: Missing string\nError: Rest of line ignored. First ignored character is `x'.\n"},
      {"\"a\\0b\";", true, "null|;", "Error: This string may not contain '\\0'\n"},
      {"\"ab\";", true, "61 62 (2)|;", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = on_text(c.text, [&] {
      int length = -1;
      char* s = c.c_string ? demand_copy_C_string(&length) : demand_copy_string(&length);
      if (!s) {
        std::printf("null");
        return;
      }
      for (int i = 0; i < length; ++i) std::printf("%02x ", static_cast<unsigned char>(s[i]));
      std::printf("(%d)", length);
      EXPECT_EQ(s[length], '\0');
    });
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, errors(c.messages));
  }
}

}  // namespace
