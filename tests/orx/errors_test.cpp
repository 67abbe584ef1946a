// The error code's message table, the message handler and its prefix.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

// Checks how error codes become text and how messages reach the user. The current error, the
// program name and the message handler are state shared by the whole process. Tests that read
// standard error therefore run in a child process, and the one that swaps the handler puts the old
// one back.
TEST(OrxErrors, MessageTableAndInvalidCodes) {
  // Numbers outside the table, here 19 and 200, fall back to the text of the invalid code.
  // orx_error_system_call is left out because its text depends on errno.
  const struct {
    orx_error_code code;
    const char* text;
    // clang-format off
  } rows[] = {
      {orx_error_no_error, "No error"},
      {orx_error_invalid_target, "Invalid orx target"},
      {orx_error_wrong_format, "File in wrong format"},
      {orx_error_invalid_operation, "Invalid operation"},
      {orx_error_no_memory, "Memory exhausted"},
      {orx_error_no_symbols, "No symbols"},
      {orx_error_no_armap, "Archive has no index; run tabbor to add one"},
      {orx_error_no_more_archived_files, "No more archived files"},
      {orx_error_malformed_archive, "Malformed archive"},
      {orx_error_file_not_recognized, "File format not recognized"},
      {orx_error_file_ambiguously_recognized, "File format is ambiguous"},
      {orx_error_no_contents, "Section has no contents"},
      {orx_error_nonrepresentable_section, "Nonrepresentable section on output"},
      {orx_error_no_debug_section, "Symbol needs debug section which does not exist"},
      {orx_error_bad_value, "Bad value"},
      {orx_error_file_truncated, "File truncated"},
      {orx_error_file_too_big, "File too big"},
      {orx_error_invalid_error_code, "#<Invalid error code>"},
      {static_cast<orx_error_code>(19), "#<Invalid error code>"},
      {static_cast<orx_error_code>(200), "#<Invalid error code>"},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_STREQ(orx_errmsg(row.code), row.text) << row.code;
}

TEST(OrxErrors, SystemCallErrorShowsTheSystemText) {
  // The text is taken from errno when orx_errmsg is called, so errno is set right before.
  errno = ENOENT;
  EXPECT_STREQ(orx_errmsg(orx_error_system_call), std::strerror(ENOENT));
}

TEST(OrxErrors, HandlerPrefixAndAssertion) {
  auto r = testlib::run_in_child([] {
    _orx_error_handler("warning %d", 1);
    // The assertion goes through the same handler, so it gets the prefix and newline too.
    orx_assert("x.cpp", 12);
    // Replaces the default "ORX" prefix for messages printed from here on.
    orx_set_error_program_name("tulk");
    _orx_error_handler("warning %s", "two");
  });
  EXPECT_EQ(r.err, "ORX: warning 1\nORX: orx assertion fail x.cpp:12\ntulk: warning two\n");
}

TEST(OrxErrors, PerrorForms) {
  auto r = testlib::run_in_child([] {
    orx_set_error(orx_error_bad_value);
    // Printing does not clear the error, so one orx_set_error serves all three calls. An empty or
    // null name drops the "name: " part.
    orx_perror("a.o");
    orx_perror("");
    orx_perror(nullptr);
  });
  EXPECT_EQ(r.err, "a.o: Bad value\nBad value\nBad value\n");
}

namespace {
std::string last_message;
// Has the handler's printf-like signature. Text beyond 199 characters is cut off by vsnprintf.
void capture(const char* format, ...) {
  char buf[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  last_message = buf;
}
}  // namespace

TEST(OrxErrors, ReplaceableHandler) {
  orx_error_handler_type old = orx_set_error_handler(capture);
  EXPECT_EQ(old, &_orx_default_error_handler);
  EXPECT_EQ(orx_get_error_handler(), &capture);
  orx_assert("f.cpp", 3);
  // No prefix and no newline here: the default handler adds those, not the caller.
  EXPECT_EQ(last_message, "orx assertion fail f.cpp:3");
  orx_set_error_handler(old);
}
