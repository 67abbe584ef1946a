// The assembler's diagnostics: errors, warnings, fatal errors, failures of
// system and library calls and internal-error reports.  Everything goes to
// standard error, prefixed with the source position of the input layer
// (vok/input-scrub.h) and preceded, once per run, by "Assembler messages:".
// Errors and warnings are counted; the driver turns the error count into the
// exit status and into keeping or removing the object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <source_location>

// -W: warnings are neither formatted, printed, counted nor listed.
extern bool flag_no_warnings;

[[gnu::format(printf, 1, 2)]] void yop_bad(const char* format, ...);
[[gnu::format(printf, 3, 4)]] void yop_bad_where(const char* file, unsigned line,
                                                 const char* format, ...);
[[gnu::format(printf, 1, 2)]] void yop_warn(const char* format, ...);
[[gnu::format(printf, 3, 4)]] void yop_warn_where(const char* file, unsigned line,
                                                  const char* format, ...);
[[noreturn, gnu::format(printf, 1, 2)]] void yop_fatal(const char* format, ...);
// Position and message without a kind word.
[[gnu::format(printf, 1, 2)]] void yop_tsktsk(const char* format, ...);
// A failed system or library call: the format with the name, then the
// object-file library's text for its current error (the system's text for
// errno when that is a system-call error); both are cleared afterwards.
// Callers reporting a failed system call set the library's error to
// orx_error_system_call first.  Does not count as an error.
void yop_perror(const char* format, const char* name);

[[noreturn]] void yop_assert(const char* file, int line, const char* function);
[[noreturn]] void yop_abort(const char* file, int line, const char* function);

// An internal consistency check: a false condition ends the assembler with
// the report of yop_assert, naming the source file and line of the check.
inline void yop_check(bool condition,
                      std::source_location where = std::source_location::current()) {
  if (!condition) yop_assert(where.file_name(), int(where.line()), where.function_name());
}

// The header (once) and the "file:line: " prefix of the current position.
void yop_show_where();

int had_errors();
int had_warnings();

// "%ld" of a value; the buffer must hold 12 bytes.
void sprint_value(char* buffer, int32_t value);
void fprint_value(std::FILE* stream, int32_t value);

// Forgets the run's error and warning counts and whether the header
// naming the file was printed; -W is off again.
void messages_reset();
