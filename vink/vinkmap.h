// The map file: memory regions and the laid-out statement list.
#pragma once

#include "orx/orx.h"
#include "vink/vinklang.h"

namespace vink {

// Forgets the map position and the symbols gathered: the start of a run.
void vinkmap_reset();
void lang_map();
// Lets the map gather its symbols in the output's walk of the link's table.
void lang_map_watch_output();
void lang_map_flags(orx_flags flags);
void print_statement(lang_statement* s, lang_output_section_statement_type* os);
void print_statement_list(lang_statement* s, lang_output_section_statement_type* os);

}  // namespace vink
