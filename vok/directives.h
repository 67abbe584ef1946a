// The directive handlers and back-end entry points that the line reader's
// pseudo-op tables and statement loop name, grouped by the module that
// provides them.  Handlers take the int argument of their table row.  Those
// whose module is not built yet are placeholders in
// vok/pending-directives.cpp that report the directive as not implemented.
#pragma once

#include <cstdint>

#include "vok/read.h"

struct sb;

// Data, space, fill and alignment.
void cons(int size);
void s_rva(int size);
void float_cons(int letter);
void s_float_space(int letter);
void stringer(int append_zero);
void s_leb128(int sign);
void s_space(int unit);
void s_fill(int);
void s_align_ptwo(int arg);
void s_align_bytes(int arg);
void s_org(int);
void s_struct(int);
// Aligns the current section to 2^power; fill null means the default fill.
void do_align(int power, char* fill, int length, int max);
// Moves the location counter of section to the expression's value.
void do_org(orx_section* section, yop_expression* e, int fill);

// Symbols, sections, included files and the rest.
void s_abort(int);
void s_comm(int);
// Reads "NAME , SIZE" of a common-symbol directive. False, the rest of the line
// ignored after its message, when the comma is missing or the size negative;
// *name_end is where NAME ends in the line and *c the character found there.
bool read_common_name_and_size(char** name, char** name_end, char* c, int32_t* size);
void s_mri_common(int small);
void s_lcomm(int needs_align);
void s_data(int);
void s_text(int);
void s_set(int equiv);
void s_lsym(int);
void s_globl(int);
void s_linkonce(int);
void s_include(int);
void s_app_file(int appfile);
void s_app_line(int);
void s_end(int);
void s_err(int);
void s_fail(int);
void s_print(int);
void s_mri(int);
// "name = value": called with the position on the delimiter after the name.
void equals(char* name, int reassign);
// Gives the symbol the expression read at the position.
void pseudo_set(yop_symbol* symbol);

// -I: a directory searched by .include (vok/section-include-directives.h).
void add_include_dir(const char* directory);

// Conditional assembly.
void s_if(int op);
void s_ifdef(int negate);
void s_ifc(int negate);
void s_ifeqs(int negate);
void s_else(int);
void s_endif(int);

// Macros and repetition.
void s_macro(int);
void s_mexit(int);
void s_purgem(int);
void s_irp(int by_character);
void s_rept(int);
// Set once a macro is defined; only then does the reader look for calls.
extern int macro_defined;
// 1 when the first word of line names a macro: the expansion is added to
// *expand (an sb the caller made and kills) and *error gets an error text
// or null.
int check_macro(const char* line, sb* expand, char comment_char, const char** error);

// Listing control.
void listing_eject(int);
void listing_list(int on);
void listing_nopage(int);
void listing_psize(int width_only);
void listing_flags(int);
void listing_title(int depth);

// Stabs.
void s_stab(int kind);
void s_xstab(int kind);
void stabs_generate_asm_lineno();

// Dependency file.
void register_dependency(const char* name);

// The PowerPC back end: its directives (entered first, so they win) and the
// assembly of one instruction statement, cut off with a zero byte.
extern const yop_pseudo_op md_pseudo_table[];
void md_assemble(char* line);
void ppc_byte(int);
void ppc_elf_cons(int size);
void ppc_elf_rdata(int);
void ppc_elf_lcomm(int);
void ppc_tc(int);

// The ELF back end: its directives, entered after the PowerPC ones.
extern const yop_pseudo_op elf_pseudo_table[];
void obj_elf_common(int);
void obj_elf_ident(int);
void obj_elf_local(int);
void obj_elf_previous(int);
void obj_elf_section(int);
void obj_elf_size(int);
void obj_elf_type(int);
void obj_elf_version(int);
void obj_elf_weak(int);
void obj_elf_line(int);
void obj_elf_symver(int);
void obj_elf_subsection(int);
void obj_elf_data(int);
void obj_elf_text(int);
// The source file's name as the object's file symbol.
void elf_file_symbol(const char* name);
