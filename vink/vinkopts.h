// The linker's command line: one table of options from which the parser's
// short-option string, its long-option rows and the --help text are built,
// and the parse that turns the words into settings, statements and scripts.
// A row is the whole option: adding one is adding its row.
#pragma once

#include <cstddef>

#include "support/getopt.h"

namespace vink {

// Dash style of a long name in --help.
enum vink_option_dashes : int { ONE_DASH = 0, TWO_DASHES = 1, NO_HELP = 2 };

struct vink_option {
  support::option opt;
  char shortopt;  // 0 when none
  const char* arg;
  const char* doc;  // null: shown with the nearest row above that has one
  vink_option_dashes control;
  // Applies the option; arg is its argument, or null when it takes none.
  void (*handler)(const char* arg);
};

extern const vink_option vink_options[];
extern const std::size_t vink_option_count;

// -G SIZE for the output; -1 when not given.
extern int g_switch_value;

// Back to the state before any parse: no -G size, no open group, no -Y list.
void vinkopts_reset();
// Applies the words of argv in order; a word that is no option is an input file.
void parse_args(int argc, char** argv);
void set_section_start(const char* sect, const char* valstr);
// The --help text on standard output (without exiting).
void help();

}  // namespace vink
