// PowerPC dynamic linking: the back end's own dynamic sections, PLT slots and
// copies of shared objects' variables, the sizing of the linker-created
// sections, and the final words of the PLT, GOT and dynamic section.
//
// The sizing step runs in every final link that has a dynamic object, which
// is every link with relocations (the small-data sections and ".got" make
// the first such input the dynamic object). So it must give ".got" and the
// small-data sections their contents and drop the empty relocation sections
// even in a static link; everything about .dynamic is gated on the dynamic
// sections having been created. The static Vastro form of the output is
// described at the top of orx/ppc/elf32-ppc.h.
#include <cstring>
#include <initializer_list>

#include "orx/elflink/elflink.h"
#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"

namespace {

// A PLT opens with a 72-byte header. Symbol number n (from 0) then has its 8-byte slot at 72 + 8n,
// while the section grows by 12 bytes per symbol, so the extra 4 bytes of each symbol collect
// behind the slots.
constexpr orx_vma plt_initial_entry_size = 72;
constexpr orx_vma plt_slot_size = 8;
constexpr orx_vma plt_entry_size = 12;
// All ones marks a symbol without a PLT slot or GOT word. 0 can't serve, because it is a valid
// offset.
constexpr orx_vma no_offset = static_cast<orx_vma>(-1);
// Return through the link register and link again. It goes into the first GOT word.
constexpr uint32_t blrl = 0x4E800021;
constexpr char interpreter[] = "/usr/lib/ld.so.1";

// SEC_LINKER_CREATED matters here: the sizing step skips sections without it, so a relocation
// section lacking the flag would get no contents.
constexpr orx_flags linker_rela_flags =
    SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

bool def_regular(const elf_link_hash_entry* h) {
  return (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0;
}

// Valid only once the section has been placed. Without an output section the result is just the
// offset.
orx_vma output_address(const orx_section* s) {
  return s->output_offset + (s->output_section != nullptr ? s->output_section->vma : 0);
}

// Takes a section out of the output's list. The linker's own records of the
// section (its statements, the map) are not reached from here.
void remove_output_section(orx_file* output, orx_section* osec) {
  // Walking the links rather than the nodes lets the head of the list be unlinked like any other
  // member. A section that is not in the list leaves both the list and the count alone, so a
  // second call for the same section does no harm.
  for (orx_section** p = &output->sections; *p != nullptr; p = &(*p)->next) {
    if (*p == osec) {
      *p = osec->next;
      --output->section_count;
      return;
    }
  }
}

// Traversal callback. data must point to a long, and -1 means the symbol is not in the dynamic
// symbol table and must stay so. Returning true keeps the traversal going.
bool adjust_dynindx(elf_link_hash_entry* h, void* data) {
  if (h->dynindx != -1) h->dynindx += *static_cast<long*>(data);
  return true;
}

}  // namespace

// Writes entry number index of a relocation section whose size was fixed earlier. It never grows
// the section: with room for two entries (24 bytes), index 2 needs 36 bytes and is refused with an
// assertion and false.
bool ppc_elf_put_rela(orx_file* output, orx_section* srel, const elf_internal_rela& r,
                      unsigned index) {
  if (srel == nullptr || srel->contents == nullptr ||
      uint64_t{index + 1} * ELF32_RELA_SIZE > srel->raw_size) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  orx_elf32_swap_reloca_out(output, &r, srel->contents + uint64_t{index} * ELF32_RELA_SIZE);
  return true;
}

// Uses reloc_count as the write position, which the sizing step sets back to 0. The count moves
// only after a successful write, so a refused entry leaves no gap.
bool ppc_elf_append_rela(orx_file* output, orx_section* srel, const elf_internal_rela& r) {
  if (!ppc_elf_put_rela(output, srel, r, srel != nullptr ? srel->reloc_count : 0)) return false;
  ++srel->reloc_count;
  return true;
}

bool ppc_elf_create_dynamic_sections(orx_file* dynobj, orx_link_info* info) {
  if (!_orx_elf_create_dynamic_sections(dynobj, info)) return false;
  orx_section* s = orx_make_section(dynobj, ".dynsbss");
  // With SEC_ALLOC alone the section takes up address space but has no bytes in the file, and the
  // sizing step passes over it.
  if (s == nullptr || !orx_set_section_flags(dynobj, s, SEC_ALLOC)) return false;
  // Copies of shared objects' variables are made only for executables, so a shared link needs no
  // section for their relocations.
  if (!info->shared) {
    s = orx_make_section(dynobj, ".rela.sbss");
    if (s == nullptr || !orx_set_section_flags(dynobj, s, linker_rela_flags)) return false;
    s->alignment_power = 2;
  }
  return true;
}

// Decides how the output reaches a symbol that a shared object may supply: through a PLT slot,
// through the definition its weak alias shares, or through a copy in the executable. It only
// reserves space; the matching relocations are written by ppc_elf_finish_dynamic_symbol.
bool ppc_elf_adjust_dynamic_symbol(orx_link_info* info, elf_link_hash_entry* h) {
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  const uint16_t flags = h->elf_link_hash_flags;
  if (dynobj == nullptr ||
      !((flags & ELF_LINK_HASH_NEEDS_PLT) != 0 || h->weakdef != nullptr ||
        ((flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 && (flags & ELF_LINK_HASH_REF_REGULAR) != 0 &&
         (flags & ELF_LINK_HASH_DEF_REGULAR) == 0)))
    orx_assert(__FILE__, __LINE__);
  if (dynobj == nullptr) return true;

  if (h->type == STT_FUNC || (flags & ELF_LINK_HASH_NEEDS_PLT) != 0) {
    // No shared object defines or mentions the function, so an executable can branch to it
    // directly and no slot is reserved.
    if (!info->shared && (flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) == 0) {
      if ((flags & ELF_LINK_HASH_NEEDS_PLT) == 0) orx_assert(__FILE__, __LINE__);
      return true;
    }
    // The slot's relocation names the symbol by its dynamic index, so it must have one before the
    // slot is finished.
    if (h->dynindx == -1 && !_orx_elf_link_record_dynamic_symbol(info, h)) return false;
    orx_section* plt = orx_get_section_by_name(dynobj, ".plt");
    orx_section* relplt = orx_get_section_by_name(dynobj, ".rela.plt");
    if (plt == nullptr || relplt == nullptr) {
      orx_assert(__FILE__, __LINE__);
      return true;
    }
    if (plt->raw_size == 0) linker_section_set_size(plt, plt_initial_entry_size);
    // Slots are counted by the relocations already reserved for them.
    const orx_vma entries = relplt->raw_size / ELF32_RELA_SIZE;
    // With two relocations already reserved, the third symbol gets offset 72 + 8 * 2 = 88. The
    // relocation section must therefore grow once for each slot, or two symbols would share one.
    h->plt_offset = plt_initial_entry_size + plt_slot_size * entries;
    // An executable uses the slot as the address of a function it does not define, so that
    // pointers to the function compare equal in the executable and in the shared objects.
    if (!info->shared && !def_regular(h)) {
      h->root.def_section = plt;
      h->root.def_value = h->plt_offset;
    }
    linker_section_grow(plt, plt_entry_size);
    linker_section_grow(relplt, ELF32_RELA_SIZE);
    return true;
  }

  // A weak alias must name the same storage as its real definition. The section and value are read
  // now, so the alias follows a copied variable only if the real definition was adjusted first.
  if (h->weakdef != nullptr) {
    if (h->weakdef->root.link_type != orx_link_hash_defined &&
        h->weakdef->root.link_type != orx_link_hash_defweak) {
      orx_assert(__FILE__, __LINE__);
      return true;
    }
    h->root.def_section = h->weakdef->root.def_section;
    h->root.def_value = h->weakdef->root.def_value;
    return true;
  }
  // A shared object leaves foreign variables where they are and reaches them through dynamic
  // relocations.
  if (info->shared) return true;

  // Variables up to the small-data limit go to .dynsbss, which SDAREL16 relocations accept as part
  // of the small-data area. ppc_elf_finish_dynamic_symbol repeats this comparison to find the
  // relocation section, so the two must agree.
  const bool big = h->size > static_cast<orx_size_type>(orx_get_gp_size(dynobj));
  orx_section* copy = orx_get_section_by_name(dynobj, big ? ".dynbss" : ".dynsbss");
  orx_section* srel = orx_get_section_by_name(dynobj, big ? ".rela.bss" : ".rela.sbss");
  if (copy == nullptr || srel == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return true;
  }
  // Only a definition in an allocated section has an initial value for the loader to copy. This
  // has to be tested before def_section is redirected to the copy below.
  if (h->root.def_section != nullptr && (h->root.def_section->flags & SEC_ALLOC) != 0) {
    linker_section_grow(srel, ELF32_RELA_SIZE);
    h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_COPY;
  }
  // The alignment is the largest power of two not above the size, capped at 16. A size of 12 gives
  // power 3 (8 bytes), 100 gives power 4, and 0 or 1 gives power 0.
  unsigned power = 0;
  while (power < 4 && (orx_size_type{1} << (power + 1)) <= h->size) ++power;
  const orx_vma align = orx_vma{1} << power;
  // Rounds the end of the section up to the alignment: 13 with an alignment of 8 becomes (13 + 7)
  // & ~7 = 16.
  linker_section_set_size(copy, (copy->raw_size + align - 1) & ~(align - 1));
  if (copy->alignment_power < power) copy->alignment_power = power;
  h->root.def_section = copy;
  // The padded size is the offset of the new copy, so it is taken before the section grows by the
  // variable's size.
  h->root.def_value = copy->raw_size;
  linker_section_grow(copy, static_cast<orx_vma>(h->size));
  return true;
}

// Runs after the symbols have been adjusted, since the sizes tested here are the sums of what was
// reserved for them. It allocates contents, adds the dynamic tags, and in a shared link numbers
// the section symbols.
bool ppc_elf_size_dynamic_sections(orx_file* output, orx_link_info* info) {
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  if (dynobj == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return true;
  }
  if (!table->dynamic_sections_created) {
    // Without a loader-visible dynamic section nobody would read these relocations. Setting their
    // sizes to 0 makes the loop below drop their output sections.
    for (const char* name : {".rela.got", ".rela.sdata", ".rela.sdata2", ".rela.sbss"})
      if (orx_section* s = orx_get_section_by_name(dynobj, name)) linker_section_set_size(s, 0);
  } else if (!info->shared) {
    orx_section* interp = orx_get_section_by_name(dynobj, ".interp");
    if (interp != nullptr) {
      // sizeof counts the terminating NUL, which the path in .interp needs: 17 bytes for 16
      // characters.
      interp->contents = static_cast<uint8_t*>(orx_alloc(dynobj, sizeof interpreter));
      if (interp->contents == nullptr) return false;
      std::memcpy(interp->contents, interpreter, sizeof interpreter);
      linker_section_set_size(interp, sizeof interpreter);
    }
  }

  bool plt = false, relocs = false, textrel = false;
  // Removal below unlinks sections from the output's list, not from this one, so s->next stays
  // valid.
  for (orx_section* s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LINKER_CREATED) == 0) continue;
    bool give_contents = false;
    if (std::strcmp(s->name, ".plt") == 0) {
      if (s->raw_size == 0) {
        if (s->output_section != nullptr) remove_output_section(output, s->output_section);
        continue;
      }
      plt = true;  // its slots stay without contents: the interpreter fills them
    } else if (std::strncmp(s->name, ".rela", 5) == 0) {
      if (s->raw_size == 0) {
        if (s->output_section != nullptr) remove_output_section(output, s->output_section);
        continue;
      }
      relocs = true;
      // Skipping the five characters of ".rela" yields the section being relocated, as in
      // ".rela.text" to ".text". If that section is loaded read-only, the loader has to write to
      // it anyway, which DT_TEXTREL announces.
      orx_section* target = orx_get_section_by_name(output, s->name + 5);
      if (target != nullptr && (target->flags & SEC_ALLOC) != 0 &&
          (target->flags & SEC_READONLY) != 0)
        textrel = true;
      // The count becomes the write position of ppc_elf_append_rela, so entries must start at 0.
      s->reloc_count = 0;
      give_contents = true;
    } else if (std::strcmp(s->name, ".got") == 0 || std::strcmp(s->name, ".sdata") == 0 ||
               std::strcmp(s->name, ".sdata2") == 0) {
      give_contents = true;
    }
    if (give_contents) {
      // The extra byte keeps the request above zero for an empty section. The zero fill makes an
      // entry that is never written read as R_PPC_NONE.
      s->contents = static_cast<uint8_t*>(orx_zalloc(dynobj, s->raw_size + 1));
      if (s->contents == nullptr) return false;
    }
  }

  if (table->dynamic_sections_created) {
    if (!info->shared && !orx_elf32_add_dynamic_entry(info, DT_DEBUG, 0)) return false;
    // The address and size tags go in as 0 because the layout is not final yet;
    // ppc_elf_finish_dynamic_sections overwrites them. DT_PLTREL already has its final value.
    if (plt && (!orx_elf32_add_dynamic_entry(info, DT_PLTGOT, 0) ||
                !orx_elf32_add_dynamic_entry(info, DT_PLTRELSZ, 0) ||
                !orx_elf32_add_dynamic_entry(info, DT_PLTREL, DT_RELA) ||
                !orx_elf32_add_dynamic_entry(info, DT_JMPREL, 0)))
      return false;
    if (relocs && (!orx_elf32_add_dynamic_entry(info, DT_RELA, 0) ||
                   !orx_elf32_add_dynamic_entry(info, DT_RELASZ, 0) ||
                   !orx_elf32_add_dynamic_entry(info, DT_RELAENT, ELF32_RELA_SIZE)))
      return false;
    if (textrel && !orx_elf32_add_dynamic_entry(info, DT_TEXTREL, 0)) return false;
  }

  // Relocations in a shared object may refer to a section instead of a symbol, so each allocated
  // output section not created by the linker gets a local dynamic symbol, numbered from 1.
  if (info->shared) {
    long count = 0;
    for (orx_section* s = output->sections; s != nullptr; s = s->next) {
      elf_section_data* esd = elf_section_data_of(s);
      if ((s->flags & SEC_ALLOC) != 0 && (s->flags & SEC_LINKER_CREATED) == 0)
        esd->dynindx = ++count;
      else
        esd->dynindx = -1;
    }
    // Local symbols must come before global ones in an ELF symbol table, so the existing indices
    // move up by the number of section symbols. With five sections, index 1 becomes 6.
    if (count != 0) {
      elf_link_hash_traverse(table, adjust_dynindx, &count);
      table->dynsymcount += count;
    }
  }
  return true;
}

// Writes the dynamic relocations reserved for one symbol and corrects its entry in the dynamic
// symbol table. A symbol may need a PLT, a GOT and a copy relocation, so the three parts are
// independent.
bool ppc_elf_finish_dynamic_symbol(orx_file* output, orx_link_info* info, elf_link_hash_entry* h,
                                   elf_internal_sym* sym) {
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  if (dynobj == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return true;
  }
  if (h->plt_offset != no_offset) {
    orx_section* plt = orx_get_section_by_name(dynobj, ".plt");
    orx_section* relplt = orx_get_section_by_name(dynobj, ".rela.plt");
    // An offset inside the header would make the unsigned subtraction below wrap and give a huge
    // index.
    if (h->dynindx == -1 || plt == nullptr || relplt == nullptr ||
        h->plt_offset < plt_initial_entry_size) {
      orx_assert(__FILE__, __LINE__);
    } else {
      elf_internal_rela r{};
      r.r_offset = output_address(plt) + h->plt_offset;
      r.r_info = elf32_r_info(static_cast<uint32_t>(h->dynindx), R_PPC_JMP_SLOT);
      // Reverses the slot formula: offset 88 gives (88 - 72) / 8 = 2. Slot and relocation thus
      // keep the same number whatever order the symbols are finished in.
      ppc_elf_put_rela(
          output, relplt, r,
          static_cast<unsigned>((h->plt_offset - plt_initial_entry_size) / plt_slot_size));
      // The symbol is marked undefined so that the loader looks for the real function elsewhere.
      // st_value is left alone.
      if (!def_regular(h)) sym->st_shndx = SHN_UNDEF;
    }
  }

  if (h->got_offset != no_offset) {
    orx_section* got = orx_get_section_by_name(dynobj, ".got");
    orx_section* relgot = orx_get_section_by_name(dynobj, ".rela.got");
    if (got == nullptr || relgot == nullptr) {
      orx_assert(__FILE__, __LINE__);
    } else {
      // The low bit of got_offset is a flag saying the word has been stored, not part of the
      // address.
      const orx_vma entry = h->got_offset & ~orx_vma{1};
      elf_internal_rela r{};
      r.r_offset = output_address(got) + entry;
      // The symbol is bound inside this shared object, so the loader need only add the load
      // address. The addend carries the full link-time address.
      if (info->shared && (info->symbolic || h->dynindx == -1) && def_regular(h)) {
        r.r_info = elf32_r_info(0, R_PPC_RELATIVE);
        orx_section* sec = h->root.def_section;
        r.r_addend =
            static_cast<int32_t>(h->root.def_value + (sec != nullptr ? output_address(sec) : 0));
      } else {
        // The loader looks this symbol up and fills the word, so relocation must not have stored
        // one already; a set low bit means that it did.
        if ((h->got_offset & 1) != 0) orx_assert(__FILE__, __LINE__);
        if (got->contents != nullptr && uint64_t{entry} + 4 <= got->raw_size)
          orx_putb32(0, got->contents + entry);
        r.r_info = elf32_r_info(static_cast<uint32_t>(h->dynindx), R_PPC_GLOB_DAT);
      }
      ppc_elf_append_rela(output, relgot, r);
    }
  }

  if ((h->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_COPY) != 0) {
    orx_section* sec = h->root.def_section;
    orx_section* srel = nullptr;
    // def_section now names the copy's section, so its owner is the file that also holds the copy
    // relocations.
    if (h->dynindx != -1 && sec != nullptr && sec->owner != nullptr)
      srel = orx_get_section_by_name(
          sec->owner, h->size > static_cast<orx_size_type>(orx_get_gp_size(dynobj)) ? ".rela.bss"
                                                                                    : ".rela.sbss");
    if (srel == nullptr) {
      orx_assert(__FILE__, __LINE__);
    } else {
      elf_internal_rela r{};
      // The relocation points at the space reserved in the executable, into which the loader
      // copies the variable's initial value.
      r.r_offset = h->root.def_value + output_address(sec);
      r.r_info = elf32_r_info(static_cast<uint32_t>(h->dynindx), R_PPC_COPY);
      ppc_elf_append_rela(output, srel, r);
    }
  }

  const char* name = h->root.root.string;
  if (std::strcmp(name, "_DYNAMIC") == 0 || std::strcmp(name, "_GLOBAL_OFFSET_TABLE_") == 0 ||
      std::strcmp(name, "_PROCEDURE_LINKAGE_TABLE_") == 0)
    sym->st_shndx = SHN_ABS;
  return true;
}

// Fills in what depends on final addresses, so it must run after layout. The GOT header is written
// in static links too, outside the test for dynamic sections.
bool ppc_elf_finish_dynamic_sections(orx_file* output, orx_link_info* info) {
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  if (dynobj == nullptr) return true;
  orx_section* sdyn = orx_get_section_by_name(dynobj, ".dynamic");

  if (table->dynamic_sections_created) {
    orx_section* plt = orx_get_section_by_name(dynobj, ".plt");
    if (plt == nullptr || sdyn == nullptr || sdyn->contents == nullptr) {
      orx_assert(__FILE__, __LINE__);
    } else {
      orx_section* out_relplt = orx_get_section_by_name(output, ".rela.plt");
      orx_section* out_plt = orx_get_section_by_name(output, ".plt");
      // Each entry is a tag word followed by a value word. Only the three tags that were added
      // with a provisional 0 and concern the PLT are rewritten; the others are passed over.
      for (orx_vma at = 0; at + ELF32_DYN_SIZE <= sdyn->raw_size; at += ELF32_DYN_SIZE) {
        uint8_t* p = sdyn->contents + at;
        const uint32_t tag = elf_get32(dynobj, p);
        uint32_t value;
        // Once the relocations of the output section have been processed, final_size holds its
        // size; until then raw_size does.
        if (tag == DT_PLTRELSZ)
          value = out_relplt == nullptr    ? 0
                  : out_relplt->reloc_done ? out_relplt->final_size
                                           : out_relplt->raw_size;
        else if (tag == DT_PLTGOT)
          value = out_plt != nullptr ? out_plt->vma : 0;
        else if (tag == DT_JMPREL)
          value = out_relplt != nullptr ? out_relplt->vma : 0;
        else
          continue;
        elf_put32(dynobj, value, p + 4);
      }
    }
  }

  orx_section* got = orx_get_section_by_name(dynobj, ".got");
  // The header takes two words, so a smaller .got is left untouched.
  if (got != nullptr && got->contents != nullptr && got->raw_size >= 8) {
    // The GOT base lies 4 bytes into the section. A call to the word before it returns at once
    // with the base in the link register, which is how position-independent code finds the GOT.
    // The base word itself holds the address of .dynamic, or 0 when there is none.
    orx_putb32(blrl, got->contents);
    orx_putb32(sdyn != nullptr ? output_address(sdyn) : 0, got->contents + 4);
    if (got->output_section != nullptr)
      elf_section_data_of(got->output_section)->this_hdr.sh_entsize = 4;
  }

  // Writes the section symbols into the places that the sizing step freed at the front of .dynsym
  // by moving the other symbols up.
  if (info->shared) {
    orx_section* sdynsym = orx_get_section_by_name(dynobj, ".dynsym");
    if (sdynsym == nullptr || sdynsym->contents == nullptr) {
      orx_assert(__FILE__, __LINE__);
      return true;
    }
    long highest = 0;
    for (orx_section* s = output->sections; s != nullptr; s = s->next) {
      const elf_section_data* esd = elf_section_data_of(s);
      // Sections that were given no symbol carry -1.
      if (esd->dynindx <= 0) continue;
      // The section needs its final header index, and its symbol must lie inside .dynsym;
      // otherwise it is skipped with an assertion.
      if (esd->this_idx <= 0 || uint64_t(esd->dynindx + 1) * ELF32_SYM_SIZE > sdynsym->raw_size) {
        orx_assert(__FILE__, __LINE__);
        continue;
      }
      elf_internal_sym sym{};
      sym.st_value = s->vma;
      sym.st_info = elf_st_info(STB_LOCAL, STT_SECTION);
      sym.st_shndx = static_cast<uint16_t>(esd->this_idx);
      orx_elf32_swap_symbol_out(output, &sym,
                                sdynsym->contents + uint64_t(esd->dynindx) * ELF32_SYM_SIZE);
      if (esd->dynindx > highest) highest = esd->dynindx;
    }
    // ELF wants sh_info of a symbol table to be one more than the index of the last local symbol.
    // With section symbols 1 to 5 it is 6, and with none it is 1, for the null symbol.
    if (sdynsym->output_section != nullptr)
      elf_section_data_of(sdynsym->output_section)->this_hdr.sh_info =
          static_cast<uint32_t>(highest + 1);
  }
  return true;
}
