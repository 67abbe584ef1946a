// The stabs directives (.stabs, .stabn, .stabd, .xstabs; handlers declared
// in vok/directives.h): 12-byte debugging entries in a stab section and
// their strings in its string section, and the line entries that --gstabs
// makes for every instruction statement.
#pragma once

#include <cstdint>

// Adds a string to the string section (started with one zero byte on first
// use) and returns its offset; the empty string is offset 0.
uint32_t get_stab_string_offset(const char* string, const char* stabstr_secname);
// The common worker of the stab directives: kind 's', 'n' or 'd'.
void s_stab_generic(int kind, const char* stab_secname, const char* stabstr_secname);

// Forgets the cached stab section, the started ones and the last .xstabs
// sections.
void stabs_reset();
