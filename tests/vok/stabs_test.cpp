// The stabs directives through the line reader: the 12-byte entries of the
// stab section with their fixups, the string section, .xstabs sections,
// the operand warnings, and the entries --gstabs makes for instructions.
// The stab section's header entry comes first; it names the source file,
// so the first string of a directive follows that name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orx/section.h"
#include "orx/types.h"
#include "tests/vok/section_dump.h"
#include "vok/as.h"
#include "vok/fix.h"
#include "vok/read.h"

namespace {

using section_dump::assemble;

const char header_entry[] = " 00 00 00 01 00 00 00 00 00 00 00 00";

TEST(Stabs, EntriesAndStrings) {
  auto r = assemble(
      {{"a.s",
        ".stabs \"main:F1\",36,0,0,main\n"
        ".stabs \"main:F1\",36,0,0x1234,4\n"
        ".stabn 68,0,10,0\n"
        ".dc.b 1, 2\n"
        ".stabd 68,1,11\n"
        ".stabd 68,0,12,5\n"
        ".stabs \"\",100,0,0,0\n"}},
      {".text", ".stab", ".stabstr"}, [] {},
      [] {
        for (const char* name : {".stab", ".stabstr"})
          std::printf("%s %#x %u\n", name,
                      unsigned(orx_get_section_by_name(stdoutput, name)->flags),
                      orx_get_section_by_name(stdoutput, name)->alignment_power);
      });
  EXPECT_EQ(r.out, std::string(".text: 01 02\n") + ".stab:" + header_entry +
                       " 00 00 00 05 24 00 00 00 00 00 00 00"
                       " 00 00 00 0d 24 00 12 34 00 00 00 04"
                       " 00 00 00 00 44 00 00 0a 00 00 00 00"
                       " 00 00 00 00 44 01 00 0b 00 00 00 00"
                       " 00 00 00 00 44 00 00 0c 00 00 00 05"
                       " 00 00 00 00 64 00 00 00 00 00 00 00\n"
                       "  fix 20 size 4 main ORX_RELOC_32\n"
                       "  fix 56 size 4 L0^A ORX_RELOC_32\n"
                       ".stabstr: 00 61 2e 73 00 6d 61 69 6e 3a 46 31 00 6d 61 69 6e 3a 46 31 00\n"
                       ".stab 0x10014 2\n.stabstr 0x10010 0\n");
  EXPECT_EQ(r.err, "");
}

// The value of .stabd is the location before it, in the section it was in.
TEST(Stabs, StabdValueIsTheLocationBefore) {
  auto r = assemble(
      {{"a.s", ".dc.b 1, 2, 3\n.stabd 68,0,1\n"}}, {}, [] {},
      [] {
        orx_section* stab = orx_get_section_by_name(stdoutput, ".stab");
        yop_symbol* label = seg_info(stab)->frchain_first->fix_first->add_symbol;
        std::printf("%s %u\n", S_GET_SEGMENT(label)->name, S_GET_VALUE(label));
      });
  EXPECT_EQ(r.out, ".text 3\n");
}

// The section names of .xstabs outlive the next .xstabs that names others.
TEST(Stabs, XstabsSections) {
  auto r = assemble({{"a.s",
                      ".xstabs \".mystab\",\"x\",1,2,3,4\n"
                      ".xstabs \".other\",\"y\",5,6,7,8\n"
                      ".xstabs \".mystab\",\"z\",9,10,11,12\n"
                      ".xstabs \".mystab\" 1\n"}},
                    {".mystab", ".mystabstr", ".otherstr"});
  EXPECT_EQ(r.out, std::string(".mystab:") + header_entry +
                       " 00 00 00 05 01 02 00 03 00 00 00 04"
                       " 00 00 00 07 09 0a 00 0b 00 00 00 0c\n"
                       ".mystabstr: 00 61 2e 73 00 78 00 7a 00\n"
                       ".otherstr: 00 61 2e 73 00 79 00\n");
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:4: Error: comma missing in .xstabs\n"
            "a.s:4: Error: Rest of line ignored. First ignored character is `1'.\n");
}

TEST(Stabs, MissingCommas) {
  auto r = assemble({{"a.s",
                      ".stabs \"x\" 1\n"
                      ".stabn 1,2\n"
                      ".stabn 1,2,3\n"
                      ".stabd 1\n"
                      ".stabs x\n"
                      ".dc.b 7\n"}},
                    {".text"});
  EXPECT_EQ(r.out, ".text: 07\n");
  EXPECT_EQ(r.err,
            "a.s: Assembler messages:\n"
            "a.s:1: Warning: .stabs: Missing comma\n"
            "a.s:1: Error: Rest of line ignored. First ignored character is `1'.\n"
            "a.s:2: Warning: .stabn: Missing comma\n"
            "a.s:3: Warning: .stabn: Missing comma\n"
            "a.s:4: Warning: .stabd: Missing comma\n"
            "a.s:5: Warning: Missing string\n"
            "a.s:5: Error: Rest of line ignored. First ignored character is `x'.\n");
}

// --gstabs: one file entry when the file changes, a line entry for every
// instruction, each valued by a fake label at the instruction.  The file
// name is spliced into a string that is parsed again, so quotes and
// backslashes in it must come back unchanged.
TEST(Stabs, GeneratedForInstructions) {
  const std::string name = "q\"b\\c.s";
  auto r = assemble(
      {{name, "nop\n\nnop\n"}}, {".text", ".stab", ".stabstr"}, [] { debug_type = DEBUG_STABS; },
      [] {
        for (const char* label : {"L0\001F0", "L0\001L1", "L0\001L2", "L0\001L3"}) {
          yop_symbol* s = symbol_find(label);
          if (s) std::printf("%s %u\n", S_GET_SEGMENT(s)->name, S_GET_VALUE(s));
        }
      });
  EXPECT_EQ(r.out, std::string(".text: 60 00 00 00 60 00 00 00\n") + ".stab:" + header_entry +
                       " 00 00 00 09 64 00 00 00 00 00 00 00"
                       " 00 00 00 00 44 00 00 01 00 00 00 00"
                       " 00 00 00 00 44 00 00 03 00 00 00 00\n"
                       "  fix 20 size 4 L0^AF0 ORX_RELOC_32\n"
                       "  fix 32 size 4 L0^AL1 ORX_RELOC_32\n"
                       "  fix 44 size 4 L0^AL2 ORX_RELOC_32\n"
                       ".stabstr: 00 71 22 62 5c 63 2e 73 00 71 22 62 5c 63 2e 73 00\n"
                       ".text 0\n.text 0\n.text 4\n");
  EXPECT_EQ(r.err, "");
}

// The first file's entry has type 100, each later file's type 132.
TEST(Stabs, GeneratedFileEntriesPerFile) {
  auto r = assemble(
      {{"a.s", "nop\n"}, {"b.s", "nop\nnop\n"}}, {".stabstr"}, [] { debug_type = DEBUG_STABS; },
      [] {
        const auto* entries = reinterpret_cast<const unsigned char*>(
            seg_info(orx_get_section_by_name(stdoutput, ".stab"))->frchain_first->first->literal());
        for (int i = 1; i < 6; ++i) std::printf(" %d/%d", entries[12 * i + 4], entries[12 * i + 7]);
        std::printf("\n");
      });
  EXPECT_EQ(r.out,
            ".stabstr: 00 61 2e 73 00 61 2e 73 00 62 2e 73 00\n 100/0 68/1 132/0 68/1 68/2\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
