// Fixups: where a value is not known while a line is assembled, the bytes
// are left zero and a fixup records which bytes must later receive which
// expression.  The object writer applies them or turns them into
// relocations; until the subsections are chained, each subsection keeps its
// own list in creation order.
#pragma once

#include <cstdint>

#include "orx/reloc.h"
#include "vok/as.h"

// yop_fix::bits.
inline constexpr uint8_t FIX_PCREL = 0x1;
inline constexpr uint8_t FIX_PLT = 0x2;
inline constexpr uint8_t FIX_IM_DISP = 0xc;
inline constexpr uint8_t FIX_TCBIT = 0x10;
inline constexpr uint8_t FIX_DONE = 0x20;
inline constexpr uint8_t FIX_NO_OVERFLOW = 0x40;
inline constexpr uint8_t FIX_SIGNED = 0x80;

struct yop_fix {
  int8_t pcrel_adjust = 0;
  uint8_t size = 0;  // bytes covered: 1, 2 or 4 (0: none)
  uint8_t bits = 0;
  yop_frag* frag = nullptr;
  uint32_t where = 0;  // offset of the first byte in frag's literal bytes
  yop_symbol* add_symbol = nullptr;
  yop_symbol* subtract_symbol = nullptr;
  int32_t offset = 0;
  yop_fix* next = nullptr;
  void* bit_fix = nullptr;
  orx_reloc_code code = ORX_RELOC_UNINITIALIZED;
  int32_t add_number = 0;  // back-end scratch: the value it applied
  const char* file = nullptr;
  unsigned int line = 0;
};

// Fixups made so far (for the statistics).
extern int fix_count;

yop_fix* fix_new(yop_frag* frag, int where, int size, yop_symbol* add_symbol, int32_t offset,
                 int pcrel, orx_reloc_code code);
yop_fix* fix_new_exp(yop_frag* frag, int where, int size, yop_expression* e, int pcrel,
                     orx_reloc_code code);

// Raises the section's alignment to at least 2^power.
void record_alignment(orx_section* section, int power);

// The low n (1 to 4) bytes of value.
void number_to_chars_bigendian(char* bytes, uint32_t value, int n);
void number_to_chars_littleendian(char* bytes, uint32_t value, int n);
