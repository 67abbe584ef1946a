// Relocation of one input section in a PowerPC final link.
//
// Each relocation is resolved to a value S (the target's offset in its output
// section plus that section's address, which is 0 in a Vastro output) and then
// either applied to the contents or, for the absolute kinds, handed on to the
// loader as a section-relative RELA entry in the output section's relocation
// buffer. Relocations come from the input file: the symbol index, the offset
// and the width of the field are checked against the file and the section
// before anything is read or written. The top of orx/ppc/elf32-ppc.h tells
// why the absolute kinds go to the loader and how the small-data bases work.
#include <algorithm>
#include <cstring>

#include "orx/elflink/elflink.h"
#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"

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
  elf_linker_section* ls =
      dynobj != nullptr ? elf_file_part(dynobj)->linker_section[kind] : nullptr;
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
  orx_vma value = 0;           // S
  orx_section* sec = nullptr;  // null for undefined targets
  const char* name = "<local symbol>";
  elf_link_hash_entry* h = nullptr;  // null for local symbols
  const elf_internal_sym* sym = nullptr;
  bool reported = false;  // undefined, already reported; applied in place
};

// What relocating one input section needs, looked up once for all its
// relocations.
struct relocation_run {
  orx_file* output;
  orx_link_info* info;
  orx_file* input;
  orx_section* input_section;
  uint8_t* contents;
  elf_internal_sym* local_syms;
  orx_section** local_sections;
  elf_file_data* idata;
  uint64_t nsyms;
  uint32_t nlocal;
  elf_link_hash_table* table;
  orx_file* dynobj;
  orx_section* got;
  const orx_section* out_sdata;
  const orx_section* out_sbss;
  orx_section* sreloc = nullptr;  // the dynamic relocations of this section, once found
};

// One relocation on its way through: read, resolved, adjusted, applied.
struct reloc_step {
  elf_internal_rela* rel;
  unsigned index;
  unsigned type;
  uint32_t symndx;
  orx_vma offset;
  orx_vma addend;
  const orx_howto* howto;
  target t;
  const char* wrong_name = nullptr;  // the section a wrong-section report names
};

// How the handling of one relocation ended. Everything but relocate, done
// and the silent failures is reported by report(), so that the messages of a
// section come from one place and in the order of its relocations.
enum class outcome {
  relocate,       // apply S + A to the field
  done,           // handled; nothing to apply
  failed,         // failed; an internal check or a failure already reported
  abort,          // stop relocating this section
  no_descriptor,  // a type without a descriptor
  bad_symbol,     // a symbol index the file does not have
  undefined,      // an undefined target in a link that needs it
  wrong_section,  // the target is where the kind cannot reach it
  unsupported,    // a dynamic-linking type this linker does not apply
  unknown,        // a type with a descriptor but no handling
  overflow,       // the value does not fit its field
  outside,        // the field is not inside the section
};

outcome wrong(reloc_step& s, const char* name) {
  s.wrong_name = name;
  return outcome::wrong_section;
}

bool in_small_data(const relocation_run& run, const orx_section* out) {
  return out != nullptr && (out == run.out_sdata || out == run.out_sbss);
}

// Hands a field of `isec` at `offset` on to the loader: r_offset in the
// output section, the target's output section as the symbol, its offset
// there + addend as addend. A target without a section (undefined weak) is
// symbol 0 with S + addend. The entries of merged stabs have moved, so the
// offset follows its entry; a dropped entry takes its relocation with it.
bool write_out_at(const relocation_run& run, orx_section* isec, orx_vma offset, unsigned type,
                  const target& t, orx_vma addend) {
  elf_section_data* isd = elf_section_data_of(isec);
  if (isd != nullptr && isd->stab_info != nullptr) {
    offset =
        _orx_stab_section_offset(run.output, &run.table->stab_info, isec, &isd->stab_info, offset);
    if (offset == no_offset) return true;
  }
  orx_section* osec = isec->output_section;
  const orx_section* tsec = t.sec != nullptr ? t.sec->output_section : nullptr;
  elf_section_data* esd = osec != nullptr ? elf_section_data_of(osec) : nullptr;
  if (esd == nullptr || (t.sec != nullptr && tsec == nullptr) || esd->rel_hdr.contents == nullptr ||
      osec->reloc_count >= esd->rel_hdr.sh_size / ELF32_RELA_SIZE) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  const uint32_t index = tsec != nullptr ? static_cast<uint32_t>(tsec->target_index) : 0;
  elf_internal_rela out{};
  out.r_offset = offset + isec->output_offset;
  out.r_info = elf32_r_info(index, type);
  out.r_addend = static_cast<int32_t>(t.value - (tsec != nullptr ? tsec->vma : 0) + addend);
  orx_elf32_swap_reloca_out(run.output, &out,
                            esd->rel_hdr.contents + osec->reloc_count * ELF32_RELA_SIZE);
  ++osec->reloc_count;
  return true;
}

bool write_out(const relocation_run& run, const reloc_step& s) {
  return write_out_at(run, run.input_section, s.offset, s.type, s.t, s.addend);
}

// A field of `isec` that holds the address of t, which lies in a section:
// handed on to the loader, and a word of the small-data block that points
// into the block is listed in "ddrelocs" too.
bool loader_field(const relocation_run& run, orx_section* isec, orx_vma offset, unsigned type,
                  const target& t, orx_vma addend) {
  bool ok = true;
  if (ddr_ptr != nullptr && type == R_PPC_ADDR32 && in_small_data(run, t.sec->output_section) &&
      in_small_data(run, isec->output_section))
    ok = ppc_ddrelocs_add(offset + isec->output_offset);
  return write_out_at(run, isec, offset, type, t, addend) && ok;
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
    case R_PPC_ADDR32:
    case R_PPC_ADDR24:
    case R_PPC_ADDR16:
    case R_PPC_ADDR16_LO:
    case R_PPC_ADDR16_HI:
    case R_PPC_ADDR16_HA:
    case R_PPC_ADDR14:
    case R_PPC_ADDR14_BRTAKEN:
    case R_PPC_ADDR14_BRNTAKEN:
    case R_PPC_PLTREL24:
    case R_PPC_COPY:
    case R_PPC_GLOB_DAT:
    case R_PPC_UADDR32:
    case R_PPC_JMP_SLOT:
    case R_PPC_SDAREL16:
    case R_PPC_UADDR16:
    case R_PPC_EMB_NADDR32:
    case R_PPC_EMB_NADDR16:
    case R_PPC_EMB_NADDR16_LO:
    case R_PPC_EMB_NADDR16_HI:
    case R_PPC_EMB_NADDR16_HA:
    case R_PPC_EMB_SDAI16:
    case R_PPC_EMB_SDA2I16:
    case R_PPC_EMB_SDA2REL:
    case R_PPC_EMB_SDA21:
    case R_PPC_EMB_MRKREF:
    case R_PPC_EMB_BIT_FLD:
    case R_PPC_EMB_RELSDA: return true;
    case R_PPC_REL24:
    case R_PPC_REL14:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN:
    case R_PPC_REL32:
    case R_PPC_RELATIVE: return h != table->hgot;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Resolving the target.

// Resolves a global symbol, following indirections to the symbol they name.
outcome resolve_global(const relocation_run& run, elf_link_hash_entry* h, reloc_step& s) {
  for (int hops = 0; h != nullptr && (h->root.link_type == orx_link_hash_indirect ||
                                      h->root.link_type == orx_link_hash_warning);
       ++hops) {
    if (hops > 1000) {
      h = nullptr;
      break;
    }  // a cycle of indirections
    h = reinterpret_cast<elf_link_hash_entry*>(h->root.indirect_link);
  }
  if (h == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return outcome::failed;
  }
  const orx_link_info* info = run.info;
  const elf_link_hash_table* table = run.table;
  target* t = &s.t;
  t->h = h;
  t->name = h->root.root.string;
  switch (h->root.link_type) {
    case orx_link_hash_defined:
    case orx_link_hash_defweak: {
      t->sec = h->root.def_section;
      const unsigned type = s.type;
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
      return outcome::relocate;
    }
    case orx_link_hash_undefweak: return outcome::relocate;
    default: return info->shared ? outcome::relocate : outcome::undefined;
  }
}

// Resolves the target of a relocation to S, its section and its symbol.
outcome resolve_target(const relocation_run& run, reloc_step& s) {
  if (s.symndx >= run.nlocal) {
    const elf_file_data* idata = run.idata;
    if (s.symndx >= run.nsyms || idata->sym_hashes == nullptr ||
        idata->sym_hashes[s.symndx - run.nlocal] == nullptr)
      return outcome::bad_symbol;
    return resolve_global(run, idata->sym_hashes[s.symndx - run.nlocal], s);
  }
  if (run.local_syms == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return outcome::failed;
  }
  target& t = s.t;
  t.sym = &run.local_syms[s.symndx];
  t.sec = run.local_sections != nullptr ? run.local_sections[s.symndx] : nullptr;
  if (t.sec != nullptr) t.value = t.sym->st_value + t.sec->output_offset + output_vma(t.sec);
  return outcome::relocate;
}

// Resolves the target; an undefined one is reported, and when the linker
// goes on regardless (--noinhibit-exec) it is applied with the value 0 and
// no section, in place.
outcome resolve(const relocation_run& run, reloc_step& s) {
  const outcome o = resolve_target(run, s);
  if (o != outcome::undefined) return o;
  orx_link_info* info = run.info;
  if (!info->callbacks->undefined_symbol(info, s.t.name, run.input, run.input_section, s.offset))
    return outcome::undefined;
  s.t.reported = true;
  return outcome::relocate;
}

// In a relocatable link only relocations against section symbols move: the
// section may now start further into its output section.
void move_for_relocatable(const relocation_run& run, const reloc_step& s) {
  const elf_internal_sym* local_syms = run.local_syms;
  if (s.symndx < run.nlocal && local_syms != nullptr &&
      elf_st_type(local_syms[s.symndx].st_info) == STT_SECTION) {
    orx_section* sec = run.local_sections[s.symndx];
    // The addend is a 32-bit field: the sum is taken modulo 2^32.
    const uint32_t moved = static_cast<uint32_t>(s.rel->r_addend) + local_syms[s.symndx].st_value +
                           (sec != nullptr ? sec->output_offset : 0);
    s.rel->r_addend = static_cast<int32_t>(moved);
  }
}

// ---------------------------------------------------------------------------
// Applying each kind.

// Stores a GOT word once; the low bit of the offset marks it stored. True
// when it was stored now.
bool fill_got(orx_section* got, orx_vma* off, orx_vma value) {
  if ((*off & 1) != 0) return false;
  const orx_vma entry = *off;
  if (got->contents != nullptr && uint64_t{entry} + 4 <= got->raw_size)
    orx_putb32(value, got->contents + entry);
  else
    orx_assert(__FILE__, __LINE__);
  *off |= 1;
  return true;
}

// Finds the dynamic object's ".rela<section>" for the input section, which
// the relocation checks sized.
outcome find_sreloc(relocation_run& run) {
  orx_section* isec = run.input_section;
  const elf_section_data* esd = elf_section_data_of(isec);
  const char* name =
      esd != nullptr
          ? orx_elf_string_from_elf_section(
                run.input, elf_file_part(run.input)->elf_header.e_shstrndx, esd->rel_hdr.sh_name)
          : nullptr;
  if (name == nullptr) return outcome::abort;
  if (std::strncmp(name, ".rela", 5) != 0 || std::strcmp(name + 5, isec->name) != 0)
    orx_assert(__FILE__, __LINE__);
  run.sreloc = run.dynobj != nullptr ? orx_get_section_by_name(run.dynobj, name) : nullptr;
  if (run.sreloc == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return outcome::failed;
  }
  return outcome::done;
}

// A relocation of a shared link becomes a dynamic relocation.
outcome dynamic_reloc(relocation_run& run, const reloc_step& s) {
  if (run.sreloc == nullptr) {
    const outcome found = find_sreloc(run);
    if (found != outcome::done) return found;
  }
  orx_link_info* info = run.info;
  orx_section* isec = run.input_section;
  const target& t = s.t;
  const unsigned type = s.type;
  elf_internal_rela out{};
  bool skip = false;
  orx_vma offset = s.rel->r_offset;
  elf_section_data* esd = elf_section_data_of(isec);
  if (esd != nullptr && esd->stab_info != nullptr) {
    offset =
        _orx_stab_section_offset(run.output, &run.table->stab_info, isec, &esd->stab_info, offset);
    skip = offset == static_cast<orx_vma>(-1);
  }
  if (!skip) {
    out.r_offset = offset + isec->output_offset + output_vma(isec);
    const elf_link_hash_entry* h = t.h;
    if (h != nullptr && h->dynindx != -1 && (!info->symbolic || !def_regular(h))) {
      out.r_info = elf32_r_info(static_cast<uint32_t>(h->dynindx), type);
      out.r_addend = static_cast<int32_t>(s.addend);
    } else if (type == R_PPC_ADDR32) {
      out.r_info = elf32_r_info(0, R_PPC_RELATIVE);
      out.r_addend = static_cast<int32_t>(t.value + s.addend);
    } else {
      long indx = 0;
      if (t.sec != nullptr && !orx_is_abs_section(t.sec)) {
        const orx_section* osec = t.sec->output_section;
        if (osec == nullptr || t.sec->owner == nullptr) {
          orx_set_error(orx_error_bad_value);
          return outcome::abort;
        }
        indx = elf_section_data_of(osec)->dynindx;
        if (indx <= 0) orx_assert(__FILE__, __LINE__);
      }
      out.r_info = elf32_r_info(static_cast<uint32_t>(indx < 0 ? 0 : indx), type);
      out.r_addend = static_cast<int32_t>(t.value + s.addend);
    }
  }
  if (!ppc_elf_append_rela(run.output, run.sreloc, out)) return outcome::failed;

  // Only a relative relocation in a section that is not loaded is applied too.
  if (!skip && (isec->flags & SEC_ALLOC) == 0 && elf32_r_type(out.r_info) == R_PPC_RELATIVE) {
    const orx_reloc_status r =
        _orx_final_link_relocate(ppc_elf_howto_table[type], run.input, isec, run.contents,
                                 s.rel->r_offset, t.value, s.addend);
    if (r != orx_reloc_ok) return outcome::failed;
  }
  return outcome::done;
}

// ADDR*: in a Vastro output the loader applies them, section-relative; a
// word of the small-data block that points into it is also a ddreloc.
outcome apply_absolute(relocation_run& run, reloc_step& s) {
  if (run.info->shared) return dynamic_reloc(run, s);
  const target& t = s.t;
  if (t.sec == nullptr) return outcome::relocate;
  if (orx_is_abs_section(t.sec)) {
    if (s.type == R_PPC_ADDR16_HA) s.addend += ha_adjust(t.value + s.addend);
    return outcome::relocate;
  }
  return loader_field(run, run.input_section, s.offset, s.type, t, s.addend) ? outcome::done
                                                                             : outcome::failed;
}

// REL24, REL14, REL32: applied within one output section. Only REL32 may
// cross to another, and then not into data the loader moves on its own. An
// undefined weak target, at 0, lies outside every section just the same.
outcome apply_pc_relative(relocation_run& run, reloc_step& s) {
  const target& t = s.t;
  if (run.info->shared) {
    if (t.h == nullptr || t.h == run.table->hgot) return outcome::relocate;
    return dynamic_reloc(run, s);
  }
  if (t.reported) return outcome::relocate;
  const orx_section* tout = t.sec != nullptr ? t.sec->output_section : nullptr;
  if (t.sec != nullptr && tout == run.input_section->output_section) return outcome::relocate;
  if (s.type != R_PPC_REL32) return wrong(s, t.sec != nullptr ? t.sec->name : nullptr);
  if (t.sec == nullptr) return write_out(run, s) ? outcome::done : outcome::failed;
  if (ddr_ptr != nullptr && !name_is(run.input_section, "lnkdata") &&
      (in_small_data(run, tout) || name_is(t.sec, "COMMON") || name_is(t.sec, ".data") ||
       name_is(t.sec, ".bss") || name_starts(t.sec, ".gnu.linkonce.s.") ||
       name_starts(t.sec, ".gnu.linkonce.b.") || name_starts(t.sec, ".gnu.linkonce.sb.")))
    return wrong(s, t.sec->name);
  return write_out(run, s) ? outcome::done : outcome::failed;
}

// The *_BRTAKEN and *_BRNTAKEN kinds: the prediction bit says whether the
// branch goes the way its direction suggests.
outcome apply_branch_hint(relocation_run& run, reloc_step& s) {
  if (!fits_word(run, s.offset)) return outcome::relocate;  // reported as outside the section
  const bool low_clear = ((s.t.value - s.offset) & 0x8000) == 0;
  const bool taken = s.type == R_PPC_ADDR14_BRTAKEN || s.type == R_PPC_REL14_BRTAKEN;
  set_y_bit(run, s.offset, taken == low_clear);
  return outcome::relocate;
}

// GOT16*: the value is the offset of the target's GOT word from the GOT
// base, which sits 4 bytes into ".got"; the word is filled on first use. In
// a Vastro output the word holds an address like any other absolute word, so
// the loader relocates it, unless the target is absolute or undefined.
outcome apply_got(relocation_run& run, reloc_step& s) {
  target& t = s.t;
  orx_section* got = run.got;
  orx_vma* off = nullptr;
  if (t.h != nullptr)
    off = &t.h->got_offset;
  else if (run.idata->local_got_offsets != nullptr)
    off = &run.idata->local_got_offsets[s.symndx];
  if (got == nullptr || off == nullptr || *off == no_offset) {
    orx_assert(__FILE__, __LINE__);
    return outcome::failed;
  }
  const orx_vma entry = *off & ~orx_vma{1};
  const orx_link_info* info = run.info;
  bool filled = false;
  if (t.h != nullptr) {
    if (!run.table->dynamic_sections_created ||
        (info->shared && (info->symbolic || t.h->dynindx == -1) && def_regular(t.h)))
      filled = fill_got(got, off, t.value);
  } else if ((*off & 1) == 0) {
    filled = fill_got(got, off, t.value);
    if (info->shared) {
      elf_internal_rela out{};
      out.r_offset = output_vma(got) + got->output_offset + entry;
      out.r_info = elf32_r_info(0, R_PPC_RELATIVE);
      out.r_addend = static_cast<int32_t>(t.value);
      ppc_elf_append_rela(run.output, orx_get_section_by_name(run.dynobj, ".rela.got"), out);
    }
  }
  bool ok = true;
  if (filled && !info->shared && t.sec != nullptr && !orx_is_abs_section(t.sec))
    ok = loader_field(run, got, entry, R_PPC_ADDR32, t, 0);
  t.value = got->output_offset + entry - 4;
  return ok ? outcome::relocate : outcome::failed;
}

// PLTREL24: to the target's PLT slot when it has one.
outcome apply_plt(relocation_run& run, reloc_step& s) {
  target& t = s.t;
  if (t.h == nullptr || t.h->plt_offset == no_offset) return outcome::relocate;
  orx_section* plt = orx_get_section_by_name(run.dynobj, ".plt");
  if (plt == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return outcome::failed;
  }
  t.value = output_vma(plt) + plt->output_offset + t.h->plt_offset;
  return outcome::relocate;
}

// SDAREL16 and EMB_SDA2REL: relative to the base of the area the target is in.
outcome apply_sdarel(relocation_run& run, reloc_step& s) {
  const target& t = s.t;
  if (t.sec == nullptr) return outcome::relocate;
  const bool second = s.type == R_PPC_EMB_SDA2REL;
  const bool in_area =
      second ? name_is(t.sec, ".sdata2") || name_is(t.sec, ".sbss2")
             : name_is(t.sec, ".sdata") || name_is(t.sec, ".dynsbss") || name_is(t.sec, ".sbss");
  if (!in_area) return wrong(s, t.sec->name);
  // Unlike the other bases, the one of SDAREL16 leaves out the output offset
  // of the base symbol's section; loaders depend on the value as it is.
  orx_vma base;
  if (!base_value(run.info, second ? LINKER_SECTION_SDATA2 : LINKER_SECTION_SDATA, second, &base))
    return outcome::failed;
  s.addend -= base;
  return outcome::relocate;
}

// EMB_SDA21 and EMB_RELSDA: relative to the base of whichever area holds the
// target; SDA21 also puts that area's base register into the instruction.
outcome apply_sda21(relocation_run& run, reloc_step& s) {
  const target& t = s.t;
  if (t.sec == nullptr) return outcome::relocate;
  uint32_t reg;
  int kind = -1;
  if (name_is(t.sec, ".sdata") || name_is(t.sec, ".sbss")) {
    reg = 13;
    kind = LINKER_SECTION_SDATA;
  } else if (name_is(t.sec, ".sdata2") || name_is(t.sec, ".sbss2")) {
    reg = 2;
    kind = LINKER_SECTION_SDATA2;
  } else if (name_is(t.sec, ".PPC.EMB.sdata0") || name_is(t.sec, ".PPC.EMB.sbss0")) {
    reg = 0;
  } else {
    return wrong(s, t.sec->name);
  }
  if (kind >= 0) {
    orx_vma base;
    if (!base_value(run.info, kind, true, &base)) return outcome::failed;
    s.addend -= base;
  }
  if (s.type == R_PPC_EMB_SDA21 && fits_word(run, s.offset)) {
    uint8_t* p = run.contents + s.offset;
    orx_putb32((orx_getb32(p) & ~uint32_t{0x1f0000}) | (reg << 16), p);
  }
  return outcome::relocate;
}

// EMB_SDAI16, EMB_SDA2I16: to a pointer to the target that the linker keeps
// in its own small-data section.
outcome apply_sda_pointer(relocation_run& run, reloc_step& s) {
  const int kind = s.type == R_PPC_EMB_SDAI16 ? LINKER_SECTION_SDATA : LINKER_SECTION_SDATA2;
  elf_linker_section* ls =
      run.dynobj != nullptr ? elf_file_part(run.dynobj)->linker_section[kind] : nullptr;
  if (ls == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return outcome::failed;
  }
  s.t.value = orx_elf32_finish_pointer_linker_section(run.output, run.input, run.info, ls, s.t.h,
                                                      s.t.value, s.rel, R_PPC_RELATIVE);
  return outcome::relocate;
}

// The Vastro DREL kinds: relative to the small-data base, for data the
// loader keeps in one block with it.
outcome apply_vastro_drel(relocation_run& run, reloc_step& s) {
  const target& t = s.t;
  if (t.sec == nullptr) return outcome::relocate;
  const orx_section* o = t.sec->output_section;
  if (o == nullptr || !(name_is(o, ".sdata") || name_is(o, ".sbss") || name_is(o, ".data") ||
                        name_is(o, ".bss") || name_starts(o, ".ctors") || name_starts(o, ".dtors")))
    return wrong(s, o != nullptr ? o->name : t.sec->name);
  // Like SDAREL16, the base leaves out its section's output offset.
  orx_vma base;
  if (!base_value(run.info, LINKER_SECTION_SDATA, false, &base)) return outcome::failed;
  s.addend -= base;
  if (s.type == R_PPC_VASTRO_DREL_HA) s.addend += ha_adjust(t.value + s.addend);
  return outcome::relocate;
}

// SECTOFF*: relative to the start of the target's output section.
outcome apply_section_offset(relocation_run&, reloc_step& s) {
  s.addend -= output_vma(s.t.sec);
  if (s.type == R_PPC_SECTOFF_HA) s.addend += ha_adjust(s.t.value + s.addend);
  return outcome::relocate;
}

// EMB_NADDR*: the negated address.
outcome apply_negated(relocation_run&, reloc_step& s) {
  s.addend -= 2 * s.t.value;
  if (s.type == R_PPC_EMB_NADDR16_HA) s.addend += ha_adjust(s.t.value + s.addend);
  return outcome::relocate;
}

// TOC16: relative to the TOC base, 0x8000 into ".got".
outcome apply_toc(relocation_run&, reloc_step& s) {
  const orx_section* sec = s.t.sec;
  if (sec != nullptr && !orx_is_und_section(sec) && !name_is(sec, ".got") && !name_is(sec, ".cgot"))
    orx_assert(__FILE__, __LINE__);
  if (sec != nullptr) s.addend -= sec->output_offset + 0x8000 + output_vma(sec);
  return outcome::relocate;
}

outcome apply_as_resolved(relocation_run&, reloc_step&) { return outcome::relocate; }
outcome apply_unsupported(relocation_run&, reloc_step&) { return outcome::unsupported; }
outcome apply_unknown(relocation_run&, reloc_step&) { return outcome::unknown; }

using apply_fn = outcome (*)(relocation_run&, reloc_step&);

// The kind of a relocation type, as the function that applies it.
apply_fn classify(unsigned type) {
  switch (type) {
    case R_PPC_NONE:
    case R_PPC_ADDR32:
    case R_PPC_ADDR24:
    case R_PPC_ADDR16:
    case R_PPC_ADDR16_LO:
    case R_PPC_ADDR16_HI:
    case R_PPC_ADDR16_HA:
    case R_PPC_ADDR14:
    case R_PPC_UADDR32:
    case R_PPC_UADDR16: return apply_absolute;
    case R_PPC_REL24:
    case R_PPC_REL14:
    case R_PPC_REL32: return apply_pc_relative;
    case R_PPC_ADDR14_BRTAKEN:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_ADDR14_BRNTAKEN:
    case R_PPC_REL14_BRNTAKEN: return apply_branch_hint;
    case R_PPC_GOT16:
    case R_PPC_GOT16_LO:
    case R_PPC_GOT16_HI:
    case R_PPC_GOT16_HA: return apply_got;
    case R_PPC_PLTREL24: return apply_plt;
    case R_PPC_LOCAL24PC: return apply_as_resolved;
    case R_PPC_COPY:
    case R_PPC_GLOB_DAT:
    case R_PPC_JMP_SLOT:
    case R_PPC_RELATIVE:
    case R_PPC_PLT32:
    case R_PPC_PLTREL32:
    case R_PPC_PLT16_LO:
    case R_PPC_PLT16_HI:
    case R_PPC_PLT16_HA:
    case R_PPC_EMB_RELSEC16:
    case R_PPC_EMB_RELST_LO:
    case R_PPC_EMB_RELST_HI:
    case R_PPC_EMB_RELST_HA:
    case R_PPC_EMB_BIT_FLD: return apply_unsupported;
    case R_PPC_SDAREL16:
    case R_PPC_EMB_SDA2REL: return apply_sdarel;
    case R_PPC_SECTOFF:
    case R_PPC_SECTOFF_LO:
    case R_PPC_SECTOFF_HI:
    case R_PPC_SECTOFF_HA: return apply_section_offset;
    case R_PPC_EMB_NADDR32:
    case R_PPC_EMB_NADDR16:
    case R_PPC_EMB_NADDR16_LO:
    case R_PPC_EMB_NADDR16_HI:
    case R_PPC_EMB_NADDR16_HA: return apply_negated;
    case R_PPC_EMB_SDAI16:
    case R_PPC_EMB_SDA2I16: return apply_sda_pointer;
    case R_PPC_EMB_SDA21:
    case R_PPC_EMB_RELSDA: return apply_sda21;
    case R_PPC_TOC16: return apply_toc;
    case R_PPC_VASTRO_DREL:
    case R_PPC_VASTRO_DREL_LO:
    case R_PPC_VASTRO_DREL_HI:
    case R_PPC_VASTRO_DREL_HA: return apply_vastro_drel;
    default: return apply_unknown;
  }
}

// Applies S + A to the field of the relocation.
outcome relocate_field(const relocation_run& run, const reloc_step& s) {
  switch (_orx_final_link_relocate(s.howto, run.input, run.input_section, run.contents, s.offset,
                                   s.t.value, s.addend)) {
    case orx_reloc_ok: return outcome::done;
    case orx_reloc_overflow: return outcome::overflow;
    case orx_reloc_outofrange: return outcome::outside;
    default: return outcome::failed;
  }
}

// ---------------------------------------------------------------------------
// Reporting.

// The name an overflow report gives a local target: its symbol's name, or
// its section's when the symbol has none. Null when the name cannot be read.
const char* local_name(const relocation_run& run, const target& t) {
  const char* name =
      orx_elf_string_from_elf_section(run.input, run.idata->symtab_hdr.sh_link, t.sym->st_name);
  if (name != nullptr && *name == '\0' && t.sec != nullptr) name = t.sec->name;
  return name;
}

// Says what went wrong with a relocation; false unless it was handled.
bool report(const relocation_run& run, const reloc_step& s, outcome o) {
  orx_link_info* info = run.info;
  const char* file = run.input->filename;
  switch (o) {
    case outcome::relocate:
    case outcome::done: return true;
    case outcome::failed:
    case outcome::abort: return false;
    case outcome::no_descriptor:
      (*_orx_error_handler)("%s: unknown relocation type %d", file, static_cast<int>(s.type));
      orx_set_error(orx_error_bad_value);
      return false;
    case outcome::bad_symbol:
      (*_orx_error_handler)("%s: bad symbol index %lu in relocation %u", file,
                            static_cast<unsigned long>(s.symndx), s.index);
      orx_set_error(orx_error_bad_value);
      return false;
    case outcome::undefined:
      // Handled in place by resolve(): the linker said to go on.
      return false;
    case outcome::wrong_section:
      wrong_section(run.input, s.t.name, s.howto, s.wrong_name);
      return false;
    case outcome::unsupported:
      (*_orx_error_handler)("%s: Relocation %s is not yet supported for symbol %s.", file,
                            s.howto->name, s.t.name);
      orx_set_error(orx_error_invalid_operation);
      return false;
    case outcome::unknown:
      (*_orx_error_handler)("%s: unknown relocation type %d for symbol %s", file,
                            static_cast<int>(s.type), s.t.name);
      orx_set_error(orx_error_bad_value);
      return false;
    case outcome::overflow: {
      const char* name = s.t.h == nullptr ? local_name(run, s.t) : s.t.name;
      if (name != nullptr)
        info->callbacks->reloc_overflow(info, name, s.howto->name, 0, run.input, run.input_section,
                                        s.offset);
      return false;
    }
    case outcome::outside:
      // A relocation whose field lies outside its section comes from a
      // damaged file; say so rather than fail without a word.
      (*_orx_error_handler)("%s: relocation %u (%s) at 0x%lx is outside section %s", file, s.index,
                            s.howto->name, static_cast<unsigned long>(s.offset),
                            run.input_section->name);
      orx_set_error(orx_error_bad_value);
      return false;
  }
  return false;
}

}  // namespace

elf_linker_section_pointers* _orx_elf_find_pointer_linker_section(elf_linker_section_pointers* list,
                                                                  orx_vma addend, int which) {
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
    elf_file_data* d = elf_file_part(input);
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
        lsect->rel_section = orx_get_section_by_name(elf_hash_table(info)->dynobj, lsect->rel_name);
      elf_internal_rela out{};
      out.r_offset = output_vma(ls) + ls->output_offset + p->offset;
      out.r_info = elf32_r_info(0, static_cast<uint32_t>(relative_reloc));
      ppc_elf_append_rela(output, lsect->rel_section, out);
    }
  }
  return ls->output_offset + p->offset - lsect->hole_offset - lsect->sym_offset - addend;
}

namespace {

// Starts loading the link table entries of the global symbols that a block of
// relocations names, then the sections those entries are defined in, so that the
// misses of a block overlap instead of coming one per relocation. Changes nothing.
// A pipeline over groups of relocations: the entries of a group are asked for
// while the sections of the entries of a group two before are, whose entries
// were asked for long enough ago to have arrived.
// Always inlined: the compiler counts a function of prefetches alone as one
// without effects and drops its call.
[[gnu::always_inline]] inline void prefetch_targets(const relocation_run& run,
                                                    const elf_internal_rela* relocs, unsigned first,
                                                    unsigned end) {
  elf_link_hash_entry* const* hashes = run.idata->sym_hashes;
  if (hashes == nullptr) return;
  auto entry_of = [&](unsigned i) -> elf_link_hash_entry* {
    const uint64_t symndx = elf32_r_sym(relocs[i].r_info);
    return symndx >= run.nlocal && symndx < run.nsyms ? hashes[symndx - run.nlocal] : nullptr;
  };
  // The sections of a group are asked for two groups after its entries.
  constexpr unsigned kGroup = 16;
  constexpr unsigned kLag = 2 * kGroup;
  for (unsigned group = first; group < end + kLag; group += kGroup) {
    // An entry spans two cache lines.
    for (unsigned i = group; i < end && i < group + kGroup; ++i) {
      if (elf_link_hash_entry* h = entry_of(i)) {
        __builtin_prefetch(&h->root.link_type);
        __builtin_prefetch(&h->elf_link_hash_flags);
      }
    }
    // A section is needed from its output offset on.
    for (unsigned i = group - kLag; group >= first + kLag && i < end && i < group - kLag + kGroup;
         ++i) {
      elf_link_hash_entry* h = entry_of(i);
      if (h != nullptr &&
          (h->root.link_type == orx_link_hash_defined ||
           h->root.link_type == orx_link_hash_defweak) &&
          h->root.def_section != nullptr)
        __builtin_prefetch(&h->root.def_section->output_offset);
    }
  }
}

}  // namespace

bool ppc_elf_relocate_section(orx_file* output, orx_link_info* info, orx_file* input,
                              orx_section* input_section, uint8_t* contents,
                              elf_internal_rela* relocs, elf_internal_sym* local_syms,
                              orx_section** local_sections) {
  if (ppc_elf_howto_table[1] == nullptr) ppc_elf_howto_init();
  elf_file_data* idata = elf_file_part(input);
  const uint64_t nsyms = idata->symtab_hdr.sh_size / ELF32_SYM_SIZE;
  // The local arrays hold no more than the table has (sh_info is the file's word).
  const uint32_t nlocal =
      static_cast<uint32_t>(std::min<uint64_t>(idata->symtab_hdr.sh_info, nsyms));
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  relocation_run run{output,
                     info,
                     input,
                     input_section,
                     contents,
                     local_syms,
                     local_sections,
                     idata,
                     nsyms,
                     nlocal,
                     table,
                     dynobj,
                     dynobj != nullptr ? orx_get_section_by_name(dynobj, ".got") : nullptr,
                     orx_get_section_by_name(output, ".sdata"),
                     orx_get_section_by_name(output, ".sbss")};
  bool ret = true;
  constexpr unsigned kPrefetchBlock = 512;
  for (unsigned i = 0; i < input_section->reloc_count; ++i) {
    if (i % kPrefetchBlock == 0 && !info->relocatable)
      prefetch_targets(run, relocs, i, std::min(i + kPrefetchBlock, input_section->reloc_count));
    elf_internal_rela* rel = &relocs[i];
    const unsigned type = elf32_r_type(rel->r_info);
    reloc_step s{rel,
                 i,
                 type,
                 elf32_r_sym(rel->r_info),
                 rel->r_offset,
                 static_cast<orx_vma>(rel->r_addend),
                 ppc_elf_howto_table[type],
                 {}};
    outcome o = outcome::relocate;
    if (s.howto == nullptr) {
      o = outcome::no_descriptor;
    } else if (!orx_range_ok(s.offset, orx_get_reloc_size(s.howto), input_section->raw_size)) {
      // Applied, passed on or left to the loader, a relocation must name a
      // field of its section.
      o = outcome::outside;
    } else if (info->relocatable) {
      move_for_relocatable(run, s);
      o = outcome::done;
    } else {
      o = resolve(run, s);
      if (o == outcome::relocate) o = classify(type)(run, s);
      if (o == outcome::relocate) o = relocate_field(run, s);
    }
    if (o == outcome::abort) return false;
    if (!report(run, s, o)) ret = false;
  }
  return ret;
}
