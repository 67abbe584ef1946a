// tulk: lists the symbols of object files and of the object members of
// archives, one line a symbol, in the bsd, sysv or posix layout.
//
// Everything is read through the object-file library: the symbols in compact
// form (read_minisymbols / minisymbol_to_symbol; entries are moved as opaque
// blocks and expanded one at a time into scratch symbols), their class letters
// and values (get_symbol_info), and for -l the full symbol table, the
// relocations and find_nearest_line. The exit status counts the operands that
// could not be listed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "orx/archive.h"
#include "orx/orx.h"
#include "praxen/utils.h"
#include "support/alloc.h"
#include "support/demangle.h"
#include "support/getopt.h"

namespace {

using support::no_argument;
using support::option;
using support::required_argument;

// ---------------------------------------------------------------------------
// Option state.

int print_debug_syms = 0;
// These flags are int and not bool because long_options hands their addresses to getopt_long,
// which stores through an int pointer. This one puts the file name on each symbol line and, in the
// bsd and posix layouts, takes away the member headings.
int filename_per_symbol = 0;
// Set by main when more than one operand is given; no option sets it.
int filename_per_file = 0;
int do_demangle = 0;
int dynamic = 0;
int external_only = 0;
int line_numbers = 0;
int sort_numerically = 0;
int no_sort = 0;
int reverse_sort = 0;
int print_armap = 0;
int undefined_only = 0;
int show_version = 0;
int show_stats = 0;
int sort_by_size = 0;
int defined_only = 0;
const char* target = nullptr;

// The conversion letter (index 4, 3 and 3) is replaced by -t.
char value_format[] = "%08lx";
char desc_format[] = "%04x";
char other_format[] = "%02x";

// Lies above the ASCII letters that stand for short options, so the switch in main cannot confuse
// the two.
constexpr int OPTION_TARGET = 200;

// clang-format off
const option long_options[] = {
    {"debug-syms", no_argument, &print_debug_syms, 1},
    {"demangle", no_argument, &do_demangle, 1},
    {"dynamic", no_argument, &dynamic, 1},
    {"extern-only", no_argument, &external_only, 1},
    {"format", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-cplus", no_argument, &do_demangle, 0},
    {"no-demangle", no_argument, &do_demangle, 0},
    {"no-sort", no_argument, &no_sort, 1},
    {"numeric-sort", no_argument, &sort_numerically, 1},
    {"portability", no_argument, nullptr, 'P'},
    {"print-armap", no_argument, &print_armap, 1},
    {"print-file-name", no_argument, nullptr, 'A'},
    {"radix", required_argument, nullptr, 't'},
    {"reverse-sort", no_argument, &reverse_sort, 1},
    {"size-sort", no_argument, &sort_by_size, 1},
    {"stats", no_argument, &show_stats, 1},
    {"target", required_argument, nullptr, OPTION_TARGET},
    {"defined-only", no_argument, &defined_only, 1},
    {"undefined-only", no_argument, &undefined_only, 1},
    {"version", no_argument, &show_version, 1},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

[[noreturn]] void usage(FILE* stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-aABCDglnopPrsuvV] [-t radix] [--radix=radix] [--target=orxname]\n"
               "       [--debug-syms] [--extern-only] [--print-armap] [--print-file-name]\n"
               "       [--numeric-sort] [--no-sort] [--reverse-sort] [--size-sort]\n"
               "       [--undefined-only] [--portability] [-f {bsd,sysv,posix}]\n"
               "       [--format={bsd,sysv,posix}] [--demangle] [--no-demangle] [--dynamic]\n"
               "       [--defined-only] [--line-numbers]\n"
               "       [--version] [--help]\n"
               "       [file...]\n",
               program_name);
  list_supported_targets(program_name, stream);
  if (status == 0) std::fprintf(stream, "Report bugs to %s\n", bug_report_address);
  std::exit(status);
}

// ---------------------------------------------------------------------------
// Printing helpers.

// A name through one of the fixed formats, demangled with -C.
void print_symname(const char* format, const char* name, orx_file* file) {
  // A nameless symbol prints as an empty field, since a null pointer must not reach %s.
  if (name == nullptr) name = "";
  if (do_demangle && *name != '\0') {
    char leading = file->file_target->symbol_leading_char;
    // The target's leading character is dropped before demangling and stays off even when the name
    // does not demangle: with '_' as that character, "_main" prints as "main" under -C and as
    // "_main" without it.
    if (leading != '\0' && name[0] == leading) ++name;
    char* res = support::cplus_demangle(name, support::DEMANGLE_PARAMS | support::DEMANGLE_ANSI);
    if (res != nullptr) {
      std::printf(format, res);
      std::free(res);
      return;
    }
  }
  std::printf(format, name);
}

// The system prints values with "%08lx" and its variants on a host whose
// long has 32 bits, so a decimal value of 0x80000000 and above is negative.
void print_value(orx_vma value) {
  // Radix d goes through int32_t to get that sign: 0xFFFFFFFF becomes -1 and prints as "-0000001",
  // the sign taking one of the eight columns.
  if (value_format[4] == 'd')
    std::printf(value_format, static_cast<long>(static_cast<int32_t>(value)));
  else
    std::printf(value_format, static_cast<unsigned long>(value));
}

// An undefined symbol has no value to show; eight blanks, the minimum width of value_format, keep
// the later columns in line.
void print_value_or_blank(const symbol_info* info) {
  if (info->type == 'U')
    std::printf("        ");
  else
    print_value(info->value);
}

// ---------------------------------------------------------------------------
// Output formats.

struct lister_format {
  // Heading for an operand that is itself an object file.
  void (*print_object_filename)(const char* filename);
  // Called once per archive, before its index and its members.
  void (*print_archive_filename)(const char* filename);
  // Called for a member only after it was recognised as an object, so a rejected member gets a
  // report and no heading.
  void (*print_archive_member)(const char* archive, const char* member);
  // Starts a symbol line; archive is null when the object is an operand of its own.
  void (*print_symbol_filename)(orx_file* archive, orx_file* file);
  // Prints the columns after that prefix but no newline, since print_symbol may still add a source
  // line. It is not used with -u.
  void (*print_symbol_info)(const symbol_info* info, orx_file* file);
};

void bsd_object_filename(const char* filename) {
  if (filename_per_file && !filename_per_symbol) std::printf("\n%s:\n", filename);
}

void bsd_archive_filename(const char* filename) {
  if (filename_per_file) std::printf("\n%s:\n", filename);
}

void bsd_archive_member(const char*, const char* member) {
  // Members get a heading even for a single operand, unlike plain objects, because one archive can
  // list many files one after another.
  if (!filename_per_symbol) std::printf("\n%s:\n", member);
}

void bsd_symbol_filename(orx_file* archive, orx_file* file) {
  if (!filename_per_symbol) return;
  if (archive != nullptr) std::printf("%s:", archive->filename);
  std::printf("%s:", file->filename);
}

void bsd_symbol_info(const symbol_info* info, orx_file* file) {
  print_value_or_blank(info);
  std::printf(" %c", info->type);
  // An entry of class '-' shows three more columns. With value 0x1000, other 0, desc 5 and stab
  // name FUN, a symbol main gives "00001000 - 00 0005   FUN main".
  if (info->type == '-') {
    std::printf(" ");
    std::printf(other_format, static_cast<int>(info->stab_other));
    std::printf(" ");
    std::printf(desc_format, static_cast<int>(info->stab_desc));
    std::printf(" %5s", info->stab_name != nullptr ? info->stab_name : "");
  }
  print_symname(" %s", info->name, file);
}

// The text ends in a newline and puts adds another, so a blank line separates the header from the
// symbols.
constexpr const char* sysv_header =
    "Name                  Value   Class        Type         Size   Line  Section\n";

void sysv_object_filename(const char* filename) {
  if (undefined_only)
    std::printf("\n\nUndefined symbols from %s:\n\n", filename);
  else
    std::printf("\n\nSymbols from %s:\n\n", filename);
  std::puts(sysv_header);
}

void sysv_archive_filename(const char*) {}

void sysv_archive_member(const char* archive, const char* member) {
  if (undefined_only)
    std::printf("\n\nUndefined symbols from %s[%s]:\n\n", archive, member);
  else
    std::printf("\n\nSymbols from %s[%s]:\n\n", archive, member);
  std::puts(sysv_header);
}

void sysv_symbol_info(const symbol_info* info, orx_file* file) {
  // The name is padded to 20 columns but not cut, so a longer one pushes the rest of its row to
  // the right.
  print_symname("%-20s|", info->name, file);
  print_value_or_blank(info);
  std::printf("|   %c  |", info->type);
  if (info->type == '-') {
    std::printf("%18s|  ", info->stab_name != nullptr ? info->stab_name : "");
    std::printf(desc_format, static_cast<int>(info->stab_desc));
    std::printf("|     |");
  } else {
    // The empty cells have the widths of the filled ones above, 18, 6 and 5 columns, so both kinds
    // of row line up.
    std::printf("                  |      |     |");
  }
}

void posix_object_filename(const char* filename) {
  if (filename_per_file && !filename_per_symbol) std::printf("%s:\n", filename);
}

void posix_archive_filename(const char*) {}

void posix_archive_member(const char* archive, const char* member) {
  if (!filename_per_symbol) std::printf("%s[%s]:\n", archive, member);
}

void posix_symbol_filename(orx_file* archive, orx_file* file) {
  if (!filename_per_symbol) return;
  if (archive != nullptr)
    std::printf("%s[%s]: ", archive->filename, file->filename);
  else
    std::printf("%s: ", file->filename);
}

void posix_symbol_info(const symbol_info* info, orx_file* file) {
  print_symname("%s ", info->name, file);
  std::printf("%c ", info->type);
  print_value_or_blank(info);
}

// The order must match FORMAT_BSD, FORMAT_SYSV and FORMAT_POSIX, which index this table. The sysv
// row borrows bsd_symbol_filename, so with -A its lines for archive members start like
// "lib.a:foo.o:".
constexpr lister_format formats[] = {
    {bsd_object_filename, bsd_archive_filename, bsd_archive_member, bsd_symbol_filename,
     bsd_symbol_info},
    {sysv_object_filename, sysv_archive_filename, sysv_archive_member, bsd_symbol_filename,
     sysv_symbol_info},
    {posix_object_filename, posix_archive_filename, posix_archive_member, posix_symbol_filename,
     posix_symbol_info},
};
constexpr int FORMAT_BSD = 0;
constexpr int FORMAT_SYSV = 1;
constexpr int FORMAT_POSIX = 2;

const lister_format* format = &formats[FORMAT_BSD];

void set_output_format(const char* name) {
  int i;
  // Only the first letter decides, in either case, so "posix" and "P" choose the same row. An
  // empty name lands in the default case and exits like an unknown letter.
  switch (*name) {
    case 'b':
    case 'B': i = FORMAT_BSD; break;
    case 's':
    case 'S': i = FORMAT_SYSV; break;
    case 'p':
    case 'P': i = FORMAT_POSIX; break;
    default:
      std::fprintf(stderr, "%s: %s: invalid output format\n", program_name, name);
      std::exit(1);
  }
  format = &formats[i];
}

void set_print_radix(const char* radix) {
  switch (*radix) {
    case 'x': break;
    case 'd':
    case 'o':
      // All three formats change together, so the value, desc and other columns share one radix:
      // after -t o they are "%08lo", "%04o" and "%02o".
      value_format[4] = *radix;
      desc_format[3] = *radix;
      other_format[3] = *radix;
      break;
    default: std::fprintf(stderr, "%s: %s: invalid radix\n", program_name, radix); std::exit(1);
  }
}

// ---------------------------------------------------------------------------
// Sorting. The comparison functions get compact symbols and expand them
// through the context they are given: the handle, which table, the order
// asked for, and two scratch symbols, one for each side of a comparison.

struct sort_context {
  orx_file* file;
  bool dynamic;
  bool numeric;
  bool reverse;
  orx_symbol* x;
  orx_symbol* y;
};

struct sized_symbol {
  // Points into the caller's block of compact symbols and is no copy, so that block must neither
  // be reordered nor freed before the listing is printed.
  const void* minisym;
  orx_vma size;
};

// The one place where a compact entry is turned into a symbol. A failure ends the program, because
// a comparison function has no way to hand an error back through qsort_r. The result may be the
// scratch itself, so it is good only until that scratch is used again.
orx_symbol* expand(orx_file* file, bool dyn, const void* minisym, orx_symbol* scratch) {
  orx_symbol* sym = file->file_target->minisymbol_to_symbol(file, dyn, minisym, scratch);
  if (sym == nullptr) orx_fatal(file->filename);
  return sym;
}

// Nameless symbols come before named ones and equal each other, which gives qsort_r a consistent
// order and keeps null out of strcmp.
int compare_names(const orx_symbol* x, const orx_symbol* y) {
  if (x->name == nullptr) return y->name == nullptr ? 0 : -1;
  if (y->name == nullptr) return 1;
  return std::strcmp(x->name, y->name);
}

int non_numeric_forward(const void* px, const void* py, void* arg) {
  auto* c = static_cast<sort_context*>(arg);
  orx_symbol* x = expand(c->file, c->dynamic, px, c->x);
  orx_symbol* y = expand(c->file, c->dynamic, py, c->y);
  return compare_names(x, y);
}

int numeric_forward(const void* px, const void* py, void* arg) {
  auto* c = static_cast<sort_context*>(arg);
  orx_symbol* x = expand(c->file, c->dynamic, px, c->x);
  orx_symbol* y = expand(c->file, c->dynamic, py, c->y);
  bool xu = orx_is_und_section(x->section);
  bool yu = orx_is_und_section(y->section);
  // Undefined symbols have no address, so they form a group ahead of the defined ones, ordered by
  // name alone; --reverse-sort then moves the group to the end.
  if (xu != yu) return xu ? -1 : 1;
  if (!xu) {
    // A value is relative to its section, so the section's vma is added: value 0x10 in a section
    // at 0x1000 sorts as 0x1010.
    orx_vma xa = x->section->vma + x->value;
    orx_vma ya = y->section->vma + y->value;
    if (xa != ya) return xa < ya ? -1 : 1;
  }
  return compare_names(x, y);
}

// Name or address order, turned round by --reverse-sort.
int compare_symbols(const void* px, const void* py, void* arg) {
  auto* c = static_cast<sort_context*>(arg);
  int order = c->numeric ? numeric_forward(px, py, arg) : non_numeric_forward(px, py, arg);
  return c->reverse ? -order : order;
}

bool contains_marker(const char* name) {
  return std::strstr(name, "qel_compiled") != nullptr ||
         std::strstr(name, "kuv2_compiled") != nullptr;
}

bool is_file_symbol(const orx_symbol* sym, const char* name) {
  if (sym->flags & SYM_FILE) return true;
  // Besides flagged file symbols, a name that ends in ".o" or ".a" counts, such as "crt0.o"; the
  // length test keeps name[n - 2] inside the string.
  size_t n = std::strlen(name);
  return n >= 2 && name[n - 2] == '.' && (name[n - 1] == 'o' || name[n - 1] == 'a');
}

// Address order for working out sizes; at one address, compiler markers and
// file symbols come first, so they get size 0 when another symbol shares it.
int size_forward1(const void* px, const void* py, void* arg) {
  auto* c = static_cast<sort_context*>(arg);
  orx_symbol* x = expand(c->file, c->dynamic, px, c->x);
  orx_symbol* y = expand(c->file, c->dynamic, py, c->y);
  orx_vma xa = x->section->vma + x->value;
  orx_vma ya = y->section->vma + y->value;
  // The order ignores c->reverse and c->numeric: sizes come from the distance to the next higher
  // address, so it has to ascend whatever listing order was asked for.
  if (xa != ya) return xa < ya ? -1 : 1;
  // At an equal address the section that starts lower goes first, so a symbol at the very end of
  // one section comes before one at the start of the next and each stays beside its own section's
  // symbols.
  if (x->section->vma != y->section->vma) return x->section->vma < y->section->vma ? -1 : 1;
  const char* xn = x->name != nullptr ? x->name : "";
  const char* yn = y->name != nullptr ? y->name : "";
  bool xm = contains_marker(xn), ym = contains_marker(yn);
  if (xm != ym) return xm ? -1 : 1;
  bool xf = is_file_symbol(x, xn), yf = is_file_symbol(y, yn);
  if (xf != yf) return xf ? -1 : 1;
  return non_numeric_forward(px, py, arg);
}

// Size order, then name order; --reverse-sort turns round both.
int size_forward2(const void* px, const void* py, void* arg) {
  auto* c = static_cast<sort_context*>(arg);
  auto* x = static_cast<const sized_symbol*>(px);
  auto* y = static_cast<const sized_symbol*>(py);
  // With sizes 4 and 8 the test is true in forward order and gives -1; under --reverse-sort it is
  // false and gives 1, so the larger size is listed first.
  if (x->size != y->size) return (x->size < y->size) != c->reverse ? -1 : 1;
  int order = non_numeric_forward(x->minisym, y->minisym, arg);
  return c->reverse ? -order : order;
}

orx_vma section_size(const orx_section* sec) {
  return sec->reloc_done ? sec->final_size : sec->raw_size;
}

// Sorts the entries by address, works out each one's size from its
// neighbour, and returns the symbols of nonzero size ordered by size.
sized_symbol* sort_symbols_by_size(sort_context* context, char* minisyms, long symcount,
                                   unsigned size, long* sized_count) {
  orx_file* file = context->file;
  bool dyn = context->dynamic;
  qsort_r(minisyms, static_cast<size_t>(symcount), size, size_forward1, context);
  auto* symsizes = static_cast<sized_symbol*>(
      support::xmalloc(static_cast<size_t>(symcount) * sizeof(sized_symbol)));
  long count = 0;
  char* from = minisyms;
  char* end = minisyms + static_cast<size_t>(symcount) * size;
  orx_symbol* store_sym = context->x;
  orx_symbol* store_next = context->y;
  // Null only when there are no entries at all; the loop below then does not run, so sym is not
  // read.
  orx_symbol* sym = from < end ? expand(file, dyn, from, store_sym) : nullptr;
  for (; from < end; from += size) {
    char* next = from + size;
    orx_symbol* next_sym = next < end ? expand(file, dyn, next, store_next) : nullptr;
    orx_section* sec = sym->section;
    orx_vma sz;
    // A common symbol carries its size in value. Any other reaches to the next entry if that lies
    // in the same section, else to the section's end: in a section of size 0x30, values 0x10, 0x18
    // and 0x18 give sizes 8, 0 and 0x18, and the entry with 0 is left out.
    if (sec->flags & SEC_COMMON_STORAGE)
      sz = sym->value;
    else if (next_sym != nullptr && next_sym->section == sec)
      sz = next_sym->value - sym->value;
    else
      // A symbol placed past its section's end has no extent to show.
      sz = sym->value < section_size(sec) ? section_size(sec) - sym->value : 0;
    if (sz != 0) symsizes[count++] = {from, sz};
    // next_sym may live in store_next, so the two scratches trade places: the following expansion
    // then overwrites the symbol just finished and not the one that becomes sym.
    std::swap(store_sym, store_next);
    sym = next_sym;
  }
  // From here the listing order exists only in symsizes; the compact entries themselves stay in
  // address order. The caller frees the returned array.
  qsort_r(symsizes, static_cast<size_t>(count), sizeof(sized_symbol), size_forward2, context);
  *sized_count = count;
  return symsizes;
}

// ---------------------------------------------------------------------------
// Line numbers (-l). The caches belong to one handle at a time; closing a
// handle forgets the owner so that a later handle at the same address is
// never taken for it.

orx_file* lineno_cache_orx = nullptr;
// The full symbol table of lineno_cache_orx, from xmalloc. Forgetting the owner leaves it
// allocated; the next load frees it, as main does after the last operand.
orx_symbol** lineno_syms = nullptr;
long lineno_symcount = 0;

orx_file* lineno_cache_rel_orx = nullptr;
struct section_relocs {
  orx_section* section;
  std::vector<orx_reloc*> relocs;
};
struct reloc_cache {
  // Lets a cache that holds no sections count as read, so it is not read again for each undefined
  // symbol.
  bool filled = false;
  unsigned limit = 0;  // the sections the handle counts
  std::vector<section_relocs> sections;
} rel_cache;

void free_reloc_cache() { rel_cache = reloc_cache{}; }

// Has to follow the closing of a listed handle. Dropping the two owners is enough, since
// print_line_number reloads whatever does not belong to the file it is given.
void forget_line_caches() {
  lineno_cache_orx = nullptr;
  lineno_cache_rel_orx = nullptr;
}

void get_relocs(orx_file* file, orx_section* sec, void*) {
  // The limit is the section count taken before the walk, so the cache never holds more entries
  // than the handle announced.
  if (rel_cache.sections.size() >= rel_cache.limit) return;
  // The entry is added before the relocation test, so a section without relocations also counts
  // towards the limit and keeps an empty list.
  section_relocs& entry = rel_cache.sections.emplace_back(section_relocs{sec, {}});
  if ((sec->flags & SEC_RELOC) == 0) return;
  // Depends on lineno_syms, which print_line_number loads before it starts the walk over the
  // sections.
  orx_section_relocs read = orx_read_section_relocs(file, sec, lineno_syms);
  if (!read.ok()) orx_fatal(file->filename);
  entry.relocs = std::move(read.relocs);
}

void print_line_number(orx_file* file, orx_symbol* sym) {
  // The symbol table is loaded first because both the relocation reader and find_nearest_line take
  // it. One table serves all symbols of the file, and the owner is recorded only after the read
  // has succeeded.
  if (lineno_cache_orx != file || lineno_syms == nullptr) {
    std::free(lineno_syms);
    lineno_syms = nullptr;
    long symsize = file->file_target->get_symtab_upper_bound(file);
    if (symsize < 0) orx_fatal(file->filename);
    lineno_syms = static_cast<orx_symbol**>(support::xmalloc(static_cast<size_t>(symsize)));
    lineno_symcount = file->file_target->get_symtab(file, lineno_syms);
    if (lineno_symcount < 0) orx_fatal(file->filename);
    lineno_cache_orx = file;
  }

  const char* filename = nullptr;
  const char* functionname = nullptr;
  unsigned int lineno = 0;
  // An undefined symbol has no address of its own, so the place shown is one that uses it: the
  // first relocation against it in a code section for which find_nearest_line succeeds.
  if (orx_is_und_section(sym->section)) {
    if (lineno_cache_rel_orx != file || !rel_cache.filled) {
      free_reloc_cache();
      rel_cache.limit = file->section_count;
      rel_cache.filled = true;
      orx_map_over_sections(file, get_relocs, nullptr);
      lineno_cache_rel_orx = file;
    }
    for (const section_relocs& entry : rel_cache.sections) {
      // Line tables cover code only: in a relocatable file every section
      // starts at 0, so a place in data would land among unrelated lines.
      if ((entry.section->flags & SEC_CODE) == 0) continue;
      for (orx_reloc* r : entry.relocs) {
        if (r->symbol_ptr == nullptr || *r->symbol_ptr == nullptr) continue;
        orx_symbol* rs = *r->symbol_ptr;
        // Section, value and name are compared instead of pointers, since sym may sit in scratch
        // storage while rs is reached through the relocation. A nameless symbol matches nothing.
        if (rs->section != sym->section || rs->value != sym->value || rs->name == nullptr ||
            sym->name == nullptr || std::strcmp(rs->name, sym->name) != 0)
          continue;
        if (!file->file_target->find_nearest_line(file, entry.section, lineno_syms,
                                                  r->reloc_address, &filename, &functionname,
                                                  &lineno))
          continue;
        // A lookup that finds the place but no file name has nothing to show.
        if (filename != nullptr) std::printf("\t%s:%u", filename, lineno);
        // The first place found ends the search, so a symbol used in many places still gets at
        // most one location.
        return;
      }
    }
  } else if (sym->section->owner == file && (sym->section->flags & SEC_CODE) != 0) {
    // The symbol's value goes in as it stands, as an offset within its section. The owner test
    // above has kept out symbols whose section does not belong to this file.
    if (file->file_target->find_nearest_line(file, sym->section, lineno_syms, sym->value, &filename,
                                             &functionname, &lineno) &&
        filename != nullptr && lineno != 0)
      std::printf("\t%s:%u", filename, lineno);
  }
}

// ---------------------------------------------------------------------------
// Listing.

// One symbol line. With printed_size the value shown is that size; the
// symbol itself is left as it is, so the -l lookup still sees its address.
void print_symbol(orx_file* file, orx_symbol* sym, orx_file* archive, const orx_vma* printed_size) {
  format->print_symbol_filename(archive, file);
  if (undefined_only) {
    // With -u the name is the whole entry after the file prefix; there is no class letter and no
    // blank value column.
    if (orx_is_und_section(sym->section)) print_symname("%s", sym->name, file);
  } else {
    symbol_info info{};
    file->file_target->get_symbol_info(file, sym, &info);
    if (printed_size != nullptr) info.value = *printed_size;
    format->print_symbol_info(&info, file);
  }
  if (line_numbers) print_line_number(file, sym);
  std::putchar('\n');
}

// Keeps the wanted entries in place, in the file's order; returns their count.
long filter_symbols(orx_file* file, bool dyn, char* minisyms, long symcount, unsigned size,
                    orx_symbol* store) {
  char* to = minisyms;
  char* end = minisyms + static_cast<size_t>(symcount) * size;
  for (char* from = minisyms; from < end; from += size) {
    orx_symbol* sym = expand(file, dyn, from, store);
    bool undefined = orx_is_und_section(sym->section);
    bool keep;
    // -u takes precedence over -g here. The tests further down can only drop an entry, so -u
    // together with --defined-only lists nothing.
    if (undefined_only)
      keep = undefined;
    else if (external_only)
      keep = (sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || undefined ||
             (sym->section->flags & SEC_COMMON_STORAGE) != 0;
    else
      keep = true;
    if (keep && !print_debug_syms && (sym->flags & SYM_DEBUGGING)) keep = false;
    // Neither kind has a section extent from which a size could be worked out.
    if (keep && sort_by_size && (orx_is_abs_section(sym->section) || undefined)) keep = false;
    if (keep && defined_only && undefined) keep = false;
    if (keep) {
      // The write position never passes the read position, so packing overwrites only entries that
      // have already been examined.
      if (to != from) std::memmove(to, from, size);
      to += size;
    }
  }
  return static_cast<long>((to - minisyms) / size);
}

void display_rel_file(orx_file* file, orx_file* archive) {
  // An object without the HAS_SYMS flag is skipped without a message; with -D the flag is not
  // consulted and read_minisymbols decides.
  if (!dynamic && (file->file_flags & HAS_SYMS) == 0) return;
  void* raw = nullptr;
  unsigned size = 0;
  long symcount = file->file_target->read_minisymbols(file, dynamic, &raw, &size);
  // This ends the whole program, so the operands after this one are not listed.
  if (symcount < 0) orx_fatal(file->filename);
  auto* minisyms = static_cast<char*>(raw);
  if (symcount == 0 || size == 0) {
    std::free(minisyms);
    return;
  }
  // One scratch is enough for filtering and printing, where a single symbol is in use at a time;
  // sorting makes two of its own.
  orx_symbol* store = file->file_target->make_empty_symbol(file);
  if (store == nullptr) orx_fatal(file->filename);
  // Filtering comes before sorting, so --size-sort measures between kept symbols only: with -g,
  // globals at 0 and 0x20 and a local at 0x10 in one section, the first global gets size 0x20 and
  // not 0x10.
  symcount = filter_symbols(file, dynamic, minisyms, symcount, size, store);

  // Sizes are worked out on the sorting path, so --size-sort sorts even
  // with --no-sort.
  sized_symbol* symsizes = nullptr;
  long sized_count = 0;
  if (!no_sort || sort_by_size) {
    sort_context context{file,
                         dynamic != 0,
                         sort_numerically != 0,
                         reverse_sort != 0,
                         file->file_target->make_empty_symbol(file),
                         file->file_target->make_empty_symbol(file)};
    if (context.x == nullptr || context.y == nullptr) orx_fatal(file->filename);
    if (!sort_by_size)
      qsort_r(minisyms, static_cast<size_t>(symcount), size, compare_symbols, &context);
    else
      symsizes = sort_symbols_by_size(&context, minisyms, symcount, size, &sized_count);
  }

  if (!sort_by_size) {
    char* end = minisyms + static_cast<size_t>(symcount) * size;
    for (char* from = minisyms; from < end; from += size)
      print_symbol(file, expand(file, dynamic, from, store), archive, nullptr);
  } else {
    for (long i = 0; i < sized_count; ++i)
      print_symbol(file, expand(file, dynamic, symsizes[i].minisym, store), archive,
                   &symsizes[i].size);
  }
  std::free(symsizes);
  std::free(minisyms);
}

void print_symdef_entry(orx_file* file) {
  carsym* thesym = nullptr;
  bool everprinted = false;
  // -1 both starts the walk and marks its end; each later call goes on from the index before it.
  for (long idx = orx_get_next_mapent(file, -1, &thesym); idx != -1;
       idx = orx_get_next_mapent(file, idx, &thesym)) {
    // The heading waits for the first entry, so an archive without an index prints none.
    if (!everprinted) {
      std::puts("\nArchive index:");
      everprinted = true;
    }
    orx_file* elt = file->file_target->get_elt_at_index(file, idx);
    if (elt == nullptr) {
      // The index of a damaged member ends the index; the walk over the
      // members lists the complete ones and then reports it.
      if (orx_archive_damaged_member(file) != nullptr) break;
      orx_fatal("orx_get_elt_at_index");
    }
    if (thesym->name != nullptr) {
      print_symname("%s", thesym->name, file);
      std::printf(" in %s\n", elt->filename);
    }
  }
}

void report_unrecognised(const char* name, const char** matching) {
  orx_nonfatal(name);
  // The error code is read again after the report, so nothing in between may change it. In the
  // ambiguous case the candidate list is freed here, and callers must not use it afterwards.
  if (orx_get_error() == orx_error_file_ambiguously_recognized) {
    list_matching_formats(matching);
    std::free(matching);
  }
}

// False when the walk over the members stopped at a damaged one.
bool display_archive(orx_file* file) {
  format->print_archive_filename(file->filename);
  if (print_armap) print_symdef_entry(file);
  orx_file* last_arfile = nullptr;
  bool complete = true;
  for (;;) {
    // The next member is found from the previous one, so last_arfile has to stay open until this
    // call has returned; null asks for the first member.
    orx_file* arfile = orx_openr_next_archived_file(file, last_arfile);
    if (arfile == nullptr) {
      // Running out of members also arrives as a null handle, and only the error code tells this
      // normal end from a failure.
      if (orx_get_error() != orx_error_no_more_archived_files) {
        report_archive_walk(file);
        complete = false;
      }
      break;
    }
    const char** matching = nullptr;
    if (orx_check_format_matches(arfile, orx_object, &matching)) {
      format->print_archive_member(file->filename, arfile->filename);
      display_rel_file(arfile, file);
    } else {
      // A member that is not an object is reported but leaves complete as it is, so it does not
      // count towards the exit status.
      report_unrecognised(arfile->filename, matching);
    }
    if (last_arfile != nullptr) {
      orx_close(last_arfile);
      forget_line_caches();
    }
    last_arfile = arfile;
  }
  if (last_arfile != nullptr) {
    orx_close(last_arfile);
    forget_line_caches();
  }
  return complete;
}

// Lists one operand; false when it could not be opened, is neither an
// archive nor an object, or is an archive with a damaged member.
bool display_file(const char* filename) {
  orx_file* file = orx_openr(filename, target);
  if (file == nullptr) {
    orx_nonfatal(filename);
    return false;
  }
  bool listed = true;
  const char** matching = nullptr;
  if (orx_check_format(file, orx_archive)) {
    listed = display_archive(file);
  } else if (orx_check_format_matches(file, orx_object, &matching)) {
    format->print_object_filename(filename);
    display_rel_file(file, nullptr);
  } else {
    report_unrecognised(filename, matching);
    listed = false;
  }
  // A failed close ends the program, even when the listing itself was complete.
  if (!orx_close(file)) orx_fatal(filename);
  forget_line_caches();
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  // The name has to be in place before the library is set up, because a failure in
  // set_default_orx_target is already reported with it.
  program_name = argv[0];
  support::xmalloc_set_program_name(program_name);
  orx_init();
  set_default_orx_target();

  int c;
  while ((c = support::getopt_long(argc, argv, "aABCDef:glnopPrst:uvV", long_options, nullptr)) !=
         -1) {
    switch (c) {
      case 'a': print_debug_syms = 1; break;
      case 'A':
      case 'o': filename_per_symbol = 1; break;
      case 'B': format = &formats[FORMAT_BSD]; break;
      case 'C': do_demangle = 1; break;
      case 'D': dynamic = 1; break;
      case 'e': break;  // accepted for compatibility, no effect
      case 'f': set_output_format(support::optarg); break;
      case 'g': external_only = 1; break;
      case 'h': usage(stdout, 0);  // only --help: 'h' is not a short option
      case 'l': line_numbers = 1; break;
      case 'n':
      case 'v': sort_numerically = 1; break;
      case 'p': no_sort = 1; break;
      case 'P': set_output_format("posix"); break;
      case 'r': reverse_sort = 1; break;
      case 's': print_armap = 1; break;
      case 't': set_print_radix(support::optarg); break;
      case 'u': undefined_only = 1; break;
      case 'V': show_version = 1; break;
      case OPTION_TARGET: target = support::optarg; break;
      case 0: break;  // a long option that set its flag
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("tulk");

  // Without operands a.out is listed, and its result alone gives the exit status.
  if (support::optind == argc) return display_file("a.out") ? 0 : 1;

  // Several operands need headings to tell them apart; in the bsd and posix layouts a single
  // object is listed without one.
  if (argc - support::optind > 1) filename_per_file = 1;
  long failed = 0;
  while (support::optind < argc)
    if (!display_file(argv[support::optind++])) ++failed;

  if (show_stats) std::fprintf(stderr, "%s: data size %ld\n", program_name, program_data_size());

  std::free(lineno_syms);
  free_reloc_cache();
  // An exit status is one byte: 256 failures must not read as success.
  return failed > 255 ? 255 : static_cast<int>(failed);
}
