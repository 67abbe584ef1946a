// Diagnostics: exact formats, the header once per run, logical versus
// physical positions, -W, fatal and internal errors, failed opens.  Every
// case runs in a child, since the header and the counts last a whole run.
#include <gtest/gtest.h>

#include <string>

#include "orx/core.h"
#include "support/alloc.h"
#include "tests/testlib/testlib.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"

namespace {

using testlib::run_in_child;

// Counts and positions build up over one sequence of calls, so the order of the statements
// matters. The errors are one, three, four and six, the warnings two, five and seven, which gives
// "4 3".
TEST(Messages, HeaderOnceThenPositionsLogicalOverPhysical) {
  testlib::TempDir dir;
  std::string a = dir.file("a.s");
  testlib::write_file(a, "x\n");
  auto r = run_in_child([&] {
    input_scrub_begin();
    input_scrub_new_file(a.c_str());
    bump_line_counters();
    bump_line_counters();
    yop_bad("one %d", 1);
    yop_warn("two");
    new_logical_line("foo.c", -1);  // a logical file without a line: the physical position shows
    yop_bad("three");
    // Returns 0 because foo.c is already the logical file; the later switch to bar.c returns 1.
    EXPECT_EQ(new_logical_line("foo.c", 10), 0);
    yop_bad("four");
    // Advances the logical line as well, from 10 to 11.
    bump_line_counters();
    yop_warn("five");
    yop_bad_where("b.s", 7, "six");
    yop_warn_where(nullptr, 99, "seven");
    // A line of -2 steps back by one and a null name keeps the file, so 11 becomes 10; the same
    // step together with bar.c then gives 9.
    EXPECT_EQ(new_logical_line(nullptr, -2), 0);
    // Prints the position without a severity word and adds to neither count.
    yop_tsktsk("eight");
    EXPECT_EQ(new_logical_line("bar.c", -2), 1);
    // Writes just the position prefix; the text after it is the caller's own.
    yop_show_where();
    std::fputs("nine\n", stderr);
    std::printf("%d %d\n", had_errors(), had_warnings());
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "4 3\n");
  EXPECT_EQ(r.err, a + ": Assembler messages:\n" + a + ":2: Error: one 1\n" + a +
                       ":2: Warning: two\n" + a +
                       ":2: Error: three\n"
                       "foo.c:10: Error: four\n"
                       "foo.c:11: Warning: five\n"
                       "b.s:7: Error: six\n"
                       "foo.c:11: Warning: seven\n"
                       "foo.c:10: eight\n"
                       "bar.c:9: nine\n");
}

// No file has been opened, so both the header and the messages leave out the name and line.
TEST(Messages, BeforeAnyFileThereIsNoPosition) {
  auto r = run_in_child([] {
    input_scrub_begin();
    yop_bad("early %s", "bird");
    yop_bad("again");
  });
  EXPECT_EQ(r.err, "Assembler messages:\nError: early bird\nError: again\n");
}

TEST(Messages, NoWarningsFlagSuppressesWarningsEntirely) {
  auto r = run_in_child([] {
    flag_no_warnings = true;
    yop_warn("hidden");
    yop_warn_where("x.s", 1, "hidden too");
    // Suppressed warnings are not counted and do not trigger the header, which first appears with
    // the error below.
    std::printf("%d\n", had_warnings());
    yop_bad("shown");
  });
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(r.err, "Assembler messages:\nError: shown\n");
}

// Writes to stdout, so that the test can tell it apart from the message on stderr.
void print_cleanup() { std::puts("cleanup ran"); }

TEST(Messages, FatalEndsWithStatusOneThroughTheExitRegistry) {
  auto r = run_in_child([] {
    // yop_fatal has to leave through the registry for this to run; ending the process directly
    // would lose the line.
    support::xatexit(print_cleanup);
    yop_fatal("macros nested %s", "too deeply");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cleanup ran\n");
  EXPECT_EQ(r.err, "Assembler messages:\nFatal error: macros nested too deeply\n");
}

TEST(Messages, InternalErrorReports) {
  struct internal_case {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*report)();
    std::string err;
  } cases[] = {
      {[] { yop_assert("vok/x.cpp", 12, "frob"); },
       "Internal error!\nAssertion failure in frob at vok/x.cpp line 12.\nPlease report this "
       "bug.\n"},
      {[] { yop_assert("vok/x.cpp", 12, nullptr); },
       "Internal error!\nAssertion failure at vok/x.cpp line 12.\nPlease report this bug.\n"},
      {[] { yop_abort("vok/y.cpp", 3, "g"); },
       "Internal error, aborting at vok/y.cpp line 3 in g\nPlease report this bug.\n"},
      {[] { yop_abort("vok/y.cpp", 3, nullptr); },
       "Internal error, aborting at vok/y.cpp line 3\nPlease report this bug.\n"},
  };
  for (const auto& c : cases) {
    auto r = run_in_child(c.report);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Assembler messages:\n" + c.err);
  }
  auto r = run_in_child([] { yop_check(1 + 1 == 3); });
  EXPECT_EQ(r.status, 1);
  // Only the file name and the word after it are matched, since the line number moves with edits
  // to this test.
  EXPECT_NE(r.err.find("messages_test.cpp line "), std::string::npos) << r.err;
}

// Each unopenable file shows the system's text for its own failure, not a
// stale or cleared library error.
TEST(Messages, EveryFailedOpenShowsTheSystemText) {
  testlib::TempDir dir;
  std::string a = dir.file("missing-a.s"), b = dir.file("missing-b.s");
  auto r = run_in_child([&] {
    // Leaves an unrelated library error behind; the expected text must come from the system's
    // error instead.
    orx_set_error(orx_error_wrong_format);
    input_scrub_begin();
    input_scrub_new_file(a.c_str());
    input_scrub_new_file(b.c_str());
    std::printf("%d\n", had_errors());
  });
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err,
            "Assembler messages:\n"
            "Error: Can't open " +
                a + " for reading.\n" + a + ": No such file or directory\n" + a +
                ":0: Error: Can't open " + b + " for reading.\n" + a + ":0: " + b +
                ": No such file or directory\n");
}

TEST(Messages, LongMessagesAreCutAndValuesPrint) {
  auto r = run_in_child([] {
    // The formatted text is cut to 1999 characters, and the newline is still added after it.
    yop_bad("%s", std::string(5000, 'a').c_str());
    // The smallest value needs eleven characters and the terminator, exactly 12 bytes.
    char buffer[12];
    sprint_value(buffer, INT32_MIN);
    std::fputs(buffer, stdout);
    fprint_value(stdout, 42);
  });
  EXPECT_EQ(r.err, "Assembler messages:\nError: " + std::string(1999, 'a') + "\n");
  EXPECT_EQ(r.out, "-214748364842");
}

}  // namespace
