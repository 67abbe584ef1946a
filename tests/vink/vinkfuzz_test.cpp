// Robustness: random bytes and random token soups through every parser
// input never crash; a parse either succeeds or ends with a message and
// status 1 (run each in a child, as a fatal message ends the program).
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkglobals.h"

using namespace vink;
namespace {

// Feeds 400 generated texts to the script parser and checks that each run ends normally or with a
// reported error. random_text returns either raw bytes or a row of words from this table, and the
// test parses it in a child of its own as one of four parser inputs. One generator with a fixed
// seed makes these choices in turn, so the same texts come up in each run, and a change to the
// table or to the order of draws gives different ones.
constexpr const char* words[] = {
    "SECTIONS",    "MEMORY",  "{",       "}",
    "(",           ")",       ":",       ";",
    ",",           "=",       "+=",      ".",
    "*",           "?",       "[",       "]",
    ".text",       "x",       "0x10",    "16",
    "ALIGN",       "MAX",     "MIN",     "NEXT",
    "ADDR",        "SIZEOF",  "AT",      "PROVIDE",
    "OVERLAY",     "GROUP",   "INPUT",   "-lc",
    "PHDRS",       "PT_LOAD", "FILEHDR", "VERSION",
    "global",      "local",   "ORIGIN",  "LENGTH",
    "BIND",        "BLOCK",   "NOLOAD",  ">",
    "<<",          "?",       "!",       "-",
    "~",           "/*",      "*/",      "\"q\"",
    "\n",          "LOAD",    "SECT",    "ALIAS",
    "END",         "LIST",    "#",       "BYTE",
    "LONG",        "FILL",    "/",       "%",
    "0",           "INCLUDE", "ENTRY",   "OUTPUT_FORMAT",
    "NOCROSSREFS",
};

// count is 0 to 39. One text in four is raw bytes, at most 156 of them, and the others are up to
// 39 words, each followed by a space. A count of zero gives an empty text, which is also a case to
// parse.
std::string random_text(std::mt19937& rng) {
  std::string s;
  int count = static_cast<int>(rng() % 40);
  if (rng() % 4 == 0) {
    for (int i = 0; i < count * 4; ++i) s += static_cast<char>(rng() % 256);
    return s;
  }
  for (int i = 0; i < count; ++i) {
    s += words[rng() % (sizeof words / sizeof words[0])];
    s += ' ';
  }
  return s;
}

TEST(VinkFuzz, RandomScriptsNeverCrash) {
  std::mt19937 rng(12345);
  program_name = "vink";
  for (int i = 0; i < 400; ++i) {
    std::string text = random_text(rng);
    int which = 1 + static_cast<int>(rng() % 4);
    testlib::ChildResult r = testlib::run_in_child([&] {
      // Only standard error is examined, so whatever the parser prints to standard output is
      // dropped.
      freopen("/dev/null", "w", stdout);
      vinktest::reset();
      vinktest::make_link_hash();
      vinktest::parse(text, which);
    });
    // Other values, such as those left by a crash, stop the test at once, with the text that
    // caused them in the message.
    ASSERT_TRUE(r.status == 0 || r.status == 1)
        << "status " << r.status << " input " << which << ": " << text;
    if (r.status == 1) {
      EXPECT_FALSE(r.err.empty()) << text;
    }
    // A sanitizer report can end a process with status 1 as well and would pass the checks above,
    // so its name is looked for in the messages.
    ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err << text;
  }
}

}  // namespace
