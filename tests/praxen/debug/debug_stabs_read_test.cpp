// The stabs reader's dispatch: units named by SO entries, functions, blocks
// and the locals held back for them, compiler markers, constants and the
// failures of misplaced block entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/praxen/debug/debug_stabs_helper.h"
#include "tests/testlib/testlib.h"

namespace {

using debugtest::Stab;
using namespace debugtest;

// Feeds short lists of stab entries to the reader and checks what each kind of entry does to the
// model. Lists that should be accepted quietly are read in the test process and compared through
// the printed declarations, while those that provoke messages run in a child so that standard
// error can be compared exactly. Nearly every list includes this entry, because the others refer
// to int by its type number 1.
const Stab kInt = {LSYM, 0, 0, "int:t1=r1;-2147483648;2147483647;"};

std::string first_line(debug_handle* dh) {
  std::string out = print(dh);
  return out.substr(0, out.find('\n'));
}

TEST(StabsRead, SoEntriesNameTheUnit) {
  // Passing false keeps the helper from adding its own "t.c" unit, so the list's SO entries alone
  // decide the name. A name ending in a slash is a directory and is put before the next one.
  debug_handle* dh = read_stabs({{SO, 0, 0, "/dir/"}, {SO, 0, 0, "f.c"}, kInt}, false);
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(first_line(dh), "/dir/f.c:");
  // With the value unchanged, the third SO still renames the same unit, and its absolute path
  // replaces the directory as well.
  dh = read_stabs({{SO, 0, 0, "/dir/"}, {SO, 0, 0, "f.c"}, {SO, 0, 0, "/abs.c"}, kInt}, false);
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(first_line(dh), "/abs.c:");
  // A different value starts another unit.
  dh = read_stabs({{SO, 0, 0, "a.c"}, {SO, 0, 4, "b.c"}, kInt}, false);
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(print(dh), "a.c:\nb.c:\ntypedef int32 int;\n");
}

// The marker comes first so that it is in force when the function is read. Offsets count from the
// function at 0x40: the block runs from 0x44 to 0x48 and the empty FUN ends the function at 0x4c.
// In "x::y:1" the double colon belongs to the name and the single one ends it.
std::vector<Stab> function_with_local(const Stab& marker, int desc) {
  return {marker,
          kInt,
          {FUN, 0, 0x40, "f:f1"},
          {LSYM, 0, 0xfffffff8, "x::y:1"},
          {LBRAC, desc, 4, ""},
          {RBRAC, desc, 8, ""},
          {FUN, 0, 0xc, ""}};
}

TEST(StabsRead, LocalsGoToTheBlockTheNextLbracOpens) {
  debug_handle* dh = read_stabs(function_with_local({OPT, 0, 0, "kuv2_compiled."}, 1));
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(print(dh),
            "t.c:\ntypedef int32 int;\n"
            "static int f ()\n{ /* 0x40 */\n  { /* 0x44 */\n    int x::y /* 0xfffffff8 */;\n"
            "  } /* 0x48 */\n} /* 0x4c */\n");
}

TEST(StabsRead, OptimisedCodeSkipsItsBlocksAndRecordsLocalsAtOnce) {
  // Only the marker's text differs from the test before. The block from 0x44 to 0x48 disappears,
  // and the local lands in the function's own block instead of waiting for an LBRAC.
  debug_handle* dh = read_stabs(function_with_local({OPT, 0, 0, "other."}, 1));
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(print(dh),
            "t.c:\ntypedef int32 int;\n"
            "static int f ()\n{ /* 0x40 */\n  int x::y /* 0xfffffff8 */;\n} /* 0x4c */\n");
}

TEST(StabsRead, ConstantsAndParameters) {
  // The letter after the colon decides the form: v gives a reference, R a register parameter whose
  // value is the register number, and pF a function that is turned into a pointer to one. The
  // function ends at 0x10 + 0x20 = 0x30.
  debug_handle* dh = read_stabs({kInt,
                                 {LSYM, 0, 0, "e:T6=eA:0,B:1,;"},
                                 {LSYM, 0, 0, "b:c=e6,1"},
                                 {FUN, 0, 0x10, "g:F1"},
                                 {PSYM, 0, 4, "r:v1"},
                                 {PSYM, 0, 3, "q:R1"},
                                 {PSYM, 0, 8, "cb:pF1"},
                                 {FUN, 0, 0x20, ""}});
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(print(dh),
            "t.c:\ntypedef int32 int;\nenum e { A, B };\nconst enum e b = 1;\n"
            "int g (int &r /* 0x4 */, register int q /* 0x3 */, "
            "int (*cb) (/* unknown */) /* 0x8 */)\n{ /* 0x10 */\n} /* 0x30 */\n");
}

TEST(StabsRead, MisplacedEntriesFail) {
  struct Case {
    std::vector<Stab> stabs;
    std::string err;
    bool ok;
  };
  // The same RBRAC gives two messages: without a function there is no block at all, within one the
  // outermost block may not be closed this way. An EXCL for an unknown header only warns, and
  // reading goes on.
  const std::vector<Case> cases = {
      {{{RBRAC, 0, 0, ""}}, "debug_end_block: no current block\n", false},
      {{{LBRAC, 0, 0, ""}}, "N_LBRAC not within function\n", false},
      {{kInt, {FUN, 0, 0, "f:F1"}, {RBRAC, 0, 4, ""}},
       "debug_end_block: attempt to close top level block\n",
       false},
      {{{EXCL, 0, 3, "h.h"}}, "Warning: Undefined N_EXCL: h.h\n", true},
      {{{0xe2, 0, 0, "c"}}, "debug_start_common_block: not implemented\n", false},
      {{kInt, {LSYM, 0, 0, "l:C1"}}, "debug_record_label not implemented\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = testlib::run_in_child(
        [&] { std::fputs(read_stabs(c.stabs) != nullptr ? "handle" : "null", stdout); });
    EXPECT_EQ(r.out, c.ok ? "handle" : "null");
    EXPECT_EQ(r.err, c.err);
  }
}

// Each check of a stab string's name and letter, with its message; what is
// read when the string passes ("null" when the reader gives up).
TEST(StabsRead, MalformedStabStringsGiveTheirMessage) {
  struct Case {
    const char* str;
    std::string err;
    std::string model;
  };
  const std::string unit = "t.c:\ntypedef int32 int;\n";
  // The first five strings end the reading. The last three keep the handle: $q is warned about and
  // keeps its name, $t becomes "this", and a string without a colon is passed over silently.
  const std::vector<Case> cases = {
      {"x::y", "Bad stab: x::y\n", "null"},          // "::" with no colon after it
      {"k:c5", "Bad stab: k:c5\n", "null"},          // a constant without '='
      {"k:c=z1", "Bad stab: k:c=z1\n", "null"},      // a constant of no known kind
      {"k:c=e1;2", "Bad stab: k:c=e1;2\n", "null"},  // a typed constant without ','
      {"k:Q1", "Bad stab: k:Q1\n", "null"},          // a letter that says nothing
      {"$q:S1", "Warning: unknown C++ encoded name: $q:S1\n", unit + "static int $q /* 0x0 */;\n"},
      {"$t:S1", "", unit + "static int this /* 0x0 */;\n"},
      {"no colon", "", unit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str);
    auto r = testlib::run_in_child([&] {
      debug_handle* dh = read_stabs({kInt, {LSYM, 0, 0, c.str}});
      std::fputs(dh != nullptr ? print(dh).c_str() : "null", stdout);
    });
    EXPECT_EQ(r.out, c.model);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(StabsRead, ParseNumberForms) {
  struct Case {
    const char* text;
    uint32_t value;
    std::size_t used;
    bool overflow;
  };
  // clang-format off
  const Case cases[] = {
      {"123;", 123, 3, false},   {"0x1f;", 31, 4, false},    {"017;", 15, 3, false},
      {"-1;", 0xffffffff, 2, false}, {"4294967295", 0xffffffff, 10, false},
      {"4294967296;", 0, 10, true},  {";", 0, 0, false},       {"-;", 0, 0, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    // Left unset, so the comparison below relies on parse_number writing the flag even when
    // nothing overflows.
    bool overflow;
    EXPECT_EQ(parse_number(&p, &overflow), c.value);
    EXPECT_EQ(static_cast<std::size_t>(p - c.text), c.used);
    EXPECT_EQ(overflow, c.overflow);
  }
}

}  // namespace
