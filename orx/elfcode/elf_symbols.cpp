// ELF symbols: reading .symtab and .dynsym into elf_symbol records, the symbol
// operations of the vector, and building the symbol table of a file that the
// library writes.
//
// On output the table is reordered: every local symbol (the program's own in
// its order, then one section symbol for each section that has none) comes
// before every global one, because sh_info of .symtab must name the first
// global. Each symbol's user-data word then carries its index in the new
// table, which is how the relocation writer names its symbols.
#include <cstdio>
#include <cstring>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/line.h"
#include "orx/orx.h"

// Decodes the fixed 16-byte symbol entry. st_info and st_other are single bytes and need no
// byte-order handling; src must have all 16 bytes readable.
void orx_elf32_swap_symbol_in(const orx_file* file, const void* src, elf_internal_sym* dst) {
  const auto* p = static_cast<const uint8_t*>(src);
  dst->st_name = elf_get32(file, p + 0);
  dst->st_value = elf_get32(file, p + 4);
  dst->st_size = elf_get32(file, p + 8);
  dst->st_info = p[12];
  dst->st_other = p[13];
  dst->st_shndx = elf_get16(file, p + 14);
}

// Stores the same 16-byte layout. st_name must already be an offset into the string table, as
// output_symbol arranges.
void orx_elf32_swap_symbol_out(orx_file* file, const elf_internal_sym* src, void* dst) {
  auto* p = static_cast<uint8_t*>(dst);
  elf_put32(file, src->st_name, p + 0);
  elf_put32(file, src->st_value, p + 4);
  elf_put32(file, src->st_size, p + 8);
  p[12] = src->st_info;
  p[13] = src->st_other;
  elf_put16(file, src->st_shndx, p + 14);
}

namespace {

// Room for every symbol but the null one, plus the terminating null pointer;
// an empty table still needs that pointer.
// A table whose entries lie outside the file is refused here, before a
// caller allocates for them.
long upper_bound_for(orx_file* file, const elf_internal_shdr& hdr) {
  if (file->direction == orx_direction_read && hdr.sh_size != 0 &&
      !elf_range_fits(file, hdr.sh_offset, hdr.sh_size)) {
    orx_set_error(orx_error_file_truncated);
    return -1;
  }
  // The null entry is counted but not returned to callers, so its slot serves for the terminator:
  // a 160-byte table gives 10 slots, for 9 symbols and the null pointer.
  uint64_t count = hdr.sh_size / ELF32_SYM_SIZE;
  if (count == 0) count = 1;
  return static_cast<long>(count * sizeof(void*));
}

orx_section* section_for_index(orx_file* file, uint16_t shndx) {
  // Gives a section for any index. One that leads to no section record, or a reserved one other
  // than SHN_COMMON, falls back to the absolute section, so the reader can use section->vma
  // without a null test.
  if (shndx == SHN_UNDEF) return &orx_und_section;
  if (shndx == SHN_COMMON) return &orx_com_section;
  if (shndx < SHN_LORESERVE) {
    orx_section* sec = orx_section_from_elf_index(file, shndx);
    return sec != nullptr ? sec : &orx_abs_section;
  }
  return &orx_abs_section;
}

}  // namespace

long orx_elf32_slurp_symbol_table(orx_file* file, orx_symbol** array, bool dynamic) {
  elf_file_data* data = elf_file_part(file);
  const elf_internal_shdr& hdr = dynamic ? data->dynsymtab_hdr : data->symtab_hdr;
  const elf_internal_shdr* verhdr =
      dynamic && data->dynversym_section != 0 ? &data->dynversym_hdr : nullptr;

  uint64_t count = hdr.sh_size / ELF32_SYM_SIZE;
  if (count == 0) {
    if (array != nullptr) array[0] = nullptr;
    return 0;
  }
  // The check and the read use whole entries, not sh_size, so a trailing fragment is ignored: 40
  // bytes count as 2 entries and 32 bytes are read. Passing this test also ties the allocations
  // below to the size of the file.
  if (!elf_range_fits(file, hdr.sh_offset, count * ELF32_SYM_SIZE)) {
    orx_set_error(orx_error_file_truncated);
    return -1;
  }
  // The names are in the string table the header links to; any other kind of
  // section would give names made of whatever bytes it holds.
  if (hdr.sh_link >= data->elf_header.e_shnum || data->elf_sect_ptr[hdr.sh_link] == nullptr ||
      data->elf_sect_ptr[hdr.sh_link]->sh_type != SHT_STRTAB) {
    orx_set_error(orx_error_bad_value);
    return -1;
  }
  auto* symbase = static_cast<elf_symbol*>(orx_zalloc(file, count * sizeof(elf_symbol)));
  if (symbase == nullptr) return -1;
  std::vector<uint8_t> raw(count * ELF32_SYM_SIZE);
  if (orx_seek(file, hdr.sh_offset, SEEK_SET) != 0) return -1;
  if (orx_read(raw.data(), 1, raw.size(), file) != raw.size()) return -1;

  std::vector<uint8_t> versions;
  if (verhdr != nullptr) {
    // Versions are 2-byte values parallel to the symbols, so a table of another length cannot be
    // matched up. That is reported, and the symbols are read without versions. A table outside the
    // file is left out too, with no message, while a failed read ends the call.
    if (verhdr->sh_size / 2 != count) {
      (*_orx_error_handler)("%s: version count (%ld) does not match symbol count (%ld)",
                            file->filename, static_cast<long>(verhdr->sh_size / 2),
                            static_cast<long>(count));
    } else if (elf_range_fits(file, verhdr->sh_offset, count * 2)) {
      versions.resize(count * 2);
      if (orx_seek(file, verhdr->sh_offset, SEEK_SET) != 0 ||
          orx_read(versions.data(), 1, versions.size(), file) != versions.size())
        return -1;
    }
  }

  const elf_backend_record* bed = elf_description(file);
  bool section_relative = (file->file_flags & (EXEC_P | DYNAMIC)) != 0;
  for (uint64_t i = 1; i < count; ++i) {
    // Entry 0 is the null symbol and is skipped, so entry i is stored in slot i - 1.
    // convert_entries applies the same shift when it turns a relocation's symbol index into an
    // array slot; the two must change together.
    elf_symbol* sym = &symbase[i - 1];
    elf_internal_sym& isym = sym->internal_elf_sym;
    orx_elf32_swap_symbol_in(file, raw.data() + i * ELF32_SYM_SIZE, &isym);
    sym->symbol.owner = file;
    sym->symbol.name = orx_elf_string_from_elf_section(file, hdr.sh_link, isym.st_name);
    if (sym->symbol.name == nullptr) return -1;
    sym->symbol.value = isym.st_value;
    sym->symbol.section = section_for_index(file, isym.st_shndx);
    // For a common symbol ELF puts the alignment in st_value and the size in st_size, while the
    // record's value is the size. The alignment stays available in internal_elf_sym, where
    // common_alignment looks for it on output.
    if (isym.st_shndx == SHN_COMMON) sym->symbol.value = isym.st_size;
    // Makes the value an offset into its section: address 0x8010 in a section at 0x8000 becomes
    // 0x10. output_symbol adds the vma back.
    if (section_relative) sym->symbol.value -= sym->symbol.section->vma;

    uint32_t flags = 0;
    switch (elf_st_bind(isym.st_info)) {
      case STB_LOCAL: flags |= SYM_LOCAL; break;
      case STB_GLOBAL:
        // Undefined and common symbols with global binding get no SYM_GLOBAL flag; their section
        // already tells what they are. symbol_is_global and output_symbol therefore test the
        // section as well as the flags.
        if (isym.st_shndx != SHN_UNDEF && isym.st_shndx != SHN_COMMON) flags |= SYM_GLOBAL;
        break;
      case STB_WEAK: flags |= SYM_WEAK; break;
    }
    switch (elf_st_type(isym.st_info)) {
      case STT_OBJECT: flags |= SYM_OBJECT; break;
      case STT_FUNC: flags |= SYM_FUNCTION; break;
      case STT_SECTION: flags |= SYM_SECTION | SYM_DEBUGGING; break;
      case STT_FILE: flags |= SYM_FILE | SYM_DEBUGGING; break;
    }
    if (dynamic) flags |= SYM_DYNAMIC;
    sym->symbol.flags = flags;
    if (!versions.empty()) sym->version = elf_get16(file, versions.data() + i * 2);
    if (bed->elf_backend_symbol_processing != nullptr)
      bed->elf_backend_symbol_processing(file, &sym->symbol);
  }
  if (bed->elf_backend_symbol_table_processing != nullptr &&
      !bed->elf_backend_symbol_table_processing(file, &symbase->symbol,
                                                static_cast<unsigned>(count - 1)))
    return -1;
  if (array != nullptr) {
    // count is at least 1 here, and i + 1 < count leaves out the null entry. A table holding
    // nothing else puts just the terminator in array[0].
    for (uint64_t i = 0; i + 1 < count; ++i) array[i] = &symbase[i].symbol;
    array[count - 1] = nullptr;
  }
  return static_cast<long>(count - 1);
}

long _orx_elf_get_symtab_upper_bound(orx_file* file) {
  return upper_bound_for(file, elf_file_part(file)->symtab_hdr);
}

long _orx_elf_get_symtab(orx_file* file, orx_symbol** array) {
  long count = orx_elf32_slurp_symbol_table(file, array, false);
  // Updated on success alone, so a failed read leaves the earlier count in place. The dynamic
  // reader does not touch symbol_count, which describes the normal table.
  if (count >= 0) file->symbol_count = static_cast<unsigned>(count);
  return count;
}

long _orx_elf_get_dynamic_symtab_upper_bound(orx_file* file) {
  if (elf_file_part(file)->dynsymtab_section == 0) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  return upper_bound_for(file, elf_file_part(file)->dynsymtab_hdr);
}

long _orx_elf_canonicalize_dynamic_symtab(orx_file* file, orx_symbol** array) {
  return orx_elf32_slurp_symbol_table(file, array, true);
}

orx_symbol* _orx_elf_make_empty_symbol(orx_file* file) {
  // The memory must be zeroed: the output code reads st_size, st_other and st_shndx from the ELF
  // part of the record, and takes a zero st_shndx to mean that no index was kept.
  auto* sym = static_cast<elf_symbol*>(orx_zalloc(file, sizeof(elf_symbol)));
  if (sym == nullptr) return nullptr;
  sym->symbol.owner = file;
  return &sym->symbol;
}

void orx_elf_print_symbol(orx_file*, FILE* out, orx_symbol* symbol, int how) {
  const char* name = symbol->name != nullptr ? symbol->name : "";
  switch (how) {
    case 0:  // the name only
      std::fputs(name, out);
      break;
    case 1:  // a brief line
      std::fprintf(out, "elf ");
      std::fprintf(out, "%08lx", static_cast<unsigned long>(symbol->value));
      std::fprintf(out, " %lx", static_cast<unsigned long>(symbol->flags));
      break;
    case 2: {  // every detail
      orx_print_symbol_vandf(out, symbol);
      const char* section_name = symbol->section != nullptr ? symbol->section->name : "(*none*)";
      std::fprintf(out, " %s\t", section_name);
      elf_symbol* esym = elf_symbol_of(symbol);
      uint32_t shown = 0;
      if (esym != nullptr)
        shown = (symbol->section != nullptr && (symbol->section->flags & SEC_COMMON_STORAGE))
                    ? esym->internal_elf_sym.st_value
                    : esym->internal_elf_sym.st_size;
      std::fprintf(out, "%08lx", static_cast<unsigned long>(shown));
      if (esym != nullptr && esym->internal_elf_sym.st_other != 0)
        std::fprintf(out, " 0x%02x", static_cast<unsigned>(esym->internal_elf_sym.st_other));
      std::fprintf(out, " %s", name);
      break;
    }
  }
}

void _orx_elf_get_symbol_info(orx_file*, orx_symbol* symbol, symbol_info* info) {
  orx_symbol_info(symbol, info);
}

bool _orx_elf_is_local_label_name(orx_file*, const char* name) {
  // Accepts names such as ".L5" and "..x"; the line below adds the "_.L_" prefix. name[1] is read
  // after name[0] has matched a dot, so an empty name is handled without reading past its end, but
  // name must not be null.
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) return true;
  return std::strncmp(name, "_.L_", 4) == 0;
}

void* _orx_elf_get_lineno(orx_file*, orx_symbol*) {
  orx_set_error(orx_error_invalid_operation);
  return nullptr;
}

bool _orx_elf_find_nearest_line(orx_file* file, orx_section* section, orx_symbol** symbols,
                                orx_vma offset, const char** filename, const char** function,
                                unsigned* line) {
  // Sources are tried from the most exact to the least: DWARF line data, then stabs, then the
  // function symbols alone.
  if (_orx_dwarf2_find_nearest_line(file, section, symbols, offset, filename, function, line))
    return true;
  bool found = false;
  // Two results come back. A false return stops the search with failure, while a true return with
  // found still false means that stabs had no answer and the symbols are tried next.
  if (!_orx_stab_section_find_nearest_line(file, symbols, section, offset, &found, filename,
                                           function, line, &elf_file_part(file)->line_info))
    return false;
  if (found) return true;
  if (symbols == nullptr) return false;
  const char* file_name = nullptr;
  orx_symbol* func = nullptr;
  orx_vma best = 0;
  for (orx_symbol** p = symbols; *p != nullptr; ++p) {
    orx_symbol* sym = *p;
    if (sym->section != section) continue;
    elf_symbol* esym = elf_symbol_of(sym);
    if (esym == nullptr) continue;
    switch (elf_st_type(esym->internal_elf_sym.st_info)) {
      case STT_FILE: file_name = sym->name; break;
      case STT_FUNC:
        // Picks the function with the highest start that is not above offset: with starts 0x0,
        // 0x20 and 0x40, offset 0x30 picks 0x20. On equal starts the later symbol wins. st_size is
        // not consulted, so an offset past the end of a function still gets that function's name.
        if (sym->value <= offset && (func == nullptr || sym->value >= best)) {
          func = sym;
          best = sym->value;
        }
        break;
    }
  }
  // Without a candidate the outputs are left as this step found them. With one, the line is
  // reported as 0, because symbols carry no line numbers.
  if (func == nullptr) return false;
  *filename = file_name;
  *function = func->name;
  *line = 0;
  return true;
}

bool _orx_elf_copy_private_symbol_data(orx_file* ifile, orx_symbol* isym, orx_file* ofile,
                                       orx_symbol* osym) {
  if (!orx_is_elf_file(ifile) || !orx_is_elf_file(ofile)) return true;
  elf_symbol* in = elf_symbol_of(isym);
  elf_symbol* out = elf_symbol_of(osym);
  // Absolute symbols alone need this, since for others the output index is worked out from their
  // section. A symbol that refers to a table with no section record, such as .symtab, has been
  // read as absolute by section_for_index, and its raw index is the one trace of what it meant.
  if (in == nullptr || out == nullptr || isym->section != &orx_abs_section) return true;
  const elf_file_data* data = elf_file_part(ifile);
  uint16_t shndx = in->internal_elf_sym.st_shndx;
  // The tables may be numbered differently in the output, so the input's number is swapped for a
  // placeholder that output_shndx resolves: a string table that is section 30 here may be 12
  // there. The tests for zero keep an undefined index from matching a table the file lacks, whose
  // recorded number is 0.
  if (shndx != 0 && shndx == data->symtab_section)
    shndx = SHN_PLACEHOLDER_SYMTAB;
  else if (shndx != 0 && shndx == data->dynsymtab_section)
    shndx = SHN_PLACEHOLDER_DYNSYM;
  else if (shndx != 0 && shndx == data->strtab_section)
    shndx = SHN_PLACEHOLDER_STRTAB;
  else if (shndx != 0 && shndx == data->shstrtab_section)
    shndx = SHN_PLACEHOLDER_SHSTRTAB;
  out->internal_elf_sym.st_shndx = shndx;
  return true;
}

// --- Output symbol table ---------------------------------------------------------

namespace {

bool symbol_is_global(orx_file* file, orx_symbol* sym) {
  const elf_backend_record* bed = elf_description(file);
  // A backend hook, if present, decides alone. The answer places the symbol in the local or the
  // global half of the table, and so affects sh_info.
  if (bed->elf_backend_sym_is_global != nullptr) return bed->elf_backend_sym_is_global(file, sym);
  return (sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || sym->section == &orx_und_section ||
         (sym->section->flags & SEC_COMMON_STORAGE) != 0;
}

uint32_t common_alignment(orx_symbol* sym) {
  elf_symbol* esym = elf_symbol_of(sym);
  // An alignment kept from an ELF input is used as it is. Otherwise the size is rounded up to a
  // power of two and capped at 16: size 5 gives 8, size 10 gives 16, size 100 gives 16 and size 0
  // gives 1.
  if (esym != nullptr && esym->internal_elf_sym.st_value != 0)
    return esym->internal_elf_sym.st_value;
  uint32_t align = 1;
  while (align < sym->value && align < 16) align <<= 1;
  return align;
}

uint16_t output_shndx(orx_file* file, orx_symbol* sym, orx_section* sec) {
  elf_file_data* data = elf_file_part(file);
  elf_symbol* esym = elf_symbol_of(sym);
  // A copied absolute symbol keeps its index; zero means nothing was kept.
  if (esym != nullptr && sec == &orx_abs_section && esym->internal_elf_sym.st_shndx != 0) {
    switch (esym->internal_elf_sym.st_shndx) {
      case SHN_PLACEHOLDER_SYMTAB: return static_cast<uint16_t>(data->symtab_section);
      case SHN_PLACEHOLDER_DYNSYM: return static_cast<uint16_t>(data->dynsymtab_section);
      case SHN_PLACEHOLDER_STRTAB: return static_cast<uint16_t>(data->strtab_section);
      case SHN_PLACEHOLDER_SHSTRTAB: return static_cast<uint16_t>(data->shstrtab_section);
      default: return esym->internal_elf_sym.st_shndx;
    }
  }
  int idx = _orx_elf_section_from_orx_section(file, sec);
  if (idx >= 0) return static_cast<uint16_t>(idx);
  // A section with no ELF index of its own, for instance one belonging to another file, is
  // replaced by the section of the same name in this file. If that gives no index either, the
  // symbol is written as absolute.
  orx_section* same = orx_get_section_by_name(file, sec->name);
  if (same != nullptr) idx = _orx_elf_section_from_orx_section(file, same);
  if (idx < 0) {
    orx_assert(__FILE__, __LINE__);
    return SHN_ABS;
  }
  return static_cast<uint16_t>(idx);
}

elf_internal_sym output_symbol(orx_file* file, orx_symbol* sym, orx_stringtab* names, bool* ok) {
  elf_internal_sym out{};
  bool is_section_sym = (sym->flags & SYM_SECTION) != 0;
  // A section symbol keeps st_name at 0, the empty name, and adds nothing to the string table;
  // readers know it by its section.
  if (!is_section_sym) {
    int64_t off = _orx_stringtab_add(names, sym->name != nullptr ? sym->name : "", false, false);
    if (off == -1) *ok = false;
    out.st_name = static_cast<uint32_t>(off);
  }
  elf_symbol* esym = elf_symbol_of(sym);
  orx_section* sec = sym->section;
  bool common = (sec->flags & SEC_COMMON_STORAGE) != 0;
  if (common) {
    out.st_size = sym->value;
    out.st_value = common_alignment(sym);
    out.st_shndx = SHN_COMMON;
  } else {
    orx_vma value = sym->value;
    // Moves a symbol from its input section to the place that section took in the output: value
    // 0x10, output_offset 0x200 and an output vma of 0x8000 give 0x8210. sec is switched as well,
    // so the vma and the index below are those of the output section.
    if (sec->output_section != nullptr) {
      value += sec->output_offset;
      sec = sec->output_section;
    }
    out.st_value = value + sec->vma;
    out.st_size = esym != nullptr ? esym->internal_elf_sym.st_size : 0;
    out.st_shndx = output_shndx(file, sym, sec);
  }

  uint8_t type = (sym->flags & SYM_FUNCTION) ? STT_FUNC
                 : (sym->flags & SYM_OBJECT) ? STT_OBJECT
                                             : STT_NOTYPE;
  // The order of these tests matters. Common and undefined symbols come first because they may
  // carry no binding flag and would otherwise end up local. Section and file symbols also override
  // the type chosen above. A symbol with no flag at all becomes local, in agreement with the
  // default of symbol_is_global.
  uint8_t bind;
  if (common)
    bind = STB_GLOBAL;
  else if (sym->section == &orx_und_section)
    bind = (sym->flags & SYM_WEAK) ? STB_WEAK : STB_GLOBAL;
  else if (is_section_sym) {
    bind = STB_LOCAL;
    type = STT_SECTION;
  } else if (sym->flags & SYM_FILE) {
    bind = STB_LOCAL;
    type = STT_FILE;
  } else if (sym->flags & SYM_LOCAL)
    bind = STB_LOCAL;
  else if (sym->flags & SYM_WEAK)
    bind = STB_WEAK;
  else if (sym->flags & SYM_GLOBAL)
    bind = STB_GLOBAL;
  else
    bind = STB_LOCAL;
  out.st_info = elf_st_info(bind, type);
  out.st_other = esym != nullptr ? esym->internal_elf_sym.st_other : 0;
  return out;
}

}  // namespace

bool elf_map_symbols_and_build_symtab(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  unsigned in_count = file->symbol_count;
  orx_symbol** in = file->out_symbols;
  // Checked for the whole list before anything is built, because the steps below follow section
  // pointers without testing them.
  for (unsigned i = 0; i < in_count; ++i) {
    if (in[i] == nullptr || in[i]->section == nullptr) {
      orx_set_error(orx_error_bad_value);  // every symbol written names a section
      return false;
    }
  }

  // One section symbol per output section, found in the table or made here.
  unsigned max_index = file->section_count;
  // Indexed by section index; the extra element makes an index equal to section_count valid. The
  // array is kept in the file data so that _orx_elf_symbol_from_orx_symbol can go from a section
  // to its symbol later.
  auto** sect_syms =
      static_cast<orx_symbol**>(orx_zalloc(file, sizeof(orx_symbol*) * (max_index + 1)));
  if (sect_syms == nullptr) return false;
  data->section_syms = sect_syms;
  for (unsigned i = 0; i < in_count; ++i) {
    orx_symbol* sym = in[i];
    if (!(sym->flags & SYM_SECTION) || sym->section == nullptr ||
        sym->value + sym->section->vma != 0 || sym->section->owner == nullptr)
      continue;
    orx_section* sec = sym->section;
    // A section symbol of an input file can stand for the output section if its own section lies
    // at offset 0 there. At any other offset it marks a different address, so it is passed over.
    if (sec->owner != file) {
      if (sec->output_offset != 0) continue;
      sec = sec->output_section;
      if (sec == nullptr || sec->owner != file) {
        orx_assert(__FILE__, __LINE__);
        continue;
      }
    }
    // The first suitable symbol for a section is kept; later ones stay in the table but are not
    // used to represent the section.
    if (sec->index >= 0 && static_cast<unsigned>(sec->index) <= max_index &&
        sect_syms[sec->index] == nullptr)
      sect_syms[sec->index] = sym;
  }
  std::vector<orx_symbol*> added;
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next) {
    if (sect_syms[sec->index] != nullptr) continue;
    orx_symbol* sym = _orx_elf_make_empty_symbol(file);
    if (sym == nullptr) return false;
    sym->name = sec->name;
    sym->value = 0;
    sym->section = sec;
    sym->flags = SYM_SECTION;
    sect_syms[sec->index] = sym;
    added.push_back(sym);
  }

  unsigned total = in_count + static_cast<unsigned>(added.size());
  auto** order = static_cast<orx_symbol**>(orx_alloc(file, sizeof(orx_symbol*) * (total + 1)));
  if (order == nullptr) return false;
  unsigned n = 0;
  // Two passes split the symbols without disturbing the order inside each half. For a (local), B
  // (global), c (local) and an added section symbol s, the result is a, c, s, B, with 3 locals and
  // 1 global.
  for (int pass = 0; pass < 2; ++pass) {
    bool want_global = pass == 1;
    for (unsigned i = 0; i < in_count; ++i)
      if (symbol_is_global(file, in[i]) == want_global) order[n++] = in[i];
    if (!want_global) {
      for (orx_symbol* sym : added) order[n++] = sym;
      data->local_symbol_count = n;
    }
  }
  order[n] = nullptr;
  data->global_symbol_count = n - data->local_symbol_count;
  // Numbers start at 1 because entry 0 of the written table is the null symbol, which also lets 0
  // mean "no index" in a lookup. In the example above, a, c, s and B get 1, 2, 3 and 4. This must
  // happen before relocations are written.
  for (unsigned i = 0; i < n; ++i) order[i]->user_data = reinterpret_cast<void*>(uintptr_t{i + 1});
  if (!orx_set_symtab(file, order, n)) return false;

  orx_stringtab* names = _orx_elf_stringtab_init();
  if (names == nullptr) return false;
  // One entry more than there are symbols; the zeroed memory itself forms the null entry at the
  // front, and the loop below starts writing at entry 1.
  auto* contents = static_cast<uint8_t*>(orx_zalloc(file, uint64_t{n + 1} * ELF32_SYM_SIZE));
  if (contents == nullptr) {
    _orx_stringtab_free(names);
    return false;
  }
  bool ok = true;
  for (unsigned i = 0; i < n && ok; ++i) {
    elf_internal_sym out = output_symbol(file, order[i], names, &ok);
    orx_elf32_swap_symbol_out(file, &out, contents + (i + 1) * ELF32_SYM_SIZE);
  }
  if (!ok) {
    _orx_stringtab_free(names);
    return false;
  }

  elf_internal_shdr& symtab = data->symtab_hdr;
  symtab.sh_type = SHT_SYMTAB;
  symtab.sh_size = (n + 1) * ELF32_SYM_SIZE;
  symtab.sh_entsize = ELF32_SYM_SIZE;
  // The index of the first global: with 3 locals in entries 1 to 3, it is 4. It stays right as
  // long as symbol_is_global alone decides the order above.
  symtab.sh_info = data->local_symbol_count + 1;
  symtab.sh_link = data->strtab_section;
  symtab.sh_addralign = 4;
  symtab.contents = contents;

  elf_internal_shdr& strtab = data->strtab_hdr;
  strtab.sh_type = SHT_STRTAB;
  // Read after the last name has been added, since each new name can make the string table grow.
  strtab.sh_size = static_cast<uint32_t>(_orx_stringtab_size(names));
  strtab.sh_flags = strtab.sh_addr = strtab.sh_link = strtab.sh_info = strtab.sh_entsize = 0;
  strtab.sh_addralign = 1;
  // On success the string table passes to the file data, so it is not freed here as it is on the
  // failure paths.
  data->symbol_names = names;
  return true;
}

int _orx_elf_symbol_from_orx_symbol(orx_file* file, orx_symbol** symbol_ptr) {
  orx_symbol* sym = *symbol_ptr;
  elf_file_data* data = elf_file_part(file);
  // Relies on the counts set by elf_map_symbols_and_build_symtab; before that has run there is no
  // valid index to accept. A user_data word above the total belongs to some other use and is
  // treated as no index.
  unsigned written = data->local_symbol_count + data->global_symbol_count;
  auto idx = reinterpret_cast<uintptr_t>(sym->user_data);
  if (idx > written) idx = 0;  // not an index of this table
  // A section symbol that was not itself written, such as one from an input file, is replaced by
  // the symbol that represents its output section. The index found is stored in user_data, so the
  // next relocation against the same symbol skips this search.
  if (idx == 0 && (sym->flags & SYM_SECTION) && sym->section != nullptr) {
    orx_section* sec = sym->section;
    if (sec->output_section != nullptr) sec = sec->output_section;
    if (sec->owner == file && data->section_syms != nullptr && sec->index >= 0 &&
        static_cast<unsigned>(sec->index) <= file->section_count &&
        data->section_syms[sec->index] != nullptr) {
      idx = reinterpret_cast<uintptr_t>(data->section_syms[sec->index]->user_data);
      if (idx > written) idx = 0;
      sym->user_data = reinterpret_cast<void*>(idx);
    }
  }
  // Index 0 would silently tie the relocation to no symbol, so it is reported as an error instead.
  // write_relocs turns the -1 into its failure flag.
  if (idx == 0) {
    // A section symbol is known by its section's name.
    const char* name = sym->name != nullptr ? sym->name : "";
    if (*name == '\0' && (sym->flags & SYM_SECTION) != 0 && sym->section != nullptr)
      name = sym->section->name;
    (*_orx_error_handler)("%s: symbol `%s' required but not present", file->filename, name);
    orx_set_error(orx_error_no_symbols);
    return -1;
  }
  return static_cast<int>(idx);
}
