// The copy engine behind strip: writes a new object file or archive from an
// input one through the object-file library, leaving out the symbols and
// sections that the options ask to remove.
//
// The option state lives in namespace copier, filled by the command line and
// read by the engine; it is one run's state, so the records live until exit.
// Every failure is reported on standard error and sets copier::status to 1;
// the caller then removes the output.
#pragma once

#include "orx/orx.h"

// One record per section name that an option named.
struct section_list {
  section_list* next;
  const char* name;
  int used;    // an input section of this name was met
  int remove;  // -R
  int copy;    // -j: only the sections so named are copied
  int adjust;  // 0 none, 1 add val to the addresses, 2 set them to val
  orx_vma val;
  int set_flags;
  orx_flags flags;
};

// A section to add from the bytes of a file (copy command line).
struct section_add {
  section_add* next;
  const char* name;
  const char* filename;
  orx_size_type size;
  uint8_t* contents;
  orx_section* section;  // the output section once made
};

// A chain of symbol names (keep list, strip list), newest first.
struct symbol_name_list {
  const char* name;
  symbol_name_list* next;
};

namespace copier {

// What strip_symbols asks for.
enum : int {
  STRIP_UNDEF = 0,
  STRIP_NONE = 1,
  STRIP_DEBUG = 2,
  STRIP_UNNEEDED = 3,
  STRIP_ALL = 4,
};

// What discard_locals asks for.
enum : int {
  LOCALS_UNDEF = 0,
  LOCALS_START_L = 1,  // compiler-generated local labels
  LOCALS_ALL = 2,
};

extern int strip_symbols;
extern int discard_locals;
extern symbol_name_list* keep_specific_list;
extern symbol_name_list* strip_specific_list;
extern bool sections_removed;
extern bool sections_copied;  // some -j was given
// Set when copy_file has created its output by name (an output that was
// there before is replaced by a new file then).
extern bool output_created;
extern bool verbose;
extern int status;

// State that only the copy command line sets.
extern bool set_start_set;
extern orx_vma set_start;
extern orx_vma adjust_start;
extern orx_vma adjust_section_vma;
extern section_add* add_sections;
extern bool gap_fill_set;
extern uint8_t gap_fill;
extern bool pad_to_set;
extern orx_vma pad_to;
extern int copy_byte;  // -1: every byte
extern int interleave;
extern bool convert_debugging;
extern bool change_leading_char;
extern bool remove_leading_char;
extern bool weaken;
extern symbol_name_list* weaken_specific_list;
extern symbol_name_list* localize_specific_list;

}  // namespace copier

// The program start shared by the command lines: the program name, the
// library and its default target.
void copier_init(const char* argv0);

// The newest section record; the others follow along next.
section_list* first_section_list();
// The record of the named section; with add a new zeroed one is put at the
// front when there is none, else null.
section_list* find_section_list(const char* name, bool add);
void add_specific_symbol(const char* name, symbol_name_list** list);
bool is_specified_symbol(const char* name, const symbol_name_list* list);

// Copies one object or archive file; target names may be null (recognise the
// input; write the input's own target). With output_fd not -1 the output is
// written into (a copy of) that open descriptor, a temporary file, and known by
// output_filename, the name it will have: in messages, and in formats that
// record their own name.
void copy_file(const char* input_filename, const char* output_filename, const char* input_target,
               const char* output_target, int output_fd = -1);
// Copies one object into an output handle that has no format yet.
void copy_object(orx_file* input, orx_file* output);

// The copy command line's additions to one object copy (copy-mode-sections.cpp):
// the added sections, then the sizes that gap filling and padding give the
// output sections, and after the copied contents the bytes of both. Each
// returns false after reporting a failure that ends the copy.
bool make_added_sections(orx_file* output);
void size_gaps_and_padding(orx_file* output);
bool write_added_sections_and_fill(orx_file* output);

struct debug_handle;

// Converts a debugging model read from the input into the output's debugging
// sections, made here and filled by fill_debugging_sections once the symbol
// table is set (copy-debug.cpp); each returns false after a report.
bool write_debugging_info(orx_file* output, debug_handle* dhandle);
bool fill_debugging_sections(orx_file* output);
