// Input file search over a temporary directory tree, with the names tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinklex.h"
#include "vink/vinkmsg.h"

using namespace vink;
namespace {

// Checks which paths the linker tries for libraries, input files and scripts, and in what order. A
// Tree creates two directories, x and y, holding just a few files, and start makes them the
// library path with tracing on, so that each attempt is printed. The search runs in a child
// process, because a failed open ends the program, and clean replaces the temporary path in its
// output before the comparison. The Tree must live until the child is done, since its files are
// what is searched.
struct Tree {
  testlib::TempDir dir;
  // Members are initialized in the order they are declared, so dir has to stay above x and y,
  // which are built from it.
  std::string x = dir.file("x"), y = dir.file("y");
  Tree() {
    std::filesystem::create_directories(x + "/a/b");
    std::filesystem::create_directories(y + "/a/b");
    std::filesystem::create_directories(y + "/sub");
    testlib::write_file(y + "/a/libc.a", "!<arch>\n");
    testlib::write_file(x + "/libmppc.a", "!<arch>\n");
    testlib::write_file(y + "/sub/x.o", "obj");
    testlib::write_file(y + "/prog.script", "x = 1;");
  }
  // The run's output with the temporary directory shown as "T".
  std::string clean(std::string s) const {
    std::string root = dir.path().string();
    // Each pass replaces one occurrence. The loop ends because "T" does not contain the root path.
    for (size_t p; (p = s.find(root)) != std::string::npos;) s.replace(p, root.size(), "T");
    return s;
  }
};

// The settings follow the reset so that it cannot undo them. x is added before y, and the expected
// attempts depend on that order.
void start(const Tree& t) {
  orx_init();
  vinktest::reset();
  program_name = "vink";
  trace_file_tries = true;
  vinkfile_add_library_path(buystring(t.x.c_str()), true);
  vinkfile_add_library_path(buystring(t.y.c_str()), true);
}

// Flavours join into one path, a/b, which is shortened step by step within a directory before the
// next directory is tried. Only y/a/libc.a exists, so the search goes through x/a/b, x/a, x and
// y/a/b and stops at the fifth attempt.
TEST(VinkFile, LibraryThroughFlavours) {
  Tree t;
  testlib::ChildResult r = testlib::run_in_child([&] {
    start(t);
    vinkfile_add_flavor("a");
    vinkfile_add_flavor("b");
    lang_input_statement* e = lang_add_input_file("c", lang_input_file_is_l_enum, nullptr);
    vinkfile_open_file(e);
    printf("=> %s\n", e->filename);
    fflush(stdout);
  });
  EXPECT_EQ(t.clean(r.out),
            "attempt to open T/x/a/b/libc.a failed\n"
            "attempt to open T/x/a/libc.a failed\n"
            "attempt to open T/x/libc.a failed\n"
            "attempt to open T/y/a/b/libc.a failed\n"
            "attempt to open T/y/a/libc.a succeeded\n"
            "=> T/y/a/libc.a\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

// The plain libm.a is tried in both directories before the architecture suffix is. PPC is added in
// lower case, which finds x/libmppc.a on the third attempt.
TEST(VinkFile, ArchitectureSuffixesAndFailures) {
  Tree t;
  testlib::ChildResult r = testlib::run_in_child([&] {
    start(t);
    vinkfile_add_arch("PPC");
    lang_input_statement* e = lang_add_input_file("m", lang_input_file_is_l_enum, nullptr);
    vinkfile_open_file(e);
    printf("=> %s\n", e->filename);
    // Tracing is switched off so that the failed search below adds nothing to the expected output.
    // Its message names the library as -lnosuch, in the form of the option.
    trace_file_tries = false;
    vinkfile_open_file(lang_add_input_file("nosuch", lang_input_file_is_l_enum, nullptr));
  });
  EXPECT_EQ(t.clean(r.out),
            "attempt to open T/x/libm.a failed\n"
            "attempt to open T/y/libm.a failed\n"
            "attempt to open T/x/libmppc.a succeeded\n"
            "=> T/x/libmppc.a\n");
  EXPECT_EQ(r.err, "vink: cannot open -lnosuch: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

// A search file is first tried under its own name and then below each library directory, so
// sub/x.o is found at the third attempt.
TEST(VinkFile, SearchFilesByNameThenDirectory) {
  Tree t;
  testlib::ChildResult r = testlib::run_in_child([&] {
    start(t);
    lang_input_statement* e =
        lang_add_input_file("sub/x.o", lang_input_file_is_search_file_enum, nullptr);
    vinkfile_open_file(e);
    printf("=> %s\n", e->filename);
    // An absolute name is tried again for every directory before it fails.
    vinkfile_open_file(
        lang_add_input_file("/abs/x.o", lang_input_file_is_search_file_enum, nullptr));
  });
  // The three attempts for /abs/x.o are one for the name itself and one for each of the two
  // directories.
  EXPECT_EQ(t.clean(r.out),
            "attempt to open sub/x.o failed\n"
            "attempt to open T/x/sub/x.o failed\n"
            "attempt to open T/y/sub/x.o succeeded\n"
            "=> T/y/sub/x.o\n"
            "attempt to open /abs/x.o failed\n"
            "attempt to open /abs/x.o failed\n"
            "attempt to open /abs/x.o failed\n");
  EXPECT_EQ(r.err, "vink: cannot open /abs/x.o: No such file or directory\n");
}

TEST(VinkFile, CommandFiles) {
  Tree t;
  testlib::ChildResult r = testlib::run_in_child([&] {
    start(t);
    // Cleared first, so that the 1 printed later shows that opening the script set it.
    had_script = false;
    vinkfile_open_command_file("prog.script");
    printf("had_script=%d name=%s line=%u\n", had_script, vinkfile_input_filename, lineno);
    // A name far longer than any fixed buffer is tried as it is.
    std::string longname(5000, 'n');
    trace_file_tries = false;
    vinkfile_open_command_file(longname.c_str());
  });
  EXPECT_EQ(t.clean(r.out),
            "cannot find script file prog.script\n"
            "cannot find script file T/x/prog.script\n"
            "opened script file T/y/prog.script\n"
            "had_script=1 name=prog.script line=1\n");
  // The fixed text takes 37 characters, so 44 of them cover the message and the first seven
  // letters of the long name.
  EXPECT_EQ(r.err.substr(0, 44), "vink: cannot open linker script file nnnnnnn");
  EXPECT_EQ(r.status, 1);
}

TEST(VinkFile, OutputArchitecture) {
  testlib::ChildResult r = testlib::run_in_child([] {
    orx_init();
    program_name = "vink";
    vinkfile_set_output_arch("powerpc");
    // Only a nonzero value is checked for a known machine, not which one it is.
    printf("%d\n", static_cast<int>(vinkfile_output_architecture) != 0);
    // Flushed here because the next call ends the program: z80 is not a known machine.
    fflush(stdout);
    vinkfile_set_output_arch("z80");
  });
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err, "vink: cannot represent machine `z80'\n");
}

}  // namespace
