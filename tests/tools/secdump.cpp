// Prints the sections of an object as the object-file library reads them, for
// the end-to-end cases of the stripper: one line a section (name, size, vma,
// lma, alignment power, flags, the first bytes of its contents), then one line
// a relocation (address, kind, symbol, addend).
//
//   secdump FILE
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orx/orx.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: secdump FILE\n");
    return 2;
  }
  orx_init();
  orx_file* file = orx_openr(argv[1], nullptr);
  if (file == nullptr || !orx_check_format(file, orx_object)) {
    std::fprintf(stderr, "secdump: %s: %s\n", argv[1], orx_errmsg(orx_get_error()));
    return 1;
  }
  long symsize = file->file_target->get_symtab_upper_bound(file);
  std::vector<orx_symbol*> syms(symsize > 0 ? static_cast<size_t>(symsize) / sizeof(orx_symbol*) + 1
                                            : 1);
  if (symsize > 0 && file->file_target->get_symtab(file, syms.data()) < 0) syms.assign(1, nullptr);
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    std::printf("%-10s size %04x vma %08x lma %08x align %u flags %05x", s->name, s->raw_size,
                s->vma, s->lma, s->alignment_power, s->flags);
    if ((s->flags & SEC_CONTENTS) != 0 && s->raw_size != 0) {
      uint8_t bytes[8];
      orx_size_type n = s->raw_size < sizeof bytes ? s->raw_size : sizeof bytes;
      if (orx_get_section_contents(file, s, bytes, 0, n)) {
        std::printf(" :");
        for (orx_size_type i = 0; i < n; ++i) std::printf(" %02x", bytes[i]);
      }
    }
    std::printf("\n");
    long relsize = orx_get_reloc_upper_bound(file, s);
    if (relsize <= 0) continue;
    std::vector<orx_reloc*> relocs(static_cast<size_t>(relsize) / sizeof(orx_reloc*) + 1);
    long count = orx_canonicalize_reloc(file, s, relocs.data(), syms.data());
    for (long i = 0; i < count; ++i) {
      const orx_reloc* r = relocs[static_cast<size_t>(i)];
      const orx_symbol* sym = r->symbol_ptr != nullptr ? *r->symbol_ptr : nullptr;
      std::printf("  reloc %08x %s %s+0x%x\n", r->reloc_address,
                  r->howto != nullptr ? r->howto->name : "?",
                  sym != nullptr && sym->name != nullptr ? sym->name : "?", r->addend);
    }
  }
  orx_close(file);
  return 0;
}
