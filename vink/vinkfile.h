// Finding input files, libraries and scripts through the library search
// path, the architecture suffixes and the flavour subdirectories; and the
// output architecture that OUTPUT_ARCH names.
#pragma once

#include <cstdio>

#include "orx/orx.h"

namespace vink {

struct lang_input_statement;

struct search_dirs_type {
  search_dirs_type* next;
  const char* name;
  bool cmdline;
};

struct search_arch_type {
  search_arch_type* next;
  const char* name;
};

extern search_dirs_type* search_head;
extern search_arch_type* search_arch_head;
extern const char** flavors;
extern int n_flavors;
extern int flavors_len;

extern const char* vinkfile_input_filename;  // the script being read, for %S
extern unsigned int lineno;
extern orx_architecture vinkfile_output_architecture;
extern unsigned long vinkfile_output_machine;
// Set while an input that is neither object nor archive is read as a script.
extern bool vinkfile_assumed_script;

// The emulation's way to a shared library in one directory; null when it has none.
extern bool (*vinkfile_open_dynamic_archive_hook)(const char* arch, search_dirs_type* dir,
                                                  lang_input_statement* entry);

// Forgets the search lists, the flavors, the output architecture and the
// script position: the start of a run.
void vinkfile_reset();
void vinkfile_add_library_path(const char* name, bool cmdline);
void vinkfile_add_arch(const char* name);
void vinkfile_add_flavor(const char* name);
void vinkfile_open_file(lang_input_statement* entry);
bool vinkfile_open_file_search(const char* arch, lang_input_statement* entry, const char* lib,
                               const char* suffix);
bool vinkfile_try_open_orx(const char* attempt, lang_input_statement* entry);
FILE* vinkfile_find_command_file(const char* name);
void vinkfile_open_command_file(const char* name);
void vinkfile_set_output_arch(const char* name);

}  // namespace vink
