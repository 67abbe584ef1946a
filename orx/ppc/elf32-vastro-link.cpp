// The Vastro final link: section addresses, the "ddrelocs" list, and the
// writing of the output (symbols, relocated contents, relocation sections).
// Why every section sits at 0 and what "ddrelocs" holds is told at the top
// of orx/ppc/elf32-ppc.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orx/elflink/elflink.h"
#include "orx/ppc/elf32-ppc-link.h"

uint8_t* ddr_ptr = nullptr;
uint8_t* ddr_end = nullptr;
uint32_t ddr_count = 0;

namespace {
uint8_t* ddr_start = nullptr;  // the count word of the list being built
}

uint8_t* ppc_ddrelocs_alloc(orx_file* output, uint64_t bound) {
  // The bound is a sum of relocation counts taken from the inputs.
  if (bound >= std::numeric_limits<uint32_t>::max() / 4 - 1) {
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  return static_cast<uint8_t*>(orx_zalloc(output, 4 * (bound + 1)));
}

void ppc_ddrelocs_start(uint8_t* buffer, uint64_t bound) {
  ddr_start = buffer;
  ddr_count = 0;
  ddr_ptr = buffer != nullptr ? buffer + 4 : nullptr;
  ddr_end = buffer != nullptr ? buffer + 4 * (bound + 1) : nullptr;
}

bool ppc_ddrelocs_add(orx_vma offset) {
  if (ddr_ptr == nullptr || ddr_end - ddr_ptr < 4) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  orx_putb32(offset, ddr_ptr);
  ddr_ptr += 4;
  ++ddr_count;
  return true;
}

uint32_t ppc_ddrelocs_finish(uint8_t* buffer) {
  const uint32_t count = buffer == ddr_start ? ddr_count : 0;
  orx_putb32(count == 0 ? 0xFFFFFFFFu : count, buffer);
  ddr_start = nullptr;
  ddr_ptr = ddr_end = nullptr;
  return 4 * count + 4;
}

void ppc_vastro_place_sections(orx_file* output) {
  orx_section* sdata = nullptr;
  orx_section* sbss = nullptr;
  for (orx_section* s = output->sections; s != nullptr; s = s->next) {
    if (std::strcmp(s->name, ".sdata") == 0) {
      sdata = s;
    } else if (std::strcmp(s->name, ".sbss") == 0) {
      sbss = s;
    } else {
      s->vma_set = 1;
      s->vma = s->lma = 0;
    }
  }
  if (sdata == nullptr) return;  // ".sbss" keeps the address it was given
  if (sbss != nullptr) {
    sdata->alignment_power = std::max(sdata->alignment_power, sbss->alignment_power);
    const orx_vma align = orx_vma{1} << std::min(sbss->alignment_power, 31u);
    const orx_vma size = sdata->reloc_done ? sdata->final_size : sdata->raw_size;
    const orx_vma rounded = (size + align - 1) & ~(align - 1);
    sdata->raw_size = rounded;
    if (sdata->reloc_done) sdata->final_size = rounded;
    sbss->vma = sbss->lma = rounded;
    sbss->vma_set = 1;
  }
  sdata->vma = sdata->lma = 0;
  sdata->vma_set = 1;
}

// ---------------------------------------------------------------------------
// The final link.

namespace {

constexpr unsigned output_sym_buffer = 20;

// The work record of one final link.
struct final_link_work {
  orx_file* output = nullptr;
  orx_link_info* info = nullptr;
  orx_stringtab* symstrtab = nullptr;
  std::unordered_set<const orx_file*> processed;
  orx_section* dynsym_sec = nullptr;
  orx_section* hash_sec = nullptr;
  orx_section* versym_sec = nullptr;
  std::vector<uint8_t> contents;  // an input section's contents
  std::vector<uint8_t> symbuf;    // pending output symbols
  unsigned symbuf_count = 0;
  bool forced_local_pass = false;  // the pass of elf_link_output_extsym
  bool names_unique = false;       // the names now added need no search for an equal one
  bool failed = false;
  orx_section* out_sdata = nullptr;  // the output's ".sdata"
  orx_section* ddr = nullptr;        // the output's "ddrelocs"
  uint64_t ddr_bound = 0;            // room for the "ddrelocs" list, in entries
  uint8_t* ddr_buffer = nullptr;     // the list being built
};

bool elf_link_flush_output_syms(final_link_work* work) {
  if (work->symbuf_count == 0) return true;
  elf_internal_shdr& symtab = elf_file_part(work->output)->symtab_hdr;
  const size_t bytes = size_t{work->symbuf_count} * ELF32_SYM_SIZE;
  if (orx_seek(work->output, orx_file_ptr{symtab.sh_offset} + symtab.sh_size, SEEK_SET) != 0 ||
      orx_write(work->symbuf.data(), 1, bytes, work->output) != bytes)
    return false;
  symtab.sh_size += static_cast<uint32_t>(bytes);
  work->symbuf_count = 0;
  return true;
}

bool elf_link_output_sym(final_link_work* work, const char* name, elf_internal_sym* sym,
                         orx_section*) {
  if (name == nullptr || *name == '\0') {
    sym->st_name = 0;
  } else {
    // The names are copied in the order they are added, beside their entries, so
    // that writing the table out reads them in one sweep.
    const int64_t at = _orx_stringtab_add(work->symstrtab, name, !work->names_unique, true);
    if (at < 0) return false;
    sym->st_name = static_cast<uint32_t>(at);
  }
  if (work->symbuf_count == output_sym_buffer && !elf_link_flush_output_syms(work)) return false;
  orx_elf32_swap_symbol_out(work->output, sym,
                            work->symbuf.data() + size_t{work->symbuf_count} * ELF32_SYM_SIZE);
  ++work->symbuf_count;
  ++work->output->symbol_count;
  return true;
}

// The ELF index of a section's output section; -1 when it has none. A section
// whose output section is the absolute one (a just-symbols input, a discarded
// section) gives SHN_ABS.
long output_index(const orx_section* sec) {
  if (orx_is_abs_section(sec)) return SHN_ABS;
  if (orx_is_und_section(sec)) return SHN_UNDEF;
  if (orx_is_com_section(sec)) return SHN_COMMON;
  const orx_section* out = sec->output_section;
  if (out != nullptr && orx_is_abs_section(out)) return SHN_ABS;
  if (out == nullptr || out->format_data == nullptr) return -1;
  return elf_section_data_of(out)->this_idx;
}

bool keep_name(const orx_link_info* info, const char* name) {
  return info->keep_hash == nullptr ||
         orx_hash_lookup(info->keep_hash, name, false, false) != nullptr;
}

// Whether a global symbol stays out of the symbol table: one only a shared
// object defines and refers to, or one the strip settings leave out. A symbol
// that a passed-on relocation names (indx -2) is always kept.
bool strip_global(const orx_link_info* info, const elf_link_hash_entry* h) {
  const uint16_t flags = h->elf_link_hash_flags;
  if (h->indx == -2) return false;
  if ((flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) != 0 &&
      (flags & ELF_LINK_HASH_DEF_REGULAR) == 0 && (flags & ELF_LINK_HASH_REF_REGULAR) == 0)
    return true;
  return info->strip_mode == strip_all ||
         (info->strip_mode == strip_some && !keep_name(info, h->root.root.string));
}

// Writes a global symbol's entry of ".dynsym", links it into its ".hash"
// chain and stores its version in ".gnu.version".
void write_dynamic_symbol(final_link_work* work, elf_link_hash_entry* h,
                          const elf_internal_sym& sym) {
  const elf_link_hash_table* table = elf_hash_table(work->info);
  const uint16_t flags = h->elf_link_hash_flags;
  elf_internal_sym dsym = sym;
  dsym.st_name = static_cast<uint32_t>(h->dynstr_index);
  orx_section* ds = work->dynsym_sec;
  if (uint64_t(h->dynindx + 1) * ELF32_SYM_SIZE <= ds->raw_size && ds->contents != nullptr)
    orx_elf32_swap_symbol_out(work->output, &dsym,
                              ds->contents + uint64_t(h->dynindx) * ELF32_SYM_SIZE);
  const std::string_view name(h->root.root.string);
  const std::string base(name.substr(0, name.find('@')));
  const unsigned long nbucket = table->bucketcount;
  orx_section* hs = work->hash_sec;
  if (nbucket != 0 && hs->contents != nullptr) {
    const uint64_t bucket = orx_elf_hash(base.c_str()) % nbucket;
    const uint64_t bucket_at = 8 + 4 * bucket;
    const uint64_t chain_at = 8 + 4 * (nbucket + uint64_t(h->dynindx));
    if (chain_at + 4 <= hs->raw_size) {
      uint8_t* b = hs->contents + bucket_at;
      elf_put32(work->output, elf_get32(work->output, b), hs->contents + chain_at);
      elf_put32(work->output, static_cast<uint32_t>(h->dynindx), b);
    }
  }
  orx_section* vs = work->versym_sec;
  if (vs != nullptr && vs->contents != nullptr && uint64_t(h->dynindx + 1) * 2 <= vs->raw_size) {
    uint16_t version;
    if ((flags & ELF_LINK_HASH_DEF_REGULAR) != 0)
      version =
          static_cast<uint16_t>(h->verinfo.vertree != nullptr ? h->verinfo.vertree->vernum + 1 : 1);
    else
      version = static_cast<uint16_t>(
          h->verinfo.verdef != nullptr ? h->verinfo.verdef->vd_exp_refno + 1 : 0);
    if ((flags & ELF_LINK_HIDDEN) != 0) version |= VERSYM_HIDDEN;
    elf_put16(work->output, version, vs->contents + uint64_t(h->dynindx) * 2);
  }
}

bool elf_link_output_extsym(elf_link_hash_entry* h, void* data) {
  auto* work = static_cast<final_link_work*>(data);
  orx_link_info* info = work->info;
  const bool forced_local = (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0;
  if (forced_local != work->forced_local_pass) return true;
  const uint16_t flags = h->elf_link_hash_flags;

  if (!info->relocatable && !info->shared && h->root.link_type == orx_link_hash_undefined &&
      (flags & ELF_LINK_HASH_REF_DYNAMIC) != 0 && (flags & ELF_LINK_HASH_REF_REGULAR) == 0 &&
      !info->callbacks->undefined_symbol(info, h->root.root.string, h->root.undef_file, nullptr,
                                         0)) {
    work->failed = true;
    return false;
  }

  const bool strip = strip_global(info, h);
  if (strip && h->dynindx == -1) return true;

  elf_internal_sym sym{};
  sym.st_size = static_cast<uint32_t>(h->size);
  sym.st_other = h->other;
  if (forced_local)
    sym.st_info = elf_st_info(STB_LOCAL, h->type);
  else if (h->root.link_type == orx_link_hash_undefweak ||
           h->root.link_type == orx_link_hash_defweak)
    sym.st_info = elf_st_info(STB_WEAK, h->type);
  else
    sym.st_info = elf_st_info(STB_GLOBAL, h->type);

  switch (h->root.link_type) {
    case orx_link_hash_new: orx_assert(__FILE__, __LINE__); return true;
    case orx_link_hash_undefined:
    case orx_link_hash_undefweak: sym.st_shndx = SHN_UNDEF; break;
    case orx_link_hash_defined:
    case orx_link_hash_defweak: {
      orx_section* sec = h->root.def_section;
      if (sec != nullptr && sec->output_section != nullptr) {
        const long idx = output_index(sec);
        if (idx < 0) {
          orx_set_error(orx_error_nonrepresentable_section);
          work->failed = true;
          return false;
        }
        sym.st_shndx = static_cast<uint16_t>(idx);
        // Symbols stay offsets within their output sections.
        sym.st_value = h->root.def_value + (orx_is_abs_section(sec) ? 0 : sec->output_offset);
      } else if (sec != nullptr && orx_is_abs_section(sec)) {
        sym.st_shndx = SHN_ABS;
        sym.st_value = h->root.def_value;
      } else {
        sym.st_shndx = SHN_UNDEF;
      }
      break;
    }
    case orx_link_hash_common: {
      sym.st_shndx = SHN_COMMON;
      const orx_link_common_info* ci = h->root.common_info;
      sym.st_value = ci != nullptr ? uint32_t{1} << std::min(ci->alignment_power, 31u) : 1;
      sym.st_size = static_cast<uint32_t>(h->root.common_size);
      break;
    }
    case orx_link_hash_indirect:
      if ((flags & ELF_LINK_NON_ELF) == 0) return true;
      [[fallthrough]];
    case orx_link_hash_warning: {
      auto* real = reinterpret_cast<elf_link_hash_entry*>(h->root.indirect_link);
      if (real == nullptr || real->root.link_type == orx_link_hash_new) return true;
      return elf_link_output_extsym(real, data);
    }
  }

  elf_link_hash_table* table = elf_hash_table(info);
  if ((h->dynindx != -1 || forced_local) && table->dynamic_sections_created) {
    const elf_backend_record* bed = elf_description(work->output);
    if (bed->elf_backend_finish_dynamic_symbol != nullptr &&
        !bed->elf_backend_finish_dynamic_symbol(work->output, info, h, &sym)) {
      work->failed = true;
      return false;
    }
  }
  if (h->dynindx != -1 && table->dynamic_sections_created && work->dynsym_sec != nullptr &&
      work->hash_sec != nullptr)
    write_dynamic_symbol(work, h, sym);

  if (strip) return true;
  h->indx = work->output->symbol_count;
  if (!elf_link_output_sym(work, h->root.root.string, &sym, h->root.def_section)) {
    work->failed = true;
    return false;
  }
  return true;
}

// Runs relocate_section over one input's sections and writes their contents.
// An input's local symbols as the relocation of its sections needs them:
// each symbol, its section, and its index in the output (-1 until output).
struct input_locals {
  const elf_internal_shdr* symtab = nullptr;
  uint64_t nsyms = 0;
  uint64_t nlocal = 0;
  std::vector<elf_internal_sym> syms;
  std::vector<orx_section*> sections;
  std::vector<long> indices;
};

bool read_locals(orx_file* input, input_locals* locals) {
  elf_file_data* d = elf_file_part(input);
  const elf_internal_shdr& symtab = d->symtab_hdr;
  locals->symtab = &symtab;
  locals->nsyms = symtab.sh_size / ELF32_SYM_SIZE;
  const uint64_t nlocal =
      d->bad_symtab ? locals->nsyms : std::min<uint64_t>(symtab.sh_info, locals->nsyms);
  locals->nlocal = nlocal;
  locals->syms.assign(nlocal, elf_internal_sym{});
  locals->sections.assign(nlocal, nullptr);
  locals->indices.assign(nlocal, -1);
  if (nlocal == 0) return true;
  const uint8_t* raw = elf_read_block(input, symtab.sh_offset, nlocal * ELF32_SYM_SIZE, false);
  if (raw == nullptr) return false;
  for (uint64_t i = 0; i < nlocal; ++i)
    orx_elf32_swap_symbol_in(input, raw + i * ELF32_SYM_SIZE, &locals->syms[i]);
  orx_release(input, const_cast<uint8_t*>(raw));
  return true;
}

// The section of a local symbol, by its section index.
orx_section* local_section(orx_file* input, const elf_internal_sym& isym) {
  if (elf_file_part(input)->bad_symtab && elf_st_bind(isym.st_info) != STB_LOCAL) return nullptr;
  if (isym.st_shndx == SHN_UNDEF) return &orx_und_section;
  if (isym.st_shndx < SHN_LORESERVE) return orx_section_from_elf_index(input, isym.st_shndx);
  if (isym.st_shndx == SHN_ABS) return &orx_abs_section;
  if (isym.st_shndx == SHN_COMMON) return &orx_com_section;
  return nullptr;
}

// Writes a local symbol with its value made an offset in its output section,
// and records its output index.
bool output_local(final_link_work* work, orx_file* input, input_locals* locals, uint64_t i,
                  const char* name) {
  elf_internal_sym osym = locals->syms[i];
  orx_section* sec = locals->sections[i];
  const long idx = sec != nullptr ? output_index(sec) : SHN_ABS;
  if (idx < 0) {
    orx_set_error(orx_error_nonrepresentable_section);
    return false;
  }
  osym.st_shndx = static_cast<uint16_t>(idx);
  if (sec != nullptr && sec->owner == input) osym.st_value += sec->output_offset;
  locals->indices[i] = work->output->symbol_count;
  return elf_link_output_sym(work, name, &osym, sec);
}

// Finds the section of each local symbol and writes the local symbols that
// the strip and discard settings keep.
bool output_locals(final_link_work* work, orx_file* input, input_locals* locals) {
  const orx_link_info* info = work->info;
  const orx_target* target = work->output->file_target;
  for (uint64_t i = 1; i < locals->nlocal; ++i) {
    const elf_internal_sym& isym = locals->syms[i];
    orx_section* sec = local_section(input, isym);
    locals->sections[i] = sec;

    if (info->strip_mode == strip_all || elf_st_type(isym.st_info) == STT_SECTION ||
        info->discard_mode == discard_all)
      continue;
    if (sec != nullptr && sec->owner == input &&
        ((!sec->in_link && (sec->flags & SEC_CONTENTS) != 0) ||
         (!info->relocatable && (sec->flags & SEC_EXCLUDE) != 0)))
      continue;
    const char* name =
        orx_elf_string_from_elf_section(input, locals->symtab->sh_link, isym.st_name);
    if (name == nullptr) return false;
    if (info->discard_mode == discard_l && target->is_local_label_name != nullptr &&
        target->is_local_label_name(input, name))
      continue;
    if (info->strip_mode == strip_some && !keep_name(info, name)) continue;
    if (!output_local(work, input, locals, i, name)) return false;
  }
  return true;
}

// The output symbol index for a relocation of a relocatable link, and the
// global symbol it names (null for a local one). A local symbol that the
// strip settings left out is written now, since a relocation needs it.
bool output_symbol_index(final_link_work* work, orx_file* input, input_locals* locals,
                         uint32_t symndx, uint32_t* newndx, elf_link_hash_entry** rh) {
  *newndx = 0;
  *rh = nullptr;
  const uint64_t nlocal = locals->nlocal;
  if (symndx >= nlocal) {
    const elf_file_data* d = elf_file_part(input);
    if (d->sym_hashes == nullptr || symndx - nlocal >= locals->nsyms - nlocal) {
      orx_set_error(orx_error_bad_value);
      return false;
    }
    elf_link_hash_entry* h = d->sym_hashes[symndx - nlocal];
    while (h != nullptr && (h->root.link_type == orx_link_hash_indirect ||
                            h->root.link_type == orx_link_hash_warning))
      h = reinterpret_cast<elf_link_hash_entry*>(h->root.indirect_link);
    if (h != nullptr) h->indx = -2;  // a relocation names it: it must be output
    *rh = h;
    return true;
  }
  if (symndx == 0) return true;
  if (elf_st_type(locals->syms[symndx].st_info) == STT_SECTION) {
    const orx_section* sec = locals->sections[symndx];
    if (sec != nullptr && orx_is_abs_section(sec)) return true;
    if (sec == nullptr || sec->owner == nullptr || sec->output_section == nullptr) {
      orx_set_error(orx_error_bad_value);
      return false;
    }
    *newndx = static_cast<uint32_t>(sec->output_section->target_index);
    if (*newndx == 0) orx_assert(__FILE__, __LINE__);
    return true;
  }
  if (locals->indices[symndx] == -1) {
    if (work->info->strip_mode == strip_all) {
      orx_set_error(orx_error_invalid_operation);
      return false;
    }
    const orx_section* sec = locals->sections[symndx];
    if ((sec != nullptr ? output_index(sec) : SHN_ABS) < 0) return false;
    const char* name = orx_elf_string_from_elf_section(input, locals->symtab->sh_link,
                                                       locals->syms[symndx].st_name);
    if (name == nullptr) {
      locals->indices[symndx] = work->output->symbol_count;
      return false;
    }
    if (!output_local(work, input, locals, symndx, name)) return false;
  }
  *newndx = static_cast<uint32_t>(locals->indices[symndx]);
  return true;
}

// In a relocatable link, copies the relocated section's relocations after
// those already written to its output section, with output symbol indexes.
bool copy_relocs(final_link_work* work, orx_file* input, orx_section* o,
                 const elf_internal_rela* relocs, input_locals* locals) {
  orx_section* osec = o->output_section;
  elf_section_data* oesd = elf_section_data_of(osec);
  for (unsigned i = 0; i < o->reloc_count; ++i) {
    elf_internal_rela r = relocs[i];
    r.r_offset += static_cast<uint32_t>(o->output_offset);
    uint32_t newndx;
    elf_link_hash_entry* rh;
    if (!output_symbol_index(work, input, locals, elf32_r_sym(r.r_info), &newndx, &rh))
      return false;
    r.r_info = elf32_r_info(newndx, elf32_r_type(r.r_info));
    const uint64_t room = oesd->rel_hdr.sh_size / ELF32_RELA_SIZE;
    if (oesd->rel_hdr.contents == nullptr || osec->reloc_count >= room) {
      orx_assert(__FILE__, __LINE__);
      return false;
    }
    orx_elf32_swap_reloca_out(work->output, &r,
                              oesd->rel_hdr.contents + osec->reloc_count * ELF32_RELA_SIZE);
    if (oesd->rel_hashes != nullptr) oesd->rel_hashes[osec->reloc_count] = rh;
    ++osec->reloc_count;
  }
  return true;
}

// Relocates one input section with the back end's routine and, in a
// relocatable link, passes its relocations on.
bool relocate_input_section(final_link_work* work, orx_file* input, orx_section* o,
                            uint8_t* contents, input_locals* locals) {
  orx_link_info* info = work->info;
  elf_internal_rela* relocs =
      _orx_elf32_link_read_relocs(input, o, nullptr, nullptr, info->keep_memory);
  if (relocs == nullptr) return false;
  const elf_backend_record* bed = elf_description(input);
  bool ok = bed->elf_backend_relocate_section == nullptr ||
            bed->elf_backend_relocate_section(work->output, info, input, o, contents, relocs,
                                              locals->syms.data(), locals->sections.data());
  if (ok && info->relocatable) ok = copy_relocs(work, input, o, relocs, locals);
  if (!info->keep_memory && elf_section_data_of(o)->relocs != relocs) std::free(relocs);
  return ok;
}

// Relocates and writes one input section's contents into its output section.
bool write_input_section(final_link_work* work, orx_file* input, orx_section* o,
                         input_locals* locals) {
  orx_file* output = work->output;
  uint8_t* contents;
  if (o->contents != nullptr) {
    contents = o->contents;
  } else {
    if (!orx_section_size_fits(input, o)) return false;
    work->contents.assign(o->raw_size, 0);
    contents = work->contents.data();
    if (!orx_get_section_contents(input, o, contents, 0, o->raw_size)) return false;
  }
  if ((o->flags & SEC_RELOC) != 0 && o->reloc_count != 0 &&
      !relocate_input_section(work, input, o, contents, locals))
    return false;

  elf_section_data* esd = elf_section_data_of(o);
  const orx_size_type size = o->reloc_done ? o->final_size : o->raw_size;
  if (esd->stab_info != nullptr)
    return _orx_write_section_stabs(output, &elf_hash_table(work->info)->stab_info, o,
                                    &esd->stab_info, contents);
  return orx_set_section_contents(output, o->output_section, contents,
                                  static_cast<orx_file_ptr>(o->output_offset), size);
}

// One input of the link: its local symbols, then its sections, relocated.
bool process_input(final_link_work* work, orx_file* input) {
  if ((input->file_flags & DYNAMIC) != 0) return true;
  input_locals locals;
  if (!read_locals(input, &locals) || !output_locals(work, input, &locals)) return false;
  for (orx_section* o = input->sections; o != nullptr; o = o->next) {
    if (!o->in_link || (o->flags & SEC_CONTENTS) == 0) continue;
    if ((o->flags & SEC_LINKER_CREATED) != 0) continue;
    if (o->raw_size == 0 && ((o->flags & SEC_RELOC) == 0 || o->reloc_count == 0)) continue;
    if (o->output_section == nullptr) continue;
    if (!write_input_section(work, input, o, &locals)) return false;
  }
  return true;
}

// A relocation piece of the linker script (a section or symbol relocation).
bool reloc_link_order(final_link_work* work, orx_section* osec, orx_link_order* lo) {
  orx_file* output = work->output;
  orx_link_info* info = work->info;
  const orx_howto* howto = orx_reloc_type_lookup(output, lo->reloc->reloc);
  if (howto == nullptr) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  orx_vma addend = lo->reloc->addend;
  uint32_t indx = 0;
  elf_link_hash_entry* rh = nullptr;
  if (lo->link_order_type == orx_section_reloc_link_order) {
    indx = static_cast<uint32_t>(lo->reloc->section->target_index);
    if (indx == 0) orx_assert(__FILE__, __LINE__);
  } else {
    rh = reinterpret_cast<elf_link_hash_entry*>(
        orx_wrapped_link_hash_lookup(output, info, lo->reloc->name, false, false, true));
    if (rh != nullptr && (rh->root.link_type == orx_link_hash_defined ||
                          rh->root.link_type == orx_link_hash_defweak)) {
      orx_section* sec = rh->root.def_section;
      if (sec != nullptr && sec->output_section != nullptr) {
        indx = static_cast<uint32_t>(sec->output_section->target_index);
        addend += sec->output_section->vma + sec->output_offset;
      }
      rh = nullptr;
    } else if (rh != nullptr) {
      rh->indx = -2;
    } else {
      if (!info->callbacks->unattached_reloc(info, lo->reloc->name, nullptr, nullptr, 0))
        return false;
    }
  }
  if (howto->partial_inplace && addend != 0) {
    const unsigned size = orx_get_reloc_size(howto);
    std::vector<uint8_t> field(size, 0);
    const orx_reloc_status r = _orx_relocate_contents(howto, output, addend, field.data());
    if (r == orx_reloc_overflow) {
      const char* name = lo->link_order_type == orx_section_reloc_link_order
                             ? lo->reloc->section->name
                             : lo->reloc->name;
      if (!info->callbacks->reloc_overflow(info, name, howto->name, 0, nullptr, nullptr, 0))
        return false;
    } else if (r != orx_reloc_ok) {
      orx_set_error(orx_error_bad_value);
      return false;
    }
    if (!orx_set_section_contents(output, osec, field.data(), static_cast<orx_file_ptr>(lo->offset),
                                  size))
      return false;
  }
  elf_section_data* esd = elf_section_data_of(osec);
  if (esd->rel_hdr.contents == nullptr ||
      osec->reloc_count >= esd->rel_hdr.sh_size / ELF32_RELA_SIZE) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  elf_internal_rela r{};
  r.r_offset = static_cast<uint32_t>(lo->offset + (info->relocatable ? 0 : osec->vma));
  r.r_info = elf32_r_info(indx, howto->type);
  r.r_addend = static_cast<int32_t>(addend);
  orx_elf32_swap_reloca_out(output, &r,
                            esd->rel_hdr.contents + osec->reloc_count * ELF32_RELA_SIZE);
  if (esd->rel_hashes != nullptr) esd->rel_hashes[osec->reloc_count] = rh;
  ++osec->reloc_count;
  return true;
}

bool write_linker_created(orx_file* output, orx_file* dynobj) {
  for (orx_section* s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LINKER_CREATED) == 0 || (s->flags & SEC_CONTENTS) == 0 ||
        s->contents == nullptr || s->output_section == nullptr)
      continue;
    const orx_size_type size = s->reloc_done ? s->final_size : s->raw_size;
    if (std::strcmp(s->name, ".dynstr") == 0) continue;  // from the dynamic string table below
    if (!orx_set_section_contents(output, s->output_section, s->contents,
                                  static_cast<orx_file_ptr>(s->output_offset), size))
      return false;
  }
  return true;
}

// The address entries of .dynamic, now that the output is laid out.
bool fill_dynamic(final_link_work* work) {
  orx_file* output = work->output;
  orx_link_info* info = work->info;
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  orx_section* sdyn = orx_get_section_by_name(dynobj, ".dynamic");
  if (sdyn == nullptr || sdyn->contents == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return true;
  }
  const elf_file_data* od = elf_file_part(output);
  auto output_vma_of = [&](const char* name, uint32_t* value) {
    orx_section* s = orx_get_section_by_name(output, name);
    if (s == nullptr) {
      orx_assert(__FILE__, __LINE__);
      return false;
    }
    *value = s->vma;
    return true;
  };
  // The lowest address and the total size of the loaded relocation headers.
  auto reloc_headers = [&](uint32_t type, bool size, uint32_t* value) {
    uint32_t v = size ? 0 : 0xffffffffu;
    bool any = false;
    for (unsigned i = 1; i < od->elf_header.e_shnum; ++i) {
      const elf_internal_shdr* h = od->elf_sect_ptr[i];
      if (h->sh_type != type || (h->sh_flags & SHF_ALLOC) == 0) continue;
      any = true;
      v = size ? v + h->sh_size : std::min(v, h->sh_addr);
    }
    *value = any ? v : 0;
    return true;
  };
  for (orx_vma at = 0; at + ELF32_DYN_SIZE <= sdyn->raw_size; at += ELF32_DYN_SIZE) {
    uint8_t* p = sdyn->contents + at;
    const uint32_t tag = elf_get32(dynobj, p);
    uint32_t value = 0;
    bool set = true;
    switch (tag) {
      case DT_HASH: set = output_vma_of(".hash", &value); break;
      case DT_STRTAB: set = output_vma_of(".dynstr", &value); break;
      case DT_SYMTAB: set = output_vma_of(".dynsym", &value); break;
      case DT_VERSYM: set = output_vma_of(".gnu.version", &value); break;
      case DT_VERDEF: set = output_vma_of(".gnu.version_d", &value); break;
      case DT_VERNEED: set = output_vma_of(".gnu.version_r", &value); break;
      case DT_RELA: reloc_headers(SHT_RELA, false, &value); break;
      case DT_REL: reloc_headers(SHT_REL, false, &value); break;
      case DT_RELASZ: reloc_headers(SHT_RELA, true, &value); break;
      case DT_RELSZ: reloc_headers(SHT_REL, true, &value); break;
      case DT_INIT:
      case DT_FINI: {
        elf_link_hash_entry* h = elf_link_hash_lookup(
            elf_hash_table(info), tag == DT_INIT ? "_init" : "_fini", false, false, true);
        if (h != nullptr && (h->root.link_type == orx_link_hash_defined ||
                             h->root.link_type == orx_link_hash_defweak)) {
          const orx_section* sec = h->root.def_section;
          if (sec != nullptr && sec->output_section != nullptr)
            value = h->root.def_value + sec->output_offset + sec->output_section->vma;
        }
        break;
      }
      default: set = false;
    }
    if (set) elf_put32(dynobj, value, p + 4);
  }
  return true;
}

// Finds the dynamic object's sections that the output of the global symbols
// fills in.
bool find_dynamic_sections(final_link_work* work) {
  orx_file* dynobj = elf_hash_table(work->info)->dynobj;
  work->dynsym_sec = orx_get_section_by_name(dynobj, ".dynsym");
  work->hash_sec = orx_get_section_by_name(dynobj, ".hash");
  work->versym_sec = orx_get_section_by_name(dynobj, ".gnu.version");
  if (work->dynsym_sec == nullptr || work->hash_sec == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  return true;
}

// The linker's own ".got" has no relocations of its own, but each of its
// entries may come to hold an address that the loader relocates. The entries
// follow the 16 bytes of the GOT's header.
uint64_t got_loader_words(const final_link_work* work, const orx_section* sec) {
  constexpr orx_size_type header = 16;
  const orx_file* dynobj = elf_hash_table(work->info)->dynobj;
  if (work->info->shared || dynobj == nullptr || sec->owner != dynobj ||
      std::strcmp(sec->name, ".got") != 0 || sec->raw_size <= header)
    return 0;
  return (sec->raw_size - header) / 4;
}

// Counts the relocations each output section will carry and marks the input
// sections that take part. The relocations of ".sdata" and ".sbss" bound the
// "ddrelocs" list, since only words of that block can be listed there.
bool count_output_relocs(final_link_work* work) {
  for (orx_section* o = work->output->sections; o != nullptr; o = o->next) {
    uint64_t count = 0;
    for (orx_link_order* p = o->link_orders_first; p != nullptr; p = p->next) {
      if (p->link_order_type == orx_section_reloc_link_order ||
          p->link_order_type == orx_symbol_reloc_link_order) {
        ++count;
      } else if (p->link_order_type == orx_indirect_link_order) {
        orx_section* sec = p->section;
        count += sec->reloc_count + got_loader_words(work, sec);
        sec->in_link = 1;
      }
    }
    if (count > 0xffffffffu / ELF32_RELA_SIZE) {
      orx_set_error(orx_error_file_too_big);
      return false;
    }
    o->reloc_count = static_cast<unsigned>(count);
    if (count != 0)
      o->flags |= SEC_RELOC;
    else
      o->flags &= ~SEC_RELOC;
    const bool sdata = std::strcmp(o->name, ".sdata") == 0;
    if (sdata || std::strcmp(o->name, ".sbss") == 0) {
      work->ddr_bound += count;
      if (sdata) work->out_sdata = o;
    }
  }
  return true;
}

// Places the sections and the file positions of their contents, leaving
// room for a symbol table.
bool lay_out(final_link_work* work) {
  orx_file* output = work->output;
  orx_section* sdata = work->out_sdata;
  // Placing the sections may round ".sdata" up to the alignment of ".sbss".
  const orx_vma sdata_size = sdata != nullptr ? sdata->raw_size : 0;
  ppc_vastro_place_sections(output);
  output->symbol_count = 1;
  if (elf_file_part(output)->layout_done) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  if (!_orx_elf_compute_section_file_positions(output, work->info)) return false;
  // The round-up is zeros in the file.
  if (sdata != nullptr && sdata->raw_size > sdata_size && (sdata->flags & SEC_CONTENTS) != 0) {
    std::vector<uint8_t> zeros(sdata->raw_size - sdata_size, 0);
    if (!orx_set_section_contents(output, sdata, zeros.data(), sdata_size, zeros.size()))
      return false;
  }
  return true;
}

// Gives each output section with relocations a buffer for the number counted;
// the counts start again from 0 as the entries are written.
bool alloc_reloc_buffers(final_link_work* work) {
  orx_file* output = work->output;
  for (orx_section* o = output->sections; o != nullptr; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0) continue;
    elf_section_data* esd = elf_section_data_of(o);
    esd->rel_hdr.sh_size = o->reloc_count * ELF32_RELA_SIZE;
    esd->rel_hdr.contents =
        static_cast<uint8_t*>(orx_zalloc(output, size_t{o->reloc_count} * ELF32_RELA_SIZE));
    esd->rel_hashes = static_cast<elf_link_hash_entry**>(
        orx_zalloc(output, sizeof(elf_link_hash_entry*) * o->reloc_count));
    if (esd->rel_hdr.contents == nullptr || esd->rel_hashes == nullptr) return false;
    o->reloc_count = 0;
  }
  return true;
}

// Starts the symbol table: the null symbol, then one section symbol per
// section header index, so that a section's symbol index is its ELF index.
// The relocations for the loader name sections by these indexes, so this
// comes before any input is relocated.
bool start_symbol_table(final_link_work* work) {
  orx_file* output = work->output;
  elf_file_data* od = elf_file_part(output);
  output->symbol_count = 0;
  elf_internal_shdr& symtab = od->symtab_hdr;
  symtab.sh_type = SHT_SYMTAB;
  symtab.sh_flags = symtab.sh_addr = symtab.sh_size = 0;
  symtab.sh_link = od->strtab_section;  // so that the names can be read back
  symtab.sh_entsize = ELF32_SYM_SIZE;
  symtab.sh_addralign = 4;
  od->next_file_pos = _orx_elf_assign_file_position_for_section(&symtab, od->next_file_pos, true);
  work->symstrtab = _orx_elf_stringtab_init();
  if (work->symstrtab == nullptr) return false;
  work->symbuf.assign(size_t{output_sym_buffer} * ELF32_SYM_SIZE, 0);

  elf_internal_sym null_sym{};
  if (!elf_link_output_sym(work, nullptr, &null_sym, nullptr)) return false;
  for (unsigned i = 1; i < od->elf_header.e_shnum; ++i) {
    elf_internal_sym sym{};
    sym.st_info = elf_st_info(STB_LOCAL, STT_SECTION);
    sym.st_shndx = static_cast<uint16_t>(i);
    orx_section* sec = od->elf_sect_ptr[i]->orx_section_made;
    if (sec == nullptr)
      for (orx_section* s = output->sections; s != nullptr; s = s->next)
        if (elf_section_data_of(s)->this_idx == static_cast<int>(i)) sec = s;
    if (sec != nullptr) sec->target_index = static_cast<int>(output->symbol_count);
    if (!elf_link_output_sym(work, nullptr, &sym, sec)) return false;
  }
  return true;
}

// Starts the "ddrelocs" list, when the output has the section, with room for
// every relocation of the small-data block.
bool start_ddrelocs(final_link_work* work) {
  if (work->ddr != nullptr) {
    work->ddr_buffer = ppc_ddrelocs_alloc(work->output, work->ddr_bound);
    if (work->ddr_buffer == nullptr) return false;
  }
  ppc_ddrelocs_start(work->ddr_buffer, work->ddr_bound);
  return true;
}

// Ahead of its visit by elf_link_output_extsym, a global symbol's name starts
// loading its place among the output's names.
void prefetch_output_name(const elf_link_hash_entry* h, void* data) {
  const auto* work = static_cast<const final_link_work*>(data);
  const char* name = h->root.root.string;
  if (name != nullptr && *name != '\0') _orx_stringtab_prefetch(work->symstrtab, name);
}

// Writes the contents of every output section by its link orders.
bool write_contents(final_link_work* work) {
  for (orx_section* o = work->output->sections; o != nullptr; o = o->next) {
    for (orx_link_order* p = o->link_orders_first; p != nullptr; p = p->next) {
      bool ok;
      if (p->link_order_type == orx_indirect_link_order && p->section->owner != nullptr &&
          orx_is_elf_file(p->section->owner)) {
        orx_file* input = p->section->owner;
        // Each input is processed once, the first time one of its sections comes up.
        if (!work->processed.insert(input).second) continue;
        ok = process_input(work, input);
      } else if (p->link_order_type == orx_section_reloc_link_order ||
                 p->link_order_type == orx_symbol_reloc_link_order) {
        ok = reloc_link_order(work, o, p);
      } else {
        ok = _orx_default_link_order(work->output, work->info, o, p);
      }
      if (!ok) return false;
    }
  }
  return true;
}

// Whether no global symbol's name can meet an equal one in the output's names, so
// that each is added without searching them: a static link, in which each entry
// is written once under its own name, and no local symbol written so far is
// named like an entry. Nothing is added to the names after the global symbols.
// An entry that stands for another (an indirect or a warning one) writes that
// one under its name, which its own visit may write too: a table that ever held
// one keeps the search.
bool global_names_unique(const final_link_work* work) {
  orx_link_info* info = work->info;
  orx_link_hash_table* table = info->link_hash;
  if (info->shared || table->indirects_made) return false;
  for (const orx_strtab_hash_entry* e = work->symstrtab->first_added; e != nullptr;
       e = e->next_added)
    if (orx_hash_lookup(&table->table, e->root.string, false, false) != nullptr) return false;
  return true;
}

// A visit of the walk that writes the global symbols, shown first to the
// link's watcher of that walk.
bool output_extsym_watched(elf_link_hash_entry* h, void* data) {
  auto* work = static_cast<final_link_work*>(data);
  orx_link_info* info = work->info;
  if (!info->output_walk(&h->root, info->output_walk_data)) {
    work->failed = true;
    return false;
  }
  return elf_link_output_extsym(h, data);
}

// Ends the symbol table with the global symbols. In a shared link the forced
// local ones come first, because every local symbol precedes sh_info.
bool output_global_symbols(final_link_work* work, bool dynamic) {
  orx_file* output = work->output;
  orx_link_info* info = work->info;
  elf_link_hash_table* table = elf_hash_table(info);
  elf_file_data* od = elf_file_part(output);
  work->names_unique = global_names_unique(work);
  // Otherwise the index of the names gets room for the global ones at once,
  // rather than doubling all the way up to it.
  if (!work->names_unique && info->strip_mode != strip_all && info->strip_mode != strip_some &&
      !orx_hash_reserve(&work->symstrtab->table,
                        work->symstrtab->table.count + info->link_hash->table.count))
    return false;
  auto* ask_ahead = work->names_unique ? nullptr : prefetch_output_name;
  if (info->shared && info->strip_mode != strip_all) {
    work->forced_local_pass = true;
    elf_link_hash_traverse_ahead(table, elf_link_output_extsym, ask_ahead, work);
    if (work->failed) return false;
  }
  od->symtab_hdr.sh_info = output->symbol_count;
  if (dynamic && work->dynsym_sec->output_section != nullptr)
    elf_section_data_of(work->dynsym_sec->output_section)->this_hdr.sh_info = 1;
  work->forced_local_pass = false;
  elf_link_hash_traverse_ahead(
      table, info->output_walk != nullptr ? output_extsym_watched : elf_link_output_extsym,
      ask_ahead, work);
  if (work->failed || !elf_link_flush_output_syms(work)) return false;
  od->next_file_pos = orx_file_ptr{od->symtab_hdr.sh_offset} + od->symtab_hdr.sh_size;
  return true;
}

// Writes the finished "ddrelocs" list after the symbol table.
bool write_ddrelocs(final_link_work* work) {
  orx_section* ddr = work->ddr;
  if (ddr == nullptr) return true;
  orx_file* output = work->output;
  elf_file_data* od = elf_file_part(output);
  const uint32_t size = ppc_ddrelocs_finish(work->ddr_buffer);
  elf_internal_shdr& hdr = elf_section_data_of(ddr)->this_hdr;
  hdr.sh_size = size;
  hdr.sh_addralign = 4;
  ddr->raw_size = size;
  od->next_file_pos = _orx_elf_assign_file_position_for_section(&hdr, od->next_file_pos, true);
  ddr->filepos = hdr.sh_offset;
  return orx_seek(output, hdr.sh_offset, SEEK_SET) == 0 &&
         orx_write(work->ddr_buffer, 1, size, output) == size;
}

// Writes the names of the symbol table.
bool write_symbol_names(final_link_work* work) {
  orx_file* output = work->output;
  elf_file_data* od = elf_file_part(output);
  elf_internal_shdr& strtab = od->strtab_hdr;
  strtab.sh_type = SHT_STRTAB;
  strtab.sh_flags = strtab.sh_addr = strtab.sh_link = strtab.sh_info = strtab.sh_entsize = 0;
  strtab.sh_addralign = 1;
  strtab.sh_size = static_cast<uint32_t>(_orx_stringtab_size(work->symstrtab));
  od->next_file_pos = _orx_elf_assign_file_position_for_section(&strtab, od->next_file_pos, true);
  return output->symbol_count == 0 || (orx_seek(output, strtab.sh_offset, SEEK_SET) == 0 &&
                                       _orx_stringtab_emit(output, work->symstrtab));
}

// Ends the relocation sections: entries against global symbols get the
// symbols' final indexes, and each section's size is what was written.
void finish_reloc_sections(final_link_work* work) {
  orx_file* output = work->output;
  for (orx_section* o = output->sections; o != nullptr; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0) continue;
    elf_section_data* esd = elf_section_data_of(o);
    for (unsigned i = 0; i < o->reloc_count; ++i) {
      elf_link_hash_entry* rh = esd->rel_hashes[i];
      if (rh == nullptr) continue;
      if (rh->indx < 0) {
        orx_assert(__FILE__, __LINE__);
        continue;
      }
      uint8_t* p = esd->rel_hdr.contents + size_t{i} * ELF32_RELA_SIZE;
      elf_internal_rela r;
      orx_elf32_swap_reloca_in(output, p, &r);
      r.r_info = elf32_r_info(static_cast<uint32_t>(rh->indx), elf32_r_type(r.r_info));
      orx_elf32_swap_reloca_out(output, &r, p);
    }
    // The section holds what was written, although room was kept for more.
    esd->rel_hdr.sh_size = o->reloc_count * ELF32_RELA_SIZE;
    o->reloc_count = 0;
  }
  _orx_elf_assign_file_positions_for_relocs(output);
}

// Finishes and writes the dynamic object's sections.
bool finish_dynamic(final_link_work* work, bool dynamic) {
  orx_file* output = work->output;
  orx_link_info* info = work->info;
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  if (dynamic && !fill_dynamic(work)) return false;
  const elf_backend_record* bed = elf_description(output);
  if (bed->elf_backend_finish_dynamic_sections != nullptr &&
      !bed->elf_backend_finish_dynamic_sections(output, info))
    return false;
  if (!write_linker_created(output, dynobj)) return false;
  if (dynamic && table->dynstr != nullptr) {
    orx_section* dynstr = orx_get_section_by_name(dynobj, ".dynstr");
    if (dynstr != nullptr && dynstr->output_section != nullptr) {
      const elf_internal_shdr& h = elf_section_data_of(dynstr->output_section)->this_hdr;
      if (orx_seek(output, orx_file_ptr{h.sh_offset} + dynstr->output_offset, SEEK_SET) != 0 ||
          !_orx_stringtab_emit(output, table->dynstr))
        return false;
    }
  }
  return true;
}

// The final link, step by step. The order is the file's: the layout fixes
// where contents go, the section symbols must exist before any relocation
// names them, the global symbols follow every local one, and "ddrelocs" and
// the names follow the symbol table in the file.
bool final_link(final_link_work* work) {
  orx_file* output = work->output;
  orx_link_info* info = work->info;
  elf_link_hash_table* table = elf_hash_table(info);
  elf_file_data* od = elf_file_part(output);
  orx_file* dynobj = table->dynobj;
  const bool dynamic = dynobj != nullptr && table->dynamic_sections_created;

  if (info->shared) output->file_flags |= DYNAMIC;
  output->start_address = 0;
  if (dynamic && !find_dynamic_sections(work)) return false;
  work->ddr = orx_get_section_by_name(output, "ddrelocs");
  if (!count_output_relocs(work) || !lay_out(work) || !alloc_reloc_buffers(work) ||
      !start_symbol_table(work) || !start_ddrelocs(work) || !write_contents(work))
    return false;
  // The loader places the sections: every header says address 0.
  for (unsigned i = 1; i < od->elf_header.e_shnum; ++i) od->elf_sect_ptr[i]->sh_addr = 0;
  if (!output_global_symbols(work, dynamic) || !write_ddrelocs(work) || !write_symbol_names(work))
    return false;
  finish_reloc_sections(work);
  if (dynobj != nullptr && !finish_dynamic(work, dynamic)) return false;
  if (table->stab_info != nullptr && !_orx_write_stab_strings(output, &table->stab_info))
    return false;
  od->linker = true;
  return true;
}

}  // namespace

bool ppc_elf_final_link(orx_file* output, orx_link_info* info) {
  if (!elf_hash_table_is_elf(info)) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  final_link_work work;
  work.output = output;
  work.info = info;
  const bool ok = final_link(&work);
  if (work.symstrtab != nullptr) _orx_stringtab_free(work.symstrtab);
  // The counts name relocations of our own buffers, which the object
  // writer must not take for its own when the failed output is closed.
  if (!ok)
    for (orx_section* o = output->sections; o != nullptr; o = o->next) o->reloc_count = 0;
  ppc_ddrelocs_start(nullptr, 0);
  return ok;
}
