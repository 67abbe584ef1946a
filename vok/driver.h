// The assembler driver's settings and services that live in the library:
// the command-line settings other modules read, the output object's
// creation and closing, the clean-up that never leaves a half-written
// object behind, and the statistics printed at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sb;

extern const char* myname;
extern const char* out_file_name;

// The listing file (null: standard output); the listing's flags and layout
// are in vok/listing.h.
extern const char* listing_filename;

// Set by -D and -J; nothing reads them.
extern bool flag_debug;
extern bool flag_signed_overflow_ok;
extern bool flag_print_statistics;

extern long start_time;

// Starts a run of the assembler: every area's state back to its start
// value, then the symbol table, the fixed frags and the subsection chains,
// which the options do not shape. The driver calls it first thing and the
// tests before each case, so that nothing of a previous run is left.
void yop_begin_run();

// A symbol given on the command line (--defsym name=value).
struct defsym {
  std::string name;
  uint32_t value;
};

// One whole assembly after yop_begin_run and the settings: the tables of
// directives and instructions for the settings in force, the object
// out_file_name with the symbols given (newest first) and the standard
// sections, every source in order (standard input when there is none), the
// object written or removed, the listing and the dependency file. Returns
// the exit status: 1 when an error was reported, else 0. The program, the
// fuzz target and the tests all assemble through it.
int assemble(const std::vector<std::string>& files, const std::vector<defsym>& defsyms);

// Makes the standard sections of the output (.text, .data, .bss, the
// absolute and undefined sections and the assembler's own two) and makes
// .text current.
void create_standard_sections();

// Creates the output object as the global stdoutput; from here on a fatal
// exit removes it. Fatal for "-" and when it cannot be created.
void output_file_create(const char* name);
void output_file_close(const char* name);
// The object is complete and wanted: the exit no longer removes it.
void output_file_keep();
// Removes the object now (errors without -Z, or nothing written).
void output_file_remove();

// The statistics printer registered by --statistics.
void dump_statistics();

// The macro processor's expression hook.
int macro_expr(const char* message, int index, sb* buffer, int* value);
