// Shared by the link tests: small ELF objects and archives written through
// the library, and link callbacks that record what they were told.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/link/link.h"
#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/testlib/testlib.h"

namespace link_test {

// Builds small ELF objects from lists of sections, symbols and relocations, packs them into
// archives, reopens them, and sets up links whose callbacks log what they are told. Relocations
// name symbols by index and symbols name sections by name; write_object resolves both while it
// builds the file. The callbacks reach their log through one global pointer that a Link sets on
// construction and clears on destruction, so only one Link may live at a time and callbacks may
// run only during its life. The writers return void because gtest's ASSERT macros need that, so a
// failed assertion ends the helper but not the calling test.
struct SymbolSpec {
  const char* name;
  const char* section;  // a section of the object, or "*UND*", "*COM*", "*ABS*"
  orx_vma value;
  orx_flags flags;
};

// write_object finds its sections again by name in later passes, so names must be distinct within
// one object.
struct SectionSpec {
  const char* name;
  orx_flags flags;
  std::string bytes;  // the contents; for a section without contents, its size in zeros
};

// The symbol index is not checked: with 3 symbols only 0 to 2 are valid, and 3 would reach the
// null slot that ends the table.
struct RelocSpec {
  const char* section;
  orx_vma address;
  unsigned symbol;  // index into the symbols
  orx_reloc_code code;
  orx_vma addend;
};

inline constexpr orx_flags kText = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_CONTENTS;
inline constexpr orx_flags kData = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS;
// Without SEC_CONTENTS the bytes of a SectionSpec only give the size: 16 zeros make a 16-byte
// section, and nothing is written for it.
inline constexpr orx_flags kBss = SEC_ALLOC;
// Allocated contents that a raw image does not load.
inline constexpr orx_flags kNoLoad = SEC_ALLOC | SEC_CONTENTS;
inline constexpr orx_flags kDebug = SEC_DEBUGGING | SEC_CONTENTS;

// Null means the name is not a standard section, which tells write_object to look among the
// object's own sections.
inline orx_section* standard_section(const std::string& name) {
  if (name == "*UND*") return &orx_und_section;
  if (name == "*COM*") return &orx_com_section;
  if (name == "*ABS*") return &orx_abs_section;
  if (name == "*IND*") return &orx_ind_section;
  return nullptr;
}

// Writes an ELF object with the sections, symbols and relocations given.
inline void write_object(const std::string& path, const std::vector<SectionSpec>& sections,
                         const std::vector<SymbolSpec>& symbols,
                         const std::vector<RelocSpec>& relocs = {}) {
  ppc_elf_howto_init();
  orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(orx_set_format(file, orx_object));
  ASSERT_TRUE(file->file_target->set_arch_mach(file, orx_arch_powerpc, 0));
  for (const auto& s : sections) {
    orx_section* sec = orx_make_section(file, s.name);
    ASSERT_NE(sec, nullptr);
    orx_flags flags = s.flags;
    // SEC_RELOC is worked out from the relocation list, so callers leave it out of the section's
    // flags.
    for (const auto& r : relocs)
      if (std::string(r.section) == s.name) flags |= SEC_RELOC;
    orx_set_section_flags(file, sec, flags);
    orx_set_section_size(file, sec, static_cast<orx_vma>(s.bytes.size()));
    sec->alignment_power = 2;
  }
  // One slot more than there are symbols, zeroed, keeps the table null-terminated; the count given
  // to orx_set_symtab leaves it out. The relocations below point into these slots, so the table
  // must not move before the file is closed.
  auto** table =
      static_cast<orx_symbol**>(orx_zalloc(file, sizeof(orx_symbol*) * (symbols.size() + 1)));
  for (size_t i = 0; i < symbols.size(); ++i) {
    orx_symbol* sym = file->file_target->make_empty_symbol(file);
    sym->name = symbols[i].name;
    sym->section = standard_section(symbols[i].section);
    if (sym->section == nullptr) sym->section = orx_get_section_by_name(file, symbols[i].section);
    ASSERT_NE(sym->section, nullptr) << symbols[i].section;
    sym->value = symbols[i].value;
    sym->flags = symbols[i].flags;
    table[i] = sym;
  }
  ASSERT_TRUE(orx_set_symtab(file, table, static_cast<unsigned>(symbols.size())));
  for (const auto& s : sections) {
    orx_section* sec = orx_get_section_by_name(file, s.name);
    std::vector<orx_reloc*> list;
    for (const auto& r : relocs) {
      if (std::string(r.section) != s.name) continue;
      auto* rel = static_cast<orx_reloc*>(orx_zalloc(file, sizeof(orx_reloc)));
      // A relocation refers to the symbol's slot in the table, not to the symbol itself, so the
      // table has to be filled first.
      rel->symbol_ptr = &table[r.symbol];
      rel->reloc_address = r.address;
      rel->addend = r.addend;
      rel->howto = orx_reloc_type_lookup(file, r.code);
      ASSERT_NE(rel->howto, nullptr);
      list.push_back(rel);
    }
    if (!list.empty()) {
      // The vector dies at the end of each round, so its pointers move to an array allocated on
      // the file, as the relocations themselves are.
      auto** kept = static_cast<orx_reloc**>(orx_zalloc(file, sizeof(orx_reloc*) * list.size()));
      for (size_t i = 0; i < list.size(); ++i) kept[i] = list[i];
      orx_set_reloc(file, sec, kept, static_cast<unsigned>(list.size()));
    }
  }
  // Contents come last, once every section has its size and flags and the symbols and relocations
  // are attached.
  for (const auto& s : sections) {
    if (s.flags & SEC_CONTENTS) {
      ASSERT_TRUE(orx_set_section_contents(file, orx_get_section_by_name(file, s.name),
                                           s.bytes.data(), 0,
                                           static_cast<orx_size_type>(s.bytes.size())));
    }
  }
  ASSERT_TRUE(orx_close(file)) << orx_errmsg(orx_get_error());
}

// The caller closes the handle. Failures are recorded without stopping the test: a file that does
// not open gives null, but one that fails the format check is still returned.
inline orx_file* open_object(const std::string& path) {
  orx_file* file = orx_openr(path.c_str(), "elf32-vastro");
  EXPECT_NE(file, nullptr);
  if (file != nullptr) {
    EXPECT_TRUE(orx_check_format(file, orx_object)) << orx_errmsg(orx_get_error());
  }
  return file;
}

// Writes an archive of the files (in order), with a symbol map unless told not to.
inline void write_archive(const std::string& path, const std::vector<std::string>& members,
                          bool map = true) {
  std::vector<orx_file*> handles;
  for (const auto& m : members) handles.push_back(orx_openr(m.c_str(), "elf32-vastro"));
  // Chains the members in list order; three handles link 0 to 1 and 1 to 2. Writing the bound as i
  // + 1 keeps an empty list from wrapping around below zero.
  for (size_t i = 0; i + 1 < handles.size(); ++i) handles[i]->next_member = handles[i + 1];
  orx_file* arch = orx_openw(path.c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(arch, orx_archive));
  arch->has_symbol_map = map;
  orx_set_archive_head(arch, handles.empty() ? nullptr : handles[0]);
  ASSERT_TRUE(orx_close(arch)) << orx_errmsg(orx_get_error());
  // Members stay open until the archive is closed, because closing it writes it out from their
  // chain.
  for (orx_file* h : handles) orx_close(h);
}

// Every callback appends a line to `log` and answers `answer`.
struct Recorder {
  std::vector<std::string> log;
  // Set to false to make every recorded callback refuse, after it has logged its line.
  bool answer = true;
};
// Null unless a Link is alive; note() uses it without a check.
inline Recorder* recorder = nullptr;

inline std::string file_name(const orx_file* file) {
  return file && file->filename ? file->filename : "-";
}

inline bool note(const std::string& line) {
  recorder->log.push_back(line);
  return recorder->answer;
}

// The initializers are positional, so these lambdas must stay in the order of the fields of
// orx_link_callbacks. They capture nothing, as conversion to plain function pointers requires, and
// so log through the global recorder.
inline const orx_link_callbacks recording_callbacks = {
    [](orx_link_info*, orx_file* member, const char* name) {
      std::string m = file_name(member);
      // Drops the directory, so that logs do not depend on where the test wrote its files:
      // "/tmp/x/m.o" logs as "m.o". Without a slash, rfind gives npos, and npos + 1 is 0, which
      // keeps the whole name.
      return note("add_archive_element " + m.substr(m.rfind('/') + 1) + " " + name);
    },
    [](orx_link_info*, const char* name, orx_file*, orx_section*, orx_vma, orx_file*, orx_section*,
       orx_vma) { return note(std::string("multiple_definition ") + name); },
    [](orx_link_info*, const char* name, orx_file*, orx_link_hash_type otype, orx_vma osize,
       orx_file*, orx_link_hash_type ntype, orx_vma nsize) {
      // Logs the old type and size before the new ones, the types as enum numbers; sizes 4 and
      // then 8 end the two pairs with "/4" and "/8".
      return note(std::string("multiple_common ") + name + " " + std::to_string(otype) + "/" +
                  std::to_string(osize) + " " + std::to_string(ntype) + "/" +
                  std::to_string(nsize));
    },
    [](orx_link_info*, orx_link_hash_entry* entry, orx_reloc_code, orx_file*, orx_section*,
       orx_vma) { return note(std::string("add_to_set ") + entry->root.string); },
    [](orx_link_info*, bool ctor, const char* name, orx_file*, orx_section*, orx_vma) {
      return note(std::string("constructor ") + (ctor ? "ctor " : "dtor ") + name);
    },
    [](orx_link_info*, const char* warning, const char* symbol, orx_file*, orx_section*, orx_vma) {
      // A null warning is spelled out, since appending a null pointer to a std::string is
      // undefined.
      return note(std::string("warning ") + (warning ? warning : "(null)") + " " + symbol);
    },
    [](orx_link_info*, const char* name, orx_file*, orx_section*, orx_vma) {
      return note(std::string("undefined_symbol ") + name);
    },
    [](orx_link_info*, const char* name, const char* reloc, orx_vma, orx_file*, orx_section*,
       orx_vma) { return note(std::string("reloc_overflow ") + name + " " + reloc); },
    [](orx_link_info*, const char* message, orx_file*, orx_section*, orx_vma) {
      return note(std::string("reloc_dangerous ") + message);
    },
    [](orx_link_info*, const char* name, orx_file*, orx_section*, orx_vma) {
      return note(std::string("unattached_reloc ") + name);
    },
    [](orx_link_info*, const char* name, orx_file*, orx_section*, orx_vma) {
      return note(std::string("notice ") + name);
    },
};

// A link: its info, a generic hash table made on `creator`, recorded callbacks.
struct Link {
  Recorder rec;
  orx_link_info info{};
  // The global points into this object, so a Link must stay where it was constructed.
  explicit Link(orx_file* creator) {
    recorder = &rec;
    info.callbacks = &recording_callbacks;
    info.link_hash = _orx_generic_link_hash_table_create(creator);
    if (info.link_hash) entries = info.link_hash->table;
  }
  // The table record lives in the creator's pool, which a test may close
  // first; its entries' pool is freed through a copy of the record.
  ~Link() {
    orx_hash_table_free(&entries);
    recorder = nullptr;
  }
  orx_hash_table entries{};
  // Asks for no new entry to be created, so looking up an unknown name gives null and leaves the
  // table as it was.
  orx_link_hash_entry* lookup(const char* name, bool follow = false) {
    return orx_link_hash_lookup(info.link_hash, name, false, false, follow);
  }
};

}  // namespace link_test
