// Writing the object. While source is read, every value that is not known yet
// leaves a fixup that names the bytes to patch and the expression to patch
// them with. At the end write_object_file lays out each section (relaxation),
// resolves the symbols, applies what the fixups can settle, turns the rest
// into relocations through the PowerPC back end and hands symbols,
// relocations and contents to the object-file library; the driver closes the
// output, which writes the ELF file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/types.h"
#include "vok/fix.h"

struct yop_frag;
struct yop_symbol;

// -R: .data is placed at the end of .text, with its fixups and symbols.
extern bool flag_readonly_data_in_text;
// -Z: the object is written even after errors.
extern bool flag_always_generate_output;
// Both options off: the start of a run.
void write_reset();

void record_alignment(orx_section* section, unsigned int power);

void write_object_file();

// Lays out the fragments of one section from its first fragment.
void relax_segment(yop_frag* first, orx_section* section);

void append(char** where, const char* from, unsigned long length);

void write_print_statistics(std::FILE* stream);
void print_fixup(const yop_fix* fix);
