// Writing executables (segments and program headers), the size of the
// headers, and the symbol operations of the vector.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

// Drives the ELF32 writer through the library's target vector and checks the result, either as raw
// big-endian fields at fixed header offsets or by opening the written file again. The fixture's
// helper opens an output, sets format, machine, flags and start address, then creates three
// sections whose pointers the tests share with the open file. Each call replaces those pointers,
// so a test closes the current file before building the next. Segments are laid out when section
// contents are first written, which is why layout failures show up there. The symbol tests at the
// end use the vector directly, without the fixture.
class ElfWrite : public ::testing::Test {
 protected:
  testlib::TempDir dir;
  // Built from dir, so dir has to stay declared before it: members are initialized in order of
  // declaration.
  std::string path = dir.file("a.out");
  orx_file* file = nullptr;
  orx_section *text = nullptr, *data = nullptr, *bss = nullptr;

  // .text at 0x10100, .data at 0x11000 and .bss right after it.
  void make_executable() {
    // ASSERT macros need a void function, and a failure returns from this helper only, not from
    // the calling test.
    file = orx_openw(path.c_str(), "elf32-vastro");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(orx_set_format(file, orx_object));
    ASSERT_TRUE(file->file_target->set_arch_mach(file, orx_arch_powerpc, 0));
    ASSERT_TRUE(orx_set_file_flags(file, EXEC_P | D_PAGED));
    orx_set_start_address(file, 0x10104);
    // The last argument is a power of two, so 2 means 4-byte alignment. Starting at 0x10100 leaves
    // 0x100 bytes of the page for the headers, which take 52 + 2 * 32 = 116.
    text = section(".text", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_CONTENTS, 0x10100,
                   16, 2);
    data = section(".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS, 0x11000, 8, 3);
    // Starts where .data ends, 0x11000 + 8, and has neither SEC_LOAD nor SEC_CONTENTS, so it adds
    // to the segment's memory size but not to its file size.
    bss = section(".bss", SEC_ALLOC, 0x11008, 16, 3);
  }
  orx_section* section(const char* name, orx_flags flags, orx_vma vma, orx_vma size,
                       unsigned align) {
    orx_section* s = orx_make_section(file, name);
    orx_set_section_flags(file, s, flags);
    orx_set_section_size(file, s, size);
    // Equal load and virtual addresses make p_paddr equal p_vaddr in the headers the tests expect.
    s->vma = s->lma = vma;
    s->alignment_power = align;
    return s;
  }
};

TEST_F(ElfWrite, ExecutableSegmentsAndProgramHeaders) {
  make_executable();
  orx_symbol* sym = file->file_target->make_empty_symbol(file);
  sym->name = "start";
  sym->section = text;
  // Relative to .text, so the symbol stands at 0x10100 + 4 = 0x10104, the same place as the start
  // address.
  sym->value = 4;
  sym->flags = SYM_GLOBAL | SYM_FUNCTION;
  orx_symbol* table[2] = {sym, nullptr};
  ASSERT_TRUE(orx_set_symtab(file, table, 1));
  ASSERT_TRUE(orx_set_section_contents(file, text, "0123456789abcdef", 0, 16));
  ASSERT_TRUE(orx_set_section_contents(file, data, "ABCDEFGH", 0, 8));
  ASSERT_TRUE(orx_close(file));

  // The offsets are those of the ELF32 header: 16 is e_type, 24 e_entry, 28 e_phoff, 42
  // e_phentsize and 44 e_phnum. The program headers directly follow the 52-byte file header.
  std::string b = testlib::read_file(path);
  EXPECT_EQ(be16(b, 16), 2);  // ET_EXEC
  EXPECT_EQ(be32(b, 24), 0x10104u);
  EXPECT_EQ(be32(b, 28), 52u);
  EXPECT_EQ(be16(b, 42), 32);
  ASSERT_EQ(be16(b, 44), 2);
  struct phdr {
    uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
  };
  // The read-only segment holds the file and program headers; the writable
  // one starts on the next page, with .bss taking memory only.
  const phdr want[] = {
      {PT_LOAD, 0, 0x10000, 0x10000, 0x110, 0x110, PF_R | PF_X, 0x1000},
      {PT_LOAD, 0x1000, 0x11000, 0x11000, 8, 24, PF_R | PF_W, 0x1000},
  };
  // The first segment's 0x110 bytes are the 0x100 up to .text plus its 16. The second has 8 file
  // bytes from .data and 8 + 16 = 24 in memory with .bss.
  for (int i = 0; i < 2; ++i) {
    size_t at = 52 + 32 * i;
    const uint32_t got[] = {be32(b, at),      be32(b, at + 4),  be32(b, at + 8),  be32(b, at + 12),
                            be32(b, at + 16), be32(b, at + 20), be32(b, at + 24), be32(b, at + 28)};
    const uint32_t* w = &want[i].type;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], w[k]) << "header " << i << " field " << k;
  }
  // The file offset is the section's distance from its segment's start plus the segment's offset:
  // 0x10100 - 0x10000 + 0 = 0x100.
  EXPECT_EQ(b.substr(0x100, 16), "0123456789abcdef");
  EXPECT_EQ(b.substr(0x1000, 8), "ABCDEFGH");

  orx_file* in = open_object(path);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->file_flags & (EXEC_P | D_PAGED), EXEC_P | D_PAGED);
  EXPECT_EQ(in->start_address, 0x10104u);
  // The upper bound is in bytes, hence the division to get the number of pointer slots.
  std::vector<orx_symbol*> syms(in->file_target->get_symtab_upper_bound(in) / sizeof(void*));
  ASSERT_GT(in->file_target->get_symtab(in, syms.data()), 0);
  orx_symbol* start = nullptr;
  // The vector has a slot for the terminating null as well, so null entries must be skipped before
  // the name is read.
  for (orx_symbol* s : syms)
    if (s != nullptr && std::string(s->name) == "start") start = s;
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->value, 4u);  // section-relative again
  EXPECT_EQ(start->section->vma, 0x10100u);
  EXPECT_TRUE(orx_close(in));
}

TEST_F(ElfWrite, SegmentsThatCannotBeLaidOut) {
  // Room recorded for one program header, two needed.
  make_executable();
  // One header is 32 bytes, and this recorded size is the limit that layout has to keep to. The
  // executable needs two, one read-only and one writable.
  elf_file_part(file)->program_header_size = 32;
  {
    message_capture messages;
    // Even a one-byte write forces the layout of the whole file, so the shortage is reported here
    // and not when the file is closed.
    EXPECT_FALSE(orx_set_section_contents(file, text, "x", 0, 1));
    EXPECT_EQ(orx_get_error(), orx_error_bad_value);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0],
              path + ": Not enough room for program headers (allocated 1, need 2)");
  }
  orx_close_all_done(file);

  // A segment loaded above its first section would need the file offset to
  // move backwards.
  make_executable();
  orx_section* only[1] = {text};
  // The recorded segment replaces the default ones. Its physical address 0x20000 is given
  // explicitly, while .text loads at 0x10100, which is 0xff00 below it.
  ASSERT_TRUE(orx_record_phdr(file, PT_LOAD, false, 0, true, 0x20000, false, false, 1, only));
  EXPECT_FALSE(orx_set_section_contents(file, text, "x", 0, 1));
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  orx_close_all_done(file);
}

TEST_F(ElfWrite, SizeOfHeaders) {
  make_executable();
  // With true the result is the ELF header alone; with false room for the program headers is
  // added, here one for the read-only and one for the writable segment.
  EXPECT_EQ(file->file_target->sizeof_headers(file, true), 52);
  EXPECT_EQ(file->file_target->sizeof_headers(file, false), 52 + 2 * 32);
  orx_close_all_done(file);

  // .interp brings the interpreter and program-header segments, and the back
  // end one more; .dynamic and a note add one each.
  make_executable();
  section(".interp", SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0x10000, 4, 0);
  section(".dynamic", SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0x11100, 8, 2);
  section(".note.tag", SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0x10200, 4, 2);
  // Seven is the two loadable segments, two for .interp, one from the back end, one for .dynamic
  // and one for the note.
  EXPECT_EQ(file->file_target->sizeof_headers(file, false), 52 + 7 * 32);
  // The recorded size counts program headers only, 7 * 32 = 224, without the 52 bytes of the ELF
  // header.
  EXPECT_EQ(elf_file_part(file)->program_header_size, 7u * 32);
  orx_close_all_done(file);
}

// The segments of a copied executable follow the input's program headers.
TEST_F(ElfWrite, CopiedExecutableKeepsItsSegments) {
  make_executable();
  ASSERT_TRUE(orx_set_section_contents(file, text, "0123456789abcdef", 0, 16));
  ASSERT_TRUE(orx_close(file));
  std::string original = testlib::read_file(path);

  // The first pass keeps the input's physical addresses; the second clears them, to check that the
  // writer can do without them.
  for (bool zero_paddr : {false, true}) {
    std::string b = original;
    if (zero_paddr) {
      // p_paddr is the fourth word of a program header, hence the 12; the second header starts 32
      // bytes later.
      put_be32(b, 52 + 12, 0);
      put_be32(b, 52 + 32 + 12, 0);
    }
    std::string in_path = dir.file(zero_paddr ? "in0" : "in1");
    testlib::write_file(in_path, b);
    orx_file* in = open_object(in_path);
    ASSERT_NE(in, nullptr);
    std::string out_path = dir.file(zero_paddr ? "out0" : "out1");
    orx_file* out = orx_openw(out_path.c_str(), "elf32-vastro");
    ASSERT_TRUE(orx_set_format(out, orx_object));
    ASSERT_TRUE(orx_set_file_flags(out, in->file_flags & (EXEC_P | D_PAGED)));
    out->file_target->set_arch_mach(out, orx_arch_powerpc, 0);
    // Output sections are made and linked for the whole input before private data is copied,
    // because one segment can span several sections, as the second does with .data and .bss.
    for (orx_section* s = in->sections; s != nullptr; s = s->next) {
      orx_section* o = orx_make_section(out, s->name);
      orx_set_section_flags(out, o, s->flags);
      orx_set_section_size(out, o, s->raw_size);
      o->vma = s->vma;
      o->lma = s->lma;
      o->alignment_power = s->alignment_power;
      s->output_section = o;
    }
    for (orx_section* s = in->sections; s != nullptr; s = s->next)
      ASSERT_TRUE(in->file_target->copy_private_section_data(in, s, out, s->output_section));

    // The map is already there before contents are written, so the layout that follows uses these
    // segments instead of making its own.
    elf_segment_map* m = elf_file_part(out)->segment_map;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->next, nullptr);
    EXPECT_EQ(m->type, PT_LOAD);
    EXPECT_TRUE(m->includes_filehdr && m->includes_phdrs);
    EXPECT_FALSE(m->next->includes_filehdr || m->next->includes_phdrs);
    ASSERT_EQ(m->count, 1u);
    EXPECT_STREQ(m->sections[0]->name, ".text");
    ASSERT_EQ(m->next->count, 2u);
    EXPECT_STREQ(m->next->sections[0]->name, ".data");
    EXPECT_STREQ(m->next->sections[1]->name, ".bss");
    // Physical addresses that are all zero count as not given, so the map then carries no address
    // of its own.
    EXPECT_EQ(m->at_valid, !zero_paddr);
    EXPECT_EQ(m->next->at_valid, !zero_paddr);

    std::string contents(16, 'z');
    ASSERT_TRUE(orx_get_section_contents(in, in->sections, contents.data(), 0, 16));
    ASSERT_TRUE(
        orx_set_section_contents(out, in->sections->output_section, contents.data(), 0, 16));
    ASSERT_TRUE(orx_close(out));
    EXPECT_TRUE(orx_close(in));
    // Physical addresses dropped by the input come back from the sections.
    std::string written = testlib::read_file(out_path);
    // The segment also covers the headers, so its physical address lies 0x100 below .text's load
    // address 0x10100.
    EXPECT_EQ(be32(written, 52 + 12), 0x10000u);
    EXPECT_EQ(be32(written, 52 + 32 + 12), 0x11000u);
    EXPECT_EQ(written.substr(0x100, 16), "0123456789abcdef");
  }
}

TEST_F(ElfWrite, SectionTypesAndLinksByName) {
  file = orx_openw(path.c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(file, orx_object));
  // POWER code carries the PowerPC machine number, so that it reads back.
  ASSERT_TRUE(orx_default_set_arch_mach(file, orx_arch_rs6000, 6000));
  const orx_flags c = SEC_CONTENTS;
  section(".stab", c, 0, 12, 2);                                                  // 1
  section(".stabstr", c, 0, 1, 0);                                                // 2
  section(".dynsym", c | SEC_ALLOC, 0, 16, 2);                                    // 3
  section(".dynstr", c | SEC_ALLOC, 0, 1, 0);                                     // 4
  section(".hash", c | SEC_ALLOC, 0, 8, 2);                                       // 5
  // Created before .text, so the expected sh_info of 7 points forward to a section with a higher
  // index.
  section(".rela.text", c | SEC_ALLOC, 0, 0, 2);                                  // 6
  section(".text", c | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY, 0, 4, 2);  // 7
  section(".note.x", c, 0, 4, 2);                                                 // 8
  section(".gnu.version", c | SEC_ALLOC, 0, 2, 1);                                // 9
  section(".ordered", c | SEC_EXCLUDE | SEC_SORT_ENTRIES, 0, 4, 0);               // 10
  ASSERT_TRUE(orx_close(file));

  std::string b = testlib::read_file(path);
  EXPECT_EQ(be16(b, 18), 20);
  uint32_t shoff = be32(b, 32);
  // Links are found by name: .stab leads to .stabstr, .dynsym to .dynstr, and .hash, .rela.text
  // and .gnu.version to .dynsym. SHF_WRITE is expected wherever SEC_READONLY is not set, so .text
  // is the one row without it.
  struct {
    unsigned index;
    uint32_t type, entsize, link, info, flags;
    // clang-format off
  } want[] = {
      {1, SHT_PROGBITS, 12, 2, 0, SHF_WRITE},
      {2, SHT_STRTAB, 0, 0, 0, SHF_WRITE},
      {3, SHT_DYNSYM, 16, 4, 0, SHF_WRITE | SHF_ALLOC},
      {4, SHT_STRTAB, 0, 0, 0, SHF_WRITE | SHF_ALLOC},
      {5, SHT_HASH, 4, 3, 0, SHF_WRITE | SHF_ALLOC},
      {6, SHT_RELA, 12, 3, 7, SHF_WRITE | SHF_ALLOC},
      {7, SHT_PROGBITS, 0, 0, 0, SHF_ALLOC | SHF_EXECINSTR},
      {8, SHT_NOTE, 0, 0, 0, SHF_WRITE},
      {9, SHT_GNU_versym, 2, 3, 0, SHF_WRITE | SHF_ALLOC},
      {10, SHT_ORDERED, 0, 0, 0, SHF_WRITE | SHF_EXCLUDE},
  };
  // clang-format on
  for (const auto& w : want) {
    // A section header is 40 bytes and index 0 is the null header, so the first created section is
    // at shoff + 40 and .rela.text at shoff + 240.
    size_t at = shoff + w.index * 40;
    EXPECT_EQ(be32(b, at + 4), w.type) << w.index;
    EXPECT_EQ(be32(b, at + 8), w.flags) << w.index;
    EXPECT_EQ(be32(b, at + 24), w.link) << w.index;
    EXPECT_EQ(be32(b, at + 28), w.info) << w.index;
    EXPECT_EQ(be32(b, at + 36), w.entsize) << w.index;
  }
}

TEST(ElfSymbols, LocalLabelNames) {
  // The prefixes .L, .. and _.L_ mark a local label. The other rows come close: a missing dot, a
  // lower-case l, a lone dot and the empty name. The file passed is null, so the name alone has to
  // decide.
  struct {
    const char* name;
    bool local;
  } cases[] = {{".L5", true},  {"..x", true},  {"_.L_1", true}, {"L5", false},
               {"_L5", false}, {".l5", false}, {".", false},    {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(orx_elf32_vastro_vec.is_local_label_name(nullptr, c.name), c.local) << c.name;
}

TEST(ElfSymbols, PrintingAndNearestFunction) {
  testlib::TempDir dir;
  std::string path = dir.file("o");
  std::string why;
  ASSERT_TRUE(write_sample_object(path, 0, &why)) << why;
  orx_file* f = open_object(path);
  ASSERT_NE(f, nullptr);
  std::vector<orx_symbol*> syms(f->file_target->get_symtab_upper_bound(f) / sizeof(void*));
  long n = f->file_target->get_symtab(f, syms.data());
  ASSERT_GT(n, 0);
  auto find = [&](const char* name) -> orx_symbol* {
    for (long i = 0; i < n; ++i)
      if (std::string(syms[i]->name) == name) return syms[i];
    return nullptr;
  };
  // The stream must be closed before the text is taken, since closing flushes it into the buffer.
  // The result ends at the first null, and the 200 bytes bound what can be printed.
  auto print = [&](orx_symbol* s, int how) {
    std::string out(200, '\0');
    FILE* mem = fmemopen(out.data(), out.size(), "w");
    f->file_target->print_target_symbol(f, mem, s, how);
    std::fclose(mem);
    return std::string(out.c_str());
  };
  orx_symbol* func = find("func");
  ASSERT_NE(func, nullptr);
  EXPECT_EQ(print(func, 0), "func");
  EXPECT_EQ(print(func, 1), "elf 00000000 12");
  EXPECT_EQ(print(func, 2), "00000000 g     F .text\t00000010 func");
  // For a common symbol the first number is the size, 0x28 being 40, and the second the alignment;
  // for func they are value and size.
  EXPECT_EQ(print(find("comm40"), 2), "00000028         *COM*\t00000020 comm40");

  const char* file = nullptr;
  const char* function = nullptr;
  // Starts at 99 so that the zero expected below proves that the call stored a line number.
  unsigned line = 99;
  orx_section* text = func->section;
  // Offset 12 falls inside func, which starts at 0 and is 0x10 bytes long.
  ASSERT_TRUE(f->file_target->find_nearest_line(f, text, syms.data(), 12, &file, &function, &line));
  EXPECT_STREQ(function, "func");
  EXPECT_EQ(file, nullptr);  // the file symbol is absolute, not in .text
  EXPECT_EQ(line, 0u);
  // The function name comes from the symbols, so without a table there is nothing to find and the
  // call returns false.
  EXPECT_FALSE(f->file_target->find_nearest_line(f, text, nullptr, 12, &file, &function, &line));
  EXPECT_TRUE(orx_close(f));
}

}  // namespace
