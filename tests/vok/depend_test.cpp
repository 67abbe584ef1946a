// The dependency file: the exact rule written for the files an assembly
// read, its wrapping before column 70, quoting for make, and the names that
// make must never see.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vok/section_dump.h"
#include "vok/depend.h"
#include "vok/driver.h"

namespace {

using section_dump::assemble;

struct dep_result {
  std::string rule;  // the file's text, or "none"
  std::string err;
};

// Assembles the files with --MD a.d -o a.o and writes the dependency file.
dep_result depend(const section_dump::source_files& files, bool with_md = true) {
  auto r = assemble(
      files, {},
      [&] {
        out_file_name = "a.o";
        if (with_md) start_dependencies("a.d");
      },
      [] {
        print_dependencies();
        std::FILE* f = std::fopen("a.d", "r");
        if (!f) {
          std::fputs("none", stdout);
          return;
        }
        for (int c; (c = std::fgetc(f)) != EOF;) std::putchar(c);
        std::fclose(f);
      });
  return {r.out, r.err};
}

TEST(Dependencies, IncludedFilesOnceNewestFirst) {
  auto r = depend({{"a.s", ".include \"b.s\"\n.include \"b.s\"\n.include \"c.s\"\n"},
                   {"b.s", ""},
                   {"c.s", ""}});
  EXPECT_EQ(r.rule, "a.o: c.s b.s a.s\n");
  // b.s and c.s are also command-line files here: registered once.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(depend({{"a.s", ".include \"b.s\"\n"}, {"b.s", ""}}, false).rule, "none");
}

// An item that would reach column 70 starts a continuation line; the space
// before it becomes " \" and a newline, and the new line starts with one
// space.
TEST(Dependencies, LongRulesWrap) {
  const std::string n1(26, '1'), n2(26, '2'), n3(26, '3'), n4(26, '4');
  auto r = depend({{"a.s", ".file \"" + n1 + ".s\"\n.file \"" + n2 + ".s\"\n.file \"" + n3 +
                               ".s\"\n.file \"" + n4 + ".s\"\n"}});
  EXPECT_EQ(r.rule, "a.o: " + n4 + ".s " + n3 + ".s \\\n " + n2 + ".s " + n1 + ".s a.s\n");
  const std::string n66(66, 'x');  // "a.o:" and it reach exactly 70
  EXPECT_EQ(depend({{"a.s", ".file \"" + n66 + "\"\n"}}).rule, "a.o: \\\n " + n66 + " a.s\n");
  const std::string n65(65, 'y');
  EXPECT_EQ(depend({{"a.s", ".file \"" + n65 + "\"\n"}}).rule, "a.o: " + n65 + " \\\n a.s\n");
}

TEST(Dependencies, QuotingForMake) {
  struct quote_case {
    const char* name;  // as written in the .file string
    const char* quoted;
    // clang-format off
  } cases[] = {
      {"sp ace.s", "sp\\ ace.s"},
      {"d$x.s", "d$$x.s"},
      {"h#x.s", "h\\#x.s"},
      {"b\\\\ x.s", "b\\\\\\ x.s"},      // a backslash before a space is doubled
      {"b\\\\#x.s", "b\\\\\\#x.s"},      // and before a "#"
      {"t\\\\", "t\\\\"},                // and at the end
      {"m\\\\id.s", "m\\id.s"},          // elsewhere it stays single
      {"c:\\\\dir\\\\f.s", "c:\\dir\\f.s"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = depend({{"a.s", std::string(".file \"") + c.name + "\"\n"}});
    EXPECT_EQ(r.rule, std::string("a.o: ") + c.quoted + " a.s\n");
    EXPECT_EQ(r.err, "");
  }
}

// A newline or any other control character in a name could end the rule
// and start a recipe: such names are left out with a warning.
TEST(Dependencies, NamesWithControlCharactersAreLeftOut) {
  auto r = depend({{"a.s",
                    ".file \"x.s\\n\\tcommand\"\n.file \"tab\\tname.s\"\n.file \"bell\\7.s\"\n"
                    ".file \"x.s\\n\\tcommand\"\n.file \"ok.s\"\n.file \"\"\n"}});
  EXPECT_EQ(r.rule, "a.o: ok.s a.s\n");
  const std::string warning =
      ": Warning: a file name holding a control character is left out of the dependency file\n";
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\na.s:1" + warning + "a.s:2" + warning + "a.s:3" + warning);
}

TEST(Dependencies, UnwritableFile) {
  auto r = assemble(
      {{"a.s", ""}}, {}, [] { start_dependencies("no/such/dir/a.d"); },
      [] { print_dependencies(); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\na.s:0: Warning: Can't open `no/such/dir/a.d' for writing\n");
}

}  // namespace
