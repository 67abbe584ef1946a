// Raw binary files: read as one section with three symbols, written as a
// memory image at the sections' load addresses.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

namespace {

// The symbol names are expected to come from the file name as it was passed to orx_openr, with the
// dot turned into an underscore. The test therefore moves into the temporary directory and opens
// the bare name "x.bin", since a full path would give other names.
TEST(Binary, ReadsTheWholeFileAsDataWithThreeSymbols) {
  testlib::TempDir dir;
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testlib::write_file("x.bin", std::string(100, 'a'));
  orx_file* file = orx_openr("x.bin", "binary");
  ASSERT_TRUE(orx_check_format(file, orx_object));
  orx_section* data = orx_get_section_by_name(file, ".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->raw_size, 100u);
  EXPECT_EQ(data->flags, SEC_CONTENTS | SEC_DATA | SEC_LOAD | SEC_ALLOC);
  orx_symbol* syms[8];
  // The bound is in bytes, not entries, so it is compared with sizeof syms. The array has to hold
  // three symbols and the closing null checked below.
  ASSERT_LE(file->file_target->get_symtab_upper_bound(file), static_cast<long>(sizeof syms));
  ASSERT_EQ(file->file_target->get_symtab(file, syms), 3);
  EXPECT_STREQ(syms[0]->name, "_binary_x_bin_start");
  EXPECT_EQ(syms[0]->value, 0u);
  EXPECT_STREQ(syms[1]->name, "_binary_x_bin_end");
  EXPECT_EQ(syms[1]->value, 100u);
  EXPECT_STREQ(syms[2]->name, "_binary_x_bin_size");
  // The size is a length and not a place in the data, so its symbol belongs to the absolute
  // section.
  EXPECT_EQ(syms[2]->section, &orx_abs_section);
  EXPECT_EQ(syms[3], nullptr);
  char bytes[4];
  EXPECT_TRUE(orx_get_section_contents(file, data, bytes, 96, 4));
  EXPECT_EQ(std::string(bytes, 4), "aaaa");
  orx_close(file);

  // Never chosen by recognition.
  file = orx_openr("x.bin", nullptr);
  EXPECT_FALSE(orx_check_format(file, orx_object));
  EXPECT_EQ(orx_get_error(), orx_error_file_not_recognized);
  orx_close(file);
  std::filesystem::current_path(cwd);
}

TEST(Binary, WritesSectionsAtTheirLoadAddresses) {
  testlib::TempDir dir;
  orx_file* file = orx_openw(dir.file("o.bin").c_str(), "binary");
  ASSERT_TRUE(orx_set_format(file, orx_object));
  orx_section* a = orx_make_section(file, ".a");
  orx_section* b = orx_make_section(file, ".b");
  orx_section* bss = orx_make_section(file, ".bss");
  const orx_flags load = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;
  orx_set_section_flags(file, a, load);
  orx_set_section_flags(file, b, load);
  orx_set_section_flags(file, bss, SEC_ALLOC);
  orx_set_section_size(file, a, 16);
  orx_set_section_size(file, b, 8);
  orx_set_section_size(file, bss, 64);
  a->lma = 0x1000;
  b->lma = 0x1100;
  // .bss has the lowest address but no contents, so it must not set the start of the image. If it
  // did, .a would land 0x800 bytes into the file instead of at 0.
  bss->lma = 0x800;
  EXPECT_TRUE(orx_set_section_contents(file, a, std::string(16, 'A').data(), 0, 16));
  EXPECT_TRUE(orx_set_section_contents(file, b, std::string(8, 'B').data(), 0, 8));
  EXPECT_FALSE(
      orx_set_section_contents(file, bss, std::string(64, 'Z').data(), 0, 64));  // no contents
  ASSERT_TRUE(orx_close(file)) << orx_errmsg(orx_get_error());
  std::string out = testlib::read_file(dir.file("o.bin"));
  // The image runs from the lowest load address with contents to the highest end: 0x1100 + 8 -
  // 0x1000 = 0x108.
  ASSERT_EQ(out.size(), 0x108u);
  EXPECT_EQ(out.substr(0, 16), std::string(16, 'A'));
  EXPECT_EQ(out.substr(0x100), std::string(8, 'B'));
}

}  // namespace
