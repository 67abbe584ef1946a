// Version scripts and VERSION blocks: numbering, order, conflicts.
#include <gtest/gtest.h>

#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkglobals.h"
#include "vink/vinkver.h"

using namespace vink;
namespace {

// Writes the patterns in list order with a space after each, the last included, so expected
// strings end in a space. An empty list gives an empty string.
std::string patterns(const elf_version_expr* e) {
  std::string out;
  for (; e != nullptr; e = e->next) out += std::string(e->pattern) + " ";
  return out;
}

TEST(VinkVer, NodesInOrderWithDependencies) {
  vinktest::reset();
  vinktest::parse(
      "VERS_1 { global: foo; bar; local: *; } ;\n"
      "VERS_2 { baz*; } VERS_1 ;\n",
      PARSER_VERSION_SCRIPT);
  elf_version_tree* v1 = lang_elf_version_info;
  ASSERT_NE(v1, nullptr);
  elf_version_tree* v2 = v1->next;
  ASSERT_NE(v2, nullptr);
  EXPECT_STREQ(v1->name, "VERS_1");
  EXPECT_EQ(v1->vernum, 1u);
  EXPECT_EQ(v2->vernum, 2u);
  EXPECT_EQ(patterns(v1->globals), "bar foo ");  // newest first
  EXPECT_EQ(patterns(v1->locals), "* ");
  EXPECT_EQ(patterns(v2->globals), "baz* ");
  ASSERT_NE(v2->deps, nullptr);
  // Compares pointers: the dependency must have been resolved to the node itself, not just kept as
  // a name.
  EXPECT_EQ(v2->deps->version_needed, v1);
  EXPECT_EQ(v1->name_indx, static_cast<unsigned int>(-1));
  EXPECT_EQ(config.output_ok, 1);
}

TEST(VinkVer, ConflictsAreErrors) {
  // Set before the child starts, so that the child inherits it as the prefix of its messages.
  program_name = "vink";
  testlib::ChildResult r = testlib::run_in_child([] {
    vinktest::reset();
    // B names C before C exists, so that dependency stays null. The pattern f is global in A,
    // local in B and global in C, which gives two conflicts. The pattern g is global in both A and
    // C and draws no message. The second A is reported but still linked, hence four nodes.
    vinktest::parse("A { global: f; g; }; B { local: f; } C; C { global: f; g; }; A { };",
                    PARSER_VERSION_SCRIPT);
    int n = 0;
    for (elf_version_tree* t = lang_elf_version_info; t != nullptr; t = t->next) ++n;
    printf("%d nodes, ok=%d, dep=%p\n", n, config.output_ok,
           static_cast<void*>(lang_elf_version_info->next->deps->version_needed));
    // Pushes the line out of the buffer before the body returns, so it does not depend on how the
    // child ends.
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "4 nodes, ok=0, dep=(nil)\n");
  EXPECT_EQ(r.err,
            "vink: unable to find version dependency `C'\n"
            "vink: duplicate expression `f' in version information\n"
            "vink: duplicate expression `f' in version information\n"
            "vink: duplicate version tag `A'\n");
}

TEST(VinkVer, VersionBlockInScript) {
  vinktest::reset();
  vinktest::parse("x = 1; VERSION { V1 { }; V2 { local: hidden; }; } y = 2;", PARSER_SCRIPT);
  ASSERT_NE(lang_elf_version_info, nullptr);
  EXPECT_EQ(lang_elf_version_info->globals, nullptr);
  EXPECT_EQ(lang_elf_version_info->locals, nullptr);
  EXPECT_EQ(patterns(lang_elf_version_info->next->locals), "hidden ");
  // The block adds no statement of its own, and the assignment after it is read as script again.
  EXPECT_EQ(vinktest::dump_statements(), "assign(x=0x1) assign(y=0x2)");
}

}  // namespace
