// Writes the objects that the dumper's end-to-end cases read, through the
// object-file library itself:
//
//   mkdump code OUT    .text of real instructions with runs of zero bytes
//                      (12 in the middle, 10 in the middle, 5 in the middle, 2
//                      at the end), two symbols at its start, relocations in
//                      .text (one inside a run of zeros) and .data (one
//                      against the section symbol of .text), an object symbol over a string in
//                      .data, stabs lines for code.c and code.h, and a stab
//                      whose string lies outside the string table
//   mkdump high OUT    two code sections, one ending at 0x800 and one ending
//                      past 0x1000, for the width of the address column;
//                      no symbols, so labels and branch targets fall back to
//                      section names and plain numbers
//   mkdump empty OUT   an empty .text and a .stab without its string section
//   mkdump dynamic OUT a shared object laid out byte by byte (the writer makes
//                      no dynamic sections): .text, .dynsym with a defined and
//                      an undefined symbol, .dynstr and .rela.dyn
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/testlib/objwriter.h"

namespace {

void fail_hook(const std::string& error) {
  std::fprintf(stderr, "mkdump: %s\n", error.c_str());
  std::exit(2);
}

using testlib::N_FUN, testlib::N_SLINE, testlib::N_SO, testlib::N_LSYM, testlib::N_SOL;
using testlib::stabs_builder;

struct writer : testlib::object_writer {
  explicit writer(const char* path) : object_writer(path, fail_hook) {}
};

constexpr orx_flags code_flags = SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_CONTENTS;
constexpr orx_flags data_flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS;
constexpr orx_flags debug_flags = SEC_READONLY | SEC_DEBUGGING | SEC_CONTENTS;

std::string words(std::initializer_list<uint32_t> list) { return testlib::be32_words(list); }

void write_code(const char* path) {
  writer w(path);
  std::string code = words({0x38600005,                                    // 0x00 li r3,5
                            0x48000001})                                   // 0x04 bl ext
                     + std::string(12, '\0')                               // 0x08 folded whole
                     + words({0x38630001})                                 // 0x14 addi r3,r3,1
                     + std::string(10, '\0') + std::string("\x60\x00", 2)  // 0x18 folded by 8
                     + words({0x4e800020,                                  // 0x24 blr
                              0x38800001,                                  // 0x28 li r4,1
                              0x00000000,                                  // 0x2c 5 zeros kept
                              0x004bffd0, 0x4bffffcc})                     // 0x34 b start
                     + std::string(2, '\0');                               // 0x38 end
  std::string data = std::string("Hello, world!\n\x01\x7f", 16) + "tail of it" + words({0});
  orx_section* text = w.section(".text", code_flags, static_cast<orx_vma>(code.size()));
  orx_section* sdata = w.section(".data", data_flags, static_cast<orx_vma>(data.size()));

  stabs_builder st;
  st.add("code.c", N_SO, 0, 0);
  st.add("start:F1", N_FUN, 1, 0);
  st.add(nullptr, N_SLINE, 2, 0);
  st.add(nullptr, N_SLINE, 3, 4);
  st.add(nullptr, N_SLINE, 5, 0x14);
  st.add("code.h", N_SOL, 0, 0x24);
  st.add(nullptr, N_SLINE, 7, 0x24);
  st.add("code.c", N_SOL, 0, 0x28);
  st.add("tail:f1", N_FUN, 9, 0x28);
  st.add(nullptr, N_SLINE, 10, 0);
  st.add("code.h", N_SOL, 0, 0x30);
  st.add(nullptr, N_SLINE, 8, 8);
  st.add(nullptr, N_LSYM, 0, 0, 0x1000);
  std::string stab = st.table();
  orx_section* stab_sec = w.section(".stab", debug_flags, static_cast<orx_vma>(stab.size()));
  orx_section* stabstr =
      w.section(".stabstr", debug_flags, static_cast<orx_vma>(st.strings.size()));
  stabstr->alignment_power = 0;

  w.symbol("code.c", &orx_abs_section, 0, SYM_LOCAL | SYM_FILE);
  orx_symbol* start = w.symbol("start", text, 0, SYM_GLOBAL | SYM_FUNCTION, 0x28);
  w.symbol("alias", text, 0, SYM_GLOBAL);
  w.symbol("tail", text, 0x28, SYM_LOCAL | SYM_FUNCTION, 0x10);
  w.symbol("msg", sdata, 0, SYM_GLOBAL | SYM_OBJECT, 26);
  w.symbol("ptr", sdata, 0x1a, SYM_LOCAL | SYM_OBJECT, 4);
  orx_symbol* ext = w.symbol("ext", &orx_und_section, 0, 0);
  w.set_symtab();
  w.relocs(text, {{w.slot(ext), 4, R_PPC_REL24, 0},
                  {w.slot(ext), 0xc, R_PPC_ADDR32, 0},
                  {w.slot(start), 0x28, R_PPC_ADDR16_HA, 0x10},
                  {w.slot(start), 0x2a, R_PPC_ADDR16_LO, 0x10}});
  // The first names the section symbol of .text.
  w.relocs(sdata,
           {{text->symbol_slot, 0x10, R_PPC_ADDR32, 0x24}, {w.slot(start), 0x1a, R_PPC_ADDR32, 8}});

  w.contents(text, code);
  w.contents(sdata, data);
  w.contents(stab_sec, stab);
  w.contents(stabstr, st.strings);
  w.close();
}

void write_high(const char* path) {
  writer w(path);
  orx_section* low = w.section(".text", code_flags, 8, 0x7f8);
  orx_section* high = w.section(".text2", code_flags, 8, 0xffc);
  w.contents(low, words({0x60000000, 0x4bfffffc}));
  w.contents(high, words({0x60000000, 0x4e800020}));
  w.close();
}

void write_empty(const char* path) {
  writer w(path);
  w.section(".text", code_flags, 0);
  orx_section* stab = w.section(".stab", debug_flags, 12);
  w.contents(stab, words({0, 0, 0}));
  w.close();
}

// ELF32 big-endian records, field by field.
struct elf_bytes {
  std::string out;
  void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v)); }
  void u32(uint32_t v) { u16(static_cast<uint16_t>(v >> 16)), u16(static_cast<uint16_t>(v)); }
  void shdr(uint32_t name, uint32_t type, uint32_t flags, uint32_t offset, uint32_t size,
            uint32_t link, uint32_t info, uint32_t align, uint32_t entsize) {
    for (uint32_t v : {name, type, flags, 0u, offset, size, link, info, align, entsize}) u32(v);
  }
  void sym(uint32_t name, uint32_t value, uint32_t size, uint8_t info, uint16_t shndx) {
    u32(name), u32(value), u32(size), u8(info), u8(0), u16(shndx);
  }
};

void write_dynamic(const char* path) {
  constexpr uint32_t SHT_PROGBITS = 1, SHT_STRTAB = 3, SHT_RELA = 4, SHT_DYNSYM = 11;
  constexpr uint32_t SHF_ALLOC = 2, SHF_EXECINSTR = 4;
  const std::string dynstr("\0dfunc\0undef_d\0", 15);
  const std::string shstrtab("\0.text\0.dynsym\0.dynstr\0.rela.dyn\0.shstrtab\0", 43);
  elf_bytes syms;
  syms.sym(0, 0, 0, 0, 0);
  syms.sym(1, 0, 8, 0x12, 1);  // dfunc: global function in .text
  syms.sym(7, 0, 0, 0x10, 0);  // undef_d: global, undefined
  elf_bytes rela;
  rela.u32(4), rela.u32((2u << 8) | R_PPC_ADDR32), rela.u32(0x10);
  rela.u32(0), rela.u32((1u << 8) | R_PPC_REL24), rela.u32(0);
  const std::string text = words({0x60000000, 0x4e800020});

  // File order: header, .text, .dynsym, .dynstr, .rela.dyn, .shstrtab,
  // then the section headers.
  uint32_t text_off = 52, dynsym_off = text_off + 8, dynstr_off = dynsym_off + 48,
           rela_off = dynstr_off + 16, shstr_off = rela_off + 24, sh_off = shstr_off + 48;
  elf_bytes f;
  for (int b : {0x7f, 0x45, 0x4c, 0x46, 1, 2, 1})
    f.u8(static_cast<uint8_t>(b));  // ELF, 32-bit, big
  while (f.out.size() < 16) f.u8(0);
  f.u16(3), f.u16(20), f.u32(1), f.u32(0), f.u32(0), f.u32(sh_off), f.u32(0);
  f.u16(52), f.u16(32), f.u16(0), f.u16(40), f.u16(6), f.u16(5);
  f.out +=
      text + syms.out + dynstr + std::string(1, '\0') + rela.out + shstrtab + std::string(5, '\0');
  f.shdr(0, 0, 0, 0, 0, 0, 0, 0, 0);
  f.shdr(1, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, text_off, 8, 0, 0, 4, 0);
  f.shdr(7, SHT_DYNSYM, SHF_ALLOC, dynsym_off, 48, 3, 1, 4, 16);
  f.shdr(15, SHT_STRTAB, SHF_ALLOC, dynstr_off, 15, 0, 0, 1, 0);
  f.shdr(23, SHT_RELA, SHF_ALLOC, rela_off, 24, 2, 0, 4, 12);
  f.shdr(33, SHT_STRTAB, 0, shstr_off, 43, 0, 0, 1, 0);
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(f.out.data(), 1, f.out.size(), out) != f.out.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "mkdump: %s: cannot write\n", path);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  orx_init();
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdump code|high|empty|dynamic OUT\n");
    return 2;
  }
  std::string what = argv[1];
  if (what == "code")
    write_code(argv[2]);
  else if (what == "high")
    write_high(argv[2]);
  else if (what == "empty")
    write_empty(argv[2]);
  else if (what == "dynamic")
    write_dynamic(argv[2]);
  else
    return 2;
  return 0;
}
