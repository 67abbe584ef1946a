// Helpers that the utilities (vistrel, strip, tulk, zum) share: reports in one
// voice ("program: subject: library message"), the default target, the lists of
// targets and candidate formats, the archive member line, fresh temporary
// names, address arguments, the version banner and the file-mode letters.
//
// Every helper that prints starts with program_name, which main sets from its
// first command-line word before anything can be reported.
#pragma once

#include <cstdio>
#include <string>

#include "orx/orx.h"

extern const char* program_name;
extern const char* const program_version;

// "program: subject: message" (or "program: message" without a subject) for
// the library's current error, on standard error.
void orx_nonfatal(const char* subject);
// orx_nonfatal, then xexit(1), so clean-ups registered with xatexit run.
[[noreturn]] void orx_fatal(const char* subject);
// "program: " and the formatted text with a newline, then xexit(1).
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// After a walk over the archive's members that stopped short of its end: the
// subject to report, "archive(member)" when the library knows the damaged
// member, else the archive's name; and orx_nonfatal with that subject.
std::string archive_walk_subject(orx_file* archive);
void report_archive_walk(orx_file* archive);

// Makes "powerpc-unknown-vastro" the library's default target; fatal if it cannot.
void set_default_orx_target();
// "program: Matching formats: a b ..." on standard error.
void list_matching_formats(const char** names);
// "name: supported targets: ..." (or "Supported targets: ...") on the stream.
void list_supported_targets(const char* name, FILE* stream);

// One line for an archive member: with verbose and a readable stat record the
// permissions, owner, size and time, then the member's name.
void print_arelt_descr(FILE* stream, orx_file* member, bool verbose);
// Ten letters: the file type, then rwx for owner, group and others with the
// set-id and sticky bits folded in. No terminating NUL is written.
void mode_string(unsigned long mode, char* buffer);

// A fresh temporary name "stXXXXXX" in the directory of filename. The file is
// created exclusively (mode 0600) before the name is handed back, so nobody
// else can take the name first. With fd the open descriptor is handed back as
// well, otherwise it is closed. Null (errno set) on failure; free the result.
char* make_tempname(const char* filename, int* fd = nullptr);
// The same shape made as a private directory (mode 0700); null on failure.
char* make_tempdir(const char* filename);

// The number in the text, read in any base as strtoul does ("0x" hex, leading
// "0" octal). Trailing characters: "program: option: bad number: text" and
// exit(1), without the xatexit clean-ups.
orx_vma parse_vma(const char* text, const char* option);

// "Qel word 2.9.1" and two notice lines on standard output, then exit 0.
[[noreturn]] void print_version(const char* word);

// Where the utilities' --help texts send bug reports.
extern const char* const bug_report_address;

// The --stats "data size": bytes from the C library's environ variable to
// the current end of the heap, as a 32-bit long of the system's own host.
long program_data_size();
