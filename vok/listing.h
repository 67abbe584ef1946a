// Hooks of the assembler listing that the other modules call.  Until the
// listing itself is built they do nothing.
#pragma once

// An error or warning text to show under the line that caused it.
void listing_error(const char *message);
void listing_warning(const char *message);

// Prints the listing to the named file, or to standard output when null.
void listing_print(const char *name);
