// Fixups: the record that says which bytes of a fragment must later receive
// the value of an expression, made while instructions and data are read and
// applied or turned into relocations when the object is written.  Only the
// record and its makers live here; applying them belongs to the writer.
#pragma once

#include <cstdint>

#include "orx/types.h"

struct yop_frag;
struct yop_symbol;
struct yop_expression;

// Bits of yop_fix::bits.
inline constexpr uint8_t FIX_PCREL = 0x1;
inline constexpr uint8_t FIX_PLT = 0x2;
inline constexpr uint8_t FIX_IM_DISP = 0xc;
inline constexpr uint8_t FIX_TCBIT = 0x10;
inline constexpr uint8_t FIX_DONE = 0x20;
inline constexpr uint8_t FIX_NO_OVERFLOW = 0x40;
inline constexpr uint8_t FIX_SIGNED = 0x80;

// A relocation code, or for a fixup that only the back end understands a
// code past the library's (the PowerPC back end numbers its operand fixups
// ORX_RELOC_UNUSED + operand index), so wider than the library's codes.
using yop_reloc_code = int32_t;

struct yop_fix {
  int8_t pcrel_adjust = 0;
  uint8_t size = 0;
  uint8_t bits = 0;
  yop_frag* frag = nullptr;
  int32_t where = 0;
  yop_symbol* add_symbol = nullptr;
  yop_symbol* subtract_symbol = nullptr;
  int32_t offset = 0;
  yop_fix* next = nullptr;
  void* bit_fixup = nullptr;
  yop_reloc_code r_type = 0;
  int32_t add_number = 0;
  const char* file = nullptr;
  unsigned int line = 0;
};

// Fixups made so far (for the statistics).
extern int n_fixups;
// Sets the count back to 0: the start of a run.
void fix_reset();

yop_fix* fix_new(yop_frag* frag, int where, int size, yop_symbol* add_symbol, int32_t offset,
                 int pcrel, yop_reloc_code r_type);
yop_fix* fix_new_exp(yop_frag* frag, int where, int size, const yop_expression* e, int pcrel,
                     yop_reloc_code r_type);

// The low n bytes (1 to 4) of value, most or least significant first.
void number_to_chars_bigendian(char* buffer, uint32_t value, int n);
void number_to_chars_littleendian(char* buffer, uint32_t value, int n);
