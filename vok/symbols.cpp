// Assembler symbols. Every symbol the assembler knows has a yop_symbol around
// the library symbol it will hand to the output. Names are entered in one
// hash table; all symbols, named or not, are chained in creation order, which
// is the order they reach the object.
//
// Numeric local labels get generated names: "N:" defines "L<N>\002<i>" for
// its i-th instance, so that "Nb" names the current instance and "Nf" the
// next one; "N$:" does the same with \001 and a count that an ordinary label
// ends the scope of. The bytes \001 and \002 cannot be written in source, so
// these names never meet a user's.
#include "vok/symbols.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "orx/symbols.h"
#include "support/alloc.h"
#include "support/obstack.h"
#include "vok/as.h"
#include "vok/hash.h"
#include "vok/messages.h"

// Makes S_IS_LOCAL answer no for names that only the object format regards as local; the generated
// numeric label names stay local regardless.
bool flag_keep_locals = false;
// Makes S_IS_LOCAL count absolute symbols that are not global as local.
bool flag_strip_local_absolute = false;
bool flag_mri = false;

// Both ends are null while the chain is empty; symbol_append relies on the last pointer to tell.
yop_symbol* symbol_rootP = nullptr;
yop_symbol* symbol_lastP = nullptr;
// A constant zero in the absolute section, set up by symbol_begin and neither chained nor entered
// in the hash table.
yop_symbol abs_symbol;
// While set, symbol_new aborts; symbol_create still works, because it leaves the chain alone.
// section_symbol picks between the two by this flag.
bool symbols_frozen = false;
void (*elf_copy_symbol_attributes_hook)(yop_symbol* to, yop_symbol* from) = nullptr;

namespace {

yop_hash_table* symbol_hash = nullptr;

// Records and names of symbols; never freed.
support::obstack symbol_notes;
bool symbol_notes_ready = false;

// The pool is begun on first use and then kept: symbols_reset leaves the ready flag alone, so a
// later run goes on allocating from the same pool.
support::obstack* notes() {
  if (!symbol_notes_ready) {
    support::obstack_begin(&symbol_notes, 0, support::xmalloc, std::free);
    symbol_notes_ready = true;
  }
  return &symbol_notes;
}

// Callers pass names that sit in the input line or in the shared label buffer, both of which are
// soon overwritten, hence the copy.
char* save_string(const char* s) {
  return static_cast<char*>(support::obstack_copy0(notes(), s, std::strlen(s)));
}

// The local labels' instance counts; symbol_begin starts them afresh.
struct label_state {
  // Instance counts of numeric labels 0..9, and of the others in parallel
  // arrays searched in order.
  long fb_low_counter[10] = {};
  std::vector<long> fb_labels;
  // Entry i counts the label at entry i of fb_labels, so the two must grow together.
  std::vector<long> fb_label_instances;

  // Dollar labels: number, instance count, defined since the last ordinary label.
  std::vector<long> dollar_labels;
  std::vector<long> dollar_label_instances;
  // Cleared at the end of a scope while the instance counts stay, which is what gives a reused
  // number a fresh name.
  std::vector<char> dollar_label_defines;
};
label_state labels;

// "L" + 20 digits + 1 byte + 20 digits + NUL fits.
char label_name_buffer[64];

// A label not yet defined has count 0, so its next instance is number 1.
long fb_label_instance(long label) {
  if (label >= 0 && label < 10) return labels.fb_low_counter[label];
  for (size_t i = 0; i < labels.fb_labels.size(); ++i)
    if (labels.fb_labels[i] == label) return labels.fb_label_instances[i];
  return 0;
}

long dollar_label_instance(long label) {
  for (size_t i = 0; i < labels.dollar_labels.size(); ++i)
    if (labels.dollar_labels[i] == label) return labels.dollar_label_instances[i];
  return 0;
}

// Label 3, instance 2 gives "L3", the marker byte, then "2". A zero label or instance is written
// as no digits at all. The result is in a static buffer that the next call overwrites, so it must
// be used or copied before then.
char* local_label_name(long label, long instance, char marker) {
  std::string name = "L";
  if (label != 0) name += std::to_string(label);
  name += marker;
  if (instance != 0) name += std::to_string(instance);
  std::memcpy(label_name_buffer, name.c_str(), name.size() + 1);
  return label_name_buffer;
}

// Asks the output format, and answers false when there is no output file yet or the format has no
// such test.
bool is_local_label_name(const char* name) {
  if (stdoutput == nullptr || stdoutput->file_target->is_local_label_name == nullptr) return false;
  return stdoutput->file_target->is_local_label_name(stdoutput, name);
}

// Nesting of resolve_symbol_value: a long chain of equates must not
// overflow the stack.
int resolve_depth = 0;
// Set while the value of an unresolved symbol is being reported.
bool reporting_unresolved = false;

// An expression symbol has a recorded place of its own, while a named one is reported together
// with its name. Two undefined operands give two messages; the complaint about sections appears
// only when neither is undefined.
void report_operand(yop_symbol* symp, const yop_symbol* left, const yop_symbol* right,
                    orx_section* seg_left, orx_section* seg_right) {
  const char* file = nullptr;
  unsigned int line = 0;
  const bool has_place = expr_symbol_where(symp, &file, &line) != 0;
  const bool left_undefined = seg_left == undefined_section;
  const bool right_undefined = seg_right == undefined_section;
  if (has_place) {
    if (left_undefined)
      yop_bad_where(file, line, "undefined symbol %s in operation", S_GET_NAME(left));
    if (right_undefined)
      yop_bad_where(file, line, "undefined symbol %s in operation", S_GET_NAME(right));
    if (!left_undefined && !right_undefined)
      yop_bad_where(file, line, "invalid section for operation");
  } else {
    // A named symbol is reported at the equate that set it (no place: the
    // current line).
    expr_equate_where(symp, &file, &line);
    if (left_undefined)
      yop_bad_where(file, line, "undefined symbol %s in operation setting %s", S_GET_NAME(left),
                    S_GET_NAME(symp));
    if (right_undefined)
      yop_bad_where(file, line, "undefined symbol %s in operation setting %s", S_GET_NAME(right),
                    S_GET_NAME(symp));
    if (!left_undefined && !right_undefined)
      yop_bad_where(file, line, "invalid section for operation setting %s", S_GET_NAME(symp));
  }
}

void report_division_by_zero(yop_symbol* symp) {
  const char* file = nullptr;
  unsigned int line = 0;
  if (expr_symbol_where(symp, &file, &line))
    yop_bad_where(file, line, "division by zero");
  else
    yop_bad("division by zero when setting %s", S_GET_NAME(symp));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Covers the options and the resolver's state only; the chain, the hash table and the label counts
// are renewed by symbol_begin.
void symbols_reset() {
  flag_keep_locals = false;
  flag_strip_local_absolute = false;
  flag_mri = false;
  resolve_depth = 0;
  reporting_unresolved = false;
  symbols_frozen = false;
}

// The absolute section's library symbol must exist by now, since abs_symbol borrows it. Records of
// an earlier run are dropped from the chain and table but not freed.
void symbol_begin() {
  symbol_rootP = nullptr;
  symbol_lastP = nullptr;
  symbol_hash = hash_new();
  abs_symbol = yop_symbol{};
  abs_symbol.orx_sym = absolute_section->symbol;
  abs_symbol.value.op = O_constant;
  abs_symbol.frag = &zero_address_frag;
  labels = label_state{};
}

// Makes a symbol that is in neither the chain nor the hash table. The output file must be open
// first, because without a library symbol the program exits here.
yop_symbol* symbol_create(const char* name, orx_section* section, uint32_t value, yop_frag* frag) {
  const char* preserved = save_string(name);
  void* place = support::obstack_alloc(notes(), sizeof(yop_symbol));
  yop_symbol* s = new (place) yop_symbol{};
  if (stdoutput != nullptr) s->orx_sym = stdoutput->file_target->make_empty_symbol(stdoutput);
  if (s->orx_sym == nullptr) {
    // Nothing can go on without the library symbol.
    yop_perror("%s", "orx_make_empty_symbol");
    support::xexit(1);
  }
  s->orx_sym->name = preserved;
  // The link back lets code that holds only the library symbol find this record.
  s->orx_sym->user_data = s;
  S_SET_SEGMENT(s, section);
  S_SET_VALUE(s, value);
  s->frag = frag;
  return s;
}

// The symbol is chained but cannot be found by name until symbol_table_insert is called. Fake
// labels depend on this, as many of them can share one name.
yop_symbol* symbol_new(const char* name, orx_section* section, uint32_t value, yop_frag* frag) {
  if (symbols_frozen) yop_abort(__FILE__, __LINE__, "symbol_new");
  yop_symbol* s = symbol_create(name, section, value, frag);
  symbol_append(s, symbol_lastP, &symbol_rootP, &symbol_lastP);
  return s;
}

yop_symbol* symbol_make(const char* name) {
  return symbol_new(name, undefined_section, 0, &zero_address_frag);
}

yop_symbol* symbol_find(const char* name) {
  return static_cast<yop_symbol*>(hash_find(symbol_hash, name));
}

// A name seen for the first time becomes an undefined symbol of value 0, which a later label or
// assignment fills in.
yop_symbol* symbol_find_or_make(const char* name) {
  yop_symbol* s = symbol_find(name);
  if (s == nullptr) {
    s = symbol_make(name);
    symbol_table_insert(s);
  }
  return s;
}

void symbol_table_insert(yop_symbol* symbol) {
  const char* error = hash_jam(symbol_hash, S_GET_NAME(symbol), symbol);
  if (error != nullptr)
    yop_fatal("Inserting \"%s\" into symbol table failed: %s", S_GET_NAME(symbol), error);
}

// Defines a label at the current location and returns its symbol. An earlier reference is
// completed in place, so expressions that already point at the symbol see the definition.
yop_symbol* colon(const char* name) {
  // A new ordinary label ends the scope of the dollar labels. The generated
  // names of numeric labels are not ordinary: defining "1$" must not end
  // its own scope.
  const bool generated =
      std::strchr(name, '\001') != nullptr || std::strchr(name, '\002') != nullptr;
  if (!generated && !is_local_label_name(name)) dollar_label_clear();

  yop_symbol* s = symbol_find(name);
  if (s != nullptr) {
    if (!S_IS_DEFINED(s) || S_IS_COMMON(s)) {
      // A value of zero marks a plain forward reference, free to be bound here. A nonzero value on
      // an undefined symbol is a size given by .comm, which the next branch deals with.
      if (S_GET_VALUE(s) == 0) {
        s->frag = frag_now;
        S_SET_VALUE(s, frag_now_fix());
        S_SET_SEGMENT(s, now_seg);
      } else if (((!S_IS_DEBUG(s) && S_IS_EXTERNAL(s)) || S_GET_SEGMENT(s) == bss_section) &&
                 (now_seg == data_section || now_seg == S_GET_SEGMENT(s))) {
        if (now_seg == data_section) {
          // A common becomes initialised data here.
          s->frag = frag_now;
          S_SET_VALUE(s, frag_now_fix());
          S_SET_SEGMENT(s, now_seg);
        } else if (frag_now_fix() > S_GET_VALUE(s)) {
          // A repeated common asks for the larger size.
          S_SET_VALUE(s, frag_now_fix());
        }
      } else {
        // Reached for instance when a symbol that .comm gave a size gets a label in a section
        // other than the data section.
        yop_fatal("Symbol \"%s\" is already defined as \"%s\"/%ld.", name, S_GET_SEGMENT(s)->name,
                  static_cast<long>(static_cast<int32_t>(S_GET_VALUE(s))));
      }
    } else if (!(s->frag == frag_now && S_GET_VALUE(s) == frag_now_fix() &&
                 S_GET_SEGMENT(s) == now_seg)) {
      // A repeated definition with the same fragment, offset and section is let through silently;
      // anything else ends the run.
      yop_fatal("Symbol %s already defined.", name);
    }
  } else {
    s = symbol_new(name, now_seg, frag_now_fix(), frag_now);
    symbol_table_insert(s);
  }

  // Inside an MRI common block the label does not keep the location just given to it: it becomes
  // the block's symbol plus the block's size so far.
  if (mri_common_symbol != nullptr) {
    S_SET_SEGMENT(s, expr_section);
    s->value = yop_expression{};
    s->value.op = O_symbol;
    s->value.add_symbol = mri_common_symbol;
    // Taken as a number now, so with 8 bytes in the block the label keeps meaning the block plus
    // 8.
    s->value.add_number = static_cast<int32_t>(S_GET_VALUE(mri_common_symbol));
    s->frag = &zero_address_frag;
    // Tells resolve_symbol_value to leave this expression as it stands.
    s->flags |= SYMBOL_MRI_COMMON;
  }
  return s;
}

// Links symbol in behind after. In an empty list after is ignored, so null is allowed there and
// aborts otherwise.
void symbol_append(yop_symbol* symbol, yop_symbol* after, yop_symbol** root, yop_symbol** last) {
  if (*last == nullptr) {
    symbol->next = symbol->previous = nullptr;
    *root = *last = symbol;
    return;
  }
  if (after == nullptr) yop_abort(__FILE__, __LINE__, "symbol_append");
  symbol->next = after->next;
  if (after->next != nullptr) after->next->previous = symbol;
  after->next = symbol;
  symbol->previous = after;
  // The tail moves only when the new symbol went in behind it.
  if (*last == after) *last = symbol;
}

// The tail can never change, since the new symbol always has before as its successor; that is why
// the last parameter has no name.
void symbol_insert(yop_symbol* symbol, yop_symbol* before, yop_symbol** root, yop_symbol**) {
  if (before->previous != nullptr)
    before->previous->next = symbol;
  else
    *root = symbol;
  symbol->previous = before->previous;
  before->previous = symbol;
  symbol->next = before;
}

// The two ends are moved first, using the symbol's own links; removing a sole member leaves both
// null. Those links are not cleared, which symbol_clear_list_pointers is for.
void symbol_remove(yop_symbol* symbol, yop_symbol** root, yop_symbol** last) {
  if (symbol == *root) *root = symbol->next;
  if (symbol == *last) *last = symbol->previous;
  if (symbol->next != nullptr) symbol->next->previous = symbol->previous;
  if (symbol->previous != nullptr) symbol->previous->next = symbol->next;
}

void symbol_clear_list_pointers(yop_symbol* symbol) { symbol->next = symbol->previous = nullptr; }

// Checks each back link against its forward link, and that the walk ends at last. An empty chain
// passes without a look at last.
void verify_symbol_chain(yop_symbol* root, yop_symbol* last) {
  if (root == nullptr) return;
  yop_symbol* s = root;
  for (; s->next != nullptr; s = s->next)
    if (s->next->previous != s) yop_assert(__FILE__, __LINE__, "verify_symbol_chain");
  if (s != last) yop_assert(__FILE__, __LINE__, "verify_symbol_chain");
}

// Takes any member, walks from it to both ends, and checks the chain between them.
void verify_symbol_chain_2(yop_symbol* symbol) {
  yop_symbol* p = symbol;
  yop_symbol* n = symbol;
  while (p->previous != nullptr) p = p->previous;
  while (n->next != nullptr) n = n->next;
  verify_symbol_chain(p, n);
}

const char* S_GET_NAME(const yop_symbol* s) { return s->orx_sym->name; }
// Keeps the pointer without copying, so the string must outlive the symbol. The hash table is not
// touched: a lookup still goes by the name the symbol was entered under.
void S_SET_NAME(yop_symbol* s, const char* name) { s->orx_sym->name = name; }
orx_section* S_GET_SEGMENT(const yop_symbol* s) { return s->orx_sym->section; }

void S_SET_SEGMENT(yop_symbol* s, orx_section* section) {
  // A section symbol stands for its section for good.
  if ((s->orx_sym->flags & SYM_SECTION) != 0 && s->orx_sym->section != section)
    yop_abort(__FILE__, __LINE__, "S_SET_SEGMENT");
  s->orx_sym->section = section;
}

// Reading can change the symbol: a value that is still an expression is resolved for good here,
// with errors reported, so this must wait until the symbols it depends on are final.
uint32_t S_GET_VALUE(yop_symbol* s) {
  if (!symbol_resolved_p(s) && s->value.op != O_constant) resolve_symbol_value(s, 1);
  if (s->value.op != O_constant) {
    // An equate of an undefined or common symbol stays symbolic even when resolved. That is no
    // error, and its addend is returned quietly.
    const bool equate_of_undefined =
        symbol_resolved_p(s) && symbol_equated_p(s) && (!S_IS_DEFINED(s) || S_IS_COMMON(s));
    if (!reporting_unresolved && !equate_of_undefined) {
      // Keeps the message from being repeated if reporting it leads back into this function.
      reporting_unresolved = true;
      yop_bad("Attempt to get value of unresolved symbol %s", S_GET_NAME(s));
      reporting_unresolved = false;
    }
  }
  return static_cast<uint32_t>(s->value.add_number);
}

// Turns the symbol into a plain constant but leaves its section, fragment and flags to the caller.
// The 32 bits are stored as signed, so 0xFFFFFFFF is held as -1.
void S_SET_VALUE(yop_symbol* s, uint32_t value) {
  s->value.op = O_constant;
  s->value.add_number = static_cast<int32_t>(value);
  s->value.is_unsigned = false;
}

// Everything outside the undefined section counts, including commons, registers and absolute
// values, so callers that mean a real definition also test S_IS_COMMON.
bool S_IS_DEFINED(const yop_symbol* s) { return S_GET_SEGMENT(s) != undefined_section; }

// Goes by the section's flag. A symbol that s_comm has just given a size is still in the undefined
// section, so the answer for it is false.
bool S_IS_COMMON(const yop_symbol* s) {
  const orx_section* section = S_GET_SEGMENT(s);
  return section != nullptr && (section->flags & SEC_COMMON_STORAGE) != 0;
}

bool S_IS_EXTERNAL(const yop_symbol* s) {
  const orx_flags flags = s->orx_sym->flags;
  // The two flags exclude each other; S_SET_EXTERNAL and S_CLEAR_EXTERNAL each clear the other's.
  if ((flags & SYM_LOCAL) != 0 && (flags & SYM_GLOBAL) != 0)
    yop_abort(__FILE__, __LINE__, "S_IS_EXTERNAL");
  return (flags & SYM_GLOBAL) != 0;
}

bool S_IS_EXTERN(const yop_symbol* s) { return S_IS_EXTERNAL(s); }
bool S_IS_WEAK(const yop_symbol* s) { return (s->orx_sym->flags & SYM_WEAK) != 0; }
bool S_IS_DEBUG(const yop_symbol* s) { return (s->orx_sym->flags & SYM_DEBUGGING) != 0; }
// Such an entry is recognised by having no name, so other code must be ready for a null from
// S_GET_NAME.
bool S_IS_STABD(const yop_symbol* s) { return S_GET_NAME(s) == nullptr; }

// The order of the tests matters: registers come first whatever their name, and a nameless or
// debugging symbol is ruled out before the name is looked at.
bool S_IS_LOCAL(const yop_symbol* s) {
  const orx_flags flags = s->orx_sym->flags;
  if ((flags & SYM_LOCAL) != 0 && (flags & SYM_GLOBAL) != 0)
    yop_abort(__FILE__, __LINE__, "S_IS_LOCAL");
  if (S_GET_SEGMENT(s) == reg_section) return true;
  if (flag_strip_local_absolute && (flags & SYM_GLOBAL) == 0 &&
      S_GET_SEGMENT(s) == absolute_section)
    return true;
  const char* name = S_GET_NAME(s);
  if (name == nullptr || (flags & SYM_DEBUGGING) != 0) return false;
  // Tested before flag_keep_locals, so generated names count as local even when locals are kept.
  if (std::strchr(name, '\001') != nullptr || std::strchr(name, '\002') != nullptr) return true;
  if (flag_keep_locals) return false;
  if (stdoutput != nullptr && orx_is_local_label(stdoutput, s->orx_sym)) return true;
  // Under MRI rules a name that begins with two question marks is local too.
  return flag_mri && name[0] == '?' && name[1] == '?';
}

void S_SET_EXTERNAL(yop_symbol* s) {
  // Weak binding wins: a later .global on a weak symbol changes nothing.
  if (S_IS_WEAK(s)) return;
  s->orx_sym->flags |= SYM_GLOBAL;
  s->orx_sym->flags &= ~(SYM_LOCAL | SYM_WEAK);
}

void S_CLEAR_EXTERNAL(yop_symbol* s) {
  if (S_IS_WEAK(s)) return;
  s->orx_sym->flags |= SYM_LOCAL;
  s->orx_sym->flags &= ~(SYM_GLOBAL | SYM_WEAK);
}

// Clears the global flag as well, so S_IS_EXTERNAL is false for a weak symbol.
void S_SET_WEAK(yop_symbol* s) {
  s->orx_sym->flags |= SYM_WEAK;
  s->orx_sym->flags &= ~(SYM_GLOBAL | SYM_LOCAL);
}

// Type flags are added to those the target already has, but the size is replaced outright. The
// expression is copied into memory of the target's own, because either one may be freed later.
void copy_symbol_attributes(yop_symbol* to, yop_symbol* from) {
  to->orx_sym->flags |= from->orx_sym->flags & (SYM_FUNCTION | SYM_OBJECT);
  if (from->size != nullptr) {
    if (to->size == nullptr)
      to->size = static_cast<yop_expression*>(support::xmalloc(sizeof(yop_expression)));
    *to->size = *from->size;
  } else if (to->size != nullptr) {
    // With no size on the source, an old one on the target would be stale.
    std::free(to->size);
    to->size = nullptr;
  }
  // The ELF size and other byte live in the ELF form of the library symbol.
  if (elf_copy_symbol_attributes_hook != nullptr) elf_copy_symbol_attributes_hook(to, from);
}

// Must run before the name of a new "N:" is made, so that augend 0 then names the instance being
// defined. Labels 0 to 9 have direct counters; larger ones are searched for.
void fb_label_instance_inc(long label) {
  if (label >= 0 && label < 10) {
    ++labels.fb_low_counter[label];
    return;
  }
  for (size_t i = 0; i < labels.fb_labels.size(); ++i) {
    if (labels.fb_labels[i] == label) {
      ++labels.fb_label_instances[i];
      return;
    }
  }
  // Both arrays grow together to keep their indexes matched.
  labels.fb_labels.push_back(label);
  labels.fb_label_instances.push_back(1);
}

// Augend 0 gives "Nb" and 1 gives "Nf". After two "1:" definitions, "1b" is instance 2 and "1f" is
// 3; the third "1:" raises the count to 3 and so defines the very name "1f" referred to.
char* fb_label_name(long label, long augend) {
  return local_label_name(label, fb_label_instance(label) + augend, '\002');
}

int dollar_label_defined(long label) {
  for (size_t i = 0; i < labels.dollar_labels.size(); ++i)
    if (labels.dollar_labels[i] == label) return labels.dollar_label_defines[i];
  return 0;
}

// Raises the count and opens the scope, so dollar_label_name with augend 0 now names this
// instance.
void define_dollar_label(long label) {
  for (size_t i = 0; i < labels.dollar_labels.size(); ++i) {
    if (labels.dollar_labels[i] == label) {
      ++labels.dollar_label_instances[i];
      labels.dollar_label_defines[i] = 1;
      return;
    }
  }
  labels.dollar_labels.push_back(label);
  labels.dollar_label_instances.push_back(1);
  labels.dollar_label_defines.push_back(1);
}

// Only the marks are cleared. Because the counts go on, "1$" in the next scope gets a different
// name from "1$" in this one.
void dollar_label_clear() {
  for (char& d : labels.dollar_label_defines) d = 0;
}

char* dollar_label_name(long label, int augend) {
  return local_label_name(label, dollar_label_instance(label) + augend, '\001');
}

// Turns a generated name back into text for messages: "L3", \002, "2" becomes "3" (instance number
// 2 of a fb label). Any name that does not fit the pattern is returned unchanged, as the same
// pointer.
const char* decode_local_label_name(const char* name) {
  if (name[0] != 'L') return name;
  const char* p = name + 1;
  long label = 0;
  // Digits are added only while the number is below 100000000, so at most nine count and a 32-bit
  // long cannot overflow; the rest are skipped.
  for (; is_digit(*p); ++p)
    if (label < 100000000) label = label * 10 + (*p - '0');
  const char* kind;
  if (*p == '\001')
    kind = "dollar";
  else if (*p == '\002')
    kind = "fb";
  else
    return name;
  long instance = 0;
  for (++p; is_digit(*p); ++p)
    if (instance < 100000000) instance = instance * 10 + (*p - '0');
  if (*p != '\0') return name;
  const std::string text = "\"" + std::to_string(label) + "\" (instance number " +
                           std::to_string(instance) + " of a " + kind + " label)";
  // The text is a local string, so a copy from the pool is returned.
  return save_string(text.c_str());
}

// Works out a symbol's value by resolving its operands recursively. With finalize set, the result
// and its section are stored, errors are reported and the symbol is marked resolved; without it,
// this is a trial that stores nothing. Fragment addresses are added in, so the result is final
// only once those are.
uint32_t resolve_symbol_value(yop_symbol* symp, int finalize) {
  if (symbol_resolved_p(symp)) {
    // A resolved symbol that stayed symbolic has no number to give, so it counts as 0.
    return symp->value.op == O_constant ? static_cast<uint32_t>(symp->value.add_number) : 0;
  }

  bool resolved = false;
  uint32_t final_val = 0;
  orx_section* final_seg = S_GET_SEGMENT(symp);
  bool set_value = true;

  // The symbol is already being worked on further up the stack, as with a = b and b = a.
  if ((symp->flags & SYMBOL_RESOLVING) != 0) {
    if (finalize) yop_bad("Symbol definition loop encountered at %s", S_GET_NAME(symp));
    // Set so that the check at the end does not add a second message for the same symbol.
    resolved = true;
  } else if (resolve_depth >= MAX_RESOLVE_DEPTH) {
    if (finalize) yop_bad("Symbol definition nested too deeply at %s", S_GET_NAME(symp));
    resolved = true;
  } else {
    ++resolve_depth;
    // Must be cleared again on leaving, together with the depth count, or a later use would be
    // taken for a loop.
    symp->flags |= SYMBOL_RESOLVING;
    const yop_expression& v = symp->value;
    final_val = static_cast<uint32_t>(v.add_number);
    // A label's stored value is an offset in its fragment: offset 4 in a fragment at address 32
    // gives 36. Equates use the zero-address fragment, which adds nothing.
    const uint32_t frag_address = symp->frag != nullptr ? symp->frag->address : 0;
    // A copy, because the expression may be overwritten below and because one case swaps in the
    // other operand.
    yop_symbol* add_symbol = v.add_symbol;
    uint32_t left = 0;

    // Value and section of a symbol plus final_val, with `left` the add
    // symbol's resolved value.
    auto symbol_case = [&]() {
      if ((symp->flags & SYMBOL_MRI_COMMON) != 0) {
        // The object writer handles these; the value stays as it is.
        resolved = symbol_resolved_p(add_symbol);
        set_value = false;
        return;
      }
      // Only an exact alias takes over type and size; with an offset such as foo+4 it is no longer
      // the same object.
      if (finalize && final_val == 0) copy_symbol_attributes(symp, add_symbol);
      if (!S_IS_DEFINED(add_symbol) || S_IS_COMMON(add_symbol)) {
        // An equate of an undefined or common symbol stays symbolic.
        if (finalize) {
          // The symbol moves to the section of the one it refers to, and the offset survives only
          // in the expression: with ext+8 the addend is 8 while the value returned is 0.
          S_SET_SEGMENT(symp, S_GET_SEGMENT(add_symbol));
          symp->value = yop_expression{};
          symp->value.op = O_symbol;
          symp->value.add_symbol = add_symbol;
          symp->value.add_number = static_cast<int32_t>(final_val);
        }
        final_val = 0;
        resolved = symbol_resolved_p(add_symbol);
        set_value = false;
        return;
      }
      final_val += frag_address + left;
      // Only a symbol without a section of its own takes the operand's.
      if (final_seg == expr_section || final_seg == undefined_section)
        final_seg = S_GET_SEGMENT(add_symbol);
      resolved = symbol_resolved_p(add_symbol);
    };

    switch (v.op) {
      case O_absent: final_val = 0; [[fallthrough]];
      case O_constant:
        final_val += frag_address;
        if (final_seg == expr_section) final_seg = absolute_section;
        resolved = true;
        break;

      case O_symbol:
      case O_symbol_rva:
        left = resolve_symbol_value(add_symbol, finalize);
        symbol_case();
        break;

      case O_uminus:
      case O_bit_not:
      case O_logical_not: {
        left = resolve_symbol_value(add_symbol, finalize);
        // Done unsigned, so that negating the lowest value wraps instead of overflowing.
        const uint32_t r = v.op == O_uminus    ? 0u - left
                           : v.op == O_bit_not ? ~left
                                               : (left == 0 ? 1u : 0u);
        final_val += r + frag_address;
        // The result of a unary operator is a plain number, whatever section its operand was in.
        if (final_seg == expr_section || final_seg == undefined_section)
          final_seg = absolute_section;
        resolved = symbol_resolved_p(add_symbol);
        break;
      }

      case O_multiply:
      case O_divide:
      case O_modulus:
      case O_lshift:
      case O_rshift:
      case O_bit_ior:
      case O_bit_or_not:
      case O_bit_xor:
      case O_bit_and:
      case O_add:
      case O_subtract:
      case O_eq:
      case O_ne:
      case O_lt:
      case O_le:
      case O_ge:
      case O_gt:
      case O_logical_and:
      case O_logical_or: {
        // The operator is copied before the operands are resolved: v refers to symp->value, which
        // a loop back to this symbol would turn into a constant.
        const yop_operator op = v.op;
        yop_symbol* op_symbol = v.op_symbol;
        left = resolve_symbol_value(add_symbol, finalize);
        uint32_t right = resolve_symbol_value(op_symbol, finalize);
        orx_section* seg_left = S_GET_SEGMENT(add_symbol);
        orx_section* seg_right = S_GET_SEGMENT(op_symbol);

        // A symbol plus or minus a number is just a symbol with an addend, so it can stay
        // relocatable. For foo-4 the addend becomes 0xFFFFFFFC, and the 32-bit sum wraps round to
        // foo minus 4.
        if ((op == O_add || op == O_subtract) && seg_right == absolute_section) {
          final_val += op == O_add ? right : 0u - right;
          symbol_case();
          break;
        }
        // The same with the operands swapped, for addition only: a number minus a symbol cannot be
        // written as a symbol plus an addend.
        if (op == O_add && seg_left == absolute_section) {
          final_val += left;
          add_symbol = op_symbol;
          left = right;
          symbol_case();
          break;
        }
        // The difference of two undefined symbols is known to no one: the
        // object has no relocation for it.
        if (finalize && !(seg_left == absolute_section && seg_right == absolute_section) &&
            !(op == O_subtract && seg_left == seg_right &&
              ((seg_left != undefined_section && !S_IS_COMMON(add_symbol)) ||
               add_symbol == op_symbol)))
          report_operand(symp, add_symbol, op_symbol, seg_left, seg_right);
        if (right == 0 && (op == O_divide || op == O_modulus)) {
          // A zero from a divisor that is not absolute has already been reported as a bad operand,
          // so it gets no second message.
          if (finalize && seg_right == absolute_section) report_division_by_zero(symp);
          // Dividing by 1 lets the folding go ahead after the error.
          right = 1;
        }
        const int32_t result =
            fold_constant_operation(op, static_cast<int32_t>(left), static_cast<int32_t>(right),
                                    right_shift_kind::arithmetic);
        final_val += frag_address + static_cast<uint32_t>(result);
        if (final_seg == expr_section || final_seg == undefined_section)
          final_seg = absolute_section;
        resolved = symbol_resolved_p(add_symbol) && symbol_resolved_p(op_symbol);
        break;
      }

      // There is no number to work out here, so resolved stays false and a final pass may report
      // it below.
      case O_register:
      case O_big:
      case O_illegal: break;

      default:
        yop_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", static_cast<long>(v.op),
                  __LINE__, __FILE__);
    }
    symp->flags &= ~SYMBOL_RESOLVING;
    --resolve_depth;
  }

  if (finalize && set_value) {
    // The stored value now includes the fragment's address.
    S_SET_VALUE(symp, final_val);
    S_SET_SEGMENT(symp, final_seg);
  }
  if (finalize) {
    // A symbol still in the expression section is passed over without a message.
    if (!resolved && S_GET_SEGMENT(symp) != expr_section)
      yop_bad("can't resolve value for symbol \"%s\"", S_GET_NAME(symp));
    // Set even after an error, so each symbol is reported once; it also keeps the fragment's
    // address from being added a second time.
    symp->flags |= SYMBOL_RESOLVED;
  }
  return final_val;
}

void symbol_print_statistics(FILE* stream) {
  hash_print_statistics(stream, "symbol table", symbol_hash);
}

void print_expr_1(FILE* stream, yop_expression* e) {
  std::fprintf(stream, "expr %p op %d number %ld", static_cast<void*>(e), static_cast<int>(e->op),
               static_cast<long>(e->add_number));
  if (e->add_symbol != nullptr) std::fprintf(stream, " add %s", S_GET_NAME(e->add_symbol));
  if (e->op_symbol != nullptr) std::fprintf(stream, " op %s", S_GET_NAME(e->op_symbol));
}

// Reads the fields directly instead of calling S_GET_VALUE, so printing a symbol does not resolve
// it.
void print_symbol_value_1(FILE* stream, yop_symbol* symbol) {
  const char* name = S_GET_NAME(symbol);
  std::fprintf(stream, "sym %p %s", static_cast<void*>(symbol),
               name != nullptr ? name : "(unnamed)");
  if (S_GET_SEGMENT(symbol) != nullptr) std::fprintf(stream, " %s", S_GET_SEGMENT(symbol)->name);
  if (symbol_resolved_p(symbol)) std::fprintf(stream, " resolved");
  std::fprintf(stream, " ");
  print_expr_1(stream, &symbol->value);
}

// Writes to stderr and ends the line, which print_symbol_value_1 leaves to its caller.
void print_symbol_value(yop_symbol* symbol) {
  print_symbol_value_1(stderr, symbol);
  std::fprintf(stderr, "\n");
}

void print_expr(yop_expression* e) {
  print_expr_1(stderr, e);
  std::fprintf(stderr, "\n");
}
