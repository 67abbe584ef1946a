// The line reader fed random statements and random bytes, scrubbed and not,
// for a while: every run must end normally (a fatal error is a normal end)
// without a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/input-scrub.h"
#include "vok/read.h"

namespace {

// Pieces that reach every branch of the statement loop.
const char* const pieces[] = {
    "x",
    "y1",
    "$z",
    "_w",
    ".",
    ":",
    " ",
    "\t",
    "=",
    "==",
    ",",
    ";",
    "\n",
    "1",
    "42",
    "7$",
    "0f",
    "1b",
    "\"",
    "'",
    "\\",
    "#",
    "#APP\n",
    "#NO_APP\n",
    "/*",
    "*/",
    "(",
    ")",
    "+",
    "-",
    ".set",
    ".equ",
    ".equiv",
    ".end",
    ".appline",
    ".file",
    ".appfile",
    ".xref",
    ".foo",
    ".byte",
    ".LONG",
    "lwz",
    "\"str\\n\\x41\\101\"",
    "\f",
    "\r",
    "\xff",
    "\x01",
};

std::string random_text(std::mt19937& rng) {
  std::string text;
  switch (rng() % 3) {
    case 0: text = "#NO_APP\n"; break;  // not scrubbed
    case 1: break;
    case 2:  // raw bytes only
      for (int n = int(rng() % 400); n > 0; --n) text.push_back(char(rng()));
      return text;
  }
  for (int n = int(rng() % 200); n > 0; --n) {
    if (rng() % 8 == 0)
      text.push_back(char(32 + rng() % 95));
    else
      text += pieces[rng() % std::size(pieces)];
  }
  if (rng() % 4) text.push_back('\n');
  return text;
}

TEST(ReadFuzz, RandomSourceEndsNormally) {
  testlib::TempDir dir;
  std::string a = dir.file("a.s"), b = dir.file("b.s");
  std::mt19937 rng(12345);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::string first = random_text(rng), second = random_text(rng);
    testlib::write_file(a, first);
    testlib::write_file(b, second);
    auto r = testlib::run_in_child([&] {
      asm_state::reset();
      read_begin();
      input_scrub_begin();
      read_a_source_file(a.c_str());
      read_a_source_file(b.c_str());
    });
    ++runs;
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << " on\n"
                                                << first << "\n----\n"
                                                << second;
    ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    ASSERT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    ASSERT_EQ(r.err.find("Internal error"), std::string::npos) << r.err;
  }
  EXPECT_GT(runs, 10);
}

}  // namespace
