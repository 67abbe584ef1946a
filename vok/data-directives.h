// The standard directives that put bytes into the current section (integer
// and floating data, strings, LEB128 numbers, space, fill, alignment, .org
// and .struct; their handlers are declared in vok/directives.h), with the
// emitters that the back ends' data directives share.
#pragma once

#include <cstdint>

#include "vok/as.h"
#include "vok/read.h"

// Emits one value in n bytes: constants at once (with the truncation
// warning), bignums most significant first, anything else as zero bytes and
// a fixup.
void emit_expr(yop_expression* e, unsigned int n);
// The operand loop of cons and .rva.
void cons_worker(int n, int rva);
// The move of .org and of assignments to ".".
void do_org(orx_section* section, yop_expression* e, int fill);

// The bytes of a floating constant written as ":" and hex digits (the
// input is after the ":"); returns their count, or -1 after a message.
int hex_float(int letter, char* bytes);

// LEB128 form of a 32-bit value.
int sizeof_leb128(uint32_t value, int sign);
int output_leb128(char* bytes, uint32_t value, int sign);

// The scrubber leaves at most one blank between tokens.
inline void skip_whitespace() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}
