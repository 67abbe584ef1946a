// The stabs reader on a real object and the declaration printer's exact
// output for it; the printer's own texts for arrays, pointers, enums and
// visibility; and robustness: cut and mutated stabs strings never crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/praxen/debug/debug_stabs_helper.h"
#include "tests/testlib/testlib.h"

namespace {

using debugtest::Stab;

// Checks the printer's exact output from two starting points. The fixture tests build a small
// object on disk with write_object, then dump opens it in a child process, reads its symbols and
// stabs, and prints the model, so both output streams can be compared as whole text. The
// declarator and mutation tests skip the object and feed strings to the reader through
// debugtest::read_stabs. The bytes of an object must be big-endian, because the stab entries are
// assembled by hand and written as raw section contents.
void put_be32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (24 - 8 * i)));
}

// An object with a .data symbol "g" at 4 and the given stabs in one unit.
// With bad_index the last entry's string index points past ".stabstr".
std::string write_object(const testlib::TempDir& dir, const std::vector<Stab>& stabs,
                         bool bad_index = false, bool with_stabs = true) {
  std::string path = dir.file("d.o");
  ppc_elf_howto_init();
  orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
  EXPECT_NE(file, nullptr);
  EXPECT_TRUE(orx_set_format(file, orx_object));
  EXPECT_TRUE(file->file_target->set_arch_mach(file, orx_arch_powerpc, 0));

  // The string table starts with a NUL, so index 0 is the empty string and the first real string
  // sits at 1. In kFixture "/src/" gets index 1 and "m.c" index 7. The entries start with a
  // 12-byte header for the unit.
  std::string strings(1, '\0'), entries;
  put_be32(entries, 0);
  // The explicit length is needed: without it the constructor stops at the first NUL and adds
  // nothing, which would shift every later field by four bytes.
  entries += std::string("\0\0\0\0", 4);
  put_be32(entries, 0);  // patched below: the unit's string size
  for (std::size_t i = 0; i < stabs.size(); ++i) {
    const Stab& s = stabs[i];
    // Taken before the string is appended, so it is the offset of the string's first character.
    uint32_t index = static_cast<uint32_t>(strings.size());
    strings += s.str;
    strings.push_back('\0');
    if (bad_index && i + 1 == stabs.size()) index = 0x7fffffff;
    put_be32(entries, index);
    entries.push_back(static_cast<char>(s.type));
    entries.push_back('\0');
    entries.push_back(static_cast<char>(s.desc >> 8));
    entries.push_back(static_cast<char>(s.desc));
    put_be32(entries, s.value);
  }
  std::string size;
  put_be32(size, static_cast<uint32_t>(strings.size()));
  // The header's value field lies at offset 8, after the index, type, other and description. It
  // can be filled only now, when the string table has its final size.
  entries.replace(8, 4, size);

  auto section = [&](const char* name, orx_flags flags, std::size_t n) {
    orx_section* sec = orx_make_section(file, name);
    EXPECT_TRUE(orx_set_section_flags(file, sec, flags));
    EXPECT_TRUE(orx_set_section_size(file, sec, static_cast<orx_vma>(n)));
    sec->alignment_power = 2;
    return sec;
  };
  orx_section* data = section(".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS, 8);
  constexpr orx_flags debug_flags = SEC_READONLY | SEC_DEBUGGING | SEC_CONTENTS;
  orx_section* stab = with_stabs ? section(".stab", debug_flags, entries.size()) : nullptr;
  orx_section* stabstr = with_stabs ? section(".stabstr", debug_flags, strings.size()) : nullptr;

  orx_symbol* g = file->file_target->make_empty_symbol(file);
  g->name = "g";
  g->section = data;
  // The fixture's GSYM entry for g has the value 0, so the 0x4 in the printed declaration comes
  // from this symbol.
  g->value = 4;
  g->flags = SYM_GLOBAL | SYM_OBJECT;
  // Two zeroed slots for one symbol: the second stays null and ends the table.
  auto** table = static_cast<orx_symbol**>(orx_zalloc(file, sizeof(orx_symbol*) * 2));
  table[0] = g;
  EXPECT_TRUE(orx_set_symtab(file, table, 1));
  EXPECT_TRUE(orx_set_section_contents(file, data, std::string(8, '\0').data(), 0, 8));
  if (with_stabs) {
    // Replaces the four-byte alignment that the helper above gives every section; strings need
    // none.
    stabstr->alignment_power = 0;
    EXPECT_TRUE(orx_set_section_contents(file, stab, entries.data(), 0,
                                         static_cast<orx_size_type>(entries.size())));
    EXPECT_TRUE(orx_set_section_contents(file, stabstr, strings.data(), 0,
                                         static_cast<orx_size_type>(strings.size())));
  }
  EXPECT_TRUE(orx_close(file));
  return path;
}

// read_debugging_info and print_debugging_info on the object, as the dumper
// calls them: what they print, in a child process.
testlib::ChildResult dump(const std::string& path) {
  return testlib::run_in_child([&] {
    orx_file* file = orx_openr(path.c_str(), "elf32-vastro");
    if (file == nullptr || !orx_check_format(file, orx_object)) std::exit(3);
    long bound = file->file_target->get_symtab_upper_bound(file);
    // The bound is used as a number of elements. When it is zero or negative, eight slots still
    // give get_symtab a real buffer to write to.
    std::vector<orx_symbol*> syms(static_cast<std::size_t>(bound > 0 ? bound : 8));
    long count = file->file_target->get_symtab(file, syms.data());
    debug_handle* dh = read_debugging_info(file, syms.data(), count);
    // The two markers keep a failed reading apart from a failed printing, since an empty output is
    // a valid result for stabs without units.
    if (dh == nullptr) {
      std::fputs("<none>", stdout);
      return;
    }
    if (!print_debugging_info(stdout, dh)) std::fputs("<failed>", stdout);
  });
}

// The struct pt is split over two entries: the backslash at the end of the first joins it to the
// next. Line and block values count from the function's start, so RBRAC 8 prints as 0x108 and the
// closing FUN 0x10 as 0x110. The local i precedes its LBRAC but belongs to the block that entry
// opens. The failure test takes the first ten entries, up to argc, so new entries before that
// point change its input.
const std::vector<Stab> kFixture = {
    {debugtest::SO, 0, 0, "/src/"},
    {debugtest::SO, 0, 0, "m.c"},
    {debugtest::LSYM, 0, 0, "int:t1=r1;-2147483648;2147483647;"},
    {debugtest::LSYM, 0, 0, "char:t2=r2;0;127;"},
    {debugtest::LSYM, 0, 0, "pt:T3=s8x:1,0,32;\\"},
    {debugtest::LSYM, 0, 0, "next:4=*3,32,32;;"},
    {debugtest::GSYM, 0, 0, "g:G1"},
    {debugtest::STSYM, 0, 0x10, "s:S2"},
    {debugtest::FUN, 0, 0x100, "main:F1"},
    {debugtest::PSYM, 0, 8, "argc:p1"},
    {debugtest::SLINE, 5, 0, ""},
    {debugtest::LSYM, 0, 0xfffffffc, "i:1"},
    {debugtest::LBRAC, 0, 0, ""},
    {debugtest::SLINE, 6, 4, ""},
    {debugtest::RBRAC, 0, 8, ""},
    {debugtest::SLINE, 40000, 0xc, ""},
    {debugtest::FUN, 0, 0x10, ""},
    {debugtest::SO, 0, 0x110, ""},
};

TEST(DebugPrint, ObjectWithStabsPrintsItsDeclarations) {
  testlib::TempDir dir;
  auto r = dump(write_object(dir, kFixture));
  EXPECT_EQ(r.out,
            "/src/m.c:\n"
            "typedef int32 int;\n"
            "typedef int8 char;\n"
            "struct pt { /* size 8 id 1 */\n"
            "  int x; /* bitsize 32, bitpos 0 */\n"
            "  struct pt /* id 1 */ *next; /* bitsize 32, bitpos 32 */\n"
            "};\n"
            "int g /* 0x4 */;\n"
            "static char s /* 0x10 */;\n"
            "int main (int argc /* 0x8 */)\n"
            "{ /* 0x100 */\n"
            "  { /* 0x100 */\n"
            "    int i /* 0xfffffffc */;\n"
            "    /* file /src/m.c line 5 addr 0x100 */\n"
            "    /* file /src/m.c line 6 addr 0x104 */\n"
            "  } /* 0x108 */\n"
            "  /* file /src/m.c line 40000 addr 0x10c */\n"
            "} /* 0x110 */\n");
  EXPECT_EQ(r.err, "");
}

TEST(DebugPrint, ReadingFailuresAndMissingStabs) {
  testlib::TempDir dir;
  // A stray RBRAC closes the outermost block: the last entries are shown.
  std::vector<Stab> stabs(kFixture.begin(), kFixture.begin() + 10);
  // No LBRAC came before, so the function's own block is the only one open.
  stabs.push_back({debugtest::RBRAC, 0, 8, ""});
  auto r = dump(write_object(dir, stabs));
  EXPECT_EQ(r.out, "<none>");
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the listing open.
  EXPECT_EQ(r.err.rfind("debug_end_block: attempt to close top level block\n"
                        "Last stabs entries before error:\n"
                        "n_type n_desc n_value  string\n"
                        "SO     0      00000000 /src/\n",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("FUN    0      00000100 main:F1\n"), std::string::npos);
  EXPECT_NE(r.err.find("RBRAC  0      00000008 \n"), std::string::npos);

  // A string index past ".stabstr" ends the reading with a message.
  r = dump(write_object(dir, kFixture, true));
  // Only the last entry is spoiled: everything before it reads well, and still no partial model is
  // returned.
  EXPECT_EQ(r.out, "<none>");
  EXPECT_NE(r.err.find("lies outside .stabstr"), std::string::npos) << r.err;

  // Stab sections without units print nothing; an object without them has
  // no debugging information.
  r = dump(write_object(dir, {}));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The path is kept because the message begins with it.
  std::string plain = write_object(dir, {}, false, false);
  r = dump(plain);
  EXPECT_EQ(r.out, "<none>");
  EXPECT_EQ(r.err, plain + ": no recognized debugging information\n");
}

struct PrintCase {
  std::vector<std::string> strings;
  std::string expected;  // the last line printed
};

// A lower bound of 0 prints as a count, so 0 to 9 gives [10], while 1 to 10 keeps both bounds and
// 0 to -1 gives empty brackets. Addresses are 0x0 because lsyms gives each entry the value 0 and
// read_stabs passes no symbols.
TEST(DebugPrint, DeclaratorTexts) {
  const std::string i = "int:t1=r1;-2147483648;2147483647;";
  const std::string c = "char:t2=r2;0;127;";
  const std::vector<PrintCase> cases = {
      {{i, "a:G3=ar1;0;9;1"}, "int a[10] /* 0x0 */;"},
      {{i, "a:G3=ar1;1;10;1"}, "int a[1:10] /* 0x0 */;"},
      {{i, "a:G3=ar1;0;-1;1"}, "int a[] /* 0x0 */;"},
      {{i, c, "a:G3=ar2;0;9;1"}, "int a[10]:char /* 0x0 */;"},
      {{i, c, "p:G3=*4=ar1;0;9;2"}, "char (*p)[10] /* 0x0 */;"},
      {{i, "f:G3=*4=f1"}, "int (*f) (/* unknown */) /* 0x0 */;"},
      {{i, "pp:G3=*4=*1"}, "int **pp /* 0x0 */;"},
      {{i, "aa:G3=ar1;0;1;4=ar1;0;2;1"}, "int aa[2][3] /* 0x0 */;"},
      {{"e:G3=eA:0,B:1,C:5,D:6,;"}, "enum { A, B, C = 5, D } e /* 0x0 */;"},
      {{i, "k:c=i-7"}, "const int k = -7;"},
      {{i, "d:c=r2.5"}, "const double d = 2.5;"},
      {{i, "s:S1"}, "static int s /* 0x0 */;"},
  };
  for (const PrintCase& pc : cases) {
    SCOPED_TRACE(pc.strings.back());
    debug_handle* dh = debugtest::read_stabs(debugtest::lsyms(pc.strings));
    ASSERT_NE(dh, nullptr);
    std::string out = debugtest::print(dh);
    ASSERT_GE(out.size(), 2u);
    // Starting at size - 2 skips the final newline and finds the one before the last line. For
    // "t.c:\nint a;\n", 12 characters long, start is 4 and the six characters from 5 are compared.
    // The size check above keeps the subtraction from wrapping.
    std::size_t start = out.rfind('\n', out.size() - 2);
    EXPECT_EQ(out.substr(start + 1, out.size() - start - 2), pc.expected) << out;
  }
}

// Every cut of each string, and each string with every character replaced by
// one of the notation's special characters, read and printed under the
// sanitizers: a message and a failure are fine, a fault or a hang is not.
TEST(DebugPrint, CutAndMutatedStringsNeverCrash) {
  const std::vector<std::string> seeds = {
      "int:t1=r1;-2147483648;2147483647;",
      "pt:T3=s8x:1,0,32;next:4=*3,32,32;;",
      "a:G5=ar1;0;9;6=*7=f1",
      "e:T8=e-p:A:0,B:1,;",
      "B:T9=s4!1,020,3;x:1,0,32;foo::10=##1;:i;2A.;bar::11=#9,1,1;:__3Bari;0B*2;9;;~%9;",
      "C:Tt12=s8$vf12:13=*1,0;y:1,32,32;s:1:_C$s;op$+::14=##1;:ifT1N12;2C?;;",
      "x:t15=xsQ<A::B>::C:",
      "r:t16=@s32;r16;0;0;",
      "f:F1;17=k18=B19=&1;20=S2",
      "b:c=e8,1",
      "o:t21=@9,1",
      "m:t22=#9,1,1,-11;",
      "g:G23=(1,2)",
  };
  // With these 31 characters, a seed of n characters gives n + 1 cuts and 31n mutations:
  // "b:c=e8,1" has 8, so 9 + 248 = 257 variants.
  const std::string specials = ":;,=()-0123*&@#xsraeuf~%!$.kBST";
  debugtest::QuietStderr quiet;
  for (const std::string& seed : seeds) {
    std::vector<std::string> variants;
    // The bound is inclusive, so the empty string and the whole seed are both tried.
    for (std::size_t n = 0; n <= seed.size(); ++n) variants.push_back(seed.substr(0, n));
    for (std::size_t at = 0; at < seed.size(); ++at)
      for (char ch : specials) {
        std::string m = seed;
        m[at] = ch;
        variants.push_back(m);
      }
    for (const std::string& v : variants) {
      debug_handle* dh = debugtest::read_stabs(
          debugtest::lsyms({"int:t1=r1;-2147483648;2147483647;", "char:t2=r2;0;127;", v}));
      // Strings that are damaged but still accepted are printed too, so the printer also meets odd
      // models.
      if (dh != nullptr) debugtest::print(dh);
    }
  }
  SUCCEED();
}

}  // namespace
