// Symbols: the output symbol table, the one-letter symbol classes of the lister,
// the dumper's value-and-flags column, compact symbol tables and stabs type names.
#include "orx/symbols.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "orx/orx.h"

// These functions do the symbol work that needs no format-specific code, and go through the
// handle's file_target for the rest. The output table is kept by pointer, not copied, so the
// caller's array must stay valid while the handle uses it. Class letters come from
// orx_decode_symclass, which looks at section kind and flags before falling back on the section's
// name; orx_symbol_info builds on it. The two minisymbol functions are a pair: the second decodes
// elements of the array the first returns.
bool orx_set_symtab(orx_file* file, orx_symbol** location, unsigned int count) {
  if (file->format != orx_object ||
      (file->direction != orx_direction_none && file->direction != orx_direction_write)) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  file->out_symbols = location;
  file->symbol_count = count;
  return true;
}

bool orx_is_local_label(orx_file* file, const orx_symbol* sym) {
  // A global or weak symbol is never local, however its name looks, so the target's naming rule is
  // asked only about the others.
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0) return false;
  if (sym->name == nullptr) return false;
  return file->file_target->is_local_label_name(file, sym->name);
}

namespace {

struct section_to_type {
  const char* section;
  char type;
};

// Looked up by prefix, first row wins: ".sdata2" is 'g' and ".text.startup" is 't'.
// clang-format off
constexpr section_to_type stt[] = {
    {"*DEBUG*", 'N'}, {".bss", 'b'},    {"zerovars", 'b'}, {".data", 'd'},
    {"vars", 'd'},    {".rdata", 'r'},  {".rodata", 'r'},  {".sbss", 's'},
    {".scommon", 'c'}, {".sdata", 'g'}, {".text", 't'},    {"code", 't'},
};
// clang-format on

char coff_section_type(const char* name) {
  for (const section_to_type& row : stt)
    if (std::strncmp(name, row.section, std::strlen(row.section)) == 0) return row.type;
  return '?';
}

}  // namespace

// The order of the tests decides the letter: a weak symbol in the undefined section gives 'U', not
// 'W'. The section must not be null here, unlike in orx_print_symbol_vandf.
int orx_decode_symclass(const orx_symbol* sym) {
  const orx_section* sec = sym->section;
  if (sec->flags & SEC_COMMON_STORAGE) return 'C';
  if (orx_is_und_section(sec)) return 'U';
  if (orx_is_ind_section(sec)) return 'I';
  if (sym->flags & SYM_WEAK) return 'W';
  if ((sym->flags & (SYM_LOCAL | SYM_GLOBAL)) == 0) return '?';
  if (orx_is_abs_section(sec)) return (sym->flags & SYM_GLOBAL) ? 'A' : 'a';
  char c = coff_section_type(sec->name);
  // A global symbol in ".text" turns 't' into 'T'; '?' has no upper case and stays as it is.
  if ((sym->flags & SYM_GLOBAL) && c != 'N')
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return c;
}

void orx_symbol_info(orx_symbol* sym, symbol_info* ret) {
  ret->type = static_cast<char>(orx_decode_symclass(sym));
  // Needs the type set just above. A symbol with value 0x20 in a section at 0x1000 reports 0x1020.
  // The stab fields of ret are left untouched.
  ret->value = ret->type == 'U' ? 0 : sym->section->vma + sym->value;
  ret->name = sym->name;
}

void orx_symbol_info(orx_file*, orx_symbol* sym, symbol_info* ret) { orx_symbol_info(sym, ret); }

// Each flag has a fixed column, blank when unset, so a global function at 0x1020 prints "00001020
// g     F".
void orx_print_symbol_vandf(FILE* file, const orx_symbol* sym) {
  orx_vma value = sym->value;
  if (sym->section != nullptr) value += sym->section->vma;
  std::fprintf(file, "%08lx", static_cast<unsigned long>(value));
  uint32_t f = sym->flags;
  char scope = ' ';
  if ((f & SYM_LOCAL) && (f & SYM_GLOBAL))
    scope = '!';
  else if (f & SYM_LOCAL)
    scope = 'l';
  else if (f & SYM_GLOBAL)
    scope = 'g';
  // One column serves two flags: debugging hides dynamic. In the next, function wins over file,
  // and file over object.
  char debug = (f & SYM_DEBUGGING) ? 'd' : (f & SYM_DYNAMIC) ? 'D' : ' ';
  char kind = (f & SYM_FUNCTION) ? 'F' : (f & SYM_FILE) ? 'f' : (f & SYM_OBJECT) ? 'O' : ' ';
  std::fprintf(file, " %c%c%c%c%c%c%c", scope, (f & SYM_WEAK) ? 'w' : ' ',
               (f & SYM_CONSTRUCTOR) ? 'C' : ' ', (f & SYM_WARNING) ? 'W' : ' ',
               (f & SYM_INDIRECT) ? 'I' : ' ', debug, kind);
}

// On success the caller owns the allocated array and steps through it by *sizep. On failure the
// result is -1 and neither output is written.
long _orx_generic_read_minisymbols(orx_file* file, bool dynamic, void** minisymsp,
                                   unsigned int* sizep) {
  long storage = dynamic ? file->file_target->get_dynamic_symtab_upper_bound(file)
                         : file->file_target->get_symtab_upper_bound(file);
  if (storage < 0) return -1;
  auto* syms = static_cast<orx_symbol**>(orx_malloc(static_cast<size_t>(storage)));
  // A null pointer for zero bytes is not a failure.
  if (syms == nullptr && storage != 0) return -1;
  long count = dynamic ? file->file_target->canonicalize_dynamic_symtab(file, syms)
                       : file->file_target->get_symtab(file, syms);
  if (count < 0) {
    std::free(syms);
    return -1;
  }
  *minisymsp = syms;
  *sizep = sizeof(orx_symbol*);
  return count;
}

// minisym points at an array element, itself a symbol pointer, so one dereference suffices and the
// scratch symbol goes unused.
orx_symbol* _orx_generic_minisymbol_to_symbol(orx_file*, bool, const void* minisym, orx_symbol*) {
  return *static_cast<orx_symbol* const*>(minisym);
}

namespace {

struct stab_name {
  uint8_t code;
  const char* name;
};

// clang-format off
constexpr stab_name stab_names[] = {
    {0x0a, "INDR"},   {0x14, "SETA"},   {0x16, "SETT"},   {0x18, "SETD"},  {0x1a, "SETB"},
    {0x1c, "SETV"},   {0x1e, "WARNING"}, {0x20, "GSYM"},  {0x22, "FNAME"}, {0x24, "FUN"},
    {0x26, "STSYM"},  {0x28, "LCSYM"},  {0x2a, "MAIN"},   {0x2c, "ROSYM"}, {0x30, "PC"},
    {0x32, "NSYMS"},  {0x34, "NOMAP"},  {0x38, "OBJ"},    {0x3c, "OPT"},   {0x40, "RSYM"},
    {0x42, "M2C"},    {0x44, "SLINE"},  {0x46, "DSLINE"}, {0x48, "BSLINE"}, {0x4a, "DEFD"},
    {0x4c, "FLINE"},  {0x50, "EHDECL"}, {0x54, "CATCH"},  {0x60, "SSYM"},  {0x62, "ENDM"},
    {0x64, "SO"},     {0x80, "LSYM"},   {0x82, "BINCL"},  {0x84, "SOL"},   {0xa0, "PSYM"},
    {0xa2, "EINCL"},  {0xa4, "ENTRY"},  {0xc0, "LBRAC"},  {0xc2, "EXCL"},  {0xc4, "SCOPE"},
    {0xe0, "RBRAC"},  {0xe2, "BCOMM"},  {0xe4, "ECOMM"},  {0xe8, "ECOML"}, {0xea, "WITH"},
    {0xf0, "NBTEXT"}, {0xf2, "NBDATA"}, {0xf4, "NBBSS"},  {0xf6, "NBSTS"}, {0xf8, "NBLCS"},
    {0xfe, "LENG"},
};
// clang-format on

}  // namespace

// Matches the whole code: 0x24 gives "FUN", while an unlisted 0x25 gives null, which callers must
// handle.
const char* orx_get_stab_name(int code) {
  for (const stab_name& row : stab_names)
    if (row.code == code) return row.name;
  return nullptr;
}
