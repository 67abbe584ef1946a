// Command-line options of the linker.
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

int g_switch_value = -1;

namespace {

// Values of the rows without a short letter, one per meaning.
enum : int {
  OPTION_ASSERT = 150,
  OPTION_CALL_SHARED,
  OPTION_CREF,
  OPTION_DEFSYM,
  OPTION_DYNAMIC_LINKER,
  OPTION_EB,
  OPTION_EL,
  OPTION_EMBEDDED_RELOCS,
  OPTION_EXPORT_DYNAMIC,
  OPTION_HELP,
  OPTION_IGNORE,
  OPTION_MAP,
  OPTION_NO_KEEP_MEMORY,
  OPTION_NO_WARN_MISMATCH,
  OPTION_NOINHIBIT_EXEC,
  OPTION_NON_SHARED,
  OPTION_NO_WHOLE_ARCHIVE,
  OPTION_OFORMAT,
  OPTION_RELAX,
  OPTION_RETAIN_SYMBOLS_FILE,
  OPTION_RPATH,
  OPTION_RPATH_LINK,
  OPTION_SHARED,
  OPTION_SONAME,
  OPTION_SORT_COMMON,
  OPTION_STATS,
  OPTION_SYMBOLIC,
  OPTION_TASK_LINK,
  OPTION_TBSS,
  OPTION_TDATA,
  OPTION_TTEXT,
  OPTION_TRADITIONAL_FORMAT,
  OPTION_UR,
  OPTION_VERBOSE,
  OPTION_VERSION,
  OPTION_VERSION_SCRIPT,
  OPTION_WARN_COMMON,
  OPTION_WARN_CONSTRUCTORS,
  OPTION_WARN_MULTIPLE_GP,
  OPTION_WARN_ONCE,
  OPTION_WARN_SECTION_ALIGN,
  OPTION_SPLIT_BY_RELOC,
  OPTION_SPLIT_BY_FILE,
  OPTION_WHOLE_ARCHIVE,
  OPTION_WRAP,
  OPTION_FORCE_EXE_SUFFIX,
};

constexpr int N = support::no_argument;
constexpr int R = support::required_argument;

}  // namespace

const vink_option vink_options[] = {
    {{"", R, nullptr, 'a'}, 'a', "KEYWORD", "Shared library control for HP/UX compatibility",
     ONE_DASH},
    {{"architecture", R, nullptr, 'A'}, 'A', "ARCH", "Set architecture", TWO_DASHES},
    {{"format", R, nullptr, 'b'}, 'b', "TARGET", "Specify target for following input files",
     TWO_DASHES},
    {{"mri-script", R, nullptr, 'c'}, 'c', "FILE", "Read MRI format linker script", TWO_DASHES},
    {{"dc", N, nullptr, 'd'}, 'd', nullptr, "Force common symbols to be defined", ONE_DASH},
    {{"dp", N, nullptr, 'd'}, '\0', nullptr, nullptr, ONE_DASH},
    {{"entry", R, nullptr, 'e'}, 'e', "ADDRESS", "Set start address", TWO_DASHES},
    {{"export-dynamic", N, nullptr, OPTION_EXPORT_DYNAMIC}, 'E', nullptr,
     "Export all dynamic symbols", TWO_DASHES},
    {{"auxiliary", R, nullptr, 'f'}, 'f', "SHLIB",
     "Auxiliary filter for shared object symbol table", TWO_DASHES},
    {{"filter", R, nullptr, 'F'}, 'F', "SHLIB", "Filter for shared object symbol table",
     TWO_DASHES},
    {{"", N, nullptr, 'g'}, 'g', nullptr, "Ignored", ONE_DASH},
    {{"gpsize", R, nullptr, 'G'}, 'G', "SIZE", "Small data size (if no size, same as --shared)",
     TWO_DASHES},
    {{"soname", R, nullptr, OPTION_SONAME}, 'h', "FILENAME",
     "Set internal name of shared library", ONE_DASH},
    {{"library", R, nullptr, 'l'}, 'l', "LIBNAME", "Search for library LIBNAME", TWO_DASHES},
    {{"library-path", R, nullptr, 'L'}, 'L', "DIRECTORY",
     "Add DIRECTORY to library search path", TWO_DASHES},
    {{"", R, nullptr, 'm'}, 'm', "EMULATION", "Set emulation", ONE_DASH},
    {{"print-map", N, nullptr, 'M'}, 'M', nullptr, "Print map file on standard output",
     TWO_DASHES},
    {{"nmagic", N, nullptr, 'n'}, 'n', nullptr, "Do not page align data", TWO_DASHES},
    {{"omagic", N, nullptr, 'N'}, 'N', nullptr,
     "Do not page align data, do not make text readonly", TWO_DASHES},
    {{"output", R, nullptr, 'o'}, 'o', "FILE", "Set output file name", TWO_DASHES},
    {{"", R, nullptr, 'O'}, 'O', nullptr, "Ignored", ONE_DASH},
    {{"relocateable", N, nullptr, 'r'}, 'r', nullptr, "Generate relocateable output",
     TWO_DASHES},
    {{"", N, nullptr, 'i'}, 'i', nullptr, nullptr, ONE_DASH},
    {{"just-symbols", R, nullptr, 'R'}, 'R', "FILE",
     "Just link symbols (if directory, same as --rpath)", TWO_DASHES},
    {{"strip-all", N, nullptr, 's'}, 's', nullptr, "Strip all symbols", TWO_DASHES},
    {{"strip-debug", N, nullptr, 'S'}, 'S', nullptr, "Strip debugging symbols", TWO_DASHES},
    {{"trace", N, nullptr, 't'}, 't', nullptr, "Trace file opens", TWO_DASHES},
    {{"script", R, nullptr, 'T'}, 'T', "FILE", "Read linker script", TWO_DASHES},
    {{"undefined", R, nullptr, 'u'}, 'u', "SYMBOL", "Start with undefined reference to SYMBOL",
     TWO_DASHES},
    {{"version", N, nullptr, OPTION_VERSION}, 'v', nullptr, "Print version information",
     TWO_DASHES},
    {{"", N, nullptr, 'V'}, 'V', nullptr, "Print version and emulation information", ONE_DASH},
    {{"discard-all", N, nullptr, 'x'}, 'x', nullptr, "Discard all local symbols", TWO_DASHES},
    {{"discard-locals", N, nullptr, 'X'}, 'X', nullptr, "Discard temporary local symbols",
     TWO_DASHES},
    {{"trace-symbol", R, nullptr, 'y'}, 'y', "SYMBOL", "Trace mentions of SYMBOL", TWO_DASHES},
    {{"", R, nullptr, 'Y'}, 'Y', "PATH", "Default search path for Solaris compatibility",
     ONE_DASH},
    {{"", R, nullptr, 'z'}, 'z', "KEYWORD", "Ignored for Solaris compatibility", ONE_DASH},
    {{"start-group", N, nullptr, '('}, '(', nullptr, "Start a group", TWO_DASHES},
    {{"end-group", N, nullptr, ')'}, ')', nullptr, "End a group", TWO_DASHES},
    {{"assert", R, nullptr, OPTION_ASSERT}, '\0', "KEYWORD", "Ignored for SunOS compatibility",
     ONE_DASH},
    {{"Bdynamic", N, nullptr, OPTION_CALL_SHARED}, '\0', nullptr,
     "Link against shared libraries", ONE_DASH},
    {{"dy", N, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"call_shared", N, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"Bstatic", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr,
     "Do not link against shared libraries", ONE_DASH},
    {{"dn", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"non_shared", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"static", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"Bsymbolic", N, nullptr, OPTION_SYMBOLIC}, '\0', nullptr, "Bind global references locally",
     ONE_DASH},
    {{"cref", N, nullptr, OPTION_CREF}, '\0', nullptr, "Output cross reference table",
     TWO_DASHES},
    {{"defsym", R, nullptr, OPTION_DEFSYM}, '\0', "SYMBOL=EXPRESSION", "Define a symbol",
     TWO_DASHES},
    {{"dynamic-linker", R, nullptr, OPTION_DYNAMIC_LINKER}, '\0', "PROGRAM",
     "Set the dynamic linker to use", TWO_DASHES},
    {{"EB", N, nullptr, OPTION_EB}, '\0', nullptr, "Link big-endian objects", ONE_DASH},
    {{"EL", N, nullptr, OPTION_EL}, '\0', nullptr, "Link little-endian objects", ONE_DASH},
    {{"embedded-relocs", N, nullptr, OPTION_EMBEDDED_RELOCS}, '\0', nullptr,
     "Generate embedded relocs", TWO_DASHES},
    {{"force-exe-suffix", N, nullptr, OPTION_FORCE_EXE_SUFFIX}, '\0', nullptr,
     "Force generation of file with .exe suffix", TWO_DASHES},
    {{"help", N, nullptr, OPTION_HELP}, '\0', nullptr, "Print option help", TWO_DASHES},
    {{"Map", R, nullptr, OPTION_MAP}, '\0', "FILE", "Write a map file", ONE_DASH},
    {{"no-keep-memory", N, nullptr, OPTION_NO_KEEP_MEMORY}, '\0', nullptr,
     "Use less memory and more disk I/O", TWO_DASHES},
    {{"no-warn-mismatch", N, nullptr, OPTION_NO_WARN_MISMATCH}, '\0', nullptr,
     "Don't warn about mismatched input files", TWO_DASHES},
    {{"no-whole-archive", N, nullptr, OPTION_NO_WHOLE_ARCHIVE}, '\0', nullptr,
     "Turn off --whole-archive", TWO_DASHES},
    {{"noinhibit-exec", N, nullptr, OPTION_NOINHIBIT_EXEC}, '\0', nullptr,
     "Create an output file even if errors occur", TWO_DASHES},
    {{"noinhibit_exec", N, nullptr, OPTION_NOINHIBIT_EXEC}, '\0', nullptr, nullptr, NO_HELP},
    {{"oformat", R, nullptr, OPTION_OFORMAT}, '\0', "TARGET", "Specify target of output file",
     TWO_DASHES},
    {{"qmagic", N, nullptr, OPTION_IGNORE}, '\0', nullptr, "Ignored for Linux compatibility",
     ONE_DASH},
    {{"Qy", N, nullptr, OPTION_IGNORE}, '\0', nullptr, "Ignored for SVR4 compatibility",
     ONE_DASH},
    {{"relax", N, nullptr, OPTION_RELAX}, '\0', nullptr, "Relax branches on certain targets",
     TWO_DASHES},
    {{"retain-symbols-file", R, nullptr, OPTION_RETAIN_SYMBOLS_FILE}, '\0', "FILE",
     "Keep only symbols listed in FILE", TWO_DASHES},
    {{"rpath", R, nullptr, OPTION_RPATH}, '\0', "PATH", "Set runtime shared library search path",
     ONE_DASH},
    {{"rpath-link", R, nullptr, OPTION_RPATH_LINK}, '\0', "PATH",
     "Set link time shared library search path", ONE_DASH},
    {{"shared", N, nullptr, OPTION_SHARED}, '\0', nullptr, "Create a shared library", ONE_DASH},
    {{"Bshareable", N, nullptr, OPTION_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"sort-common", N, nullptr, OPTION_SORT_COMMON}, '\0', nullptr,
     "Sort common symbols by size", TWO_DASHES},
    {{"sort_common", N, nullptr, OPTION_SORT_COMMON}, '\0', nullptr, nullptr, NO_HELP},
    {{"split-by-file", N, nullptr, OPTION_SPLIT_BY_FILE}, '\0', nullptr,
     "Split output sections for each file", TWO_DASHES},
    {{"split-by-reloc", R, nullptr, OPTION_SPLIT_BY_RELOC}, '\0', "COUNT",
     "Split output sections every COUNT relocs", TWO_DASHES},
    {{"stats", N, nullptr, OPTION_STATS}, '\0', nullptr, "Print memory usage statistics",
     TWO_DASHES},
    {{"task-link", R, nullptr, OPTION_TASK_LINK}, '\0', "SYMBOL", "Do task level linking",
     TWO_DASHES},
    {{"traditional-format", N, nullptr, OPTION_TRADITIONAL_FORMAT}, '\0', nullptr,
     "Use same format as native linker", TWO_DASHES},
    {{"Tbss", R, nullptr, OPTION_TBSS}, '\0', "ADDRESS", "Set address of .bss section",
     ONE_DASH},
    {{"Tdata", R, nullptr, OPTION_TDATA}, '\0', "ADDRESS", "Set address of .data section",
     ONE_DASH},
    {{"Ttext", R, nullptr, OPTION_TTEXT}, '\0', "ADDRESS", "Set address of .text section",
     ONE_DASH},
    {{"Ur", N, nullptr, OPTION_UR}, '\0', nullptr, "Build global constructor/destructor tables",
     ONE_DASH},
    {{"verbose", N, nullptr, OPTION_VERBOSE}, '\0', nullptr,
     "Output lots of information during link", TWO_DASHES},
    {{"dll-verbose", N, nullptr, OPTION_VERBOSE}, '\0', nullptr, nullptr, NO_HELP},
    {{"version-script", R, nullptr, OPTION_VERSION_SCRIPT}, '\0', "FILE",
     "Read version information script", TWO_DASHES},
    {{"warn-common", N, nullptr, OPTION_WARN_COMMON}, '\0', nullptr,
     "Warn about duplicate common symbols", TWO_DASHES},
    {{"warn-constructors", N, nullptr, OPTION_WARN_CONSTRUCTORS}, '\0', nullptr,
     "Warn if global constructors/destructors are seen", TWO_DASHES},
    {{"warn-multiple-gp", N, nullptr, OPTION_WARN_MULTIPLE_GP}, '\0', nullptr,
     "Warn if the multiple GP values are used", TWO_DASHES},
    {{"warn-once", N, nullptr, OPTION_WARN_ONCE}, '\0', nullptr,
     "Warn only once per undefined symbol", TWO_DASHES},
    {{"warn-section-align", N, nullptr, OPTION_WARN_SECTION_ALIGN}, '\0', nullptr,
     "Warn if start of section changes due to alignment", TWO_DASHES},
    {{"whole-archive", N, nullptr, OPTION_WHOLE_ARCHIVE}, '\0', nullptr,
     "Include all objects from following archives", TWO_DASHES},
    {{"wrap", R, nullptr, OPTION_WRAP}, '\0', "SYMBOL", "Use wrapper functions for SYMBOL",
     TWO_DASHES},
};
const std::size_t vink_option_count = sizeof vink_options / sizeof vink_options[0];

namespace {

bool has_long(const vink_option& o) { return o.opt.name != nullptr && o.opt.name[0] != '\0'; }

void open_and_parse(const char* file, int which) {
  vinkfile_open_command_file(file);
  parser_input = which;
  yyparse();
}

// Appends a piece to a colon-joined path kept for the run.
const char* join_path(const char* old, const char* piece) {
  if (old == nullptr) return support::xstrdup(piece);
  return support::concat(old, ":", piece, nullptr);
}

}  // namespace

void help() {
  std::printf("Usage: %s [options] file...\n", program_name);
  std::printf("Options:\n");
  for (std::size_t i = 0; i < vink_option_count; i++) {
    if (vink_options[i].doc == nullptr) continue;
    std::size_t end = i + 1;
    while (end < vink_option_count && vink_options[end].doc == nullptr) end++;
    std::string line = "  ";
    bool comma = false;
    for (std::size_t j = i; j < end; j++) {
      const vink_option& o = vink_options[j];
      if (o.shortopt == '\0' || o.control == NO_HELP) continue;
      line += comma ? ", -" : "-";
      line += o.shortopt;
      comma = true;
      if (o.arg != nullptr) {
        if (o.opt.has_arg != support::optional_argument) line += ' ';
        line += o.arg;
      }
    }
    for (std::size_t j = i; j < end; j++) {
      const vink_option& o = vink_options[j];
      if (!has_long(o) || o.control == NO_HELP) continue;
      line += comma ? ", -" : "-";
      if (o.control == TWO_DASHES) line += '-';
      line += o.opt.name;
      comma = true;
      if (o.arg != nullptr) {
        line += ' ';
        line += o.arg;
      }
    }
    if (line.size() >= 30) {
      line += '\n';
      line.append(30, ' ');
    } else {
      line.append(30 - line.size(), ' ');
    }
    std::printf("%s%s\n", line.c_str(), vink_options[i].doc);
  }
  std::printf("%s: supported targets:", program_name);
  for (const char** names = orx_target_list(); *names != nullptr; names++)
    std::printf(" %s", *names);
  std::printf("\n");
  std::printf("%s: supported emulations: ", program_name);
  vinkemul_list_emulations(stdout);
  std::printf("\n");
  std::printf("Report problems with this linker to the toolchain maintainers.\n");
}

void set_section_start(const char* sect, const char* valstr) {
  char* end = nullptr;
  errno = 0;
  unsigned long long val = std::strtoull(valstr, &end, 16);
  // Addresses are 32 bits wide: a larger number is as wrong as stray text.
  if (*end != '\0' || errno == ERANGE || val > 0xffffffffULL)
    einfo("%P%F: invalid hex number `%s'\n", valstr);
  lang_section_start(sect, exp_intop(static_cast<orx_vma>(val)));
}

void parse_args(int argc, char** argv) {
  std::string shortopts = "-";
  std::vector<support::option> longopts;
  for (std::size_t i = 0; i < vink_option_count; i++) {
    const vink_option& o = vink_options[i];
    if (o.shortopt != '\0') {
      shortopts += o.shortopt;
      if (o.opt.has_arg == support::required_argument) shortopts += ':';
      if (o.opt.has_arg == support::optional_argument) shortopts += "::";
    }
    if (has_long(o)) longopts.push_back(o.opt);
  }
  longopts.push_back({nullptr, 0, nullptr, 0});

  // -G alone (or before a word that is no number) asks for a shared link.
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-G") == 0 &&
        (i + 1 == argc || !std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))))
      argv[i] = const_cast<char*>("--shared");

  const char* default_dirlist = nullptr;
  bool ingroup = false;
  int last_optind = -1;
  support::optind = 0;  // a fresh scan of this vector
  for (;;) {
    if (support::optind != last_optind) {
      if (vinkemul_parse_args(argc, argv)) continue;
      last_optind = support::optind;
    }
    int longind = 0;
    int optc = support::getopt_long_only(argc, argv, shortopts.c_str(), longopts.data(), &longind);
    if (optc == -1) break;
    const char* arg = support::optarg;
    switch (optc) {
      case 1:
        lang_add_input_file(arg, lang_input_file_is_file_enum, nullptr);
        break;
      case 'a':
        if (std::strcmp(arg, "archive") == 0)
          config.dynamic_link = 0;
        else if (std::strcmp(arg, "shared") == 0 || std::strcmp(arg, "default") == 0)
          config.dynamic_link = 1;
        else
          einfo("%P%F: unrecognized -a option `%s'\n", arg);
        break;
      case OPTION_ASSERT:
        if (std::strcmp(arg, "definitions") != 0 && std::strcmp(arg, "nodefinitions") != 0 &&
            std::strcmp(arg, "nosymbolic") != 0 && std::strcmp(arg, "pure-text") != 0)
          einfo("%P%F: unrecognized -assert option `%s'\n", arg);
        break;
      case 'A':
        vinkfile_add_arch(arg);
        break;
      case 'b':
        lang_add_target(arg);
        break;
      case 'c':
        open_and_parse(arg, PARSER_MRI_SCRIPT);
        break;
      case OPTION_CALL_SHARED:
        config.dynamic_link = 1;
        break;
      case OPTION_NON_SHARED:
        config.dynamic_link = 0;
        break;
      case OPTION_CREF:
        command_line.cref = 1;
        link_info.notice_all = true;
        break;
      case 'd':
        command_line.force_common_definition = 1;
        break;
      case OPTION_DEFSYM:
        lex_string = arg;
        lex_redirect(arg);
        parser_input = PARSER_DEFSYM;
        parsing_defsym = true;
        yyparse();
        parsing_defsym = false;
        lex_string = nullptr;
        break;
      case OPTION_DYNAMIC_LINKER:
        command_line.interpreter = arg;
        break;
      case OPTION_EB:
        command_line.endian = ENDIAN_BIG;
        break;
      case OPTION_EL:
        command_line.endian = ENDIAN_LITTLE;
        break;
      case OPTION_EMBEDDED_RELOCS:
        command_line.embedded_relocs = 1;
        break;
      case OPTION_EXPORT_DYNAMIC:
      case 'E':
        command_line.export_dynamic = 1;
        break;
      case 'e':
        lang_add_entry(arg, true);
        break;
      case 'f': {
        std::size_t n = 0;
        if (command_line.auxiliary_filters != nullptr)
          while (command_line.auxiliary_filters[n] != nullptr) n++;
        auto** list = static_cast<const char**>(
            support::xrealloc(const_cast<const char**>(command_line.auxiliary_filters),
                              (n + 2) * sizeof(const char*)));
        list[n] = arg;
        list[n + 1] = nullptr;
        command_line.auxiliary_filters = list;
        break;
      }
      case 'F':
        command_line.filter_shlib = arg;
        break;
      case OPTION_FORCE_EXE_SUFFIX:
        command_line.force_exe_suffix = 1;
        break;
      case 'G': {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(arg, &end, 0);
        if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
          einfo("%P%F: invalid number `%s'\n", arg);
        g_switch_value = static_cast<int>(v);
        break;
      }
      case 'g':
      case 'O':
      case 'z':
      case 'm':
      case OPTION_IGNORE:
        break;
      case OPTION_HELP:
        help();
        std::exit(0);
      case 'L':
        vinkfile_add_library_path(arg, true);
        break;
      case 'l':
        lang_add_input_file(arg, lang_input_file_is_l_enum, nullptr);
        break;
      case 'M':
        config.map_filename = "-";
        break;
      case OPTION_MAP:
        config.map_filename = arg;
        break;
      case 'N':
        config.text_read_only = 0;
        config.demand_paged = 0;
        config.dynamic_link = 0;
        break;
      case 'n':
        config.demand_paged = 0;
        config.dynamic_link = 0;
        break;
      case OPTION_NO_KEEP_MEMORY:
        link_info.keep_memory = false;
        break;
      case OPTION_NO_WARN_MISMATCH:
        command_line.warn_mismatch = 0;
        break;
      case OPTION_NOINHIBIT_EXEC:
        force_make_executable = true;
        break;
      case 'o':
        lang_add_output(arg, false);
        break;
      case OPTION_OFORMAT:
        lang_add_output_format(arg, nullptr, nullptr, false);
        break;
      case 'i':
      case 'r':
        link_info.relocatable = true;
        config.build_constructors = 0;
        config.demand_paged = 0;
        config.text_read_only = 0;
        config.dynamic_link = 0;
        break;
      case 'R': {
        struct stat s;
        if (::stat(arg, &s) == 0 && !S_ISDIR(s.st_mode))
          lang_add_input_file(arg, lang_input_file_is_symbols_only_enum, nullptr);
        else
          command_line.rpath = join_path(command_line.rpath, arg);
        break;
      }
      case OPTION_RELAX:
        command_line.relax = 1;
        break;
      case OPTION_RETAIN_SYMBOLS_FILE:
        add_keepsyms_file(arg);
        break;
      case OPTION_RPATH:
        command_line.rpath = join_path(command_line.rpath, arg);
        break;
      case OPTION_RPATH_LINK:
        command_line.rpath_link = join_path(command_line.rpath_link, arg);
        break;
      case OPTION_SHARED:
        link_info.shared = true;
        break;
      case OPTION_SONAME:
      case 'h':
        command_line.soname = arg;
        break;
      case 's':
        link_info.strip_mode = strip_all;
        break;
      case 'S':
        link_info.strip_mode = strip_debugger;
        break;
      case 't':
        trace_files = true;
        break;
      case 'T':
        open_and_parse(arg, PARSER_SCRIPT);
        break;
      case OPTION_SORT_COMMON:
        config.sort_common = 1;
        break;
      case OPTION_STATS:
        config.stats = 1;
        break;
      case OPTION_SYMBOLIC:
        link_info.symbolic = true;
        break;
      case OPTION_TBSS:
        set_section_start(".bss", arg);
        break;
      case OPTION_TDATA:
        set_section_start(".data", arg);
        break;
      case OPTION_TTEXT:
        set_section_start(".text", arg);
        break;
      case OPTION_TRADITIONAL_FORMAT:
        link_info.traditional_format = true;
        break;
      case OPTION_TASK_LINK:
        link_info.task_link = true;
        [[fallthrough]];
      case OPTION_UR:
        link_info.relocatable = true;
        config.build_constructors = 1;
        config.demand_paged = 0;
        config.text_read_only = 0;
        config.dynamic_link = 0;
        break;
      case 'u':
        vinklang_add_undef(arg);
        break;
      case OPTION_VERBOSE:
        vinkversion(true);
        version_printed = true;
        trace_file_tries = true;
        break;
      case 'v':
        vinkversion(false);
        version_printed = true;
        break;
      case 'V':
        vinkversion(true);
        version_printed = true;
        break;
      case OPTION_VERSION:
        std::printf("Qel vink %s\n", vink_version_string);
        std::fputs(support::toolchain_notice, stdout);
        std::printf("  Supported emulations:\n");
        for (int i = 0; vink_emulations[i] != nullptr; i++)
          std::printf("   %s\n", vink_emulations[i]->emulation_name);
        std::exit(0);
      case OPTION_VERSION_SCRIPT: {
        bool saved = had_script;
        vinkfile_open_command_file(arg);
        had_script = saved;
        parser_input = PARSER_VERSION_SCRIPT;
        yyparse();
        break;
      }
      case OPTION_WARN_COMMON:
        config.warn_common = 1;
        break;
      case OPTION_WARN_CONSTRUCTORS:
        config.warn_constructors = 1;
        break;
      case OPTION_WARN_MULTIPLE_GP:
        config.warn_multiple_gp = 1;
        break;
      case OPTION_WARN_ONCE:
        config.warn_once = 1;
        break;
      case OPTION_WARN_SECTION_ALIGN:
        config.warn_section_align = 1;
        break;
      case OPTION_WHOLE_ARCHIVE:
        whole_archive = true;
        break;
      case OPTION_NO_WHOLE_ARCHIVE:
        whole_archive = false;
        break;
      case OPTION_WRAP:
        add_wrap(arg);
        break;
      case 'X':
        link_info.discard_mode = discard_l;
        break;
      case 'x':
        link_info.discard_mode = discard_all;
        break;
      case 'Y':
        if (std::strncmp(arg, "P,", 2) == 0) arg += 2;
        default_dirlist = arg;
        break;
      case 'y':
        add_ysym(arg);
        break;
      case OPTION_SPLIT_BY_RELOC:
        config.split_by_reloc = static_cast<int32_t>(std::strtol(arg, nullptr, 10));
        break;
      case OPTION_SPLIT_BY_FILE:
        config.split_by_file = 1;
        break;
      case '(':
        if (ingroup) {
          std::fprintf(stderr, "%s: may not nest groups (--help for usage)\n", program_name);
          support::xexit(1);
        }
        lang_enter_group();
        ingroup = true;
        break;
      case ')':
        if (!ingroup) {
          std::fprintf(stderr, "%s: group ended before it began (--help for usage)\n",
                       program_name);
          support::xexit(1);
        }
        lang_leave_group();
        ingroup = false;
        break;
      default:
        support::xexit(1);
    }
  }

  if (ingroup) lang_leave_group();

  if (default_dirlist != nullptr) {
    std::string list = default_dirlist;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      if (colon > start)
        vinkfile_add_library_path(support::xstrdup(list.substr(start, colon - start).c_str()),
                                  true);
      start = colon + 1;
    }
  }
}

}  // namespace vink
