// The stabs reader: entry point and stab dispatch.
//
// read_debugging_info reads the 12-byte entries of ".stab" with their
// strings in ".stabstr" and hands each to parse_stab, which keeps the
// reader's state (the unit being named by SO entries, the current function,
// its blocks, include files, locals waiting for their block) and calls the
// model's builders. A unit's strings start where the previous unit's ended:
// each header entry (type 0) carries the size of its unit's strings.
//
// Locals of a function are held back until the next LBRAC, so that they land
// in the block that LBRAC opens rather than in the function's outermost one.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx/line.h"
#include "praxen/debug/coff-debug.h"
#include "praxen/debug/ieee.h"
#include "praxen/debug/stabs.h"
#include "support/alloc.h"

namespace {

// One remembered stab entry for the error dump. The string is an owned copy, so the dump stays
// valid whatever happens to the text it came from.
struct saved_stab {
  int type;
  int desc;
  orx_vma value;
  char* string;
};

constexpr int SAVE_STABS_COUNT = 16;
// A ring of the last 16 entries. The index names the slot to write next, which is the oldest entry
// once the ring is full. A null string marks a slot not used yet.
saved_stab saved_stabs[SAVE_STABS_COUNT];
int saved_stabs_index;

// Stab types dispatched here beyond those orx/line.h names.
constexpr int N_GSYM_0C = 0x0c;
constexpr int N_UNKNOWN_1F = 0x1f;
constexpr int N_MAIN = 0x2a;
constexpr int N_OBJ = 0x38;
constexpr int N_OPT = 0x3c;
constexpr int N_ENDM = 0x62;
constexpr int N_LBRAC = 0xc0;
constexpr int N_EXCL = 0xc2;
constexpr int N_RBRAC = 0xe0;
constexpr int N_BCOMM = 0xe2;
constexpr int N_ECOMM = 0xe4;

}  // namespace

// Copies len bytes and adds the terminator, so the source needs no NUL at that point and can be a
// slice of a longer string. The caller owns the result.
char* savestring(const char* p, std::size_t len) {
  char* s = static_cast<char*>(support::xmalloc(len + 1));
  std::memcpy(s, p, len);
  s[len] = '\0';
  return s;
}

void bad_stab(const char* string) { std::fprintf(stderr, "Bad stab: %s\n", string); }

void warn_stab(const char* string, const char* message) {
  std::fprintf(stderr, "Warning: %s: %s\n", message, string);
}

// Reads an optionally signed number in C notation and moves the cursor past it: "0x1f" gives 31,
// "017" gives 15 and "-5" gives 0xfffffffb, the two's complement in 32 bits. On overflow the
// result is 0 with the cursor still past the digits, and the caller hears of it through poverflow
// or, when that is null, through a warning.
uint32_t parse_number(const char** pp, bool* poverflow) {
  if (poverflow != nullptr) *poverflow = false;
  const char* orig = *pp;
  const char* p = *pp;
  bool neg = false;
  if (*p == '-') {
    neg = true;
    ++p;
  }
  unsigned base = 10;
  // The prefix counts only when a hex digit follows. Otherwise the leading 0 starts an octal
  // number, and "0xg" reads as 0 with the cursor left at the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(p[2]))) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  bool overflow = false;
  const char* digits = p;
  for (;; ++p) {
    int c = static_cast<unsigned char>(*p);
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && std::isxdigit(c))
      d = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    else
      break;
    // In octal an 8 or 9 ends the number, so "089" reads as 0 and leaves the cursor at the 8.
    if (d >= base) break;
    // Once the value has passed 32 bits the sum is left alone, so the 64-bit accumulator cannot
    // wrap, while the loop still steps over the remaining digits.
    if (!overflow) {
      v = v * base + d;
      if (v > 0xffffffffu) overflow = true;
    }
  }
  if (p == digits) return 0;  // no number: the cursor stays
  *pp = p;
  if (overflow) {
    if (poverflow != nullptr)
      *poverflow = true;
    else
      warn_stab(orig, "numeric overflow");
    return 0;
  }
  uint32_t r = static_cast<uint32_t>(v);
  return neg ? static_cast<uint32_t>(0u - r) : r;
}

// Overwrites the oldest slot, freeing the string it held. The free is harmless on a slot not used
// yet, because the array starts zeroed.
void save_stab(int type, int desc, orx_vma value, const char* string) {
  saved_stab& s = saved_stabs[saved_stabs_index];
  std::free(s.string);
  s.type = type;
  s.desc = desc;
  s.value = value;
  s.string = support::xstrdup(string);
  saved_stabs_index = (saved_stabs_index + 1) % SAVE_STABS_COUNT;
}

void stab_context() {
  std::fprintf(stderr, "Last stabs entries before error:\n");
  std::fprintf(stderr, "n_type n_desc n_value  string\n");
  // Starting at the next slot to write gives the entries from oldest to newest. The loop tests at
  // its end because the start and stop positions are the same slot.
  int i = saved_stabs_index;
  do {
    const saved_stab& s = saved_stabs[i];
    if (s.string != nullptr) {
      const char* name = orx_get_stab_name(s.type);
      if (name != nullptr)
        std::fprintf(stderr, "%-6s", name);
      else if (s.type == 0)
        std::fprintf(stderr, "HdrSym");
      else
        std::fprintf(stderr, "%-6d", s.type);
      std::fprintf(stderr, " %-6d ", s.desc);
      std::fprintf(stderr, "%08lx", static_cast<unsigned long>(s.value));
      if (s.type != 0) std::fprintf(stderr, " %s", s.string);
      std::fprintf(stderr, "\n");
    }
    i = (i + 1) % SAVE_STABS_COUNT;
  } while (i != saved_stabs_index);
}

// Resets the ring to its initial state, so that a later read does not show entries of this one in
// its error dump.
void free_saved_stabs() {
  for (saved_stab& s : saved_stabs) {
    std::free(s.string);
    s = saved_stab{};
  }
  saved_stabs_index = 0;
}

// Sets up the state for one pass over a table of stabs. With sections true, addresses inside a
// function are offsets from the function's start; with false, block addresses are offsets from the
// unit's start.
std::unique_ptr<stab_read_handle> start_stab(debug_handle*, orx_file* file, bool sections,
                                             orx_symbol** syms, long symcount) {
  auto info = std::make_unique<stab_read_handle>();
  info->file = file;
  info->sections = sections;
  info->syms = syms;
  info->symcount = symcount;
  // Slot 0 is the unit's own type table; include files append theirs after it.
  info->file_types.push_back(std::make_shared<stab_types>());
  // All bits set means that no end has been recorded for the open function.
  info->function_end = ~orx_vma{0};
  return info;
}

namespace {

// Hands the held-back variables to the model and empties the list, also on failure. Each place
// that opens or closes a block or ends a function calls this, since the model files a variable
// under whatever is open at that moment.
bool stab_emit_pending_vars(debug_handle* dh, stab_read_handle* info) {
  // Newest first, as the list was built.
  for (auto it = info->pending.rbegin(); it != info->pending.rend(); ++it)
    if (!debug_record_variable(dh, it->name, it->type, it->kind, it->val)) {
      info->pending.clear();
      return false;
    }
  info->pending.clear();
  return true;
}

// Records globals and file statics at once and holds the others back while a function is open. A
// unit that had some N_OPT string but neither of the two known compiler marks gets its locals
// recorded at once too.
bool stab_record_variable(debug_handle* dh, stab_read_handle* info, const char* name,
                          debug_type type, debug_var_kind kind, orx_vma val) {
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC || !info->within_function ||
      (info->gcc_compiled == 0 && info->n_opt_found))
    return debug_record_variable(dh, name, type, kind, val);
  info->pending.push_back({name, type, kind, val});
  return true;
}

// Ends the open function at the value, or at the recorded end when that
// comes first.
bool end_open_function(debug_handle* dh, stab_read_handle* info, orx_vma value,
                       bool use_recorded_end) {
  if (!info->within_function) return true;
  orx_vma endval = value;
  // With a recorded end of 0x180 and a next function at 0x200, the function ends at 0x180, so what
  // lies between them is not counted as its code.
  if (use_recorded_end && info->function_end != ~orx_vma{0} && info->function_end < endval)
    endval = info->function_end;
  // The variables go first, because they must reach the model while their function is still open.
  if (!stab_emit_pending_vars(dh, info) || !debug_end_function(dh, endval)) return false;
  info->within_function = false;
  info->function_end = ~orx_vma{0};
  return true;
}

// The name before a stab string's type letters: null when the name is empty,
// and the fixed names of the C++ "$t" and "$e" stabs.
const char* stab_string_name(const char* string, const char* colon) {
  // For "$t" and "$e" the result is a string literal, while other names are heap copies, so a
  // caller must not free what it gets. The remaining "$" names, with or without the warning, are
  // copied as they stand up to the colon.
  if (string[0] == '$') {
    switch (string[1]) {
      case 't': return "this";
      case 'e': return "eh_throw";
      case 'v':
      case '_':
      case 'X': break;
      default: warn_stab(string, "unknown C++ encoded name"); break;
    }
  }
  std::size_t len = static_cast<std::size_t>(colon - string);
  if (len == 0 || (len == 1 && string[0] == ' ')) return nullptr;
  return savestring(string, len);
}

// "c=r", "c=i" and "c=e": a constant; `p` is past the 'c'.
bool parse_stab_constant(debug_handle* dh, stab_read_handle* info, const char* name, const char* p,
                         const char* string) {
  // The forms look like "=r1.5", "=i42" and "=e(0,3),2". The last one holds a type, a comma and
  // the value 2 of that type.
  if (*p != '=') {
    bad_stab(string);
    return false;
  }
  ++p;
  switch (*p++) {
    case 'r': return debug_record_float_const(dh, name, std::strtod(p, nullptr));
    case 'i': return debug_record_int_const(dh, name, std::atoi(p));
    case 'e': {
      debug_type dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      if (*p != ',') {
        bad_stab(string);
        return false;
      }
      return debug_record_typed_const(dh, name, dtype, static_cast<orx_vma>(std::atoi(p + 1)));
    }
    default: bad_stab(string); return false;
  }
}

// The ";type" list that follows a function's type.
bool skip_stab_argument_types(debug_handle* dh, stab_read_handle* info, const char* p) {
  // The types are parsed and dropped, since the parser is what finds where each one ends. One that
  // fails to parse fails the whole stab.
  while (*p == ';') {
    ++p;
    if (parse_stab_type(dh, info, nullptr, &p, nullptr) == nullptr) return false;
  }
  return true;
}

// A global's address is its symbol's, when the symbol table has it.
orx_vma global_address(const stab_read_handle* info, const char* name, orx_vma value) {
  // The stab's own value is the fallback: it is used when there is no name, no symbol table or no
  // matching symbol. The search is linear and the first match wins.
  if (name == nullptr || info->syms == nullptr) return value;
  char leading = info->file->file_target->symbol_leading_char;
  for (long i = 0; i < info->symcount; ++i) {
    orx_symbol* sym = info->syms[i];
    if (sym == nullptr || sym->name == nullptr) continue;
    const char* n = sym->name;
    // One leading character is dropped from the symbol's name where the target adds one, so with
    // '_' the symbol "_count" matches the stab name "count".
    if (leading != 0 && *n == leading) ++n;
    if (*n == *name && std::strcmp(n, name) == 0)
      return sym->value + (sym->section != nullptr ? sym->section->vma : 0);
  }
  return value;
}

// "t": a typedef.
bool parse_stab_typedef(debug_handle* dh, stab_read_handle* info, const char* name, const char* p) {
  debug_type* slot;
  debug_type dtype = parse_stab_type(dh, info, name, &p, &slot);
  if (dtype == nullptr) return false;
  if (name == nullptr) return true;
  dtype = debug_name_type(dh, name, dtype);
  if (dtype == nullptr) return false;
  // The slot is where the parser keeps the type under its number. Storing the named type there
  // makes later references by number yield the typedef rather than the bare type.
  if (slot != nullptr) *slot = dtype;
  return true;
}

// "T" and "Tt": a tag, and with 't' a typedef of the same name.
bool parse_stab_tag(debug_handle* dh, stab_read_handle* info, const char* name, const char* p) {
  bool synonym = *p == 't';
  if (synonym) ++p;
  debug_type* slot;
  debug_type dtype = parse_stab_type(dh, info, name, &p, &slot);
  if (dtype == nullptr) return false;
  if (name == nullptr) return true;
  dtype = debug_tag_type(dh, name, dtype);
  if (dtype == nullptr) return false;
  if (slot != nullptr) *slot = dtype;
  // A cross reference made before this definition now has its type.
  for (stab_tag_entry** pst = &info->tags; *pst != nullptr; pst = &(*pst)->next) {
    stab_tag_entry* st = *pst;
    if (st->name[0] == name[0] && std::strcmp(st->name, name) == 0) {
      st->slot = dtype;
      *pst = st->next;
      break;
    }
  }
  // The typedef is built on the tagged type, so the tag has to be made first. The number's slot
  // ends up with the typedef, while the resolved cross reference keeps the tagged type.
  if (synonym) {
    dtype = debug_name_type(dh, name, dtype);
    if (dtype == nullptr) return false;
    if (slot != nullptr) *slot = dtype;
  }
  return true;
}

// "p" and "pF": a parameter on the stack; "pF" is a pointer to a function
// returning the type.
bool parse_stab_stack_parameter(debug_handle* dh, stab_read_handle* info, const char* name,
                                const char* p, orx_vma value) {
  debug_type dtype;
  if (*p != 'F') {
    dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
  } else {
    ++p;
    // For "pF" the parsed type is what the function returns; the function type and the pointer to
    // it are wrapped around it here.
    dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
    if (dtype != nullptr)
      dtype = debug_make_pointer_type(dh, debug_make_function_type(dh, dtype, nullptr, false));
  }
  if (dtype == nullptr) return false;
  return debug_record_parameter(dh, name, dtype, DEBUG_PARM_STACK, value);
}

// A stab string is "name:" followed by a letter saying what the name is (a
// digit, '(' or '-' starts the type of a local) and the type.
bool parse_stab_string(debug_handle* dh, stab_read_handle* info, int stabtype, orx_vma value,
                       const char* string) {
  const char* p = std::strchr(string, ':');
  // A string without a colon describes no symbol and is passed over without an error.
  if (p == nullptr) return true;
  // A double colon belongs to a qualified name, not to the separator. In "A::f:F1" the search
  // jumps past "::" and stops at the colon before 'F', which makes the name "A::f".
  while (p[1] == ':') {
    p = std::strchr(p + 2, ':');
    if (p == nullptr) {
      bad_stab(string);
      return false;
    }
  }
  const char* name = stab_string_name(string, p);

  ++p;
  int type;
  // In "i:1" or "i:(0,1)" no letter is present, so the cursor stays where it is: the character is
  // already the start of the type.
  if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '(' || *p == '-') {
    type = 'l';
  } else {
    type = static_cast<unsigned char>(*p);
    // At the end of the string the cursor must not move past the NUL. Type 0 then falls to the
    // default case and is reported.
    if (type != 0) ++p;
  }

  debug_type dtype;
  switch (type) {
    case 'c': return parse_stab_constant(dh, info, name, p, string);

    case 'C':
      dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return debug_record_label(dh, name, dtype, value);

    case 'f':
    case 'F':
      dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      // The function is recorded before its argument types are parsed, and only the return type
      // goes to the model here; parameters come from their own stabs.
      if (!debug_record_function(dh, name, dtype, type == 'F', value)) return false;
      return skip_stab_argument_types(dh, info, p);

    case 'G':
      dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return stab_record_variable(dh, info, name, dtype, DEBUG_GLOBAL,
                                  global_address(info, name, value));

    case 'l':
    case 's':
    case 'X':
    case 'S':
    case 'V':
    case 'r': {
      dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      // The letters 'l', 's' and 'X' all end up as plain locals.
      debug_var_kind kind = type == 'S'   ? DEBUG_STATIC
                            : type == 'V' ? DEBUG_LOCAL_STATIC
                            : type == 'r' ? DEBUG_REGISTER
                                          : DEBUG_LOCAL;
      return stab_record_variable(dh, info, name, dtype, kind, value);
    }

    case 'p': return parse_stab_stack_parameter(dh, info, name, p, value);

    case 'P':
      // On an N_FUN entry this letter declares no register parameter, so nothing is recorded and
      // just the argument types are consumed. On other entry types it is handled like 'R'.
      if (stabtype == N_FUN) return skip_stab_argument_types(dh, info, p);
      [[fallthrough]];
    case 'R':
    case 'v':
    case 'a': {
      dtype = parse_stab_type(dh, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      debug_parm_kind kind = type == 'v'   ? DEBUG_PARM_REFERENCE
                             : type == 'a' ? DEBUG_PARM_REF_REG
                                           : DEBUG_PARM_REG;
      return debug_record_parameter(dh, name, dtype, kind, value);
    }

    case 't': return parse_stab_typedef(dh, info, name, p);

    case 'T': return parse_stab_tag(dh, info, name, p);

    default: bad_stab(string); return false;
  }
}

}  // namespace

// Closes what the table left open: the last function, then the tags that were referred to but not
// defined. It must run after the last entry, because a definition may follow its references at any
// distance.
bool finish_stab(debug_handle* dh, stab_read_handle* info) {
  if (info->within_function) {
    if (!stab_emit_pending_vars(dh, info) || !debug_end_function(dh, info->function_end))
      return false;
    info->within_function = false;
    info->function_end = ~orx_vma{0};
  }
  for (stab_tag_entry* st = info->tags; st != nullptr; st = st->next) {
    // A reference that did not say what kind of tag it meant is declared as a struct.
    debug_type_kind kind = st->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : st->kind;
    st->slot = debug_make_undefined_tagged_type(dh, st->name, kind);
    if (st->slot == nullptr) return false;
  }
  return true;
}

// Takes one entry, in table order, and returns false when reading must stop. Types with no case of
// their own, and N_FUN with a string, leave the switch and have their string parsed as a symbol.
bool parse_stab(debug_handle* dh, stab_read_handle* info, int type, int desc, orx_vma value,
                const char* string) {
  info->string = string;
  info->depth = 0;

  // A unit's name can be split over N_SO entries with the same value, such as "/src/" and then
  // "a.c", so it is held until an entry comes that does not continue it. That entry then already
  // sees the new unit's state.
  if (info->so_pending && !(type == N_SO && *string != '\0' && value == info->so_value)) {
    const char* name = savestring(info->so_string.data(), info->so_string.size());
    if (!debug_set_filename(dh, name)) return false;
    info->gcc_compiled = 0;
    info->n_opt_found = false;
    info->main_filename = name;
    if (!info->sections) info->file_start_offset = info->so_value;
    // Type numbers start afresh in the new unit, so the old tables go. The list of include files
    // is kept, because an N_EXCL in a later unit may refer to one read earlier.
    info->file_types.clear();
    info->file_types.push_back(std::make_shared<stab_types>());
    info->so_pending = false;
    info->so_string.clear();
  }

  switch (type) {
    case N_GSYM_0C:
    case N_UNKNOWN_1F:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM: return true;

    case N_FUN:
      // An empty N_FUN closes the function. With section stabs its value is the function's size: a
      // start of 0x1000 and a value of 0x80 give the end 0x1080.
      if (*string == '\0') {
        if (info->within_function) {
          orx_vma endval = value;
          if (info->sections) endval += info->function_start_offset;
          if (!stab_emit_pending_vars(dh, info) || !debug_end_function(dh, endval)) return false;
          info->within_function = false;
          info->function_end = ~orx_vma{0};
        }
        return true;
      }
      // Keeps the lowest address seen in an N_FUN entry since the function opened. If the entry is
      // itself a function, the code after the switch uses this end at once; otherwise it waits for
      // the next function or N_SO.
      if (info->within_function &&
          (info->function_end == ~orx_vma{0} || value < info->function_end))
        info->function_end = value;
      break;

    case N_OPT:
      if (std::strcmp(string, "kuv2_compiled.") == 0)
        info->gcc_compiled = 2;
      else if (std::strcmp(string, "kuv_compiled.") == 0)
        info->gcc_compiled = 1;
      else
        info->n_opt_found = true;
      return true;

    case N_SLINE:
      // With section stabs the line's value is an offset from the function's start, so the start
      // is added: 0x10 in a function at 0x1000 becomes 0x1010.
      return debug_record_line(dh, static_cast<uint32_t>(desc),
                               value + info->function_start_offset);

    case N_SO:
      // An empty N_SO marks the end of the unit and its value is taken as the function's end as it
      // is. A named one starts another unit, and an earlier recorded end takes precedence.
      if (!end_open_function(dh, info, value, *string != '\0')) return false;
      if (*string == '\0') return true;
      // A piece that starts with '/' is a full path and replaces what was gathered; any other
      // piece is appended to it.
      if (!info->so_pending || string[0] == '/')
        info->so_string = string;
      else
        info->so_string += string;
      info->so_pending = true;
      info->so_value = value;
      return true;

    case N_BINCL: {
      auto e = std::make_unique<stab_include_entry>();
      e->name = string;
      e->value = value;
      // Taken before the push, so this is the index the new table is about to get.
      e->file_types = static_cast<unsigned>(info->file_types.size());
      e->types = std::make_shared<stab_types>();
      info->file_types.push_back(e->types);
      // The stack borrows the pointer and the includes list owns the entry. Entries are allocated
      // singly, so the pointers stay good when the list grows.
      info->include_stack.push_back(e.get());
      info->includes.push_back(std::move(e));
      return debug_start_source(dh, string);
    }

    case N_SOL: return debug_start_source(dh, string);

    case N_EINCL: {
      // The source goes back to the file that included this one, or to the unit's main file when
      // the stack is empty. An unmatched N_EINCL does no harm to the stack.
      if (!info->include_stack.empty()) info->include_stack.pop_back();
      const char* name =
          info->include_stack.empty() ? info->main_filename : info->include_stack.back()->name;
      return debug_start_source(dh, name);
    }

    case N_LBRAC:
      // Such entries are skipped here and at N_RBRAC alike, which keeps the block depth balanced.
      if (info->n_opt_found && desc == 1) return true;
      if (!info->within_function) {
        std::fprintf(stderr, "N_LBRAC not within function\n");
        return false;
      }
      // Section stabs set the function's offset and symbol stabs the file's, so one sum serves
      // both. A value of 0x24 in a function at 0x1000 opens the block at 0x1024.
      if (!debug_start_block(dh, value + info->file_start_offset + info->function_start_offset) ||
          !stab_emit_pending_vars(dh, info))
        return false;
      ++info->block_depth;
      return true;

    case N_EXCL: {
      std::shared_ptr<stab_types> types;
      // The name alone is not enough: the same header can be read with different contents, and the
      // value tells those versions apart.
      for (const auto& e : info->includes)
        if (e->value == value && std::strcmp(e->name, string) == 0) {
          types = e->types;
          break;
        }
      if (types == nullptr) {
        warn_stab(string, "Undefined N_EXCL");
        // An empty table still takes the slot, so that the file numbers in later type references
        // keep pointing at the right tables.
        types = std::make_shared<stab_types>();
      }
      info->file_types.push_back(types);
      return true;
    }

    case N_RBRAC:
      if (info->n_opt_found && desc == 1) return true;
      // Variables that came after the last N_LBRAC are put into the block being closed, so they
      // must be handed over before it ends.
      if (!stab_emit_pending_vars(dh, info) ||
          !debug_end_block(dh, value + info->file_start_offset + info->function_start_offset))
        return false;
      if (--info->block_depth < 0) {
        std::fprintf(stderr, "Too many N_RBRACs\n");
        return false;
      }
      return true;

    case N_BCOMM: return debug_start_common_block(dh, string);

    case N_ECOMM: return debug_end_common_block(dh, string);

    default: break;
  }

  // A symbol string; a function's entry first ends the open function.
  const char* colon = std::strchr(string, ':');
  if (colon != nullptr && (colon[1] == 'f' || colon[1] == 'F')) {
    // The old function is ended before the offset and the flag are set for the new one, since
    // ending it clears the flag.
    if (!end_open_function(dh, info, value, true)) return false;
    if (info->sections) info->function_start_offset = value;
    info->within_function = true;
  }
  return parse_stab_string(dh, info, type, value, string);
}

namespace {

// The two sections whole, the strings with one NUL byte past their end so
// that every string inside ends inside the buffer.
bool read_stab_sections(orx_file* file, orx_section* stabsec, orx_section* strsec,
                        std::vector<uint8_t>* stabs, char** strings) {
  // Both sizes are checked before either buffer is allocated, so a bad size in the file gives a
  // message instead of a huge allocation.
  for (orx_section* sec : {stabsec, strsec}) {
    if (!orx_section_size_fits(file, sec)) {
      std::fprintf(stderr, "%s: %s: %s\n", file->filename, sec->name, orx_errmsg(orx_get_error()));
      return false;
    }
  }
  stabs->resize(stabsec->raw_size);
  if (!orx_get_section_contents(file, stabsec, stabs->data(), 0, stabsec->raw_size)) {
    std::fprintf(stderr, "%s: %s: %s\n", file->filename, stabsec->name,
                 orx_errmsg(orx_get_error()));
    return false;
  }
  // The model points into the strings, so they live as long as it does.
  *strings = static_cast<char*>(support::xmalloc(static_cast<std::size_t>(strsec->raw_size) + 1));
  if (!orx_get_section_contents(file, strsec, *strings, 0, strsec->raw_size)) {
    std::fprintf(stderr, "%s: %s: %s\n", file->filename, strsec->name, orx_errmsg(orx_get_error()));
    std::free(*strings);
    return false;
  }
  (*strings)[strsec->raw_size] = '\0';
  return true;
}

// Finds a string from its unit's base and the entry's index, or null when it starts outside the
// section. The sum is made in 64 bits, so a large index cannot wrap round to a low offset.
const char* stab_string_at(const char* strings, uint64_t size, uint64_t base, uint32_t strx) {
  uint64_t off = base + strx;
  if (off >= size) return nullptr;
  return strings + off;
}

bool read_section_stabs(debug_handle* dh, orx_file* file, orx_symbol** syms, long symcount,
                        orx_section* stabsec, orx_section* strsec) {
  std::vector<uint8_t> stabs;
  char* strings;
  if (!read_stab_sections(file, stabsec, strsec, &stabs, &strings)) return false;
  // In a relocatable file the addresses of functions, source files and
  // static variables are relocations with zero in the field.
  if (!_orx_relocate_section_copy(file, stabsec, stabs.data(), stabs.size(), syms,
                                  "Unsupported .stab relocation")) {
    std::fprintf(stderr, "%s: %s: %s\n", file->filename, stabsec->name,
                 orx_errmsg(orx_get_error()));
    std::free(strings);
    return false;
  }
  const orx_target* t = file->file_target;
  const uint64_t strsize = strsec->raw_size;
  std::unique_ptr<stab_read_handle> info = start_stab(dh, file, true, syms, symcount);

  // Rounds down, so a partial entry at the end of the section is ignored.
  const std::size_t count = stabs.size() / STABSIZE;
  uint64_t stroff = 0, next_stroff = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* stab = stabs.data() + i * STABSIZE;
    uint32_t strx = t->getx32(stab + STRDXOFF);
    int type = stab[TYPEOFF];
    int desc = static_cast<int>(t->getx16(stab + DESCOFF));
    orx_vma value = t->getx32(stab + VALOFF);
    if (type == 0) {
      // With headers of 0x40 and then 0x30, the first unit's strings start at 0, the second's at
      // 0x40 and a third's at 0x70. The header itself is not passed to parse_stab.
      stroff = next_stroff;
      next_stroff += value;
      continue;
    }
    const char* s = stab_string_at(strings, strsize, stroff, strx);
    if (s == nullptr) {
      std::fprintf(stderr, "%s: %s: string index 0x%lx of entry %lu lies outside %s\n",
                   file->filename, stabsec->name, static_cast<unsigned long>(strx),
                   static_cast<unsigned long>(i), strsec->name);
      stab_context();
      free_saved_stabs();
      return false;
    }
    // A string ending in a backslash goes on in the next entry's string.
    std::size_t len = std::strlen(s);
    // Just the string of the next entry is used; type, desc and value stay those of the first. The
    // joined string is tested again, so a chain of any length is followed.
    while (len > 0 && s[len - 1] == '\\' && i + 1 < count) {
      const uint8_t* next = stabs.data() + (i + 1) * STABSIZE;
      const char* n = stab_string_at(strings, strsize, stroff, t->getx32(next + STRDXOFF));
      // The outer loop then reads that entry on its own and, unless it is a header, reports its
      // bad index.
      if (n == nullptr) break;
      ++i;
      std::string joined(s, len - 1);
      joined += n;
      // A copy is needed because the joined string ends with this pass of the loop, while names in
      // the model may go on pointing into it.
      s = savestring(joined.data(), joined.size());
      len = joined.size();
    }
    // Saved before parsing, so that the entry that fails is the last one in the dump.
    save_stab(type, desc, value, s);
    if (!parse_stab(dh, info.get(), type, desc, value, s)) {
      stab_context();
      free_saved_stabs();
      return false;
    }
  }
  free_saved_stabs();
  return finish_stab(dh, info.get());
}

// Stabs kept as symbol-table entries (a format whose symbols are stabs).
bool read_symbol_stabs(debug_handle* dh, orx_file* file, orx_symbol** syms, long symcount,
                       bool* found) {
  std::unique_ptr<stab_read_handle> info;
  const orx_target* t = file->file_target;
  for (long i = 0; i < symcount; ++i) {
    symbol_info si{};
    t->get_symbol_info(file, syms[i], &si);
    if (si.type != '-') continue;
    // Created at the first stab, so a null handle after the loop means that the symbols held none,
    // which is not an error.
    if (info == nullptr) info = start_stab(dh, file, false, syms, symcount);
    const char* s = si.name != nullptr ? si.name : "";
    std::size_t len = std::strlen(s);
    while (len > 0 && s[len - 1] == '\\' && i + 1 < symcount) {
      symbol_info ni{};
      t->get_symbol_info(file, syms[i + 1], &ni);
      ++i;
      std::string joined(s, len - 1);
      joined += ni.name != nullptr ? ni.name : "";
      s = savestring(joined.data(), joined.size());
      len = joined.size();
    }
    // Cut to 16 unsigned bits to match what the section reader gets from its field: a desc of -1
    // becomes 65535.
    int desc = static_cast<uint16_t>(si.stab_desc);
    save_stab(si.stab_type, desc, si.value, s);
    if (!parse_stab(dh, info.get(), si.stab_type, desc, si.value, s)) {
      stab_context();
      free_saved_stabs();
      return false;
    }
  }
  free_saved_stabs();
  *found = info != nullptr;
  return info == nullptr || finish_stab(dh, info.get());
}

}  // namespace

// Tries the sources in turn and returns the filled model, or null after a message or a failed
// read. Section stabs and symbol stabs can both add to the same model.
debug_handle* read_debugging_info(orx_file* file, orx_symbol** syms, long symcount) {
  debug_handle* dh = debug_init();
  bool found = false;
  orx_section* stabsec = orx_get_section_by_name(file, ".stab");
  orx_section* strsec = orx_get_section_by_name(file, ".stabstr");
  if (stabsec != nullptr && strsec != nullptr) {
    if (!read_section_stabs(dh, file, syms, symcount, stabsec, strsec)) return nullptr;
    found = true;
  }
  if (file->file_target->flavour == orx_flavour_stabs && syms != nullptr) {
    bool seen = false;
    if (!read_symbol_stabs(dh, file, syms, symcount, &seen)) return nullptr;
    found = found || seen;
  }
  // No configured target vector has the IEEE-695 or COFF flavour; these
  // branches serve such a vector only.
  if (file->file_target->flavour == orx_flavour_ieee) {
    bool seen = false;
    if (!read_ieee_debugging_info(dh, file, &seen)) return nullptr;
    found = found || seen;
  }
  // COFF symbols are a last resort, used when none of the readers above found anything, so they do
  // not describe the same program twice.
  if (!found && file->file_target->flavour == orx_flavour_coff && symcount > 0)
    return parse_coff(file, syms, symcount, dh) ? dh : nullptr;
  if (!found) {
    std::fprintf(stderr, "%s: no recognized debugging information\n", file->filename);
    return nullptr;
  }
  return dh;
}
