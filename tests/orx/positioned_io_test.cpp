// Reads and writes of regular files at the handle's own position: the read
// buffer of a stream, the write-behind run, archive members reading through
// their archive's buffers, the cache closing and reopening positioned
// streams, and the stdio path of streams that cannot be read at an offset.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

namespace {

// Bytes that tell their own offset, so a misplaced read shows where it read.
std::string pattern(size_t size, int seed = 0) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xff);
  return data;
}

std::string read_at(orx_file* file, orx_file_ptr offset, size_t length) {
  std::string buf(length, '\0');
  if (orx_seek(file, offset, SEEK_SET) != 0) return "<seek failed>";
  buf.resize(orx_read(buf.data(), 1, length, file));
  return buf;
}

void write_at(orx_file* file, orx_file_ptr offset, const std::string& bytes) {
  ASSERT_EQ(orx_seek(file, offset, SEEK_SET), 0);
  ASSERT_EQ(orx_write(bytes.data(), 1, bytes.size(), file), bytes.size());
}

// A handle that reads and writes one file (a read-write descriptor).
orx_file* open_both(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR);
  return fd < 0 ? nullptr : orx_fdopenr(name.c_str(), nullptr, fd);
}

// Opens as many other inputs as the cache keeps, which closes every stream
// that was open before.
std::vector<orx_file*> open_as_many_as_the_cache_keeps(const testlib::TempDir& dir) {
  std::vector<orx_file*> others;
  for (int i = 0; i < ORX_CACHE_MAX_OPEN; ++i) {
    std::string name = dir.file("o" + std::to_string(i));
    testlib::write_file(name, "x");
    others.push_back(orx_openr(name.c_str(), nullptr));
  }
  return others;
}

constexpr orx_file_ptr kBuf = static_cast<orx_file_ptr>(ORX_READ_BUFFER_SIZE);

}  // namespace

// One handle read in an order that moves the buffer about: the rows run in
// turn, each against the bytes of the file.
TEST(OrxPositionedIo, ReadsInsideAcrossAndPastTheBuffer) {
  testlib::TempDir dir;
  const size_t size = 3 * ORX_READ_BUFFER_SIZE + 100;
  const std::string data = pattern(size);
  testlib::write_file(dir.file("f"), data);
  orx_file* file = orx_openr(dir.file("f").c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->positioned);
  const struct {
    orx_file_ptr offset;
    size_t length;
    size_t got;  // short of length: "File truncated"
  } rows[] = {
      {0, 16, 16},                                             // fills the buffer from 0
      {100, 200, 200},                                         // inside it
      {kBuf - 10, 20, 20},                                     // straddles its end
      {5, 10, 10},                                             // behind the refilled buffer
      {kBuf + 1, ORX_READ_BUFFER_SIZE, ORX_READ_BUFFER_SIZE},  // as large: straight in
      {10, 3 * ORX_READ_BUFFER_SIZE, 3 * ORX_READ_BUFFER_SIZE},
      {static_cast<orx_file_ptr>(size) - 50, 40, 40},
      {static_cast<orx_file_ptr>(size) - 30, 40, 30},  // past the end
      {static_cast<orx_file_ptr>(size) - 30, 2 * ORX_READ_BUFFER_SIZE, 30},
      {static_cast<orx_file_ptr>(size) + 5, 4, 0},
  };
  for (const auto& row : rows) {
    orx_set_error(orx_error_no_error);
    std::string got = read_at(file, row.offset, row.length);
    size_t from = std::min(static_cast<size_t>(row.offset), size);
    EXPECT_EQ(got, data.substr(from, row.got)) << row.offset << "+" << row.length;
    EXPECT_EQ(orx_tell(file), row.offset + static_cast<orx_file_ptr>(row.got));
    EXPECT_EQ(orx_get_error(), row.got < row.length ? orx_error_file_truncated : orx_error_no_error)
        << row.offset << "+" << row.length;
  }
  // Seeks are arithmetic now, and still refuse a place before the start.
  ASSERT_EQ(orx_seek(file, 4, SEEK_SET), 0);
  ASSERT_EQ(orx_seek(file, -3, SEEK_CUR), 0);
  EXPECT_EQ(orx_tell(file), 1);
  EXPECT_NE(orx_seek(file, -2, SEEK_CUR), 0);
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_EQ(orx_tell(file), 1);
  EXPECT_EQ(orx_get_size(file), static_cast<long>(size));
  EXPECT_TRUE(orx_close(file));
}

// Reads see what the handle wrote, whether it is still in the pending run or
// was written over bytes the read buffer already holds.
TEST(OrxPositionedIo, ReadsSeeTheHandlesOwnWrites) {
  testlib::TempDir dir;
  const std::string data = pattern(2 * ORX_READ_BUFFER_SIZE);
  testlib::write_file(dir.file("f"), data);
  orx_file* file = open_both(dir.file("f"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->positioned);
  EXPECT_EQ(read_at(file, 0, 64), data.substr(0, 64));  // buffer holds 0..32K
  write_at(file, 10, "XYZ");
  EXPECT_EQ(read_at(file, 8, 7), data.substr(8, 2) + "XYZ" + data.substr(13, 2));
  write_at(file, kBuf - 2, "pq");  // the end of the refilled buffer
  write_at(file, kBuf, "rs");      // continues the run, past the buffer
  EXPECT_EQ(read_at(file, kBuf - 4, 8),
            data.substr(kBuf - 4, 2) + "pqrs" + data.substr(kBuf + 2, 2));
  // A write past the end grows the file; its size counts it at once.
  write_at(file, 3 * kBuf, "end");
  EXPECT_EQ(orx_get_size(file), 3 * kBuf + 3);
  EXPECT_EQ(read_at(file, 3 * kBuf - 1, 10), std::string(1, '\0') + "end");
  EXPECT_TRUE(orx_close(file));
  std::string expect = data;
  expect.replace(10, 3, "XYZ");
  expect.replace(kBuf - 2, 4, "pqrs");
  expect += std::string(kBuf, '\0') + "end";
  EXPECT_EQ(testlib::read_file(dir.file("f")), expect);
}

// An output written in pieces: runs broken by seeks, a write bigger than the
// buffer, a write over a pending run, holes; all must land where they were
// put, and the cache closing the output in between must lose nothing.
TEST(OrxPositionedIo, WriteBehindRunsLandWhereTheyWerePut) {
  testlib::TempDir dir;
  orx_file* out = orx_openw(dir.file("out").c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->positioned);
  // Longer than a run, and than the most one system write is given.
  const std::string big = pattern((size_t{2} << 20) + ORX_WRITE_BUFFER_SIZE + 10, 3);
  write_at(out, 0, "head");
  ASSERT_EQ(orx_write("more", 1, 4, out), 4u);  // continues the run
  write_at(out, 100, "far");
  write_at(out, 4, "MO");  // over the pending run's own bytes, after a seek
  write_at(out, 200, big);
  EXPECT_EQ(orx_tell(out), 200 + static_cast<orx_file_ptr>(big.size()));
  write_at(out, 150, "mid");
  // The cache closes the output to make room; its run must be out.
  std::vector<orx_file*> others = open_as_many_as_the_cache_keeps(dir);
  EXPECT_EQ(out->stream, nullptr);
  EXPECT_EQ(out->io, nullptr);
  write_at(out, 8, "tail");  // reopened with "r+", at the kept position
  for (orx_file* f : others) EXPECT_TRUE(orx_close(f));
  EXPECT_TRUE(orx_close_all_done(out));

  std::string expect(200, '\0');
  expect.replace(0, 12, "headMOretail");
  expect.replace(100, 3, "far");
  expect.replace(150, 3, "mid");
  expect += big;
  EXPECT_EQ(testlib::read_file(dir.file("out")), expect);
}

// Writes in many places, continuing one another or not, small and large,
// overlapping pending runs and with reads between them: the file ends as the
// writes in their order make it.
TEST(OrxPositionedIo, WriteBehindRunsKeepTheOrderOfWrites) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("out"), "");
  orx_file* out = open_both(dir.file("out"));
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->positioned);
  std::string model;
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % bound;
  };
  orx_file_ptr at = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint64_t kind = next(10);
    if (kind < 4)
      at = static_cast<orx_file_ptr>(next(4) * 20000 + next(200));  // somewhere else
    else if (kind < 5)
      at = static_cast<orx_file_ptr>(next(model.size() + 1));  // over earlier bytes
    // otherwise it continues the last write
    const size_t length = next(50) == 0 ? ORX_WRITE_BUFFER_SIZE + next(1000) : 1 + next(3000);
    const std::string bytes = pattern(length, i);
    write_at(out, at, bytes);
    if (model.size() < at + length) model.resize(at + length, '\0');
    model.replace(at, length, bytes);
    if (next(10) == 0) {  // a read sees every pending run
      const orx_file_ptr from = static_cast<orx_file_ptr>(next(model.size()));
      ASSERT_EQ(read_at(out, from, 100), model.substr(from, 100)) << "write " << i;
    }
    at += static_cast<orx_file_ptr>(length);
  }
  EXPECT_TRUE(orx_close(out));
  EXPECT_TRUE(testlib::read_file(dir.file("out")) == model);
}

// Members keep their own positions and read through their archive's one
// buffer; the archive's own reads are not disturbed by theirs, and a member
// whose archive the cache closed goes on where it was.
TEST(OrxPositionedIo, MembersReadThroughTheirArchivesBuffer) {
  testlib::TempDir dir;
  const std::string data = pattern(3000);
  testlib::write_file(dir.file("ar"), data);
  orx_file* archive = orx_openr(dir.file("ar").c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  archive->format = orx_archive;
  orx_file* a = _orx_new_orx_contained_in(archive);
  orx_file* b = _orx_new_orx_contained_in(archive);
  a->origin = 68;
  b->origin = 1000;
  EXPECT_EQ(read_at(a, 0, 10), data.substr(68, 10));
  EXPECT_EQ(read_at(b, 0, 10), data.substr(1000, 10));
  char buf[10];
  ASSERT_EQ(orx_read(buf, 1, 10, a), 10u);  // no seek: a goes on from 10
  EXPECT_EQ(std::string(buf, 10), data.substr(78, 10));
  EXPECT_EQ(orx_tell(a), 20);
  EXPECT_EQ(orx_tell(b), 10);
  EXPECT_EQ(a->io, nullptr);
  EXPECT_EQ(archive->io->read_start, 0);  // one fill took the small archive whole
  ASSERT_EQ(orx_read(buf, 1, 4, archive), 4u);
  EXPECT_EQ(std::string(buf, 4), data.substr(0, 4));

  std::vector<orx_file*> others = open_as_many_as_the_cache_keeps(dir);
  ASSERT_EQ(archive->stream, nullptr);
  ASSERT_EQ(orx_read(buf, 1, 10, b), 10u);
  EXPECT_EQ(std::string(buf, 10), data.substr(1010, 10));
  EXPECT_EQ(orx_get_size(b), 3000);  // the archive's file, as before
  for (orx_file* f : others) EXPECT_TRUE(orx_close(f));
  EXPECT_TRUE(orx_close_all_done(a));
  EXPECT_TRUE(orx_close_all_done(b));
  EXPECT_TRUE(orx_close(archive));
}

// More inputs than the cache keeps, each larger than a read buffer, read in
// turn: every reopen goes on at the kept position, and no more buffers exist
// than streams are open.
TEST(OrxPositionedIo, InputsBeyondTheCacheReadInTurn) {
  testlib::TempDir dir;
  const int count = ORX_CACHE_MAX_OPEN + 3;
  const size_t size = ORX_READ_BUFFER_SIZE + 5000;
  std::vector<std::string> data;
  std::vector<orx_file*> h;
  for (int i = 0; i < count; ++i) {
    data.push_back(pattern(size, i));
    std::string name = dir.file("in" + std::to_string(i));
    testlib::write_file(name, data.back());
    h.push_back(orx_openr(name.c_str(), nullptr));
    ASSERT_NE(h.back(), nullptr);
  }
  const size_t chunk = 7001;
  for (size_t done = 0; done < size; done += chunk) {
    for (int i = 0; i < count; ++i) {
      std::string buf(chunk, '\0');
      buf.resize(orx_read(buf.data(), 1, chunk, h[i]));
      ASSERT_EQ(buf, data[i].substr(done, chunk)) << "file " << i << " at " << done;
      int buffers = 0;
      for (orx_file* f : h) buffers += f->io != nullptr;
      ASSERT_LE(buffers, ORX_CACHE_MAX_OPEN);
    }
  }
  for (int i = 0; i < count; ++i) EXPECT_EQ(orx_tell(h[i]), static_cast<orx_file_ptr>(size));
  EXPECT_EQ(open_files, ORX_CACHE_MAX_OPEN);
  for (orx_file* f : h) EXPECT_TRUE(orx_close(f));
}

// A pipe cannot be read at an offset: it goes through stdio as before.
TEST(OrxPositionedIo, PipeStreamsKeepTheStdioPath) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string data = pattern(5000);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fds[1]);
  orx_file* file = orx_openstreamr("pipe", nullptr, fdopen(fds[0], "r"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->positioned);
  EXPECT_EQ(file->io, nullptr);
  std::string head(100, '\0');
  ASSERT_EQ(orx_read(head.data(), 1, 100, file), 100u);
  EXPECT_EQ(head, data.substr(0, 100));
  ASSERT_EQ(orx_seek(file, 0, SEEK_CUR), 0);
  std::string rest(10000, '\0');
  orx_set_error(orx_error_no_error);
  rest.resize(orx_read(rest.data(), 1, rest.size(), file));
  EXPECT_EQ(rest, data.substr(100));
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_EQ(file->position, 5000);
  EXPECT_TRUE(orx_close(file));
}

// Writes the file refuses: one too big for the buffer fails at once, a
// pending run that cannot be written fails the close (also when a later write
// sent it out), with the system's text for a full device; a write on a handle
// opened to read fails at once.
TEST(OrxPositionedIo, RefusedWritesAreReported) {
  auto r = testlib::run_in_child([] {
    testlib::TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
    orx_file* out = orx_openw(dir.file("out").c_str(), nullptr);
    const std::string big(ORX_WRITE_BUFFER_SIZE, 'b');
    orx_set_error(orx_error_no_error);
    if (orx_write(big.data(), 1, big.size(), out) == big.size()) std::abort();
    if (orx_get_error() != orx_error_system_call) std::abort();
    std::fprintf(stderr, "write: %s\n", orx_errmsg(orx_get_error()));
    if (orx_seek(out, 8000, SEEK_SET) != 0) std::abort();
    if (orx_write("late", 1, 4, out) != 4) std::abort();  // held back
    if (orx_cache_close(out)) std::abort();
    std::fprintf(stderr, "close: %s\n", orx_errmsg(orx_get_error()));
    // A run lost when a later write sends it out still fails the close, even
    // when the writer did not look at what the later write returned.
    orx_file* out2 = orx_openw(dir.file("out2").c_str(), nullptr);
    if (orx_seek(out2, 8000, SEEK_SET) != 0 || orx_write("late", 1, 4, out2) != 4) std::abort();
    // Runs in as many other places: the last sends "late" out, which the file refuses.
    for (unsigned k = 1; k <= ORX_WRITE_RUNS; ++k) {
      if (orx_seek(out2, 100 * k, SEEK_SET) != 0) std::abort();
      orx_write_bigendian_4byte_int(out2, 1);
    }
    if (orx_cache_close(out2)) std::abort();
    testlib::write_file(dir.file("in"), "abc");
    orx_file* in = orx_openr(dir.file("in").c_str(), nullptr);
    if (orx_write("z", 1, 1, in) != 0 || orx_get_error() != orx_error_system_call) std::abort();
    if (!orx_close(in)) std::abort();
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "write: " + std::string(strerror(ENOSPC)) +
                       "\nclose: " + std::string(strerror(EFBIG)) + "\n");
}
