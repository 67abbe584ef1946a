// The ELF object back end of the assembler.
//
// ELF describes a section by a type (progbits, nobits, note, ...) and three
// attribute bits (write, alloc, execute); the library describes it by its
// own flags. .section takes the ELF form from the source and turns it into
// library flags here: a section is read-only unless writable, loaded when
// allocated and not nobits, code when executable. The well-known sections
// carry their ELF form with them, so ".section .data" alone is writable data.
//
// Two symbol attributes have no place in the library's generic symbol and
// go straight into the ELF form of the library symbol (elf_symbol): the
// size (.size), and for a common symbol its alignment, which the ELF symbol
// keeps in its value field.
#include "vok/config/obj-elf.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"
#include "support/alloc.h"
#include "support/obstack.h"
#include "vok/as.h"
#include "vok/config/tc-ppc.h"
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/section-include-directives.h"
#include "vok/stabs.h"
#include "vok/write.h"

namespace {

// The PowerPC embedded ABI's ordered section type.
constexpr uint32_t SHT_ORDERED = 0x7fffffff;

// A well-known section's ELF form. obj_elf_section takes the type from here when the source gives
// none, and adds the attributes to those written. A plain ".section .data" starts with type 0 and
// no attributes, and leaves with SHT_PROGBITS and SHF_WRITE | SHF_ALLOC.
struct special_section {
  const char* name;
  uint32_t type;
  uint32_t attributes;
};

// clang-format off
constexpr special_section special_sections[] = {
    {".bss",            SHT_NOBITS,   SHF_WRITE | SHF_ALLOC},
    {".comment",        SHT_PROGBITS, 0},
    {".data",           SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".data1",          SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".debug",          SHT_PROGBITS, 0},
    {".fini",           SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".init",           SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".line",           SHT_PROGBITS, 0},
    {".note",           SHT_NOTE,     0},
    {".rodata",         SHT_PROGBITS, SHF_ALLOC},
    {".rodata1",        SHT_PROGBITS, SHF_ALLOC},
    {".text",           SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".tags",           SHT_ORDERED,  SHF_ALLOC},
    {".sdata",          SHT_PROGBITS, SHF_WRITE | SHF_ALLOC},
    {".sbss",           SHT_NOBITS,   SHF_WRITE | SHF_ALLOC},
    {".sdata2",         SHT_PROGBITS, SHF_ALLOC},
    {".sbss2",          SHT_PROGBITS, SHF_ALLOC},
    {".PPC.EMB.sdata0", SHT_PROGBITS, SHF_ALLOC},
    {".PPC.EMB.sbss0",  SHT_PROGBITS, SHF_ALLOC},
};
// clang-format on

// The ELF directives' memory between lines.
struct obj_elf_state {
  // The section and subsection .previous returns to.
  orx_section* previous_section = nullptr;
  // Has a meaning only while previous_section is not null.
  int previous_subsection = 0;
  // Null until the first .ident makes the section; kept afterwards so that its flags and leading
  // zero byte are set up once.
  orx_section* comment_section = nullptr;
};
obj_elf_state elf;

// Has to run before the section changes, because it saves whatever is current at the time of the
// call.
void remember_previous() {
  elf.previous_section = now_seg;
  elf.previous_subsection = now_subseg;
}

void skip_whitespace() {
  // Skips one space at most, and no tab.
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

char* save_in_notes(const char* text, size_t length) {
  // obstack_copy0 adds the closing zero byte, so text itself need not have one; the copy stays
  // valid after the input line is gone.
  return static_cast<char*>(support::obstack_copy0(&notes, text, length));
}

// Leaves the pointer on the terminator; drop_statement is the one that steps over it.
void to_end_of_statement() {
  while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
}

// Drops the rest of a statement whose fault was already reported, without a
// second message about the text dropped (a warning alone must not become an
// error).
void drop_statement() {
  to_end_of_statement();
  // A zero byte marks the end of the input buffer and must not be passed.
  if (*input_line_pointer != '\0') ++input_line_pointer;
}

// The name at the input pointer, ended with a zero byte that *end and *saved
// let the caller take back; null (and an error) when there is none.
char* read_symbol_name(char** end, char* saved) {
  // get_symbol_end writes a zero byte over the character after the name. Callers put *saved back
  // through *end before parsing on, since that character may be the comma or the end of the
  // statement.
  char* name = input_line_pointer;
  *saved = get_symbol_end();
  *end = input_line_pointer;
  // With no name at the pointer, the zero byte landed on the first character itself. It is put
  // back first, or drop_statement would take it for the end of the buffer.
  if (*name == '\0') {
    **end = *saved;
    yop_bad("expected symbol name");
    drop_statement();
    return nullptr;
  }
  return name;
}

elf_symbol* elf_part(yop_symbol* symbol) {
  // The symbol must have an ELF library symbol behind it; anything else stops at the check, so
  // callers use the result without testing it.
  elf_symbol* e = elf_symbol_of(symbol->orx_sym);
  yop_check(e != nullptr);
  return e;
}

// The flags of a new section from its ELF type and attributes. The flags
// written in the source decide: progbits adds nothing, so an empty flag
// string, or "MS" for debugging strings, is a section that is neither
// allocated nor loaded. Only nobits, which has no file bytes to describe
// otherwise, makes a section allocated.
orx_flags section_flags_from(uint32_t type, uint32_t attributes) {
  // Progbits with SHF_ALLOC | SHF_EXECINSTR gives SEC_RELOC, SEC_READONLY, SEC_ALLOC, SEC_LOAD and
  // SEC_CODE; nobits with SHF_WRITE | SHF_ALLOC gives just SEC_RELOC and SEC_ALLOC.
  orx_flags flags = SEC_RELOC;
  if ((attributes & SHF_WRITE) == 0) flags |= SEC_READONLY;
  if ((attributes & SHF_ALLOC) != 0 || type == SHT_NOBITS) flags |= SEC_ALLOC;
  if ((attributes & SHF_ALLOC) != 0 && type != SHT_NOBITS) flags |= SEC_LOAD;
  if ((attributes & SHF_EXECINSTR) != 0) flags |= SEC_CODE;
  // The processor part comes last, so it works on the finished generic flags and can still see the
  // raw ELF type and attributes.
  return ppc_section_flags(flags, attributes, type);
}

// The flag string of .section: false when the directive is dropped.
// The letters M (merge) and S (strings) change nothing in this format; a
// string with them may be followed by an entity size, after the type.
bool read_flag_string(uint32_t* attributes, bool* merge_letters) {
  // Steps over the opening quote, which the caller has already seen. The letters are then gathered
  // by OR, so "aw" and "wa" both give SHF_ALLOC | SHF_WRITE.
  ++input_line_pointer;
  while (*input_line_pointer != '"' && !is_end_of_statement_char(*input_line_pointer)) {
    switch (*input_line_pointer) {
      case 'a': *attributes |= SHF_ALLOC; break;
      case 'w': *attributes |= SHF_WRITE; break;
      case 'x': *attributes |= SHF_EXECINSTR; break;
      case 'M':
      case 'S': *merge_letters = true; break;
      default: {
        // A flag this format cannot honour would leave a broken section.
        const char* message = "Bad .section directive: want a,w,x,e in string";
        // The processor part may know further letters. Zero means that it does not, and the
        // message, which it can replace through the pointer, is then reported.
        const orx_flags extra = ppc_section_letter(*input_line_pointer, &message);
        if (extra == 0) {
          yop_bad("%s", message);
          drop_statement();
          return false;
        }
        *attributes |= extra;
      }
    }
    ++input_line_pointer;
  }
  // The loop also stops at the end of the statement, so there may be no closing quote to step
  // over.
  if (*input_line_pointer == '"') ++input_line_pointer;
  return true;
}

// "#write", "#alloc", ... separated by commas: false when the directive is
// dropped.
bool read_attribute_words(uint32_t* attributes) {
  // Each turn takes one word and goes on only after a comma: "#alloc,#write" takes two turns and
  // leaves both bits set.
  for (;;) {
    skip_whitespace();
    if (*input_line_pointer != '#') {
      yop_warn("Bad .section directive - character following name is not '#'");
      drop_statement();
      return false;
    }
    ++input_line_pointer;
    // Words are matched by their leading letters. Text left behind a known word is not looked at
    // here; it stays in the input for the caller's check of the rest of the line.
    if (std::strncmp(input_line_pointer, "write", 5) == 0) {
      *attributes |= SHF_WRITE;
      input_line_pointer += 5;
    } else if (std::strncmp(input_line_pointer, "alloc", 5) == 0) {
      *attributes |= SHF_ALLOC;
      input_line_pointer += 5;
    } else if (std::strncmp(input_line_pointer, "execinstr", 9) == 0) {
      *attributes |= SHF_EXECINSTR;
      input_line_pointer += 9;
    } else {
      // Gets the address of the input pointer so that it can step over a word it knows; zero
      // stands for an unknown one.
      const orx_flags extra = ppc_section_word(&input_line_pointer);
      if (extra == 0) {
        yop_warn("Unrecognized section attribute");
        drop_statement();
        return false;
      }
      *attributes |= extra;
    }
    skip_whitespace();
    if (*input_line_pointer != ',') return true;
    ++input_line_pointer;
  }
}

// One name of a .local or .weak list at a time.
template <typename Apply>
void for_each_listed_symbol(Apply apply) {
  for (;;) {
    char* end;
    char saved;
    char* name = read_symbol_name(&end, &saved);
    // The fault was reported and the statement dropped, so the check of the rest of the line must
    // not run on what follows.
    if (name == nullptr) return;
    yop_symbol* symbol = symbol_find_or_make(name);
    *end = saved;
    // Runs after the saved character is back, so the input line is whole again while the symbol is
    // changed.
    apply(symbol);
    skip_whitespace();
    if (*input_line_pointer != ',') break;
    ++input_line_pointer;
    skip_whitespace();
    // A comma right before the newline ends the list without an error.
    if (*input_line_pointer == '\n') break;
  }
  demand_empty_rest_of_line();
}

// Completes the header entry that obj_elf_init_stab_section left zeroed, for a .stab section;
// other sections pass through unchanged.
void adjust_stab_sections(orx_file* file, orx_section* section, void*) {
  if (std::strncmp(section->name, ".stab", 5) != 0) return;
  const size_t length = std::strlen(section->name);
  // The string tables share the prefix (".stabstr" belongs to ".stab") but have no header entry.
  if (length >= 3 && std::strcmp(section->name + length - 3, "str") == 0) return;
  yop_segment_info* info = seg_info(section);
  if (info == nullptr || info->stab_header == nullptr) {
    // A section the source named like a stab section without the stabs
    // directives ever starting it has no header entry to fill.
    yop_bad("stab section %s was not set up by the stabs directives", section->name);
    return;
  }
  // Entries are 12 bytes long and the header is not counted: 48 bytes make 48 / 12 - 1 = 3
  // entries.
  const uint32_t entries = section->raw_size / 12 - 1;
  const std::string strings_name = std::string(section->name) + "str";
  const orx_section* strings = orx_get_section_by_name(file, strings_name.c_str());
  const uint32_t strings_size = strings != nullptr ? strings->raw_size : 0;
  auto* header = reinterpret_cast<uint8_t*>(info->stab_header);
  // The entry count goes at offset 6, cut to the 16 bits of its field, and the size of the string
  // table at offset 8, both in the target's byte order for headers.
  file->file_target->h_putx16(entries & 0xffff, header + 6);
  file->file_target->h_putx32(strings_size, header + 8);
}

}  // namespace

// The ELF back end's directives, entered after the PowerPC ones.
// clang-format off
const yop_pseudo_op elf_pseudo_table[] = {
    {"comm",       obj_elf_common,     0},
    {"ident",      obj_elf_ident,      0},
    {"local",      obj_elf_local,      0},
    {"previous",   obj_elf_previous,   0},
    {"section",    obj_elf_section,    0},
    {"section.s",  obj_elf_section,    0},
    {"sect",       obj_elf_section,    0},
    {"sect.s",     obj_elf_section,    0},
    {"size",       obj_elf_size,       0},
    {"type",       obj_elf_type,       0},
    {"version",    obj_elf_version,    0},
    {"weak",       obj_elf_weak,       0},
    {"line",       obj_elf_line,       0},
    {"symver",     obj_elf_symver,     0},
    {"subsection", obj_elf_subsection, 0},
    {"2byte",      cons,               2},
    {"4byte",      cons,               4},
    {"8byte",      cons,               8},
    {"data",       obj_elf_data,       0},
    {"text",       obj_elf_text,       0},
    {nullptr,      nullptr,            0},
};
// clang-format on

void elf_begin() {
  elf_copy_symbol_attributes_hook = elf_copy_symbol_attributes;
  elf.previous_section = nullptr;
  elf.comment_section = nullptr;
  // Entering the section symbols in the table makes a source reference to the name find the
  // section's own symbol instead of creating a second one.
  symbol_table_insert(section_symbol(text_section));
  symbol_table_insert(section_symbol(data_section));
  symbol_table_insert(section_symbol(bss_section));
}

void elf_file_symbol(const char* name) {
  yop_symbol* s = symbol_new(name, absolute_section, 0, &zero_address_frag);
  s->orx_sym->flags |= SYM_FILE;
  // The new symbol is moved to the head of the list so that the file symbol comes before the
  // symbols already made. When it is the head already, there is nothing to move.
  if (symbol_rootP != s) {
    symbol_remove(s, &symbol_rootP, &symbol_lastP);
    symbol_insert(s, symbol_rootP, &symbol_rootP, &symbol_lastP);
  }
}

uint32_t elf_s_get_size(yop_symbol* symbol) { return elf_part(symbol)->internal_elf_sym.st_size; }
void elf_s_set_size(yop_symbol* symbol, uint32_t size) {
  elf_part(symbol)->internal_elf_sym.st_size = size;
}
uint32_t elf_s_get_align(yop_symbol* symbol) { return elf_part(symbol)->internal_elf_sym.st_value; }
void elf_s_set_align(yop_symbol* symbol, uint32_t align) {
  elf_part(symbol)->internal_elf_sym.st_value = align;
}

// Sections that belong to no file are refused, so a relocation cannot be expressed against their
// section symbol.
bool elf_sec_sym_ok_for_reloc(const orx_section* section) { return section->owner != nullptr; }

void obj_symbol_new_hook(yop_symbol* symbol) {
  // Both fields must start as null: later code takes a non-null size as an expression it owns and
  // may free, and a non-null versioned_name as an earlier .symver.
  symbol->size = nullptr;
  symbol->versioned_name = nullptr;
}

void elf_copy_symbol_attributes(yop_symbol* to, yop_symbol* from) {
  // The expression is copied, not shared, because each symbol frees its own in obj_elf_size or
  // elf_frob_symbol; a shared pointer would be freed twice.
  if (from->size != nullptr) {
    if (to->size == nullptr)
      to->size = static_cast<yop_expression*>(support::xmalloc(sizeof(yop_expression)));
    *to->size = *from->size;
  } else if (to->size != nullptr) {
    std::free(to->size);
    to->size = nullptr;
  }
  // Only the size and the st_other byte carry over; st_value stays as it is in the target.
  elf_symbol* target = elf_part(to);
  const elf_symbol* source = elf_part(from);
  target->internal_elf_sym.st_size = source->internal_elf_sym.st_size;
  target->internal_elf_sym.st_other = source->internal_elf_sym.st_other;
}

void obj_read_begin_hook() {}

void obj_elf_section_change_hook() { remember_previous(); }

void obj_elf_section(int) {
  if (flag_mri) {
    remember_previous();
    char type;
    // In MRI mode the whole statement is parsed there. The type it hands back is not needed here.
    s_mri_sect(&type);
    return;
  }
  char* name;
  if (*input_line_pointer == '"') {
    int length = 0;
    name = demand_copy_C_string(&length);
    if (name == nullptr) {
      drop_statement();
      return;
    }
  } else {
    // An unquoted name runs to a blank, a tab, a comma or the end of the statement, so names with
    // other punctuation in them, such as ".PPC.EMB.sdata0", are taken whole.
    char* end = input_line_pointer;
    while (!is_end_of_statement_char(*end) && *end != '\t' && *end != ',' && *end != ' ') ++end;
    if (end == input_line_pointer) {
      yop_warn("Missing section name");
      drop_statement();
      return;
    }
    // Copying gives the name its own zero byte without writing over the delimiter, which is still
    // to be parsed.
    name = save_in_notes(input_line_pointer, static_cast<size_t>(end - input_line_pointer));
    input_line_pointer = end;
  }
  skip_whitespace();

  remember_previous();
  // Must be asked before subseg_new, which makes the section when it is missing; afterwards old
  // and new could not be told apart.
  const bool existed = orx_get_section_by_name(stdoutput, name) != nullptr;
  orx_section* section = subseg_new(name, 0);
  if (existed || section->owner == nullptr) {
    // A section keeps the flags it was made with.
    drop_statement();
    return;
  }

  // Zero for the type means that none was written, which is what lets the table of well-known
  // sections supply one.
  uint32_t attributes = 0;
  uint32_t type = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    skip_whitespace();
    if (*input_line_pointer == '"') {
      bool merge_letters = false;
      if (!read_flag_string(&attributes, &merge_letters)) return;
      skip_whitespace();
      if (*input_line_pointer == ',') {
        ++input_line_pointer;
        skip_whitespace();
        if (*input_line_pointer == '@') {
          ++input_line_pointer;
          if (std::strncmp(input_line_pointer, "progbits", 8) == 0) {
            type = SHT_PROGBITS;
            input_line_pointer += 8;
          } else if (std::strncmp(input_line_pointer, "nobits", 6) == 0) {
            type = SHT_NOBITS;
            input_line_pointer += 6;
          } else {
            // An unknown type only draws a warning. The rest of the text is skipped but the
            // terminator stays, so the section still gets its flags below and the final check of
            // the line passes.
            type = ppc_section_type(&input_line_pointer);
            if (type == 0) {
              yop_warn("Unrecognized section type");
              to_end_of_statement();
            }
          }
          skip_whitespace();
          // The entity size is accepted only after M or S. It is read to move past it, and its
          // value is dropped.
          if (merge_letters && *input_line_pointer == ',') {
            ++input_line_pointer;
            (void)get_absolute_expression();
          }
        }
      }
    } else if (!read_attribute_words(&attributes)) {
      return;
    }
  }

  // A well-known section keeps its own type and flags whatever was written.
  for (const special_section& row : special_sections) {
    // The names in the table start with a dot, so the second character is the first that can
    // differ; comparing it spares most calls of strcmp.
    if (name[1] != row.name[1] || std::strcmp(name, row.name) != 0) continue;
    if (type == 0)
      type = row.type;
    else if (type != row.type)
      yop_warn("Setting incorrect section type for %s", name);
    // Bits beyond the table's are reported, yet they stay: ".rodata" written with "aw" warns about
    // SHF_WRITE and ends up with both SHF_ALLOC and SHF_WRITE. The exception lets ".note" be
    // allocated without a warning.
    if ((attributes & ~row.attributes) != 0 &&
        !(std::strcmp(name, ".note") == 0 && attributes == SHF_ALLOC))
      yop_warn("Setting incorrect section attributes for %s", name);
    attributes |= row.attributes;
    break;
  }

  yop_check(orx_set_section_flags(stdoutput, section, section_flags_from(type, attributes)));
  // The library flags do not record nobits as such, so the segment information notes it
  // separately.
  if (type == SHT_NOBITS) seg_info(section)->bss = true;

  // The source may have used the name before the section existed. That symbol is then tied to the
  // section's library symbol in both directions, so earlier references mean the section; a second
  // symbol of the same name would leave them unbound.
  yop_symbol* existing = symbol_find(name);
  if (existing != nullptr) {
    existing->orx_sym = section->symbol;
    section->symbol->user_data = existing;
    if (seg_info(section)->symbol == nullptr) seg_info(section)->symbol = existing;
  } else {
    symbol_table_insert(section_symbol(section));
  }
  demand_empty_rest_of_line();
}

void obj_elf_previous(int) {
  // Null before the first section change, and again right after a .previous.
  if (elf.previous_section == nullptr) {
    yop_bad(".previous without corresponding .section; ignored");
    demand_empty_rest_of_line();
    return;
  }
  subseg_set(elf.previous_section, elf.previous_subsection);
  // The memory is used up by the return, so a second .previous directly afterwards reports an
  // error instead of switching back.
  elf.previous_section = nullptr;
  demand_empty_rest_of_line();
}

void obj_elf_text(int i) {
  // Saved before s_text switches, so that .previous leads back to the section left here.
  remember_previous();
  s_text(i);
}

void obj_elf_data(int i) {
  remember_previous();
  s_data(i);
}

void obj_elf_subsection(int) {
  // The section stays the same but the subsection is saved along with it, so .previous undoes a
  // .subsection too.
  remember_previous();
  const int32_t subsection = get_absolute_expression();
  subseg_set(now_seg, subsection);
  demand_empty_rest_of_line();
}

// The operands are parsed before the symbol is looked up, so a missing comma or a negative size
// leaves no new symbol behind. The character after the name is therefore restored for parsing and
// zeroed again for the lookup.
void obj_elf_common(int) {
  char* end;
  char saved;
  char* name = read_symbol_name(&end, &saved);
  if (name == nullptr) return;
  *end = saved;
  skip_whitespace();
  if (!read_comma_after_name("Expected comma after symbol-name", name, end, drop_statement)) return;
  const int32_t size = get_absolute_expression();
  if (size < 0) {
    yop_bad(".COMMon length (%d.) <0! Ignored.", size);
    drop_statement();
    return;
  }
  *end = '\0';
  yop_symbol* symbol = symbol_find_or_make(name);
  *end = saved;
  // A symbol that is already common may be declared again; one defined in any other way may not.
  if (S_IS_DEFINED(symbol) && !S_IS_COMMON(symbol)) {
    yop_bad("Ignoring attempt to re-define symbol");
    drop_statement();
    return;
  }
  // A common symbol keeps its size as its value, so a nonzero value here is the size from an
  // earlier declaration.
  const uint32_t old_size = S_GET_VALUE(symbol);
  if (old_size != 0 && old_size != static_cast<uint32_t>(size))
    yop_warn("Length of .comm \"%s\" is already %ld. Not changed to %d.", S_GET_NAME(symbol),
             static_cast<long>(static_cast<int32_t>(old_size)), size);

  // The length becomes the generic symbol's value, while the alignment goes into the ELF part;
  // they are separate fields and do not overwrite each other.
  auto make_common = [symbol](int32_t length, int32_t alignment) {
    S_SET_VALUE(symbol, static_cast<uint32_t>(length));
    elf_s_set_align(symbol, static_cast<uint32_t>(alignment));
    S_SET_EXTERNAL(symbol);
    S_SET_SEGMENT(symbol, &orx_com_section);
  };

  bool have_align = false;
  if (*input_line_pointer == ',') {
    have_align = true;
    ++input_line_pointer;
    skip_whitespace();
  }
  if (have_align && *input_line_pointer == '"') {
    char* word = ++input_line_pointer;
    // The dot is optional, and the comparisons include the closing quote, so "bss" and ".bss" are
    // accepted but "bss2" is not.
    if (*word == '.') ++word;
    if (std::strncmp(word, "bss\"", 4) == 0) {
      input_line_pointer = word + 4;
    } else if (std::strncmp(word, "data\"", 5) == 0) {
      input_line_pointer = word + 5;
    } else {
      // Starts at the opening quote, so the message shows the segment as written. The terminator
      // is zeroed only while the message is printed.
      char* rest = input_line_pointer - 1;
      to_end_of_statement();
      const char stop = *input_line_pointer;
      *input_line_pointer = '\0';
      yop_bad("bad .common segment %s", rest);
      *input_line_pointer = stop;
      if (stop != '\0') ++input_line_pointer;
      return;
    }
    // No alignment can be given in this form, so the size serves as one: 16 bytes are aligned to
    // 16.
    make_common(size, size);
  } else {
    int32_t alignment = 0;
    if (have_align) {
      alignment = get_absolute_expression();
      if (alignment < 0) {
        yop_warn("Common alignment negative; 0 assumed");
        alignment = 0;
      }
    }
    // The flag is set by .local and .weak, which must come before the .comm to have an effect.
    // Such a symbol gets its space in .bss at once instead of being left to the linker as a common
    // one.
    if (symbol->local) {
      unsigned int power = 0;
      // Turns the alignment into a power of two: 8 is halved three times to 1, giving power 3,
      // while 12 stops at 3 and is refused. Zero has to be kept out, because its lowest bit never
      // becomes 1 and the loop would not end.
      if (alignment != 0) {
        uint32_t a = static_cast<uint32_t>(alignment);
        while ((a & 1) == 0) {
          a >>= 1;
          ++power;
        }
        if (a != 1) {
          yop_bad("Common alignment not a power of 2");
          drop_statement();
          return;
        }
      }
      // Saved only after the last error return, so every path that switches to .bss also reaches
      // the switch back.
      orx_section* old_section = now_seg;
      const int old_subsection = now_subseg;
      record_alignment(bss_section, power);
      subseg_set(bss_section, 0);
      if (power != 0) frag_align(static_cast<int>(power), 0, 0);
      // When the symbol already had a place in .bss, its old frag must stop pointing to it before
      // the symbol moves to a new one.
      if (S_GET_SEGMENT(symbol) == bss_section && symbol->frag != nullptr)
        symbol->frag->symbol = nullptr;
      // The symbol is bound to the current frag and offset before frag_var closes that frag. The
      // rs_org frag then advances to the symbol plus size, which reserves the bytes.
      symbol->frag = frag_now;
      S_SET_VALUE(symbol, frag_now_fix());
      char* p = frag_var(rs_org, 1, 1, 0, symbol, size, nullptr);
      *p = 0;
      elf_s_set_size(symbol, static_cast<uint32_t>(size));
      S_SET_SEGMENT(symbol, bss_section);
      S_CLEAR_EXTERNAL(symbol);
      subseg_set(old_section, old_subsection);
    } else {
      make_common(size, alignment);
    }
  }
  // Reached by the common and the .bss path alike: either way the symbol names data.
  symbol->orx_sym->flags |= SYM_OBJECT;
  demand_empty_rest_of_line();
}

void obj_elf_local(int) {
  for_each_listed_symbol([](yop_symbol* s) {
    S_CLEAR_EXTERNAL(s);
    // Looked at by obj_elf_common, which then allocates the symbol itself.
    s->local = true;
  });
}

void obj_elf_weak(int) {
  for_each_listed_symbol([](yop_symbol* s) {
    S_SET_WEAK(s);
    // A later .comm of a weak name therefore takes the .bss path, and the symbol does not become
    // common.
    s->local = true;
  });
}

void obj_elf_type(int) {
  char* end;
  char saved;
  char* name = read_symbol_name(&end, &saved);
  if (name == nullptr) return;
  yop_symbol* symbol = symbol_find_or_make(name);
  *end = saved;
  skip_whitespace();
  // The comma and the "@" or "#" are optional, so "f,@function", "f,#function" and "f function"
  // are read alike.
  if (*input_line_pointer == ',') ++input_line_pointer;
  skip_whitespace();
  if (*input_line_pointer == '@' || *input_line_pointer == '#') ++input_line_pointer;
  char* type_name = input_line_pointer;
  // The zero byte stays in place through the comparisons and the message, which both read
  // type_name as a string.
  const char after = get_symbol_end();
  orx_flags type = 0;
  if (std::strcmp(type_name, "function") == 0 || std::strcmp(type_name, "STT_FUNC") == 0)
    type = SYM_FUNCTION;
  else if (std::strcmp(type_name, "object") == 0 || std::strcmp(type_name, "STT_OBJECT") == 0)
    type = SYM_OBJECT;
  else
    yop_bad("ignoring unrecognized symbol type \"%s\"", type_name);
  *input_line_pointer = after;
  // The bit is added to those already set; an unrecognized type adds 0 and changes nothing.
  symbol->orx_sym->flags |= type;
  demand_empty_rest_of_line();
}

// A constant goes into the ELF symbol right away. Anything else, such as ".-f", depends on
// addresses that are not final yet, so the expression is kept on the symbol for elf_frob_symbol.
void obj_elf_size(int) {
  char* end;
  char saved;
  char* name = read_symbol_name(&end, &saved);
  if (name == nullptr) return;
  *end = saved;
  skip_whitespace();
  if (!read_comma_after_name("expected comma after name `%s' in .size directive", name, end,
                             drop_statement))
    return;
  yop_expression size;
  expression(&size);
  // After the error the size counts as 0, so the statement is finished in the normal way.
  if (size.op == O_absent) {
    yop_bad("missing expression in .size directive");
    size.op = O_constant;
    size.add_number = 0;
  }
  *end = '\0';
  yop_symbol* symbol = symbol_find_or_make(name);
  *end = saved;
  if (size.op == O_constant) {
    elf_s_set_size(symbol, static_cast<uint32_t>(size.add_number));
    // An expression left by an earlier .size must go, or elf_frob_symbol would later overwrite
    // this constant with it.
    std::free(symbol->size);
    symbol->size = nullptr;
  } else {
    // A repeated .size reuses the memory it already has, and the last expression wins.
    if (symbol->size == nullptr)
      symbol->size = static_cast<yop_expression*>(support::xmalloc(sizeof(yop_expression)));
    *symbol->size = size;
  }
  demand_empty_rest_of_line();
}

void obj_elf_symver(int) {
  char* end;
  char saved;
  char* name = read_symbol_name(&end, &saved);
  if (name == nullptr) return;
  yop_symbol* symbol = symbol_find_or_make(name);
  *end = saved;
  // A symbol holds one versioned name, so the first .symver stands and later ones are refused.
  if (symbol->versioned_name != nullptr) {
    yop_bad("multiple .symver directives for symbol `%s'", S_GET_NAME(symbol));
    drop_statement();
    return;
  }
  skip_whitespace();
  if (!read_comma_after_name("expected comma after name in .symver", name, end, drop_statement))
    return;
  // The versioned name takes "@" as a name character.
  const char old_lex = lex_type[static_cast<unsigned char>('@')];
  // Without this, a name like "f@VERS_1" would end at the "@". The old entry goes back straight
  // after the read, because elsewhere "@" has to keep its usual meaning.
  lex_type[static_cast<unsigned char>('@')] |= LEX_NAME | LEX_BEGIN_NAME;
  char* versioned = input_line_pointer;
  const char after = get_symbol_end();
  lex_type[static_cast<unsigned char>('@')] = old_lex;
  // Copied while the zero byte still ends the name, which strlen relies on.
  symbol->versioned_name = save_in_notes(versioned, std::strlen(versioned));
  *input_line_pointer = after;
  if (std::strchr(symbol->versioned_name, '@') == nullptr) {
    yop_bad("missing version name in `%s' for symbol `%s'", symbol->versioned_name,
            S_GET_NAME(symbol));
    drop_statement();
    return;
  }
  demand_empty_rest_of_line();
}

void obj_elf_line(int) {
  new_logical_line(nullptr, static_cast<int>(get_absolute_expression()));
  demand_empty_rest_of_line();
}

void obj_elf_ident(int) {
  // The current place is saved and restored around the work, so the directive can stand in the
  // middle of code.
  orx_section* old_section = now_seg;
  const int old_subsection = now_subseg;
  if (elf.comment_section == nullptr) {
    elf.comment_section = subseg_new(".comment", 0);
    // There is no SEC_ALLOC or SEC_LOAD: the text is kept in the file but takes no memory at run
    // time.
    yop_check(orx_set_section_flags(stdoutput, elf.comment_section, SEC_READONLY | SEC_CONTENTS));
    *frag_more(1) = 0;
  } else {
    subseg_set(elf.comment_section, 0);
  }
  stringer(1);
  subseg_set(old_section, old_subsection);
}

void obj_elf_version(int) {
  if (*input_line_pointer != '"') {
    yop_bad("Expected quoted string");
    drop_statement();
    return;
  }
  int length = 0;
  // The string is read before the section is switched, so a bad one returns with the current
  // section unchanged.
  const char* text = demand_copy_C_string(&length);
  if (text == nullptr) {
    drop_statement();
    return;
  }
  orx_section* old_section = now_seg;
  const int old_subsection = now_subseg;
  orx_section* note = subseg_new(".note", 0);
  yop_check(orx_set_section_flags(stdoutput, note, SEC_READONLY | SEC_CONTENTS));
  // The three words are the name length, a descriptor length of 0 and the note type 1. Adding 4
  // and clearing the low two bits counts a closing zero byte and rounds up to a multiple of 4: for
  // 5 characters, (5 + 4) & ~3 = 8.
  const uint32_t words[3] = {(static_cast<uint32_t>(length) + 4) & ~uint32_t{3}, 0, 1};
  for (uint32_t word : words) {
    char* p = frag_more(4);
    stdoutput->file_target->putx32(word, reinterpret_cast<uint8_t*>(p));
  }
  for (int i = 0; i < length; ++i) frag_append_1_char(text[i]);
  frag_align(2, 0, 0);
  subseg_set(old_section, old_subsection);
  demand_empty_rest_of_line();
}

void elf_frob_symbol(yop_symbol* symbol, int* punt) {
  // The size is settled before the versioned name is handled, so that an alias made below copies
  // the final value.
  if (symbol->size != nullptr) {
    // The symbols have their addresses by now: with f at 0x20 and the end label at 0x58, ".-f"
    // gives 0x58 + 0 - 0x20 = 0x38. Differences and constants are understood; any other form is an
    // error and the size becomes 0.
    const yop_expression& e = *symbol->size;
    uint32_t size = 0;
    if (e.op == O_subtract)
      size = S_GET_VALUE(e.add_symbol) + static_cast<uint32_t>(e.add_number) -
             S_GET_VALUE(e.op_symbol);
    else if (e.op == O_constant)
      size = static_cast<uint32_t>(e.add_number);
    else
      yop_bad(".size expression too complicated to fix up");
    elf_s_set_size(symbol, size);
    std::free(symbol->size);
    symbol->size = nullptr;
  }

  if (symbol->versioned_name != nullptr) {
    // An undefined symbol is simply renamed, so references ask for the versioned name. A defined
    // one keeps its name and gets an alias.
    if (!S_IS_DEFINED(symbol)) {
      const char* at = std::strchr(symbol->versioned_name, '@');
      // "@@" marks the default version, which only a definition can provide.
      if (at != nullptr && at[1] == '@') {
        yop_bad("invalid attempt to declare external version name as default in symbol `%s'",
                symbol->versioned_name);
        *punt = 1;
      }
      S_SET_NAME(symbol, symbol->versioned_name);
    } else {
      yop_symbol* alias = symbol_find_or_make(symbol->versioned_name);
      S_SET_SEGMENT(alias, S_GET_SEGMENT(symbol));
      // The alias shares the symbol's frag, whose address will be counted again, so it is taken
      // off here: a value of 0x148 in a frag at 0x100 is stored as 0x48.
      S_SET_VALUE(alias, S_GET_VALUE(symbol) - symbol->frag->address);
      alias->frag = symbol->frag;
      copy_symbol_attributes(alias, symbol);
      // The binding is passed on separately, since the attributes copied above cover only the size
      // and st_other.
      if (S_IS_WEAK(symbol)) S_SET_WEAK(alias);
      if (S_IS_EXTERNAL(symbol)) S_SET_EXTERNAL(alias);
    }
  }

  if (S_IS_WEAK(symbol) && S_IS_COMMON(symbol))
    yop_bad("Symbol `%s' can not be both weak and common", S_GET_NAME(symbol));

  // A label in a code section stays untyped, so that a dump shows the
  // instructions after it as code; .type name,@object has set the bit itself.
  if (S_IS_DEFINED(symbol) &&
      (symbol->orx_sym->flags & (SYM_FUNCTION | SYM_FILE | SYM_SECTION)) == 0 &&
      (S_GET_SEGMENT(symbol)->flags & SEC_CODE) == 0)
    symbol->orx_sym->flags |= SYM_OBJECT;
}

// Has to run when the sections have their final sizes, because the stab headers are computed from
// raw_size.
void elf_frob_file() { orx_map_over_sections(stdoutput, adjust_stab_sections, nullptr); }

void elf_frob_file_after_relocs() {}

void obj_elf_init_stab_section(orx_section* section) {
  // A power of 2, which means an alignment of 4 bytes.
  section->alignment_power = 2;
  // The header must be the first 12 bytes of the section: adjust_stab_sections subtracts exactly
  // one entry for it. The zeroed fields are the ones filled in at the end.
  char* header = frag_more(12);
  std::memset(header, 0, 12);
  const char* file = nullptr;
  yop_where(&file, nullptr);
  const std::string strings_name = std::string(section->name) + "str";
  // The source file's name goes into the matching string section (".stab" uses ".stabstr"), and
  // its offset there becomes the first word of the header.
  const uint32_t offset = get_stab_string_offset(file != nullptr ? file : "", strings_name.c_str());
  stdoutput->file_target->h_putx32(offset, reinterpret_cast<uint8_t*>(header));
  // Without this pointer, adjust_stab_sections reports the section as not set up.
  seg_info(section)->stab_header = header;
}

// Drops the section pointers, which belong to the output file of the finished run; the next run
// must make its own .comment section.
void obj_elf_reset() { elf = obj_elf_state{}; }
