// zum: creates, updates, lists and extracts archives. One run does one
// operation, chosen by a letter of the first argument with modifier letters;
// "zum -M" (or the M modifier) reads librarian commands instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "praxen/utils.h"
#include "praxen/zum.h"
#include "support/alloc.h"

namespace {

[[noreturn]] void usage(bool help) {
  FILE* s = help ? stdout : stderr;
  std::fprintf(s,
               "Usage: %s [-]{dmpqrtx}[abcilosSuvV] [member-name] archive-file file...\n"
               "       %s -M [<mri-script]\n",
               program_name, program_name);
  list_supported_targets(program_name, s);
  if (help) std::fprintf(s, "Report bugs to %s\n", bug_report_address);
  support::xexit(help ? 0 : 1);
}

// The test is only for an operation already set, so a repeated letter such as "rr" is refused just
// as "rd" is.
void set_operation(zum_operation op) {
  if (operation != op_none) fatal("two different operation options specified");
  operation = op;
  if (op == op_delete || op == op_move || op == op_quick_append || op == op_replace)
    operation_alters_arch = true;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before anything else because usage prints the name. The allocation module is given the
  // same pointer, and argv[0] lasts for the whole run.
  program_name = argv[0];
  support::xmalloc_set_program_name(program_name);

  // The long options are compared whole before the letter scan, which skips one dash and would
  // reject the second as an illegal option.
  if (argc > 1 && argv[1][0] == '-') {
    if (std::strcmp(argv[1], "--help") == 0) usage(true);
    if (std::strcmp(argv[1], "--version") == 0) print_version("zum");
  }

  orx_init();
  set_default_orx_target();
  // Registered before an archive is opened, so later exits through xexit, successful ones
  // included, run remove_output.
  support::xatexit(remove_output);

  // A lone "-M" has to be caught here: it gives argc 2, which the check for three arguments
  // further down would refuse.
  if (argc == 2 && std::strcmp(argv[1], "-M") == 0) {
    mri_emul();
    support::xexit(0);
  }
  if (argc < 2) usage(false);

  bool show_version = false;
  const char* arg_ptr = argv[1];
  if (*arg_ptr == '-') ++arg_ptr;
  for (char c; (c = *arg_ptr) != '\0'; ++arg_ptr) {
    switch (c) {
      case 'd': set_operation(op_delete); break;
      case 'm': set_operation(op_move); break;
      case 'p': set_operation(op_print_files); break;
      case 'q': set_operation(op_quick_append); break;
      case 'r': set_operation(op_replace); break;
      case 't': set_operation(op_print_table); break;
      case 'x': set_operation(op_extract); break;
      case 'l': break;
      case 'c': silent_create = true; break;
      case 'o': preserve_dates = true; break;
      case 'V': show_version = true; break;
      // Both letters write one variable, so the later one wins: "sS" leaves -1. The position
      // letters behave alike, and "ab" ends as pos_before.
      case 's': write_armap = 1; break;
      case 'S': write_armap = -1; break;
      case 'u': newer_only = true; break;
      case 'v': verbose = true; break;
      case 'a': postype = pos_after; break;
      case 'b':
      case 'i': postype = pos_before; break;
      case 'M': mri_mode = true; break;
      case 'f': zum_truncate = true; break;
      default: std::fprintf(stderr, "%s: illegal option -- %c\n", program_name, c); usage(false);
    }
  }

  if (show_version) print_version("zum");
  if (argc < 3) usage(false);

  if (mri_mode) {
    mri_emul();
    support::xexit(0);
  }

  // With an index wanted or refused, a quick append becomes a replace.
  if (operation == op_quick_append && write_armap != 0) operation = op_replace;
  // Reached after the rewrite above, so "qs" is already a replace and does not stop here. "ts"
  // only handles the index and prints no table.
  if ((operation == op_none || operation == op_print_table) && write_armap == 1) {
    tabbor_only(argv[2]);
    support::xexit(0);
  }
  if (operation == op_none) fatal("no operation specified");
  // Tested after the rewrite as well: "qu" is refused, while "qsu" has become a replace and
  // passes.
  if (newer_only && operation != op_replace) fatal("`u' is only meaningful with the `r' option.");

  int arg_index = 2;
  // A position letter puts a member name before the archive. For "zum ra x.o lib.a y.o", posname
  // is x.o, the archive lib.a, and files starts at y.o with a count of 1.
  if (postype != pos_default) posname = argv[arg_index++];
  if (arg_index >= argc) usage(false);
  const char* inarch_filename = argv[arg_index++];
  // Null means no names were given, and delete, move and replace then do nothing. Otherwise the
  // list ends at argv's own null pointer, so those three need no count.
  char** files = arg_index < argc ? argv + arg_index : nullptr;
  int file_count = argc - arg_index;

  orx_file* arch = open_inarch(inarch_filename, files ? files[0] : nullptr);
  switch (operation) {
    case op_print_table: map_over_members(arch, print_descr, files, file_count); break;
    case op_print_files: map_over_members(arch, print_contents, files, file_count); break;
    case op_extract: map_over_members(arch, extract_file, files, file_count); break;
    case op_delete:
      if (files) delete_members(arch, files);
      break;
    case op_move:
      if (files) move_members(arch, files);
      break;
    case op_replace:
    case op_quick_append:
      if (files) replace_members(arch, files, operation == op_quick_append);
      break;
    case op_none: break;
  }
  report_damaged_archive();
  // Cleared only after the operation and the damage report, because a name still held here marks
  // an archive to remove on failure, and the xexit below runs the clean-up on success too.
  created_archive.clear();
  support::xexit(0);
}
