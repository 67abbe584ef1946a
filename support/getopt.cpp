// The long-option parser. Non-option words skipped in permute mode are kept
// as one block [first_nonopt, last_nonopt); when options follow that block it
// is rotated behind them, so the non-options keep their order and end up
// after every option.
#include "support/getopt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace support {

// Each call hands back one option, resuming from the file-level state that the last call left.
// getopt, getopt_long and getopt_long_only differ only in the table and flag they pass to
// getopt_internal, which picks the next word, tries it as a long option through long_option, and
// otherwise takes one letter from it. A return of -1 ends the scan with optind at the first
// non-option. Because state and the four globals are shared, two vectors cannot be scanned in
// turns, nor from two threads at once.
char* optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = '?';

namespace {

enum class Ordering { require_order, permute, return_in_order };

struct Parser {
  // Points into an argv word while letters of a cluster such as "-abc" remain; null or at the
  // terminator means the next call starts a new word.
  char* nextchar = nullptr;  // next character to scan in the current word
  Ordering ordering = Ordering::permute;
  // Kept after setup because it also selects the wording of the bad-letter message.
  const char* posixly_correct = nullptr;
  int first_nonopt = 1;
  int last_nonopt = 1;
  bool initialized = false;
};

Parser state;

// A lone "-" counts as a non-option, so code past this test can rely on at least one character
// after the dash.
bool is_nonoption(const char* word) { return word[0] != '-' || word[1] == '\0'; }

void exchange(char** argv) {
  // With "prog a b -x", first_nonopt 1, last_nonopt 3 and optind 4, the rotation gives "prog -x a
  // b" and the block becomes [2, 4).
  std::rotate(argv + state.first_nonopt, argv + state.last_nonopt, argv + optind);
  state.first_nonopt += optind - state.last_nonopt;
  state.last_nonopt = optind;
}

void initialize(const char* optstring) {
  state.first_nonopt = state.last_nonopt = optind;
  state.nextchar = nullptr;
  state.posixly_correct = std::getenv("POSIXLY_CORRECT");
  // A mode character in the option string outranks the environment variable.
  if (optstring[0] == '-')
    state.ordering = Ordering::return_in_order;
  else if (optstring[0] == '+')
    state.ordering = Ordering::require_order;
  else if (state.posixly_correct)
    state.ordering = Ordering::require_order;
  else
    state.ordering = Ordering::permute;
  state.initialized = true;
}

// The messages differ between a long option written as a word and one given
// to -W; everything else about the lookup is shared.
enum class Spelling { word, dash_w };

// Result of a long-option lookup: an option value, or no match.
struct LongResult {
  // Also true for a lookup that ended in an error, with '?' or ':' as the value; false leaves
  // optarg, optind and nextchar untouched, so the caller can try another reading.
  bool matched;
  int value;
};

LongResult long_option(int argc, char** argv, const option* longopts, int* longind, bool colon,
                       Spelling spelling) {
  char* text = state.nextchar;
  char* nameend = text;
  while (*nameend && *nameend != '=') ++nameend;
  const std::size_t namelen = static_cast<std::size_t>(nameend - text);
  const option* found = nullptr;
  int indfound = -1;
  bool ambiguous = false, exact = false;
  if (longopts) {
    for (int i = 0; longopts[i].name; ++i) {
      const option& p = longopts[i];
      // Any unique prefix is accepted. With rows "verbose" and "version", "verb" finds the first
      // and "ver" is ambiguous, while a full-length match wins at once even after several prefix
      // matches.
      if (std::strncmp(p.name, text, namelen) != 0) continue;
      if (std::strlen(p.name) == namelen) {
        found = &p;
        indfound = i;
        exact = true;
        break;
      }
      if (!found) {
        found = &p;
        indfound = i;
      } else {
        ambiguous = true;
      }
    }
  }
  const char* prog = argv[0];
  const bool word = spelling == Spelling::word;
  if (ambiguous && !exact) {
    if (opterr) {
      if (word)
        std::fprintf(stderr, "%s: option `%s' is ambiguous\n", prog, argv[optind]);
      else
        std::fprintf(stderr, "%s: option `-W %s' is ambiguous\n", prog, text);
    }
    state.nextchar = nullptr;
    if (word) {
      ++optind;
      optopt = 0;
    } else {
      optarg = nullptr;
    }
    return {true, '?'};
  }
  if (!found) return {false, 0};

  // The word is consumed before its argument is examined, so from here the messages find it at
  // argv[optind - 1].
  if (word)
    ++optind;
  else
    optarg = nullptr;  // the word given to -W is not the option's argument
  state.nextchar = nullptr;
  if (*nameend) {
    if (found->has_arg) {
      // The argument is the text within the same word, so "--name=" gives an empty string and not
      // null.
      optarg = nameend + 1;
    } else {
      if (opterr) {
        if (!word)
          std::fprintf(stderr, "%s: option `-W %s' doesn't allow an argument\n", prog, found->name);
        else if (argv[optind - 1][1] == '-')
          std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", prog, found->name);
        else
          std::fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", prog,
                       argv[optind - 1][0], found->name);
      }
      if (word) optopt = found->val;
      return {true, '?'};
    }
  } else if (found->has_arg == required_argument) {
    if (optind < argc) {
      optarg = argv[optind++];
    } else {
      if (opterr)
        std::fprintf(stderr, "%s: option `%s' requires an argument\n", prog, argv[optind - 1]);
      if (word) optopt = found->val;
      return {true, colon ? ':' : '?'};
    }
  }
  // Written only on success; after an error the caller's index keeps its old value.
  if (longind) *longind = indfound;
  if (found->flag) {
    *found->flag = found->val;
    return {true, 0};
  }
  return {true, found->val};
}

int getopt_internal(int argc, char** argv, const char* optstring, const option* longopts,
                    int* longind, bool long_only) {
  optarg = nullptr;
  // Setup runs on the first call or when the caller has set optind to 0; scanning then starts at
  // 1, past the program name.
  if (optind == 0 || !state.initialized) {
    if (optind == 0) optind = 1;
    initialize(optstring);
  }
  // The mode character and the ":" after it are never option characters.
  if (optstring[0] == '-' || optstring[0] == '+') ++optstring;
  // A leading ":" makes a missing argument return ':' instead of '?'; messages still depend on
  // opterr alone.
  const bool colon = optstring[0] == ':';
  if (colon) ++optstring;

  if (state.nextchar == nullptr || *state.nextchar == '\0') {
    // The caller may have moved optind back between calls, and the block must not extend past it.
    if (state.last_nonopt > optind) state.last_nonopt = optind;
    if (state.first_nonopt > optind) state.first_nonopt = optind;

    if (state.ordering == Ordering::permute) {
      if (state.first_nonopt != state.last_nonopt && state.last_nonopt != optind)
        exchange(argv);
      else if (state.last_nonopt != optind)
        state.first_nonopt = optind;
      while (optind < argc && is_nonoption(argv[optind])) ++optind;
      state.last_nonopt = optind;
    }

    if (optind != argc && std::strcmp(argv[optind], "--") == 0) {
      ++optind;
      if (state.first_nonopt != state.last_nonopt && state.last_nonopt != optind)
        exchange(argv);
      else if (state.first_nonopt == state.last_nonopt)
        state.first_nonopt = optind;
      // Everything after "--" joins the non-option block, and optind at argc makes the test below
      // finish the scan.
      state.last_nonopt = argc;
      optind = argc;
    }

    if (optind == argc) {
      // Step back to the start of the block, so the caller finds the non-options from optind
      // onward.
      if (state.first_nonopt != state.last_nonopt) optind = state.first_nonopt;
      return -1;
    }

    if (is_nonoption(argv[optind])) {
      if (state.ordering == Ordering::require_order) return -1;
      optarg = argv[optind++];
      return 1;
    }

    char* word = argv[optind];
    const bool double_dash = longopts && word[1] == '-';
    state.nextchar = word + 1 + (double_dash ? 1 : 0);

    // A word is tried as a long option once, before any of its letters.
    if (longopts && (double_dash || (long_only && (word[2] || !std::strchr(optstring, word[1]))))) {
      LongResult r = long_option(argc, argv, longopts, longind, colon, Spelling::word);
      if (r.matched) return r.value;
      // Under long_only, an unmatched "-abc" whose first letter is a known short option falls
      // through and is read as a cluster.
      if (!long_only || double_dash || !std::strchr(optstring, *state.nextchar)) {
        if (opterr) {
          if (double_dash)
            std::fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], state.nextchar);
          else
            std::fprintf(stderr, "%s: unrecognized option `%c%s'\n", argv[0], word[0],
                         state.nextchar);
        }
        state.nextchar = nullptr;
        ++optind;
        optopt = 0;
        return '?';
      }
    }
  }

  const char c = *state.nextchar++;
  const char* temp = std::strchr(optstring, c);
  // The last letter of the word advances optind here; the branches below that use up remaining
  // text must advance it themselves.
  if (*state.nextchar == '\0') ++optind;

  // ":" is syntax in the option string, so finding it there does not make it an option.
  if (temp == nullptr || c == ':') {
    if (opterr)
      std::fprintf(
          stderr,
          state.posixly_correct ? "%s: illegal option -- %c\n" : "%s: invalid option -- %c\n",
          argv[0], c);
    optopt = c;
    return '?';
  }
  if (temp[1] != ':' && !(temp[0] == 'W' && temp[1] == ';')) return c;

  // From here the letter takes an argument, so the rest of the word is used.
  if (temp[1] == ':' && temp[2] == ':') {
    // An optional argument must be attached: with "o::", "-ofoo" gives "foo", while "-o foo"
    // leaves optarg null and "foo" for the next call.
    if (*state.nextchar) {
      optarg = state.nextchar;
      ++optind;
    }
    state.nextchar = nullptr;
    return c;
  }
  if (*state.nextchar) {
    optarg = state.nextchar;
    ++optind;
  } else if (optind == argc) {
    if (opterr) std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
    optopt = c;
    state.nextchar = nullptr;
    return colon ? ':' : '?';
  } else {
    optarg = argv[optind++];
  }
  state.nextchar = nullptr;
  if (temp[1] == ';') {
    // -W word stands for the long option "word".
    state.nextchar = optarg;
    LongResult r = long_option(argc, argv, longopts, longind, colon, Spelling::dash_w);
    state.nextchar = nullptr;
    if (r.matched) return r.value;
    // No long option matched, so 'W' is returned as an ordinary option with optarg still holding
    // its word.
    return 'W';
  }
  return c;
}

}  // namespace

int getopt(int argc, char** argv, const char* optstring) {
  return getopt_internal(argc, argv, optstring, nullptr, nullptr, false);
}

int getopt_long(int argc, char** argv, const char* options, const option* longopts, int* longind) {
  return getopt_internal(argc, argv, options, longopts, longind, false);
}

int getopt_long_only(int argc, char** argv, const char* options, const option* longopts,
                     int* longind) {
  return getopt_internal(argc, argv, options, longopts, longind, true);
}

}  // namespace support
