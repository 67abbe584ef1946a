// The dynamic sections of a link: they live in the link's dynamic object (the
// first input that needed them), which the linker then places like any other
// input. Sizing runs once, before addresses are assigned: it decides which
// symbols are dynamic, gives them indices, and fixes the sizes of .dynsym,
// .dynstr, .hash, .dynamic and the version sections. Their contents (apart
// from .dynamic's tags and the version records) are written by the final link
// and the back end once addresses are known.
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/elflink/elflink.h"

namespace {

// The .hash bucket counts; a table gets the last one not above its symbol count.
constexpr unsigned long elf_buckets[] = {1,   3,   17,   37,   67,   97,   131,   197,
                                         263, 521, 1031, 2053, 4099, 8209, 16411, 32771};

constexpr orx_flags dynamic_ro_flags =
    SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
constexpr orx_flags dynamic_rw_flags = dynamic_ro_flags & ~SEC_READONLY;

// The power is an exponent: 2 aligns the section to four bytes, 0 to a single byte. Nothing here
// looks for a section of the same name, so callers guard against a second call themselves, through
// dynamic_sections_created or, for .got, a lookup by name.
orx_section* make_dynamic_section(orx_file* dynobj, const char* name, orx_flags flags,
                                  unsigned alignment_power) {
  orx_section* s = orx_make_section(dynobj, name);
  if (s == nullptr) return nullptr;
  orx_set_section_flags(dynobj, s, flags);
  s->alignment_power = alignment_power;
  return s;
}

// Defines a linker-made global object symbol in the dynamic object.
elf_link_hash_entry* define_linker_symbol(orx_file* dynobj, orx_link_info* info, const char* name,
                                          orx_section* section, orx_vma value) {
  orx_link_hash_entry* bh = nullptr;
  const elf_backend_record* bed = elf_description(dynobj);
  if (!_orx_generic_link_add_one_symbol(info, dynobj, name, SYM_GLOBAL, section, value, nullptr,
                                        false, bed->collect, &bh))
    return nullptr;
  auto* h = reinterpret_cast<elf_link_hash_entry*>(bh);
  // _orx_elf_link_hash_newfunc marks each new entry as non-ELF, and this path does not go through
  // elf_merge_symbol, which would clear the mark. Left set, it would make elf_fix_symbol_flags
  // work out the entry's flags again from its section's owner.
  h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_NON_ELF);
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  h->type = STT_OBJECT;
  if (info->shared && !_orx_elf_link_record_dynamic_symbol(info, h)) return nullptr;
  return h;
}

bool ensure_dynstr(elf_link_hash_table* table) {
  if (table->dynstr == nullptr) table->dynstr = _orx_elf_stringtab_init();
  return table->dynstr != nullptr;
}

bool add_string_entry(orx_link_info* info, uint32_t tag, const char* string) {
  elf_link_hash_table* table = elf_hash_table(info);
  if (!ensure_dynstr(table)) return false;
  int64_t indx = _orx_stringtab_add(table->dynstr, string, true, true);
  return indx >= 0 && orx_elf32_add_dynamic_entry(info, tag, static_cast<uint32_t>(indx));
}

bool defined_kind(const elf_link_hash_entry* h) {
  return h->root.link_type == orx_link_hash_defined || h->root.link_type == orx_link_hash_defweak;
}

}  // namespace

unsigned long orx_elf_hash(const char* name) {
  unsigned long h = 0;
  // Bytes are read as unsigned so that characters above 127 add their plain value instead of a
  // sign-extended one. The dynamic linker hashes names the same way at run time, so a different
  // result here would make its .hash lookups miss.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    // The top four of the 32 bits are folded into bits 4 to 7 and then cleared, so the next shift
    // by four does not lose them. For the name "ab" nothing is folded: 0x61, then 0x610 + 0x62 =
    // 0x672.
    unsigned long g = h & 0xf0000000UL;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h & 0xffffffffUL;
}

unsigned long elf_hash_bucket_count(unsigned long dynsymcount) {
  // The result is at least 1, even for a count of zero, so it can serve as a divisor. For 100
  // symbols the loop passes 1, 3, 17, 37, 67 and 97, stops at 131 and returns 97; counts above the
  // last entry get 32771.
  unsigned long best = elf_buckets[0];
  for (unsigned long b : elf_buckets) {
    if (b > dynsymcount) break;
    best = b;
  }
  return best;
}

void orx_elf32_swap_dyn_out(orx_file* file, const elf_internal_dyn* src, void* dst) {
  auto* p = static_cast<uint8_t*>(dst);
  elf_put32(file, src->d_tag, p);
  elf_put32(file, src->d_val, p + 4);
}

// ---------------------------------------------------------------------------
// Creating the sections.

bool orx_elf32_link_create_dynamic_sections(orx_file* file, orx_link_info* info) {
  elf_link_hash_table* table = elf_hash_table(info);
  // Several inputs may ask for the sections, but one successful call is enough. The flag is set at
  // the very end, once the back end has added its own.
  if (table->dynamic_sections_created) return true;
  if (table->dynobj == nullptr)
    table->dynobj = file;
  else
    file = table->dynobj;

  if (!info->shared && make_dynamic_section(file, ".interp", dynamic_ro_flags, 0) == nullptr)
    return false;
  struct row {
    const char* name;
    unsigned alignment_power;
  };
  static constexpr row ro_sections[] = {
      {".gnu.version_d", 2}, {".gnu.version", 1}, {".gnu.version_r", 2},
      {".dynsym", 2},        {".dynstr", 0},
  };
  for (const row& r : ro_sections)
    if (make_dynamic_section(file, r.name, dynamic_ro_flags, r.alignment_power) == nullptr)
      return false;
  orx_section* dynamic = make_dynamic_section(file, ".dynamic", dynamic_rw_flags, 2);
  if (dynamic == nullptr) return false;
  if (define_linker_symbol(file, info, "_DYNAMIC", dynamic, 0) == nullptr) return false;
  if (make_dynamic_section(file, ".hash", dynamic_ro_flags, 2) == nullptr) return false;

  const elf_backend_record* bed = elf_description(file);
  if (bed->elf_backend_create_dynamic_sections != nullptr &&
      !bed->elf_backend_create_dynamic_sections(file, info))
    return false;
  table->dynamic_sections_created = true;
  return true;
}

bool _orx_elf_create_dynamic_sections(orx_file* dynobj, orx_link_info* info) {
  const elf_backend_record* bed = elf_description(dynobj);
  orx_flags plt_flags = SEC_ALLOC | SEC_CODE | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  if (!bed->plt_not_loaded) plt_flags |= SEC_LOAD | SEC_CONTENTS;
  if (bed->plt_readonly) plt_flags |= SEC_READONLY;
  orx_section* plt = make_dynamic_section(dynobj, ".plt", plt_flags, bed->plt_alignment);
  if (plt == nullptr) return false;
  if (bed->want_plt_sym &&
      define_linker_symbol(dynobj, info, "_PROCEDURE_LINKAGE_TABLE_", plt, 0) == nullptr)
    return false;
  const bool rela = bed->may_use_rela_p;
  if (make_dynamic_section(dynobj, rela ? ".rela.plt" : ".rel.plt", dynamic_ro_flags, 2) == nullptr)
    return false;
  if (!_orx_elf_create_got_section(dynobj, info)) return false;
  // .dynbss reserves room in the executable for variables that live in shared objects but are
  // addressed directly by regular code. The relocation section below holds the copy relocations
  // that fill this room at load time; a shared library does not use them, so it gets no such
  // section.
  if (make_dynamic_section(dynobj, ".dynbss", SEC_ALLOC, 0) == nullptr) return false;
  if (!info->shared &&
      make_dynamic_section(dynobj, rela ? ".rela.bss" : ".rel.bss", dynamic_ro_flags, 2) == nullptr)
    return false;
  return true;
}

bool _orx_elf_create_got_section(orx_file* dynobj, orx_link_info* info) {
  if (orx_get_section_by_name(dynobj, ".got") != nullptr) return true;
  orx_section* got = make_dynamic_section(dynobj, ".got", dynamic_rw_flags, 2);
  if (got == nullptr) return false;
  const elf_backend_record* bed = elf_description(dynobj);
  elf_link_hash_entry* h =
      define_linker_symbol(dynobj, info, "_GLOBAL_OFFSET_TABLE_", got, bed->got_symbol_offset);
  if (h == nullptr) return false;
  elf_hash_table(info)->hgot = h;
  // One word before the symbol and three reserved words after it.
  got->raw_size = got->final_size = 16;
  return true;
}

bool orx_elf32_add_dynamic_entry(orx_link_info* info, uint32_t tag, uint32_t value) {
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  orx_section* s = dynobj != nullptr ? orx_get_section_by_name(dynobj, ".dynamic") : nullptr;
  if (s == nullptr) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  // Entries are appended in call order. With two entries present raw_size is 16: the block grows
  // to 24 bytes and the new entry goes to offset 16. Because of realloc the contents must be heap
  // memory, and if it fails the section still holds its old block and size.
  size_t newsize = static_cast<size_t>(s->raw_size) + ELF32_DYN_SIZE;
  auto* contents = static_cast<uint8_t*>(std::realloc(s->contents, newsize));
  if (contents == nullptr) {
    orx_set_error(orx_error_no_memory);
    return false;
  }
  elf_internal_dyn dyn{tag, value};
  orx_elf32_swap_dyn_out(dynobj, &dyn, contents + s->raw_size);
  s->contents = contents;
  s->raw_size = s->final_size = static_cast<orx_vma>(newsize);
  return true;
}

bool _orx_elf_link_record_dynamic_symbol(orx_link_info* info, elf_link_hash_entry* h) {
  // An index of -1 means the symbol is not dynamic; with another value the call changes nothing,
  // so callers may repeat it. Numbering starts at 1 because entry 0 of .dynsym is the reserved
  // null symbol.
  if (h->dynindx != -1) return true;
  elf_link_hash_table* table = elf_hash_table(info);
  h->dynindx = table->dynsymcount++;
  if (!ensure_dynstr(table)) return false;
  // A versioned name enters the string table without its version.
  const char* name = h->root.root.string;
  // Both "foo@V1" and "foo@@V1" enter as "foo", since the cut is at the first '@'. The cut name is
  // a temporary that ends with this statement, so the table must not keep a pointer to it.
  const char* at = std::strchr(name, '@');
  int64_t indx = at == nullptr
                     ? _orx_stringtab_add(table->dynstr, name, true, false)
                     : _orx_stringtab_add(table->dynstr,
                                          std::string(name, static_cast<size_t>(at - name)).c_str(),
                                          true, true);
  if (indx < 0) return false;
  h->dynstr_index = static_cast<unsigned long>(indx);
  return true;
}

// ---------------------------------------------------------------------------
// Sizing.

bool elf_fix_symbol_flags(elf_link_hash_entry* h, orx_link_info* info) {
  // An entry still marked non-ELF may lack its regular flags. They are derived here: a definition
  // in a section without an ELF owner counts as regular, and everything else as a regular
  // reference. If a shared object also uses or defines the name, it has to become dynamic.
  if (h->elf_link_hash_flags & ELF_LINK_NON_ELF) {
    orx_section* sec = h->root.def_section;
    if (defined_kind(h) &&
        (sec == nullptr || sec->owner == nullptr || !orx_is_elf_file(sec->owner)))
      h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    else
      h->elf_link_hash_flags |= ELF_LINK_HASH_REF_REGULAR;
    if ((h->elf_link_hash_flags & (ELF_LINK_HASH_REF_DYNAMIC | ELF_LINK_HASH_DEF_DYNAMIC)) != 0 &&
        !_orx_elf_link_record_dynamic_symbol(info, h))
      return false;
  }
  constexpr uint16_t mask =
      ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_DEF_DYNAMIC;
  // A symbol that regular files seem only to refer to may still be defined in a section of a file
  // that is not a shared object, for example a common that was given space. It is then counted as
  // a regular definition, or it would look like one to import.
  if (defined_kind(h) && (h->elf_link_hash_flags & mask) == ELF_LINK_HASH_REF_REGULAR &&
      h->root.def_section != nullptr && h->root.def_section->owner != nullptr &&
      (h->root.def_section->owner->file_flags & DYNAMIC) == 0)
    h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  if (info->shared && info->symbolic && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR))
    h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_HASH_NEEDS_PLT);
  return true;
}

bool elf_adjust_dynamic_symbol(elf_link_hash_entry* h, void* data) {
  auto* eif = static_cast<elf_info_failed*>(data);
  if (h->root.link_type == orx_link_hash_indirect) return true;
  if (!elf_fix_symbol_flags(h, eif->info)) {
    eif->failed = true;
    return false;
  }
  uint16_t f = h->elf_link_hash_flags;
  // The back end is needed for symbols that want a PLT entry, and for those that come from a
  // shared object alone and are used by regular code. A weak alias counts as used when its strong
  // partner is already dynamic, even without a reference of its own.
  if ((f & ELF_LINK_HASH_NEEDS_PLT) == 0 &&
      ((f & ELF_LINK_HASH_DEF_DYNAMIC) == 0 || (f & ELF_LINK_HASH_DEF_REGULAR) != 0 ||
       ((f & ELF_LINK_HASH_REF_REGULAR) == 0 &&
        (h->weakdef == nullptr || h->weakdef->dynindx == -1))))
    return true;
  if (f & ELF_LINK_HASH_DYNAMIC_ADJUSTED) return true;
  // Marked before the recursion below and before the back end runs, so an entry is handed over at
  // most once, whether the traversal or a weak alias reaches it first.
  h->elf_link_hash_flags |= ELF_LINK_HASH_DYNAMIC_ADJUSTED;

  if (h->weakdef != nullptr) {
    elf_link_hash_entry* strong = h->weakdef;
    if (!defined_kind(h) || !defined_kind(strong) ||
        (strong->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) == 0)
      orx_assert(__FILE__, __LINE__);
    // If a regular file now defines the strong symbol, the two no longer share an address and the
    // tie is cut. Otherwise the strong symbol is adjusted first, as if regular code referred to
    // it, so the back end can give the alias the same place.
    if (strong->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) {
      h->weakdef = nullptr;
    } else {
      strong->elf_link_hash_flags |= ELF_LINK_HASH_REF_REGULAR;
      if (!elf_adjust_dynamic_symbol(strong, data)) return false;
    }
  }

  orx_file* dynobj = elf_hash_table(eif->info)->dynobj;
  const elf_backend_record* bed = elf_description(dynobj);
  if (bed->elf_backend_adjust_dynamic_symbol != nullptr &&
      !bed->elf_backend_adjust_dynamic_symbol(eif->info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

bool elf_export_symbol(elf_link_hash_entry* h, void* data) {
  auto* eif = static_cast<elf_info_failed*>(data);
  // Symbols seen only in shared objects are skipped: some regular file must define or refer to the
  // name. Indirect entries are skipped because the entry they lead to is visited on its own.
  if (h->dynindx == -1 && h->root.link_type != orx_link_hash_indirect &&
      (h->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR)) != 0 &&
      !_orx_elf_link_record_dynamic_symbol(eif->info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

bool elf_link_renumber_dynsyms(elf_link_hash_entry* h, void* data) {
  auto* count = static_cast<long*>(data);
  // Gives the dynamic entries consecutive numbers in traversal order and leaves those at -1 alone.
  // Starting from a count of 1, entries with indices 2 and 5 become 1 and 2 if visited in that
  // order.
  if (h->dynindx != -1) h->dynindx = (*count)++;
  return true;
}

bool orx_elf32_size_dynamic_sections(orx_file* output, const char* soname, const char* rpath,
                                     bool export_dynamic, const char* filter_shlib,
                                     const char* const* auxiliary_filters, orx_link_info* info,
                                     orx_section** sinterpptr, elf_version_tree* verdefs) {
  // Cleared first so that the caller sees null after an early return, for instance when the link
  // table is not ELF or no input needed dynamic sections.
  if (sinterpptr != nullptr) *sinterpptr = nullptr;
  if (!elf_hash_table_is_elf(info)) return true;
  const elf_backend_record* bed = elf_description(output);
  if (bed->elf_backend_always_size_sections != nullptr &&
      !bed->elf_backend_always_size_sections(output, info))
    return false;
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  if (dynobj == nullptr) return true;

  if (export_dynamic) {
    elf_info_failed eif{info, false};
    elf_link_hash_traverse(table, elf_export_symbol, &eif);
    if (eif.failed) return false;
  }

  bool removed_dynamic = false;
  if (table->dynamic_sections_created) {
    orx_section* interp = orx_get_section_by_name(dynobj, ".interp");
    if (interp == nullptr && !info->shared) orx_assert(__FILE__, __LINE__);
    if (sinterpptr != nullptr) *sinterpptr = interp;

    if (soname != nullptr && !add_string_entry(info, DT_SONAME, soname)) return false;
    if (info->symbolic && !orx_elf32_add_dynamic_entry(info, DT_SYMBOLIC, 0)) return false;
    if (rpath != nullptr && !add_string_entry(info, DT_RPATH, rpath)) return false;
    if (filter_shlib != nullptr && !add_string_entry(info, DT_FILTER, filter_shlib)) return false;
    if (auxiliary_filters != nullptr)
      for (const char* const* p = auxiliary_filters; *p != nullptr; ++p)
        if (!add_string_entry(info, DT_AUXILIARY, *p)) return false;

    // Versions are assigned before symbols are adjusted. The outcome in removed_dynamic is kept
    // for elf_size_version_sections, which runs after the back end has sized its own sections.
    elf_assign_sym_version_info sinfo{output, info, verdefs, export_dynamic, false, false};
    elf_link_hash_traverse(table, elf_link_assign_sym_version, &sinfo);
    if (sinfo.failed) return false;
    removed_dynamic = sinfo.removed_dynamic;

    elf_info_failed eif{info, false};
    elf_link_hash_traverse(table, elf_adjust_dynamic_symbol, &eif);
    if (eif.failed) return false;

    for (const auto& [name, tag] : {std::pair{"_init", DT_INIT}, std::pair{"_fini", DT_FINI}}) {
      elf_link_hash_entry* h = elf_link_hash_lookup(table, name, false, false, false);
      if (h != nullptr &&
          (h->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR)) != 0 &&
          !orx_elf32_add_dynamic_entry(info, tag, 0))
        return false;
    }
    if (!ensure_dynstr(table)) return false;
    // Addresses are not known yet, so their values are zero. What counts here is that the entries
    // take their room in .dynamic before its size is used for the layout.
    if (!orx_elf32_add_dynamic_entry(info, DT_HASH, 0) ||
        !orx_elf32_add_dynamic_entry(info, DT_STRTAB, 0) ||
        !orx_elf32_add_dynamic_entry(info, DT_SYMTAB, 0) ||
        !orx_elf32_add_dynamic_entry(info, DT_STRSZ,
                                     static_cast<uint32_t>(_orx_stringtab_size(table->dynstr))) ||
        !orx_elf32_add_dynamic_entry(info, DT_SYMENT, ELF32_SYM_SIZE))
      return false;
  }

  const elf_backend_record* dbed = elf_description(dynobj);
  if (dbed->elf_backend_size_dynamic_sections != nullptr &&
      !dbed->elf_backend_size_dynamic_sections(output, info))
    return false;

  if (table->dynamic_sections_created) {
    if (!elf_size_version_sections(output, soname, info, verdefs, removed_dynamic)) return false;

    orx_section* dynsym = orx_get_section_by_name(dynobj, ".dynsym");
    orx_section* hash = orx_get_section_by_name(dynobj, ".hash");
    orx_section* dynstr = orx_get_section_by_name(dynobj, ".dynstr");
    if (dynsym == nullptr || hash == nullptr || dynstr == nullptr) {
      orx_assert(__FILE__, __LINE__);
      return false;
    }
    // The count is read this late because the steps above can still make symbols dynamic. The size
    // of .dynstr is taken later still, for the same reason.
    uint64_t count = static_cast<uint64_t>(table->dynsymcount);
    dynsym->raw_size = dynsym->final_size = static_cast<orx_vma>(count * ELF32_SYM_SIZE);
    dynsym->contents = static_cast<uint8_t*>(orx_zalloc(output, count * ELF32_SYM_SIZE + 1));
    if (dynsym->contents == nullptr) return false;

    unsigned long nbucket = elf_hash_bucket_count(static_cast<unsigned long>(count));
    table->bucketcount = nbucket;
    // The table holds two header words, one word per bucket and one chain word per symbol. With
    // 100 symbols there are 97 buckets, so it takes (2 + 97 + 100) * 4 = 796 bytes. The bucket and
    // chain words stay zero for now.
    uint64_t hash_size = (2 + nbucket + count) * 4;
    hash->raw_size = hash->final_size = static_cast<orx_vma>(hash_size);
    hash->contents = static_cast<uint8_t*>(orx_zalloc(output, hash_size));
    if (hash->contents == nullptr) return false;
    elf_put32(output, static_cast<uint32_t>(nbucket), hash->contents);
    elf_put32(output, static_cast<uint32_t>(count), hash->contents + 4);

    dynstr->raw_size = dynstr->final_size =
        static_cast<orx_vma>(_orx_stringtab_size(table->dynstr));
    // The dynamic linker stops reading at DT_NULL, so no entry may be added after this one.
    if (!orx_elf32_add_dynamic_entry(info, DT_NULL, 0)) return false;
  }
  return true;
}
