// Opening and closing handles, their pools, and the open-file cache of at
// most ten streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orx/orx.h"
#include "tests/orx/test_vectors.h"
#include "tests/testlib/testlib.h"

namespace {

// Drives the orx open, read, write and close calls on real files in a temporary directory, and
// judges them by the handles' own fields, the bytes that end up on disk and the shared globals
// open_files and orx_last_cache. Since those globals outlive a test, a handle left open in one
// would upset the counts in the next, so several tests end by checking that the count is back to
// zero. The read helper trims its buffer to the count orx_read returned, so a short read fails a
// string comparison instead of passing with padding.
std::string read_some(orx_file* file, size_t n) {
  std::string buf(n, '\0');
  buf.resize(orx_read(buf.data(), 1, n, file));
  return buf;
}

// Eleven files whose bytes tell which file and offset they came from.
std::vector<std::string> make_inputs(const testlib::TempDir& dir, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = dir.file("in" + std::to_string(i));
    std::string data;
    // The alphabet is rotated by the file's index: file 1 starts "bc", file 10 starts "k", and its
    // byte at offset 16 wraps round to "a".
    for (int k = 0; k < 26; ++k) data += static_cast<char>('a' + (i + k) % 26);
    testlib::write_file(name, data);
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(OrxCache, ElevenHandlesCloseTheLeastRecentlyUsedAndReopenIt) {
  testlib::TempDir dir;
  auto names = make_inputs(dir, 11);
  ASSERT_EQ(open_files, 0);
  std::vector<orx_file*> h;
  h.push_back(orx_openr(names[0].c_str(), nullptr));
  // Moves the position off zero, so a later reopen that forgot the offset would return "abc"
  // instead of "fgh".
  EXPECT_EQ(read_some(h[0], 5), "abcde");
  for (int i = 1; i < 10; ++i) h.push_back(orx_openr(names[i].c_str(), nullptr));
  EXPECT_EQ(open_files, 10);
  EXPECT_EQ(orx_last_cache, h[9]);
  // The list is a ring: one step back from the newest entry reaches the oldest, which is the next
  // to be closed.
  EXPECT_EQ(orx_last_cache->cache_prev, h[0]);  // least recently used

  // The eleventh open finds ten streams in use, so h[0] gives up its stream while its handle and
  // saved offset of 5 stay valid.
  h.push_back(orx_openr(names[10].c_str(), nullptr));
  EXPECT_EQ(open_files, 10);
  EXPECT_EQ(h[0]->stream, nullptr);
  EXPECT_EQ(h[0]->position, 5);
  EXPECT_EQ(orx_last_cache, h[10]);

  // Reading again reopens the file where it was; h[1] is now the oldest.
  EXPECT_EQ(read_some(h[0], 3), "fgh");
  // A read counts as use and moves the handle to the front, not just an open.
  EXPECT_EQ(orx_last_cache, h[0]);
  EXPECT_EQ(h[1]->stream, nullptr);
  // This handle lost its stream before anything was read from it, so it resumes at offset 0 of
  // file 1.
  EXPECT_EQ(read_some(h[1], 2), "bc");
  EXPECT_EQ(orx_tell(h[1]), 2);
  EXPECT_EQ(open_files, 10);

  // With eleven handles and ten streams, one handle has no stream here, and closing it must still
  // succeed.
  for (orx_file* f : h) EXPECT_TRUE(orx_close(f));
  EXPECT_EQ(open_files, 0);
  EXPECT_EQ(orx_last_cache, nullptr);
}

TEST(OrxCache, StreamsTheCallerOpenedAreNeverClosed) {
  testlib::TempDir dir;
  auto names = make_inputs(dir, 11);
  std::vector<orx_file*> h;
  for (int i = 0; i < 10; ++i) {
    FILE* stream = std::fopen(names[i].c_str(), "r");
    h.push_back(orx_openstreamr(names[i].c_str(), nullptr, stream));
    ASSERT_NE(h.back(), nullptr);
    EXPECT_FALSE(h.back()->cacheable);
  }
  h.push_back(orx_openr(names[10].c_str(), nullptr));
  // Streams supplied by the caller count towards the total but can't be closed to make room, so
  // the total may pass ten.
  EXPECT_EQ(open_files, 11);
  for (orx_file* f : h) EXPECT_NE(f->stream, nullptr);
  // With the cacheable handle in the ring, a twelfth open closes that one.
  orx_file* twelfth = orx_openr(names[0].c_str(), nullptr);
  EXPECT_EQ(h[10]->stream, nullptr);
  // The evicted handle was opened by name, so it can be reopened, here at offset 0 of file 10.
  EXPECT_EQ(read_some(h[10], 1), "k");
  orx_close(twelfth);
  for (orx_file* f : h) orx_close(f);
  EXPECT_EQ(open_files, 0);
}

TEST(OrxCache, OutputReopensWithoutLosingWhatWasWritten) {
  testlib::TempDir dir;
  auto names = make_inputs(dir, 10);
  orx_file* out = orx_openw(dir.file("out").c_str(), "srec");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(orx_write("abc", 1, 3, out), 3u);
  std::vector<orx_file*> h;
  for (int i = 0; i < 10; ++i) h.push_back(orx_openr(names[i].c_str(), nullptr));
  EXPECT_EQ(out->stream, nullptr);
  // The reopen must neither truncate the file nor start again at offset 0; either would lose the
  // "abc" written earlier.
  EXPECT_EQ(orx_write("def", 1, 3, out), 3u);
  // No format was set on this output, so it is ended with the call that doesn't try to write one.
  EXPECT_TRUE(orx_close_all_done(out));
  EXPECT_EQ(testlib::read_file(dir.file("out")), "abcdef");
  for (orx_file* f : h) orx_close(f);
}

TEST(OrxHandles, OpenFailures) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("x"), "x");
  EXPECT_EQ(orx_openr(dir.file("x").c_str(), "nonesuch"), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_target);
  EXPECT_EQ(orx_openw(dir.file("y").c_str(), "nonesuch"), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_target);
  EXPECT_EQ(orx_openr(dir.file("missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_system_call);
  EXPECT_STREQ(orx_errmsg(orx_get_error()), std::strerror(ENOENT));
  // A failed open must not leave a stream counted.
  EXPECT_EQ(open_files, 0);
}

TEST(OrxHandles, NameIsKeptInThePool) {
  testlib::TempDir dir;
  std::string name = dir.file("x");
  testlib::write_file(name, "x");
  // The temporary string dies at the end of this statement, so the name check below passes
  // reliably only if the handle holds its own copy.
  orx_file* file = orx_openr(std::string(name).c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->filename), name);
  EXPECT_EQ(file->direction, orx_direction_read);
  EXPECT_TRUE(file->cacheable);
  EXPECT_TRUE(file->target_defaulted);
  EXPECT_EQ(file->format, orx_unknown);
  EXPECT_STREQ(file->arch_info->printable_name, "unknown");
  EXPECT_TRUE(orx_close(file));
}

TEST(OrxHandles, OutputReplacesTheOldFileAndGetsExecuteBits) {
  testlib::TempDir dir;
  std::string out = dir.file("out"), link = dir.file("link");
  testlib::write_file(out, "old");
  // A second name for the same inode shows whether the output was rewritten in place or put in a
  // new file.
  ASSERT_EQ(::link(out.c_str(), link.c_str()), 0);
  // Fixes the mask so the expected mode is exact: 0777 without 022 is 0755. The mask belongs to
  // the whole process, so it is restored below.
  mode_t old_mask = umask(022);
  orx_file* file = orx_openw(out.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  // A format has to be set before orx_close will accept an output, and setting one needs a target
  // that supports it.
  file->file_target = &orx_test::test_a_vec;
  ASSERT_TRUE(orx_set_format(file, orx_object));
  EXPECT_EQ(orx_write("new", 1, 3, file), 3u);
  EXPECT_TRUE(orx_close(file));
  umask(old_mask);
  EXPECT_EQ(testlib::read_file(out), "new");
  EXPECT_EQ(testlib::read_file(link), "old");  // the hard link was not written through
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);  // inputs keep their permissions
}

TEST(OrxHandles, CloseOfAnUnformattedOutputFails) {
  testlib::TempDir dir;
  orx_file* file = orx_openw(dir.file("out").c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  // Clears any earlier error, so the code checked below must come from this close.
  orx_set_error(orx_error_no_error);
  EXPECT_FALSE(orx_close(file));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  // The handle is still whole; ending it without writing works.
  EXPECT_TRUE(orx_close_all_done(file));
  EXPECT_EQ(open_files, 0);
}

TEST(OrxHandles, DescriptorAccessModes) {
  testlib::TempDir dir;
  std::string name = dir.file("f");
  testlib::write_file(name, "data");
  const struct {
    int flags;
    orx_direction direction;
  } rows[] = {
      {O_RDONLY, orx_direction_read},
      {O_WRONLY, orx_direction_write},
      {O_RDWR, orx_direction_both},
  };
  for (const auto& row : rows) {
    int fd = open(name.c_str(), row.flags);
    ASSERT_GE(fd, 0);
    // The direction comes from the descriptor's access mode, even though the call is the one named
    // for reading.
    orx_file* file = orx_fdopenr(name.c_str(), nullptr, fd);
    ASSERT_NE(file, nullptr) << row.flags;
    EXPECT_EQ(file->direction, row.direction);
    EXPECT_TRUE(file->created);
    EXPECT_FALSE(file->cacheable);
    // The test doesn't close the descriptor itself; that is left to the handle.
    EXPECT_TRUE(orx_close_all_done(file));
  }
  EXPECT_EQ(testlib::read_file(name), "data");  // no mode truncates
  EXPECT_EQ(orx_fdopenr(name.c_str(), nullptr, -1), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_system_call);
}

TEST(OrxHandles, CreateTakesTheTemplatesTarget) {
  // A zeroed handle on the stack is enough as a template; it is never opened or closed.
  orx_file templ{};
  templ.file_target = &orx_test::test_a_vec;
  orx_file* file = orx_create("made", &templ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_target, &orx_test::test_a_vec);
  EXPECT_EQ(file->format, orx_object);
  EXPECT_EQ(file->direction, orx_direction_none);
  EXPECT_TRUE(orx_close(file));
  orx_file* bare = orx_create("bare", nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->file_target, nullptr);
  EXPECT_EQ(bare->format, orx_unknown);
  EXPECT_TRUE(orx_close_all_done(bare));
}

TEST(OrxHandles, PoolBlocks) {
  orx_file* file = _orx_new_orx();
  ASSERT_NE(file, nullptr);
  auto* first = static_cast<uint8_t*>(orx_alloc(file, 16));
  // Fills the block with a nonzero pattern, so the later checks can tell cleared bytes from
  // untouched ones.
  std::memset(first, 0xff, 16);
  orx_release(file, first);
  auto* cleared = static_cast<uint8_t*>(orx_zalloc(file, 3));
  EXPECT_EQ(cleared, first);  // released back to the same block
  EXPECT_EQ(cleared[0] | cleared[1] | cleared[2], 0);
  EXPECT_EQ(cleared[3], 0xff);  // only the requested bytes are cleared
  // A request for zero bytes still returns the next free place, which makes it a probe for how far
  // the previous block reached.
  auto* next = static_cast<uint8_t*>(orx_alloc(file, 0));
  EXPECT_EQ(next - cleared, 8);  // 3 bytes take an 8-byte block
  auto* member = _orx_new_orx_contained_in(file);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->archive, file);
  EXPECT_EQ(member->direction, orx_direction_read);
  EXPECT_TRUE(orx_close_all_done(member));
  EXPECT_TRUE(orx_close_all_done(file));
}

TEST(OrxHandles, MemberClosedBeforeItsArchiveIsFreedOnce) {
  testlib::TempDir dir;
  std::string header = "a.o/            0           0     0     644     4         `\n";
  ASSERT_EQ(header.size(), 60u);
  testlib::write_file(dir.file("lib.a"), "!<arch>\n" + header + "abcd" + header + "efgh");
  // Runs both orders: a member closed before its archive, and members left for the archive's close
  // to free.
  for (bool close_member_first : {true, false}) {
    orx_file* arch = orx_openr(dir.file("lib.a").c_str(), nullptr);
    ASSERT_NE(arch, nullptr);
    ASSERT_TRUE(orx_check_format(arch, orx_archive)) << orx_errmsg(orx_get_error());
    orx_file* first = orx_openr_next_archived_file(arch, nullptr);
    ASSERT_NE(first, nullptr);
    orx_file* second = orx_openr_next_archived_file(arch, first);
    ASSERT_NE(second, nullptr);
    // The origin is where the member's data begins: 8 bytes of magic, a 60-byte header, 4 bytes of
    // data and a second 60-byte header make 132.
    EXPECT_EQ(second->origin, 8 + 60 + 4 + 60);
    EXPECT_EQ(read_some(second, 4), "efgh");
    if (close_member_first) {
      EXPECT_TRUE(orx_close(first));
      // Opening the same place again makes a fresh member, not the freed one.
      orx_file* again = orx_openr_next_archived_file(arch, nullptr);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(read_some(again, 4), "abcd");
    }
    EXPECT_TRUE(orx_close(arch));  // frees the members still cached
  }
  EXPECT_EQ(open_files, 0);
}
