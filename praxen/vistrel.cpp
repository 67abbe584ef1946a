// vistrel: shows what object files, executables and archives hold: file and
// section headers, symbol tables, relocations, raw contents, stabs and a
// disassembly with optional source lines.
//
// This file is the driver: the command line, the walk over the named files
// and archive members, and the fixed order in which one file's displays are
// produced. The displays live in praxen/vistrel-display.cpp (headers,
// symbols, relocations, contents, stabs), praxen/vistrel-disasm.cpp and
// praxen/vistrel-info.cpp (the -i table).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx/archive.h"
#include "orx/orx.h"
#include "praxen/debug/debug.h"
#include "praxen/utils.h"
#include "praxen/vistrel.h"
#include "support/alloc.h"
#include "support/getopt.h"

namespace {

using namespace vistrel;
using support::no_argument;
using support::option;
using support::required_argument;

// Codes of the long-only options that carry a value of their own, above
// every character a short option could be.
constexpr int OPTION_ENDIAN = 256;
// Each code must differ from the others here, since main's switch tells the long-only options
// apart by it.
constexpr int OPTION_START_ADDRESS = 257;
constexpr int OPTION_STOP_ADDRESS = 258;
constexpr int OPTION_ADJUST_VMA = 259;
constexpr int OPTION_HELP = 260;

// clang-format off
const option long_options[] = {
    {"adjust-vma", required_argument, nullptr, OPTION_ADJUST_VMA},
    {"all-headers", no_argument, nullptr, 'x'},
    {"private-headers", no_argument, nullptr, 'p'},
    {"architecture", required_argument, nullptr, 'm'},
    {"archive-headers", no_argument, nullptr, 'a'},
    {"debugging", no_argument, &dump_debugging, 1},
    {"demangle", no_argument, &do_demangle, 1},
    {"disassemble", no_argument, nullptr, 'd'},
    {"disassemble-all", no_argument, nullptr, 'D'},
    {"disassemble-zeroes", no_argument, &disassemble_zeroes, 1},
    {"dynamic-reloc", no_argument, nullptr, 'R'},
    {"dynamic-syms", no_argument, nullptr, 'T'},
    {"endian", required_argument, nullptr, OPTION_ENDIAN},
    {"file-headers", no_argument, nullptr, 'f'},
    {"full-contents", no_argument, nullptr, 's'},
    {"headers", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"info", no_argument, nullptr, 'i'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-show-raw-insn", no_argument, &show_raw_insn, -1},
    {"prefix-addresses", no_argument, &prefix_addresses, 1},
    {"reloc", no_argument, nullptr, 'r'},
    {"section", required_argument, nullptr, 'j'},
    {"section-headers", no_argument, nullptr, 'h'},
    {"show-raw-insn", no_argument, &show_raw_insn, 1},
    {"source", no_argument, nullptr, 'S'},
    {"stabs", no_argument, &dump_stab_section_info, 1},
    {"start-address", required_argument, nullptr, OPTION_START_ADDRESS},
    {"stop-address", required_argument, nullptr, OPTION_STOP_ADDRESS},
    {"syms", no_argument, nullptr, 't'},
    {"target", required_argument, nullptr, 'b'},
    {"version", no_argument, &show_version, 1},
    {"wide", no_argument, &wide_output, 'w'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

[[noreturn]] void usage(FILE* stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-ahifCdDprRtTxsSlw] [-b orxname] [-m machine] [-j section-name]\n"
               "       [--archive-headers] [--target=orxname] [--debugging] [--disassemble]\n"
               "       [--disassemble-all] [--disassemble-zeroes] [--file-headers]\n"
               "       [--section-headers] [--headers]\n"
               "       [--info] [--section=section-name] [--line-numbers] [--source]\n",
               program_name);
  std::fprintf(stream,
               "       [--architecture=machine] [--reloc] [--full-contents] [--stabs]\n"
               "       [--syms] [--all-headers] [--dynamic-syms] [--dynamic-reloc]\n"
               "       [--wide] [--version] [--help] [--private-headers]\n"
               "       [--start-address=addr] [--stop-address=addr]\n"
               "       [--prefix-addresses] [--[no-]show-raw-insn] [--demangle]\n"
               "       [--adjust-vma=offset] [-EB|-EL] [--endian={big|little}] objfile...\n"
               "at least one option besides -l (--line-numbers) must be given\n");
  list_supported_targets(program_name, stream);
  // Only --help arrives with status 0; after a usage error the bug address is left out.
  if (status == 0) std::fprintf(stream, "Report bugs to %s\n", bug_report_address);
  std::exit(status);
}

// A word that begins a longer one, the empty word included.
bool is_prefix_of(const char* word, const char* of) {
  // The length compared is that of the word, so "b" and "big" both match "big", while "bigger"
  // fails at its fourth character, where "big" has its terminator.
  return std::strncmp(word, of, std::strlen(word)) == 0;
}

// Reads one symbol table through the given operations. A negative size is
// left to the caller, which knows whether it is fatal.
long read_table(orx_file* file, long size, long (*fill)(orx_file*, orx_symbol**),
                orx_symbol*** table) {
  *table = nullptr;
  // Nothing is allocated for an empty table: the caller's pointer stays null and its count becomes
  // 0, without calling fill.
  if (size == 0) return 0;
  *table = static_cast<orx_symbol**>(support::xmalloc(static_cast<size_t>(size)));
  // The size is an upper bound in bytes, whereas fill returns the number of entries, so only this
  // count may be used to walk the table.
  long count = fill(file, *table);
  if (count < 0) orx_fatal(file->filename);
  return count;
}

// Fills syms and symcount for the displays and for the debugging reader. A file without HAS_SYMS
// leaves them as they were, which is null and 0 because display_orx resets them after each object.
void read_symbols(orx_file* file) {
  if ((file->file_flags & HAS_SYMS) == 0) return;
  long size = file->file_target->get_symtab_upper_bound(file);
  if (size < 0) orx_fatal(file->filename);
  symcount = read_table(file, size, file->file_target->get_symtab, &syms);
}

// Fills dynsyms and dynsymcount. Unlike read_symbols it tests no flag first, and uses the file's
// flags only to judge a negative size.
void read_dynamic_symbols(orx_file* file) {
  long size = file->file_target->get_dynamic_symtab_upper_bound(file);
  if (size < 0) {
    // A negative size is fatal for a file marked DYNAMIC. For another file it means that -T or -R
    // does not apply: a message is printed, the table stays empty and the remaining displays go
    // on.
    if (file->file_flags & DYNAMIC) orx_fatal(file->filename);
    std::fprintf(stderr, "%s: %s: not a dynamic object\n", program_name, file->filename);
    return;
  }
  dynsymcount = read_table(file, size, file->file_target->canonicalize_dynamic_symtab, &dynsyms);
}

// Produces every requested display of one object, whether a plain file or an archive member. The
// steps share syms and dynsyms, so the tables are read before the displays that need them and
// released at the end.
void display_orx(orx_file* file) {
  const char** matching = nullptr;
  if (!orx_check_format_matches(file, orx_object, &matching)) {
    report_bad_file(file->filename);
    // The list of matching formats is read and freed only for an ambiguous file.
    if (orx_get_error() == orx_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    // Returning here skips the cleanup below, which is fine because no symbol table has been read
    // yet.
    return;
  }

  // The shift is made in the section list itself and before anything is printed, so the displays
  // that follow work from the same moved addresses. With an offset of 0x1000, a section at 0x200
  // is shown at 0x1200.
  if (adjust_section_vma != 0)
    for (orx_section* s = file->sections; s != nullptr; s = s->next) {
      s->vma += adjust_section_vma;
      s->lma += adjust_section_vma;
    }

  std::printf("\n%s:     file format %s\n", file->filename, file->file_target->vector_name);
  if (dump_ar_hdrs) print_arelt_descr(stdout, file, true);
  if (dump_file_header) dump_orx_header(file);
  if (dump_private_headers) file->file_target->print_private_orx_data(file, stdout);
  std::putchar('\n');
  if (dump_section_headers) dump_headers(file);

  // The table is read once for all its users. A new display that needs symbols must be added to
  // this condition, or it will find a null table and a count of 0.
  if (dump_symtab || dump_reloc_info || disassemble || dump_debugging) read_symbols(file);
  if (dump_dynamic_symtab || dump_dynamic_reloc_info) read_dynamic_symbols(file);

  if (dump_symtab) dump_symbols(file, false);
  if (dump_dynamic_symtab) dump_symbols(file, true);
  if (dump_stab_section_info) dump_stabs(file);
  // With disassembly on, the separate relocation listing is left out, so -d -r reaches
  // disassemble_data but not dump_relocs.
  if (dump_reloc_info && !disassemble) dump_relocs(file);
  if (dump_dynamic_reloc_info) dump_dynamic_relocs(file);
  if (dump_section_contents) dump_data(file);
  if (disassemble) disassemble_data(file);
  if (dump_debugging) {
    // The model is not freed: it points into the file's strings.
    debug_handle* dhandle = read_debugging_info(file, syms, symcount);
    if (dhandle != nullptr && !print_debugging_info(stdout, dhandle))
      std::fprintf(stderr, "%s: printing debugging information failed\n", file->filename);
  }

  // The tables belong to this one file. Without the reset, the next object lacking symbols would
  // be shown with freed pointers and a stale count.
  std::free(syms);
  syms = nullptr;
  symcount = 0;
  std::free(dynsyms);
  dynsyms = nullptr;
  dynsymcount = 0;
}

// Opens one operand and sends either the file itself or each member of an archive through
// display_orx. A file that cannot be opened is reported and the run goes on with the next operand.
void display_file(const char* filename, const char* target) {
  orx_file* file = orx_openr(filename, target);
  if (file == nullptr) {
    report_bad_file(filename);
    return;
  }
  // The archive format is tried first; whatever is not an archive goes to display_orx, which does
  // its own object check and reports a failure.
  if (orx_check_format(file, orx_archive)) {
    std::printf("In archive %s:\n", file->filename);
    orx_file* last = nullptr;
    for (;;) {
      // A null member is judged by the error code alone, so an error left behind by displaying the
      // previous member must be cleared first.
      orx_set_error(orx_error_no_error);
      orx_file* member = orx_openr_next_archived_file(file, last);
      if (member == nullptr) {
        // Running out of members is the normal end. Another error means the walk broke off: it is
        // reported and the exit status becomes 1, but the members already shown stand.
        if (orx_get_error() != orx_error_no_more_archived_files) {
          report_archive_walk(file);
          exit_status = 1;
        }
        break;
      }
      display_orx(member);
      // The previous member stays open until its successor has been fetched, because the walk
      // continues from it. With members A, B and C, A is closed after B is shown, B after C, and C
      // after the loop.
      if (last != nullptr) orx_close(last);
      last = member;
    }
    if (last != nullptr) orx_close(last);
  } else {
    display_orx(file);
  }
  // The archive is closed after its last member, since members are reached through it.
  orx_close(file);
}

}  // namespace

// Reads all options before touching a file, so their order does not matter and they apply to every
// operand.
int main(int argc, char** argv) {
  program_name = argv[0];
  support::xmalloc_set_program_name(program_name);
  orx_init();
  set_default_orx_target();

  const char* target = nullptr;
  bool seen = false;
  int c;
  while ((c = support::getopt_long(argc, argv, "pib:m:VCdDlfahrRtTxsSj:wE:", long_options,
                                   nullptr)) != -1) {
    // These three only refine other displays, so alone they end in the usage message. Long options
    // that store through a pointer arrive as 0 and do count.
    if (c != 'l' && c != OPTION_START_ADDRESS && c != OPTION_STOP_ADDRESS) seen = true;
    switch (c) {
      case 0: break;
      case 'm': machine = support::optarg; break;
      // The list keeps a pointer into the argument vector, which lasts for the whole run.
      case 'j': only.push_back(support::optarg); break;
      case 'l': with_line_numbers = 1; break;
      case 'b': target = support::optarg; break;
      case 'f': dump_file_header = 1; break;
      case 'i': formats_info = 1; break;
      case 'p': dump_private_headers = 1; break;
      case 'x':
        dump_private_headers = 1;
        dump_symtab = 1;
        dump_reloc_info = 1;
        dump_file_header = 1;
        dump_ar_hdrs = 1;
        dump_section_headers = 1;
        break;
      case 't': dump_symtab = 1; break;
      case 'T': dump_dynamic_symtab = 1; break;
      case 'C': do_demangle = 1; break;
      case 'd': disassemble = 1; break;
      // Setting both flags lets later code test disassemble alone; -S does the same with
      // with_source_code.
      case 'D': disassemble = disassemble_all = 1; break;
      case 'S': disassemble = with_source_code = 1; break;
      case 's': dump_section_contents = 1; break;
      case 'r': dump_reloc_info = 1; break;
      case 'R': dump_dynamic_reloc_info = 1; break;
      case 'a': dump_ar_hdrs = 1; break;
      case 'h': dump_section_headers = 1; break;
      case 'V': show_version = 1; break;
      case 'w': wide_output = 1; break;
      case OPTION_ADJUST_VMA:
        adjust_section_vma = parse_vma(support::optarg, "--adjust-vma");
        break;
      case OPTION_START_ADDRESS:
        start_address = parse_vma(support::optarg, "--start-address");
        break;
      case OPTION_STOP_ADDRESS: stop_address = parse_vma(support::optarg, "--stop-address"); break;
      case 'E':
        // The short form takes exactly B or L, as in -EB, while --endian accepts beginnings of
        // "big" and "little".
        if (std::strcmp(support::optarg, "B") == 0)
          endian = orx_endian_big;
        else if (std::strcmp(support::optarg, "L") == 0)
          endian = orx_endian_little;
        else {
          std::fprintf(stderr, "%s: unrecognized -E option\n", program_name);
          usage(stderr, 1);
        }
        break;
      case OPTION_ENDIAN:
        if (is_prefix_of(support::optarg, "big"))
          endian = orx_endian_big;
        else if (is_prefix_of(support::optarg, "little"))
          endian = orx_endian_little;
        else {
          std::fprintf(stderr, "%s: unrecognized --endian type `%s'\n", program_name,
                       support::optarg);
          usage(stderr, 1);
        }
        break;
      // No break is needed because usage does not return.
      case OPTION_HELP: usage(stdout, 0);
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("vistrel");
  if (!seen) usage(stderr, 1);
  // The format table needs no operand, so file names given along with -i are not opened.
  if (formats_info) {
    display_info();
    return 0;
  }
  // When no operand is left after the options, the traditional a.out is shown.
  if (support::optind == argc)
    display_file("a.out", target);
  else
    for (int i = support::optind; i < argc; ++i) display_file(argv[i], target);
  return exit_status;
}
