// Hooks of the assembler listing that the other modules call.  Until the
// listing itself is built they do nothing.
#pragma once

// The listing letters of -a, as bits.
inline constexpr int LISTING_LISTING = 0x1;  // l: assembly
inline constexpr int LISTING_SYMBOLS = 0x2;  // s: symbol table
inline constexpr int LISTING_NOFORM = 0x4;   // n: no forms processing
inline constexpr int LISTING_HLL = 0x8;      // h: high-level source
inline constexpr int LISTING_NODEBUG = 0x10; // d: omit debugging directives
inline constexpr int LISTING_NOCOND = 0x20;  // c: omit false conditionals
inline constexpr int LISTING_MACEXP = 0x40;  // m: macro expansions
extern int listing;

// An error or warning text to show under the line that caused it.
void listing_error(const char *message);
void listing_warning(const char *message);

// The high-level source line and file that compiler output names (through
// stabs or DWARF-1 data), for the high-level source listing.
void listing_source_line(unsigned int line);
void listing_source_file(const char *name);
