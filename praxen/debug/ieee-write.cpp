// The IEEE-695 debugging writer. The walk of the model appends records to
// chunked byte lists (one per block kind of a compilation unit, plus lists
// held back on the type stack); the lists are linked together, never copied,
// and the result becomes the contents of ".debug".
//
// Every type operation pops the types it consumes and pushes the one it makes,
// so the stack mirrors the model's nesting. A function type's own record is
// written only when the type is popped as used: a type made and thrown away
// leaves no record behind.
//
// The record bytes, block kinds, attribute and type codes and built-in
// numbers come from ieee-codes.h, which the reader (ieee-read.cpp) uses too.
#include "praxen/debug/ieee-codes.h"
#include "praxen/debug/ieee.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Bytes held by one chunk. A longer list grows by linking further chunks, so bytes already written
// stay where they are.
constexpr unsigned chunk_size = 490;

struct ieee_chunk {
  ieee_chunk* next = nullptr;
  unsigned count = 0;
  uint8_t data[chunk_size] = {};
};

// A list counts as not empty once it has a chunk, even before a byte is written. Callers such as
// ieee_type_list take "not empty" to mean that the block header is already in place.
struct ieee_chunk_list {
  ieee_chunk* head = nullptr;
  ieee_chunk* tail = nullptr;
  bool empty() const { return head == nullptr; }
};

struct ieee_class_info;

// What travels with a type while it is on the stack. Other records refer to the type by index; the
// rest is there for the operation that consumes it, for example the size that an array multiplies
// and a field compares with its bit width.
struct ieee_type_info {
  unsigned index = 0;
  unsigned size = 0;
  const char* name = nullptr;
  ieee_chunk_list func_records;
  // Record of a structure still being filled. It waits here because a field or base of a local
  // type can still turn the whole structure local, and that decides which type list it is linked
  // into.
  ieee_chunk_list strdef;
  ieee_class_info* classdef = nullptr;
  bool is_unsigned = false;
  bool is_reference = false;
  // True when the record belongs to the unit's own type list instead of the global one. Pointer,
  // function, array, set and qualified types take this over from the types they are built from,
  // and local ones stay out of the modifier cache.
  bool localp = false;
  // Set for a structure whose id was defined before: its fields are popped and dropped, and its
  // record is not linked into a type list.
  bool ignored = false;
};

struct ieee_stack_entry {
  ieee_stack_entry* next = nullptr;
  ieee_type_info type;
};

// The C++ side of a class being walked. Items gather in pmisc while pmisc_count counts the records
// in it, because the header that goes before them carries the count and can be written only when
// the class ends.
struct ieee_class_info {
  unsigned indx = 0;
  ieee_chunk_list pmisc;
  unsigned pmisc_count = 0;
  // Name of the class popped as the holder of the virtual table pointer; null when the class has
  // its own pointer or none.
  const char* vclass = nullptr;
  bool ownvptr = false;
  // Largest offset seen among the class's virtual methods, written into its vtable item.
  uint32_t voffset = 0;
  const char* method = nullptr;
  // Records of reference members. Each has its own name index and header, so they are kept apart
  // and do not fall among the items counted under the class's header.
  ieee_chunk_list refs;
  ieee_chunk_list statics;  // declarations of the static members' variables
};

struct ieee_named_type {
  ieee_named_type* next = nullptr;
  unsigned id = 0;
  ieee_type_info type;
  // For a tag, DEBUG_KIND_ILLEGAL means that its definition has been started. Another kind means
  // that it has so far been referred to by index alone, and ieee_write_undefined_tag must supply a
  // record if no definition follows.
  debug_type_kind kind = DEBUG_KIND_ILLEGAL;
};

// An enumeration known by index, either defined or just referred to by tag. The tag, names and
// vals are the caller's pointers, not copies, so they must stay valid until writing ends.
struct ieee_enum_entry {
  ieee_enum_entry* next = nullptr;
  unsigned indx = 0;
  bool defined = false;
  const char* tag = nullptr;
  const char** names = nullptr;
  int32_t* vals = nullptr;
};

struct ieee_modifier_array {
  unsigned indx;
  int32_t low;
  int32_t high;
};

// Types already derived from one base type, which is the index into ieee_writer::modified. An
// index of 0 means that no such type has been made yet. Local types are not entered, since their
// records sit in one unit's block while the cache serves all units.
struct ieee_modifier_cache {
  unsigned pointer = 0;
  unsigned function = 0;
  unsigned const_qualified = 0;
  unsigned volatile_qualified = 0;
  std::vector<ieee_modifier_array> arrays;
};

// A half-open range: high is the first address past the end.
struct ieee_addr_range {
  orx_vma low;
  orx_vma high;
};

// A parameter kept from ieee_function_parameter until ieee_start_block can write it as a variable.
struct ieee_parm {
  const char* name;
  unsigned type;
  bool is_reference;
  debug_parm_kind kind;
  orx_vma val;
};

// A name table: each name keeps its definitions newest first. The map's key
// is the table's own copy of the name.
using ieee_name_table = std::unordered_map<std::string, ieee_named_type*>;

// State of one write. Type and name indexes, the name tables, the enumerations and the modifier
// cache run on from unit to unit; types, vars, cxx, linenos and ranges start afresh with each
// unit.
struct ieee_writer {
  orx_file* out_file = nullptr;
  bool write_error = false;
  // Where the next byte goes. Popping a type frees its stack entry and any list inside it, so
  // after a pop a writer must call ieee_change_buffer before writing again.
  ieee_chunk_list* cur_list = nullptr;
  ieee_chunk* cur_chunk = nullptr;
  const char* filename = nullptr;
  std::string unit_name;
  ieee_chunk_list global_types;
  // The finished units in order, each with its types, variables, line numbers and section blocks.
  ieee_chunk_list data;
  ieee_chunk_list types;
  ieee_chunk_list vars;
  ieee_chunk_list cxx;
  ieee_chunk_list linenos;
  // Addresses covered by the current unit's blocks and variables, kept sorted and apart by
  // ieee_add_range.
  std::vector<ieee_addr_range> ranges;
  // Addresses for which a unit has already written a section block; ieee_add_bb11_blocks covers
  // what they leave over.
  std::vector<ieee_addr_range> global_ranges;
  // Start addresses of the blocks now open, innermost last.
  std::vector<ieee_addr_range> pending_ranges;
  ieee_stack_entry* type_stack = nullptr;
  unsigned type_indx = ieee::first_type_index;
  unsigned name_indx = ieee::first_name_index;
  ieee_name_table typedefs;
  ieee_name_table tags;
  ieee_enum_entry* enums = nullptr;
  std::vector<ieee_modifier_cache> modified;
  unsigned complex_float_index = 0;
  unsigned complex_double_index = 0;
  int block_depth = 0;
  const char* func_name = nullptr;
  ieee_chunk_list func_type_record;
  ieee_chunk_list func_arg_types;
  unsigned func_arg_count = 0;
  std::vector<ieee_parm> pending_parms;
  const char* lineno_filename = nullptr;
  unsigned lineno_name_indx = 0;
  // The newest line entry, held back until one with another address arrives. A null file name
  // means that nothing is held.
  const char* pending_lineno_filename = nullptr;
  unsigned long pending_lineno = 0;
  orx_vma pending_lineno_addr = 0;
  // Highest end address of the blocks closed in this unit.
  orx_vma highaddr = 0;

  // Storage that lives as long as the call: chunks, stack entries, class
  // records, named types, enumerations and generated names.
  std::deque<ieee_chunk> chunks;
  // A deque does not move its elements when it grows at the end, so the plain pointers kept to
  // these objects stay valid.
  std::deque<ieee_class_info> classes;
  std::deque<ieee_named_type> named;
  std::deque<ieee_enum_entry> enum_pool;
  std::deque<std::string> strings;

  // Stack entries are allocated with new, and a walk that stops half way leaves some of them on
  // the stack.
  ~ieee_writer() {
    while (type_stack != nullptr) {
      ieee_stack_entry* e = type_stack;
      type_stack = e->next;
      delete e;
    }
  }
};

ieee_writer* W(void* p) { return static_cast<ieee_writer*>(p); }

// ---------------------------------------------------------------------------
// Buffers and encoders.

ieee_chunk* new_chunk(ieee_writer* w) { return &w->chunks.emplace_back(); }

// Makes list the target of the following writes and continues at its tail, so a writer can switch
// between lists and come back without losing its place. An empty list gets its first chunk here,
// which is what lets ieee_real_write_byte assume a current chunk.
bool ieee_change_buffer(ieee_writer* w, ieee_chunk_list* list) {
  if (list->head == nullptr) {
    ieee_chunk* c = new_chunk(w);
    list->head = list->tail = c;
  }
  w->cur_list = list;
  w->cur_chunk = list->tail;
  return true;
}

// Appends one byte, linking a fresh chunk behind the tail when the current one is full.
// ieee_change_buffer must have been called first, as cur_chunk is not tested for null.
bool ieee_real_write_byte(ieee_writer* w, uint8_t b) {
  if (w->cur_chunk->count >= chunk_size) {
    ieee_chunk* c = new_chunk(w);
    w->cur_list->tail->next = c;
    w->cur_list->tail = c;
    w->cur_chunk = c;
  }
  w->cur_chunk->data[w->cur_chunk->count++] = b;
  return true;
}

bool ieee_write_byte(ieee_writer* w, unsigned b) {
  return ieee_real_write_byte(w, static_cast<uint8_t>(b));
}

bool ieee_write_2bytes(ieee_writer* w, unsigned v) {
  return ieee_write_byte(w, (v >> 8) & 0xff) && ieee_write_byte(w, v & 0xff);
}

// Values up to 127 take one byte. Larger ones take a byte of long_number plus the byte count, then
// the value with its high byte first. For example, 300 is 0x12c, so bytes collects 2c, 01 and the
// output is long_number + 2, 01, 2c.
bool ieee_write_number(ieee_writer* w, uint32_t v) {
  if (v <= 127) return ieee_write_byte(w, v);
  uint8_t bytes[4];
  unsigned n = 0;
  for (uint32_t x = v; x != 0; x >>= 8) bytes[n++] = static_cast<uint8_t>(x & 0xff);
  if (!ieee_write_byte(w, ieee::long_number + n)) return false;
  while (n > 0)
    if (!ieee_write_byte(w, bytes[--n])) return false;
  return true;
}

// Writes a length and then the characters without a terminator. Lengths below 128 stand alone,
// those up to 255 follow name_length_1, and those up to 65535 follow name_length_2 as two bytes,
// high byte first. A longer string is reported and fails before a byte is written.
bool ieee_write_id(ieee_writer* w, const char* id) {
  size_t len = std::strlen(id);
  if (len < 128) {
    if (!ieee_write_byte(w, static_cast<unsigned>(len))) return false;
  } else if (len < 256) {
    if (!ieee_write_byte(w, ieee::name_length_1) || !ieee_write_byte(w, static_cast<unsigned>(len)))
      return false;
  } else if (len < 65536) {
    if (!ieee_write_byte(w, ieee::name_length_2) ||
        !ieee_write_2bytes(w, static_cast<unsigned>(len)))
      return false;
  } else {
    std::fprintf(stderr, "IEEE string length overflow: %u\n", static_cast<unsigned>(len));
    return false;
  }
  for (size_t i = 0; i < len; ++i)
    if (!ieee_write_byte(w, static_cast<unsigned char>(id[i]))) return false;
  return true;
}

// ASN n v: assigns the number v to name index n.
bool ieee_write_asn(ieee_writer* w, unsigned n, uint32_t v) {
  return ieee_write_byte(w, ieee::asn_record) && ieee_write_byte(w, ieee::letter_n) &&
         ieee_write_number(w, n) && ieee_write_number(w, v);
}

// ATN n 0 atn_string s: gives name index n a string. Together with ASN it makes up the items of
// the C++ records.
bool ieee_write_atn65(ieee_writer* w, unsigned n, const char* s) {
  return ieee_write_byte(w, ieee::atn_record) && ieee_write_byte(w, ieee::letter_n) &&
         ieee_write_number(w, n) && ieee_write_number(w, 0) &&
         ieee_write_number(w, ieee::atn_string) && ieee_write_id(w, s);
}

// ATN n t a: an attribute record of name index n.
bool ieee_write_atn(ieee_writer* w, unsigned n, uint32_t t, uint32_t a) {
  return ieee_write_byte(w, ieee::atn_record) && ieee_write_byte(w, ieee::letter_n) &&
         ieee_write_number(w, n) && ieee_write_number(w, t) && ieee_write_number(w, a);
}

// NN n name.
bool ieee_write_nn(ieee_writer* w, unsigned n, const char* name) {
  return ieee_write_byte(w, ieee::nn_record) && ieee_write_number(w, n) && ieee_write_id(w, name);
}

// Starts a C++ record: an empty name for index n, then an attribute with the number of ASN and
// string ATN records that follow. The caller must write exactly count of them; a 3-record
// reference note, for instance, passes 3.
bool ieee_write_cxx_header(ieee_writer* w, unsigned n, unsigned count) {
  return ieee_write_nn(w, n, "") && ieee_write_atn(w, n, 0, ieee::atn_misc) &&
         ieee_write_number(w, ieee::misc_cxx) && ieee_write_number(w, count);
}

// Links `from` after `to`; `from` is left empty.
void ieee_append(ieee_chunk_list* to, ieee_chunk_list* from) {
  // Without this test an empty `from` would set the tail of `to` to null, and the next append
  // would go through that null pointer.
  if (from->empty()) return;
  if (to->empty())
    *to = *from;
  else {
    to->tail->next = from->head;
    to->tail = from->tail;
  }
  *from = ieee_chunk_list{};
}

// Starts a block in list and leaves that list current, so that callers can add the fields special
// to the block kind. The matching be_record is written elsewhere, when the block is complete.
bool ieee_open_block(ieee_writer* w, ieee_chunk_list* list, unsigned kind, const char* name) {
  return ieee_change_buffer(w, list) && ieee_write_byte(w, ieee::bb_record) &&
         ieee_write_byte(w, kind) && ieee_write_number(w, 0) && ieee_write_id(w, name);
}

// The unit's local type list or the global one, opened with its block
// header when it is still empty.
ieee_chunk_list* ieee_type_list(ieee_writer* w, bool local) {
  ieee_chunk_list* list = local ? &w->types : &w->global_types;
  if (list->empty() &&
      !ieee_open_block(w, list, local ? ieee::bb_unit_types : ieee::bb_global_types,
                       local ? w->unit_name.c_str() : ""))
    return nullptr;
  return list;
}

// ---------------------------------------------------------------------------
// Type stack.

bool ieee_push_type(ieee_writer* w, unsigned index, unsigned size, bool is_unsigned, bool localp) {
  auto* e = new ieee_stack_entry;
  e->type.index = index;
  e->type.size = size;
  e->type.is_unsigned = is_unsigned;
  e->type.localp = localp;
  e->next = w->type_stack;
  w->type_stack = e;
  return true;
}

// Pushes a blank entry and overwrites its type. The copy shares the chunks of any lists in t, so t
// should hold no pending records; both name tables clear theirs before they are used here.
bool ieee_push_copy(ieee_writer* w, const ieee_type_info& t) {
  ieee_push_type(w, 0, 0, false, false);
  w->type_stack->type = t;
  return true;
}

ieee_type_info& ieee_top(ieee_writer* w) {
  assert(w->type_stack != nullptr);
  return w->type_stack->type;
}

// Removes the top type and returns its index. The pending function record must be linked before
// the entry is deleted, because the list head lives in the entry. As the return value is the
// index, a failure is passed on through write_error, which is tested at the end of the write.
unsigned ieee_pop_type_used(ieee_writer* w, bool used) {
  ieee_stack_entry* e = w->type_stack;
  assert(e != nullptr);
  if (used && !e->type.func_records.empty()) {
    ieee_chunk_list* list = ieee_type_list(w, e->type.localp);
    if (list == nullptr)
      w->write_error = true;
    else
      ieee_append(list, &e->type.func_records);
  }
  unsigned index = e->type.index;
  w->type_stack = e->next;
  delete e;
  return index;
}

unsigned ieee_pop_type(ieee_writer* w) { return ieee_pop_type_used(w, true); }
unsigned ieee_pop_unused_type(ieee_writer* w) { return ieee_pop_type_used(w, false); }

// Where a type record goes when the caller does not write it to `types` or
// `global_types`.
enum class record_list { standard, func_records, strdef, func_type_record };

// Writes the name and the start of a type record and pushes the new type. The chosen list stays
// current, so the caller writes the type code and operands straight away. A negative indx takes
// the next free type index; otherwise the given one is used, as for a tag whose index was handed
// out before its definition.
bool ieee_define_named_type(ieee_writer* w, const char* name, long indx, unsigned size,
                            bool is_unsigned, bool localp, record_list where) {
  unsigned index = indx < 0 ? w->type_indx++ : static_cast<unsigned>(indx);
  unsigned n = w->name_indx++;
  ieee_chunk_list* list = nullptr;
  // The list is fetched before the push because opening its block can fail, and a failure here
  // leaves the stack as it was.
  if (where == record_list::standard) {
    list = ieee_type_list(w, localp);
    if (list == nullptr) return false;
  }
  // Pushed before the list is chosen, because func_records and strdef belong to the new stack
  // entry.
  ieee_push_type(w, index, size, is_unsigned, localp);
  switch (where) {
    case record_list::standard: break;
    case record_list::func_records: list = &w->type_stack->type.func_records; break;
    case record_list::strdef: list = &w->type_stack->type.strdef; break;
    case record_list::func_type_record: list = &w->func_type_record; break;
  }
  return ieee_change_buffer(w, list) && ieee_write_nn(w, n, name == nullptr ? "" : name) &&
         ieee_write_byte(w, ieee::ty_record) && ieee_write_number(w, index) &&
         ieee_write_byte(w, ieee::letter_n) && ieee_write_number(w, n);
}

bool ieee_define_type(ieee_writer* w, unsigned size, bool is_unsigned, bool localp) {
  return ieee_define_named_type(w, nullptr, -1, size, is_unsigned, localp, record_list::standard);
}

// Returns the cache entry of a type index, growing the table by doubling: with 16 entries, index
// 40 makes it 64. Growth moves the entries, so a reference must not be held across another call;
// callers look the entry up again instead.
ieee_modifier_cache& ieee_get_modified_info(ieee_writer* w, unsigned index) {
  if (index >= w->modified.size()) {
    size_t n = w->modified.empty() ? 16 : w->modified.size();
    while (n <= index) n *= 2;
    w->modified.resize(n);
  }
  return w->modified[index];
}

// ---------------------------------------------------------------------------
// Address ranges.

void ieee_add_range(ieee_writer* w, bool global, orx_vma low, orx_vma high) {
  std::vector<ieee_addr_range>& list = global ? w->global_ranges : w->ranges;
  // An address of 0xffffffff stands for none here, and an empty range adds nothing.
  if (low == 0xffffffffu || high == 0xffffffffu || low == high) return;
  // The ranges are in order and apart, so their highs are in order too: the
  // first range that ends at or after low is the one to widen or to insert
  // before.
  auto at = std::lower_bound(list.begin(), list.end(), low,
                             [](const ieee_addr_range& r, orx_vma v) { return r.high < v; });
  // The new range ends before the one found, so it touches neither neighbour and goes in between.
  // Ranges that just meet are joined: with [0x10, 0x20) in the list, adding [0x20, 0x30) finds it
  // because its high is not below 0x20, and widens it to [0x10, 0x30).
  if (at == list.end() || high < at->low) {
    list.insert(at, {low, high});
    return;
  }
  if (low < at->low) at->low = low;
  if (high > at->high) at->high = high;
  auto next = at + 1;
  // The widened range may now reach those behind it. They are absorbed here and erased together
  // below, which keeps the list sorted and apart as the binary search needs.
  while (next != list.end() && next->low <= at->high) {
    if (next->high > at->high) at->high = next->high;
    ++next;
  }
  list.erase(at + 1, next);
}

// ---------------------------------------------------------------------------
// Compilation units and section blocks.

std::string ieee_unit_name(const char* filename) {
  // A backslash counts as the separator only when the name has no slash. The last extension is
  // then cut off: "src/foo.bar.c" gives "foo.bar", and a name without a dot stays whole.
  const char* base = std::strrchr(filename, '/');
  if (base == nullptr) base = std::strrchr(filename, '\\');
  std::string name = base != nullptr ? base + 1 : filename;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// Opens an asm module block in list; section blocks follow it and the caller closes it with a
// be_record.
bool ieee_write_asm_module(ieee_writer* w, ieee_chunk_list* list, const char* name) {
  return ieee_open_block(w, list, ieee::bb_asm_module, name) && ieee_write_id(w, "") &&
         ieee_write_number(w, 0) && ieee_write_id(w, ieee::asm_module_tool);
}

// Code is tested first, so a section that is both code and read-only is written as code.
unsigned ieee_section_type(const orx_section* s) {
  if (s->flags & SEC_CODE) return ieee::section_code;
  if (s->flags & SEC_READONLY) return ieee::section_readonly;
  return ieee::section_data;
}

// A section block into the current list.
bool ieee_write_section_block(ieee_writer* w, const orx_section* s, orx_vma low, orx_vma high) {
  // The section number is one above its index, and the closing record gives a length, not an end
  // address.
  return ieee_write_byte(w, ieee::bb_record) && ieee_write_byte(w, ieee::bb_section) &&
         ieee_write_number(w, 0) && ieee_write_id(w, "") &&
         ieee_write_number(w, ieee_section_type(s)) &&
         ieee_write_number(w, static_cast<uint32_t>(s->index + 1)) && ieee_write_number(w, low) &&
         ieee_write_byte(w, ieee::be_record) && ieee_write_number(w, high - low);
}

// Declared early because finishing a unit flushes the held-back line entry through it.
bool ieee_lineno(void* p, const char* filename, unsigned long lineno, orx_vma addr);

// Closes the unit's open blocks, moves them to data and adds an asm module with the unit's section
// blocks. The order matters: C++ records must be in vars before vars is closed, and the last line
// entry must be written before linenos is closed.
bool ieee_finish_compilation_unit(ieee_writer* w) {
  if (!w->types.empty() &&
      !(ieee_change_buffer(w, &w->types) && ieee_write_byte(w, ieee::be_record)))
    return false;
  // The C++ records go into a block of their own, written in the form of a local function and
  // nested in the module block, just before that one ends.
  if (!w->cxx.empty()) {
    assert(!w->vars.empty());
    if (!(ieee_change_buffer(w, &w->vars) && ieee_write_byte(w, ieee::bb_record) &&
          ieee_write_byte(w, ieee::bb_local_function) && ieee_write_number(w, 0) &&
          ieee_write_id(w, ieee::cxx_block_name) && ieee_write_number(w, 0) &&
          ieee_write_number(w, 0) && ieee_write_number(w, w->highaddr - 1)))
      return false;
    // Linking moves the tail of vars, so the buffer has to be chosen again before the closing
    // record is written.
    ieee_append(&w->vars, &w->cxx);
    if (!(ieee_change_buffer(w, &w->vars) && ieee_write_byte(w, ieee::be_record) &&
          ieee_write_number(w, w->highaddr - 1)))
      return false;
  }
  if (!w->vars.empty() && !(ieee_change_buffer(w, &w->vars) && ieee_write_byte(w, ieee::be_record)))
    return false;
  // No real line entry has this address, so the call writes out the one held back and then leaves
  // none pending.
  if (w->pending_lineno_filename != nullptr && !ieee_lineno(w, nullptr, 0, 0xffffffffu))
    return false;
  if (!w->linenos.empty()) {
    if (!(ieee_change_buffer(w, &w->linenos) && ieee_write_byte(w, ieee::be_record))) return false;
    // When the last entry came from another file, that file's source block is still open inside
    // the unit's own, and both have to be closed.
    if (std::strcmp(w->lineno_filename, w->filename) != 0 && !ieee_write_byte(w, ieee::be_record))
      return false;
  }
  ieee_append(&w->data, &w->types);
  ieee_append(&w->data, &w->vars);
  ieee_append(&w->data, &w->linenos);

  // data already holds the unit's blocks, so the module is appended behind them.
  if (!ieee_write_asm_module(w, &w->data, w->unit_name.c_str())) return false;
  const std::vector<ieee_addr_range>& ranges = w->ranges;
  for (size_t i = 0; i < ranges.size();) {
    // Finds the section that holds the whole range. A range that fits in no section is passed over
    // and gets no block.
    orx_vma low = ranges[i].low, high = ranges[i].high;
    const orx_section* s = w->out_file->sections;
    for (; s != nullptr; s = s->next)
      if (s->vma <= low && s->vma + s->raw_size >= high) break;
    ++i;
    if (s == nullptr) continue;
    // Joins following ranges of the same section when the gap is at most 4096 bytes, to write
    // fewer blocks. In one large section, [0x1000, 0x1100) and [0x1800, 0x1900) become [0x1000,
    // 0x1900), since 0x1800 is not above 0x2100.
    while (i < ranges.size() && ranges[i].low <= high + 4096 &&
           ranges[i].high <= s->vma + s->raw_size) {
      if (ranges[i].high > high) high = ranges[i].high;
      ++i;
    }
    if (!ieee_write_section_block(w, s, low, high)) return false;
    // Records the joined range, gaps included, so that the final pass over the sections does not
    // cover it again.
    ieee_add_range(w, true, low, high);
  }
  if (!ieee_write_byte(w, ieee::be_record)) return false;
  w->filename = nullptr;
  return true;
}

// Finishes the unit before it, if there is one, and opens the type and module blocks. Later code
// relies on vars being open already: ieee_variable and ieee_start_function assert it. The file
// name pointer is kept, so it must stay valid until the unit is finished.
bool ieee_start_compilation_unit(void* p, const char* filename) {
  ieee_writer* w = W(p);
  if (w->filename != nullptr && !ieee_finish_compilation_unit(w)) return false;
  w->filename = filename;
  w->unit_name = ieee_unit_name(filename);
  w->types = w->vars = w->cxx = w->linenos = ieee_chunk_list{};
  w->ranges.clear();
  w->highaddr = 0;
  if (!ieee_open_block(w, &w->types, ieee::bb_unit_types, w->unit_name.c_str())) return false;
  ++w->name_indx;
  return ieee_open_block(w, &w->vars, ieee::bb_module, w->unit_name.c_str());
}

// Adds a section block to vars, which is reused for this after the last unit. The asm module
// around it is opened on first need, so it is not made when the units cover everything.
bool ieee_add_bb11(ieee_writer* w, const orx_section* s, orx_vma low, orx_vma high) {
  if (w->vars.empty()) {
    std::string name = ieee_unit_name(w->out_file->filename);
    if (!ieee_write_asm_module(w, &w->vars, name.c_str())) return false;
  }
  return ieee_change_buffer(w, &w->vars) && ieee_write_section_block(w, s, low, high);
}

// Called for each section to describe the parts that no unit covered. It walks the sorted global
// ranges with low as the first address not yet accounted for. The callback returns nothing, so
// failures go to write_error, which also makes the calls for later sections return at once.
void ieee_add_bb11_blocks(orx_file*, orx_section* s, void* p) {
  ieee_writer* w = W(p);
  if (w->write_error || s->raw_size == 0) return;
  orx_vma low = s->vma, high = s->vma + s->raw_size;
  for (const ieee_addr_range& r : w->global_ranges) {
    if (r.high <= s->vma) continue;
    if (r.low >= high) break;
    // Gaps of up to 256 bytes between ranges are left out. The first test also guards the
    // subtraction, which would wrap if the range began before low.
    if (r.low > low && r.low - low > 256 && !ieee_add_bb11(w, s, low, r.low)) {
      w->write_error = true;
      return;
    }
    if (r.high > low) low = r.high;
  }
  // What is left after the last range is written whatever its length. For a section [0x1000,
  // 0x3000) with ranges [0x1000, 0x1800) and [0x1880, 0x2000), the 0x80-byte gap is skipped and
  // [0x2000, 0x3000) gets a block.
  if (low < high && !ieee_add_bb11(w, s, low, high)) w->write_error = true;
}

// Writes an empty record of size 0 for each tag in the chain that was referred to but not defined,
// so that its index, already used in other records, stands for something. The records go to the
// global list even when the tag was marked local.
bool ieee_write_undefined_tag(ieee_writer* w, const char* name, ieee_named_type* nt) {
  for (; nt != nullptr; nt = nt->next) {
    if (nt->kind == DEBUG_KIND_ILLEGAL) continue;
    unsigned code;
    switch (nt->kind) {
      case DEBUG_KIND_ENUM: code = ieee::ty_enum; break;
      case DEBUG_KIND_UNION:
      case DEBUG_KIND_UNION_CLASS: code = ieee::ty_union; break;
      default: code = ieee::ty_struct; break;
    }
    unsigned n = w->name_indx++;
    ieee_chunk_list* list = ieee_type_list(w, false);
    if (list == nullptr ||
        !(ieee_change_buffer(w, list) && ieee_write_nn(w, n, name) &&
          ieee_write_byte(w, ieee::ty_record) && ieee_write_number(w, nt->type.index) &&
          ieee_write_byte(w, ieee::letter_n) && ieee_write_number(w, n) &&
          ieee_write_number(w, code) && ieee_write_number(w, 0))) {
      w->write_error = true;
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The write operations.

bool ieee_start_source(void*, const char*) { return true; }

bool ieee_empty_type(void* p) { return ieee_push_type(W(p), 0, 0, false, false); }

bool ieee_void_type(void* p) { return ieee_push_type(W(p), ieee::builtin_void, 0, false, false); }

// Maps a byte size to a built-in index, so an integer type writes no record. A size other than 1,
// 2, 4 or 8 is reported and ends the write.
bool ieee_int_type(void* p, unsigned int size, bool unsignedp) {
  unsigned indx;
  switch (size) {
    case 1: indx = ieee::builtin_signed_char; break;
    case 2: indx = ieee::builtin_signed_short_int; break;
    case 4: indx = ieee::builtin_signed_long; break;
    case 8: indx = ieee::builtin_signed_long_long; break;
    default: std::fprintf(stderr, "IEEE unsupported integer type size %u\n", size); return false;
  }
  if (unsignedp) ++indx;  // each unsigned built-in follows its signed one
  return ieee_push_type(W(p), indx, size, unsignedp, false);
}

bool ieee_float_type(void* p, unsigned int size) {
  unsigned indx;
  switch (size) {
    case 4: indx = ieee::builtin_float; break;
    case 8: indx = ieee::builtin_double; break;
    case 12: indx = ieee::builtin_long_double; break;
    case 16: indx = ieee::builtin_long_long_double; break;
    default: std::fprintf(stderr, "IEEE unsupported float type size %u\n", size); return false;
  }
  return ieee_push_type(W(p), indx, size, false, false);
}

// The size is that of one part, so the whole type has twice as many bytes. There are two records
// at most, one for size 4 and one shared by 8, 12 and 16; each is written on first use and its
// index pushed after that.
bool ieee_complex_type(void* p, unsigned int size) {
  ieee_writer* w = W(p);
  unsigned* indx;
  unsigned code;
  switch (size) {
    case 4:
      indx = &w->complex_float_index;
      code = ieee::ty_complex;
      break;
    case 8:
    case 12:
    case 16:
      indx = &w->complex_double_index;
      code = ieee::ty_double_complex;
      break;
    default: std::fprintf(stderr, "IEEE unsupported complex type size %u\n", size); return false;
  }
  if (*indx != 0) return ieee_push_type(w, *indx, size * 2, false, false);
  if (!ieee_define_type(w, size * 2, false, false)) return false;
  *indx = ieee_top(w).index;
  return ieee_write_number(w, code) && ieee_write_id(w, "");
}

bool ieee_bool_type(void* p, unsigned int size) { return ieee_int_type(p, size, true); }

// Compares two enumerations name by name and value by value. Both name arrays end with a null
// pointer. The result is true only if both end at the same place, so a list that is just the
// beginning of another does not match; without names, both must have none.
bool ieee_enum_same(const ieee_enum_entry* e, const char** names, const int32_t* vals) {
  if (e->names == nullptr || names == nullptr) return e->names == names;
  size_t i = 0;
  for (; names[i] != nullptr && e->names[i] != nullptr; ++i)
    if (std::strcmp(names[i], e->names[i]) != 0 || vals[i] != e->vals[i]) return false;
  return names[i] == nullptr && e->names[i] == nullptr;
}

// Reuses an enumeration with the same tag and contents, completes one that was so far only
// referred to, or writes a new one. The first definition of a tag becomes the global one.
bool ieee_enum_type(void* p, const char* tag, const char** names, int32_t* vals) {
  ieee_writer* w = W(p);
  ieee_enum_entry* e = w->enums;
  bool localp = false;
  for (; e != nullptr; e = e->next) {
    if (tag == nullptr ? e->tag != nullptr : e->tag == nullptr || std::strcmp(tag, e->tag) != 0)
      continue;
    if (!e->defined) break;
    if (ieee_enum_same(e, names, vals)) return ieee_push_type(w, e->indx, 0, true, false);
    // The same tag with other contents is a different type, so it becomes local to the unit and is
    // not entered in the list. Untagged enumerations have no name to clash, so for them the search
    // goes on.
    if (tag != nullptr) {
      localp = true;
      break;
    }
  }
  // A tag that was referred to earlier keeps the index that other records already use.
  unsigned indx = (e != nullptr && !e->defined) ? e->indx : w->type_indx++;
  // The values can be left out when they count up from 0. A = 0, B = 1 takes the short form; A =
  // 1, B = 2 needs the form that lists each value.
  bool simple = true;
  if (names != nullptr)
    for (size_t i = 0; names[i] != nullptr; ++i)
      if (vals[i] != static_cast<int32_t>(i)) simple = false;
  if (!ieee_define_named_type(w, tag, indx, 0, true, localp, record_list::standard)) return false;
  if (simple) {
    if (!ieee_write_number(w, ieee::ty_enum) || !ieee_write_number(w, 4)) return false;
    if (names != nullptr)
      for (size_t i = 0; names[i] != nullptr; ++i)
        if (!ieee_write_id(w, names[i])) return false;
  } else {
    // names cannot be null here, because simple turns false only while a name is being looked at.
    if (!ieee_write_number(w, ieee::ty_enum_values)) return false;
    for (size_t i = 0; names[i] != nullptr; ++i)
      if (!ieee_write_id(w, names[i]) || !ieee_write_number(w, static_cast<uint32_t>(vals[i])))
        return false;
  }
  if (!localp) {
    if (e == nullptr) {
      e = &w->enum_pool.emplace_back();
      e->indx = indx;
      e->tag = tag;
      e->next = w->enums;
      w->enums = e;
    }
    e->defined = true;
    e->names = names;
    e->vals = vals;
  }
  return true;
}

// Makes a pointer to the top type. Low built-in indexes have their pointer types at a fixed
// distance, so no record is needed for those; others are written once and then taken from the
// cache, unless they are local.
bool ieee_pointer_type(void* p) {
  ieee_writer* w = W(p);
  // Read before the pop, which frees the entry.
  bool localp = ieee_top(w).localp;
  unsigned t = ieee_pop_type(w);
  if (t < ieee::builtin_pointer)
    return ieee_push_type(w, ieee::builtin_pointer + t, 0, true, false);
  if (!localp && ieee_get_modified_info(w, t).pointer != 0)
    return ieee_push_type(w, ieee_get_modified_info(w, t).pointer, 4, true, false);
  if (!ieee_define_type(w, 4, true, localp) || !ieee_write_number(w, ieee::ty_pointer) ||
      !ieee_write_number(w, t))
    return false;
  if (!localp) ieee_get_modified_info(w, t).pointer = ieee_top(w).index;
  return true;
}

// Pops the arguments, then the return type, and builds a function type in the new entry's own
// list. A negative argcount means that the arguments are not known. Only that form is cached,
// since the return type alone then identifies the type.
bool ieee_function_type(void* p, int argcount, bool varargs) {
  ieee_writer* w = W(p);
  bool localp = false;
  std::vector<unsigned> args;
  if (argcount > 0) {
    args.resize(static_cast<size_t>(argcount));
    // The last argument is on top of the stack, so the array is filled from the back to restore
    // the declared order.
    for (int i = argcount - 1; i >= 0; --i) {
      if (ieee_top(w).localp) localp = true;
      args[static_cast<size_t>(i)] = ieee_pop_type(w);
    }
  } else if (argcount < 0) {
    varargs = false;
  }
  if (ieee_top(w).localp) localp = true;
  unsigned r = ieee_pop_type(w);
  if (!localp && argcount < 0 && ieee_get_modified_info(w, r).function != 0)
    return ieee_push_type(w, ieee_get_modified_info(w, r).function, 0, true, false);
  // Variable arguments count as one more argument, written below as a void pointer: two arguments
  // followed by an ellipsis give a count of 3.
  if (!ieee_define_named_type(w, nullptr, -1, 0, true, localp, record_list::func_records) ||
      !ieee_write_number(w, ieee::ty_function) ||
      !ieee_write_number(w, ieee::function_type_attribute) || !ieee_write_number(w, 0) ||
      !ieee_write_number(w, 0) || !ieee_write_number(w, r) ||
      !ieee_write_number(
          w, varargs ? static_cast<uint32_t>(argcount) + 1 : static_cast<uint32_t>(argcount)))
    return false;
  for (unsigned a : args)
    if (!ieee_write_number(w, a)) return false;
  if (varargs && !ieee_write_number(w, ieee::builtin_void_pointer)) return false;
  if (!ieee_write_number(w, 0)) return false;
  if (!localp && argcount < 0) ieee_get_modified_info(w, r).function = ieee_top(w).index;
  return true;
}

// A reference has the record of a pointer. The flag is set on the stack entry alone, so a cached
// pointer type is not changed by it; whoever pops the type adds a C++ record that says it is a
// reference.
bool ieee_reference_type(void* p) {
  if (!ieee_pointer_type(p)) return false;
  ieee_top(W(p)).is_reference = true;
  return true;
}

bool ieee_range_type(void* p, int32_t low, int32_t high) {
  ieee_writer* w = W(p);
  ieee_type_info base = ieee_top(w);
  // The range record repeats the base's size and sign and does not name its index, so the base
  // counts as unused.
  ieee_pop_unused_type(w);
  return ieee_define_type(w, base.size, base.is_unsigned, base.localp) &&
         ieee_write_number(w, ieee::ty_range) && ieee_write_number(w, static_cast<uint32_t>(low)) &&
         ieee_write_number(w, static_cast<uint32_t>(high)) &&
         ieee_write_number(w, base.is_unsigned ? 0 : 1) && ieee_write_number(w, base.size);
}

// Pops the index type, of which nothing is recorded, and then the element type. Arrays with the
// same element and bounds share one record unless the element is local.
bool ieee_array_type(void* p, int32_t low, int32_t high, bool) {
  ieee_writer* w = W(p);
  ieee_pop_unused_type(w);
  unsigned s = ieee_top(w).size;
  bool localp = ieee_top(w).localp;
  unsigned e = ieee_pop_type(w);
  // Bounds 0 and 9 with 4-byte elements give 40 bytes. When high is not above low, the size of one
  // element is used, which also covers an upper bound of -1 and keeps the product from using a
  // zero or negative count.
  unsigned size = low < high ? s * static_cast<unsigned>(high - low + 1) : s;
  if (!localp)
    for (const ieee_modifier_array& a : ieee_get_modified_info(w, e).arrays)
      if (a.low == low && a.high == high) return ieee_push_type(w, a.indx, size, false, false);
  if (!ieee_define_type(w, size, false, localp)) return false;
  // Both forms give the upper bound itself, as the reader takes it: 'Z' for
  // an array from 0, 'A' with its lower bound otherwise.
  bool ok = low == 0 ? ieee_write_number(w, ieee::ty_zero_array) && ieee_write_number(w, e) &&
                           ieee_write_number(w, static_cast<uint32_t>(high))
                     : ieee_write_number(w, ieee::ty_array) && ieee_write_number(w, e) &&
                           ieee_write_number(w, static_cast<uint32_t>(low)) &&
                           ieee_write_number(w, static_cast<uint32_t>(high));
  if (!ok) return false;
  if (!localp) ieee_get_modified_info(w, e).arrays.push_back({ieee_top(w).index, low, high});
  return true;
}

bool ieee_set_type(void* p, bool) {
  ieee_writer* w = W(p);
  bool localp = ieee_top(w).localp;
  unsigned t = ieee_pop_type(w);
  return ieee_define_type(w, 0, true, localp) && ieee_write_number(w, ieee::ty_set) &&
         ieee_write_number(w, 4) && ieee_write_number(w, t);
}

// Consumes both types that describe the member offset and puts an unsigned 4-byte integer in their
// place.
bool ieee_offset_type(void* p) {
  ieee_writer* w = W(p);
  ieee_pop_type(w);
  ieee_pop_type(w);
  return ieee_int_type(w, 4, true);
}

// The class the method belongs to, if given, lies on top of the arguments and is dropped first.
// What remains is an ordinary function type.
bool ieee_method_type(void* p, bool domainp, int argcount, bool varargs) {
  if (domainp) ieee_pop_unused_type(W(p));
  return ieee_function_type(p, argcount, varargs);
}

// Code 1 is const and the other caller passes 2 for volatile. Size and sign carry over to the new
// type, so fields and variables of a qualified type are handled like those of the plain one.
bool ieee_qualified_type(ieee_writer* w, unsigned code) {
  ieee_type_info t = ieee_top(w);
  unsigned indx = ieee_pop_type(w);
  // Looks the slot up at each use, since the table may have grown in between and an earlier
  // reference would dangle.
  auto slot = [&]() -> unsigned& {
    ieee_modifier_cache& m = ieee_get_modified_info(w, indx);
    return code == 1 ? m.const_qualified : m.volatile_qualified;
  };
  if (!t.localp && slot() != 0) return ieee_push_type(w, slot(), t.size, t.is_unsigned, false);
  if (!ieee_define_type(w, t.size, t.is_unsigned, t.localp) ||
      !ieee_write_number(w, ieee::ty_qualified) || !ieee_write_number(w, code) ||
      !ieee_write_number(w, indx))
    return false;
  if (!t.localp) slot() = ieee_top(w).index;
  return true;
}

bool ieee_const_type(void* p) { return ieee_qualified_type(W(p), 1); }
bool ieee_volatile_type(void* p) { return ieee_qualified_type(W(p), 2); }

unsigned ieee_vis_to_flags(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: return 0;
    case DEBUG_VISIBILITY_PROTECTED: return ieee::cxx_protected;
    default: return ieee::cxx_private;  // private, and members the model says to ignore
  }
}

// The name table entry of a name, made when missing.
ieee_name_table::value_type& ieee_lookup(ieee_name_table& table, const char* name) {
  return *table.try_emplace(name, nullptr).first;
}

std::string ieee_anon_name(unsigned id) { return "__anon" + std::to_string(id); }

// Opens a structure or union whose record collects in strdef until ieee_end_struct_type. The id
// tells definitions apart; the tag alone does not, because different units may use one tag for
// different types. An untagged type is filed under a name made from its id.
bool ieee_start_struct_type(void* p, const char* tag, unsigned int id, bool structp,
                            unsigned int size) {
  ieee_writer* w = W(p);
  std::string name = tag != nullptr ? tag : ieee_anon_name(id);
  auto& entry = ieee_lookup(w->tags, name.c_str());
  ieee_named_type* found = nullptr;
  bool localp = false;
  // Another id that is global under the same tag makes this one local. If ids 5 and 9 both define
  // a tag, 5 goes to the global list and 9 to its unit's list.
  for (ieee_named_type* nt = entry.second; nt != nullptr; nt = nt->next) {
    if (nt->id == id)
      found = nt;
    else if (!nt->type.localp)
      localp = true;
  }
  bool ignorep = false;
  if (found != nullptr) {
    // This id has been defined before. It is still built on the stack, because the calls for its
    // members follow anyway, but nothing of it is kept.
    if (!localp && found->kind == DEBUG_KIND_ILLEGAL) ignorep = true;
  } else {
    found = &w->named.emplace_back();
    found->id = id;
    found->type.index = w->type_indx++;
    found->type.name = entry.first.c_str();
    found->next = entry.second;
    entry.second = found;
  }
  // From here on the tag counts as defined, so no empty record is written for it at the end.
  found->kind = DEBUG_KIND_ILLEGAL;
  if (!ieee_define_named_type(w, tag != nullptr ? tag : "", found->type.index, size, false, localp,
                              record_list::strdef) ||
      !ieee_write_number(w, structp ? ieee::ty_struct : ieee::ty_union) ||
      !ieee_write_number(w, size))
    return false;
  ieee_type_info& top = ieee_top(w);
  top.name = tag != nullptr ? entry.first.c_str() : nullptr;
  top.ignored = ignorep;
  if (!ignorep) {
    found->type = top;
    // The record stays with the stack entry; if the table's copy held it too, later references by
    // tag would carry the same chunks.
    found->type.strdef = ieee_chunk_list{};
  }
  return true;
}

// The field's type is on top and its structure lies below. A class gets a C++ item as well, and a
// reference member one more record that names the structure and the field.
bool ieee_struct_field(void* p, const char* name, int32_t bitpos, int32_t bitsize,
                       debug_visibility visibility) {
  ieee_writer* w = W(p);
  assert(w->type_stack != nullptr && w->type_stack->next != nullptr);
  ieee_type_info& st = w->type_stack->next->type;
  assert(!st.strdef.empty());
  if (st.ignored) {
    ieee_pop_unused_type(w);
    return true;
  }
  ieee_type_info t = ieee_top(w);
  unsigned indx = ieee_pop_type(w);
  // A structure that uses a local type must itself be local, as a global record cannot refer to a
  // type in one unit's block.
  if (t.localp) st.localp = true;
  if (ieee_class_info* c = st.classdef) {
    if (!(ieee_change_buffer(w, &c->pmisc) && ieee_write_asn(w, c->indx, ieee::cxx_item_data) &&
          ieee_write_asn(w, c->indx, ieee_vis_to_flags(visibility)) &&
          ieee_write_atn65(w, c->indx, name) && ieee_write_atn65(w, c->indx, name)))
      return false;
    // Four records were just added. This count must be kept in step with the writes, since it ends
    // up in the class's header.
    c->pmisc_count += 4;
    if (t.is_reference) {
      unsigned m = w->name_indx++;
      if (!(ieee_change_buffer(w, &c->refs) && ieee_write_cxx_header(w, m, 4) &&
            ieee_write_asn(w, m, ieee::cxx_reference) &&
            ieee_write_asn(w, m, ieee::cxx_ref_member) &&
            ieee_write_atn65(w, m, st.name != nullptr ? st.name : "") &&
            ieee_write_atn65(w, m, name)))
        return false;
    }
  }
  uint32_t offset;
  // A width that differs from the type's own makes a bit field, with an extra type record and its
  // position in bits. A 3-bit field at bit 35 of a 4-byte type is written with offset 35, while a
  // full 4-byte field at bit 64 gets byte offset 8.
  if (bitsize != 0 && t.size != 0 && static_cast<uint32_t>(bitsize) != 8 * t.size) {
    if (!ieee_define_type(w, 0, t.is_unsigned, st.localp) ||
        !ieee_write_number(w, ieee::ty_bit_field) || !ieee_write_number(w, t.is_unsigned ? 0 : 1) ||
        !ieee_write_number(w, static_cast<uint32_t>(bitsize)) || !ieee_write_number(w, indx))
      return false;
    indx = ieee_pop_type(w);
    offset = static_cast<uint32_t>(bitpos);
  } else {
    offset = static_cast<uint32_t>(bitpos) / 8;
  }
  // Defining the bit field type made a type list current, so the structure's record has to be
  // chosen again.
  return ieee_change_buffer(w, &st.strdef) && ieee_write_id(w, name) &&
         ieee_write_number(w, indx) && ieee_write_number(w, offset);
}

bool ieee_end_struct_type(void* p) {
  ieee_writer* w = W(p);
  ieee_type_info& top = ieee_top(w);
  assert(!top.strdef.empty());
  if (!top.ignored) {
    // No more fields can come, so localp is final and the right list is known.
    ieee_chunk_list* list = ieee_type_list(w, top.localp);
    if (list == nullptr) return false;
    ieee_append(list, &top.strdef);
  }
  top.strdef = ieee_chunk_list{};
  return true;
}

// Opens the structure and beside it the class's C++ items, which begin with three records that say
// what it is. An untagged class is written under its made-up name, because the C++ records refer
// to the class by name.
bool ieee_start_class_type(void* p, const char* tag, unsigned int id, bool structp,
                           unsigned int size, bool vptr, bool ownvptr) {
  ieee_writer* w = W(p);
  std::string name = tag != nullptr ? tag : ieee_anon_name(id);
  const char* vclass = nullptr;
  // The class that holds the virtual table pointer is on the stack only in this case. It must be
  // popped before the structure is pushed on top of it. The name points into the tag table and so
  // outlives the entry.
  if (vptr && !ownvptr) {
    vclass = ieee_top(w).name;
    assert(vclass != nullptr);
    ieee_pop_unused_type(w);
  }
  if (!ieee_start_struct_type(p, name.c_str(), id, structp, size)) return false;
  ieee_type_info& top = ieee_top(w);
  ieee_class_info* c = &w->classes.emplace_back();
  c->indx = w->name_indx++;
  c->vclass = vclass;
  c->ownvptr = ownvptr;
  top.classdef = c;
  if (!(ieee_change_buffer(w, &c->pmisc) && ieee_write_asn(w, c->indx, ieee::cxx_class) &&
        ieee_write_asn(w, c->indx, structp ? ieee::cxx_class_struct : ieee::cxx_class_union) &&
        ieee_write_atn65(w, c->indx, top.name)))
    return false;
  c->pmisc_count = 3;
  return true;
}

ieee_class_info* ieee_top_class(ieee_writer* w) {
  ieee_class_info* c = ieee_top(w).classdef;
  assert(c != nullptr);
  return c;
}

// A static member's type is that of the variable of its physical name: the
// variable is declared (external, no storage) ahead of the class record.
bool ieee_class_static_member(void* p, const char* name, const char* physname,
                              debug_visibility visibility) {
  ieee_writer* w = W(p);
  unsigned t = ieee_pop_type(w);
  ieee_class_info* c = ieee_top_class(w);
  unsigned n = w->name_indx++;
  if (!(ieee_change_buffer(w, &c->statics) && ieee_write_nn(w, n, physname) &&
        ieee_write_atn(w, n, t, ieee::atn_external_variable)))
    return false;
  if (!(ieee_change_buffer(w, &c->pmisc) && ieee_write_asn(w, c->indx, ieee::cxx_item_data) &&
        ieee_write_asn(w, c->indx, ieee_vis_to_flags(visibility) | ieee::cxx_static) &&
        ieee_write_atn65(w, c->indx, name) && ieee_write_atn65(w, c->indx, physname)))
    return false;
  c->pmisc_count += 4;
  return true;
}

// The base type is on top and the class lies below it. The base is written twice: as a field of
// the structure, which carries its position, and as a C++ item that names that field.
bool ieee_class_baseclass(void* p, int32_t bitpos, bool is_virtual, debug_visibility visibility) {
  ieee_writer* w = W(p);
  ieee_type_info b = ieee_top(w);
  assert(b.name != nullptr && w->type_stack->next != nullptr);
  ieee_type_info& cls = w->type_stack->next->type;
  assert(cls.classdef != nullptr && !cls.strdef.empty());
  unsigned bindx = ieee_pop_type(w);
  // The base item names a field of the structure record that gives the
  // base's position, virtual or not.
  if (b.localp) cls.localp = true;
  std::string fname =
      std::string(is_virtual ? ieee::cxx_virtual_base_field : ieee::cxx_base_field) + b.name;
  if (!(ieee_change_buffer(w, &cls.strdef) && ieee_write_id(w, fname.c_str()) &&
        ieee_write_number(w, bindx) && ieee_write_number(w, static_cast<uint32_t>(bitpos) / 8)))
    return false;
  unsigned flags = is_virtual ? ieee::cxx_virtual_base : 0;
  if (visibility == DEBUG_VISIBILITY_PRIVATE) flags |= ieee::cxx_private;
  // Protected has a flag of its own for bases, which is why ieee_vis_to_flags is not used here.
  // Public sets none.
  if (visibility == DEBUG_VISIBILITY_PROTECTED) flags |= ieee::cxx_protected_base;
  ieee_class_info* c = cls.classdef;
  if (!(ieee_change_buffer(w, &c->pmisc) && ieee_write_asn(w, c->indx, ieee::cxx_item_base) &&
        ieee_write_asn(w, c->indx, flags) && ieee_write_atn65(w, c->indx, b.name) &&
        ieee_write_asn(w, c->indx, 0) && ieee_write_atn65(w, c->indx, fname.c_str())))
    return false;
  c->pmisc_count += 5;
  return true;
}

// Remembers the name shared by the variants that follow; ieee_class_end_method clears it. The
// asserts catch a nested or missing start.
bool ieee_class_start_method(void* p, const char* name) {
  ieee_class_info* c = ieee_top_class(W(p));
  assert(c->method == nullptr);
  c->method = name;
  return true;
}

// Adds one variant of the current method to the class's items. The method's own name and its
// physical name are written one after the other.
bool ieee_class_method_var(ieee_writer* w, const char* physname, debug_visibility visibility,
                           bool staticp, bool constp, bool volatilep, int32_t voffset,
                           bool context) {
  // The item does not refer to the function type, so that is dropped and leaves no record. Under
  // it lies the context class, when there is one.
  ieee_pop_unused_type(w);
  if (context) ieee_pop_unused_type(w);
  ieee_class_info* c = ieee_top_class(w);
  assert(c->method != nullptr);
  unsigned flags = ieee_vis_to_flags(visibility);
  if (staticp) flags |= ieee::cxx_static;
  if (constp) flags |= ieee::cxx_const;
  if (volatilep) flags |= ieee::cxx_volatile;
  // A virtual method may have offset 0, so the presence of a context also marks it as virtual.
  bool is_virtual = context || voffset != 0;
  unsigned n = c->indx;
  if (!(ieee_change_buffer(w, &c->pmisc) &&
        ieee_write_asn(w, n, is_virtual ? ieee::cxx_item_virtual_method : ieee::cxx_item_method) &&
        ieee_write_asn(w, n, flags) && ieee_write_atn65(w, n, c->method) &&
        ieee_write_atn65(w, n, physname)))
    return false;
  if (is_virtual) {
    if (static_cast<uint32_t>(voffset) > c->voffset) c->voffset = static_cast<uint32_t>(voffset);
    if (!ieee_write_asn(w, n, static_cast<uint32_t>(voffset))) return false;
    // A virtual method has one record more, for its offset: 6 in all against 5 for others.
    ++c->pmisc_count;
  }
  if (!ieee_write_asn(w, n, 0)) return false;
  c->pmisc_count += 5;
  return true;
}

bool ieee_class_method_variant(void* p, const char* physname, debug_visibility visibility,
                               bool constp, bool volatilep, int32_t voffset, bool context) {
  return ieee_class_method_var(W(p), physname, visibility, false, constp, volatilep, voffset,
                               context);
}

bool ieee_class_static_method_variant(void* p, const char* physname, debug_visibility visibility,
                                      bool constp, bool volatilep) {
  return ieee_class_method_var(W(p), physname, visibility, true, constp, volatilep, 0, false);
}

bool ieee_class_end_method(void* p) {
  ieee_class_info* c = ieee_top_class(W(p));
  assert(c->method != nullptr);
  c->method = nullptr;
  return true;
}

// Puts the class together in the unit's C++ list, now that the count of items is known, and then
// closes the structure below it. Header and items must be adjacent, with the static members'
// variables before them and the reference records after.
bool ieee_end_class_type(void* p) {
  ieee_writer* w = W(p);
  ieee_class_info* c = ieee_top_class(w);
  // A repeated definition has its C++ items in the list from the first time, so the ones gathered
  // now are left unused.
  if (ieee_top(w).ignored) return true;
  unsigned n = c->indx;
  if (c->vclass != nullptr || c->ownvptr) {
    if (!(ieee_change_buffer(w, &c->pmisc) && ieee_write_asn(w, n, ieee::cxx_item_vtable) &&
          ieee_write_atn65(w, n, "") && ieee_write_asn(w, n, c->voffset) &&
          ieee_write_atn65(w, n, c->ownvptr ? "" : c->vclass) && ieee_write_asn(w, n, 0)))
      return false;
    c->pmisc_count += 5;
  }
  ieee_append(&w->cxx, &c->statics);
  if (!(ieee_change_buffer(w, &w->cxx) && ieee_write_cxx_header(w, n, c->pmisc_count)))
    return false;
  ieee_append(&w->cxx, &c->pmisc);
  ieee_append(&w->cxx, &c->refs);
  return ieee_end_struct_type(p);
}

// The built-in types' own names: a typedef of one of these to its type is a
// renaming and writes no record. The numbers are the built-in numbers of
// ieee-codes.h, whose names the reader gives these types.
struct builtin_name {
  // An unused place in from_hi is 0. The entry for "short", for example, accepts indexes 4, 21, 23
  // and 24 and turns each of them into 21.
  unsigned from_lo, from_hi[3];  // the built-in indexes the name may rename
  const char* name;
  unsigned to;
};

// clang-format off
constexpr builtin_name builtin_names[] = {
    {1, {0, 0, 0}, "void", 1},
    {2, {19, 0, 0}, "signed char", 2},
    {2, {19, 0, 0}, "char", 19},
    {3, {0, 0, 0}, "unsigned char", 3},
    {4, {21, 23, 24}, "signed short int", 4},
    {4, {21, 23, 24}, "short", 21},
    {4, {21, 23, 24}, "short int", 23},
    {4, {21, 23, 24}, "signed short", 24},
    {5, {22, 0, 0}, "unsigned short int", 5},
    {5, {22, 0, 0}, "short unsigned int", 5},
    {5, {22, 0, 0}, "unsigned short", 22},
    {6, {16, 20, 0}, "signed long", 6},
    {6, {16, 20, 0}, "int", 16},
    {6, {16, 20, 0}, "long", 20},
    {6, {16, 20, 0}, "long int", 20},
    {7, {17, 18, 0}, "unsigned long", 7},
    {7, {17, 18, 0}, "long unsigned int", 7},
    {7, {17, 18, 0}, "unsigned", 17},
    {7, {17, 18, 0}, "unsigned int", 18},
    {8, {0, 0, 0}, "signed long long", 8},
    {8, {0, 0, 0}, "long long int", 8},
    {9, {0, 0, 0}, "unsigned long long", 9},
    {9, {0, 0, 0}, "long long unsigned int", 9},
    {10, {0, 0, 0}, "float", 10},
    {11, {0, 0, 0}, "double", 11},
    {12, {0, 0, 0}, "long double", 12},
    {13, {0, 0, 0}, "long long double", 13},
};
// clang-format on

// The index a built-in's renaming records, or 0 when the name is not one.
unsigned ieee_builtin_rename(unsigned indx, const char* name) {
  // Rejects the unknown type and indexes past the built-ins, so a type with a record of its own is
  // not taken for a renaming, whatever its name.
  if (indx == ieee::builtin_unknown || indx > ieee::builtin_bcd_float) return 0;
  for (const builtin_name& b : builtin_names) {
    bool matches = b.from_lo == indx;
    for (unsigned h : b.from_hi)
      if (h != 0 && h == indx) matches = true;
    if (matches && std::strcmp(b.name, name) == 0) return b.to;
  }
  return 0;
}

// Enters the typedef in the table and writes its record, unless it only renames a built-in or is
// known already. The name differs from that of the next function in one letter: this one defines a
// typedef, the other refers to one.
bool ieee_typdef(void* p, const char* name) {
  ieee_writer* w = W(p);
  ieee_type_info& top = ieee_top(w);
  unsigned renamed = ieee_builtin_rename(top.index, name);
  unsigned indx = renamed != 0 ? renamed : top.index;
  auto& entry = ieee_lookup(w->typedefs, name);
  bool localp = top.localp;
  // The same name for another type makes this one local to the unit. A global entry for the same
  // type means that the record exists, so the type is dropped.
  for (ieee_named_type* nt = entry.second; nt != nullptr; nt = nt->next) {
    if (nt->id != indx)
      localp = true;
    else if (!nt->type.localp) {
      ieee_pop_unused_type(w);
      return true;
    }
  }
  ieee_named_type* nt = &w->named.emplace_back();
  nt->id = indx;
  nt->type = top;
  // The records belong to the type on the stack; a copy holding them too
  // would link the same chunks into a list twice.
  nt->type.func_records = ieee_chunk_list{};
  // The entry keeps the index of the type it stands for, so a later reference by this name pushes
  // that type. For a renamed built-in it is the new number: "int" over index 6 records 16.
  nt->type.index = indx;
  nt->type.localp = localp;
  nt->next = entry.second;
  entry.second = nt;
  if (renamed != 0) {
    ieee_pop_unused_type(w);
    return true;
  }
  // top refers to the stack entry that the pop below deletes, so size and sign are copied first.
  unsigned size = top.size;
  bool is_unsigned = top.is_unsigned;
  unsigned t = ieee_pop_type(w);
  if (!ieee_define_named_type(w, name, -1, size, is_unsigned, localp, record_list::standard) ||
      !ieee_write_number(w, ieee::ty_typedef) || !ieee_write_number(w, t))
    return false;
  // A definition leaves nothing on the stack for the model, so the entry pushed for the typedef's
  // record is removed.
  ieee_pop_type(w);
  return true;
}

// The typedef must have been defined earlier in the walk; the name table has no entry for forward
// references.
bool ieee_typedef_type(void* p, const char* name) {
  ieee_writer* w = W(p);
  auto it = w->typedefs.find(name);
  assert(it != w->typedefs.end() && it->second != nullptr);
  return ieee_push_copy(w, it->second->type);
}

// Pushes a type by its tag, which may come before the definition. An unknown tag is given an index
// at once; the later definition finds the entry and uses the same index.
bool ieee_tag_type(void* p, const char* name, unsigned int id, debug_type_kind kind) {
  ieee_writer* w = W(p);
  if (kind == DEBUG_KIND_ENUM) {
    // An untagged enumeration referred to by tag finds the untagged entries.
    ieee_enum_entry* e = w->enums;
    for (; e != nullptr; e = e->next)
      if (name == nullptr ? e->tag == nullptr : e->tag != nullptr && std::strcmp(e->tag, name) == 0)
        break;
    if (e == nullptr) {
      e = &w->enum_pool.emplace_back();
      e->indx = w->type_indx++;
      e->tag = name;
      e->next = w->enums;
      w->enums = e;
    }
    return ieee_push_type(w, e->indx, 0, true, false);
  }
  std::string key = name != nullptr ? name : ieee_anon_name(id);
  auto& entry = ieee_lookup(w->tags, key.c_str());
  bool localp = false;
  for (ieee_named_type* nt = entry.second; nt != nullptr; nt = nt->next) {
    // Matched by id, so a tag shared by several types still leads to the right one.
    if (nt->id == id) return ieee_push_copy(w, nt->type);
    if (!nt->type.localp) localp = true;
  }
  ieee_named_type* nt = &w->named.emplace_back();
  nt->id = id;
  nt->kind = kind;
  nt->type.index = w->type_indx++;
  nt->type.name = entry.first.c_str();
  nt->type.localp = localp;
  nt->next = entry.second;
  entry.second = nt;
  return ieee_push_copy(w, nt->type);
}

// The type's own record already carries the tag, so only the pop remains.
bool ieee_tag(void* p, const char*) {
  ieee_pop_type(W(p));
  return true;
}

// Constants have no record in this writer. The untyped ones put nothing on the stack, while a
// typed one must still pop its type to keep the stack in step.
bool ieee_int_constant(void*, const char*, orx_vma) { return true; }
bool ieee_float_constant(void*, const char*, double) { return true; }

bool ieee_typed_constant(void* p, const char*, orx_vma) {
  ieee_pop_unused_type(W(p));
  return true;
}

uint32_t ieee_map_register(ieee_writer* w, orx_vma reg) {
  switch (static_cast<int>(orx_get_arch(w->out_file))) {
    case ieee::arch_code_shift_two: return reg >= ieee::shift_two_from + 2 ? reg - 2 : reg;
    case ieee::arch_code_shift_one: return reg + 1;
    default: return reg;
  }
}

// Writes a variable's name, type and place. Variables with a fixed address give it in an ASN
// record; locals and registers put their offset or register number straight after the attribute.
bool ieee_variable(void* p, const char* name, debug_var_kind kind, orx_vma val) {
  ieee_writer* w = W(p);
  unsigned size = ieee_top(w).size;
  bool referencep = ieee_top(w).is_reference;
  unsigned t = ieee_pop_type(w);
  // ieee_start_compilation_unit opened this block, so a variable outside of a unit is a caller's
  // error.
  assert(!w->vars.empty());
  unsigned attr, refkind;
  bool asn = true;
  switch (kind) {
    case DEBUG_GLOBAL:
      attr = ieee::atn_global;
      refkind = ieee::cxx_ref_global;
      break;
    case DEBUG_STATIC:
      attr = ieee::atn_static;
      refkind = ieee::cxx_ref_static;
      break;
    case DEBUG_LOCAL_STATIC:
      attr = ieee::atn_static;
      refkind = ieee::cxx_ref_local;
      break;
    case DEBUG_LOCAL:
      attr = ieee::atn_local;
      refkind = ieee::cxx_ref_local;
      asn = false;
      break;
    case DEBUG_REGISTER:
      attr = ieee::atn_register;
      refkind = ieee::cxx_ref_local;
      asn = false;
      val = ieee_map_register(w, val);
      break;
    default: return true;  // no record form: the variable is left out
  }
  unsigned n = w->name_indx++;
  if (!(ieee_change_buffer(w, &w->vars) && ieee_write_nn(w, n, name) &&
        ieee_write_atn(w, n, t, attr) &&
        (asn ? ieee_write_asn(w, n, val) : ieee_write_number(w, val))))
    return false;
  // The variable's bytes count as covered by this unit. A type of unknown size has size 0, which
  // makes an empty range that is ignored.
  if (asn) ieee_add_range(w, false, val, val + size);
  if (referencep) {
    unsigned m = w->name_indx++;
    // A local's note must stay inside its function's block, so it goes to vars; those for globals
    // and statics go with the unit's C++ records.
    if (!(ieee_change_buffer(w, refkind == ieee::cxx_ref_local ? &w->vars : &w->cxx) &&
          ieee_write_cxx_header(w, m, 3) && ieee_write_asn(w, m, ieee::cxx_reference) &&
          ieee_write_asn(w, m, refkind) && ieee_write_atn65(w, m, name)))
      return false;
  }
  return true;
}

// Begins a function. Its type record is started in func_type_record and left open, since the
// argument count comes after the return type and is not known before ieee_end_function. The
// function's block is opened too, but lacks its start address until the first ieee_start_block.
bool ieee_start_function(void* p, const char* name, bool global) {
  ieee_writer* w = W(p);
  bool referencep = ieee_top(w).is_reference;
  bool localp = ieee_top(w).localp;
  unsigned r = ieee_pop_type(w);
  assert(w->func_type_record.empty());
  w->func_name = name;
  if (!ieee_define_named_type(w, name, -1, 0, false, localp, record_list::func_type_record) ||
      !ieee_write_number(w, ieee::ty_function) || !ieee_write_number(w, ieee::function_attribute) ||
      !ieee_write_number(w, 0) || !ieee_write_number(w, 0) || !ieee_write_number(w, r))
    return false;
  // Only the index is needed for the block header; the record itself stays in func_type_record.
  unsigned f = ieee_pop_type(w);
  w->func_arg_types = ieee_chunk_list{};
  w->func_arg_count = 0;
  if (referencep) {
    unsigned m = w->name_indx++;
    if (!(ieee_change_buffer(w, &w->cxx) && ieee_write_cxx_header(w, m, 3) &&
          ieee_write_asn(w, m, ieee::cxx_reference) &&
          ieee_write_asn(w, m, global ? ieee::cxx_ref_global : ieee::cxx_ref_static) &&
          ieee_write_atn65(w, m, name)))
      return false;
  }
  assert(!w->vars.empty());
  if (!(ieee_change_buffer(w, &w->vars) && ieee_write_byte(w, ieee::bb_record) &&
        ieee_write_byte(w, global ? ieee::bb_global_function : ieee::bb_local_function) &&
        ieee_write_number(w, 0) && ieee_write_id(w, name) && ieee_write_number(w, 0) &&
        ieee_write_number(w, f)))
    return false;
  ++w->block_depth;
  return true;
}

// Must come between the start of the function and its first block. The type index goes to the
// argument list now, but the variable waits: the block header in vars is still missing its
// address, and bytes written there now would be taken for it.
bool ieee_function_parameter(void* p, const char* name, debug_parm_kind kind, orx_vma val) {
  ieee_writer* w = W(p);
  assert(w->block_depth == 1);
  bool referencep = ieee_top(w).is_reference;
  unsigned t = ieee_pop_type(w);
  w->pending_parms.push_back({name, t, referencep, kind, val});
  if (!(ieee_change_buffer(w, &w->func_arg_types) && ieee_write_number(w, t))) return false;
  ++w->func_arg_count;
  return true;
}

// The first call in a function supplies the address that ends the function's header and then
// writes the parameters held back. Deeper calls open an unnamed nested block.
bool ieee_start_block(void* p, orx_vma addr) {
  ieee_writer* w = W(p);
  if (!ieee_change_buffer(w, &w->vars)) return false;
  if (w->block_depth == 1) {
    if (!ieee_write_number(w, addr)) return false;
    std::vector<ieee_parm> parms;
    parms.swap(w->pending_parms);
    std::vector<unsigned> refs;
    for (size_t i = 0; i < parms.size(); ++i) {
      const ieee_parm& pm = parms[i];
      // ieee_variable takes its type from the stack, so the saved index is pushed again. Its size
      // is left at 0, which does no harm, as parameters are written as locals or registers and add
      // no address range.
      ieee_push_type(w, pm.type, 0, false, false);
      ieee_top(w).is_reference = pm.is_reference;
      bool reg = pm.kind == DEBUG_PARM_REG || pm.kind == DEBUG_PARM_REF_REG;
      if (!ieee_variable(w, pm.name, reg ? DEBUG_REGISTER : DEBUG_LOCAL, pm.val)) return false;
      if (pm.kind == DEBUG_PARM_REFERENCE || pm.kind == DEBUG_PARM_REF_REG)
        refs.push_back(static_cast<unsigned>(i + 1));
    }
    // Inside the function's block, where the reader finds the function.
    if (!refs.empty()) {
      unsigned m = w->name_indx++;
      if (!(ieee_change_buffer(w, &w->vars) &&
            ieee_write_cxx_header(w, m, static_cast<unsigned>(refs.size()) + 3) &&
            ieee_write_asn(w, m, ieee::cxx_default_args) && ieee_write_atn65(w, m, w->func_name) &&
            ieee_write_asn(w, m, 0)))
        return false;
      for (unsigned i : refs)
        if (!ieee_write_asn(w, m, i)) return false;
    }
  } else {
    if (!(ieee_write_byte(w, ieee::bb_record) && ieee_write_byte(w, ieee::bb_local_function) &&
          ieee_write_number(w, 0) && ieee_write_id(w, "") && ieee_write_number(w, 0) &&
          ieee_write_number(w, 0) && ieee_write_number(w, addr)))
      return false;
  }
  w->pending_ranges.push_back({addr, 0});
  ++w->block_depth;
  return true;
}

// addr is the first address past the block, while the record takes the last one inside it. The
// block's range joins the unit's ranges, and highaddr follows along for the C++ block at the end.
bool ieee_end_block(void* p, orx_vma addr) {
  ieee_writer* w = W(p);
  if (!(ieee_change_buffer(w, &w->vars) && ieee_write_byte(w, ieee::be_record) &&
        ieee_write_number(w, addr - 1)))
    return false;
  assert(!w->pending_ranges.empty());
  orx_vma low = w->pending_ranges.back().low;
  w->pending_ranges.pop_back();
  ieee_add_range(w, false, low, addr);
  --w->block_depth;
  if (addr > w->highaddr) w->highaddr = addr;
  return true;
}

// Completes the function's type, which has waited for its argument count, and links it with the
// argument list into the unit's types. The depth must be back at 1, meaning that each block opened
// in the function has been closed.
bool ieee_end_function(void* p) {
  ieee_writer* w = W(p);
  assert(w->block_depth == 1);
  w->block_depth = 0;
  // The count ends the first list and a 0 ends the second, so the two read as one record only when
  // linked in this order.
  if (!(ieee_change_buffer(w, &w->func_type_record) && ieee_write_number(w, w->func_arg_count) &&
        ieee_change_buffer(w, &w->func_arg_types) && ieee_write_number(w, 0)))
    return false;
  ieee_chunk_list* list = ieee_type_list(w, true);
  if (list == nullptr) return false;
  ieee_append(list, &w->func_type_record);
  ieee_append(list, &w->func_arg_types);
  w->func_name = nullptr;
  w->func_arg_count = 0;
  return true;
}

bool ieee_new_lineno_name(ieee_writer* w) {
  w->lineno_name_indx = w->name_indx++;
  return ieee_write_nn(w, w->lineno_name_indx, "");
}

bool ieee_lineno(void* p, const char* filename, unsigned long lineno, orx_vma addr) {
  ieee_writer* w = W(p);
  assert(w->filename != nullptr);
  if (w->pending_lineno_filename != nullptr && addr != w->pending_lineno_addr) {
    const char* file = w->pending_lineno_filename;
    // The outer source block is for the unit's own file, even when the first entry comes from
    // another one.
    if (w->linenos.empty()) {
      if (!ieee_open_block(w, &w->linenos, ieee::bb_source, w->filename) ||
          !ieee_new_lineno_name(w))
        return false;
      w->lineno_filename = w->filename;
    }
    if (!ieee_change_buffer(w, &w->linenos)) return false;
    // The file has changed. The unit's own block stays open throughout, and at most one block for
    // another file is nested in it; that one is closed before a different file begins or the
    // unit's file resumes.
    if (std::strcmp(file, w->lineno_filename) != 0) {
      if (std::strcmp(w->lineno_filename, w->filename) != 0 && !ieee_write_byte(w, ieee::be_record))
        return false;
      if (std::strcmp(file, w->filename) == 0) {
        // Back in the outer block, whose earlier name index belongs to the lines before the nested
        // block, so a new one is started.
        if (!ieee_new_lineno_name(w)) return false;
        w->lineno_filename = w->filename;
      } else {
        if (!ieee_open_block(w, &w->linenos, ieee::bb_source, file) || !ieee_new_lineno_name(w))
          return false;
        w->lineno_filename = file;
      }
    }
    unsigned n = w->lineno_name_indx;
    if (!(ieee_write_atn(w, n, 0, 7) && ieee_write_number(w, w->pending_lineno) &&
          ieee_write_number(w, 0) && ieee_write_asn(w, n, w->pending_lineno_addr)))
      return false;
  }
  w->pending_lineno_filename = filename;
  w->pending_lineno = lineno;
  w->pending_lineno_addr = addr;
  return true;
}

// The initializers are positional, so their order must match the members of debug_write_ops.
// Members with the same signature could be swapped without an error from the compiler.
constexpr debug_write_ops ieee_fns = {
    ieee_start_compilation_unit,
    ieee_start_source,
    ieee_empty_type,
    ieee_void_type,
    ieee_int_type,
    ieee_float_type,
    ieee_complex_type,
    ieee_bool_type,
    ieee_enum_type,
    ieee_pointer_type,
    ieee_function_type,
    ieee_reference_type,
    ieee_range_type,
    ieee_array_type,
    ieee_set_type,
    ieee_offset_type,
    ieee_method_type,
    ieee_const_type,
    ieee_volatile_type,
    ieee_start_struct_type,
    ieee_struct_field,
    ieee_end_struct_type,
    ieee_start_class_type,
    ieee_class_static_member,
    ieee_class_baseclass,
    ieee_class_start_method,
    ieee_class_method_variant,
    ieee_class_static_method_variant,
    ieee_class_end_method,
    ieee_end_class_type,
    ieee_typedef_type,
    ieee_tag_type,
    ieee_typdef,
    ieee_tag,
    ieee_int_constant,
    ieee_float_constant,
    ieee_typed_constant,
    ieee_variable,
    ieee_start_function,
    ieee_function_parameter,
    ieee_start_block,
    ieee_end_block,
    ieee_end_function,
    ieee_lineno,
};

// Prints the library's last error with the name of the failed call and returns false, so callers
// can return its result.
bool ieee_report(orx_file* out, const char* call) {
  std::fprintf(stderr, "%s: %s: %s\n", out->filename, call, orx_errmsg(orx_get_error()));
  return false;
}

}  // namespace

// Walks the model into the lists, completes what only the end of the walk can settle, and writes
// the chained chunks to the section. False means failure; a model that gives no records succeeds
// without making a section.
bool write_ieee_debugging_info(orx_file* out_file, debug_handle* dhandle) {
  auto w = std::make_unique<ieee_writer>();
  w->out_file = out_file;
  if (!debug_write(dhandle, &ieee_fns, w.get())) return false;
  // A unit is normally finished when the next one starts, so the last one has to be finished here.
  if (w->filename != nullptr && !ieee_finish_compilation_unit(w.get())) return false;

  // Done after all units, because any of them could still have defined the tag, and before the
  // global type block is closed, because the records go there.
  for (auto& [name, list] : w->tags)
    if (!ieee_write_undefined_tag(w.get(), name.c_str(), list)) break;
  if (w->write_error) return false;

  ieee_chunk_list all;
  if (!w->global_types.empty()) {
    ieee_writer* pw = w.get();
    // The last global type is a pointer to void pointer. It uses the next free type and name
    // indexes without advancing the counters, so none may be handed out after this.
    if (!(ieee_change_buffer(pw, &pw->global_types) && ieee_write_nn(pw, pw->name_indx, "") &&
          ieee_write_byte(pw, ieee::ty_record) && ieee_write_number(pw, pw->type_indx) &&
          ieee_write_byte(pw, ieee::letter_n) && ieee_write_number(pw, pw->name_indx) &&
          ieee_write_number(pw, ieee::ty_pointer) &&
          ieee_write_number(pw, ieee::builtin_void_pointer) &&
          ieee_write_byte(pw, ieee::be_record)))
      return false;
    ieee_append(&all, &w->global_types);
  }
  ieee_append(&all, &w->data);

  w->vars = ieee_chunk_list{};
  // Needs the complete global ranges, so it runs after the last unit has been finished.
  orx_map_over_sections(out_file, ieee_add_bb11_blocks, w.get());
  if (w->write_error) return false;
  if (!w->vars.empty()) {
    if (!(ieee_change_buffer(w.get(), &w->vars) && ieee_write_byte(w.get(), ieee::be_record)))
      return false;
    ieee_append(&all, &w->vars);
  }

  orx_size_type total = 0;
  // The size of the section is needed before its contents are written, and the chunk counts add up
  // to it.
  for (const ieee_chunk* c = all.head; c != nullptr; c = c->next) total += c->count;
  if (total == 0) return true;

  orx_section* s = orx_make_section(out_file, ".debug");
  if (s == nullptr) return ieee_report(out_file, "orx_make_section");
  if (!orx_set_section_flags(out_file, s, SEC_DEBUGGING | SEC_CONTENTS))
    return ieee_report(out_file, "orx_set_section_flags");
  if (!orx_set_section_size(out_file, s, static_cast<orx_vma>(total)))
    return ieee_report(out_file, "orx_set_section_size");
  orx_file_ptr offset = 0;
  for (const ieee_chunk* c = all.head; c != nullptr; c = c->next) {
    // A list may have been given a chunk that received no bytes.
    if (c->count == 0) continue;
    if (!orx_set_section_contents(out_file, s, c->data, offset, c->count))
      return ieee_report(out_file, "orx_set_section_contents");
    offset += c->count;
  }
  return true;
}
