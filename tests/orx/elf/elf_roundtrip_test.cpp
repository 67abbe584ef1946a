// Objects written through the library and read back: everything that went in
// comes out, and the written bytes have the layout of a relocatable object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

struct shdr {
  std::string name;
  uint32_t type, flags, addr, offset, size, link, info, align, entsize;
};

std::vector<shdr> section_headers(const std::string& b) {
  uint32_t shoff = be32(b, 32);
  uint16_t shnum = be16(b, 48), shstrndx = be16(b, 50);
  std::vector<shdr> out;
  std::vector<uint32_t> name_offsets;
  for (unsigned i = 0; i < shnum; ++i) {
    size_t at = shoff + i * 40;
    name_offsets.push_back(be32(b, at));
    out.push_back({"", be32(b, at + 4), be32(b, at + 8), be32(b, at + 12), be32(b, at + 16),
                   be32(b, at + 20), be32(b, at + 24), be32(b, at + 28), be32(b, at + 32),
                   be32(b, at + 36)});
  }
  uint32_t names = out[shstrndx].offset;
  for (unsigned i = 0; i < shnum; ++i)
    out[i].name = std::string(b.c_str() + names + name_offsets[i]);
  return out;
}

class ElfRoundTrip : public ::testing::Test {
 protected:
  testlib::TempDir dir;
  std::string path = dir.file("sample.o");
  void write(int variant) {
    std::string why;
    ASSERT_TRUE(write_sample_object(path, variant, &why)) << why;
  }
};

TEST_F(ElfRoundTrip, SectionNumberingOfOneSectionWithRelocations) {
  write(1);
  std::string b = testlib::read_file(path);
  std::vector<shdr> h = section_headers(b);
  std::vector<std::string> names;
  for (const shdr& s : h) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".rela.text", ".shstrtab", ".symtab",
                                             ".strtab"}));
  EXPECT_EQ(be16(b, 50), 3);  // e_shstrndx
  EXPECT_EQ(be16(b, 48), 6);  // e_shnum
  EXPECT_EQ(h[2].link, 4u);   // .rela.text names .symtab and .text
  EXPECT_EQ(h[2].info, 1u);
  EXPECT_EQ(h[4].link, 5u);
}

TEST_F(ElfRoundTrip, FileLayoutOfARelocatableObject) {
  write(0);
  std::string b = testlib::read_file(path);
  EXPECT_EQ(b.substr(0, 7), std::string("\x7f"
                                        "ELF\x01\x02\x01",
                                        7));
  EXPECT_EQ(be16(b, 16), 1);   // ET_REL
  EXPECT_EQ(be16(b, 18), 20);  // PowerPC
  EXPECT_EQ(be32(b, 28), 0u);  // no program headers
  EXPECT_EQ(be16(b, 44), 0);
  EXPECT_EQ(be32(b, 36), 0x80000000u);  // e_flags as set
  EXPECT_EQ(be16(b, 40), 52);
  EXPECT_EQ(be16(b, 46), 40);

  std::vector<shdr> h = section_headers(b);
  std::vector<std::string> names;
  for (const shdr& s : h) names.push_back(s.name);
  ASSERT_EQ(names,
            (std::vector<std::string>{"", ".text", ".rela.text", ".data", ".rela.data", ".bss",
                                      ".comment", ".shstrtab", ".symtab", ".strtab"}));
  EXPECT_EQ(be16(b, 50), 7);
  for (const shdr& s : h) {
    if (s.align > 1) {
      EXPECT_EQ(s.offset % s.align, 0u) << s.name;
    }
  }

  uint32_t shoff = be32(b, 32);
  EXPECT_EQ(h[1].offset, 52u);  // contents follow the header
  EXPECT_EQ(h[3].offset, 72u);  // .data aligned to 8
  EXPECT_EQ(h[5].type, 8u);     // .bss is NOBITS ...
  EXPECT_EQ(h[5].offset, 80u);  // ... with an offset ...
  EXPECT_EQ(h[6].offset, 80u);  // ... that it does not advance
  EXPECT_EQ(h[7].offset, 85u);  // .shstrtab among the contents
  EXPECT_EQ(shoff % 4, 0u);
  EXPECT_GE(shoff, h[7].offset + h[7].size);                      // table after the contents
  EXPECT_EQ(h[8].offset, shoff + 10 * 40);                        // .symtab after the table
  EXPECT_EQ(h[9].offset, h[8].offset + h[8].size);                // .strtab after .symtab
  EXPECT_EQ(h[2].offset, (h[9].offset + h[9].size + 3) / 4 * 4);  // relocations last
  EXPECT_EQ(h[4].offset, h[2].offset + h[2].size);
  EXPECT_EQ(b.size(), h[4].offset + h[4].size);
  EXPECT_EQ(h[2].entsize, 12u);
  EXPECT_EQ(h[2].size, 5u * 12);
  EXPECT_EQ(h[8].entsize, 16u);

  // Locals first; one section symbol per section among them.
  const shdr& symtab = h[8];
  unsigned count = symtab.size / 16, first_global = symtab.info;
  std::map<std::string, size_t> at;
  int section_syms = 0;
  for (unsigned i = 1; i < count; ++i) {
    size_t e = symtab.offset + i * 16;
    uint8_t info = static_cast<uint8_t>(b[e + 12]);
    EXPECT_EQ((info >> 4) == 0, i < first_global) << i;
    if ((info & 0xf) == 3) {
      ++section_syms;
      EXPECT_EQ(be32(b, e), 0u);
    }
    at[std::string(b.c_str() + h[9].offset + be32(b, e))] = e;
  }
  EXPECT_EQ(section_syms, 4);
  EXPECT_EQ(be32(b, at["comm6"] + 4), 8u);  // alignment from the size
  EXPECT_EQ(be32(b, at["comm6"] + 8), 6u);
  EXPECT_EQ(be16(b, at["comm6"] + 14), 0xfff2);
  EXPECT_EQ(be32(b, at["comm40"] + 4), 32u);  // alignment the caller set
  EXPECT_EQ(be32(b, at["func"] + 8), 16u);
  EXPECT_EQ(be16(b, at["absval"] + 14), 0xfff1);
  EXPECT_EQ(static_cast<uint8_t>(b[at["wundef"] + 12]) >> 4, 2);
  EXPECT_EQ(static_cast<uint8_t>(b[at["ext"] + 12]) >> 4, 1);
  // The relocation against the absolute section's own symbol uses index 0.
  EXPECT_EQ(be32(b, h[2].offset + 4 * 12 + 4), 0u);
}

TEST_F(ElfRoundTrip, EverythingReadsBack) {
  write(0);
  orx_file* file = open_object(path);
  ASSERT_NE(file, nullptr) << orx_errmsg(orx_get_error());
  EXPECT_EQ(file->file_target, &orx_elf32_vastro_vec);
  EXPECT_EQ(file->arch_info->arch, orx_arch_powerpc);
  EXPECT_EQ(file->file_flags & (HAS_RELOC | HAS_SYMS | EXEC_P), HAS_RELOC | HAS_SYMS);
  EXPECT_EQ(elf_file_part(file)->elf_header.e_flags, 0x80000000u);

  struct want_section {
    const char* name;
    orx_flags flags;
    orx_vma size;
    unsigned align;
    std::string contents;
  };
  const orx_flags code = SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_CONTENTS;
  const want_section want[] = {
      {".text", code, 16, 2, std::string("\x48\0\0\1\x3c\x60\0\0\x38\x63\0\0\x41\x82\0\0", 16)},
      {".data", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_CONTENTS, 8, 3,
       std::string("\1\2\3\4\5\6\7\x08", 8)},
      {".bss", SEC_ALLOC, 12, 4, ""},
      {".comment", SEC_CONTENTS | SEC_READONLY, 5, 0, std::string("v1.0", 5)},
  };
  orx_section* sec = file->sections;
  std::map<std::string, orx_section*> by_name;
  for (const want_section& w : want) {
    ASSERT_NE(sec, nullptr);
    EXPECT_STREQ(sec->name, w.name);
    EXPECT_EQ(sec->flags, w.flags) << w.name;
    EXPECT_EQ(sec->raw_size, w.size) << w.name;
    EXPECT_EQ(sec->alignment_power, w.align) << w.name;
    if (!w.contents.empty()) {
      std::string got(w.size, '\0');
      ASSERT_TRUE(orx_get_section_contents(file, sec, got.data(), 0, w.size));
      EXPECT_EQ(got, w.contents) << w.name;
    }
    by_name[w.name] = sec;
    sec = sec->next;
  }
  EXPECT_EQ(sec, nullptr);

  long bound = file->file_target->get_symtab_upper_bound(file);
  std::vector<orx_symbol*> syms(bound / sizeof(orx_symbol*));
  long nsyms = file->file_target->get_symtab(file, syms.data());
  ASSERT_EQ(nsyms, 14);  // ten of the program's and four section symbols
  EXPECT_EQ(syms[nsyms], nullptr);

  struct want_symbol {
    const char* name;
    const char* section;
    orx_vma value;
    orx_flags flags;
  };
  // clang-format off
  const want_symbol wsyms[] = {
      {"a.c", "*ABS*", 0, SYM_LOCAL | SYM_FILE | SYM_DEBUGGING},
      {".Llab", ".text", 8, SYM_LOCAL},
      {"bufend", ".bss", 12, SYM_LOCAL | SYM_OBJECT},
      {"func", ".text", 0, SYM_GLOBAL | SYM_FUNCTION},
      {"ext", "*UND*", 0, 0},  // global and undefined: neither local nor global
      {"wundef", "*UND*", 0, SYM_WEAK},
      {"absval", "*ABS*", 0x1234, SYM_GLOBAL},
      {"wdef", ".data", 4, SYM_WEAK | SYM_OBJECT},
      {"comm6", "*COM*", 6, 0},
      {"comm40", "*COM*", 40, 0},
  };
  // clang-format on
  std::map<std::string, orx_symbol*> sym;
  int section_syms = 0;
  for (long i = 0; i < nsyms; ++i) {
    if (syms[i]->flags & SYM_SECTION) {
      ++section_syms;
      EXPECT_EQ(syms[i]->flags, SYM_LOCAL | SYM_SECTION | SYM_DEBUGGING);
      EXPECT_EQ(syms[i]->value, 0u);
    } else {
      sym[syms[i]->name] = syms[i];
    }
  }
  EXPECT_EQ(section_syms, 4);
  for (const want_symbol& w : wsyms) {
    ASSERT_TRUE(sym.count(w.name)) << w.name;
    orx_symbol* s = sym[w.name];
    EXPECT_STREQ(s->section->name, w.section) << w.name;
    EXPECT_EQ(s->value, w.value) << w.name;
    EXPECT_EQ(s->flags, w.flags) << w.name;
  }
  EXPECT_EQ(reinterpret_cast<elf_symbol*>(sym["comm6"])->internal_elf_sym.st_value, 8u);
  EXPECT_EQ(reinterpret_cast<elf_symbol*>(sym["comm40"])->internal_elf_sym.st_value, 32u);
  EXPECT_EQ(reinterpret_cast<elf_symbol*>(sym["func"])->internal_elf_sym.st_size, 16u);

  struct want_reloc {
    orx_vma address;
    unsigned type;
    const char* symbol;  // null: a section symbol of the named section below
    orx_vma addend;
  };
  auto relocs_of = [&](orx_section* s) {
    std::vector<orx_reloc*> r(orx_get_reloc_upper_bound(file, s) / sizeof(orx_reloc*));
    long n = orx_canonicalize_reloc(file, s, r.data(), syms.data());
    EXPECT_GE(n, 0);
    r.resize(n < 0 ? 0 : n);
    return r;
  };
  const want_reloc text_relocs[] = {
      {0, R_PPC_REL24, "ext", 0},           {6, R_PPC_ADDR16_HA, ".Llab", 0x10},
      {10, R_PPC_ADDR16_LO, ".Llab", 0x10}, {12, R_PPC_REL14_BRTAKEN, "func", 0},
      {12, R_PPC_NONE, "*ABS*", 0},
  };
  std::vector<orx_reloc*> r = relocs_of(by_name[".text"]);
  ASSERT_EQ(r.size(), 5u);
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i]->reloc_address, text_relocs[i].address) << i;
    EXPECT_EQ(r[i]->howto->type, text_relocs[i].type) << i;
    EXPECT_STREQ((*r[i]->symbol_ptr)->name, text_relocs[i].symbol) << i;
    EXPECT_EQ(r[i]->addend, text_relocs[i].addend) << i;
  }
  r = relocs_of(by_name[".data"]);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->howto->type, R_PPC_ADDR32);
  EXPECT_STREQ((*r[0]->symbol_ptr)->name, "wdef");
  EXPECT_EQ(r[0]->addend, static_cast<orx_vma>(-4));
  EXPECT_EQ(r[1]->reloc_address, 4u);
  EXPECT_TRUE((*r[1]->symbol_ptr)->flags & SYM_SECTION);
  EXPECT_EQ((*r[1]->symbol_ptr)->section, by_name[".text"]);
  EXPECT_EQ(r[1]->addend, 8u);
  EXPECT_TRUE(orx_close(file));
}

// Relocations name symbols by their index in the written table: the
// program's own section symbol stands for its section, and a symbol outside
// the table stops the write.
TEST_F(ElfRoundTrip, SymbolIndicesOfRelocations) {
  for (bool missing : {false, true}) {
    orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
    ASSERT_TRUE(orx_set_format(file, orx_object));
    orx_section* text = orx_make_section(file, ".text");
    orx_set_section_flags(file, text, SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE | SEC_CONTENTS);
    orx_set_section_size(file, text, 8);
    text->symbol->flags |= SYM_LOCAL;
    orx_symbol* outside = file->file_target->make_empty_symbol(file);
    outside->name = "outside";
    outside->section = text;
    outside->flags = SYM_LOCAL;
    orx_symbol* table[2] = {text->symbol, nullptr};
    ASSERT_TRUE(orx_set_symtab(file, table, 1));
    orx_symbol* slot = missing ? outside : text->symbol;
    orx_reloc rel{&slot, 4, 0, orx_reloc_type_lookup(file, ORX_RELOC_32)};
    orx_reloc* list[1] = {&rel};
    orx_set_reloc(file, text, list, 1);
    message_capture messages;
    if (missing) {
      EXPECT_FALSE(orx_close(file));
      EXPECT_EQ(orx_get_error(), orx_error_no_symbols);
      ASSERT_EQ(messages.lines.size(), 1u);
      EXPECT_EQ(messages.lines[0], path + ": symbol `outside' required but not present");
      orx_close_all_done(file);
      continue;
    }
    ASSERT_TRUE(orx_close(file));
    EXPECT_TRUE(messages.lines.empty());
    std::string b = testlib::read_file(path);
    std::vector<shdr> h = section_headers(b);
    ASSERT_EQ(h[4].name, ".symtab");
    EXPECT_EQ(h[4].size, 2u * 16);           // the program's section symbol, used once
    EXPECT_EQ(b[h[4].offset + 16 + 12], 3);  // local, STT_SECTION
    EXPECT_EQ(be32(b, h[2].offset + 4), (1u << 8) | R_PPC_ADDR32);
  }
}

TEST_F(ElfRoundTrip, ForeignSixteenBitPcRelativeRelocationIsUnsupported) {
  // A symbol of a file of another vector.
  static orx_target other_vec = orx_elf32_vastro_vec;
  other_vec.vector_name = "other";
  orx_file* other = _orx_new_orx();
  ASSERT_NE(other, nullptr);
  other->file_target = &other_vec;
  auto* foreign = static_cast<orx_symbol*>(orx_zalloc(other, sizeof(orx_symbol)));
  foreign->owner = other;
  foreign->name = "far";
  foreign->section = &orx_und_section;

  orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(file, orx_object));
  orx_section* text = orx_make_section(file, ".text");
  orx_set_section_flags(file, text, SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE | SEC_CONTENTS);
  orx_set_section_size(file, text, 4);
  orx_symbol* table[2] = {foreign, nullptr};
  ASSERT_TRUE(orx_set_symtab(file, table, 1));
  static const orx_howto pcrel16 = {
      0,     0, 1,      16,  true, 0, orx_overflow_signed, nullptr, "FOREIGN_PCREL16",
      false, 0, 0xffff, true};
  orx_reloc rel{&table[0], 0, 0, &pcrel16};
  orx_reloc* list[1] = {&rel};
  orx_set_reloc(file, text, list, 1);

  message_capture messages;
  EXPECT_FALSE(orx_close(file));
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  ASSERT_EQ(messages.lines.size(), 1u);
  EXPECT_EQ(messages.lines[0], path + ": unsupported relocation type FOREIGN_PCREL16");
  orx_close_all_done(file);
  orx_close_all_done(other);
}

}  // namespace
