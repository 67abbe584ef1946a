// The IEEE-695 debugging reader: the records of a ".debug" section turned
// into the debugging model, in one pass, record by record.
//
// The records refer to names and types by index: an NN record gives a name
// index its text, a TY record defines a type index, and later records use
// both. The reader keeps the current module's names and types in tables
// keyed by index (a global block's tables are copied at its end, and each
// module starts from the global types), a stack of the open blocks, and the
// list of structure tags met so far.
//
// A type may be used before its TY record comes: the use gets an indirect
// type through a one-word slot that the TY record fills. Variables, fields
// and parameters of pointer type are handed to the model through such slots
// as well, so that a later C++ record can turn the pointer into a reference
// in place. The slots belong to the model and live as long as it does.
//
// Everything read is checked against the end of the data before use; the
// first error prints a message with its offset and ends the reading. The
// tables grow with the records that fill them, never with the size of an
// index, so a wild index costs one table entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "praxen/debug/debug-internal.h"
#include "praxen/debug/ieee-codes.h"
#include "praxen/debug/ieee.h"
#include "praxen/debug/stabs.h"

namespace {

// The kind of an unnamed local-function block: a block inside a function.
constexpr int inner_block = 0x80 | ieee::bb_local_function;

// One entry of the stack of open blocks. A BE record does not say what it closes, so parse_ieee_be
// reads its fields by the kind kept here.
struct ieee_block {
  int kind;  // the BB kind, or inner_block
  const char* filename;
  // A default-arguments record inside the function's block uses this to reach the parameter slots.
  long fnindex;  // type slot of the function the block opens, -1 if none
  bool skip;     // a C++ record block: its end ends no function
};

// NN gives an entry its name; TY and ATN records add the type, the kind and, for a pointer, the
// slot. A C++ reference record later needs all three to pick the right object among entries of one
// name.
struct ieee_name_entry {
  const uint8_t* name = nullptr;  // into the data, not terminated
  unsigned namlen = 0;
  debug_type type = nullptr;
  debug_type* pslot = nullptr;
  int kind = 0;  // 0 unknown, 1 external, 2 global, 3 static, 4 local, 5 function
};

// Kinds of name entries.
constexpr int name_external = 1, name_global = 2, name_static = 3, name_local = 4,
              name_function = 5;

// What is known of one type index. If a use comes first, type is an indirect type around pslot
// until the TY record replaces it; users that took the indirect type earlier are served by the
// store into *pslot.
struct ieee_type_slot {
  debug_type type = nullptr;
  debug_type* pslot = nullptr;
  debug_type* arg_slots = nullptr;
  unsigned arg_count = 0;  // entries of arg_slots
  // Non-zero marks a bit field. ieee_ty_struct then takes the offset of a field of this type as
  // bits and not as bytes.
  unsigned bitsize = 0;
  const uint8_t* first_use = nullptr;  // where a use before the definition was
};

// The view points into the data and copies nothing, so a map keyed by it is good as long as the
// bytes stay in place.
std::string_view ieee_key(const uint8_t* p, unsigned len) {
  return {reinterpret_cast<const char*>(p), len};
}

// Name indexes in increasing order.
using ieee_indexes = std::vector<uint32_t>;

// The names of a module by index, and the indexes of each name, so that a
// name is found without a walk over the whole module.
struct ieee_vars {
  // A std::map leaves its nodes where they are on insertion, so a pointer to one entry stays good
  // while others are added.
  std::map<uint32_t, ieee_name_entry> entries;
  std::unordered_map<std::string_view, ieee_indexes> by_name;

  // An index may be named again. The old name's list must lose the index before the new one gets
  // it, or a lookup by the old name would return an entry that no longer bears it. The entry's
  // type, slot and kind are left as they are.
  ieee_name_entry& set_name(uint32_t v, const uint8_t* name, unsigned len) {
    ieee_name_entry& e = entries[v];
    if (e.name != nullptr) {
      auto old = by_name.find(ieee_key(e.name, e.namlen));
      ieee_indexes& x = old->second;
      // The list is sorted and holds v once, so lower_bound lands on v itself.
      x.erase(std::lower_bound(x.begin(), x.end(), v));
      // An empty list must not stay behind: ieee_var_named takes the last index of a list without
      // a test.
      if (x.empty()) by_name.erase(old);
    }
    e.name = name;
    e.namlen = len;
    // Names mostly come in index order: the new index usually goes last.
    ieee_indexes& x = by_name[ieee_key(name, len)];
    x.insert(std::lower_bound(x.begin(), x.end(), v), v);
    return e;
  }
  // The indexes named so; null when none.
  const ieee_indexes* named(const uint8_t* name, unsigned len) const {
    auto it = by_name.find(ieee_key(name, len));
    return it == by_name.end() ? nullptr : &it->second;
  }
  // The two tables describe the same names and must be emptied together, or by_name would lead to
  // indexes without an entry.
  void clear() {
    entries.clear();
    by_name.clear();
  }
};

// Slots change with the module, but the built-in types do not. The start of a unit clears slots
// alone, so each cached built-in is made once for the whole run.
struct ieee_types {
  std::map<uint32_t, ieee_type_slot> slots;
  debug_type builtins[ieee::builtin_cache_size] = {};
};

// Lets a C++ class record replace a structure that is already in use. type refers to the structure
// through slot, so storing the class there changes the earlier uses as well.
struct ieee_tag_node {
  ieee_tag_node* next;
  const char* name;
  debug_type type;     // the tagged type
  debug_type* slot;    // holds the real structure
  // Stays null until a class record meets a data member of pointer type. While it is null, a
  // reference record for a member of this class finds nothing to change.
  debug_type* fslots;  // one per field, made on first use
  unsigned fslot_count;
};

struct ieee_reader {
  debug_handle* dhandle;
  orx_file* file;
  const uint8_t* bytes;
  const uint8_t* pend;
  // Points one past the newest entry: block_top[-1] is the innermost open block, and block_top
  // equal to blocks means that none is open.
  ieee_block* block_top;
  ieee_block blocks[ieee::max_open_blocks];
  bool saw_filename;
  ieee_vars vars;
  std::unique_ptr<ieee_vars> global_vars;
  ieee_types types;
  std::unique_ptr<ieee_types> global_types;
  ieee_tag_node* tags;
  // When a tag is defined again, the newer structure takes over the name, so a C++ record applies
  // to the latest definition before it.
  std::unordered_map<std::string_view, ieee_tag_node*> newest_tag;  // by name
  // Owns the nodes; tags and newest_tag hold plain pointers to them. Holding each node by
  // unique_ptr keeps its address the same when the vector grows.
  std::vector<std::unique_ptr<ieee_tag_node>> tag_pool;
};

using cursor = const uint8_t**;

// ---------------------------------------------------------------------------
// Messages.

bool ieee_error(ieee_reader* r, const uint8_t* at, const char* message) {
  const char* name = r->file != nullptr && r->file->filename != nullptr ? r->file->filename : "";
  // A null place is for errors that belong to no single byte. At the very end of the data the byte
  // is printed as 0, because there is none to read.
  if (at != nullptr)
    std::fprintf(stderr, "%s: 0x%lx: %s (0x%x)\n", name, static_cast<unsigned long>(at - r->bytes),
                 message, at < r->pend ? *at : 0u);
  else
    std::fprintf(stderr, "%s: %s\n", name, message);
  // Returning false lets a caller report and fail in one statement. Messages about unsupported ATN
  // records ignore the result and let the reading go on.
  return false;
}

bool ieee_eof(ieee_reader* r) {
  return ieee_error(r, nullptr, "unexpected end of debugging information");
}

// ---------------------------------------------------------------------------
// Numbers, names and expressions.

bool ieee_read_optional_number(ieee_reader* r, cursor pp, uint32_t* v, bool* present) {
  *present = false;
  // The end of the data counts as an absent number, not as an error. ieee_read_number is the one
  // that turns it into an error.
  if (*pp >= r->pend) return true;
  uint8_t b = **pp;
  if (b <= ieee::max_short_number) {
    *v = b;
    ++*pp;
    *present = true;
    return true;
  }
  // A byte above 0x88 begins something else, such as a name, an operator or a record. The cursor
  // stays on it for the caller to read.
  if (b > ieee::max_record_number) return true;
  // n runs from 0 to 8. The bytes 0x82 0x01 0x2c give n = 2 and the value 0x012c, or 300. A lone
  // 0x80 gives n = 0 and counts as a present number of value 0.
  unsigned n = b - ieee::long_number;
  ++*pp;
  // Checked once for the whole number, so the loop below can advance without a test of its own.
  if (static_cast<std::size_t>(r->pend - *pp) < n) return ieee_eof(r);
  uint32_t value = 0;
  // Bytes come high first. The value has 32 bits, so of a number longer than four bytes the low
  // four remain.
  for (unsigned i = 0; i < n; ++i) value = (value << 8) | *(*pp)++;
  *v = value;
  *present = true;
  return true;
}

bool ieee_read_number(ieee_reader* r, cursor pp, uint32_t* v) {
  const uint8_t* start = *pp;
  bool present;
  if (!ieee_read_optional_number(r, pp, v, &present)) return false;
  if (present) return true;
  // The optional read left the cursor in place. That tells the two failures apart: nothing left to
  // read, or a byte that cannot start a number.
  if (*pp >= r->pend) return ieee_eof(r);
  return ieee_error(r, start, "invalid number");
}

// A view into the data with no terminating null, so it cannot go to code that expects a C string.
// ieee_save makes the copy for that.
struct ieee_name {
  const uint8_t* p = nullptr;
  unsigned len = 0;
};

bool ieee_read_optional_id(ieee_reader* r, cursor pp, ieee_name* name, bool* present) {
  *present = false;
  // Unlike an optional number, a name may not be missing at the end of the data: a list of names
  // is closed by a byte that starts no name, and that byte has to be there.
  if (*pp >= r->pend) return ieee_eof(r);
  uint8_t b = **pp;
  unsigned len;
  if (b <= ieee::max_short_number) {
    len = b;
    ++*pp;
  } else if (b == ieee::name_length_1) {
    // Two bytes are needed before the length can be read, the 0xde mark and the length itself; the
    // characters are checked further down.
    if (r->pend - *pp < 2) return ieee_eof(r);
    len = (*pp)[1];
    *pp += 2;
  } else if (b == ieee::name_length_2) {
    if (r->pend - *pp < 3) return ieee_eof(r);
    // High byte first: 0xdf 0x01 0x04 announces 260 characters.
    len = (static_cast<unsigned>((*pp)[1]) << 8) | (*pp)[2];
    *pp += 3;
  } else {
    // Not the start of a name: it counts as absent, and the byte is left for the caller.
    return true;
  }
  // Compares with what is left and does not form *pp + len first, which could point past the end
  // of the buffer.
  if (static_cast<std::size_t>(r->pend - *pp) < len) return ieee_eof(r);
  name->p = *pp;
  name->len = len;
  *pp += len;
  *present = true;
  return true;
}

bool ieee_read_id(ieee_reader* r, cursor pp, ieee_name* name) {
  const uint8_t* start = *pp;
  bool present;
  if (!ieee_read_optional_id(r, pp, name, &present)) return false;
  return present || ieee_error(r, start, "invalid string length");
}

// The model keeps names by pointer, while the section's bytes are freed when
// read_ieee_debugging_info returns. A name taken from the data must go through this copy before
// the model gets it.
char* ieee_save(const ieee_name& n) {
  return savestring(reinterpret_cast<const char*>(n.p), n.len);
}

bool ieee_same_name(const ieee_name& a, const uint8_t* p, unsigned len) {
  // Lengths are compared first, so a name is not taken for a longer one that starts with it. Two
  // empty names are equal without a look at their pointers, which may be null.
  return a.len == len && (len == 0 || std::memcmp(a.p, p, len) == 0);
}

// Evaluates a postfix expression on a small stack, in 32-bit arithmetic that wraps. With section 1
// at 0x1000, the bytes 0xd2 0x01 0x05 0xa5 0x90 push 0x1000, push 5, add them to 0x1005 and end.
bool ieee_read_expression(ieee_reader* r, cursor pp, uint32_t* v) {
  const uint8_t* expr_start = *pp;
  uint32_t stack[ieee::expr_stack_size];
  unsigned depth = 0;
  for (;;) {
    const uint8_t* start = *pp;
    uint32_t value;
    bool present;
    if (!ieee_read_optional_number(r, pp, &value, &present)) return false;
    if (present) {
      if (depth == ieee::expr_stack_size) return ieee_error(r, start, "expression stack overflow");
      stack[depth++] = value;
      continue;
    }
    // The end of the data closes an expression too. The depth test after the loop still decides
    // whether it left a value.
    if (*pp >= r->pend) break;
    uint8_t b = **pp;
    // A byte above 0xdf starts the next record. It closes the expression and is left unread,
    // whereas the explicit end byte 0x90 is consumed below.
    if (b > ieee::expr_last_operator) break;
    ++*pp;
    if (b == ieee::expr_end) break;
    if (b == ieee::expr_plus || b == ieee::expr_minus) {
      if (depth < 2) return ieee_error(r, start, "expression stack underflow");
      // The operand on top was written last, so it is the second one: 10, 3 and minus give 7 and
      // not -7.
      uint32_t second = stack[--depth];
      uint32_t first = stack[--depth];
      stack[depth++] = b == ieee::expr_plus ? first + second : first - second;
    } else if (b == ieee::expr_section) {
      uint32_t index;
      if (!ieee_read_number(r, pp, &index)) return false;
      // The operator carries a target index, which is looked up in the file's section list.
      // Without a file the list is empty, and a section operator fails as unknown.
      const orx_section* s = r->file != nullptr ? r->file->sections : nullptr;
      while (s != nullptr && static_cast<uint32_t>(s->target_index) != index) s = s->next;
      if (s == nullptr) return ieee_error(r, start, "unknown section");
      if (depth == ieee::expr_stack_size) return ieee_error(r, start, "expression stack overflow");
      stack[depth++] = s->vma;
    } else {
      ieee_error(r, start, "unsupported IEEE expression operator");
    }
  }
  // Exactly one value must be left. An empty expression fails here, as does one with operands that
  // no operator used up.
  if (depth != 1) return ieee_error(r, expr_start, "expression stack mismatch");
  *v = stack[0];
  return true;
}

// ---------------------------------------------------------------------------
// ATN65 and ASN items of C++ records. `count` is the number of items left.

bool ieee_require_atn65(ieee_reader* r, cursor pp, ieee_name* name) {
  const uint8_t* start = *pp;
  // The length is tested first, because both bytes of the record code are looked at.
  if (r->pend - *pp < 2 || (*pp)[0] != ieee::atn_record || (*pp)[1] != ieee::letter_n)
    return ieee_error(r, start, "missing required ATN65");
  *pp += 2;
  uint32_t index, zero, attr;
  // The name index is read to move past it but not used. The two numbers after it must be 0 and
  // 65, or this is some other kind of ATN record.
  if (!ieee_read_number(r, pp, &index) || !ieee_read_number(r, pp, &zero) ||
      !ieee_read_number(r, pp, &attr))
    return false;
  if (zero != 0 || attr != ieee::atn_string) return ieee_error(r, start, "bad ATN65 record");
  return ieee_read_id(r, pp, name);
}

bool ieee_require_asn(ieee_reader* r, cursor pp, uint32_t* v) {
  const uint8_t* start = *pp;
  if (r->pend - *pp < 2 || (*pp)[0] != ieee::asn_record || (*pp)[1] != ieee::letter_n)
    return ieee_error(r, start, "missing required ASN");
  *pp += 2;
  // The name index the value is assigned to is read and dropped, since the caller needs just the
  // value.
  uint32_t index;
  return ieee_read_number(r, pp, &index) && ieee_read_expression(r, pp, v);
}

// ---------------------------------------------------------------------------
// Types.

debug_type* ieee_new_slot(debug_type value = nullptr) {
  // Allocated apart from the reader's tables, because the model goes on using the address after
  // the reader is gone.
  debug_type* slot = debug_zalloc<debug_type>();
  *slot = value;
  return slot;
}

bool ieee_is_pointer(ieee_reader* r, debug_type t) {
  return debug_get_type_kind(r->dhandle, t) == DEBUG_KIND_POINTER;
}

// The type through a new slot of its own, for a later reference record.
debug_type ieee_slotted(ieee_reader* r, debug_type t, debug_type** pslot) {
  *pslot = ieee_new_slot(t);
  return debug_make_indirect_type(r->dhandle, *pslot, nullptr);
}

// The built-in types below 25 other than the string: what each is and the
// name the model gives it (none for 0).
enum class builtin_kind { none, void_type, int_type, float_type };

// One row per built-in number, found by position, so the rows must stay in the order of the
// numbers. The size is in bytes.
struct builtin_row {
  builtin_kind kind;
  unsigned size;
  bool unsignedp;
  const char* name;
};

// clang-format off
constexpr builtin_row builtin_rows[] = {
    {builtin_kind::void_type, 0, false, nullptr},                // 0
    {builtin_kind::void_type, 0, false, "void"},                 // 1
    {builtin_kind::int_type, 1, false, "signed char"},           // 2
    {builtin_kind::int_type, 1, true, "unsigned char"},          // 3
    {builtin_kind::int_type, 2, false, "signed short int"},      // 4
    {builtin_kind::int_type, 2, true, "unsigned short int"},     // 5
    {builtin_kind::int_type, 4, false, "signed long"},           // 6
    {builtin_kind::int_type, 4, true, "unsigned long"},          // 7
    {builtin_kind::int_type, 8, false, "signed long long"},      // 8
    {builtin_kind::int_type, 8, true, "unsigned long long"},     // 9
    {builtin_kind::float_type, 4, false, "float"},               // 10
    {builtin_kind::float_type, 8, false, "double"},              // 11
    {builtin_kind::float_type, 12, false, "long double"},        // 12
    {builtin_kind::float_type, 16, false, "long long double"},   // 13
    {builtin_kind::none, 0, false, "QUOTED STRING"},             // 14, made below
    {builtin_kind::int_type, 4, true, "instruction address"},    // 15
    {builtin_kind::int_type, 4, false, "int"},                   // 16
    {builtin_kind::int_type, 4, true, "unsigned"},               // 17
    {builtin_kind::int_type, 4, true, "unsigned int"},           // 18
    {builtin_kind::int_type, 1, false, "char"},                  // 19
    {builtin_kind::int_type, 4, false, "long"},                  // 20
    {builtin_kind::int_type, 2, false, "short"},                 // 21
    {builtin_kind::int_type, 2, true, "unsigned short"},         // 22
    {builtin_kind::int_type, 2, false, "short int"},             // 23
    {builtin_kind::int_type, 2, false, "signed short"},          // 24
};
// clang-format on
static_assert(std::size(builtin_rows) == ieee::builtin_bcd_float);

// Makes a built-in type on first use and caches it. Composite types come through recursion: 51 is
// 32 + 19, a pointer to char, so the call for 51 first gets type 19. Failures return null after
// printing a message.
debug_type ieee_builtin_type(ieee_reader* r, const uint8_t* at, uint32_t indx) {
  if (indx < ieee::builtin_cache_size && r->types.builtins[indx] != nullptr)
    return r->types.builtins[indx];
  debug_handle* dh = r->dhandle;
  debug_type type = nullptr;
  const char* name = nullptr;
  if (indx == ieee::builtin_quoted_string) {
    debug_type element = ieee_builtin_type(r, at, ieee::builtin_char);
    debug_type index = ieee_builtin_type(r, at, ieee::builtin_int);
    if (element == nullptr || index == nullptr) return nullptr;
    // The bounds 0 and -1 stand for a string of no stated length. The element and index types come
    // from this same function and share its cache.
    type = debug_make_array_type(dh, element, index, 0, -1, true);
    name = builtin_rows[indx].name;
  } else if (indx < ieee::builtin_bcd_float) {
    const builtin_row& row = builtin_rows[indx];
    switch (row.kind) {
      case builtin_kind::void_type: type = debug_make_void_type(dh); break;
      case builtin_kind::int_type: type = debug_make_int_type(dh, row.size, row.unsignedp); break;
      // Reached by the floating-point rows: the one row of kind none is the quoted string, which
      // the branch above has already taken.
      default: type = debug_make_float_type(dh, row.size); break;
    }
    name = row.name;
  } else if (indx == ieee::builtin_bcd_float) {
    ieee_error(r, at, "BCD float type not supported");
    return nullptr;
  } else if (indx >= ieee::builtin_pointer && indx < 2 * ieee::builtin_pointer) {
    // A pointer to a built-in fails as its target does (25 to 31).
    debug_type target = ieee_builtin_type(r, at, indx - ieee::builtin_pointer);
    // The inner call has printed the message, so this level passes the null on without a second
    // one.
    if (target == nullptr) return nullptr;
    type = debug_make_pointer_type(dh, target);
  } else {
    ieee_error(r, at, "unknown builtin type");
    return nullptr;
  }
  if (type == nullptr) return nullptr;
  // Pointers and type 0 have no name and are used as they are; the others are cached together with
  // their name.
  if (name != nullptr) type = debug_name_type(dh, name, type);
  if (type != nullptr && indx < ieee::builtin_cache_size) r->types.builtins[indx] = type;
  return type;
}

// Makes type slot indx exist; as a reference, an undefined slot gets an
// indirect type that its TY record will fill.
ieee_type_slot& ieee_alloc_type(ieee_reader* r, uint32_t indx, const uint8_t* ref) {
  // Creates the slot if it is new. Slots live in a std::map, so the reference returned stays good
  // when other slots are added.
  ieee_type_slot& slot = r->types.slots[indx];
  // A null ref comes from parse_ieee_ty, which is about to define the type and needs no
  // placeholder. A slot that already has a type is left alone, so repeated uses share one
  // placeholder.
  if (ref != nullptr && slot.type == nullptr && slot.pslot == nullptr) {
    slot.first_use = ref;
    slot.pslot = ieee_new_slot();
    slot.type = debug_make_indirect_type(r->dhandle, slot.pslot, nullptr);
  }
  return slot;
}

bool ieee_read_type_index(ieee_reader* r, cursor pp, debug_type* type) {
  const uint8_t* start = *pp;
  uint32_t indx;
  // Numbers below 256 are built-in types. Others are table slots counted from 256, so index 258 is
  // slot 2.
  if (!ieee_read_number(r, pp, &indx)) return false;
  if (indx < ieee::first_type_index) {
    *type = ieee_builtin_type(r, start, indx);
    return *type != nullptr;
  }
  *type = ieee_alloc_type(r, indx - ieee::first_type_index, start).type;
  return *type != nullptr;
}

// ---------------------------------------------------------------------------
// Names.

ieee_name_entry* ieee_find_var(ieee_vars& vars, uint32_t v) {
  // Uses find and not the map's subscript, which would add an empty entry for an index that was
  // just asked about.
  auto it = vars.entries.find(v);
  return it == vars.entries.end() ? nullptr : &it->second;
}

// A name index read at `at`: entry (index - 32), which must exist with a
// name unless `make` asks for it to be made.
bool ieee_name_entry_at(ieee_reader* r, const uint8_t* at, uint32_t index, bool make,
                        const char* undefined, ieee_name_entry** entry) {
  // Name indexes start at 32, so index 34 is entry 2. The test must come before the subtraction,
  // which would wrap for a smaller index.
  if (index < ieee::first_name_index) return ieee_error(r, at, "illegal variable index");
  uint32_t v = index - ieee::first_name_index;
  ieee_name_entry* e = ieee_find_var(r->vars, v);
  // The new entry gets an empty name that points at the start of the data. The pointer is not
  // null, so the entry passes the test below and later ones like it.
  if ((e == nullptr || e->name == nullptr) && make) e = &r->vars.set_name(v, r->bytes, 0);
  if (e == nullptr || e->name == nullptr) return ieee_error(r, at, undefined);
  *entry = e;
  return true;
}

// The module variable of this exact name with the newest index; null when
// none.
ieee_name_entry* ieee_var_named(ieee_reader* r, const ieee_name& name) {
  const ieee_indexes* indexes = r->vars.named(name.p, name.len);
  // The list is in increasing order, so its last index is the highest. set_name removes empty
  // lists, so there is a last index.
  return indexes == nullptr ? nullptr : ieee_find_var(r->vars, *indexes->rbegin());
}

// A type index used but never defined by its module, reported at its first
// use: the model would otherwise keep a type that is no type.
bool ieee_check_types_defined(ieee_reader* r) {
  const uint8_t* first = nullptr;
  // A slot is undefined when a use made its placeholder and no TY record filled it. The map runs
  // by index and not by place in the data, so the lowest first_use has to be searched for.
  for (const auto& [indx, slot] : r->types.slots)
    if (slot.pslot != nullptr && *slot.pslot == nullptr &&
        (first == nullptr || slot.first_use < first))
      first = slot.first_use;
  return first == nullptr || ieee_error(r, first, "undefined type index");
}

// ---------------------------------------------------------------------------
// BB and BE records.

bool ieee_function_type_of(ieee_reader* r, const uint8_t* at, uint32_t indx, debug_type* type,
                           long* fnindex) {
  // A built-in number gives the return type directly and has no slot of its own. fnindex is then
  // -1, and a default-arguments record must find the function by name.
  if (indx < ieee::first_type_index) {
    *fnindex = -1;
    *type = ieee_builtin_type(r, at, indx);
    return *type != nullptr;
  }
  uint32_t i = indx - ieee::first_type_index;
  debug_type t = ieee_alloc_type(r, i, at).type;
  // debug_record_function wants the return type, so a function type is unwrapped here. A type of
  // another kind is taken as the return type itself.
  if (debug_get_type_kind(r->dhandle, t) == DEBUG_KIND_FUNCTION)
    t = debug_get_return_type(r->dhandle, t);
  *type = t;
  *fnindex = i;
  return t != nullptr;
}

// Reads up to max numbers and drops them; the first absent one ends the run without an error.
// Source and assembler blocks use it for trailing numbers that do not go into the model.
bool ieee_skip_optional_numbers(ieee_reader* r, cursor pp, unsigned max) {
  for (unsigned i = 0; i < max; ++i) {
    uint32_t v;
    bool present;
    if (!ieee_read_optional_number(r, pp, &v, &present)) return false;
    if (!present) break;
  }
  return true;
}

// Reads the kind, size and name that the blocks share, then the fields of each kind, and pushes
// the block last, so a block that fails to parse is not left on the stack. The size is not used: a
// block ends at its BE record.
bool parse_ieee_bb(ieee_reader* r, cursor pp) {
  debug_handle* dh = r->dhandle;
  if (*pp >= r->pend) return ieee_eof(r);
  const uint8_t* kind_at = *pp;
  int kind = *(*pp)++;
  uint32_t size;
  ieee_name name;
  if (!ieee_read_number(r, pp, &size) || !ieee_read_id(r, pp, &name)) return false;

  // By default a block has no file name and no function slot; the cases below set what their kind
  // adds.
  ieee_block block{kind, nullptr, -1, false};
  uint32_t stack_size, type_indx, addr;
  const uint8_t* type_at;
  switch (kind) {
    case ieee::bb_unit_types:
      // The check belongs before the tables are cleared: a type that the previous module used but
      // did not define could not be found afterwards.
      if (!ieee_check_types_defined(r) || !debug_set_filename(dh, ieee_save(name))) return false;
      r->saw_filename = true;
      r->vars.clear();
      r->types.slots.clear();
      // The copied slots keep their pslot pointers and so share the placeholders with the global
      // table. A definition that comes later in a module also reaches the global types that were
      // waiting for it.
      if (r->global_types != nullptr) r->types.slots = r->global_types->slots;
      break;
    case ieee::bb_global_types:
      if (!debug_set_filename(dh, "*global*")) return false;
      r->saw_filename = true;
      break;
    case ieee::bb_module: break;
    case ieee::bb_global_function:
    case ieee::bb_local_function: {
      if (!ieee_read_number(r, pp, &stack_size)) return false;
      type_at = *pp;
      if (!ieee_read_number(r, pp, &type_indx) || !ieee_read_expression(r, pp, &addr)) return false;
      // A local function without a name is a nested block. Its type number is read like the others
      // but has no use.
      if (kind == ieee::bb_local_function && name.len == 0) {
        if (!debug_start_block(dh, addr)) return false;
        // The changed kind makes the BE record end a block and not a function. It also lets
        // parse_ieee_atn see that a static variable here is local to a function.
        block.kind = inner_block;
        break;
      }
      // Only the exact name opens a C++ record block: a function whose name
      // is a prefix of it is still a function.
      if (kind == ieee::bb_local_function &&
          ieee_same_name(name, reinterpret_cast<const uint8_t*>(ieee::cxx_block_name),
                         static_cast<unsigned>(std::strlen(ieee::cxx_block_name)))) {
        // fnindex stays -1 here, so a default-arguments record directly inside this block looks
        // its function up by name.
        block.skip = true;
        break;
      }
      debug_type type;
      if (!ieee_function_type_of(r, type_at, type_indx, &type, &block.fnindex)) return false;
      if (!debug_record_function(dh, ieee_save(name), type, kind == ieee::bb_global_function, addr))
        return false;
      break;
    }
    case ieee::bb_source:
      if (!ieee_skip_optional_numbers(r, pp, 6)) return false;
      // Kept in the block as well, so that the end of a nested source block can return to this
      // file.
      block.filename = ieee_save(name);
      if (!debug_start_source(dh, block.filename)) return false;
      break;
    case ieee::bb_asm_module: {
      ieee_name tool;
      bool present;
      uint32_t v;
      if (!ieee_read_id(r, pp, &tool) || !ieee_read_number(r, pp, &v) ||
          !ieee_read_optional_id(r, pp, &tool, &present) || !ieee_skip_optional_numbers(r, pp, 6))
        return false;
      // An assembler module names the unit if no earlier block did. After a unit or global block
      // the name is left as it is, so the module does not open a second unit.
      if (!r->saw_filename) {
        if (!debug_set_filename(dh, ieee_save(name))) return false;
        r->saw_filename = true;
      }
      break;
    }
    case ieee::bb_section: {
      uint32_t v;
      bool present;
      // The fields of a section block are read to check them and to move past them; nothing goes
      // into the model.
      if (!ieee_read_number(r, pp, &v) || !ieee_read_number(r, pp, &v) ||
          !ieee_read_expression(r, pp, &v) || !ieee_read_optional_number(r, pp, &v, &present))
        return false;
      break;
    }
    default: return ieee_error(r, kind_at, "unknown BB type");
  }
  // Blocks nest at most 16 deep. The test stands before the store, since block_top would otherwise
  // point past the array.
  if (r->block_top == r->blocks + ieee::max_open_blocks)
    return ieee_error(r, nullptr, "stack overflow");
  *r->block_top++ = block;
  return true;
}

bool parse_ieee_be(ieee_reader* r, cursor pp) {
  // A BE record without an open block has nothing that tells how to read its fields.
  if (r->block_top == r->blocks) return ieee_error(r, *pp, "stack underflow");
  ieee_block block = *--r->block_top;
  uint32_t addr;
  switch (block.kind) {
    case ieee::bb_global_types:
      // Saves the names and types of the global block before later units clear the working tables.
      // C++ records search these names after the module's own, and each unit starts with a copy of
      // the types.
      r->global_vars = std::make_unique<ieee_vars>(r->vars);
      r->global_types = std::make_unique<ieee_types>();
      r->global_types->slots = r->types.slots;
      break;
    case ieee::bb_global_function:
    case ieee::bb_local_function:
      if (!ieee_read_expression(r, pp, &addr)) return false;
      // The record holds the function's last address while the model wants the one after it. A C++
      // record block has an address as well, but it opened no function, so there is none to end.
      if (!block.skip && !debug_end_function(r->dhandle, addr + 1)) return false;
      break;
    case ieee::bb_source:
      // Looks down the stack for the nearest source block still open. When an included file ends,
      // lines after it belong to the file that included it, which is made current again.
      for (ieee_block* b = r->block_top; b != r->blocks;) {
        --b;
        if (b->kind == ieee::bb_source) {
          if (!debug_start_source(r->dhandle, b->filename)) return false;
          break;
        }
      }
      break;
    case ieee::bb_section:
      if (!ieee_read_expression(r, pp, &addr)) return false;
      break;
    case inner_block:
      if (!ieee_read_expression(r, pp, &addr)) return false;
      // The same step from last address to end address as for a function.
      if (!debug_end_block(r->dhandle, addr + 1)) return false;
      break;
    default: break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TY records.

// Names until an absent one.
bool ieee_read_names(ieee_reader* r, cursor pp, std::vector<ieee_name>* names) {
  for (;;) {
    ieee_name n;
    bool present;
    if (!ieee_read_optional_id(r, pp, &n, &present)) return false;
    // A list has no count: it ends at the first byte that starts no name, and that byte is left
    // unread.
    if (!present) return true;
    names->push_back(n);
  }
}

template <typename T>
T* ieee_null_terminated(const std::vector<T>& v) {
  // One entry more than v holds, zeroed by the allocation. For pointers it is the null that ends
  // the list; for integer values it is just a spare 0, and the names beside them give the length.
  T* a = debug_zalloc<T>(v.size() + 1);
  for (std::size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a;
}

const char** ieee_saved_names(const std::vector<ieee_name>& names) {
  std::vector<const char*> s;
  for (const ieee_name& n : names) s.push_back(ieee_save(n));
  return ieee_null_terminated(s);
}

// The return type of an 'X' or 'x' record: a pointer goes through a slot of
// the named entry.
debug_type ieee_return_type(ieee_reader* r, ieee_name_entry* entry, debug_type rtype) {
  // The slot lets a reference record that names the function turn the returned pointer into a
  // reference. A function without a name cannot be found by such a record, so it gets no slot.
  if (entry->namlen != 0 && ieee_is_pointer(r, rtype)) return ieee_slotted(r, rtype, &entry->pslot);
  return rtype;
}

// One TY record being read: where it is, the name entry it defines, and what
// its body gives the type slot.
struct ty_record {
  // The body functions leave their results here, and parse_ieee_ty puts them into the type slot
  // after the whole body was read. A body that fails therefore does not change the slot.
  ieee_reader* r;
  cursor pp;
  const uint8_t* code_at;
  uint32_t code;
  ieee_name_entry* entry;
  debug_type type = nullptr;
  bool tag = false;     // the entry's name is a tag of the type
  bool typdef = false;  // the entry's name is a typedef of the type
  debug_type* arg_slots = nullptr;
  unsigned arg_count = 0;
  unsigned bitsize = 0;
};

// 'A' and 'a': an array with its index bounds.
bool ieee_ty_array(ty_record& ty, bool zero_lower) {
  ieee_reader* r = ty.r;
  debug_type sub;
  uint32_t lower = 0, upper;
  if (!ieee_read_type_index(r, ty.pp, &sub)) return false;
  // In the form without a lower bound, lower keeps its 0: an upper bound of 9 gives the bounds 0
  // and 9.
  if (!zero_lower && !ieee_read_number(r, ty.pp, &lower)) return false;
  if (!ieee_read_number(r, ty.pp, &upper)) return false;
  // The record names no index type, so int is used.
  debug_type range = ieee_builtin_type(r, ty.code_at, ieee::builtin_int);
  if (range == nullptr) return false;
  ty.type = debug_make_array_type(r->dhandle, sub, range, static_cast<int32_t>(lower),
                                  static_cast<int32_t>(upper), false);
  return true;
}

// 'E': an enumeration of names numbered from 0.
bool ieee_ty_enum(ty_record& ty) {
  uint32_t size;
  std::vector<ieee_name> names;
  // The size is read but not used. Names follow without values, so three names get 0, 1 and 2 in
  // their order.
  if (!ieee_read_number(ty.r, ty.pp, &size) || !ieee_read_names(ty.r, ty.pp, &names)) return false;
  std::vector<int32_t> values;
  for (std::size_t i = 0; i < names.size(); ++i) values.push_back(static_cast<int32_t>(i));
  ty.type =
      debug_make_enum_type(ty.r->dhandle, ieee_saved_names(names), ieee_null_terminated(values));
  ty.tag = true;
  return true;
}

// 'N': an enumeration with a value per name; an empty name is skipped.
bool ieee_ty_enum_values(ty_record& ty) {
  std::vector<ieee_name> names;
  std::vector<int32_t> values;
  for (;;) {
    ieee_name n;
    bool present;
    uint32_t v;
    if (!ieee_read_optional_id(ty.r, ty.pp, &n, &present)) return false;
    if (!present) break;
    if (!ieee_read_number(ty.r, ty.pp, &v)) return false;
    // Skipped after its value has been read, so that the cursor stands at the next name. Name and
    // value are dropped together, which keeps the two lists in step.
    if (n.len == 0) continue;
    names.push_back(n);
    values.push_back(static_cast<int32_t>(v));
  }
  ty.type =
      debug_make_enum_type(ty.r->dhandle, ieee_saved_names(names), ieee_null_terminated(values));
  ty.tag = true;
  return true;
}

// 'K': a structure whose fields give their bit positions and sizes.
bool ieee_ty_bit_struct(ty_record& ty) {
  ieee_reader* r = ty.r;
  uint32_t size;
  if (!ieee_read_number(r, ty.pp, &size)) return false;
  std::vector<debug_field*> fields;
  for (;;) {
    ieee_name n;
    bool present;
    if (!ieee_read_optional_id(r, ty.pp, &n, &present)) return false;
    if (!present) break;
    debug_type sub;
    uint32_t bitpos, bits;
    // Position and size are in bits already and go to the model unchanged, unlike the offsets in
    // ieee_ty_struct.
    if (!ieee_read_type_index(r, ty.pp, &sub) || !ieee_read_number(r, ty.pp, &bitpos) ||
        !ieee_read_number(r, ty.pp, &bits))
      return false;
    debug_field* f = debug_make_field(r->dhandle, ieee_save(n), sub, static_cast<int32_t>(bitpos),
                                      static_cast<int32_t>(bits), DEBUG_VISIBILITY_PUBLIC);
    if (f == nullptr) return false;
    fields.push_back(f);
  }
  ty.type = debug_make_struct_type(r->dhandle, true, size, ieee_null_terminated(fields));
  ty.tag = true;
  return true;
}

// 'S' and 'U': a structure or union. A field's offset is in bytes, unless its
// type is a bit field, whose offset is in bits.
bool ieee_ty_struct(ty_record& ty) {
  ieee_reader* r = ty.r;
  uint32_t size;
  if (!ieee_read_number(r, ty.pp, &size)) return false;
  std::vector<debug_field*> fields;
  for (;;) {
    ieee_name n;
    bool present;
    if (!ieee_read_optional_id(r, ty.pp, &n, &present)) return false;
    if (!present) break;
    // Kept so that an unknown type is reported where the field names it, and so that a first use
    // is remembered at that place.
    const uint8_t* type_at = *ty.pp;
    uint32_t tindx, offset;
    if (!ieee_read_number(r, ty.pp, &tindx) || !ieee_read_number(r, ty.pp, &offset)) return false;
    debug_type sub;
    unsigned bits = 0;
    if (tindx < ieee::first_type_index) {
      sub = ieee_builtin_type(r, type_at, tindx);
      if (sub == nullptr) return false;
    } else {
      // Goes to the slot directly and not through ieee_read_type_index, because the bit size is
      // needed along with the type.
      ieee_type_slot& s = ieee_alloc_type(r, tindx - ieee::first_type_index, type_at);
      sub = s.type;
      bits = s.bitsize;
    }
    // Offset 4 of an ordinary field becomes bit 32, while offset 35 of a bit field stays 35. The
    // model wants bits in both cases.
    uint32_t bitpos = bits == 0 ? offset * 8 : offset;
    debug_field* f = debug_make_field(r->dhandle, ieee_save(n), sub, static_cast<int32_t>(bitpos),
                                      static_cast<int32_t>(bits), DEBUG_VISIBILITY_PUBLIC);
    if (f == nullptr) return false;
    fields.push_back(f);
  }
  ty.type = debug_make_struct_type(r->dhandle, ty.code == ieee::ty_struct, size,
                                   ieee_null_terminated(fields));
  ty.tag = true;
  return true;
}

// 'x': an external function.
bool ieee_ty_function_x(ty_record& ty) {
  uint32_t attr, n;
  debug_type sub;
  std::vector<ieee_name> names;
  // The count and names of the parameters are read to move past them. They come without types, so
  // the function type is made with no parameter information.
  if (!ieee_read_number(ty.r, ty.pp, &attr) || !ieee_read_type_index(ty.r, ty.pp, &sub) ||
      !ieee_read_number(ty.r, ty.pp, &n) || !ieee_read_names(ty.r, ty.pp, &names))
    return false;
  ty.entry->kind = name_external;
  ty.type = debug_make_function_type(ty.r->dhandle, ieee_return_type(ty.r, ty.entry, sub), nullptr,
                                     false);
  return true;
}

// 'g': a bit field, of a given type or of a plain int.
bool ieee_ty_bit_field(ty_record& ty) {
  uint32_t signedp, bits, v;
  if (!ieee_read_number(ty.r, ty.pp, &signedp) || !ieee_read_number(ty.r, ty.pp, &bits))
    return false;
  // Whether a type follows shows when an optional number is tried. If there is one, the cursor
  // goes back and the same bytes are read again as a type index.
  const uint8_t* opt = *ty.pp;
  bool present;
  if (!ieee_read_optional_number(ty.r, ty.pp, &v, &present)) return false;
  if (present) {
    *ty.pp = opt;
    if (!ieee_read_type_index(ty.r, ty.pp, &ty.type)) return false;
  } else {
    // Without a type the field is a four-byte int, unsigned when the flag is 0.
    ty.type = debug_make_int_type(ty.r->dhandle, 4, signedp == 0);
  }
  ty.bitsize = bits;
  return true;
}

// 'n': const or volatile.
bool ieee_ty_qualified(ty_record& ty) {
  uint32_t kind;
  debug_type sub;
  const uint8_t* kind_at = *ty.pp;
  if (!ieee_read_number(ty.r, ty.pp, &kind) || !ieee_read_type_index(ty.r, ty.pp, &sub))
    return false;
  if (kind == ieee::qualifier_const)
    ty.type = debug_make_const_type(ty.r->dhandle, sub);
  else if (kind == ieee::qualifier_volatile)
    ty.type = debug_make_volatile_type(ty.r->dhandle, sub);
  else
    return ieee_error(ty.r, kind_at, "unsupported qualifer");
  return true;
}

// The parameter types of an 'X' record. A trailing pointer to void means
// varargs. A pointer parameter goes through a slot of the record, so that a
// later C++ record can make it a reference.
bool ieee_ty_parameters(ty_record& ty, uint32_t count, debug_type** arg_types, bool* varargs) {
  debug_handle* dh = ty.r->dhandle;
  // Each parameter takes at least one byte: the end of the data bounds the
  // list, not the count.
  std::vector<debug_type> args;
  // The count comes from the file, so the vector grows as types are read and is not sized in
  // advance. A count that is too large fails at the end of the data.
  for (uint32_t i = 0; i < count; ++i) {
    debug_type a;
    if (!ieee_read_type_index(ty.r, ty.pp, &a)) return false;
    args.push_back(a);
  }
  // Parameters of char* and void* thus become one char* and varargs. The void pointer is removed
  // before the slots are counted, so it cannot be picked by number later.
  if (!args.empty() && ieee_is_pointer(ty.r, args.back()) &&
      debug_get_type_kind(dh, debug_get_target_type(dh, args.back())) == DEBUG_KIND_VOID) {
    args.pop_back();
    *varargs = true;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!ieee_is_pointer(ty.r, args[i])) continue;
    // Made at the first pointer and sized for the whole list, so parameter n has entry n - 1, and
    // parameters that are not pointers keep a null there. The array must not be moved afterwards,
    // because the model holds addresses into it.
    if (ty.arg_slots == nullptr) {
      ty.arg_count = static_cast<unsigned>(args.size());
      ty.arg_slots = debug_zalloc<debug_type>(ty.arg_count);
    }
    ty.arg_slots[i] = args[i];
    // The slot takes the pointer and the function type gets an indirect type in its place, so a
    // store into the slot reaches the finished function type.
    args[i] = debug_make_indirect_type(dh, &ty.arg_slots[i], nullptr);
  }
  *arg_types = ieee_null_terminated(args);
  return true;
}

// 'X': a function with its frame, return type and parameters.
bool ieee_ty_function(ty_record& ty) {
  ieee_reader* r = ty.r;
  uint32_t attr, frame, mask, count, level, v;
  debug_type rtype;
  // The attribute, frame type and register mask are read for their place in the record and then
  // dropped.
  if (!ieee_read_number(r, ty.pp, &attr) || !ieee_read_number(r, ty.pp, &frame) ||
      !ieee_read_number(r, ty.pp, &mask) || !ieee_read_type_index(r, ty.pp, &rtype) ||
      !ieee_read_number(r, ty.pp, &count))
    return false;
  bool varargs = false;
  debug_type* arg_types = nullptr;
  // Without a parameter list arg_types stays null, which says that nothing is known. A count of 0
  // gives an empty list, which says that the function takes no parameters.
  if (count != ieee::no_parameter_list && !ieee_ty_parameters(ty, count, &arg_types, &varargs))
    return false;
  if (!ieee_read_number(r, ty.pp, &level)) return false;
  bool present;
  if (!ieee_read_optional_number(r, ty.pp, &v, &present)) return false;
  // Marks the name as a function. C++ records depend on this when they search by name for a
  // function's return type or parameters.
  ty.entry->kind = name_function;
  ty.type = debug_make_function_type(r->dhandle, ieee_return_type(r, ty.entry, rtype), arg_types,
                                     varargs);
  return true;
}

// The body of a TY record, by its code.
bool ieee_ty_body(ty_record& ty) {
  ieee_reader* r = ty.r;
  debug_handle* dh = r->dhandle;
  uint32_t size, lower, upper, signedp;
  debug_type sub;
  switch (ty.code) {
    case ieee::ty_sized_int:
      if (!ieee_read_number(r, ty.pp, &size)) return false;
      ty.type = debug_make_int_type(dh, size, false);
      return true;
    case ieee::ty_array:
    case ieee::ty_array_lower: return ieee_ty_array(ty, false);
    case ieee::ty_enum: return ieee_ty_enum(ty);
    case ieee::ty_bit_struct: return ieee_ty_bit_struct(ty);
    case ieee::ty_enum_values: return ieee_ty_enum_values(ty);
    case ieee::ty_pointer_o:
    case ieee::ty_pointer:
      if (!ieee_read_type_index(r, ty.pp, &sub)) return false;
      ty.type = debug_make_pointer_type(dh, sub);
      return true;
    case ieee::ty_range:
      if (!ieee_read_number(r, ty.pp, &lower) || !ieee_read_number(r, ty.pp, &upper) ||
          !ieee_read_number(r, ty.pp, &signedp) || !ieee_read_number(r, ty.pp, &size))
        return false;
      // The base type is an unnamed integer of the given size, unsigned when the flag is 0. The
      // bounds are read as 32-bit numbers and stored as signed values.
      ty.type = debug_make_range_type(dh, debug_make_int_type(dh, size, signedp == 0),
                                      static_cast<int32_t>(lower), static_cast<int32_t>(upper));
      return true;
    case ieee::ty_struct:
    case ieee::ty_union: return ieee_ty_struct(ty);
    case ieee::ty_typedef:
      if (!ieee_read_type_index(r, ty.pp, &ty.type)) return false;
      // Says that the entry's name belongs to the type, so parse_ieee_ty wraps the target in a
      // named type.
      ty.typdef = true;
      return true;
    case ieee::ty_void: ty.type = debug_make_void_type(dh); return true;
    case ieee::ty_function_x: return ieee_ty_function_x(ty);
    case ieee::ty_zero_array: return ieee_ty_array(ty, true);
    case ieee::ty_complex:
    case ieee::ty_double_complex: {
      ieee_name n;
      if (!ieee_read_id(r, ty.pp, &n)) return false;
      // The name in the record is read and dropped. The size passed is 4 for the single form and 8
      // for the double one.
      ty.type = debug_make_complex_type(dh, ty.code == ieee::ty_complex ? 4 : 8);
      return true;
    }
    case ieee::ty_pascal_file: return ieee_error(r, ty.code_at, "Pascal file name not supported");
    case ieee::ty_bit_field: return ieee_ty_bit_field(ty);
    case ieee::ty_qualified: return ieee_ty_qualified(ty);
    case ieee::ty_set:
      if (!ieee_read_number(r, ty.pp, &size) || !ieee_read_type_index(r, ty.pp, &sub)) return false;
      ty.type = debug_make_set_type(dh, sub, false);
      return true;
    case ieee::ty_function: return ieee_ty_function(ty);
    default: return ieee_error(r, ty.code_at, "unknown TY code");
  }
}

// A named tag or typedef: the type the slot holds. A structure's tag goes
// through a slot of its own, which a later C++ record may fill with the class.
debug_type ieee_ty_named(ieee_reader* r, const ty_record& ty) {
  debug_handle* dh = r->dhandle;
  const char* name = savestring(reinterpret_cast<const char*>(ty.entry->name), ty.entry->namlen);
  if (ty.typdef) return debug_name_type(dh, name, ty.type);
  // C++ class records replace structures and unions, so an enumeration needs no slot and no node.
  if (ty.code == ieee::ty_enum || ty.code == ieee::ty_enum_values)
    return debug_tag_type(dh, name, ty.type);
  auto node = std::make_unique<ieee_tag_node>();
  node->name = name;
  // Three layers: the slot holds the real structure, an indirect type refers to the slot, and the
  // tagged type wraps the indirect one. Users get the outermost, so a new value in the slot
  // reaches them without a change to their types.
  node->slot = ieee_new_slot(ty.type);
  node->fslots = nullptr;
  node->fslot_count = 0;
  debug_type ind = debug_make_indirect_type(dh, node->slot, name);
  debug_type type = debug_tag_type(dh, name, ind);
  node->type = type;
  node->next = r->tags;
  r->tags = node.get();
  // The key is a view of the saved copy of the name, which stays when the data is freed. For a
  // repeated tag the value changes to the newest node.
  r->newest_tag[name] = node.get();
  r->tag_pool.push_back(std::move(node));
  return type;
}

// Reads an index, the separator, a name index, a code and a body that depends on the code, then
// fills the slot and the placeholder that earlier uses took. The name has to exist already, from
// an NN record or from a miscellaneous ATN record.
bool parse_ieee_ty(ieee_reader* r, cursor pp) {
  const uint8_t* at = *pp;
  uint32_t indx;
  if (!ieee_read_number(r, pp, &indx)) return false;
  if (indx < ieee::first_type_index) return ieee_error(r, at, "illegal type index");
  uint32_t t = indx - ieee::first_type_index;
  // Passing null makes the slot without a placeholder. If an earlier use made one, it is kept and
  // filled at the end.
  ieee_alloc_type(r, t, nullptr);
  if (*pp >= r->pend) return ieee_eof(r);
  if (**pp != ieee::letter_n) return ieee_error(r, *pp, "unknown TY code");
  ++*pp;
  at = *pp;
  uint32_t varindx;
  if (!ieee_read_number(r, pp, &varindx)) return false;
  ieee_name_entry* entry;
  if (!ieee_name_entry_at(r, at, varindx, false, "undefined variable in TY", &entry)) return false;
  const uint8_t* code_at = *pp;
  uint32_t code;
  if (!ieee_read_number(r, pp, &code)) return false;

  ty_record ty{r, pp, code_at, code, entry};
  // A body can read its fields well and still get a null type from the model, so both are tested.
  if (!ieee_ty_body(ty) || ty.type == nullptr) return false;
  // The entry gets the type without its tag or typedef name. For a function the two are the same,
  // and ieee_function_slot relies on that when it compares the entry's type with the slot's.
  entry->type = ty.type;
  debug_type type = ty.type;
  // An unnamed structure, enumeration or typedef skips this step. It gets no tag node either, so a
  // C++ record cannot name it.
  if ((ty.tag || ty.typdef) && entry->namlen != 0) {
    type = ieee_ty_named(r, ty);
    if (type == nullptr) return false;
  }
  ieee_type_slot& slot = r->types.slots[t];
  slot.type = type;
  slot.arg_slots = ty.arg_slots;
  slot.arg_count = ty.arg_count;
  slot.bitsize = ty.bitsize;
  // Gives the type to those that used the index before this record, through the indirect type they
  // were handed.
  if (slot.pslot != nullptr) *slot.pslot = type;
  return true;
}

// ---------------------------------------------------------------------------
// C++ records.

struct cxx_items {
  ieee_reader* r;
  // Signed and wider than the count in the file: a record may take more items than were announced,
  // which leaves a negative number. The loops test for more than 0 and so stop, where an unsigned
  // count would wrap.
  int64_t count;  // items left
  bool asn(cursor pp, uint32_t* v) {
    --count;
    return ieee_require_asn(r, pp, v);
  }
  bool atn65(cursor pp, ieee_name* n) {
    --count;
    return ieee_require_atn65(r, pp, n);
  }
};

bool ieee_visibility(ieee_reader* r, const uint8_t* at, uint32_t flags, debug_visibility* vis) {
  // The two lowest bits are 0 for public, 1 for private and 2 for protected; 3 has no meaning and
  // is an error. Other flag bits do not matter here.
  switch (flags & ieee::cxx_visibility_mask) {
    case 0: *vis = DEBUG_VISIBILITY_PUBLIC; return true;
    case ieee::cxx_private: *vis = DEBUG_VISIBILITY_PRIVATE; return true;
    case ieee::cxx_protected: *vis = DEBUG_VISIBILITY_PROTECTED; return true;
    default: return ieee_error(r, at, "unknown C++ visibility");
  }
}

ieee_tag_node* ieee_find_tag(ieee_reader* r, const ieee_name& name) {
  auto it = r->newest_tag.find(ieee_key(name.p, name.len));
  return it == r->newest_tag.end() ? nullptr : it->second;
}

const debug_field* ieee_find_field(ieee_reader* r, const debug_field* const* fields,
                                   const ieee_name& name, unsigned* index) {
  for (unsigned i = 0; fields[i] != nullptr; ++i) {
    const char* fname = debug_get_field_name(r->dhandle, fields[i]);
    if (fname != nullptr && ieee_same_name(name, reinterpret_cast<const uint8_t*>(fname),
                                           static_cast<unsigned>(std::strlen(fname)))) {
      *index = i;
      return fields[i];
    }
  }
  return nullptr;
}

// A reference is described in the file as a pointer with a C++ record beside it. The reference is
// made to what the pointer points to, not to the pointer.
debug_type ieee_make_reference(ieee_reader* r, debug_type pointer) {
  return debug_make_reference_type(r->dhandle, debug_get_target_type(r->dhandle, pointer));
}

// The fields of a class's structure by name (the first of each name), made
// at the first lookup of a class record.
struct ieee_field_index {
  ieee_reader* r;
  const debug_field* const* fields;
  std::unordered_map<std::string_view, unsigned> first;
  bool made = false;

  const debug_field* find(const ieee_name& name, unsigned* index) {
    // Built at the first lookup, so a class that looks up no field does not pay for it. fields
    // must not be null by then; the callers test old_fields before they call.
    if (!made) {
      for (unsigned i = 0; fields[i] != nullptr; ++i)
        if (const char* n = debug_get_field_name(r->dhandle, fields[i])) first.try_emplace(n, i);
      made = true;
    }
    auto it = first.find(ieee_key(name.p, name.len));
    if (it == first.end()) return nullptr;
    *index = it->second;
    return fields[it->second];
  }
};

struct ieee_method_group {
  ieee_name name;
  std::vector<debug_method_variant*> variants;
};

// Turns a structure already read into a class. Items are collected in a loop, with positions and
// types looked up in the old structure; then the finished class goes into the tag's slot, where
// earlier uses find it. The structure must come first in the data, as its tag is looked up by
// name.
bool parse_ieee_cxx_class(ieee_reader* r, cursor pp, cxx_items& items) {
  debug_handle* dh = r->dhandle;
  uint32_t cls;
  ieee_name cname;
  if (!items.asn(pp, &cls)) return false;
  const uint8_t* name_at = *pp;
  if (!items.atn65(pp, &cname)) return false;
  ieee_tag_node* node = ieee_find_tag(r, cname);
  if (node == nullptr) return ieee_error(r, name_at, "undefined C++ object");
  const debug_field* const* old_fields = debug_get_fields(dh, node->type);
  // An empty field list is treated like a missing one, so a single null test covers both in the
  // items below.
  if (old_fields != nullptr && old_fields[0] == nullptr) old_fields = nullptr;
  ieee_field_index old_by_name{r, old_fields};
  std::vector<debug_field*> fields;
  std::vector<debug_baseclass*> bases;
  std::vector<ieee_method_group> methods;                          // in order of first appearance
  std::unordered_map<std::string_view, std::size_t> method_group;  // of each name
  // A method takes five items of at least four bytes each: the count is
  // believed only as far as the data can hold it.
  if (items.count > 0)
    method_group.reserve(std::min(static_cast<std::size_t>(items.count) / 5,
                                  static_cast<std::size_t>(r->pend - *pp) / 20));
  debug_type vptrbase = nullptr;
  bool ownvptr = false;

  while (items.count > 0) {
    const uint8_t* item_at = *pp;
    uint32_t item;
    if (!items.asn(pp, &item)) return false;
    uint32_t flags;
    const uint8_t* flags_at = *pp;
    switch (item) {
      case ieee::cxx_item_base: {
        ieee_name bname, fname;
        uint32_t inline_number;
        if (!items.asn(pp, &flags)) return false;
        const uint8_t* base_at = *pp;
        if (!items.atn65(pp, &bname) || !items.asn(pp, &inline_number)) return false;
        const uint8_t* field_at = *pp;
        if (!items.atn65(pp, &fname)) return false;
        // Tested after the item has been read in full, so that the next item starts at the right
        // byte.
        if (flags & ieee::cxx_skip) break;
        // Exactly one of the two must be given: a non-zero number without a field name, or a field
        // name with the number 0. Both or neither is an error.
        if ((inline_number != 0) == (fname.len != 0))
          return ieee_error(r, item_at, "unsupported C++ object type");
        debug_type base = debug_find_tagged_type(dh, ieee_save(bname), DEBUG_KIND_ILLEGAL);
        if (base == nullptr) return ieee_error(r, base_at, "C++ base class not defined");
        int32_t bitpos = 0;
        // The plain structure has a field that stands for the base, and its position is the base's
        // position. Without a field name the position stays 0.
        if (fname.len != 0) {
          if (old_fields == nullptr) return ieee_error(r, field_at, "C++ object has no fields");
          unsigned i;
          const debug_field* f = old_by_name.find(fname, &i);
          if (f == nullptr) return ieee_error(r, field_at, "C++ base class not found in container");
          bitpos = debug_get_field_bitpos(dh, f);
        }
        debug_visibility vis = (flags & ieee::cxx_private)          ? DEBUG_VISIBILITY_PRIVATE
                               : (flags & ieee::cxx_protected_base) ? DEBUG_VISIBILITY_PROTECTED
                                                                    : DEBUG_VISIBILITY_PUBLIC;
        debug_baseclass* b =
            debug_make_baseclass(dh, base, bitpos, (flags & ieee::cxx_virtual_base) != 0, vis);
        if (b == nullptr) return false;
        bases.push_back(b);
        break;
      }
      case ieee::cxx_item_data: {
        ieee_name mname, fname;
        if (!items.asn(pp, &flags) || !items.atn65(pp, &mname)) return false;
        const uint8_t* field_at = *pp;
        if (!items.atn65(pp, &fname)) return false;
        debug_visibility vis = DEBUG_VISIBILITY_PUBLIC;
        if (!ieee_visibility(r, flags_at, flags, &vis)) return false;
        debug_field* made;
        if (flags & ieee::cxx_static) {
          // A static member has no place in the structure, so its type comes from the variable of
          // that name in the module. If no typed variable is known by now, the member gets type
          // void.
          ieee_name_entry* e = ieee_var_named(r, fname);
          debug_type type = e != nullptr && e->type != nullptr
                                ? e->type
                                : ieee_builtin_type(r, field_at, ieee::builtin_void);
          if (type == nullptr) return false;
          made = debug_make_static_member(dh, ieee_save(mname), type, ieee_save(fname), vis);
        } else {
          if (old_fields == nullptr) return ieee_error(r, field_at, "C++ object has no fields");
          unsigned i;
          const debug_field* f = old_by_name.find(fname, &i);
          if (f == nullptr)
            return ieee_error(r, field_at, "C++ data member not found in container");
          debug_type type = debug_get_field_type(dh, f);
          if (ieee_is_pointer(r, type)) {
            // The array is made for the first pointer member and has room for the fields of the
            // old structure. It is not resized, because the model keeps addresses into it.
            if (node->fslots == nullptr) {
              unsigned n = 0;
              while (old_fields[n] != nullptr) ++n;
              node->fslots = debug_zalloc<debug_type>(n);
              node->fslot_count = n;
            }
            node->fslots[i] = type;
            type = debug_make_indirect_type(dh, &node->fslots[i], nullptr);
          }
          int32_t bitpos = debug_get_field_bitpos(dh, f);
          int32_t bitsize = debug_get_field_bitsize(dh, f);
          // The new field copies its place from the old one, so a field without a position or size
          // cannot be carried over.
          if (bitpos == -1 || bitsize == -1)
            return ieee_error(r, field_at, "bad C++ field bit pos or size");
          made = debug_make_field(dh, ieee_save(mname), type, bitpos, bitsize, vis);
        }
        if (made == nullptr) return false;
        fields.push_back(made);
        break;
      }
      case ieee::cxx_item_method:
      case ieee::cxx_item_virtual_method: {
        ieee_name mname, physname;
        uint32_t voffset = 0, v;
        bool is_virtual = item == ieee::cxx_item_virtual_method;
        if (!items.asn(pp, &flags) || !items.atn65(pp, &mname)) return false;
        const uint8_t* phys_at = *pp;
        // A virtual method has one number more than an ordinary one, its table offset, which comes
        // before the last number. The last number is read and dropped.
        if (!items.atn65(pp, &physname) || (is_virtual && !items.asn(pp, &voffset)) ||
            !items.asn(pp, &v))
          return false;
        if (flags & ieee::cxx_skip) break;
        debug_visibility vis = DEBUG_VISIBILITY_PUBLIC;
        if (!ieee_visibility(r, flags_at, flags, &vis)) return false;
        ieee_name_entry* e = ieee_var_named(r, physname);
        debug_type type;
        // The class may list a function that this module does not describe. The method is still
        // kept, as a void function without parameter information.
        if (e == nullptr) {
          debug_type rtype = ieee_builtin_type(r, phys_at, ieee::builtin_void);
          if (rtype == nullptr) return false;
          type = debug_make_function_type(dh, rtype, nullptr, false);
        } else {
          if (debug_get_type_kind(dh, e->type) != DEBUG_KIND_FUNCTION)
            return ieee_error(r, phys_at, "bad type for C++ method function");
          bool varargs = false;
          debug_type rtype = debug_get_return_type(dh, e->type);
          const debug_type* args = debug_get_parameter_types(dh, e->type, &varargs);
          // A null list means that the function's record had no parameter list, and a method type
          // is not made from that. A function with zero parameters has an empty list and passes.
          if (rtype == nullptr || args == nullptr)
            return ieee_error(r, phys_at, "no type information for C++ method function");
          type =
              debug_make_method_type(dh, rtype, node->type, const_cast<debug_type*>(args), varargs);
        }
        if (type == nullptr) return false;
        bool constp = (flags & ieee::cxx_const) != 0;
        bool volatilep = (flags & ieee::cxx_volatile) != 0;
        debug_method_variant* mv;
        if (flags & ieee::cxx_static) {
          // A static method has no object through which a virtual call could go, so the two
          // together are an error.
          if (is_virtual) return ieee_error(r, flags_at, "C++ static virtual method");
          mv = debug_make_static_method_variant(dh, ieee_save(physname), type, vis, constp,
                                                volatilep);
        } else {
          // The class is passed as context for a virtual method and null otherwise, so a virtual
          // method with offset 0 can be told from a non-virtual one.
          mv = debug_make_method_variant(dh, ieee_save(physname), type, vis, constp, volatilep,
                                         static_cast<int32_t>(voffset),
                                         is_virtual ? node->type : nullptr);
        }
        if (mv == nullptr) return false;
        // Overloads share a name: the first opens a group at the next position, and later ones
        // find that position and add a variant. Two functions named f thus become one method with
        // two variants.
        auto [group, fresh] =
            method_group.try_emplace(ieee_key(mname.p, mname.len), methods.size());
        if (fresh) methods.push_back({mname, {}});
        methods[group->second].variants.push_back(mv);
        break;
      }
      case ieee::cxx_item_overhead: {
        ieee_name n;
        uint32_t v;
        if (!items.asn(pp, &flags)) return false;
        // These items are read so that the next one can be found, and then dropped. The flags tell
        // whether a name and a number follow or a name alone; without either flag the length is
        // unknown, so reading cannot go on.
        if (flags & ieee::cxx_overhead_atn_asn) {
          if (!items.atn65(pp, &n) || !items.asn(pp, &v)) return false;
        } else if (flags & ieee::cxx_overhead_atn) {
          if (!items.atn65(pp, &n)) return false;
        } else {
          return ieee_error(r, flags_at, "unrecognized C++ object overhead spec");
        }
        break;
      }
      case ieee::cxx_item_vtable: {
        ieee_name n, bname;
        uint32_t v;
        if (!items.atn65(pp, &n) || !items.asn(pp, &v)) return false;
        const uint8_t* base_at = *pp;
        if (!items.atn65(pp, &bname) || !items.asn(pp, &v)) return false;
        // No base name means that the table pointer belongs to the class itself. Otherwise the
        // named base supplies it, and that base must be defined already.
        if (bname.len == 0) {
          ownvptr = true;
        } else {
          vptrbase = debug_find_tagged_type(dh, ieee_save(bname), DEBUG_KIND_ILLEGAL);
          if (vptrbase == nullptr) return ieee_error(r, base_at, "undefined C++ vtable");
        }
        break;
      }
      default: return ieee_error(r, item_at, "unrecognized C++ object spec");
    }
  }

  std::vector<debug_method*> made_methods;
  for (const ieee_method_group& g : methods) {
    debug_method* m = debug_make_method(dh, ieee_save(g.name), ieee_null_terminated(g.variants));
    if (m == nullptr) return false;
    made_methods.push_back(m);
  }
  // The size is taken from the structure still in the slot, so this must come before the store
  // below. A class kind other than union makes a structure.
  debug_type object =
      debug_make_object_type(dh, cls != ieee::cxx_class_union, debug_get_type_size(dh, *node->slot),
                             ieee_null_terminated(fields), ieee_null_terminated(bases),
                             ieee_null_terminated(made_methods), vptrbase, ownvptr);
  if (object == nullptr) return false;
  *node->slot = object;
  return true;
}

// The type slot of a function named in a default-arguments record made
// outside the function's block: the slot whose type is the function
// entry's type.
ieee_type_slot* ieee_function_slot(ieee_reader* r, const ieee_name& name) {
  // The module's own names are tried before those of the global block, which may not exist.
  for (ieee_vars* vars : {&r->vars, r->global_vars.get()}) {
    const ieee_indexes* indexes = vars != nullptr ? vars->named(name.p, name.len) : nullptr;
    if (indexes == nullptr) continue;
    // Goes from the highest index down, so the latest entry of the name wins. Entries that are not
    // functions, or have no type yet, are passed over.
    for (auto it = indexes->rbegin(); it != indexes->rend(); ++it) {
      const ieee_name_entry& e = *ieee_find_var(*vars, *it);
      if (e.kind != name_function || e.type == nullptr) continue;
      for (auto& [indx, slot] : r->types.slots)
        if (slot.type == e.type) return &slot;
    }
  }
  return nullptr;
}

// Reads the default values, which the model does not keep, and then the numbers of the parameters
// that are references. Those are changed from pointers in the function's parameter slots, so its
// TY record must have come before.
bool parse_ieee_cxx_defaults(ieee_reader* r, cursor pp, cxx_items& items, const uint8_t* at) {
  ieee_name fname;
  uint32_t ndefaults;
  if (!items.atn65(pp, &fname) || !items.asn(pp, &ndefaults)) return false;
  ieee_type_slot* slot = nullptr;
  // Inside a function's block the name is not needed. A function opened with a built-in return
  // type has -1 here and takes the other way, as does a record outside a function.
  if (r->block_top != r->blocks && r->block_top[-1].fnindex != -1) {
    slot = &r->types.slots[static_cast<uint32_t>(r->block_top[-1].fnindex)];
  } else {
    // A record outside its function's block: find the function by its
    // name.
    slot = ieee_function_slot(r, fname);
    if (slot == nullptr) return ieee_error(r, at, "C++ default values not in a function");
  }
  for (uint32_t i = 0; i < ndefaults; ++i) {
    const uint8_t* code_at = *pp;
    uint32_t code, v;
    ieee_name n;
    if (!items.asn(pp, &code)) return false;
    // The code tells what follows it: nothing for 0 and 4, a number for 1 and 2, a name for 3 and
    // 7. The values are dropped, but the codes must be known for the cursor to move on by the
    // right amount.
    switch (code) {
      case 0:
      case 4: break;
      case 1:
      case 2:
        if (!items.asn(pp, &v)) return false;
        break;
      case 3:
      case 7:
        if (!items.atn65(pp, &n)) return false;
        break;
      default: return ieee_error(r, code_at, "unrecognized C++ default type");
    }
  }
  while (items.count > 0) {
    const uint8_t* parm_at = *pp;
    uint32_t parm;
    if (!items.asn(pp, &parm)) return false;
    // Parameters are numbered from 1. The number must lie in the list and name a parameter that is
    // still a pointer, so one that was turned into a reference before is an error.
    if (parm == 0 || parm > slot->arg_count || slot->arg_slots == nullptr ||
        !ieee_is_pointer(r, slot->arg_slots[parm - 1]))
      return ieee_error(r, parm_at, "reference parameter is not a pointer");
    debug_type ref = ieee_make_reference(r, slot->arg_slots[parm - 1]);
    if (ref == nullptr) return false;
    // The function type refers to this slot through an indirect type, so the store changes a type
    // that is already in use.
    slot->arg_slots[parm - 1] = ref;
  }
  return true;
}

bool ieee_ref_kind_matches(uint32_t refkind, int kind) {
  // The file separates global, static and local objects, but a function entry does not record
  // which it is. It is therefore accepted for both global and static; locals match just
  // themselves.
  switch (refkind) {
    case ieee::cxx_ref_global:
      return kind == name_external || kind == name_global || kind == name_function;
    case ieee::cxx_ref_static: return kind == name_static || kind == name_function;
    case ieee::cxx_ref_local: return kind == name_local;
    default: return false;
  }
}

// Finds the slot of the named variable, function or class member and replaces the pointer in it by
// a reference. The object must have been recorded earlier, since its slot is made at that time.
bool parse_ieee_cxx_reference(ieee_reader* r, cursor pp, cxx_items& items) {
  debug_handle* dh = r->dhandle;
  uint32_t refkind;
  ieee_name cname, name;
  const uint8_t* kind_at = *pp;
  if (!items.asn(pp, &refkind)) return false;
  // A member reference has the class name before the member's name, so it holds one item more than
  // the other kinds.
  if (refkind == ieee::cxx_ref_member && !items.atn65(pp, &cname)) return false;
  const uint8_t* name_at = *pp;
  if (!items.atn65(pp, &name)) return false;
  debug_type* slot = nullptr;
  if (refkind != ieee::cxx_ref_member) {
    for (ieee_vars* vars : {&r->vars, r->global_vars.get()}) {
      // Names of the global block are searched if the module's own gave no slot.
      const ieee_indexes* indexes =
          vars != nullptr && slot == nullptr ? vars->named(name.p, name.len) : nullptr;
      if (indexes == nullptr) continue;
      for (auto it = indexes->rbegin(); it != indexes->rend(); ++it) {
        const ieee_name_entry& e = *ieee_find_var(*vars, *it);
        // An entry has a slot if its object or return type was a pointer when it was recorded.
        // Others cannot become references, and the search goes on to an older entry of the same
        // name.
        if (e.pslot == nullptr) continue;
        if (refkind > ieee::cxx_ref_member)
          return ieee_error(r, kind_at, "unrecognized C++ reference type");
        if (ieee_ref_kind_matches(refkind, e.kind)) {
          slot = e.pslot;
          break;
        }
      }
    }
  } else {
    ieee_tag_node* node = ieee_find_tag(r, cname);
    if (node != nullptr && node->fslots != nullptr) {
      const debug_field* const* fields = debug_get_fields(dh, node->type);
      if (fields == nullptr || fields[0] == nullptr)
        return ieee_error(r, name_at, "C++ reference in class with no fields");
      unsigned i;
      if (ieee_find_field(r, fields, name, &i) != nullptr && i < node->fslot_count)
        slot = &node->fslots[i];
    }
  }
  if (slot == nullptr) return ieee_error(r, name_at, "C++ reference not found");
  // The slot held a pointer when it was made, but an earlier record may have turned it into a
  // reference already. A second change is an error.
  if (!ieee_is_pointer(r, *slot)) return ieee_error(r, name_at, "C++ reference is not pointer");
  debug_type ref = ieee_make_reference(r, *slot);
  if (ref == nullptr) return false;
  *slot = ref;
  return true;
}

bool parse_ieee_cxx(ieee_reader* r, cursor pp, uint32_t count) {
  // The count covers the code that is read next, so each item type's function starts with what is
  // left after it.
  cxx_items items{r, count};
  const uint8_t* at = *pp;
  uint32_t code;
  if (!items.asn(pp, &code)) return false;
  ieee_name n;
  uint32_t v;
  switch (code) {
    case ieee::cxx_class: return parse_ieee_cxx_class(r, pp, items);
    case ieee::cxx_default_args: return parse_ieee_cxx_defaults(r, pp, items, at);
    case ieee::cxx_reference: return parse_ieee_cxx_reference(r, pp, items);
    case ieee::cxx_m:
      if (!items.asn(pp, &v)) return false;
      // The name at the end is optional, and its first byte shows whether it is there. This record
      // and the next are read to move past them; the model has no place for them.
      if (*pp < r->pend && **pp == ieee::atn_record && !items.atn65(pp, &n)) return false;
      return true;
    case ieee::cxx_z:
      return items.atn65(pp, &n) && items.atn65(pp, &n) && items.atn65(pp, &n) && items.asn(pp, &v);
    default: return ieee_error(r, at, "unrecognized C++ misc record");
  }
}

// ---------------------------------------------------------------------------
// ATN records.

uint32_t ieee_map_register(ieee_reader* r, uint32_t reg) {
  if (r->file == nullptr) return reg;
  switch (static_cast<int>(orx_get_arch(r->file))) {
    // Undoes the numbering of the file: with this architecture 15 stays 15 and 16 becomes 18.
    case ieee::arch_code_shift_two: return reg >= ieee::shift_two_from ? reg + 2 : reg;
    // Here register 1 in the file is register 0 in the model.
    case ieee::arch_code_shift_one: return reg - 1;
    default: return reg;
  }
}

// Reads the name index, the type and the attribute number that these records share, prepares the
// name entry, and then acts by attribute. Kinds set here are what a later C++ reference record
// matches against.
bool parse_ieee_atn(ieee_reader* r, cursor pp, const uint8_t* record) {
  debug_handle* dh = r->dhandle;
  const uint8_t* name_at = *pp;
  uint32_t varindx, atn;
  debug_type type;
  if (!ieee_read_number(r, pp, &varindx) || !ieee_read_type_index(r, pp, &type)) return false;
  const uint8_t* atn_at = *pp;
  if (!ieee_read_number(r, pp, &atn)) return false;

  ieee_name_entry* entry = nullptr;
  const char* name = "";
  // Index 0 stands for no name. The object is then recorded under an empty name, and there is no
  // entry for a kind or a slot.
  if (varindx != 0) {
    // A miscellaneous record may use an index that no NN record named, so the entry is made for
    // it. For the other attributes a missing name is an error.
    if (!ieee_name_entry_at(r, name_at, varindx, atn == ieee::atn_misc, "undefined variable in ATN",
                            &entry))
      return false;
    entry->type = type;
    switch (atn) {
      case ieee::atn_local:
      case ieee::atn_register:
      case ieee::atn_static:
      case ieee::atn_external_variable:
      case ieee::atn_global:
      case ieee::atn_locked_register:
        // For the attributes that describe an object, the model gets an indirect type and the
        // entry keeps the slot. The variable can then become a reference after it was recorded.
        if (ieee_is_pointer(r, type)) type = ieee_slotted(r, type, &entry->pslot);
        break;
      default: break;
    }
    name = savestring(reinterpret_cast<const char*>(entry->name), entry->namlen);
  }
  // Guards the records without a name, which have no entry to mark.
  auto set_kind = [&](int kind) {
    if (entry != nullptr) entry->kind = kind;
  };

  uint32_t v, v2, v3;
  bool present;
  switch (atn) {
    case ieee::atn_local:
      if (!ieee_read_number(r, pp, &v)) return false;
      set_kind(name_local);
      return debug_record_variable(dh, name, type, DEBUG_LOCAL, v);
    case ieee::atn_register:
      if (!ieee_read_number(r, pp, &v)) return false;
      set_kind(name_local);
      return debug_record_variable(dh, name, type, DEBUG_REGISTER, ieee_map_register(r, v));
    case ieee::atn_static: {
      if (!ieee_require_asn(r, pp, &v)) return false;
      // A block inside a function is inside the function too.
      int top = r->block_top != r->blocks ? r->block_top[-1].kind : 0;
      bool in_function =
          top == ieee::bb_global_function || top == ieee::bb_local_function || top == inner_block;
      // Inside a function a static counts as local, since a C++ reference record looks for it
      // among the locals.
      set_kind(in_function ? name_local : name_static);
      return debug_record_variable(dh, name, type, in_function ? DEBUG_LOCAL_STATIC : DEBUG_STATIC,
                                   v);
    }
    case ieee::atn_external_function:
    // An external declaration has no address here, so no variable is recorded. The kind is kept,
    // because it lets the name count as global in a reference record.
    case ieee::atn_external_variable: set_kind(name_external); return true;
    case ieee::atn_line: {
      uint32_t line, column;
      if (!ieee_read_number(r, pp, &line) || !ieee_read_number(r, pp, &column) ||
          !ieee_read_optional_number(r, pp, &v, &present))
        return false;
      // The second optional number can be there only if the first was, so it is tried after a
      // present one. Neither value is used.
      if (present && !ieee_read_optional_number(r, pp, &v, &present)) return false;
      if (!ieee_require_asn(r, pp, &v)) return false;
      // The column is dropped, as the model has no place for it. The line goes to the source file
      // that the surrounding block made current.
      return debug_record_line(dh, line, v);
    }
    case ieee::atn_global:
      if (!ieee_require_asn(r, pp, &v)) return false;
      set_kind(name_global);
      return debug_record_variable(dh, name, type, DEBUG_GLOBAL, v);
    case ieee::atn_variable_life: return ieee_read_number(r, pp, &v);
    case ieee::atn_locked_register:
      if (!ieee_read_number(r, pp, &v) || !ieee_read_optional_number(r, pp, &v2, &present))
        return false;
      set_kind(name_local);
      return debug_record_variable(dh, name, type, DEBUG_REGISTER, v);
    case ieee::atn_fortran_common: ieee_error(r, record, "unsupported ATN11"); return true;
    case ieee::atn_based:
      if (!ieee_read_number(r, pp, &v) || !ieee_read_number(r, pp, &v2) ||
          !ieee_read_optional_number(r, pp, &v3, &present))
        return false;
      if (present && !ieee_read_optional_number(r, pp, &v3, &present)) return false;
      if (present && !ieee_read_optional_number(r, pp, &v3, &present)) return false;
      // The record has been read to its end by now, so the message can be printed and reading can
      // go on after it.
      ieee_error(r, record, "unsupported ATN12");
      return true;
    case ieee::atn_constant: {
      if (!ieee_read_number(r, pp, &v) || !ieee_read_optional_number(r, pp, &v2, &present))
        return false;
      if (present && !ieee_read_optional_number(r, pp, &v2, &present)) return false;
      // A name can follow if both optional numbers were there. The ASN record tested next is
      // optional on its own, and its first byte shows whether it belongs to this one.
      if (present) {
        ieee_name n;
        if (!ieee_read_optional_id(r, pp, &n, &present)) return false;
      }
      if (*pp < r->pend && **pp == ieee::asn_record && !ieee_require_asn(r, pp, &v2)) return false;
      return true;
    }
    case ieee::atn_static_address: {
      uint32_t flag = 0;
      if (!ieee_read_number(r, pp, &v) || !ieee_read_optional_number(r, pp, &flag, &present))
        return false;
      if (!present) flag = 0;
      if (!ieee_require_asn(r, pp, &v)) return false;
      // The record describes an address without a useful type, so the variable is recorded as
      // void. A flag that is present and not 0 makes it global.
      debug_type vt = debug_make_void_type(dh);
      return vt != nullptr &&
             debug_record_variable(dh, name, vt, flag != 0 ? DEBUG_GLOBAL : DEBUG_STATIC, v);
    }
    case ieee::atn_misc:
    case ieee::atn_misc_63:
    case ieee::atn_misc_64: {
      uint32_t kind, count;
      ieee_name n;
      const uint8_t* name_opt = nullptr;
      if (!ieee_read_number(r, pp, &kind) || !ieee_read_number(r, pp, &count)) return false;
      name_opt = *pp;
      if (!ieee_read_optional_id(r, pp, &n, &present)) return false;
      // Just this attribute with kind 80 holds C++ records. They have no name of their own before
      // their items, so a name here means that the record is not what it seems.
      if (atn == ieee::atn_misc && kind == ieee::misc_cxx) {
        if (present) return ieee_error(r, name_opt, "unexpected string in C++ misc");
        return parse_ieee_cxx(r, pp, count);
      }
      // Other miscellaneous records are checked item by item and dropped. The items are ASN and
      // ATN65 records, told apart by their first byte.
      for (uint32_t i = 0; i < count; ++i) {
        if (*pp >= r->pend) return ieee_eof(r);
        if (**pp == ieee::asn_record) {
          if (!ieee_require_asn(r, pp, &v)) return false;
        } else if (**pp == ieee::atn_record) {
          if (!ieee_require_atn65(r, pp, &n)) return false;
        } else {
          return ieee_error(r, *pp, "bad misc record");
        }
      }
      return true;
    }
    default: return ieee_error(r, atn_at, "unknown ATN type");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The top level.

bool parse_ieee(debug_handle* dhandle, orx_file* file, const uint8_t* bytes, std::size_t length) {
  auto r = std::make_unique<ieee_reader>();
  r->dhandle = dhandle;
  r->file = file;
  r->bytes = bytes;
  r->pend = bytes + length;
  // The stack starts empty. The tables start empty too, so the type check at the first unit block
  // finds nothing to report.
  r->block_top = r->blocks;
  r->saw_filename = false;
  r->tags = nullptr;

  const uint8_t* p = bytes;
  // The parsers get the address of p and leave it behind what they read. Each pass through the
  // loop thus starts at the first byte of a record.
  while (p < r->pend) {
    const uint8_t* record = p;
    unsigned c = *p++;
    if (c == ieee::atn_record) {
      if (p >= r->pend) return ieee_eof(r.get());
      // The code of an ATN record has two bytes: 0xf1 followed by 0xce gives 0xf1ce. Another
      // second byte matches no case below and ends as an unexpected record.
      c = (c << 8) | *p++;
    }
    if (c <= ieee::max_record_number) return ieee_error(r.get(), record, "unexpected number");
    bool ok;
    switch (c) {
      case ieee::bb_record: ok = parse_ieee_bb(r.get(), &p); break;
      case ieee::be_record: ok = parse_ieee_be(r.get(), &p); break;
      case ieee::nn_record: {
        const uint8_t* at = p;
        uint32_t index;
        ieee_name name;
        ok = ieee_read_number(r.get(), &p, &index) && ieee_read_id(r.get(), &p, &name);
        // Tested before the subtraction below, which would wrap for an index under 32 and name a
        // far-off entry.
        if (ok && index < ieee::first_name_index)
          ok = ieee_error(r.get(), at, "illegal variable index");
        if (ok) r->vars.set_name(index - ieee::first_name_index, name.p, name.len);
        break;
      }
      case ieee::ty_record: ok = parse_ieee_ty(r.get(), &p); break;
      case ieee::atn_code: ok = parse_ieee_atn(r.get(), &p, record); break;
      default: ok = ieee_error(r.get(), record, "unexpected record type"); break;
    }
    if (!ok) return false;
  }
  // Data that stops inside a block is incomplete, even if the last record was read in full.
  if (r->block_top != r->blocks) return ieee_error(r.get(), nullptr, "blocks left on stack at end");
  // The check at the start of a unit covers the one before it; this one covers the last.
  return ieee_check_types_defined(r.get());
}

bool read_ieee_debugging_info(debug_handle* dhandle, orx_file* file, bool* found) {
  *found = false;
  orx_section* s = orx_get_section_by_name(file, ".debug");
  // Without the section there is nothing to read, which is no error: found stays false, and the
  // caller can tell this from data that failed to parse.
  if (s == nullptr) return true;
  std::vector<uint8_t> bytes;
  // The size comes from the file, so it is checked before memory is set aside for it. If it does
  // not fit, the vector stays empty and the next test reports the error.
  if (orx_section_size_fits(file, s)) bytes.resize(static_cast<std::size_t>(s->raw_size));
  // An empty section is accepted: it has no contents to fetch, counts as found and parses to
  // nothing.
  if (s->raw_size != 0 &&
      (bytes.empty() || !orx_get_section_contents(file, s, bytes.data(), 0, s->raw_size))) {
    std::fprintf(stderr, "%s: %s: %s\n", file->filename, s->name, orx_errmsg(orx_get_error()));
    return false;
  }
  *found = true;
  // The bytes live until this function returns. The reader's views into them end with the call,
  // and names that the model keeps were copied.
  return parse_ieee(dhandle, file, bytes.data(), bytes.size());
}
