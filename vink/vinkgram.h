// The script parser: linker scripts, MRI command scripts, version scripts
// and --defsym assignments, turned into statements, expressions and version
// nodes. Which of the four the next yyparse reads is chosen by parser_input.
#pragma once

#include <cstdint>

#include "orx/orx.h"

namespace vink {

struct exp_node;

// What the parser hands to areas outside the statement list: the
// emulation's HLL and SYSLIB hooks and the MRI commands. A null slot ignores
// the command.
struct vink_script_hooks {
  void (*hll)(const char* name);  // null name for an empty list
  void (*syslib)(const char* name);
  void (*mri_output_section)(const char* name, exp_node* address);
  void (*mri_only_load)(const char* name);
  void (*mri_order)(const char* name);
  void (*mri_align)(const char* name, exp_node* align);
  void (*mri_alignmod)(const char* name, exp_node* align);
  void (*mri_alias)(const char* want, const char* is, int isn);
  void (*mri_base)(exp_node* address);
  void (*mri_load)(const char* name);
  void (*mri_name)(const char* name);
  void (*mri_format)(const char* name);
  void (*mri_public)(const char* name, exp_node* value);
  void (*mri_truncate)(unsigned int length);
  void (*mri_draw_tree)();
};
extern vink_script_hooks script_hooks;

// 0 on success; every error is fatal.
int yyparse();
[[noreturn]] void yyerror(const char* message);

// Deepest nesting of expressions and section groups the parser follows.
inline constexpr int vinkgram_max_depth = 2000;

}  // namespace vink
