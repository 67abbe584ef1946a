// The dumper's program-wide settings, kept with its displays so that they
// can be driven without the command line.
#include <cstring>

#include "praxen/utils.h"
#include "praxen/vistrel.h"

namespace vistrel {

// Gives the settings and the symbol tables of one run their storage and starting values. main
// overwrites the settings while it reads the options, and display_orx fills the tables for one
// object and clears them before the next.
const char* machine = nullptr;
std::vector<const char*> only;
int with_line_numbers = 0;
int with_source_code = 0;
int dump_file_header = 0;
int dump_private_headers = 0;
int dump_section_headers = 0;
int dump_ar_hdrs = 0;
int dump_symtab = 0;
int dump_reloc_info = 0;
int dump_dynamic_symtab = 0;
int dump_dynamic_reloc_info = 0;
int dump_section_contents = 0;
int dump_stab_section_info = 0;
int dump_debugging = 0;
int disassemble = 0;
int disassemble_all = 0;
int disassemble_zeroes = 0;
int prefix_addresses = 0;
int show_raw_insn = 0;
int wide_output = 0;
int do_demangle = 0;
int formats_info = 0;
int show_version = 0;
orx_vma adjust_section_vma = 0;
orx_vma start_address = no_address;
orx_vma stop_address = no_address;
orx_byte_order endian = orx_endian_unknown;

// Nothing sets this back to 0, so one bad operand decides the result even when later ones succeed.
int exit_status = 0;

bool only_names(const orx_section* section) {
  // Names are compared whole, so -j .text does not select .text.hot.
  for (const char* name : only)
    if (std::strcmp(name, section->name) == 0) return true;
  return false;
}

void report_bad_file(const char* filename) {
  orx_nonfatal(filename);
  exit_status = 1;
}

orx_symbol** syms = nullptr;
long symcount = 0;
orx_symbol** dynsyms = nullptr;
long dynsymcount = 0;

}  // namespace vistrel
