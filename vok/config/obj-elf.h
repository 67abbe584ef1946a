// The ELF object back end of the assembler: the directives that only ELF
// objects have (sections with ELF flags and types, symbol types and sizes,
// weak and local binding, commons with alignment, notes, symbol versions,
// identification strings), the last touches on symbols before they go to
// the library, and the headers of stab sections.
#pragma once

#include <cstdint>

#include "orx/types.h"

struct yop_symbol;

void elf_begin();
// ".file": a file symbol at the head of the chain.
void elf_file_symbol(const char* name);
// Before a symbol is written; *punt set means it is not wanted.
void elf_frob_symbol(yop_symbol* symbol, int* punt);
void elf_frob_file();
void elf_frob_file_after_relocs();
// The header entry of a new stab section (called by the stabs directives).
void obj_elf_init_stab_section(orx_section* section);

uint32_t elf_s_get_size(yop_symbol* symbol);
void elf_s_set_size(yop_symbol* symbol, uint32_t size);
uint32_t elf_s_get_align(yop_symbol* symbol);
void elf_s_set_align(yop_symbol* symbol, uint32_t align);
bool elf_sec_sym_ok_for_reloc(const orx_section* section);
void obj_symbol_new_hook(yop_symbol* symbol);
void elf_copy_symbol_attributes(yop_symbol* to, yop_symbol* from);
void obj_read_begin_hook();
void obj_elf_section_change_hook();

// Forgets the section .previous returns to and the .comment section.
void obj_elf_reset();
