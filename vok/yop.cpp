// yop, the PowerPC assembler: the command line and its settings; the run
// itself (one pass over every source file, the object, the listing and the
// dependency file, the exit status) is assemble() of the driver.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "support/alloc.h"
#include "support/getopt.h"
#include "support/notice.h"
#include "vok/as.h"
#include "vok/cfa-shrink.h"
#include "vok/cond.h"
#include "vok/config/obj-elf.h"
#include "vok/config/tc-ppc.h"
#include "vok/depend.h"
#include "vok/directives.h"
#include "vok/driver.h"
#include "vok/expr.h"
#include "vok/input-file.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/macro.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/section-include-directives.h"
#include "vok/version.h"
#include "vok/write.h"

using support::no_argument;
using support::option;
using support::required_argument;

namespace {

// These five strings are private to this file and are only printed, by --version and
// --dump-config. Changing one alters that text and does not select another target or output
// format.
constexpr const char VERSION[] = "2.9.1";
constexpr const char TARGET_ALIAS[] = "ppc-vastro";
constexpr const char TARGET_CANONICAL[] = "powerpc-unknown-vastro";
constexpr const char TARGET_CPU[] = "powerpc";
constexpr const char TARGET_FORMAT[] = "elf32-vastro";

// Long options without a short letter.
enum : int {
  // Numbering starts at 150 so that these codes, up to 164 for the last, stay clear of the ASCII
  // option letters and of the code 1 that stands for a non-option word. All of them meet in the
  // one switch of parse_args.
  OPTION_HELP = 150,
  OPTION_NOCPP,
  OPTION_STATISTICS,
  OPTION_VERSION,
  OPTION_DUMPCONFIG,
  OPTION_EMULATION,
  OPTION_DEFSYM,
  OPTION_LISTING_LHS_WIDTH,
  OPTION_LISTING_LHS_WIDTH2,
  OPTION_LISTING_RHS_WIDTH,
  OPTION_LISTING_CONT_LINES,
  OPTION_DEPFILE,
  OPTION_GSTABS,
  OPTION_STRIP_LOCAL_ABSOLUTE,
  OPTION_TRADITIONAL_FORMAT,
};

// Same as the letters "hls". It is used only while no listing bit is set, so -ac alone gives
// LISTING_NOCOND without these three.
constexpr int LISTING_DEFAULT = LISTING_LISTING | LISTING_HLL | LISTING_SYMBOLS;

// The leading '-' makes getopt hand back each non-option word in its place as code 1, so files and
// options can be mixed. "a::" takes an optional argument that must be attached: -als passes "ls",
// while in "-a ls" the second word is a source file. A single colon means the argument is
// required.
constexpr char std_shortopts[] = "-JLMRWZfa::DI:o:vwXt:";

// clang-format off
constexpr option std_longopts[] = {
    {"help",                 no_argument,       nullptr, OPTION_HELP},
    {"keep-locals",          no_argument,       nullptr, 'L'},
    {"mri",                  no_argument,       nullptr, 'M'},
    {"nocpp",                no_argument,       nullptr, OPTION_NOCPP},
    {"statistics",           no_argument,       nullptr, OPTION_STATISTICS},
    {"version",              no_argument,       nullptr, OPTION_VERSION},
    {"dump-config",          no_argument,       nullptr, OPTION_DUMPCONFIG},
    {"verbose",              no_argument,       nullptr, 'v'},
    {"emulation",            required_argument, nullptr, OPTION_EMULATION},
    {"defsym",               required_argument, nullptr, OPTION_DEFSYM},
    {"itbl",                 required_argument, nullptr, 't'},
    {"listing-lhs-width",    required_argument, nullptr, OPTION_LISTING_LHS_WIDTH},
    {"listing-lhs-width2",   required_argument, nullptr, OPTION_LISTING_LHS_WIDTH2},
    {"listing-rhs-width",    required_argument, nullptr, OPTION_LISTING_RHS_WIDTH},
    {"listing-cont-lines",   required_argument, nullptr, OPTION_LISTING_CONT_LINES},
    {"MD",                   required_argument, nullptr, OPTION_DEPFILE},
    {"gstabs",               no_argument,       nullptr, OPTION_GSTABS},
    {"strip-local-absolute", no_argument,       nullptr, OPTION_STRIP_LOCAL_ABSOLUTE},
    {"traditional-format",   no_argument,       nullptr, OPTION_TRADITIONAL_FORMAT},
};
// clang-format on

constexpr const char* const usage_text[] = {
    "-a[sub-option...]\tturn on listings\n",
    "  Sub-options [default hls]:\n",
    "  c\tomit false conditionals\n",
    "  d\tomit debugging directives\n",
    "  h\tinclude high-level source\n",
    "  l\tinclude assembly\n",
    "  m     include macro expansions\n",
    "  n\tomit forms processing\n",
    "  s\tinclude symbols\n",
    "  =file set listing file name (must be last sub-option)\n",
    "-D\t\t\tproduce assembler debugging messages\n",
    "--defsym SYM=VAL\tdefine symbol SYM to given value\n",
    "--dump-config\t\tdisplay the configuration and exit\n",
    "--emulation NAME\tselect an emulation (none in this configuration)\n",
    "-f\t\t\tskip whitespace and comment preprocessing\n",
    "--gstabs\t\tgenerate stabs debugging information\n",
    "--help\t\t\tshow this message and exit\n",
    "-I DIR\t\t\tadd DIR to search list for .include directives\n",
    "-J\t\t\tdon't warn about signed overflow\n",
    "-L,--keep-locals\tkeep local symbols (starting with `L')\n",
    "-M,--mri\t\tassemble in MRI compatibility mode\n",
    "--MD FILE\t\twrite dependency information in FILE (default none)\n",
    "-nocpp\t\t\tignored\n",
    "-o OBJFILE\t\tname the object-file output OBJFILE (default a.out)\n",
    "-R\t\t\tfold data section into text section\n",
    "--statistics\t\tprint various measured statistics from execution\n",
    "--strip-local-absolute\tstrip local absolute symbols\n",
    "--traditional-format\tUse same format as native assembler when possible\n",
    "-v,--verbose\t\tprint assembler version number and go on\n",
    "--version\t\tprint assembler version number and exit\n",
    "-W\t\t\tsuppress warnings\n",
    "--itbl INSTTBL\t\textend instruction set to include instructions\n",
    "\t\t\tmatching the specifications defined in file INSTTBL\n",
    "-w\t\t\tignored\n",
    "-X\t\t\tignored\n",
    "-Z\t\t\tgenerate object file even after errors\n",
    "--listing-lhs-width\tset the width in words of the output data column of\n",
    "\t\t\tthe listing\n",
    "--listing-lhs-width2\tset the width in words of the continuation lines\n",
    "\t\t\tof the output data column; ignored if smaller than\n",
    "\t\t\tthe width of the first line\n",
    "--listing-rhs-width\tset the max width in characters of the lines from\n",
    "\t\t\tthe source file\n",
    "--listing-cont-lines\tset the maximum number of continuation lines used\n",
    "\t\t\tfor the output data column of the listing\n",
};

// Prints the common options first and the back end's after them. It does not exit; the caller
// does.
void show_usage(std::FILE* stream) {
  std::fprintf(stream, "Usage: %s [option...] [asmfile...]\n", myname);
  std::fprintf(stream, "Options:\n");
  for (const char* line : usage_text) std::fputs(line, stream);
  md_show_usage(stream);
}

// Settings collected by the command line that main applies later.
struct command_line {
  // In command-line order. An empty string stands for the word "-".
  std::vector<std::string> files;
  std::vector<defsym> defsyms;  // in command-line order; applied newest first
};

// Bits are only ever added, so repeated -a options accumulate: -al -as equals -als. The text after
// '=' is taken whole as the file name, which is why that sub-option has to be last: "ls=out.lst"
// sets two bits and names out.lst. An unknown letter is fatal.
void parse_listing_letters(const char* letters) {
  for (const char* p = letters; *p != '\0'; ++p) {
    switch (*p) {
      case 'c': listing |= LISTING_NOCOND; break;
      case 'd': listing |= LISTING_NODEBUG; break;
      case 'h': listing |= LISTING_HLL; break;
      case 'l': listing |= LISTING_LISTING; break;
      case 'm': listing |= LISTING_MACEXP; break;
      case 'n': listing |= LISTING_NOFORM; break;
      case 's': listing |= LISTING_SYMBOLS; break;
      case '=':
        listing_filename = support::xstrdup(p + 1);
        // With "=out.lst" no letter came before the name, so the default set applies; with
        // "l=out.lst" the listing bit is kept alone.
        if (listing == 0) listing = LISTING_DEFAULT;
        return;
      default: yop_fatal("invalid listing option `%c'", *p);
    }
  }
}

// Takes the words one by one and acts on them at once: flags go straight into the global settings,
// while source files and --defsym values are collected in cl for main. Since each option acts when
// it is met, a later -o replaces an earlier one, and --help or --version ends the run before the
// words after it are looked at.
void parse_args(int argc, char** argv, command_line* cl) {
  // The standard letters must come first, because '-' has its special meaning only at the start of
  // the string.
  const std::string shortopts = std::string(std_shortopts) + md_shortopts;
  // The back end adds no long options.
  std::vector<option> longopts(std::begin(std_longopts), std::end(std_longopts));
  // The scan of the long options stops at an entry with a null name, so this one must stay last.
  longopts.push_back(option{nullptr, no_argument, nullptr, 0});

  for (;;) {
    // The long_only form also accepts long options with a single dash, which is what makes -nocpp
    // work.
    const int c =
        support::getopt_long_only(argc, argv, shortopts.c_str(), longopts.data(), nullptr);
    if (c == -1) break;
    // Null for options without an argument, and for -a with no letters attached.
    const char* arg = support::optarg;
    switch (c) {
      case 1:  // a non-option word
        cl->files.push_back(std::strcmp(arg, "-") == 0 ? std::string() : std::string(arg));
        break;
      // An unknown option or a missing argument. There is no break here or after the other exits
      // because xexit does not return.
      case '?': support::xexit(1);
      case 'J': flag_signed_overflow_ok = true; break;
      case 'L': flag_keep_locals = true; break;
      case 'M': flag_mri = true; break;
      case 'R': flag_readonly_data_in_text = true; break;
      case 'W': flag_no_warnings = true; break;
      case 'Z': flag_always_generate_output = true; break;
      case 'f': flag_no_comments = true; break;
      case 'D': flag_debug = true; break;
      case 'I': add_include_dir(support::xstrdup(arg)); break;
      case 'o': out_file_name = support::xstrdup(arg); break;
      case 'v': print_version_id(); break;
      case 'w':
      case 'X':
      case OPTION_NOCPP: break;
      case 'a':
        if (arg != nullptr) parse_listing_letters(arg);
        // Covers a bare -a. If an earlier -a already set bits, they are left as they are.
        if (listing == 0) listing = LISTING_DEFAULT;
        break;
      case 't':
        // No instruction-table extension is configured, so none can be read.
        std::fprintf(stderr, "Failed to read instruction table %s\n", arg);
        support::xexit(0);
      case OPTION_HELP: show_usage(stdout); support::xexit(0);
      case OPTION_STATISTICS: flag_print_statistics = true; break;
      case OPTION_VERSION:
        std::printf("Qel assembler %s\n", VERSION);
        std::fputs(support::toolchain_notice, stdout);
        std::printf("This assembler was configured for a target of `%s'.\n", TARGET_ALIAS);
        support::xexit(0);
      case OPTION_DUMPCONFIG:
        std::fprintf(stderr, "alias = %s\n", TARGET_ALIAS);
        std::fprintf(stderr, "canonical = %s\n", TARGET_CANONICAL);
        std::fprintf(stderr, "cpu-type = %s\n", TARGET_CPU);
        std::fprintf(stderr, "orx-target = %s\n", TARGET_FORMAT);
        support::xexit(0);
      case OPTION_EMULATION: yop_fatal("emulations not handled in this configuration");
      case OPTION_DEFSYM: {
        // The split is at the first '=', so a name can never contain one.
        const char* equals = std::strchr(arg, '=');
        if (equals == nullptr) yop_fatal("bad defsym; format is --defsym name=value");
        // Base 0 follows C notation: 16, 0x10 and 020 all give 16. Parsing stops at the first
        // character that does not fit, and text without digits gives 0. The cast keeps the low 32
        // bits, so -1 becomes 0xffffffff.
        const uint32_t value = static_cast<uint32_t>(std::strtol(equals + 1, nullptr, 0));
        cl->defsyms.push_back(defsym{std::string(arg, equals), value});
        break;
      }
      case OPTION_LISTING_LHS_WIDTH:
        listing_lhs_width = std::atoi(arg);
        // Continuation lines are never left narrower than the first line: with widths 1 and 1,
        // asking for 4 here makes both 4, while a second width of 6 stays 6.
        if (listing_lhs_width > listing_lhs_width_second)
          listing_lhs_width_second = listing_lhs_width;
        break;
      case OPTION_LISTING_LHS_WIDTH2: {
        const int width = std::atoi(arg);
        // Compared with the first width as known so far, so the order of the two options matters.
        // With a first width of 4, a request for 3 is ignored and 6 is taken.
        if (width > listing_lhs_width) listing_lhs_width_second = width;
        break;
      }
      case OPTION_LISTING_RHS_WIDTH: listing_rhs_width = std::atoi(arg); break;
      case OPTION_LISTING_CONT_LINES: listing_lhs_cont_lines = std::atoi(arg); break;
      case OPTION_DEPFILE: start_dependencies(arg); break;
      case OPTION_GSTABS: debug_type = DEBUG_STABS; break;
      case OPTION_STRIP_LOCAL_ABSOLUTE: flag_strip_local_absolute = true; break;
      case OPTION_TRADITIONAL_FORMAT: flag_traditional_format = true; break;
      default:
        // Letters that came from md_shortopts end up here. The back end returns false for an
        // option it does not accept, and the run then ends with status 1.
        if (!md_parse_option(c, arg)) support::xexit(1);
        break;
    }
  }
}

// Whether two names are the same file (or the same name when neither
// exists yet).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  // Device and inode identify the file itself, so a.s, ./a.s and a link to it all match. Both
  // calls must succeed for the comparison to mean anything.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Reached when at least one of them cannot be examined, typically an output not yet created.
  // Only identical spelling counts then: x.o and ./x.o differ.
  return a == b;
}
}  // namespace

int main(int argc, char** argv) {
  // Taken before any other work so that the measured time includes start-up and option parsing.
  start_time = support::get_run_time();
  // A program may be started with an empty argument list, so argv[0] is tested before use.
  myname = argc > 0 && argv[0] != nullptr ? argv[0] : "yop";
  support::xmalloc_set_program_name(myname);
  // Has to be set before parse_args, where -o replaces it.
  out_file_name = "a.out";
  support::hex_init();
  orx_init();
  orx_set_error_program_name(myname);
  yop_begin_run();

  command_line cl;
  parse_args(argc, argv, &cl);

  // Waits until all options are read, since -o may follow the files, and runs before assemble, so
  // a source is not overwritten by the object. The default a.out is checked too; the empty name of
  // "-" has no file to compare.
  for (const std::string& file : cl.files)
    if (!file.empty() && same_file(file, out_file_name))
      yop_fatal("the output file %s is also an input file", out_file_name);

  // Registered as an exit hook because the run ends inside xexit and main never returns. It
  // therefore also covers a run that leaves through xexit from deeper in assemble.
  if (flag_print_statistics) support::xatexit(dump_statistics);
  // The result of assemble becomes the exit status of the process.
  support::xexit(assemble(cl.files, cl.defsyms));
}
