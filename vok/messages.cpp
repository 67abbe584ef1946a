// Diagnostics of the assembler.  Errors and warnings are formatted into one
// buffer first so that the listing gets the same text as standard error.
#include "vok/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "orx/core.h"
#include "support/alloc.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"

bool flag_no_warnings = false;

namespace {

// The run's report counts, and whether the header naming the file is out.
struct message_state {
  // Raised only in bad(), so yop_tsktsk and yop_perror output leaves had_errors() unchanged.
  int error_count = 0;
  int warning_count = 0;
  bool header_printed = false;
};
message_state messages;

// A longer message is cut to the buffer.
constexpr std::size_t message_buffer_size = 2000;

// The header names the file of the first report of the run.
void identify(const char* file) {
  // Later reports return here, even when they concern another file; only messages_reset() allows a
  // second header.
  if (messages.header_printed) return;
  messages.header_printed = true;
  // With no file from the caller the current input position is asked for; if that gives none
  // either, the header goes out without a name.
  if (!file) yop_where(&file, nullptr);
  if (file) std::fprintf(stderr, "%s: ", file);
  std::fputs("Assembler messages:\n", stderr);
}

// A null file means "the current position": yop_where then replaces both file and line. Both are
// by-value parameters, so the caller's file stays null and still tells it which listing call to
// use.
void report(const char* kind, const char* file, unsigned line, const char* text) {
  if (!file) yop_where(&file, &line);
  identify(file);
  if (file) std::fprintf(stderr, "%s:%u: ", file, line);
  std::fprintf(stderr, "%s%s\n", kind, text);
}

// Taking the array by reference keeps its size in the type, so sizeof yields 2000 rather than the
// size of a pointer. At most 1999 characters are kept, plus the terminating null. The 0 in the
// attribute marks a va_list function, where only the format string itself can be checked.
[[gnu::format(printf, 2, 0)]] void format_message(char (&buffer)[message_buffer_size],
                                                  const char* format, va_list args) {
  std::vsnprintf(buffer, sizeof buffer, format, args);
}

void bad(const char* file, unsigned line, const char* format, va_list args) {
  char buffer[message_buffer_size];
  format_message(buffer, format, args);
  ++messages.error_count;
  report("Error: ", file, line, buffer);
  if (file)
    listing_error_at(file, line, buffer);
  else
    listing_error(buffer);
}

void warn(const char* file, unsigned line, const char* format, va_list args) {
  // Returning before report() also leaves the header unprinted, so a suppressed warning does not
  // use it up.
  if (flag_no_warnings) return;
  char buffer[message_buffer_size];
  format_message(buffer, format, args);
  ++messages.warning_count;
  report("Warning: ", file, line, buffer);
  if (file)
    listing_warning_at(file, line, buffer);
  else
    listing_warning(buffer);
}

}  // namespace

void yop_show_where() {
  const char* file;
  unsigned line;
  yop_where(&file, &line);
  identify(file);
  // The line is read only when a file is known; without one, the message follows with no position.
  if (file) std::fprintf(stderr, "%s:%u: ", file, line);
}

void yop_bad(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The 0 is a placeholder: with a null file, report() takes the line from yop_where.
  bad(nullptr, 0, format, args);
  va_end(args);
}

void yop_bad_where(const char* file, unsigned line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bad(file, line, format, args);
  va_end(args);
}

void yop_warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  warn(nullptr, 0, format, args);
  va_end(args);
}

void yop_warn_where(const char* file, unsigned line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  warn(file, line, format, args);
  va_end(args);
}

// Prints straight to standard error, so the text is not cut to the message buffer and does not
// reach the listing or the error count. The process ends with status 1.
void yop_fatal(const char* format, ...) {
  yop_show_where();
  std::fputs("Fatal error: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  support::xexit(1);
}

// Not affected by flag_no_warnings, and neither counted nor listed.
void yop_tsktsk(const char* format, ...) {
  yop_show_where();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void yop_perror(const char* format, const char* name) {
  // The text is taken before anything else can change errno.
  std::string text = orx_errmsg(orx_get_error());
  yop_show_where();
  // The name is the only argument passed, so the format may use one %s and no other conversion
  // that takes an argument.
  std::fprintf(stderr, format, name);
  std::fprintf(stderr, ": %s\n", text.c_str());
  errno = 0;
  orx_set_error(orx_error_no_error);
}

void yop_assert(const char* file, int line, const char* function) {
  yop_show_where();
  std::fputs("Internal error!\n", stderr);
  std::fputs("Assertion failure", stderr);
  if (function && *function) std::fprintf(stderr, " in %s", function);
  std::fprintf(stderr, " at %s line %d.\n", file, line);
  std::fputs("Please report this bug.\n", stderr);
  support::xexit(1);
}

void yop_abort(const char* file, int line, const char* function) {
  yop_show_where();
  std::fprintf(stderr, "Internal error, aborting at %s line %d", file, line);
  if (function && *function) std::fprintf(stderr, " in %s", function);
  std::fputs("\nPlease report this bug.\n", stderr);
  support::xexit(1);
}

int had_errors() { return messages.error_count; }
int had_warnings() { return messages.warning_count; }

// The longest result is "-2147483648", 11 characters and the terminating null, which is why 12
// bytes are enough.
void sprint_value(char* buffer, int32_t value) { std::sprintf(buffer, "%ld", long(value)); }
void fprint_value(std::FILE* stream, int32_t value) { std::fprintf(stream, "%ld", long(value)); }

void messages_reset() {
  // Assigning a fresh object restores the initial values in the struct, so a field added there is
  // reset as well.
  messages = message_state{};
  flag_no_warnings = false;
}
