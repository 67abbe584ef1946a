// The PowerPC instruction printer: one word at a time, decoded by walking the
// opcode table in order and printed through the operand table.
//
// The first row of the word's primary opcode whose fixed bits match, whose
// processors share a bit with the dialect and whose operands all decode wins;
// the table puts extended mnemonics before the general rows, so that order is
// what makes "mflr" win over "mfspr". A word no row takes prints as ".long".
#include "instructions/disasm-info.h"

#include <array>
#include <cerrno>

#include "instructions/ppc.h"
#include "orx/orx.h"

namespace {

// Three thin entry points fix a byte order and a dialect, then share print_insn_powerpc, which
// fetches four bytes through the caller's memory_reader, has find_row choose the table row and
// prints its operands. Text and addresses leave through the callbacks in disasm_info. An entry
// point returns 4, the bytes used, or -1 when the fetch fails. disassembler picks the entry point
// from a file's architecture; the functions at the end are ready-made callbacks, with kReadError
// linking the buffer reader to its error reporter.
constexpr uint32_t kDialectPowerPC = PPC_CPU_PPC | PPC_CPU_601 | PPC_CPU_ALTIVEC;
constexpr uint32_t kDialectPower = PPC_CPU_POWER;
constexpr int kReadError = EIO;

// The first row of each primary opcode or above: the walk starts there instead
// of at row 0, which skips exactly the rows a walk from the top would skip.
const std::array<int, 65>& primary_starts() {
  static const std::array<int, 65> starts = [] {
    std::array<int, 65> s{};
    for (uint32_t p = 0; p <= 64; ++p) {
      // If no row reaches p, the entry stays at powerpc_num_opcodes and the walk in find_row ends
      // at once.
      int i = 0;
      while (i < powerpc_num_opcodes && powerpc_primary(powerpc_opcodes[i].opcode) < p) ++i;
      s[p] = i;
    }
    return s;
  }();
  return starts;
}

const powerpc_opcode* find_row(uint32_t insn, uint32_t dialect) {
  const uint32_t primary = powerpc_primary(insn);
  for (int i = primary_starts()[primary]; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& row = powerpc_opcodes[i];
    const uint32_t row_primary = powerpc_primary(row.opcode);
    if (row_primary < primary) continue;
    // Stopping here relies on the table being sorted by ascending primary opcode.
    if (row_primary > primary) break;
    if ((insn & row.mask) != row.opcode || (row.flags & dialect) == 0) continue;
    int invalid = 0;
    // A trial decode: values are dropped and only invalid counts. A row using extract_bdm, for
    // example, is refused when the y bit is clear, and the walk goes on to later rows. Index 0
    // ends the operand list.
    for (const uint8_t* op = row.operands; *op != 0; ++op) {
      const powerpc_operand& operand = powerpc_operands[*op];
      if (operand.extract) operand.extract(insn, &invalid);
    }
    if (!invalid) return &row;
  }
  return nullptr;
}

// A 3-bit operand is a whole field; a wider one is a bit number, four to a field. So 6 gives field
// 1, bit 2 and prints "4*cr1+eq", 8 prints "4*cr2", 2 prints "eq" and 0 prints "lt".
void print_cr(disasm_info* info, const powerpc_operand& operand, int32_t value) {
  if (operand.bits == 3) {
    info->output_function(info->stream, "cr%d", static_cast<int>(value));
    return;
  }
  static const char* const bit_names[] = {"lt", "gt", "eq", "so"};
  const int field = value >> 2;
  const int bit = value & 3;
  if (field != 0) info->output_function(info->stream, "4*cr%d", field);
  if (bit != 0) {
    if (field != 0) info->output_function(info->stream, "+");
    info->output_function(info->stream, "%s", bit_names[bit]);
  } else if (field == 0) {
    info->output_function(info->stream, "lt");
  }
}

}  // namespace

int print_insn_powerpc(orx_vma address, disasm_info* info, bool big, uint32_t dialect) {
  uint8_t bytes[4];
  int status = info->memory_reader(address, bytes, 4, info);
  if (status != 0) {
    info->memory_error_reporter(status, address, info);
    return -1;
  }
  // The bytes 7c 08 02 a6 give 0x7c0802a6 when big and 0xa602087c when little.
  const uint32_t insn = big ? orx_getb32(bytes) : orx_getl32(bytes);

  const powerpc_opcode* row = find_row(insn, dialect);
  if (!row) {
    info->output_function(info->stream, ".long 0x%lx", static_cast<unsigned long>(insn));
    return 4;
  }
  info->output_function(info->stream, "%s", row->name);
  if (row->operands[0] != 0) info->output_function(info->stream, "\t");

  bool need_comma = false;
  bool need_paren = false;
  for (const uint8_t* op = row->operands; *op != 0; ++op) {
    const powerpc_operand& operand = powerpc_operands[*op];
    // Fake operands repeat another field; find_row has already checked that the copies agree.
    if (operand.flags & PPC_OPND_FAKE) continue;
    const int32_t value = powerpc_extract_operand(operand, insn, nullptr);
    // A zero optional operand is left out, comma included; extract_tbr returns 0 for 268 so that
    // the default time base stays unprinted. With NEXT set, zero is printed, since dropping it
    // would make the operand after it ambiguous.
    if ((operand.flags & PPC_OPND_OPTIONAL) && !(operand.flags & PPC_OPND_NEXT) && value == 0)
      continue;
    if (need_comma) info->output_function(info->stream, ",");
    const long v = value;
    if (operand.flags & PPC_OPND_GPR)
      info->output_function(info->stream, "r%ld", v);
    else if (operand.flags & PPC_OPND_FPR)
      info->output_function(info->stream, "f%ld", v);
    else if (operand.flags & PPC_OPND_VR)
      info->output_function(info->stream, "v%ld", v);
    else if (operand.flags & PPC_OPND_RELATIVE)
      info->address_printer(address + static_cast<uint32_t>(value), info);
    else if (operand.flags & PPC_OPND_ABSOLUTE)
      info->address_printer(static_cast<uint32_t>(value), info);
    else if ((operand.flags & PPC_OPND_CR) && (dialect & PPC_CPU_PPC))
      print_cr(info, operand, value);
    else
      info->output_function(info->stream, "%ld", v);
    if (need_paren) {
      info->output_function(info->stream, ")");
      need_paren = false;
    }
    need_comma = true;
    // A displacement opens a parenthesis that the next printed operand closes, with no comma
    // between: 8 and then register 1 come out as "8(r1)".
    if (operand.flags & PPC_OPND_PARENS) {
      info->output_function(info->stream, "(");
      need_paren = true;
      need_comma = false;
    }
  }
  return 4;
}

int print_insn_big_powerpc(orx_vma address, disasm_info* info) {
  return print_insn_powerpc(address, info, true, kDialectPowerPC);
}

int print_insn_little_powerpc(orx_vma address, disasm_info* info) {
  return print_insn_powerpc(address, info, false, kDialectPowerPC);
}

int print_insn_rs6000(orx_vma address, disasm_info* info) {
  return print_insn_powerpc(address, info, true, kDialectPower);
}

insn_printer disassembler(orx_file* file) {
  const orx_arch_info* arch = file->arch_info;
  if (!arch) return nullptr;
  switch (arch->arch) {
    case orx_arch_powerpc:
      // Any order other than big, or a file without a target, gets the little-endian printer.
      return file->file_target && file->file_target->data_byte_order == orx_endian_big
                 ? print_insn_big_powerpc
                 : print_insn_little_powerpc;
    case orx_arch_rs6000: return print_insn_rs6000;
    default: return nullptr;
  }
}

int buffer_read_memory(orx_vma address, uint8_t* destination, unsigned int length,
                       disasm_info* info) {
  // Unsigned, without wrapping: the read must lie inside the buffer.
  const uint64_t start = info->buffer_address;
  const uint64_t end = start + info->buffer_length;
  // With 8 bytes at 0x1000, a 4-byte read at 0x1004 passes and one at 0x1005 fails. Nothing is
  // copied on failure.
  if (address < start || static_cast<uint64_t>(address) + length > end) return kReadError;
  const uint8_t* from = info->buffer + (address - info->buffer_address);
  for (unsigned int i = 0; i < length; ++i) destination[i] = from[i];
  return 0;
}

void perror_memory(int status, orx_vma address, disasm_info* info) {
  if (status == kReadError)
    info->output_function(info->stream, "Address 0x%x is out of bounds.\n",
                          static_cast<unsigned>(address));
  else
    info->output_function(info->stream, "Unknown error %d\n", status);
}

void generic_print_address(orx_vma address, disasm_info* info) {
  info->output_function(info->stream, "0x%x", static_cast<unsigned>(address));
}

int generic_symbol_at_address(orx_vma, disasm_info*) { return 1; }
