// The commands of MRI-style scripts: recorded in lists while the script is
// read, then drawn as output section statements.
#pragma once

#include "vink/vinkexp.h"

namespace vink {

void mri_output_section(const char* name, exp_node* vma);
void mri_only_load(const char* name);
void mri_order(const char* name);
void mri_align(const char* name, exp_node* exp);
void mri_alignmod(const char* name, exp_node* exp);
void mri_alias(const char* want, const char* is, int isn);
void mri_base(exp_node* exp);
void mri_load(const char* name);
void mri_name(const char* name);
void mri_format(const char* name);
void mri_public(const char* name, exp_node* exp);
void mri_truncate(unsigned int exp);
void mri_draw_tree();
// Empties the lists; for starting afresh.
void mri_reset();
// Points the parser's command hooks at these commands and the emulation.
void vink_install_script_hooks();

extern unsigned int symbol_truncate;

}  // namespace vink
