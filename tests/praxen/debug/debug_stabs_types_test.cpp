// Stabs type strings: every descriptor of the notation, read into a model and
// printed as declarations, and the special cases of ranges, builtins, cross
// references and attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/praxen/debug/debug_stabs_helper.h"
#include "tests/testlib/testlib.h"

namespace {

using debugtest::lsyms;
using debugtest::print;
using debugtest::read_stabs;

const std::string kInt = "int:t1=r1;-2147483648;2147483647;";
const std::string kChar = "char:t2=r2;0;127;";

struct TypeCase {
  std::vector<std::string> strings;
  std::string expected;  // after the unit's "t.c:" line
  std::string err = "";
};

TEST(StabsTypes, DescriptorsPrintAsDeclarations) {
  const std::vector<TypeCase> cases = {
      // Ranges that stand for the integer, floating and void types.
      {{kInt}, "typedef int32 int;\n"},
      {{kChar}, "typedef int8 char;\n"},
      {{"unsigned int:t3=r1;0;-1;"}, "typedef uint32 unsigned int;\n"},
      {{"long long int:t3=r1;0;-1;"}, "typedef int64 long long int;\n"},
      {{"long long unsigned int:t3=r1;0;-1;"}, "typedef uint64 long long unsigned int;\n"},
      {{"ll:t3=r1;01000000000000000000000;0777777777777777777777;"}, "typedef int64 ll;\n"},
      {{"ull:t3=r1;0;01777777777777777777777;"}, "typedef uint64 ull;\n"},
      {{"f:t3=r1;4;0;"}, "typedef float f;\n"},
      {{"cx:t3=r3;8;0;"}, "typedef complex double cx;\n"},
      {{"cx4:t3=r3;4;0;"}, "typedef complex float cx4;\n"},
      {{"v:t3=r3;0;0;"}, "typedef void v;\n"},
      {{"v:t3=3"}, "typedef void v;\n"},
      {{"sc:t3=r3;0;127;"}, "typedef int8 sc;\n"},
      {{"uc:t3=r1;0;255;"}, "typedef uint8 uc;\n"},
      {{"us:t3=r1;0;65535;"}, "typedef uint16 us;\n"},
      {{"ss:t3=r1;-32768;32767;"}, "typedef int16 ss;\n"},
      {{"u8:t3=r1;0;-8;"}, "typedef uint64 u8;\n"},
      {{"un:t3=r3;-4;0;"}, "typedef uint32 un;\n"},
      {{"un:t3=r1;-8;0;"}, "typedef uint64 un;\n"},
      {{kInt, "rg:t3=r1;0;9;"}, "typedef int32 int;\ntypedef range (int):0:9 rg;\n"},
      // Sun builtins and floating types; a size attribute as it stands.
      {{"bi:t3=bs4;0;32;"}, "typedef int32 bi;\n"},
      {{"bc:t3=buc1;0;8;"}, "typedef uint8 bc;\n"},
      {{"b0:t3=bs0;0;0;"}, "typedef void b0;\n"},
      {{"fr:t3=R1;8;"}, "typedef double fr;\n"},
      {{"fc:t3=R3;16;"}, "typedef complex float128 fc;\n"},
      {{"sz:t3=@s64;r1;0;255;"},
       "typedef uint512 sz;\n",
       "Warning: changing type size from 1 to 64\n"},
      // Builtin numbers are typedefs of the current file.
      {{"xi:t3=-1"}, "typedef int32 int;\ntypedef int xi;\n"},
      {{"xb:t3=-16"}, "typedef bool32 boolean;\ntypedef boolean xb;\n"},
      // Pointers, references, qualifiers, functions.
      {{kInt, "p:t3=*1"}, "typedef int32 int;\ntypedef int *p;\n"},
      {{kInt, "r:t3=&1"}, "typedef int32 int;\ntypedef int &r;\n"},
      {{kInt, "c:t3=k1"}, "typedef int32 int;\ntypedef int const c;\n"},
      {{kInt, "v:t3=B1"}, "typedef int32 int;\ntypedef int volatile v;\n"},
      {{kInt, "fp:t3=*4=f1"}, "typedef int32 int;\ntypedef int (*fp) (/* unknown */);\n"},
      // Arrays: the index type int is left out, other index types follow.
      {{kInt, kChar, "a:t3=ar1;0;9;2"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "typedef char a[10];\n"},
      {{kInt, kChar, "a:t3=ar0;0;9;2"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "typedef char a[10];\n"},
      {{kInt, kChar, "a:t3=ar1;1;10;2"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "typedef char a[1:10];\n"},
      {{kInt, kChar, "a:t3=ar1;0;T;2"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "typedef char a[];\n"},
      {{kChar, "a:t3=ar2;0;9;2"}, "typedef int8 char;\ntypedef char a[10]:char;\n"},
      {{kInt, kChar, "s:t3=@S;ar1;0;9;2"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "typedef char s[10] /* string */;\n"},
      {{kInt, kChar, "pa:t3=*4=ar1;0;9;2"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "typedef char (*pa)[10];\n"},
      // Sets and offsets.
      {{kChar, "st:t3=S2"}, "typedef int8 char;\ntypedef set { char } st;\n"},
      {{kChar, "bs:t3=@S;S2"}, "typedef int8 char;\ntypedef set { char }/* bitstring */ bs;\n"},
      // Enums: a value is shown where it breaks the count; the list may end
      // the string without its ";".
      {{"e:T3=eA:0,B:1,C:5,D:6,;"}, "enum e { A, B, C = 5, D };\n"},
      {{"e:T3=eA:0,B:1,"}, "enum e { A, B };\n"},
      {{"e:T3=e-pre:A:2,;"}, "enum e { A = 2 };\n"},
      // Structs and unions; a field of size and position 0 has no visibility.
      {{kInt, kChar, "s:T3=s8x:1,0,32;y:2,32,8;;"},
       "typedef int32 int;\ntypedef int8 char;\n"
       "struct s { /* size 8 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n"
       "  char y; /* bitsize 8, bitpos 32 */\n};\n"},
      {{kInt, "u:T3=u4a:1,0,32;b:1,0,0;;"},
       "typedef int32 int;\n"
       "union u { /* size 4 id 1 */\n  int a; /* bitsize 32, bitpos 0 */\n"
       " /* ignore */:\n  int b; /* bitpos 0 */\n};\n"},
      {{kInt, "node:T3=s8next:4=*3,0,32;v:1,32,32;;"},
       "typedef int32 int;\n"
       "struct node { /* size 8 id 1 */\n  struct node /* id 1 */ *next; /* bitsize 32, bitpos 0 "
       "*/\n"
       "  int v; /* bitsize 32, bitpos 32 */\n};\n"},
      {{kInt, "pt:Tt3=s4x:1,0,32;;"},
       "typedef int32 int;\n"
       "struct pt { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n};\n"
       "typedef struct pt /* id 1 */ pt;\n"},
      // A cross reference to a tag never defined becomes an incomplete struct.
      {{"ps:t3=*4=xsfwd:"}, "typedef struct fwd /* id 0 */ *ps;\nstruct fwd { /* id 0 */\n};\n"},
      {{"pe:t3=*4=xefwd:"}, "typedef enum fwd *pe;\nenum fwd { /* undefined */ };\n"},
      // A cross reference made before its tag's definition gets that tag.
      {{kInt, "ps:t3=*4=xsq:", "q:T5=s4x:1,0,32;;"},
       "typedef int32 int;\ntypedef struct q /* id 1 */ *ps;\n"
       "struct q { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n};\n"},
      // Static members make a class; its members start private.
      {{kInt, "C:T3=s4x:1,0,32;sm:1:_C$sm;;"},
       "typedef int32 int;\n"
       "class C { /* size 4 id 1 */\n public:\n  int x; /* bitsize 32, bitpos 0 */\n"
       "  static int sm; /* _C$sm */\n};\n"},
      // Base classes go before the class's brace.
      {{kInt, "B:T3=s4x:1,0,32;;", "D:T4=s8!1,020,3;y:1,32,32;;"},
       "typedef int32 int;\n"
       "struct B { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n};\n"
       "class D : public struct B /* id 1 */ { /* size 8 id 2 */\n public:\n"
       "  int y; /* bitsize 32, bitpos 32 */\n};\n"},
      // Method types: a final void argument ends the list, none is varargs.
      {{kInt, "B:T3=s4x:1,0,32;;", "m:t4=#3,1,1,-11;"},
       "typedef int32 int;\n"
       "struct B { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n};\n"
       "typedef void void;\ntypedef int struct B /* id 1 */::m (int);\n"},
      {{kInt, "B:T3=s4x:1,0,32;;", "m:t4=#3,1;"},
       "typedef int32 int;\n"
       "struct B { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n};\n"
       "typedef int struct B /* id 1 */::m (...);\n"},
      {{kInt, "m:t4=##1;"}, "typedef int32 int;\ntypedef int ::m (/* unknown */);\n"},
      {{kInt, "B:T3=s4x:1,0,32;;", "of:t4=@3,1"},
       "typedef int32 int;\n"
       "struct B { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n};\n"
       "typedef int struct B /* id 1 */::of;\n"},
      // Type files of an include: (1,1) names the header's first type.
      {{"(0,1)=r(0,1);-2147483648;2147483647;"}, ""},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.strings.back());
    std::string got;
    auto r = testlib::run_in_child([&] {
      debug_handle* dh = read_stabs(lsyms(c.strings));
      std::fputs(dh == nullptr ? "<no handle>" : print(dh).c_str(), stdout);
    });
    EXPECT_EQ(r.out, "t.c:\n" + c.expected);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(StabsTypes, ForwardReferenceResolvesOnceDefined) {
  debug_handle* dh = read_stabs(lsyms({"p:t3=*4", kInt, "four:t4=1"}));
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(print(dh), "t.c:\ntypedef int32 *p;\ntypedef int32 int;\ntypedef int four;\n");
}

TEST(StabsTypes, IncludeFilesKeepTheirTypeNumbers) {
  using debugtest::Stab;
  // The header's type (1,1) is the same type when a later EXCL repeats it.
  std::vector<Stab> stabs = {
      {debugtest::BINCL, 0, 7, "h.h"},
      {debugtest::LSYM, 0, 0, "hi:t(1,1)=r(1,1);-2147483648;2147483647;"},
      {debugtest::EINCL, 0, 0, ""},
      {debugtest::EXCL, 0, 7, "h.h"},
      {debugtest::LSYM, 0, 0, "x:t(0,1)=*(2,1)"},
  };
  debug_handle* dh = read_stabs(stabs);
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(print(dh), "t.c:\ntypedef int32 *x;\n h.h:\ntypedef int32 hi;\n");
}

struct ErrorCase {
  std::vector<std::string> strings;
  std::string message;  // first line of standard error
};

TEST(StabsTypes, BadStringsGiveTheirMessage) {
  const std::vector<ErrorCase> cases = {
      {{"x:t3=*"}, "Bad stab: x:t3=*"},
      {{"x:t3=(1"}, "Bad stab: x:t3=(1"},
      {{"x:t(5,1)=*1"}, "Type file number 5 out of range"},
      {{"x:t-3=*1"}, "Type index number -3 out of range"},
      {{"x:t3=-19"}, ""},
      {{"x:t3=-35"}, "Unrecognized XCOFF type -35"},
      {{"x:t3=r3;1;2;"}, "Bad stab: x:t3=r3;1;2;"},
      {{"x:t3=bx4;0;32;"}, "Bad stab: x:t3=bx4;0;32;"},
      {{"x:t3=ar1;0"}, "Bad stab: x:t3=ar1;0"},
      {{"x:t3=eA"}, "Bad stab: x:t3=eA"},
      {{"x:t3=e-pre"}, "Bad stab: x:t3=e-pre"},
      {{"x:t3=s4y:1"}, "Bad stab: x:t3=s4y:1"},
      {{"x:t3=@s4"}, "Bad stab: x:t3=@s4"},
      {{"x:t3=Q"}, "Bad stab: x:t3=Q"},
      {{"x::y"}, "Bad stab: x::y"},
      {{"x:Z1"}, "Bad stab: x:Z1"},
      {{"x:c=q"}, "Bad stab: x:c=q"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.strings.back());
    auto r = testlib::run_in_child(
        [&] { std::fputs(read_stabs(lsyms(c.strings)) == nullptr ? "null" : "handle", stdout); });
    EXPECT_EQ(r.out, "null");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
  }
}

TEST(StabsTypes, WarningsGoOnWithASubstitute) {
  auto r = testlib::run_in_child([] {
    debug_handle* dh = read_stabs(lsyms({"x:t3=r1;0;99999999999;", "y:t4=*5=xqz:", "$q:t5=1"}));
    std::fputs(dh == nullptr ? "null" : "handle", stdout);
  });
  EXPECT_EQ(r.out, "handle");
  EXPECT_EQ(r.err,
            "Warning: numeric overflow: 1;0;99999999999;\n"
            "Warning: unrecognized cross reference type: y:t4=*5=xqz:\n"
            "Warning: unknown C++ encoded name: $q:t5=1\n");
}

TEST(StabsTypes, NestingIsLimited) {
  std::string deep = "x:t3=" + std::string(5000, '*') + "1";
  auto r = testlib::run_in_child(
      [&] { std::fputs(read_stabs(lsyms({deep})) == nullptr ? "null" : "handle", stdout); });
  EXPECT_EQ(r.out, "null");
  EXPECT_EQ(r.err.rfind("Bad stab: x:t3=***", 0), 0u);
}

TEST(StabsTypes, CyclesThroughSlotsPrintWithoutEnd) {
  // An alias chain back to its own slot, and a pointer to itself.
  for (const std::vector<std::string>& strings :
       {std::vector<std::string>{"a:t1=2", "b:t2=1"}, std::vector<std::string>{"x:t1=*1"},
        std::vector<std::string>{"a:t1=*2", "b:t2=*1", "c:G1"},
        std::vector<std::string>{"c:G3=*4=*3"}}) {
    debug_handle* dh = read_stabs(lsyms(strings));
    ASSERT_NE(dh, nullptr);
    std::string out = print(dh);
    EXPECT_EQ(out.find("<failed>"), std::string::npos) << out;
  }
}

}  // namespace

namespace {

size_t count_of(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

TEST(StabsTypes, DeepChainsComeOutWhole) {
  // 299 pointers to int, nested in one string and as a chain of stabs that
  // each name the one before.
  std::string nested = "p:G";
  for (int i = 2; i < 301; ++i) nested += std::to_string(i) + "=*";
  nested += "1";
  std::vector<std::string> chained = {"int:t1=r1;-2147483648;2147483647;"};
  for (int i = 2; i < 301; ++i)
    chained.push_back("v" + std::to_string(i) + ":G" + std::to_string(i) + "=*" +
                      std::to_string(i - 1));
  for (const std::vector<std::string>& strings :
       {std::vector<std::string>{"int:t1=r1;-2147483648;2147483647;", nested}, chained}) {
    debug_handle* dh = read_stabs(lsyms(strings));
    ASSERT_NE(dh, nullptr);
    std::string out = print(dh);
    std::string last = out.substr(out.rfind("int *"));
    EXPECT_EQ(count_of(last.substr(0, last.find(' ', 4)), '*'), 299u) << last.substr(0, 40);
    EXPECT_EQ(out.find("<undefined>"), std::string::npos);
  }
}

}  // namespace
