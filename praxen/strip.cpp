// strip: removes symbols and sections from object files and from the object
// members of archives.
//
// The program is the copy engine with a command line chosen by is_strip: the
// strip command line here, or the copy command line (copy-mode.cpp). Each result is written beside
// its input under a fresh name and put in the input's place only after the copy succeeded, so a
// failed copy leaves the input as it was; with -o the result goes to the named file instead. The
// work on one file is the copy engine's; this file holds the command line, the defaults, the loop
// over the files and the exit status.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/copy/copy-mode.h"
#include "praxen/copy/replace-input.h"
#include "praxen/utils.h"
#include "support/alloc.h"
#include "support/getopt.h"

namespace {

using support::no_argument;
using support::option;
using support::required_argument;

constexpr int OPTION_STRIP_UNNEEDED = 163;

// clang-format off
const option strip_options[] = {
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"format", required_argument, nullptr, 'F'},
    {"help", no_argument, nullptr, 'h'},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"only-section", required_argument, nullptr, 'j'},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"preserve-dates", no_argument, nullptr, 'p'},
    {"remove-section", required_argument, nullptr, 'R'},
    {"strip-all", no_argument, nullptr, 's'},
    {"strip-debug", no_argument, nullptr, 'S'},
    {"strip-unneeded", no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

[[noreturn]] void strip_usage(FILE* stream, int exit_status) {
  std::fprintf(stream,
               "Usage: %s [-vVsSpgxX] [-I orxname] [-O orxname] [-F orxname] [-R section]\n"
               "       [--input-target=orxname] [--output-target=orxname] [--target=orxname]\n"
               "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
               "       [--discard-locals] [--keep-symbol symbol] [-K symbol]\n"
               "       [--strip-symbol symbol] [-N symbol] [--remove-section=section]\n"
               "       [--only-section=section] [-j section]\n"
               "       [-o file] [--preserve-dates] [--verbose] [--version] [--help] file...\n",
               program_name);
  list_supported_targets(program_name, stream);
  if (exit_status == 0) std::fprintf(stream, "Report bugs to %s\n", bug_report_address);
  std::exit(exit_status);
}

// Strips one file; copier::status is 1 afterwards when this or an earlier file failed.
void strip_one(const char* file, const char* output_file, const char* input_target,
               const char* output_target, bool preserve_dates) {
  struct stat statbuf;
  if (preserve_dates && stat(file, &statbuf) != 0) {
    int saved = errno;
    std::fprintf(stderr, "%s: ", file);
    errno = saved;
    std::perror("cannot stat");
    copier::status = 1;
    return;
  }
  int old_status = copier::status;
  copy_one_file(file, output_file, input_target, output_target,
                preserve_dates ? &statbuf : nullptr);
  if (copier::status == 0) copier::status = old_status;
}

int strip_main(int argc, char** argv) {
  const char* input_target = nullptr;
  const char* output_target = nullptr;
  const char* output_file = nullptr;
  bool preserve_dates = false;
  bool show_version = false;

  int c;
  while ((c = support::getopt_long(argc, argv, "I:O:F:K:N:R:j:o:sSpgxXVv", strip_options,
                                   nullptr)) != -1) {
    switch (c) {
      case 'I': input_target = support::optarg; break;
      case 'O': output_target = support::optarg; break;
      case 'F': input_target = output_target = support::optarg; break;
      case 'R':
        find_section_list(support::optarg, true)->remove = 1;
        copier::sections_removed = true;
        break;
      case 'j':
        find_section_list(support::optarg, true)->copy = 1;
        copier::sections_copied = true;
        break;
      case 's': copier::strip_symbols = copier::STRIP_ALL; break;
      case 'S':
      case 'g': copier::strip_symbols = copier::STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: copier::strip_symbols = copier::STRIP_UNNEEDED; break;
      case 'K': add_specific_symbol(support::optarg, &copier::keep_specific_list); break;
      case 'N': add_specific_symbol(support::optarg, &copier::strip_specific_list); break;
      case 'o': output_file = support::optarg; break;
      case 'p': preserve_dates = true; break;
      case 'x': copier::discard_locals = copier::LOCALS_ALL; break;
      case 'X': copier::discard_locals = copier::LOCALS_START_L; break;
      case 'v': copier::verbose = true; break;
      case 'V': show_version = true; break;
      case 'h': strip_usage(stdout, 0);  // only --help: 'h' is not a short option
      default: strip_usage(stderr, 1);
    }
  }

  if (show_version) print_version("strip");

  // The marker symbols of Vastro programs survive every strip.
  add_specific_symbol("__telvoppc__", &copier::keep_specific_list);
  add_specific_symbol("__kwel__", &copier::keep_specific_list);

  if (copier::strip_symbols == copier::STRIP_UNDEF &&
      copier::discard_locals == copier::LOCALS_UNDEF && copier::strip_specific_list == nullptr)
    copier::strip_symbols = copier::STRIP_ALL;

  if (output_target == nullptr) output_target = input_target;

  int operands = argc - support::optind;
  if (operands == 0 || (output_file != nullptr && operands > 1)) strip_usage(stderr, 1);

  remove_output_at_exit();
  for (int i = support::optind; i < argc; ++i)
    strip_one(argv[i], output_file, input_target, output_target, preserve_dates);

  return copier::status;
}

// 1 when a program name chooses the strip command line.
int name_is_strip(const char* name) {
  size_t length = std::strlen(name);
  return length >= 5 && std::strcmp(name + length - 5, "strip") == 0 ? 1 : 0;
}

}  // namespace

// The configuration of this build: 1 the strip command line, 0 the copy
// command line, negative decided by the program name.
int is_strip = 1;

int main(int argc, char** argv) {
  copier_init(argv[0]);
  if (is_strip < 0) is_strip = name_is_strip(program_name);
  return is_strip != 0 ? strip_main(argc, argv) : copy_main(argc, argv);
}
