// The copy command line: copies one input file to an output file (or over
// itself) through the copy engine, and can change section addresses and
// flags, add sections from files, fill gaps and pad, keep only every n-th byte,
// rename leading characters and make symbols weak or local.
//
// The strip program selects this command line only when it is configured for
// it (is_strip), which this build never is; the engine steps it turns on are
// in copy-engine.cpp, copy-mode-sections.cpp and copy-debug.cpp.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "praxen/copy/copy-engine.h"
#include "praxen/copy/copy-mode.h"
#include "praxen/copy/replace-input.h"
#include "praxen/utils.h"
#include "support/alloc.h"
#include "support/getopt.h"

using namespace copier;

namespace {

using support::no_argument;
using support::option;
using support::required_argument;

// The values start above the ASCII range, so the switch in copy_main can take these constants and
// the short option letters together without a clash.
enum : int {
  OPTION_ADD_SECTION = 150,
  OPTION_ADJUST_START,
  OPTION_ADJUST_VMA,
  OPTION_ADJUST_SECTION_VMA,
  OPTION_ADJUST_WARNINGS,
  OPTION_CHANGE_LEADING_CHAR,
  OPTION_DEBUGGING,
  OPTION_GAP_FILL,
  OPTION_NO_ADJUST_WARNINGS,
  OPTION_PAD_TO,
  OPTION_REMOVE_LEADING_CHAR,
  OPTION_SET_SECTION_FLAGS,
  OPTION_SET_START,
  OPTION_STRIP_UNNEEDED,
  OPTION_WEAKEN,
};
// Fourteen steps up from 150 give 164, so a constant added or removed ahead of the last one stops
// the build here.
static_assert(OPTION_WEAKEN == 164);

// clang-format off
const option copy_options[] = {
    {"add-section", required_argument, nullptr, OPTION_ADD_SECTION},
    {"adjust-start", required_argument, nullptr, OPTION_ADJUST_START},
    {"adjust-vma", required_argument, nullptr, OPTION_ADJUST_VMA},
    {"adjust-section-vma", required_argument, nullptr, OPTION_ADJUST_SECTION_VMA},
    {"adjust-warnings", no_argument, nullptr, OPTION_ADJUST_WARNINGS},
    {"byte", required_argument, nullptr, 'b'},
    {"change-leading-char", no_argument, nullptr, OPTION_CHANGE_LEADING_CHAR},
    {"debugging", no_argument, nullptr, OPTION_DEBUGGING},
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"format", required_argument, nullptr, 'F'},
    {"gap-fill", required_argument, nullptr, OPTION_GAP_FILL},
    {"help", no_argument, nullptr, 'h'},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"interleave", required_argument, nullptr, 'i'},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"no-adjust-warnings", no_argument, nullptr, OPTION_NO_ADJUST_WARNINGS},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"pad-to", required_argument, nullptr, OPTION_PAD_TO},
    {"preserve-dates", no_argument, nullptr, 'p'},
    {"localize-symbol", required_argument, nullptr, 'L'},
    {"remove-leading-char", no_argument, nullptr, OPTION_REMOVE_LEADING_CHAR},
    {"remove-section", required_argument, nullptr, 'R'},
    {"set-section-flags", required_argument, nullptr, OPTION_SET_SECTION_FLAGS},
    {"set-start", required_argument, nullptr, OPTION_SET_START},
    {"strip-all", no_argument, nullptr, 'S'},
    {"strip-debug", no_argument, nullptr, 'g'},
    {"strip-unneeded", no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"weaken", no_argument, nullptr, OPTION_WEAKEN},
    {"weaken-symbol", required_argument, nullptr, 'W'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

// The section flags that --set-section-flags knows, in the order in which a
// word is tried against them.
struct flag_word {
  // Written in lower case, and matched without regard to case by parse_flags. The place in the
  // table matters too: an entry put earlier can take over abbreviations that now reach a later
  // one.
  const char* name;
  orx_flags flag;
};
// clang-format off
constexpr flag_word section_flag_words[] = {
    {"alloc", SEC_ALLOC},       {"load", SEC_LOAD}, {"readonly", SEC_READONLY},
    {"code", SEC_CODE},         {"data", SEC_DATA}, {"rom", SEC_ROM},
    {"contents", SEC_CONTENTS},
};
// clang-format on

[[noreturn]] void copy_usage(FILE* stream, int exit_status) {
  std::fprintf(stream,
               "Usage: %s [-vVSpgxX] [-I orxname] [-O orxname] [-F orxname] [-b byte]\n"
               "       [-R section] [-i interleave] [--interleave=interleave] [--byte=byte]\n"
               "       [--input-target=orxname] [--output-target=orxname] [--target=orxname]\n"
               "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
               "       [--discard-locals] [--debugging] [--remove-section=section]\n",
               program_name);
  std::fprintf(stream,
               "       [--gap-fill=val] [--pad-to=address] [--preserve-dates]\n"
               "       [--set-start=val] [--adjust-start=incr]\n"
               "       [--adjust-vma=incr] [--adjust-section-vma=section{=,+,-}val]\n"
               "       [--adjust-warnings] [--no-adjust-warnings]\n"
               "       [--set-section-flags=section=flags] [--add-section=sectionname=filename]\n"
               "       [--keep-symbol symbol] [-K symbol] [--strip-symbol symbol] [-N symbol]\n"
               "       [--localize-symbol symbol] [-L symbol] [--weaken-symbol symbol]\n"
               "       [-W symbol] [--change-leading-char] [--remove-leading-char] [--weaken]\n"
               "       [--verbose] [--version] [--help] in-file [out-file]\n");
  list_supported_targets(program_name, stream);
  // The bug address goes only with requested help (status 0, on stdout); a usage error prints the
  // rest to stderr and exits with 1.
  if (exit_status == 0) std::fprintf(stream, "Report bugs to %s\n", bug_report_address);
  std::exit(exit_status);
}

// Used only while the command line is read and checked, before copy_one_file runs, so there is no
// output to clean up when it exits.
[[noreturn]] void refuse(const char* message) {
  std::fprintf(stderr, "%s: %s\n", program_name, message);
  std::exit(1);
}

// The text before the separator at `at`, as a new string.
char* name_before(const char* text, const char* at) {
  // The separator itself is left out: for ".data=0x10" with `at` on the '=', length is 5 and 6
  // bytes are allocated. The caller owns the result.
  auto length = static_cast<size_t>(at - text);
  auto* name = static_cast<char*>(support::xmalloc(length + 1));
  std::memcpy(name, text, length);
  name[length] = '\0';
  return name;
}

// Words separated by ","; each may be any prefix of a flag name, ignoring
// case, and the first flag that it begins wins.
orx_flags parse_flags(const char* text) {
  orx_flags flags = 0;
  for (;;) {
    const char* comma = std::strchr(text, ',');
    // The last word has no comma after it and runs to the end of the string.
    size_t length = comma != nullptr ? static_cast<size_t>(comma - text) : std::strlen(text);
    const flag_word* found = nullptr;
    for (const flag_word& w : section_flag_words) {
      // Comparing only the length of the typed word is what allows abbreviations, and table order
      // settles ties: "r" gives readonly and "ro" gives rom, while "co" gives code and it takes
      // "con" to reach contents. A word longer than the name, such as "loads", fails at the name's
      // terminating null.
      if (strncasecmp(text, w.name, length) == 0) {
        found = &w;
        break;
      }
    }
    if (found == nullptr) {
      // The word may be followed by a comma and more words, so it is cut out into its own string
      // for the message.
      char* word = name_before(text, text + length);
      std::fprintf(stderr, "%s: unrecognized section flag `%s'\n", program_name, word);
      std::fprintf(stderr,
                   "%s: supported flags: alloc, load, readonly, code, data, rom, contents\n",
                   program_name);
      std::exit(1);
    }
    // Flags accumulate over the words, so "alloc,load" yields SEC_ALLOC | SEC_LOAD and repeating a
    // word changes nothing.
    flags |= found->flag;
    if (comma == nullptr) return flags;
    text = comma + 1;
  }
}

// Reads the whole file while the options are still being parsed, so a missing or unreadable one
// ends the run before any output exists. The engine side picks the entry up later:
// make_added_sections creates the section from name and size, and write_added_sections_and_fill
// writes the contents.
void add_section_option(const char* arg) {
  const char* eq = std::strchr(arg, '=');
  if (eq == nullptr) refuse("bad format for --add-section NAME=FILENAME");
  auto* padd = static_cast<section_add*>(support::xmalloc(sizeof(section_add)));
  *padd = section_add{};
  padd->name = name_before(arg, eq);
  // Points into the argument string, which lasts as long as the program; only the name needs a
  // copy, because it ends at '=' and not at a null.
  padd->filename = eq + 1;
  struct stat st;
  FILE* f = nullptr;
  // The open is tried only after stat has succeeded, so errno belongs to whichever call failed.
  if (stat(padd->filename, &st) != 0 || (f = std::fopen(padd->filename, "r")) == nullptr) {
    // The fprintf below may change errno, which perror then reads, so it is kept across the call.
    int saved = errno;
    std::fprintf(stderr, "%s: ", program_name);
    errno = saved;
    std::perror(padd->filename);
    std::exit(1);
  }
  padd->size = static_cast<orx_size_type>(st.st_size);
  padd->contents = static_cast<uint8_t*>(support::xmalloc(padd->size));
  // A count of zero ends the run as well as a read error, so an empty file is refused here.
  if (std::fread(padd->contents, 1, padd->size, f) == 0 || std::ferror(f)) {
    std::fprintf(stderr, "%s: %s: fread failed\n", program_name, padd->filename);
    std::exit(1);
  }
  std::fclose(f);
  // Each entry goes to the front of the list, so the sections are created and written in the
  // reverse of their order on the command line.
  padd->next = add_sections;
  add_sections = padd;
}

// The entry of the section named before `at`, made when it is the first
// option to name it.
section_list* listed_section(const char* arg, const char* at) {
  char* name = name_before(arg, at);
  section_list* p = find_section_list(name, true);
  // An entry made by this call keeps the very pointer it was given, so equal pointers mean that
  // the list now owns the string. An entry that was already there has its own name, and the new
  // copy is released.
  if (p->name != name) std::free(name);
  return p;
}

void adjust_section_vma_option(const char* arg) {
  // '=' is looked for first, so a section name may hold '+' or '-' when an address is set:
  // ".my-data=0x100" splits at the '=', not at the '-'. Without '=', the first '+' is tried before
  // the first '-'.
  const char* s = std::strchr(arg, '=');
  if (s == nullptr) s = std::strchr(arg, '+');
  if (s == nullptr) s = std::strchr(arg, '-');
  if (s == nullptr) refuse("bad format for --adjust-section-vma");
  section_list* p = listed_section(arg, s);
  p->val = parse_vma(s + 1, "--adjust-section-vma");
  // 2 makes val the new address, 1 makes it an amount to add. A section added by --add-section
  // takes val as its address in both cases.
  p->adjust = *s == '=' ? 2 : 1;
  // A decrease is stored as its unsigned complement, so that adding it wraps round to the lower
  // address: "-0x10" becomes 0xfffffff0. Nothing later needs to know the sign.
  if (*s == '-') p->val = 0u - p->val;
}

void set_section_flags_option(const char* arg) {
  const char* eq = std::strchr(arg, '=');
  if (eq == nullptr) refuse("bad format for --set-section-flags");
  section_list* p = listed_section(arg, eq);
  p->set_flags = 1;
  // Assigned, not merged, so a later --set-section-flags for the same section replaces the earlier
  // list.
  p->flags = parse_flags(eq + 1);
}

void gap_fill_option(const char* arg) {
  orx_vma value = parse_vma(arg, "--gap-fill");
  gap_fill = static_cast<uint8_t>(value);
  // The fill is one byte and only the low eight bits are kept: 0x1234 becomes 0x34, with a
  // warning, and the run goes on.
  if (gap_fill != value) {
    std::fprintf(stderr, "%s: warning: truncating gap-fill from 0x", program_name);
    std::fprintf(stderr, "%08lx", static_cast<unsigned long>(value));
    std::fprintf(stderr, " to 0x%x\n", gap_fill);
  }
  gap_fill_set = true;
}

// Section adjustments that no input section took up.
void warn_unused_adjustments() {
  for (const section_list* p = first_section_list(); p != nullptr; p = p->next) {
    // make_added_sections also sets used, so an adjustment that only an added section took up
    // gives no warning.
    if (p->adjust == 0 || p->used) continue;
    std::fprintf(stderr, "%s: warning: --adjust-section-vma %s%c0x", program_name, p->name,
                 p->adjust == 2 ? '=' : '+');
    // The stored value is printed, so an unused ".data-0x10" is shown as ".data+0xfffffff0".
    std::fprintf(stderr, "%08lx", static_cast<unsigned long>(p->val));
    std::fprintf(stderr, " never used\n");
  }
}

}  // namespace

// Options only fill in the engine's shared settings and the local target names; checks that
// involve two options wait until the loop has ended, since options may come in any order. The
// single copy then runs, and its status becomes the exit status.
int copy_main(int argc, char** argv) {
  const char* input_target = nullptr;
  const char* output_target = nullptr;
  bool preserve_dates = false;
  bool show_version = false;
  bool adjust_warn = true;

  int c;
  while ((c = support::getopt_long(argc, argv, "b:i:I:K:N:s:O:d:F:L:R:SpgxXVvW:", copy_options,
                                   nullptr)) != -1) {
    const char* arg = support::optarg;
    switch (c) {
      case 'b':
        copy_byte = std::atoi(arg);
        if (copy_byte < 0) refuse("byte number must be non-negative");
        break;
      case 'i':
        interleave = std::atoi(arg);
        if (interleave < 1) refuse("interleave must be positive");
        break;
      case 'I':
      case 's': input_target = arg; break;
      case 'O':
      case 'd': output_target = arg; break;
      // Sets both targets, so a later -I or -O can still change one of them, while an earlier one
      // is overwritten.
      case 'F': input_target = output_target = arg; break;
      case 'R':
        // The argument is a complete string that outlives the list, so it is passed without the
        // copy that listed_section has to make.
        find_section_list(arg, true)->remove = 1;
        sections_removed = true;
        break;
      case 'S': strip_symbols = STRIP_ALL; break;
      case 'g': strip_symbols = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: strip_symbols = STRIP_UNNEEDED; break;
      case 'K': add_specific_symbol(arg, &keep_specific_list); break;
      case 'N': add_specific_symbol(arg, &strip_specific_list); break;
      case 'L': add_specific_symbol(arg, &localize_specific_list); break;
      case 'W': add_specific_symbol(arg, &weaken_specific_list); break;
      case 'p': preserve_dates = true; break;
      case 'x': discard_locals = LOCALS_ALL; break;
      case 'X': discard_locals = LOCALS_START_L; break;
      case 'v': verbose = true; break;
      case 'V': show_version = true; break;
      case OPTION_WEAKEN: weaken = true; break;
      case OPTION_ADD_SECTION: add_section_option(arg); break;
      case OPTION_ADJUST_START: adjust_start = parse_vma(arg, "--adjust-start"); break;
      case OPTION_ADJUST_VMA:
        // Moves the start address along with the sections. The last option wins for the start:
        // --adjust-start=4 after --adjust-vma=0x100 leaves 4, and in the other order it ends as
        // 0x100.
        adjust_section_vma = adjust_start = parse_vma(arg, "--adjust-vma");
        break;
      case OPTION_ADJUST_SECTION_VMA: adjust_section_vma_option(arg); break;
      case OPTION_ADJUST_WARNINGS: adjust_warn = true; break;
      case OPTION_NO_ADJUST_WARNINGS: adjust_warn = false; break;
      case OPTION_CHANGE_LEADING_CHAR: change_leading_char = true; break;
      case OPTION_REMOVE_LEADING_CHAR: remove_leading_char = true; break;
      case OPTION_DEBUGGING: convert_debugging = true; break;
      case OPTION_GAP_FILL: gap_fill_option(arg); break;
      case OPTION_PAD_TO:
        pad_to = parse_vma(arg, "--pad-to");
        pad_to_set = true;
        break;
      case OPTION_SET_SECTION_FLAGS: set_section_flags_option(arg); break;
      case OPTION_SET_START:
        set_start = parse_vma(arg, "--set-start");
        set_start_set = true;
        break;
      case 'h': copy_usage(stdout, 0);  // only --help: 'h' is not a short option
      default: copy_usage(stderr, 1);
    }
  }

  // Acted on after the loop, so a bad option anywhere on the line gives the usage text instead.
  if (show_version) print_version("fennick");

  // The marker symbols of Vastro programs survive every copy.
  add_specific_symbol("__telvoppc__", &keep_specific_list);
  add_specific_symbol("__kwel__", &keep_specific_list);

  // Bytes are numbered from 0, so an interleave of 4 accepts 0 to 3 and refuses 4.
  if (copy_byte >= interleave) refuse("byte number must be less than interleave");

  int operands = argc - support::optind;
  if (operands < 1 || operands > 2) copy_usage(stderr, 1);
  const char* input_filename = argv[support::optind];
  // Null makes copy_one_file work in place, through a temporary file that replaces the input at
  // the end.
  const char* output_filename = operands == 2 ? argv[support::optind + 1] : nullptr;

  // Without any strip or discard option the symbols are kept. With only a discard option,
  // strip_symbols stays STRIP_UNDEF for the engine to see.
  if (strip_symbols == STRIP_UNDEF && discard_locals == LOCALS_UNDEF) strip_symbols = STRIP_NONE;
  // If this is still null, open_output_for uses the target recognised in the input.
  if (output_target == nullptr) output_target = input_target;

  struct stat statbuf;
  // The dates are read before the copy because an in-place copy replaces the input. Without
  // --preserve-dates statbuf is never filled, which is why null is passed for it below.
  if (preserve_dates && stat(input_filename, &statbuf) != 0) {
    int saved = errno;
    std::fprintf(stderr, "%s: ", input_filename);
    errno = saved;
    std::perror("cannot stat");
    std::exit(1);
  }

  // Must come before the copy: a fatal exit inside the engine then still removes an unfinished
  // output that this run created.
  remove_output_at_exit();
  copy_one_file(input_filename, output_filename, input_target, output_target,
                preserve_dates ? &statbuf : nullptr);

  // Has to follow the copy, which is what marks the entries as used. The warnings leave the exit
  // status alone.
  if (adjust_warn) warn_unused_adjustments();
  return status;
}
