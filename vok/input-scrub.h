// The input stack under the line reader.  It turns the blocks of the
// input-file layer into buffers that always end at a line boundary, keeps
// .include files and macro expansions on one stack of suspended inputs, and
// keeps the physical and logical file name and line that messages use.
#pragma once

struct sb;

// Physical and logical positions, read by the diagnostics and the listing.
extern const char* physical_input_file;
extern const char* logical_input_file;  // null until a line directive sets one
extern unsigned physical_input_line;
extern int logical_input_line;  // -1 until a line directive sets one

// Nesting of macro expansions being read, and its limit.
extern int macro_nest;
extern const int max_macro_nest;
// The text one expansion may produce, and all expansions together: far beyond
// any real source, far below what would take minutes and gigabytes. All
// expansions may add up to 64 MiB, or to 64 bytes for each byte of source
// read so far when that is more, so that a large source of many macro calls
// is read while a tiny source whose expansions double stops in a moment.
extern const int max_expansion_size;
extern const long long min_expanded_total;
extern const int expansion_per_source_byte;
long long max_expanded_total();
// Fatal when an expansion being built has outgrown its limit, or would take
// all expansions together past theirs.
void check_expansion_size(const sb* text);

void input_scrub_begin();
void input_scrub_end();
// Opens a source file (the empty name: standard input); returns the start of
// the buffer.  The name is kept by pointer.
char* input_scrub_new_file(const char* name);
// Suspends the current input, which resumes at position, and opens a file.
char* input_scrub_include_file(const char* name, char* position);
// Suspends the current input, which resumes at position, and reads a copy
// of the text of a macro expansion or repetition.
void input_scrub_include_sb(const sb* text, char* position);
// The next buffer: *buffer gets its start and the result is its limit, the
// byte after its last complete line; null at the end of all input of this
// level.  The byte at the limit is a zero byte while the buffer is read.
char* input_scrub_next_buffer(char** buffer);
void input_scrub_close();

int seen_at_least_1_file();
// Called by the line reader at each newline.
void bump_line_counters();
// Sets the logical position (-2: the directive's own line is still to be
// counted); returns 1 when the logical file name changed.
int new_logical_line(const char* name, int line);
// The position for messages: the logical one when set, else the physical
// one, else no file and line 0.  line may be null.
void yop_where(const char** name, unsigned* line);
