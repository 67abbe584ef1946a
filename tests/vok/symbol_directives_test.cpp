// Symbol, section, include and reporting directives through the line
// reader: the symbols they leave, the sections and subsections bytes go
// to, the files .include finds, and the exact messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vok/section_dump.h"
#include "vok/as.h"
#include "vok/directives.h"
#include "vok/hash.h"
#include "vok/read.h"
#include "vok/write.h"

namespace {

using section_dump::assemble;

// Message text begins with this line once, even when several files are read, so an expected error
// output is header plus the messages. A run that reports nothing has an empty error output,
// without the header.
const std::string header = "a.s: Assembler messages:\n";

// Passed to assemble as its last callback, so it runs while the symbol table still exists, and its
// text lands in r.out behind the section dump. Values print unsigned, and a name that was not
// entered prints "none", which tells it from an undefined symbol.
void print_symbols(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    yop_symbol* s = symbol_find(name);
    if (!s) {
      std::printf("%s none\n", name);
      continue;
    }
    std::printf("%s %s %u%s\n", name, S_GET_SEGMENT(s)->name, S_GET_VALUE(s),
                S_IS_EXTERNAL(s) ? " ext" : "");
  }
}

// The repeated length 16 for buf is accepted silently, while 32 is refused and 16 stays. The
// negative length is refused without leaving a symbol, and lab keeps its place in .text. A
// trailing comma after b is allowed.
TEST(SymbolDirectives, GlobalsAndCommons) {
  auto r = assemble(
      {{"a.s",
        ".global a, b,\n"
        ".globl c\n"
        ".xcom buf, 16\n"
        ".xcom buf, 16\n"
        ".xcom buf, 32\n"
        ".xcom neg, -4\n"
        ".xcom nocomma\n"
        "lab: .xcom lab, 4\n"
        ".common cm, 8\n"}},
      {}, [] {},
      [] {
        print_symbols({"a", "b", "c", "buf", "neg", "cm", "lab"});
      });
  EXPECT_EQ(r.out,
            "a *UND* 0 ext\nb *UND* 0 ext\nc *UND* 0 ext\nbuf *UND* 16 ext\nneg none\ncm *UND* 8 "
            "ext\nlab .text 0\n");
  EXPECT_EQ(r.err, header +
                       "a.s:5: Error: Length of .comm \"buf\" is already 16. Not changed to 32.\n"
                       "a.s:6: Warning: .COMMon length (-4.) <0! Ignored.\n"
                       "a.s:7: Error: Expected comma after symbol-name: rest of line ignored.\n"
                       "a.s:8: Error: Ignoring attempt to re-define symbol `lab'.\n");
}

// A second .lsym does not change x, so 5 stays. y depends on the undefined z and is not entered at
// all. g was only declared global, so it may still take the value 3, and it keeps its external
// flag.
TEST(SymbolDirectives, LocalSymbols) {
  auto r = assemble(
      {{"a.s",
        ".lsym x, 5\n"
        ".lsym x, 6\n"
        ".lsym y, z\n"
        ".lsym w 1\n"
        ".global g\n"
        ".lsym g, 3\n"}},
      {}, [] {},
      [] {
        print_symbols({"x", "y", "w", "g"});
      });
  EXPECT_EQ(r.out, "x *ABS* 5\ny none\nw none\ng *ABS* 3 ext\n");
  EXPECT_EQ(r.err, header +
                       "a.s:2: Error: Symbol x already defined\n"
                       "a.s:3: Error: bad expression\n"
                       "a.s:4: Error: Expected comma after name \"w\"\n"
                       "a.s:4: Error: Rest of line ignored. First ignored character is `1'.\n");
}

// The standard .lcomm, which the back end's row of the same name hides, is
// reached here under a name of its own.  (A successful one sets the ELF
// size, which the test output's plain symbols do not have.)
TEST(SymbolDirectives, StandardLocalCommonErrors) {
  // hash_insert receives the address of this row, so static storage keeps it valid after the
  // callback returns and while the lines are read.
  static const yop_pseudo_op row = {"std_lcomm", s_lcomm, 0};
  auto r = assemble(
      {{"a.s",
        "t: .std_lcomm t, 4\n"
        ".std_lcomm nosize\n"
        ".std_lcomm neg, -1\n"
        ".dc.b 7\n"}},
      {".text", ".bss"},
      [] { hash_insert(po_hash, row.poc_name, const_cast<yop_pseudo_op*>(&row)); },
      [] { std::printf("%u\n", bss_section->alignment_power); });
  // The failing lines reserve nothing in .bss. The final 2 is its alignment power, meaning four
  // bytes.
  EXPECT_EQ(r.out, ".text: 07\n.bss:\n2\n");
  EXPECT_EQ(r.err, header +
                       "a.s:1: Error: Ignoring attempt to re-define symbol `t'.\n"
                       "a.s:2: Error: Missing size expression\n"
                       "a.s:3: Warning: BSS length (-1.) <0! Ignored.\n");
}

// The symbol's value is the block's length: 8 bytes plus one 4-byte long gives 12. The .text line
// leaves the block, so the last two bytes become fill in .text and do not count for c.
TEST(SymbolDirectives, MriCommonBlocksGrowWithTheirSpace) {
  auto r = assemble(
      {{"a.s",
        ".mri 1\n"
        "blk: .common c\n"
        ".ds.b 8\n"
        ".ds.l 1\n"
        ".text\n"
        ".ds.b 2\n"}},
      {".text"}, [] {}, [] { print_symbols({"c"}); });
  EXPECT_EQ(r.out, ".text: [fill 00 x2]\nc *UND* 12 ext\n");
  EXPECT_EQ(r.err, "");
}

// Subsections come out in numeric order whatever the source order, and going back to .text 2
// appends 03 behind 02. With the flag set, .data 3 turns into .text subsection 1003 (1000 + 3),
// which puts the data behind the code.
TEST(SectionDirectives, SubsectionsAndReadOnlyData) {
  const char* source =
      ".text 2\n.dc.b 2\n.text 1\n.dc.b 1\n.text\n.dc.b 0\n.text 2\n.dc.b 3\n"
      ".data 3\n.dc.b 9\n";
  auto r = assemble({{"a.s", source}}, {".text", ".data"});
  EXPECT_EQ(r.out, ".text: 00 [sub 1] 01 [sub 2] 02 03\n.data: [sub 3] 09\n");
  auto with_r =
      assemble({{"a.s", source}}, {".text", ".data"}, [] { flag_readonly_data_in_text = true; });
  EXPECT_EQ(with_r.out, ".text: 00 [sub 1] 01 [sub 2] 02 03 [sub 1003] 09\n.data:\n");
}

TEST(SectionDirectives, LinkOnce) {
  auto r = assemble(
      {{"a.s", ".linkonce\n.linkonce SAME_SIZE\n.linkonce bogus\n"}}, {}, [] {},
      [] {
        std::printf("%#x\n", unsigned(text_section->flags & (SEC_LINK_ONCE | SEC_LINK_DUPLICATES)));
      });
  EXPECT_EQ(r.out, "0x500000\n");
  const std::string unsupported =
      ": Warning: .linkonce is not supported for this object file format\n";
  EXPECT_EQ(r.err, header + "a.s:1" + unsupported + "a.s:2" + unsupported +
                       "a.s:3: Warning: unrecognized .linkonce type `bogus'\na.s:3" + unsupported);
}

// The refused line does not change the section, so 05 still goes to .text. An ordinary error
// leaves the status at 0, unlike .abort below.
TEST(SectionDirectives, SectionUnderMriModeIsAnError) {
  auto r = assemble({{"a.s", ".mri 1\n.section .foo, \"a\"\n.mri 0\n.dc.b 5\n"}}, {".text"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ".text: 05\n");
  EXPECT_EQ(r.err, header + "a.s:2: Error: .section is not supported in MRI mode\n");
}

// .include tries "." and each -I directory in order, then the name as
// written.
TEST(IncludeDirective, SearchList) {
  // The byte tells which copy was read: 03 from ".", 02 from inc. With both present "." wins, and
  // without -I the copy in inc is not found, yet the 09 after the failed line is still assembled.
  struct include_case {
    bool in_dot, in_inc, with_i;
    const char* text;
  } cases[] = {
      {false, true, true, ".text: 01 02 09\n"},
      {true, true, true, ".text: 01 03 09\n"},
      {true, false, false, ".text: 01 03 09\n"},
      {false, true, false, ".text: 01 09\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in_dot) + std::to_string(c.in_inc) + std::to_string(c.with_i));
    // This callback runs before the source is read, so the files and the search directory are in
    // place when .include looks for them.
    auto r = assemble({{"a.s", ".dc.b 1\n.include \"x.s\"\n.dc.b 9\n"}}, {".text"}, [&] {
      std::filesystem::create_directory("inc");
      if (c.in_dot) testlib::write_file("x.s", ".dc.b 3\n");
      if (c.in_inc) testlib::write_file("inc/x.s", ".dc.b 2\n");
      if (c.with_i) add_include_dir("inc");
    });
    EXPECT_EQ(r.out, c.text);
    if (c.in_dot || c.with_i)
      EXPECT_EQ(r.err, "");
    else
      EXPECT_EQ(r.err.find(header + "a.s:2: Error: Can't open x.s for reading.\n"), 0u);
  }
  auto missing = assemble({{"a.s", ".include x.s\n.dc.b 1\n"}}, {".text"});
  EXPECT_EQ(missing.out, ".text: 01\n");
  EXPECT_EQ(missing.err,
            header +
                "a.s:1: Warning: Missing string\n"
                "a.s:1: Error: Rest of line ignored. First ignored character is `x'.\n");
}

// The limit for .fail lies at 500: 499 is an error, 500 a warning. An .end stops its own file and
// not the run, so bytes 2 and 3 are skipped while c.s still adds 04. The .print text comes first
// because it is written during assembly.
TEST(ReportingDirectives, ErrFailPrintEnd) {
  auto r = assemble({{"a.s",
                      ".err\n"
                      ".fail 499\n"
                      ".fail 500\n"
                      ".print \"hello\"\n"
                      ".print nope\n"
                      ".dc.b 1\n"
                      ".end\n"
                      ".dc.b 2\n"},
                     {"b.s", ".mri 1\n.end start\n.dc.b 3\n"},
                     {"c.s", ".mri 0\n.dc.b 4\n"}},
                    {".text"});
  EXPECT_EQ(r.out, "hello\n.text: 01 04\n");
  EXPECT_EQ(r.err, header +
                       "a.s:1: Error: .err encountered\n"
                       "a.s:2: Error: .fail 499 encountered\n"
                       "a.s:3: Warning: .fail 500 encountered\n"
                       "a.s:5: Warning: Missing string\n"
                       "a.s:5: Error: Rest of line ignored. First ignored character is `n'.\n"
                       "b.s:2: Warning: start address not supported\n");

  // A fatal error ends the run at once with status 1, so not even the byte before it is dumped.
  auto abort = assemble({{"a.s", ".dc.b 1\n.abort\n.dc.b 2\n"}}, {".text"});
  EXPECT_EQ(abort.status, 1);
  EXPECT_EQ(abort.out, "");
  EXPECT_EQ(abort.err, header + "a.s:2: Fatal error: .abort detected.  Abandoning ship.\n");
}

}  // namespace
