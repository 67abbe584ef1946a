// Stabs merging during a link: the ".stabstr" strings of all inputs become
// one table in which equal strings are stored once, only the link's first
// unit header survives, and a header file whose stabs an earlier input
// already brought in (same name, same checksum) is replaced by an exclusion
// entry with its stabs dropped.
//
// The work is done in two phases that must agree: _orx_link_section_stabs
// decides, before layout, which entries stay (and so each section's size);
// _orx_write_section_stabs later applies exactly that to the relocated
// contents. The stabs come from input files, so string indexes are checked
// against their string section and a bad one reads as the empty string.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orx/line.h"
#include "orx/link/link.h"
#include "orx/orx.h"

namespace {

// The type that replaces the begin-include of a header already included.
constexpr uint8_t N_EXCL = 0xc2;
constexpr unsigned int kIncludeBuckets = 251;

// The checksums seen for one header-file name, newest first.
struct stab_link_includes_totals {
  stab_link_includes_totals* next;
  uint32_t total;
};

struct stab_link_includes_entry {
  orx_hash_entry root;
  stab_link_includes_totals* totals;
};

// The link's record.
struct stab_info {
  orx_stringtab* strings;
  orx_hash_table includes;
  orx_section* stabstr;  // the output section made for the merged strings
};

// One begin-include of an input section, rewritten at write time.
struct stab_excl_list {
  stab_excl_list* next;
  orx_size_type offset;  // of the begin-include entry in the input section
  uint32_t val;          // checksum
  uint8_t type;          // N_BINCL, or N_EXCL for a header already included
};

// The record of one input ".stab" section.
struct stab_section_info {
  stab_excl_list* excls;
  // Bytes dropped before each entry, or null when nothing was dropped.
  orx_vma* cumulative_skips;
  // The new string index of each entry; -1 for a dropped entry, 0 before the
  // entry is handled.
  int64_t* stridxs;
};

// A string section's bytes with a NUL after the end, so that an
// unterminated last string stops there.
struct string_section {
  std::unique_ptr<char, decltype(&std::free)> bytes{nullptr, &std::free};
  orx_size_type size = 0;

  const char* at(uint64_t offset) const { return offset < size ? bytes.get() + offset : ""; }
};

uint32_t checksum_of(const char* str) {
  uint32_t sum = 0;
  for (; *str != '\0'; ++str) {
    sum += static_cast<unsigned char>(*str);
    // Type numbers after '(' differ between inputs for the same header.
    if (*str == '(') {
      while (std::isdigit(static_cast<unsigned char>(str[1]))) ++str;
    }
  }
  return sum;
}

}  // namespace

orx_hash_entry* stab_link_includes_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                           const char* string) {
  if (entry == nullptr) {
    entry =
        static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(stab_link_includes_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = orx_hash_newfunc(entry, table, string);
  if (entry != nullptr) reinterpret_cast<stab_link_includes_entry*>(entry)->totals = nullptr;
  return entry;
}

bool _orx_link_section_stabs(orx_file* file, void** psinfo, orx_section* stabsec,
                             orx_section* stabstrsec, void** psecinfo) {
  if (stabsec->raw_size == 0 || stabstrsec->raw_size == 0) return true;
  if (stabsec->raw_size % STABSIZE != 0) return true;
  if ((stabstrsec->flags & SEC_RELOC) != 0) return true;
  if ((stabsec->output_section != nullptr && orx_is_abs_section(stabsec->output_section)) ||
      (stabstrsec->output_section != nullptr && orx_is_abs_section(stabstrsec->output_section)))
    return true;

  bool first = false;
  if (*psinfo == nullptr) {
    auto* created = static_cast<stab_info*>(orx_zalloc(file, sizeof(stab_info)));
    if (created == nullptr) return false;
    created->strings = _orx_stringtab_init();
    if (created->strings == nullptr) return false;
    if (!orx_hash_table_init_n(&created->includes, stab_link_includes_newfunc, kIncludeBuckets)) {
      _orx_stringtab_free(created->strings);
      return false;
    }
    created->stabstr = orx_make_section_anyway(file, ".stabstr");
    if (created->stabstr == nullptr) {
      _orx_stringtab_free(created->strings);
      orx_hash_table_free(&created->includes);
      return false;
    }
    created->stabstr->flags |= SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING;
    *psinfo = created;
    first = true;
  }
  auto* sinfo = static_cast<stab_info*>(*psinfo);

  const orx_size_type count = stabsec->raw_size / STABSIZE;
  auto* secinfo = static_cast<stab_section_info*>(orx_zalloc(file, sizeof(stab_section_info)));
  if (secinfo == nullptr) return false;
  secinfo->stridxs = static_cast<int64_t*>(orx_zalloc(file, count * sizeof(int64_t)));
  if (secinfo->stridxs == nullptr) return false;
  *psecinfo = secinfo;

  if (!orx_section_size_fits(stabsec->owner, stabsec) ||
      !orx_section_size_fits(stabstrsec->owner, stabstrsec))
    return false;
  std::unique_ptr<uint8_t, decltype(&std::free)> stabbuf(
      static_cast<uint8_t*>(orx_malloc(stabsec->raw_size)), &std::free);
  string_section strings;
  strings.size = stabstrsec->raw_size;
  strings.bytes.reset(static_cast<char*>(orx_malloc(static_cast<size_t>(strings.size) + 1)));
  if (!stabbuf || !strings.bytes) return false;
  if (!orx_get_section_contents(stabsec->owner, stabsec, stabbuf.get(), 0, stabsec->raw_size) ||
      !orx_get_section_contents(stabstrsec->owner, stabstrsec, strings.bytes.get(), 0,
                                strings.size))
    return false;
  strings.bytes.get()[strings.size] = '\0';

  const orx_target* target = file->file_target;
  const uint8_t* const start = stabbuf.get();
  const uint8_t* const end = start + static_cast<size_t>(count) * STABSIZE;
  // Each unit's string indexes are relative to the unit's strings.
  uint64_t stroff = 0;
  uint64_t next_stroff = 0;
  orx_size_type skip = 0;
  auto string_of = [&](const uint8_t* sym) {
    return strings.at(stroff + target->getx32(sym + STRDXOFF));
  };

  int64_t* pstridx = secinfo->stridxs;
  for (const uint8_t* sym = start; sym < end; sym += STABSIZE, ++pstridx) {
    if (*pstridx != 0) continue;  // dropped with an excluded header
    const uint8_t type = sym[TYPEOFF];

    if (type == N_UNDF) {
      stroff = next_stroff;
      next_stroff += target->getx32(sym + VALOFF);
      // The output keeps one unit header, the link's first; it is rewritten
      // to describe the merged strings.
      if (!first || sym != start) {
        *pstridx = -1;
        ++skip;
        continue;
      }
    }

    int64_t strx = _orx_stringtab_add(sinfo->strings, string_of(sym), true, true);
    if (strx < 0) return false;
    *pstridx = strx;

    if (type != N_BINCL) continue;

    uint32_t sum = 0;
    int nest = 0;
    for (const uint8_t* incl = sym + STABSIZE; incl < end; incl += STABSIZE) {
      const uint8_t incl_type = incl[TYPEOFF];
      if (incl_type == N_UNDF) break;
      if (incl_type == N_EINCL) {
        if (nest == 0) break;
        --nest;
      } else if (incl_type == N_BINCL) {
        ++nest;
      } else if (nest == 0) {
        sum += checksum_of(string_of(incl));
      }
    }

    auto* incl_entry = reinterpret_cast<stab_link_includes_entry*>(
        orx_hash_lookup(&sinfo->includes, string_of(sym), true, true));
    if (incl_entry == nullptr) return false;

    auto* excl = static_cast<stab_excl_list*>(orx_alloc(file, sizeof(stab_excl_list)));
    if (excl == nullptr) return false;
    excl->offset = static_cast<orx_size_type>(sym - start);
    excl->val = sum;
    excl->type = N_BINCL;
    excl->next = secinfo->excls;
    secinfo->excls = excl;

    stab_link_includes_totals* t = incl_entry->totals;
    while (t != nullptr && t->total != sum) t = t->next;
    if (t == nullptr) {
      t = static_cast<stab_link_includes_totals*>(
          orx_hash_allocate(&sinfo->includes, sizeof(stab_link_includes_totals)));
      if (t == nullptr) return false;
      t->total = sum;
      t->next = incl_entry->totals;
      incl_entry->totals = t;
      continue;
    }

    // Already included: the header's own entries go. Nested includes stay,
    // to be judged on their own as the walk reaches them.
    excl->type = N_EXCL;
    nest = 0;
    int64_t* incl_pstridx = pstridx + 1;
    for (const uint8_t* incl = sym + STABSIZE; incl < end; incl += STABSIZE, ++incl_pstridx) {
      const uint8_t incl_type = incl[TYPEOFF];
      if (incl_type == N_UNDF) break;  // a missing end include ends with its unit
      if (incl_type == N_EINCL) {
        if (nest == 0) {
          *incl_pstridx = -1;
          ++skip;
          break;
        }
        --nest;
      } else if (incl_type == N_BINCL) {
        ++nest;
      } else if (nest == 0) {
        *incl_pstridx = -1;
        ++skip;
      }
    }
  }

  stabsec->final_size = (count - skip) * STABSIZE;
  if (stabsec->final_size == 0) stabsec->flags |= SEC_EXCLUDE;
  stabstrsec->flags |= SEC_EXCLUDE;
  sinfo->stabstr->final_size = static_cast<orx_vma>(_orx_stringtab_size(sinfo->strings));

  if (skip != 0) {
    secinfo->cumulative_skips = static_cast<orx_vma*>(orx_alloc(file, count * sizeof(orx_vma)));
    if (secinfo->cumulative_skips == nullptr) return false;
    orx_vma offset = 0;
    for (orx_size_type i = 0; i < count; ++i) {
      secinfo->cumulative_skips[i] = offset;
      if (secinfo->stridxs[i] == -1) offset += STABSIZE;
    }
    if (offset == 0) orx_assert(__FILE__, __LINE__);
  }
  return true;
}

bool _orx_write_section_stabs(orx_file* output, void** psinfo, orx_section* stabsec,
                              void** psecinfo, uint8_t* contents) {
  auto* secinfo = static_cast<stab_section_info*>(*psecinfo);
  if (secinfo == nullptr)
    return orx_set_section_contents(output, stabsec->output_section, contents,
                                    static_cast<orx_file_ptr>(stabsec->output_offset),
                                    stabsec->raw_size);
  auto* sinfo = static_cast<stab_info*>(*psinfo);
  const orx_target* target = output->file_target;

  for (stab_excl_list* e = secinfo->excls; e != nullptr; e = e->next) {
    if (!orx_range_ok(e->offset, STABSIZE, stabsec->raw_size)) {
      orx_assert(__FILE__, __LINE__);
      continue;
    }
    uint8_t* excl_sym = contents + e->offset;
    target->putx32(e->val, excl_sym + VALOFF);
    excl_sym[TYPEOFF] = e->type;
  }

  uint8_t* tosym = contents;
  const orx_size_type count = stabsec->raw_size / STABSIZE;
  for (orx_size_type i = 0; i < count; ++i) {
    int64_t strx = secinfo->stridxs[i];
    if (strx == -1) continue;
    uint8_t* sym = contents + static_cast<size_t>(i) * STABSIZE;
    if (tosym != sym) std::memmove(tosym, sym, STABSIZE);
    target->putx32(static_cast<uint32_t>(strx), tosym + STRDXOFF);
    if (tosym[TYPEOFF] == N_UNDF) {
      if (tosym != contents) orx_assert(__FILE__, __LINE__);
      target->putx32(static_cast<uint32_t>(_orx_stringtab_size(sinfo->strings)), tosym + VALOFF);
      target->putx16(stabsec->output_section->raw_size / STABSIZE - 1, tosym + DESCOFF);
    }
    tosym += STABSIZE;
  }

  if (static_cast<orx_vma>(tosym - contents) != stabsec->final_size) orx_assert(__FILE__, __LINE__);
  return orx_set_section_contents(output, stabsec->output_section, contents,
                                  static_cast<orx_file_ptr>(stabsec->output_offset),
                                  stabsec->final_size);
}

bool _orx_write_stab_strings(orx_file* output, void** psinfo) {
  auto* sinfo = static_cast<stab_info*>(*psinfo);
  if (sinfo == nullptr || sinfo->strings == nullptr) return true;

  orx_section* stabstr = sinfo->stabstr;
  orx_section* out = stabstr->output_section != nullptr ? stabstr->output_section : stabstr;
  uint64_t size = _orx_stringtab_size(sinfo->strings);
  bool ok;
  if (!orx_range_ok(stabstr->output_offset, size, out->raw_size)) {
    // Writing anyway would run over whatever follows the section.
    orx_assert(__FILE__, __LINE__);
    orx_set_error(orx_error_bad_value);
    ok = false;
  } else {
    ok = orx_seek(output, out->filepos + stabstr->output_offset, SEEK_SET) == 0 &&
         _orx_stringtab_emit(output, sinfo->strings);
  }
  _orx_stringtab_free(sinfo->strings);
  sinfo->strings = nullptr;
  orx_hash_table_free(&sinfo->includes);
  return ok;
}

orx_vma _orx_stab_section_offset(orx_file*, void**, orx_section* stabsec, void** psecinfo,
                                 orx_vma offset) {
  auto* secinfo = static_cast<stab_section_info*>(*psecinfo);
  if (secinfo == nullptr) return offset;
  if (offset >= stabsec->raw_size) return offset + stabsec->raw_size - stabsec->final_size;
  if (secinfo->cumulative_skips == nullptr) return offset;
  orx_size_type i = offset / STABSIZE;
  if (secinfo->stridxs[i] == -1) return static_cast<orx_vma>(-1);
  return offset - secinfo->cumulative_skips[i];
}
