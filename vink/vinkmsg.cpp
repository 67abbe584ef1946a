// The message formatter. %F ends the program only after the whole format has
// been written, so a fatal message is never cut short; %X only marks the link
// as failed, which the driver acts on at the end.
#include "vink/vinkmsg.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alloc.h"
#include "support/demangle.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"

namespace vink {

const char* const* vink_emulation_names = nullptr;

namespace {

// The "In function" header last printed by %C; the formatter owns the copies.
struct msg_state {
  std::string last_file_name;
  std::string last_source;
  std::string last_function;
  bool context_remembered = false;
};
msg_state context;

void forget_context() {
  context.context_remembered = false;
  context.last_file_name.clear();
  context.last_source.clear();
  context.last_function.clear();
}

void print_file_name(FILE* fp, orx_file* file) {
  if (file == nullptr) {
    fputs("*unknown*", fp);
  } else if (file->archive != nullptr) {
    fprintf(fp, "%s(%s)", file->archive->filename, file->filename);
  } else {
    fputs(file->filename, fp);
  }
}

// vfinfo on an argument pack of its own, for the sub-formats a letter prints.
void sub_info(FILE* fp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfinfo(fp, fmt, ap);
  va_end(ap);
}

// The name shown for a symbol, past the target's leading character and any
// dots: the demangler's new string, or null when the name is shown as it is.
char* demangled_or_null(const char*& name) {
  const char* p = name;
  if (output_orx != nullptr && *p != '\0' && output_orx->file_target != nullptr &&
      output_orx->file_target->symbol_leading_char != '\0' &&
      *p == output_orx->file_target->symbol_leading_char)
    ++p;
  while (*p == '.') ++p;
  name = p;
  return support::cplus_demangle(p, support::DEMANGLE_PARAMS | support::DEMANGLE_ANSI);
}

// What %T shows for a name: "no symbol" for none. A demangled name is a new
// string, left in owned for the caller to free.
const char* shown_name(const char* name, char*& owned) {
  owned = nullptr;
  if (name == nullptr) return "no symbol";
  owned = demangled_or_null(name);
  return owned != nullptr ? owned : name;
}

void print_demangled(FILE* fp, const char* name) {
  char* owned;
  fputs(shown_name(name, owned), fp);
  free(owned);
}

// The symbol table of a file for line lookups, kept in its input statement.
orx_symbol** symbols_for(orx_file* file) {
  auto* entry = static_cast<lang_input_statement*>(file->user_data);
  if (entry != nullptr && entry->asymbols != nullptr) return entry->asymbols;
  const orx_target* t = file->file_target;
  long size = t->get_symtab_upper_bound(file);
  if (size < 0) sub_info(stderr, "%B%F: could not read symbols\n", file);
  auto** symbols = static_cast<orx_symbol**>(support::xmalloc(size > 0 ? size : 1));
  long count = t->get_symtab(file, symbols);
  if (count < 0) sub_info(stderr, "%B%F: could not read symbols\n", file);
  if (entry != nullptr) {
    entry->asymbols = symbols;
    entry->symbol_count = static_cast<unsigned int>(count);
  }
  return symbols;
}

void print_position(FILE* fp, char letter, orx_file* file, orx_section* section, orx_vma offset) {
  orx_symbol** symbols = symbols_for(file);
  const char* filename = nullptr;
  const char* function = nullptr;
  unsigned int line = 0;
  bool found = file->file_target->find_nearest_line(file, section, symbols, offset, &filename,
                                                    &function, &line);
  auto* entry = static_cast<lang_input_statement*>(file->user_data);
  if (entry == nullptr || entry->asymbols != symbols) free(symbols);
  const char* secname = section != nullptr ? section->name : "*unknown*";
  if (!found) {
    sub_info(fp, "%B(%s+0x%v)", file, secname, offset);
    forget_context();
    return;
  }
  if (letter == 'G' && function != nullptr) {
    sub_info(fp, "%B:", file);
    if (filename != nullptr && strcmp(filename, file->filename) != 0) fprintf(fp, "%s:", filename);
    print_demangled(fp, function);
    forget_context();
    return;
  }
  if (letter == 'C' && function != nullptr) {
    if (filename == nullptr) filename = file->filename;
    if (!context.context_remembered || context.last_file_name != file->filename ||
        context.last_source != filename || context.last_function != function) {
      sub_info(fp, "%B: In function `%T':\n", file, function);
      context.context_remembered = true;
      context.last_file_name = file->filename;
      context.last_source = filename;
      context.last_function = function;
    }
    if (line != 0)
      fprintf(fp, "%s:%u", filename, line);
    else
      sub_info(fp, "%s(%s+0x%v)", filename, secname, offset);
    return;
  }
  if (filename == nullptr || strcmp(filename, file->filename) == 0) {
    sub_info(fp, "%B(%s+0x%v)", file, secname, offset);
    if (line != 0) fprintf(fp, ":%u", line);
  } else if (line != 0) {
    sub_info(fp, "%B:%s:%u", file, filename, line);
  } else {
    sub_info(fp, "%B(%s+0x%v):%s", file, secname, offset, filename);
  }
  forget_context();
}

// The hexadecimal digits of a number, at least width of them with leading
// zeros, at the end of digits; returns how many there are.
constexpr unsigned kHexDigits = 2 * sizeof(unsigned long);
// The least digits %V prints.
constexpr unsigned kVmaDigits = 8;
unsigned hex_digits(unsigned long value, unsigned width, char (&digits)[kHexDigits]) {
  unsigned n = 0;
  do {
    digits[kHexDigits - ++n] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  while (n < width && n < kHexDigits) digits[kHexDigits - ++n] = '0';
  return n;
}

// A number in hexadecimal, written whole, since a map prints one or two per line.
void put_hex(FILE* fp, unsigned long value, unsigned width) {
  char digits[kHexDigits];
  const unsigned n = hex_digits(value, width, digits);
  fwrite(digits + kHexDigits - n, 1, n, fp);
}

}  // namespace

void vfinfo(FILE* fp, const char* fmt, va_list arg) {
  bool fatal = false;
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') {
      // The text up to the next directive, in one write.
      const char* end = p;
      while (*end != '\0' && *end != '%') ++end;
      fwrite(p, 1, static_cast<size_t>(end - p), fp);
      p = end - 1;
      continue;
    }
    ++p;
    if (*p == '\0') {
      putc('%', fp);
      break;
    }
    switch (*p) {
      case '%': putc('%', fp); break;
      case 'P': fputs(program_name, fp); break;
      case 'E': fputs(orx_errmsg(orx_get_error()), fp); break;
      case 'F': fatal = true; break;
      case 'X': config.output_ok = 0; break;
      case 'B': print_file_name(fp, va_arg(arg, orx_file*)); break;
      case 'I': {
        auto* i = va_arg(arg, lang_input_statement*);
        if (i->the_file != nullptr && i->the_file->archive != nullptr)
          fprintf(fp, "(%s)", i->the_file->archive->filename);
        fputs(i->local_sym_name, fp);
        if ((i->the_file == nullptr || i->the_file->archive == nullptr) &&
            strcmp(i->local_sym_name, i->filename) != 0)
          fprintf(fp, " (%s)", i->filename);
        break;
      }
      case 'R': {
        auto* r = va_arg(arg, orx_reloc*);
        const char* sym = r->symbol_ptr != nullptr && *r->symbol_ptr != nullptr
                              ? (*r->symbol_ptr)->name
                              : "*unknown*";
        sub_info(fp, "%s+0x%v (type %s)", sym, r->addend,
                 r->howto != nullptr ? r->howto->name : "*unknown*");
        break;
      }
      case 'S':
        if (parsing_defsym)
          fprintf(fp, "--defsym %s", lex_string != nullptr ? lex_string : "");
        else if (vinkfile_input_filename != nullptr)
          fprintf(fp, "%s:%u", vinkfile_input_filename, lineno);
        else
          fprintf(fp, "built in linker script:%u", lineno);
        break;
      case 'T': print_demangled(fp, va_arg(arg, const char*)); break;
      case 'V': put_hex(fp, static_cast<unsigned long>(va_arg(arg, orx_vma)), kVmaDigits); break;
      case 'v': put_hex(fp, static_cast<unsigned long>(va_arg(arg, orx_vma)), 1); break;
      case 'W': {
        // Padded with spaces in front of the "0x" to eight digits.
        char digits[kHexDigits];
        const unsigned n = hex_digits(static_cast<unsigned long>(va_arg(arg, orx_vma)), 1, digits);
        for (unsigned k = n; k < 8; ++k) putc(' ', fp);
        fputs("0x", fp);
        fwrite(digits + kHexDigits - n, 1, n, fp);
        break;
      }
      case 'd': fprintf(fp, "%d", va_arg(arg, int)); break;
      case 'u': fprintf(fp, "%u", va_arg(arg, unsigned int)); break;
      case 's': {
        const char* text = va_arg(arg, const char*);
        fputs(text != nullptr ? text : "(null)", fp);
        break;
      }
      case 'C':
      case 'D':
      case 'G': {
        auto* file = va_arg(arg, orx_file*);
        auto* section = va_arg(arg, orx_section*);
        auto offset = va_arg(arg, orx_vma);
        print_position(fp, *p, file, section, offset);
        break;
      }
      default:
        putc('%', fp);
        putc(*p, fp);
        break;
    }
  }
  if (fatal) {
    fflush(fp);
    support::xexit(1);
  }
}

void einfo(const char* fmt, ...) {
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  vfinfo(stderr, fmt, ap);
  va_end(ap);
}

void info_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfinfo(stdout, fmt, ap);
  va_end(ap);
}

void minfo(const char* fmt, ...) {
  if (config.map_file == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  vfinfo(config.map_file, fmt, ap);
  va_end(ap);
}

void lfinfo(FILE* file, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfinfo(file, fmt, ap);
  va_end(ap);
}

void info_assert(const char* file, unsigned int line) {
  einfo("%F%P: internal error %s %d\n", file, static_cast<int>(line));
  support::xexit(1);  // not reached: %F ends the program
}

void print_space() {
  if (config.map_file != nullptr) putc(' ', config.map_file);
}

void print_spaces(size_t n) {
  static constexpr char blanks[] = "                                ";
  if (config.map_file == nullptr) return;
  while (n > 0) {
    const size_t run = n < sizeof blanks - 1 ? n : sizeof blanks - 1;
    fwrite(blanks, 1, run, config.map_file);
    n -= run;
  }
}

void print_nl() {
  if (config.map_file != nullptr) putc('\n', config.map_file);
}

char* buystring(const char* text) { return support::xstrdup(text); }

char* demangle(const char* name) {
  char* res = demangled_or_null(name);
  return res != nullptr ? res : support::xstrdup(name);
}

void append_vma(std::string& line, orx_vma value) {
  char digits[kHexDigits];
  const unsigned n = hex_digits(static_cast<unsigned long>(value), kVmaDigits, digits);
  line.append(digits + kHexDigits - n, n);
}

void append_demangled(std::string& line, const char* name) {
  char* owned;
  line += shown_name(name, owned);
  free(owned);
}

void vinkversion(bool noisy) {
  fprintf(stdout, "Qel vink version %s (with ORX %s)\n", vink_version_string, vink_version_string);
  if (noisy) {
    fputs("  Supported emulations:\n", stdout);
    if (vink_emulation_names != nullptr)
      for (const char* const* e = vink_emulation_names; *e != nullptr; ++e)
        fprintf(stdout, "   %s\n", *e);
  }
}

void vinkmsg_reset() { context = msg_state{}; }

}  // namespace vink
