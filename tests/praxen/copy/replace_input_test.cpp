// Putting a finished copy in the place of its input: rename with the old mode
// and owner back, writing through links, and the reports of each failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "praxen/copy/replace-input.h"
#include "praxen/utils.h"
#include "tests/testlib/testlib.h"

namespace {

using testlib::read_file;
using testlib::run_in_child;
using testlib::TempDir;
using testlib::write_file;

// Puts a new file in the place of an old one with smart_rename, or copies dates with set_times,
// and checks the contents, mode and links left on disk and the exact text of the failures. Calls
// whose messages matter run in a child, and the parent then looks at the files in the shared
// temporary directory. Each test makes a Named first, because smart_rename's messages begin with
// program_name.
struct Named {
  Named() { program_name = "prog"; }
};

// The mask keeps the set-id and sticky bits besides the nine permission bits. A file that cannot
// be examined gives 0, which does not match the mode expected below.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SmartRename, RenameBringsBackTheModeWithTheSetIdBits) {
  Named n;
  TempDir dir;
  std::string to = dir.file("a.o"), from = dir.file("stXXXXXX");
  write_file(to, "old");
  ASSERT_EQ(chmod(to.c_str(), 04750), 0);
  write_file(from, "new");
  auto r = run_in_child([&] { std::exit(smart_rename(from.c_str(), to.c_str()) == 0 ? 0 : 3); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(to), "new");
  // A change of owner can clear the set-id bits, so the mode has to be put back after the owner
  // for 04750 to survive.
  EXPECT_EQ(mode_of(to), 04750u);
  EXPECT_NE(access(from.c_str(), F_OK), 0);
}

TEST(SmartRename, LinksAreWrittenThroughAndSurvive) {
  Named n;
  TempDir dir;
  std::string target = dir.file("a.o"), link = dir.file("link.o"), hard = dir.file("hard.o");
  write_file(target, "old contents");
  ASSERT_EQ(symlink("a.o", link.c_str()), 0);
  ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
  // A plain rename would replace link.o itself, or cut hard.o off from a.o. Reading a.o and hard.o
  // after each round shows that the bytes went into the file they share.
  for (const std::string& to : {link, hard}) {
    std::string from = dir.file("st" + std::to_string(to.size()));
    write_file(from, "new via " + to);
    EXPECT_EQ(smart_rename(from.c_str(), to.c_str()), 0) << to;
    EXPECT_NE(access(from.c_str(), F_OK), 0) << to;
    EXPECT_EQ(read_file(target), "new via " + to);
    EXPECT_EQ(read_file(hard), "new via " + to);
  }
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(SmartRename, FailuresAreReportedAndKeepTheOnlyCopy) {
  Named n;
  TempDir dir;
  std::string from = dir.file("stnew"), file = dir.file("a.o"), sub = dir.file("sub");
  write_file(from, "new");
  write_file(file, "old");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);

  // The first and third rows share one source file, so the first must leave it in place for the
  // third to work.
  struct Row {
    const char* what;
    std::string from, to;
    std::string err;
    bool from_stays;
  } rows[] = {
      {"missing target: silent", from, dir.file("gone.o"), "", true},
      {"rename fails", dir.file("stgone"), file,
       "prog: " + file + ": rename: No such file or directory\n", false},
      // A directory has several links, so the bytes would be copied into it.
      {"copy in place fails", from, sub,
       "prog: " + sub + ": simple_copy: Is a directory\nprog: the stripped copy is kept in " +
           from + "\n",
       true},
  };
  for (const Row& row : rows) {
    auto r = run_in_child(
        [&] { std::exit(smart_rename(row.from.c_str(), row.to.c_str()) == -1 ? 0 : 3); });
    EXPECT_EQ(r.status, 0) << row.what;
    EXPECT_EQ(r.err, row.err) << row.what;
    EXPECT_EQ(access(row.from.c_str(), F_OK) == 0, row.from_stays) << row.what;
  }
  EXPECT_EQ(read_file(file), "old");
}

TEST(SetTimes, CopiesTheDatesAndReportsAFailure) {
  Named n;
  TempDir dir;
  std::string path = dir.file("a.o");
  write_file(path, "x");
  struct stat st {};
  // The two dates differ from each other and from the present, so swapped or untouched times would
  // show.
  st.st_atime = 1000000000;
  st.st_mtime = 981173106;
  set_times(path.c_str(), &st);
  struct stat now;
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  EXPECT_EQ(now.st_atime, 1000000000);
  EXPECT_EQ(now.st_mtime, 981173106);

  std::string missing = dir.file("missing.o");
  auto r = run_in_child([&] { set_times(missing.c_str(), &st); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, missing + ": can not set time: No such file or directory\n");
}

}  // namespace
