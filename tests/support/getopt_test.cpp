// The option parser: permutation and the ordering modes, long-option matching
// (ambiguity, exact match, arguments), short options, -W, getopt_long_only,
// and the exact diagnostics.
#include "support/getopt.h"

#include <gtest/gtest.h>

#include "tests/testlib/testlib.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The "verbose" row points here, so a match returns 0 and stores 'v' in this variable; the trace
// then shows "0#4(flag v)".
int verbose_flag = 0;

// Row positions matter, since the traces print them after "#": output is 2 and verbose is 4. The
// names overlap: "list" is a whole name and also a prefix of "listing", while "output" and
// "optional" share "--o"; the ambiguity cases rest on this. The null row ends the table.
const support::option table[] = {
    {"list", support::no_argument, nullptr, 'l'},
    {"listing", support::no_argument, nullptr, 'L'},
    {"output", support::required_argument, nullptr, 'o'},
    {"optional", support::optional_argument, nullptr, 'p'},
    {"verbose", support::no_argument, &verbose_flag, 'v'},
    {nullptr, 0, nullptr, 0},
};

enum class Entry { short_only, long_, long_only };

struct Case {
  Entry entry;
  const char* optstring;
  std::vector<const char*> words;  // after the program name
  // What the child must print, in the form parse writes: "b=-x -1@3 | -b -x" is option b with
  // argument "-x", then the end with optind 3, then the words in their final order.
  const char* trace;
  // The child's exact standard error, newline included; an empty string demands silence.
  const char* err;
};

// Codes with no visible character become numbers, so a non-option returned as code 1 reads "1=a"
// and an optopt of 0 reads "/0".
std::string show(int c) {
  if (c > ' ' && c < 127) return std::string(1, static_cast<char>(c));
  return std::to_string(c);
}

// Parses in a child and writes one item per call: the result, "=arg" for an
// argument, "/optopt" after an error, "#index" for a long option; then -1 with
// optind, and after "|" the vector as it was left.
testlib::ChildResult parse(const Case& c, bool posix = false, bool quiet = false) {
  // The parser keeps its state in globals and setenv changes the whole process, so each parse gets
  // its own child and one case cannot disturb the next.
  return testlib::run_in_child([&] {
    if (posix) setenv("POSIXLY_CORRECT", "1", 1);
    if (quiet) support::opterr = 0;
    std::vector<std::string> store{"prog"};
    for (const char* w : c.words) store.emplace_back(w);
    // Pointers are taken only once store is complete: adding a string could move the earlier ones
    // and leave argv dangling.
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(store.size());
    // Zero, not 1, asks the parser to reinitialize itself.
    support::optind = 0;
    std::string trace;
    // The bound keeps a parser that never returns -1 from hanging the test; its trace then lacks
    // the "-1@" item and the comparison fails.
    for (int guard = 0; guard < 20; ++guard) {
      // Reset on every call, because a short option leaves it untouched and must not show the row
      // of an earlier long option.
      int index = -1;
      int r = c.entry == Entry::short_only ? support::getopt(argc, argv.data(), c.optstring)
              : c.entry == Entry::long_
                  ? support::getopt_long(argc, argv.data(), c.optstring, table, &index)
                  : support::getopt_long_only(argc, argv.data(), c.optstring, table, &index);
      if (r == -1) {
        trace += "-1@" + std::to_string(support::optind);
        break;
      }
      trace += show(r);
      if (support::optarg) trace += std::string("=") + support::optarg;
      if (r == '?' || r == ':') trace += "/" + show(support::optopt);
      if (index != -1) trace += "#" + std::to_string(index);
      if (r == 0) trace += "(flag " + show(verbose_flag) + ")";
      trace += " ";
    }
    trace += " |";
    // Read after the last call, so this shows how permutation reordered the words; the program
    // name is skipped.
    for (int i = 1; i < argc; ++i) trace += std::string(" ") + argv[i];
    std::fputs(trace.c_str(), stdout);
  });
}

void check(const std::vector<Case>& cases, bool posix = false) {
  for (const auto& c : cases) {
    std::string words;
    for (const char* w : c.words) words += std::string(" ") + w;
    auto r = parse(c, posix);
    EXPECT_EQ(r.out, c.trace) << words;
    EXPECT_EQ(r.err, c.err) << words;
  }
}

constexpr Entry S = Entry::short_only, L = Entry::long_, O = Entry::long_only;

}  // namespace

// By default non-options move behind the options: "in" and "out" end up last, the five option
// words fill slots 1 to 5, and optind is 6. A leading "+" stops at the first non-option, and a
// leading "-" returns each one in place as code 1. "--" ends the options but is itself moved ahead
// of skipped words, while a lone "-" counts as a non-option.
TEST(Getopt, PermutationAndOrderingModes) {
  check({
      {L, "xy", {"a", "-x", "b", "-y", "c"}, "x y -1@3 | -x -y a b c", ""},
      {L, "xy", {"-x", "--", "-y", "a"}, "x -1@3 | -x -- -y a", ""},
      {L, "xy", {"a", "--", "-x"}, "-1@2 | -- a -x", ""},
      {L, "xy", {"-", "-x"}, "x -1@2 | -x -", ""},
      {L,
       "xb:",
       {"in", "-b", "arg", "out", "--output", "f", "-x"},
       "b=arg o=f#2 x -1@6 | -b arg --output f -x in out",
       ""},
      {L, "+xy", {"-x", "a", "-y"}, "x -1@2 | -x a -y", ""},
      {L, "-xy", {"a", "-x", "b"}, "1=a x 1=b -1@4 | a -x b", ""},
      {S, "xy", {"a", "-y", "--", "b"}, "y -1@3 | -y -- a b", ""},
  });
}

// The variable has the effect of a leading "+" on ordering, and it also changes the diagnostic
// from "invalid option" to "illegal option".
TEST(Getopt, PosixlyCorrectStopsAtNonOptionAndSaysIllegal) {
  check(
      {
          {L, "xy", {"-x", "a", "-y"}, "x -1@2 | -x a -y", ""},
          {L, "xy", {"-q"}, "?/q -1@2 | -q", "prog: illegal option -- q\n"},
      },
      true);
}

// optopt is 0 when no single row was found, but holds the row's value when the row is known and
// its argument is wrong. A leading ":" turns a missing argument into ':' without silencing the
// message. An optional argument counts only after "=", so "v" in "--optional v" stays a
// non-option.
TEST(Getopt, LongOptions) {
  check({
      {L, "", {"--lis"}, "?/0 -1@2 | --lis", "prog: option `--lis' is ambiguous\n"},
      {L, "", {"--listi"}, "L#1 -1@2 | --listi", ""},
      {L, "", {"--list"}, "l#0 -1@2 | --list", ""},
      // Rows of different kinds still make a prefix ambiguous.
      {L, "", {"--o", "x"}, "?/0 -1@2 | --o x", "prog: option `--o' is ambiguous\n"},
      {L, "", {"--out=f"}, "o=f#2 -1@2 | --out=f", ""},
      {L, "", {"--output", "f"}, "o=f#2 -1@3 | --output f", ""},
      {L,
       "",
       {"--output"},
       "?/o -1@2 | --output",
       "prog: option `--output' requires an argument\n"},
      {L,
       ":",
       {"--output"},
       ":/o -1@2 | --output",
       "prog: option `--output' requires an argument\n"},
      {L, "", {"--optional=v"}, "p=v#3 -1@2 | --optional=v", ""},
      {L, "", {"--optional", "v"}, "p#3 -1@2 | --optional v", ""},
      {L,
       "",
       {"--list=x", "y"},
       "?/l -1@2 | --list=x y",
       "prog: option `--list' doesn't allow an argument\n"},
      {L, "", {"--bogus=1"}, "?/0 -1@2 | --bogus=1", "prog: unrecognized option `--bogus=1'\n"},
      {L, "", {"--verbose"}, "0#4(flag v) -1@2 | --verbose", ""},
  });
}

// An argument may be the rest of the word, as in "-xbval"; a required one otherwise takes the next
// word even if that looks like an option. An optional one is never taken from the next word. After
// a bad letter, parsing goes on within the same word, so "-qx" still yields x.
TEST(Getopt, ShortOptions) {
  check({
      {L, "xb:c::", {"-xbval"}, "x b=val -1@2 | -xbval", ""},
      {L, "xb:c::", {"-b", "-x"}, "b=-x -1@3 | -b -x", ""},
      {L, "xb:c::", {"-xb"}, "x ?/b -1@2 | -xb", "prog: option requires an argument -- b\n"},
      {L, ":b:", {"-b"}, ":/b -1@2 | -b", "prog: option requires an argument -- b\n"},
      {L, "xb:c::", {"-cv", "-c", "w"}, "c=v c -1@3 | -cv -c w", ""},
      {L, "xb:c::", {"-qx"}, "?/q x -1@2 | -qx", "prog: invalid option -- q\n"},
      {L, ":x", {"-:"}, "?/: -1@2 | -:", "prog: invalid option -- :\n"},
      {L, "-x", {"--x"}, "?/0 -1@2 | --x", "prog: unrecognized option `--x'\n"},
  });
}

// With "W;" in the option string, "-W list" is handled as "--list", and the long option may take a
// further word as its argument. An unknown name is no error: "zzz" comes back as the argument of
// W. Plain getopt has no table to search, so there "list" is simply the argument too.
TEST(Getopt, DashWNamesALongOption) {
  check({
      {L, "W;", {"-W", "list"}, "l#0 -1@3 | -W list", ""},
      {L, "W;", {"-Wlisting", "a"}, "L#1 -1@2 | -Wlisting a", ""},
      {L, "W;", {"-W", "out=f"}, "o=f#2 -1@3 | -W out=f", ""},
      {L, "W;", {"-W", "output", "f"}, "o=f#2 -1@4 | -W output f", ""},
      {L, "W;", {"-W", "lis", "a"}, "?/? -1@3 | -W lis a", "prog: option `-W lis' is ambiguous\n"},
      {L,
       "W;",
       {"-W", "list=3"},
       "?/? -1@3 | -W list=3",
       "prog: option `-W list' doesn't allow an argument\n"},
      {L,
       "W;",
       {"-W", "output"},
       "?/? -1@3 | -W output",
       "prog: option `output' requires an argument\n"},
      {L, "W;", {"-W", "zzz"}, "W=zzz -1@3 | -W zzz", ""},
      {L, "W;", {"-W"}, "?/W -1@2 | -W", "prog: option requires an argument -- W\n"},
      {S, "W;", {"-W", "list"}, "W=list -1@3 | -W list", ""},
  });
}

// A single dash tries long names first but yields to short options: "-foo" matches no row and
// splits into f, o, o, and "-o" is the short option although it is also an ambiguous long prefix.
// "-v" is not in the option string, so it abbreviates "verbose". Diagnostics repeat the single
// dash.
TEST(Getopt, LongOnly) {
  check({
      {O, "fo", {"-f"}, "f -1@2 | -f", ""},
      {O, "fo", {"-foo"}, "f o o -1@2 | -foo", ""},
      {O, "fo", {"-list"}, "l#0 -1@2 | -list", ""},
      {O, "fo", {"-o"}, "o -1@2 | -o", ""},
      {O, "fo", {"-v"}, "0#4(flag v) -1@2 | -v", ""},
      {O, "fo", {"--out", "x"}, "o=x#2 -1@3 | --out x", ""},
      {O, "fo", {"-lis"}, "?/0 -1@2 | -lis", "prog: option `-lis' is ambiguous\n"},
      {O,
       "fo",
       {"-list=1"},
       "?/l -1@2 | -list=1",
       "prog: option `-list' doesn't allow an argument\n"},
      {O, "fo", {"-zap"}, "?/0 -1@2 | -zap", "prog: unrecognized option `-zap'\n"},
  });
}

TEST(Getopt, OpterrZeroIsSilent) {
  // The case's own trace and err stay empty because parse does not read them; the expectations
  // follow below. Errors must still be returned, only not printed.
  auto r = parse({L, "x", {"-q", "--bogus", "-x"}, "", ""}, false, true);
  EXPECT_EQ(r.out, "?/q ?/0 x -1@4 | -q --bogus -x");
  EXPECT_EQ(r.err, "");
}

TEST(Getopt, OptindZeroStartsAfresh) {
  auto r = testlib::run_in_child([] {
    char w[][8] = {"prog", "a", "-x", "b", "-y"};
    char* first[] = {w[0], w[1], w[2], w[3], w[4], nullptr};
    // Stop after one option, with non-options pending, then start over on
    // another vector: nothing of the first parse may leak into the second.
    support::optind = 0;
    // Returns x with optind 3, while "a" is still waiting to be moved behind it.
    int c = support::getopt_long(5, first, "xy", table, nullptr);
    std::printf("%c%d ", c, support::optind);
    char v[][8] = {"prog", "-y", "c", "-x"};
    char* second[] = {v[0], v[1], v[2], v[3], nullptr};
    support::optind = 0;
    while ((c = support::getopt_long(4, second, "xy", table, nullptr)) != -1) std::printf("%c", c);
    // The second vector must be permuted by its own contents alone: "c" goes last and optind 3
    // points at it.
    std::printf(" %d %s %s %s", support::optind, second[1], second[2], second[3]);
  });
  EXPECT_EQ(r.out, "x3 yx 3 -y -x c");
  EXPECT_EQ(r.err, "");
}
