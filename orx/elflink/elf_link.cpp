// The ELF link hash table and adding an input's symbols to a link.
//
// A global symbol passes through two layers. elf_merge_symbol first settles
// what the generic action table cannot know: a regular object's definition
// beats a shared object's (so no multiple-definition error), and commons that
// a shared object defines in a bss-like section behave as commons. The generic
// _orx_generic_link_add_one_symbol then applies its actions, and this layer
// records the ELF facts of the entry: size, type, which kind of file defined
// or referred to it, whether it must be dynamic, and its version.
//
// Shared objects add their dynamic symbols only; their own sections are taken
// out of the link, and their name goes into the output's DT_NEEDED entries.
// Symbol indices, string offsets and version numbers all come from the input:
// each is checked before it is used.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "orx/archive.h"
#include "orx/elflink/elflink.h"

namespace {

constexpr const char warning_prefix[] = ".gnu.warning.";

bool fail(orx_error_code code) {
  orx_set_error(code);
  return false;
}

// Warning entries are stepped over like indirect ones, so the entry returned is the one that holds
// the symbol's real state.
elf_link_hash_entry* follow_links(elf_link_hash_entry* h) {
  while (h->root.link_type == orx_link_hash_indirect || h->root.link_type == orx_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry*>(h->root.indirect_link);
  return h;
}

bool defined_kind(const elf_link_hash_entry* h) {
  return h->root.link_type == orx_link_hash_defined || h->root.link_type == orx_link_hash_defweak;
}

// Whether the entry holds the definition just added (section and value).
bool keeps_definition(const elf_link_hash_entry* h, const orx_section* sec, orx_vma value) {
  // After the generic layer has run, this tells whether it accepted the new definition or kept an
  // earlier one. Both section and value are compared, since two symbols can have the same value in
  // different sections.
  return defined_kind(h) && h->root.def_section == sec && h->root.def_value == value;
}

// The file an entry's present state comes from, or null.
orx_file* entry_file(const elf_link_hash_entry* h) {
  switch (h->root.link_type) {
    case orx_link_hash_undefined:
    case orx_link_hash_undefweak: return h->root.undef_file;
    case orx_link_hash_defined:
    case orx_link_hash_defweak:
      return h->root.def_section != nullptr ? h->root.def_section->owner : nullptr;
    case orx_link_hash_common:
      return h->root.common_info != nullptr && h->root.common_info->section != nullptr
                 ? h->root.common_info->section->owner
                 : nullptr;
    default: return nullptr;
  }
}

bool bss_like(const orx_section* sec) {
  // Such a section takes memory but no bytes in the file. An uninitialized variable of a shared
  // object ends up in one, which is how its former commons are recognized.
  return (sec->flags & SEC_ALLOC) != 0 && (sec->flags & SEC_LOAD) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table.

orx_hash_entry* _orx_elf_link_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                           const char* name) {
  // A caller with a larger entry type passes memory it has allocated itself; the entry is then
  // filled in but not allocated again.
  if (entry == nullptr) {
    entry =
        static_cast<orx_hash_entry*>(orx_hash_allocate_line(table, sizeof(elf_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _orx_link_hash_newfunc(entry, table, name);
  if (entry == nullptr) return nullptr;
  auto* h = reinterpret_cast<elf_link_hash_entry*>(entry);
  h->indx = -1;
  h->size = 0;
  h->dynindx = -1;
  h->dynstr_index = 0;
  h->weakdef = nullptr;
  h->got_offset = static_cast<orx_vma>(-1);
  h->plt_offset = static_cast<orx_vma>(-1);
  h->linker_section_pointer = nullptr;
  h->verinfo.vertree = nullptr;
  h->type = STT_NOTYPE;
  h->other = 0;
  // The mark stays until elf_merge_symbol or define_linker_symbol clears it, so
  // elf_fix_symbol_flags can tell entries that were first made outside the ELF path. The -1 values
  // above mean that no index or offset is assigned.
  h->elf_link_hash_flags = ELF_LINK_NON_ELF;
  return entry;
}

bool _orx_elf_link_hash_table_init(elf_link_hash_table* table, orx_file* file,
                                   orx_hash_constructor constructor) {
  table->dynamic_sections_created = false;
  table->dynobj = nullptr;
  // Index 0 is the reserved null symbol, so the first symbol recorded gets 1 and the count
  // includes the null entry.
  table->dynsymcount = 1;
  table->dynstr = nullptr;
  table->bucketcount = 0;
  table->needed = nullptr;
  table->hgot = nullptr;
  table->stab_info = nullptr;
  return _orx_link_hash_table_init(&table->root, file, constructor);
}

orx_link_hash_table* _orx_elf_link_hash_table_create(orx_file* file) {
  auto* table = static_cast<elf_link_hash_table*>(orx_alloc(file, sizeof(elf_link_hash_table)));
  if (table == nullptr) return nullptr;
  if (!_orx_elf_link_hash_table_init(table, file, _orx_elf_link_hash_newfunc)) return nullptr;
  return &table->root;
}

void elf_link_hash_traverse(elf_link_hash_table* table,
                            bool (*func)(elf_link_hash_entry* entry, void* user), void* user) {
  elf_link_hash_traverse_ahead(table, func, nullptr, user);
}

void elf_link_hash_traverse_ahead(elf_link_hash_table* table,
                                  bool (*func)(elf_link_hash_entry* entry, void* user),
                                  void (*ask_ahead)(const elf_link_hash_entry* entry, void* user),
                                  void* user) {
  // Carries the typed callbacks through the generic traversal, which passes one untyped pointer
  // along. It lives on the stack, which suffices because it is needed only while the traversal
  // runs. A lambda can become a plain function pointer only if it captures nothing, so what it
  // needs must come through here.
  struct context {
    bool (*func)(elf_link_hash_entry*, void*);
    void (*ask_ahead)(const elf_link_hash_entry*, void*);
    void* user;
  } c{func, ask_ahead, user};
  void (*ask)(const orx_link_hash_entry*, void*) = nullptr;
  if (ask_ahead != nullptr)
    ask = [](const orx_link_hash_entry* h, void* data) {
      auto* c = static_cast<const context*>(data);
      c->ask_ahead(reinterpret_cast<const elf_link_hash_entry*>(h), c->user);
    };
  orx_link_hash_traverse_ahead(
      &table->root,
      [](orx_link_hash_entry* h, void* data) {
        auto* c = static_cast<context*>(data);
        return c->func(reinterpret_cast<elf_link_hash_entry*>(h), c->user);
      },
      ask, &c);
}

// Code that casts the link table to elf_link_hash_table relies on this: a table made by another
// format's target has no ELF part.
bool elf_hash_table_is_elf(const orx_link_info* info) {
  return info->link_hash != nullptr && info->link_hash->creator != nullptr &&
         info->link_hash->creator->flavour == orx_flavour_elf;
}

orx_link_needed_list* orx_elf_get_needed_list(orx_file*, orx_link_info* info) {
  if (!elf_hash_table_is_elf(info)) return nullptr;
  // The list grows at its tail as shared objects are added, and its nodes and names lie in the
  // memory pools of those inputs.
  return elf_hash_table(info)->needed;
}

// The name has to be set before the object's symbols are added, because add_shared_object reads it
// then. A DT_SONAME in the object overrides it. Files that are not ELF objects are ignored.
void orx_elf_set_dt_needed_name(orx_file* file, const char* name) {
  if (file->file_target->flavour == orx_flavour_elf && file->format == orx_object &&
      elf_file_part(file) != nullptr)
    elf_file_part(file)->dt_needed_name = name;
}

// The name is recorded when the object is added to a link; an object found to be a repeat does not
// get one there.
const char* orx_elf_get_dt_soname(orx_file* file) {
  if (file->file_target->flavour == orx_flavour_elf && file->format == orx_object &&
      elf_file_part(file) != nullptr)
    return elf_file_part(file)->dt_soname;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Merging a symbol with the entry of its name.

bool elf_merge_symbol(orx_file* file, orx_link_info* info, const char* name, elf_internal_sym* sym,
                      orx_section** psec, orx_vma* pvalue, elf_link_hash_entry** sym_hash,
                      bool* override, bool* type_change_ok, bool* size_change_ok) {
  *override = false;
  *type_change_ok = false;
  *size_change_ok = false;
  orx_section* sec = *psec;
  const uint8_t bind = elf_st_bind(sym->st_info);
  const uint8_t type = elf_st_type(sym->st_info);

  // A new entry keeps a copy of its name, which the table's pool puts just before
  // the entry: a lookup that compares the name then mostly finds it on the entry's page,
  // not on a page of whichever input first named it.
  orx_link_hash_entry* found =
      orx_is_und_section(sec) ? orx_wrapped_link_hash_lookup(file, info, name, true, true, false)
                              : orx_link_hash_lookup(info->link_hash, name, true, true, false);
  // References are looked up with symbol wrapping applied, definitions under their own name.
  if (found == nullptr) return false;
  auto* h = reinterpret_cast<elf_link_hash_entry*>(found);
  *sym_hash = h;
  // For a table of another target just the entry is handed back, with its links not followed and
  // nothing merged.
  if (info->link_hash->creator != file->file_target) return true;
  h = follow_links(h);
  if (h->root.link_type == orx_link_hash_new) {
    h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_NON_ELF);
    return true;
  }

  // Every use of the old file and of olddyn below also asks for a definition by a
  // shared object, so the file (a cold load of its section and record) is only
  // looked for then.
  const bool old_def_dynamic = (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0;
  orx_file* oldfile = old_def_dynamic ? entry_file(h) : nullptr;
  const bool newdyn = (file->file_flags & DYNAMIC) != 0;
  const bool olddyn = oldfile != nullptr ? (oldfile->file_flags & DYNAMIC) != 0 : old_def_dynamic;
  bool newdef = !orx_is_und_section(sec) && !orx_is_com_section(sec);
  const orx_link_hash_type oldtype = h->root.link_type;
  bool olddef = oldtype != orx_link_hash_undefined && oldtype != orx_link_hash_undefweak &&
                oldtype != orx_link_hash_common;
  // A shared object has no real commons: the linker that made it gave them space. A sized,
  // non-weak object in a bss-like section, such as an uninitialized array of 40 bytes, is
  // therefore treated as one, so a regular common of the same name can merge with it.
  const bool newdyncommon =
      newdyn && newdef && bss_like(sec) && sym->st_size > 0 && bind != STB_WEAK && type != STT_FUNC;
  bool olddyncommon = olddyn && olddef && oldtype == orx_link_hash_defined &&
                      (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
                      h->root.def_section != nullptr && bss_like(h->root.def_section) &&
                      h->size > 0 && h->type != STT_FUNC;

  // A weak symbol on either side may differ in type and size from the other without a warning;
  // after a mere reference the size may differ.
  if (oldtype == orx_link_hash_defweak || oldtype == orx_link_hash_undefweak || bind == STB_WEAK)
    *type_change_ok = true;
  if (*type_change_ok || oldtype == orx_link_hash_undefined) *size_change_ok = true;

  // Both sides are shared objects here. The larger size is kept: 4 against 8 leaves 8, so space
  // for a copy holds either variable.
  if (olddyncommon && newdyncommon && sym->st_size != h->size) {
    if (!info->callbacks->multiple_common(info, h->root.root.string, oldfile, orx_link_hash_common,
                                          h->size, file, orx_link_hash_common, sym->st_size))
      return false;
    if (sym->st_size > h->size) h->size = sym->st_size;
    *size_change_ok = true;
  }

  // This covers a definition from a regular file as well as one from an earlier shared object: the
  // first one wins. A common already in the table also stays in place against a weak definition or
  // a function.
  if (newdyn && newdef &&
      (olddef || (oldtype == orx_link_hash_common && (bind == STB_WEAK || type == STT_FUNC)))) {
    // The earlier definition stays; the shared object's becomes a reference.
    *override = true;
    *psec = &orx_und_section;
    *size_change_ok = true;
    if (oldtype == orx_link_hash_common) *type_change_ok = true;
    newdef = false;
  } else if (newdyncommon && oldtype == orx_link_hash_common) {
    *override = true;
    *psec = &orx_com_section;
    *pvalue = sym->st_size;
  }

  if (!newdyn &&
      (newdef ||
       (orx_is_com_section(sec) && (oldtype == orx_link_hash_defweak || h->type == STT_FUNC))) &&
      olddyn && olddef && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0) {
    // A regular definition replaces the shared object's: the entry starts over
    // as a reference from that shared object.
    h->root.link_type = orx_link_hash_undefined;
    // Made undefined again, the entry takes the new definition through the generic layer like a
    // first one, with no multiple-definition report. The shared object is kept as the file that
    // refers to it.
    h->root.undef_file = oldfile;
    *size_change_ok = true;
    if (orx_is_com_section(sec)) *type_change_ok = true;
    // The version belonged to the definition just given up. Clearing olddyncommon as well keeps
    // the block below from handling the entry a second time.
    h->verinfo.vertree = nullptr;
    olddyncommon = false;
  }

  if (olddyncommon && !newdyn && orx_is_com_section(sec) &&
      h->root.link_type == orx_link_hash_defined) {
    if (!info->callbacks->multiple_common(info, h->root.root.string, oldfile, orx_link_hash_common,
                                          h->size, file, orx_link_hash_common, *pvalue))
      return false;
    // The common must be large enough for both: with 16 in the shared object and 8 here, *pvalue
    // becomes 16. Turning the entry back into an undefined one then lets the generic layer add the
    // common with that size.
    if (h->size > *pvalue) *pvalue = h->size;
    h->root.link_type = orx_link_hash_undefined;
    h->root.undef_file = oldfile;
    *size_change_ok = true;
    *type_change_ok = true;
    h->verinfo.vertree = nullptr;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Adding an object's or a shared object's symbols.

namespace {

// An input without a symbol table leaves hdr null and symcount zero, so the loops over symbols do
// nothing. The raw bytes hold the whole table, locals included, and are indexed by the file's own
// symbol index, whereas sym_hashes starts at extsymoff.
struct symbol_source {
  const elf_internal_shdr* hdr = nullptr;
  uint64_t symcount = 0;
  uint64_t extsymoff = 0;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> versym;  // empty without a version table
};

// Starts loading the link table's entries for the names of the global symbols
// from index first on, a block of them, before they are merged; returns the
// index after the block. Names that do not read cleanly are left to
// the merge, which reports them.
uint64_t prefetch_symbol_names(orx_file* file, orx_link_info* info, const symbol_source& src,
                               uint64_t first) {
  // Short enough that a block's places, entries and names keep their address
  // translations until they are merged.
  constexpr uint64_t kBlock = 64;
  const elf_file_data* data = elf_file_part(file);
  const unsigned strndx = src.hdr->sh_link;
  const elf_internal_shdr* strtab =
      strndx < data->elf_header.e_shnum ? data->elf_sect_ptr[strndx] : nullptr;
  // Written as a subtraction so that the comparison cannot overflow. With 150 symbols, a block
  // starting at 10 ends at 74 and one starting at 140 ends at 150.
  const uint64_t end = src.symcount - first < kBlock ? src.symcount : first + kBlock;
  if (strtab == nullptr || strtab->contents == nullptr) return end;
  const char* names[kBlock];
  unsigned count = 0;
  for (uint64_t i = first; i < end; ++i) {
    const uint8_t* raw = src.raw.data() + i * ELF32_SYM_SIZE;
    uint32_t offset = elf_get32(file, raw);
    // Byte 12 of a 32-bit ELF symbol is st_info, after the 4-byte name, value and size. Skipping a
    // name here costs no more than a slower lookup later.
    if (elf_st_bind(raw[12]) == STB_LOCAL || offset == 0 || offset >= strtab->sh_size) continue;
    names[count++] = reinterpret_cast<const char*>(strtab->contents) + offset;
  }
  orx_hash_prefetch(&info->link_hash->table, names, count);
  return end;
}

bool read_symbol_source(orx_file* file, bool dynamic, symbol_source* src) {
  elf_file_data* data = elf_file_part(file);
  // A shared object without a dynamic symbol table falls back to its ordinary one, in which case
  // no versions are read. Having neither table is not an error.
  if (dynamic && data->dynsymtab_section != 0) {
    src->hdr = &data->dynsymtab_hdr;
    if (!_orx_elf_slurp_version_tables(file)) return false;
  } else if (data->symtab_section != 0) {
    src->hdr = &data->symtab_hdr;
  } else {
    return true;
  }
  const elf_internal_shdr& hdr = *src->hdr;
  src->symcount = hdr.sh_size / ELF32_SYM_SIZE;
  // sh_info is the index of the first non-local symbol. In a table marked bad the locals may be
  // mixed in, so reading starts at 0 and the caller skips locals itself. The clamp keeps symcount
  // - extsymoff from wrapping around.
  src->extsymoff = data->bad_symtab ? 0 : hdr.sh_info;
  if (src->extsymoff > src->symcount) src->extsymoff = src->symcount;
  uint64_t bytes = src->symcount * ELF32_SYM_SIZE;
  // Checked before the buffer is sized, so a wrong size in the header cannot demand memory far
  // beyond the file.
  if (!elf_range_fits(file, hdr.sh_offset, bytes)) return fail(orx_error_file_truncated);
  src->raw.resize(bytes);
  if (bytes != 0 && (orx_seek(file, hdr.sh_offset, SEEK_SET) != 0 ||
                     orx_read(src->raw.data(), 1, bytes, file) != bytes))
    return false;
  if (src->hdr == &data->dynsymtab_hdr && data->dynversym_section != 0) {
    const elf_internal_shdr& vh = data->dynversym_hdr;
    // The table is indexed by symbol: one of another length cannot be trusted.
    if (vh.sh_size / 2 != src->symcount) return fail(orx_error_bad_value);
    if (!elf_range_fits(file, vh.sh_offset, vh.sh_size)) return fail(orx_error_file_truncated);
    src->versym.resize(src->symcount * 2);
    if (!src->versym.empty() &&
        (orx_seek(file, vh.sh_offset, SEEK_SET) != 0 ||
         orx_read(src->versym.data(), 1, src->versym.size(), file) != src->versym.size()))
      return false;
  }
  return true;
}

// A section named .gnu.warning.foo holds the text to print when foo is referred to. This has to
// run before add_shared_object, which empties a shared object's section list.
bool add_warning_sections(orx_file* file, orx_link_info* info, bool dynamic) {
  const elf_backend_record* bed = elf_description(file);
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    if (std::strncmp(s->name, warning_prefix, sizeof warning_prefix - 1) != 0) continue;
    const char* symname = s->name + sizeof warning_prefix - 1;
    // If the name is already defined, the shared object's definition of it will not be used, so
    // its warning does not apply.
    if (dynamic && info->link_hash->creator == file->file_target) {
      orx_link_hash_entry* h = orx_link_hash_lookup(info->link_hash, symname, false, false, true);
      if (h != nullptr &&
          (h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak)) {
        s->raw_size = s->final_size = 0;
        continue;
      }
    }
    // The text is printed as it is: it ends at the first NUL or at its end.
    if (!orx_section_size_fits(file, s)) return false;
    auto* text = static_cast<char*>(orx_alloc(file, static_cast<size_t>(s->raw_size) + 1));
    if (text == nullptr) return false;
    if (s->raw_size != 0 && !orx_get_section_contents(file, s, text, 0, s->raw_size)) return false;
    text[s->raw_size] = '\0';
    if (!_orx_generic_link_add_one_symbol(info, file, symname, SYM_WARNING, s, 0, text, false,
                                          bed->collect, nullptr))
      return false;
    // The text has done its work in a final link, so it takes no space there. A relocatable output
    // keeps it for the link that follows.
    if (!info->relocatable) s->raw_size = s->final_size = 0;
  }
  return true;
}

// Names are compared by their .dynstr offset, which works because the table gives an equal string
// the same offset.
bool dynamic_has_needed(orx_link_info* info, uint32_t offset) {
  orx_file* dynobj = elf_hash_table(info)->dynobj;
  orx_section* s = orx_get_section_by_name(dynobj, ".dynamic");
  if (s == nullptr || s->contents == nullptr) return false;
  for (orx_vma at = 0; at + ELF32_DYN_SIZE <= s->raw_size; at += ELF32_DYN_SIZE) {
    elf_internal_dyn dyn;
    orx_elf32_swap_dyn_in(dynobj, s->contents + at, &dyn);
    if (dyn.d_tag == DT_NEEDED && dyn.d_val == offset) return true;
  }
  return false;
}

// Reads the shared object's .dynamic: its soname replaces the name to record,
// and each DT_NEEDED joins the link's needed list.
bool read_shared_dynamic(orx_file* file, orx_link_info* info, const char** name) {
  orx_section* s = orx_get_section_by_name(file, ".dynamic");
  if (s == nullptr) return true;
  elf_section_data* esd = elf_section_data_of(s);
  if (esd == nullptr) return true;
  if (!orx_section_size_fits(file, s)) return false;
  uint64_t size = s->raw_size;
  std::vector<uint8_t> contents(size);
  if (size != 0 && !orx_get_section_contents(file, s, contents.data(), 0, s->raw_size))
    return false;
  unsigned link = esd->this_hdr.sh_link;
  elf_link_hash_table* table = elf_hash_table(info);
  // New nodes go at the end, so the list keeps the order of the inputs and of the entries within
  // each.
  orx_link_needed_list** tail = &table->needed;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (uint64_t at = 0; at + ELF32_DYN_SIZE <= size; at += ELF32_DYN_SIZE) {
    elf_internal_dyn dyn;
    orx_elf32_swap_dyn_in(file, contents.data() + at, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag != DT_SONAME && dyn.d_tag != DT_NEEDED) continue;
    // The offset comes from the file, so it is looked up in the string table that .dynamic links
    // to, and the object is rejected if it does not lead to a string there.
    const char* str = elf_checked_string(file, link, dyn.d_val);
    if (str == nullptr) return false;
    if (dyn.d_tag == DT_SONAME) {
      *name = str;
      continue;
    }
    auto* n = static_cast<orx_link_needed_list*>(orx_alloc(file, sizeof(orx_link_needed_list)));
    if (n == nullptr) return false;
    n->next = nullptr;
    n->by = file;
    n->name = _orx_pool_strdup(file, str);
    if (n->name == nullptr) return false;
    *tail = n;
    tail = &n->next;
  }
  return true;
}

// A shared object's part of adding it: false on failure; *seen when the same
// object was added before and its symbols must not be added again.
bool add_shared_object(orx_file* file, orx_link_info* info, bool* seen) {
  *seen = false;
  elf_file_data* data = elf_file_part(file);
  // The name to record is the DT_SONAME if there is one, else a name set by
  // orx_elf_set_dt_needed_name, else the file name.
  const char* name = data->dt_needed_name != nullptr ? data->dt_needed_name : file->filename;
  if (!read_shared_dynamic(file, info, &name)) return false;
  // None of a shared object's sections reaches the output.
  file->sections = nullptr;
  file->section_count = 0;

  elf_link_hash_table* table = elf_hash_table(info);
  if (!table->dynamic_sections_created && !orx_elf32_link_create_dynamic_sections(file, info))
    return false;
  if (table->dynstr == nullptr) {
    table->dynstr = _orx_elf_stringtab_init();
    if (table->dynstr == nullptr) return false;
  }
  uint64_t before = _orx_stringtab_size(table->dynstr);
  int64_t indx = _orx_stringtab_add(table->dynstr, name, true, true);
  if (indx < 0) return false;
  // An unchanged table size means the string was there before, but it may have come from a symbol
  // of the same name. Only a DT_NEEDED entry with that offset shows that the object itself is a
  // repeat.
  if (_orx_stringtab_size(table->dynstr) == before &&
      dynamic_has_needed(info, static_cast<uint32_t>(indx))) {
    *seen = true;
    return true;
  }
  if (!orx_elf32_add_dynamic_entry(info, DT_NEEDED, static_cast<uint32_t>(indx))) return false;
  data->dt_soname = *name != '\0' ? name : file->filename;
  return true;
}

// The version name that a shared object's symbol carries, or null on failure.
const char* symbol_version_name(orx_file* file, const char* name, unsigned vernum,
                                bool definition) {
  // A reference's number is matched against the versions the object needs from others; a
  // definition's number is an index, counted from 1, into the versions it defines itself.
  elf_file_data* data = elf_file_part(file);
  if (!definition) {
    for (elf_internal_verneed* t = data->verref; t != nullptr; t = t->vn_nextref)
      for (elf_internal_vernaux* a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
        if (a->vna_other == vernum) return a->vna_nodename;
    (*_orx_error_handler)("%s: %s: invalid needed version %d", file->filename, name,
                          static_cast<int>(vernum));
    orx_set_error(orx_error_bad_value);
    return nullptr;
  }
  if (vernum > data->cverdefs) {
    (*_orx_error_handler)("%s: %s: invalid version %u (max %d)", file->filename, name, vernum,
                          static_cast<int>(data->cverdefs));
    orx_set_error(orx_error_bad_value);
    return nullptr;
  }
  // Numbers 0 and 1 stand for local and unversioned global symbols, which have no version name.
  // Version 2 is found at verdef[1].
  if (vernum <= 1) return "";
  const char* node = data->verdef[vernum - 1].vd_nodename;
  return node != nullptr ? node : "";
}

// Joins an indirect entry's references to the entry it leads to.
bool move_indirect_state(orx_link_info* info, elf_link_hash_entry* hi, bool dynamic) {
  if (hi->root.link_type != orx_link_hash_indirect) return true;
  auto* ht = reinterpret_cast<elf_link_hash_entry*>(hi->root.indirect_link);
  // References made through the alias must count for the real symbol, or it could be taken for
  // unused.
  ht->elf_link_hash_flags |=
      hi->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_REF_DYNAMIC);
  // The GOT offset and the dynamic index are moved, not copied: each belongs to one entry, and the
  // assertions catch the case where both entries had one of their own.
  if (ht->got_offset == static_cast<orx_vma>(-1)) {
    ht->got_offset = hi->got_offset;
    hi->got_offset = static_cast<orx_vma>(-1);
  }
  if (hi->got_offset != static_cast<orx_vma>(-1)) orx_assert(__FILE__, __LINE__);
  if (ht->dynindx == -1) {
    ht->dynindx = hi->dynindx;
    ht->dynstr_index = hi->dynstr_index;
    hi->dynindx = -1;
    hi->dynstr_index = 0;
  }
  if (hi->dynindx != -1) orx_assert(__FILE__, __LINE__);
  if (hi->elf_link_hash_flags & (ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_DEF_DYNAMIC))
    orx_assert(__FILE__, __LINE__);
  // The target becomes dynamic when the two kinds of file meet: a shared object brings the alias
  // and regular code refers to it, or the reverse. When the output is a shared library, an alias
  // from a regular file is enough.
  bool dynsym = dynamic
                    ? (hi->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) != 0
                    : info->shared || (hi->elf_link_hash_flags & ELF_LINK_HASH_REF_DYNAMIC) != 0;
  if (dynsym && ht->dynindx == -1 && !_orx_elf_link_record_dynamic_symbol(info, ht)) return false;
  return true;
}

// Adds one spelling of a versioned symbol that leads to its full name.
bool add_version_alias(orx_file* file, orx_link_info* info, const elf_internal_sym& isym,
                       orx_section* sec, orx_vma value, const char* full, const char* alias,
                       elf_link_hash_entry* h, bool default_spelling, bool dynamic) {
  const elf_backend_record* bed = elf_description(file);
  // Merging may redirect the section and value, so it works on copies and the caller's second
  // alias starts from the original ones.
  elf_internal_sym copy = isym;
  orx_section* asec = sec;
  orx_vma avalue = value;
  elf_link_hash_entry* hi = nullptr;
  bool override = false, tco = false, sco = false;
  if (!elf_merge_symbol(file, info, alias, &copy, &asec, &avalue, &hi, &override, &tco, &sco))
    return false;
  if (!override) {
    // The usual case: the alias becomes an indirect entry that leads to the full name.
    orx_link_hash_entry* bh = &hi->root;
    if (!_orx_generic_link_add_one_symbol(info, file, alias, SYM_INDIRECT, &orx_ind_section, 0,
                                          full, false, bed->collect, &bh))
      return false;
    hi = reinterpret_cast<elf_link_hash_entry*>(bh);
  } else if (default_spelling) {
    // The short name's definition wins: the versioned entry now leads to it,
    // so the shared object's references bind to the regular definition.
    hi = follow_links(hi);
    // Suppose a regular file defines foo and the shared object brings foo@@V1. Pointing foo@@V1 at
    // foo turns the shared object's definition into a reference, and foo becomes dynamic if
    // regular code defines or uses it, so the library can find it at run time.
    h->root.link_type = orx_link_hash_indirect;
    info->link_hash->indirects_made = true;
    h->root.indirect_link = &hi->root;
    if (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) {
      h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_HASH_DEF_DYNAMIC);
      hi->elf_link_hash_flags |= ELF_LINK_HASH_REF_DYNAMIC;
      if ((hi->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR)) &&
          !_orx_elf_link_record_dynamic_symbol(info, hi))
        return false;
    }
    hi = h;
  } else {
    (*_orx_error_handler)("%s: warning: unexpected redefinition of `%s'", file->filename, alias);
  }
  return move_indirect_state(info, hi, dynamic);
}

bool check_section_relocs(orx_file* file, orx_link_info* info) {
  const elf_backend_record* bed = elf_description(file);
  for (orx_section* o = file->sections; o != nullptr; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0 || o->reloc_count == 0) continue;
    // Relocations of debugging sections that will be stripped must not make the back end reserve
    // anything in the output.
    if ((o->flags & SEC_DEBUGGING) != 0 &&
        (info->strip_mode == strip_all || info->strip_mode == strip_debugger))
      continue;
    if (o->output_section != nullptr && orx_is_abs_section(o->output_section)) continue;
    elf_internal_rela* relocs =
        _orx_elf32_link_read_relocs(file, o, nullptr, nullptr, info->keep_memory);
    if (relocs == nullptr) return false;
    bool ok = bed->check_relocs(file, info, o, relocs);
    // The relocations are freed unless the section has cached them, in which case it still owns
    // the block.
    if (!info->keep_memory && elf_section_data_of(o)->relocs != relocs) std::free(relocs);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool elf_link_add_object_symbols(orx_file* file, orx_link_info* info) {
  const elf_backend_record* bed = elf_description(file);
  elf_link_hash_table* table = elf_hash_table(info);
  const bool dynamic = (file->file_flags & DYNAMIC) != 0;
  const bool creator_is_file = info->link_hash->creator == file->file_target;
  const bool is_elf = elf_hash_table_is_elf(info);
  // A shared object cannot be merged into relocatable output, and its symbols need a table made by
  // its own target.
  if (dynamic && (info->relocatable || !creator_is_file)) return fail(orx_error_invalid_operation);

  if (!info->shared && !add_warning_sections(file, info, dynamic)) return false;

  symbol_source src;
  if (!read_symbol_source(file, dynamic, &src)) return false;
  elf_file_data* data = elf_file_part(file);
  const uint64_t extsymcount = src.symcount - src.extsymoff;
  // One slot per symbol from extsymoff on; a slot stays null for a symbol that is skipped below.
  // At least one is allocated so that a file with none does not ask for zero bytes.
  data->sym_hashes = static_cast<elf_link_hash_entry**>(
      orx_zalloc(file, (extsymcount != 0 ? extsymcount : 1) * sizeof(elf_link_hash_entry*)));
  if (data->sym_hashes == nullptr) return false;

  if (dynamic) {
    bool seen = false;
    if (!add_shared_object(file, info, &seen)) return false;
    if (seen) return true;
  } else if (info->shared && !table->dynamic_sections_created && creator_is_file) {
    if (!orx_elf32_link_create_dynamic_sections(file, info)) return false;
  }

  std::vector<elf_link_hash_entry*> weaks;
  uint64_t prefetched = src.extsymoff;
  // The names prefetched lie in this input's string table only while it is read.
  struct forget_prefetched {
    ~forget_prefetched() { orx_hash_forget_prefetched(); }
  } forget;
  for (uint64_t i = src.extsymoff; i < src.symcount; ++i) {
    elf_internal_sym isym;
    orx_elf32_swap_symbol_in(file, src.raw.data() + i * ELF32_SYM_SIZE, &isym);
    const uint8_t bind = elf_st_bind(isym.st_info);
    if (bind == STB_LOCAL) continue;
    orx_flags flags = 0;
    if (bind == STB_GLOBAL) {
      if (isym.st_shndx != SHN_UNDEF && isym.st_shndx != SHN_COMMON) flags = SYM_GLOBAL;
    } else if (bind == STB_WEAK) {
      flags = SYM_WEAK;
    }

    orx_section* sec;
    orx_vma value = isym.st_value;
    if (isym.st_shndx == SHN_UNDEF) {
      sec = &orx_und_section;
    } else if (isym.st_shndx < SHN_LORESERVE) {
      // In executables and shared objects st_value is an address, so it is made relative to the
      // section: 0x1010 in a section at 0x1000 becomes 0x10. In relocatable objects it is relative
      // already. An index without a section makes the symbol absolute, with its value unchanged.
      sec = orx_section_from_elf_index(file, isym.st_shndx);
      if (sec == nullptr)
        sec = &orx_abs_section;
      else if (file->file_flags & (EXEC_P | DYNAMIC))
        value -= sec->vma;
    } else if (isym.st_shndx == SHN_ABS) {
      sec = &orx_abs_section;
    } else if (isym.st_shndx == SHN_COMMON) {
      sec = &orx_com_section;
      // For a common the generic layer takes the size as the value; st_value holds its alignment
      // and is used further down.
      value = isym.st_size;
    } else {
      return fail(orx_error_bad_value);
    }
    const char* name = elf_checked_string(file, src.hdr->sh_link, isym.st_name);
    if (name == nullptr) return false;
    if (i >= prefetched) prefetched = prefetch_symbol_names(file, info, src, i);
    if (bed->elf_backend_add_symbol_hook != nullptr &&
        !bed->elf_backend_add_symbol_hook(file, info, &isym, &name, &flags, &sec, &value))
      return false;
    if (sec == nullptr) continue;  // the hook dropped the symbol

    bool definition = !orx_is_und_section(sec) && !orx_is_com_section(sec);
    bool size_change_ok = false, type_change_ok = bed->type_change_ok, override = false;
    elf_link_hash_entry* h = nullptr;
    unsigned vernum = 0;
    if (is_elf) {
      if (!src.versym.empty()) {
        elf_internal_versym iver;
        _orx_elf_swap_versym_in(file, src.versym.data() + i * 2, &iver);
        vernum = iver.vs_vers & VERSYM_VERSION;
        bool hidden = (iver.vs_vers & VERSYM_HIDDEN) != 0;
        // Versions become part of the name. A symbol foo with version V2 is entered as foo@@V2, or
        // as foo@V2 if it is hidden, that is, not the default. Versions 0 and 1 leave the name
        // plain unless the hidden bit is set.
        if (hidden || (vernum > 1 && !orx_is_abs_section(sec))) {
          const char* verstr = symbol_version_name(file, name, vernum, definition);
          if (verstr == nullptr) return false;
          std::string full = std::string(name) + (hidden ? "@" : "@@") + verstr;
          name = _orx_pool_strdup(file, full.c_str());
          if (name == nullptr) return false;
        }
      }
      if (!elf_merge_symbol(file, info, name, &isym, &sec, &value, &h, &override, &type_change_ok,
                            &size_change_ok))
        return false;
      // The merge turned the definition into a reference or a common, so the flags below must not
      // credit this file with defining it.
      if (override) definition = false;
      if (definition && !override && data->verdef != nullptr && vernum > 1 &&
          vernum <= data->cverdefs)
        h->verinfo.verdef = &data->verdef[vernum - 1];
    }

    orx_link_hash_entry* bh = h != nullptr ? &h->root : nullptr;
    if (!_orx_generic_link_add_one_symbol(info, file, name, flags, sec, value, nullptr, false,
                                          bed->collect, &bh))
      return false;
    h = follow_links(reinterpret_cast<elf_link_hash_entry*>(bh));
    data->sym_hashes[i - src.extsymoff] = h;

    // Shared objects often give one variable a weak and a strong name. Functions are left out
    // because they are called through the PLT and not copied.
    if (dynamic && definition && (flags & SYM_WEAK) != 0 && elf_st_type(isym.st_info) != STT_FUNC &&
        h->weakdef == nullptr)
      weaks.push_back(h);

    if (h->root.link_type == orx_link_hash_common && h->root.common_info != nullptr) {
      // A common's st_value is its alignment in bytes: 16 gives a power of 4. The strictest
      // alignment among the inputs wins.
      unsigned power = orx_log2(isym.st_value);
      if (power > h->root.common_info->alignment_power)
        h->root.common_info->alignment_power = power;
    }

    if (!is_elf) continue;
    // Size, type and visibility come from the definition the entry keeps: a
    // definition that lost (a weak one after a strong one) changes nothing.
    const bool lost = definition && !keeps_definition(h, sec, value);
    if (!lost && isym.st_size != 0 && (definition || h->size == 0)) {
      if (h->size != 0 && h->size != isym.st_size && !size_change_ok)
        (*_orx_error_handler)("Warning: size of symbol `%s' changed from %lu to %lu in %s", name,
                              static_cast<unsigned long>(h->size),
                              static_cast<unsigned long>(isym.st_size), file->filename);
      h->size = isym.st_size;
    }
    if (h->root.link_type == orx_link_hash_common) h->size = h->root.common_size;
    const uint8_t type = elf_st_type(isym.st_info);
    if (!lost && type != STT_NOTYPE && (definition || h->type == STT_NOTYPE)) {
      if (h->type != STT_NOTYPE && h->type != type && !type_change_ok)
        (*_orx_error_handler)("Warning: type of symbol `%s' changed from %d to %d in %s", name,
                              h->type, type, file->filename);
      h->type = type;
    }
    if (!lost && isym.st_other != 0 && (definition || h->other == 0)) h->other = isym.st_other;

    // The flags from before this symbol was added are what matters: a name must be dynamic when a
    // regular file and a shared object both know it, so each side tests for the other's earlier
    // marks. When building a shared library, every non-local symbol of a regular file qualifies.
    const uint16_t old = h->elf_link_hash_flags;
    bool dynsym;
    if (!dynamic) {
      h->elf_link_hash_flags |= definition ? ELF_LINK_HASH_DEF_REGULAR : ELF_LINK_HASH_REF_REGULAR;
      dynsym = info->shared || (old & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) != 0;
    } else {
      h->elf_link_hash_flags |= definition ? ELF_LINK_HASH_DEF_DYNAMIC : ELF_LINK_HASH_REF_DYNAMIC;
      dynsym = (old & (ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_REF_REGULAR)) != 0 ||
               (h->weakdef != nullptr && h->weakdef->dynindx != -1);
    }

    // A default version ("name@@V") also answers to "name" and "name@V".
    const char* at = std::strchr(name, '@');
    if (definition && at != nullptr && at[1] == '@') {
      std::string plain(name, static_cast<size_t>(at - name));
      const char* shortname = _orx_pool_strdup(file, plain.c_str());
      // Here at points to the first '@', so at + 1 begins with the second: "foo@@V1" gives "foo"
      // and "foo@V1".
      std::string single = plain + (at + 1);
      const char* singlename = _orx_pool_strdup(file, single.c_str());
      if (shortname == nullptr || singlename == nullptr) return false;
      if (!add_version_alias(file, info, isym, sec, value, name, shortname, h, true, dynamic) ||
          !add_version_alias(file, info, isym, sec, value, name, singlename, h, false, dynamic))
        return false;
    }

    if (dynsym && h->dynindx == -1) {
      if (!_orx_elf_link_record_dynamic_symbol(info, h)) return false;
      // An alias and its strong symbol must be dynamic together, or the dynamic linker could bind
      // the two names to different places.
      if (h->weakdef != nullptr && h->weakdef->dynindx == -1 &&
          !_orx_elf_link_record_dynamic_symbol(info, h->weakdef))
        return false;
    }
  }

  // A shared object's weak definition is tied to the strong one at its address,
  // so that both end up in the same place when one of them is copied.
  for (elf_link_hash_entry* hlook : weaks) {
    if (!defined_kind(hlook)) continue;
    // The first other symbol of this object that is strongly defined at the same section and value
    // is taken. Slots can be null for skipped symbols. If one of the pair is dynamic, the other is
    // made so too.
    for (uint64_t j = 0; j < extsymcount; ++j) {
      elf_link_hash_entry* h = data->sym_hashes[j];
      if (h == nullptr || h == hlook || h->root.link_type != orx_link_hash_defined ||
          h->root.def_section != hlook->root.def_section ||
          h->root.def_value != hlook->root.def_value)
        continue;
      hlook->weakdef = h;
      if (hlook->dynindx != -1 && h->dynindx == -1 && !_orx_elf_link_record_dynamic_symbol(info, h))
        return false;
      if (h->dynindx != -1 && hlook->dynindx == -1 &&
          !_orx_elf_link_record_dynamic_symbol(info, hlook))
        return false;
      break;
    }
  }

  // Runs after the symbol loop because relocations name symbols, whose entries must be in
  // sym_hashes by now.
  if (!dynamic && creator_is_file && bed->check_relocs != nullptr &&
      !check_section_relocs(file, info))
    return false;

  if (!dynamic && !info->relocatable && is_elf && !info->traditional_format &&
      info->strip_mode != strip_debugger && info->strip_mode != strip_all) {
    orx_section* stab = orx_get_section_by_name(file, ".stab");
    orx_section* stabstr = orx_get_section_by_name(file, ".stabstr");
    // The state shared by all inputs stays in the link table, while what concerns this one section
    // goes into its own section data.
    if (stab != nullptr && stabstr != nullptr && elf_section_data_of(stab) != nullptr &&
        !_orx_link_section_stabs(file, &table->stab_info, stab, stabstr,
                                 &elf_section_data_of(stab)->stab_info))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Archives: members are pulled in through the symbol map, in passes, until a
// pass adds no new undefined symbol.

namespace {

bool add_archive_symbols(orx_file* file, orx_link_info* info) {
  if (!file->has_symbol_map) {
    // An archive without a map is accepted if it has no members; otherwise there is no way to look
    // up what it defines.
    if (orx_openr_next_archived_file(file, nullptr) == nullptr) {
      orx_set_error(orx_error_no_error);
      return true;
    }
    return fail(orx_error_no_armap);
  }
  orx_archive_data* ardata = orx_archive_part(file);
  if (ardata == nullptr) return fail(orx_error_invalid_operation);
  const long count = ardata->symdef_count;
  if (count <= 0) return true;
  const carsym* symdefs = ardata->symdefs;
  // A map entry is marked defined when its name no longer needs a member, and included when its
  // member is already in the link. Either mark lets later passes skip it.
  std::vector<char> defined(static_cast<size_t>(count)), included(static_cast<size_t>(count));
  std::unordered_set<orx_file*> taken;
  orx_link_hash_table* table = info->link_hash;

  bool loop;
  do {
    loop = false;
    orx_file_ptr last = -1;
    for (long i = 0; i < count; ++i) {
      if (defined[i] || included[i]) continue;
      if (symdefs[i].file_offset == last) {
        included[i] = true;
        continue;
      }
      const char* name = symdefs[i].name;
      if (name == nullptr) continue;
      orx_link_hash_entry* h = orx_link_hash_lookup(table, name, false, false, false);
      if (h == nullptr) {
        const char* at = std::strchr(name, '@');
        // The map may list a default version as "foo@@V1" while the reference is to plain "foo".
        if (at != nullptr && at[1] == '@') {
          std::string plain(name, static_cast<size_t>(at - name));
          h = orx_link_hash_lookup(table, plain.c_str(), false, false, false);
        }
      }
      if (h == nullptr) continue;
      if (h->link_type != orx_link_hash_undefined) {
        // A weak reference does not pull a member in.
        if (h->link_type != orx_link_hash_undefweak) defined[i] = true;
        continue;
      }
      orx_file* element = _orx_get_elt_at_filepos(file, symdefs[i].file_offset);
      if (element == nullptr) return false;
      if (!orx_check_format(element, orx_object)) return false;
      // Only a map that lists one member at scattered positions gets here.
      if (!taken.insert(element).second) return fail(orx_error_bad_value);
      if (!info->callbacks->add_archive_element(info, element, name)) return false;
      // The list of undefined symbols grows at its tail, so a moved tail means this member brought
      // new ones. Members listed earlier in the map may define them, hence another pass.
      orx_link_hash_entry* tail_before = table->undefs_tail;
      if (!elf_link_add_object_symbols(element, info)) return false;
      if (table->undefs_tail != tail_before) loop = true;
      last = symdefs[i].file_offset;
      // Marks the earlier map entries of the same member, which were passed over when nothing
      // needed them. Entries that follow directly are caught by the comparison with last.
      for (long j = i; j >= 0; --j)
        if (symdefs[j].file_offset == last) included[j] = true;
    }
  } while (loop);
  return true;
}

}  // namespace

bool orx_elf32_orx_link_add_symbols(orx_file* file, orx_link_info* info) {
  switch (file->format) {
    case orx_object: return elf_link_add_object_symbols(file, info);
    case orx_archive: return add_archive_symbols(file, info);
    default: return fail(orx_error_wrong_format);
  }
}
