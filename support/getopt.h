// The command-line parser of every program that takes options: short options
// from an option string, long ones from a table of option rows. Unless asked
// otherwise it reorders the vector so that non-option words end up after the
// options. Its state lives in the globals below and belongs to one vector at a
// time; setting optind to 0 starts over.
#pragma once

namespace support {

// One row of a long-option table; a row with a null name ends the table.
struct option {
  const char* name;
  int has_arg;  // no_argument, required_argument or optional_argument
  int* flag;    // when set, receives val and the parser returns 0
  int val;
};

inline constexpr int no_argument = 0;
inline constexpr int required_argument = 1;
inline constexpr int optional_argument = 2;

extern char* optarg;  // argument of the option just returned, or null
extern int optind;    // index of the next word to look at
extern int opterr;    // nonzero: diagnostics go to standard error
extern int optopt;    // the option of the last error

// The vector is reordered in place, hence the mutable argv.
int getopt(int argc, char** argv, const char* optstring);
// Long options need "--".
int getopt_long(int argc, char** argv, const char* options, const option* longopts, int* longind);
// A single "-" may also start a long option.
int getopt_long_only(int argc, char** argv, const char* options, const option* longopts,
                     int* longind);

}  // namespace support
