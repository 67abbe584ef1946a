// The small-data sections that the linker makes, and the checks a PowerPC
// input's relocations get while its symbols are added to a link.
//
// The embedded ABI addresses ".sdata" and ".sdata2" from a base register
// that points 0x8000 into each, so that a signed 16-bit offset reaches the
// whole 64 KiB. The linker makes its own ".sdata" and ".sdata2" in the link's
// dynamic object (the first input with relocations) to hold the pointers of
// the SDAI16 relocations and to define _SDA_BASE_ and _SDA2_BASE_; the input
// files' sections of the same names are separate and only share the output.
// The checks also size ".got" and, in a shared link, the dynamic relocation
// sections, before any section is placed. The target as a whole is described
// at the top of orx/ppc/elf32-ppc.h.
#include <cstring>
#include <initializer_list>
#include <string>

#include "orx/elflink/elflink.h"
#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"

namespace {

// Starting flags for the relocation sections made here. The relocation check drops SEC_ALLOC and
// SEC_LOAD again when the section being relocated is not itself loaded.
constexpr orx_flags linker_rela_flags =
    SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

// Template that is copied into a fresh record for each link, so it stays constant. With the base
// symbol 0x8000 into the section, offset -0x8000 reaches byte 0 and offset 0x7fff reaches byte
// 0xffff.
constexpr elf_linker_section sdata_defaults = {".sdata",
                                               ".rela.sdata",
                                               ".sbss",
                                               "_SDA_BASE_",
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               0,
                                               0x8000,
                                               0,
                                               0,
                                               0,
                                               LINKER_SECTION_SDATA,
                                               false,
                                               2,
                                               SEC_ALLOC | SEC_LOAD | SEC_CONTENTS | SEC_IN_MEMORY};
// Differs from the ".sdata" template in its names, its kind and SEC_READONLY. The extra flag also
// matters when a section is looked for to reuse, because every flag listed here must already be
// set on it.
constexpr elf_linker_section sdata2_defaults = {
    ".sdata2",
    ".rela.sdata2",
    ".sbss2",
    "_SDA2_BASE_",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    0x8000,
    0,
    0,
    0,
    LINKER_SECTION_SDATA2,
    false,
    2,
    SEC_ALLOC | SEC_LOAD | SEC_CONTENTS | SEC_IN_MEMORY | SEC_READONLY};

// Finds or makes a relocation section of the dynamic object.
orx_section* rela_section(orx_file* dynobj, const char* name, orx_flags flags) {
  // An existing section is returned with its flags and alignment untouched, so the sections of
  // many inputs can add to one relocation section.
  orx_section* s = orx_get_section_by_name(dynobj, name);
  if (s != nullptr) return s;
  s = orx_make_section(dynobj, name);
  if (s == nullptr || !orx_set_section_flags(dynobj, s, flags)) return nullptr;
  // A power of two, so 4 bytes, which suits the 32-bit words of a relocation entry.
  s->alignment_power = 2;
  return s;
}

// Only reports and records the error. The caller must clear its own result, and can then go on to
// the next relocation so that one run reports them all.
void refuse_in_shared(orx_file* file, const char* reloc_name) {
  (*_orx_error_handler)("%s: relocation %s cannot be used when making a shared object",
                        file->filename, reloc_name);
  orx_set_error(orx_error_bad_value);
}

// Reserves a 4-byte slot at the end of the linker's section and returns the entry describing it,
// already chained in front of `next`. The caller must store the result as the new list head, or
// the slot is lost to later lookups.
elf_linker_section_pointers* new_pointer(orx_file* dynobj, elf_linker_section* lsect,
                                         orx_vma addend, elf_linker_section_pointers* next) {
  auto* p = static_cast<elf_linker_section_pointers*>(
      orx_zalloc(dynobj, sizeof(elf_linker_section_pointers)));
  if (p == nullptr) return nullptr;
  p->next = next;
  // Read before the section grows: with 8 bytes in use the slot gets offset 8 and the size becomes
  // 12.
  p->offset = lsect->section->raw_size;
  p->addend = addend;
  p->which = lsect->which;
  linker_section_grow(lsect->section, 4);
  return p;
}

}  // namespace

// Makes the section and its base symbol once per link and kind; later calls return the record kept
// on the dynamic object. Null means failure, with any message naming `file`, the input being read
// at the time.
elf_linker_section* _orx_elf_create_linker_section(orx_file* file, orx_link_info* info, int which,
                                                   const elf_linker_section* defaults) {
  elf_link_hash_table* table = elf_hash_table(info);
  // The first file to arrive becomes the dynamic object if nothing has chosen one. From here on
  // sections go to `dynobj`, which may be a different file from `file`.
  if (table->dynobj == nullptr) table->dynobj = file;
  orx_file* dynobj = table->dynobj;
  elf_file_data* d = elf_file_part(dynobj);
  if (d->linker_section[which] != nullptr) return d->linker_section[which];

  auto* lsect = static_cast<elf_linker_section*>(orx_zalloc(dynobj, sizeof(elf_linker_section)));
  if (lsect == nullptr) return nullptr;
  *lsect = *defaults;
  d->linker_section[which] = lsect;

  // An input's own ".sdata" is not in memory, so the linker's is a second
  // section of the same name.
  orx_section* s = orx_get_section_by_name(dynobj, lsect->name);
  // A section is reused only if it has every wanted flag; sharing just some of them is not enough.
  if (s != nullptr && (s->flags & lsect->flags) == lsect->flags) {
    // Alignment is only raised, since contents already in the section may depend on the larger
    // value.
    if (s->alignment_power < lsect->alignment) s->alignment_power = lsect->alignment;
  } else {
    s = orx_make_section_anyway(dynobj, lsect->name);
    if (s == nullptr || !orx_set_section_flags(dynobj, s, lsect->flags | SEC_LINKER_CREATED))
      return nullptr;
    s->alignment_power = lsect->alignment;
  }
  lsect->section = s;
  // Rounds the size up so that whatever is added next starts aligned. With alignment power 2,
  // align is 4 and a size of 10 becomes (10 + 3) & ~3 = 12; a new section stays at 0.
  const orx_vma align = orx_vma{1} << s->alignment_power;
  linker_section_set_size(s, (s->raw_size + align - 1) & ~(align - 1));

  // A hole is space set aside at the current end of the section. The base symbol is later moved by
  // hole_offset, so the hole has to be placed before the symbol is defined.
  if (lsect->hole_size != 0) {
    lsect->hole_offset = s->raw_size;
    linker_section_grow(s, lsect->hole_size);
    if (lsect->hole_offset > lsect->max_hole_offset) {
      (*_orx_error_handler)("%s: Section %s is already to large to put hole of %ld bytes in",
                            file->filename, lsect->name, static_cast<long>(lsect->hole_size));
      orx_set_error(orx_error_bad_value);
      return nullptr;
    }
  }

  // The lookup does not create an entry, so null simply means that no input has mentioned the
  // symbol yet.
  elf_link_hash_entry* h = elf_link_hash_lookup(table, lsect->sym_name, false, false, false);
  // Only a symbol that is absent, new or undefined gets the linker's definition. One that an input
  // has already defined keeps its value.
  if (h == nullptr || h->root.link_type == orx_link_hash_undefined ||
      h->root.link_type == orx_link_hash_new) {
    orx_link_hash_entry* bh = h != nullptr ? &h->root : nullptr;
    // The value is relative to the section. With sym_offset 0x8000 and no hole it is 0x8000 even
    // while the section holds a few bytes, so the symbol may lie past the section's end.
    if (!_orx_generic_link_add_one_symbol(info, dynobj, lsect->sym_name, SYM_GLOBAL, s,
                                          lsect->sym_offset + lsect->hole_offset, nullptr, false,
                                          elf_description(dynobj)->collect, &bh))
      return nullptr;
    // When there was no entry before, the call above hands the new one back through bh. The cast
    // depends on `root` being the first member of elf_link_hash_entry.
    h = reinterpret_cast<elf_link_hash_entry*>(bh);
    // The symbol was added through the generic routine, so its ELF marks are set by hand: defined
    // by a regular object, and not by a non-ELF one.
    h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_NON_ELF);
    h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  }
  h->type = STT_OBJECT;
  lsect->sym_hash = h;
  if (info->shared && !_orx_elf_link_record_dynamic_symbol(info, h)) return nullptr;
  return lsect;
}

// Picks the template for a section kind. An unknown kind is an error and gives null, so callers
// must test the result.
elf_linker_section* ppc_elf_create_linker_section(orx_file* file, orx_link_info* info, int which) {
  switch (which) {
    case LINKER_SECTION_SDATA:
      return _orx_elf_create_linker_section(file, info, which, &sdata_defaults);
    case LINKER_SECTION_SDATA2:
      return _orx_elf_create_linker_section(file, info, which, &sdata2_defaults);
    default:
      (*_orx_error_handler)("%s: Unknown special linker type %d", file->filename, which);
      orx_set_error(orx_error_bad_value);
      return nullptr;
  }
}

// Gives each combination of symbol, addend and section kind one pointer slot. Two relocations
// against the same symbol with addend 0 share a slot, while a third with addend 4 gets its own. A
// global symbol keeps its list on the hash entry; a local one, passed as a null h, keeps it in an
// array of its file.
bool orx_elf32_create_pointer_linker_section(orx_file* file, orx_link_info* info,
                                             elf_linker_section* lsect, elf_link_hash_entry* h,
                                             const elf_internal_rela* rel) {
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  const orx_vma addend = static_cast<orx_vma>(rel->r_addend);
  if (h != nullptr) {
    // This test must come before any growth, or a repeated reference would reserve space that no
    // pointer uses.
    if (_orx_elf_find_pointer_linker_section(h->linker_section_pointer, addend, lsect->which))
      return true;
    // An index of -1 means the symbol is not yet in the dynamic symbol table.
    if (h->dynindx == -1 && !_orx_elf_link_record_dynamic_symbol(info, h)) return false;
    if (lsect->rel_section != nullptr) linker_section_grow(lsect->rel_section, ELF32_RELA_SIZE);
    elf_linker_section_pointers* p = new_pointer(dynobj, lsect, addend, h->linker_section_pointer);
    if (p == nullptr) return false;
    h->linker_section_pointer = p;
    return true;
  }
  elf_file_data* d = elf_file_part(file);
  const uint32_t symndx = elf32_r_sym(rel->r_info);
  // The array below has one entry for each local symbol, that is for indexes under sh_info, so a
  // larger index without a hash entry would run past its end.
  if (symndx >= d->symtab_hdr.sh_info) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  if (d->linker_section_pointers == nullptr) {
    // Made at the file's first local pointer. The zeroed memory makes every list start out empty.
    d->linker_section_pointers = static_cast<elf_linker_section_pointers**>(
        orx_zalloc(file, sizeof(elf_linker_section_pointers*) * d->symtab_hdr.sh_info));
    if (d->linker_section_pointers == nullptr) return false;
  }
  // A reference into the array, so that assigning `list` at the end updates the stored head.
  elf_linker_section_pointers*& list = d->linker_section_pointers[symndx];
  if (_orx_elf_find_pointer_linker_section(list, addend, lsect->which)) return true;
  // The address of a local symbol is final in a static link, but in a shared object it moves with
  // the load address, so the pointer needs a dynamic relocation.
  if (info->shared) {
    if (lsect->rel_section == nullptr) {
      orx_assert(__FILE__, __LINE__);
      return false;
    }
    linker_section_grow(lsect->rel_section, ELF32_RELA_SIZE);
  }
  elf_linker_section_pointers* p = new_pointer(dynobj, lsect, addend, list);
  if (p == nullptr) return false;
  list = p;
  return true;
}

// Goes once through the relocations of one input section and reserves space without writing
// contents. Faulty input clears `ret` and the loop goes on, so that further errors show up; a
// failure to allocate or to make a needed section returns false at once.
bool ppc_elf_check_relocs(orx_file* file, orx_link_info* info, orx_section* sec,
                          const elf_internal_rela* relocs) {
  // A relocatable link keeps its relocations for a later link, so nothing is reserved yet.
  if (info->relocatable) return true;
  if (ppc_elf_howto_table[1] == nullptr) ppc_elf_howto_init();
  bool ret = true;
  // Both sections are asked for whether or not this input uses small data, which gets the base
  // symbols defined. The first call may also choose the dynamic object, so table->dynobj must be
  // read after it.
  elf_linker_section* sdata = ppc_elf_create_linker_section(file, info, LINKER_SECTION_SDATA);
  elf_linker_section* sdata2 = ppc_elf_create_linker_section(file, info, LINKER_SECTION_SDATA2);
  if (sdata == nullptr || sdata2 == nullptr) ret = false;
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  if (dynobj == nullptr || !_orx_elf_create_got_section(dynobj, info)) return false;
  orx_section* got = orx_get_section_by_name(dynobj, ".got");

  elf_file_data* d = elf_file_part(file);
  // In an ELF symbol table the locals come first and sh_info is the index of the first symbol that
  // is not local.
  const uint32_t nlocal = d->symtab_hdr.sh_info;
  const uint64_t nsyms = d->symtab_hdr.sh_size / ELF32_SYM_SIZE;
  orx_section* srelgot = nullptr;
  orx_section* sreloc = nullptr;

  for (unsigned i = 0; i < sec->reloc_count; ++i) {
    const elf_internal_rela* rel = &relocs[i];
    const unsigned type = elf32_r_type(rel->r_info);
    const uint32_t symndx = elf32_r_sym(rel->r_info);
    elf_link_hash_entry* h = nullptr;
    if (symndx >= nlocal) {
      if (symndx >= nsyms || d->sym_hashes == nullptr) {
        (*_orx_error_handler)("%s: bad symbol index %lu in relocation %u", file->filename,
                              static_cast<unsigned long>(symndx), i);
        orx_set_error(orx_error_bad_value);
        ret = false;
        continue;
      }
      // The hash array covers only the symbols after the locals: with 10 locals, symbol 12 is
      // entry 2.
      h = d->sym_hashes[symndx - nlocal];
    }
    auto need_srelgot = [&]() {
      if (srelgot == nullptr) srelgot = rela_section(dynobj, ".rela.got", linker_rela_flags);
      return srelgot != nullptr;
    };

    switch (type) {
      case R_PPC_REL24:
      case R_PPC_REL14:
      case R_PPC_REL14_BRTAKEN:
      case R_PPC_REL14_BRNTAKEN:
      case R_PPC_REL32:
        // The distance to a symbol in the same output does not change when the output is loaded,
        // so no dynamic relocation is counted. Other globals go on to the shared-link case below.
        if (h == nullptr || h == table->hgot) break;
        goto other;

      case R_PPC_GOT16:
      case R_PPC_GOT16_LO:
      case R_PPC_GOT16_HI:
      case R_PPC_GOT16_HA:
        // Only a local symbol in a static link can do without a dynamic relocation, because its
        // GOT word is known at link time.
        if ((info->shared || h != nullptr) && !need_srelgot()) return false;
        if (h != nullptr) {
          // An offset of -1 means no GOT word yet. Later references to the symbol stop here and
          // share the first one's word.
          if (h->got_offset != static_cast<orx_vma>(-1)) break;
          // Taken before the growth: with 16 bytes in ".got" the symbol gets offset 16 and the
          // size becomes 20.
          h->got_offset = got->raw_size;
          if (h->dynindx == -1 && !_orx_elf_link_record_dynamic_symbol(info, h)) return false;
          linker_section_grow(srelgot, ELF32_RELA_SIZE);
          linker_section_grow(got, 4);
        } else {
          if (d->local_got_offsets == nullptr) {
            d->local_got_offsets =
                static_cast<orx_vma*>(orx_alloc(file, sizeof(orx_vma) * (nlocal + 1)));
            if (d->local_got_offsets == nullptr) return false;
            // Offset 0 is a valid GOT position, so unused entries need -1 and zeroed memory would
            // not do.
            for (uint32_t k = 0; k < nlocal; ++k)
              d->local_got_offsets[k] = static_cast<orx_vma>(-1);
          }
          if (d->local_got_offsets[symndx] != static_cast<orx_vma>(-1)) break;
          d->local_got_offsets[symndx] = got->raw_size;
          linker_section_grow(got, 4);
          if (info->shared) linker_section_grow(srelgot, ELF32_RELA_SIZE);
        }
        break;

      case R_PPC_LOCAL24PC:
      case R_PPC_SECTOFF:
      case R_PPC_SECTOFF_LO:
      case R_PPC_SECTOFF_HI:
      case R_PPC_SECTOFF_HA: break;

      case R_PPC_PLTREL24:
      case R_PPC_PLT32:
      case R_PPC_PLT16_LO:
      case R_PPC_PLT16_HI:
      case R_PPC_PLT16_HA:
        // The loader binds a PLT entry through a dynamic symbol, which a local symbol does not
        // have, so the input is refused.
        if (h == nullptr) {
          orx_set_error(orx_error_bad_value);
          ret = false;
          break;
        }
        if (h->dynindx == -1 && !_orx_elf_link_record_dynamic_symbol(info, h)) return false;
        // Only marks the symbol; no PLT space is reserved in this pass.
        h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
        break;

      case R_PPC_SDAREL16:
      case R_PPC_EMB_SDA2REL:
      case R_PPC_EMB_SDA21:
        if (info->shared) {
          refuse_in_shared(file, ppc_elf_howto_table[type]->name);
          ret = false;
        }
        break;

      case R_PPC_EMB_SDAI16:
      case R_PPC_EMB_SDA2I16: {
        const bool first = type == R_PPC_EMB_SDAI16;
        if (info->shared) {
          refuse_in_shared(file, first ? "R_PPC_EMB_SDAI16" : "R_PPC_EMB_SDA2I16");
          ret = false;
          break;
        }
        if (h != nullptr && !need_srelgot()) return false;
        elf_linker_section* lsect = first ? sdata : sdata2;
        // The section is null if it could not be made above; `ret` is already false then.
        if (lsect == nullptr || !orx_elf32_create_pointer_linker_section(file, info, lsect, h, rel))
          ret = false;
        break;
      }

      default:
      other:
        // A static link resolves these relocations itself. In a shared link each one adds an
        // entry, with no sharing between equal references as there is for the GOT.
        if (!info->shared) break;
        if (sreloc == nullptr) {
          const std::string name = std::string(".rela") + sec->name;
          // The name in the file's own relocation header is compared with the one built from the
          // section name, such as ".rela.data" for ".data". The built name is the one used.
          const elf_section_data* esd = elf_section_data_of(sec);
          const char* hdr_name = esd != nullptr
                                     ? orx_elf_string_from_elf_section(
                                           file, d->elf_header.e_shstrndx, esd->rel_hdr.sh_name)
                                     : nullptr;
          if (hdr_name == nullptr) {
            ret = false;
            break;
          }
          if (name != hdr_name) orx_assert(__FILE__, __LINE__);
          orx_flags flags = linker_rela_flags;
          // Relocations for a section that is not loaded, such as debugging data, need not be
          // loaded either.
          if ((sec->flags & SEC_ALLOC) == 0) flags &= ~(SEC_ALLOC | SEC_LOAD);
          sreloc = rela_section(dynobj, name.c_str(), flags);
          if (sreloc == nullptr) return false;
        }
        linker_section_grow(sreloc, ELF32_RELA_SIZE);
        break;
    }
  }
  return ret;
}
