// Archive members pulled into a link through the archive's symbol map: for
// an undefined symbol a member defines, and for the undefined symbols that
// member brings in, in one walk; never for a defined or weakly undefined
// name; a common in a member only makes the symbol common; and a member
// tested in one search is tested again in a later one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/orx/link/link_fixture.h"

namespace {

using link_test::Link;
using link_test::open_object;
using link_test::write_archive;
using link_test::write_object;

constexpr orx_flags G = SYM_GLOBAL;

class LinkArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text(8, '\0');
    write_object(dir.file("m1.o"), {{".text", link_test::kText, text}},
                 {{"f1", ".text", 0, G}, {"f2", "*UND*", 0, 0}});
    write_object(dir.file("m2.o"), {{".text", link_test::kText, text}}, {{"f2", ".text", 4, G}});
    write_object(dir.file("m3.o"), {{".text", link_test::kText, text}},
                 {{"h", ".text", 0, G}, {"w", ".text", 0, G}});
    write_object(dir.file("m4.o"), {{".text", link_test::kText, text}},
                 {{"c", "*COM*", 24, G}, {"late", ".text", 0, G}});
    write_archive(dir.file("lib.a"),
                  {dir.file("m1.o"), dir.file("m2.o"), dir.file("m3.o"), dir.file("m4.o")});
    output = orx_openw(dir.file("out").c_str(), "srec");
    ASSERT_TRUE(orx_set_format(output, orx_object));
  }
  void TearDown() override {
    for (orx_file* f : opened) orx_close(f);
    orx_close(output);
  }

  orx_file* object(const std::string& name, const std::vector<link_test::SymbolSpec>& symbols) {
    write_object(dir.file(name), {{".text", link_test::kText, std::string(8, '\0')}}, symbols);
    opened.push_back(open_object(dir.file(name)));
    return opened.back();
  }
  orx_file* archive(const std::string& name) {
    orx_file* arch = orx_openr(dir.file(name).c_str(), "elf32-vastro");
    EXPECT_TRUE(orx_check_format(arch, orx_archive)) << orx_errmsg(orx_get_error());
    opened.push_back(arch);
    return arch;
  }

  testlib::TempDir dir;
  orx_file* output = nullptr;
  std::vector<orx_file*> opened;
};

TEST_F(LinkArchive, PullsInMembersForUndefinedSymbolsOnly) {
  Link link(output);
  orx_file* main_o =
      object("main.o", {{"f1", "*UND*", 0, 0}, {"h", ".text", 0, G}, {"w", "*UND*", 0, SYM_WEAK}});
  ASSERT_TRUE(_orx_generic_link_add_symbols(main_o, &link.info));
  orx_file* lib = archive("lib.a");
  ASSERT_TRUE(_orx_generic_link_add_symbols(lib, &link.info)) << orx_errmsg(orx_get_error());
  // m2 comes in for f2, which m1 brought in; m3 defines only names that
  // are defined or weakly undefined.
  EXPECT_EQ(link.rec.log, (std::vector<std::string>{"add_archive_element m1.o f1",
                                                    "add_archive_element m2.o f2"}));
  EXPECT_EQ(link.lookup("f1")->link_type, orx_link_hash_defined);
  EXPECT_EQ(link.lookup("f2")->link_type, orx_link_hash_defined);
  EXPECT_EQ(link.lookup("f2")->def_value, 4u);
  EXPECT_EQ(link.lookup("w")->link_type, orx_link_hash_undefweak);
  EXPECT_EQ(link.lookup("h")->def_section->owner, main_o);
}

TEST_F(LinkArchive, ACommonTurnsTheSymbolCommonAndALaterSearchRetests) {
  Link link(output);
  orx_file* first = object("first.o", {{"c", "*UND*", 0, 0}});
  ASSERT_TRUE(_orx_generic_link_add_symbols(first, &link.info));
  orx_file* lib = archive("lib.a");
  ASSERT_TRUE(_orx_generic_link_add_symbols(lib, &link.info));
  EXPECT_TRUE(link.rec.log.empty());
  orx_link_hash_entry* c = link.lookup("c");
  ASSERT_EQ(c->link_type, orx_link_hash_common);
  EXPECT_EQ(c->common_size, 24u);
  EXPECT_EQ(c->common_info->alignment_power, 4u);
  // The storage belongs to the file that referred to the symbol.
  EXPECT_EQ(c->common_info->section->owner, first);
  EXPECT_STREQ(c->common_info->section->name, "COMMON");
  int pass = lib->search_pass;

  // m4 was tested and not needed; a new reference makes it needed.
  orx_file* second = object("second.o", {{"late", "*UND*", 0, 0}});
  ASSERT_TRUE(_orx_generic_link_add_symbols(second, &link.info));
  ASSERT_TRUE(_orx_generic_link_add_symbols(lib, &link.info));
  // Its common now meets the common entry it made.
  EXPECT_EQ(link.rec.log, (std::vector<std::string>{"add_archive_element m4.o late",
                                                    "multiple_common c 5/24 5/24"}));
  EXPECT_EQ(link.lookup("late")->link_type, orx_link_hash_defined);
  EXPECT_GT(lib->search_pass, pass);

  // Searched a third time, nothing more comes in.
  ASSERT_TRUE(_orx_generic_link_add_symbols(lib, &link.info));
  EXPECT_EQ(link.rec.log.size(), 2u);
}

TEST_F(LinkArchive, ALinkerMadeUndefinedSymbolPullsInACommonMember) {
  Link link(output);
  // An undefined entry of no file, as the linker makes for -u.
  orx_link_hash_entry* c = orx_link_hash_lookup(link.info.link_hash, "c", true, false, false);
  c->link_type = orx_link_hash_undefined;
  c->undef_file = nullptr;
  orx_link_add_undef(link.info.link_hash, c);
  ASSERT_TRUE(_orx_generic_link_add_symbols(archive("lib.a"), &link.info));
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"add_archive_element m4.o c"});
  // The member's symbols enter the link with it.
  EXPECT_EQ(link.lookup("c")->link_type, orx_link_hash_common);
  EXPECT_EQ(link.lookup("late")->link_type, orx_link_hash_defined);
}

TEST_F(LinkArchive, ArchivesWithoutAMap) {
  write_archive(dir.file("nomap.a"), {dir.file("m1.o")}, false);
  write_archive(dir.file("empty.a"), {}, false);
  Link link(output);
  EXPECT_FALSE(_orx_generic_link_add_symbols(archive("nomap.a"), &link.info));
  EXPECT_STREQ(orx_errmsg(orx_get_error()), "Archive has no index; run tabbor to add one");
  EXPECT_TRUE(_orx_generic_link_add_symbols(archive("empty.a"), &link.info));
}

TEST_F(LinkArchive, RefusedMemberFailsTheSearch) {
  Link link(output);
  ASSERT_TRUE(_orx_generic_link_add_symbols(object("main.o", {{"f1", "*UND*", 0, 0}}), &link.info));
  link.rec.answer = false;
  EXPECT_FALSE(_orx_generic_link_add_symbols(archive("lib.a"), &link.info));
}

}  // namespace
