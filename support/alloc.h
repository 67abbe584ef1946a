// Allocation that never returns null, string helpers on top of it, the exit
// routine with its registry of clean-up functions, error texts, processor time
// and the hexadecimal digit table. Every program links its own copy.
#pragma once

#include <cstddef>

namespace support {

// Later allocation failure messages begin with this name; the string is the
// caller's and must outlive its use here.
void xmalloc_set_program_name(const char* name);

// Sizes of 0 count as 1. On failure these print the exhaustion message and
// end the program through xexit(1).
void* xmalloc(std::size_t size);
void* xrealloc(void* old, std::size_t size);
char* xstrdup(const char* s);

// Joins the strings up to the null pointer that ends the list into one new
// string; a null first argument gives an empty string.
char* concat(const char* first, ...);

// Called by xexit when set; xatexit points it at the registry's runner.
extern void (*_xexit_cleanup)();

// Runs _xexit_cleanup, then exit(status).
[[noreturn]] void xexit(int status);

// Registers a function that xexit runs, newest first; -1 when no room could be had.
int xatexit(void (*fn)());

// Never null; an unknown number's text lives in a static buffer until the next such call.
const char* xstrerror(int errnum);

// Processor time used so far, in microseconds.
long get_run_time();

// Digit values of a byte once hex_init has run; every other byte is _hex_bad.
inline constexpr unsigned char _hex_bad = 99;
extern unsigned char _hex_value[256];
void hex_init();

}  // namespace support
