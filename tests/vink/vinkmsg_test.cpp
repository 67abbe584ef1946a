// The message formatter's conversion letters, with exact output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmsg.h"

using namespace vink;
namespace {

// Runs vfinfo on an in-memory stream and returns what it wrote. The compiler does not check the
// arguments against the format, so each must have the type its letter reads.
std::string fmt(const char* format, ...) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  va_list ap;
  va_start(ap, format);
  vfinfo(f, format, ap);
  va_end(ap);
  // The buffer and its length are sure to be up to date only after a flush or close, so the stream
  // is closed before they are read. The buffer then belongs to the caller, who frees it.
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

// The brackets make padding visible. %W fills to ten characters with spaces, prefix included:
// 0x1234 has six, so four spaces lead. %V fills to eight digits with zeros, and %v adds nothing.
// None of them cuts a longer value short.
TEST(VinkMsg, AddressLetters) {
  struct Case {
    const char* format;
    orx_vma value;
    const char* want;
  } cases[] = {
      {"[%W]", 0x1234, "[    0x1234]"},
      {"[%W]", 0, "[       0x0]"},
      {"[%W]", 0x12345678, "[0x12345678]"},
      {"[%V]", 0x1234, "[00001234]"},
      {"[%v]", 0, "[0]"},
      {"[%v]", 0xdeadbeef, "[deadbeef]"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt(c.format, c.value), c.want) << c.format;
}

TEST(VinkMsg, PlainLetters) {
  program_name = "vink";
  // An unknown letter and a lone "%" at the end are copied as they stand.
  EXPECT_EQ(fmt("%P: %s %d %u %% %Q %", "str", -3, 7u), "vink: str -3 7 % %Q %");
  // %T takes a symbol name: null gives a fixed text, and the leading dots of "..foo" are dropped.
  EXPECT_EQ(fmt("%T|%T|%T", nullptr, "..foo", "plain"), "no symbol|foo|plain");
  // %E takes no argument; it prints the message for the last error set.
  orx_set_error(orx_error_file_not_recognized);
  EXPECT_EQ(fmt("%E"), orx_errmsg(orx_error_file_not_recognized));
}

TEST(VinkMsg, ErrorMarkAndFatal) {
  // %X prints nothing itself but clears output_ok, so the flag is set first to make the change
  // visible.
  config.output_ok = 1;
  EXPECT_EQ(fmt("%Xbad\n"), "bad\n");
  EXPECT_EQ(config.output_ok, 0);
  int status = 0;
  // %F stands at the front, yet it acts at the end of the message. It exits with status 1, hence
  // the child.
  std::string err = vinktest::child_err([] { einfo("%F%P: stop %s\n", "here"); }, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "vink: stop here\n");  // written whole before the exit
}

// %S takes no argument and reads globals. A --defsym text comes before a file name, even one still
// set, and without either the built-in script is named.
TEST(VinkMsg, ScriptPosition) {
  vinkfile_input_filename = nullptr;
  lineno = 4;
  parsing_defsym = false;
  EXPECT_EQ(fmt("%S"), "built in linker script:4");
  vinkfile_input_filename = "prog.ld";
  EXPECT_EQ(fmt("%S"), "prog.ld:4");
  parsing_defsym = true;
  lex_string = "foo=1";
  EXPECT_EQ(fmt("%S"), "--defsym foo=1");
  // These globals also feed the messages of other tests, so they are put back.
  parsing_defsym = false;
  lex_string = nullptr;
  vinkfile_input_filename = nullptr;
}

TEST(VinkMsg, FilesAndInputStatements) {
  orx_file archive{};
  archive.filename = "libc.a";
  orx_file member{};
  member.filename = "printf.o";
  member.archive = &archive;
  orx_file plain{};
  plain.filename = "/lib/crt0.o";
  // A file inside an archive is written as archive(member); one with a null archive shows its file
  // name alone.
  EXPECT_EQ(fmt("%B %B", &member, &plain), "libc.a(printf.o) /lib/crt0.o");

  lang_input_statement lib{};
  lib.filename = "/usr/lib/libc.a";
  lib.local_sym_name = "-lc";
  // The two names differ here, so the file name follows in brackets. Where they are equal, as in
  // the cases below, the name is printed once.
  EXPECT_EQ(fmt("%I", &lib), "-lc (/usr/lib/libc.a)");
  // Once the_file has an archive, the archive's name leads in brackets.
  lib.the_file = &member;
  lib.local_sym_name = "printf.o";
  lib.filename = "printf.o";
  EXPECT_EQ(fmt("%I", &lib), "(libc.a)printf.o");
  lang_input_statement same{};
  same.filename = same.local_sym_name = "a.o";
  EXPECT_EQ(fmt("%I", &same), "a.o");
}

TEST(VinkMsg, Relocation) {
  orx_symbol sym{};
  sym.name = "target";
  // The relocation refers to its symbol through a pointer to a pointer, so a variable is needed to
  // hold the inner one.
  orx_symbol* symp = &sym;
  orx_howto howto{};
  howto.name = "R_PPC_ADDR32";
  orx_reloc r{};
  r.symbol_ptr = &symp;
  r.addend = 0x10;
  r.howto = &howto;
  EXPECT_EQ(fmt("%R", &r), "target+0x10 (type R_PPC_ADDR32)");
}

// A target whose line lookup answers from a table keyed by offset.
long no_symbols_bound(orx_file*) { return sizeof(orx_symbol*); }
// The bound above leaves room for one pointer, which the closing null takes up; the count is 0.
long no_symbols(orx_file*, orx_symbol** table) {
  table[0] = nullptr;
  return 0;
}
bool table_lines(orx_file*, orx_section*, orx_symbol**, orx_vma offset, const char** file,
                 const char** function, unsigned int* line) {
  struct Row {
    orx_vma offset;
    const char* file;
    const char* function;
    unsigned int line;
  } rows[] = {{0x10, "a.c", "main", 12}, {0x20, "a.c", "main", 14}, {0x30, "a.c", "helper", 0},
              {0x50, "a.o", "f", 7},     {0x60, "b.c", nullptr, 3}, {0x70, "b.c", nullptr, 0}};
  for (const Row& r : rows) {
    if (r.offset == offset) {
      *file = r.file;
      *function = r.function;
      *line = r.line;
      return true;
    }
  }
  // An offset not in the table, such as 0x40, fails and leaves the outputs untouched.
  return false;
}

TEST(VinkMsg, SourcePositions) {
  static orx_target target{};
  target.get_symtab_upper_bound = no_symbols_bound;
  target.get_symtab = no_symbols;
  target.find_nearest_line = table_lines;
  orx_file file{};
  file.filename = "a.o";
  file.file_target = &target;
  orx_section sec{};
  sec.name = ".text";
  // The rows depend on their order, because the formatter remembers the last function between
  // calls. %C prints a header only when the function changes, so moving a row can alter the text
  // wanted from the next. Where the line is 0, the section and offset are shown, as for 0x30. The
  // same happens at 0x50, where the source name equals the object's own name.
  struct Case {
    const char* format;
    orx_vma offset;
    const char* want;
    // clang-format off
  } cases[] = {
      {"%C: x", 0x10, "a.o: In function `main':\na.c:12: x"},
      {"%C: y", 0x20, "a.c:14: y"},  // same function: no second header
      {"%C", 0x30, "a.o: In function `helper':\na.c(.text+0x30)"},
      {"%D", 0x20, "a.o:a.c:14"},  // %D forgets the context
      {"%C", 0x10, "a.o: In function `main':\na.c:12"},
      {"%C", 0x40, "a.o(.text+0x40)"},  // lookup failed
      {"%G", 0x10, "a.o:a.c:main"},
      {"%D", 0x50, "a.o(.text+0x50):7"},
      {"%D", 0x60, "a.o:b.c:3"},
      {"%D", 0x70, "a.o(.text+0x70):b.c"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(fmt(c.format, &file, &sec, c.offset), c.want) << c.format << " " << c.offset;
}

TEST(VinkMsg, VersionLine) {
  // The list ends with a null, since no count goes with it.
  static const char* const names[] = {"vastro", "vastro_baserel", nullptr};
  vink_emulation_names = names;
  testlib::ChildResult r = testlib::run_in_child([] {
    // False prints the version line alone; true adds the emulations, one to a line.
    vinkversion(false);
    vinkversion(true);
    fflush(stdout);
  });
  EXPECT_EQ(r.out,
            "Qel vink version 2.9.1 (with ORX 2.9.1)\n"
            "Qel vink version 2.9.1 (with ORX 2.9.1)\n"
            "  Supported emulations:\n   vastro\n   vastro_baserel\n");
  // The list is global, so it is cleared for the tests that follow.
  vink_emulation_names = nullptr;
}

}  // namespace
