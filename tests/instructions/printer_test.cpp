// The instruction printer: words and the exact text they print, the memory
// helpers, and a sweep of pseudo-random words that must never fault.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "instructions/disasm-info.h"
#include "instructions/ppc.h"
#include "orx/orx.h"

namespace {

// Serves as the printer's output_function: the stream pointer is the std::string that collects the
// text. Text beyond 255 characters is cut in the string, while the return value is still the full
// formatted length, as with vsnprintf.
int append(void* stream, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  static_cast<std::string*>(stream)->append(text);
  return n;
}

// Wires a disasm_info to memory and text kept in the same object. The info holds pointers to out
// and bytes, so a copied Printer would still read and write the original's members. Anything a
// callback prints, errors included, ends up in out.
struct Printer {
  std::string out;
  uint8_t bytes[4] = {};
  disasm_info info{};

  Printer() {
    info.output_function = append;
    info.stream = &out;
    info.memory_reader = buffer_read_memory;
    info.memory_error_reporter = perror_memory;
    info.address_printer = generic_print_address;
    info.symbol_test = generic_symbol_at_address;
    info.buffer = bytes;
    info.buffer_length = 4;
  }

  std::string print(uint32_t word, orx_vma address, insn_printer printer, bool big = true) {
    // The byte order has to match the printer that is passed in: 0x7c0802a6 is stored as 7c 08 02
    // a6 for the big-endian printers and as a6 02 08 7c for the little-endian one.
    if (big)
      orx_putb32(word, bytes);
    else
      orx_putl32(word, bytes);
    // The four bytes are presented as if they lay at address, so the instruction read there fits
    // the buffer exactly and relative branches are computed from that address.
    info.buffer_address = address;
    out.clear();
    EXPECT_EQ(printer(address, &info), 4);
    return out;
  }
};

// The address matters for relative branches: 0x48000010 at 0x100 prints target 0x110, and
// 0x4186fff0 has displacement -16 and prints 0xf0. 0x4800000a is absolute and prints 0x8 without
// adding 0x100.
struct Case {
  uint32_t word;
  orx_vma address;
  const char* text;
};

TEST(Printer, PowerPCDialect) {
  // clang-format off
  const Case cases[] = {
      // Branches: optional condition fields, hints, relative and absolute targets.
      {0x4182000c, 0x100, "beq\t0x10c"},
      {0x4186fff0, 0x100, "beq\tcr1,0xf0"},
      {0x4e800020, 0, "blr"},
      {0x4d820020, 0, "beqlr\t"},
      {0x4e000020, 0, "bdnzlr"},
      {0x4c000020, 0, "bdnzflr\tlt"},
      {0x41a00010, 0x100, "blt+\t0x110"},
      {0x41a0fff0, 0x100, "blt-\t0xf0"},
      {0x41800010, 0x100, "blt\t0x110"},
      {0x48000010, 0x100, "b\t0x110"},
      {0x48000011, 0x100, "bl\t0x110"},
      {0x4800000a, 0x100, "ba\t0x8"},
      {0x44000002, 0, "sc"},
      // D and DS forms.
      {0x80610008, 0, "lwz\tr3,8(r1)"},
      {0x60000000, 0, "nop"},
      {0x60630001, 0, "ori\tr3,r3,1"},
      {0x38600000, 0, "li\tr3,0"},
      {0x3863fffc, 0, "addi\tr3,r3,-4"},
      {0xe8610008, 0, "ld\tr3,8(r1)"},
      // X, XL, XFX, XFL, XO, A.
      {0x7c64282e, 0, "lwzx\tr3,r4,r5"},
      {0x4ca63a02, 0, "crand\t4*cr1+gt,4*cr1+eq,4*cr1+so"},
      {0x4c041202, 0, "crand\tlt,4*cr1,eq"},
      {0x7c0802a6, 0, "mflr\tr0"},
      {0x7c6803a6, 0, "mtlr\tr3"},
      {0x7c7043a6, 0, "mtsprg\t0,r3"},
      {0x7c0042a6, 0, "mfspr\tr0,256"},
      {0xfdfe0d8e, 0, "mtfsf\t255,f1"},
      {0x7c642a14, 0, "add\tr3,r4,r5"},
      {0xfc2220fa, 0, "fmadd\tf1,f2,f3,f4"},
      // M, MD, MDS.
      {0x5464103a, 0, "rlwinm\tr4,r3,2,0,29"},
      {0x78832980, 0, "rldicl\tr3,r4,5,6"},
      {0x78832990, 0, "rldcl\tr3,r4,r5,6"},
      // Vector VA, VX, VXR.
      {0x102220ee, 0, "vmaddfp\tv1,v2,v3,v4"},
      {0x10221800, 0, "vaddubm\tv1,v2,v3"},
      {0x10221806, 0, "vcmpequb\tv1,v2,v3"},
      // Words that no row takes.
      {0x00000000, 0, ".long 0x0"},
      {0x04000000, 0, ".long 0x4000000"},
      {0x07ffffff, 0, ".long 0x7ffffff"},
  };
  // clang-format on
  Printer p;
  for (const auto& c : cases)
    EXPECT_EQ(p.print(c.word, c.address, print_insn_big_powerpc), c.text) << std::hex << c.word;
}

TEST(Printer, LittleEndianReadsTheSameWords) {
  Printer p;
  EXPECT_EQ(p.print(0x7c0802a6, 0, print_insn_little_powerpc, false), "mflr\tr0");
  EXPECT_EQ(p.print(0x80610008, 0, print_insn_little_powerpc, false), "lwz\tr3,8(r1)");
}

// The same crand word prints 4*cr1+gt in the PowerPC dialect and 5 here, because 4*1 + 1 = 5. The
// mnemonic table differs as well: li becomes lil.
TEST(Printer, Rs6000DialectSpellingsAndPlainConditionNumbers) {
  Printer p;
  EXPECT_EQ(p.print(0x38600000, 0, print_insn_rs6000), "lil\tr3,0");
  // Condition bits print as numbers without the PowerPC dialect.
  EXPECT_EQ(p.print(0x4ca63a02, 0, print_insn_rs6000), "crand\t5,6,7");
}

TEST(Printer, MemoryBoundsAndErrors) {
  Printer p;
  uint8_t out[4];
  p.info.buffer_address = 0x1000;
  EXPECT_EQ(buffer_read_memory(0x1000, out, 4, &p.info), 0);
  // The buffer covers 0x1000 to 0x1003, so this read starts inside it but runs two bytes past its
  // end. The next one starts a byte too early.
  EXPECT_EQ(buffer_read_memory(0x1002, out, 4, &p.info), 5);
  EXPECT_EQ(buffer_read_memory(0xfff, out, 1, &p.info), 5);
  // An address near the top must not wrap around into the buffer.
  p.info.buffer_address = 0xfffffffc;
  // In 32-bit arithmetic 0xfffffffe + 4 is 2, so comparing end addresses could accept this read.
  // Offset 2 plus 4 bytes exceeds the length of 4.
  EXPECT_EQ(buffer_read_memory(0xfffffffe, out, 4, &p.info), 5);
  p.out.clear();
  p.info.buffer_address = 0x1000;
  // A failed read makes the printer return -1 instead of a byte count, and the reporter's message
  // arrives through append.
  EXPECT_EQ(print_insn_big_powerpc(0x1002, &p.info), -1);
  EXPECT_EQ(p.out, "Address 0x1002 is out of bounds.\n");
  p.out.clear();
  perror_memory(7, 0, &p.info);
  EXPECT_EQ(p.out, "Unknown error 7\n");
}

TEST(Printer, DisassemblerChoosesByArchitectureAndByteOrder) {
  orx_file* file = orx_create("x", nullptr);
  file->file_target = &orx_elf32_vastro_vec;
  file->arch_info = &orx_powerpc_arch;
  EXPECT_EQ(disassembler(file), print_insn_big_powerpc);
  file->arch_info = &orx_rs6000_arch;
  EXPECT_EQ(disassembler(file), print_insn_rs6000);
  file->arch_info = &orx_default_arch_struct;
  EXPECT_EQ(disassembler(file), nullptr);
  file->file_target = &srec_vec;
  // The architecture is the same as in the first check; the other file_target alone turns the
  // answer from the big-endian to the little-endian printer.
  file->arch_info = &orx_powerpc_arch;
  EXPECT_EQ(disassembler(file), print_insn_little_powerpc);
  orx_close_all_done(file);
}

TEST(Printer, PseudoRandomWordsNeverFault) {
  Printer p;
  // The xorshift state must not be zero, since zero only yields zero again. A fixed start makes a
  // failing word reproducible.
  uint32_t x = 2463534242u;
  const int n = 2000000;
  for (int i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    orx_putb32(x, p.bytes);
    p.info.buffer_address = x & ~3u;
    p.out.clear();
    ASSERT_EQ(print_insn_big_powerpc(x & ~3u, &p.info), 4);
    // A word that matches no row still has to print something, which is the .long form.
    ASSERT_FALSE(p.out.empty());
    if ((i & 1) == 0) print_insn_rs6000(x & ~3u, &p.info);
  }
}

}  // namespace
