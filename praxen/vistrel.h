// The object dumper's program-wide settings and the displays its driver
// calls. The driver (praxen/vistrel.cpp) parses the command line into these
// settings and walks the files; the displays (praxen/vistrel-display.cpp,
// praxen/vistrel-disasm.cpp, praxen/vistrel-info.cpp) read them.
//
// Everything a display reads from the file being dumped is outside input:
// sizes, offsets and counts are checked against the section they index before
// a byte is touched, and a bad field gives a message, never a fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "orx/orx.h"

struct disasm_info;

namespace vistrel {

// One run, one set of settings; every flag is 0 when its option is absent.
extern const char* machine;
extern std::vector<const char*> only;  // the sections named by -j, in option order
extern int with_line_numbers;
extern int with_source_code;
extern int dump_file_header;
extern int dump_private_headers;
extern int dump_section_headers;
extern int dump_ar_hdrs;
extern int dump_symtab;
extern int dump_reloc_info;
extern int dump_dynamic_symtab;
extern int dump_dynamic_reloc_info;
extern int dump_section_contents;
extern int dump_stab_section_info;
extern int dump_debugging;
extern int disassemble;
extern int disassemble_all;
extern int disassemble_zeroes;
extern int prefix_addresses;
extern int show_raw_insn;  // 1 shown, -1 suppressed, 0 the layout's default
extern int wide_output;
extern int do_demangle;
extern int formats_info;
extern int show_version;
extern orx_vma adjust_section_vma;
extern orx_vma start_address;  // all ones: none
extern orx_vma stop_address;   // all ones: none
extern orx_byte_order endian;

inline constexpr orx_vma no_address = static_cast<orx_vma>(-1);

// 1 once an operand could not be opened, recognised or read: the program's
// exit status.
extern int exit_status;
// Reports a file that could not be opened, recognised or read, with the
// library's message, and makes the exit status 1.
void report_bad_file(const char* filename);

// The symbol tables of the file being displayed, read by the driver.
extern orx_symbol** syms;
extern long symcount;
extern orx_symbol** dynsyms;
extern long dynsymcount;

// The group data a format may hang on a link-once section's link_once_data.
// No format of this system fills it; the layout is the dumper's own.
struct link_once_group {
  int associated;  // 0 for none, else the associated section's number plus one
  const char* symbol_name;
};

// Whether -j names the section (false when -j was not given).
bool only_names(const orx_section* section);

// Header, section, symbol, relocation, contents and stabs displays.
void dump_orx_header(orx_file* file);
void dump_headers(orx_file* file);
void dump_symbols(orx_file* file, bool dynamic);
void dump_relocs(orx_file* file);
void dump_dynamic_relocs(orx_file* file);
void dump_data(orx_file* file);
void dump_stabs(orx_file* file);

// [start, stop) of a section's offsets that --start-address and
// --stop-address leave.
void section_offset_range(const orx_section* section, orx_vma* start, orx_vma* stop);
// Reads a section whole; false, after a message, when the read fails.
bool read_section_whole(orx_file* file, orx_section* section, std::vector<uint8_t>& buffer);

// The name, demangled with -C, through the state's output function when one
// is given, else on standard output.
void vistrel_print_symname(orx_file* file, disasm_info* info, orx_symbol* sym);
// A value as eight hexadecimal digits; with skip_zeroes the leading zeros
// are dropped but one digit always stays.
void vistrel_print_value(orx_vma value, disasm_info* info, bool skip_zeroes);

// The disassembly of -d, -D and -S.
void disassemble_data(orx_file* file);

// The target and architecture table of -i.
void display_info();

}  // namespace vistrel
