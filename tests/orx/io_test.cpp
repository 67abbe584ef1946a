// Positioned I/O on files, archive members and memory blocks; byte order;
// generic section contents; the ceiling logarithm and the local-label test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

// These tests pin down the byte-order accessors, then seek, tell, read and write on handles over
// memory, plain files and archive members, then bounded section reads and two small helpers. Each
// I/O test builds its data, opens or assembles a handle, moves its position and compares both the
// bytes and the position that result. The last error is state shared between calls, so several
// tests reset it before the call whose error they check. Handles are closed at the end of each I/O
// test, before the memory or directory behind them goes away.
TEST(OrxByteOrder, ReadersAndWriters) {
  const uint8_t b[] = {0xff, 0xfe, 0x80, 0x01};
  EXPECT_EQ(orx_getb16(b), 0xfffeu);
  EXPECT_EQ(orx_getl16(b), 0xfeffu);
  EXPECT_EQ(orx_getb_signed_16(b), -2);
  // The bytes read as 0xfeff, 65279; with the sign bit set that is 65279 - 65536 = -257.
  EXPECT_EQ(orx_getl_signed_16(b), -257);
  EXPECT_EQ(orx_getb16(b + 2), 0x8001u);
  EXPECT_EQ(orx_getb32(b), 0xfffe8001u);
  EXPECT_EQ(orx_getl32(b), 0x0180feffu);
  EXPECT_EQ(orx_getb_signed_32(b), -98303);
  EXPECT_EQ(orx_getl_signed_32(b), 0x0180feff);

  uint8_t out[4] = {};
  orx_putb32(0x12345678, out);
  EXPECT_EQ(std::memcmp(out, "\x12\x34\x56\x78", 4), 0);
  orx_putl32(0x12345678, out);
  EXPECT_EQ(std::memcmp(out, "\x78\x56\x34\x12", 4), 0);
  orx_putb16(0xabcd1234, out);  // only the low 16 bits
  EXPECT_EQ(std::memcmp(out, "\x12\x34", 2), 0);
  orx_putl16(0x1234, out);
  EXPECT_EQ(std::memcmp(out, "\x34\x12", 2), 0);
}

// Runs in a child process so that its error output can be captured. Status 0 shows that the failed
// assertion reports and returns: the readers give 0 and the writer leaves the buffer alone, since
// a big-endian 1 would have landed in out[7].
TEST(OrxByteOrder, SixtyFourBitAccessIsAnInternalError) {
  auto r = testlib::run_in_child([] {
    const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    if (orx_getb64(b) != 0 || orx_getl_signed_64(b) != 0) std::abort();
    orx_putb64(1, out);
    if (out[7] != 0) std::abort();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("ORX: orx assertion fail"), std::string::npos);
}

TEST(OrxIo, MemoryHandleReadStopsAtTheEnd) {
  // The handle is put together by hand over a block on the stack, so closing it must not free the
  // bytes.
  orx_file* file = _orx_new_orx();
  uint8_t bytes[60];
  for (int i = 0; i < 60; ++i) bytes[i] = static_cast<uint8_t>(i);
  orx_in_memory block{60, bytes};
  file->file_flags = ORX_IN_MEMORY;
  file->stream = &block;
  ASSERT_EQ(orx_seek(file, 10, SEEK_SET), 0);
  uint8_t buf[100] = {};
  orx_set_error(orx_error_no_error);
  // From position 10 only 60 - 10 = 50 bytes remain. A short read delivers those and also sets the
  // error, so a caller must look at the count.
  EXPECT_EQ(orx_read(buf, 1, 100, file), 50u);
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_EQ(buf[0], 10);
  EXPECT_EQ(buf[49], 59);
  EXPECT_EQ(orx_tell(file), 60);
  EXPECT_EQ(orx_read(buf, 1, 1, file), 0u);
  EXPECT_EQ(orx_get_size(file), 60);
  EXPECT_TRUE(orx_close_all_done(file));
}

// A handle written in memory grows its block; a seek past the end leaves
// zeros, as in a file; the same block read back gives the bytes, and a
// handle opened to read it refuses writes.
TEST(OrxIo, MemoryHandleWritesGrowTheBlock) {
  orx_in_memory block{};
  orx_file* out = orx_open_in_memory("m.o", nullptr, &block, true);
  ASSERT_NE(out, nullptr);
  std::string big(1000, 'x');
  ASSERT_EQ(orx_write(big.data(), 1, big.size(), out), big.size());
  ASSERT_EQ(orx_seek(out, 1200, SEEK_SET), 0);
  ASSERT_EQ(orx_write("end", 1, 3, out), 3u);
  ASSERT_EQ(orx_seek(out, 0, SEEK_SET), 0);
  // Overwriting the start must not cut the block down to the new position: the size stays 1200 + 3
  // = 1203.
  ASSERT_EQ(orx_write("AB", 1, 2, out), 2u);
  EXPECT_TRUE(orx_close_all_done(out));
  ASSERT_EQ(block.size, 1203u);
  std::string bytes(reinterpret_cast<char*>(block.buffer), block.size);
  EXPECT_EQ(bytes.substr(0, 3), "ABx");
  EXPECT_EQ(bytes.substr(999, 201), "x" + std::string(200, '\0'));
  EXPECT_EQ(bytes.substr(1200), "end");

  orx_file* in = orx_open_in_memory("m.o", nullptr, &block, false);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(orx_get_size(in), 1203);
  orx_set_error(orx_error_no_error);
  EXPECT_EQ(orx_write("z", 1, 1, in), 0u);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_TRUE(orx_close_all_done(in));
  // The block outlives both handles, and its buffer is left for the caller to release with free.
  std::free(block.buffer);
}

TEST(OrxIo, MemberIsAWindowIntoItsArchive) {
  testlib::TempDir dir;
  std::string data(100, '.');
  data.replace(0, 4, "HEAD");
  data.replace(68, 4, "MEMB");
  testlib::write_file(dir.file("ar"), data);
  orx_file* archive = orx_openr(dir.file("ar").c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  archive->format = orx_archive;
  ASSERT_EQ(orx_seek(archive, 0, SEEK_SET), 0);
  orx_file* member = _orx_new_orx_contained_in(archive);
  member->origin = 68;
  ASSERT_EQ(orx_seek(member, 0, SEEK_SET), 0);
  // The member's seek moves its own position only; the reads name the file
  // offset, origin included.
  EXPECT_EQ(archive->position, 0);
  EXPECT_EQ(orx_tell(member), 0);
  char buf[4];
  ASSERT_EQ(orx_read(buf, 1, 4, member), 4u);
  EXPECT_EQ(std::string(buf, 4), "MEMB");
  EXPECT_EQ(orx_tell(member), 4);
  // The archive still believes it is at 0, but its member moved the stream
  // they share: the archive's absolute seek must reach the stream.
  EXPECT_EQ(archive->position, 0);
  // The stream now stands at 68 + 4 = 72. Were this seek skipped because the recorded position is
  // already 0, the next read would give "....".
  ASSERT_EQ(orx_seek(archive, 0, SEEK_SET), 0);
  ASSERT_EQ(orx_read(buf, 1, 4, archive), 4u);
  EXPECT_EQ(std::string(buf, 4), "HEAD");
  EXPECT_TRUE(orx_close_all_done(member));
  EXPECT_TRUE(orx_close(archive));
}

TEST(OrxIo, SeekAndReadErrors) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("f"), "0123456789");
  orx_file* file = orx_openr(dir.file("f").c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(orx_seek(file, 4, SEEK_SET), 0);
  ASSERT_EQ(orx_seek(file, 2, SEEK_CUR), 0);
  EXPECT_EQ(orx_tell(file), 6);
  // A failed seek must not leave the recorded position at the bad target, or the read below would
  // start from the wrong place.
  EXPECT_NE(orx_seek(file, -20, SEEK_SET), 0);
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_EQ(file->position, 6);  // resynchronised with the stream
  char buf[10];
  orx_set_error(orx_error_no_error);
  EXPECT_EQ(orx_read(buf, 1, 10, file), 4u);
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_EQ(orx_read(buf, SIZE_MAX, 2, file), 0u);  // size × count would wrap
  EXPECT_EQ(orx_get_size(file), 10);
  EXPECT_GT(orx_get_mtime(file), 0);
  EXPECT_TRUE(orx_close(file));
}

TEST(OrxIo, GenericSectionContentsStayInsideTheSection) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("f"), "0123456789");
  orx_file* file = orx_openr(dir.file("f").c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  orx_section sec{};
  sec.filepos = 2;
  sec.raw_size = 4;
  char buf[8] = "xxxxxxx";
  // The section covers file bytes 2 to 5, "2345", and offset plus count may reach 4 but not pass
  // it, so an empty read at 4 succeeds. The file itself is long enough for {0, 5} and {2, 4}; only
  // the section's size refuses them. The last two rows catch a careless sum: INT64_MAX + 1
  // overflows, and 1 + UINT32_MAX is 0 in 32 bits.
  const struct {
    orx_file_ptr offset;
    orx_size_type count;
    bool ok;
  } rows[] = {
      {0, 4, true},  {2, 2, true},   {4, 0, true},          {2, 4, false},
      {0, 5, false}, {-1, 1, false}, {INT64_MAX, 1, false}, {1, UINT32_MAX, false},
  };
  for (const auto& row : rows) {
    // Copies the terminating null too, which the string comparison below relies on.
    std::memcpy(buf, "xxxxxxx", 8);
    EXPECT_EQ(_orx_generic_get_section_contents(file, &sec, buf, row.offset, row.count), row.ok)
        << row.offset << "+" << row.count;
    if (!row.ok) {
      EXPECT_STREQ(buf, "xxxxxxx");  // nothing read
    }
  }
  // Section offset 1 is file offset 2 + 1 = 3.
  ASSERT_TRUE(_orx_generic_get_section_contents(file, &sec, buf, 1, 3));
  EXPECT_EQ(std::string(buf, 3), "345");
  EXPECT_TRUE(orx_close(file));
}

// The logarithm rounds up: 4096 is 2^12 and gives 12, while 4097 needs 13. Zero has no logarithm
// and gives 0, as 1 does.
TEST(OrxIo, LogTwoAndLocalLabels) {
  const struct {
    orx_vma x;
    unsigned n;
  } rows[] = {{0, 0}, {1, 0},     {2, 1},     {3, 2},           {4, 2},
              {5, 3}, {4096, 12}, {4097, 13}, {0x80000000u, 31}};
  for (const auto& r : rows) EXPECT_EQ(orx_log2(r.x), r.n) << r.x;

  orx_file f{};
  f.file_target = &srec_vec;
  EXPECT_TRUE(orx_generic_is_local_label_name(&f, ".L1"));
  EXPECT_FALSE(orx_generic_is_local_label_name(&f, "L1"));
  // A copy, so the shared target vector keeps its own leading character. With '_' as that
  // character the local prefix is "L" instead of ".L", and each name's answer flips.
  orx_target underscored = srec_vec;
  underscored.symbol_leading_char = '_';
  f.file_target = &underscored;
  EXPECT_TRUE(orx_generic_is_local_label_name(&f, "L1"));
  EXPECT_FALSE(orx_generic_is_local_label_name(&f, ".L1"));
}
