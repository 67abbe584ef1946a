// Command-line options of the linker.
//
// Each row of vink_options is one option: its long name and short letter, its
// --help line and the handler that applies it. parse_args builds the parser's
// short-option string and long-option rows from the table in table order (the
// order decides which row an abbreviation matches first), and dispatches each
// option to its row's handler. Options act in command-line order: a script,
// an input file or a group is added to the statement list when its word is
// reached, so the order of the words is the order of the link.
#include "vink/vinkopts.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "support/alloc.h"
#include "support/notice.h"
#include "vink/vinkemul.h"
#include "vink/vinkexp.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinklang.h"
#include "vink/vinklex.h"
#include "vink/vinkmain.h"
#include "vink/vinkmsg.h"

namespace vink {

// Holds -1 until -G gives a number. vinkopts_reset puts it back, but parse_args does not, so a
// second parse without a reset keeps the number of the first.
int g_switch_value = -1;

namespace {

// What one option leaves for a later one or for the end of the parse.
struct vinkopts_state {
  // Points into the argument word, without a copy, and the last -Y replaces an earlier one. Null
  // means there was no -Y.
  const char* default_dirlist = nullptr;  // -Y: searched after every -L
  bool ingroup = false;                   // between -( and -)
};
// Shared by the handlers of -Y, -( and -) and by the last steps of parse_args, since a handler is
// passed nothing but its own argument.
vinkopts_state opts;

// The argument codes of the table rows. parse_args turns R into a ':' after the row's letter in
// the short-option string, and N into nothing.
constexpr int N = support::no_argument;
constexpr int R = support::required_argument;
// The value a long-only row gives the parser; the row itself is found by its index.
constexpr int LONG_ONLY = 0x100;

// The parser takes no arguments: it finds its text through the file just opened and its grammar
// through parser_input, so both must be set before yyparse runs. The whole script is read before
// the next command-line word is looked at.
void open_and_parse(const char* file, int which) {
  vinkfile_open_command_file(file);
  parser_input = which;
  yyparse();
}

// Appends a piece to a colon-joined path kept for the run.
const char* join_path(const char* old, const char* piece) {
  // The first piece is copied too, so the result is heap memory in either case and never points
  // into argv. With "/a" kept and "/b" added the path becomes "/a:/b"; the old string is not
  // freed.
  if (old == nullptr) return support::xstrdup(piece);
  return support::concat(old, ":", piece, nullptr);
}

// For options that are accepted but have no effect. A row that takes an argument still consumes
// its word, so that the word is not read as an input file.
void ignore(const char*) {}

// This and link_static write one flag, so the last such word wins: "-Bstatic -dy" leaves 1.
// Options such as -r, -n and -N clear the same flag.
void link_dynamic(const char*) { config.dynamic_link = 1; }
void link_static(const char*) { config.dynamic_link = 0; }

// Another spelling of -Bstatic and -Bdynamic: "archive" clears the flag, "shared" and "default"
// set it. With any other word einfo does not return, because %F ends the program once the message
// is written.
void set_dynamic_mode(const char* arg) {
  if (std::strcmp(arg, "archive") == 0)
    config.dynamic_link = 0;
  else if (std::strcmp(arg, "shared") == 0 || std::strcmp(arg, "default") == 0)
    config.dynamic_link = 1;
  else
    einfo("%P%F: unrecognized -a option `%s'\n", arg);
}

// The four known keywords pass and change nothing; the check exists only to refuse any other word.
void check_assert(const char* arg) {
  if (std::strcmp(arg, "definitions") != 0 && std::strcmp(arg, "nodefinitions") != 0 &&
      std::strcmp(arg, "nosymbolic") != 0 && std::strcmp(arg, "pure-text") != 0)
    einfo("%P%F: unrecognized -assert option `%s'\n", arg);
}

// The scanner reads the expression from lex_string, which %S may show in a message.
void parse_defsym(const char* arg) {
  // Set before the parse and cleared after it, together with parsing_defsym: while that flag is
  // on, %S prints "--defsym" and this text in place of a script name and line number.
  lex_string = arg;
  lex_redirect(arg);
  parser_input = PARSER_DEFSYM;
  parsing_defsym = true;
  yyparse();
  parsing_defsym = false;
  lex_string = nullptr;
}

void export_dynamic(const char*) { command_line.export_dynamic = 1; }
void force_common(const char*) { command_line.force_common_definition = 1; }

// The list is an array ended by a null pointer, with no stored length, so each -f counts the
// entries again and grows the array by one. The names themselves are not copied and point into the
// argument words.
void add_auxiliary_filter(const char* arg) {
  std::size_t n = 0;
  if (command_line.auxiliary_filters != nullptr)
    while (command_line.auxiliary_filters[n] != nullptr) n++;
  // Room for the n old entries, the new one and the closing null: the first -f asks for 2
  // pointers, the second for 3. The cast drops the const of the slots, which the next lines have
  // to write.
  auto** list = static_cast<const char**>(support::xrealloc(
      const_cast<const char**>(command_line.auxiliary_filters), (n + 2) * sizeof(const char*)));
  list[n] = arg;
  list[n + 1] = nullptr;
  // Stored only once the new end marker is in place, and needed every time because the array may
  // have moved.
  command_line.auxiliary_filters = list;
}

void set_gp_size(const char* arg) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would be
  // taken for a range error.
  errno = 0;
  // Base 0 accepts the C prefixes: "0x10" gives 16 and "010" gives 8. In "8k" the scan stops at
  // the k, so *end is not the terminator and the word is refused.
  long v = std::strtol(arg, &end, 0);
  // Where long has 64 bits, a number can fit it and still be too large for the int below. The
  // explicit bounds catch that case, and ERANGE catches what does not fit even a long.
  if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    einfo("%P%F: invalid number `%s'\n", arg);
  g_switch_value = static_cast<int>(v);
}

// Exits from inside the parse with status 0, so words after --help are never handled, while
// mistakes in words before it have already been reported.
void print_help(const char*) {
  help();
  std::exit(0);
}

// Keeps the pointer, not a copy, like several other handlers here; the argument words must
// therefore stay unchanged for as long as command_line is used.
void set_soname(const char* arg) { command_line.soname = arg; }

// -i and -r: relocatable output, no constructor tables.
void link_relocatable(const char*) {
  link_info.relocatable = true;
  // The one setting that differs from -Ur. Whichever comes last decides: "-Ur -r" leaves 0 and "-r
  // -Ur" leaves 1.
  config.build_constructors = 0;
  config.demand_paged = 0;
  config.text_read_only = 0;
  config.dynamic_link = 0;
}

// -Ur: relocatable output that builds the constructor tables.
void link_relocatable_with_constructors(const char*) {
  link_info.relocatable = true;
  config.build_constructors = 1;
  config.demand_paged = 0;
  config.text_read_only = 0;
  config.dynamic_link = 0;
}

void task_link(const char* arg) {
  // Adds its own mark and then takes over everything -Ur sets, so a change to that handler also
  // changes --task-link.
  link_info.task_link = true;
  link_relocatable_with_constructors(arg);
}

// -R FILE takes only the symbols of FILE; -R DIRECTORY (or a name that is
// not there) is a run-time search path.
void just_symbols(const char* arg) {
  // stat follows symbolic links, so a link to a directory counts as a directory. The search-path
  // case joins the same string as -rpath, in command-line order.
  struct stat s;
  if (::stat(arg, &s) == 0 && !S_ISDIR(s.st_mode))
    lang_add_input_file(arg, lang_input_file_is_symbols_only_enum, nullptr);
  else
    command_line.rpath = join_path(command_line.rpath, arg);
}

// -M stores "-" in this same field, so of -M and -Map only the later one counts.
void set_map_file(const char* arg) { config.map_filename = arg; }
void inhibit_nothing(const char*) { force_make_executable = true; }
void link_shared(const char*) { link_info.shared = true; }
void sort_common(const char*) { config.sort_common = 1; }

void verbose(const char*) {
  // Printed at once, when the word is reached. version_printed records that a version line is
  // already out, and the parse goes on, unlike with --version.
  vinkversion(true);
  version_printed = true;
  trace_file_tries = true;
}

void print_version_and_exit(const char*) {
  std::printf("Qel vink %s\n", vink_version_string);
  std::fputs(support::toolchain_notice, stdout);
  std::printf("  Supported emulations:\n");
  // The table ends with a null entry. This walks the emulations themselves, while vinkversion,
  // used by -v, -V and --verbose, prints from the separate list vink_emulation_names.
  for (int i = 0; vink_emulations[i] != nullptr; i++)
    std::printf("   %s\n", vink_emulations[i]->emulation_name);
  std::exit(0);
}

// Opening a command file marks a script as given; a version script is not
// one, so the mark is kept as it was.
void read_version_script(const char* arg) {
  bool saved = had_script;
  vinkfile_open_command_file(arg);
  // Put back straight after the open and before the parse, so only the effect of opening the file
  // is undone. A script given by an earlier -T stays marked as given.
  had_script = saved;
  parser_input = PARSER_VERSION_SCRIPT;
  yyparse();
}

void set_default_dirlist(const char* arg) {
  // Both spellings are taken: "P,/lib:/usr/lib" and "/lib:/usr/lib" leave the same list. Stepping
  // the pointer past the prefix is enough, as nothing is copied.
  if (std::strncmp(arg, "P,", 2) == 0) arg += 2;
  opts.default_dirlist = arg;
}

// Groups are one level deep, so a single flag tracks them. A second -( before the matching -) ends
// the program with status 1.
void start_group(const char*) {
  if (opts.ingroup) {
    std::fprintf(stderr, "%s: may not nest groups (--help for usage)\n", program_name);
    support::xexit(1);
  }
  lang_enter_group();
  opts.ingroup = true;
}

void end_group(const char*) {
  if (!opts.ingroup) {
    std::fprintf(stderr, "%s: group ended before it began (--help for usage)\n", program_name);
    support::xexit(1);
  }
  // The statement list and the flag change together. If the flag stayed on, the end of parse_args
  // would leave the group a second time.
  lang_leave_group();
  opts.ingroup = false;
}

}  // namespace

// A row without doc joins the --help line of the nearest row above that has one.
// clang-format off
const vink_option vink_options[] = {
    {{"", R, nullptr, 'a'}, 'a', "KEYWORD", "Shared library control for HP/UX compatibility",
     ONE_DASH, set_dynamic_mode},
    {{"architecture", R, nullptr, 'A'}, 'A', "ARCH", "Set architecture", TWO_DASHES,
     [](const char* arg) { vinkfile_add_arch(arg); }},
    {{"format", R, nullptr, 'b'}, 'b', "TARGET", "Specify target for following input files",
     TWO_DASHES, [](const char* arg) { lang_add_target(arg); }},
    {{"mri-script", R, nullptr, 'c'}, 'c', "FILE", "Read MRI format linker script", TWO_DASHES,
     [](const char* arg) { open_and_parse(arg, PARSER_MRI_SCRIPT); }},
    {{"dc", N, nullptr, 'd'}, 'd', nullptr, "Force common symbols to be defined", ONE_DASH,
     force_common},
    {{"dp", N, nullptr, 'd'}, '\0', nullptr, nullptr, ONE_DASH, force_common},
    {{"entry", R, nullptr, 'e'}, 'e', "ADDRESS", "Set start address", TWO_DASHES,
     [](const char* arg) { lang_add_entry(arg, true); }},
    {{"export-dynamic", N, nullptr, 'E'}, 'E', nullptr, "Export all dynamic symbols", TWO_DASHES,
     export_dynamic},
    {{"auxiliary", R, nullptr, 'f'}, 'f', "SHLIB",
     "Auxiliary filter for shared object symbol table", TWO_DASHES, add_auxiliary_filter},
    {{"filter", R, nullptr, 'F'}, 'F', "SHLIB", "Filter for shared object symbol table",
     TWO_DASHES, [](const char* arg) { command_line.filter_shlib = arg; }},
    {{"", N, nullptr, 'g'}, 'g', nullptr, "Ignored", ONE_DASH, ignore},
    {{"gpsize", R, nullptr, 'G'}, 'G', "SIZE", "Small data size (if no size, same as --shared)",
     TWO_DASHES, set_gp_size},
    {{"soname", R, nullptr, 'h'}, 'h', "FILENAME", "Set internal name of shared library",
     ONE_DASH, set_soname},
    {{"library", R, nullptr, 'l'}, 'l', "LIBNAME", "Search for library LIBNAME", TWO_DASHES,
     [](const char* arg) { lang_add_input_file(arg, lang_input_file_is_l_enum, nullptr); }},
    {{"library-path", R, nullptr, 'L'}, 'L', "DIRECTORY", "Add DIRECTORY to library search path",
     TWO_DASHES, [](const char* arg) { vinkfile_add_library_path(arg, true); }},
    {{"", R, nullptr, 'm'}, 'm', "EMULATION", "Set emulation", ONE_DASH, ignore},
    {{"print-map", N, nullptr, 'M'}, 'M', nullptr, "Print map file on standard output",
     TWO_DASHES, [](const char*) { config.map_filename = "-"; }},
    {{"nmagic", N, nullptr, 'n'}, 'n', nullptr, "Do not page align data", TWO_DASHES,
     [](const char*) {
       // Leaves text_read_only as it stands, which is the difference from -N just below. A later
       // -Bdynamic sets dynamic_link again.
       config.demand_paged = 0;
       config.dynamic_link = 0;
     }},
    {{"omagic", N, nullptr, 'N'}, 'N', nullptr,
     "Do not page align data, do not make text readonly", TWO_DASHES,
     [](const char*) {
       config.text_read_only = 0;
       config.demand_paged = 0;
       config.dynamic_link = 0;
     }},
    {{"output", R, nullptr, 'o'}, 'o', "FILE", "Set output file name", TWO_DASHES,
     [](const char* arg) { lang_add_output(arg, false); }},
    {{"", R, nullptr, 'O'}, 'O', nullptr, "Ignored", ONE_DASH, ignore},
    {{"relocateable", N, nullptr, 'r'}, 'r', nullptr, "Generate relocateable output", TWO_DASHES,
     link_relocatable},
    {{"", N, nullptr, 'i'}, 'i', nullptr, nullptr, ONE_DASH, link_relocatable},
    {{"just-symbols", R, nullptr, 'R'}, 'R', "FILE",
     "Just link symbols (if directory, same as --rpath)", TWO_DASHES, just_symbols},
    {{"strip-all", N, nullptr, 's'}, 's', nullptr, "Strip all symbols", TWO_DASHES,
     [](const char*) { link_info.strip_mode = strip_all; }},
    {{"strip-debug", N, nullptr, 'S'}, 'S', nullptr, "Strip debugging symbols", TWO_DASHES,
     [](const char*) { link_info.strip_mode = strip_debugger; }},
    {{"trace", N, nullptr, 't'}, 't', nullptr, "Trace file opens", TWO_DASHES,
     [](const char*) { trace_files = true; }},
    {{"script", R, nullptr, 'T'}, 'T', "FILE", "Read linker script", TWO_DASHES,
     [](const char* arg) { open_and_parse(arg, PARSER_SCRIPT); }},
    {{"undefined", R, nullptr, 'u'}, 'u', "SYMBOL", "Start with undefined reference to SYMBOL",
     TWO_DASHES, [](const char* arg) { vinklang_add_undef(arg); }},
    // --version prints and exits; -v prints and goes on: two rows, one --help line.
    {{"version", N, nullptr, LONG_ONLY}, '\0', nullptr, "Print version information", TWO_DASHES,
     print_version_and_exit},
    {{"", N, nullptr, 'v'}, 'v', nullptr, nullptr, ONE_DASH,
     [](const char*) {
       // False prints the version line alone, without the emulation names, and the link goes on if
       // there is something to link.
       vinkversion(false);
       version_printed = true;
     }},
    {{"", N, nullptr, 'V'}, 'V', nullptr, "Print version and emulation information", ONE_DASH,
     [](const char*) {
       vinkversion(true);
       version_printed = true;
     }},
    {{"discard-all", N, nullptr, 'x'}, 'x', nullptr, "Discard all local symbols", TWO_DASHES,
     [](const char*) { link_info.discard_mode = discard_all; }},
    {{"discard-locals", N, nullptr, 'X'}, 'X', nullptr, "Discard temporary local symbols",
     TWO_DASHES, [](const char*) { link_info.discard_mode = discard_l; }},
    {{"trace-symbol", R, nullptr, 'y'}, 'y', "SYMBOL", "Trace mentions of SYMBOL", TWO_DASHES,
     [](const char* arg) { add_ysym(arg); }},
    {{"", R, nullptr, 'Y'}, 'Y', "PATH", "Default search path for Solaris compatibility",
     ONE_DASH, set_default_dirlist},
    {{"", R, nullptr, 'z'}, 'z', "KEYWORD", "Ignored for Solaris compatibility", ONE_DASH, ignore},
    {{"start-group", N, nullptr, '('}, '(', nullptr, "Start a group", TWO_DASHES, start_group},
    {{"end-group", N, nullptr, ')'}, ')', nullptr, "End a group", TWO_DASHES, end_group},
    {{"assert", R, nullptr, LONG_ONLY}, '\0', "KEYWORD", "Ignored for SunOS compatibility",
     ONE_DASH, check_assert},
    {{"Bdynamic", N, nullptr, LONG_ONLY}, '\0', nullptr, "Link against shared libraries",
     ONE_DASH, link_dynamic},
    {{"dy", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, ONE_DASH, link_dynamic},
    {{"call_shared", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, ONE_DASH, link_dynamic},
    {{"Bstatic", N, nullptr, LONG_ONLY}, '\0', nullptr, "Do not link against shared libraries",
     ONE_DASH, link_static},
    {{"dn", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, ONE_DASH, link_static},
    {{"non_shared", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, ONE_DASH, link_static},
    {{"static", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, ONE_DASH, link_static},
    {{"Bsymbolic", N, nullptr, LONG_ONLY}, '\0', nullptr, "Bind global references locally",
     ONE_DASH, [](const char*) { link_info.symbolic = true; }},
    {{"cref", N, nullptr, LONG_ONLY}, '\0', nullptr, "Output cross reference table", TWO_DASHES,
     [](const char*) {
       // Two flags in two structures: one records the request for the table, the other belongs to
       // the settings of the link itself. They are set together here.
       command_line.cref = 1;
       link_info.notice_all = true;
     }},
    {{"defsym", R, nullptr, LONG_ONLY}, '\0', "SYMBOL=EXPRESSION", "Define a symbol", TWO_DASHES,
     parse_defsym},
    {{"dynamic-linker", R, nullptr, LONG_ONLY}, '\0', "PROGRAM", "Set the dynamic linker to use",
     TWO_DASHES, [](const char* arg) { command_line.interpreter = arg; }},
    {{"EB", N, nullptr, LONG_ONLY}, '\0', nullptr, "Link big-endian objects", ONE_DASH,
     [](const char*) { command_line.endian = ENDIAN_BIG; }},
    {{"EL", N, nullptr, LONG_ONLY}, '\0', nullptr, "Link little-endian objects", ONE_DASH,
     [](const char*) { command_line.endian = ENDIAN_LITTLE; }},
    {{"embedded-relocs", N, nullptr, LONG_ONLY}, '\0', nullptr, "Generate embedded relocs",
     TWO_DASHES, [](const char*) { command_line.embedded_relocs = 1; }},
    {{"force-exe-suffix", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Force generation of file with .exe suffix", TWO_DASHES,
     [](const char*) { command_line.force_exe_suffix = 1; }},
    {{"help", N, nullptr, LONG_ONLY}, '\0', nullptr, "Print option help", TWO_DASHES, print_help},
    {{"Map", R, nullptr, LONG_ONLY}, '\0', "FILE", "Write a map file", ONE_DASH, set_map_file},
    {{"no-keep-memory", N, nullptr, LONG_ONLY}, '\0', nullptr, "Use less memory and more disk I/O",
     TWO_DASHES, [](const char*) { link_info.keep_memory = false; }},
    {{"no-warn-mismatch", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Don't warn about mismatched input files", TWO_DASHES,
     [](const char*) { command_line.warn_mismatch = 0; }},
    {{"no-whole-archive", N, nullptr, LONG_ONLY}, '\0', nullptr, "Turn off --whole-archive",
     TWO_DASHES, [](const char*) { whole_archive = false; }},
    {{"noinhibit-exec", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Create an output file even if errors occur", TWO_DASHES, inhibit_nothing},
    {{"noinhibit_exec", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, NO_HELP, inhibit_nothing},
    {{"oformat", R, nullptr, LONG_ONLY}, '\0', "TARGET", "Specify target of output file",
     TWO_DASHES, [](const char* arg) { lang_add_output_format(arg, nullptr, nullptr, false); }},
    {{"qmagic", N, nullptr, LONG_ONLY}, '\0', nullptr, "Ignored for Linux compatibility",
     ONE_DASH, ignore},
    {{"Qy", N, nullptr, LONG_ONLY}, '\0', nullptr, "Ignored for SVR4 compatibility", ONE_DASH,
     ignore},
    {{"relax", N, nullptr, LONG_ONLY}, '\0', nullptr, "Relax branches on certain targets",
     TWO_DASHES, [](const char*) { command_line.relax = 1; }},
    {{"retain-symbols-file", R, nullptr, LONG_ONLY}, '\0', "FILE",
     "Keep only symbols listed in FILE", TWO_DASHES,
     [](const char* arg) { add_keepsyms_file(arg); }},
    {{"rpath", R, nullptr, LONG_ONLY}, '\0', "PATH", "Set runtime shared library search path",
     ONE_DASH, [](const char* arg) { command_line.rpath = join_path(command_line.rpath, arg); }},
    {{"rpath-link", R, nullptr, LONG_ONLY}, '\0', "PATH",
     "Set link time shared library search path", ONE_DASH,
     [](const char* arg) { command_line.rpath_link = join_path(command_line.rpath_link, arg); }},
    {{"shared", N, nullptr, LONG_ONLY}, '\0', nullptr, "Create a shared library", ONE_DASH,
     link_shared},
    {{"Bshareable", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, ONE_DASH, link_shared},
    {{"sort-common", N, nullptr, LONG_ONLY}, '\0', nullptr, "Sort common symbols by size",
     TWO_DASHES, sort_common},
    {{"sort_common", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, NO_HELP, sort_common},
    {{"split-by-file", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Split output sections for each file", TWO_DASHES,
     [](const char*) { config.split_by_file = 1; }},
    {{"split-by-reloc", R, nullptr, LONG_ONLY}, '\0', "COUNT",
     "Split output sections every COUNT relocs", TWO_DASHES,
     [](const char* arg) {
       config.split_by_reloc = static_cast<int32_t>(std::strtol(arg, nullptr, 10));
     }},
    {{"stats", N, nullptr, LONG_ONLY}, '\0', nullptr, "Print memory usage statistics", TWO_DASHES,
     [](const char*) { config.stats = 1; }},
    {{"task-link", R, nullptr, LONG_ONLY}, '\0', "SYMBOL", "Do task level linking", TWO_DASHES,
     task_link},
    {{"traditional-format", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Use same format as native linker", TWO_DASHES,
     [](const char*) { link_info.traditional_format = true; }},
    {{"Tbss", R, nullptr, LONG_ONLY}, '\0', "ADDRESS", "Set address of .bss section", ONE_DASH,
     [](const char* arg) { set_section_start(".bss", arg); }},
    {{"Tdata", R, nullptr, LONG_ONLY}, '\0', "ADDRESS", "Set address of .data section", ONE_DASH,
     [](const char* arg) { set_section_start(".data", arg); }},
    {{"Ttext", R, nullptr, LONG_ONLY}, '\0', "ADDRESS", "Set address of .text section", ONE_DASH,
     [](const char* arg) { set_section_start(".text", arg); }},
    {{"Ur", N, nullptr, LONG_ONLY}, '\0', nullptr, "Build global constructor/destructor tables",
     ONE_DASH, link_relocatable_with_constructors},
    {{"verbose", N, nullptr, LONG_ONLY}, '\0', nullptr, "Output lots of information during link",
     TWO_DASHES, verbose},
    {{"dll-verbose", N, nullptr, LONG_ONLY}, '\0', nullptr, nullptr, NO_HELP, verbose},
    {{"version-script", R, nullptr, LONG_ONLY}, '\0', "FILE", "Read version information script",
     TWO_DASHES, read_version_script},
    {{"warn-common", N, nullptr, LONG_ONLY}, '\0', nullptr, "Warn about duplicate common symbols",
     TWO_DASHES, [](const char*) { config.warn_common = 1; }},
    {{"warn-constructors", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Warn if global constructors/destructors are seen", TWO_DASHES,
     [](const char*) { config.warn_constructors = 1; }},
    {{"warn-multiple-gp", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Warn if the multiple GP values are used", TWO_DASHES,
     [](const char*) { config.warn_multiple_gp = 1; }},
    {{"warn-once", N, nullptr, LONG_ONLY}, '\0', nullptr, "Warn only once per undefined symbol",
     TWO_DASHES, [](const char*) { config.warn_once = 1; }},
    {{"warn-section-align", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Warn if start of section changes due to alignment", TWO_DASHES,
     [](const char*) { config.warn_section_align = 1; }},
    {{"whole-archive", N, nullptr, LONG_ONLY}, '\0', nullptr,
     "Include all objects from following archives", TWO_DASHES,
     [](const char*) { whole_archive = true; }},
    {{"wrap", R, nullptr, LONG_ONLY}, '\0', "SYMBOL", "Use wrapper functions for SYMBOL",
     TWO_DASHES, [](const char* arg) { add_wrap(arg); }},
};
// clang-format on
const std::size_t vink_option_count = sizeof vink_options / sizeof vink_options[0];

namespace {

// Rows with only a short letter carry an empty name rather than null. This keeps them out of the
// parser's long-option rows and out of the long names that help prints.
bool has_long(const vink_option& o) { return o.opt.name != nullptr && o.opt.name[0] != '\0'; }

// The row a short letter names: the first with that letter.
const vink_option* row_of_letter(int letter) {
  // Rows without a short letter hold '\0', which is ruled out first so that a letter of 0 cannot
  // match them. A result the parser uses for an error, such as '?', matches no row and gives null.
  for (std::size_t i = 0; i < vink_option_count; i++)
    if (vink_options[i].shortopt != '\0' && vink_options[i].shortopt == letter)
      return &vink_options[i];
  return nullptr;
}

// -Y's colon-separated list is searched after every -L, whatever their order.
void add_default_dirlist() {
  if (opts.default_dirlist == nullptr) return;
  // Empty pieces are skipped. For "a::b" the pieces start at 0, 2 and 3; the one at 2 ends where
  // it starts, so only "a" and "b" are added.
  std::string list = opts.default_dirlist;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    // The substring is a temporary that dies with this statement, so a heap copy is handed over,
    // and it is not freed here.
    if (colon > start)
      vinkfile_add_library_path(support::xstrdup(list.substr(start, colon - start).c_str()), true);
    // Steps past the colon. After the last piece colon is the list's size, so start becomes one
    // more than that and the loop ends; an empty list stops after one pass.
    start = colon + 1;
  }
}

}  // namespace

// parse_args also clears opts on entry, but only this function puts g_switch_value back to -1.
void vinkopts_reset() {
  opts = vinkopts_state{};
  g_switch_value = -1;
}

// Each output line covers a row with a doc text and the rows without one that follow it. For
// --version and -v, which are two rows, that gives "  -v, --version" and then the text of the
// first.
void help() {
  std::printf("Usage: %s [options] file...\n", program_name);
  std::printf("Options:\n");
  for (std::size_t i = 0; i < vink_option_count; i++) {
    // Such a row was already shown with the documented row above it.
    if (vink_options[i].doc == nullptr) continue;
    // The range from i up to but not including end is one help line. It stops at the next
    // documented row or at the end of the table.
    std::size_t end = i + 1;
    while (end < vink_option_count && vink_options[end].doc == nullptr) end++;
    std::string line = "  ";
    bool comma = false;
    // The rows are walked twice, letters first and long names after, so that every short form
    // stands in front of the long ones even when they come from different rows.
    for (std::size_t j = i; j < end; j++) {
      const vink_option& o = vink_options[j];
      if (o.shortopt == '\0' || o.control == NO_HELP) continue;
      line += comma ? ", -" : "-";
      line += o.shortopt;
      comma = true;
      if (o.arg != nullptr) {
        // An optional argument must be joined to its letter, or the parser takes the next word as
        // something else, so help shows it without a space.
        if (o.opt.has_arg != support::optional_argument) line += ' ';
        line += o.arg;
      }
    }
    for (std::size_t j = i; j < end; j++) {
      const vink_option& o = vink_options[j];
      if (!has_long(o) || o.control == NO_HELP) continue;
      line += comma ? ", -" : "-";
      // The number of dashes is a matter of display here: getopt_long_only accepts a long name
      // after one dash as well as after two.
      if (o.control == TWO_DASHES) line += '-';
      line += o.opt.name;
      comma = true;
      if (o.arg != nullptr) {
        line += ' ';
        line += o.arg;
      }
    }
    // The description starts at column 30, and a line that already fills it moves the text to the
    // next line. "  -A ARCH, --architecture ARCH" is exactly 30 characters, so it wraps; "  -a
    // KEYWORD" is 12 and gets 18 spaces.
    if (line.size() >= 30) {
      line += '\n';
      line.append(30, ' ');
    } else {
      line.append(30 - line.size(), ' ');
    }
    std::printf("%s%s\n", line.c_str(), vink_options[i].doc);
  }
  std::printf("%s: supported targets:", program_name);
  const char** names = orx_target_list();
  for (const char** name = names; name != nullptr && *name != nullptr; name++)
    std::printf(" %s", *name);
  // Only the array belongs to the caller; the names in it are left alone. A null list prints no
  // names, and free accepts it.
  std::free(names);
  std::printf("\n");
  std::printf("%s: supported emulations: ", program_name);
  vinkemul_list_emulations(stdout);
  std::printf("\n");
  std::printf("Report problems with this linker to the toolchain maintainers.\n");
}

void set_section_start(const char* sect, const char* valstr) {
  char* end = nullptr;
  errno = 0;
  // Base 16 with or without a leading 0x: "400000" and "0x400000" both give 4194304. A "-1" wraps
  // round to the largest 64-bit value and so fails the range test below.
  unsigned long long val = std::strtoull(valstr, &end, 16);
  // Addresses are 32 bits wide: a larger number is as wrong as stray text.
  if (*end != '\0' || errno == ERANGE || val > 0xffffffffULL)
    einfo("%P%F: invalid hex number `%s'\n", valstr);
  // Reached only with a valid number, since the message above ends the program. The address goes
  // in as a constant expression, the form the statement list works with.
  lang_section_start(sect, exp_intop(static_cast<orx_vma>(val)));
}

// Handlers keep pointers into argv, for example for the soname and the map file name, so the words
// must outlive the link. The vector itself may change: a lone -G is replaced by --shared.
void parse_args(int argc, char** argv) {
  // The leading '-' makes the parser return words that are not options in their place, as code 1,
  // instead of moving them to the end. Without it, libraries, groups and input files would lose
  // their order.
  std::string shortopts = "-";
  std::vector<support::option> longopts;
  // Kept in step with longopts, because rows without a long name are skipped and the parser's
  // index is not the table's. Index 0 is "architecture", the second row of the table.
  std::vector<const vink_option*> long_rows;  // the row of each entry of longopts
  for (std::size_t i = 0; i < vink_option_count; i++) {
    const vink_option& o = vink_options[i];
    if (o.shortopt != '\0') {
      // The first rows give "-a:A:b:c:de:E": a ':' marks a letter that needs an argument, and the
      // "dp" row adds nothing because it has no letter.
      shortopts += o.shortopt;
      if (o.opt.has_arg == support::required_argument) shortopts += ':';
      if (o.opt.has_arg == support::optional_argument) shortopts += "::";
    }
    if (has_long(o)) {
      longopts.push_back(o.opt);
      long_rows.push_back(&o);
    }
  }
  // The parser finds the end of the array by this empty entry, so it must come last. long_rows
  // needs no partner for it, since its index is never returned.
  longopts.push_back({nullptr, 0, nullptr, 0});

  // -G alone (or before a word that is no number) asks for a shared link.
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-G") == 0 &&
        (i + 1 == argc || !std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))))
      argv[i] = const_cast<char*>("--shared");

  opts = vinkopts_state{};
  // Can never equal optind, so the emulation is asked before the first option is parsed.
  int last_optind = -1;
  support::optind = 0;  // a fresh scan of this vector
  for (;;) {
    // The emulation looks at each word first and may take it for itself.
    if (support::optind != last_optind) {
      // When the emulation takes a word, last_optind is not updated and the loop starts over, so
      // it is offered the next word too before the common options see it.
      if (vinkemul_parse_args(argc, argv)) continue;
      // In a cluster such as -sS the parser returns one letter per call and optind stays put until
      // the last. Remembering it keeps the emulation from being asked again in the middle of the
      // word.
      last_optind = support::optind;
    }
    // Set afresh on each pass, because the parser writes it only when a long name matches. An old
    // index would send a short option to the wrong row.
    int longind = -1;
    int optc = support::getopt_long_only(argc, argv, shortopts.c_str(), longopts.data(), &longind);
    if (optc == -1) break;
    if (longind < 0 && optc == 1) {  // a word that is no option: an input file
      lang_add_input_file(support::optarg, lang_input_file_is_file_enum, nullptr);
      continue;
    }
    // Long options go by index and not by value, since most of them share LONG_ONLY. "dc" and "dp"
    // both carry 'd', and the index still tells them apart.
    const vink_option* row =
        longind >= 0 ? long_rows[static_cast<std::size_t>(longind)] : row_of_letter(optc);
    // An unknown option or a missing argument lands here, because its '?' is no row's letter.
    if (row == nullptr) support::xexit(1);  // the parser has said what was wrong
    // optarg is null for rows that take no argument, and their handlers leave the parameter
    // unnamed. Rows marked R get a string, so their handlers do not test for null.
    row->handler(support::optarg);
  }

  // A group still open at the end of the command line is closed here without a message, so a
  // missing -) is accepted.
  if (opts.ingroup) lang_leave_group();
  // Must follow the loop: by now every -L has added its directory, so those of -Y come after them.
  add_default_dirlist();
}

}  // namespace vink
