// Writing a copy of an input beside it and putting the finished copy in its
// place, or writing it to a named output (strip and the copy command line).
#pragma once

struct stat;

// Copies one file through the copy engine into output_file, or, when that is
// null or names the input itself, into a fresh temporary file beside the input
// that then replaces it. With dates the result gets those access and
// modification times. A failed copy (copier::status 1) removes its output and
// leaves the input as it was.
void copy_one_file(const char* file, const char* output_file, const char* input_target,
                   const char* output_target, const struct stat* dates);

// Makes an early end of the program (xexit) remove the output being written.
void remove_output_at_exit();

// Puts the finished temporary file `from` in the place of `to`. A symbolic
// link or a file with several hard links is written in place so that the link
// and the other names survive; any other file is renamed over and gets its old
// mode and owner back. 0, or -1 after a report (nothing is reported when `to`
// is gone).
int smart_rename(const char* from, const char* to);
// Copies the bytes of `from` over `to`, which keeps its mode; 0, or -1 with
// errno kept from the failing call.
int simple_copy(const char* from, const char* to);
// Gives path the access and modification times of the stat record; a failure
// is reported and processing goes on.
void set_times(const char* path, const struct stat* statbuf);
// True when both names lead to one existing file.
bool same_file(const char* a, const char* b);
