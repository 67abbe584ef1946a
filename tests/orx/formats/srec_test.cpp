// S-record files read into sections and symbols, and written record by record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/orx.h"
#include "tests/orx/formats/hexrec_fixture.h"
#include "tests/testlib/testlib.h"

namespace {

using hexrec_test::Messages;

// An S1 record at `address` with `data` bytes, with its checksum.
std::string s1(unsigned address, const std::string& data) {
  // The count covers all that follows it: two address bytes, the data and the checksum byte, hence
  // the 3.
  unsigned count = static_cast<unsigned>(data.size()) + 3;
  unsigned sum = count + (address >> 8) + (address & 0xff);
  char buf[16];
  std::snprintf(buf, sizeof buf, "S1%02X%04X", count, address);
  std::string r = buf;
  // As unsigned char, bytes from 0x80 up print as two digits and add their plain value to the sum.
  for (unsigned char c : data) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    r += buf;
    sum += c;
  }
  // The checksum is the complement of the low byte of the sum. For one byte 0x01 at address 0 the
  // count is 4 and the sum 5, so the record ends in FA.
  std::snprintf(buf, sizeof buf, "%02X\r\n", ~sum & 0xff);
  return r + buf;
}

// Lists the name and size of each section in file order. No target is named, so each call also
// checks that recognition settles on plain srec.
std::vector<std::pair<std::string, unsigned>> sections_of(const std::string& path) {
  std::vector<std::pair<std::string, unsigned>> out;
  orx_file* file = orx_openr(path.c_str(), nullptr);
  EXPECT_TRUE(orx_check_format(file, orx_object)) << orx_errmsg(orx_get_error());
  EXPECT_STREQ(file->file_target->vector_name, "srec");
  for (orx_section* s = file->sections; s; s = s->next) out.emplace_back(s->name, s->raw_size);
  orx_close(file);
  return out;
}

// The first record ends at 0x1010, so a second one starting there extends the section to 24 bytes,
// while one at 0x1020 opens a new section. An S0 record in between also ends the section, although
// the addresses meet. Two of the files have no S9 record and are still accepted.
TEST(Srec, ContiguousRecordsMakeOneSection) {
  testlib::TempDir dir;
  std::string a(16, 'a'), b(8, 'b');
  testlib::write_file(dir.file("one.srec"), s1(0x1000, a) + s1(0x1010, b) + "S9030000FC\r\n");
  using V = std::vector<std::pair<std::string, unsigned>>;
  EXPECT_EQ(sections_of(dir.file("one.srec")), (V{{".sec1", 24}}));
  testlib::write_file(dir.file("gap.srec"), s1(0x1000, a) + s1(0x1020, b));
  EXPECT_EQ(sections_of(dir.file("gap.srec")), (V{{".sec1", 16}, {".sec2", 8}}));
  testlib::write_file(dir.file("s0.srec"), s1(0x1000, a) + "S0030000FC\n" + s1(0x1010, b));
  EXPECT_EQ(sections_of(dir.file("s0.srec")), (V{{".sec1", 16}, {".sec2", 8}}));

  // Reading the merged section in one call must join the data of both records: 16 bytes from the
  // first and 8 from the second.
  orx_file* file = orx_openr(dir.file("one.srec").c_str(), nullptr);
  ASSERT_TRUE(orx_check_format(file, orx_object));
  char bytes[24];
  ASSERT_TRUE(orx_get_section_contents(file, file->sections, bytes, 0, 24));
  EXPECT_EQ(std::string(bytes, 24), a + b);
  orx_close(file);
}

TEST(Srec, BadCountDigitIsReported) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("bad.srec"), "S1030000FC\nS1G3000000\n");
  Messages m;
  orx_file* file = orx_openr(dir.file("bad.srec").c_str(), "srec");
  EXPECT_FALSE(orx_check_format(file, orx_object));
  orx_close(file);
  ASSERT_FALSE(Messages::lines().empty());
  EXPECT_EQ(Messages::lines()[0],
            dir.file("bad.srec") + ":2: Unexpected character `G' in S-record file\n");
}

std::string write_srec(const testlib::TempDir& dir, const char* target, orx_vma lma, size_t size,
                       bool with_symbol = false) {
  std::string path = dir.file("out.srec");
  orx_file* file = orx_openw(path.c_str(), target);
  EXPECT_TRUE(orx_set_format(file, orx_object));
  orx_section* sec = orx_make_section(file, ".text");
  orx_set_section_flags(file, sec, SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
  orx_set_section_size(file, sec, static_cast<orx_vma>(size));
  sec->lma = lma;
  // All data bytes are 0x01, which makes the first data byte of a record easy to find in the text.
  std::string data(size, '\x01');
  EXPECT_TRUE(
      orx_set_section_contents(file, sec, data.data(), 0, static_cast<orx_size_type>(size)));
  if (with_symbol) {
    orx_symbol* foo = file->file_target->make_empty_symbol(file);
    foo->name = "foo";
    foo->value = 0x1000;
    foo->flags = SYM_GLOBAL;
    foo->section = &orx_abs_section;
    // The table is static so that it still exists when orx_close runs, after this block has ended.
    // The null closes the list and is not included in the count of 1.
    static orx_symbol* table[2];
    table[0] = foo;
    table[1] = nullptr;
    EXPECT_TRUE(orx_set_symtab(file, table, 1));
  }
  EXPECT_TRUE(orx_close(file));
  return testlib::read_file(path);
}

// Takes the type and the two count digits of each record, as in "S118", then jumps to the end of
// the line. Hex digits contain no S, so a match is the start of a record. If the last line has no
// newline, `at` becomes npos and the next search ends the loop.
std::vector<std::string> record_types(const std::string& text) {
  std::vector<std::string> types;
  size_t at = 0;
  while ((at = text.find('S', at)) != std::string::npos) {
    types.push_back(text.substr(at, 4));
    at = text.find('\n', at);
  }
  return types;
}

TEST(Srec, WritesRecordsOfTheTypeTheAddressesNeed) {
  testlib::TempDir dir;
  // 100 bytes at 0x2000: header, four records of 21 data bytes (count 0x18), one of 16, S9.
  std::string text = write_srec(dir, "srec", 0x2000, 100);
  // The first entry is compared with itself, so the header is free to have any count. 0x18 is 24:
  // 2 address bytes, 21 of data and the checksum. Four of these carry 84 of the 100 bytes, and the
  // last 16 give 2 + 16 + 1 = 0x13.
  EXPECT_EQ(record_types(text), (std::vector<std::string>{record_types(text)[0], "S118", "S118",
                                                          "S118", "S118", "S113", "S903"}));
  EXPECT_EQ(text.substr(text.find("S118"), 10),
            "S1182000"
            "01");
  // The 32 bytes end past 0xffff, so addresses take three bytes and the file closes with S8, whose
  // count of 4 is three address bytes and the checksum. On the next line they end past 0xffffff,
  // which takes four bytes and gives S705.
  EXPECT_EQ(record_types(write_srec(dir, "srec", 0xfff0, 32)).back(), "S804");
  EXPECT_EQ(record_types(write_srec(dir, "srec", 0xfffff0, 32)).back(), "S705");
  // Checksum of count 4, address 0, data 0x01.
  std::string one = write_srec(dir, "srec", 0, 1);
  EXPECT_NE(one.find("S104000001FA\r\n"), std::string::npos);
}

// The symbol list stands between two lines that begin with "$$", before the records. Each symbol
// has its own line, with the value in hex after a dollar sign.
TEST(Srec, SymbolListOfSymbolsrec) {
  testlib::TempDir dir;
  std::string text = write_srec(dir, "symbolsrec", 0, 4, true);
  EXPECT_EQ(text.substr(0, 3), "$$ ");
  EXPECT_NE(text.find("\r\n  foo $1000\r\n$$ \r\n"), std::string::npos);

  // No target is named, so recognition has to tell this file from plain srec by what it holds.
  orx_file* file = orx_openr(dir.file("out.srec").c_str(), nullptr);
  ASSERT_TRUE(orx_check_format(file, orx_object));
  EXPECT_STREQ(file->file_target->vector_name, "symbolsrec");
  orx_symbol* syms[4];
  ASSERT_EQ(file->file_target->get_symtab(file, syms), 1);
  EXPECT_STREQ(syms[0]->name, "foo");
  EXPECT_EQ(syms[0]->value, 0x1000u);
  orx_close(file);
}

TEST(Srec, TruncationsNeverFault) {
  testlib::TempDir dir;
  std::string good = write_srec(dir, "symbolsrec", 0x2000, 60, true);
  // The loop runs from the empty file to the complete one, so it cuts inside the symbol list as
  // well as inside records.
  for (size_t n = 0; n <= good.size(); ++n) {
    testlib::write_file(dir.file("t"), good.substr(0, n));
    // Takes the complaints about cut records so that they are not printed. They are not compared
    // with anything, and neither is the result of the format check: either outcome will do.
    Messages m;
    orx_file* file = orx_openr(dir.file("t").c_str(), nullptr);
    if (orx_check_format(file, orx_object))
      for (orx_section* s = file->sections; s; s = s->next) {
        std::string bytes(s->raw_size, '\0');
        orx_get_section_contents(file, s, bytes.data(), 0, s->raw_size);
      }
    orx_close(file);
  }
}

}  // namespace
