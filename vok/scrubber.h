// The input scrubber: it normalises raw assembly source before the line
// reader sees it.  Comments go, runs of white space shrink to at most one
// space where a space matters, a label's colon follows the label directly,
// character constants become decimal numbers, and preprocessor line markers
// become ".appline" and ".appfile" lines.  It is a resumable state machine:
// each call fills one output block from input blocks pulled through a
// callback, and every piece of its state survives between calls, so a token,
// string or comment may span any block boundary.
#pragma once

#include <cstddef>

// Source characters chosen by the back end before do_scrub_begin: the
// comment characters ("#"; "#!" in Solaris mode), the characters that start
// a comment only at the start of a line ("#") and the statement separators.
extern const char* comment_chars;
extern const char* line_comment_chars;
extern const char* line_separator_chars;

// Points its argument at the next block of input and returns its length;
// 0 at the end of the input.
using scrub_get_function = std::size_t (*)(const char** block);

// Starts the scrubber afresh: builds the character classes from the
// characters above and clears the machine.  Called at the start of a run,
// after the back end's options.
void do_scrub_begin(int mri);

// Writes at most length scrubbed bytes to out and returns how many; less
// than length only when the input has ended.
std::size_t do_scrub_chars(scrub_get_function get, char* out, std::size_t length);

// The whole scrubber state, saved while an included file is scrubbed.
struct scrub_saved_state;
scrub_saved_state* app_push();
void app_pop(scrub_saved_state* saved);
