// The input-file layer: one open source file (or standard input) at a time,
// handed out in blocks of at most input_file_buffer_size bytes, passed
// through the scrubber unless -f was given or the file begins "#NO_APP".
#pragma once

#include <cstddef>

// -f: sources are not scrubbed.
extern bool flag_no_comments;

struct input_file_saved;

void input_file_begin();
// The start of a run: no file, and -f not given.
void input_file_reset();
void input_file_end();
std::size_t input_file_buffer_size();
int input_file_is_open();
// The empty name means standard input.
void input_file_open(const char* name, int preprocess);
// Reads the next block to where; returns the end of the data, or null at the
// end of the file (the file is closed then).
char* input_file_give_next_buffer(char* where);
// After a push no file is open; the scrubber's state is saved with the file's.
input_file_saved* input_file_push();
void input_file_pop(input_file_saved* saved);
void input_file_close();
