// The emulations: what adapts the generic linker to one kind of output (the
// default scripts, orphan placement, extra options, target work at fixed
// points of the link), and the dispatchers through which the rest of the
// linker reaches the emulation chosen for the run.
#pragma once

#include <cstdio>

#include "orx/orx.h"

namespace vink {

struct lang_input_statement;
struct search_dirs_type;

struct vink_emulation_hooks {
  void (*before_parse)();
  void (*syslib)(const char* name);
  void (*hll)(const char* name);
  void (*after_parse)();
  void (*after_open)();
  void (*after_allocation)();
  void (*set_output_arch)();
  const char* (*choose_target)();
  void (*before_allocation)();
  const char* (*get_script)(int* isfile);
  const char* emulation_name;
  const char* target_name;
  void (*finish)();
  void (*create_output_section_statements)();
  bool (*open_dynamic_archive)(const char* arch, search_dirs_type* dir,
                               lang_input_statement* entry);
  bool (*place_orphan)(lang_input_statement* file, orx_section* section);
  void (*set_symbols)();
  bool (*parse_args)(int argc, char** argv);
  bool (*unrecognized_file)(lang_input_statement* entry);
};

extern const vink_emulation_hooks* const vink_emulations[];
extern const vink_emulation_hooks* vink_emulation;

void vinkemul_before_parse();
void vinkemul_syslib(const char* name);
void vinkemul_hll(const char* name);
void vinkemul_after_parse();
void vinkemul_after_open();
void vinkemul_after_allocation();
void vinkemul_set_output_arch();
const char* vinkemul_choose_target();
void vinkemul_before_allocation();
const char* vinkemul_get_script(int* isfile);
void vinkemul_finish();
void vinkemul_set_symbols();
void vinkemul_create_output_section_statements();
bool vinkemul_open_dynamic_archive(const char* arch, search_dirs_type* dir,
                                   lang_input_statement* entry);
bool vinkemul_place_orphan(lang_input_statement* file, orx_section* section);
bool vinkemul_parse_args(int argc, char** argv);
bool vinkemul_unrecognized_file(lang_input_statement* entry);

void vinkemul_choose_mode(const char* target);
void vinkemul_list_emulations(FILE* f);
const char* vinkemul_default_target();

// The shared defaults of the emulation records.
void syslib_default(const char* name);
void hll_default(const char* name);
void after_parse_default();
void after_allocation_default();
void set_output_arch_default();

// The three built-in scripts of the vastro emulation.
enum class vastro_script_kind { executable, relocatable, relocatable_ctors };
const char* vastro_builtin_script(vastro_script_kind kind);

// Set by --datadata-reloc: the output gets the "ddrelocs" section.
extern bool vastro_resident;
// The start of a run: no emulation chosen, not resident.
void vinkemul_reset();

}  // namespace vink
