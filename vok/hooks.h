// The back-end hooks that the standard directives call: the PowerPC back
// end's byte order and float conversion, the call-frame shrinking hook, the
// ELF back end's file symbol, stab-section header and symbol accessors, and
// the driver's output name.  Each is defined by the module that owns it;
// those not built yet have placeholders in vok/config/pending-hooks.cpp.
#pragma once

#include <cstdint>

struct orx_section;
struct yop_expression;
struct yop_symbol;

// The PowerPC back end.
// Stores the low n (1 to 4) bytes of value in the target's byte order.
void md_number_to_chars(char *bytes, uint32_t value, int n);
// Reads the floating literal at the input pointer for the format letter into
// bytes (room for 12); *size gets the byte count.  Returns an error text or
// null.
const char *md_atof(int letter, char *bytes, int *size);
// A symbol the back end supplies for an unknown name, or null.
yop_symbol *md_undefined_symbol(const char *name);

// Call-frame advance shrinking: true when it took the value over.
bool check_eh_frame(yop_expression *e, unsigned int *size);

// The ELF back end.
// The symbol of a .file name.
void elf_file_symbol(const char *name);
// Reserves the header entry of a new stab section.
void obj_elf_init_stab_section(orx_section *section);
// The ELF size of a symbol, and the alignment of a common symbol.
void elf_s_set_size(yop_symbol *symbol, uint32_t size);
void elf_s_set_align(yop_symbol *symbol, uint32_t align);

// The driver: the object file's name ("a.out" unless -o names another).
extern const char *out_file_name;
