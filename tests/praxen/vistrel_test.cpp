// The dumper's flag words, for the flags and the link-once group data that
// no file read from disk can carry: constructor kinds, link-once kinds, and
// every file flag at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orx/orx.h"
#include "praxen/utils.h"
#include "praxen/vistrel.h"
#include "tests/testlib/testlib.h"

namespace {

// One section line of -h (the second line, after the column heading) for a
// section of the given flags and group data.
std::string section_line(orx_flags flags, void* group = nullptr) {
  testlib::TempDir dir;
  std::string path = dir.file("s.o");
  auto r = testlib::run_in_child([&] {
    orx_init();
    orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
    if (file == nullptr || !orx_set_format(file, orx_object)) std::_Exit(2);
    orx_section* s = orx_make_section(file, ".x");
    if (s == nullptr) std::_Exit(3);
    s->flags = flags;
    s->link_once_data = group;
    vistrel::wide_output = 1;
    vistrel::dump_headers(file);
    std::fflush(stdout);
  });
  EXPECT_EQ(r.status, 0);
  size_t at = r.out.find("2**0  ");
  return at == std::string::npos ? r.out : r.out.substr(at + 6);
}

TEST(VistrelFlagWords, SectionFlagsInTheirOrder) {
  struct row {
    orx_flags flags;
    const char* words;
  };
  // clang-format off
  const row rows[] = {
      {SEC_CONSTRUCTOR, "CONSTRUCTOR\n"},
      {0x1100, "CONSTRUCTOR, CONSTRUCTOR TEXT\n"},
      {0x2100, "CONSTRUCTOR, CONSTRUCTOR DATA\n"},
      {0x3100 | SEC_ALLOC, "ALLOC, CONSTRUCTOR, CONSTRUCTOR BSS\n"},
      {SEC_SORT_ENTRIES | SEC_EXCLUDE | SEC_NEVER_LOAD | SEC_DEBUGGING | SEC_ROM | SEC_DATA |
           SEC_CODE | SEC_READONLY | SEC_RELOC | SEC_LOAD | SEC_ALLOC | SEC_CONTENTS,
       "CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE, DATA, ROM, DEBUGGING, NEVER_LOAD, EXCLUDE, "
       "SORT_ENTRIES\n"},
      {SEC_LINK_ONCE, "LINK_ONCE_DISCARD\n"},
      {SEC_LINK_ONCE | SEC_LINK_ONCE_ONE_ONLY | SEC_ALLOC, "ALLOC, LINK_ONCE_ONE_ONLY\n"},
      {SEC_LINK_ONCE | SEC_LINK_ONCE_SAME_SIZE, "LINK_ONCE_SAME_SIZE\n"},
      {SEC_LINK_ONCE | SEC_LINK_ONCE_SAME_CONTENTS | SEC_CODE, "CODE, LINK_ONCE_SAME_CONTENTS\n"},
      // The duplicates bits say nothing without LINK_ONCE.
      {SEC_LINK_ONCE_SAME_CONTENTS | SEC_DATA, "DATA\n"},
      {0, "\n"},
  };
  // clang-format on
  for (const row& r : rows) EXPECT_EQ(section_line(r.flags), r.words) << std::hex << r.flags;
}

TEST(VistrelFlagWords, LinkOnceGroupData) {
  vistrel::link_once_group associated{3, nullptr};
  EXPECT_EQ(section_line(SEC_LINK_ONCE, &associated),
            "LINK_ONCE_DISCARD\n\t\t    Associated with section 2\n");
  vistrel::link_once_group communal{0, "grp"};
  EXPECT_EQ(section_line(SEC_LINK_ONCE | SEC_LINK_ONCE_ONE_ONLY, &communal),
            "LINK_ONCE_ONE_ONLY\n\t\t    Communal; sym=grp\n");
}

TEST(VistrelFlagWords, EveryFileFlag) {
  testlib::TempDir dir;
  std::string path = dir.file("f.o");
  auto r = testlib::run_in_child([&] {
    orx_init();
    orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
    if (file == nullptr || !orx_set_format(file, orx_object)) std::_Exit(2);
    file->file_flags = 0x3ff;
    file->start_address = 0x1234;
    vistrel::dump_orx_header(file);
    std::fflush(stdout);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "architecture: UNKNOWN!, flags 0x000003ff:\n"
            "HAS_RELOC, EXEC_P, HAS_LINENO, HAS_DEBUG, HAS_SYMS, HAS_LOCALS, DYNAMIC, WP_TEXT, "
            "D_PAGED, ORX_IS_RELAXABLE\n"
            "start address 0x00001234\n");
}

}  // namespace
