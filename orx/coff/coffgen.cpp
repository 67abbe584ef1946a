// Generic COFF routines: recognising an object and making its sections, the
// normalised symbol table (one combined entry per symbol and auxiliary entry,
// names resolved, indexes turned into pointers), COFF symbols as orx_symbol
// records, printing, and writing symbols with the string table.
//
// Everything here reads a file it does not trust: every count is bounded by
// the file's size before memory is sized from it, every auxiliary run must end
// inside the table, every name offset must lie inside its string table (which
// is kept NUL-terminated), and an index is only turned into a pointer when it
// names an entry of the table. An index that does not stays a plain number.
#include "orx/coff/coff.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "orx/line.h"
#include "orx/orx.h"

namespace {

// The difference is meaningful solely for an entry that lies in this file's own `entries` array,
// so callers pass the data of the handle that owns the symbol, not of the handle at hand.
long entry_index(const coff_file_data* cd, const coff_combined_entry* e) {
  return static_cast<long>(e - cd->entries);
}

// Compares the derived-type bits of a symbol's type word with the value 2, which COFF gives to
// functions. With a shift of 4 and a mask of 0x30, type 0x24 gives 0x20, equal to 2 << 4, so it is
// a function; type 0x04 gives 0 and is not.
bool is_function_type(const coff_file_data* cd, uint16_t type) {
  return (type & cd->type_derived_mask) == (2u << cd->type_derived_shift);
}

// Reads `count` bytes at `pos` into `buf`; a short read reports truncation.
bool read_at(orx_file* file, orx_file_ptr pos, void* buf, size_t count) {
  if (orx_seek(file, pos, SEEK_SET) != 0) return false;
  if (orx_read(buf, 1, count, file) != count) {
    // A system-call error already tells why the read came up short and is kept; anything else
    // means the file ended before `count` bytes were there.
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_file_truncated);
    return false;
  }
  return true;
}

// The string at `offset` in a table of `size` bytes that ends in a NUL.
const char* string_at(const char* table, uint64_t size, uint64_t offset) {
  // The last offset accepted is size - 1. The caller guarantees a NUL at or after that place, so
  // the string returned ends inside the buffer. The pointer goes into the table itself, which must
  // therefore outlive it.
  if (table == nullptr || offset >= size) {
    orx_set_error(orx_error_bad_value);
    return nullptr;
  }
  return table + offset;
}

// Takes n bytes that need not be terminated and adds the NUL itself, in memory allocated on the
// handle, so nothing here frees the copy.
char* pool_copy(orx_file* file, const char* s, size_t n) {
  char* p = static_cast<char*>(orx_alloc(file, n + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

// A name that fills its whole on-disk field has no NUL, so strlen would run past it: an
// 8-character name in an 8-byte field gives 8 here.
size_t bounded_len(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognition.

const orx_target* coff_object_p(orx_file* file) {
  // The header is read from the current position, while the section headers are later sought from
  // the start of the file; the caller must have the handle at position 0.
  const coff_backend_ops* be = coff_backend(file);
  std::vector<uint8_t> buf(be->filhsz);
  if (orx_read(buf.data(), 1, buf.size(), file) != buf.size()) {
    // A file too short for the header simply is not of this format. An I/O failure keeps its own
    // error code.
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  coff_internal_filehdr fh{};
  be->swap_filehdr_in(file, buf.data(), &fh);
  if (be->bad_format_hook(file, &fh)) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  coff_internal_aouthdr ah{};
  bool have_aout = false;
  if (fh.f_opthdr != 0) {
    // The buffer is zero-filled and at least aoutsz long, so the swap routine can read a full
    // record when the file's optional header is shorter. With f_opthdr 20 and aoutsz 28, 20 bytes
    // are read and the last 8 stay 0.
    std::vector<uint8_t> ob(fh.f_opthdr < be->aoutsz ? be->aoutsz : fh.f_opthdr);
    if (orx_read(ob.data(), 1, fh.f_opthdr, file) != fh.f_opthdr) {
      if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
      return nullptr;
    }
    be->swap_aouthdr_in(file, ob.data(), &ah);
    have_aout = true;
  }

  // From here on the handle is changed in place, so each later failure has to leave through
  // fail(), which puts these three fields back as they were.
  void* saved_data = file->format_data;
  orx_flags saved_flags = file->file_flags;
  orx_vma saved_start = file->start_address;
  auto fail = [&]() -> const orx_target* {
    file->format_data = saved_data;
    file->file_flags = saved_flags;
    file->start_address = saved_start;
    return nullptr;
  };

  orx_flags flags = 0;
  // The bits 0x1, 0x4 and 0x8 count when they are clear, 0x2 when it is set. A flag word of 0x5
  // thus leaves out HAS_RELOC and HAS_LINENO, gives HAS_LOCALS, and sets neither EXEC_P nor
  // D_PAGED.
  if (!(fh.f_flags & 0x1)) flags |= HAS_RELOC;
  if (fh.f_flags & 0x2) flags |= EXEC_P | D_PAGED;
  if (!(fh.f_flags & 0x4)) flags |= HAS_LINENO;
  if (!(fh.f_flags & 0x8)) flags |= HAS_LOCALS;
  if (fh.f_nsyms != 0) flags |= HAS_SYMS;
  file->file_flags = flags;
  // This is the raw number of table entries, auxiliary ones included, not yet a number of symbols.
  file->symbol_count = fh.f_nsyms;
  file->start_address = have_aout ? ah.entry : 0;

  coff_file_data* cd = be->mkobject_hook(file, &fh, have_aout ? &ah : nullptr);
  if (cd == nullptr) return fail();
  // The format data must be in place, with the table position and entry count set, before the
  // section loop: a long section name makes the loop call _orx_coff_read_string_table, which finds
  // the string table through these fields.
  file->format_data = cd;
  cd->header_flags = fh.f_flags;
  cd->symtab_filepos = fh.f_symptr;
  cd->entry_count = fh.f_nsyms;

  orx_file_ptr pos = static_cast<orx_file_ptr>(be->filhsz) + fh.f_opthdr;
  std::vector<uint8_t> sb(be->scnhsz);
  for (unsigned i = 0; i < fh.f_nscns; ++i) {
    // Every header is sought by its index because reading the string table for a long name moves
    // the file position. With a 20-byte file header, a 28-byte optional header and 40-byte section
    // headers, the third one (i = 2) is at 20 + 28 + 80 = 128.
    if (!read_at(file, pos + static_cast<orx_file_ptr>(i) * be->scnhsz, sb.data(), sb.size())) {
      if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
      return fail();
    }
    coff_internal_scnhdr sh{};
    be->swap_scnhdr_in(file, sb.data(), &sh);
    const char* name = nullptr;
    // A long name is stored as a slash and a decimal offset into the string table: "/123" means
    // offset 123. At most seven digits fit, so `off` cannot overflow.
    if (be->long_section_names && sh.s_name[0] == '/') {
      size_t n = 1;
      uint32_t off = 0;
      while (n < SYMNMLEN && n <= 7 && sh.s_name[n] >= '0' && sh.s_name[n] <= '9')
        off = off * 10 + static_cast<uint32_t>(sh.s_name[n++] - '0');
      // At least one digit is needed and nothing but digits may follow the slash up to the NUL or
      // the end of the field; "/" or "/12a" is taken as an ordinary inline name.
      if (n > 1 && (n == SYMNMLEN || sh.s_name[n] == '\0')) {
        const char* table = _orx_coff_read_string_table(file);
        name = table == nullptr ? nullptr : string_at(table, cd->string_table_size, off);
        // An offset outside the string table rejects the whole object rather than leaving a
        // section with a wrong name.
        if (name == nullptr) return fail();
      }
    }
    if (name == nullptr) {
      name = pool_copy(file, sh.s_name, bounded_len(sh.s_name, SYMNMLEN));
      if (name == nullptr) return fail();
    }
    orx_section* sec = orx_make_section_anyway(file, name);
    if (sec == nullptr) return fail();
    sec->vma = sh.s_vaddr;
    sec->lma = sh.s_paddr;
    sec->raw_size = sh.s_size;
    sec->filepos = sh.s_scnptr;
    sec->rel_filepos = sh.s_relptr;
    sec->reloc_count = sh.s_nreloc;
    sec->line_filepos = sh.s_lnnoptr;
    sec->line_count = sh.s_nlnno;
    // Section numbers in COFF symbols count from 1 in header order, as 0 and the negative numbers
    // are reserved. coff_section_from_orx_index searches for this value.
    sec->target_index = static_cast<int>(i + 1);
    be->set_alignment_hook(file, sec, &sh);
    // The hook's result replaces the flags, so the bits derived from the header's counts and
    // positions have to be added after it.
    sec->flags = be->styp_to_sec_flags_hook(file, &sh, name);
    if (sh.s_flags & STYP_LIB) sec->line_count = 0;
    if (sh.s_nreloc != 0) sec->flags |= SEC_RELOC;
    if (sh.s_scnptr != 0) sec->flags |= SEC_CONTENTS;
  }
  if (!be->set_arch_mach_hook(file, &fh)) return fail();
  return file->file_target;
}

// ---------------------------------------------------------------------------
// The raw table and the string table.

bool _orx_coff_get_external_symbols(orx_file* file) {
  coff_file_data* cd = coff_data(file);
  // The raw table is read once and kept on the handle until it is normalised or freed.
  if (cd->external_syms != nullptr) return true;
  const coff_backend_ops* be = coff_backend(file);
  // The product is formed in 64 bits, since a 32-bit count times the entry size can exceed 32
  // bits. The range check then comes before the allocation, so a huge count in a small file costs
  // no memory.
  uint64_t size = static_cast<uint64_t>(cd->entry_count) * be->symesz;
  long file_size = orx_get_size(file);
  if (cd->symtab_filepos < 0 ||
      (file_size >= 0 && !orx_range_ok(static_cast<uint64_t>(cd->symtab_filepos), size,
                                       static_cast<uint64_t>(file_size)))) {
    orx_set_error(orx_error_file_truncated);
    return false;
  }
  // An empty table is a success that leaves external_syms null; a caller must look at entry_count
  // before it reads through the pointer.
  if (size == 0) return true;
  auto* buf = static_cast<uint8_t*>(orx_malloc(size));
  if (buf == nullptr) return false;
  if (!read_at(file, cd->symtab_filepos, buf, size)) {
    std::free(buf);
    return false;
  }
  cd->external_syms = buf;
  return true;
}

const char* _orx_coff_read_string_table(orx_file* file) {
  coff_file_data* cd = coff_data(file);
  if (cd->string_table != nullptr) return cd->string_table;
  // A position of 0 means the file has no symbol table, and so no place from which to find the
  // strings.
  if (cd->symtab_filepos == 0) {
    orx_set_error(orx_error_no_symbols);
    return nullptr;
  }
  const coff_backend_ops* be = coff_backend(file);
  // The string table starts right behind the last symbol entry: a symbol table at 1000 with 10
  // entries of 18 bytes puts it at 1180.
  orx_file_ptr pos = cd->symtab_filepos + static_cast<orx_file_ptr>(cd->entry_count) * be->symesz;
  uint8_t word[4];
  uint32_t size = 4;
  if (!read_at(file, pos, word, 4)) {
    if (orx_get_error() != orx_error_file_truncated) return nullptr;
  } else {
    size = file->file_target->h_getx32(word);
    // The size word counts its own 4 bytes, so a smaller value cannot be right.
    if (size < 4) {
      _orx_error_handler("%s: bad string table size %lu", file->filename,
                         static_cast<unsigned long>(size));
      orx_set_error(orx_error_bad_value);
      return nullptr;
    }
  }
  long file_size = orx_get_size(file);
  if (file_size >= 0 &&
      !orx_range_ok(static_cast<uint64_t>(pos), size, static_cast<uint64_t>(file_size))) {
    orx_set_error(orx_error_file_truncated);
    return nullptr;
  }
  // One byte more than the table, always 0, so that no name runs off its end.
  auto* table = static_cast<char*>(orx_malloc(static_cast<size_t>(size) + 1));
  if (table == nullptr) return nullptr;
  // The room of the size word is kept so that an offset from the file is also the index into this
  // buffer. It is zeroed, so that an offset of 0 to 3 yields an empty string and not the bytes of
  // the size.
  std::memset(table, 0, 4);
  table[size] = '\0';
  if (size > 4 && !read_at(file, pos + 4, table + 4, size - 4)) {
    std::free(table);
    return nullptr;
  }
  // Stored once the read has succeeded, so a failed call leaves no half-filled table behind. The
  // handle's data owns the buffer until _orx_coff_free_symbols.
  cd->string_table = table;
  cd->string_table_size = size;
  return table;
}

const char* _orx_coff_internal_syment_name(orx_file* file, const coff_internal_syment* sym,
                                           char* buf) {
  // This works on a symbol as the back end's swap-in left it. A symbol from the normalised table
  // has its n_zeroes cleared whatever its name was, and its name is to be taken from n_ptr
  // instead. Both fields 0 means an inline name, possibly empty.
  if (sym->n_zeroes == 0 && sym->n_offset != 0) {
    if (sym->n_offset < 4) orx_assert("coffgen", __LINE__);
    const char* table = _orx_coff_read_string_table(file);
    if (table == nullptr) return nullptr;
    return string_at(table, coff_data(file)->string_table_size, sym->n_offset);
  }
  // An 8-character name fills n_name without a NUL, hence the ninth byte in the caller's buffer.
  std::memcpy(buf, sym->n_name, SYMNMLEN);
  buf[SYMNMLEN] = '\0';
  return buf;
}

bool _orx_coff_free_symbols(orx_file* file) {
  coff_file_data* cd = coff_data(file);
  if (cd == nullptr) return true;
  // Clearing the pointer together with the memory makes the next _orx_coff_get_external_symbols
  // read the table again.
  if (!cd->keep_external_syms) {
    std::free(cd->external_syms);
    cd->external_syms = nullptr;
  }
  // Names in the normalised table may point straight into this buffer. Whoever still needs them
  // after this call has to have keep_string_table set.
  if (!cd->keep_string_table) {
    std::free(cd->string_table);
    cd->string_table = nullptr;
    cd->string_table_size = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The normalised table.

namespace {

// The ".debug" section read whole, for names the back end keeps there.
bool load_debug_section(orx_file* file, coff_file_data* cd) {
  if (cd->debug_section_contents != nullptr) return true;
  orx_section* sect = orx_get_section_by_name(file, ".debug");
  if (sect == nullptr) {
    orx_set_error(orx_error_no_debug_section);
    return false;
  }
  // The section's claimed size is checked before memory is sized from it.
  if (!orx_section_size_fits(file, sect)) return false;
  // The caller may be in the middle of reading, so the position is put back, also when the read
  // fails.
  orx_file_ptr saved = orx_tell(file);
  auto* contents = static_cast<uint8_t*>(orx_alloc(file, static_cast<size_t>(sect->raw_size) + 1));
  if (contents == nullptr) return false;
  bool ok = orx_get_section_contents(file, sect, contents, 0, sect->raw_size);
  orx_seek(file, saved, SEEK_SET);
  if (!ok) return false;
  // One byte past the contents ends the last name. The caller passes the size plus 1 to string_at
  // so that this byte counts as part of the table.
  contents[sect->raw_size] = 0;
  cd->debug_section_contents = contents;
  cd->debug_section_size = sect->raw_size;
  return true;
}

}  // namespace

coff_combined_entry* coff_get_normalized_symtab(orx_file* file) {
  coff_file_data* cd = coff_data(file);
  // Builds the table in one pass over the raw entries: each symbol is swapped in, then its
  // auxiliary entries, then its name is resolved into n_ptr. The result is cached, so later calls
  // return the same array and pointers into it stay good. On failure null is returned and nothing
  // is cached.
  if (cd->entries != nullptr) return cd->entries;
  if (!_orx_coff_get_external_symbols(file)) return nullptr;
  const coff_backend_ops* be = coff_backend(file);
  uint32_t count = cd->entry_count;
  auto* table = static_cast<coff_combined_entry*>(
      orx_zalloc(file, (static_cast<size_t>(count) + 1) * sizeof(coff_combined_entry)));
  if (table == nullptr) return nullptr;

  // Pointers are made while entries are filled in, so the table is the final one.
  auto fail = [&]() -> coff_combined_entry* {
    orx_release(file, table);
    return nullptr;
  };

  const uint8_t* raw = cd->external_syms;
  uint32_t i = 0;
  while (i < count) {
    coff_combined_entry* sym = &table[i];
    be->swap_sym_in(file, raw + static_cast<size_t>(i) * be->symesz, &sym->syment);
    uint8_t numaux = sym->syment.n_numaux;
    // i is below count, so the subtraction cannot wrap. With 10 entries and a symbol at index 8
    // one entry is left, and a claim of 2 auxiliary entries is refused before anything past the
    // table is touched.
    if (numaux > count - i - 1) {
      orx_set_error(orx_error_bad_value);
      return fail();
    }
    for (unsigned a = 0; a < numaux; ++a) {
      coff_combined_entry* aux = &table[i + 1 + a];
      be->swap_aux_in(file, raw + static_cast<size_t>(i + 1 + a) * be->symesz, sym->syment.n_type,
                      sym->syment.n_sclass, static_cast<int>(a), numaux, &aux->auxent);
      // The back end may deal with the entry itself; when its hook returns true, the generic
      // conversion below must not touch the entry again.
      if (be->pointerize_aux_hook != nullptr && be->pointerize_aux_hook(file, table, sym, a, aux))
        continue;
      const coff_internal_syment& s = sym->syment;
      // Auxiliary entries of these symbols hold a section's or a file's data, so the index fields
      // of the symbol form mean nothing in them.
      if ((s.n_sclass == C_STAT && s.n_type == 0) || s.n_sclass == C_FILE) continue;
      coff_internal_auxent& x = aux->auxent;
      bool endable = is_function_type(cd, s.n_type) || s.n_sclass == C_STRTAG ||
                     s.n_sclass == C_UNTAG || s.n_sclass == C_ENTAG || s.n_sclass == C_BLOCK ||
                     s.n_sclass == C_FCN;
      // Index 0 stands for no entry. The target may lie further on and not be filled in yet, but
      // its address is already final. The flag tells readers that the pointer is valid; without it
      // they use the plain number.
      if (endable && x.x_endndx > 0 && x.x_endndx < count) {
        x.x_endndx_p = &table[x.x_endndx];
        aux->fix_flags.end_is_entry = 1;
      }
      if (x.x_tagndx > 0 && x.x_tagndx < count) {
        x.x_tagndx_p = &table[x.x_tagndx];
        aux->fix_flags.tag_is_entry = 1;
      }
    }

    coff_internal_syment& s = sym->syment;
    // The real name of a file symbol is in its first auxiliary entry, not in the symbol itself.
    if (s.n_sclass == C_FILE && numaux > 0) {
      coff_internal_auxent& x = table[i + 1].auxent;
      // Zeroes with a nonzero offset select the string table, and the name is then not copied.
      // Otherwise the inline field is copied, since a 14-character name in it has no terminator of
      // its own.
      if (x.x_fzeroes == 0 && x.x_foffset != 0) {
        const char* strings = _orx_coff_read_string_table(file);
        const char* n =
            strings == nullptr ? nullptr : string_at(strings, cd->string_table_size, x.x_foffset);
        if (n == nullptr) return fail();
        s.n_ptr = n;
      } else {
        s.n_ptr = pool_copy(file, x.x_fname, bounded_len(x.x_fname, FILNMLEN));
        if (s.n_ptr == nullptr) return fail();
      }
    } else if (s.n_zeroes != 0 || s.n_offset == 0) {
      s.n_ptr = pool_copy(file, s.n_name, bounded_len(s.n_name, SYMNMLEN));
      if (s.n_ptr == nullptr) return fail();
    } else if (be->symname_in_debug != nullptr && be->symname_in_debug(file, &s)) {
      // The debug section is loaded at the first name that needs it and reused for the others.
      if (!load_debug_section(file, cd)) return fail();
      const char* n = string_at(reinterpret_cast<const char*>(cd->debug_section_contents),
                                static_cast<uint64_t>(cd->debug_section_size) + 1, s.n_offset);
      if (n == nullptr) return fail();
      s.n_ptr = n;
    } else {
      const char* strings = _orx_coff_read_string_table(file);
      const char* n =
          strings == nullptr ? nullptr : string_at(strings, cd->string_table_size, s.n_offset);
      if (n == nullptr) return fail();
      s.n_ptr = n;
    }
    // From here on n_ptr is the name, whichever of the forms it came from.
    s.n_zeroes = 0;
    i += 1u + numaux;
  }
  // The check of numaux keeps every step inside the table, so the walk must end exactly on count.
  if (i != count) orx_assert("coffgen", __LINE__);

  std::free(cd->external_syms);
  cd->external_syms = nullptr;
  // Set after the last entry is done, so that a non-null pointer means a complete table.
  cd->entries = table;
  return table;
}

// ---------------------------------------------------------------------------
// Accessors.

bool orx_coff_get_syment(orx_file* file, orx_symbol* symbol, coff_internal_syment* result) {
  // The caller gets a copy in which a value held as a pointer is turned back into a table index,
  // as it stood in the file; the native entry stays as it is.
  coff_symbol_record* csym = coff_symbol_from(file, symbol);
  if (csym == nullptr || csym->native == nullptr) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  *result = csym->native->syment;
  // The index is taken against the table of the symbol's owner, which need not be the handle
  // passed in.
  coff_file_data* cd = coff_data(csym->symbol.owner);
  if (csym->native->fix_flags.value_is_entry && csym->native->value_entry != nullptr)
    result->n_value = static_cast<uint32_t>(entry_index(cd, csym->native->value_entry));
  return true;
}

bool orx_coff_get_auxent(orx_file* file, orx_symbol* symbol, int n, coff_internal_auxent* result) {
  coff_symbol_record* csym = coff_symbol_from(file, symbol);
  // n counts auxiliary entries from 0, so a symbol with two of them accepts 0 and 1.
  if (csym == nullptr || csym->native == nullptr || n < 0 || n >= csym->native->syment.n_numaux) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  // Auxiliary entries directly follow their symbol in the array: n = 1 is two entries past the
  // symbol.
  coff_combined_entry* ent = csym->native + 1 + n;
  coff_file_data* cd = coff_data(csym->symbol.owner);
  *result = ent->auxent;
  // Each flag says that its field was made a pointer; the copy gets the index back. Fields without
  // the flag already hold the number from the file.
  if (ent->fix_flags.tag_is_entry)
    result->x_tagndx = static_cast<uint32_t>(entry_index(cd, ent->auxent.x_tagndx_p));
  if (ent->fix_flags.end_is_entry)
    result->x_endndx = static_cast<uint32_t>(entry_index(cd, ent->auxent.x_endndx_p));
  if (ent->fix_flags.length_is_entry)
    result->x_scnlen = static_cast<uint32_t>(entry_index(cd, ent->auxent.x_scnlen_p));
  return true;
}

// ---------------------------------------------------------------------------
// Symbols as library records.

// The table handed out is an array of pointers, so the bound counts pointers
// of this host, not 4-byte words.
long coff_get_symtab_upper_bound(orx_file* file) {
  // The slurp has to come before the count is used, since recognition left symbol_count at the
  // number of raw entries. The extra slot is for the null that coff_get_symtab writes last: 10
  // symbols need 88 bytes with 8-byte pointers.
  if (!coff_backend(file)->slurp_symbol_table(file)) return -1;
  return static_cast<long>(sizeof(orx_symbol*) * (file->symbol_count + 1));
}

long coff_get_symtab(orx_file* file, orx_symbol** symbols) {
  if (!coff_backend(file)->slurp_symbol_table(file)) return -1;
  coff_symbol_record* rec = coff_data(file)->symbol_records;
  // The array receives pointers to the orx_symbol inside each COFF record; the records stay with
  // the handle. The caller's array must have symbol_count + 1 slots.
  for (unsigned i = 0; i < file->symbol_count; ++i) symbols[i] = &rec[i].symbol;
  symbols[file->symbol_count] = nullptr;
  return file->symbol_count;
}

long coff_get_reloc_upper_bound(orx_file* file, orx_section* section) {
  if (file->format != orx_object) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  // One slot more than the relocations, for a terminator: 3 relocations give room for 4 pointers.
  return static_cast<long>(sizeof(orx_reloc*) * (section->reloc_count + 1));
}

void* _orx_coff_read_internal_relocs(orx_file* file, orx_section* section, bool cache,
                                     uint8_t* external_relocs, bool require_internal,
                                     void* internal_relocs) {
  // Returns the section's relocations in the back end's internal form. The result is the caller's
  // own array when one was passed, the section's cached array when there is one or `cache` was
  // asked for, and otherwise a heap block that the caller must free.
  const coff_backend_ops* be = coff_backend(file);
  auto* sd = static_cast<coff_section_data*>(section->format_data);
  size_t count = section->reloc_count;
  if (sd != nullptr && sd->cached_relocs != nullptr) {
    // A caller that sets require_internal wants the records in its own array, so internal_relocs
    // must not be null then and must have room for reloc_count records.
    if (!require_internal) return sd->cached_relocs;
    std::memcpy(internal_relocs, sd->cached_relocs, count * be->internal_relsz);
    return internal_relocs;
  }
  uint64_t ext_size = static_cast<uint64_t>(count) * be->relsz;
  long file_size = orx_get_size(file);
  if (section->rel_filepos < 0 ||
      (file_size >= 0 && !orx_range_ok(static_cast<uint64_t>(section->rel_filepos), ext_size,
                                       static_cast<uint64_t>(file_size)))) {
    orx_set_error(orx_error_file_truncated);
    return nullptr;
  }
  // A buffer supplied by the caller must hold reloc_count times relsz bytes. The heap_ pointers
  // remember what was allocated here, so the error paths free that and never the caller's memory.
  uint8_t* ext = external_relocs;
  uint8_t* heap_ext = nullptr;
  if (ext == nullptr && ext_size != 0) {
    ext = heap_ext = static_cast<uint8_t*>(orx_malloc(ext_size));
    if (ext == nullptr) return nullptr;
  }
  void* in = internal_relocs;
  void* heap_in = nullptr;
  // The extra byte keeps the request above zero when there are no relocations, so that null can
  // mean failure alone.
  if (in == nullptr) {
    in = heap_in = orx_malloc(count * be->internal_relsz + 1);
    if (in == nullptr) {
      std::free(heap_ext);
      return nullptr;
    }
  }
  if (ext_size != 0 && !read_at(file, section->rel_filepos, ext, ext_size)) {
    std::free(heap_ext);
    std::free(heap_in);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i)
    be->swap_reloc_in(file, ext + i * be->relsz,
                      static_cast<uint8_t*>(in) + i * be->internal_relsz);
  std::free(heap_ext);
  // An array the caller passed in is not cached, because its lifetime is not ours to know. Once
  // cached, the block belongs to the section and the caller must not free it.
  if (cache && heap_in != nullptr) {
    if (sd == nullptr) {
      sd = static_cast<coff_section_data*>(orx_zalloc(file, sizeof(coff_section_data)));
      if (sd == nullptr) {
        std::free(heap_in);
        return nullptr;
      }
      section->format_data = sd;
    }
    sd->cached_relocs = heap_in;
  }
  return in;
}

orx_section* coff_section_from_orx_index(orx_file* file, int index) {
  // The reserved numbers go to the shared undefined and absolute sections; debugging symbols count
  // as absolute.
  if (index == N_UNDEF) return &orx_und_section;
  if (index == N_ABS || index == N_DEBUG) return &orx_abs_section;
  for (orx_section* s = file->sections; s != nullptr; s = s->next)
    if (s->target_index == index) return s;
  // A number that no section has gives the undefined section, so the result is never null.
  return &orx_und_section;
}

coff_symbol_record* coff_symbol_from(orx_file*, orx_symbol* symbol) {
  // The cast works because the orx_symbol is the first member of coff_symbol_record. It relies on
  // every symbol of a COFF handle having been allocated as such a record, as
  // coff_make_empty_symbol does. The symbol's owner decides, not the handle passed in.
  if (symbol == nullptr || !orx_is_coff(symbol->owner)) return nullptr;
  return reinterpret_cast<coff_symbol_record*>(symbol);
}

void* coff_get_lineno(orx_file* file, orx_symbol* symbol) {
  coff_symbol_record* c = coff_symbol_from(file, symbol);
  return c == nullptr ? nullptr : c->lineno;
}

orx_symbol* coff_make_empty_symbol(orx_file* file) {
  // Zeroed memory leaves `native` null, which the writer takes as a sign to make up an entry with
  // make_native.
  auto* c = static_cast<coff_symbol_record*>(orx_zalloc(file, sizeof(coff_symbol_record)));
  if (c == nullptr) return nullptr;
  c->symbol.owner = file;
  return &c->symbol;
}

orx_symbol* coff_orx_make_debug_symbol(orx_file* file, void*, unsigned long) {
  auto* c = static_cast<coff_symbol_record*>(orx_zalloc(file, sizeof(coff_symbol_record)));
  if (c == nullptr) return nullptr;
  // Room for the symbol entry and up to nine auxiliary entries behind it; n_numaux must not be set
  // higher than 9.
  c->native = static_cast<coff_combined_entry*>(orx_zalloc(file, 10 * sizeof(coff_combined_entry)));
  if (c->native == nullptr) return nullptr;
  c->symbol.owner = file;
  c->symbol.section = &orx_abs_section;
  c->symbol.flags = SYM_DEBUGGING;
  return &c->symbol;
}

void coff_get_symbol_info(orx_file* file, orx_symbol* symbol, symbol_info* info) {
  orx_symbol_info(symbol, info);
  coff_symbol_record* c = coff_symbol_from(file, symbol);
  // A value that points to another entry is shown as that entry's index instead of the generic
  // value filled in above.
  if (c != nullptr && c->native != nullptr && c->native->fix_flags.value_is_entry &&
      c->native->value_entry != nullptr)
    info->value =
        static_cast<orx_vma>(entry_index(coff_data(symbol->owner), c->native->value_entry));
}

bool _orx_coff_is_local_label_name(orx_file*, const char* name) {
  // The second character is looked at just when the first is a dot, so an empty name is fine; a
  // null one is not.
  return name[0] == '.' && name[1] == 'L';
}

int coff_sizeof_headers(orx_file* file, bool relocatable) {
  // Relocatable output has no optional header. With headers of 20, 28 and 40 bytes and three
  // sections this gives 168, or 140 for relocatable output. The sections must all exist before the
  // call.
  const coff_backend_ops* be = coff_backend(file);
  int size = static_cast<int>(be->filhsz);
  if (!relocatable) size += static_cast<int>(be->aoutsz);
  return size + static_cast<int>(file->section_count * be->scnhsz);
}

// ---------------------------------------------------------------------------
// Printing.

void coff_print_symbol(orx_file* file, FILE* stream, orx_symbol* symbol, int how) {
  coff_symbol_record* c = coff_symbol_from(file, symbol);
  const char* name = symbol->name != nullptr ? symbol->name : "";
  // 0 prints the name alone, 1 a short mark, 2 the full line with auxiliary entries and line
  // numbers; other values print nothing.
  if (how == 0) {
    std::fputs(name, stream);
    return;
  }
  if (how == 1) {
    std::fprintf(stream, "coff %s %s", c != nullptr && c->native != nullptr ? "n" : "g",
                 c != nullptr && c->lineno != nullptr ? "l" : " ");
    return;
  }
  if (how != 2) return;
  // Without a native entry there are no COFF fields to show, so the generic value and flags are
  // printed.
  if (c == nullptr || c->native == nullptr) {
    orx_print_symbol_vandf(stream, symbol);
    std::fprintf(stream, " %-5s %s %s %s", symbol->section->name,
                 c != nullptr && c->native != nullptr ? "n" : "g",
                 c != nullptr && c->lineno != nullptr ? "l" : " ", name);
    return;
  }
  coff_file_data* cd = coff_data(symbol->owner);
  coff_combined_entry* native = c->native;
  const coff_internal_syment& s = native->syment;
  unsigned long value = s.n_value;
  if (native->fix_flags.value_is_entry && native->value_entry != nullptr)
    value = static_cast<unsigned long>(entry_index(cd, native->value_entry));
  std::fprintf(stream, "[%3ld]", entry_index(cd, native));
  std::fprintf(stream, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x%08lx %s", s.n_scnum,
               s.n_flags, s.n_type, s.n_sclass, s.n_numaux, value, name);
  const coff_backend_ops* be = coff_backend(symbol->owner);
  for (unsigned a = 0; a < s.n_numaux; ++a) {
    coff_combined_entry* aux = native + 1 + a;
    std::fputc('\n', stream);
    // The back end may print its own form of the entry and return true; the generic text is then
    // left out.
    if (be->print_aux != nullptr && be->print_aux(file, stream, cd->entries, native, aux, a))
      continue;
    const coff_internal_auxent& x = aux->auxent;
    if (s.n_sclass == C_FILE) {
      std::fputs("File ", stream);
    } else if (s.n_sclass == C_STAT && s.n_type == 0) {
      std::fprintf(stream, "AUX scnlen 0x%lx nreloc %d nlnno %d",
                   static_cast<unsigned long>(x.x_scnlen), x.x_nreloc, x.x_nlinno);
      if (x.x_checksum != 0 || x.x_associated != 0 || x.x_comdat != 0)
        std::fprintf(stream, " checksum 0x%lx assoc %d comdat %d",
                     static_cast<unsigned long>(x.x_checksum), x.x_associated, x.x_comdat);
    } else {
      long tag = aux->fix_flags.tag_is_entry ? entry_index(cd, x.x_tagndx_p)
                                             : static_cast<long>(x.x_tagndx);
      std::fprintf(stream, "AUX lnno %d size 0x%x tagndx %ld", x.x_lnno, x.x_size, tag);
      if (aux->fix_flags.end_is_entry)
        std::fprintf(stream, " endndx %ld", entry_index(cd, x.x_endndx_p));
    }
  }
  if (c->lineno != nullptr) {
    coff_lineno_entry* l = c->lineno;
    const char* fn = l->sym != nullptr && l->sym->symbol.name != nullptr ? l->sym->symbol.name : "";
    std::fprintf(stream, "\n%s :", fn);
    // The first element names the function and has line number 0 itself, so the walk starts behind
    // it and stops at the next 0.
    for (++l; l->line_number != 0; ++l)
      std::fprintf(stream, "\n%4d : 0x%lx", static_cast<int>(l->line_number),
                   static_cast<unsigned long>(symbol->section->vma + l->offset));
  }
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// While a file is written, the symbol's user_data word holds its index in the output table, in
// place of whatever was there before.
inline uintptr_t user_index(const orx_symbol* s) {
  return reinterpret_cast<uintptr_t>(s->user_data);
}
inline void set_user_index(orx_symbol* s, uintptr_t i) {
  s->user_data = reinterpret_cast<void*>(i);
}

// What the name of a symbol about to be written looks like, so that the
// symbol pass and the string-table pass make the same choice.
enum class name_home { inline_name, string_table, debug_section };

name_home home_of(orx_file* file, const coff_combined_entry* native, std::string_view name) {
  // The answer depends on the name's length, the class and the back end alone, so asking again in
  // the second pass gives the same one. An 8-character name stays inline and one of 9 leaves the
  // entry; for a file name the border lies between 14 and 15, if long file names are allowed.
  const coff_backend_ops* be = coff_backend(file);
  if (native->syment.n_sclass == C_FILE && native->syment.n_numaux > 0) {
    if (!be->long_filenames || name.size() <= FILNMLEN) return name_home::inline_name;
    return name_home::string_table;
  }
  if (name.size() <= SYMNMLEN) return name_home::inline_name;
  if (be->symname_in_debug != nullptr && be->symname_in_debug(file, &native->syment))
    return name_home::debug_section;
  return name_home::string_table;
}

bool is_file_with_aux(const coff_combined_entry* native) {
  // A file symbol without an auxiliary entry has no place for a file name and is named like an
  // ordinary symbol.
  return native->syment.n_sclass == C_FILE && native->syment.n_numaux > 0;
}

const char* written_name(const orx_symbol* symbol) {
  // Both passes take the name from here, so a null name has the same length when offsets are given
  // out and when the bytes are written.
  return symbol->name == nullptr ? "strange" : symbol->name;
}

// The made-up entry of a symbol that did not come from a COFF file; false
// when the symbol is not written at all (a debugging symbol).
bool make_native(orx_file* file, orx_symbol* symbol, coff_combined_entry* native) {
  *native = coff_combined_entry{};
  coff_internal_syment& s = native->syment;
  // Common symbols are written as undefined ones with their size as the value; by COFF convention
  // the nonzero value tells them apart.
  if (orx_is_und_section(symbol->section) || orx_is_com_section(symbol->section)) {
    s.n_scnum = N_UNDEF;
    s.n_value = symbol->value;
  } else if (symbol->flags & SYM_DEBUGGING) {
    symbol->name = "";
    return false;
  } else {
    orx_section* out = symbol->section->output_section != nullptr ? symbol->section->output_section
                                                                  : symbol->section;
    s.n_scnum = static_cast<int16_t>(out->target_index);
    // Values are relative to the input section and become addresses, except in PE files, which
    // keep them relative to the output section. Value 0x10 at output offset 0x200 in a section at
    // 0x1000 gives 0x1210, or 0x210 for PE.
    s.n_value = symbol->value + symbol->section->output_offset;
    if (!coff_data(file)->pe_format) s.n_value += out->vma;
  }
  s.n_flags = orx_is_coff(symbol->owner) ? coff_data(symbol->owner)->header_flags : 0;
  s.n_type = 0;
  // Whatever is not marked local is written as external.
  s.n_sclass = (symbol->flags & SYM_LOCAL) ? C_STAT : C_EXT;
  s.n_numaux = 0;
  return true;
}

bool write_entry(orx_file* file, const uint8_t* buf, unsigned size) {
  return orx_write(buf, 1, size, file) == size;
}

}  // namespace

bool coff_write_symbol(orx_file* file, orx_symbol* symbol, coff_combined_entry* native,
                       unsigned int* written, orx_size_type* string_size,
                       orx_section** debug_section, orx_size_type* debug_size) {
  const coff_backend_ops* be = coff_backend(file);
  coff_internal_syment& s = native->syment;
  // The flag has to be set before the section number is chosen: a file symbol in the absolute
  // section must get N_DEBUG, not N_ABS.
  if (s.n_sclass == C_FILE) symbol->flags |= SYM_DEBUGGING;

  if ((symbol->flags & SYM_DEBUGGING) && orx_is_abs_section(symbol->section))
    s.n_scnum = N_DEBUG;
  else if (orx_is_abs_section(symbol->section))
    s.n_scnum = N_ABS;
  else if (orx_is_und_section(symbol->section))
    s.n_scnum = N_UNDEF;
  else if (symbol->section->output_section != nullptr)
    s.n_scnum = static_cast<int16_t>(symbol->section->output_section->target_index);

  std::string_view name = written_name(symbol);
  // The name fields may still hold what was read from the input, so they are cleared before one
  // form is filled in.
  s.n_zeroes = 0;
  s.n_offset = 0;
  std::memset(s.n_name, 0, SYMNMLEN);
  name_home home = home_of(file, native, name);
  if (is_file_with_aux(native)) {
    std::memcpy(s.n_name, ".file", 5);
    coff_internal_auxent& x = native[1].auxent;
    std::memset(x.x_fname, 0, FILNMLEN);
    x.x_fzeroes = 0;
    x.x_foffset = 0;
    if (home == name_home::inline_name) {
      // Without long file names the name is cut to the inline room.
      std::memcpy(x.x_fname, name.data(), name.size() < FILNMLEN ? name.size() : FILNMLEN);
      // A nonzero x_fzeroes marks the name as inline; the normaliser takes 0 with an offset as a
      // string-table name.
      x.x_fzeroes = 1;
    } else {
      x.x_foffset = *string_size + 4;
      *string_size += static_cast<orx_size_type>(name.size() + 1);
    }
  } else if (home == name_home::inline_name) {
    std::memcpy(s.n_name, name.data(), name.size());
  } else if (home == name_home::string_table) {
    // string_size leaves out the 4 size bytes that open the table, hence the + 4. A first name of
    // 10 characters gets offset 4 and adds 11 bytes with its NUL, so the next one gets 15. The
    // bytes are written later by coff_write_symbols, which must keep this order.
    s.n_offset = *string_size + 4;
    *string_size += static_cast<orx_size_type>(name.size() + 1);
  } else {
    if (*debug_section == nullptr) *debug_section = orx_get_section_by_name(file, ".debug");
    if (*debug_section == nullptr) {
      orx_set_error(orx_error_no_debug_section);
      return false;
    }
    // Entries are written one after another at the current position, and writing to the debug
    // section moves it, so it is put back before the entry goes out.
    orx_file_ptr saved = orx_tell(file);
    uint8_t len[2];
    // A name in the debug section has a 2-byte length in front that counts its NUL, and n_offset
    // points behind that length. A 10-character name at debug_size 0 stores 11, gets offset 2 and
    // moves debug_size to 13.
    file->file_target->putx16(static_cast<uint32_t>(name.size() + 1), len);
    std::vector<char> bytes(name.begin(), name.end());
    bytes.push_back('\0');
    bool ok = orx_set_section_contents(file, *debug_section, len, *debug_size, 2) &&
              orx_set_section_contents(file, *debug_section, bytes.data(), *debug_size + 2,
                                       static_cast<orx_size_type>(bytes.size()));
    if (orx_seek(file, saved, SEEK_SET) != 0 || !ok) return false;
    s.n_offset = *debug_size + 2;
    *debug_size += static_cast<orx_size_type>(name.size() + 3);
  }

  std::vector<uint8_t> buf(be->symesz > be->auxesz ? be->symesz : be->auxesz);
  if (!write_entry(file, buf.data(), be->swap_sym_out(file, &s, buf.data()))) return false;
  for (unsigned a = 0; a < s.n_numaux; ++a) {
    // Bytes the back end does not set must not carry over from the entry before.
    std::fill(buf.begin(), buf.end(), 0);
    unsigned n = be->swap_aux_out(file, &native[1 + a].auxent, s.n_type, s.n_sclass,
                                  static_cast<int>(a), s.n_numaux, buf.data());
    if (!write_entry(file, buf.data(), n)) return false;
  }
  // The symbol's final index, which coff_write_linenumbers later puts into the function's first
  // record. Auxiliary entries take indexes too: a symbol at 5 with two of them puts the next one
  // at 8.
  set_user_index(symbol, *written);
  *written += 1u + s.n_numaux;
  return true;
}

bool coff_write_symbols(orx_file* file) {
  // Two passes: the first writes the entries and hands out string offsets, the second writes the
  // string bytes in the same order. A change to what one pass counts must be made in the other as
  // well.
  const coff_backend_ops* be = coff_backend(file);
  coff_file_data* cd = coff_data(file);
  orx_size_type string_size = 0;
  // Long section names open the string table, so their bytes are counted before the first symbol
  // gets an offset.
  if (be->long_section_names)
    for (orx_section* o = file->sections; o != nullptr; o = o->next) {
      size_t len = std::strlen(o->name);
      if (len > SYMNMLEN) string_size += static_cast<orx_size_type>(len + 1);
    }
  if (orx_seek(file, cd->symtab_filepos, SEEK_SET) != 0) return false;

  // The moving line-number position of each output section.
  std::vector<std::pair<orx_section*, orx_file_ptr>> line_pos;
  // Several input sections can share one output section, so the position is kept per output
  // section. The reference returned holds until the next call, which may grow the vector.
  auto moving_line = [&](orx_section* out) -> orx_file_ptr& {
    for (auto& p : line_pos)
      if (p.first == out) return p.second;
    line_pos.emplace_back(out, out->line_filepos);
    return line_pos.back().second;
  };

  orx_section* debug_section = nullptr;
  orx_size_type debug_size = 0;
  unsigned int written = 0;
  // Sized once and never grown, as `natives` keeps pointers into it for the second pass. A null in
  // `natives` marks a symbol that was not written.
  std::vector<coff_combined_entry> made(file->symbol_count);
  std::vector<coff_combined_entry*> natives(file->symbol_count, nullptr);
  for (unsigned i = 0; i < file->symbol_count; ++i) {
    orx_symbol* symbol = file->out_symbols[i];
    coff_symbol_record* c = coff_symbol_from(file, symbol);
    coff_combined_entry* native = nullptr;
    if (c != nullptr && c->native != nullptr) {
      native = c->native;
      orx_section* sec = symbol->section;
      // The line offsets are changed in place below; done_lineno keeps them from being moved to
      // their output address twice.
      if (c->lineno != nullptr && !c->done_lineno && sec->owner != nullptr) {
        orx_section* out = sec->output_section != nullptr ? sec->output_section : sec;
        orx_file_ptr& pos = moving_line(out);
        c->lineno[0].offset = written;
        // This must come before coff_write_symbol, which writes the auxiliary entry with the
        // line-number position in it.
        if (native->syment.n_numaux > 0) native[1].auxent.x_lnnoptr = static_cast<uint32_t>(pos);
        unsigned n = 1;
        for (coff_lineno_entry* l = c->lineno + 1; l->line_number != 0; ++l, ++n)
          l->offset += out->vma + sec->output_offset;
        c->done_lineno = true;
        // n includes the function's opening record: a function with three lines takes four, which
        // is 24 bytes at 6 bytes each.
        pos += static_cast<orx_file_ptr>(n) * be->linesz;
      }
    } else {
      if (!make_native(file, symbol, &made[i])) continue;
      native = &made[i];
    }
    natives[i] = native;
    if (!coff_write_symbol(file, symbol, native, &written, &string_size, &debug_section,
                           &debug_size))
      return false;
  }
  cd->entry_count = written;

  uint8_t word[4];
  // With no long names the table is just its size word, which counts itself and so is 4.
  if (string_size == 0) {
    file->file_target->h_putx32(4, word);
    return orx_write(word, 1, 4, file) == 4;
  }
  file->file_target->h_putx32(string_size + 4, word);
  if (orx_write(word, 1, 4, file) != 4) return false;
  auto put = [&](std::string_view n) {
    return orx_write(n.data(), 1, n.size(), file) == n.size() && orx_write("", 1, 1, file) == 1;
  };
  // Same order as the offsets were given out: section names first, then symbol names.
  if (be->long_section_names)
    for (orx_section* o = file->sections; o != nullptr; o = o->next)
      if (std::strlen(o->name) > SYMNMLEN && !put(o->name)) return false;
  for (unsigned i = 0; i < file->symbol_count; ++i) {
    if (natives[i] == nullptr) continue;
    std::string_view name = written_name(file->out_symbols[i]);
    if (home_of(file, natives[i], name) == name_home::string_table && !put(name)) return false;
  }
  if (debug_section != nullptr) {
    // The debug section must have been given its final size beforehand: the bytes written, rounded
    // up to its alignment. 13 bytes with an alignment power of 2 must match a size of 16.
    orx_vma align = orx_vma{1} << debug_section->alignment_power;
    if (debug_section->raw_size != ((debug_size + align - 1) & ~(align - 1)))
      orx_assert("coffgen", __LINE__);
  }
  return true;
}

bool coff_renumber_symbols(orx_file* file, int* first_undef) {
  coff_file_data* cd = coff_data(file);
  unsigned count = file->symbol_count;
  auto** order = static_cast<orx_symbol**>(orx_alloc(file, sizeof(orx_symbol*) * (count + 1)));
  if (order == nullptr) return false;
  // Puts the symbols into three groups, keeping their order inside each: defined ones other than
  // global data, then global data and commons, then undefined ones. SYM_NOT_AT_END forces a symbol
  // into the first. The tests exclude each other, so every symbol is placed once.
  auto first_group = [](const orx_symbol* s) {
    if (s->flags & SYM_NOT_AT_END) return true;
    bool global_data = (s->flags & SYM_GLOBAL) && !(s->flags & SYM_FUNCTION);
    return !orx_is_und_section(s->section) && !orx_is_com_section(s->section) && !global_data;
  };
  unsigned n = 0;
  for (unsigned i = 0; i < count; ++i)
    if (first_group(file->out_symbols[i])) order[n++] = file->out_symbols[i];
  for (unsigned i = 0; i < count; ++i) {
    orx_symbol* s = file->out_symbols[i];
    if (!first_group(s) && !orx_is_und_section(s->section)) order[n++] = s;
  }
  *first_undef = static_cast<int>(n);
  for (unsigned i = 0; i < count; ++i) {
    orx_symbol* s = file->out_symbols[i];
    if (!first_group(s) && orx_is_und_section(s->section)) order[n++] = s;
  }
  order[n] = nullptr;
  file->out_symbols = order;

  // Runs apart from i because auxiliary entries take up indexes of their own. A symbol without a
  // native entry counts as one.
  uint32_t native_index = 0;
  coff_combined_entry* last_file = nullptr;
  for (unsigned i = 0; i < count; ++i) {
    orx_symbol* symbol = order[i];
    set_user_index(symbol, i);
    coff_symbol_record* c = coff_symbol_from(file, symbol);
    if (c == nullptr || c->native == nullptr) {
      ++native_index;
      continue;
    }
    coff_combined_entry* s = c->native;
    if (s->syment.n_sclass == C_FILE) {
      // File symbols form a chain through their values: with file symbols at entries 0 and 12, the
      // first gets the value 12. coff_find_nearest_line follows this chain.
      if (last_file != nullptr) last_file->syment.n_value = native_index;
      last_file = s;
    }
    if (orx_is_com_section(symbol->section)) {
      s->syment.n_scnum = N_UNDEF;
      s->syment.n_value = symbol->value;
    } else if (symbol->flags & SYM_DEBUGGING) {
      // Keeps its value.
    } else if (orx_is_und_section(symbol->section)) {
      s->syment.n_scnum = N_UNDEF;
      s->syment.n_value = 0;
    } else {
      orx_section* out = symbol->section->output_section != nullptr
                             ? symbol->section->output_section
                             : symbol->section;
      s->syment.n_scnum = static_cast<int16_t>(out->target_index);
      s->syment.n_value = symbol->value + symbol->section->output_offset;
      if (!cd->pe_format) s->syment.n_value += out->vma;
    }
    // coff_mangle_symbols turns pointers into these offsets, so renumbering has to come first, and
    // nothing may reorder the symbols in between.
    for (unsigned a = 0; a <= s->syment.n_numaux; ++a) s[a].offset = native_index++;
  }
  cd->written_symbol_count = native_index;
  return true;
}

void coff_mangle_symbols(orx_file* file) {
  const coff_backend_ops* be = coff_backend(file);
  for (unsigned i = 0; i < file->symbol_count; ++i) {
    orx_symbol* symbol = file->out_symbols[i];
    coff_symbol_record* c = coff_symbol_from(file, symbol);
    if (c == nullptr || c->native == nullptr) continue;
    coff_combined_entry* s = c->native;
    // The pointed-to entry's offset is its index in the output table, set by
    // coff_renumber_symbols.
    if (s->fix_flags.value_is_entry && s->value_entry != nullptr)
      s->syment.n_value = s->value_entry->offset;
    if (s->fix_flags.value_is_line_entry) {
      if (!(symbol->flags & SYM_DEBUGGING)) orx_assert("coffgen", __LINE__);
      orx_section* out = symbol->section->output_section != nullptr
                             ? symbol->section->output_section
                             : symbol->section;
      // The value was an index of a line-number record and becomes its file position: record 5 of
      // 6 bytes in a table at 2000 gives 2030. The symbol then moves to the absolute section, so
      // that coff_write_symbol gives it N_DEBUG.
      s->syment.n_value = static_cast<uint32_t>(s->syment.n_value * be->linesz + out->line_filepos);
      symbol->section = &orx_abs_section;
    }
    // The fields are plain numbers now; a flag left set would make the accessors read the pointers
    // again.
    s->fix_flags = {};
    for (unsigned a = 1; a <= s->syment.n_numaux; ++a) {
      coff_combined_entry* aux = s + a;
      coff_internal_auxent& x = aux->auxent;
      if (aux->fix_flags.tag_is_entry && x.x_tagndx_p != nullptr) x.x_tagndx = x.x_tagndx_p->offset;
      if (aux->fix_flags.end_is_entry && x.x_endndx_p != nullptr) x.x_endndx = x.x_endndx_p->offset;
      if (aux->fix_flags.length_is_entry && x.x_scnlen_p != nullptr)
        x.x_scnlen = x.x_scnlen_p->offset;
      aux->fix_flags = {};
    }
  }
}

unsigned int coff_count_linenumbers(orx_file* file) {
  unsigned int total = 0;
  // Without output symbols the counts already stored in the sections are all there is to add up.
  if (file->out_symbols == nullptr) {
    for (orx_section* s = file->sections; s != nullptr; s = s->next) total += s->line_count;
    return total;
  }
  // The counts are built up by adding, so they must start at 0; a second call on the same output
  // would trip this.
  for (orx_section* s = file->sections; s != nullptr; s = s->next)
    if (s->line_count != 0) orx_assert("coffgen", __LINE__);
  for (unsigned i = 0; i < file->symbol_count; ++i) {
    orx_symbol* symbol = file->out_symbols[i];
    coff_symbol_record* c = coff_symbol_from(file, symbol);
    if (c == nullptr || c->lineno == nullptr || symbol->section->owner == nullptr) continue;
    orx_section* out = symbol->section->output_section != nullptr ? symbol->section->output_section
                                                                  : symbol->section;
    // Starts at 1 for the opening record that names the function, matching the count in
    // coff_write_symbols.
    unsigned n = 1;
    for (coff_lineno_entry* l = c->lineno + 1; l->line_number != 0; ++l) ++n;
    out->line_count += n;
    total += n;
  }
  return total;
}

bool coff_write_linenumbers(orx_file* file) {
  const coff_backend_ops* be = coff_backend(file);
  std::vector<uint8_t> buf(be->linesz);
  auto put = [&](uint32_t line, uint32_t addr) {
    coff_internal_lineno in{line, addr};
    std::fill(buf.begin(), buf.end(), 0);
    unsigned n = be->swap_lineno_out(file, &in, buf.data());
    return orx_write(buf.data(), 1, n, file) == n;
  };
  // Within a section the records follow the order of out_symbols, the same order in which
  // coff_write_symbols gave out their file positions.
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    if (s->line_count == 0) continue;
    if (orx_seek(file, s->line_filepos, SEEK_SET) != 0) return false;
    for (unsigned i = 0; i < file->symbol_count; ++i) {
      orx_symbol* symbol = file->out_symbols[i];
      if (symbol->section->output_section != s || symbol->owner == nullptr) continue;
      auto* l = static_cast<coff_lineno_entry*>(
          symbol->owner->file_target->get_lineno(symbol->owner, symbol));
      if (l == nullptr) continue;
      if (!put(0, static_cast<uint32_t>(user_index(symbol)))) return false;
      for (++l; l->line_number != 0; ++l)
        if (!put(l->line_number, l->offset)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Nearest line.

namespace {

// The base line of a function: the line of its ".bf" symbol's auxiliary
// entry, which follows the function symbol (after one debugging entry at most).
bool function_base_line(const coff_file_data* cd, const coff_combined_entry* fn,
                        unsigned int* base) {
  // For a function at entry 10 with one auxiliary entry the next symbol is 12. If that is a
  // debugging entry without auxiliaries, 13 is taken as ".bf" and the line is read from entry 14.
  uint64_t i = static_cast<uint64_t>(fn - cd->entries);
  if (i >= cd->entry_count) return false;
  i += 1u + fn->syment.n_numaux;
  if (i < cd->entry_count && cd->entries[i].syment.n_scnum == N_DEBUG)
    i += 1u + cd->entries[i].syment.n_numaux;
  if (i >= cd->entry_count || cd->entries[i].syment.n_numaux == 0 || i + 1 >= cd->entry_count)
    return false;
  *base = cd->entries[i + 1].auxent.x_lnno;
  return true;
}

}  // namespace

bool coff_find_nearest_line(orx_file* file, orx_section* section, orx_symbol** symbols,
                            orx_vma offset, const char** filename, const char** functionname,
                            unsigned int* line) {
  coff_file_data* cd = orx_is_coff(file) ? coff_data(file) : nullptr;
  // A COFF file keeps the stabs reader's state in its own data from call to call; another file has
  // just this local slot.
  void* scratch = nullptr;
  bool found = false;
  if (!_orx_stab_section_find_nearest_line(file, symbols, section, offset, &found, filename,
                                           functionname, line,
                                           cd != nullptr ? &cd->line_info : &scratch))
    return false;
  if (found) return true;
  *filename = nullptr;
  *functionname = nullptr;
  *line = 0;
  // The normalised table is used if it is there but not built here, so a file whose symbols were
  // not read gets no answer from it.
  if (cd == nullptr || cd->entries == nullptr) return false;

  const coff_combined_entry* e = cd->entries;
  uint32_t count = cd->entry_count;
  uint32_t i = 0;
  while (i < count && e[i].syment.n_sclass != C_FILE) i += 1u + e[i].syment.n_numaux;
  if (i < count) {
    *filename = e[i].syment.n_ptr;
    orx_vma addr = section->vma + offset;
    orx_vma best = ~orx_vma{0};
    // For each file symbol the first symbol it has in this section is compared, and the file whose
    // one lies closest at or below the address wins. With first symbols at 0x1000 and 0x1400,
    // address 0x1450 is 0x450 and 0x50 away, so the second file is taken.
    for (;;) {
      uint32_t j = i + 1u + e[i].syment.n_numaux;
      for (; j < count && e[j].syment.n_sclass != C_FILE; j += 1u + e[j].syment.n_numaux) {
        const coff_internal_syment& s = e[j].syment;
        if (s.n_scnum > 0 && coff_section_from_orx_index(file, s.n_scnum) == section) {
          if (s.n_value <= addr && addr - s.n_value < best) {
            best = addr - s.n_value;
            *filename = e[i].syment.n_ptr;
          }
          break;
        }
      }
      uint32_t next = e[i].syment.n_value;
      // The chain must move forward and land on a file symbol; a value that points back would
      // otherwise loop forever.
      if (next <= i || next >= count || e[next].syment.n_sclass != C_FILE) break;
      i = next;
    }
  }

  auto* sd = static_cast<coff_section_data*>(section->format_data);
  auto* lines = static_cast<coff_lineno_entry*>(section->line_numbers);
  unsigned int k = 0;
  unsigned int base = 0;
  // A lookup at or behind the previous offset resumes where that walk stopped, so rising offsets
  // do not rescan the table. A smaller offset starts over. A record freshly zeroed, for instance
  // by the relocation cache, also starts at 0.
  if (sd != nullptr && sd->line_offset <= offset && sd->line_index < section->line_count) {
    k = sd->line_index;
    base = sd->line_base;
    *line = sd->line_number;
    if (sd->line_function != nullptr) *functionname = sd->line_function->symbol.name;
  }
  coff_symbol_record* function = sd != nullptr && k != 0 ? sd->line_function : nullptr;
  for (; lines != nullptr && k < section->line_count; ++k) {
    const coff_lineno_entry& l = lines[k];
    if (l.line_number == 0) {
      coff_symbol_record* f = l.sym;
      // Entries are expected in rising address order, so a function that begins past the offset
      // ends the walk.
      if (f == nullptr || f->symbol.value > offset) break;
      function = f;
      *functionname = f->symbol.name;
      if (f->native != nullptr && function_base_line(cd, f->native, &base)) *line = base;
    } else {
      if (l.offset > section->vma + offset) break;
      *line = l.line_number + base - 1;
    }
  }
  // The record is attached just to sections of this file. If the allocation fails, the answer
  // still stands and the next call walks from the start.
  if (sd == nullptr && section->owner == file) {
    sd = static_cast<coff_section_data*>(orx_zalloc(file, sizeof(coff_section_data)));
    section->format_data = sd;
  }
  if (sd != nullptr) {
    sd->line_offset = offset;
    // k is the entry that ended the walk, not the last one used, so the next call tests it again.
    sd->line_index = k;
    sd->line_base = base;
    sd->line_function = function;
    sd->line_number = *line;
  }
  // True does not promise a line: when nothing matched, the line is 0 and the names may be null.
  return true;
}
