// The link action table: every kind of new symbol meeting every kind of
// existing entry, with the callback each meeting calls and the kind the entry
// ends as; then the details around it (commons, absolute redefinitions,
// wrapping, constructor names, warnings given once, indirect loops).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/orx/link/link_fixture.h"

namespace {

using link_test::Link;

// The numeric values matter, not just the names. A Kind indexes kKindNames, picks a column of
// kTable, and is cast to orx_link_hash_type when a result is compared, so the order has to match
// that enum: kDef is 3 and kCommon is 5, the same numbers the multiple_common log lines show.
// establish puts an entry into one of these states, add_new brings a second symbol to it, and
// kTable says what the meeting should log and leave behind.
enum Kind { kNew, kUndef, kUndefWeak, kDef, kDefWeak, kCommon, kIndirect, kWarning };
constexpr const char* kKindNames[] = {"new",          "undefined", "weak undefined", "defined",
                                      "weak defined", "common",    "indirect",       "warning"};

// Two files to take symbols from, each with a .text section of its own, so that a definition can
// be traced to its file by its section. The tests declare a Files before the Link that is built on
// its file a, so the Link is destroyed while both files are still open. The directory goes last,
// after the destructor body has closed them.
struct Files {
  testlib::TempDir dir;
  orx_file* a;
  orx_file* b;
  orx_section* a_text;
  orx_section* b_text;
  Files() {
    a = orx_openw(dir.file("a").c_str(), "srec");
    b = orx_openw(dir.file("b").c_str(), "srec");
    orx_set_format(a, orx_object);
    orx_set_format(b, orx_object);
    a_text = orx_make_section(a, ".text");
    b_text = orx_make_section(b, ".text");
  }
  ~Files() {
    orx_close(a);
    orx_close(b);
  }
};

// Adds one symbol with the test's link info. The entry pointer starts as null and whatever comes
// back in it is dropped; the tests look the name up again instead, which also shows under which
// name the entry was made. What value and string mean depends on the symbol: an address or a
// common's size, and a warning's text or an indirect symbol's target.
bool add(Link& link, orx_file* file, const char* name, orx_flags flags, orx_section* sec,
         orx_vma value, const char* string = nullptr, bool collect = false) {
  orx_link_hash_entry* h = nullptr;
  return _orx_generic_link_add_one_symbol(&link.info, file, name, flags, sec, value, string, false,
                                          collect, &h);
}

// Brings "sym" into the state `kind`, from file a.
void establish(Link& link, Files& f, Kind kind) {
  // The section and the flags together select the kind: &orx_und_section with no flags gives an
  // undefined entry, with SYM_WEAK a weak undefined one. A failed ASSERT here leaves this helper
  // but not the calling test, which then goes on with an entry in the wrong state.
  switch (kind) {
    case kNew:
      // A lookup that may create makes the entry without adding a symbol, so it stays of the kind
      // new. That state can't be reached through add.
      ASSERT_NE(orx_link_hash_lookup(link.info.link_hash, "sym", true, false, false), nullptr);
      break;
    case kUndef: ASSERT_TRUE(add(link, f.a, "sym", 0, &orx_und_section, 0)); break;
    case kUndefWeak: ASSERT_TRUE(add(link, f.a, "sym", SYM_WEAK, &orx_und_section, 0)); break;
    case kDef: ASSERT_TRUE(add(link, f.a, "sym", SYM_GLOBAL, f.a_text, 4)); break;
    case kDefWeak: ASSERT_TRUE(add(link, f.a, "sym", SYM_WEAK, f.a_text, 4)); break;
    // For a common the value is its size, here 8 bytes, not an address.
    case kCommon: ASSERT_TRUE(add(link, f.a, "sym", SYM_GLOBAL, &orx_com_section, 8)); break;
    case kIndirect:
      ASSERT_TRUE(add(link, f.a, "sym", SYM_INDIRECT, &orx_ind_section, 0, "target"));
      break;
    case kWarning:
      ASSERT_TRUE(add(link, f.a, "sym", SYM_WARNING, f.a_text, 0, "old warning"));
      break;
  }
}

// Adds one symbol of the row's kind from file b: a kind of entry, or a set
// element for kNew (a new symbol is never of the kind new).
bool add_new(Link& link, Files& f, Kind row) {
  // The values, sections and strings differ from those in establish (8 against 4, 16 against 8,
  // "other" against "target"), so a meeting is between two different symbols and can't pass as a
  // repeat of the same one.
  switch (row) {
    case kNew: break;
    case kUndef: return add(link, f.b, "sym", 0, &orx_und_section, 0);
    case kUndefWeak: return add(link, f.b, "sym", SYM_WEAK, &orx_und_section, 0);
    case kDef: return add(link, f.b, "sym", SYM_GLOBAL, f.b_text, 8);
    case kDefWeak: return add(link, f.b, "sym", SYM_WEAK, f.b_text, 8);
    case kCommon: return add(link, f.b, "sym", SYM_GLOBAL, &orx_com_section, 16);
    case kIndirect: return add(link, f.b, "sym", SYM_INDIRECT, &orx_ind_section, 0, "other");
    case kWarning: return add(link, f.b, "sym", SYM_WARNING, f.b_text, 0, "careful");
  }
  return add(link, f.b, "sym", SYM_CONSTRUCTOR, f.b_text, 0);  // set element
}

// The result is read from the entry found under the name itself, without following links. A symbol
// behind a warning therefore shows as kWarning, even when the new symbol has changed what the
// warning stands for.
struct Cell {
  const char* callback;  // the callback's first word, or "" for none
  Kind result;           // kind of the entry named "sym" afterwards
};

// Rows: the new symbol's kind (the last is a set element); columns: the
// existing entry's kind, in the order of kKindNames.
// clang-format off
const Cell kTable[8][8] = {
    // undefined
    {{"", kUndef}, {"", kUndef}, {"", kUndef}, {"", kDef}, {"", kDefWeak}, {"", kCommon},
     {"", kIndirect}, {"warning", kWarning}},
    // weak undefined
    {{"", kUndefWeak}, {"", kUndef}, {"", kUndefWeak}, {"", kDef}, {"", kDefWeak}, {"", kCommon},
     {"", kIndirect}, {"warning", kWarning}},
    // defined
    {{"", kDef}, {"", kDef}, {"", kDef}, {"multiple_definition", kDef}, {"", kDef},
     {"multiple_common", kDef}, {"multiple_definition", kIndirect}, {"", kWarning}},
    // weak defined
    {{"", kDefWeak}, {"", kDefWeak}, {"", kDefWeak}, {"", kDef}, {"", kDefWeak}, {"", kCommon},
     {"", kIndirect}, {"", kWarning}},
    // common
    {{"", kCommon}, {"", kCommon}, {"", kCommon}, {"multiple_common", kDef},
     {"multiple_common", kDefWeak}, {"multiple_common", kCommon}, {"", kIndirect},
     {"warning", kWarning}},
    // indirect
    {{"", kIndirect}, {"", kIndirect}, {"", kIndirect}, {"multiple_definition", kDef},
     {"", kIndirect}, {"multiple_common", kIndirect}, {"multiple_definition", kIndirect},
     {"", kWarning}},
    // warning
    {{"", kWarning}, {"warning", kUndef}, {"warning", kUndefWeak}, {"", kWarning},
     {"", kWarning}, {"warning", kCommon}, {"", kWarning}, {"", kWarning}},
    // set element
    {{"add_to_set", kNew}, {"add_to_set", kUndef}, {"add_to_set", kUndefWeak},
     {"add_to_set", kDef}, {"add_to_set", kDefWeak}, {"add_to_set", kCommon},
     {"add_to_set", kIndirect}, {"add_to_set", kWarning}},
};
// clang-format on

TEST(LinkAction, EveryNewKindMeetsEveryEntryKind) {
  // Each of the 64 meetings gets new files and a new hash table, so that no entry, reference mark
  // or warning already given carries over from one cell to the next.
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      Files f;
      Link link(f.a);
      establish(link, f, static_cast<Kind>(col));
      // Drops whatever the setup logged, so that the check below counts callbacks of the second
      // symbol alone.
      link.rec.log.clear();
      // The rows start at kUndef because a new symbol can't be of the kind new, so a row is one
      // behind its Kind: row 2 is kDef (3). Row 7 has no Kind left and uses kNew to ask add_new
      // for a set element. Row 2 with column 3 thus defines "sym" twice and expects
      // multiple_definition with the entry still defined.
      Kind new_kind = row == 7 ? kNew : static_cast<Kind>(row + 1);
      const char* row_name = row == 7 ? "set element" : kKindNames[row + 1];
      SCOPED_TRACE(std::string(row_name) + " meets " + kKindNames[col]);
      ASSERT_TRUE(add_new(link, f, new_kind));
      const Cell& cell = kTable[row][col];
      if (*cell.callback == '\0') {
        EXPECT_TRUE(link.rec.log.empty()) << link.rec.log[0];
      } else {
        // Exactly one callback is expected. A log line is the callback's name followed by its
        // arguments, so "multiple_definition sym" is cut at the first space before it is compared.
        ASSERT_EQ(link.rec.log.size(), 1u);
        EXPECT_EQ(link.rec.log[0].substr(0, link.rec.log[0].find(' ')), cell.callback);
      }
      EXPECT_EQ(link.lookup("sym")->link_type, static_cast<orx_link_hash_type>(cell.result));
    }
  }
}

TEST(LinkAction, ACallbackThatRefusesFailsTheAdd) {
  Files f;
  Link link(f.a);
  ASSERT_TRUE(add(link, f.a, "sym", SYM_GLOBAL, f.a_text, 4));
  // Set after the first definition, so that the refusal applies to the callback of the second. The
  // add returns what the callback answers: the clash is logged and then fails the add.
  link.rec.answer = false;
  EXPECT_FALSE(add(link, f.b, "sym", SYM_GLOBAL, f.b_text, 8));
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"multiple_definition sym"});
}

// The undefined list holds what archives are searched for: undefined and
// common entries in order of first appearance; a definition only marks an
// entry referenced.
TEST(LinkAction, UndefinedListAndReferences) {
  Files f;
  Link link(f.a);
  ASSERT_TRUE(add(link, f.a, "u1", 0, &orx_und_section, 0));
  ASSERT_TRUE(add(link, f.a, "c1", SYM_GLOBAL, &orx_com_section, 4));
  // A weak reference must not bring in an archive member, so w1 is missing from the expected list.
  ASSERT_TRUE(add(link, f.a, "w1", SYM_WEAK, &orx_und_section, 0));
  ASSERT_TRUE(add(link, f.a, "d1", SYM_GLOBAL, f.a_text, 0));
  ASSERT_TRUE(add(link, f.b, "d1", 0, &orx_und_section, 0));
  // A second reference to u1 must not list it twice.
  ASSERT_TRUE(add(link, f.a, "u1", 0, &orx_und_section, 0));
  std::vector<std::string> names;
  // The walk ends at undefs_tail and not at a null next_undef, since that field has a second use:
  // an entry that is referenced but not listed, such as d1, points to itself there. Following such
  // a link without the tail check would not end.
  for (orx_link_hash_entry* h = link.info.link_hash->undefs; h;
       h = h == link.info.link_hash->undefs_tail ? nullptr : h->next_undef)
    names.push_back(h->root.string);
  EXPECT_EQ(names, (std::vector<std::string>{"u1", "c1"}));
  EXPECT_EQ(link.lookup("d1")->next_undef, link.lookup("d1"));  // referenced, not listed
  EXPECT_EQ(link.lookup("u1")->undef_file, f.a);
}

// The largest size wins, whichever order the commons come in. The alignment power is the size
// rounded up to a power of two, with a ceiling of 4: size 3 needs 4 bytes and gives 2, size 1
// gives 0, and 1000 would give 10 but stops at 4.
TEST(LinkAction, CommonsGrowAndAlign) {
  struct Case {
    std::vector<orx_vma> sizes;
    orx_vma size;
    unsigned power;
  };
  const Case cases[] = {
      {{4, 16}, 16, 4}, {{16, 4}, 16, 4}, {{3}, 3, 2}, {{1000}, 1000, 4}, {{1}, 1, 0}};
  for (const auto& c : cases) {
    Files f;
    Link link(f.a);
    for (orx_vma s : c.sizes) ASSERT_TRUE(add(link, f.a, "c", SYM_GLOBAL, &orx_com_section, s));
    orx_link_hash_entry* h = link.lookup("c");
    EXPECT_EQ(h->common_size, c.size);
    EXPECT_EQ(h->common_info->alignment_power, c.power) << c.size;
    // The storage is the file's own "COMMON" section, made allocated.
    EXPECT_STREQ(h->common_info->section->name, "COMMON");
    EXPECT_EQ(h->common_info->section->owner, f.a);
    EXPECT_TRUE(h->common_info->section->flags & SEC_ALLOC);
  }
  // A definition after a common reports both kinds and sizes, then defines.
  Files f;
  Link link(f.a);
  ASSERT_TRUE(add(link, f.a, "c", SYM_GLOBAL, &orx_com_section, 12));
  ASSERT_TRUE(add(link, f.b, "c", SYM_GLOBAL, f.b_text, 0));
  // Each pair is kind/size, the existing entry first: 5/12 is the common of 12 bytes, 3/0 the
  // definition, which has no size to report.
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"multiple_common c 5/12 3/0"});
  EXPECT_EQ(link.lookup("c")->def_section, f.b_text);
}

// Two absolute definitions of one name clash only if their values differ: 0x100 twice logs
// nothing, 0x100 and then 0x104 logs one callback. The add succeeds in both cases.
TEST(LinkAction, AbsoluteRedefinitionWithTheSameValueIsSilent) {
  struct Case {
    orx_vma second;
    size_t callbacks;
  };
  for (const Case& c : {Case{0x100, 0}, Case{0x104, 1}}) {
    Files f;
    Link link(f.a);
    ASSERT_TRUE(add(link, f.a, "abs", SYM_GLOBAL, &orx_abs_section, 0x100));
    ASSERT_TRUE(add(link, f.b, "abs", SYM_GLOBAL, &orx_abs_section, c.second));
    EXPECT_EQ(link.rec.log.size(), c.callbacks) << c.second;
  }
}

TEST(LinkAction, WrappedNames) {
  Files f;
  Link link(f.a);
  orx_hash_table wrap;
  ASSERT_TRUE(orx_hash_table_init(&wrap, orx_hash_newfunc));
  // The table holds the plain name. The __wrap_ and __real_ forms are worked out from it when a
  // symbol is added.
  orx_hash_lookup(&wrap, "malloc", true, true);
  link.info.wrap_hash = &wrap;
  // With malloc wrapped, this reference goes to __wrap_malloc, and the next one, to __real_malloc,
  // goes to plain malloc. free is not in the table and keeps its name.
  ASSERT_TRUE(add(link, f.a, "malloc", 0, &orx_und_section, 0));
  ASSERT_TRUE(add(link, f.a, "__real_malloc", 0, &orx_und_section, 0));
  ASSERT_TRUE(add(link, f.a, "free", 0, &orx_und_section, 0));
  // Definitions are entered under their own names.
  ASSERT_TRUE(add(link, f.b, "malloc", SYM_GLOBAL, f.b_text, 0));
  EXPECT_NE(link.lookup("__wrap_malloc"), nullptr);
  EXPECT_EQ(link.lookup("__wrap_malloc")->link_type, orx_link_hash_undefined);
  // No entry is made under the __real_ name; the reference went to malloc, which the definition
  // from b has then defined.
  EXPECT_EQ(link.lookup("__real_malloc"), nullptr);
  EXPECT_EQ(link.lookup("malloc")->link_type, orx_link_hash_defined);
  EXPECT_EQ(link.lookup("free")->link_type, orx_link_hash_undefined);
  EXPECT_EQ(orx_wrapped_link_hash_lookup(f.a, &link.info, "malloc", false, false, false),
            link.lookup("__wrap_malloc"));
  orx_hash_table_free(&wrap);
}

TEST(LinkAction, ConstructorNamesWhileCollecting) {
  struct Case {
    const char* name;
    bool collect;
    const char* expected;  // or null for no callback
  };
  const Case cases[] = {
      {"_GLOBAL_.I.foo", true, "constructor ctor _GLOBAL_.I.foo"},
      {"__GLOBAL_$D$bar", true, "constructor dtor __GLOBAL_$D$bar"},
      {"_GLOBAL_.I.foo", false, nullptr},
      {"_GLOBAL_.X.foo", true, nullptr},
      {"_GLOBAL_.I$foo", true, nullptr},  // the joiners differ
      {"GLOBAL_.I.foo", true, nullptr},   // no leading underscore
      {"_GLOBAL_.I", true, nullptr},
  };
  for (const auto& c : cases) {
    Files f;
    Link link(f.a);
    ASSERT_TRUE(add(link, f.a, c.name, SYM_GLOBAL, f.a_text, 0, nullptr, c.collect));
    if (c.expected)
      EXPECT_EQ(link.rec.log, std::vector<std::string>{c.expected}) << c.name;
    else
      EXPECT_TRUE(link.rec.log.empty()) << c.name;
  }
}

TEST(LinkAction, WarningsAreGivenOnceAndThroughIndirection) {
  Files f;
  Link link(f.a);
  ASSERT_TRUE(add(link, f.a, "old", SYM_WARNING, f.a_text, 0, "do not use old"));
  // The definition goes to the entry behind the warning and gives no warning itself; the first
  // reference does. The second reference finds the warning already used up, which leaves a single
  // line in the log: the text, then the symbol's name.
  ASSERT_TRUE(add(link, f.a, "old", SYM_GLOBAL, f.a_text, 0));
  ASSERT_TRUE(add(link, f.b, "old", 0, &orx_und_section, 0));
  ASSERT_TRUE(add(link, f.b, "old", 0, &orx_und_section, 0));
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"warning do not use old old"});
  // The warning entry stands for the definition.
  EXPECT_EQ(link.lookup("old")->link_type, orx_link_hash_warning);
  // With true as its second argument the lookup follows the link from the warning to the real
  // entry.
  EXPECT_EQ(link.lookup("old", true)->link_type, orx_link_hash_defined);

  // A warning for an entry already referenced is given at once.
  link.rec.log.clear();
  ASSERT_TRUE(add(link, f.a, "used", SYM_GLOBAL, f.a_text, 0));
  ASSERT_TRUE(add(link, f.b, "used", 0, &orx_und_section, 0));
  // A reference has already gone by, so waiting for the next one could lose the warning. The mark
  // left by the reference from b is what makes this add report it now.
  ASSERT_TRUE(add(link, f.a, "used", SYM_WARNING, f.a_text, 0, "used is old"));
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"warning used is old used"});
}

TEST(LinkAction, IndirectEntriesPassReferencesOnAndRefuseLoops) {
  Files f;
  Link link(f.a);
  ASSERT_TRUE(add(link, f.a, "alias", 0, &orx_und_section, 0));
  // alias was already undefined, so turning it into an indirect entry has to hand its reference to
  // real. Otherwise nothing would search for real. The new undefined entry names b, the file that
  // made the indirection, and not a, which referred to alias.
  ASSERT_TRUE(add(link, f.b, "alias", SYM_INDIRECT, &orx_ind_section, 0, "real"));
  orx_link_hash_entry* real = link.lookup("real");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(link.lookup("alias")->indirect_link, real);
  EXPECT_EQ(real->link_type, orx_link_hash_undefined);
  EXPECT_EQ(real->undef_file, f.b);
  EXPECT_EQ(link.lookup("alias", true), real);

  // Making "real" stand for "alias" would close a loop.
  EXPECT_FALSE(add(link, f.a, "real", SYM_INDIRECT, &orx_ind_section, 0, "alias"));
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  EXPECT_EQ(real->link_type, orx_link_hash_undefined);
}

TEST(LinkAction, NoticeReportsChosenNames) {
  Files f;
  Link link(f.a);
  orx_hash_table notice;
  ASSERT_TRUE(orx_hash_table_init(&notice, orx_hash_newfunc));
  orx_hash_lookup(&notice, "watched", true, true);
  // notice_hash selects names and notice_all selects every name. The log is not cleared between
  // the two halves, so the last check looks at its final line.
  link.info.notice_hash = &notice;
  ASSERT_TRUE(add(link, f.a, "watched", SYM_GLOBAL, f.a_text, 0));
  ASSERT_TRUE(add(link, f.a, "ignored", SYM_GLOBAL, f.a_text, 0));
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"notice watched"});
  link.info.notice_all = true;
  ASSERT_TRUE(add(link, f.a, "ignored", 0, &orx_und_section, 0));
  EXPECT_EQ(link.rec.log.back(), "notice ignored");
  orx_hash_table_free(&notice);
}

}  // namespace
