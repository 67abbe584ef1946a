// fnmatch: every element kind under each flag, as one table of
// pattern, string, flags and the expected result.
#include "support/fnmatch.h"

#include <gtest/gtest.h>

using support::fnmatch;

namespace {

constexpr int P = support::FNM_PATHNAME, E = support::FNM_NOESCAPE, D = support::FNM_PERIOD,
              L = support::FNM_LEADING_DIR, C = support::FNM_CASEFOLD;
constexpr bool yes = true, no = false;

struct Case {
  const char* pattern;
  const char* string;
  int flags;
  bool match;
};

// clang-format off
const Case cases[] = {
    // literals, "?" and "*"
    {"", "", 0, yes},
    {"", "a", 0, no},
    {"abc", "abc", 0, yes},
    {"abc", "ab", 0, no},
    {"a?c", "abc", 0, yes},
    {"?", "", 0, no},
    {"*", "", 0, yes},
    {"*?", "", 0, no},
    {"*?*", "a", 0, yes},
    {"*[0-9]", "abc1", 0, yes},
    {"*[0-9]", "abc", 0, no},
    {"a*c*e", "abcdcxe", 0, yes},
    {"powerpc-*-vastro*", "powerpc-unknown-vastroelf", 0, yes},
    {"powerpc-*-vastro*", "powerpc-vastro", 0, no},
    // leading periods
    {"*.o", "a.o", 0, yes},
    {"*.o", ".o", 0, yes},
    {"*.o", ".o", D, no},
    {"?o", ".o", D, no},
    {"[.]o", ".o", D, no},
    {".*", ".o", D, yes},
    {"a*", "a.o", D, yes},
    {"*/*", "x/.o", P | D, no},
    {"*/*", "x/.o", D, yes},  // without the path flag only the very first byte counts
    {"x/.*", "x/.o", P | D, yes},
    {"a*[.]o", "ab.o", P | D, yes},  // a period inside the string is not leading
    // the path flag: no wildcard matches "/"
    {"a?b", "a/b", 0, yes},
    {"a?b", "a/b", P, no},
    {"*", "a/b", 0, yes},
    {"*", "a/b", P, no},
    {"*/*", "a/b", P, yes},
    {"*b", "a/b", P, no},
    {"a*", "ab/c", P, no},
    {"*/b", "x/y/b", P, no},
    {"*/*/b", "x/y/b", P, yes},
    {"a*?", "a/", P, no},
    {"a[/]b", "a/b", 0, yes},
    {"a[/]b", "a/b", P, no},
    {"a[!x]b", "a/b", P, no},
    {"a[!x]b", "a/b", 0, yes},
    // leading directories
    {"lib*", "libc/x.o", P, no},
    {"lib*", "libc/x.o", P | L, yes},
    {"libc", "libc/x.o", L, yes},
    {"libc", "libc/x.o", 0, no},
    {"lib", "libc/x.o", L, no},
    {"*x", "ax/b", P | L, yes},
    // bracket expressions
    {"[a-c]x", "bx", 0, yes},
    {"[!a-c]x", "bx", 0, no},
    {"[!a-c]x", "dx", 0, yes},
    {"[^a]", "b", 0, yes},
    {"[]", "]", 0, no},
    {"[]", "", 0, no},
    {"[]a]", "]", 0, yes},
    {"[]a]", "a", 0, yes},
    {"[!]]", "]", 0, no},
    {"[a-]", "-", 0, yes},
    {"[a-", "a", 0, no},
    {"[a-c", "b", 0, no},
    {"[ab", "a", 0, no},
    {"[\\]]", "]", 0, yes},
    {"[\\]", "\\", E, yes},
    {"[a-\\z]", "m", 0, yes},
    {"[\x80-a]", "\xff", 0, yes},  // signed bytes: 0x80..0xff sort below "a"
    {"[a-\xff]", "b", 0, no},
    {"[\x80-\xff]", "\xc0", 0, yes},
    {"[\x80-\xff]", "a", 0, no},
    // backslash
    {"a\\*", "a*", 0, yes},
    {"a\\*", "ab", 0, no},
    {"a\\*", "a\\bc", 0, no},
    {"a\\*", "a\\bc", E, yes},
    {"a\\*", "a*", E, no},
    {"a\\", "a\\", 0, no},
    {"a\\", "a\\", E, yes},
    {"*\\*", "ab*", 0, yes},
    {"*\\*", "ab", 0, no},
    // case folding
    {"*.TXT", "a.txt", C, yes},
    {"*.TXT", "a.txt", 0, no},
    {"*.txt", "A.TXT", C, yes},
    {"[A-C]", "b", C, yes},
    {"[a-c]", "B", C, yes},
    {"[a-c]", "B", 0, no},
    {"\\A", "a", C, yes},
};
// clang-format on

}  // namespace

TEST(Fnmatch, Table) {
  for (const auto& c : cases)
    EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags), c.match ? 0 : support::FNM_NOMATCH)
        << "pattern \"" << c.pattern << "\" string \"" << c.string << "\" flags " << c.flags;
}
