// Shell wildcard matching for file, section, version-script and
// configuration-name patterns.
#pragma once

namespace support {

inline constexpr int FNM_PATHNAME = 1;     // "/" is matched only by "/"
inline constexpr int FNM_NOESCAPE = 2;     // backslash is an ordinary character
inline constexpr int FNM_PERIOD = 4;       // a leading "." needs a literal "."
inline constexpr int FNM_LEADING_DIR = 8;  // the pattern may match a leading directory
inline constexpr int FNM_CASEFOLD = 16;    // upper case compares as lower case

inline constexpr int FNM_NOMATCH = 1;

// 0 when string matches pattern, else FNM_NOMATCH.
int fnmatch(const char* pattern, const char* string, int flags);

}  // namespace support
