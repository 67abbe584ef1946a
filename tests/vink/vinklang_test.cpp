// The statement builders: which setting wins, region attributes, patterns.
#include <gtest/gtest.h>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkglobals.h"

using namespace vink;
namespace {

// The last argument tells whether the setting comes from a script. A script's name gives way to
// one from the command line, while a second command-line name replaces the first: cmd.out holds
// against script.out, then later.out takes over.
TEST(VinkLang, OutputNameAndFormatPrecedence) {
  vinktest::reset();
  lang_add_output("cmd.out", false);
  lang_add_output("script.out", true);
  EXPECT_STREQ(output_filename, "cmd.out");  // -o before the script's OUTPUT
  lang_add_output("later.out", false);
  EXPECT_STREQ(output_filename, "later.out");

  // A script offers three targets at once, and command_line.endian picks one: unset takes the
  // first, big the second, little the third.
  struct Case {
    int endian;
    const char* want;
  } cases[] = {{ENDIAN_UNSET, "a"}, {ENDIAN_BIG, "b"}, {ENDIAN_LITTLE, "c"}};
  for (const Case& c : cases) {
    // The reset drops the target chosen by the row before, and comes before the endian is set so
    // that it cannot undo it.
    vinktest::reset();
    command_line.endian = c.endian;
    lang_add_output_format("a", "b", "c", true);
    EXPECT_STREQ(output_target, c.want);
  }
  vinktest::reset();
  // A single name with two null alternatives, given outside a script, holds against the script's
  // three-way choice.
  lang_add_output_format("cmdline", nullptr, nullptr, false);
  lang_add_output_format("a", "b", "c", true);
  EXPECT_STREQ(output_target, "cmdline");
}

// The flag has the opposite sense to the one in lang_add_output: here true marks the command line.
// So "b", set first with true, holds against "a", set later with false.
TEST(VinkLang, EntryFromCommandLineWins) {
  vinktest::reset();
  lang_add_entry("b", true);
  lang_add_entry("a", false);
  EXPECT_STREQ(entry_symbol, "b");
  // The entry name also goes on the chain of undefined symbols. The losing name adds no node, so
  // the head is the only one.
  ASSERT_NE(vinklang_undef_chain_list_head, nullptr);
  EXPECT_STREQ(vinklang_undef_chain_list_head->name, "b");
  EXPECT_EQ(vinklang_undef_chain_list_head->next, nullptr);
  vinktest::reset();
  lang_add_entry("a", false);
  lang_add_entry("b", false);
  EXPECT_STREQ(entry_symbol, "b");
  EXPECT_STREQ(vinklang_undef_chain_list_head->name, "b");  // replaced, not added
  EXPECT_EQ(vinklang_undef_chain_list_head->next, nullptr);
}

TEST(VinkLang, RegionFlagsAndDefaultRegion) {
  vinktest::reset();
  lang_memory_region* r = lang_memory_region_lookup("ram");
  // The "!" turns the sense of the letters after it: r and w put their bits in flags, while x puts
  // SEC_CODE in not_flags and so bars code from the region.
  lang_set_flags(r, "rw!x");
  EXPECT_EQ(r->flags, SEC_READONLY | SEC_DATA);
  EXPECT_EQ(r->not_flags, SEC_CODE);
  lang_memory_region* rom = lang_memory_region_lookup("rom");
  lang_set_flags(rom, "xA");
  orx_section data{};
  data.flags = SEC_ALLOC;  // neither code nor read-only: counts as data
  EXPECT_EQ(lang_memory_default(&data), r);
  orx_section text{};
  // Code is barred from ram by not_flags, so the choice falls on rom.
  text.flags = SEC_ALLOC | SEC_CODE;
  EXPECT_EQ(lang_memory_default(&text), rom);
  // Without flags a section suits neither region and gets the one named *default*, whose length is
  // the largest 32-bit value.
  orx_section none{};
  EXPECT_STREQ(lang_memory_default(&none)->name, "*default*");
  EXPECT_EQ(lang_memory_region_lookup("*default*")->length, 0xffffffffu);

  program_name = "vink";
  EXPECT_EQ(vinktest::child_err([] { lang_set_flags(lang_memory_region_lookup("x"), "q"); }),
            "vink: invalid syntax in flags\n");
  EXPECT_EQ(vinktest::child_err([] {
              lang_startup("a.o");
              lang_startup("b.o");
            }),
            "vinkmultiple STARTUP files\n");
}

TEST(VinkLang, InputKinds) {
  vinktest::reset();
  // The l kind turns the name "c" into "-lc" and marks the statement as an archive to be looked
  // for in the search directories.
  lang_input_statement* l = lang_add_input_file("c", lang_input_file_is_l_enum, nullptr);
  EXPECT_STREQ(l->local_sym_name, "-lc");
  EXPECT_TRUE(l->is_archive && l->search_dirs_flag && l->real);
  lang_input_statement* r =
      lang_add_input_file("s.o", lang_input_file_is_symbols_only_enum, nullptr);
  EXPECT_TRUE(r->just_syms_flag && !r->search_dirs_flag);
  // The false keeps this statement off the statement list but not off the input chain. That is why
  // the dump shows two inputs and the walk below finds h.o as well.
  lang_input_statement* hidden = new_afile("h.o", lang_input_file_is_file_enum, nullptr, false);
  EXPECT_EQ(vinktest::dump_statements(), "input(-lc search lib) input(s.o)");
  // Every statement is on the input chain, in order of creation.
  std::string chain;
  // The chain is linked through next_real_file, and each node is cast, so it may hold input
  // statements only. Its first node has no local_sym_name; "marker" takes its place because a
  // std::string cannot be made from a null pointer.
  for (lang_statement* s = input_file_chain.head; s != nullptr;
       s = static_cast<lang_input_statement*>(s)->next_real_file)
    chain += std::string(static_cast<lang_input_statement*>(s)->local_sym_name
                             ? static_cast<lang_input_statement*>(s)->local_sym_name
                             : "marker") +
             " ";
  EXPECT_EQ(chain, "marker -lc s.o h.o ");
  (void)hidden;
}

TEST(VinkLang, LookupNameFindsOrMakesOneStatement) {
  vinktest::reset();
  // The hook is a lambda without captures, so its counter has to be static; it is zeroed here in
  // case the test runs more than once in a process.
  static int loads;
  loads = 0;
  load_symbols_hook = [](lang_input_statement* e, lang_statement_list*) {
    ++loads;
    e->loaded = true;
  };
  lang_input_statement* named =
      lang_add_input_file("a.o", lang_input_file_is_search_file_enum, nullptr);
  EXPECT_EQ(lookup_name("a.o"), named);
  // No statement has this name yet, so the lookup makes one. It stays off the statement list, as
  // the dump below shows, yet the next lookup finds it again.
  lang_input_statement* made = lookup_name("b.o");
  EXPECT_NE(made, named);
  EXPECT_EQ(lookup_name("b.o"), made);
  EXPECT_EQ(loads, 2);  // each loaded once
  EXPECT_EQ(vinktest::dump_statements(), "input(a.o search)");
  // The hook is global, so it is taken out again to keep later tests from counting loads here.
  load_symbols_hook = nullptr;
}

// Setting up an output section under this reserved name ends the process with status 1, so the
// attempt runs in a child.
TEST(VinkLang, DiscardSectionCannotBeMade) {
  program_name = "vink";
  int status = 0;
  EXPECT_EQ(vinktest::child_err(
                [] {
                  vinktest::reset();
                  init_os(lang_output_section_statement_lookup("/DISCARD/"));
                },
                &status),
            "vink: Illegal use of `/DISCARD/' section");
  EXPECT_EQ(status, 1);
}

TEST(VinkLang, PatternMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool file;
    bool want;
  } cases[] = {
      {".text", ".text", false, true},   {".text*", ".text.hot", false, true},
      {".t?xt", ".text", false, true},   {"[.]data", ".data", false, true},
      {".text", ".text2", false, false}, {"*crt0.o", "/lib/crt0.o", true, false},
      {"*crt0.o", "crt0.o", true, true}, {"/*/crt0.o", "/lib/crt0.o", true, true},
      {"*", "a/b", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wild_name_match(c.pattern, c.name, c.file), c.want) << c.pattern << " " << c.name;
  EXPECT_FALSE(wildcardp(".text"));
}

TEST(VinkLang, WalkerVisitsChildrenAndConstructors) {
  vinktest::reset();
  lang_enter_output_section_statement(".t", nullptr, 0, 0, nullptr, nullptr, nullptr);
  lang_add_wild(nullptr, "a.o");
  lang_add_attribute(lang_constructors_statement_enum);
  lang_leave_output_section_statement(0, nullptr, nullptr);
  // New statements go to the list stat_ptr points at. It is turned to constructor_list for one
  // fill and then put back, or later statements would land there too. The walker reaches that fill
  // through the CONSTRUCTORS statement, so its 7 follows the 15.
  lang_statement_list* saved = stat_ptr;
  stat_ptr = &constructor_list;
  lang_add_fill(1);
  stat_ptr = saved;
  // Static so that the lambda can append to it without a capture, and cleared because it outlives
  // the test.
  static std::string seen;
  seen.clear();
  lang_for_each_statement([](lang_statement* s) { seen += std::to_string(s->kind) + " "; });
  EXPECT_EQ(seen, "2 0 0 4 15 7 ");  // marker, *ABS*, .t, its wild, CONSTRUCTORS, its fill
}

}  // namespace
