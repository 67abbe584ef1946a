// Wildcard matching, one pattern element at a time; "*" tries the rest of the
// pattern at each place it could end. Under FNM_PATHNAME no wildcard, not even
// the last "*" of a pattern, ever matches a "/", and FNM_PERIOD still guards a
// period after a "/" that a "*" reached.
#include "support/fnmatch.h"

#include <cstring>

namespace support {

namespace {

char fold(char c, int flags) {
  if ((flags & FNM_CASEFOLD) && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Set ranges order bytes as signed 8-bit values.
signed char as_signed(char c) { return static_cast<signed char>(c); }

// string is where the whole string starts, so that a period right after a
// "/" is still leading inside the match of the rest after a "*".
int match(const char* pattern, const char* n, const char* string, int flags) {
  const char* p = pattern;
  const bool escapes = !(flags & FNM_NOESCAPE);
  const bool pathname = (flags & FNM_PATHNAME) != 0;
  auto leading_period = [&] {
    return (flags & FNM_PERIOD) && *n == '.' && (n == string || (pathname && n[-1] == '/'));
  };

  char c;
  while ((c = *p++) != '\0') {
    c = fold(c, flags);
    switch (c) {
      case '?':
        if (*n == '\0' || (pathname && *n == '/') || leading_period()) return FNM_NOMATCH;
        break;

      case '\\':
        if (escapes) {
          c = *p++;
          if (c == '\0') return FNM_NOMATCH;
          c = fold(c, flags);
        }
        if (fold(*n, flags) != c) return FNM_NOMATCH;
        break;

      case '*': {
        if (leading_period()) return FNM_NOMATCH;
        for (c = *p++; c == '?' || c == '*'; c = *p++) {
          if (pathname && *n == '/') return FNM_NOMATCH;
          if (c == '?') {
            if (*n == '\0') return FNM_NOMATCH;
            ++n;
          }
        }
        if (c == '\0') {
          // The star takes the rest, which it may not when that crosses a "/",
          // unless the rest from that "/" is a leading directory.
          if (pathname && !(flags & FNM_LEADING_DIR) && std::strchr(n, '/')) return FNM_NOMATCH;
          return 0;
        }
        const char c1 = fold(escapes && c == '\\' ? *p : c, flags);
        --p;
        for (; *n != '\0'; ++n) {
          if ((c == '[' || fold(*n, flags) == c1) && match(p, n, string, flags) == 0) return 0;
          if (pathname && *n == '/') break;  // the star cannot reach past it
        }
        return FNM_NOMATCH;
      }

      case '[': {
        if (*n == '\0' || (pathname && *n == '/') || leading_period()) return FNM_NOMATCH;
        const bool negate = *p == '!' || *p == '^';
        if (negate) ++p;
        const signed char sc = as_signed(fold(*n, flags));
        bool matched = false;
        c = *p++;
        for (;;) {
          // The first item may be "]" itself; only later ones close the set.
          char cstart = c;
          if (c == '\0') return FNM_NOMATCH;
          if (escapes && c == '\\') {
            if (*p == '\0') return FNM_NOMATCH;
            cstart = *p++;
          }
          cstart = fold(cstart, flags);
          char cend = cstart;
          c = fold(*p++, flags);
          if (c == '-' && *p != ']') {
            cend = *p++;
            if (escapes && cend == '\\') cend = *p++;
            if (cend == '\0') return FNM_NOMATCH;
            cend = fold(cend, flags);
            c = *p++;
          }
          if (pathname && (cstart == '/' || cend == '/')) return FNM_NOMATCH;
          if (sc >= as_signed(cstart) && sc <= as_signed(cend)) {
            matched = true;
            break;
          }
          if (c == ']') break;
        }
        if (matched) {
          while (c != ']') {
            if (c == '\0') return FNM_NOMATCH;
            c = *p++;
            if (escapes && c == '\\') {
              if (*p == '\0') return FNM_NOMATCH;
              ++p;
            }
          }
          if (negate) return FNM_NOMATCH;
        } else if (!negate) {
          return FNM_NOMATCH;
        }
        break;
      }

      default:
        if (c != fold(*n, flags)) return FNM_NOMATCH;
    }
    ++n;
  }
  if (*n == '\0') return 0;
  if ((flags & FNM_LEADING_DIR) && *n == '/') return 0;
  return FNM_NOMATCH;
}

}  // namespace

int fnmatch(const char* pattern, const char* string, int flags) {
  return match(pattern, string, string, flags);
}

}  // namespace support
