// C++ method stubs in stabs: physical names rebuilt from the method and
// class names and the qualifiers, and argument types decoded from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/praxen/debug/debug_stabs_helper.h"
#include "tests/testlib/testlib.h"

namespace {

using debugtest::lsyms;
using debugtest::read_stabs;

// A class Bar with one method whose only variant is a stub (its type
// "##4;" has unknown arguments) with the given argument text.
std::vector<std::string> bar_with(const std::string& method, const std::string& argtext,
                                  char qualifier = 'A') {
  // With "foo", "i" and 'B' the class string becomes "Bar:T1=s4x:4,0,32;foo::3=##4;:i;2B.;;".
  // After the argument text, 2 makes the method public, the letter gives its qualifiers and the
  // dot marks it as neither virtual nor static. Bar itself is type 1, so the basic types are
  // numbered from 4 and the method type is 3.
  return {"int:t4=r4;-2147483648;2147483647;", "float:t5=r5;4;0;", "char:t6=r6;0;127;",
          "Bar:T1=s4x:4,0,32;" + method + "::3=##4;:" + argtext + ";2" + qualifier + ".;;"};
}

// Returns null when the tag is missing or has no methods, which the tests assert on. Otherwise it
// takes the first variant of the first method, so it suits only classes built like those of
// bar_with.
const debug_method_variant* only_variant(debug_handle* dh) {
  debug_type t = debug_get_real_type(dh, debug_find_tagged_type(dh, "Bar", DEBUG_KIND_ILLEGAL));
  if (t == nullptr || t->u.kclass == nullptr || t->u.kclass->methods == nullptr) return nullptr;
  return t->u.kclass->methods[0]->variants[0];
}

struct StubCase {
  std::string method;
  std::string argtext;
  char qualifier;
  std::string physname;
  std::vector<std::string> args;  // names of the argument types
  bool varargs;
};

// The physical name is the method, two underscores, C and V for the qualifiers, the class with its
// length, then the argument text: foo, const, Bar and i give foo__C3Bari. A method named like its
// class contributes an empty name, hence __3Bari. For the destructor the argument text is already
// the full name and is kept unchanged. An operator's symbol is replaced by its code, so op$+
// becomes op$pl.
TEST(StabsDemangle, StubVariants) {
  const std::vector<StubCase> cases = {
      {"foo", "i", 'A', "foo__3Bari", {"int"}, false},
      {"foo", "i", 'B', "foo__C3Bari", {"int"}, false},
      {"foo", "i", 'C', "foo__V3Bari", {"int"}, false},
      {"foo", "i", 'D', "foo__CV3Bari", {"int"}, false},
      {"Bar", "i", 'A', "__3Bari", {"int"}, false},
      {"~Bar", "_._3Bar", 'A', "_._3Bar", {}, false},
      {"foo", "", 'A', "foo__3Bar", {}, false},
      {"foo", "ie", 'A', "foo__3Barie", {"int"}, true},
      {"foo", "v", 'A', "foo__3Barv", {""}, false},
      // T1 repeats the second remembered type (the class is the first);
      // N23 repeats the fourth twice.
      {"foo", "ifT1", 'A', "foo__3BarifT1", {"int", "float", "int"}, false},
      {"foo", "ifcN23", 'A', "foo__3BarifcN23", {"int", "float", "char", "char", "char"}, false},
      {"foo", "t3Foo1Zi", 'A', "foo__3Bart3Foo1Zi", {"TEMPLATE"}, false},
      {"foo", "Pc", 'A', "foo__3BarPc", {""}, false},
      {"foo", "3Bar", 'A', "foo__3Bar3Bar", {"Bar"}, false},
      {"op$+", "i", 'A', "op$pl__3Bari", {"int"}, false},
  };
  for (const StubCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.argtext);
    debug_handle* dh = read_stabs(lsyms(bar_with(c.method, c.argtext, c.qualifier)));
    ASSERT_NE(dh, nullptr);
    const debug_method_variant* v = only_variant(dh);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->physname, c.physname);
    // A means no qualifier, B const, C volatile and D both.
    EXPECT_EQ(v->constp, c.qualifier == 'B' || c.qualifier == 'D');
    EXPECT_EQ(v->volatilep, c.qualifier == 'C' || c.qualifier == 'D');
    ASSERT_EQ(v->type->kind, DEBUG_KIND_METHOD);
    const debug_method_type* m = v->type->u.kmethod;
    // A method without arguments must still have a list, holding just the null on which the loop
    // below stops. A trailing e adds no entry to it but sets varargs.
    ASSERT_NE(m->arg_types, nullptr);
    EXPECT_EQ(m->varargs, c.varargs);
    std::vector<std::string> names;
    for (debug_type* a = m->arg_types; *a != nullptr; ++a) {
      const char* n = debug_get_type_name(dh, *a);
      // Pointers and the void type made from the argument text have no name and are recorded as
      // empty strings.
      names.push_back(n != nullptr ? n : "");
    }
    std::vector<std::string> expected;
    for (const std::string& n : c.args) expected.push_back(n);
    EXPECT_EQ(names, expected);
  }
}

TEST(StabsDemangle, PointerArgumentIsAPointer) {
  debug_handle* dh = read_stabs(lsyms(bar_with("foo", "Pc")));
  ASSERT_NE(dh, nullptr);
  const debug_method_variant* v = only_variant(dh);
  ASSERT_NE(v, nullptr);
  // The table above sees only an empty name for Pc, so the kind and the target are checked here.
  debug_type a = v->type->u.kmethod->arg_types[0];
  EXPECT_EQ(debug_get_type_kind(dh, a), DEBUG_KIND_POINTER);
  EXPECT_EQ(debug_get_type_name(dh, debug_get_target_type(dh, a)), std::string("char"));
}

TEST(StabsDemangle, BadMangledNamesFailTheReading) {
  // T5 refers to a sixth remembered type when only the class is known. N999999_1 fails on its own
  // for want of a second type; with i in front that type exists, so the huge repeat count is what
  // must be refused. 99Bar claims 99 characters where three follow. For _i the message quotes the
  // text with the class name in front.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Q", "bad mangled name `Q'\n"},
      {"T5", "bad mangled name `T5'\n"},
      {"N999999_1", "bad mangled name `N999999_1'\n"},
      {"iN999999_1", "bad mangled name `iN999999_1'\n"},
      {"99Bar", "bad mangled name `99Bar'\n"},
      {"A3x_i", "bad mangled name `A3x_i'\n"},
      {"_i", "bad mangled name `3Bar_i'\n"},
  };
  for (const auto& [argtext, message] : cases) {
    SCOPED_TRACE(argtext);
    auto r = testlib::run_in_child([&] {
      std::fputs(read_stabs(lsyms(bar_with("foo", argtext))) == nullptr ? "null" : "handle",
                 stdout);
    });
    EXPECT_EQ(r.out, "null");
    EXPECT_EQ(r.err, message);
  }
  // An operator name with no known code fails with a message of its own, although its argument
  // text is valid.
  auto r = testlib::run_in_child([] {
    std::fputs(read_stabs(lsyms(bar_with("op$foo", "i"))) == nullptr ? "null" : "handle", stdout);
  });
  EXPECT_EQ(r.out, "null");
  EXPECT_EQ(r.err, "No mangling for \"op$foo\"\n");
}

TEST(StabsDemangle, ClassPrintsWithItsMethods) {
  debug_handle* dh = read_stabs(lsyms(bar_with("foo", "i", 'B')));
  ASSERT_NE(dh, nullptr);
  std::string out = debugtest::print(dh);
  // Searched for rather than compared whole, because the typedefs of the basic types are printed
  // first.
  EXPECT_NE(out.find("class Bar { /* size 4 id 1 */\n public:\n"
                     "  int x; /* bitsize 32, bitpos 0 */\n"
                     "  int class Bar /* id 1 */::foo (int) const /* foo__C3Bari  */;\n"
                     "};\n"),
            std::string::npos)
      << out;
}

TEST(StabsDemangle, VirtualStaticAndBaseClassesPrint) {
  // In A, ~%2 names A itself as holder of the virtual table, printed as "vtable self"; in B the
  // same text points to the base. In B, !1,120,2 reads as one base: virtual, public, at offset 0,
  // of type 2. After the qualifier letter, *0;2; makes get virtual at offset 0 in the context of
  // type 2, and ? makes set static. The text __1A is kept as a full physical name, while set has
  // only i and gets set__C1Ai built for it.
  debug_handle* dh = read_stabs(
      lsyms({"int:t1=r1;-2147483648;2147483647;",
             "A:Tt2=s8$vf2:3=*1,0;x:1,32,32;get::4=##1;:__1A;2A*0;2;;set::5=##1;:i;0B?;;~%2;",
             "B:Tt6=s12!1,120,2;y:1,64,32;get::4:__1B;2A*0;2;;~%2;"}));
  ASSERT_NE(dh, nullptr);
  EXPECT_EQ(debugtest::print(dh),
            "t.c:\n"
            "typedef int32 int;\n"
            "class A { /* size 8 vtable self  id 1 */\n"
            "  int *_vptr$; /* bitpos 0 */\n"
            " public:\n"
            "  int x; /* bitsize 32, bitpos 32 */\n"
            "  int class A /* id 1 */::get () /* __1A context class A /* id 1 */ voffset 0 */;\n"
            " private:\n"
            "  static int class A /* id 1 */::set (int) const /* set__C1Ai */;\n"
            "};\n"
            "typedef class A /* id 1 */ A;\n"
            "class B : public virtual A { /* size 12 vtable A  id 2 */\n"
            " public:\n"
            "  int y; /* bitsize 32, bitpos 64 */\n"
            "  int class B /* id 2 */::get () /* __1B context A voffset 0 */;\n"
            "};\n"
            "typedef class B /* id 2 */ B;\n");
}

}  // namespace
