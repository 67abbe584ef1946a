// The statement loop: labels, assignments, pseudo-op lookup, unknown
// directives and junk, statement separators, physical and logical line
// numbers in messages, #APP sections of unscrubbed files, .end, local labels.
// Each case assembles source files in a child, since messages, symbols and
// the input stack last a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/hash.h"
#include "vok/input-scrub.h"
#include "vok/read.h"
#include "vok/sb.h"

namespace {

using testlib::run_in_child;

// Test directives that suspend the current input as .include and a macro
// call do: «.push_file "name"» reads a file, «.push_text "text"» reads the
// text as an expansion.
void push_file(int) {
  int length;
  char* name = demand_copy_string(&length);
  demand_empty_rest_of_line();
  input_scrub_include_file(name, input_line_pointer);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

void push_text(int) {
  int length;
  char* text = demand_copy_string(&length);
  demand_empty_rest_of_line();
  sb expansion;
  sb_new(&expansion);
  sb_add_buffer(&expansion, text, length);
  input_scrub_include_sb(&expansion, input_line_pointer);
  sb_kill(&expansion);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

const yop_pseudo_op test_rows[] = {{"push_file", push_file, 0}, {"push_text", push_text, 0}};

struct assembled {
  int status;
  std::string out;  // what check printed
  std::string err;
};

// Assembles the files (name, text) in order, then runs check.
assembled assemble(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::function<void()>& check = [] {}) {
  testlib::TempDir dir;
  std::vector<std::string> paths;
  for (const auto& [name, text] : files) {
    paths.push_back(dir.file(name));
    testlib::write_file(paths.back(), text);
  }
  auto r = run_in_child([&] {
    asm_state::reset();
    read_begin();
    for (const auto& row : test_rows)
      hash_insert(po_hash, row.poc_name, const_cast<yop_pseudo_op*>(&row));
    input_scrub_begin();
    for (const auto& p : paths) read_a_source_file(p.c_str());
    check();
  });
  // Messages name the files by their paths; show them by their names.
  std::string err = r.err;
  for (std::size_t i = 0; i < paths.size(); ++i)
    for (std::size_t at; (at = err.find(paths[i])) != std::string::npos;)
      err.replace(at, paths[i].size(), files[i].first);
  return {r.status, r.out, err};
}

void print_symbol(const char* name) {
  yop_symbol* s = symbol_find(name);
  if (!s) {
    std::printf("%s none\n", name);
    return;
  }
  std::printf("%s %s %u\n", name, S_GET_SEGMENT(s)->name, S_GET_VALUE(s));
}

TEST(ReadStatements, LabelsAndAssignments) {
  auto r =
      assemble({{"a.s",
                 "x: y = 5\n"
                 "z =7\n"
                 "w = x\n"
                 "v = y + 2\n"
                 "u == 3\n"
                 "  .set a, 3\n"
                 ".equ b, a\n"
                 ".equiv a, 4\n"
                 ".set c 1\n"
                 "y = 6\n"
                 "m: n:\n"}},
               [] {
                 for (const char* name : {"x", "y", "z", "w", "v", "u", "a", "b", "c", "m", "n"})
                   print_symbol(name);
                 std::printf("%d\n", symbol_find("m")->frag == symbol_find("n")->frag);
               });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "x .text 0\ny *ABS* 6\nz *ABS* 7\nw .text 0\nv *ABS* 7\nu *ABS* 3\n"
            "a *ABS* 4\nb *ABS* 3\nc none\nm .text 0\nn .text 0\n1\n");
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:8: Error: symbol `a' already defined\n"
            "a.s:9: Error: Expected comma after name \"c\"\n"
            "a.s:9: Error: Rest of line ignored. First ignored character is `1'.\n");
}

// The first word of a statement, with its dot, is looked up without regard
// to case; unknown ones are reported with the name folded and skipped.
TEST(ReadStatements, PseudoOpLookupAndUnknownDirectives) {
  auto r = assemble({{"a.s",
                      ".foo 1, 2\n"
                      "  .XREF whatever, more\n"
                      ".Debug\n"
                      "L: .BaR\n"
                      ".this_KUV_requires_the_QEL_assembler\n"
                      ".\n"
                      ".set.x\n"}});
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:1: Error: Unknown pseudo-op:  `.foo'\n"
            "a.s:4: Error: Unknown pseudo-op:  `.bar'\n"
            "a.s:6: Error: Unknown pseudo-op:  `.'\n"
            "a.s:7: Error: Unknown pseudo-op:  `.set.x'\n");
}

TEST(ReadStatements, JunkIsReportedAndTheNextStatementRead) {
  auto r = assemble({{"a.s",
                      "@x\n"
                      "5 6\n"
                      "\x80\n"
                      "12345678901234567890:\n"
                      "(.foo\n"
                      ".bar;)\n"}});
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:1: Error: Rest of line ignored. First ignored character is `@'.\n"
            "a.s:2: Error: Rest of line ignored. First ignored character is `5'.\n"
            "a.s:3: Error: Rest of line ignored. First ignored character valued 0x80.\n"
            "a.s:4: Error: Rest of line ignored. First ignored character is `1'.\n"
            "a.s:5: Error: Rest of line ignored. First ignored character is `('.\n"
            "a.s:6: Error: Unknown pseudo-op:  `.bar'\n"
            "a.s:6: Error: Rest of line ignored. First ignored character is `)'.\n");
}

// Separators, comments the scrubber removed, multi-line comments and line
// markers: each message names the line it came from.
TEST(ReadStatements, PhysicalAndLogicalLineNumbers) {
  auto r = assemble({{"a.s",
                      ".a;.b ; .c\n"
                      "\n"
                      "# a comment\n"
                      "/* two\n"
                      "lines */ .d\n"
                      ".e\n"
                      "# 20 \"orig.c\"\n"
                      ".f\n"
                      "\n"
                      ".g\n"
                      ".appline 7\n"
                      ".h\n"
                      ".file \"other.c\"\n"
                      ".i\n"
                      ".appline 0\n"}},
                    [] {
                      const char* file;
                      unsigned line;
                      yop_where(&file, &line);
                      std::printf("%s %u %u\n", file, line, physical_input_line);
                    });
  EXPECT_EQ(r.out, "other.c 10 16\n");  // the line marker made two lines
  EXPECT_EQ(
      r.err,
      "a.s: Assembler messages:\n"
      "a.s:1: Error: Unknown pseudo-op:  `.a'\n"
      "a.s:1: Error: Unknown pseudo-op:  `.b'\n"
      "a.s:1: Error: Unknown pseudo-op:  `.c'\n"
      "a.s:4: Error: Unknown pseudo-op:  `.d'\n"  // the comment's newline comes after the line
      "a.s:6: Error: Unknown pseudo-op:  `.e'\n"
      "orig.c:20: Error: Unknown pseudo-op:  `.f'\n"
      "orig.c:22: Error: Unknown pseudo-op:  `.g'\n"
      "orig.c:7: Error: Unknown pseudo-op:  `.h'\n"
      "other.c:9: Error: Unknown pseudo-op:  `.i'\n"
      "other.c:10: Warning: Line numbers must be positive; line number 0 rejected.\n");
}

// An unscrubbed file: two blanks are junk, a "#" is dropped, and the text
// between #APP and #NO_APP is scrubbed; line numbers stay right throughout.
TEST(ReadStatements, AppSectionsOfUnscrubbedFiles) {
  auto r = assemble({{"a.s",
                      "#NO_APP\n"
                      ".a\n"
                      "  .b\n"
                      "#.c\n"
                      "#APP\n"
                      "  .d   1 , 2  # comment\n"
                      "x :  .e\n"
                      "#NO_APP\n"
                      ".f\n"
                      "#APP\n"
                      "   .g\n"},
                     {"b.s", ".h\n"}},
                    [] { print_symbol("x"); });
  EXPECT_EQ(r.out, "x .text 0\n");
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:2: Error: Unknown pseudo-op:  `.a'\n"
            "a.s:3: Error: Rest of line ignored. First ignored character is ` '.\n"
            "a.s:4: Error: Unknown pseudo-op:  `.c'\n"
            "a.s:6: Error: Unknown pseudo-op:  `.d'\n"
            "a.s:7: Error: Unknown pseudo-op:  `.e'\n"
            "a.s:9: Error: Unknown pseudo-op:  `.f'\n"
            "a.s:11: Error: Unknown pseudo-op:  `.g'\n"
            "b.s:1: Error: Unknown pseudo-op:  `.h'\n");
}

TEST(ReadStatements, EndStopsTheFileAndTheNextOneIsRead) {
  auto r = assemble({{"a.s", ".a\n.END junk\n.b\n"}, {"b.s", ".c\n"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:1: Error: Unknown pseudo-op:  `.a'\n"
            "b.s:1: Error: Unknown pseudo-op:  `.c'\n");
}

// Included files and expansions resume their includer after the directive,
// .end in either ends only that input, and messages of an expansion carry
// the line of the directive that made it.
TEST(ReadStatements, SuspendedInputsResumeAfterTheirDirective) {
  testlib::TempDir dir;
  std::string b = dir.file("b.s");
  testlib::write_file(b, ".b1\n.end\n.b2\n");
  auto r = assemble({{"a.s",
                      ".a\n"
                      ".push_file \"" +
                          b +
                          "\"\n"
                          ".c\n"
                          ".push_text \".x\\n.end\\n.y\\n\"\n"
                          ".push_text \".z\"\n"
                          ".d\n"},
                     {"c.s",
                      "#NO_APP\n"
                      "#APP\n"
                      ".push_file \"" +
                          b +
                          "\"\n"
                          ".e\n"
                          "#NO_APP\n"
                          ".f\n"}});
  for (std::size_t at; (at = r.err.find(b)) != std::string::npos;)
    r.err.replace(at, b.size(), "b.s");
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:1: Error: Unknown pseudo-op:  `.a'\n"
            "b.s:1: Error: Unknown pseudo-op:  `.b1'\n"
            "a.s:3: Error: Unknown pseudo-op:  `.c'\n"
            "a.s:4: Error: Unknown pseudo-op:  `.x'\n"
            "a.s:5: Error: Unknown pseudo-op:  `.z'\n"
            "a.s:6: Error: Unknown pseudo-op:  `.d'\n"
            "b.s:1: Error: Unknown pseudo-op:  `.b1'\n"
            "c.s:4: Error: Unknown pseudo-op:  `.e'\n"
            "c.s:6: Error: Unknown pseudo-op:  `.f'\n");
}

TEST(ReadStatements, LocalLabels) {
  auto r = assemble(
      {{"a.s",
        "1: w = 1b\n"
        "1:\n"
        "v = 1b\n"
        "t = 1f\n"
        "3$:\n"
        "foo:\n"
        "3$:\n"
        "10:\n"}},
      [] {
        yop_symbol *first = symbol_find("L1\0021"), *second = symbol_find("L1\0022");
        std::printf("%d %d\n", first && S_IS_DEFINED(first), second && S_IS_DEFINED(second));
        std::printf("%d %d\n", symbol_find("w")->frag == first->frag,
                    symbol_find("v")->value.add_symbol == nullptr);
        std::printf("%d\n", symbol_find("t")->value.add_symbol == symbol_find("L1\0023"));
        std::printf("%d %d %d\n", symbol_find("L3\0011") != nullptr,
                    symbol_find("L3\0012") != nullptr, symbol_find("L10\0021") != nullptr);
      });
  EXPECT_EQ(r.out, "1 1\n1 1\n1\n1 1 1\n");
  EXPECT_EQ(r.err, "");

  r = assemble({{"a.s", "3$:\n.x\n3$:\n.y\n"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:2: Error: Unknown pseudo-op:  `.x'\n"
            "a.s:3: Fatal error: label \"3$\" redefined\n");
}

// The back end gets the instruction with its first word folded to lower case
// and the statement cut at its end; the back end's ".byte" row wins over the
// standard one.
TEST(ReadStatements, InstructionsAndPendingDirectives) {
  auto r = assemble({{"a.s",
                      "x: LWZ r3,0(r1) ; .Byte 1\n"
                      "set y, 1\n"
                      ".float 1.5\n"}},
                    [] { print_symbol("x"); });
  EXPECT_EQ(r.out, "x .text 0\n");
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:2: Error: Unrecognized opcode: `set'\n");
}

}  // namespace
