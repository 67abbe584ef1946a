// A whole Vastro final link through the library: two hand-made objects,
// their symbols added to an ELF link table, sections placed by hand with link
// orders, the sizing step, the final link; then the bytes of the output.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "orx/elflink/elflink.h"
#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

constexpr uint32_t AX = SHF_ALLOC | SHF_EXECINSTR, WA = SHF_WRITE | SHF_ALLOC;

// Packs the words as big-endian bytes. put_be32 overwrites at an offset, so the string is grown by
// four bytes before each write.
std::string words(std::initializer_list<uint32_t> ws) {
  std::string s;
  for (uint32_t w : ws) {
    s.resize(s.size() + 4);
    put_be32(s, s.size() - 4, w);
  }
  return s;
}

// What a.o's relocations aim at.
struct variant {
  // Both values are indices into a.o's symbol table: 1 to 4 are the section symbols in header
  // order, 5 is loc, 6 main and 7 fn. Reordering the symbols in object_a changes what they select.
  uint32_t call_target = 7;   // fn
  uint32_t sdata_target = 4;  // .sbss
};

// a.o: .text calls fn and takes .data@ha; .data points at fn+4; .sdata
// points into .sbss.
std::string object_a(variant v = {}) {
  // Section headers are numbered in the order of the add calls, starting at 1. The symbols,
  // sh_link and sh_info below refer to those numbers, so a section inserted in the middle means
  // renumbering them.
  raw_elf e;
  e.add({".text", SHT_PROGBITS, AX, 0, 0, 0, 4, 0, words({0x48000001, 0x3c600000})});
  e.add({".data", SHT_PROGBITS, WA, 0, 0, 0, 4, 0, words({0xdeadbeef, 0})});
  e.add({".sdata", SHT_PROGBITS, WA, 0, 0, 0, 4, 0, words({0})});
  // A NOBITS section has no bytes to take its size from, so the size is set separately. Its 8-byte
  // alignment matters: it is larger than the 4 bytes of .sdata, which makes the layout round
  // .sdata up.
  raw_section sbss{".sbss", SHT_NOBITS, WA, 0, 0, 0, 8};
  sbss.nobits_size = true;
  sbss.size = 8;
  e.add(sbss);
  // The explicit length keeps the embedded NULs, which would otherwise end the string at once.
  // Names start at 1 (loc), 5 (main) and 10 (fn), the offsets used by the symbols below.
  const std::string names = std::string("\0loc\0main\0fn\0", 13);
  std::string syms = sym_entry(0, 0, 0, 0, 0, 0);
  for (uint16_t s = 1; s <= 4; ++s) syms += sym_entry(0, 0, 0, STB_LOCAL, STT_SECTION, s);
  syms += sym_entry(1, 4, 0, STB_LOCAL, STT_NOTYPE, 1);    // 5 loc
  syms += sym_entry(5, 0, 0, STB_GLOBAL, STT_FUNC, 1);     // 6 main
  syms += sym_entry(10, 0, 0, STB_GLOBAL, STT_NOTYPE, 0);  // 7 fn (undefined)
  const unsigned symtab = 5, strtab = 6;
  // The 6 is sh_info, the index of the first global symbol: the null symbol, four section symbols
  // and loc come before main.
  e.add({".symtab", SHT_SYMTAB, 0, 0, strtab, 6, 4, 16, syms});
  e.add({".strtab", SHT_STRTAB, 0, 0, 0, 0, 1, 0, names});
  // The second relocation sits at 6 because a 16-bit field occupies the low half of the big-endian
  // instruction word at 4.
  e.add({".rela.text", SHT_RELA, 0, 0, symtab, 1, 4, 12,
         rela_entry(0, v.call_target, R_PPC_REL24, 0) + rela_entry(6, 2, R_PPC_ADDR16_HA, 0)});
  e.add({".rela.data", SHT_RELA, 0, 0, symtab, 2, 4, 12, rela_entry(0, 7, R_PPC_ADDR32, 4)});
  e.add({".rela.sdata", SHT_RELA, 0, 0, symtab, 3, 4, 12,
         rela_entry(0, v.sdata_target, R_PPC_ADDR32, 4)});
  return e.bytes();
}

// b.o: fn at .text + 4.
std::string object_b() {
  raw_elf e;
  // A nop comes before the blr, so fn is not at the start of its section. Behind a.o's 8 bytes of
  // .text this section lands at 8 and fn at 0xc, and the call 0x48000001 at 0 becomes 0x4800000d.
  e.add({".text", SHT_PROGBITS, AX, 0, 0, 0, 4, 0, words({0x60000000, 0x4e800020})});
  const std::string names = std::string("\0fn\0", 4);
  e.add({".symtab", SHT_SYMTAB, 0, 0, 3, 2, 4, 16,
         sym_entry(0, 0, 0, 0, 0, 0) + sym_entry(0, 0, 0, STB_LOCAL, STT_SECTION, 1) +
             sym_entry(1, 4, 0, STB_GLOBAL, STT_FUNC, 1)});
  e.add({".strtab", SHT_STRTAB, 0, 0, 0, 0, 1, 0, names});
  return e.bytes();
}

// Answering true lets the link go on. The other callbacks in the table stay null.
bool ok_multiple(orx_link_info*, const char*, orx_file*, orx_section*, orx_vma, orx_file*,
                 orx_section*, orx_vma) {
  return true;
}
bool ok_undefined(orx_link_info*, const char*, orx_file*, orx_section*, orx_vma) { return true; }

// The parsed output.
struct parsed {
  std::string bytes;
  std::map<std::string, unsigned> index;  // section name -> header index
  uint32_t shoff = 0;
  unsigned shnum = 0;
  // A 32-bit section header is ten words, 40 bytes. The words used here are 3 sh_addr, 4
  // sh_offset, 5 sh_size, 6 sh_link, 7 sh_info, 8 sh_addralign and 9 sh_entsize.
  uint32_t field(unsigned sec, unsigned word) const {
    return be32(bytes, shoff + sec * 40 + word * 4);
  }
  // at() throws when the section is missing, which fails the test instead of reading from header
  // 0.
  uint32_t offset(const std::string& n) const { return field(index.at(n), 4); }
  uint32_t size(const std::string& n) const { return field(index.at(n), 5); }
  uint32_t word(const std::string& n, uint32_t at) const { return be32(bytes, offset(n) + at); }
};

parsed parse(const std::string& bytes) {
  parsed p;
  p.bytes = bytes;
  // The ELF32 header keeps e_shoff at 32, e_shnum at 48 and e_shstrndx at 50. Adding 16 to a
  // section header's position reaches its sh_offset, here that of the section names.
  p.shoff = be32(bytes, 32);
  p.shnum = be16(bytes, 48);
  const unsigned shstrndx = be16(bytes, 50);
  const uint32_t names = be32(bytes, p.shoff + shstrndx * 40 + 16);
  // Header 0 is the null section. If two sections had the same name, the later one would win.
  for (unsigned i = 1; i < p.shnum; ++i)
    p.index[std::string(bytes.c_str() + names + p.field(i, 0))] = i;
  return p;
}

// Links a.o and b.o by hand into `out_path`; false when the final link fails.
bool link(const testlib::TempDir& dir, const std::string& a_bytes, const std::string& out_path,
          std::map<std::string, orx_vma>* vmas) {
  testlib::write_file(dir.file("a.o"), a_bytes);
  testlib::write_file(dir.file("b.o"), object_b());
  orx_file* a = open_object(dir.file("a.o"));
  orx_file* b = open_object(dir.file("b.o"));
  // The function returns a bool, so the ASSERT macros, which return nothing, cannot be used here.
  if (a == nullptr || b == nullptr) {
    ADD_FAILURE() << "inputs";
    return false;
  }
  orx_file* out = orx_openw(out_path.c_str(), "elf32-vastro");
  EXPECT_TRUE(orx_set_format(out, orx_object));
  EXPECT_TRUE(out->file_target->set_arch_mach(out, orx_arch_powerpc, 0));

  orx_link_callbacks callbacks{};
  callbacks.multiple_definition = ok_multiple;
  callbacks.undefined_symbol = ok_undefined;
  orx_link_info info{};
  info.callbacks = &callbacks;
  info.link_hash = _orx_elf_link_hash_table_create(out);
  // The order of this chain, the order of adding symbols and the placing loop below agree: a.o
  // comes first everywhere, and the expected offsets depend on it.
  info.input_files = a;
  a->next_input = b;
  EXPECT_TRUE(orx_elf32_orx_link_add_symbols(a, &info));
  EXPECT_TRUE(orx_elf32_orx_link_add_symbols(b, &info));
  // The linker's own sections are attached to a.o, so the loop over the sections of a and b places
  // them as well.
  EXPECT_EQ(elf_hash_table(&info)->dynobj, a);

  // Place every input section (the linker's own ones too) by name.
  struct out_sec {
    const char* name;
    orx_flags flags;
    unsigned align;
  } outs[] = {{".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_CONTENTS, 2},
              {".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS, 2},
              {".sdata", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS, 2},
              {".sdata2", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CONTENTS, 2},
              {".got", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS, 2},
              {".sbss", SEC_ALLOC, 3},
              {"ddrelocs", SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 2}};
  std::map<std::string, orx_section*> osec;
  for (const out_sec& o : outs) {
    orx_section* s = orx_make_section(out, o.name);
    EXPECT_TRUE(orx_set_section_flags(out, s, o.flags));
    s->alignment_power = o.align;
    s->vma = 0x1000;  // whatever the script said; the Vastro layout overrides it
    osec[o.name] = s;
  }
  // Sizing first gives the linker's sections their contents and sizes.
  EXPECT_TRUE(orx_elf32_size_dynamic_sections(out, nullptr, nullptr, false, nullptr, nullptr, &info,
                                              nullptr, nullptr));
  for (orx_file* f : {a, b}) {
    for (orx_section* s = f->sections; s != nullptr; s = s->next) {
      auto it = osec.find(s->name);
      // Sections without an output section of the same name, such as symbol and relocation tables,
      // are left unplaced.
      if (it == osec.end()) continue;
      orx_section* o = it->second;
      const orx_vma align = orx_vma{1} << s->alignment_power;
      s->output_section = o;
      // Rounds the current end up to the section's alignment. For b.o's .text with 4-byte
      // alignment, (8 + 3) & ~3 is 8.
      s->output_offset = (o->raw_size + align - 1) & ~(align - 1);
      o->raw_size = s->output_offset + s->raw_size;
      // The final link finds the input sections through these orders, so a section without one
      // would not be copied into the output.
      orx_link_order* lo = orx_new_link_order(out, o);
      lo->link_order_type = orx_indirect_link_order;
      lo->section = s;
      lo->offset = s->output_offset;
      lo->size = s->raw_size;
    }
  }
  EXPECT_EQ(osec[".text"]->raw_size, 16u);
  // Still the unrounded size; the final link pads it to 8, so the tests read the size again
  // afterwards.
  EXPECT_EQ(osec[".sdata"]->raw_size, 4u);
  EXPECT_EQ(osec[".got"]->raw_size, 16u);

  const bool ok = out->file_target->final_link(out, &info);
  // Read after the final link, because that replaces the 0x1000 given above with the addresses it
  // lays out.
  for (auto& [name, sec] : osec) (*vmas)[name] = sec->vma;
  (*vmas)["sdata size"] = osec[".sdata"]->raw_size;
  // The output is closed first, while the input sections its link orders point to still exist.
  // This also runs after a failed link, and closing is expected to succeed even then.
  EXPECT_TRUE(orx_close(out));
  orx_close(b);
  orx_close(a);
  return ok;
}

TEST(PpcLinkFinal, VastroOutput) {
  testlib::TempDir dir;
  const std::string out_path = dir.file("out");
  std::map<std::string, orx_vma> vmas;
  ASSERT_TRUE(link(dir, object_a(), out_path, &vmas));
  // In memory, .sbss follows .sdata rounded to .sbss's alignment.
  EXPECT_EQ(vmas["sdata size"], 8u);
  EXPECT_EQ(vmas[".sbss"], 8u);
  EXPECT_EQ(vmas[".text"], 0u);
  EXPECT_EQ(vmas[".data"], 0u);

  parsed p = parse(testlib::read_file(out_path));
  // Although the link is final, the file stays relocatable, since the loader has to apply the
  // relocations left in it.
  EXPECT_EQ(be16(p.bytes, 16), ET_REL);
  EXPECT_EQ(be32(p.bytes, 24), 0u);  // entry
  EXPECT_EQ(be16(p.bytes, 44), 0u);  // no program headers
  // The address 8 that .sbss has in memory does not reach its header either.
  for (unsigned i = 1; i < p.shnum; ++i) EXPECT_EQ(p.field(i, 3), 0u) << "sh_addr of " << i;

  const unsigned text = p.index.at(".text"), data = p.index.at(".data"), sbss = p.index.at(".sbss");
  // bl fn inside .text: fn is b's .text + 4, placed at 8.
  EXPECT_EQ(p.word(".text", 0), 0x4800000du);
  EXPECT_EQ(p.word(".text", 4), 0x3c600000u);  // left for the loader
  EXPECT_EQ(p.word(".text", 8), 0x60000000u);
  EXPECT_EQ(p.word(".data", 0), 0xdeadbeefu);
  EXPECT_EQ(p.size(".sdata"), 8u);

  // Relocations kept for the loader name the section symbol of the target, whose index equals the
  // section's header index, and the addend is the offset in that output section. For .data this is
  // fn at 0xc plus the original addend 4, so 0x10.
  struct want_rela {
    const char* section;
    uint32_t offset, info;
    int32_t addend;
  } relas[] = {{".rela.text", 6, (data << 8) | R_PPC_ADDR16_HA, 0},
               {".rela.data", 0, (text << 8) | R_PPC_ADDR32, 0x10},
               {".rela.sdata", 0, (sbss << 8) | R_PPC_ADDR32, 4}};
  for (const want_rela& w : relas) {
    SCOPED_TRACE(w.section);
    // a.o has two relocations for .text, but the call was applied in place and leaves only one
    // entry of 12 bytes.
    ASSERT_EQ(p.size(w.section), 12u);  // exactly what was written
    EXPECT_EQ(p.word(w.section, 0), w.offset);
    EXPECT_EQ(p.word(w.section, 4), w.info);
    EXPECT_EQ(static_cast<int32_t>(p.word(w.section, 8)), w.addend);
  }

  // Symbols: null, a section symbol per header index, then the rest.
  const unsigned symtab = p.index.at(".symtab");
  EXPECT_EQ(p.field(symtab, 6), p.index.at(".strtab"));  // sh_link
  // Index 0 is the null symbol and 1 to shnum - 1 are section symbols, so loc takes index shnum
  // and the globals start one later.
  EXPECT_EQ(p.field(symtab, 7), p.shnum + 1);            // first global, after "loc"
  EXPECT_EQ(p.field(symtab, 8), 4u);                     // sh_addralign
  EXPECT_EQ(p.field(symtab, 9), 16u);                    // sh_entsize
  EXPECT_EQ(p.field(p.index.at(".strtab"), 8), 1u);
  const uint32_t nsyms = p.size(".symtab") / 16;
  // Word 3 of a symbol packs st_info in the top byte, st_other in the next and the section index
  // in the low 16 bits.
  auto sym = [&](uint32_t i, uint32_t word) { return p.word(".symtab", i * 16 + word * 4); };
  for (unsigned i = 1; i < p.shnum; ++i) {
    EXPECT_EQ(sym(i, 0), 0u);
    EXPECT_EQ(sym(i, 1), 0u);
    EXPECT_EQ(sym(i, 3), (uint32_t{STT_SECTION} << 24) | i);
  }
  const uint32_t strtab_off = p.offset(".strtab");
  std::map<std::string, std::pair<uint32_t, uint32_t>> named;  // value, shndx
  for (uint32_t i = p.shnum; i < nsyms; ++i)
    named[p.bytes.c_str() + strtab_off + sym(i, 0)] = {sym(i, 1), sym(i, 3) & 0xffff};
  EXPECT_EQ(named.at("loc"), std::make_pair(4u, text));
  EXPECT_EQ(named.at("main"), std::make_pair(0u, text));
  EXPECT_EQ(named.at("fn"), std::make_pair(0xcu, text));
  // The value is 4 + 0x8000: the base lies 0x8000 past the linker's own empty .sdata, which is
  // placed behind a.o's 4 bytes.
  EXPECT_EQ(named.at("_SDA_BASE_"), std::make_pair(0x8004u, p.index.at(".sdata")));

  // ddrelocs comes right after the symbol table: one entry, .sdata offset 0.
  EXPECT_EQ(p.offset("ddrelocs"), p.offset(".symtab") + p.size(".symtab"));
  // The listed entry is the .sdata word that points into .sbss. The .data word aims at .text and
  // is not listed.
  EXPECT_EQ(p.size("ddrelocs"), 8u);
  EXPECT_EQ(p.field(p.index.at("ddrelocs"), 8), 4u);
  EXPECT_EQ(p.word("ddrelocs", 0), 1u);
  EXPECT_EQ(p.word("ddrelocs", 4), 0u);

  // The GOT head: blrl, then the (absent) .dynamic.
  const unsigned got = p.index.at(".got");
  EXPECT_EQ(p.word(".got", 0), 0x4E800021u);
  EXPECT_EQ(p.word(".got", 4), 0u);
  EXPECT_EQ(p.field(got, 9), 4u);  // sh_entsize
}

TEST(PpcLinkFinal, EmptyDdrelocsIsOneWord) {
  testlib::TempDir dir;
  const std::string out_path = dir.file("out");
  std::map<std::string, orx_vma> vmas;
  variant v;
  // The .data word points at fn, so with this change no data word of a.o targets data and the
  // table has nothing to list.
  v.sdata_target = 1;  // .sdata points into .text: not a data-to-data word
  ASSERT_TRUE(link(dir, object_a(v), out_path, &vmas));
  parsed p = parse(testlib::read_file(out_path));
  EXPECT_EQ(p.size("ddrelocs"), 4u);
  EXPECT_EQ(p.word("ddrelocs", 0), 0xFFFFFFFFu);
  // Leaving the word out of ddrelocs does not drop its ordinary relocation, which now names .text.
  EXPECT_EQ(p.size(".rela.sdata"), 12u);
  EXPECT_EQ(p.word(".rela.sdata", 4), (p.index.at(".text") << 8) | R_PPC_ADDR32);
}

TEST(PpcLinkFinal, CallIntoAnotherOutputSectionFailsTheLink) {
  testlib::TempDir dir;
  std::map<std::string, orx_vma> vmas;
  variant v;
  // Each output section starts at 0 on its own, so the distance from .text to .data is not known
  // at link time and the branch cannot be resolved.
  v.call_target = 2;  // bl into .data
  // The capture has to exist before the link runs, or the message would be missed.
  message_capture messages;
  EXPECT_FALSE(link(dir, object_a(v), dir.file("out"), &vmas));
  ASSERT_EQ(messages.lines.size(), 1u);
  EXPECT_EQ(messages.lines[0],
            dir.file("a.o") +
                ": The target (<local symbol>) of a R_PPC_REL24 relocation is in the wrong "
                "section (.data)");
}

}  // namespace
