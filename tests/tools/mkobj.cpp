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
//   mkobj lines V OUT         a function of four instructions with a DWARF 2
//                             unit whose line table has version V (from 4
//                             on in the layout of version 4)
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
#include "orx/elfcode/elf.h"
#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/testlib/objwriter.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "mkobj: %s: %s\n", what, orx_errmsg(orx_get_error()));
  std::exit(2);
}

constexpr orx_flags code_flags =
    SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_CONTENTS;
constexpr orx_flags data_flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS;
constexpr orx_flags debug_flags = SEC_READONLY | SEC_DEBUGGING | SEC_CONTENTS;

void fail_hook(const std::string& error) {
  std::fprintf(stderr, "mkobj: %s\n", error.c_str());
  std::exit(2);
}

struct writer : testlib::object_writer {
  explicit writer(const char* path) : object_writer(path, fail_hook) {}
};

using testlib::append_be32;
using testlib::N_FUN, testlib::N_SLINE, testlib::N_SO, testlib::N_SOL;
using testlib::stabs_builder;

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

// A function f of four instructions in l.c, compiled in /src, at lines 3, 4,
// 4 and 7; the line program uses a special opcode, advance_line, advance_pc
// and the extended end of sequence, so a header read with the wrong layout
// gives other lines.
void write_lines(unsigned version, const char* path) {
  auto u8 = [](unsigned v) { return std::string(1, static_cast<char>(v)); };
  auto be16 = [](unsigned v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto be32 = [](uint32_t v) {
    std::string out;
    append_be32(out, v);
    return out;
  };
  const std::string nul(1, '\0');
  writer w(path);
  orx_section* text = w.section(".text", code_flags & ~SEC_RELOC, 16);
  // compile unit without children: name, stmt_list, low_pc, high_pc, comp_dir
  const std::string abbrev = u8(1) + u8(0x11) + u8(0) + u8(0x03) + u8(0x08) + u8(0x10) + u8(0x06) +
                             u8(0x11) + u8(0x01) + u8(0x12) + u8(0x01) + u8(0x1b) + u8(0x08) +
                             u8(0) + u8(0) + u8(0);
  const std::string unit =
      be16(2) + be32(0) + u8(4) + u8(1) + "l.c" + nul + be32(0) + be32(0) + be32(16) + "/src" + nul;
  const std::string info = be32(static_cast<uint32_t>(unit.size())) + unit;
  std::string header = u8(4);         // minimum instruction length
  if (version >= 4) header += u8(1);  // maximum operations per instruction
  // default is_stmt, line base -5, line range 14, opcode base 13
  header += u8(1) + u8(0xfb) + u8(14) + u8(13);
  header += std::string("\0\1\1\1\1\0\0\0\1\0\0\1", 12);              // standard opcode operands
  header += nul + "l.c" + nul + u8(0) + u8(0) + u8(0) + nul;          // no directories, one file
  const std::string program = u8(0) + u8(5) + u8(2) + be32(0) +       // set address 0
                              u8(3) + u8(2) + u8(1) +                 // line 3, row at 0
                              u8(13 + 6 + 14) +                       // special: row at 4, line 4
                              u8(2) + u8(1) + u8(1) +                 // row at 8
                              u8(3) + u8(3) + u8(13 + 5 + 14) +       // line 7, special: row at 0xc
                              u8(2) + u8(1) + u8(0) + u8(1) + u8(1);  // end of sequence at 0x10
  const std::string rest =
      be16(version) + be32(static_cast<uint32_t>(header.size())) + header + program;
  const std::string line = be32(static_cast<uint32_t>(rest.size())) + rest;
  orx_section* abbrev_sec = w.section(".debug_abbrev", debug_flags, abbrev.size(), 0, 0);
  orx_section* info_sec = w.section(".debug_info", debug_flags, info.size(), 0, 0);
  orx_section* line_sec = w.section(".debug_line", debug_flags, line.size(), 0, 0);
  w.symbol("f", text, 0, SYM_GLOBAL | SYM_FUNCTION, 16);
  w.set_symtab();
  w.contents(text, be32(0x3860000a) + be32(0x3863ffff) + be32(0x2c030000) + be32(0x4e800020));
  w.contents(abbrev_sec, abbrev);
  w.contents(info_sec, info);
  w.contents(line_sec, line);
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
               "usage: mkobj sample|plain|locals|badreloc|nosyms OUT | lines V OUT | many N OUT |\n"
               "       mkobj members N DIR |\n"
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
  else if (what == "lines" && argc == 4)
    write_lines(static_cast<unsigned>(std::atoi(argv[2])), argv[3]);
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
