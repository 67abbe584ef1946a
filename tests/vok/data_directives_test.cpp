// Data, space, fill and alignment directives through the line reader: the
// bytes and variable parts of .text and the fixups recorded, with the exact
// messages, for a table of directive lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/vok/section_dump.h"

namespace {

// The text is joined directly to ".text:", so it begins with a space, or is empty when nothing is
// emitted. Lines for fixups follow the bytes in the same string.
struct data_case {
  const char* source;
  const char* text;      // the dump of .text after its name
  const char* messages;  // after the header, or "" for none
};

// Assembles each source on its own under the name a.s, the name the expected messages carry. The
// header line is expected only where there are messages, so an empty string demands complete
// silence. A mismatch does not stop the loop, and the trace names the source it belongs to.
void check_cases(const data_case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const data_case& c = cases[i];
    SCOPED_TRACE(c.source);
    auto r = section_dump::assemble({{"a.s", c.source}}, {".text"});
    EXPECT_EQ(r.out, std::string(".text:") + c.text + "\n");
    EXPECT_EQ(r.err, *c.messages ? std::string("a.s: Assembler messages:\n") + c.messages : "");
  }
}

// Bytes come out most significant first. A byte takes -128 to 255 silently: -129 is 0xffffff7f, so
// 7f is stored with a warning. Wider numbers lose their high end: the nine-byte value given to
// .quad drops its leading 12. An empty operand list emits nothing, while a comma with nothing
// after it counts as a zero.
TEST(DataDirectives, IntegersOfEverySize) {
  // clang-format off
  const data_case cases[] = {
      {".dc.b 1, 2, 255\n", " 01 02 ff", ""},
      {".dc.b -1, -128\n", " ff 80", ""},
      {".dc.b 256\n", " 00", "a.s:1: Warning: Value 0x100 truncated to 0x0.\n"},
      {".dc.b -129\n", " 7f", "a.s:1: Warning: Value 0xffffff7f truncated to 0x7f.\n"},
      {".hword 0x18000, 0xffff, -32768\n", " 80 00 ff ff 80 00", "a.s:1: Warning: Value 0x18000 truncated to 0x8000.\n"},
      {".int 0x12345678, -1\n", " 12 34 56 78 ff ff ff ff", ""},
      {".quad -1\n", " ff ff ff ff ff ff ff ff", ""},
      {".quad 1\n", " 00 00 00 00 00 00 00 01", ""},
      {".quad 0x123456789abcdef0\n", " 12 34 56 78 9a bc de f0", ""},
      {".quad 0x123456789abcdef012\n", " 34 56 78 9a bc de f0 12", "a.s:1: Warning: Bignum truncated to 8 bytes\n"},
      {".octa -2\n", " ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff fe", ""},
      {".quad -0x10000000000\n", " ff ff ff 00 00 00 00 00", ""},
      {".8byte 0x100000000\n", " 00 00 00 01 00 00 00 00", ""},
      {".dc.b 0x1234567890\n", " 90", "a.s:1: Warning: Bignum truncated to 1 bytes\n"},
      {".int\n.dc.b 7\n", " 07", ""},
      {".int 1,\n", " 00 00 00 01 00 00 00 00", "a.s:1: Warning: zero assumed for missing expression\n"},
      {".int 1 2\n", " 00 00 00 01", "a.s:1: Error: Rest of line ignored. First ignored character is `2'.\n"},
      {".int 0f1.5\n", " 00 00 00 00", "a.s:1: Error: floating point number invalid; zero assumed\n"},
  };
  // clang-format on
  check_cases(cases, std::size(cases));
}

// Values not known yet leave zero bytes and a fixup of the generic code of
// their size.
TEST(DataDirectives, UnknownValuesBecomeFixups) {
  // clang-format off
  const data_case cases[] = {
      {".int sym\n", " 00 00 00 00\n  fix 0 size 4 sym ORX_RELOC_32", ""},
      {".dc.b 1\n.hword sym+2, 3\n", " 01 00 00 00 03\n  fix 1 size 2 sym +2 ORX_RELOC_16", ""},
      {".dc.b a-b\n", " 00\n  fix 0 size 1 a-b ORX_RELOC_8", ""},
      {".8byte x\n", " 00 00 00 00 00 00 00 00\n  fix 0 size 8 x ORX_RELOC_64", ""},
      {".octa x\n", " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n  fix 0 size 16 x ORX_RELOC_32",
       "a.s:1: Error: unsupported ORX relocation size 16\n"},
      {".int a*4\n", " 00 00 00 00\n  fix 0 size 4 (a*4) ORX_RELOC_32", ""},
      {"x: .rva x\n", " 00 00 00 00\n  fix 0 size 4 x ORX_RELOC_RVA", ""},
  };
  // clang-format on
  check_cases(cases, std::size(cases));
}

// A colon introduces the bit pattern itself. Underscores in it are skipped and a short pattern is
// filled with zeros on the right, so :4000_0000 as a double is 40 and seven zero bytes. The
// prefixes 0f and 0e are dropped before reading, so 0e1 is 1.0, not zero. In strings, \777 keeps
// its low byte ff, \9 gives 09, and an unknown escape such as \q stands for its letter. With
// .string each quoted part gets a zero byte, but <10> adds the bare byte.
TEST(DataDirectives, FloatsAndStrings) {
  // clang-format off
  const data_case cases[] = {
      // Hex literals are read unscrubbed: the scrubber would join " :" to the
      // name before it into a label.
      {"#NO_APP\n.float :3f800000\n", " 3f 80 00 00", ""},
      {"#NO_APP\n.double :4000_0000, 1.5\n", " 40 00 00 00 00 00 00 00 3f f8 00 00 00 00 00 00", ""},
      {".float 0f-2.0, 0e1\n", " c0 00 00 00 3f 80 00 00", ""},
      {"#NO_APP\n.float :3f80000000\n", "",
       "a.s:2: Warning: Floating point constant too large\na.s:2: Error: Rest of line ignored. First ignored character is `0'.\n"},
      {".dc.x 1.0\n", "",
       "a.s:1: Error: Bad floating literal: bad call to md_atof\na.s:1: Error: Rest of line ignored. First ignored character is `1'.\n"},
      {"#NO_APP\n.dcb.s 3, :40400000\n", " 40 40 00 00 40 40 00 00 40 40 00 00", ""},
      {".dcb.d 2\n", "", "a.s:1: Error: missing value\n"},
      {".ascii \"a\\101\\x41\"\n", " 61 41 41", ""},
      {".asciz \"\"\n", " 00", ""},
      {".ascii\n.dc.b 9\n", " 09", ""},
      {".string \"ab\", \"c\" <10>\n", " 61 62 00 63 00 0a", ""},
      {".ascii \"\\b\\f\\n\\r\\t\\v\\\\\\\"\\q\\777\\9\"\n", " 08 0c 0a 0d 09 0b 5c 22 71 ff 09", ""},
      {".ascii <65\n", " 41", "a.s:1: Error: Expected <nn>\n"},
  };
  // clang-format on
  check_cases(cases, std::size(cases));
}

// Each byte holds seven bits, lowest first, and the top bit says that more follow: 300 is 2 * 128
// + 44, so ac 02. In the signed form bit 6 of the last byte is the sign, so 64 needs a second byte
// (c0 00) while -64 fits in one (40). Small constants count as 32-bit: -1 unsigned ends in 0f
// after four ff bytes, and 0x80000000 signed comes out negative. Values not yet known stay as
// variable parts.
TEST(DataDirectives, Leb128) {
  // clang-format off
  const data_case cases[] = {
      {".uleb128 300, 0, 127, 128\n", " ac 02 00 7f 80 01", ""},
      {".sleb128 -2, 64, -64, 63, -65\n", " 7e c0 00 40 3f bf 7f", ""},
      {".uleb128 -1\n", " ff ff ff ff 0f", ""},
      {".sleb128 0x80000000\n", " 80 80 80 80 78", ""},
      {".uleb128 0x100000000000\n", " 80 80 80 80 80 80 04", ""},
      {".sleb128 0x7fffffffffff\n", " ff ff ff ff ff ff 1f", ""},
      {".uleb128 sym\n", " [uleb128 sym]", ""},
      {".sleb128 a-b\n", " [sleb128 (a-b)]", ""},
      {".uleb128\n", " 00", "a.s:1: Warning: zero assumed for missing expression\n"},
  };
  // clang-format on
  check_cases(cases, std::size(cases));
}

// A constant count with a fitting value becomes one repeated part. A value that must be cut, or a
// symbol, is written out copy by copy, so 300 warns twice and sym gets two fixups. The total size
// must fit a signed 32-bit number: 0x20000000 times 4 is 0x80000000, one too many. With .fill the
// value takes at most four bytes and the rest of an eight-byte unit is zero, so 0x1234 gives 00 00
// 12 34 and four zeros. A zero count is silent for .fill but draws a warning from .space.
TEST(DataDirectives, SpaceAndFill) {
  // clang-format off
  const data_case cases[] = {
      {".space 4, 0x90\n", " [fill 90 x4]", ""},
      {".skip 3\n.zero 2\n", " [fill 00 x3] [fill 00 x2]", ""},
      {".space 2, 300\n", " 2c 2c", "a.s:1: Warning: Value 0x12c truncated to 0x2c.\na.s:1: Warning: Value 0x12c truncated to 0x2c.\n"},
      {".space 2, -1\n", " [fill ff x2]", ""},
      {".ds.l 2\n.ds.p 1\n", " [fill 00 x8] [fill 00 x12]", ""},
      {".dcb.w 2, 0x1234\n", " 12 34 12 34", ""},
      {".dcb.b 2, sym\n", " 00 00\n  fix 0 size 1 sym ORX_RELOC_8\n  fix 1 size 1 sym ORX_RELOC_8", ""},
      {".space 0\n", "", "a.s:1: Warning: .space repeat count is zero, ignored\n"},
      {".space -1\n", "", "a.s:1: Warning: .space repeat count is negative, ignored\n"},
      {".space n, 1\n", " [space n fill 01]", ""},
      {".space n, sym\n", "", "a.s:1: Error: Unsupported variable size or fill value\n"},
      {".ds.x 0x7fffffff\n", "", "a.s:1: Error: .space repeat count times size overflows, ignored\n"},
      {".dcb.l 0x40000000, 1\n", "", "a.s:1: Error: .space repeat count times size overflows, ignored\n"},
      {".fill 2, 8, 0x1234\n", " [fill 00 00 12 34 00 00 00 00 x2]", ""},
      {".fill 3\n.fill 1, 2, 0x102\n", " [fill 00 x3] [fill 01 02 x1]", ""},
      {".fill 1, 9, -1\n", " [fill ff ff ff ff 00 00 00 00 x1]", "a.s:1: Warning: .fill size clamped to 8.\n"},
      {".fill 1, -1\n", "", "a.s:1: Warning: Size negative: .fill ignored.\n"},
      {".fill -1\n.fill 0, 4\n", "", "a.s:1: Warning: Repeat < 0, .fill ignored\n"},
      {".fill n, 4, 7\n", "", "a.s:1: Warning: symbol \"n\" undefined; zero assumed\n"},
      {"a: .balign 4\nb: .fill b-a, 4, 7\n", " [align 2 00 max 0] [space ((b-a)*4) fill 00 00 00 07]", ""},
      {".fill 0x20000000, 4\n", "", "a.s:1: Error: .fill repeat count times size overflows, ignored\n"},
  };
  // clang-format on
  check_cases(cases, std::size(cases));
}

TEST(DataDirectives, AlignmentAndOrg) {
  // clang-format off
  const data_case cases[] = {
      {".dc.b 1\n.balign 8\n", " 01 [align 3 00 max 0]", ""},
      {".p2align 2, 0x90, 3\n", " [align 2 90 max 3]", ""},
      {".align 3,,5\n", " [align 3 00 max 5]", ""},
      {".balignw 4, 0x6000\n.p2alignl 3, 0x60000000\n", " [align 2 60 00 max 0] [align 3 60 00 00 00 max 0]", ""},
      {".balignl 4\n", " [align 2 00 max 0]", "a.s:1: Warning: expected fill pattern missing\n"},
      {".balign 1\n.balign 0\n.p2align 0\n", "", ""},
      {".balign 3\n.balign 12\n", " [align 2 00 max 0]", "a.s:1: Error: Alignment not a power of 2\na.s:2: Error: Alignment not a power of 2\n"},
      {".p2align 16\n", " [align 15 00 max 0]", "a.s:1: Error: Alignment too large: 15 assumed\n"},
      {".org 0x10, 0xff\n", " [org 16 fill ff]", ""},
      {"x: .org x+8\n", " [org x+8 fill 00]", ""},
      {".org undef\n", " [org 0 fill 00]", "a.s:1: Warning: symbol \"undef\" undefined; zero assumed\n"},
      {".org\n", " [org 0 fill 00]", "a.s:1: Error: expected address expression; zero assumed\n"},
      {"x: .dc.b 0\n. = x + 4\n", " 00 [org x+4 fill 00]", ""},
      {".data\nx: .text\n.org x\n", " [org x fill 00]",
       "a.s:3: Error: invalid segment \".data\"; segment \".text\" assumed\n"},
  };
  // clang-format on
  check_cases(cases, std::size(cases));
}

// .struct moves to the absolute section: labels take its location counter
// and nothing is emitted; only zeros may be stored there.
TEST(DataDirectives, AbsoluteSection) {
  // In the first case x is 8, the .int moves the counter to 12 for y, and .org sets it to 20 for
  // z, giving 08, 0c and 14. In the second the counter goes from 2 to 4 for w and then to 6 for v.
  // The last two cases show that after their errors the space or the string still lands in .text,
  // whereas the rejected .int 5 leaves nothing.
  const data_case cases[] = {
      {".struct 8\nx: .int 0\ny: .dc.b 0\n.org 20\nz: .text\n.int x, y, z\n",
       " 00 00 00 08 00 00 00 0c 00 00 00 14", ""},
      {".struct 0\n.int 5\n", "", "a.s:2: Error: attempt to store value in absolute section\n"},
      {".offset 2\n.balign 4\nw: .org 6, 1\nv: .text\n.dc.b w, v\n", " 04 06",
       "a.s:3: Warning: ignoring fill value in absolute section\n"},
      {".struct 0\n.space n\n", " [space n fill 00]",
       "a.s:2: Error: space allocation too complex in absolute section\n"},
      {".struct 0\n.ascii \"ab\"\n", " 61 62",
       "a.s:2: Error: attempt to allocate data in absolute section\n"},
  };
  check_cases(cases, std::size(cases));
}

// In MRI mode an odd number of bytes from byte data or space makes the next
// statement that is not byte data align to 2 first.
TEST(DataDirectives, MriPendingAlignment) {
  // The first case has one byte and then two, three in all, so the .hword is aligned first. The
  // second .dc.b is byte data itself and follows directly. Two bytes are even and need no
  // alignment. A single byte of space counts just like data. The last case shows that a zero count
  // passes without the warning given outside this mode.
  const data_case cases[] = {
      {".mri 1\n.dc.b 1\n.dc.b 2, 3\n.hword 4\n", " 01 02 03 [align 1 00 max 0] 00 04", ""},
      {".mri 1\n.dc.b 1, 2\n.hword 4\n", " 01 02 00 04", ""},
      {".mri 1\n.ds.b 1\n.int 5\n", " [fill 00 x1] [align 1 00 max 0] 00 00 00 05", ""},
      {".mri 1\n.space 0\n", "", ""},
  };
  check_cases(cases, std::size(cases));
}

}  // namespace
