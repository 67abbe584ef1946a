// The stabs writer: the exact entries and strings of a small model, the
// type texts and caches, and round trips through the reader and printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "praxen/copy/stabs-write.h"
#include "tests/praxen/debug/debug_stabs_helper.h"
#include "tests/testlib/testlib.h"

namespace {

using debugtest::Stab;

// Writes debug models as stabs and compares the entries, strings and messages with exact texts.
// The write helper runs the writer and decodes its two raw buffers into a Written, and show turns
// the entries into lines. Models are built by debug_ calls or read from stabs; the round trip
// feeds the written entries to the reader once more. The writing happens in a child that prints
// its findings, and the parent compares them, so an assertion that fails in the child cuts the
// output short and shows up there as a mismatch.
struct Written {
  // While this is false, stabs and strings stay empty.
  bool ok = false;
  std::vector<Stab> stabs;  // header entry first
  // The whole table with its NULs, so that its size and the sharing of strings can be checked.
  std::string strings;
};

// Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The model written for an output "out.o"; each entry with its string, or
// "<strx N>" when the offset is not at the start of a string.
Written write(debug_handle* dh) {
  testlib::TempDir dir;
  static std::string path;
  path = dir.file("out.o");
  ppc_elf_howto_init();
  orx_file* out = orx_openw(path.c_str(), "elf32-vastro");
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(orx_set_format(out, orx_object));
  uint8_t *entries = nullptr, *strings = nullptr;
  orx_size_type nentries = 0, nstrings = 0;
  Written w;
  w.ok = write_stabs_in_sections_debugging_info(out, dh, &entries, &nentries, &strings, &nstrings);
  if (w.ok) {
    EXPECT_EQ(nentries % 12, 0u);
    w.strings.assign(reinterpret_cast<char*>(strings), nstrings);
    for (orx_size_type i = 0; i < nentries; i += 12) {
      // An entry is 12 big-endian bytes: string offset in 0 to 3, type in 4, a byte that must be 0
      // in 5, desc in 6 and 7, value in 8 to 11.
      const uint8_t* p = entries + i;
      uint32_t strx = be32(p);
      EXPECT_EQ(p[5], 0);
      // The string runs from the offset to the next NUL. Offset 0 gives the empty string, because
      // the table begins with a NUL, and an offset past the end gives a marker instead of a read
      // outside the table.
      std::string s = strx < nstrings ? std::string(w.strings.c_str() + strx) : "<bad>";
      w.stabs.push_back({p[4], (p[6] << 8) | p[7], be32(p + 8), s});
    }
  }
  std::free(entries);
  std::free(strings);
  return w;
}

// Type and desc are decimal, the value is hexadecimal. The blank after the value is there even
// when the string is empty, so expected lines such as "68 3 0x4 " end in one. The string is added
// outside the fixed buffer, so its length does not matter.
std::string show(const std::vector<Stab>& stabs) {
  std::string out;
  for (const Stab& s : stabs) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %d 0x%x ", s.type, s.desc, s.value);
    out += line + s.str + "\n";
  }
  return out;
}

TEST(StabsWrite, EmptyModelHasHeaderAndUnitEntries) {
  auto r = testlib::run_in_child([] {
    Written w = write(debug_init());
    std::fputs(show(w.stabs).c_str(), stdout);
    // The table starts with a NUL, at which fputs would stop, so it is written by length.
    std::fwrite(w.strings.data(), 1, w.strings.size(), stdout);
  });
  // The child makes the temporary directory, so the parent learns the output path only from this
  // entry. The marker is 10 characters long, hence the step of 10 to reach the path.
  ASSERT_NE(r.out.find("100 0 0x0 "), std::string::npos);
  // Header value: the string table size (NUL and the output name).
  std::string path = r.out.substr(r.out.find("100 0 0x0 ") + 10);
  path = path.substr(0, path.find('\n'));
  char header[64];
  // The table is a leading NUL, the path and its closing NUL: a path of 20 characters gives 22,
  // printed as 0x16.
  std::snprintf(header, sizeof header, "0 0 0x%zx \n", path.size() + 2);
  EXPECT_EQ(r.out, std::string(header) + "100 0 0x0 " + path + "\n100 0 0x0 \n" +
                       std::string(1, '\0') + path + std::string(1, '\0'));
  EXPECT_EQ(r.err, "");
}

TEST(StabsWrite, SmallModelGivesExactEntries) {
  auto r = testlib::run_in_child([] {
    debug_handle* dh = debug_init();
    ASSERT_TRUE(debug_set_filename(dh, "t.c"));
    // The order of these calls does not set the type numbers; a type gets its number when it is
    // first written. The pointer is made after void but used before it, so it becomes 4 and void
    // 5. The second pointer variable finds the pointer already numbered and is written as plain
    // G4.
    debug_type i4 = debug_make_int_type(dh, 4, false);
    debug_type u1 = debug_make_int_type(dh, 1, true);
    debug_type f4 = debug_make_float_type(dh, 4);
    debug_type vd = debug_make_void_type(dh);
    debug_type ip = debug_make_pointer_type(dh, i4);
    ASSERT_TRUE(debug_record_variable(dh, "g", i4, DEBUG_GLOBAL, 0x40));
    ASSERT_TRUE(debug_record_variable(dh, "c", u1, DEBUG_STATIC, 0x44));
    ASSERT_TRUE(debug_record_variable(dh, "f", f4, DEBUG_GLOBAL, 0x48));
    ASSERT_TRUE(debug_record_variable(dh, "p", ip, DEBUG_GLOBAL, 0x4c));
    ASSERT_TRUE(debug_record_variable(dh, "q", ip, DEBUG_GLOBAL, 0x50));
    ASSERT_TRUE(debug_record_int_const(dh, "k", -3));
    ASSERT_TRUE(debug_record_function(dh, "main", vd, true, 0x100));
    ASSERT_TRUE(debug_record_parameter(dh, "a", i4, DEBUG_PARM_STACK, 8));
    ASSERT_TRUE(debug_record_variable(dh, "loc", i4, DEBUG_LOCAL, 0x10));
    ASSERT_TRUE(debug_record_line(dh, 3, 0x104));
    ASSERT_TRUE(debug_start_block(dh, 0x108));
    ASSERT_TRUE(debug_record_variable(dh, "in", u1, DEBUG_REGISTER, 5));
    ASSERT_TRUE(debug_record_line(dh, 4, 0x10c));
    ASSERT_TRUE(debug_end_block(dh, 0x110));
    ASSERT_TRUE(debug_end_function(dh, 0x120));
    ASSERT_TRUE(debug_start_source(dh, "h.h"));
    ASSERT_TRUE(debug_record_line(dh, 9, 0x120));
    ASSERT_TRUE(debug_start_source(dh, "t.c"));
    ASSERT_TRUE(debug_record_line(dh, 10, 0x124));
    Written w = write(dh);
    ASSERT_TRUE(w.ok);
    // These two depend on the temporary path and would differ from run to run. At least two
    // entries must be there, which a successful write gives even for an empty model.
    w.stabs.erase(w.stabs.begin(), w.stabs.begin() + 2);  // header and output name
    std::fputs(show(w.stabs).c_str(), stdout);
    // "t.c" comes three times and is stored once.
    std::size_t first = w.strings.find(std::string("t.c") + '\0');
    std::printf("t.c stored %s\n",
                w.strings.find(std::string("t.c") + '\0', first + 1) == std::string::npos
                    ? "once"
                    : "twice");
  });
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "132 0 0x0 t.c\n"
            "32 0 0x40 g:G1=r1;-2147483648;2147483647;\n"
            "38 0 0x44 c:S2=r2;0;255;\n"
            "32 0 0x48 f:G3=r1;4;0;\n"
            "32 0 0x4c p:G4=*1\n"
            "32 0 0x50 q:G4\n"
            "128 0 0x0 k:c=i-3\n"
            "36 0 0x100 main:F5=5\n"
            "160 0 0x8 a:p1\n"
            "128 0 0x10 loc:1\n"
            "68 3 0x4 \n"
            // The inner block's bracket waits for its variables (and line).
            "64 0 0x5 in:r2\n"
            "68 4 0xc \n"
            "192 0 0x8 \n"
            "224 0 0x10 \n"
            "132 0 0x0 h.h\n"
            "68 9 0x20 \n"
            "132 0 0x124 t.c\n"
            "68 10 0x24 \n"
            "100 0 0x124 \n"
            "t.c stored once\n");
}

struct TypeCase {
  std::vector<std::string> in;   // stabs strings read into the model
  std::vector<std::string> out;  // strings of the written N_LSYM entries
  // No row fills this in, so each case has to stay silent on stderr.
  std::string err = "";
};

// Types read from stabs and written back: numbering, caches and texts.
TEST(StabsWrite, TypeTexts) {
  // A range over its own number with the limits of a signed 4-byte integer, the base that many of
  // the rows build on.
  const std::string kInt = "int:t1=r1;-2147483648;2147483647;";
  // Numbers are given afresh in writing order, so they need not match the input. In the fp row the
  // function type inside is numbered first and takes 2, which leaves 3 for the pointer. Equal
  // pointers share a number, so pp comes back as t2, while const types do not: c and d keep 2 and
  // 3. An enum's tag is written twice, the second time as a bare reference.
  const std::vector<TypeCase> cases = {
      {{"u:t1=r1;0;-1;"}, {"u:t1=r1;0;-1;"}},
      {{"ll:t1=r1;01000000000000000000000;0777777777777777777777;"},
       {"ll:t1=r1;01000000000000000000000;0777777777777777777777;"}},
      {{"ull:t1=r1;0;01777777777777777777777;"}, {"ull:t1=r1;0;01777777777777777777777;"}},
      {{"us:t1=r1;0;65535;"}, {"us:t1=r1;0;65535;"}},
      {{"ss:t1=r1;-32768;32767;"}, {"ss:t1=r1;-32768;32767;"}},
      // A float first makes the signed 4-byte integer; a complex type
      // ranges over itself.
      {{"d:t2=r1;8;0;"}, {"d:t2=r1=r1;-2147483648;2147483647;;8;0;"}},
      {{kInt, "d:t2=r1;8;0;"}, {"int:t1=r1;-2147483648;2147483647;", "d:t2=r1;8;0;"}},
      // A class: base, visibility codes, method variants, own vtable.
      {{kInt, "A:T2=s4a:1,0,32;;",
        "B:T3=s8!1,020,2;x:/01,0,32;y:/11,32,32;bar::5=#3,1,1;:__3Bari;0B*2;3;;"
        "st::6=#3,1;:__3Bst;1A?;;~%3;"},
       {"int:t1=r1;-2147483648;2147483647;", "A:T2=s4a:1,0,32;;",
        "B:T3=s8!1,020,2;x:/01,0,32;y:/11,32,32;bar::#3,1,1;:__3Bari;0B*2;3;;"
        "st::#3,1,4=4;:__3Bst;1A?;;~%3"}},
      // References to tags never defined say their tag.
      {{"ps:t1=*2=xsfwd:", "pu:t3=*4=xufwu:"},
       {"ps:t1=*xsfwd:", "pu:t2=*xufwu:", "fwu:Tu0;", "fwd:Ts0;"}},
      {{"cx:t1=r1;8;0;", "c2:t2=r2;16;0;"}, {"cx:t1=r1;8;0;", "c2:t2=r2;16;0;"}},
      // A built-in number gets one of its own through the typedef table.
      {{"b:t1=-16"}, {"boolean:t1=-16", "b:t1"}},
      {{kInt, "p:t2=*1", "pp:t3=*1"}, {"int:t1=r1;-2147483648;2147483647;", "p:t2=*1", "pp:t2"}},
      {{kInt, "c:t2=k1", "d:t3=k1"}, {"int:t1=r1;-2147483648;2147483647;", "c:t2=k1", "d:t3=k1"}},
      {{kInt, "fp:t2=*3=f1"}, {"int:t1=r1;-2147483648;2147483647;", "fp:t3=*2=f1"}},
      {{kInt, "a:t2=ar1;0;9;1"}, {"int:t1=r1;-2147483648;2147483647;", "a:t2=ar1;0;9;1"}},
      {{kInt, "e:T2=eA:0,B:5,;"}, {"int:t1=r1;-2147483648;2147483647;", "e:T2=eA:0,B:5,;", "e:T2"}},
      {{kInt, "s:T2=s8x:1,0,32;y:/01,32,32;;"},
       {"int:t1=r1;-2147483648;2147483647;", "s:T2=s8x:1,0,32;y:/01,32,32;;"}},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.in.back());
    auto r = testlib::run_in_child([&] {
      debug_handle* dh = debugtest::read_stabs(debugtest::lsyms(c.in));
      ASSERT_NE(dh, nullptr);
      Written w = write(dh);
      ASSERT_TRUE(w.ok);
      // Keeps the type entries and drops the header and the unit entries, whose strings hold the
      // temporary path.
      for (const Stab& s : w.stabs)
        if (s.type == 0x80) std::printf("%s\n", s.str.c_str());
    });
    std::string expected;
    for (const std::string& s : c.out) expected += s + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(StabsWrite, BadIntSizeAndUnknownFieldSize) {
  auto r = testlib::run_in_child([] {
    debug_handle* dh = debug_init();
    ASSERT_TRUE(debug_set_filename(dh, "t.c"));
    // The model takes a 16-byte integer without complaint. The refusal comes when the type is
    // written, and it fails the whole write, not just this variable.
    ASSERT_TRUE(
        debug_record_variable(dh, "x", debug_make_int_type(dh, 16, false), DEBUG_GLOBAL, 0));
    std::printf("%s\n", write(dh).ok ? "ok" : "failed");
  });
  EXPECT_EQ(r.out, "failed\n");
  EXPECT_EQ(r.err, "stab_int_type: bad size 16\n");

  r = testlib::run_in_child([] {
    // Field v has type 2, defined as type 3, which is never defined, and a width of 0 bits, so its
    // size cannot be worked out. This is only a warning: the write succeeds and gives the type as
    // 2=2, defined as itself like the void type of the small model.
    debug_handle* dh = debugtest::read_stabs(debugtest::lsyms({"s:T1=s4v:2=3,0,0;;"}));
    ASSERT_NE(dh, nullptr);
    Written w = write(dh);
    ASSERT_TRUE(w.ok);
    for (const Stab& s : w.stabs)
      if (s.type == 0x80) std::printf("%s\n", s.str.c_str());
  });
  EXPECT_EQ(r.out, "s:T1=s4v:2=2,0,0;;\n");
  // A search instead of a comparison, because other text stands in front of the warning.
  EXPECT_NE(r.err.find(": warning: unknown size for field `v' in struct\n"), std::string::npos);
}

// Read, write, read again: the second model prints as the first.
TEST(StabsWrite, RoundTripPrintsIdentically) {
  using debugtest::FUN;
  using debugtest::LBRAC;
  using debugtest::PSYM;
  using debugtest::RBRAC;
  using debugtest::SLINE;
  const std::string kInt = "int:t1=r1;-2147483648;2147483647;";
  const std::string kChar = "char:t2=r2;0;127;";
  // Each fixture is one unit. Variables stand ahead of the LBRAC that opens their block, as y does
  // in the last fixture, which is also the order the writer produces.
  const std::vector<std::vector<Stab>> fixtures = {
      debugtest::lsyms({kInt, kChar, "a:t3=ar1;0;9;2", "s:t4=@S;ar1;0;9;2", "pa:t5=*6=ar1;0;9;2"}),
      debugtest::lsyms({kInt, "p:t3=*1", "r:t4=&1", "c:t5=k1", "v:t6=B1", "fp:t7=*8=f1"}),
      debugtest::lsyms({kInt, "e:T3=eA:0,B:1,C:5,D:6,;", "f:t4=r1;4;0;", "cx:t5=r5;8;0;"}),
      debugtest::lsyms(
          {kInt, kChar, "s:T3=s8x:1,0,32;y:2,32,8;;", "node:T4=s8next:5=*4,0,32;v:1,32,32;;"}),
      debugtest::lsyms({kInt, "C:T3=s4x:1,0,32;sm:1:_C$sm;;", "B:T4=s4x:1,0,32;;",
                        "D:T5=s8!1,020,4;y:1,32,32;;"}),
      // Methods: plain, const virtual with its context, static; a virtual
      // table pointer of the class's own; private and protected fields.
      debugtest::lsyms({kInt, "A:T2=s4a:1,0,32;;",
                        "B:T3=s8!1,020,2;x:/01,0,32;y:/11,32,32;"
                        "foo::4=##1;:i;2A.;bar::5=#3,1,1;:__3Bari;0B*2;3;;"
                        "st::6=#3,1;:__3Bst;1A?;;~%3;"}),
      debugtest::lsyms({kInt, "B:T3=s4x:1,0,32;;", "m:t4=#3,1,1,-11;", "of:t5=@3,1", "n:t6=#3,1;",
                        kChar, "st:t7=S2", "bs:t8=@S;S2"}),
      {{0x80, 0, 0, kInt},
       {debugtest::GSYM, 0, 0, "g:G1"},
       {FUN, 0, 0x100, "main:F1"},
       {PSYM, 0, 8, "a:p1"},
       {SLINE, 3, 0, ""},
       {0x80, 0, 0x10, "x:1"},
       {LBRAC, 0, 0, ""},
       {0x40, 0, 3, "y:r1"},
       {LBRAC, 0, 4, ""},
       {SLINE, 4, 8, ""},
       {RBRAC, 0, 0xc, ""},
       {RBRAC, 0, 0x10, ""},
       {FUN, 0, 0x120, "f2:f1"},
       {SLINE, 7, 0, ""},
       {debugtest::STSYM, 0, 0x60, "s:S1"}},
  };
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(i);
    auto r = testlib::run_in_child([&] {
      debug_handle* dh = debugtest::read_stabs(fixtures[i]);
      ASSERT_NE(dh, nullptr);
      // Printed before the model goes to the writer, so the text shows it as it was read.
      std::string first = debugtest::print(dh);
      Written w = write(dh);
      ASSERT_TRUE(w.ok);
      // The first entry is the header, which describes the string table and is no part of the
      // unit. Without it, the entry naming the unit comes first.
      std::vector<Stab> again(w.stabs.begin() + 1, w.stabs.end());
      again[0].str = "t.c";  // the unit is named after the output
      debug_handle* dh2 = debugtest::read_stabs(again, false);
      ASSERT_NE(dh2, nullptr);
      std::string second = debugtest::print(dh2);
      // Three parts go to the parent: both prints, then the written entries, which serve only to
      // explain a mismatch.
      std::printf("%s=====\n%s=====\n%s", first.c_str(), second.c_str(), show(w.stabs).c_str());
    });
    // The separator is 6 characters long, newline included, so with the first one at 100 the
    // second print starts at 106 and runs for b - 106 characters.
    std::size_t a = r.out.find("=====\n");
    ASSERT_NE(a, std::string::npos) << r.out << r.err;
    std::size_t b = r.out.find("=====\n", a + 6);
    ASSERT_NE(b, std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.substr(a + 6, b - a - 6), r.out.substr(0, a)) << r.out.substr(b + 6);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
