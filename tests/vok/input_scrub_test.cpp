// The input stack: buffers end at line boundaries, partial last lines,
// lines longer than a block, "#NO_APP", nested includes resuming after their
// .include line, macro text with the caller's position, the nesting limit.
// Cases run in a child: the layer's state and the message header last a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "vok/input-file.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/sb.h"

namespace {

using testlib::run_in_child;

// Everything one file yields, buffer by buffer, each checked to end a line.
std::string read_all(const std::string& name) {
  char* start;
  std::string all;
  input_scrub_new_file(name.c_str());
  while (char* limit = input_scrub_next_buffer(&start)) {
    EXPECT_TRUE(limit == start || limit[-1] == '\n');
    EXPECT_EQ(*limit, '\0');
    EXPECT_EQ(start[-1], '\n');
    all.append(start, limit);
  }
  input_scrub_close();
  return all;
}

TEST(InputScrub, WholeFilesScrubbedOrNot) {
  testlib::TempDir dir;
  struct file_case {
    const char* text;
    bool scrub;
    std::string yield;
    // clang-format off
  } cases[] = {
      {"  lwz  r3 , 0(r1)\nnop\n", true, " lwz r3,0(r1)\nnop\n"},
      {"#NO_APP\n  x  y\n", true, "\n  x  y\n"},      // scrubbing off, first line empty
      {"#x foo\nnop\n", true, "\nnop\n"},             // "#" kept, "x" dropped: still a comment
      {"#\n  nop\n", true, "\n nop\n"},
      {"#Nfoo\n  nop\n", true, "\n nop\n"},
      {"  raw  text ; # \n", false, "  raw  text ; # \n"},
      {"", true, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = dir.file("f.s");
    testlib::write_file(name, c.text);
    auto r = run_in_child([&] {
      flag_no_comments = !c.scrub;
      input_scrub_begin();
      std::fputs(read_all(name).c_str(), stdout);
      input_scrub_end();
    });
    EXPECT_EQ(r.out, c.yield);
    EXPECT_EQ(r.err, "");
  }
}

TEST(InputScrub, PartialLastLineIsDroppedWithAWarning) {
  testlib::TempDir dir;
  std::string name = dir.file("p.s");
  testlib::write_file(name, "#NO_APP\na\nb");
  auto r = run_in_child([&] {
    input_scrub_begin();
    std::fputs(read_all(name).c_str(), stdout);
  });
  EXPECT_EQ(r.out, "\na\n");
  EXPECT_EQ(r.err, name + ": Assembler messages:\n" + name +
                       ":0: Warning: Partial line at end of file ignored\n");
}

// A line longer than a block grows the buffer and comes out whole, both
// through the scrubber and without it; the lines around it are unharmed.
TEST(InputScrub, LinesLongerThanABlock) {
  testlib::TempDir dir;
  std::string name = dir.file("long.s"), raw = dir.file("raw.s");
  std::string line = ".ascii \"" + std::string(100000, 'q') + "\"\n";
  testlib::write_file(name, "nop\n" + line + "nop\n");
  testlib::write_file(raw, "#NO_APP\n" + line + "x");
  auto r = run_in_child([&] {
    input_scrub_begin();
    std::string all = read_all(name);
    std::printf("%d ", all == "nop\n" + line + "nop\n");
    all = read_all(raw);
    std::printf("%d", all == "\n" + line);
  });
  EXPECT_EQ(r.out, "1 1");
  EXPECT_EQ(r.err, raw + ": Assembler messages:\n" + raw +
                       ":0: Warning: Partial line at end of file ignored\n");
}

// a includes b after its first line, b includes c after its first line; c is
// one line without a newline.  Each includer resumes after its own .include
// line with its own position.
TEST(InputScrub, NestedIncludesResumeTheirIncluders) {
  testlib::TempDir dir;
  std::string a = dir.file("a.s"), b = dir.file("b.s"), c = dir.file("c.s");
  testlib::write_file(a, "#NO_APP\na1\na2\n");
  testlib::write_file(b, "#NO_APP\nb1\nb2\n");
  testlib::write_file(c, "c1");
  auto r = run_in_child([&] {
    flag_no_comments = true;
    input_scrub_begin();
    auto where = [] {
      const char* file;
      unsigned line;
      yop_where(&file, &line);
      return std::string(file ? file : "-") + ":" + std::to_string(line);
    };
    std::vector<std::string> pieces;
    char *start, *limit;
    input_scrub_new_file(a.c_str());
    limit = input_scrub_next_buffer(&start);
    pieces.emplace_back(start, limit);
    bump_line_counters();
    bump_line_counters();
    input_scrub_include_file(b.c_str(), start + 4);
    limit = input_scrub_next_buffer(&start);
    pieces.emplace_back(start, limit);
    pieces.push_back(where());
    bump_line_counters();
    input_scrub_include_file(c.c_str(), start + 4);
    pieces.push_back(where());
    limit = input_scrub_next_buffer(&start);  // c ends at once; b resumes
    pieces.emplace_back(start, limit);
    pieces.push_back(where());
    limit = input_scrub_next_buffer(&start);  // b ends; a resumes
    pieces.emplace_back(start, limit);
    pieces.push_back(where());
    pieces.push_back(input_scrub_next_buffer(&start) ? "more" : "end");
    for (auto& p : pieces) std::printf("[%s]", p.c_str());
  });
  EXPECT_EQ(r.out, "[\na1\na2\n][\nb1\nb2\n][" + b + ":0][" + c + ":0][b2\n][" + b + ":1][a2\n][" +
                       a + ":2][end]");
  EXPECT_EQ(r.err, c + ": Assembler messages:\n" + c +
                       ":0: Warning: partial line at end of file ignored\n");
}

// Macro text is read as one buffer behind a newline; messages during it name
// the caller's logical position, which line counting leaves alone.
TEST(InputScrub, MacroTextCarriesTheCallersPosition) {
  testlib::TempDir dir;
  std::string a = dir.file("m.s");
  testlib::write_file(a, "call\nafter\n");
  auto r = run_in_child([&] {
    input_scrub_begin();
    char *start, *limit;
    input_scrub_new_file(a.c_str());
    limit = input_scrub_next_buffer(&start);
    new_logical_line("m.c", 5);
    sb text;
    sb_new(&text);
    sb_add_string(&text, ".long 1\n");
    input_scrub_include_sb(&text, start + 5);
    limit = input_scrub_next_buffer(&start);
    std::printf("[%.*s|%c]", int(limit - start), start, start[-1] == '\n' ? 'n' : '?');
    bump_line_counters();
    yop_warn("inside");
    sb_reset(&text);
    input_scrub_include_sb(&text, start);  // empty text: ends at once
    limit = input_scrub_next_buffer(&start);
    limit = input_scrub_next_buffer(&start);
    std::printf("[%.*s][%d]", int(limit - start), start, macro_nest);
    sb_kill(&text);
  });
  EXPECT_EQ(r.out, "[.long 1\n|n][after\n][0]");
  EXPECT_EQ(r.err, "m.c: Assembler messages:\nm.c:5: Warning: inside\n");
}

TEST(InputScrub, MacroNestingLimit) {
  auto nest = [](int depth) {
    return run_in_child([depth] {
      input_scrub_begin();
      sb text;
      sb_new(&text);
      sb_add_string(&text, "x\n");
      static char position[] = "\n";
      for (int i = 0; i < depth; ++i) input_scrub_include_sb(&text, position);
      std::printf("%d", macro_nest);
    });
  };
  auto ok = nest(101);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "101");
  auto deep = nest(102);
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.err, "Assembler messages:\nFatal error: macros nested too deeply\n");
}

}  // namespace
