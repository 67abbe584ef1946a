// The state and callbacks of one disassembly, and the printers that use them.
//
// A caller (the object dumper) fills one disasm_info with its output function,
// memory reader, error reporter and address printer, asks `disassembler` for
// the printer of a file, and calls it once per instruction. The printer only
// reads the record and calls through it.
#pragma once

#include <cstdint>

#include "orx/types.h"

struct disasm_info;

using output_function_type = int (*)(void* stream, const char* format, ...);
using insn_printer = int (*)(orx_vma address, disasm_info* info);

// Set in `flags` by the caller when a relocation applies to the next instruction.
inline constexpr uint32_t INSN_HAS_RELOC = 0x80000000u;

enum disasm_endian : int {
  DISASM_ENDIAN_BIG = 0,
  DISASM_ENDIAN_LITTLE = 1,
  DISASM_ENDIAN_UNKNOWN = 2
};

struct disasm_info {
  output_function_type output_function;
  void* stream;
  void* caller_data;
  orx_flavour flavour;
  orx_architecture arch;
  unsigned long mach;
  disasm_endian endian;
  orx_symbol** symbols;  // symbols at the current address range
  int32_t num_symbols;
  uint32_t flags;
  void* private_data;
  int (*memory_reader)(orx_vma address, uint8_t* destination, unsigned int length,
                       disasm_info* info);
  void (*memory_error_reporter)(int status, orx_vma address, disasm_info* info);
  void (*address_printer)(orx_vma address, disasm_info* info);
  int (*symbol_test)(orx_vma address, disasm_info* info);
  const uint8_t* buffer;
  orx_vma buffer_address;
  unsigned int buffer_length;
  int bytes_per_line;
  int bytes_per_chunk;
  disasm_endian shown_byte_order;
  // What a printer may tell about the instruction; the PowerPC printer sets none.
  char insn_facts_valid;
  char delay_slots;
  char data_size;
  int insn_type;
  orx_vma target;
  orx_vma second_target;
};

// The printer for a file's architecture, or null when there is none.
insn_printer disassembler(orx_file* file);

int print_insn_big_powerpc(orx_vma address, disasm_info* info);
int print_insn_little_powerpc(orx_vma address, disasm_info* info);
int print_insn_rs6000(orx_vma address, disasm_info* info);
int print_insn_powerpc(orx_vma address, disasm_info* info, bool big, uint32_t dialect);

// The memory reader over `buffer`, and the error reporter that goes with it.
int buffer_read_memory(orx_vma address, uint8_t* destination, unsigned int length,
                       disasm_info* info);
void perror_memory(int status, orx_vma address, disasm_info* info);

// Defaults for a caller with no callbacks of its own.
void generic_print_address(orx_vma address, disasm_info* info);
int generic_symbol_at_address(orx_vma address, disasm_info* info);
