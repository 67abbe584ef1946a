// The assembler's shared records and state in one include: expressions,
// symbols, fragments and sections, and the floating and bignum buffers.
// Each area has its own header; this one also holds the handful of sections
// and handles that every area refers to.
#pragma once

#include "orx/types.h"
#include "vok/expr.h"
#include "vok/flonum.h"
#include "vok/frags.h"
#include "vok/symbols.h"

// The output object; symbols and sections are made through it.
extern orx_file* stdoutput;

// Sections every part of the assembler refers to. The absolute and undefined
// ones are the library's standard sections; the register and expression
// sections belong to the assembler and never reach the object.
extern orx_section* absolute_section;
extern orx_section* undefined_section;
extern orx_section* reg_section;
extern orx_section* expr_section;
extern orx_section* text_section;
extern orx_section* data_section;
extern orx_section* bss_section;

// Not absolute, undefined, expression or register: a section of the object.
bool SEG_NORMAL(const orx_section* section);
