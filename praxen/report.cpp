// Reports and lists of the utilities: library failures with the program's
// name in front, the default target, and the target and candidate lists.
#include <cstdarg>
#include <cstdio>

#include "orx/archive.h"
#include "praxen/utils.h"
#include "support/alloc.h"

// Builds the utilities' one-line messages on stderr with program_name in front, blank while it is
// still null. orx_nonfatal takes its text from the library's last error, so it has to run before
// another library call can change that error. orx_fatal and report_archive_walk both go through
// it, while fatal formats its own text without asking the library; the two fatal functions finish
// with exit status 1.
const char* program_name = nullptr;

namespace {

const char* name_or_blank() { return program_name != nullptr ? program_name : ""; }

}  // namespace

void orx_nonfatal(const char* subject) {
  const char* message = orx_errmsg(orx_get_error());
  if (subject != nullptr)
    std::fprintf(stderr, "%s: %s: %s\n", name_or_blank(), subject, message);
  else
    std::fprintf(stderr, "%s: %s\n", name_or_blank(), message);
}

// For a damaged member bad.o in lib.a the subject is "lib.a(bad.o)"; without one it is the archive
// name alone.
std::string archive_walk_subject(orx_file* archive) {
  const char* member = orx_archive_damaged_member(archive);
  std::string subject = archive->filename;
  if (member != nullptr) subject += std::string("(") + member + ")";
  return subject;
}

void report_archive_walk(orx_file* archive) { orx_nonfatal(archive_walk_subject(archive).c_str()); }

void orx_fatal(const char* subject) {
  orx_nonfatal(subject);
  support::xexit(1);
}

void fatal(const char* format, ...) {
  std::fprintf(stderr, "%s: ", name_or_blank());
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  support::xexit(1);
}

void set_default_orx_target() {
  constexpr const char* configuration = "powerpc-unknown-vastro";
  if (orx_set_default_target(configuration)) return;
  char subject[123];
  std::snprintf(subject, sizeof subject, "can't set ORX default target to `%s'", configuration);
  orx_fatal(subject);
}

// A null list is allowed and prints the heading alone; otherwise a null pointer must end it.
void list_matching_formats(const char** names) {
  std::fprintf(stderr, "%s: Matching formats:", name_or_blank());
  for (; names != nullptr && *names != nullptr; ++names) std::fprintf(stderr, " %s", *names);
  std::fputc('\n', stderr);
}

void list_supported_targets(const char* name, FILE* stream) {
  if (name == nullptr)
    std::fprintf(stream, "Supported targets:");
  else
    std::fprintf(stream, "%s: supported targets:", name);
  for (const orx_target* const* t = orx_target_vector; *t != nullptr; ++t)
    std::fprintf(stream, " %s", (*t)->vector_name);
  std::fputc('\n', stream);
}
