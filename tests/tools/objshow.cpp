// Prints an object file as the assembler's end-to-end cases check it, read
// back through the object-file library:
//
//   objshow FILE
//
// (section symbols have no name of their own in ELF and show an empty one)
// One line per section (name, size, alignment power, ELF type and flags, the
// library's flags), followed by its
// contents in hex, 16 bytes to a line; then every symbol (name, value, size,
// binding, type, section); then every relocation (section, offset, type,
// symbol, addend). Exit status 2 when the file cannot be read as an object.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"

namespace {

[[noreturn]] void fail(const char* file, const char* what) {
  std::fprintf(stderr, "objshow: %s: %s: %s\n", file, what, orx_errmsg(orx_get_error()));
  std::exit(2);
}

std::string flag_names(orx_flags flags) {
  static constexpr struct {
    orx_flags bit;
    const char* name;
    // clang-format off
  } names[] = {
      {SEC_ALLOC, "ALLOC"},       {SEC_LOAD, "LOAD"},         {SEC_RELOC, "RELOC"},
      {SEC_READONLY, "READONLY"}, {SEC_CODE, "CODE"},         {SEC_DATA, "DATA"},
      {SEC_CONTENTS, "CONTENTS"}, {SEC_DEBUGGING, "DEBUGGING"}, {SEC_EXCLUDE, "EXCLUDE"},
      {SEC_SORT_ENTRIES, "SORT_ENTRIES"},
  };
  // clang-format on
  std::string out;
  for (const auto& n : names) {
    if ((flags & n.bit) == 0) continue;
    if (!out.empty()) out += ',';
    out += n.name;
  }
  return out.empty() ? "NONE" : out;
}

const char* binding_name(uint8_t info) {
  switch (info >> 4) {
    case STB_LOCAL: return "local";
    case STB_GLOBAL: return "global";
    case STB_WEAK: return "weak";
    default: return "?";
  }
}

const char* type_name(uint8_t info) {
  switch (info & 0xf) {
    case STT_NOTYPE: return "notype";
    case STT_OBJECT: return "object";
    case STT_FUNC: return "func";
    case STT_SECTION: return "section";
    case STT_FILE: return "file";
    default: return "?";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: objshow FILE\n");
    return 2;
  }
  const char* path = argv[1];
  orx_init();
  orx_file* file = orx_openr(path, nullptr);
  if (file == nullptr) fail(path, "open");
  if (!orx_check_format(file, orx_object)) fail(path, "not an object");

  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    const elf_section_data* e = elf_section_data_of(s);
    std::printf("section %s size %u align %u type %#x shflags %#x flags %s\n", s->name, s->raw_size,
                s->alignment_power, e != nullptr ? e->this_hdr.sh_type : 0u,
                e != nullptr ? e->this_hdr.sh_flags : 0u, flag_names(s->flags).c_str());
    if ((s->flags & SEC_CONTENTS) == 0 || s->raw_size == 0) continue;
    std::vector<uint8_t> bytes(s->raw_size);
    if (!orx_get_section_contents(file, s, bytes.data(), 0, s->raw_size)) fail(path, "contents");
    for (size_t i = 0; i < bytes.size(); i += 16) {
      std::printf("  %04zx:", i);
      for (size_t j = i; j < i + 16 && j < bytes.size(); ++j)
        std::printf("%s%02x", (j - i) % 4 == 0 ? " " : "", bytes[j]);
      std::printf("\n");
    }
  }

  const long bound = file->file_target->get_symtab_upper_bound(file);
  if (bound < 0) fail(path, "symbols");
  std::vector<orx_symbol*> symbols(static_cast<size_t>(bound) / sizeof(orx_symbol*) + 1);
  const long count = file->file_target->get_symtab(file, symbols.data());
  if (count < 0) fail(path, "symbols");
  for (long i = 0; i < count; ++i) {
    orx_symbol* sym = symbols[static_cast<size_t>(i)];
    const elf_symbol* e = elf_symbol_of(sym);
    const uint8_t info = e != nullptr ? e->internal_elf_sym.st_info : 0;
    const uint32_t size = e != nullptr ? e->internal_elf_sym.st_size : 0;
    std::printf("symbol %s value %08x size %u %s %s %s", sym->name, sym->value, size,
                binding_name(info), type_name(info), sym->section->name);
    // A common symbol's alignment is kept in the ELF value field.
    if ((sym->section->flags & SEC_COMMON_STORAGE) != 0 && e != nullptr)
      std::printf(" align %u", e->internal_elf_sym.st_value);
    std::printf("\n");
  }

  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    const long rbound = orx_get_reloc_upper_bound(file, s);
    if (rbound <= 0) continue;
    std::vector<orx_reloc*> relocs(static_cast<size_t>(rbound) / sizeof(orx_reloc*) + 1);
    const long n = orx_canonicalize_reloc(file, s, relocs.data(), symbols.data());
    if (n < 0) fail(path, "relocations");
    for (long i = 0; i < n; ++i) {
      const orx_reloc* r = relocs[static_cast<size_t>(i)];
      const char* target =
          r->symbol_ptr != nullptr && *r->symbol_ptr != nullptr ? (*r->symbol_ptr)->name : "?";
      std::printf("reloc %s %08x %s %s %+d\n", s->name, r->reloc_address,
                  r->howto != nullptr ? r->howto->name : "?", target,
                  static_cast<int32_t>(r->addend));
    }
  }
  orx_close(file);
  return 0;
}
