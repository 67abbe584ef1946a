// The dumper's displays that do not disassemble: the file header (-f), the
// section table (-h), the symbol tables (-t, -T), the relocation records
// (-r, -R), the raw contents (-s) and the stabs entries (--stabs).
//
// Stabs come straight from the file: only whole 12-byte entries are read, and
// a string is printed only when its offset lies inside the string section and
// never past that section's end, whether or not a NUL ends it there.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "instructions/disasm-info.h"
#include "orx/line.h"
#include "orx/orx.h"
#include "praxen/utils.h"
#include "praxen/vistrel.h"
#include "support/alloc.h"
#include "support/demangle.h"

namespace vistrel {

namespace {

// Zero-pads to eight hex digits at least; a larger value prints wider and shifts the columns after
// it.
void print_address(orx_vma value) { std::printf("%08lx", static_cast<unsigned long>(value)); }

// One row of a flag table. The word applies when the flags under mask equal value, so a row can
// test a field of several bits as well as one bit. With mask 0x3100, flags holding 0x3100 match
// the BSS row but not the 0x1100 or 0x2100 rows, which a plain bit test would also accept.
struct flag_word {
  orx_flags mask;
  orx_flags value;
  const char* word;
};

// clang-format off
constexpr flag_word file_flag_words[] = {
    {HAS_RELOC, HAS_RELOC, "HAS_RELOC"},
    {EXEC_P, EXEC_P, "EXEC_P"},
    {HAS_LINENO, HAS_LINENO, "HAS_LINENO"},
    {HAS_DEBUG, HAS_DEBUG, "HAS_DEBUG"},
    {HAS_SYMS, HAS_SYMS, "HAS_SYMS"},
    {HAS_LOCALS, HAS_LOCALS, "HAS_LOCALS"},
    {DYNAMIC, DYNAMIC, "DYNAMIC"},
    {WP_TEXT, WP_TEXT, "WP_TEXT"},
    {D_PAGED, D_PAGED, "D_PAGED"},
    {ORX_IS_RELAXABLE, ORX_IS_RELAXABLE, "ORX_IS_RELAXABLE"},
};
// clang-format on

// The constructor kinds sit in two bits that only this display names.
constexpr orx_flags constructor_kind_mask = 0x3100;

// clang-format off
constexpr flag_word section_flag_words[] = {
    {SEC_CONTENTS, SEC_CONTENTS, "CONTENTS"},
    {SEC_ALLOC, SEC_ALLOC, "ALLOC"},
    {SEC_CONSTRUCTOR, SEC_CONSTRUCTOR, "CONSTRUCTOR"},
    {constructor_kind_mask, 0x1100, "CONSTRUCTOR TEXT"},
    {constructor_kind_mask, 0x2100, "CONSTRUCTOR DATA"},
    {constructor_kind_mask, 0x3100, "CONSTRUCTOR BSS"},
    {SEC_LOAD, SEC_LOAD, "LOAD"},
    {SEC_RELOC, SEC_RELOC, "RELOC"},
    {SEC_READONLY, SEC_READONLY, "READONLY"},
    {SEC_CODE, SEC_CODE, "CODE"},
    {SEC_DATA, SEC_DATA, "DATA"},
    {SEC_ROM, SEC_ROM, "ROM"},
    {SEC_DEBUGGING, SEC_DEBUGGING, "DEBUGGING"},
    {SEC_NEVER_LOAD, SEC_NEVER_LOAD, "NEVER_LOAD"},
    {SEC_EXCLUDE, SEC_EXCLUDE, "EXCLUDE"},
    {SEC_SORT_ENTRIES, SEC_SORT_ENTRIES, "SORT_ENTRIES"},
};
// clang-format on

constexpr const char* link_once_words[] = {
    "LINK_ONCE_DISCARD",
    "LINK_ONCE_ONE_ONLY",
    "LINK_ONCE_SAME_SIZE",
    "LINK_ONCE_SAME_CONTENTS",
};

// Prints the words whose bits are set, joined by ", "; returns the separator
// for a word that follows.
template <size_t N>
const char* print_flag_words(orx_flags flags, const flag_word (&table)[N]) {
  // Stays empty until a word is printed, so a caller that adds a further word gets no stray comma
  // when nothing in the table matched.
  const char* comma = "";
  for (const flag_word& f : table)
    if ((flags & f.mask) == f.value) {
      std::printf("%s%s", comma, f.word);
      comma = ", ";
    }
  return comma;
}

// Callback that dump_headers hands to orx_map_over_sections; it prints one section as a row under
// that function's heading. The file and the user pointer are not needed.
void dump_section_header(orx_file*, orx_section* section, void*) {
  std::printf("%3d %-13s %08lx  ", section->index, section->name,
              static_cast<unsigned long>(section->raw_size));
  print_address(section->vma);
  std::printf("  ");
  print_address(section->lma);
  std::printf("  %08lx  2**%u", static_cast<unsigned long>(section->filepos),
              section->alignment_power);
  // Without wide output the flags go on a second line, indented to sit under the columns.
  if (!wide_output) std::printf("\n                ");
  std::printf("  ");
  const char* comma = print_flag_words(section->flags, section_flag_words);
  if (section->flags & SEC_LINK_ONCE) {
    // The shift moves the duplicate-handling field down to bit 0 so that it can index
    // link_once_words, whose order must therefore follow the field's values. A field of 0x200000
    // gives 1, LINK_ONCE_ONE_ONLY.
    std::printf("%s%s", comma, link_once_words[(section->flags & SEC_LINK_DUPLICATES) >> 21]);
    if (section->link_once_data != nullptr) {
      auto* group = static_cast<const link_once_group*>(section->link_once_data);
      // The associated index is stored plus one, leaving 0 to mean that there is none: a stored 4
      // prints section 3. With 0 the group is shown by its symbol name instead.
      if (group->associated != 0)
        std::printf("\n\t\t    Associated with section %d", group->associated - 1);
      else
        std::printf("\n\t\t    Communal; sym=%s",
                    group->symbol_name != nullptr ? group->symbol_name : "");
    }
  }
  std::printf("\n");
}

// A demangled copy of the name for -C, or null when it does not demangle;
// *rest is the name without the target's leading character.
char* demangled(orx_file* file, const char* name, const char** rest) {
  *rest = name;
  // This return comes before the leading character is looked at, so without -C *rest keeps the
  // name exactly as stored, and a null name stays null.
  if (!do_demangle || name == nullptr || *name == '\0') return nullptr;
  char leading = file != nullptr ? file->file_target->symbol_leading_char : '\0';
  // The skip holds even if demangling then fails: with a leading '_', "_main" yields null and
  // *rest is "main". *rest points into the caller's name and must not be freed; the returned copy
  // must be.
  if (leading != '\0' && name[0] == leading) ++*rest;
  return support::cplus_demangle(*rest, support::DEMANGLE_PARAMS | support::DEMANGLE_ANSI);
}

// Reads a section whole; false (and a message) when the read fails.
bool read_whole(orx_file* file, orx_section* section, std::vector<uint8_t>& buffer) {
  // The size comes from the file, so it is checked before the buffer is allocated from it; a
  // corrupt header must not drive a huge allocation.
  if (!orx_section_size_fits(file, section)) {
    report_bad_file(file->filename);
    return false;
  }
  buffer.assign(section->raw_size, 0);
  // An empty section counts as read, with an empty buffer and no call to the library.
  if (section->raw_size == 0) return true;
  if (orx_get_section_contents(file, section, buffer.data(), 0, section->raw_size)) return true;
  report_bad_file(file->filename);
  return false;
}

// Prints one table of relocations, stopping at count or at the first null entry, whichever comes
// first. dump_dynamic_relocs passes a null section, which turns off the source line lookup, since
// that needs a section to search.
void dump_reloc_set(orx_file* file, orx_section* section, orx_reloc** relpp, long count) {
  // The type column is as wide as the all-ones address less 7.
  constexpr int column_width = 1;
  std::printf("OFFSET %*s TYPE %*s VALUE \n", column_width, "", 12, "");
  // The function and line last printed are remembered so that a heading appears when the position
  // changes, not before every record.
  const char* last_filename = nullptr;
  const char* last_functionname = nullptr;
  unsigned int last_line = 0;
  for (; count > 0 && *relpp != nullptr; ++relpp, --count) {
    orx_reloc* q = *relpp;
    // A record exactly at either limit is kept: with limits 0x10 and 0x20, both 0x10 and 0x20 are
    // printed.
    if (start_address != no_address && q->reloc_address < start_address) continue;
    if (stop_address != no_address && q->reloc_address > stop_address) continue;

    if (section != nullptr && with_line_numbers) {
      const char* filename = nullptr;
      const char* functionname = nullptr;
      unsigned int line = 0;
      if (file->file_target->find_nearest_line(file, section, syms, q->reloc_address, &filename,
                                               &functionname, &line)) {
        if (functionname != nullptr &&
            (last_functionname == nullptr || std::strcmp(functionname, last_functionname) != 0)) {
          std::printf("%s():\n", functionname);
          last_functionname = functionname;
        }
        // A line of 0 means no line is known and prints nothing. The same line number in another
        // file still counts as a change, but that is tested only when both file names are known.
        if (line > 0 && (line != last_line || (filename != nullptr && last_filename != nullptr &&
                                               std::strcmp(filename, last_filename) != 0))) {
          std::printf("%s:%u\n", filename != nullptr ? filename : "???", line);
          last_line = line;
          last_filename = filename;
        }
      }
    }

    const char* sym_name = nullptr;
    const char* section_name = nullptr;
    // symbol_ptr is a pointer to a symbol pointer, and either level may be null; the record then
    // prints as [*unknown*].
    orx_symbol* sym = q->symbol_ptr != nullptr ? *q->symbol_ptr : nullptr;
    if (sym != nullptr) {
      sym_name = sym->name;
      section_name = sym->section != nullptr ? sym->section->name : nullptr;
    }
    const char* kind =
        q->howto != nullptr && q->howto->name != nullptr ? q->howto->name : "*unknown*";
    print_address(q->reloc_address);
    // A section symbol has no name of its own; its section names it.
    if (sym_name != nullptr && *sym_name != '\0') {
      std::printf(" %-16s  ", kind);
      vistrel_print_symname(file, nullptr, sym);
    } else {
      std::printf(" %-16s  [%s]", kind,
                  section_name != nullptr && *section_name != '\0' ? section_name : "*unknown*");
    }
    // A zero addend is left out, so a bare symbol name means no offset from it.
    if (q->addend != 0) {
      std::printf("+0x");
      print_address(q->addend);
    }
    std::printf("\n");
  }
}

// Reports the failure and returns, so other sections can still be dumped; exit_status carries the
// failure to the end of the run.
void stabs_read_failed(orx_file* file, const orx_section* sec) {
  std::fprintf(stderr, "%s: Reading %s section of %s failed: %s\n", program_name, sec->name,
               file->filename, orx_errmsg(orx_get_error()));
  exit_status = 1;
}

// The stabs entries of one section, with their strings from strsect_name.
void dump_stabs_section(orx_file* file, const char* stabsect_name, const char* strsect_name) {
  orx_section* stabsect = orx_get_section_by_name(file, stabsect_name);
  if (stabsect == nullptr) {
    std::printf("No %s section present\n\n", stabsect_name);
    return;
  }
  orx_section* strsect = orx_get_section_by_name(file, strsect_name);
  if (strsect == nullptr) {
    std::fprintf(stderr, "%s: %s has no %s section\n", program_name, file->filename, strsect_name);
    return;
  }
  // Both sizes are checked before either buffer is allocated from them.
  for (orx_section* sec : {stabsect, strsect}) {
    if (!orx_section_size_fits(file, sec)) {
      stabs_read_failed(file, sec);
      return;
    }
  }
  std::vector<uint8_t> stabs(stabsect->raw_size), strtab(strsect->raw_size);
  for (auto [sec, buf] : {std::pair{stabsect, &stabs}, std::pair{strsect, &strtab}}) {
    // An empty section is skipped here, as an empty vector has no storage to read into.
    if (sec->raw_size != 0 && !orx_get_section_contents(file, sec, buf->data(), 0, sec->raw_size)) {
      stabs_read_failed(file, sec);
      return;
    }
  }

  std::printf("Contents of %s section:\n\n", stabsect_name);
  std::printf("Symnum n_type n_othr n_desc n_value  n_strx String\n");
  const orx_target* t = file->file_target;
  uint64_t file_string_offset = 0, next_file_string_offset = 0;
  // The division drops a partial entry at the end: 30 bytes give 2 entries of 12, and the last 6
  // are ignored.
  size_t entries = stabs.size() / STABSIZE;
  for (size_t n = 0; n < entries; ++n) {
    const uint8_t* stab = stabs.data() + n * STABSIZE;
    // Fields wider than a byte go through the target's accessors, as the file's byte order may
    // differ from the host's.
    uint32_t strx = t->h_getx32(stab + STRDXOFF);
    unsigned type = stab[TYPEOFF];
    unsigned other = stab[OTHEROFF];
    unsigned desc = t->h_getx16(stab + DESCOFF);
    uint32_t value = t->h_getx32(stab + VALOFF);

    // Numbering starts at -1, so that a header entry in first place is not counted and the entry
    // after it is 0.
    std::printf("\n%-6ld ", static_cast<long>(n) - 1);
    const char* name = orx_get_stab_name(static_cast<int>(type));
    if (name != nullptr)
      std::printf("%-6s", name);
    else if (type == N_UNDF)
      std::printf("HdrSym");
    else
      std::printf("%-6u", type);
    std::printf(" %-6u %-6u ", other, desc);
    print_address(value);
    std::printf(" %-6lu", static_cast<unsigned long>(strx));

    // An N_UNDF entry heads one unit's stabs, and its value is the size of that unit's strings.
    // The base moves to where the previous unit's strings ended. With headers of 0x40 and then
    // 0x30, the first unit's strings start at 0 and the second's at 0x40, so n_strx 5 in the
    // second reads offset 0x45.
    if (type == N_UNDF) {
      file_string_offset = next_file_string_offset;
      next_file_string_offset += value;
    } else {
      // The sum is 64 bits wide so that a large n_strx cannot wrap round to a small offset and
      // pass the bounds check.
      uint64_t at = file_string_offset + strx;
      if (at < strtab.size()) {
        const char* s = reinterpret_cast<const char*>(strtab.data() + at);
        // The search for the NUL is limited to the bytes left in the section, and the precision
        // given to printf keeps it from reading on when there is none.
        size_t room = strtab.size() - at;
        const void* nul = std::memchr(s, '\0', room);
        size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - s) : room;
        std::printf(" %.*s", static_cast<int>(len), s);
      } else {
        std::printf(" *");
      }
    }
  }
  std::printf("\n\n");
}

// Dumps the named section and its numbered variants, all against the same string section. The
// character after the prefix must be the end or a digit: ".stab" takes ".stab" and ".stab1" but
// not ".stabstr" or ".stab.excl".
void dump_section_stabs(orx_file* file, const char* stabsect_name, const char* strsect_name) {
  size_t len = std::strlen(stabsect_name);
  for (orx_section* s = file->sections; s != nullptr; s = s->next)
    if (std::strncmp(stabsect_name, s->name, len) == 0 &&
        (s->name[len] == '\0' || std::isdigit(static_cast<unsigned char>(s->name[len]))))
      dump_stabs_section(file, s->name, strsect_name);
}

// [start, stop) of a section's offsets that --start-address and
// --stop-address leave.
void offset_range(const orx_section* section, orx_vma size, orx_vma* start, orx_vma* stop) {
  *start = 0;
  // A start address below the section leaves the offset at 0. For a section at 0x1000 of size
  // 0x200, limits 0x1080 and 0x1100 give [0x80, 0x100).
  if (start_address != no_address && start_address >= section->vma)
    *start = start_address - section->vma;
  *stop = size;
  if (stop_address != no_address) {
    // A stop address below the section gives 0 rather than an unsigned difference that wraps to a
    // huge offset, so nothing of the section is left.
    orx_vma limit = stop_address < section->vma ? 0 : stop_address - section->vma;
    if (limit < *stop) *stop = limit;
  }
}

}  // namespace

// *stop never exceeds raw_size, but *start is not capped: a start address past the section gives
// *start above *stop, which callers must treat as an empty range.
void section_offset_range(const orx_section* section, orx_vma* start, orx_vma* stop) {
  offset_range(section, section->raw_size, start, stop);
}

// Ignores the address limits and reads everything. If the size check fails the buffer is
// untouched; if the read itself fails the buffer has already been resized, so its contents must
// not be used after false.
bool read_section_whole(orx_file* file, orx_section* section, std::vector<uint8_t>& buffer) {
  return read_whole(file, section, buffer);
}

// Writes through the disassembler's output function when info is given and to stdout otherwise, so
// the name lands in the same stream as the text around it. A null name prints as nothing.
void vistrel_print_symname(orx_file* file, disasm_info* info, orx_symbol* sym) {
  const char* name = sym->name != nullptr ? sym->name : "";
  const char* rest;
  char* alloc = demangled(file, name, &rest);
  const char* shown = alloc != nullptr ? alloc : rest;
  if (info != nullptr)
    info->output_function(info->stream, "%s", shown);
  else
    std::printf("%s", shown);
  // Null when the name did not demangle, which free accepts.
  std::free(alloc);
}

void dump_orx_header(orx_file* file) {
  std::printf("architecture: %s, ",
              orx_printable_arch_mach(orx_get_arch(file), orx_get_mach(file)));
  std::printf("flags 0x%08x:\n", static_cast<unsigned>(file->file_flags));
  print_flag_words(file->file_flags, file_flag_words);
  std::printf("\nstart address 0x");
  print_address(file->start_address);
  std::printf("\n");
}

void dump_headers(orx_file* file) {
  std::printf("Sections:\n");
  std::printf("Idx Name          Size      VMA       LMA       File off  Algn\n");
  orx_map_over_sections(file, dump_section_header, nullptr);
}

// Prints a table loaded beforehand into syms or dynsyms. Entries that are null or have no owner
// are skipped, because the owner's target does the printing.
void dump_symbols(orx_file*, bool dynamic) {
  orx_symbol** table = dynamic ? dynsyms : syms;
  long count = dynamic ? dynsymcount : symcount;
  std::printf(dynamic ? "DYNAMIC SYMBOL TABLE:\n" : "SYMBOL TABLE:\n");
  if (count == 0) std::printf("no symbols\n");
  for (long i = 0; i < count; ++i) {
    orx_symbol* sym = table[i];
    if (sym == nullptr || sym->owner == nullptr) continue;
    orx_file* owner = sym->owner;
    const char* name = sym->name;
    const char* rest;
    char* alloc = demangled(owner, name, &rest);
    // print_target_symbol takes the symbol and not a name, so the name to show is swapped into it
    // for the call. The original goes back before the copy is freed; otherwise the shared symbol
    // table would keep a dangling pointer for later displays.
    if (do_demangle && name != nullptr && *name != '\0')
      sym->name = alloc != nullptr ? alloc : rest;
    owner->file_target->print_target_symbol(owner, stdout, sym, 2);
    sym->name = name;
    std::free(alloc);
    std::printf("\n");
  }
  std::printf("\n\n");
}

void dump_relocs(orx_file* file) {
  for (orx_section* a = file->sections; a != nullptr; a = a->next) {
    if (orx_is_abs_section(a) || orx_is_und_section(a) || (a->flags & SEC_COMMON_STORAGE)) continue;
    // When sections were named by the user, SEC_RELOC is not consulted, so a named section without
    // relocations still gets a heading and "(none)".
    if (!only.empty()) {
      if (!only_names(a)) continue;
    } else if ((a->flags & SEC_RELOC) == 0) {
      continue;
    }
    orx_section_relocs relocs = orx_read_section_relocs(file, a, syms);
    if (!relocs.bounded) orx_fatal(file->filename);
    // A section whose relocations cannot be read is named before the error.
    std::printf("RELOCATION RECORDS FOR [%s]:", a->name);
    if (!relocs.read) orx_fatal(file->filename);
    if (relocs.relocs.empty()) {
      std::printf(" (none)\n\n");
    } else {
      std::printf("\n");
      dump_reloc_set(file, a, relocs.relocs.data(), static_cast<long>(relocs.relocs.size()));
      std::printf("\n\n");
    }
  }
}

void dump_dynamic_relocs(orx_file* file) {
  // The bound is in bytes, as it sizes the allocation below. A negative value is an error and zero
  // means that there are no records.
  long relsize = file->file_target->get_dynamic_reloc_upper_bound(file);
  if (relsize < 0) orx_fatal(file->filename);
  std::printf("DYNAMIC RELOCATION RECORDS");
  if (relsize == 0) {
    std::printf(" (none)\n\n");
    return;
  }
  auto* relpp = static_cast<orx_reloc**>(support::xmalloc(static_cast<size_t>(relsize)));
  long relcount = file->file_target->canonicalize_dynamic_reloc(file, relpp, dynsyms);
  if (relcount < 0) orx_fatal(file->filename);
  if (relcount == 0) {
    std::printf(" (none)\n\n");
  } else {
    std::printf("\n");
    dump_reloc_set(file, nullptr, relpp, relcount);
    std::printf("\n\n");
  }
  std::free(relpp);
}

// Dumps 16 bytes a line in hex and as text, within the address limits. The heading comes before
// the size check and the read, so an empty or unreadable section is still named, and a failed read
// moves on to the next section.
void dump_data(orx_file* file) {
  constexpr orx_vma onaline = 16;
  for (orx_section* section = file->sections; section != nullptr; section = section->next) {
    if ((section->flags & SEC_CONTENTS) == 0) continue;
    if (!only.empty() && !only_names(section)) continue;
    std::printf("Contents of section %s:\n", section->name);
    if (section->raw_size == 0) continue;
    std::vector<uint8_t> data;
    if (!read_whole(file, section, data)) continue;
    orx_vma start, stop;
    // When start is not below stop the loop does not run, and just the heading appears.
    offset_range(section, section->raw_size, &start, &stop);
    // 64-bit offsets: a line near the top of the address space must not wrap.
    for (uint64_t addr = start; addr < stop; addr += onaline) {
      std::printf(" %04lx ", static_cast<unsigned long>(static_cast<orx_vma>(addr + section->vma)));
      // Runs over the full width even past stop, padding with blanks so that the text column of a
      // short last line stays aligned.
      for (uint64_t j = addr; j < addr + onaline; ++j) {
        if (j < stop)
          std::printf("%02x", static_cast<unsigned>(data[j]));
        else
          std::printf("  ");
        // Groups follow the section offset, not the place on the line: a dump starting at offset 2
        // has a first group of two bytes.
        if ((j & 3) == 3) std::printf(" ");
      }
      std::printf(" ");
      for (uint64_t j = addr; j < addr + onaline; ++j) {
        if (j >= stop)
          std::printf(" ");
        else
          std::printf("%c", std::isprint(data[j]) ? data[j] : '.');
      }
      std::printf("\n");
    }
  }
}

// Pairs each kind of stabs section with its string section. Matching walks the sections present,
// so a kind the file lacks prints nothing.
void dump_stabs(orx_file* file) {
  dump_section_stabs(file, ".stab", ".stabstr");
  dump_section_stabs(file, ".stab.excl", ".stab.exclstr");
  dump_section_stabs(file, ".stab.index", ".stab.indexstr");
  dump_section_stabs(file, "$TEZ_SYMBOLS$", "$TEZ_STRINGS$");
}

}  // namespace vistrel
