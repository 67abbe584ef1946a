// The utilities' shared helpers: report lines, target lists, member lines,
// mode letters, temporary names, address arguments and the version banner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "orx/archive.h"
#include "orx/orx.h"
#include "praxen/utils.h"
#include "support/alloc.h"
#include "tests/testlib/testlib.h"

namespace {

// The constructor sets a global and no destructor puts it back, so the prefix outlives the object.
// Each test that expects "prog: " builds one before starting its child.
struct Named {
  Named() { program_name = "prog"; }
};

TEST(UtilsReports, NonfatalWithAndWithoutSubject) {
  Named n;
  auto r = testlib::run_in_child([] {
    // The report takes its text from the last error set, so each call needs its own error first. A
    // null subject drops the "subject: " part but keeps the program name.
    orx_set_error(orx_error_file_ambiguously_recognized);
    orx_nonfatal(nullptr);
    orx_set_error(orx_error_wrong_format);
    orx_nonfatal("x.o");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "prog: File format is ambiguous\nprog: x.o: File in wrong format\n");
}

TEST(UtilsReports, FatalEndsThroughTheExitRoutine) {
  Named n;
  auto r = testlib::run_in_child([] {
    // The handler writes to stderr, the same stream as the message, so the captured text also
    // proves the order: message first, clean-ups after.
    support::xatexit([] { std::fputs("cleanup\n", stderr); });
    orx_set_error(orx_error_no_symbols);
    orx_fatal("y.o");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: y.o: No symbols\ncleanup\n");
  r = testlib::run_in_child([] { fatal("%s has %d", "z", 3); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: z has 3\n");
}

TEST(UtilsReports, TargetAndFormatLists) {
  Named n;
  auto r = testlib::run_in_child([] {
    // The first argument picks the heading: null gives a capitalised one, and a name is put in
    // front of a lower-case one. The matching formats go to stderr instead, and their array ends
    // at the null entry.
    list_supported_targets(nullptr, stdout);
    list_supported_targets("tulk", stdout);
    const char* names[] = {"elf32-vastro", "srec", nullptr};
    list_matching_formats(names);
  });
  EXPECT_EQ(r.out,
            "Supported targets: elf32-vastro srec symbolsrec tekhex binary ihex\n"
            "tulk: supported targets: elf32-vastro srec symbolsrec tekhex binary ihex\n");
  EXPECT_EQ(r.err, "prog: Matching formats: elf32-vastro srec\n");
}

TEST(UtilsReports, DefaultTargetIsTheVastroVector) {
  set_default_orx_target();
  EXPECT_EQ(orx_default_vector[0], &orx_elf32_vastro_vec);
}

TEST(UtilsModeString, Letters) {
  // The type bits choose the first letter, and both no type and an unknown type give '-'. A
  // special bit takes over the execute place, in lower case if execute is set too: 04755 gives
  // "rws", while 04644 has no owner execute and gives "rwS".
  struct Row {
    unsigned long mode;
    const char* text;
    // clang-format off
  } rows[] = {
      {0100755, "-rwxr-xr-x"}, {04755, "-rwsr-xr-x"},  {04644, "-rwSr--r--"},
      {041777, "drwxrwxrwt"},  {01776, "-rwxrwxrwT"},  {02750, "-rwxr-s---"},
      {02740, "-rwxr-S---"},   {0120777, "lrwxrwxrwx"}, {060600, "brw-------"},
      {020000, "c---------"},  {0140000, "s---------"}, {010000, "p---------"},
      {0170000, "----------"},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Ten letters and one guard byte. No terminator is written, so the text is compared by length
    // and the '#' must survive.
    char buf[11];
    std::memset(buf, '#', sizeof buf);
    mode_string(row.mode, buf);
    EXPECT_EQ(std::string(buf, 10), row.text) << std::oct << row.mode;
    EXPECT_EQ(buf[10], '#') << "wrote past the ten letters";
  }
}

// Checks that a made name is dir + "st" + six characters and that it exists
// on disk with the given type and permissions.
void expect_made(const char* made, const std::string& dir, bool directory, unsigned perms) {
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_NE(made, nullptr);
  std::string name(made);
  ASSERT_EQ(name.size(), dir.size() + 8) << name;
  EXPECT_EQ(name.substr(0, dir.size() + 2), dir + "st");
  // The random letters may themselves include an X; only the template as a
  // whole must be gone.
  EXPECT_NE(name.substr(dir.size()), "stXXXXXX") << name;
  struct stat st;
  ASSERT_EQ(stat(made, &st), 0) << name;
  EXPECT_EQ(S_ISDIR(st.st_mode), directory);
  EXPECT_EQ(st.st_mode & 0777, perms);
}

TEST(UtilsTempname, MadeBesideTheFileAndTakenOnDisk) {
  testlib::TempDir dir;
  std::filesystem::create_directory(dir.path() / "lib");
  std::string lib = dir.file("lib") + "/";
  char* a = make_tempname((lib + "x.a").c_str());
  expect_made(a, lib, false, 0600);
  // Starts out invalid, so a value of zero or more shows that the call stored an open descriptor.
  int fd = -1;
  char* b = make_tempname((lib + "x.a").c_str(), &fd);
  expect_made(b, lib, false, 0600);
  EXPECT_GE(fd, 0);
  // The first file is still on disk when the second is made, so the names must differ.
  EXPECT_STRNE(a, b);
  char* d = make_tempdir((lib + "x.a").c_str());
  expect_made(d, lib, true, 0700);
  std::free(a);
  std::free(b);
  std::free(d);

  // The working directory belongs to the whole process, so it is changed in a child. The exit
  // codes 2, 3 and 4 tell which step failed.
  auto r = testlib::run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) std::exit(2);
    char* here = make_tempname("x.a");
    if (here == nullptr || std::strlen(here) != 8 || std::strncmp(here, "st", 2) != 0) std::exit(3);
    if (make_tempname("missing-dir/x.a") != nullptr) std::exit(4);
  });
  EXPECT_EQ(r.status, 0);
}

TEST(UtilsParseVma, Numbers) {
  // The prefix sets the base, so "010" is octal 8. Minus one wraps to the largest 32-bit value,
  // but "-4294967296" has a magnitude that does not fit and is clamped there instead of wrapping
  // to 0.
  struct Row {
    const char* text;
    orx_vma value;
    // clang-format off
  } rows[] = {
      {"0x10", 16},         {"", 0},
      {"010", 8},           {"4294967295", 0xffffffffu},
      {"0x100000000", 0xffffffffu},  // too large for a 32-bit long: the largest value
      {"-1", 0xffffffffu},  {"-4294967296", 0xffffffffu},
      {" 12", 12},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_EQ(parse_vma(row.text, "--opt"), row.value) << row.text;
}

TEST(UtilsParseVma, TrailingTextEndsWithoutCleanups) {
  Named n;
  auto r = testlib::run_in_child([] {
    // Registered only to show that it does not run: the expected text has no "cleanup", unlike
    // after orx_fatal.
    support::xatexit([] { std::fputs("cleanup\n", stderr); });
    parse_vma("12z", "--start-address");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: --start-address: bad number: 12z\n");
}

TEST(UtilsVersion, BannerAndStatus) {
  auto r = testlib::run_in_child([] { print_version("tulk"); });
  EXPECT_EQ(r.status, 0);
  // Without a newline, npos + 1 wraps to 0 and the empty text fails the comparison.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Qel tulk 2.9.1\n");
  int lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 3);
}

// A vector that reads archives and takes every member as it is.
const orx_target& archive_vec() {
  // Built once from a copy of srec_vec, which fills the slots not replaced here. Being static, it
  // stays valid for files that keep its address.
  static orx_target vec = [] {
    orx_target t = srec_vec;
    t.vector_name = "test-archive";
    t.check_format[orx_archive] = orx_generic_archive_p;
    t.slurp_armap = orx_slurp_armap;
    t.slurp_extended_name_table = _orx_slurp_extended_name_table;
    t.read_member_header = _orx_generic_read_ar_hdr;
    t.openr_next_archived_file = orx_generic_openr_next_archived_file;
    t.stat_arch_elt = orx_generic_stat_arch_elt;
    return t;
  }();
  return vec;
}

std::string member_header(const char* name, const char* date, const char* mode, size_t size) {
  // The fields take 16+12+6+6+8+10 = 58 bytes and the end mark 2, making 60; the last byte is for
  // snprintf's terminator. A text wider than its field would shift those after it.
  char buf[61];
  std::snprintf(buf, sizeof buf, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name, date, "501", "20", mode,
                size);
  return std::string(buf, 60);
}

TEST(UtilsMemberLine, VerboseAndPlain) {
  testlib::TempDir dir;
  std::string path = dir.file("lib.a");
  // Both bodies have even sizes, 4 and 2, so no padding byte is needed before the next header.
  testlib::write_file(path, std::string("!<arch>\n") +
                                member_header("a.o/", "1371000000", "100644", 4) + "OBJ\n" +
                                member_header("b.o/", "", "644", 2) + "xy");
  auto r = testlib::run_in_child([&] {
    // The expected line holds a local time, so the zone is fixed: 1371000000 is 01:20 on 12 June
    // 2013 in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    orx_file* arch = orx_openr(path.c_str(), "srec");
    // The test vector is not among the supported targets, so the file is opened as "srec" and
    // switched before the format check, which needs the archive readers.
    arch->file_target = &archive_vec();
    if (!orx_check_format(arch, orx_archive)) std::exit(2);
    orx_file* a = orx_openr_next_archived_file(arch, nullptr);
    // Passing a member asks for the one after it. If the first is null so is the second, and one
    // check covers both.
    orx_file* b = a ? orx_openr_next_archived_file(arch, a) : nullptr;
    if (b == nullptr) std::exit(3);
    print_arelt_descr(stdout, a, true);
    print_arelt_descr(stdout, a, false);
    print_arelt_descr(stdout, b, true);  // no date: the stat record cannot be had
    orx_close(arch);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "rw-r--r-- 501/20      4 Jun 12 01:20 2013 a.o\na.o\nb.o\n");
}

}  // namespace
