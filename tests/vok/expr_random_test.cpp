// Random text through the expression reader and then through symbol
// resolution: whatever the input, reading always ends, never reads past the
// line, and never faults (run under the sanitizers).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/read.h"

namespace {

TEST(ExprRandom, RandomLinesAndBytes) {
  asm_state::reset();
  std::mt19937 rng(12345);
  const std::string alphabet = "0123456789abcdefxXbBfFdDrReEgG$._'~!-+*/%<>=|&^()[], ;\t\n\"\\Lz";
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  long lines = 0;
  asm_state::capture_stderr([&] {
    while (std::chrono::steady_clock::now() < until) {
      std::string line;
      const int length = static_cast<int>(rng() % 60);
      const bool bytes = rng() % 4 == 0;
      for (int i = 0; i < length; ++i) {
        char c = bytes ? static_cast<char>(rng() % 255 + 1) : alphabet[rng() % alphabet.size()];
        line.push_back(c);
      }
      std::string buffer = line + std::string(1, '\0');
      char* end = buffer.data() + line.size();
      input_line_pointer = buffer.data();
      while (input_line_pointer < end) {
        yop_expression e;
        char* before = input_line_pointer;
        expression(&e);
        ASSERT_LE(input_line_pointer, end) << line;
        if (input_line_pointer == before) ++input_line_pointer;
      }
      if (++lines % 64 == 0) frag_more(static_cast<int>(rng() % 100));
    }
    for (yop_symbol* s = symbol_rootP; s != nullptr; s = s->next) resolve_symbol_value(s, 1);
  });
  EXPECT_GT(lines, 1000);
}

}  // namespace
