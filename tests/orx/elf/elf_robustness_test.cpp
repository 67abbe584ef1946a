// Damaged ELF files: every truncation and a few thousand deterministic
// mutations of written objects go through recognition, symbol and relocation
// reading, contents reading and closing. Nothing may crash or read out of
// bounds (the sanitizer build checks the latter); a refusal is a clean error.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

// A shared object with dynamic symbols, a version table, dynamic relocations
// and a program header: the reader paths that the writer's objects miss.
std::string dynamic_object() {
  raw_elf e;
  e.type = ET_DYN;
  raw_section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x100};
  text.data = std::string(16, '\x60');
  text.align = 4;
  e.add(text);  // 1
  raw_section dynsym{".dynsym", SHT_DYNSYM, SHF_ALLOC, 0, 3, 1, 4, 16};
  dynsym.data = std::string(16, '\0') + sym_entry(1, 0x104, 4, STB_GLOBAL, STT_FUNC, 1) +
                sym_entry(5, 0, 0, STB_WEAK, STT_NOTYPE, 0);
  e.add(dynsym);  // 2
  raw_section dynstr{".dynstr", SHT_STRTAB, SHF_ALLOC};
  dynstr.data = std::string("\0fun\0wk\0", 8);
  e.add(dynstr);  // 3
  raw_section versym{".gnu.version", SHT_GNU_versym, SHF_ALLOC, 0, 2, 0, 2, 2};
  versym.data = std::string("\0\0\0\1\0\1", 6);
  e.add(versym);  // 4
  raw_section reldyn{".rela.dyn", SHT_RELA, SHF_ALLOC, 0, 2, 1, 4, 12};
  reldyn.data = rela_entry(0x108, 1, R_PPC_ADDR32, 0) + rela_entry(0x10c, 2, R_PPC_ADDR32, 4);
  e.add(reldyn);  // 5
  raw_section symtab{".symtab", SHT_SYMTAB, 0, 0, 7, 1, 4, 16};
  symtab.data = std::string(16, '\0') + sym_entry(1, 0x100, 0, STB_LOCAL, STT_SECTION, 1);
  e.add(symtab);  // 6
  raw_section strtab{".strtab", SHT_STRTAB};
  strtab.data = std::string("\0t\0", 3);
  e.add(strtab);  // 7
  e.phdrs.push_back({PT_LOAD, 0, 0, 0, 0x200, 0x200, PF_R | PF_X, 0x1000});
  return e.bytes();
}

// Deterministic mutations: a byte, a 16-bit or a 32-bit field set to a value
// that tends to break readers (zero, all ones, sizes at and past the end).
class mutator {
 public:
  explicit mutator(uint32_t seed) : state_(seed) {}
  std::string mutate(const std::string& in) {
    std::string b = in;
    int edits = 1 + static_cast<int>(next() % 3);
    for (int i = 0; i < edits; ++i) {
      uint32_t size = static_cast<uint32_t>(b.size());
      const uint32_t interesting[] = {0,        1,          0xff,       0xffff,     0x7fff,
                                      0x8000,   0x7fffffff, 0x80000000, 0xffffffff, size,
                                      size - 1, size + 1,   16,         40,         52};
      uint32_t value = (next() % 4 == 0) ? next() : interesting[next() % std::size(interesting)];
      // Most mutations hit the headers, where the offsets and indices are.
      size_t at = (next() % 2 == 0) ? next() % std::min<size_t>(b.size(), 52) : next() % b.size();
      switch (next() % 3) {
        case 0: b[at] = static_cast<char>(value); break;
        case 1:
          if (at + 2 <= b.size()) put_be16(b, at & ~size_t{1}, static_cast<uint16_t>(value));
          break;
        default:
          if ((at & ~size_t{3}) + 4 <= b.size()) put_be32(b, at & ~size_t{3}, value);
          break;
      }
    }
    return b;
  }

 private:
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  uint32_t state_;
};

struct tally {
  int tried = 0;
  int recognised = 0;
  int with_symbols = 0;
  int with_relocations = 0;
  std::set<int> refusals;          // error codes of the files not recognised
  std::set<int> content_refusals;  // error codes of section contents not read
};

// Everything a program may ask of an object, as the utilities ask it.
void exercise(const std::string& path, tally& t) {
  ++t.tried;
  orx_file* f = open_object(path);
  if (f == nullptr) {
    t.refusals.insert(orx_get_error());
    return;
  }
  ++t.recognised;
  const orx_target* v = f->file_target;
  std::vector<orx_symbol*> syms;
  long bound = v->get_symtab_upper_bound(f);
  if (bound >= 0) {
    syms.assign(bound / sizeof(orx_symbol*) + 1, nullptr);
    long n = v->get_symtab(f, syms.data());
    if (n > 0) ++t.with_symbols;
    if (n < 0) syms.assign(1, nullptr);
    FILE* sink = std::fopen("/dev/null", "w");
    for (long i = 0; i < n; ++i) {
      symbol_info info;
      v->get_symbol_info(f, syms[i], &info);
      v->print_target_symbol(f, sink, syms[i], 2);
    }
    std::fclose(sink);
  }
  bool had_relocations = false;
  for (orx_section* s = f->sections; s != nullptr; s = s->next) {
    long rb = orx_get_reloc_upper_bound(f, s);
    if (rb > 0) {
      std::vector<orx_reloc*> relocs(rb / sizeof(orx_reloc*));
      if (orx_canonicalize_reloc(f, s, relocs.data(), syms.data()) > 0) had_relocations = true;
    }
    if ((s->flags & SEC_CONTENTS) && s->raw_size != 0) {
      // As the utilities do, no buffer larger than the file is made.
      if (s->raw_size > static_cast<unsigned long>(orx_get_size(f))) {
        t.content_refusals.insert(orx_error_file_truncated);
        continue;
      }
      std::vector<uint8_t> contents(s->raw_size);
      if (!orx_get_section_contents(f, s, contents.data(), 0, s->raw_size))
        t.content_refusals.insert(orx_get_error());
    }
  }
  long db = v->get_dynamic_symtab_upper_bound(f);
  if (db > 0) {
    std::vector<orx_symbol*> dsyms(db / sizeof(orx_symbol*));
    long n = v->canonicalize_dynamic_symtab(f, dsyms.data());
    long drb = v->get_dynamic_reloc_upper_bound(f);
    if (n >= 0 && drb > 0) {
      std::vector<orx_reloc*> drelocs(drb / sizeof(orx_reloc*));
      if (v->canonicalize_dynamic_reloc(f, drelocs.data(), dsyms.data()) > 0)
        had_relocations = true;
    }
  }
  if (had_relocations) ++t.with_relocations;
  EXPECT_TRUE(orx_close(f));
}

TEST(ElfRobustness, TruncationsAndMutationsOfWrittenObjects) {
  testlib::TempDir dir;
  std::vector<std::string> bases;
  for (int variant = 0; variant < 2; ++variant) {
    std::string path = dir.file("base" + std::to_string(variant));
    std::string why;
    ASSERT_TRUE(write_sample_object(path, variant, &why)) << why;
    bases.push_back(testlib::read_file(path));
  }
  bases.push_back(dynamic_object());

  message_capture quiet;  // damaged files make the reader talk
  std::string path = dir.file("damaged");
  tally whole, cut, mutated;
  for (size_t k = 0; k < bases.size(); ++k) {
    const std::string& base = bases[k];
    testlib::write_file(path, base);
    exercise(path, whole);
    for (size_t len = 0; len < base.size(); ++len) {
      testlib::write_file(path, base.substr(0, len));
      exercise(path, cut);
    }
    mutator m(static_cast<uint32_t>(0x5eed + k));
    for (int i = 0; i < 1200; ++i) {
      testlib::write_file(path, m.mutate(base));
      exercise(path, mutated);
    }
  }
  // The undamaged files read completely; the mutated ones still reach every
  // reader often enough for the test to mean something.
  EXPECT_EQ(whole.recognised, 3);
  EXPECT_EQ(whole.with_symbols, 3);
  EXPECT_EQ(whole.with_relocations, 3);
  // A cut file loses its headers or section contents: without its headers
  // it is refused, a lost part is refused when it is read.
  EXPECT_GT(cut.recognised, 0);
  EXPECT_EQ(cut.refusals, (std::set<int>{orx_error_file_not_recognized, orx_error_file_truncated}));
  for (int e : cut.content_refusals) EXPECT_EQ(e, orx_error_file_truncated);
  EXPECT_EQ(whole.content_refusals, std::set<int>{});
  for (int e : mutated.refusals)
    EXPECT_TRUE(e == orx_error_file_not_recognized || e == orx_error_file_truncated ||
                e == orx_error_bad_value)
        << orx_errmsg(static_cast<orx_error_code>(e));
  EXPECT_GT(mutated.recognised, mutated.tried / 4);
  EXPECT_GT(mutated.with_symbols, mutated.tried / 8);
  EXPECT_GT(mutated.with_relocations, mutated.tried / 8);
}

}  // namespace
