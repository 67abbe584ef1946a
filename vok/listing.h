// Hooks of the assembler listing that the other modules call.  Until the
// listing itself is built they do nothing.
#pragma once

// Listing flags (-a and its letters); 0 when no listing is made.
inline constexpr int LISTING_LISTING = 0x1;
inline constexpr int LISTING_SYMBOLS = 0x2;
inline constexpr int LISTING_NOFORM = 0x4;
inline constexpr int LISTING_HLL = 0x8;
inline constexpr int LISTING_NODEBUG = 0x10;
inline constexpr int LISTING_NOCOND = 0x20;
inline constexpr int LISTING_MACEXP = 0x40;
extern int listing;

// An error or warning text to show under the line that caused it.
void listing_error(const char *message);
void listing_warning(const char *message);
// The file named in page headers.
void listing_file(const char *name);
// A new statement; text is its copy for lines of macro expansions, else null.
void listing_newline(const char *text);

// The high-level source line and file that compiler output names (through
// stabs or DWARF-1 data), for the high-level source listing.
void listing_source_line(unsigned int line);
void listing_source_file(const char *name);
