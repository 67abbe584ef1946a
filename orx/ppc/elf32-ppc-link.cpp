// Relocation of one input section in a PowerPC final link.
//
// Each relocation is resolved to a value S (the target's offset in its output
// section plus that section's address, which is 0 in a Vastro output) and then
// either applied to the contents or, for the absolute kinds, handed on to the
// loader as a section-relative RELA entry in the output section's relocation
// buffer. Relocations come from the input file: the symbol index, the offset
// and the width of the field are checked against the file and the section
// before anything is read or written.
#include <algorithm>
#include <cstring>

#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"
#include "orx/elflink/elflink.h"

namespace {

constexpr orx_vma no_offset = static_cast<orx_vma>(-1);

bool def_regular(const elf_link_hash_entry* h) {
  return (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0;
}

bool name_is(const orx_section* sec, const char* name) {
  return sec != nullptr && sec->name != nullptr && std::strcmp(sec->name, name) == 0;
}

bool name_starts(const orx_section* sec, const char* prefix) {
  return sec != nullptr && sec->name != nullptr &&
         std::strncmp(sec->name, prefix, std::strlen(prefix)) == 0;
}

orx_vma output_vma(const orx_section* sec) {
  return sec != nullptr && sec->output_section != nullptr ? sec->output_section->vma : 0;
}

// @ha carries bit 15 of the low half into the high half.
orx_vma ha_adjust(orx_vma value_plus_addend) {
  return (value_plus_addend & 0x8000) != 0 ? 0x10000 : 0;
}

void wrong_section(orx_file* input, const char* sym_name, const orx_howto* howto,
                   const char* sec_name) {
  (*_orx_error_handler)("%s: The target (%s) of a %s relocation is in the wrong section (%s)",
                        input->filename, sym_name, howto->name,
                        sec_name != nullptr ? sec_name : "*UND*");
  orx_set_error(orx_error_bad_value);
}

// The value of a base symbol (_SDA_BASE_, _SDA2_BASE_) of the dynamic object,
// with its section's output offset when `with_offset`, and its output vma.
bool base_value(orx_link_info* info, int kind, bool with_offset, orx_vma* out) {
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  elf_linker_section* ls = dynobj != nullptr ? elf_tdata(dynobj)->linker_section[kind] : nullptr;
  if (ls == nullptr || ls->sym_hash == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  const orx_link_hash_entry* h = &ls->sym_hash->root;
  orx_vma v = 0;
  if (h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak) {
    v = h->def_value;
    if (h->def_section != nullptr) {
      if (with_offset) v += h->def_section->output_offset;
      v += output_vma(h->def_section);
    }
  }
  *out = v;
  return true;
}

// The relocation target once resolved.
struct target {
  orx_vma value = 0;              // S
  orx_section* sec = nullptr;     // null for undefined targets
  const char* name = "<local symbol>";
  elf_link_hash_entry* h = nullptr;  // null for local symbols
  const elf_internal_sym* sym = nullptr;
};

struct relocation_run {
  orx_file* output;
  orx_link_info* info;
  orx_file* input;
  orx_section* input_section;
  uint8_t* contents;
  const orx_section* out_sdata;
  const orx_section* out_sbss;
};

bool in_small_data(const relocation_run& run, const orx_section* out) {
  return out != nullptr && (out == run.out_sdata || out == run.out_sbss);
}

// Hands the relocation on to the loader: r_offset in the output section,
// the target's output section as the symbol, its offset there + A as addend.
bool write_out(const relocation_run& run, orx_vma offset, const target& t, unsigned type,
               orx_vma addend) {
  orx_section* osec = run.input_section->output_section;
  const orx_section* tsec = t.sec->output_section;
  elf_section_data* esd = osec != nullptr ? elf_section_data_of(osec) : nullptr;
  if (esd == nullptr || tsec == nullptr || esd->rel_hdr.contents == nullptr ||
      osec->reloc_count >= esd->rel_hdr.sh_size / ELF32_RELA_SIZE) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  elf_internal_rela out{};
  out.r_offset = offset + run.input_section->output_offset;
  out.r_info = elf32_r_info(static_cast<uint32_t>(tsec->target_index), type);
  out.r_addend = static_cast<int32_t>(t.value - tsec->vma + addend);
  orx_elf32_swap_reloca_out(run.output, &out,
                            esd->rel_hdr.contents + osec->reloc_count * ELF32_RELA_SIZE);
  ++osec->reloc_count;
  return true;
}

bool fits_word(const relocation_run& run, orx_vma offset) {
  return uint64_t{offset} + 4 <= run.input_section->raw_size;
}

// Sets or clears the branch-prediction bit of the instruction at offset.
void set_y_bit(const relocation_run& run, orx_vma offset, bool set) {
  uint8_t* p = run.contents + offset;
  uint32_t insn = orx_getb32(p);
  insn = set ? (insn | 0x200000) : (insn & ~uint32_t{0x200000});
  orx_putb32(insn, p);
}

// Types whose value a shared link leaves to a dynamic relocation when the
// symbol is not bound locally.
bool dynamic_in_shared(unsigned type, const elf_link_hash_entry* h,
                       const elf_link_hash_table* table) {
  switch (type) {
    case R_PPC_ADDR32: case R_PPC_ADDR24: case R_PPC_ADDR16: case R_PPC_ADDR16_LO:
    case R_PPC_ADDR16_HI: case R_PPC_ADDR16_HA: case R_PPC_ADDR14: case R_PPC_ADDR14_BRTAKEN:
    case R_PPC_ADDR14_BRNTAKEN: case R_PPC_PLTREL24: case R_PPC_COPY: case R_PPC_GLOB_DAT:
    case R_PPC_UADDR32: case R_PPC_JMP_SLOT: case R_PPC_SDAREL16: case R_PPC_UADDR16:
    case R_PPC_EMB_NADDR32: case R_PPC_EMB_NADDR16: case R_PPC_EMB_NADDR16_LO:
    case R_PPC_EMB_NADDR16_HI: case R_PPC_EMB_NADDR16_HA: case R_PPC_EMB_SDAI16:
    case R_PPC_EMB_SDA2I16: case R_PPC_EMB_SDA2REL: case R_PPC_EMB_SDA21:
    case R_PPC_EMB_MRKREF: case R_PPC_EMB_BIT_FLD: case R_PPC_EMB_RELSDA:
      return true;
    case R_PPC_REL24: case R_PPC_REL14: case R_PPC_REL14_BRTAKEN: case R_PPC_REL14_BRNTAKEN:
    case R_PPC_REL32: case R_PPC_RELATIVE:
      return h != table->hgot;
    default:
      return false;
  }
}

// Resolves a global symbol. False when the relocation is to be skipped
// (undefined, reported).
bool resolve_global(const relocation_run& run, elf_link_hash_entry* h, unsigned type,
                    orx_vma offset, target* t, bool* ok) {
  for (int hops = 0; h != nullptr && (h->root.link_type == orx_link_hash_indirect ||
                                      h->root.link_type == orx_link_hash_warning);
       ++hops) {
    if (hops > 1000) { h = nullptr; break; }  // a cycle of indirections
    h = reinterpret_cast<elf_link_hash_entry*>(h->root.indirect_link);
  }
  if (h == nullptr) {
    orx_assert(__FILE__, __LINE__);
    *ok = false;
    return false;
  }
  const orx_link_info* info = run.info;
  const elf_link_hash_table* table = elf_hash_table(info);
  t->h = h;
  t->name = h->root.root.string;
  switch (h->root.link_type) {
    case orx_link_hash_defined:
    case orx_link_hash_defweak: {
      t->sec = h->root.def_section;
      const bool preemptible = (h->dynindx != -1 && !info->symbolic) || !def_regular(h);
      const bool got = type >= R_PPC_GOT16 && type <= R_PPC_GOT16_HA;
      if ((type == R_PPC_PLT32 && h->plt_offset != no_offset) ||
          (got && table->dynamic_sections_created && (!info->shared || preemptible)) ||
          (info->shared && preemptible && (run.input_section->flags & SEC_ALLOC) != 0 &&
           dynamic_in_shared(type, h, table))) {
        t->value = 0;  // a dynamic relocation delivers it
      } else if (t->sec != nullptr) {
        t->value = h->root.def_value + t->sec->output_offset + output_vma(t->sec);
      } else {
        t->value = h->root.def_value;
      }
      return true;
    }
    case orx_link_hash_undefweak:
      return true;
    default:
      if (info->shared) return true;
      info->callbacks->undefined_symbol(run.info, t->name, run.input, run.input_section, offset);
      *ok = false;
      return false;
  }
}

// Stores a GOT word once; the low bit of the offset marks it stored.
void fill_got(orx_section* got, orx_vma* off, orx_vma value) {
  if ((*off & 1) != 0) return;
  const orx_vma entry = *off;
  if (got->contents != nullptr && uint64_t{entry} + 4 <= got->raw_size)
    orx_putb32(value, got->contents + entry);
  else
    orx_assert(__FILE__, __LINE__);
  *off |= 1;
}

enum class dyn_result { done, failed, end };

// A relocation of a shared link becomes a dynamic relocation in the dynamic
// object's ".rela<section>", which the relocation checks sized.
dyn_result dynamic_reloc(const relocation_run& run, orx_section** sreloc,
                         const elf_internal_rela* rel, const target& t, unsigned type,
                         orx_vma addend) {
  orx_link_info* info = run.info;
  orx_section* isec = run.input_section;
  elf_link_hash_table* table = elf_hash_table(info);
  if (*sreloc == nullptr) {
    const elf_section_data* esd = elf_section_data_of(isec);
    const char* name = esd != nullptr ? orx_elf_string_from_elf_section(
                                            run.input, elf_tdata(run.input)->elf_header.e_shstrndx,
                                            esd->rel_hdr.sh_name)
                                      : nullptr;
    if (name == nullptr) return dyn_result::end;
    if (std::strncmp(name, ".rela", 5) != 0 || std::strcmp(name + 5, isec->name) != 0)
      orx_assert(__FILE__, __LINE__);
    *sreloc = table->dynobj != nullptr ? orx_get_section_by_name(table->dynobj, name) : nullptr;
    if (*sreloc == nullptr) {
      orx_assert(__FILE__, __LINE__);
      return dyn_result::failed;
    }
  }

  elf_internal_rela out{};
  bool skip = false;
  orx_vma offset = rel->r_offset;
  elf_section_data* esd = elf_section_data_of(isec);
  if (esd != nullptr && esd->stab_info != nullptr) {
    offset = _orx_stab_section_offset(run.output, &table->stab_info, isec, &esd->stab_info,
                                      offset);
    skip = offset == static_cast<orx_vma>(-1);
  }
  if (!skip) {
    out.r_offset = offset + isec->output_offset + output_vma(isec);
    const elf_link_hash_entry* h = t.h;
    if (h != nullptr && h->dynindx != -1 && (!info->symbolic || !def_regular(h))) {
      out.r_info = elf32_r_info(static_cast<uint32_t>(h->dynindx), type);
      out.r_addend = static_cast<int32_t>(addend);
    } else if (type == R_PPC_ADDR32) {
      out.r_info = elf32_r_info(0, R_PPC_RELATIVE);
      out.r_addend = static_cast<int32_t>(t.value + addend);
    } else {
      long indx = 0;
      if (t.sec != nullptr && !orx_is_abs_section(t.sec)) {
        const orx_section* osec = t.sec->output_section;
        if (osec == nullptr || t.sec->owner == nullptr) {
          orx_set_error(orx_error_bad_value);
          return dyn_result::end;
        }
        indx = elf_section_data_of(osec)->dynindx;
        if (indx <= 0) orx_assert(__FILE__, __LINE__);
      }
      out.r_info = elf32_r_info(static_cast<uint32_t>(indx < 0 ? 0 : indx), type);
      out.r_addend = static_cast<int32_t>(t.value + addend);
    }
  }
  orx_section* s = *sreloc;
  if (!ppc_elf_append_rela(run.output, s, out)) return dyn_result::failed;

  // Only a relative relocation in a section that is not loaded is applied too.
  if (!skip && (isec->flags & SEC_ALLOC) == 0 && elf32_r_type(out.r_info) == R_PPC_RELATIVE) {
    const orx_reloc_status r = _orx_final_link_relocate(ppc_elf_howto_table[type], run.input,
                                                        isec, run.contents, rel->r_offset,
                                                        t.value, addend);
    if (r != orx_reloc_ok) return dyn_result::failed;
  }
  return dyn_result::done;
}

}  // namespace

elf_linker_section_pointers* _orx_elf_find_pointer_linker_section(
    elf_linker_section_pointers* list, orx_vma addend, int which) {
  for (; list != nullptr; list = list->next)
    if (list->addend == addend && list->which == which) return list;
  return nullptr;
}

orx_vma orx_elf32_finish_pointer_linker_section(orx_file* output, orx_file* input,
                                                orx_link_info* info, elf_linker_section* lsect,
                                                elf_link_hash_entry* h, orx_vma relocation,
                                                const elf_internal_rela* rel, int relative_reloc) {
  const orx_vma addend = static_cast<orx_vma>(rel->r_addend);
  orx_section* ls = lsect->section;
  elf_linker_section_pointers* p = nullptr;
  bool write = true;
  if (h != nullptr) {
    p = _orx_elf_find_pointer_linker_section(h->linker_section_pointer, addend, lsect->which);
    write = !elf_hash_table(info)->dynamic_sections_created ||
            (info->shared && info->symbolic && def_regular(h));
  } else {
    elf_file_data* d = elf_tdata(input);
    const uint32_t symndx = elf32_r_sym(rel->r_info);
    if (d->linker_section_pointers != nullptr && symndx < d->symtab_hdr.sh_info)
      p = _orx_elf_find_pointer_linker_section(d->linker_section_pointers[symndx], addend,
                                               lsect->which);
  }
  if (p == nullptr || ls == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return 0;
  }
  if (write && !p->written_address_p) {
    p->written_address_p = true;
    if (ls->contents != nullptr && uint64_t{p->offset} + 4 <= ls->raw_size)
      orx_putb32(relocation + addend, ls->contents + p->offset);
    else
      orx_assert(__FILE__, __LINE__);
    if (h == nullptr && info->shared) {
      if (lsect->rel_section == nullptr)
        lsect->rel_section = orx_get_section_by_name(elf_hash_table(info)->dynobj,
                                                     lsect->rel_name);
      elf_internal_rela out{};
      out.r_offset = output_vma(ls) + ls->output_offset + p->offset;
      out.r_info = elf32_r_info(0, static_cast<uint32_t>(relative_reloc));
      ppc_elf_append_rela(output, lsect->rel_section, out);
    }
  }
  return ls->output_offset + p->offset - lsect->hole_offset - lsect->sym_offset - addend;
}

bool ppc_elf_relocate_section(orx_file* output, orx_link_info* info, orx_file* input,
                              orx_section* input_section, uint8_t* contents,
                              elf_internal_rela* relocs, elf_internal_sym* local_syms,
                              orx_section** local_sections) {
  if (ppc_elf_howto_table[1] == nullptr) ppc_elf_howto_init();
  elf_file_data* idata = elf_tdata(input);
  const uint64_t nsyms = idata->symtab_hdr.sh_size / ELF32_SYM_SIZE;
  // The local arrays hold no more than the table has (sh_info is the file's word).
  const uint32_t nlocal =
      static_cast<uint32_t>(std::min<uint64_t>(idata->symtab_hdr.sh_info, nsyms));
  relocation_run run{output, info, input, input_section, contents,
                     orx_get_section_by_name(output, ".sdata"),
                     orx_get_section_by_name(output, ".sbss")};
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  orx_section* got = dynobj != nullptr ? orx_get_section_by_name(dynobj, ".got") : nullptr;
  orx_section* sreloc = nullptr;  // the dynamic relocations of this section, once found
  bool ret = true;

  for (unsigned i = 0; i < input_section->reloc_count; ++i) {
    elf_internal_rela* rel = &relocs[i];
    const unsigned type = elf32_r_type(rel->r_info);
    const uint32_t symndx = elf32_r_sym(rel->r_info);
    const orx_vma offset = rel->r_offset;
    orx_vma addend = static_cast<orx_vma>(rel->r_addend);
    const orx_howto* howto = ppc_elf_howto_table[type];
    if (howto == nullptr) {
      (*_orx_error_handler)("%s: unknown relocation type %d", input->filename,
                            static_cast<int>(type));
      orx_set_error(orx_error_bad_value);
      ret = false;
      continue;
    }

    if (info->relocatable) {
      // Only relocations against section symbols move: the section may now
      // start further into its output section.
      if (symndx < nlocal && local_syms != nullptr &&
          elf_st_type(local_syms[symndx].st_info) == STT_SECTION) {
        orx_section* sec = local_sections[symndx];
        // The addend is a 32-bit field: the sum is taken modulo 2^32.
        const uint32_t moved = static_cast<uint32_t>(rel->r_addend) + local_syms[symndx].st_value +
                               (sec != nullptr ? sec->output_offset : 0);
        rel->r_addend = static_cast<int32_t>(moved);
      }
      continue;
    }

    target t;
    if (symndx < nlocal) {
      if (local_syms == nullptr) {
        orx_assert(__FILE__, __LINE__);
        ret = false;
        continue;
      }
      t.sym = &local_syms[symndx];
      t.sec = local_sections != nullptr ? local_sections[symndx] : nullptr;
      if (t.sec != nullptr) t.value = t.sym->st_value + t.sec->output_offset + output_vma(t.sec);
    } else {
      if (symndx >= nsyms || idata->sym_hashes == nullptr ||
          idata->sym_hashes[symndx - nlocal] == nullptr) {
        (*_orx_error_handler)("%s: bad symbol index %lu in relocation %u", input->filename,
                              static_cast<unsigned long>(symndx), i);
        orx_set_error(orx_error_bad_value);
        ret = false;
        continue;
      }
      if (!resolve_global(run, idata->sym_hashes[symndx - nlocal], type, offset, &t, &ret))
        continue;
    }
    const orx_section* tout = t.sec != nullptr ? t.sec->output_section : nullptr;
    const orx_section* iout = input_section->output_section;

    switch (type) {
      case R_PPC_NONE: case R_PPC_ADDR32: case R_PPC_ADDR24: case R_PPC_ADDR16:
      case R_PPC_ADDR16_LO: case R_PPC_ADDR16_HI: case R_PPC_ADDR16_HA: case R_PPC_ADDR14:
      case R_PPC_UADDR32: case R_PPC_UADDR16:
        if (info->shared) {
          const dyn_result r = dynamic_reloc(run, &sreloc, rel, t, type, addend);
          if (r == dyn_result::end) return false;
          if (r == dyn_result::failed) ret = false;
          continue;
        }
        if (t.sec == nullptr) break;
        if (ddr_ptr != nullptr && type == R_PPC_ADDR32 && in_small_data(run, tout) &&
            in_small_data(run, iout)) {
          if (!ppc_ddrelocs_add(offset + input_section->output_offset)) ret = false;
        } else if (orx_is_abs_section(t.sec)) {
          if (type == R_PPC_ADDR16_HA) addend += ha_adjust(t.value + addend);
          break;
        }
        if (!write_out(run, offset, t, type, addend)) ret = false;
        continue;

      case R_PPC_REL24: case R_PPC_REL14: case R_PPC_REL32:
        if (info->shared) {
          if (t.h == nullptr || t.h == table->hgot) break;
          const dyn_result r = dynamic_reloc(run, &sreloc, rel, t, type, addend);
          if (r == dyn_result::end) return false;
          if (r == dyn_result::failed) ret = false;
          continue;
        }
        if (t.sec == nullptr || tout == iout) break;
        if (type != R_PPC_REL32) {
          wrong_section(input, t.name, howto, t.sec->name);
          ret = false;
          continue;
        }
        if (ddr_ptr != nullptr && !name_is(input_section, "lnkdata") &&
            (in_small_data(run, tout) || name_is(t.sec, "COMMON") || name_is(t.sec, ".data") ||
             name_is(t.sec, ".bss") || name_starts(t.sec, ".gnu.linkonce.s.") ||
             name_starts(t.sec, ".gnu.linkonce.b.") || name_starts(t.sec, ".gnu.linkonce.sb."))) {
          wrong_section(input, t.name, howto, t.sec->name);
          ret = false;
          continue;
        }
        if (!write_out(run, offset, t, type, addend)) ret = false;
        continue;

      case R_PPC_ADDR14_BRTAKEN: case R_PPC_REL14_BRTAKEN:
      case R_PPC_ADDR14_BRNTAKEN: case R_PPC_REL14_BRNTAKEN: {
        if (!fits_word(run, offset)) break;  // reported as out of range below
        const bool low_clear = ((t.value - offset) & 0x8000) == 0;
        const bool taken = type == R_PPC_ADDR14_BRTAKEN || type == R_PPC_REL14_BRTAKEN;
        set_y_bit(run, offset, taken == low_clear);
        break;
      }

      case R_PPC_GOT16: case R_PPC_GOT16_LO: case R_PPC_GOT16_HI: case R_PPC_GOT16_HA: {
        orx_vma* off = nullptr;
        if (t.h != nullptr)
          off = &t.h->got_offset;
        else if (idata->local_got_offsets != nullptr)
          off = &idata->local_got_offsets[symndx];
        if (got == nullptr || off == nullptr || *off == no_offset) {
          orx_assert(__FILE__, __LINE__);
          ret = false;
          continue;
        }
        const orx_vma entry = *off & ~orx_vma{1};
        if (t.h != nullptr) {
          if (!table->dynamic_sections_created ||
              (info->shared && (info->symbolic || t.h->dynindx == -1) && def_regular(t.h)))
            fill_got(got, off, t.value);
        } else if ((*off & 1) == 0) {
          fill_got(got, off, t.value);
          if (info->shared) {
            elf_internal_rela out{};
            out.r_offset = output_vma(got) + got->output_offset + entry;
            out.r_info = elf32_r_info(0, R_PPC_RELATIVE);
            out.r_addend = static_cast<int32_t>(t.value);
            ppc_elf_append_rela(output, orx_get_section_by_name(dynobj, ".rela.got"), out);
          }
        }
        t.value = got->output_offset + entry - 4;
        break;
      }

      case R_PPC_PLTREL24:
        if (t.h != nullptr && t.h->plt_offset != no_offset) {
          orx_section* plt = orx_get_section_by_name(dynobj, ".plt");
          if (plt == nullptr) {
            orx_assert(__FILE__, __LINE__);
            ret = false;
            continue;
          }
          t.value = output_vma(plt) + plt->output_offset + t.h->plt_offset;
        }
        break;

      case R_PPC_LOCAL24PC:
        break;

      case R_PPC_COPY: case R_PPC_GLOB_DAT: case R_PPC_JMP_SLOT: case R_PPC_RELATIVE:
      case R_PPC_PLT32: case R_PPC_PLTREL32: case R_PPC_PLT16_LO: case R_PPC_PLT16_HI:
      case R_PPC_PLT16_HA: case R_PPC_EMB_RELSEC16: case R_PPC_EMB_RELST_LO:
      case R_PPC_EMB_RELST_HI: case R_PPC_EMB_RELST_HA: case R_PPC_EMB_BIT_FLD:
        (*_orx_error_handler)("%s: Relocation %s is not yet supported for symbol %s.",
                              input->filename, howto->name, t.name);
        orx_set_error(orx_error_invalid_operation);
        ret = false;
        continue;

      case R_PPC_SDAREL16: {
        if (t.sec == nullptr) break;
        if (!name_is(t.sec, ".sdata") && !name_is(t.sec, ".dynsbss") &&
            !name_is(t.sec, ".sbss")) {
          wrong_section(input, t.name, howto, t.sec->name);
          ret = false;
          continue;
        }
        // Unlike the other bases, this one leaves out the output offset of
        // the base symbol's section; loaders depend on the value as it is.
        orx_vma base;
        if (!base_value(info, LINKER_SECTION_SDATA, false, &base)) { ret = false; continue; }
        addend -= base;
        break;
      }

      case R_PPC_SECTOFF: case R_PPC_SECTOFF_LO: case R_PPC_SECTOFF_HI: case R_PPC_SECTOFF_HA:
        addend -= output_vma(t.sec);
        if (type == R_PPC_SECTOFF_HA) addend += ha_adjust(t.value + addend);
        break;

      case R_PPC_EMB_NADDR32: case R_PPC_EMB_NADDR16: case R_PPC_EMB_NADDR16_LO:
      case R_PPC_EMB_NADDR16_HI: case R_PPC_EMB_NADDR16_HA:
        addend -= 2 * t.value;
        if (type == R_PPC_EMB_NADDR16_HA) addend += ha_adjust(t.value + addend);
        break;

      case R_PPC_EMB_SDAI16: case R_PPC_EMB_SDA2I16: {
        const int kind = type == R_PPC_EMB_SDAI16 ? LINKER_SECTION_SDATA : LINKER_SECTION_SDATA2;
        elf_linker_section* ls =
            dynobj != nullptr ? elf_tdata(dynobj)->linker_section[kind] : nullptr;
        if (ls == nullptr) {
          orx_assert(__FILE__, __LINE__);
          ret = false;
          continue;
        }
        t.value = orx_elf32_finish_pointer_linker_section(
            output, input, info, ls, t.h, t.value, rel, R_PPC_RELATIVE);
        break;
      }

      case R_PPC_EMB_SDA2REL: {
        if (t.sec == nullptr) break;
        if (!name_is(t.sec, ".sdata2") && !name_is(t.sec, ".sbss2")) {
          wrong_section(input, t.name, howto, t.sec->name);
          ret = false;
          continue;
        }
        orx_vma base;
        if (!base_value(info, LINKER_SECTION_SDATA2, true, &base)) { ret = false; continue; }
        addend -= base;
        break;
      }

      case R_PPC_EMB_SDA21: case R_PPC_EMB_RELSDA: {
        if (t.sec == nullptr) break;
        uint32_t reg;
        if (name_is(t.sec, ".sdata") || name_is(t.sec, ".sbss")) {
          reg = 13;
          orx_vma base;
          if (!base_value(info, LINKER_SECTION_SDATA, true, &base)) { ret = false; continue; }
          addend -= base;
        } else if (name_is(t.sec, ".sdata2") || name_is(t.sec, ".sbss2")) {
          reg = 2;
          orx_vma base;
          if (!base_value(info, LINKER_SECTION_SDATA2, true, &base)) { ret = false; continue; }
          addend -= base;
        } else if (name_is(t.sec, ".PPC.EMB.sdata0") || name_is(t.sec, ".PPC.EMB.sbss0")) {
          reg = 0;
        } else {
          wrong_section(input, t.name, howto, t.sec->name);
          ret = false;
          continue;
        }
        if (type == R_PPC_EMB_SDA21 && fits_word(run, offset)) {
          uint8_t* p = contents + offset;
          orx_putb32((orx_getb32(p) & ~uint32_t{0x1f0000}) | (reg << 16), p);
        }
        break;
      }

      case R_PPC_TOC16:
        if (t.sec != nullptr && !orx_is_und_section(t.sec) && !name_is(t.sec, ".got") &&
            !name_is(t.sec, ".cgot"))
          orx_assert(__FILE__, __LINE__);
        if (t.sec != nullptr) addend -= t.sec->output_offset + 0x8000 + output_vma(t.sec);
        break;

      case R_PPC_VASTRO_DREL: case R_PPC_VASTRO_DREL_LO: case R_PPC_VASTRO_DREL_HI:
      case R_PPC_VASTRO_DREL_HA: {
        if (t.sec == nullptr) break;
        const orx_section* o = t.sec->output_section;
        if (o == nullptr || !(name_is(o, ".sdata") || name_is(o, ".sbss") ||
                              name_is(o, ".data") || name_is(o, ".bss") ||
                              name_starts(o, ".ctors") || name_starts(o, ".dtors"))) {
          wrong_section(input, t.name, howto, o != nullptr ? o->name : t.sec->name);
          ret = false;
          continue;
        }
        // Like SDAREL16, the base leaves out its section's output offset.
        orx_vma base;
        if (!base_value(info, LINKER_SECTION_SDATA, false, &base)) { ret = false; continue; }
        addend -= base;
        if (type == R_PPC_VASTRO_DREL_HA) addend += ha_adjust(t.value + addend);
        break;
      }

      default:
        (*_orx_error_handler)("%s: unknown relocation type %d for symbol %s", input->filename,
                              static_cast<int>(type), t.name);
        orx_set_error(orx_error_bad_value);
        ret = false;
        continue;
    }

    const orx_reloc_status r =
        _orx_final_link_relocate(howto, input, input_section, contents, offset, t.value, addend);
    if (r == orx_reloc_ok) continue;
    ret = false;
    if (r == orx_reloc_overflow) {
      const char* name = t.name;
      if (t.h == nullptr) {
        name = orx_elf_string_from_elf_section(input, idata->symtab_hdr.sh_link, t.sym->st_name);
        if (name == nullptr) continue;
        if (*name == '\0' && t.sec != nullptr) name = t.sec->name;
      }
      info->callbacks->reloc_overflow(info, name, howto->name, 0, input, input_section, offset);
    } else if (r == orx_reloc_outofrange) {
      // A relocation whose field lies outside its section comes from a
      // damaged file; say so rather than fail without a word.
      (*_orx_error_handler)("%s: relocation %u (%s) at 0x%lx is outside section %s",
                            input->filename, i, howto->name, static_cast<unsigned long>(offset),
                            input_section->name);
      orx_set_error(orx_error_bad_value);
    }
  }
  return ret;
}
