// The demangler: names and their readable texts, names that must not
// demangle, the options, the operator lookups, and names cut short or
// scrambled, which must come back as null or as text, never as a fault.
#include "support/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace support;

namespace {

constexpr int kStandard = DEMANGLE_PARAMS | DEMANGLE_ANSI;

std::optional<std::string> demangle(const std::string& name, int options = kStandard) {
  char* d = cplus_demangle(name.c_str(), options);
  if (!d) return std::nullopt;
  std::string text(d);
  std::free(d);
  return text;
}

struct Case {
  std::string mangled;
  std::string text;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

void expect_table(const std::vector<Case>& cases, int options = kStandard) {
  for (const Case& c : cases) {
    EXPECT_EQ(demangle(c.mangled, options), c.text) << "mangled: " << c.mangled;
  }
}

// Valid names of every shape, for the tables and as seeds for the scrambling.
const std::vector<Case> kSpecialNames = {
    {"_$_3foo", "foo::~foo(void)"},
    {"_._3foo", "foo::~foo(void)"},
    {"_$_Q23foo3bar", "foo::bar::~bar(void)"},
    {"_$_t3vec1Zi", "vec<int>::~vec(void)"},
    {"_vt$3foo", "foo virtual table"},
    {"__vt_3foo", "foo virtual table"},
    {"_vt.3foo.3bar", "foo::bar virtual table"},
    {"_vt$Q23foo3bar$t3vec1Zi", "foo::bar::vec<int> virtual table"},
    // A length beyond the text ends the list: a static local's table.
    {"_vt$3foo$12bar", "foo virtual table"},
    {"_3foo$bar", "foo::bar"},
    {"_3foo.bar", "foo::bar"},
    {"_Q23foo3bar$baz", "foo::bar::baz"},
    {"_t3vec1Zi$count", "vec<int>::count"},
    {"__thunk_4_bar__3foo", "virtual function thunk (delta:-4) for foo::bar(void)"},
    {"__thunk_16___ls__3fooi", "virtual function thunk (delta:-16) for foo::operator<<(int)"},
    {"__thunk_8__$_3foo", "virtual function thunk (delta:-8) for foo::~foo(void)"},
    {"__ti3foo", "foo type_info node"},
    {"__tii", "int type_info node"},
    {"__tit3vec1Zi", "vec<int> type_info node"},
    {"__tfQ23foo3bar", "foo::bar type_info function"},
    {"__tfUc", "unsigned char type_info function"},
    {"_GLOBAL_$I$foo", "global constructors keyed to foo"},
    {"_GLOBAL_.D.bar__Fi", "global destructors keyed to bar(int)"},
    {"_GLOBAL_$I$_3foo$bar", "global constructors keyed to foo::bar"},
};

const std::vector<Case> kFunctionNames = {
    {"foo__Fi", "foo(int)"},
    {"foo__Fv", "foo(void)"},
    {"bar__3foo", "foo::bar(void)"},
    {"bar__3fooii", "foo::bar(int, int)"},
    {"__3foo", "foo::foo(void)"},
    {"__3fooRC3foo", "foo::foo(foo const &)"},
    {"bar__C3foo", "foo::bar(void) const"},
    {"bar__S3fooi", "foo::bar(int) static"},
    {"bar__Q23foo3bari", "foo::bar::bar(int)"},
    {"__Q23foo3bar", "foo::bar::bar(void)"},
    {"__Q23foot3vec1Zi", "foo::vec<int>::vec(void)"},
    {"push__t3vec1Zii", "vec<int>::push(int)"},
    {"__t3vec1Zi", "vec<int>::vec(void)"},
    {"foo__H1Zi_X01_v", "void foo<int>(int)"},
    {"max__H1Zi_X01X01_X01", "int max<int>(int, int)"},
    {"make__H1Zc_X01_t3vec1ZX01", "vec<char> make<char>(char)"},
    // Of a longer run of underscores, the last two end the name.
    {"foo___Fi", "foo_(int)"},
    {"__foo__Fi", "__foo(int)"},
    // Operators: the short codes, the long names after "op$", conversions.
    {"__ls__FR7ostreamPCc", "operator<<(ostream &, char const *)"},
    {"__nw__FUi", "operator new(unsigned int)"},
    {"__vd__FPv", "operator delete [](void *)"},
    {"__cl__3fooi", "foo::operator()(int)"},
    {"__vc__3fooi", "foo::operator[](int)"},
    {"__cm__3fooi", "foo::operator, (int)"},
    {"__rm__3fooi", "foo::operator->*(int)"},
    {"__apl__3fooRC3foo", "foo::operator+=(foo const &)"},
    {"__aml__3fooi", "foo::operator*=(int)"},
    {"__als__3fooi", "foo::operator<<=(int)"},
    {"op$plus__3fooRC3foo", "foo::operator+(foo const &)"},
    {"op.method_call__3foo", "foo::operator->()(void)"},
    {"op$assign_bit_xor__3fooi", "foo::operator^=(int)"},
    {"type$i__3foo", "foo::operator int(void)"},
    {"__opPc__3foo", "foo::operator char *(void)"},
    {"__op3bar__C3foo", "foo::operator bar(void) const"},
    // Unknown codes leave the name as written.
    {"op$zz__3foo", "foo::op$zz(void)"},
    {"__zz__3foo", "foo::__zz(void)"},
};

const std::vector<Case> kTypes = {
    {"f__FUiUcScJdCc", "f(unsigned int, unsigned char, signed char, __complex double, char const)"},
    {"f__FxlsrdfwbG3foo",
     "f(long long, long, short, long double, double, float, wchar_t, bool, foo)"},
    {"f__FU", "f(unsigned)"},
    {"f__FPCVi", "f(volatile int const *)"},
    {"f__FPPc", "f(char **)"},
    {"f__FRP3foo", "f(foo *&)"},
    {"f__FRA10_i", "f(int (&)[10])"},
    {"f__Fie", "f(int,...)"},
    {"f__Fe", "f(...)"},
    // Function and member pointers.
    {"f__FPFi_v", "f(void (*)(int))"},
    {"f__FPFPFi_v_v", "f(void (*)(void (*)(int)))"},
    {"f__FPFi_PFc_v", "f(void (*(*)(int))(char))"},
    {"f__FPFie_Pc", "f(char *(*)(int,...))"},
    {"f__FPM3fooFi_v", "f(void (foo::*)(int))"},
    {"f__FPM3fooCFi_v", "f(void (foo::*)(int) const)"},
    {"f__FPM3fooCVFPc_i", "f(int (foo::*)(char *) const volatile)"},
    {"f__FPMt3vec1ZiFv_i", "f(int (vec<int>::*)(void))"},
    {"f__FPO3foo_i", "f(int (foo::*))"},
    // Remembered types: every class and argument counts, nested ones too.
    {"f__F3fooT0", "f(foo, foo)"},
    {"f__F3fooN20", "f(foo, foo, foo)"},
    {"f__F3foo3barT1T0", "f(foo, bar, bar, foo)"},
    {"f__F3fooPT0", "f(foo, foo *)"},
    {"bar__3fooT0", "foo::bar(foo)"},
    {"bar__3fooRCT0", "foo::bar(foo const &)"},
    {"f__FPFi_vT0T1", "f(void (*)(int), int, void (*)(int))"},
    {"f__Fi3fooN12_1", "f(int, foo" + repeat(", foo", 12) + ")"},
    {"f__FcsilxfdrbwPcT10_",
     "f(char, short, int, long, long long, float, double, long double, bool, wchar_t, "
     "char *, char *)"},
    {"f__FcsilxfdrbwPcN12_10_",
     "f(char, short, int, long, long long, float, double, long double, bool, wchar_t, char *" +
         repeat(", char *", 12) + ")"},
    // A repeat is remembered again, so numbering counts every argument.
    {"f__F3fooN20T2", "f(foo, foo, foo, foo)"},
    // Qualified names.
    {"f__FQ23foo3barT0", "f(foo::bar, foo::bar)"},
    {"f__FQ2_3foo3bar", "f(foo::bar)"},
    {"f__FQ_11_1a1b1c1d1e1f1g1h1i1j1k", "f(a::b::c::d::e::f::g::h::i::j::k)"},
    {"f__FQ2t3vec1Zi4iter", "f(vec<int>::iter)"},
    {"f__FRCQ23foo3bar", "f(foo::bar const &)"},
    // Templates and their value arguments.
    {"f__Ft3vec1Zi", "f(vec<int>)"},
    {"f__Ft3vec1Zt3vec1Zi", "f(vec<vec<int> >)"},
    {"f__Ft3map2ZPCcZt3vec1ZQ23foo3bar", "f(map<char const *, vec<foo::bar> >)"},
    {"f__Ft3foo3i3im2b1", "f(foo<3, -2, true>)"},
    {"f__Ft3foo2b0Ui7", "f(foo<false, 7>)"},
    {"f__Ft3foo1c65", "f(foo<'A'>)"},
    {"f__Ft3foo2d2.5e3fm1.5", "f(foo<2.5e3, -1.5>)"},
    {"f__Ft3foo1Pi3var", "f(foo<&var>)"},
    {"f__Ft3foo1PFv_v7bar__Fv", "f(foo<&bar(void)>)"},
    {"f__Ft3tup10_ZiZcZsZlZxZfZdZrZbZw",
     "f(tup<int, char, short, long, long long, float, double, long double, bool, wchar_t>)"},
    // A template parameter outside a template function.
    {"f__FX01", "f(T0)"},
};

}  // namespace

TEST(Demangle, SpecialNames) { expect_table(kSpecialNames); }

TEST(Demangle, FunctionNamesAndOperators) { expect_table(kFunctionNames); }

TEST(Demangle, ArgumentTypes) { expect_table(kTypes); }

TEST(Demangle, NamesThatDoNotDemangle) {
  const char* names[] = {
      // Plain C names and names with underscores that are not mangled.
      "main",
      "printf",
      "_start",
      "__do_global_ctors_aux",
      "_GLOBAL_OFFSET_TABLE_",
      "__bss_start",
      "_vt",
      "__",
      "___3foo",
      "foo__",
      "_3foo",
      // Special names without their parts.
      "_$_",
      "_vt$",
      "_vt$foo",
      "__ti",
      "__tiPi",
      "__tf3foox",
      "__thunk_4_main",
      "__thunk_x_3foo",
      // Cut short.
      "bar__3fo",
      "f__FP",
      "f__FPFi",
      "f__FPFi_",
      "f__Ft3vec1",
      "f__Ft3vec1Z",
      "f__Ft3ve",
      "f__FA10",
      "f__FQ2",
      "f__FQ23foo",
      "f__F3fooN2",
      "f__FPM3fooFi",
      "f__FM",
      "f__FX0",
      "f__FX_1",
      "f__Ft3foo1i",
      "f__Ft3foo1d",
      // Counts past the text or past an int.
      "f__F99foo",
      "f__F2147483648foo",
      "f__F4294967299foo",
      "f__F3fooN99999999999_0",
      "f__FQ_99999999999_3foo",
      "f__Ft3foo1Pi9var",
      "f__FQ9_3foo",
      // Types and values out of place.
      "f__Fi_3foo",
      "f__FQ0",
      "f__FQ_0_",
      "f__FT0",
      "f__F3fooT1",
      "f__FN20",
      "f__FPM3fooi_v",
      "f__FMi",
      "f__Fz",
      "foo__bar",
      "f__Ft3foo1b2",
      "f__Ft3foo1c0",
      "f__Ft3foo1v0",
      "f__Ft3foo1T00",
      "f__Ft0foo1Zi",
      "f__Ft3foo1Pi0",
      "f__Ft3foo1Zz",
      "max__H1Zi_X11_X11",
  };
  for (const char* name : names) EXPECT_EQ(demangle(name), std::nullopt) << "mangled: " << name;
  EXPECT_EQ(cplus_demangle(nullptr, kStandard), nullptr);
  EXPECT_EQ(cplus_demangle("", kStandard), nullptr);
}

TEST(Demangle, OptionsChooseWhatIsPrinted) {
  // Without argument lists, and without const and volatile.
  expect_table({{"foo__Fi", "foo"},
                {"bar__C3foo", "foo::bar"},
                {"__ls__FR7ostreamPCc", "operator<<"},
                {"__3foo", "foo::foo"},
                {"_vt$3foo", "foo virtual table"}},
               0);
  expect_table({{"__ls__FR7ostreamPCc", "operator<<(ostream &, char *)"},
                {"f__FPM3fooCVFi_v", "f(void (foo::*)(int))"},
                {"f__FPCVi", "f(int *)"},
                {"bar__C3foo", "foo::bar(void) const"}},
               DEMANGLE_PARAMS);
  expect_table({{"f__FPt6JArray1Zi", "f(int[])"},
                {"bar__Q23foo3bar", "foo.bar.bar(void)"},
                {"f__FP3foo", "f(foo)"},
                {"_vt$3foo$3bar", "foo.bar virtual table"}},
               kStandard | DEMANGLE_JAVA);
  // A scheme bit changes nothing: only the native scheme is decoded.
  expect_table({{"foo__Fi", "foo(int)"}}, kStandard | DEMANGLE_NATIVE);
}

TEST(Demangle, TheFirstJoinerCanBeChanged) {
  set_cplus_marker_for_demangling('#');
  auto hash = demangle("_vt#3foo");
  auto dollar = demangle("_vt$3foo");
  auto dot = demangle("_vt.3foo");
  set_cplus_marker_for_demangling('$');
  EXPECT_EQ(hash, "foo virtual table");
  EXPECT_EQ(dollar, "foo virtual table");  // still the third joiner
  EXPECT_EQ(dot, "foo virtual table");
}

TEST(Demangle, MangleOpname) {
  struct {
    const char* text;
    int options;
    const char* code;
    // clang-format off
  } cases[] = {
      {"+", DEMANGLE_ANSI, "pl"}, {"+", 0, "plus"},         {"*=", DEMANGLE_ANSI, "amu"},
      {"->", DEMANGLE_ANSI, "pt"}, {" new", 0, "new"},      {" new", DEMANGLE_ANSI, "nw"},
      {"", 0, "nop"},              {"->*", DEMANGLE_ANSI, "rm"}, {"->()", 0, "method_call"},
      {"new", 0, nullptr},         {"->*", 0, nullptr},     {"+ ", DEMANGLE_ANSI, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    const char* code = cplus_mangle_opname(c.text, c.options | DEMANGLE_PARAMS);
    EXPECT_STREQ(code, c.code) << "text \"" << c.text << "\" options " << c.options;
  }
  EXPECT_EQ(cplus_mangle_opname(nullptr, 0), nullptr);
}

TEST(Demangle, EveryAnsiCodeDemanglesToItsText) {
  // The short codes the lookup gives must come back as the same operator.
  const char* texts[] = {" new", " delete", " new []", " delete []", "=",  "!=", "==", ">=", ">",
                         "<=",   "<",       "+",       "+=",         "-",  "-=", "*",  "*=", "%",
                         "%=",   "/",       "/=",      "&&",         "||", "!",  "++", "--", "|",
                         "|=",   "^",       "^=",      "&",          "&=", "~",  "()", "<<", "<<=",
                         ">>",   ">>=",     "->",      "[]",         ", ", "?:", ">?", "<?", "->*"};
  for (const char* text : texts) {
    const char* code = cplus_mangle_opname(text, DEMANGLE_ANSI);
    ASSERT_NE(code, nullptr) << text;
    EXPECT_EQ(demangle(std::string("__") + code + "__3foo"),
              std::string("foo::operator") + text + "(void)")
        << code;
  }
}

TEST(Demangle, DemangleOpname) {
  struct {
    const char* name;
    const char* text;  // null: not an operator
    // clang-format off
  } cases[] = {
      {"__ls", "operator<<"},        {"__apl", "operator+="},       {"op$plus", "operator+"},
      {"op$assign_minus", "operator-="}, {"type$i", "operator int"}, {"__opPc", "operator char *"},
      {"__zz", nullptr},             {"foo", nullptr},              {"op$", nullptr},
      {"__opz", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    char buf[64] = "junk";
    int found = cplus_demangle_opname(c.name, buf, sizeof buf, kStandard);
    EXPECT_EQ(found, c.text ? 1 : 0) << c.name;
    EXPECT_STREQ(buf, c.text ? c.text : "") << c.name;
  }
  // The text must fit with its terminator.
  char small[11];
  EXPECT_EQ(cplus_demangle_opname("__ls", small, sizeof small, kStandard), 1);
  EXPECT_EQ(cplus_demangle_opname("__als", small, 10, kStandard), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(cplus_demangle_opname("__ls", small, 0, kStandard), 0);
}

// Names whose parts nest or repeat without end must be refused quickly, not
// followed: the limits hold the work to a multiple of the name's length.
TEST(Demangle, NestingAndRepeatsAreBounded) {
  // A long run of modifiers is not nesting: it is read in one pass.
  auto stars = demangle("f__F" + std::string(100000, 'P') + "i");
  ASSERT_TRUE(stars);
  EXPECT_EQ(stars->size(), std::string("f(int )").size() + 100000);

  std::string deep_functions = "f__F";
  for (int i = 0; i < 2000; ++i) deep_functions += "PF";
  deep_functions += "i";
  for (int i = 0; i < 2000; ++i) deep_functions += "_v";
  EXPECT_EQ(demangle(deep_functions), std::nullopt);

  std::string deep_templates = "f__F";
  for (int i = 0; i < 2000; ++i) deep_templates += "t3vec1Z";
  EXPECT_EQ(demangle(deep_templates + "i"), std::nullopt);

  // Each argument is a template that names the argument before it twice, so
  // the text doubles with every argument: a<foo, foo>, a<a<foo, foo>, ...>.
  auto doubling = [](int args) {
    std::string name = "f__F3foo";
    for (int k = 1; k < args; ++k) {
      std::string t = std::to_string(k - 1) + (k > 10 ? "_" : "");
      name += "t1a2ZT" + t + "ZT" + t;
    }
    return name;
  };
  EXPECT_EQ(demangle(doubling(3)), "f(foo, a<foo, foo>, a<a<foo, foo>, a<foo, foo> >)");
  EXPECT_EQ(demangle(doubling(40)), std::nullopt);
  EXPECT_EQ(demangle("f__F3fooN999999_0"), std::nullopt);
  EXPECT_EQ(demangle("f__F3fooN999999_0", 0), std::nullopt);
}

// Every cut and many scramblings of valid names: each must give null or a
// non-empty text, and must neither fault nor hang (run this under the
// sanitizer build).
TEST(Demangle, CutAndScrambledNamesAreSafe) {
  std::vector<std::string> seeds;
  for (const auto* table : {&kSpecialNames, &kFunctionNames, &kTypes})
    for (const Case& c : *table) seeds.push_back(c.mangled);

  auto check = [](const std::string& name) {
    for (int options : {0, kStandard, kStandard | DEMANGLE_JAVA}) {
      char* d = cplus_demangle(name.c_str(), options);
      if (d) {
        EXPECT_GT(std::strlen(d), 0u) << name;
        std::free(d);
      }
    }
  };
  // Characters that steer the parser, and a few that mean nothing to it.
  const std::string alphabet = "0123456789_$.QtTNHXYZFPRACMOGSUVJemivcb~\xff";
  std::mt19937 rng(20261221);
  for (const std::string& seed : seeds) {
    for (std::size_t n = 0; n < seed.size(); ++n) check(seed.substr(0, n));
    for (int round = 0; round < 1000; ++round) {
      std::string name = seed;
      int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        std::size_t at = rng() % (name.size() + 1);
        char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 4) {
          case 0:
            if (at < name.size()) name[at] = c;
            break;
          case 1: name.insert(at, 1, c); break;
          case 2:
            if (at < name.size()) name.erase(at, 1);
            break;
          case 3: name.insert(at, std::to_string(rng()) + (rng() % 2 ? "_" : "")); break;
        }
      }
      check(name);
    }
  }
}
