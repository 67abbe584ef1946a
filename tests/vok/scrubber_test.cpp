// The scrubber: a table of input and scrubbed output, each case also fed and
// drained one byte at a time; a fresh start after a run left half done; the
// warnings at the end of input; and random text fed in random blocks, which
// must scrub the same as in one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "vok/messages.h"
#include "vok/scrubber.h"

namespace {

struct feed_state {
  std::string text;
  std::size_t pos = 0;
  std::size_t chunk = 0;  // 0: everything in one block
  std::mt19937* random = nullptr;
} feed;

std::size_t feed_get(const char** block) {
  if (feed.pos >= feed.text.size()) return 0;
  std::size_t n = feed.text.size() - feed.pos;
  if (feed.random)
    n = std::min<std::size_t>(n, 1 + (*feed.random)() % 7);
  else if (feed.chunk)
    n = std::min(n, feed.chunk);
  *block = feed.text.data() + feed.pos;
  feed.pos += n;
  return n;
}

// Scrubs the whole input from a fresh state, chunk bytes of input per block
// and out_length bytes of output per call.
std::string scrub(const std::string& input, std::size_t chunk, std::size_t out_length,
                  std::mt19937* random = nullptr) {
  scrub_saved_state* outer = app_push();
  feed = {input, 0, chunk, random};
  std::string out, block(out_length, '\0');
  for (;;) {
    std::size_t want = random ? 1 + (*random)() % out_length : out_length;
    std::size_t n = do_scrub_chars(feed_get, block.data(), want);
    if (n == 0) break;
    out.append(block.data(), n);
  }
  app_pop(outer);
  return out;
}

struct scrub_case {
  const char* input;
  const char* output;
};

// clang-format off
const scrub_case cases[] = {
    // White space: kept as one space at the start and after the opcode only.
    {"  lwz   r3 , 4 ( r1 )  # load\n", " lwz r3,4(r1)\n"},
    {"\t.long 1 ; .long 2\n", " .long 1; .long 2\n"},
    {".byte 1 2\n", ".byte 1 2\n"},
    {".byte a +b\n", ".byte a+b\n"},
    {"x = 5 / 2\n", "x =5/2\n"},
    {"   \n\n", " \n\n"},
    // Labels: the colon follows the label, nothing follows the colon.
    {"foo :\n", "foo:\n"},
    {"foo: lwz r3\n", "foo:lwz r3\n"},
    {"  foo :  .long 5 # c\n", " foo:.long 5\n"},
    // Character constants become decimal numbers.
    {"li r3,'A'\n", "li r3,65\n"},
    {"li r3,'\\n'\n", "li r3,10\n"},
    {"li r3,'\\t'\n", "li r3,9\n"},
    {"li r3,'\\''\n", "li r3,39\n"},
    {".byte 1 'a\n", ".byte 1 97\n"},
    // Comments.
    {"# whole line\nnop\n", "\nnop\n"},
    {"  # indented\n", " \n"},
    {"#APP\n", "\n"},
    {"nop # trailing\n", "nop\n"},
    {"a /* x\ny */ b\nc\n", "a b\n\nc\n"},
    {"nop /* a\nb\nc */\nnext\n", "nop \n\n\nnext\n"},
    {"a /*\n*/ # c\nb\n", "a\n\nb\n"},
    {"lwz r3,0(r1) ! x\n", "lwz r3,0(r1)!x\n"},
    {"a/b\n", "a/b\n"},
    // Strings are copied as they are; a backslash before a newline becomes
    // the newline escape and the line count is kept.
    {"\"str ; # x\"  y\n", "\"str ; # x\" y\n"},
    {".ascii \"a\\\"b\"  # c\n", ".ascii \"a\\\"b\"\n"},
    {".ascii \"ab\\\ncd\"\nnop\n", ".ascii \"ab\\ncd\"\n\nnop\n"},
    {".byte 1 \"s\"\n", ".byte 1 \"s\"\n"},
    // Preprocessor line markers.
    {"# 12 \"file.c\" 1\nnop\n", "\t.appline 12\n\t.appfile \"file.c\"\nnop\n"},
    {"# 12\n", "\t.appline 12\n"},
    {"# 7 junk\n", "\t.appline 7\n"},
    {"  # 12 \"f\"\n", " \n"},
    // Bytes 128 to 255 are ordinary.
    {"x\xff y\n", "x\xff y\n"},
};
// clang-format on

TEST(Scrubber, TableWholeAndByteAtATime) {
  do_scrub_begin(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(scrub(c.input, 0, 65536), c.output);
    EXPECT_EQ(scrub(c.input, 1, 1), c.output);
    EXPECT_EQ(scrub(c.input, 3, 2), c.output);
  }
}

TEST(Scrubber, SolarisCommentCharacter) {
  const char* saved = comment_chars;
  comment_chars = "#!";
  do_scrub_begin(0);
  EXPECT_EQ(scrub("lwz r3,0(r1) ! x\n! line\nnop\n", 1, 1), "lwz r3,0(r1)\n\nnop\n");
  comment_chars = saved;
  do_scrub_begin(0);
}

// An included file is scrubbed from a fresh state while the includer's
// half-read input waits (here inside a string, and with a comment's newline
// still owed); popping resumes the includer exactly.
TEST(Scrubber, PushAndPopResumeMidToken) {
  do_scrub_begin(0);
  struct push_case {
    const char* outer;
    std::size_t first_block;
    const char* output;
  } push_cases[] = {
      {"lab: .ascii \"x y\" # c\n", 7, "lab:.ascii \"x y\"\n"},
      {"a /* x\ny */ b\nc\n", 3, "a b\n\nc\n"},
  };
  for (const auto& c : push_cases) {
    SCOPED_TRACE(c.outer);
    scrub_saved_state* outer = app_push();
    feed = {c.outer, 0, 0, nullptr};
    std::string block(c.first_block, '\0');
    std::string out(block.data(), do_scrub_chars(feed_get, block.data(), block.size()));
    feed_state rest = feed;
    scrub_saved_state* includer = app_push();
    EXPECT_EQ(scrub("  nop\n", 0, 100), " nop\n");
    app_pop(includer);
    feed = rest;
    for (std::size_t n; (n = do_scrub_chars(feed_get, block.data(), block.size())) > 0;)
      out.append(block.data(), n);
    EXPECT_EQ(out, c.output);
    app_pop(outer);
  }
}

// do_scrub_begin starts a run afresh: what the last run left half done (a
// string, a comment's owed newline, unread input) does not reach the next.
TEST(Scrubber, BeginForgetsTheLastRun) {
  struct left_case {
    const char* input;
    std::size_t block;
  } left_cases[] = {{"lab: .ascii \"x y\" # c\n", 13}, {"a /* x\ny */ b\nc\n", 3}};
  for (const auto& c : left_cases) {
    SCOPED_TRACE(c.input);
    do_scrub_begin(0);
    feed = {c.input, 0, 0, nullptr};
    std::string block(c.block, '\0');
    ASSERT_EQ(do_scrub_chars(feed_get, block.data(), block.size()), c.block);
    do_scrub_begin(0);
    feed = {"nop\n", 0, 0, nullptr};
    std::string out, all(100, '\0');
    for (std::size_t n; (n = do_scrub_chars(feed_get, all.data(), all.size())) > 0;)
      out.append(all.data(), n);
    EXPECT_EQ(out, "nop\n");
  }
}

TEST(Scrubber, WarningsAtEndOfInput) {
  // The warnings after "Assembler messages:", each preceded by "Warning: ".
  const char* const not_at_end = "end of file not at end of a line; newline inserted";
  struct eof_case {
    const char *input, *output;
    std::vector<const char*> warnings;
    // clang-format off
  } eof_cases[] = {
      {"nop", "nop\n", {not_at_end}},
      {".ascii \"ab", ".ascii \"ab\"\n", {"end of file in string: inserted '\"'"}},
      {"a /* x", "a\n", {"end of file in multiline comment", not_at_end}},
      {"li r3,'", "li r3,0\n", {"end of file after a one-character quote; \\0 inserted", not_at_end}},
      {"li r3,'\\", "li r3,92\n", {"end of file in escape character", not_at_end}},
      {"# comment", "\n", {"EOF in Comment: Newline inserted"}},
      {"nop # comment", "nop\n", {"end of file in comment; newline inserted"}},
      {"#", "\n", {"end of file in comment; newline inserted"}},
  };
  // clang-format on
  for (const auto& c : eof_cases) {
    SCOPED_TRACE(c.input);
    auto r = testlib::run_in_child([&] {
      do_scrub_begin(0);
      std::string out = scrub(c.input, 1, 1);
      std::fputs(out.c_str(), stdout);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.output);
    std::string expected = "Assembler messages:\n";
    for (const char* w : c.warnings) expected += std::string("Warning: ") + w + "\n";
    EXPECT_EQ(r.err, expected);
  }
}

// Random printable text rich in the scrubber's special characters, and
// random bytes, fed in random blocks and drained in random amounts, must
// scrub exactly as when fed in one block, and never fault.
TEST(Scrubber, RandomInputInRandomBlocks) {
  flag_no_warnings = true;
  do_scrub_begin(0);
  std::mt19937 random(20261221);
  const std::string special = " \t\r\n;:'\"#/*\\!abcxyz019._$()+,=";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text(random() % 200, '\0');
    bool raw = rounds % 2;
    for (auto& c : text) {
      if (raw)
        c = char(random() % 256);
      else if (random() % 3)
        c = special[random() % special.size()];
      else
        c = char(32 + random() % 95);
    }
    std::string whole = scrub(text, 0, 1 << 16);
    ASSERT_EQ(scrub(text, 0, 9, &random), whole) << "input: " << text;
    ++rounds;
  }
  flag_no_warnings = false;
  EXPECT_GT(rounds, 100);
}

}  // namespace
