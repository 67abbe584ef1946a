// Hooks that the standard directives call in modules not built yet: the ELF
// back end's stab-section header and symbol accessors, the writer's section
// alignment, and the driver's output name.  Each module defines its own when
// it lands and deletes the placeholder in vok/config/pending-hooks.cpp.
#pragma once

#include <cstdint>

struct orx_section;
struct yop_symbol;

// The ELF back end.
// Reserves the header entry of a new stab section.
void obj_elf_init_stab_section(orx_section *section);
// The ELF size of a symbol, and the alignment of a common symbol.
void elf_s_set_size(yop_symbol *symbol, uint32_t size);
void elf_s_set_align(yop_symbol *symbol, uint32_t align);

// The object writer: raises the section's alignment to at least 2^power.
void record_alignment(orx_section *section, int power);

// The driver: the object file's name ("a.out" unless -o names another).
extern const char *out_file_name;
