// The assembler listing.  While assembling, the reader announces each
// statement (listing_newline) and the listing keeps one entry per source
// line; every fragment made afterwards records the entry that was last
// (listing_tail), which is how the bytes of a line are found.  After the
// object is written, listing_print reads the sources again and prints each
// line next to its address and bytes, with messages, high-level source,
// page headings and the symbol table.  The directive handlers (.list,
// .title, .psize, ...) are declared with the others in vok/directives.h.
#pragma once

// Bits of `listing`, one per letter of -a.
inline constexpr int LISTING_LISTING = 0x01;  // l: the assembly
inline constexpr int LISTING_SYMBOLS = 0x02;  // s: the symbol table
inline constexpr int LISTING_NOFORM = 0x04;   // n: no page headings
inline constexpr int LISTING_HLL = 0x08;      // h: high-level source
inline constexpr int LISTING_NODEBUG = 0x10;  // d: omit debugging directives
inline constexpr int LISTING_NOCOND = 0x20;   // c: omit false conditionals
inline constexpr int LISTING_MACEXP = 0x40;   // m: macro expansions
// -a without letters: h, l and s.
inline constexpr int LISTING_DEFAULT = LISTING_LISTING | LISTING_SYMBOLS | LISTING_HLL;

// Set by the command line (0: no listing).
extern int& listing;
// Data words on the first line of a listed line and on each continuation
// line, the number of continuation lines, and the characters of source
// shown.  The driver sets them from the --listing-* options; the listing
// clamps them to sane ranges before it sizes anything by them.
extern int& listing_lhs_width;
extern int& listing_lhs_width_second;
extern int& listing_lhs_cont_lines;
extern int& listing_rhs_width;
// Page height in lines (0: no paging) and width; .psize and .llen set them.
extern int& paper_height;
extern int& paper_width;

struct list_info;
// The last entry, recorded by every fragment made (null before the first).
extern list_info*& listing_tail;

// Puts the settings above back to their start values and forgets every
// listed line and file: the start of a run.
void listing_reset();

// A statement starts; text is a copy of a macro-expansion line to list in
// place of the source line, or null.
void listing_newline(const char* text);
// An error or warning text to show under the line that caused it.
void listing_error(const char* message);
void listing_warning(const char* message);
// The same for a message of a given source line (one reported after the line
// was read): it goes under that line.
void listing_error_at(const char* file, unsigned line, const char* message);
void listing_warning_at(const char* file, unsigned line, const char* message);
// The name printed in the page headings.
void listing_file(const char* name);
// High-level source position of the current line.
void listing_source_line(unsigned line);
void listing_source_file(const char* name);
// Moves the fragments of the current line to the previous entry.
void listing_prev_line();
// Prints the listing to the named file (null: standard output).
void listing_print(const char* name);
