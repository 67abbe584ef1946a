// The archiver zum: its run state and the operations that its command line
// (zum-commands.cpp) and its librarian script mode (zum-script.cpp) share.
#pragma once

#include <cstdio>
#include <string>

#include "orx/orx.h"

enum zum_operation {
  op_none,
  op_delete,
  op_replace,
  op_print_table,
  op_print_files,
  op_extract,
  op_move,
  op_quick_append
};
enum zum_pos { pos_default, pos_before, pos_after, pos_end };

extern zum_operation operation;
extern bool operation_alters_arch;
extern zum_pos postype;
extern const char* posname;
extern int write_armap;  // 0 default (write), 1 s, -1 S (none)
extern bool verbose;
extern bool preserve_dates;
extern bool newer_only;
extern bool zum_truncate;
extern bool silent_create;
extern bool mri_mode;
extern bool interactive;

// What remove_output takes away when the program stops early.
extern const char* output_filename;
extern orx_file* output_orx;
extern FILE* output_file;
// An archive this run created empty to start from; removed when the run fails.
extern std::string created_archive;

// An archive whose member walk stopped at a damaged member: what to report
// once the complete members have been listed, printed or extracted.
struct damaged_archive_report {
  std::string subject;  // empty while nothing is damaged
  orx_error_code error = orx_error_no_error;
};
extern damaged_archive_report damaged_archive;

orx_file* open_inarch(const char* archive_filename, const char* file);
// Reports the damaged archive open_inarch met, if any, and ends with status 1.
void report_damaged_archive();
void write_archive(orx_file* iarch);
const char* normalize(const char* path, orx_file* file);
orx_file** get_pos_orx(orx_file** contents, zum_pos default_pos, const char* default_posname);
void map_over_members(orx_file* arch, void (*function)(orx_file*), char** files, int count);
void print_descr(orx_file* file);
void print_contents(orx_file* file);
void extract_file(orx_file* file);
void remove_output();
void maybequit();
void tabbor_only(const char* archive_filename);

void delete_members(orx_file* arch, char** files);
void move_members(orx_file* arch, char** files);
void replace_members(orx_file* arch, char** files, bool quick);

// Reads librarian commands from standard input until END or the end of input.
void mri_emul();
