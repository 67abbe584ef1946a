// Writes the objects and archives that the symbol lister's end-to-end cases and
// benchmark read, through the object-file library itself:
//
//   mkobj sample OUT          sections, symbols of every binding, a common, an
//                             absolute symbol, a mangled C++ name, a relocation
//                             against an undefined symbol, stabs line entries
//   mkobj plain OUT           a second small object without debugging entries
//   mkobj badreloc OUT        the locals object whose first relocation names a
//                             symbol index past the symbol table
//   mkobj nosyms OUT          sections and no symbol table
//   mkobj locals OUT          locals of every kind for the stripper: compiler
//                             labels, a file symbol, marker symbols, symbols in
//                             a note section, relocations against a local label,
//                             a local object and an undefined function
//   mkobj many N OUT          N global symbols in .text (benchmark)
//   mkobj members N DIR       N small objects DIR/mNNNNN.o with 4 symbols each
//   mkobj archive [--no-map] OUT FILE...
//                             an archive of the files, with a symbol index
//                             unless --no-map
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orx/archive.h"
#include "orx/ppc/elf32-ppc.h"
#include "orx/elfcode/elf.h"
#include "orx/orx.h"
#include "tests/testlib/objwriter.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "mkobj: %s: %s\n", what, orx_errmsg(orx_get_error()));
  std::exit(2);
}

constexpr flagword code_flags =
    SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_CONTENTS;
constexpr flagword data_flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS;
constexpr flagword debug_flags = SEC_READONLY | SEC_DEBUGGING | SEC_CONTENTS;

void fail_hook(const std::string& error) {
  std::fprintf(stderr, "mkobj: %s\n", error.c_str());
  std::exit(2);
}

struct writer : testlib::object_writer {
  explicit writer(const char* path) : object_writer(path, fail_hook) {}
};

using testlib::append_be32;
using testlib::stabs_builder;
using testlib::N_FUN, testlib::N_SLINE, testlib::N_SO, testlib::N_SOL;

void write_sample(const char* path) {
  writer w(path);
  orx_section* text = w.section(".text", code_flags, 0x20);
  orx_section* data = w.section(".data", data_flags, 0x10);
  orx_section* bss = w.section(".bss", SEC_ALLOC, 8);

  stabs_builder st;
  st.add("/home/x/", N_SO, 0, 0);
  st.add("sample.c", N_SO, 0, 0);
  st.add("main:F(0,1)", N_FUN, 2, 0);
  st.add(nullptr, N_SLINE, 3, 0);
  st.add(nullptr, N_SLINE, 5, 4);
  st.add(nullptr, N_SLINE, 7, 8);
  st.add("helper:f(0,1)", N_FUN, 11, 0x10);
  st.add(nullptr, N_SLINE, 12, 0);
  st.add("inc.h", N_SOL, 0, 0x18);
  st.add(nullptr, N_SLINE, 40, 8);
  st.add("sample.c", N_SOL, 0, 0x1c);
  st.add("foo__3Bari:F(0,1)", N_FUN, 19, 0x1c);
  st.add(nullptr, N_SLINE, 20, 0);
  std::string stab = st.table();
  orx_section* stab_sec = w.section(".stab", debug_flags, static_cast<orx_vma>(stab.size()));
  orx_section* stabstr =
      w.section(".stabstr", debug_flags, static_cast<orx_vma>(st.strings.size()));
  stab_sec->alignment_power = 2;
  stabstr->alignment_power = 0;

  w.symbol("sample.c", &orx_abs_section, 0, SYM_LOCAL | SYM_FILE);
  w.symbol("main", text, 0, SYM_GLOBAL | SYM_FUNCTION, 0x10);
  w.symbol("helper", text, 0x10, SYM_LOCAL | SYM_FUNCTION, 8);
  w.symbol("wfunc", text, 0x18, SYM_WEAK | SYM_FUNCTION);
  w.symbol("foo__3Bari", text, 0x1c, SYM_GLOBAL | SYM_FUNCTION, 4);
  w.symbol("counter", data, 4, SYM_GLOBAL | SYM_OBJECT, 4);
  w.symbol("table", data, 8, SYM_LOCAL | SYM_OBJECT, 8);
  w.symbol("zbuf", bss, 0, SYM_GLOBAL | SYM_OBJECT, 8);
  w.symbol("extern_fn", &orx_und_section, 0, 0);
  w.symbol("weak_undef", &orx_und_section, 0, SYM_WEAK);
  orx_symbol* comm = w.symbol("comm_buf", &orx_com_section, 64, SYM_GLOBAL);
  reinterpret_cast<elf_symbol*>(comm)->internal_elf_sym.st_value = 8;  // its alignment
  w.symbol("ABSVAL", &orx_abs_section, 0x80000000u, SYM_GLOBAL);
  orx_symbol** table = w.set_symtab();

  // "bl extern_fn" at 4 and a branch to main at 0x14.
  w.relocs(text, {{&table[8], 4, R_PPC_REL24, 0}, {&table[1], 0x14, R_PPC_REL24, 0}});

  std::string code;
  for (int i = 0; i < 8; ++i) append_be32(code, i == 1 || i == 5 ? 0x48000001u : 0x60000000u);
  w.contents(text, code);
  w.contents(data, std::string(16, '\x11'));
  w.contents(stab_sec, stab);
  w.contents(stabstr, st.strings);
  w.close();
}

void write_plain(const char* path) {
  writer w(path);
  orx_section* text = w.section(".text", code_flags & ~SEC_RELOC, 8);
  orx_section* data = w.section(".data", data_flags, 4);
  w.symbol("bfunc", text, 0, SYM_GLOBAL | SYM_FUNCTION, 8);
  w.symbol("bdata", data, 0, SYM_LOCAL | SYM_OBJECT, 4);
  w.symbol("main", &orx_und_section, 0, 0);
  w.set_symtab();
  w.contents(text, std::string(8, '\0'));
  w.contents(data, std::string(4, '\0'));
  w.close();
}

void write_locals(const char* path) {
  writer w(path);
  orx_section* text = w.section(".text", code_flags, 0x10);
  orx_section* data = w.section(".data", data_flags, 0x10);
  orx_section* rodata = w.section(".rodata", data_flags | SEC_READONLY, 8);
  orx_section* note = w.section(".note", SEC_READONLY | SEC_CONTENTS, 8);

  w.symbol("x.c", &orx_abs_section, 0, SYM_LOCAL | SYM_FILE);
  w.symbol("gfunc", text, 0, SYM_GLOBAL | SYM_FUNCTION, 8);
  w.symbol("lfunc", text, 8, SYM_LOCAL | SYM_FUNCTION, 8);
  w.symbol(".L1", text, 4, SYM_LOCAL);
  orx_symbol* lc0 = w.symbol(".LC0", rodata, 0, SYM_LOCAL);
  w.symbol("_.L_tmp", data, 0, SYM_LOCAL);
  w.symbol("gdata", data, 4, SYM_GLOBAL | SYM_OBJECT, 4);
  orx_symbol* ldata = w.symbol("ldata", data, 8, SYM_LOCAL | SYM_OBJECT, 4);
  w.symbol("rodata_sym", rodata, 4, SYM_GLOBAL | SYM_OBJECT, 4);
  w.symbol("note_sym", note, 0, SYM_LOCAL);
  w.symbol("__kwel__", &orx_abs_section, 0, SYM_LOCAL);
  w.symbol("__telvoppc__", data, 0xc, SYM_GLOBAL);
  orx_symbol* undef = w.symbol("undef_fn", &orx_und_section, 0, 0);
  w.symbol("unused_undef", &orx_und_section, 0, 0);
  w.set_symtab();
  w.relocs(text, {{w.slot(undef), 0, R_PPC_REL24, 0},
                  {w.slot(lc0), 6, R_PPC_ADDR16_HA, 2},
                  {w.slot(ldata), 0xc, R_PPC_ADDR32, 0}});

  std::string code;
  for (uint32_t word : {0x48000001u, 0x3c600000u, 0x4e800020u, 0u}) append_be32(code, word);
  w.contents(text, code);
  w.contents(data, std::string(16, '\x22'));
  w.contents(rodata, "rodata!");
  w.contents(note, "a note.");
  w.close();
}

// Patches the symbol index of the first entry of the first RELA section.
void write_badreloc(const char* path) {
  write_locals(path);
  FILE* f = std::fopen(path, "r+b");
  if (f == nullptr) fail(path);
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  auto get = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
  };
  uint32_t shoff = get(0x20, 4), shentsize = get(0x2e, 2), shnum = get(0x30, 2);
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t sh = shoff + i * shentsize;
    if (get(sh + 4, 4) != SHT_RELA) continue;
    uint32_t info_at = get(sh + 16, 4) + 4;
    std::fseek(f, static_cast<long>(info_at), SEEK_SET);
    std::fputc(0xff, f);
    std::fputc(0xff, f);
    std::fputc(0xff, f);
    break;
  }
  std::fclose(f);
}

void write_nosyms(const char* path) {
  writer w(path);
  orx_section* text = w.section(".text", code_flags & ~SEC_RELOC, 4);
  w.contents(text, std::string(4, '\0'));
  w.close();
}

void write_many(long n, const char* path) {
  writer w(path);
  orx_section* text = w.section(".text", code_flags & ~SEC_RELOC, static_cast<orx_vma>(4 * n));
  // Names in an order unrelated to the addresses, so that sorting has work.
  std::vector<std::string> names(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "sym%07ld", (i * 7919) % n);
    names[static_cast<size_t>(i)] = buf;
  }
  for (long i = 0; i < n; ++i)
    w.symbol(names[static_cast<size_t>(i)].c_str(), text, static_cast<orx_vma>(4 * i),
             SYM_GLOBAL | SYM_FUNCTION, 4);
  w.set_symtab();
  w.contents(text, std::string(static_cast<size_t>(4 * n), '\0'));
  w.close();
}

void write_members(long n, const char* dir) {
  for (long i = 0; i < n; ++i) {
    char path[4096], names[4][32];
    std::snprintf(path, sizeof path, "%s/m%05ld.o", dir, i);
    writer w(path);
    orx_section* text = w.section(".text", code_flags & ~SEC_RELOC, 16);
    for (int k = 0; k < 4; ++k) {
      std::snprintf(names[k], sizeof names[k], "f%ld_%d", (i * 7919) % n, k);
      w.symbol(names[k], k == 3 ? &orx_und_section : text, k == 3 ? 0 : 4 * k,
               k == 3 ? 0 : SYM_GLOBAL | SYM_FUNCTION, 4);
    }
    w.set_symtab();
    w.contents(text, std::string(16, '\0'));
    w.close();
  }
}

void write_archive(bool map, const char* path, char** files, int count) {
  std::vector<orx_file*> members;
  for (int i = 0; i < count; ++i) {
    orx_file* m = orx_openr(files[i], "elf32-vastro");
    if (m == nullptr) fail(files[i]);
    members.push_back(m);
  }
  for (size_t i = 0; i + 1 < members.size(); ++i) members[i]->next_member = members[i + 1];
  orx_file* arch = orx_openw(path, "elf32-vastro");
  if (arch == nullptr || !orx_set_format(arch, orx_archive)) fail(path);
  arch->has_symbol_map = map;
  orx_set_archive_head(arch, members.empty() ? nullptr : members[0]);
  if (!orx_close(arch)) fail("close");
  for (orx_file* m : members) orx_close(m);
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: mkobj sample|plain|locals|badreloc|nosyms OUT | many N OUT | members N DIR |\n"
               "       mkobj archive [--no-map] OUT FILE...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  orx_init();
  if (argc < 3) usage();
  std::string what = argv[1];
  if (what == "sample")
    write_sample(argv[2]);
  else if (what == "plain")
    write_plain(argv[2]);
  else if (what == "locals")
    write_locals(argv[2]);
  else if (what == "badreloc")
    write_badreloc(argv[2]);
  else if (what == "nosyms")
    write_nosyms(argv[2]);
  else if (what == "many" && argc == 4)
    write_many(std::atol(argv[2]), argv[3]);
  else if (what == "members" && argc == 4)
    write_members(std::atol(argv[2]), argv[3]);
  else if (what == "archive") {
    bool map = std::strcmp(argv[2], "--no-map") != 0;
    int first = map ? 2 : 3;
    if (argc <= first) usage();
    write_archive(map, argv[first], argv + first + 1, argc - first - 1);
  } else
    usage();
  return 0;
}
