// Intel hex files read into sections and a start address, and written with
// the base records their addresses need; bad records are reported exactly.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "orx/orx.h"
#include "tests/orx/formats/hexrec_fixture.h"
#include "tests/testlib/testlib.h"

namespace {

using hexrec_test::Messages;

// A record with its checksum, as the writer ends it.
std::string rec(unsigned type, unsigned address, const std::string& data) {
  // The sum covers the byte count, both address bytes, the type and, in the loop below, the data.
  // The checksum is what brings the total to 0 modulo 256: one byte 0x41 at address 0 sums to
  // 0x42, so the record ends in BE.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xff) + type;
  char buf[16];
  std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                type);
  std::string r = buf;
  // Taking each byte as unsigned char keeps values from 0x80 up from being sign-extended, which
  // would print eight digits instead of two and upset the sum.
  for (unsigned char c : data) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    r += buf;
    sum += c;
  }
  // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 would otherwise print as
  // 100 and not as 00.
  std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xff)) & 0xff);
  return r + buf;
}

// Gives the bytes 0, 1, 2 and so on up to n - 1. Each value equals its own offset, so a record
// that starts at the wrong place shows in its data. Above 256 the values repeat.
std::string bytes_upto(unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// One section to be written: its load address and its contents, whose length is also the section's
// size.
struct Piece {
  orx_vma lma;
  std::string bytes;
};

// Makes one loadable section for each piece, in the given order, then hands over the contents and
// returns the text of the closed file. The output is out.hex in `dir`, so a second call with the
// same directory replaces the first file.
std::string write_ihex(const testlib::TempDir& dir, const std::vector<Piece>& pieces,
                       orx_vma start = 0) {
  std::string path = dir.file("out.hex");
  orx_file* file = orx_openw(path.c_str(), "ihex");
  EXPECT_TRUE(orx_set_format(file, orx_object));
  std::vector<orx_section*> secs;
  // All sections get their flags, sizes and addresses in this pass, before the second loop sets
  // the first contents. `secs` keeps them in the order of `pieces`, so one index serves both
  // loops.
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string name = ".s" + std::to_string(i);
    orx_section* sec = orx_make_section(file, name.c_str());
    orx_set_section_flags(file, sec, SEC_CONTENTS | SEC_LOAD | SEC_ALLOC);
    orx_set_section_size(file, sec, static_cast<orx_vma>(pieces[i].bytes.size()));
    sec->lma = pieces[i].lma;
    sec->vma = 0x7000000;  // contents go by load address
    secs.push_back(sec);
  }
  // This section has contents but is neither loaded nor allocated. It is added to every file, so
  // each exact comparison of the text also proves that its three bytes stay out of the output.
  orx_section* note = orx_make_section(file, ".comment");
  orx_set_section_flags(file, note, SEC_CONTENTS);
  orx_set_section_size(file, note, 3);
  orx_set_start_address(file, start);
  EXPECT_TRUE(file->file_target->set_arch_mach(file, orx_arch_unknown, 0));
  for (size_t i = 0; i < pieces.size(); ++i)
    EXPECT_TRUE(orx_set_section_contents(file, secs[i], pieces[i].bytes.data(), 0,
                                         static_cast<orx_size_type>(pieces[i].bytes.size())));
  EXPECT_TRUE(orx_set_section_contents(file, note, "abc", 0, 3));  // accepted, not written
  // The text is read back after the close, so whatever the library holds until then is in it.
  EXPECT_TRUE(orx_close(file));
  return testlib::read_file(path);
}

// What read_ihex found: the sections in file order and the start address, which stays 0 if the
// file sets none.
struct Read {
  std::vector<std::pair<orx_vma, std::string>> sections;  // vma, contents
  orx_vma start = 0;
};

// Opens the file with no target named, so each test that reads through here also checks that
// recognition picks ihex. The checks are EXPECTs because a function that returns a value cannot
// use ASSERT.
Read read_ihex(const std::string& path) {
  Read r;
  orx_file* file = orx_openr(path.c_str(), nullptr);
  EXPECT_TRUE(orx_check_format(file, orx_object)) << orx_errmsg(orx_get_error());
  EXPECT_STREQ(file->file_target->vector_name, "ihex");
  for (orx_section* s = file->sections; s; s = s->next) {
    std::string bytes(s->raw_size, '\0');
    EXPECT_TRUE(orx_get_section_contents(file, s, bytes.data(), 0, s->raw_size));
    // r.sections holds the sections already read, so its size plus one is the number expected in
    // the name: .sec1 for the first, .sec2 for the next.
    EXPECT_EQ(std::string(s->name), ".sec" + std::to_string(r.sections.size() + 1));
    EXPECT_EQ(s->lma, s->vma);
    r.sections.emplace_back(s->vma, bytes);
  }
  // The start address is copied out before the close, after which `file` must not be used.
  r.start = file->start_address;
  orx_close(file);
  return r;
}

using Sections = std::vector<std::pair<orx_vma, std::string>>;

TEST(Ihex, OneByteRecordAndItsChecksum) {
  testlib::TempDir dir;
  std::string path = dir.file("a.hex");
  // The count 01 and the data 41 sum to 0x42, so BE (190) is right. The second file ends in BF
  // (191), and the message gives both numbers in decimal.
  testlib::write_file(path, ":0100000041BE\n");
  EXPECT_EQ(read_ihex(path).sections, (Sections{{0, "A"}}));

  testlib::write_file(path, ":0100000041BF\n");
  Messages m;
  orx_file* file = orx_openr(path.c_str(), nullptr);
  EXPECT_FALSE(orx_check_format(file, orx_object));
  // The error is bad_value and not file_not_recognized: the file was taken for Intel hex and then
  // failed on its checksum.
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  orx_close(file);
  EXPECT_EQ(Messages::lines(),
            std::vector<std::string>{
                path + ":1: bad checksum in Intel Hex file (expected 190, found 191)"});
}

// Record addresses have 16 bits, so higher ones need a base. 0x12345 is written as segment 0x1000,
// worth 0x10000, plus offset 0x2345. From 1 MiB up a type 4 record carries the upper 16 bits,
// 0x0020 for 0x200000. Bases add up on reading, so the last case must set segment 0xf000 back to 0
// before linear base 0x0010 takes over; otherwise 0x100000 would read as 0x1f0000.
TEST(Ihex, WritesBaseRecordsTheAddressesNeed) {
  testlib::TempDir dir;
  std::string data = bytes_upto(30);
  // The 30 bytes are split into a full record of 21 (0x15) and one of 9. The second starts at
  // 0x2345 + 0x15 = 0x235A.
  EXPECT_EQ(write_ihex(dir, {{0x12345, data}}),
            ":020000021000EC\r\n"
            ":15234500000102030405060708090A0B0C0D0E0F1011121314B1\r\n"
            ":09235A0015161718191A1B1C1D99\r\n"
            ":00000001FF\r\n");
  EXPECT_EQ(write_ihex(dir, {{0x200000, "\x01"}}),
            ":020000040020DA\r\n" + rec(0, 0, "\x01") + ":00000001FF\r\n");
  // Below 64 KiB no base record; a segment base at 1 MiB gives way to a linear one.
  EXPECT_EQ(write_ihex(dir, {{0x10, "\x01"}, {0xf0000, "\x02"}, {0x100000, "\x03"}}),
            rec(0, 0x10, "\x01") + rec(2, 0, std::string("\xf0\x00", 2)) + rec(0, 0, "\x02") +
                rec(2, 0, std::string(2, '\0')) + rec(4, 0, std::string("\x00\x10", 2)) +
                rec(0, 0, "\x03") + ":00000001FF\r\n");
}

// An offset cannot pass 0xffff within one base, so 32 bytes at 0xfff0 are cut after 16 and the
// rest goes to offset 0 of the next base. The first piece crosses into segment 0x1000. The second
// goes from linear base 0x02ff to 0x0300, after the segment has been cleared.
TEST(Ihex, RecordsStopAtTheEndOfTheirBase) {
  testlib::TempDir dir;
  std::string data = bytes_upto(32);
  std::string text = write_ihex(dir, {{0xfff0, data}, {0x2fffff0, data}});
  EXPECT_EQ(text, rec(0, 0xfff0, data.substr(0, 16)) + rec(2, 0, "\x10" + std::string(1, '\0')) +
                      rec(0, 0, data.substr(16)) + rec(2, 0, std::string(2, '\0')) +
                      rec(4, 0, std::string("\x02\xff", 2)) + rec(0, 0xfff0, data.substr(0, 16)) +
                      rec(4, 0, std::string("\x03\x00", 2)) + rec(0, 0, data.substr(16)) +
                      ":00000001FF\r\n");
  testlib::write_file(dir.file("back.hex"), text);
  // Two pieces come back as four sections. The addresses run on without a gap, but the base record
  // between the halves ends the section.
  EXPECT_EQ(read_ihex(dir.file("back.hex")).sections, (Sections{{0xfff0, data.substr(0, 16)},
                                                                {0x10000, data.substr(16)},
                                                                {0x2fffff0, data.substr(0, 16)},
                                                                {0x3000000, data.substr(16)}}));
}

TEST(Ihex, StartAddressRecords) {
  testlib::TempDir dir;
  struct Case {
    orx_vma start;
    std::string record;
  } cases[] = {
      {0x12345, ":040000031000234581\r\n"},
      {0x200010, ":0400000500200010C7\r\n"},
  };
  // 0x12345 lies below 1 MiB and is written as type 3, segment 0x1000 and offset 0x2345. 0x200010
  // needs type 5 with the whole 32-bit address. The start record comes after the data and before
  // the end record.
  for (const Case& c : cases) {
    std::string text = write_ihex(dir, {{0x100, "x"}}, c.start);
    EXPECT_EQ(text, rec(0, 0x100, "x") + c.record + ":00000001FF\r\n");
    testlib::write_file(dir.file("back.hex"), text);
    EXPECT_EQ(read_ihex(dir.file("back.hex")).start, c.start);
  }

  // Reading: type 3 and a two-byte type 5 add to the start; the end record's
  // address counts only when nothing set one; no end record is needed.
  std::string path = dir.file("start.hex");
  // In the first case the two-byte type 5 value 0x0002 counts as the upper half, 0x20000, and type
  // 3 adds 0x0010 * 16 + 5 = 0x105, giving 0x20105. In the last case the start is already 0x20000,
  // so 0x1234 in the end record is ignored.
  struct ReadCase {
    std::string text;
    orx_vma start;
  } reads[] = {
      {rec(5, 0, std::string("\x00\x02", 2)) + rec(3, 0, std::string("\x00\x10\x00\x05", 4)),
       0x20105},
      {rec(1, 0x1234, ""), 0x1234},
      {rec(5, 0, std::string("\x00\x02", 2)) + rec(1, 0x1234, ""), 0x20000},
  };
  for (const ReadCase& c : reads) {
    testlib::write_file(path, c.text);
    EXPECT_EQ(read_ihex(path).start, c.start);
  }
}

TEST(Ihex, ContiguousRecordsMakeOneSection) {
  testlib::TempDir dir;
  std::string path = dir.file("in.hex");
  std::string a(16, 'a'), b(8, 'b');
  // Blank lines do not break a run, but a gap does, and so does a base record that leaves the
  // address as it was. In the case with two bases, segment 0x1234 gives 0x12340 and linear 0x0001
  // gives 0x10000, so offset 0x10 lands at 0x22350. Data after the end record is not read.
  struct Case {
    std::string text;
    Sections sections;
  } cases[] = {
      {rec(0, 0x1000, a) + "\n\r\n" + rec(0, 0x1010, b), {{0x1000, a + b}}},
      {rec(0, 0x1000, a) + rec(0, 0x1020, b), {{0x1000, a}, {0x1020, b}}},
      {rec(0, 0x1000, a) + rec(4, 0, std::string(2, '\0')) + rec(0, 0x1010, b),
       {{0x1000, a}, {0x1010, b}}},
      // Bases add to the record's address; empty data records make no section.
      {rec(2, 0, "\x12\x34") + rec(4, 0, std::string("\x00\x01", 2)) + rec(0, 0x10, "") +
           rec(0, 0x10, a),
       {{0x10000 + 0x12340 + 0x10, a}}},
      {rec(0, 0x10, a) + rec(1, 0, "") + rec(0, 0x20, b), {{0x10, a}}},
  };
  for (const Case& c : cases) {
    testlib::write_file(path, c.text);
    EXPECT_EQ(read_ihex(path).sections, c.sections);
  }
}

TEST(Ihex, BadRecordsAreReportedExactly) {
  testlib::TempDir dir;
  std::string path = dir.file("bad.hex");
  std::string good = rec(0, 0, "ok");
  struct Case {
    std::string text;
    // An empty message means that nothing may be sent to the handler, as in the two cases where
    // the file ends inside a record. There the error code alone tells what happened.
    std::string message;  // after "<file>:"
    orx_error_code error;
    // clang-format off
  } cases[] = {
      {good + ":02000000G10000\n", "2: unexpected character `G' in Intel Hex file\n", orx_error_bad_value},
      {good + ":0100000041\x01" "E\n", "2: unexpected character `\\001' in Intel Hex file\n",
       orx_error_bad_value},
      {good + "\nx", "3: unexpected character `x' in Intel Hex file\n", orx_error_bad_value},
      {good + rec(2, 0, "\x01"), "2: bad extended address record length in Intel Hex file",
       orx_error_bad_value},
      {good + rec(3, 0, "\x01\x02"), "2: bad extended start address length in Intel Hex file",
       orx_error_bad_value},
      {good + rec(4, 0, "\x01\x02\x03"), "2: bad extended linear address record length in Intel Hex file",
       orx_error_bad_value},
      {good + rec(5, 0, "\x01"), "2: bad extended linear start address length in Intel Hex file",
       orx_error_bad_value},
      {good + rec(6, 0, ""), "2: unrecognized ihex type 6 in Intel Hex file\n", orx_error_bad_value},
      {good + ":0200000041", "", orx_error_file_truncated},
      {good + ":020", "", orx_error_file_truncated},
  };
  // clang-format on
  for (const Case& c : cases) {
    testlib::write_file(path, c.text);
    // A new collector for each case starts with an empty list, so messages from the case before
    // cannot satisfy this one.
    Messages m;
    orx_file* file = orx_openr(path.c_str(), nullptr);
    EXPECT_FALSE(orx_check_format(file, orx_object)) << c.message;
    EXPECT_EQ(orx_get_error(), c.error) << c.message;
    orx_close(file);
    std::vector<std::string> expected;
    if (!c.message.empty()) expected.push_back(path + ":" + c.message);
    // The whole list is compared, so a second message for the same bad record would fail the test
    // as well.
    EXPECT_EQ(Messages::lines(), expected);
  }

  // Not Intel hex at all: too short, a type above 5, no colon.
  for (const char* text : {":0000000", ":00000006FA", "0000000000"}) {
    // Naming the target does not skip the check of the first record. These files are turned down
    // there and give file_not_recognized, unlike the cases above, which fail later with bad_value
    // or file_truncated.
    testlib::write_file(path, text);
    orx_file* file = orx_openr(path.c_str(), "ihex");
    EXPECT_FALSE(orx_check_format(file, orx_object)) << text;
    EXPECT_EQ(orx_get_error(), orx_error_file_not_recognized) << text;
    orx_close(file);
  }
}

// The file gives a section of 16 bytes from two records and, after a base record, one of 8 bytes.
// With size 12 the second record would run from 8 to 16, past the end. With size 16 the second
// section meets the end of the file after 8 bytes. With size 20 the first section has its 16 bytes
// and then meets a record that is not data.
TEST(Ihex, SectionReadStopsAtItsSize) {
  testlib::TempDir dir;
  std::string path = dir.file("sections.hex");
  testlib::write_file(path, rec(0, 0, std::string(8, 'a')) + rec(0, 8, std::string(8, 'b')) +
                                rec(4, 0, std::string(2, '\0')) +
                                rec(0, 0x40, std::string(8, 'd')));
  // Sizes that no longer fit the records stand for a file changed since its scan.
  struct Case {
    int section;
    orx_vma raw_size;
    std::string message;
  } cases[] = {
      {0, 12, ": bad section length in ihex_read_section"},
      {1, 16, ": bad section length in ihex_read_section"},
      {0, 20, ": internal error in ihex_read_section"},
  };
  for (const Case& c : cases) {
    // Each case opens the file again, because raw_size is overwritten in the open file.
    orx_file* file = orx_openr(path.c_str(), "ihex");
    ASSERT_TRUE(orx_check_format(file, orx_object));
    orx_section* sec = c.section == 0 ? file->sections : file->sections->next;
    ASSERT_NE(sec, nullptr);
    sec->raw_size = c.raw_size;
    // The buffer follows the altered size and not the real one, so it has room for all that is
    // asked for.
    std::string bytes(c.raw_size, '\0');
    Messages m;
    EXPECT_FALSE(orx_get_section_contents(file, sec, bytes.data(), 0, c.raw_size)) << c.message;
    EXPECT_EQ(orx_get_error(), orx_error_bad_value);
    EXPECT_EQ(Messages::lines(), std::vector<std::string>{path + c.message});
    orx_close(file);
  }
}

// Gives every line made of a colon and whole bytes of digits the right checksum.
std::string mend_checksums(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // The shortest record has a colon and five bytes: count, two for the address, type and
    // checksum. That makes 11 characters. Whole bytes after the colon make the length odd. A line
    // that fails this test is copied unchanged.
    bool digits = line.size() >= 11 && line[0] == ':' && line.size() % 2 == 1 &&
                  line.find_first_not_of("0123456789ABCDEFabcdef", 1) == std::string::npos;
    if (digits) {
      unsigned sum = 0;
      // The bound leaves out the last two digits, the old checksum. In a line of 11 characters i
      // takes 1, 3, 5 and 7 and stops at 9.
      for (size_t i = 1; i + 2 < line.size(); i += 2)
        sum += std::stoul(line.substr(i, 2), nullptr, 16);
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xff)) & 0xff);
      line.replace(line.size() - 2, 2, buf);
    }
    out += line;
    // Line ends are copied as they stand, with runs of them and blank lines kept, so the damage
    // done to them survives the mending. When no further text follows, `at` becomes the size and
    // the loop ends.
    size_t next = text.find_first_not_of("\r\n", end);
    out += text.substr(end, (next == std::string::npos ? text.size() : next) - end);
    at = next == std::string::npos ? text.size() : next;
  }
  return out;
}

TEST(Ihex, DamagedFilesNeverFault) {
  testlib::TempDir dir;
  // The first piece crosses 64 KiB, the second lies above 1 MiB and the start address lies below
  // it. The file therefore holds data, segment, linear, start and end records for the mutations to
  // hit.
  std::string good = write_ihex(dir, {{0xffe0, bytes_upto(40)}, {0x123456, "abc"}}, 0x12345);
  // This checks the helper itself. If it disagreed with the writer, every mended copy would stop
  // at its first checksum and the code behind that check would go untested.
  EXPECT_EQ(mend_checksums(good), good);
  hexrec_test::read_damaged_copies(good, "ihex", 3000, mend_checksums);
}

}  // namespace
