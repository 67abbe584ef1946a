// The link process: opening the output and the inputs, assigning input
// sections to output sections, placing orphans, sizing and addressing the
// output, and the entry address.
#pragma once

#include "orx/orx.h"
#include "vink/vinklang.h"

namespace vink {

extern bool relax_again;

void lang_process();
void vinklang_add_file(lang_input_statement* entry);
void load_symbols(lang_input_statement* entry, lang_statement_list* place);
void wild_doit(lang_statement_list* ptr, orx_section* section,
               lang_output_section_statement_type* output, lang_input_statement* file);

orx_vma lang_size_sections(lang_statement* s, lang_output_section_statement_type* output,
                           lang_statement** prev, uint32_t fill, orx_vma dot, bool relax);
orx_vma lang_do_assignments(lang_statement* s, lang_output_section_statement_type* output,
                            uint32_t fill, orx_vma dot);

// Bytes of a data statement of the token type (QUAD ... BYTE); 0 for another.
orx_vma data_size(int type);

// The vastro emulation's hooks that work on the statement list.
void qvinkvastro_before_allocation();
// Forgets the link-once sections seen and the relaxation request.
void vinkproc_reset();
// Forgets the output sections the orphans were placed after.
void vinkorphan_reset();
bool qvinkvastro_place_orphan(lang_input_statement* file, orx_section* s);

}  // namespace vink
