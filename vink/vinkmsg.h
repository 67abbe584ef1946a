// The linker's messages: one printf-like formatter with the linker's own
// conversion letters (files, input statements, script positions, symbols,
// relocations, addresses, source positions), its front ends per stream, the
// demangled display of symbol names and the version line.
//
// Callers never pass outside text as the format: names go through %s or %T.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "orx/orx.h"

namespace vink {

// Forgets the "In function" header last printed: the start of a run.
void vinkmsg_reset();
void vfinfo(FILE* fp, const char* fmt, va_list arg);
void einfo(const char* fmt, ...);     // standard error
void info_msg(const char* fmt, ...);  // standard output
void minfo(const char* fmt, ...);     // the map stream
void lfinfo(FILE* file, const char* fmt, ...);
[[noreturn]] void info_assert(const char* file, unsigned int line);
void print_space();
// n spaces into the map.
void print_spaces(size_t n);
void print_nl();
char* buystring(const char* text);
// A new string (release with free) showing a symbol's name to the user.
char* demangle(const char* name);
// What %V and %T print, added to the end of a line being built.
void append_vma(std::string& line, orx_vma value);
void append_demangled(std::string& line, const char* name);
void vinkversion(bool noisy);

// The emulation names for the version listing; null-terminated, set by the
// emulations.
extern const char* const* vink_emulation_names;
// The version of the linker and of the object-file library.
inline constexpr const char vink_version_string[] = "2.9.1";

}  // namespace vink
