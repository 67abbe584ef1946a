// Writes small PowerPC ELF objects through the object-file library, for the
// test tools (mkobj, mkdump) and the unit tests: sections, symbols, the symbol
// table, relocations and contents, and a stabs table of one unit.
//
// The first failure is kept in `error` ("what: library message") and `ok`
// turns false; a writer given a failure hook calls it instead, for tools that
// stop at once. Header only, so that the tools need no test framework.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"

namespace testlib {

inline void append_be32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (24 - 8 * i)));
}

inline std::string be32_words(std::initializer_list<uint32_t> list) {
  std::string out;
  for (uint32_t w : list) append_be32(out, w);
  return out;
}

class object_writer {
 public:
  using failure_hook = void (*)(const std::string& error);

  orx_file* file = nullptr;
  bool ok = true;
  std::string error;

  // Opens path for writing as a PowerPC object of the Vastro target.
  explicit object_writer(const char* path, failure_hook hook = nullptr) : hook_(hook) {
    ppc_elf_howto_init();
    file = orx_openw(path, "elf32-vastro");
    if (file == nullptr) {
      fail(path);
      return;
    }
    if (!orx_set_format(file, orx_object)) {
      fail("format");
    } else if (!file->file_target->set_arch_mach(file, orx_arch_powerpc, 0)) {
      fail("arch");
    }
  }

  // Records the failure of `what` with the library's message; returns false.
  bool fail(const std::string& what) {
    if (ok) error = what + ": " + orx_errmsg(orx_get_error());
    ok = false;
    if (hook_ != nullptr) hook_(error);
    return false;
  }

  orx_section* section(const char* name, orx_flags flags, orx_vma size, orx_vma vma = 0,
                       unsigned align = 2) {
    orx_section* s = orx_make_section(file, name);
    if (s == nullptr || !orx_set_section_flags(file, s, flags) ||
        !orx_set_section_size(file, s, size)) {
      fail(name);
      return s;
    }
    s->vma = s->lma = vma;
    s->alignment_power = align;
    return s;
  }

  // A symbol of the table set by set_symtab, in the order made.
  orx_symbol* symbol(const char* name, orx_section* sec, orx_vma value, orx_flags flags,
                     orx_vma size = 0) {
    orx_symbol* sym = file->file_target->make_empty_symbol(file);
    if (sym == nullptr) {
      fail("symbol");
      return nullptr;
    }
    sym->name = name;
    sym->section = sec;
    sym->value = value;
    sym->flags = flags;
    reinterpret_cast<elf_symbol*>(sym)->internal_elf_sym.st_size = size;
    syms_.push_back(sym);
    return sym;
  }

  // The symbol table lives as long as the handle; returns its slots.
  orx_symbol** set_symtab() {
    table_ = static_cast<orx_symbol**>(orx_zalloc(file, sizeof(orx_symbol*) * (syms_.size() + 1)));
    for (size_t i = 0; i < syms_.size(); ++i) table_[i] = syms_[i];
    if (!orx_set_symtab(file, table_, static_cast<unsigned>(syms_.size()))) fail("symtab");
    return table_;
  }

  // After set_symtab: the table slot of a symbol, for relocations to name.
  orx_symbol** slot(const orx_symbol* sym) const {
    for (size_t i = 0; i < syms_.size(); ++i)
      if (table_[i] == sym) return &table_[i];
    return nullptr;
  }

  // One relocation in the handle's pool.
  orx_reloc* reloc(orx_symbol** slot, orx_vma at, int type, orx_vma addend = 0) {
    auto* r = static_cast<orx_reloc*>(orx_zalloc(file, sizeof(orx_reloc)));
    r->symbol_ptr = slot;
    r->reloc_address = at;
    r->addend = addend;
    r->howto = ppc_elf_howto_table[type];
    return r;
  }

  struct reloc_spec {
    orx_symbol** slot;
    orx_vma at;
    int type;
    orx_vma addend;
  };

  // The relocations of one section; it gets SEC_RELOC.
  void relocs(orx_section* sec, std::initializer_list<reloc_spec> list) {
    auto** rel = static_cast<orx_reloc**>(orx_zalloc(file, sizeof(orx_reloc*) * list.size()));
    unsigned n = 0;
    for (const reloc_spec& r : list) rel[n++] = reloc(r.slot, r.at, r.type, r.addend);
    orx_set_section_flags(file, sec, sec->flags | SEC_RELOC);
    orx_set_reloc(file, sec, rel, n);
  }

  bool contents(orx_section* sec, const void* bytes, size_t size) {
    if (!orx_set_section_contents(file, sec, bytes, 0, static_cast<orx_size_type>(size)))
      return fail(sec->name);
    return true;
  }
  bool contents(orx_section* sec, const std::string& bytes) {
    return contents(sec, bytes.data(), bytes.size());
  }

  bool close() {
    if (!orx_close(file)) return fail("close");
    return ok;
  }

 private:
  failure_hook hook_;
  std::vector<orx_symbol*> syms_;
  orx_symbol** table_ = nullptr;
};

// A stabs table of one compilation unit; strings are added as entries are.
struct stabs_builder {
  std::string entries;
  std::string strings{std::string(1, '\0')};
  unsigned count = 1;  // the unit's header entry

  // An entry whose string is str, or, for a null str, the string index strx.
  void add(const char* str, uint8_t type, uint16_t desc, uint32_t value, uint32_t strx = 0) {
    if (str != nullptr) {
      strx = static_cast<uint32_t>(strings.size());
      strings += str;
      strings.push_back('\0');
    }
    append_be32(entries, strx);
    entries.push_back(static_cast<char>(type));
    entries.push_back('\0');
    entries.push_back(static_cast<char>(desc >> 8));
    entries.push_back(static_cast<char>(desc));
    append_be32(entries, value);
    ++count;
  }

  std::string table() const {
    std::string out;
    append_be32(out, 1);  // the unit's name: the first string after the NUL
    out.push_back('\0');
    out.push_back('\0');
    out.push_back(static_cast<char>(count >> 8));
    out.push_back(static_cast<char>(count));
    append_be32(out, static_cast<uint32_t>(strings.size()));
    return out + entries;
  }
};

constexpr uint8_t N_FUN = 0x24, N_SLINE = 0x44, N_SO = 0x64, N_LSYM = 0x80, N_SOL = 0x84;

}  // namespace testlib
