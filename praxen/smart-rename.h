// Putting a finished temporary file in the place of the file it was made
// from, and carrying the input's dates over (strip).
#pragma once

struct stat;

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
