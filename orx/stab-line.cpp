// Source-line lookup from stabs.
//
// ".stab" is a table of 12-byte entries in compilation units; each unit's
// strings are a block of ".stabstr" that starts where the previous unit's
// ended (its size is the value of the unit's type-0 header entry). A source
// file entry (SO) names the file, a directory entry being an SO right before
// it; a function entry (FUN) gives the function's address and its
// "name:descriptor" string; the line entries (SLINE and friends) that follow
// hold the line in their description and the offset from the function's
// start in their value. An included-file entry (SOL) switches the file name
// within a function.
//
// The first lookup of a file reads both sections, applies the relocations of
// ".stab" (a relocatable object keeps its function addresses there as
// relocations) and builds an index of the functions sorted by address, ended
// by an entry at 0xffffffff so that the last function is covered. A lookup
// then finds its function by binary search and walks that function's entries;
// the last line found is cached, since callers ask for ascending addresses.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "orx/line.h"
#include "orx/orx.h"

namespace {

struct indexentry {
  orx_vma val;
  const uint8_t* stab;
  size_t str_base;  // offset of the unit's strings in ".stabstr"
  const char* directory_name;
  const char* file_name;
  char* function_name;
};

struct stab_find_info {
  orx_section* stabsec;
  orx_section* strsec;
  uint8_t* stabs;
  size_t stabs_size;  // whole entries only
  char* strs;         // one NUL byte more than the section holds
  size_t strs_size;
  indexentry* indextable;
  size_t indextablesize;
  const indexentry* cached_indexentry;
  orx_vma cached_offset;
  const uint8_t* cached_stab;
  const char* cached_file_name;
  // The last joined directory and file name, and the texts it was made of.
  const char* filename_dir;
  const char* filename_file;
  char* filename;
};

// The string at index strx of the unit whose strings start at base, or null
// when it lies outside ".stabstr". Every string ends inside the buffer, since
// the buffer carries one NUL byte past the section's own bytes.
const char* stab_string(const stab_find_info* info, size_t base, uint32_t strx) {
  if (base > info->strs_size || strx >= info->strs_size - base) return nullptr;
  return info->strs + base + strx;
}

int cmpindexentry(const indexentry* a, const indexentry* b) {
  if (a->val < b->val) return -1;
  if (a->val > b->val) return 1;
  return 0;
}

bool read_section(orx_file* file, orx_section* sec, size_t extra, uint8_t** out) {
  if (!orx_section_size_fits(file, sec)) return false;
  auto* buf = static_cast<uint8_t*>(orx_alloc(file, static_cast<size_t>(sec->raw_size) + extra));
  if (buf == nullptr) return false;
  if (!orx_get_section_contents(file, sec, buf, 0, sec->raw_size)) return false;
  std::memset(buf + sec->raw_size, 0, extra);
  *out = buf;
  return true;
}

// Builds the function index: one entry per named function and the end entry.
bool build_index(orx_file* file, stab_find_info* info) {
  const orx_target* t = file->file_target;
  const uint8_t* end = info->stabs + info->stabs_size;
  size_t functions = 0;
  for (const uint8_t* stab = info->stabs; stab < end; stab += STABSIZE)
    if (stab[TYPEOFF] == N_FUN) ++functions;
  if (functions == 0) return true;

  auto* table = static_cast<indexentry*>(orx_alloc(file, (functions + 1) * sizeof(indexentry)));
  if (table == nullptr) return false;
  size_t i = 0;
  size_t base = 0;
  size_t pending = 0;
  const char* directory_name = nullptr;
  const char* file_name = nullptr;
  const uint8_t* stab = info->stabs;
  for (; stab < end && i < functions; stab += STABSIZE) {
    uint32_t strx = t->getx32(stab + STRDXOFF);
    switch (stab[TYPEOFF]) {
      case N_UNDF:
        // A unit's header: the previous unit's strings end here, unless
        // what is left of ".stabstr" is too short to have held them.
        if (info->strs_size - base >= pending) base += pending;
        pending = t->getx32(stab + VALOFF);
        break;
      case N_SO:
        file_name = stab_string(info, base, strx);
        if (file_name == nullptr || *file_name == '\0') {
          file_name = nullptr;
          directory_name = nullptr;
        } else if (stab + STABSIZE < end && stab[STABSIZE + TYPEOFF] == N_SO) {
          stab += STABSIZE;
          directory_name = file_name;
          file_name = stab_string(info, base, t->getx32(stab + STRDXOFF));
        } else {
          directory_name = nullptr;
        }
        break;
      case N_SOL: file_name = stab_string(info, base, strx); break;
      case N_FUN: {
        const char* name = stab_string(info, base, strx);
        if (name == nullptr || *name == '\0') break;
        table[i++] = {t->getx32(stab + VALOFF), stab,      base,
                      directory_name,           file_name, const_cast<char*>(name)};
        break;
      }
      default: break;
    }
  }
  table[i++] = {0xffffffffu, end, base, nullptr, nullptr, nullptr};
  std::stable_sort(table, table + i, [](const indexentry& a, const indexentry& b) {
    return cmpindexentry(&a, &b) < 0;
  });
  info->indextable = table;
  info->indextablesize = i;
  return true;
}

// The first call for a file: find and load the sections and build the index.
// A file without them keeps an empty record, so later calls end at once.
bool load_stabs(orx_file* file, orx_symbol** symbols, void** pinfo, stab_find_info** out) {
  auto* info = static_cast<stab_find_info*>(orx_zalloc(file, sizeof(stab_find_info)));
  if (info == nullptr) return false;
  *pinfo = info;
  *out = info;
  info->stabsec = orx_get_section_by_name(file, ".stab");
  info->strsec = orx_get_section_by_name(file, ".stabstr");
  if (info->stabsec == nullptr || info->strsec == nullptr) return true;

  uint8_t* strs = nullptr;
  if (!read_section(file, info->stabsec, 0, &info->stabs) ||
      !read_section(file, info->strsec, 1, &strs))
    return false;
  info->stabs_size = info->stabsec->raw_size - info->stabsec->raw_size % STABSIZE;
  info->strs = reinterpret_cast<char*>(strs);
  info->strs_size = info->strsec->raw_size;
  if (!_orx_relocate_section_copy(file, info->stabsec, info->stabs, info->stabs_size, symbols,
                                  "Unsupported .stab relocation"))
    return false;
  return build_index(file, info);
}

// The directory joined directly to the file name (the directory entry ends
// in '/'), kept in the record while the same two texts are asked for.
const char* joined_name(orx_file* file, stab_find_info* info, const char* dir,
                        const char* file_name) {
  if (info->filename == nullptr || info->filename_dir != dir || info->filename_file != file_name) {
    size_t dl = std::strlen(dir), fl = std::strlen(file_name);
    auto* name = static_cast<char*>(orx_alloc(file, dl + fl + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, dir, dl);
    std::memcpy(name + dl, file_name, fl + 1);
    info->filename = name;
    info->filename_dir = dir;
    info->filename_file = file_name;
  }
  return info->filename;
}

}  // namespace

namespace {

bool plain_32bit(const orx_howto* howto) {
  return howto != nullptr && howto->rightshift == 0 && howto->size == 2 && howto->bitsize == 32 &&
         !howto->pc_relative && howto->bitpos == 0 && howto->dst_mask == 0xffffffffu;
}

}  // namespace

bool _orx_relocate_section_copy(orx_file* file, orx_section* section, uint8_t* contents,
                                size_t size, orx_symbol** symbols, const char* unsupported) {
  if ((section->flags & SEC_RELOC) == 0 || section->reloc_count == 0) return true;
  if (symbols == nullptr) {
    // The caller has no symbol table at hand: the file's own, from its pool.
    long symsize = file->file_target->get_symtab_upper_bound(file);
    if (symsize < 0) return false;
    symbols = static_cast<orx_symbol**>(orx_alloc(file, static_cast<size_t>(symsize)));
    if (symbols == nullptr || file->file_target->get_symtab(file, symbols) < 0) return false;
  }
  long reloc_size = orx_get_reloc_upper_bound(file, section);
  if (reloc_size < 0) return false;
  auto** relocs = static_cast<orx_reloc**>(orx_malloc(static_cast<size_t>(reloc_size)));
  if (relocs == nullptr && reloc_size != 0) return false;
  long count = orx_canonicalize_reloc(file, section, relocs, symbols);
  if (count < 0) {
    std::free(relocs);
    return false;
  }
  const orx_target* t = file->file_target;
  for (long i = 0; i < count; ++i) {
    orx_reloc* r = relocs[i];
    orx_symbol* sym = r->symbol_ptr != nullptr ? *r->symbol_ptr : nullptr;
    if (!plain_32bit(r->howto) || sym == nullptr || sym->section == nullptr ||
        !orx_range_ok(r->reloc_address, 4, size)) {
      _orx_error_handler("%s", unsupported);
      orx_set_error(orx_error_invalid_operation);
      std::free(relocs);
      return false;
    }
    uint8_t* field = contents + r->reloc_address;
    orx_vma val = t->getx32(field);
    val = (val & r->howto->src_mask) + sym->value + sym->section->vma + r->addend;
    t->putx32(val, field);
  }
  std::free(relocs);
  return true;
}

bool _orx_stab_section_find_nearest_line(orx_file* file, orx_symbol** symbols, orx_section* section,
                                         orx_vma offset, bool* pfound, const char** pfilename,
                                         const char** pfnname, unsigned int* pline, void** pinfo) {
  *pfound = false;
  *pfilename = file->filename;
  *pfnname = nullptr;
  *pline = 0;

  auto* info = static_cast<stab_find_info*>(*pinfo);
  if (info == nullptr && !load_stabs(file, symbols, pinfo, &info)) return false;
  if (info->indextablesize == 0) return true;

  const orx_target* t = file->file_target;
  orx_vma addr = offset + section->vma;
  const indexentry* table = info->indextable;
  const indexentry* entry;
  const uint8_t* stab;
  const char* file_name;
  if (info->cached_indexentry != nullptr && addr >= info->cached_offset &&
      addr < (info->cached_indexentry + 1)->val) {
    entry = info->cached_indexentry;
    stab = info->cached_stab;
    file_name = info->cached_file_name;
  } else {
    size_t low = 0, high = info->indextablesize - 1;
    entry = nullptr;
    while (low < high) {
      size_t mid = (low + high) / 2;
      if (addr >= table[mid].val && addr < table[mid + 1].val) {
        entry = &table[mid];
        break;
      }
      if (table[mid].val > addr)
        high = mid;
      else
        low = mid + 1;
    }
    if (entry == nullptr) return true;
    stab = entry->stab + STABSIZE;
    file_name = entry->file_name;
  }

  const uint8_t* stop = (entry + 1)->stab;
  const uint8_t* end = info->stabs + info->stabs_size;
  bool walking = true;
  for (; walking && stab != stop && stab < end; stab += STABSIZE) {
    switch (stab[TYPEOFF]) {
      case N_SOL:
        if (t->getx32(stab + VALOFF) <= addr) {
          file_name = stab_string(info, entry->str_base, t->getx32(stab + STRDXOFF));
          *pline = 0;
        }
        break;
      case N_SLINE:
      case N_DSLINE:
      case N_BSLINE: {
        orx_vma val = entry->val + t->getx32(stab + VALOFF);
        if (val > addr) {
          walking = false;
          break;
        }
        // Lines are unsigned: a line of 65535 is a line, not a mark.
        *pline = t->getx16(stab + DESCOFF);
        info->cached_stab = stab;
        info->cached_offset = val;
        info->cached_file_name = file_name;
        info->cached_indexentry = entry;
        break;
      }
      case N_FUN:
      case N_SO: walking = false; break;
      default: break;
    }
  }

  *pfound = true;
  if (file_name != nullptr) {
    if (entry->directory_name == nullptr || file_name[0] == '/') {
      *pfilename = file_name;
    } else {
      const char* joined = joined_name(file, info, entry->directory_name, file_name);
      if (joined == nullptr) return false;
      *pfilename = joined;
    }
  }
  if (entry->function_name != nullptr) {
    // The name is cut at its descriptor in the loaded copy, once for all.
    if (char* colon = std::strchr(entry->function_name, ':')) *colon = '\0';
    *pfnname = entry->function_name;
  }
  return true;
}
