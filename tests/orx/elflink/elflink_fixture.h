// Shared by the ELF link tests: hand-made objects and shared objects (their
// symbol tables, .dynamic and version sections laid out byte by byte), and an
// ELF link whose output and hash table are made through the library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/elflink/elflink.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/orx/link/link_fixture.h"
#include "tests/testlib/testlib.h"

namespace elflink_test {

// One symbol of a hand-made file.
struct sym {
  std::string name;
  uint32_t value;
  uint32_t size;
  uint8_t bind;
  uint8_t type;
  uint16_t shndx;
};

// Section indices of the hand-made files.
inline constexpr uint16_t TEXT = 1, DATA = 2, BSS = 3;

// A string table under construction.
struct strtab {
  std::string bytes = std::string(1, '\0');
  uint32_t add(const std::string& s) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes += s;
    bytes.push_back('\0');
    return at;
  }
};

// A relocatable object: .text, .data, .bss, then .symtab and .strtab. Local
// symbols must come first; sh_info is the index of the first global.
inline std::string object_bytes(const std::vector<sym>& syms, unsigned first_global = 1) {
  elftest::raw_elf e;
  e.add({.name = ".text",
         .type = SHT_PROGBITS,
         .flags = SHF_ALLOC | SHF_EXECINSTR,
         .align = 4,
         .data = std::string(32, '\0')});
  e.add({.name = ".data",
         .type = SHT_PROGBITS,
         .flags = SHF_ALLOC | SHF_WRITE,
         .align = 4,
         .data = std::string(32, '\0')});
  e.add({.name = ".bss",
         .type = SHT_NOBITS,
         .flags = SHF_ALLOC | SHF_WRITE,
         .align = 4,
         .nobits_size = true,
         .size = 32});
  strtab names;
  std::string table = elftest::sym_entry(0, 0, 0, 0, 0, 0);
  for (const sym& s : syms)
    table += elftest::sym_entry(names.add(s.name), s.value, s.size, s.bind, s.type, s.shndx);
  e.add({.name = ".symtab",
         .type = SHT_SYMTAB,
         .link = 5,
         .info = first_global,
         .align = 4,
         .entsize = 16,
         .data = table});
  e.add({.name = ".strtab", .type = SHT_STRTAB, .data = names.bytes});
  return e.bytes();
}

// A shared object: .text, .dynsym, .dynstr, .dynamic and, when given, the
// version table and version definitions.
struct shared_spec {
  std::vector<sym> syms;  // all global
  std::string soname;     // empty: no DT_SONAME
  std::vector<std::string> needed;
  std::vector<uint16_t> versym;      // one per symbol (the null one first); empty: none
  std::vector<std::string> verdefs;  // version names after the base definition
  std::string dynamic_override;      // replaces .dynamic when set
  // One version reference: the file and its versions, numbered after the
  // definitions.
  std::string verneed_file;
  std::vector<std::string> verneed_versions;
  std::vector<elftest::raw_phdr> phdrs;
};

inline std::string shared_bytes(const shared_spec& spec) {
  elftest::raw_elf e;
  e.type = ET_DYN;
  strtab names;
  std::string dynsym = elftest::sym_entry(0, 0, 0, 0, 0, 0);
  for (const sym& s : spec.syms)
    dynsym += elftest::sym_entry(names.add(s.name), s.value, s.size, s.bind, s.type, s.shndx);
  std::string dyn;
  auto put_dyn = [&dyn](uint32_t tag, uint32_t val) {
    std::string d(8, '\0');
    elftest::put_be32(d, 0, tag);
    elftest::put_be32(d, 4, val);
    dyn += d;
  };
  if (!spec.soname.empty()) put_dyn(DT_SONAME, names.add(spec.soname));
  for (const std::string& n : spec.needed) put_dyn(DT_NEEDED, names.add(n));
  put_dyn(DT_NULL, 0);
  std::string verdef;
  if (!spec.verdefs.empty()) {
    std::vector<std::string> all = {spec.soname.empty() ? "lib" : spec.soname};
    all.insert(all.end(), spec.verdefs.begin(), spec.verdefs.end());
    for (size_t i = 0; i < all.size(); ++i) {
      std::string d(28, '\0');
      elftest::put_be16(d, 0, 1);
      elftest::put_be16(d, 2, i == 0 ? VER_FLG_BASE : 0);
      elftest::put_be16(d, 4, static_cast<uint16_t>(i + 1));
      elftest::put_be16(d, 6, 1);
      elftest::put_be32(d, 8, static_cast<uint32_t>(orx_elf_hash(all[i].c_str())));
      elftest::put_be32(d, 12, 20);
      elftest::put_be32(d, 16, i + 1 < all.size() ? 28 : 0);
      elftest::put_be32(d, 20, names.add(all[i]));
      verdef += d;
    }
  }
  std::string verneed;
  if (!spec.verneed_file.empty()) {
    std::string n(16, '\0');
    elftest::put_be16(n, 0, 1);
    elftest::put_be16(n, 2, static_cast<uint16_t>(spec.verneed_versions.size()));
    elftest::put_be32(n, 4, names.add(spec.verneed_file));
    elftest::put_be32(n, 8, 16);
    verneed = n;
    for (size_t i = 0; i < spec.verneed_versions.size(); ++i) {
      std::string a(16, '\0');
      const std::string& v = spec.verneed_versions[i];
      elftest::put_be32(a, 0, static_cast<uint32_t>(orx_elf_hash(v.c_str())));
      elftest::put_be16(a, 6, static_cast<uint16_t>(spec.verdefs.size() + 2 + i));
      elftest::put_be32(a, 8, names.add(v));
      elftest::put_be32(a, 12, i + 1 < spec.verneed_versions.size() ? 16 : 0);
      verneed += a;
    }
  }
  e.phdrs = spec.phdrs;
  // Indices: 1 .text, 2 .dynsym, 3 .dynstr, 4 .dynamic, then the versions.
  e.add({.name = ".text",
         .type = SHT_PROGBITS,
         .flags = SHF_ALLOC | SHF_EXECINSTR,
         .addr = 0x1000,
         .align = 4,
         .data = std::string(64, '\0')});
  e.add({.name = ".dynsym",
         .type = SHT_DYNSYM,
         .flags = SHF_ALLOC,
         .link = 3,
         .info = 1,
         .align = 4,
         .entsize = 16,
         .data = dynsym});
  e.add({.name = ".dynstr", .type = SHT_STRTAB, .flags = SHF_ALLOC, .data = names.bytes});
  e.add({.name = ".dynamic",
         .type = SHT_DYNAMIC,
         .flags = SHF_ALLOC | SHF_WRITE,
         .link = 3,
         .align = 4,
         .entsize = 8,
         .data = spec.dynamic_override.empty() ? dyn : spec.dynamic_override});
  if (!spec.versym.empty()) {
    std::string vs;
    for (uint16_t v : spec.versym) {
      std::string two(2, '\0');
      elftest::put_be16(two, 0, v);
      vs += two;
    }
    e.add({.name = ".gnu.version",
           .type = SHT_GNU_versym,
           .flags = SHF_ALLOC,
           .link = 2,
           .align = 2,
           .entsize = 2,
           .data = vs});
  }
  if (!verdef.empty())
    e.add({.name = ".gnu.version_d",
           .type = SHT_GNU_verdef,
           .flags = SHF_ALLOC,
           .link = 3,
           .info = static_cast<uint32_t>(spec.verdefs.size() + 1),
           .align = 4,
           .data = verdef});
  if (!verneed.empty())
    e.add({.name = ".gnu.version_r",
           .type = SHT_GNU_verneed,
           .flags = SHF_ALLOC,
           .link = 3,
           .info = 1,
           .align = 4,
           .data = verneed});
  return e.bytes();
}

// An ELF link into an elf32-vastro output, with recording callbacks.
struct elf_link {
  testlib::TempDir dir;
  link_test::Recorder rec;
  elftest::message_capture messages;
  orx_file* output = nullptr;
  orx_link_info info{};
  orx_hash_table entries{};
  std::vector<orx_file*> inputs;

  explicit elf_link(bool shared = false) {
    link_test::recorder = &rec;
    ppc_elf_howto_init();
    output = orx_openw(dir.file("out").c_str(), "elf32-vastro");
    EXPECT_NE(output, nullptr);
    EXPECT_TRUE(orx_set_format(output, orx_object));
    info.callbacks = &link_test::recording_callbacks;
    info.shared = shared;
    info.link_hash = output->file_target->link_hash_table_create(output);
    EXPECT_NE(info.link_hash, nullptr);
    entries = info.link_hash->table;
  }
  ~elf_link() {
    for (orx_file* f : inputs) orx_close(f);
    orx_close(output);
    orx_hash_table_free(&entries);
    link_test::recorder = nullptr;
  }
  elf_link_hash_table* table() { return elf_hash_table(&info); }

  // Writes the bytes under `name` and opens them (object or archive).
  orx_file* open(const std::string& name, const std::string& bytes) {
    std::string path = dir.file(name);
    testlib::write_file(path, bytes);
    return open_path(path);
  }
  orx_file* open_path(const std::string& path) {
    orx_file* f = orx_openr(_orx_pool_strdup(output, path.c_str()), "elf32-vastro");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return nullptr;
    inputs.push_back(f);
    if (!orx_check_format(f, orx_object) && !orx_check_format(f, orx_archive)) return nullptr;
    return f;
  }
  bool add(orx_file* f) { return f != nullptr && f->file_target->link_add_symbols(f, &info); }
  bool add(const std::string& name, const std::string& bytes) { return add(open(name, bytes)); }

  elf_link_hash_entry* lookup(const char* name, bool follow = false) {
    return elf_link_hash_lookup(table(), name, false, false, follow);
  }
  // The tags of the dynamic object's .dynamic, in order.
  std::vector<uint32_t> dynamic_tags() {
    std::vector<uint32_t> tags;
    orx_section* s = orx_get_section_by_name(table()->dynobj, ".dynamic");
    if (s == nullptr || s->contents == nullptr) return tags;
    for (orx_vma at = 0; at + 8 <= s->raw_size; at += 8)
      tags.push_back(orx_getb32(s->contents + at));
    return tags;
  }
};

}  // namespace elflink_test
