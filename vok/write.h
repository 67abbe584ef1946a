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

struct yop_frag;
struct yop_symbol;
struct yop_expression;

// Bits of yop_fix::bits.
inline constexpr uint8_t FIX_PCREL = 0x01;
inline constexpr uint8_t FIX_PLT = 0x02;
inline constexpr uint8_t FIX_IM_DISP = 0x0c;  // not used by this back end
inline constexpr uint8_t FIX_TCBIT = 0x10;    // not used by this back end
inline constexpr uint8_t FIX_DONE = 0x20;     // applied completely: no relocation
inline constexpr uint8_t FIX_NO_OVERFLOW = 0x40;
inline constexpr uint8_t FIX_SIGNED = 0x80;

struct yop_fix {
  int8_t pcrel_adjust = 0;
  uint8_t size = 0;  // bytes covered: 1, 2 or 4 (0: none)
  uint8_t bits = 0;
  yop_frag* frag = nullptr;
  uint32_t where = 0;  // offset in the fragment's literal bytes
  yop_symbol* add_symbol = nullptr;
  yop_symbol* subtract_symbol = nullptr;
  int32_t offset = 0;
  yop_fix* next = nullptr;
  void* bit_field = nullptr;  // always null here
  // An orx_reloc_code, or past the last one an operand fixup of the back
  // end (its first unused code plus the operand's index), hence an int.
  int code = 0;
  int32_t add_number = 0;  // the back end's scratch: the value it applied
  const char* file = nullptr;
  unsigned int line = 0;

  bool pcrel() const { return (bits & FIX_PCREL) != 0; }
  bool done() const { return (bits & FIX_DONE) != 0; }
  void set_bit(uint8_t bit, bool on) { bits = on ? uint8_t(bits | bit) : uint8_t(bits & ~bit); }
};

// -R: .data is placed at the end of .text, with its fixups and symbols.
extern bool flag_readonly_data_in_text;
// -Z: the object is written even after errors.
extern bool flag_always_generate_output;

// Fixups made so far (for the statistics).
extern int n_fixups;

yop_fix* fix_new(yop_frag* frag, uint32_t where, int size, yop_symbol* add_symbol, int32_t offset,
                 int pcrel, int code);
yop_fix* fix_new_exp(yop_frag* frag, uint32_t where, int size, const yop_expression* exp,
                     int pcrel, int code);

void record_alignment(orx_section* section, unsigned int power);

void write_object_file();

// Lays out the fragments of one section from its first fragment.
void relax_segment(yop_frag* first, orx_section* section);

// The low n bytes (1 to 4) of value.
void number_to_chars_bigendian(char* bytes, uint32_t value, int n);
void number_to_chars_littleendian(char* bytes, uint32_t value, int n);
void append(char** where, const char* from, unsigned long length);

void write_print_statistics(std::FILE* stream);
void print_fixup(const yop_fix* fix);
