// ELF relocation sections: reading SHT_RELA (and SHT_REL) sections into
// orx_reloc records, the dynamic relocation sections, the linker's reading of
// relocations in their ELF form, and building the relocation section of each
// section of an object being written.
//
// A section may carry two relocation headers (two SHT_RELA sections name the
// same target); its relocation count is their sum, so both are read, in the
// order the headers were found. Every symbol index is checked against the
// symbol table the relocations are read with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"

// Decodes an 8-byte REL entry: offset, then info. The format has no addend field, so r_addend is
// set to zero here; without that, code that handles both kinds through one record would read an
// unset value.
void orx_elf32_swap_reloc_in(const orx_file* file, const uint8_t* src, elf_internal_rela* dst) {
  dst->r_offset = elf_get32(file, src);
  dst->r_info = elf_get32(file, src + 4);
  dst->r_addend = 0;
}

// Decodes a 12-byte RELA entry. The cast to int32_t keeps the addend's sign: stored bytes that
// read as 0xfffffffc arrive as -4, so widening the addend later extends the sign.
void orx_elf32_swap_reloca_in(const orx_file* file, const uint8_t* src, elf_internal_rela* dst) {
  dst->r_offset = elf_get32(file, src);
  dst->r_info = elf_get32(file, src + 4);
  dst->r_addend = static_cast<int32_t>(elf_get32(file, src + 8));
}

void orx_elf32_swap_reloc_out(const orx_file* file, const elf_internal_rela* src, uint8_t* dst) {
  elf_put32(file, src->r_offset, dst);
  elf_put32(file, src->r_info, dst + 4);
}

// Reverse of orx_elf32_swap_reloca_in: an addend of -4 is stored as 0xfffffffc. The caller must
// provide 12 bytes at dst.
void orx_elf32_swap_reloca_out(const orx_file* file, const elf_internal_rela* src, uint8_t* dst) {
  elf_put32(file, src->r_offset, dst);
  elf_put32(file, src->r_info, dst + 4);
  elf_put32(file, static_cast<uint32_t>(src->r_addend), dst + 8);
}

namespace {

// Reads a whole relocation section into memory, checked against the file.
bool read_section_bytes(orx_file* file, const elf_internal_shdr& hdr, std::vector<uint8_t>& out) {
  // The range test has to come before the resize. sh_size is taken from the file, and a huge value
  // would otherwise be allocated before the read could fail.
  if (!elf_range_fits(file, hdr.sh_offset, hdr.sh_size)) {
    orx_set_error(orx_error_file_truncated);
    return false;
  }
  out.resize(hdr.sh_size);
  if (hdr.sh_size == 0) return true;
  if (orx_seek(file, hdr.sh_offset, SEEK_SET) != 0) return false;
  return orx_read(out.data(), 1, out.size(), file) == out.size();
}

// Number of entries of the caller's symbol array, at most the table's count.
uint64_t symbol_array_length(orx_file* file, orx_symbol** symbols, bool dynamic) {
  // With no array the length is zero, so convert_entries accepts symbol index 0 alone. Otherwise
  // the count stops at the closing null or at the table's entry count. That count includes the
  // null entry which the array leaves out: a 160-byte table has 10 entries, and its array holds 9
  // symbols with the null at n = 9.
  if (symbols == nullptr) return 0;
  const elf_file_data* data = elf_file_part(file);
  const elf_internal_shdr& hdr = dynamic ? data->dynsymtab_hdr : data->symtab_hdr;
  uint64_t limit = hdr.sh_size / ELF32_SYM_SIZE;
  uint64_t n = 0;
  while (n < limit && symbols[n] != nullptr) ++n;
  return n;
}

// Converts the entries of one relocation header into records.
bool convert_entries(orx_file* file, orx_section* section, const elf_internal_shdr& hdr,
                     orx_symbol** symbols, uint64_t symcount, bool dynamic, orx_reloc* out) {
  const elf_backend_record* bed = elf_description(file);
  // The entry size, not the section type, chooses between RELA and REL. Any other size is refused,
  // and so is a backend without the matching howto hook, because the loop below calls that hook
  // with no further test.
  bool rela = hdr.sh_entsize == ELF32_RELA_SIZE;
  if ((!rela && hdr.sh_entsize != ELF32_REL_SIZE) ||
      (rela ? bed->elf_info_to_howto : bed->elf_info_to_howto_rel) == nullptr) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  std::vector<uint8_t> raw;
  if (!read_section_bytes(file, hdr, raw)) return false;
  uint64_t count = hdr.sh_size / hdr.sh_entsize;
  // In a relocatable object r_offset already counts from the start of the section. In an
  // executable or shared object it is an address, so the vma comes off: 0x8010 in a section at
  // 0x8000 gives 0x10. Dynamic entries keep the full address, because the section passed in is
  // then the relocation section itself, not the one being patched.
  bool section_relative = !dynamic && (file->file_flags & (EXEC_P | DYNAMIC)) != 0;
  for (uint64_t i = 0; i < count; ++i) {
    elf_internal_rela rela_in;
    const uint8_t* p = raw.data() + i * hdr.sh_entsize;
    if (rela)
      orx_elf32_swap_reloca_in(file, p, &rela_in);
    else
      orx_elf32_swap_reloc_in(file, p, &rela_in);
    orx_reloc& r = out[i];
    r.reloc_address = rela_in.r_offset - (section_relative ? section->vma : 0);
    uint32_t symidx = elf32_r_sym(rela_in.r_info);
    // Index 0 means that the entry names no symbol, and the absolute section's symbol stands in,
    // so symbol_ptr is set for such entries too.
    if (symidx == 0) {
      r.symbol_ptr = orx_abs_section.symbol_slot;
    } else if (symidx - 1 < symcount) {
      // The array omits the table's null entry, so index 5 is found in symbols[4]. The record
      // points at the caller's slot, not at the symbol, so the array must live as long as the
      // records do.
      r.symbol_ptr = &symbols[symidx - 1];
    } else {
      orx_set_error(orx_error_bad_value);
      return false;
    }
    r.addend = static_cast<orx_vma>(rela_in.r_addend);
    if (rela)
      bed->elf_info_to_howto(file, &r, &rela_in);
    else
      bed->elf_info_to_howto_rel(file, &r, &rela_in);
  }
  return true;
}

}  // namespace

bool elf_slurp_reloc_table(orx_file* file, orx_section* section, orx_symbol** symbols,
                           bool dynamic) {
  // Records already read are kept whatever symbols are passed now; their symbol_ptr values still
  // refer to the array of the call that built them.
  if (section->relocation != nullptr) return true;
  elf_section_data* esd = elf_section_data_of(section);
  const elf_internal_shdr* headers[2] = {nullptr, nullptr};
  uint64_t count = 0;
  // The two modes find their headers in different places. Normally the section is the one being
  // relocated, and up to two separate headers describe its entries. In dynamic mode the section is
  // itself the relocation section, so its own header is used.
  if (!dynamic) {
    if (!(section->flags & SEC_RELOC) || section->reloc_count == 0) return true;
    headers[0] = &esd->rel_hdr;
    headers[1] = esd->rel_hdr2;
    if (section->rel_filepos != esd->rel_hdr.sh_offset) orx_assert(__FILE__, __LINE__);
    for (const elf_internal_shdr* h : headers) {
      if (h == nullptr) continue;
      if (h->sh_entsize == 0) {
        orx_set_error(orx_error_bad_value);
        return false;
      }
      count += h->sh_size / h->sh_entsize;
    }
    // Callers walk reloc_count records, so the headers must supply exactly that many. Headers of
    // 24 and 36 bytes with 12-byte entries give 2 + 3 = 5; a reloc_count of 4 or 6 is refused.
    if (count != section->reloc_count) {
      orx_assert(__FILE__, __LINE__);
      orx_set_error(orx_error_bad_value);
      return false;
    }
  } else {
    if (section->raw_size == 0) return true;
    headers[0] = &esd->this_hdr;
    if (esd->this_hdr.sh_entsize == 0) {
      orx_set_error(orx_error_bad_value);
      return false;
    }
    count = esd->this_hdr.sh_size / esd->this_hdr.sh_entsize;
  }
  if (count == 0) return true;
  if (!elf_range_fits(file, 0, count)) {  // each entry takes file bytes
    orx_set_error(orx_error_file_truncated);
    return false;
  }
  // One block holds the records of both headers, the second set following the first. If the second
  // header fails to convert, releasing the mark also drops what the first one filled in.
  void* mark = orx_alloc(file, count * sizeof(orx_reloc));
  auto* relents = static_cast<orx_reloc*>(mark);
  if (relents == nullptr) return false;
  uint64_t symcount = symbol_array_length(file, symbols, dynamic);
  uint64_t done = 0;
  for (const elf_internal_shdr* h : headers) {
    if (h == nullptr) continue;
    if (!convert_entries(file, section, *h, symbols, symcount, dynamic, relents + done)) {
      orx_release(file, mark);
      return false;
    }
    done += h->sh_size / h->sh_entsize;
  }
  // Set after both headers have converted, so a failed read leaves the pointer null and a later
  // call starts again from the beginning.
  section->relocation = relents;
  return true;
}

long _orx_elf_get_reloc_upper_bound(orx_file* file, orx_section* section) {
  // The count comes from the relocation headers' sizes; a header whose
  // entries lie outside the file is refused here, before a caller allocates
  // for them.
  const elf_section_data* esd = elf_section_data_of(section);
  if (esd != nullptr && section->reloc_count != 0 && file->direction == orx_direction_read) {
    for (const elf_internal_shdr* hdr :
         {&esd->rel_hdr, static_cast<const elf_internal_shdr*>(esd->rel_hdr2)}) {
      if (hdr != nullptr && hdr->sh_size != 0 &&
          !elf_range_fits(file, hdr->sh_offset, hdr->sh_size)) {
        orx_set_error(orx_error_file_truncated);
        return -1;
      }
    }
  }
  // One slot more than the relocation count, for the closing null pointer: 5 relocations need 6
  // pointers. The count is widened to 64 bits before the addition so that the largest 32-bit count
  // does not wrap to zero.
  return static_cast<long>((uint64_t{section->reloc_count} + 1) * sizeof(orx_reloc*));
}

long _orx_elf_canonicalize_reloc(orx_file* file, orx_section* section, orx_reloc** array,
                                 orx_symbol** symbols) {
  const elf_size_info* s = elf_description(file)->s;
  if (!s->slurp_reloc_table(file, section, symbols, false)) return -1;
  // The slurp can succeed without making records, as elf_slurp_reloc_table does for a section
  // without SEC_RELOC. The array then receives just its null.
  unsigned n = section->relocation != nullptr ? section->reloc_count : 0;
  for (unsigned i = 0; i < n; ++i) array[i] = &section->relocation[i];
  array[n] = nullptr;
  return n;
}

namespace {

// Matches a relocation section by its link to the dynamic symbol table. Callers first rule out a
// dynsymtab_section of 0, which would match sections whose sh_link is unset, and they divide by
// sh_entsize, hence the test for zero.
bool is_dynamic_reloc_section(orx_file* file, orx_section* sec) {
  const elf_internal_shdr& h = elf_section_data_of(sec)->this_hdr;
  return (h.sh_type == SHT_RELA || h.sh_type == SHT_REL) &&
         h.sh_link == elf_file_part(file)->dynsymtab_section && h.sh_entsize != 0;
}

}  // namespace

long _orx_elf_get_dynamic_reloc_upper_bound(orx_file* file) {
  if (elf_file_part(file)->dynsymtab_section == 0) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  uint64_t total = 1;
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next)
    if (is_dynamic_reloc_section(file, sec)) {
      const elf_internal_shdr& h = elf_section_data_of(sec)->this_hdr;
      if (!elf_range_fits(file, h.sh_offset, h.sh_size)) {
        orx_set_error(orx_error_file_truncated);
        return -1;
      }
      total += sec->raw_size / h.sh_entsize;
    }
  return static_cast<long>(total * sizeof(orx_reloc*));
}

long _orx_elf_canonicalize_dynamic_reloc(orx_file* file, orx_reloc** array, orx_symbol** symbols) {
  if (elf_file_part(file)->dynsymtab_section == 0) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  const elf_size_info* s = elf_description(file)->s;
  long total = 0;
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next) {
    if (!is_dynamic_reloc_section(file, sec)) continue;
    if (!s->slurp_reloc_table(file, sec, symbols, true)) return -1;
    if (sec->relocation == nullptr) continue;
    uint64_t count = sec->raw_size / elf_section_data_of(sec)->this_hdr.sh_entsize;
    // Records of all matching sections are laid end to end: sections with 3 and 2 entries fill
    // array[0] to array[4], and the null goes in array[5].
    for (uint64_t i = 0; i < count; ++i) array[total++] = &sec->relocation[i];
  }
  array[total] = nullptr;
  return total;
}

elf_internal_rela* _orx_elf32_link_read_relocs(orx_file* file, orx_section* section, void* external,
                                               elf_internal_rela* internal, bool keep) {
  elf_section_data* esd = elf_section_data_of(section);
  // Kept relocations win over the other arguments, so the result may be neither the caller's
  // buffer nor a new block. Otherwise the entries go into internal if given, into file memory if
  // keep is set, or into a heap block that the caller must free. Null means either no relocations
  // or a failure; reloc_count tells which.
  if (esd->relocs != nullptr) return esd->relocs;
  if (section->reloc_count == 0) return nullptr;
  const elf_internal_shdr* headers[2] = {&esd->rel_hdr, esd->rel_hdr2};
  uint64_t count = 0;
  for (const elf_internal_shdr* h : headers) {
    if (h == nullptr) continue;
    if (h->sh_entsize != ELF32_REL_SIZE && h->sh_entsize != ELF32_RELA_SIZE) {
      orx_assert(__FILE__, __LINE__);
      orx_set_error(orx_error_bad_value);
      return nullptr;
    }
    count += h->sh_size / h->sh_entsize;
  }
  if (count != section->reloc_count) {
    orx_set_error(orx_error_bad_value);
    return nullptr;
  }
  elf_internal_rela* out = internal;
  bool own_heap = false;
  if (out == nullptr) {
    size_t bytes = count * sizeof(elf_internal_rela);
    out = static_cast<elf_internal_rela*>(keep ? orx_alloc(file, bytes) : orx_malloc(bytes));
    if (out == nullptr) return nullptr;
    own_heap = !keep;
  }
  // The caller's external buffer holds the largest of the headers; otherwise
  // each header is read into a temporary block of its own.
  uint64_t done = 0;
  for (const elf_internal_shdr* h : headers) {
    if (h == nullptr) continue;
    std::vector<uint8_t> temp;
    const uint8_t* raw;
    if (external != nullptr) {
      if (!elf_range_fits(file, h->sh_offset, h->sh_size) ||
          orx_seek(file, h->sh_offset, SEEK_SET) != 0 ||
          orx_read(external, 1, h->sh_size, file) != h->sh_size) {
        if (own_heap) std::free(out);
        return nullptr;
      }
      // The external buffer is reused for the second header, so the entries of the first must be
      // decoded before the loop comes round again.
      raw = static_cast<const uint8_t*>(external);
    } else {
      if (!read_section_bytes(file, *h, temp)) {
        if (own_heap) std::free(out);
        return nullptr;
      }
      raw = temp.data();
    }
    uint64_t n = h->sh_size / h->sh_entsize;
    for (uint64_t i = 0; i < n; ++i) {
      if (h->sh_entsize == ELF32_REL_SIZE)
        orx_elf32_swap_reloc_in(file, raw + i * ELF32_REL_SIZE, &out[done + i]);
      else
        orx_elf32_swap_reloca_in(file, raw + i * ELF32_RELA_SIZE, &out[done + i]);
    }
    done += n;
  }
  // If the caller supplied internal together with keep, the section now refers to the caller's own
  // array, which must outlive that use.
  if (keep) esd->relocs = out;
  return out;
}

bool _orx_elf_validate_reloc(orx_file* file, orx_reloc* reloc) {
  orx_symbol* sym = *reloc->symbol_ptr;
  if (sym->owner == nullptr || sym->owner->file_target == file->file_target) return true;
  const orx_howto* foreign = reloc->howto;
  // A howto from another format is translated by width and pc-relativity. A width not listed
  // leaves code at 0 and ends in the unsupported message: 26 bits has a match when absolute but
  // none when pc-relative.
  unsigned code = 0;
  if (foreign->pc_relative) {
    switch (foreign->bitsize) {
      case 8: code = ORX_RELOC_8_PCREL; break;
      case 12: code = ORX_RELOC_12_PCREL; break;
      case 16: code = ORX_RELOC_16_PCREL; break;
      case 24: code = ORX_RELOC_24_PCREL; break;
      case 32: code = ORX_RELOC_32_PCREL; break;
      case 64: code = ORX_RELOC_64_PCREL; break;
    }
  } else {
    switch (foreign->bitsize) {
      case 8: code = ORX_RELOC_8; break;
      case 14: code = ORX_RELOC_14; break;
      case 16: code = ORX_RELOC_16; break;
      case 26: code = ORX_RELOC_26; break;
      case 32: code = ORX_RELOC_32; break;
      case 64: code = ORX_RELOC_64; break;
    }
  }
  const orx_howto* mine =
      code != 0 ? file->file_target->reloc_type_lookup(file, static_cast<orx_reloc_code>(code))
                : nullptr;
  if (mine == nullptr) {
    (*_orx_error_handler)("%s: unsupported relocation type %s", file->filename,
                          foreign->name != nullptr ? foreign->name : "");
    orx_set_error(orx_error_bad_value);
    return false;
  }
  // The two howtos may disagree on whether the relocation's own address is accounted for in the
  // addend. At address 0x10, moving to a howto with pcrel_offset set adds 0x10 to the addend;
  // moving the other way subtracts it.
  if (foreign->pc_relative && mine->pcrel_offset != foreign->pcrel_offset) {
    if (mine->pcrel_offset)
      reloc->addend += reloc->reloc_address;
    else
      reloc->addend -= reloc->reloc_address;
  }
  reloc->howto = mine;
  return true;
}

void write_relocs(orx_file* file, orx_section* section, void* failed_ptr) {
  // The function returns nothing, so failure travels through this flag. Once it is set, calls for
  // further sections return at once.
  bool* failed = static_cast<bool*>(failed_ptr);
  if (*failed || !(section->flags & SEC_RELOC) || section->reloc_count == 0) return;
  elf_internal_shdr& hdr = elf_section_data_of(section)->rel_hdr;
  bool rela = hdr.sh_type == SHT_RELA;
  uint32_t entsize = rela ? ELF32_RELA_SIZE : ELF32_REL_SIZE;
  hdr.sh_size = section->reloc_count * entsize;
  hdr.contents = static_cast<uint8_t*>(orx_zalloc(file, hdr.sh_size));
  if (hdr.contents == nullptr) {
    *failed = true;
    return;
  }
  // Undoes the adjustment made in convert_entries: an executable or shared object stores
  // addresses, so offset 0x10 in a section at 0x8000 is written as 0x8010.
  bool add_vma = (file->file_flags & (EXEC_P | DYNAMIC)) != 0;
  orx_symbol* last_sym = nullptr;
  int last_idx = 0;
  for (unsigned i = 0; i < section->reloc_count; ++i) {
    orx_reloc* r = section->out_relocs[i];
    if (r == nullptr || r->howto == nullptr || r->symbol_ptr == nullptr) {
      orx_set_error(orx_error_bad_value);
      *failed = true;
      return;
    }
    orx_symbol* sym = *r->symbol_ptr;
    int idx;
    if (rela && sym == last_sym) {
      idx = last_idx;
    } else if (rela && sym->section == &orx_abs_section && sym->value == 0) {
      idx = 0;
    } else {
      idx = _orx_elf_symbol_from_orx_symbol(file, r->symbol_ptr);
      if (idx < 0) {
        *failed = true;
        return;
      }
    }
    last_sym = sym;
    last_idx = idx;
    // Must run before the entry is put together, since validation can replace r->howto and alter
    // r->addend, both of which are read below.
    if (sym->owner != nullptr && sym->owner->file_target != file->file_target &&
        !_orx_elf_validate_reloc(file, r)) {
      *failed = true;
      return;
    }
    elf_internal_rela out;
    out.r_offset = r->reloc_address + (add_vma ? section->vma : 0);
    out.r_info = elf32_r_info(static_cast<uint32_t>(idx), r->howto->type);
    out.r_addend = static_cast<int32_t>(r->addend);
    if (rela)
      orx_elf32_swap_reloca_out(file, &out, hdr.contents + i * entsize);
    else
      orx_elf32_swap_reloc_out(file, &out, hdr.contents + i * entsize);
  }
}
