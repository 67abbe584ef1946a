// Reading hand-made ELF files: what the writer never produces (foreign
// machine numbers, other byte orders, odd links between headers, executables)
// and headers whose values must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

// .text (1), .symtab (2), .strtab (3), .rela.text (4); "foo" at .text+4 and
// one ADDR32 relocation against it at offset 0.
raw_elf basic() {
  raw_elf e;
  raw_section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  text.data = std::string(8, '\x11');
  text.align = 4;
  e.add(text);
  // The fields after the flags are address, link, info, alignment and entry size. Link 3 names
  // .strtab for the symbol names, and info 1 is the index of the first symbol that is not local.
  raw_section symtab{".symtab", SHT_SYMTAB, 0, 0, 3, 1, 4, 16};
  // Entry 0 of an ELF symbol table is the null symbol, so "foo" is symbol 1. Its name offset 1
  // skips the zero byte that opens the string table.
  symtab.data = std::string(16, '\0') + sym_entry(1, 4, 0, STB_GLOBAL, STT_FUNC, 1);
  e.add(symtab);
  raw_section strtab{".strtab", SHT_STRTAB};
  // The explicit length keeps the embedded zero bytes. Built from the bare literal, the string
  // would end at its first byte and be empty.
  strtab.data = std::string("\0foo\0", 5);
  e.add(strtab);
  // Link 2 is the symbol table the entries refer to and info 1 is the section they apply to. Tests
  // reach this section as sections[3], because the vector has no null entry and so counts one
  // below the ELF index.
  raw_section rela{".rela.text", SHT_RELA, 0, 0, 2, 1, 4, 12};
  rela.data = rela_entry(0, 1, R_PPC_ADDR32, 0);
  e.add(rela);
  return e;
}

// Gives each test a temporary directory and a list of handles to close. read() makes the files and
// handles; symbols() must run before relocs(), which needs the symbol array to resolve each entry.
class ElfRead : public ::testing::Test {
 protected:
  testlib::TempDir dir;
  // Numbers the files, so a test that opens several never overwrites one whose handle is still
  // open.
  int files = 0;
  std::vector<orx_file*> open;
  ~ElfRead() override {
    // This runs before the members are destroyed, so the handles are closed while the directory
    // object still exists.
    for (orx_file* f : open) orx_close(f);
  }
  // Opens the bytes as an object; null (with the library error) when refused.
  orx_file* read(const std::string& bytes) {
    std::string path = dir.file("f" + std::to_string(files++));
    testlib::write_file(path, bytes);
    orx_file* f = open_object(path);
    if (f != nullptr) open.push_back(f);
    return f;
  }
  // The upper bound is in bytes and includes the closing null pointer, so the vector is one longer
  // than the symbol count. The ELF null symbol is dropped: syms[0] is symbol 1 of the file. Call
  // this only when the bound is good, since -1 would turn into a huge unsigned length.
  std::vector<orx_symbol*> symbols(orx_file* f) {
    std::vector<orx_symbol*> syms(f->file_target->get_symtab_upper_bound(f) / sizeof(void*));
    long n = f->file_target->get_symtab(f, syms.data());
    EXPECT_GE(n, 0);
    return syms;
  }
  // Returns the number of relocations, or -1 when they cannot be read. The array handed back
  // through out keeps its closing null entry, so it too is longer than the count. As in symbols(),
  // the bound must not be -1.
  long relocs(orx_file* f, orx_section* s, std::vector<orx_symbol*>& syms,
              std::vector<orx_reloc*>* out = nullptr) {
    std::vector<orx_reloc*> r(orx_get_reloc_upper_bound(f, s) / sizeof(void*));
    long n = orx_canonicalize_reloc(f, s, r.data(), syms.data());
    if (out != nullptr) *out = r;
    return n;
  }
};

TEST_F(ElfRead, MachineNumbers) {
  struct {
    uint16_t machine;
    bool accepted;
  } cases[] = {{20, true}, {17, true}, {0x9025, true}, {3, false}, {21, false}};
  for (const auto& c : cases) {
    raw_elf e = basic();
    e.machine = c.machine;
    orx_file* f = read(e.bytes());
    EXPECT_EQ(f != nullptr, c.accepted) << c.machine;
    if (f != nullptr) {
      // Every accepted number leads to the same target and architecture; the machine number
      // selects no variant.
      EXPECT_EQ(f->file_target, &orx_elf32_vastro_vec);
      EXPECT_EQ(f->arch_info->arch, orx_arch_powerpc);
    } else {
      EXPECT_EQ(orx_get_error(), orx_error_file_not_recognized);
    }
  }
}

// Patches one header field in the finished bytes, because these are values the builder fills in
// itself. The offsets are those of the 32-bit ELF header: 50 plus a width of 2 ends exactly at its
// 52 bytes. A section header entry has 40 bytes in this class, so 32 must fail.
TEST_F(ElfRead, HeadersThatAreNotThisFormat) {
  struct {
    const char* what;
    size_t at;
    int width;
    uint32_t value;
  } cases[] = {
      {"little-endian", 5, 1, 1},       {"64-bit class", 4, 1, 2},
      {"version 0", 6, 1, 0},           {"no section headers", 32, 4, 0},
      {"header entry size", 46, 2, 32}, {"e_shstrndx past the table", 50, 2, 6},
  };
  for (const auto& c : cases) {
    std::string b = basic().bytes();
    if (c.width == 1) b[c.at] = static_cast<char>(c.value);
    if (c.width == 2) put_be16(b, c.at, static_cast<uint16_t>(c.value));
    if (c.width == 4) put_be32(b, c.at, c.value);
    EXPECT_EQ(read(b), nullptr) << c.what;
    // The error must be "not recognized" rather than "bad value": such a file is not of this
    // format, which differs from a damaged file that is.
    EXPECT_EQ(orx_get_error(), orx_error_file_not_recognized) << c.what;
  }
}

// Each row makes one change to a fresh basic(), so a refusal can come from that change alone.
// Indexes into sections are one below the ELF numbers stored in link and info: sections[3].info =
// 4 makes .rela.text name itself, and 2 names .symtab.
TEST_F(ElfRead, ValuesThatAreRefused) {
  struct {
    const char* what;
    std::function<void(raw_elf&)> change;
    orx_error_code error;
    // clang-format off
  } cases[] = {
      {"relocations for themselves", [](raw_elf& e) { e.sections[3].info = 4; },
       orx_error_bad_value},
      {"relocations for the symbol table", [](raw_elf& e) { e.sections[3].info = 2; },
       orx_error_bad_value},
      {"relocations for no section", [](raw_elf& e) { e.sections[3].info = 0; },
       orx_error_bad_value},
      {"relocation link past the table", [](raw_elf& e) { e.sections[3].link = 99; },
       orx_error_bad_value},
      {"relocation info past the table", [](raw_elf& e) { e.sections[3].info = 99; },
       orx_error_bad_value},
      {"relocation entry size", [](raw_elf& e) { e.sections[3].entsize = 0; },
       orx_error_bad_value},
      {"symbol entry size", [](raw_elf& e) { e.sections[1].entsize = 12; },
       orx_error_bad_value},
      {"a third relocation section",
       [](raw_elf& e) {
         // Together with the original these make three relocation sections for .text. Two are
         // accepted, as TwoRelocationSectionsForOneSectionAreBothRead shows, so the third is what
         // brings the refusal.
         e.add(e.sections[3]);
         e.add(e.sections[3]);
       },
       orx_error_bad_value},
      // The first string table is linked from relocations that, re-linked to
      // the symbol table, name that string table as their target: handling
      // either needs the other first.
      {"a cycle of links",
       [](raw_elf& e) {
         // The new file is numbered .names 1, .rela.names 2, .symtab 3, .strtab 4. It has a single
         // symbol table, which is the condition for re-linking relocations whose link is a string
         // table.
         raw_elf c;
         c.add({".names", SHT_STRTAB});
         c.add({".rela.names", SHT_RELA, 0, 0, 1, 1, 4, 12});
         c.add(e.sections[1]);
         // The copied .symtab still has link 3, which here would be itself. Its string table is
         // added next and becomes number 4.
         c.sections[2].link = 4;
         c.add(e.sections[2]);
         e = c;
       },
       orx_error_bad_value},
      // Each string table is linked from the next: no sound file nests so deep.
      {"a long chain of links",
       [](raw_elf& e) {
         for (unsigned i = 0; i < 40; ++i) {
           raw_section s{".s" + std::to_string(i), SHT_STRTAB};
           // Before the add, size() is the ELF number of the section added last. So .s0, number 5,
           // links to 4, .s1, number 6, links to 5, and so on through .s39.
           s.link = static_cast<unsigned>(e.sections.size());
           e.add(s);
         }
       },
       orx_error_bad_value},
  };
  // clang-format on
  for (const auto& c : cases) {
    raw_elf e = basic();
    c.change(e);
    EXPECT_EQ(read(e.bytes()), nullptr) << c.what;
    EXPECT_EQ(orx_get_error(), c.error) << c.what;
  }
  // A refused file leaves nothing behind in the handle.
  raw_elf e = basic();
  e.sections[3].info = 4;
  std::string path = dir.file("refused");
  testlib::write_file(path, e.bytes());
  // open_object() gives back only null on a refusal, so the handle is opened here directly to look
  // at it after the failed check. It is not in the fixture's list and has to be closed by hand.
  orx_file* f = orx_openr(path.c_str(), "elf32-vastro");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(orx_check_format(f, orx_object));
  EXPECT_EQ(f->sections, nullptr);
  EXPECT_EQ(f->format_data, nullptr);
  EXPECT_EQ(f->file_flags, 0u);
  orx_close(f);
}

// Contents that run past the end of the file are refused when they are
// read; the headers, the symbols and the relocations stay readable.
TEST_F(ElfRead, ContentsPastTheEndAreRefusedWhenRead) {
  // A size larger than the whole file is refused before anyone allocates for it.
  struct {
    const char* what;
    std::function<void(raw_elf&)> change;
    // The size is compared with the file's size without regard to the offset. Eight bytes at
    // 0x10000 therefore "fit", although reading them fails.
    bool size_fits;
  } cases[] = {
      {"contents past the end", [](raw_elf& e) { e.sections[0].offset = 0x10000; }, true},
      {"size past the end",
       [](raw_elf& e) {
         // This lets the header state a size of its own while the data stays 8 bytes long.
         e.sections[0].nobits_size = true;
         e.sections[0].size = 0xfffffff0;
       },
       false},
  };
  for (const auto& c : cases) {
    raw_elf e = basic();
    c.change(e);
    orx_file* f = read(e.bytes());
    ASSERT_NE(f, nullptr) << c.what << ": " << orx_errmsg(orx_get_error());
    std::vector<orx_symbol*> syms = symbols(f);
    // Opening, symbols and relocations must all work first, which shows that the bad range in
    // .text concerns only its contents.
    EXPECT_STREQ(syms[0]->name, "foo") << c.what;
    EXPECT_EQ(relocs(f, f->sections, syms), 1) << c.what;
    char byte = 0;
    // Cleared so that the check below sees an error set by this read and not one left from
    // earlier.
    orx_set_error(orx_error_no_error);
    // The last byte still lies within the section's stated size: offset 7 for the 8-byte case. The
    // refusal can then only come from the end of the file, not from a range check against the
    // section.
    const orx_file_ptr last = static_cast<orx_file_ptr>(f->sections->raw_size) - 1;
    EXPECT_FALSE(orx_get_section_contents(f, f->sections, &byte, last, 1)) << c.what;
    EXPECT_EQ(orx_get_error(), orx_error_file_truncated) << c.what;
    orx_set_error(orx_error_no_error);
    EXPECT_EQ(orx_section_size_fits(f, f->sections), c.size_fits) << c.what;
    if (!c.size_fits) {
      EXPECT_EQ(orx_get_error(), orx_error_file_truncated) << c.what;
    }
  }
}

// A symbol or relocation table larger than the file is refused when its
// upper bound is asked for, before a caller allocates for it.
TEST_F(ElfRead, TablesPastTheEndAreRefusedBeforeTheirArrays) {
  struct {
    const char* what;
    // Counted as a position in sections, so 1 is .symtab and 3 is .rela.text.
    unsigned index;  // of the table in basic()
  } cases[] = {{"symbol table", 1}, {"relocation table", 3}};
  for (const auto& c : cases) {
    raw_elf e = basic();
    e.sections[c.index].nobits_size = true;
    e.sections[c.index].size = 0x7ffffff0;
    orx_file* f = read(e.bytes());
    ASSERT_NE(f, nullptr) << c.what;
    orx_set_error(orx_error_no_error);
    // The bounds are asked for directly, because symbols() and relocs() would use the -1 as an
    // array length.
    const long bound = c.index == 1 ? f->file_target->get_symtab_upper_bound(f)
                                    : orx_get_reloc_upper_bound(f, f->sections);
    EXPECT_EQ(bound, -1) << c.what;
    EXPECT_EQ(orx_get_error(), orx_error_file_truncated) << c.what;
  }
}

TEST_F(ElfRead, RelocationsFindTheirSymbolTable) {
  // Linked to the string table, the relocations are re-linked to the only
  // symbol table.
  raw_elf e = basic();
  e.sections[3].link = 3;
  orx_file* f = read(e.bytes());
  ASSERT_NE(f, nullptr);
  orx_section* text = f->sections;
  EXPECT_TRUE(text->flags & SEC_RELOC);
  std::vector<orx_symbol*> syms = symbols(f);
  std::vector<orx_reloc*> r;
  ASSERT_EQ(relocs(f, text, syms, &r), 1);
  EXPECT_STREQ((*r[0]->symbol_ptr)->name, "foo");

  // With two symbol tables they stay as they are: an ordinary section, which
  // is debugging information when its target is.
  e.sections[0].name = ".debug_info";
  // Only the null symbol is in it; its presence as a second symbol table is enough to make the
  // choice ambiguous. The relocations still have link 3 from above.
  raw_section dynsym{".dynsym", SHT_DYNSYM, SHF_ALLOC, 0, 3, 1, 4, 16};
  dynsym.data = std::string(16, '\0');
  e.add(dynsym);
  f = read(e.bytes());
  ASSERT_NE(f, nullptr);
  std::vector<std::string> names;
  for (orx_section* s = f->sections; s != nullptr; s = s->next) names.push_back(s->name);
  // The symbol and string tables do not appear as sections. Relocations that were attached to
  // their target would not appear either, so .rela.text in this list shows that it was left alone.
  EXPECT_EQ(names, (std::vector<std::string>{".debug_info", ".rela.text", ".dynsym"}));
  EXPECT_FALSE(f->sections->flags & SEC_RELOC);
  EXPECT_TRUE(f->sections->next->flags & SEC_DEBUGGING);
}

TEST_F(ElfRead, TwoRelocationSectionsForOneSectionAreBothRead) {
  raw_elf e = basic();
  raw_section second = e.sections[3];
  // The copy keeps link 2 and info 1, so both sections apply to .text. Its entries must follow the
  // one from the first section, giving 1 + 2 = 3 in file order. The last one uses symbol index 0,
  // which means no symbol and is resolved to the absolute section's symbol.
  second.data = rela_entry(4, 1, R_PPC_REL24, 8) + rela_entry(6, 0, R_PPC_ADDR16_LO, 2);
  e.add(second);
  orx_file* f = read(e.bytes());
  ASSERT_NE(f, nullptr);
  orx_section* text = f->sections;
  EXPECT_EQ(text->reloc_count, 3u);
  std::vector<orx_symbol*> syms = symbols(f);
  std::vector<orx_reloc*> r;
  ASSERT_EQ(relocs(f, text, syms, &r), 3);
  const unsigned types[] = {R_PPC_ADDR32, R_PPC_REL24, R_PPC_ADDR16_LO};
  const orx_vma addresses[] = {0, 4, 6};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i]->howto->type, types[i]);
    EXPECT_EQ(r[i]->reloc_address, addresses[i]);
  }
  EXPECT_EQ((*r[2]->symbol_ptr)->section, &orx_abs_section);  // index 0
  EXPECT_EQ(r[3], nullptr);

  // The linker's reading in ELF form sees the same three, and keeps them
  // when asked to.
  elf_internal_rela* mine = _orx_elf32_link_read_relocs(f, text, nullptr, nullptr, false);
  ASSERT_NE(mine, nullptr);
  // In 32-bit ELF the symbol index sits above the low 8 bits, which hold the type. Symbol 1 is
  // therefore 1 << 8.
  EXPECT_EQ(mine[1].r_info, (1u << 8) | R_PPC_REL24);
  EXPECT_EQ(mine[1].r_addend, 8);
  EXPECT_EQ(mine[2].r_offset, 6u);
  // With the last argument false and nothing cached, the caller owns the buffer and frees it.
  std::free(mine);
  elf_internal_rela* kept = _orx_elf32_link_read_relocs(f, text, nullptr, nullptr, true);
  ASSERT_NE(kept, nullptr);
  // Once kept, the same array is returned even to a call that does not ask for keeping. Such a
  // result must not be freed by the caller, so one must know whether an earlier call kept it.
  EXPECT_EQ(_orx_elf32_link_read_relocs(f, text, nullptr, nullptr, false), kept);
  EXPECT_EQ(kept[0].r_info, (1u << 8) | R_PPC_ADDR32);
}

// These files open normally and fail only when the relocations are converted. The symbol table has
// entries 0 and 1, so index 2 is the first one out of range.
TEST_F(ElfRead, RelocationsThatCannotBeRead) {
  struct {
    const char* what;
    std::function<void(raw_elf&)> change;
  } cases[] = {
      {"symbol index past the table",
       [](raw_elf& e) { e.sections[3].data = rela_entry(0, 2, R_PPC_ADDR32, 0); }},
      {"entries without addends (no descriptor form for them)",
       [](raw_elf& e) {
         e.sections[3].type = SHT_REL;
         e.sections[3].entsize = 8;
         // An entry without an addend is the offset and info words alone, so the first 8 of the 12
         // bytes make a well-formed one.
         e.sections[3].data = e.sections[3].data.substr(0, 8);
       }},
  };
  for (const auto& c : cases) {
    raw_elf e = basic();
    c.change(e);
    orx_file* f = read(e.bytes());
    ASSERT_NE(f, nullptr) << c.what;
    std::vector<orx_symbol*> syms = symbols(f);
    EXPECT_EQ(relocs(f, f->sections, syms), -1) << c.what;
    EXPECT_EQ(orx_get_error(), orx_error_bad_value) << c.what;
    // A failed conversion must not leave a partly filled array on the section, where later code
    // would take it for a finished one.
    EXPECT_EQ(f->sections->relocation, nullptr);
  }
}

// Symbol values and relocation offsets in an executable are addresses, and the reader subtracts
// the section's address: c.addr + 16 becomes 16 and c.addr + 4 becomes 4. With one program header
// .text starts at file offset 52 + 32 = 0x54. Address 0x10054 differs from that by a multiple of
// 0x1000, so the file counts as paged; 0x10000 does not.
TEST_F(ElfRead, ExecutablesKeepValuesSectionRelative) {
  struct {
    uint32_t addr;
    bool paged;
  } cases[] = {{0x10054, true}, {0x10000, false}};
  for (const auto& c : cases) {
    raw_elf e = basic();
    e.type = ET_EXEC;
    e.sections[0].addr = c.addr;
    e.sections[1].data =
        std::string(16, '\0') + sym_entry(1, c.addr + 16, 0, STB_GLOBAL, STT_FUNC, 1);
    e.sections[3].data = rela_entry(c.addr + 4, 1, R_PPC_ADDR32, 0);
    // The segment is loaded 0x10000 above where it runs.
    e.phdrs.push_back({PT_LOAD, 0, 0x10000, 0x20000, 0x100, 0x100, PF_R | PF_X, 0x1000});
    orx_file* f = read(e.bytes());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ((f->file_flags & D_PAGED) != 0, c.paged) << std::hex << c.addr;
    EXPECT_TRUE(f->file_flags & EXEC_P);
    orx_section* text = f->sections;
    EXPECT_EQ(text->vma, c.addr);
    // The load address follows from the section's place in the segment by address: 0x20000 +
    // (0x10054 - 0x10000) = 0x20054.
    EXPECT_EQ(text->lma, c.addr + 0x10000);
    std::vector<orx_symbol*> syms = symbols(f);
    EXPECT_EQ(syms[0]->value, 16u);
    std::vector<orx_reloc*> r;
    ASSERT_EQ(relocs(f, text, syms, &r), 1);
    EXPECT_EQ(r[0]->reloc_address, 4u);
  }
}

TEST_F(ElfRead, SymbolTables) {
  // A name at the very end of the string table is reported and read empty.
  raw_elf e = basic();
  // The string table is 5 bytes long, so offset 5 is the first one outside it.
  e.sections[1].data = std::string(16, '\0') + sym_entry(5, 0, 0, STB_GLOBAL, STT_NOTYPE, 0) +
                       sym_entry(1, 0, 0, STB_LOCAL, STT_SECTION, 1);
  {
    // The inner block limits the capture to this file. Exactly one message is expected for the one
    // bad name, and the symbol itself is still delivered.
    message_capture messages;
    orx_file* f = read(e.bytes());
    ASSERT_NE(f, nullptr);
    std::vector<orx_symbol*> syms = symbols(f);
    EXPECT_STREQ(syms[0]->name, "");
    EXPECT_EQ(syms[0]->section, &orx_und_section);
    EXPECT_EQ(syms[0]->flags, 0u);  // global but undefined
    EXPECT_EQ(syms[1]->flags, SYM_LOCAL | SYM_SECTION | SYM_DEBUGGING);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0],
              std::string(f->filename) + ": invalid string offset 5 >= 5 for section `.strtab'");
  }
  // A table of the null symbol alone holds no symbols and the null pointer.
  e.sections[1].data = std::string(16, '\0');
  // The relocation refers to symbol 1, which the shortened table no longer has.
  e.sections[3].data.clear();
  orx_file* f = read(e.bytes());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->file_target->get_symtab_upper_bound(f), static_cast<long>(sizeof(void*)));
  // A non-null start value proves that get_symtab() writes the closing null pointer itself.
  orx_symbol* one[1] = {reinterpret_cast<orx_symbol*>(1)};
  EXPECT_EQ(f->file_target->get_symtab(f, one), 0);
  EXPECT_EQ(one[0], nullptr);
  // A file with no dynamic symbol table is an error here, unlike the empty ordinary table above,
  // which gives a valid bound.
  EXPECT_EQ(f->file_target->get_dynamic_symtab_upper_bound(f), -1);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
}

TEST_F(ElfRead, PowerPcSectionTypesAndFlags) {
  raw_elf e = basic();
  // Both added sections have SHF_EXCLUDE and differ in type. The type decides whether the flag
  // becomes SEC_EXCLUDE, and SHT_ORDERED adds SEC_SORT_ENTRIES.
  raw_section ordered{".ordered", SHT_ORDERED, SHF_ALLOC | SHF_EXCLUDE};
  ordered.data = "abcd";
  e.add(ordered);
  raw_section plain{".excluded", SHT_PROGBITS, SHF_EXCLUDE};
  plain.data = "efgh";
  e.add(plain);
  orx_file* f = read(e.bytes());
  ASSERT_NE(f, nullptr);
  orx_section* o = orx_get_section_by_name(f, ".ordered");
  orx_section* p = orx_get_section_by_name(f, ".excluded");
  ASSERT_TRUE(o != nullptr && p != nullptr);
  EXPECT_EQ(o->flags & (SEC_EXCLUDE | SEC_SORT_ENTRIES), SEC_EXCLUDE | SEC_SORT_ENTRIES);
  // Only types the reader does not know reach the back end's hook.
  EXPECT_EQ(p->flags & SEC_EXCLUDE, 0u);
}

}  // namespace

namespace {

// A shared object: dynamic symbols with a version table, and relocations
// against them that stay an ordinary section.
raw_elf shared_object(size_t versions) {
  // The versions argument is the number of 2-byte entries in the version table and may be at most
  // 3, the length of the literal below. Two matches the dynamic symbols, counting the null one.
  raw_elf e;
  e.type = ET_DYN;
  raw_section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x100};
  text.data = std::string(16, '\0');
  e.add(text);  // 1
  raw_section dynsym{".dynsym", SHT_DYNSYM, SHF_ALLOC, 0, 3, 1, 4, 16};
  dynsym.data = std::string(16, '\0') + sym_entry(1, 0x104, 4, STB_GLOBAL, STT_FUNC, 1);
  e.add(dynsym);  // 2
  raw_section dynstr{".dynstr", SHT_STRTAB, SHF_ALLOC};
  dynstr.data = std::string("\0fun\0", 5);
  e.add(dynstr);  // 3
  raw_section versym{".gnu.version", SHT_GNU_versym, SHF_ALLOC, 0, 2, 0, 2, 2};
  // Entry 0 belongs to the null symbol and entry 1, bytes 80 02, to "fun". The explicit length 6
  // keeps the zero bytes before the cut.
  versym.data = std::string("\0\0\x80\x02\0\0", 6).substr(0, versions * 2);
  e.add(versym);  // 4
  raw_section reldyn{".rela.dyn", SHT_RELA, SHF_ALLOC, 0, 2, 1, 4, 12};
  reldyn.data = rela_entry(0x108, 1, R_PPC_ADDR32, 4);
  e.add(reldyn);  // 5
  return e;
}

TEST_F(ElfRead, DynamicSymbolsVersionsAndRelocations) {
  orx_file* f = read(shared_object(2).bytes());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->file_flags & DYNAMIC);
  const orx_target* v = f->file_target;
  std::vector<orx_symbol*> dsyms(v->get_dynamic_symtab_upper_bound(f) / sizeof(void*));
  ASSERT_EQ(v->canonicalize_dynamic_symtab(f, dsyms.data()), 1);
  EXPECT_STREQ(dsyms[0]->name, "fun");
  EXPECT_EQ(dsyms[0]->flags, SYM_GLOBAL | SYM_FUNCTION | SYM_DYNAMIC);
  // The symbol's address 0x104 less the section's 0x100.
  EXPECT_EQ(dsyms[0]->value, 4u);  // section-relative in a shared object
  EXPECT_EQ(reinterpret_cast<elf_symbol*>(dsyms[0])->version, 0x8002);  // hidden version 2
  std::vector<orx_reloc*> r(v->get_dynamic_reloc_upper_bound(f) / sizeof(void*));
  ASSERT_EQ(v->canonicalize_dynamic_reloc(f, r.data(), dsyms.data()), 1);
  EXPECT_EQ(r[0]->reloc_address, 0x108u);  // dynamic relocations keep their addresses
  EXPECT_EQ(*r[0]->symbol_ptr, dsyms[0]);
  EXPECT_EQ(r[0]->addend, 4u);
  EXPECT_EQ(r[1], nullptr);

  // A version table of another length is reported and the versions dropped.
  message_capture messages;
  f = read(shared_object(3).bytes());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->file_target->canonicalize_dynamic_symtab(f, dsyms.data()), 1);
  // The symbol is still returned, with version 0, so a mismatch costs only the versions. The
  // message counts the null symbol, hence 2 where the call returned 1.
  EXPECT_EQ(reinterpret_cast<elf_symbol*>(dsyms[0])->version, 0);
  ASSERT_EQ(messages.lines.size(), 1u);
  EXPECT_EQ(messages.lines[0],
            std::string(f->filename) + ": version count (3) does not match symbol count (2)");
}

TEST_F(ElfRead, CoreFiles) {
  raw_elf e;
  e.type = ET_CORE;
  // The notes: one of type 3 (process information) between two others.
  std::string notes;
  // Appends one note: three big-endian words for name size, descriptor size and type, then name
  // and descriptor, each padded to 4 bytes. The sizes are stored without padding, so "psinfo"
  // counts 6 although it takes up 8. Padding by n.size() works because the head is 12 bytes,
  // itself a multiple of 4.
  auto note = [&](uint32_t type, const std::string& name, const std::string& desc) {
    std::string n(12, '\0');
    put_be32(n, 0, static_cast<uint32_t>(name.size()));
    put_be32(n, 4, static_cast<uint32_t>(desc.size()));
    put_be32(n, 8, type);
    n += name;
    while (n.size() % 4) n.push_back('\0');
    n += desc;
    while (n.size() % 4) n.push_back('\0');
    notes += n;
  };
  note(1, "CORE", std::string(8, 'r'));
  note(3, "CORE", "psinfo");
  note(4, "X", "");
  raw_section blob{".blob", SHT_PROGBITS};
  blob.data = std::string(32, 'm') + notes;
  e.add(blob);
  // The ELF header has 52 bytes and each of the two program headers 32, which gives 116. The 2
  // must match the number of program headers added below, or both segments point at the wrong
  // bytes.
  uint32_t at = 52 + 2 * 32;  // where the builder puts the first section
  // 16 bytes are in the file but 32 in memory, so the reader splits the segment. The first part
  // has contents; the second starts at 0x8000 + 16 = 0x8010 and is only allocated.
  e.phdrs.push_back({PT_LOAD, at, 0x8000, 0x8000, 16, 32, PF_R | PF_W, 4});
  e.phdrs.push_back({PT_NOTE, at + 32, 0, 0, static_cast<uint32_t>(notes.size()), 0, 0, 4});
  std::string path = dir.file("core");
  testlib::write_file(path, e.bytes());
  orx_file* f = orx_openr(path.c_str(), nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(orx_check_format(f, orx_core));
  std::vector<std::string> names;
  for (orx_section* s = f->sections; s != nullptr; s = s->next) names.push_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{"segment0a", "segment0b", "segment1", ".prpsinfo"}));
  orx_section* a = f->sections;
  orx_section* b = a->next;
  EXPECT_EQ(a->raw_size, 16u);
  EXPECT_EQ(a->flags, SEC_ALLOC | SEC_LOAD | SEC_CONTENTS);
  EXPECT_EQ(b->vma, 0x8010u);
  EXPECT_EQ(b->raw_size, 16u);
  EXPECT_EQ(b->flags, SEC_ALLOC);
  orx_section* ps = orx_get_section_by_name(f, ".prpsinfo");
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->raw_size, 6u);
  // The notes start at 116 + 32 = 148. The first note takes 24 bytes and the second's head and
  // name 16, so its descriptor is at 188.
  EXPECT_EQ(ps->filepos, at + 32 + (12 + 4 + 8) + (12 + 4));  // after two note heads
  EXPECT_EQ(ps->alignment_power, 2u);
  // No signal or command is reported for this core: -1 and null are the answers for "not known".
  EXPECT_EQ(f->file_target->core_file_failing_signal(f), -1);
  EXPECT_EQ(f->file_target->core_file_failing_command(f), nullptr);
  EXPECT_TRUE(orx_close(f));
}

}  // namespace

namespace {

// Builds one archive member. The size in the header is passed apart from the data so that a test
// can make them disagree. The fields add up to 16 + 12 + 6 + 6 + 8 + 10 + 2 = 60 bytes, and the
// 61st holds the terminator, which is left out. The name with its slash must fit in 16 characters,
// or the later fields shift.
std::string ar_member(const std::string& name, const std::string& data, size_t size) {
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (name + "/").c_str(), "0",
                "0", "0", "644", size);
  std::string m(header, 60);
  m += data;
  // Archive members start at even offsets. The header is even, so this pads exactly when the data
  // has an odd length.
  if (m.size() % 2) m.push_back('\n');
  return m;
}

// A member's sections must lie inside the member, not merely inside the
// archive that holds it.
TEST_F(ElfRead, ArchiveMembersAreBoundedByTheirHeaders) {
  std::string obj = basic().bytes();
  std::string path = dir.file("lib.a");
  // The header of cut.o claims 8 bytes fewer than the object has. The object is stored whole and
  // more bytes follow it, so every offset in it lies inside the archive and only a check against
  // the member's own size can refuse it.
  testlib::write_file(path, "!<arch>\n" + ar_member("whole.o", obj, obj.size()) +
                                ar_member("cut.o", obj, obj.size() - 8) + std::string(64, '\0'));
  orx_file* ar = orx_openr(path.c_str(), nullptr);
  ASSERT_NE(ar, nullptr);
  ASSERT_TRUE(orx_check_format(ar, orx_archive)) << orx_errmsg(orx_get_error());
  orx_file* whole = orx_openr_next_archived_file(ar, nullptr);
  ASSERT_NE(whole, nullptr);
  ASSERT_TRUE(orx_check_format(whole, orx_object)) << orx_errmsg(orx_get_error());
  std::vector<orx_symbol*> syms = symbols(whole);
  EXPECT_STREQ(syms[0]->name, "foo");
  EXPECT_EQ(relocs(whole, whole->sections, syms), 1);
  // Passing the previous member asks for the one after it; the null above asked for the first.
  orx_file* cut = orx_openr_next_archived_file(ar, whole);
  ASSERT_NE(cut, nullptr);
  EXPECT_FALSE(orx_check_format(cut, orx_object));
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_TRUE(orx_close(ar));
}

}  // namespace
