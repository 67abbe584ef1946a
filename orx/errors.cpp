// The library-wide error code, its fixed messages and the replaceable message
// handler through which the library explains problems in words.
//
// The code is one process-wide value: every failing operation overwrites it and
// successful ones mostly leave it alone, so it is read right after the failure
// it explains.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "orx/orx.h"
#include "support/alloc.h"

// Keeps the last failure as one process-wide code and turns it into text on request, from a fixed
// table or, for system call errors, from errno. Longer explanations take a separate path: they go
// through a replaceable handler pointer, which starts at a default that writes to stderr and
// neither reads nor changes the code.
orx_error_code orx_error = orx_error_no_error;

const char* const orx_errmsgs[] = {
    "No error",
    "System call error",
    "Invalid orx target",
    "File in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run tabbor to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "#<Invalid error code>",
};
// The table is indexed directly by the code, so its order must follow the enum. This catches a
// missing or extra entry, but not two swapped ones.
static_assert(sizeof(orx_errmsgs) / sizeof(orx_errmsgs[0]) == orx_error_invalid_error_code + 1);

orx_error_handler_type _orx_error_handler = _orx_default_error_handler;
const char* _orx_error_program_name = nullptr;

orx_error_code orx_get_error() { return orx_error; }

void orx_set_error(orx_error_code code) { orx_error = code; }

const char* orx_errmsg(orx_error_code code) {
  // The text comes from errno as it is now, not from a value saved with the code, so a call made
  // since the failure may have changed it.
  if (code == orx_error_system_call) return support::xstrerror(errno);
  // Out-of-range codes become the last entry, which keeps the index inside the table.
  if (code < orx_error_no_error || code > orx_error_invalid_error_code)
    code = orx_error_invalid_error_code;
  return orx_errmsgs[code];
}

void orx_perror(const char* message) {
  if (orx_get_error() == orx_error_system_call) {
    std::perror(message);
    return;
  }
  if (message == nullptr || *message == '\0')
    std::fprintf(stderr, "%s\n", orx_errmsg(orx_get_error()));
  else
    std::fprintf(stderr, "%s: %s\n", message, orx_errmsg(orx_get_error()));
}

// Returns the handler it replaces so that a caller can put it back later. orx_assert calls through
// the pointer directly, so it must point to a real function.
orx_error_handler_type orx_set_error_handler(orx_error_handler_type handler) {
  orx_error_handler_type previous = _orx_error_handler;
  _orx_error_handler = handler;
  return previous;
}

orx_error_handler_type orx_get_error_handler() { return _orx_error_handler; }

void orx_set_error_program_name(const char* name) { _orx_error_program_name = name; }

void _orx_default_error_handler(const char* format, ...) {
  if (_orx_error_program_name != nullptr)
    std::fprintf(stderr, "%s: ", _orx_error_program_name);
  else
    std::fprintf(stderr, "ORX: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
}

void orx_assert(const char* file, int line) {
  _orx_error_handler("orx assertion fail %s:%d", file, line);
}
