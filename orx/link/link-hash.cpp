// The link hash table: the global symbols of a link, the undefined list that
// archive searches walk, symbol wrapping, and the generic way a simple target
// enters the symbols of an object or pulls members out of an archive.
//
// What a new symbol does to an existing entry is one table, link_action: the
// row is the kind of the new symbol, the column the entry's kind. Indirect and
// warning entries stand for another entry; the actions that follow them
// (CYCLE, REFC, WARNC, and IND pushing an old entry down) re-run the table on
// the entry they stand for, so one symbol may take several steps.
#include <cstring>
#include <string>

#include "orx/link/link.h"
#include "orx/orx.h"

namespace {

enum link_row : int {
  UNDEF_ROW,   // undefined
  UNDEFW_ROW,  // weak undefined
  DEF_ROW,     // defined
  DEFW_ROW,    // weak defined
  COMMON_ROW,  // common
  INDR_ROW,    // indirect
  WARN_ROW,    // warning
  SET_ROW,     // set element
};

enum link_action_code : int {
  FAIL = 0,    // never in the table
  UND = 1,     // mark undefined
  WEAK = 2,    // mark weak undefined
  DEF = 3,     // mark defined
  DEFW = 4,    // mark weak defined
  COM = 5,     // mark common
  REF = 6,     // mark referenced
  CREF = 7,    // a common meets a definition: report
  CDEF = 8,    // a definition replaces a common: report
  NOACT = 9,   // nothing
  BIG = 10,    // two commons: keep the bigger
  MDEF = 11,   // multiple definition
  MIND = 12,   // a second indirect: multiple definition unless the same
  IND = 13,    // make indirect
  CIND = 14,   // an indirect replaces a common: report
  SET = 15,    // a set element
  MWARN = 16,  // make a warning entry
  WARN = 17,   // report a warning
  CWARN = 18,  // report a warning when referenced, else make a warning entry
  CYCLE = 19,  // go on with the entry this one stands for
  REFC = 20,   // mark referenced, then CYCLE
  WARNC = 21,  // give the entry's warning once, then CYCLE
};

// Columns: new, undefined, weak undefined, defined, weak defined, common,
// indirect, warning.
// clang-format off
constexpr link_action_code link_action[8][8] = {
    /* UNDEF_ROW  */ {UND,   NOACT, UND,  REF,   REF,   NOACT, REFC,  WARNC},
    /* UNDEFW_ROW */ {WEAK,  NOACT, NOACT, REF,  REF,   NOACT, REFC,  WARNC},
    /* DEF_ROW    */ {DEF,   DEF,   DEF,  MDEF,  DEF,   CDEF,  MDEF,  CYCLE},
    /* DEFW_ROW   */ {DEFW,  DEFW,  DEFW, NOACT, NOACT, NOACT, NOACT, CYCLE},
    /* COMMON_ROW */ {COM,   COM,   COM,  CREF,  CREF,  BIG,   REFC,  WARNC},
    /* INDR_ROW   */ {IND,   IND,   IND,  MDEF,  IND,   CIND,  MIND,  CYCLE},
    /* WARN_ROW   */ {MWARN, WARN,  WARN, CWARN, CWARN, WARN,  CWARN, MWARN},
    /* SET_ROW    */ {SET,   SET,   SET,  SET,   SET,   SET,   CYCLE, CYCLE},
};
// clang-format on

bool is_common_section(const orx_section* section) {
  return (section->flags & SEC_COMMON_STORAGE) != 0;
}

bool referenced(const orx_link_hash_table* table, const orx_link_hash_entry* h) {
  return h->next_undef != nullptr || table->undefs_tail == h;
}

// A common's alignment follows its size, up to a quadword; the flavour-1
// family of formats aligns no further than a word.
unsigned int common_power(const orx_file* file, orx_vma size) {
  unsigned int power = orx_log2(size);
  unsigned int limit = static_cast<int>(file->file_target->flavour) == 1 ? 2 : 4;
  return power > limit ? limit : power;
}

// The section of `file` named `name`, made (allocated, no contents) if missing.
orx_section* common_section_in(orx_file* file, const char* name) {
  orx_section* sec = orx_get_section_by_name(file, name);
  if (sec != nullptr) return sec;
  sec = orx_make_section(file, name);
  if (sec != nullptr) sec->flags |= SEC_ALLOC;
  return sec;
}

// The file an entry's symbol comes from, for messages.
orx_file* hash_entry_file(const orx_link_hash_entry* h) {
  for (int guard = 0; h != nullptr && guard < 64; ++guard) {
    switch (h->link_type) {
      case orx_link_hash_undefined:
      case orx_link_hash_undefweak: return h->undef_file;
      case orx_link_hash_defined:
      case orx_link_hash_defweak: return h->def_section->owner;
      case orx_link_hash_common: return h->common_info->section->owner;
      case orx_link_hash_warning: h = h->indirect_link; continue;
      default: return nullptr;
    }
  }
  return nullptr;
}

// "_GLOBAL_.I.name" and the like: GLOBAL, any character, a joiner c, I or D, c.
// Returns 'I' or 'D', or 0 for any other name.
char constructor_kind(const char* name) {
  if (*name != '_') return 0;
  while (*name == '_') ++name;
  if (std::strncmp(name, "GLOBAL", 6) != 0 || name[6] == '\0') return 0;
  char c = name[7];
  if (c == '\0') return 0;
  char x = name[8];
  if ((x != 'I' && x != 'D') || name[9] != c) return 0;
  return x;
}

// Following `target`'s chain of indirect and warning links reaches `h`:
// making h stand for target would close a loop that no lookup could leave.
bool would_cycle(const orx_link_hash_entry* target, const orx_link_hash_entry* h) {
  for (const orx_link_hash_entry* e = target; e != nullptr; e = e->indirect_link) {
    if (e == h) return true;
    if (e->link_type != orx_link_hash_indirect && e->link_type != orx_link_hash_warning)
      return false;
  }
  return false;
}

bool name_in(orx_hash_table* table, const char* name) {
  return table != nullptr && orx_hash_lookup(table, name, false, false) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table and its entries.

orx_hash_entry* _orx_link_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                       const char* string) {
  if (entry == nullptr) {
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(orx_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = orx_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto* h = reinterpret_cast<orx_link_hash_entry*>(entry);
  h->link_type = orx_link_hash_new;
  h->next_undef = nullptr;
  h->undef_file = nullptr;
  h->def_section = nullptr;
  return entry;
}

orx_hash_entry* _orx_generic_link_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                               const char* string) {
  if (entry == nullptr) {
    entry =
        static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(orx_generic_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _orx_link_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto* h = reinterpret_cast<orx_generic_link_hash_entry*>(entry);
  h->written = false;
  h->best_symbol = nullptr;
  return entry;
}

bool _orx_link_hash_table_init(orx_link_hash_table* table, orx_file* file,
                               orx_hash_constructor constructor) {
  table->creator = file->file_target;
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  table->commons_made = false;
  table->indirects_made = false;
  return orx_hash_table_init(&table->table, constructor);
}

orx_link_hash_table* _orx_generic_link_hash_table_create(orx_file* file) {
  auto* ret = static_cast<orx_generic_link_hash_table*>(
      orx_alloc(file, sizeof(orx_generic_link_hash_table)));
  if (ret == nullptr) return nullptr;
  if (!_orx_link_hash_table_init(&ret->root, file, _orx_generic_link_hash_newfunc)) return nullptr;
  return &ret->root;
}

orx_link_hash_entry* orx_link_hash_lookup(orx_link_hash_table* table, const char* string,
                                          bool create, bool copy, bool follow) {
  auto* ret =
      reinterpret_cast<orx_link_hash_entry*>(orx_hash_lookup(&table->table, string, create, copy));
  if (ret != nullptr && follow) {
    while (ret->link_type == orx_link_hash_indirect || ret->link_type == orx_link_hash_warning)
      ret = ret->indirect_link;
  }
  return ret;
}

orx_link_hash_entry* orx_wrapped_link_hash_lookup(orx_file* file, orx_link_info* info,
                                                  const char* string, bool create, bool copy,
                                                  bool follow) {
  if (info->wrap_hash != nullptr) {
    char prefix = file->file_target->symbol_leading_char;
    const char* l = string;
    if (prefix != '\0' && *l == prefix) ++l;
    std::string lead = prefix != '\0' ? std::string(1, prefix) : std::string();
    constexpr std::string_view real = "__real_";
    if (name_in(info->wrap_hash, l)) {
      std::string wrapped = lead + "__wrap_" + l;
      return orx_link_hash_lookup(info->link_hash, wrapped.c_str(), create, true, follow);
    }
    if (std::strncmp(l, real.data(), real.size()) == 0 &&
        name_in(info->wrap_hash, l + real.size())) {
      std::string plain = lead + (l + real.size());
      return orx_link_hash_lookup(info->link_hash, plain.c_str(), create, true, follow);
    }
  }
  return orx_link_hash_lookup(info->link_hash, string, create, copy, follow);
}

namespace {
struct traverse_context {
  bool (*func)(orx_link_hash_entry*, void*);
  void (*ask_ahead)(const orx_link_hash_entry*, void*);
  void* user;
};
bool traverse_one(orx_hash_entry* entry, void* data) {
  auto* context = static_cast<traverse_context*>(data);
  return context->func(reinterpret_cast<orx_link_hash_entry*>(entry), context->user);
}

// Visits of defined entries mostly read where their section went.
void prefetch_definition(const orx_hash_entry* entry, void* data) {
  auto* h = reinterpret_cast<const orx_link_hash_entry*>(entry);
  if ((h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak) &&
      h->def_section != nullptr)
    __builtin_prefetch(&h->def_section->output_offset);
  auto* context = static_cast<traverse_context*>(data);
  if (context->ask_ahead != nullptr) context->ask_ahead(h, context->user);
}
}  // namespace

void orx_link_hash_traverse(orx_link_hash_table* table,
                            bool (*func)(orx_link_hash_entry* entry, void* user), void* user) {
  orx_link_hash_traverse_ahead(table, func, nullptr, user);
}

void orx_link_hash_traverse_ahead(orx_link_hash_table* table,
                                  bool (*func)(orx_link_hash_entry* entry, void* user),
                                  void (*ask_ahead)(const orx_link_hash_entry* entry, void* user),
                                  void* user) {
  traverse_context context{func, ask_ahead, user};
  orx_hash_traverse_ahead(&table->table, traverse_one, prefetch_definition, &context);
}

void orx_link_add_undef(orx_link_hash_table* table, orx_link_hash_entry* h) {
  if (h->next_undef != nullptr || table->undefs_tail == h) {
    orx_assert(__FILE__, __LINE__);
    return;
  }
  if (table->undefs_tail != nullptr)
    table->undefs_tail->next_undef = h;
  else
    table->undefs = h;
  table->undefs_tail = h;
}

// ---------------------------------------------------------------------------
// Adding one symbol.
//
// The symbol's kind picks a row of link_action; each step applies the action
// the entry's kind picks from it. A step either finishes, fails, or moves on
// (to the entry an indirect or warning entry stands for, or to the undefined
// row when an entry becomes indirect) and runs the table again.

namespace {

// The new symbol, as every step of the table sees it.
struct new_symbol {
  orx_link_info* info;
  orx_link_hash_table* table;
  orx_file* file;
  orx_section* section;
  orx_vma value;
  const char* string;  // an indirect's target or a warning's text
  bool copy;
  bool collect;
  orx_link_hash_entry** hashp;
};

enum class step_result { failed, done, again };

step_result done_if(bool ok) { return ok ? step_result::done : step_result::failed; }

link_row row_of(orx_flags flags, const orx_section* section) {
  if (orx_is_ind_section(section) || (flags & SYM_INDIRECT) != 0) return INDR_ROW;
  if ((flags & SYM_WARNING) != 0) return WARN_ROW;
  if ((flags & SYM_CONSTRUCTOR) != 0) return SET_ROW;
  if (orx_is_und_section(section)) return (flags & SYM_WEAK) != 0 ? UNDEFW_ROW : UNDEF_ROW;
  if ((flags & SYM_WEAK) != 0) return DEFW_ROW;
  if (is_common_section(section)) return COMMON_ROW;
  return DEF_ROW;
}

// A report that the entry, a common, meets a new symbol of kind `new_kind`.
bool report_common_meets(const new_symbol& sym, const orx_link_hash_entry* h,
                         orx_link_hash_type new_kind, orx_vma new_size) {
  return sym.info->callbacks->multiple_common(sym.info, h->root.string,
                                              h->common_info->section->owner, orx_link_hash_common,
                                              h->common_size, sym.file, new_kind, new_size);
}

bool define(const new_symbol& sym, orx_link_hash_entry* h, bool weak) {
  h->link_type = weak ? orx_link_hash_defweak : orx_link_hash_defined;
  h->def_section = sym.section;
  h->def_value = sym.value;
  if (!sym.collect) return true;
  char kind = constructor_kind(h->root.string);
  return kind == 0 || sym.info->callbacks->constructor(sym.info, kind == 'I', h->root.string,
                                                       sym.file, sym.section, sym.value);
}

bool make_common(const new_symbol& sym, orx_link_hash_entry* h) {
  if (h->link_type == orx_link_hash_new) orx_link_add_undef(sym.table, h);
  h->link_type = orx_link_hash_common;
  sym.table->commons_made = true;
  auto* common = static_cast<orx_link_common_info*>(
      orx_hash_allocate(&sym.table->table, sizeof(orx_link_common_info)));
  if (common == nullptr) return false;
  h->common_info = common;
  h->common_size = sym.value;
  common->alignment_power = common_power(sym.file, sym.value);
  if (orx_is_com_section(sym.section))
    common->section = common_section_in(sym.file, "COMMON");
  else if (sym.section->owner != sym.file)
    common->section = common_section_in(sym.file, sym.section->name);
  else
    common->section = sym.section;
  return common->section != nullptr;
}

// A common meets a definition already there.
bool report_common_after_definition(const new_symbol& sym, const orx_link_hash_entry* h) {
  orx_file* output = nullptr;
  if (h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak)
    output = h->def_section->owner;
  return sym.info->callbacks->multiple_common(sym.info, h->root.string, output, h->link_type, 0,
                                              sym.file, orx_link_hash_common, sym.value);
}

// Two commons: the bigger size wins, and its alignment with it.
bool keep_bigger_common(const new_symbol& sym, orx_link_hash_entry* h) {
  if (!report_common_meets(sym, h, orx_link_hash_common, sym.value)) return false;
  if (sym.value > h->common_size) {
    h->common_size = sym.value;
    unsigned int power = orx_log2(sym.value);
    h->common_info->alignment_power = power > 4 ? 4 : power;
  }
  return true;
}

// Two absolute definitions of the same value are no conflict.
bool report_multiple_definition(const new_symbol& sym, const orx_link_hash_entry* h) {
  orx_section* msec;
  orx_vma mval;
  if (h->link_type == orx_link_hash_indirect) {
    msec = &orx_ind_section;
    mval = 0;
  } else {
    msec = h->def_section;
    mval = h->def_value;
  }
  if (orx_is_abs_section(sym.section) && orx_is_abs_section(msec) && sym.value == mval) return true;
  return sym.info->callbacks->multiple_definition(sym.info, h->root.string, msec->owner, msec, mval,
                                                  sym.file, sym.section, sym.value);
}

step_result make_indirect(const new_symbol& sym, link_row& row, orx_link_hash_entry* h) {
  if (sym.string == nullptr) {
    // An indirect symbol at the end of its list names no target.
    orx_set_error(orx_error_bad_value);
    return step_result::failed;
  }
  orx_link_hash_entry* inh =
      orx_wrapped_link_hash_lookup(sym.file, sym.info, sym.string, true, sym.copy, false);
  if (inh == nullptr) return step_result::failed;
  if (would_cycle(inh, h)) {
    orx_set_error(orx_error_bad_value);
    return step_result::failed;
  }
  if (inh->link_type == orx_link_hash_new) {
    inh->link_type = orx_link_hash_undefined;
    inh->undef_file = sym.file;
    orx_link_add_undef(sym.table, inh);
  }
  bool was_new = h->link_type == orx_link_hash_new;
  h->link_type = orx_link_hash_indirect;
  sym.table->indirects_made = true;
  h->indirect_link = inh;
  // An entry that was already referenced or defined passes its reference on
  // to the entry it now stands for.
  if (was_new) return step_result::done;
  row = UNDEF_ROW;
  return step_result::again;
}

// A warning entry takes the entry's place in the table and stands for it.
bool make_warning(const new_symbol& sym, orx_link_hash_entry* h) {
  orx_link_hash_table* table = sym.table;
  auto* sub = reinterpret_cast<orx_link_hash_entry*>(
      table->table.entry_constructor(nullptr, &table->table, h->root.string));
  if (sub == nullptr) return false;
  *sub = *h;
  orx_hash_replace(&table->table, &h->root, &sub->root);
  sub->link_type = orx_link_hash_warning;
  table->indirects_made = true;
  sub->indirect_link = h;
  if (sym.copy && sym.string != nullptr) {
    size_t len = std::strlen(sym.string) + 1;
    auto* w = static_cast<char*>(orx_hash_allocate(&table->table, len));
    if (w == nullptr) return false;
    std::memcpy(w, sym.string, len);
    sub->warning_text = w;
  } else {
    sub->warning_text = sym.string;
  }
  if (sym.hashp != nullptr) *sym.hashp = sub;
  return true;
}

bool warn(const new_symbol& sym, const orx_link_hash_entry* h) {
  return sym.info->callbacks->warning(sym.info, sym.string, h->root.string, hash_entry_file(h),
                                      nullptr, 0);
}

// Gives the entry's warning once; the caller goes on with the entry it stands for.
bool give_warning_once(const new_symbol& sym, orx_link_hash_entry* h) {
  if (h->warning_text == nullptr) return true;
  if (!sym.info->callbacks->warning(sym.info, h->warning_text, h->root.string, sym.file, nullptr,
                                    0))
    return false;
  h->warning_text = nullptr;
  return true;
}

// One step of the table: applies `action` to `h`; on `again`, `h` and `row`
// say where the next step starts.
step_result apply_action(const new_symbol& sym, link_action_code action, link_row& row,
                         orx_link_hash_entry*& h) {
  switch (action) {
    case FAIL: orx_assert(__FILE__, __LINE__); return step_result::failed;
    case NOACT: return step_result::done;
    case UND:
      h->link_type = orx_link_hash_undefined;
      h->undef_file = sym.file;
      orx_link_add_undef(sym.table, h);
      return step_result::done;
    case WEAK:
      h->link_type = orx_link_hash_undefweak;
      h->undef_file = sym.file;
      return step_result::done;
    case CDEF:
      if (!report_common_meets(sym, h, orx_link_hash_defined, 0)) return step_result::failed;
      return done_if(define(sym, h, false));
    case DEF:
    case DEFW: return done_if(define(sym, h, action == DEFW));
    case COM: return done_if(make_common(sym, h));
    case REF:
      if (!referenced(sym.table, h)) h->next_undef = h;
      return step_result::done;
    case CREF: return done_if(report_common_after_definition(sym, h));
    case BIG: return done_if(keep_bigger_common(sym, h));
    case MIND:
      if (sym.string != nullptr && h->indirect_link != nullptr &&
          std::strcmp(h->indirect_link->root.string, sym.string) == 0)
        return step_result::done;
      return done_if(report_multiple_definition(sym, h));
    case MDEF: return done_if(report_multiple_definition(sym, h));
    case CIND:
      if (!report_common_meets(sym, h, orx_link_hash_indirect, 0)) return step_result::failed;
      return make_indirect(sym, row, h);
    case IND: return make_indirect(sym, row, h);
    case SET:
      return done_if(sym.info->callbacks->add_to_set(sym.info, h, ORX_RELOC_CTOR, sym.file,
                                                     sym.section, sym.value));
    case CWARN: return done_if(referenced(sym.table, h) ? warn(sym, h) : make_warning(sym, h));
    case WARN: return done_if(warn(sym, h));
    case MWARN: return done_if(make_warning(sym, h));
    case REFC:
      if (!referenced(sym.table, h)) h->next_undef = h;
      h = h->indirect_link;
      return step_result::again;
    case WARNC:
      if (!give_warning_once(sym, h)) return step_result::failed;
      h = h->indirect_link;
      return step_result::again;
    case CYCLE: h = h->indirect_link; return step_result::again;
  }
  return step_result::done;
}

}  // namespace

bool _orx_generic_link_add_one_symbol(orx_link_info* info, orx_file* file, const char* name,
                                      orx_flags flags, orx_section* section, orx_vma value,
                                      const char* string, bool copy, bool collect,
                                      orx_link_hash_entry** hashp) {
  orx_link_hash_table* table = info->link_hash;
  link_row row = row_of(flags, section);

  orx_link_hash_entry* h = hashp != nullptr ? *hashp : nullptr;
  if (h == nullptr) {
    if (row == UNDEF_ROW || row == UNDEFW_ROW)
      h = orx_wrapped_link_hash_lookup(file, info, name, true, copy, false);
    else
      h = orx_link_hash_lookup(table, name, true, copy, false);
    if (h == nullptr) {
      if (hashp != nullptr) *hashp = nullptr;
      return false;
    }
  }

  if (info->notice_all || name_in(info->notice_hash, name)) {
    if (!info->callbacks->notice(info, h->root.string, file, section, value)) return false;
  }

  if (hashp != nullptr) *hashp = h;

  const new_symbol sym{info, table, file, section, value, string, copy, collect, hashp};
  step_result result;
  do {
    result = apply_action(sym, link_action[row][h->link_type], row, h);
  } while (result == step_result::again);
  return result == step_result::done;
}

// ---------------------------------------------------------------------------
// Adding the symbols of an object or an archive.

bool generic_link_read_symbols(orx_file* file) {
  if (file->out_symbols != nullptr) return true;
  long symsize = file->file_target->get_symtab_upper_bound(file);
  if (symsize < 0) return false;
  size_t bytes = static_cast<size_t>(symsize) > sizeof(orx_symbol*) ? static_cast<size_t>(symsize)
                                                                    : sizeof(orx_symbol*);
  auto** symbols = static_cast<orx_symbol**>(orx_alloc(file, bytes));
  if (symbols == nullptr) return false;
  long count = file->file_target->get_symtab(file, symbols);
  if (count < 0) return false;
  file->out_symbols = symbols;
  file->symbol_count = static_cast<unsigned int>(count);
  return true;
}

bool _orx_link_symbol_is_global(const orx_symbol* p) {
  return (p->flags & (SYM_INDIRECT | SYM_WARNING | SYM_GLOBAL | SYM_CONSTRUCTOR | SYM_WEAK)) != 0 ||
         orx_is_und_section(p->section) || orx_is_ind_section(p->section) ||
         is_common_section(p->section);
}

namespace {

bool generic_link_add_symbol_list(orx_file* file, orx_link_info* info, unsigned int count,
                                  orx_symbol** symbols, bool collect) {
  for (unsigned int i = 0; i < count; ++i) {
    orx_symbol* p = symbols[i];
    if (!_orx_link_symbol_is_global(p)) continue;
    const char* name = p->name;
    const char* string = nullptr;
    // An indirect symbol names its target in the next symbol; a warning
    // symbol carries the text and the next symbol the name it warns about.
    if ((p->flags & SYM_INDIRECT) != 0 || orx_is_ind_section(p->section)) {
      if (i + 1 < count) string = symbols[++i]->name;
    } else if ((p->flags & SYM_WARNING) != 0) {
      if (i + 1 < count) {
        string = name;
        name = symbols[++i]->name;
      }
    }

    orx_link_hash_entry* h = nullptr;
    if (!_orx_generic_link_add_one_symbol(info, file, name, p->flags, p->section, p->value, string,
                                          false, collect, &h))
      return false;

    if ((p->flags & SYM_CONSTRUCTOR) != 0 && (h == nullptr || h->link_type == orx_link_hash_new)) {
      // A set element the link did not enter stays the input's own.
      p->user_data = nullptr;
    } else if (info->link_hash->creator == file->file_target) {
      auto* gh = reinterpret_cast<orx_generic_link_hash_entry*>(h);
      // Keep the definition's symbol over references, and a real
      // definition over a common one.
      if (gh->best_symbol == nullptr ||
          (!orx_is_und_section(p->section) &&
           (!is_common_section(p->section) || orx_is_und_section(gh->best_symbol->section)))) {
        gh->best_symbol = p;
        if (is_common_section(p->section)) p->flags |= SYM_OLD_COMMON;
      }
      p->user_data = h;
    }
  }
  return true;
}

// Turns an undefined entry into a common one for a common symbol of a member
// that is not pulled in: the storage goes to the file that referred to it.
bool make_common_from_member(orx_link_info* info, orx_link_hash_entry* h, orx_file* member,
                             orx_symbol* p) {
  orx_file* undef_file = h->undef_file;
  orx_vma size = p->value + p->section->vma;
  auto* common = static_cast<orx_link_common_info*>(
      orx_hash_allocate(&info->link_hash->table, sizeof(orx_link_common_info)));
  if (common == nullptr) return false;
  h->link_type = orx_link_hash_common;
  info->link_hash->commons_made = true;
  h->common_info = common;
  h->common_size = size;
  common->alignment_power = common_power(member, size);
  common->section =
      common_section_in(undef_file, orx_is_com_section(p->section) ? "COMMON" : p->section->name);
  return common->section != nullptr;
}

bool generic_link_check_archive_element(orx_file* member, orx_link_info* info, bool* pneeded,
                                        bool collect) {
  *pneeded = false;
  if (!generic_link_read_symbols(member)) return false;
  orx_symbol** symbols = member->out_symbols;
  unsigned int count = member->symbol_count;
  for (unsigned int i = 0; i < count; ++i) {
    orx_symbol* p = symbols[i];
    if ((p->flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) == 0 && !is_common_section(p->section))
      continue;
    orx_link_hash_entry* h = orx_link_hash_lookup(info->link_hash, p->name, false, false, true);
    if (h == nullptr ||
        (h->link_type != orx_link_hash_undefined && h->link_type != orx_link_hash_common))
      continue;

    if (!is_common_section(p->section)) {
      if (!info->callbacks->add_archive_element(info, member, p->name)) return false;
      if (!generic_link_add_symbol_list(member, info, count, symbols, collect)) return false;
      *pneeded = true;
      return true;
    }

    if (h->link_type == orx_link_hash_undefined) {
      if (h->undef_file == nullptr) {
        // Only the linker refers to the symbol (-u): the member defines it.
        // Its symbols enter the link with it, or its definitions would be lost.
        if (!info->callbacks->add_archive_element(info, member, p->name)) return false;
        if (!generic_link_add_symbol_list(member, info, count, symbols, collect)) return false;
        *pneeded = true;
        return true;
      }
      if (!make_common_from_member(info, h, member, p)) return false;
    } else if (p->value > h->common_size) {
      h->common_size = p->value;
    }
  }
  return true;
}

bool generic_check(orx_file* member, orx_link_info* info, bool* pneeded) {
  return generic_link_check_archive_element(member, info, pneeded, false);
}

bool generic_check_collect(orx_file* member, orx_link_info* info, bool* pneeded) {
  return generic_link_check_archive_element(member, info, pneeded, true);
}

bool generic_link_add_symbols(orx_file* file, orx_link_info* info, bool collect) {
  switch (file->format) {
    case orx_object:
      if (!generic_link_read_symbols(file)) return false;
      return generic_link_add_symbol_list(file, info, file->symbol_count, file->out_symbols,
                                          collect);
    case orx_archive:
      return _orx_generic_link_add_archive_symbols(file, info,
                                                   collect ? generic_check_collect : generic_check);
    default: orx_set_error(orx_error_wrong_format); return false;
  }
}

// The archive symbol table: each name of the map with the map indexes that
// define it, in map order.
struct archive_list {
  archive_list* next;
  long indx;
};

struct archive_hash_entry {
  orx_hash_entry root;
  archive_list* defs;
  archive_list* defs_tail;
};

orx_hash_entry* archive_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                     const char* string) {
  if (entry == nullptr) {
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(archive_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = orx_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto* a = reinterpret_cast<archive_hash_entry*>(entry);
    a->defs = nullptr;
    a->defs_tail = nullptr;
  }
  return entry;
}

// Owns the temporary table for the length of one search.
struct archive_table {
  orx_hash_table table{};
  ~archive_table() { orx_hash_table_free(&table); }
};

}  // namespace

bool _orx_generic_link_add_symbols(orx_file* file, orx_link_info* info) {
  return generic_link_add_symbols(file, info, false);
}

bool _orx_generic_link_add_symbols_collect(orx_file* file, orx_link_info* info) {
  return generic_link_add_symbols(file, info, true);
}

bool _orx_generic_link_add_archive_symbols(orx_file* file, orx_link_info* info,
                                           orx_archive_member_test checkfn) {
  if (!file->has_symbol_map) {
    // An empty archive is harmless; one with members cannot be searched.
    if (orx_openr_next_archived_file(file, nullptr) == nullptr) {
      orx_set_error(orx_error_no_error);
      return true;
    }
    orx_set_error(orx_error_no_armap);
    return false;
  }

  archive_table arsyms;
  if (!orx_hash_table_init(&arsyms.table, archive_hash_newfunc)) return false;
  carsym* arsym = nullptr;
  for (long i = orx_get_next_mapent(file, -1, &arsym); i >= 0;
       i = orx_get_next_mapent(file, i, &arsym)) {
    if (arsym->name == nullptr) continue;
    auto* arh = reinterpret_cast<archive_hash_entry*>(
        orx_hash_lookup(&arsyms.table, arsym->name, true, false));
    if (arh == nullptr) return false;
    auto* l = static_cast<archive_list*>(orx_hash_allocate(&arsyms.table, sizeof(archive_list)));
    if (l == nullptr) return false;
    l->next = nullptr;
    l->indx = i;
    if (arh->defs_tail != nullptr)
      arh->defs_tail->next = l;
    else
      arh->defs = l;
    arh->defs_tail = l;
  }

  int pass = file->search_pass + 1;
  orx_link_hash_table* table = info->link_hash;
  // Entries added while members are pulled in join the end of the list and
  // are searched in the same walk.
  orx_link_hash_entry** pundef = &table->undefs;
  while (*pundef != nullptr) {
    orx_link_hash_entry* h = *pundef;
    if (h->link_type != orx_link_hash_undefined && h->link_type != orx_link_hash_common) {
      // Resolved meanwhile: off the list, except the tail, which the next
      // append needs.
      if (h != table->undefs_tail)
        *pundef = h->next_undef;
      else
        pundef = &h->next_undef;
      continue;
    }
    auto* arh = reinterpret_cast<archive_hash_entry*>(
        orx_hash_lookup(&arsyms.table, h->root.string, false, false));
    if (arh == nullptr) {
      pundef = &h->next_undef;
      continue;
    }
    for (archive_list* l = arh->defs; l != nullptr; l = l->next) {
      if (h->link_type != orx_link_hash_undefined && h->link_type != orx_link_hash_common) break;
      orx_file* element = file->file_target->get_elt_at_index(file, l->indx);
      if (element == nullptr) return false;
      if (element->search_pass == -1 || element->search_pass == pass) continue;
      if (!orx_check_format(element, orx_object)) {
        element->search_pass = -1;
        continue;
      }
      bool needed = false;
      if (!checkfn(element, info, &needed)) return false;
      if (needed) {
        element->search_pass = -1;
        // New undefined symbols may be defined by members already tested.
        ++pass;
      } else {
        element->search_pass = pass;
      }
    }
    pundef = &(*pundef)->next_undef;
  }
  file->search_pass = pass;
  return true;
}
