// Symbol versions: the records of ".gnu.version_d" (definitions),
// ".gnu.version_r" (references) and ".gnu.version" (one index per dynamic
// symbol); reading them from shared objects, giving link symbols the versions
// of a linker version script, and building the three sections of an output.
//
// The version sections of an input are chains of records linked by offsets
// relative to each record. Every such offset, count and string offset comes
// from the file: a record is read only when it lies wholly inside the section,
// and a chain is walked at most as many steps as its count allows, so that a
// cycle of offsets cannot keep the reader going.
#include <cstring>
#include <string>

#include "orx/elflink/elflink.h"
#include "support/fnmatch.h"

// ---------------------------------------------------------------------------
// Conversions.

void _orx_elf_swap_verdef_in(const orx_file* file, const uint8_t* src, elf_internal_verdef* dst) {
  // The record is four 16-bit fields at offsets 0 to 6 and three 32-bit fields at 8, 12 and 16,
  // which gives the 20 bytes of ELF_VERDEF_SIZE. Only these fields are set; the pointers in dst
  // are left to the caller.
  dst->vd_version = elf_get16(file, src);
  dst->vd_flags = elf_get16(file, src + 2);
  dst->vd_ndx = elf_get16(file, src + 4);
  dst->vd_cnt = elf_get16(file, src + 6);
  dst->vd_hash = elf_get32(file, src + 8);
  dst->vd_aux = elf_get32(file, src + 12);
  dst->vd_next = elf_get32(file, src + 16);
}

// The exact mirror of _orx_elf_swap_verdef_in: the offsets in both must change together. The
// caller provides 20 writable bytes at dst.
void _orx_elf_swap_verdef_out(const orx_file* file, const elf_internal_verdef* src, uint8_t* dst) {
  elf_put16(file, src->vd_version, dst);
  elf_put16(file, src->vd_flags, dst + 2);
  elf_put16(file, src->vd_ndx, dst + 4);
  elf_put16(file, src->vd_cnt, dst + 6);
  elf_put32(file, src->vd_hash, dst + 8);
  elf_put32(file, src->vd_aux, dst + 12);
  elf_put32(file, src->vd_next, dst + 16);
}

void _orx_elf_swap_verdaux_in(const orx_file* file, const uint8_t* src, elf_internal_verdaux* dst) {
  dst->vda_name = elf_get32(file, src);
  dst->vda_next = elf_get32(file, src + 4);
}

void _orx_elf_swap_verdaux_out(const orx_file* file, const elf_internal_verdaux* src,
                               uint8_t* dst) {
  elf_put32(file, src->vda_name, dst);
  elf_put32(file, src->vda_next, dst + 4);
}

// Two 16-bit fields and three 32-bit ones, 16 bytes in all. vn_aux and vn_next are kept as the raw
// relative offsets; slurp_verrefs turns them into pointers.
void _orx_elf_swap_verneed_in(const orx_file* file, const uint8_t* src, elf_internal_verneed* dst) {
  dst->vn_version = elf_get16(file, src);
  dst->vn_cnt = elf_get16(file, src + 2);
  dst->vn_file = elf_get32(file, src + 4);
  dst->vn_aux = elf_get32(file, src + 8);
  dst->vn_next = elf_get32(file, src + 12);
}

void _orx_elf_swap_verneed_out(const orx_file* file, const elf_internal_verneed* src,
                               uint8_t* dst) {
  elf_put16(file, src->vn_version, dst);
  elf_put16(file, src->vn_cnt, dst + 2);
  elf_put32(file, src->vn_file, dst + 4);
  elf_put32(file, src->vn_aux, dst + 8);
  elf_put32(file, src->vn_next, dst + 12);
}

// The 16-bit flags and index sit between the hash and the name, at offsets 4 and 6, so the name
// starts at 8 and the record takes 16 bytes.
void _orx_elf_swap_vernaux_in(const orx_file* file, const uint8_t* src, elf_internal_vernaux* dst) {
  dst->vna_hash = elf_get32(file, src);
  dst->vna_flags = elf_get16(file, src + 4);
  dst->vna_other = elf_get16(file, src + 6);
  dst->vna_name = elf_get32(file, src + 8);
  dst->vna_next = elf_get32(file, src + 12);
}

void _orx_elf_swap_vernaux_out(const orx_file* file, const elf_internal_vernaux* src,
                               uint8_t* dst) {
  elf_put32(file, src->vna_hash, dst);
  elf_put16(file, src->vna_flags, dst + 4);
  elf_put16(file, src->vna_other, dst + 6);
  elf_put32(file, src->vna_name, dst + 8);
  elf_put32(file, src->vna_next, dst + 12);
}

void _orx_elf_swap_versym_in(const orx_file* file, const uint8_t* src, elf_internal_versym* dst) {
  // The whole 16-bit value is copied, so the VERSYM_HIDDEN bit is still in it; a caller that wants
  // the bare index masks with VERSYM_VERSION.
  dst->vs_vers = elf_get16(file, src);
}

void _orx_elf_swap_versym_out(const orx_file* file, const elf_internal_versym* src, uint8_t* dst) {
  elf_put16(file, src->vs_vers, dst);
}

// ---------------------------------------------------------------------------
// Reading.

const char* elf_checked_string(orx_file* file, unsigned index, uint32_t offset) {
  elf_file_data* data = elf_file_part(file);
  // Section 0 is the reserved null section and never a string table. The index is tested before
  // the offset because elf_sect_ptr is indexed only once the number is known to be in range.
  if (index == 0 || index >= data->elf_header.e_shnum ||
      offset >= data->elf_sect_ptr[index]->sh_size) {
    orx_set_error(orx_error_bad_value);
    return nullptr;
  }
  return orx_elf_string_from_elf_section(file, index, offset);
}

namespace {

// Reads a version section whole; the records are then walked in memory.
uint8_t* read_version_section(orx_file* file, const elf_internal_shdr& hdr) {
  return elf_read_block(file, hdr.sh_offset, hdr.sh_size, false);
}

// Positions are 64-bit sums of 32-bit offsets from the file, so adding them up does not wrap
// before this check sees them.
bool record_fits(const elf_internal_shdr& hdr, uint64_t at, unsigned size) {
  return orx_range_ok(at, size, hdr.sh_size);
}

bool bad_version_record() {
  orx_set_error(orx_error_bad_value);
  return false;
}

// Turns the chain of definitions into an array linked through vd_nextdef, each with its own array
// of auxiliary records. All of it is allocated on the file, and the names come from the string
// table that sh_link gives.
bool slurp_verdefs(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  const elf_internal_shdr& hdr = data->dynverdef_hdr;
  uint64_t count = hdr.sh_info;
  // Dividing the size bounds the count before anything is allocated from it: a section of 100
  // bytes holds at most 5 definitions, so a count of 6 is refused here.
  if (count > hdr.sh_size / ELF_VERDEF_SIZE) return bad_version_record();
  uint8_t* contents = read_version_section(file, hdr);
  // A null block is an error only if there was something to read. An empty section can only have a
  // count of 0 here, so the loop never touches contents.
  if (contents == nullptr && hdr.sh_size != 0) return false;
  // A count of 0 still allocates one record, so verdef becomes non-null and
  // _orx_elf_slurp_version_tables does not read the section again.
  auto* defs = static_cast<elf_internal_verdef*>(
      orx_zalloc(file, (count != 0 ? count : 1) * sizeof(elf_internal_verdef)));
  if (defs == nullptr) return false;

  uint64_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!record_fits(hdr, at, ELF_VERDEF_SIZE)) return bad_version_record();
    elf_internal_verdef* def = &defs[i];
    _orx_elf_swap_verdef_in(file, contents + at, def);
    def->vd_orx = file;
    // The same bound for the auxiliary records: no definition can have more of them than would
    // fill the whole section.
    if (def->vd_cnt > hdr.sh_size / ELF_VERDAUX_SIZE) return bad_version_record();
    elf_internal_verdaux* prev = nullptr;
    if (def->vd_cnt != 0) {
      auto* auxes = static_cast<elf_internal_verdaux*>(
          orx_zalloc(file, def->vd_cnt * sizeof(elf_internal_verdaux)));
      if (auxes == nullptr) return false;
      // vd_aux counts from the start of this definition, not of the section: a definition at 28
      // with vd_aux 20 has its first auxiliary record at 48.
      uint64_t aux_at = at + def->vd_aux;
      for (unsigned j = 0; j < def->vd_cnt; ++j) {
        if (!record_fits(hdr, aux_at, ELF_VERDAUX_SIZE)) return bad_version_record();
        elf_internal_verdaux* aux = &auxes[j];
        aux->vda_name = elf_get32(file, contents + aux_at);
        aux->vda_next = elf_get32(file, contents + aux_at + 4);
        aux->vda_nodename = elf_checked_string(file, hdr.sh_link, aux->vda_name);
        if (aux->vda_nodename == nullptr) return false;
        // Linked only after the name was accepted, and the last record keeps the null pointer that
        // orx_zalloc gave it, which ends the list.
        if (prev != nullptr) prev->vda_nextptr = aux;
        prev = aux;
        aux_at += aux->vda_next;
      }
      def->vd_auxptr = auxes;
      // The first auxiliary record names the version itself; later ones name the versions it
      // depends on.
      def->vd_nodename = auxes[0].vda_nodename;
    }
    if (i + 1 < count) def->vd_nextdef = &defs[i + 1];
    // A vd_next of 0 before the last record would read the same definition again, but the loop
    // still ends after count steps.
    at += def->vd_next;
  }
  // Stored only once the whole chain has been accepted, so after a failure verdef is still null
  // and no half-read table is visible.
  data->verdef = defs;
  data->cverdefs = static_cast<unsigned>(count);
  return true;
}

// Works like slurp_verdefs, with one record per needed file and, under it, one auxiliary record
// per version needed from that file.
bool slurp_verrefs(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  const elf_internal_shdr& hdr = data->dynverref_hdr;
  uint64_t count = hdr.sh_info;
  if (count > hdr.sh_size / ELF_VERNEED_SIZE) return bad_version_record();
  uint8_t* contents = read_version_section(file, hdr);
  if (contents == nullptr && hdr.sh_size != 0) return false;
  auto* refs = static_cast<elf_internal_verneed*>(
      orx_zalloc(file, (count != 0 ? count : 1) * sizeof(elf_internal_verneed)));
  if (refs == nullptr) return false;

  uint64_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!record_fits(hdr, at, ELF_VERNEED_SIZE)) return bad_version_record();
    elf_internal_verneed* ref = &refs[i];
    _orx_elf_swap_verneed_in(file, contents + at, ref);
    ref->vn_orx = file;
    // The file name is resolved before the auxiliary records are looked at, so a reference that is
    // accepted always has a non-null vn_filename.
    ref->vn_filename = elf_checked_string(file, hdr.sh_link, ref->vn_file);
    if (ref->vn_filename == nullptr) return false;
    if (ref->vn_cnt > hdr.sh_size / ELF_VERNAUX_SIZE) return bad_version_record();
    if (ref->vn_cnt != 0) {
      auto* auxes = static_cast<elf_internal_vernaux*>(
          orx_zalloc(file, ref->vn_cnt * sizeof(elf_internal_vernaux)));
      if (auxes == nullptr) return false;
      uint64_t aux_at = at + ref->vn_aux;
      for (unsigned j = 0; j < ref->vn_cnt; ++j) {
        if (!record_fits(hdr, aux_at, ELF_VERNAUX_SIZE)) return bad_version_record();
        elf_internal_vernaux* aux = &auxes[j];
        _orx_elf_swap_vernaux_in(file, contents + aux_at, aux);
        aux->vna_nodename = elf_checked_string(file, hdr.sh_link, aux->vna_name);
        if (aux->vna_nodename == nullptr) return false;
        // The next element is linked ahead of being read. That is harmless because a later failure
        // returns before the array is reachable from the file's data.
        if (j + 1 < ref->vn_cnt) aux->vna_nextptr = &auxes[j + 1];
        aux_at += aux->vna_next;
      }
      ref->vn_auxptr = auxes;
    }
    if (i + 1 < count) ref->vn_nextref = &refs[i + 1];
    at += ref->vn_next;
  }
  // Unlike verdef, an empty table is stored as null. print_versions then prints no heading, and a
  // later slurp call reads the empty section again.
  data->verref = count != 0 ? refs : nullptr;
  data->cverrefs = static_cast<unsigned>(count);
  return true;
}

}  // namespace

bool _orx_elf_slurp_version_tables(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  // A section number of 0 means the file has no such section. A table that is already loaded is
  // not read twice, so callers may call this whenever they need the records.
  if (data->dynverdef_section != 0 && data->verdef == nullptr && !slurp_verdefs(file)) return false;
  if (data->dynverref_section != 0 && data->verref == nullptr && !slurp_verrefs(file)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Assigning versions from a version script.

namespace {

// Returns whether any pattern in the list matches name; an empty list matches nothing. With
// skip_star a bare "*" is passed over, so the caller can treat that catch-all as a last resort
// while patterns such as "foo*" still count.
bool pattern_matches(const elf_version_expr* list, const char* name, bool skip_star) {
  for (const elf_version_expr* e = list; e != nullptr; e = e->next) {
    bool star = std::strcmp(e->pattern, "*") == 0;
    if (star && skip_star) continue;
    if (star || support::fnmatch(e->pattern, name, 0) == 0) return true;
  }
  return false;
}

// Takes a symbol out of the dynamic symbol table, but only in a shared link without export_dynamic
// and only if it had a dynamic index. Clearing the index leaves a gap in the numbering, and
// removed_dynamic records that renumbering is needed.
void make_local(elf_link_hash_entry* h, elf_assign_sym_version_info* sinfo) {
  if (h->dynindx != -1 && sinfo->info->shared && !sinfo->export_dynamic) {
    sinfo->removed_dynamic = true;
    h->elf_link_hash_flags |= ELF_LINK_FORCED_LOCAL;
    h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_HASH_NEEDS_PLT);
    h->dynindx = -1;
  }
}

}  // namespace

// Called for each symbol of the link table. A name with '@' states its version itself; any other
// name is matched against the patterns of the version script. Returning true covers symbols left
// without a version; false goes with sinfo->failed.
bool elf_link_assign_sym_version(elf_link_hash_entry* h, void* data) {
  auto* sinfo = static_cast<elf_assign_sym_version_info*>(data);
  orx_link_info* info = sinfo->info;
  if (!elf_fix_symbol_flags(h, info)) {
    sinfo->failed = true;
    return false;
  }
  // Flags are fixed up first because this test depends on them. Only a definition from a regular
  // object gets a version node; for a shared object's definition verinfo holds a verdef instead.
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) return true;

  const char* name = h->root.root.string;
  const char* at = std::strchr(name, '@');
  if (at != nullptr && h->verinfo.vertree == nullptr) {
    // "foo@V1" is a hidden version and "foo@@V1" the default one; the version text starts one or
    // two characters after the first '@', giving "V1" in both cases.
    bool hidden = at[1] != '@';
    const char* version = hidden ? at + 1 : at + 2;
    // An empty version, as in "foo@" or "foo@@", assigns no node; the single '@' still marks the
    // symbol hidden.
    if (*version == '\0') {
      if (hidden) h->elf_link_hash_flags |= ELF_LINK_HIDDEN;
      return true;
    }
    elf_version_tree* found = nullptr;
    for (elf_version_tree* t = sinfo->verdefs; t != nullptr; t = t->next)
      if (std::strcmp(t->name, version) == 0) {
        found = t;
        break;
      }
    if (found != nullptr) {
      h->verinfo.vertree = found;
      found->used = true;
      // The patterns are written for plain names, so "foo@V1" is matched as "foo".
      std::string plain(name, static_cast<size_t>(at - name));
      // A global match wins over a local one. Here "*" does count among the locals, since the
      // version is already settled and only visibility is left to decide.
      if (!pattern_matches(found->globals, plain.c_str(), false) &&
          pattern_matches(found->locals, plain.c_str(), false))
        make_local(h, sinfo);
      if (hidden) h->elf_link_hash_flags |= ELF_LINK_HIDDEN;
      return true;
    }
    // A shared library must define every version it exports, so an unknown one is an error. An
    // executable gets a new node for it below.
    if (info->shared) {
      (*_orx_error_handler)("%s: undefined versioned symbol name %s", sinfo->output->filename,
                            name);
      orx_set_error(orx_error_bad_value);
      sinfo->failed = true;
      return false;
    }
    // A symbol outside the dynamic table needs no version record, so no node is made for it.
    if (h->dynindx == -1) return true;
    auto* t = static_cast<elf_version_tree*>(orx_zalloc(sinfo->output, sizeof(elf_version_tree)));
    if (t == nullptr) {
      sinfo->failed = true;
      return false;
    }
    // The name is not copied: it points into the symbol's own string, which has to live as long as
    // the node.
    t->name = version;
    t->name_indx = -1;
    t->used = true;
    unsigned number = 1;
    elf_version_tree** tail = &sinfo->verdefs;
    // The walk ends at the null link of the last node and leaves number one above that node's
    // vernum: after versions 1 and 2 the new node gets 3. An empty list gives 1. Appending keeps
    // the list in number order, and later symbols with the same version find this node.
    for (; *tail != nullptr; tail = &(*tail)->next) number = (*tail)->vernum + 1;
    t->vernum = number;
    *tail = t;
    h->verinfo.vertree = t;
    if (hidden) h->elf_link_hash_flags |= ELF_LINK_HIDDEN;
    return true;
  }

  // Any name with '@' and no node yet has returned above, so only plain names are matched here.
  if (h->verinfo.vertree == nullptr && sinfo->verdefs != nullptr) {
    // An explicit match in any node beats a local "*", so the catch-all is only remembered during
    // the walk. With V1 { global: foo; local: *; } and V2 { global: bar; }, bar gets V2 although
    // V1 comes first, while baz falls back to V1 and is made local. If several nodes have a local
    // "*", the last one is used.
    elf_version_tree* deflt = nullptr;
    for (elf_version_tree* t = sinfo->verdefs; t != nullptr; t = t->next) {
      if (pattern_matches(t->globals, name, false)) {
        h->verinfo.vertree = t;
        return true;
      }
      if (pattern_matches(t->locals, name, true)) {
        h->verinfo.vertree = t;
        make_local(h, sinfo);
        return true;
      }
      for (const elf_version_expr* e = t->locals; e != nullptr; e = e->next)
        if (std::strcmp(e->pattern, "*") == 0) deflt = t;
    }
    if (deflt != nullptr) {
      h->verinfo.vertree = deflt;
      make_local(h, sinfo);
    }
  }
  return true;
}

// Collects, on the output file's verref list, the versions the link needs from shared objects.
// build_verrefs runs it over the whole table and then lays the list out as a section.
bool elf_link_find_version_dependencies(elf_link_hash_entry* h, void* data) {
  auto* rinfo = static_cast<elf_find_verdep_info*>(data);
  constexpr uint16_t def_both = ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_DEF_REGULAR;
  // Only a symbol defined solely by a shared object counts: flags 0x8 pass, 0xa (defined by both)
  // does not. The flags must be tested before verinfo.verdef is read, because for a regular
  // definition the same union holds a vertree.
  if ((h->elf_link_hash_flags & def_both) != ELF_LINK_HASH_DEF_DYNAMIC || h->dynindx == -1 ||
      h->verinfo.verdef == nullptr)
    return true;
  elf_internal_verdef* def = h->verinfo.verdef;
  elf_file_data* out = elf_file_part(rinfo->output);
  elf_internal_verneed* t = out->verref;
  // There is one reference record per defining file, so all versions needed from it end up in the
  // same record.
  for (; t != nullptr; t = t->vn_nextref)
    if (t->vn_orx == def->vd_orx) break;
  if (t == nullptr) {
    t = static_cast<elf_internal_verneed*>(orx_zalloc(rinfo->output, sizeof(elf_internal_verneed)));
    if (t == nullptr) {
      rinfo->failed = true;
      return false;
    }
    t->vn_orx = def->vd_orx;
    t->vn_nextref = out->verref;
    out->verref = t;
  }
  // Several symbols often need the same version of the same file; later ones find the entry and
  // use up no new index.
  for (elf_internal_vernaux* a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
    if (a->vna_nodename != nullptr && def->vd_nodename != nullptr &&
        std::strcmp(a->vna_nodename, def->vd_nodename) == 0)
      return true;
  auto* a =
      static_cast<elf_internal_vernaux*>(orx_zalloc(rinfo->output, sizeof(elf_internal_vernaux)));
  if (a == nullptr) {
    rinfo->failed = true;
    return false;
  }
  a->vna_nodename = def->vd_nodename;
  a->vna_flags = def->vd_flags;
  // vers is the last index taken, so the new entry gets the next one. With no definitions vers
  // starts at 1 and the first reference gets 2; with three definition records it gets 4.
  // vd_exp_refno keeps the value before the increment, one less than vna_other.
  a->vna_other = static_cast<uint16_t>(rinfo->vers + 1);
  a->vna_nextptr = t->vn_auxptr;
  t->vn_auxptr = a;
  def->vd_exp_refno = rinfo->vers;
  ++rinfo->vers;
  return true;
}

// ---------------------------------------------------------------------------
// Building the version sections of the output.

namespace {

// Looks the section up in the dynamic object, where it must already have been created. Callers
// still test for null and fail.
orx_section* dynobj_section(orx_link_info* info, const char* name) {
  orx_section* s = orx_get_section_by_name(elf_hash_table(info)->dynobj, name);
  if (s == nullptr) orx_assert(__FILE__, __LINE__);
  return s;
}

// Takes s out of the list and keeps section_count in step. The section's memory is not freed, and
// a section that is not in the list changes nothing.
void unlink_section(orx_file* file, orx_section* s) {
  for (orx_section** p = &file->sections; *p != nullptr; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      --file->section_count;
      return;
    }
}

// An unneeded version section leaves the output: the output section the
// linker has already made for it, or else the input section itself.
void exclude_section(orx_file* output, orx_file* dynobj, orx_section* s) {
  if (s->output_section != nullptr && s->output_section->owner == output)
    unlink_section(output, s->output_section);
  else
    unlink_section(dynobj, s);
}

// Sets both sizes and gives the section zeroed memory. At least one byte is requested, so a null
// result always means the allocation failed.
bool set_contents(orx_file* dynobj, orx_section* s, uint64_t size) {
  s->raw_size = s->final_size = static_cast<orx_vma>(size);
  s->contents = static_cast<uint8_t*>(orx_zalloc(dynobj, size != 0 ? size : 1));
  return s->contents != nullptr;
}

int64_t add_dynstr(orx_link_info* info, const char* name) {
  return _orx_stringtab_add(elf_hash_table(info)->dynstr, name, true, false);
}

// Lays out a base record for the output itself and then one per script version, each followed
// directly by its auxiliary records. It runs before build_verrefs, which numbers its versions from
// the cverdefs stored at the end.
bool build_verdefs(orx_file* output, const char* soname, orx_link_info* info,
                   elf_version_tree* verdefs, bool removed_dynamic) {
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  orx_section* s = dynobj_section(info, ".gnu.version_d");
  if (s == nullptr) return false;
  // Returning here leaves cverdefs alone; if it is 0, build_verrefs starts numbering after 1.
  if (verdefs == nullptr) {
    exclude_section(output, dynobj, s);
    return true;
  }
  if (removed_dynamic) {
    // Numbering restarts at 1 because index 0 belongs to the null symbol. This happens before the
    // version symbols below are recorded, so they are numbered after the remaining ones.
    table->dynsymcount = 1;
    elf_link_hash_traverse(table, elf_link_renumber_dynsyms, &table->dynsymcount);
  }
  // 28 is a definition of 20 bytes plus one auxiliary record of 8, first for the base. One version
  // with one dependency gives 28 + 28 + 8 = 64 bytes. The writing below must advance p by exactly
  // this total.
  uint64_t size = 28;
  unsigned cdefs = 1;
  for (elf_version_tree* t = verdefs; t != nullptr; t = t->next) {
    size += 28;
    ++cdefs;
    for (elf_version_deps* d = t->deps; d != nullptr; d = d->next) size += 8;
  }
  if (table->dynstr == nullptr) {
    table->dynstr = _orx_elf_stringtab_init();
    if (table->dynstr == nullptr) return false;
  }
  if (!set_contents(dynobj, s, size)) return false;
  uint8_t* p = s->contents;

  const char* base_name = soname != nullptr ? soname : output->filename;
  int64_t base_indx = add_dynstr(info, base_name);
  if (base_indx < 0) return false;
  elf_internal_verdef def{};
  def.vd_version = 1;
  def.vd_flags = VER_FLG_BASE;
  def.vd_ndx = 1;
  def.vd_cnt = 1;
  def.vd_hash = static_cast<uint32_t>(orx_elf_hash(base_name));
  def.vd_aux = ELF_VERDEF_SIZE;
  // Never 0, because verdefs is not empty here and another record always follows the base.
  def.vd_next = ELF_VERDEF_SIZE + ELF_VERDAUX_SIZE;
  _orx_elf_swap_verdef_out(output, &def, p);
  p += ELF_VERDEF_SIZE;
  elf_internal_verdaux aux{};
  aux.vda_name = static_cast<uint32_t>(base_indx);
  _orx_elf_swap_verdaux_out(output, &aux, p);
  p += ELF_VERDAUX_SIZE;

  for (elf_version_tree* t = verdefs; t != nullptr; t = t->next) {
    // Every version also becomes an absolute dynamic symbol bearing its name, attached to its own
    // node. This raises dynsymcount, so .gnu.version can be sized only after this loop.
    orx_link_hash_entry* bh = nullptr;
    if (!_orx_generic_link_add_one_symbol(info, output, t->name, SYM_GLOBAL, &orx_abs_section, 0,
                                          nullptr, false, false, &bh))
      return false;
    auto* h = reinterpret_cast<elf_link_hash_entry*>(bh);
    h->elf_link_hash_flags &= static_cast<uint16_t>(~ELF_LINK_NON_ELF);
    h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    h->type = STT_OBJECT;
    h->verinfo.vertree = t;
    if (!_orx_elf_link_record_dynamic_symbol(info, h)) return false;

    unsigned deps = 0;
    for (elf_version_deps* d = t->deps; d != nullptr; d = d->next) ++deps;
    def = {};
    def.vd_version = 1;
    // A node with no patterns and no dependencies is marked weak.
    def.vd_flags =
        (t->globals == nullptr && t->locals == nullptr && t->deps == nullptr) ? VER_FLG_WEAK : 0;
    // Index 1 is taken by the base record, so the version with vernum 1 gets index 2.
    def.vd_ndx = static_cast<uint16_t>(t->vernum + 1);
    def.vd_cnt = static_cast<uint16_t>(deps + 1);
    def.vd_hash = static_cast<uint32_t>(orx_elf_hash(t->name));
    def.vd_aux = ELF_VERDEF_SIZE;
    // The distance covers the definition and all its auxiliary records: with one dependency, 20 +
    // 8 * 2 = 36. The last definition has 0, which ends the chain.
    def.vd_next = t->next != nullptr ? ELF_VERDEF_SIZE + ELF_VERDAUX_SIZE * (deps + 1) : 0;
    _orx_elf_swap_verdef_out(output, &def, p);
    p += ELF_VERDEF_SIZE;

    int64_t indx = add_dynstr(info, t->name);
    if (indx < 0) return false;
    t->name_indx = static_cast<long>(indx);
    aux = {};
    aux.vda_name = static_cast<uint32_t>(indx);
    aux.vda_next = deps != 0 ? ELF_VERDAUX_SIZE : 0;
    _orx_elf_swap_verdaux_out(output, &aux, p);
    p += ELF_VERDAUX_SIZE;
    for (elf_version_deps* d = t->deps; d != nullptr; d = d->next) {
      aux = {};
      // A dependency without a node still gets a record, with name offset 0, so that vd_cnt and
      // the size computed above stay true.
      if (d->version_needed != nullptr) {
        int64_t dep = add_dynstr(info, d->version_needed->name);
        if (dep < 0) return false;
        aux.vda_name = static_cast<uint32_t>(dep);
      }
      aux.vda_next = d->next != nullptr ? ELF_VERDAUX_SIZE : 0;
      _orx_elf_swap_verdaux_out(output, &aux, p);
      p += ELF_VERDAUX_SIZE;
    }
  }
  if (!orx_elf32_add_dynamic_entry(info, DT_VERDEF, 0) ||
      !orx_elf32_add_dynamic_entry(info, DT_VERDEFNUM, cdefs))
    return false;
  elf_file_part(output)->cverdefs = cdefs;
  return true;
}

// Gathers the needed versions from the symbols, then measures and writes them. Without any, the
// section is dropped and no dynamic entries are added.
bool build_verrefs(orx_file* output, orx_link_info* info) {
  elf_link_hash_table* table = elf_hash_table(info);
  orx_file* dynobj = table->dynobj;
  orx_section* s = dynobj_section(info, ".gnu.version_r");
  if (s == nullptr) return false;
  elf_file_data* out = elf_file_part(output);
  // Numbering continues after the definitions so the two never share an index in .gnu.version;
  // cverdefs includes the base record.
  elf_find_verdep_info rinfo{output, info, out->cverdefs != 0 ? out->cverdefs : 1, false};
  elf_link_hash_traverse(table, elf_link_find_version_dependencies, &rinfo);
  if (rinfo.failed) return false;
  if (out->verref == nullptr) {
    exclude_section(output, dynobj, s);
    return true;
  }
  if (table->dynstr == nullptr) {
    table->dynstr = _orx_elf_stringtab_init();
    if (table->dynstr == nullptr) return false;
  }
  // Measured in a pass of its own because the buffer must exist before anything is written; the
  // list must not change between the two passes.
  uint64_t size = 0;
  unsigned crefs = 0;
  for (elf_internal_verneed* t = out->verref; t != nullptr; t = t->vn_nextref) {
    ++crefs;
    size += ELF_VERNEED_SIZE;
    for (elf_internal_vernaux* a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      size += ELF_VERNAUX_SIZE;
  }
  if (!set_contents(dynobj, s, size)) return false;
  uint8_t* p = s->contents;
  for (elf_internal_verneed* t = out->verref; t != nullptr; t = t->vn_nextref) {
    unsigned count = 0;
    for (elf_internal_vernaux* a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) ++count;
    t->vn_version = 1;
    t->vn_cnt = static_cast<uint16_t>(count);
    // The needed file is recorded by its soname, and by its file name if the soname is missing or
    // empty.
    const char* soname = orx_elf_get_dt_soname(t->vn_orx);
    int64_t indx =
        add_dynstr(info, soname != nullptr && *soname != '\0' ? soname : t->vn_orx->filename);
    if (indx < 0) return false;
    t->vn_file = static_cast<uint32_t>(indx);
    t->vn_aux = ELF_VERNEED_SIZE;
    // Counts the record itself and its entries, all 16 bytes: with two entries the next record
    // starts 48 bytes on.
    t->vn_next = t->vn_nextref != nullptr ? ELF_VERNEED_SIZE * (count + 1) : 0;
    _orx_elf_swap_verneed_out(output, t, p);
    p += ELF_VERNEED_SIZE;
    for (elf_internal_vernaux* a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) {
      a->vna_hash = static_cast<uint32_t>(orx_elf_hash(a->vna_nodename));
      int64_t name = add_dynstr(info, a->vna_nodename);
      if (name < 0) return false;
      a->vna_name = static_cast<uint32_t>(name);
      a->vna_next = a->vna_nextptr != nullptr ? ELF_VERNAUX_SIZE : 0;
      _orx_elf_swap_vernaux_out(output, a, p);
      p += ELF_VERNAUX_SIZE;
    }
  }
  if (!orx_elf32_add_dynamic_entry(info, DT_VERNEED, 0) ||
      !orx_elf32_add_dynamic_entry(info, DT_VERNEEDNUM, crefs))
    return false;
  out->cverrefs = crefs;
  return true;
}

}  // namespace

bool elf_size_version_sections(orx_file* output, const char* soname, orx_link_info* info,
                               elf_version_tree* verdefs, bool removed_dynamic) {
  if (!build_verdefs(output, soname, info, verdefs, removed_dynamic)) return false;
  if (!build_verrefs(output, info)) return false;
  elf_link_hash_table* table = elf_hash_table(info);
  orx_section* s = dynobj_section(info, ".gnu.version");
  if (s == nullptr) return false;
  elf_file_data* out = elf_file_part(output);
  // With no dynamic symbols, or with neither definitions nor references, the index table would say
  // nothing, so it is left out along with its DT_VERSYM entry.
  if (table->dynsymcount == 0 || (out->cverdefs == 0 && out->cverrefs == 0)) {
    exclude_section(output, table->dynobj, s);
    return true;
  }
  // Two bytes per dynamic symbol, the null symbol included: 5 symbols take 10 bytes. The entries
  // are only zeroed here.
  if (!set_contents(table->dynobj, s, static_cast<uint64_t>(table->dynsymcount) * 2)) return false;
  return orx_elf32_add_dynamic_entry(info, DT_VERSYM, 0);
}
