// The "binary" target: a file is a memory image. Read, the whole file is one
// ".data" section with symbols for its start, end and size; written, the
// loadable sections land at their load addresses relative to the lowest one.
// Recognition never picks this format by itself: it must be named.
#include <cctype>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "orx/formats/simple-vec.h"

namespace {

// Presents a raw file as one section on reading and lays sections out as a flat image on writing.
// Recognition creates the section and stores it in the file's format data, where the symbol table
// code later finds it. On output, the first write of a loadable section fixes the file position of
// every section, and the bytes then go out through the generic writer. The functions are tied
// together by the target table built at the end.
constexpr orx_flags kLoadable = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;

const orx_target* binary_object_p(orx_file* file) {
  // Any file would match, so a target that was only defaulted is refused, with the error that
  // means an ordinary mismatch.
  if (file->target_defaulted) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  file->symbol_count = 3;
  file->file_flags |= HAS_SYMS;
  struct stat st;
  if (orx_stat(file, &st) != 0) {
    orx_set_error(orx_error_system_call);
    return nullptr;
  }
  orx_section* sec = orx_make_section(file, ".data");
  if (!sec) return nullptr;
  sec->flags = kLoadable | SEC_DATA;
  sec->vma = 0;
  sec->filepos = 0;
  // Larger sizes are capped, not wrapped: a file of 0x100000005 bytes gets a section of
  // 0xffffffff.
  sec->raw_size = st.st_size > 0xffffffffLL ? 0xffffffffu : static_cast<orx_vma>(st.st_size);
  file->format_data = sec;
  return file->file_target;
}

bool binary_mkobject(orx_file*) { return true; }

// The section is ignored because the only one starts at file position 0, so an offset into it is
// also a file offset.
bool binary_get_section_contents(orx_file* file, orx_section*, void* buffer, orx_file_ptr offset,
                                 orx_size_type count) {
  if (orx_seek(file, offset, 0) != 0) return false;
  return orx_read(buffer, 1, count, file) == count;
}

// "_binary_<file>_<suffix>" with every character that is not a letter or a
// digit turned into '_'.
const char* mangle_name(orx_file* file, const char* suffix) {
  const char* base = file->filename ? file->filename : "";
  // "_binary__" counts both fixed underscores, and the 1 is for the terminator. For "a.b" and
  // "end" that is 9 + 3 + 3 + 1 = 16, exactly enough for "_binary_a_b_end".
  size_t size = std::strlen("_binary__") + std::strlen(base) + std::strlen(suffix) + 1;
  char* name = static_cast<char*>(orx_alloc(file, size));
  if (!name) return "";
  std::snprintf(name, size, "_binary_%s_%s", base, suffix);
  for (char* p = name; *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p))) *p = '_';
  return name;
}

// Room for the three symbols and the null pointer that ends the list.
long binary_get_symtab_upper_bound(orx_file*) { return 4 * static_cast<long>(sizeof(orx_symbol*)); }

long binary_get_symtab(orx_file* file, orx_symbol** alocation) {
  auto* sec = static_cast<orx_section*>(file->format_data);
  auto* syms = static_cast<orx_symbol*>(orx_zalloc(file, 3 * sizeof(orx_symbol)));
  if (!syms || !sec) return 0;
  const char* suffixes[3] = {"start", "end", "size"};
  const orx_vma values[3] = {0, sec->raw_size, sec->raw_size};
  for (int i = 0; i < 3; ++i) {
    syms[i].owner = file;
    syms[i].name = mangle_name(file, suffixes[i]);
    syms[i].value = values[i];
    syms[i].flags = SYM_GLOBAL;
    // For a 16-byte file the values are 0, 16 and 16. Start and end are relative to the section,
    // while the size is absolute because it must not move with the section's address.
    syms[i].section = i == 2 ? &orx_abs_section : sec;
    alocation[i] = &syms[i];
  }
  alocation[3] = nullptr;
  return 3;
}

orx_symbol* binary_make_empty_symbol(orx_file* file) {
  auto* sym = static_cast<orx_symbol*>(orx_zalloc(file, sizeof(orx_symbol)));
  if (sym) sym->owner = file;
  return sym;
}

void binary_get_symbol_info(orx_file*, orx_symbol* symbol, symbol_info* ret) {
  orx_symbol_info(symbol, ret);
}

bool binary_set_section_contents(orx_file* file, orx_section* section, const void* bytes,
                                 orx_file_ptr offset, orx_size_type count) {
  // Sections that do not belong in the image are skipped and reported as success.
  if (!(section->flags & (SEC_LOAD | SEC_ALLOC)) || (section->flags & SEC_NEVER_LOAD)) return true;
  // Positions are computed once, before the first bytes go out, so load addresses must be final by
  // then. With sections at 0x1000 and 0x1200, the positions become 0 and 0x200.
  if (!file->output_started) {
    bool found = false;
    orx_vma low = 0;
    // Only sections with all three loadable flags can set the lowest address; `found` lets the
    // first of them replace the initial 0.
    for (orx_section* s = file->sections; s; s = s->next)
      if ((s->flags & kLoadable) == kLoadable && (!found || s->lma < low)) {
        low = s->lma;
        found = true;
      }
    for (orx_section* s = file->sections; s; s = s->next)
      s->filepos = static_cast<orx_file_ptr>(s->lma) - static_cast<orx_file_ptr>(low);
    file->output_started = true;
  }
  return _orx_generic_set_section_contents(file, section, bytes, offset, count);
}

// The symbol table line of the dumper: value and flags, section, name.
void binary_print_symbol(orx_file*, FILE* stream, orx_symbol* symbol, int how) {
  if (how == 0) {
    std::fprintf(stream, "%s", symbol->name);
    return;
  }
  orx_print_symbol_vandf(stream, symbol);
  std::fprintf(stream, " %-5s %s", symbol->section->name, symbol->name);
}

int binary_sizeof_headers(orx_file*, bool) { return 0; }

constexpr orx_target make_binary_vec() {
  orx_target t = orx_simple_target("binary", orx_flavour_unknown, 0x2, 0x2f3);
  t.check_format[orx_object] = binary_object_p;
  t.set_format[orx_object] = binary_mkobject;
  // Nothing is left to write at this stage, since the section bytes went out as they were set.
  t.write_format_contents[orx_object] = orx_true;
  t.set_format[orx_archive] = orx_false;
  t.write_format_contents[orx_archive] = orx_false;
  t.get_section_contents = binary_get_section_contents;
  t.get_symtab_upper_bound = binary_get_symtab_upper_bound;
  t.get_symtab = binary_get_symtab;
  t.make_empty_symbol = binary_make_empty_symbol;
  t.print_target_symbol = binary_print_symbol;
  t.get_symbol_info = binary_get_symbol_info;
  t.set_arch_mach = orx_default_set_arch_mach;
  t.set_section_contents = binary_set_section_contents;
  t.sizeof_headers = binary_sizeof_headers;
  return t;
}

}  // namespace

constinit const orx_target binary_vec = make_binary_vec();
