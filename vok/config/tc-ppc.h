// The PowerPC back end of the assembler: its options and processor dialect,
// register and condition names, the opcode and macro tables the assembler
// accepts under that dialect, instruction assembly with the "@" relocation
// suffixes, and the application of fixups the writer hands back.
//
// The instruction tables themselves live in instructions/ppc.h and are shared
// with the printer; the dialect only decides which of their rows go into the
// hash tables here, so an instruction the dialect refuses is simply unknown.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/ppc/elf32-ppc.h"
#include "orx/types.h"
#include "vok/fix.h"

struct yop_hash_table;
struct yop_expression;
struct yop_frag;
struct yop_symbol;
struct powerpc_operand;
struct powerpc_macro;

// Dialect: PPC_CPU_* bits (and PPC_CPU_64_BRIDGE); 0 until chosen.
extern uint32_t& ppc_cpu;
// Word size: PPC_CPU_32 or PPC_CPU_64.
extern uint32_t& ppc_size;
// ELF header flags (EF_PPC_*) to set on the output.
extern uint32_t& ppc_flags;
// Shared-library mode.
enum ppc_shlib_mode { SHLIB_NONE = 0, SHLIB_PIC = 1, SHLIB_MRELOCATABLE = 2 };
extern ppc_shlib_mode& shlib;
extern int& reg_names_p;
extern int& msolaris;
extern bool& target_big_endian;
extern bool& set_target_endian;
// Set while a condition operand is read: condition names become constants.
extern bool& cr_operand;

extern yop_hash_table*& ppc_hash;
extern yop_hash_table*& ppc_macro_hash;

// Puts every setting above back to its start value (and the comment
// characters to the non-Solaris set), for a new run.
void tc_ppc_reset();

// The no-op instruction (ori 0,0,0), which pads code.
constexpr uint32_t ppc_nop_insn = 0x60000000;

// Exponent letters and the letters of floating literals ("0d1.5").
extern const char EXP_CHARS[];
extern const char FLT_CHARS[];

// Options of the back end: letters for the driver's option string.
extern const char md_shortopts[];
int md_parse_option(int c, const char* arg);
void md_show_usage(std::FILE* stream);
// The architecture of the output; chooses the PowerPC dialect when none is.
orx_architecture ppc_arch();
void md_begin();

// One row of a name table: sorted by case-insensitive name.
struct pd_reg {
  const char* name;
  int value;
};
extern const pd_reg pre_defined_registers[];
extern const int pre_defined_registers_count;  // 224
extern const pd_reg cr_names[];
extern const int cr_names_count;  // 13
int reg_name_search(const pd_reg* regs, int count, const char* name);
// The expression reader's name hook.
bool ppc_parse_name(const char* name, yop_expression* e);

// Hooks of the ELF .section directive.
orx_flags ppc_section_letter(int letter, const char** message);
orx_flags ppc_section_word(char** text);
orx_flags ppc_section_type(char** text);
orx_flags ppc_section_flags(orx_flags flags, orx_flags elf_flags, uint32_t elf_type);

void md_number_to_chars(char* buffer, uint32_t value, int n);
const char* md_atof(int type, char* bytes, int* size);
uint32_t md_section_align(orx_section* section, uint32_t size);
int32_t md_pcrel_from_section(const yop_fix* fix, orx_section* section);
yop_symbol* md_undefined_symbol(const char* name);
int md_estimate_size_before_relax(yop_frag* frag, orx_section* section);
void md_convert_frag(orx_file* file, orx_section* section, yop_frag* frag);

// Instruction assembly (md_assemble is in vok/directives.h).
void ppc_macro(char* text, const powerpc_macro* macro);
// ORX_RELOC_UNUSED when the text holds no known suffix.
yop_reloc_code ppc_elf_suffix(char** text, yop_expression* e);
uint32_t ppc_insert_operand(uint32_t insn, const powerpc_operand* operand, int32_t value,
                            const char* file, unsigned int line);
int md_apply_fix3(yop_fix* fix, uint32_t* value, orx_section* section);
// A new relocation (the caller owns it), or null.
orx_reloc* tc_gen_reloc(orx_section* section, yop_fix* fix);
