// The stabs writer: a debugging model back into the bytes of a ".stab"
// section and its ".stabstr" string table.
//
// It is one table of write operations (stab_fns). Types are built bottom-up
// as texts on a stack; a type that owns a stabs number is written "N=def" the
// first time and "N" afterwards, and the caches below remember which numbers
// the integer, float, void, pointer, function and reference types already
// have. Symbols become 12-byte entries, each string stored once.
//
// Names in the texts come from object files; they are only ever arguments of
// "%s", never formats.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orx/orx.h"
#include "praxen/copy/stabs-write.h"
#include "praxen/debug/debug.h"
#include "support/alloc.h"

namespace {

// Stab entry types written.
constexpr int N_GSYM = 0x20, N_FUN = 0x24, N_STSYM = 0x26, N_RSYM = 0x40, N_SLINE = 0x44,
              N_SO = 0x64, N_LSYM = 0x80, N_SOL = 0x84, N_PSYM = 0xa0, N_LBRAC = 0xc0,
              N_RBRAC = 0xe0;

// Layout of one entry as stab_write_symbol fills it: string offset in bytes 0-3, type in byte 4, a
// zero byte, desc in bytes 6-7, value in bytes 8-11. The later patches of a value rely on that
// offset 8.
constexpr size_t stab_entry_size = 12;

// One type under construction. An operation pops the texts of its component types and pushes the
// combined text, so a finished type is a single entry that a symbol or an enclosing type then
// consumes.
struct stab_type_entry {
  std::string text;
  long index;  // 0: anonymous; negative: built-in
  // Size in bytes, 0 where it is not known. Arrays multiply it and struct fields without a bit
  // size fall back on it.
  unsigned int size;
  // True when the text holds a "N=def" that has not been written out yet. Such a text must reach a
  // symbol; dropping it would leave later uses of N without a definition. Operations that join
  // texts therefore OR the flags of their parts.
  bool defines;
  // A struct or class being built.
  std::string fields;
  // Kept apart from the fields because the finished text states the number of bases before the
  // first of them.
  std::vector<std::string> bases;
  std::string methods;
  std::string vtable_text;
  bool has_vtable;
};

// A string of the string table. The entry is in the hash table for finding duplicates and also in
// a list, in order of offset, from which the table is written at the end. root has to stay the
// first member, since pointers to it are cast to the whole entry.
struct stab_string_entry {
  orx_hash_entry root;
  stab_string_entry* next;
  // Position in the string table; -1 until the string is first used by a symbol.
  int64_t offset;
};

// Number and size of a named typedef, so that a later use of the name can push the number alone.
// root comes first for the same cast as above.
struct stab_typedef_entry {
  orx_hash_entry root;
  long index;
  unsigned int size;
};

// What is known of a struct, union or enum tag, found by the model's id. The record can be made by
// a reference before the definition arrives; both then share one number.
struct stab_tag_record {
  // 0 while the id has not been seen; real type numbers start at 1.
  long number;
  const char* tag;
  debug_type_kind kind;
  unsigned int size;
};

// State of one run of the writer, passed to each operation as its void pointer. The waiting
// offsets and the pending bracket use -1 for "none", because 0 is a valid offset, while the type
// caches use 0, which is never given out as a type number.
struct stab_write_handle {
  orx_file* output;
  std::vector<uint8_t> entries;
  // Bytes in use. The vector's own size is the room available, which grows ahead of it.
  size_t entries_size;
  stab_string_entry* strings;
  stab_string_entry* last_string;
  // Also the offset the next new string will get.
  uint64_t strings_size;
  orx_hash_table string_hash;
  std::vector<stab_type_entry> type_stack;
  long next_type_number;
  long void_type_number;
  // Indexed by size - 1, as are the signed and float caches below.
  long type_cache_unsigned[8];
  long type_cache_signed[8];
  long float_types[16];
  // Indexed by the number of the target type: if int is 1 and pointer to int is 2, then
  // pointer_cache[1] is 2. The function and reference caches work the same way.
  std::vector<long> pointer_cache;
  std::vector<long> function_cache;
  std::vector<long> reference_cache;
  std::vector<stab_tag_record> tag_records;
  orx_hash_table typedef_table;
  // Byte offset of the opening N_SO entry until the first block supplies its address.
  long so_waiting;
  // Byte offset of the current function's N_FUN entry until its first block supplies the address.
  // An offset is kept, not a pointer, because the entries may move when the vector grows.
  long fun_offset;
  // Highest address met in line numbers and block ends; it becomes the value of the closing N_SO.
  orx_vma highest_address;
  // Depth of open blocks; 1 is the body of the function itself.
  int nesting;
  // Start of the current function. Line and bracket addresses are written relative to it.
  orx_vma function_address;
  // Relative start of a block whose N_LBRAC has not been written yet.
  long pending_lbrac;
  // File that the line entries currently refer to; a different name calls for a new N_SOL.
  const char* lineno_filename;
};

stab_write_handle* H(void* p) { return static_cast<stab_write_handle*>(p); }

// Creates an entry for the string hash. Memory is taken only when none was passed in, then the
// base part is set up, and last the members added here; the -1 marks a string that has no place in
// the table yet.
orx_hash_entry* string_newfunc(orx_hash_entry* entry, orx_hash_table* table, const char* string) {
  if (entry == nullptr)
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(stab_string_entry)));
  if (entry == nullptr) return nullptr;
  entry = orx_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto* s = reinterpret_cast<stab_string_entry*>(entry);
    s->next = nullptr;
    s->offset = -1;
  }
  return entry;
}

// The same construction for typedef names. Index 0 means not yet defined, which stab_typedef_type
// treats as a failed lookup.
orx_hash_entry* typedef_newfunc(orx_hash_entry* entry, orx_hash_table* table, const char* string) {
  if (entry == nullptr)
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(stab_typedef_entry)));
  if (entry == nullptr) return nullptr;
  entry = orx_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto* t = reinterpret_cast<stab_typedef_entry*>(entry);
    t->index = 0;
    t->size = 0;
  }
  return entry;
}

// The attribute makes the compiler check the arguments against the format in each call.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a string of exactly the needed length: a first pass without a buffer measures, a
// second one writes. A formatting error gives an empty string.
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up its argument list, so the writing pass needs a copy taken
  // beforehand.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The length given is one more than the string's, for the terminating zero, which lands on the
  // string's own terminator.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

// ---------------------------------------------------------------------------
// Entries, strings and the type stack.

bool stab_write_symbol(stab_write_handle* info, int type, int desc, orx_vma value,
                       const char* string) {
  // Offset 0 stands for "no string"; the string table starts with a zero byte for it.
  uint32_t strx = 0;
  if (string != nullptr) {
    auto* h = reinterpret_cast<stab_string_entry*>(
        orx_hash_lookup(&info->string_hash, string, true, true));
    if (h == nullptr) {
      std::fprintf(stderr, "string_hash_lookup failed: %s\n", orx_errmsg(orx_get_error()));
      return false;
    }
    // First use: the string takes the next free offset and joins the end of the list. With the
    // table starting at 1, "abc" gets offset 1 and the next new string 5. A repeated string skips
    // this and reuses its offset.
    if (h->offset == -1) {
      h->offset = static_cast<int64_t>(info->strings_size);
      if (info->last_string == nullptr)
        info->strings = h;
      else
        info->last_string->next = h;
      info->last_string = h;
      info->strings_size += std::strlen(string) + 1;
    }
    strx = static_cast<uint32_t>(h->offset);
  }
  // One doubling is enough, as the buffer starts at 500 bytes and an entry takes 12.
  if (info->entries_size + stab_entry_size > info->entries.size())
    info->entries.resize(info->entries.size() * 2);
  uint8_t* p = info->entries.data() + info->entries_size;
  // The target's own store functions are used so that the entry has the byte order of the output
  // file.
  const orx_target* t = info->output->file_target;
  t->putx32(strx, p);
  p[4] = static_cast<uint8_t>(type);
  p[5] = 0;
  // The field takes the low 16 bits of desc; the value below likewise keeps its low 32 bits.
  t->putx16(static_cast<uint32_t>(desc) & 0xffff, p + 6);
  t->putx32(static_cast<uint32_t>(value), p + 8);
  info->entries_size += stab_entry_size;
  return true;
}

bool stab_write_symbol(stab_write_handle* info, int type, int desc, orx_vma value,
                       const std::string& string) {
  return stab_write_symbol(info, type, desc, value, string.c_str());
}

// Pushes a new entry with empty struct parts. The caller states whether the text contains a
// definition; nothing here looks into the text.
bool stab_push_string(stab_write_handle* info, std::string text, long index, bool definition,
                      unsigned int size) {
  stab_type_entry e{};
  e.text = std::move(text);
  e.index = index;
  e.size = size;
  e.defines = definition;
  info->type_stack.push_back(std::move(e));
  return true;
}

// Pushes a type that is already defined: its text is just the number, for example "7", and it
// carries no definition.
bool stab_push_defined_type(stab_write_handle* info, long index, unsigned int size) {
  return stab_push_string(info, format("%ld", index), index, false, size);
}

// The top entry, moved off the stack; the caller has made sure there is one.
stab_type_entry stab_pop_entry(stab_write_handle* info) {
  stab_type_entry e = std::move(info->type_stack.back());
  info->type_stack.pop_back();
  return e;
}

// The top text, or false (through *ok) when the stack is empty: the model
// always pushes before it consumes, so an empty stack is a broken model.
bool stab_pop_type(stab_write_handle* info, std::string* text, bool* defines = nullptr,
                   unsigned int* size = nullptr) {
  if (info->type_stack.empty()) return false;
  stab_type_entry e = stab_pop_entry(info);
  *text = std::move(e.text);
  if (defines != nullptr) *defines = e.defines;
  if (size != nullptr) *size = e.size;
  return true;
}

// Numbers are handed out in rising order and not given back, even if the type is later dropped.
long new_number(stab_write_handle* info) { return info->next_type_number++; }

// Wraps the top type with a one-letter prefix: '*', '&', 'f', 'k' or 'B'. With a cache, and a
// target that has a number, the result gets a number too. If int was just defined as 1, a pointer
// to it is pushed as "2=*1=r1;..." and remembered; the next pointer to "1" is pushed as "2".
bool stab_modify_type(stab_write_handle* info, char letter, unsigned int size,
                      std::vector<long>* cache) {
  if (info->type_stack.empty()) return false;
  long targindex = info->type_stack.back().index;
  // Anonymous and built-in targets have no slot in a cache, and const and volatile pass none. The
  // result stays anonymous and its text is written out in full, as in "*k1".
  if (cache == nullptr || targindex <= 0) {
    std::string text;
    bool defines;
    stab_pop_type(info, &text, &defines);
    return stab_push_string(info, format("%c%s", letter, text.c_str()), 0, defines, size);
  }
  size_t t = static_cast<size_t>(targindex);
  // The cache doubles from 10 until the target's number fits: for number 25 it grows from 10 over
  // 20 to 40. New slots are 0, meaning not cached.
  if (t >= cache->size()) {
    size_t n = cache->empty() ? 10 : cache->size();
    while (n <= t) n *= 2;
    cache->resize(n, 0);
  }
  long cached = (*cache)[t];
  // The cached number replaces the target's text, which is fine only if that text is a plain
  // reference. If it holds a definition, the text has to be kept, so a new number is made around
  // it and takes over the slot.
  if (cached > 0 && !info->type_stack.back().defines) {
    info->type_stack.pop_back();
    return stab_push_defined_type(info, cached, size);
  }
  long n = new_number(info);
  std::string text;
  stab_pop_type(info, &text);
  (*cache)[t] = n;
  return stab_push_string(info, format("%ld=%c%s", n, letter, text.c_str()), n, true, size);
}

// Gives the type number of a tag id, assigning one at first sight. DEBUG_KIND_ILLEGAL marks the
// call that comes from the definition: it stores *size. With another kind the call is a reference
// and receives the stored size, which is 0 while the definition has not come.
long stab_get_struct_index(stab_write_handle* info, const char* tag, unsigned int id,
                           debug_type_kind kind, unsigned int* size) {
  // Ids index the records directly, so the table grows until the id fits. This may move the
  // records, and the reference below is taken only afterwards.
  if (id >= info->tag_records.size()) {
    size_t n = info->tag_records.empty() ? 10 : info->tag_records.size();
    while (n <= id) n *= 2;
    info->tag_records.resize(n, stab_tag_record{0, nullptr, DEBUG_KIND_ILLEGAL, 0});
  }
  stab_tag_record& r = info->tag_records[id];
  if (r.number == 0) {
    r.number = new_number(info);
    r.tag = tag;
    r.kind = kind;
  }
  if (kind == DEBUG_KIND_ILLEGAL)
    r.size = *size;
  else
    *size = r.size;
  return r.number;
}

// Visibility the stabs texts can say; the model's "ignore" is written as
// public, the stabs default.
const char* visibility_code(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PROTECTED: return "/1";
    case DEBUG_VISIBILITY_PRIVATE: return "/0";
    default: return "";
  }
}

// Methods and base classes have a fixed place for visibility, so here public needs a digit of its
// own, unlike the field prefix above, which is simply left out.
char visibility_digit(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PROTECTED: return '1';
    case DEBUG_VISIBILITY_PRIVATE: return '0';
    default: return '2';
  }
}

// ---------------------------------------------------------------------------
// The operations.

bool stab_start_source(void* p, const char* filename) {
  // Remembering the name here spares stab_lineno a second N_SOL for the same file.
  stab_write_handle* info = H(p);
  info->lineno_filename = filename;
  return stab_write_symbol(info, N_SOL, 0, 0, filename);
}

bool stab_empty_type(void* p) {
  stab_write_handle* info = H(p);
  if (info->void_type_number != 0) return stab_push_defined_type(info, info->void_type_number, 0);
  long n = new_number(info);
  return stab_push_string(info, format("%ld=%ld", n, n), n, false, 0);
}

bool stab_void_type(void* p) {
  stab_write_handle* info = H(p);
  // void is written as a type defined as itself, for example "3=3". The first call carries the
  // definition; later ones push the bare number.
  if (info->void_type_number != 0) return stab_push_defined_type(info, info->void_type_number, 0);
  long n = new_number(info);
  info->void_type_number = n;
  return stab_push_string(info, format("%ld=%ld", n, n), n, true, 0);
}

// Integers are written as ranges over themselves, with their bounds. A signed 1-byte type numbered
// 4 becomes "4=r4;-128;127;", an unsigned 2-byte one numbered 5 "5=r5;0;65535;". Sizes 1 to 4 and
// 8 are accepted.
bool stab_int_type(void* p, unsigned int size, bool unsignedp) {
  stab_write_handle* info = H(p);
  if (size == 0 || (size > 4 && size != 8)) {
    std::fprintf(stderr, "stab_int_type: bad size %u\n", size);
    return false;
  }
  long* cache =
      unsignedp ? &info->type_cache_unsigned[size - 1] : &info->type_cache_signed[size - 1];
  // The number is cached as soon as the definition is pushed, so whoever pops that first text has
  // to see that it gets written.
  if (*cache != 0) return stab_push_defined_type(info, *cache, size);
  long n = new_number(info);
  *cache = n;
  std::string text = format("%ld=r%ld;", n, n);
  // Bounds below 4 bytes are computed. The 4-byte upper bound is written as -1, and the 8-byte
  // bounds are fixed octal texts, marked by their leading 0.
  if (unsignedp) {
    text += "0;";
    if (size < 4)
      text += format("%ld;", (1L << (8 * size)) - 1);
    else if (size == 4)
      text += "-1;";
    else
      text += "01777777777777777777777;";
  } else if (size <= 4) {
    long power = 1L << (8 * size - 1);
    text += format("%ld;%ld;", -power, power - 1);
  } else {
    text += "01000000000000000000000;0777777777777777777777;";
  }
  return stab_push_string(info, std::move(text), n, true, size);
}

// A float is a range over int whose lower bound is the size in bytes and whose upper bound is 0:
// with int as 1 and float as 2, an 8-byte float is "2=r1;8;0;". If int has not been used before,
// its definition is nested in this text.
bool stab_float_type(void* p, unsigned int size) {
  stab_write_handle* info = H(p);
  // Other sizes have no slot in the cache and get a new number at each call.
  bool cacheable = size > 0 && size <= 16;
  if (cacheable && info->float_types[size - 1] != 0)
    return stab_push_defined_type(info, info->float_types[size - 1], size);
  if (!stab_int_type(info, 4, false)) return false;
  std::string int_text;
  stab_pop_type(info, &int_text);
  long n = new_number(info);
  if (cacheable) info->float_types[size - 1] = n;
  return stab_push_string(info, format("%ld=r%s;%u;0;", n, int_text.c_str(), size), n, true, size);
}

// Like a float, but the range is over the type's own number, which tells the two apart. The
// entry's size is twice the one given, and nothing is cached.
bool stab_complex_type(void* p, unsigned int size) {
  stab_write_handle* info = H(p);
  long n = new_number(info);
  return stab_push_string(info, format("%ld=r%ld;%u;0;", n, n, size), n, true, 2 * size);
}

// Uses built-in negative types, so no definition is needed: a 1-byte bool is just "-21". Sizes
// other than 1, 2 and 8 share -16.
bool stab_bool_type(void* p, unsigned int size) {
  long index = size == 1 ? -21 : size == 2 ? -22 : size == 8 ? -33 : -16;
  return stab_push_defined_type(H(p), index, size);
}

// Three forms. Without names it is a cross reference such as "xecolor:". Without a tag the list
// stays inline and anonymous. With both, the definition is written at once as a symbol,
// "color:T3=ered:0,green:1,;", and only the number 3 is pushed.
bool stab_enum_type(void* p, const char* tag, const char** names, int32_t* values) {
  stab_write_handle* info = H(p);
  if (names == nullptr) {
    if (tag == nullptr) return false;
    return stab_push_string(info, format("xe%s:", tag), 0, false, 4);
  }
  long n = 0;
  std::string text;
  if (tag == nullptr) {
    text = "e";
  } else {
    n = new_number(info);
    text = format("%s:T%ld=e", tag, n);
  }
  // names ends with a null pointer, and values runs parallel to it.
  for (size_t i = 0; names[i] != nullptr; ++i)
    text += format("%s:%ld,", names[i], static_cast<long>(values[i]));
  text += ";";
  if (tag == nullptr) return stab_push_string(info, std::move(text), 0, false, 4);
  return stab_write_symbol(info, N_LSYM, 0, 0, text) && stab_push_defined_type(info, n, 4);
}

bool stab_pointer_type(void* p) {
  stab_write_handle* info = H(p);
  return stab_modify_type(info, '*', 4, &info->pointer_cache);
}

// The stack holds the return type with the arguments above it. The text names only the return
// type, so the arguments are popped and dropped.
bool stab_function_type(void* p, int argcount, bool /*varargs*/) {
  stab_write_handle* info = H(p);
  for (int i = 0; i < argcount; ++i) {
    if (info->type_stack.empty()) return false;
    stab_type_entry e = stab_pop_entry(info);
    // A dropped argument may hold the sole definition of its type; it is saved as a typedef symbol
    // with an empty name.
    if (e.defines && !stab_write_symbol(info, N_LSYM, 0, 0, format(":t%s", e.text.c_str())))
      return false;
  }
  return stab_modify_type(info, 'f', 0, &info->function_cache);
}

bool stab_reference_type(void* p) {
  stab_write_handle* info = H(p);
  return stab_modify_type(info, '&', 4, &info->reference_cache);
}

// Turns the top type into a subrange of itself. The result is anonymous but keeps the size and any
// definition of the base.
bool stab_range_type(void* p, int32_t lower, int32_t upper) {
  stab_write_handle* info = H(p);
  std::string s;
  bool defines;
  unsigned int size;
  if (!stab_pop_type(info, &s, &defines, &size)) return false;
  return stab_push_string(
      info, format("r%s;%ld;%ld;", s.c_str(), static_cast<long>(lower), static_cast<long>(upper)),
      0, defines, size);
}

// The index type lies on top and the element type below it. Ten 4-byte elements with bounds 0 and
// 9, index and element both type 1, give "ar1;0;9;1" and size 40. A string array gets a number,
// because its "@S;" attribute is put in a definition of its own.
bool stab_array_type(void* p, int32_t lower, int32_t upper, bool stringp) {
  stab_write_handle* info = H(p);
  std::string range, element;
  bool rdef, edef;
  unsigned int esize;
  if (!stab_pop_type(info, &range, &rdef) || !stab_pop_type(info, &element, &edef, &esize))
    return false;
  std::string text;
  long index = 0;
  if (stringp) {
    index = new_number(info);
    text = format("%ld=@S;", index);
  }
  text += format("ar%s;%ld;%ld;%s", range.c_str(), static_cast<long>(lower),
                 static_cast<long>(upper), element.c_str());
  // An upper bound below the lower one means an empty array. The count is formed in 64 bits, since
  // upper - lower + 1 can overflow 32.
  unsigned int size =
      upper < lower ? 0
                    : static_cast<unsigned int>((static_cast<int64_t>(upper) - lower + 1) * esize);
  return stab_push_string(info, std::move(text), index, rdef || edef || stringp, size);
}

// Wraps the element type as "S" plus its text. A bit string takes a number and the "@S;"
// attribute, as string arrays do.
bool stab_set_type(void* p, bool bitstringp) {
  stab_write_handle* info = H(p);
  std::string s;
  bool defines;
  if (!stab_pop_type(info, &s, &defines)) return false;
  std::string text;
  long index = 0;
  if (bitstringp) {
    index = new_number(info);
    text = format("%ld=@S;", index);
  }
  text += format("S%s", s.c_str());
  return stab_push_string(info, std::move(text), index, defines || bitstringp, 0);
}

// Pointer to member: the target type lies on top, the class it belongs to below. The text names
// them the other way round.
bool stab_offset_type(void* p) {
  stab_write_handle* info = H(p);
  std::string target, base;
  bool tdef, bdef;
  if (!stab_pop_type(info, &target, &tdef) || !stab_pop_type(info, &base, &bdef)) return false;
  return stab_push_string(info, format("@%s,%s", base.c_str(), target.c_str()), 0, tdef || bdef, 0);
}

// A count below 0 says nothing is known of the arguments; a known list that
// is not varargs ends in the empty type, the stabs mark of a closed list.
bool stab_method_type(void* p, bool domainp, int argcount, bool varargs) {
  stab_write_handle* info = H(p);
  // Without a domain on the stack an empty type stands in for it, so that the pops below find the
  // same layout in both cases.
  if (!domainp && !stab_empty_type(info)) return false;
  std::string domain;
  bool defines = false, d;
  if (!stab_pop_type(info, &domain, &d)) return false;
  defines |= d;
  std::vector<std::string> args;
  if (argcount >= 0) {
    args.resize(static_cast<size_t>(argcount));
    // The last argument is on top, so the list is filled from the back to come out in declaration
    // order.
    for (int i = argcount - 1; i >= 0; --i) {
      if (!stab_pop_type(info, &args[static_cast<size_t>(i)], &d)) return false;
      defines |= d;
    }
    if (!varargs) {
      if (!stab_empty_type(info)) return false;
      args.emplace_back();
      stab_pop_type(info, &args.back(), &d);
      defines |= d;
    }
  }
  std::string ret;
  if (!stab_pop_type(info, &ret, &d)) return false;
  defines |= d;
  // Domain 5, return type 1 and one argument of type 2, not varargs, with void as 3, give
  // "#5,1,2,3;".
  std::string text = format("#%s,%s", domain.c_str(), ret.c_str());
  for (const std::string& a : args) text += "," + a;
  text += ";";
  return stab_push_string(info, std::move(text), 0, defines, 0);
}

// The operand's size is passed on, since qualifying a type does not change it. There is no cache,
// so each const type is spelled out.
bool stab_const_type(void* p) {
  stab_write_handle* info = H(p);
  if (info->type_stack.empty()) return false;
  return stab_modify_type(info, 'k', info->type_stack.back().size, nullptr);
}

bool stab_volatile_type(void* p) {
  stab_write_handle* info = H(p);
  if (info->type_stack.empty()) return false;
  return stab_modify_type(info, 'B', info->type_stack.back().size, nullptr);
}

// Pushes the head of a struct or union: "5=s8" for a struct of 8 bytes with number 5, or "s8"
// without an id. It stays on the stack, collecting members, until the matching end operation.
bool start_struct(stab_write_handle* info, const char* tag, unsigned int id, bool structp,
                  unsigned int size) {
  std::string text;
  long index = 0;
  bool definition = false;
  if (id != 0) {
    // This kind marks the definition, so the size is stored for later references to the tag.
    index = stab_get_struct_index(info, tag, id, DEBUG_KIND_ILLEGAL, &size);
    text = format("%ld=", index);
    definition = true;
  }
  text += format("%c%u", structp ? 's' : 'u', size);
  return stab_push_string(info, std::move(text), index, definition, size);
}

bool stab_start_struct_type(void* p, const char* tag, unsigned int id, bool structp,
                            unsigned int size) {
  return start_struct(H(p), tag, id, structp, size);
}

// The open struct or class under the member types just popped.
stab_type_entry* open_struct(stab_write_handle* info) {
  // The pointer leads into the type stack and holds only until the next push or pop. Callers
  // therefore pop the member's type first and fetch this afterwards.
  return info->type_stack.empty() ? nullptr : &info->type_stack.back();
}

// Appends one field to the open struct. A 4-byte int x of type 1 at bit 0 adds "x:1,0,32;", or
// "x:/01,0,32;" when private.
bool stab_struct_field(void* p, const char* name, int32_t bitpos, int32_t bitsize,
                       debug_visibility visibility) {
  stab_write_handle* info = H(p);
  std::string s;
  bool defines;
  unsigned int size;
  if (!stab_pop_type(info, &s, &defines, &size)) return false;
  stab_type_entry* st = open_struct(info);
  if (st == nullptr) return false;
  // 0 means the model gives no width, so the whole size of the type is used. If that is unknown
  // too, a warning is printed and the field is written with width 0.
  if (bitsize == 0) {
    bitsize = static_cast<int32_t>(size * 8);
    if (bitsize == 0)
      std::fprintf(stderr, "%s: warning: unknown size for field `%s' in struct\n",
                   info->output->filename, name);
  }
  st->fields += format("%s:%s%s,%ld,%ld;", name, visibility_code(visibility), s.c_str(),
                       static_cast<long>(bitpos), static_cast<long>(bitsize));
  st->defines |= defines;
  return true;
}

// Joins head and fields and pushes the result under the same number, for example
// "5=s8x:1,0,32;y:1,32,32;;", where the last semicolon closes the struct.
bool stab_end_struct_type(void* p) {
  stab_write_handle* info = H(p);
  if (info->type_stack.empty()) return false;
  stab_type_entry e = stab_pop_entry(info);
  return stab_push_string(info, e.text + e.fields + ";", e.index, e.defines, e.size);
}

// Opens a class like a struct and notes which class holds its virtual table pointer, as "~%" and a
// type. That text is kept aside, because it belongs after the closing semicolon.
bool stab_start_class_type(void* p, const char* tag, unsigned int id, bool structp,
                           unsigned int size, bool vptr, bool ownvptr) {
  stab_write_handle* info = H(p);
  std::string vstring;
  bool vdef = false;
  // The type of the class holding the pointer was pushed before this call, so it must come off
  // before the new class goes on top.
  if (vptr && !ownvptr && !stab_pop_type(info, &vstring, &vdef)) return false;
  if (!start_struct(info, tag, id, structp, size)) return false;
  stab_type_entry* st = open_struct(info);
  if (vptr) {
    if (ownvptr) {
      // A class that holds the pointer itself is named by its own number, so an anonymous one can
      // not be written.
      if (st->index <= 0) return false;
      st->vtable_text = format("~%%%ld", st->index);
    } else {
      st->vtable_text = format("~%%%s", vstring.c_str());
      st->defines |= vdef;
    }
    st->has_vtable = true;
  }
  return true;
}

// A static member has a second colon and its physical name where a field has bit position and
// width.
bool stab_class_static_member(void* p, const char* name, const char* physname,
                              debug_visibility visibility) {
  stab_write_handle* info = H(p);
  std::string s;
  bool defines;
  if (!stab_pop_type(info, &s, &defines)) return false;
  stab_type_entry* st = open_struct(info);
  if (st == nullptr) return false;
  st->fields += format("%s:%s%s:%s;", name, visibility_code(visibility), s.c_str(), physname);
  st->defines |= defines;
  return true;
}

// A public, non-virtual base of type 7 at bit 0 is kept as "020,7;": the virtual flag, the
// visibility digit, the position and the type.
bool stab_class_baseclass(void* p, int32_t bitpos, bool is_virtual, debug_visibility visibility) {
  stab_write_handle* info = H(p);
  std::string s;
  bool defines;
  if (!stab_pop_type(info, &s, &defines)) return false;
  stab_type_entry* st = open_struct(info);
  if (st == nullptr) return false;
  st->bases.push_back(format("%c%c%ld,%s;", is_virtual ? '1' : '0', visibility_digit(visibility),
                             static_cast<long>(bitpos), s.c_str()));
  st->defines |= defines;
  return true;
}

// Opens a group of methods with one name. The variants that follow are appended until
// stab_class_end_method closes the group with a semicolon.
bool stab_class_start_method(void* p, const char* name) {
  stab_type_entry* st = open_struct(H(p));
  if (st == nullptr) return false;
  st->methods += format("%s::", name);
  return true;
}

// One letter for both qualifiers: A none, B const, C volatile, D const and volatile.
char qualifier(bool constp, bool volatilep) {
  return constp ? (volatilep ? 'D' : 'B') : (volatilep ? 'C' : 'A');
}

// Shared by ordinary, virtual and static methods, told apart by kind '.', '*' and '?'. The method
// type is on top and, for a virtual method, the context class below it. A public plain method f of
// type 9 adds "9:f;2A.".
bool method_variant(stab_write_handle* info, const char* physname, debug_visibility visibility,
                    bool constp, bool volatilep, char kind, int32_t voffset, bool context) {
  std::string type, ctx;
  bool defines = false, cdef = false;
  if (!stab_pop_type(info, &type, &defines)) return false;
  if (context && !stab_pop_type(info, &ctx, &cdef)) return false;
  stab_type_entry* st = open_struct(info);
  if (st == nullptr) return false;
  st->methods += format("%s:%s;%c%c%c", type.c_str(), physname, visibility_digit(visibility),
                        qualifier(constp, volatilep), kind);
  // Without a context the entry ends after the offset, as the reader expects.
  if (kind == '*')
    st->methods += context ? format("%ld;%s;", static_cast<long>(voffset), ctx.c_str())
                           : format("%ld;", static_cast<long>(voffset));
  // Both texts went into the class, so a definition in either now depends on the class being
  // written.
  st->defines |= defines || cdef;
  return true;
}

// The presence of a context is what makes a variant virtual; otherwise voffset is not written.
bool stab_class_method_variant(void* p, const char* physname, debug_visibility visibility,
                               bool constp, bool volatilep, int32_t voffset, bool context) {
  return method_variant(H(p), physname, visibility, constp, volatilep, context ? '*' : '.', voffset,
                        context);
}

bool stab_class_static_method_variant(void* p, const char* physname, debug_visibility visibility,
                                      bool constp, bool volatilep) {
  return method_variant(H(p), physname, visibility, constp, volatilep, '?', 0, false);
}

bool stab_class_end_method(void* p) {
  stab_type_entry* st = open_struct(H(p));
  if (st == nullptr) return false;
  st->methods += ";";
  return true;
}

// Assembles the class in the order the format asks for: head, count and list of bases, fields,
// methods, closing semicolon, virtual table note. It works in place, so number, size and
// definition flag stay on the entry.
bool stab_end_class_type(void* p) {
  stab_type_entry* st = open_struct(H(p));
  if (st == nullptr) return false;
  std::string text = std::move(st->text);
  if (!st->bases.empty()) {
    text += format("!%u,", static_cast<unsigned int>(st->bases.size()));
    for (const std::string& b : st->bases) text += b;
  }
  text += st->fields;
  text += st->methods;
  text += ";";
  if (st->has_vtable) text += st->vtable_text;
  st->text = std::move(text);
  // The parts are now contained in the text and are emptied so that they are not held twice.
  st->fields.clear();
  st->bases.clear();
  st->methods.clear();
  return true;
}

// A use of a typedef name pushes the number recorded by stab_typdef. The lookup does not create
// entries, so a name not defined before makes the operation fail.
bool stab_typedef_type(void* p, const char* name) {
  stab_write_handle* info = H(p);
  auto* t = reinterpret_cast<stab_typedef_entry*>(
      orx_hash_lookup(&info->typedef_table, name, false, false));
  if (t == nullptr || t->index <= 0) return false;
  return stab_push_defined_type(info, t->index, t->size);
}

bool stab_tag_type(void* p, const char* tag, unsigned int id, debug_type_kind kind) {
  stab_write_handle* info = H(p);
  // Identifier 0 is every tag without a definition: one number for all of
  // them would point the references at nothing, so each says its tag.
  if (id == 0 && tag != nullptr) {
    char letter = kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_UNION_CLASS ? 'u'
                  : kind == DEBUG_KIND_ENUM                                  ? 'e'
                                                                             : 's';
    return stab_push_string(info, format("x%c%s:", letter, tag), 0, false, 0);
  }
  unsigned int size = 0;
  // Kind 0 would record a size; a reference never defines one.
  if (kind == DEBUG_KIND_ILLEGAL) kind = DEBUG_KIND_STRUCT;
  // The definition may still be to come; the number is reserved now and start_struct will use the
  // same one.
  long index = stab_get_struct_index(info, tag, id, kind, &size);
  return stab_push_defined_type(info, index, size);
}

// Writes the top type as a named typedef. A numbered type keeps its number, as in "myint:t1"; an
// anonymous or built-in one gets a number here, as in "ptr:t7=*k1", so that later uses of the name
// have something to refer to.
bool stab_typdef(void* p, const char* name) {
  stab_write_handle* info = H(p);
  if (info->type_stack.empty()) return false;
  // Number and size must be read before the pop removes the entry.
  long index = info->type_stack.back().index;
  unsigned int size = info->type_stack.back().size;
  std::string s;
  stab_pop_type(info, &s);
  std::string text;
  if (index > 0) {
    text = format("%s:t%s", name, s.c_str());
  } else {
    index = new_number(info);
    text = format("%s:t%ld=%s", name, index, s.c_str());
  }
  if (!stab_write_symbol(info, N_LSYM, 0, 0, text)) return false;
  auto* t = reinterpret_cast<stab_typedef_entry*>(
      orx_hash_lookup(&info->typedef_table, name, true, false));
  if (t == nullptr) {
    std::fprintf(stderr, "string_hash_lookup failed: %s\n", orx_errmsg(orx_get_error()));
    return false;
  }
  // If the name was defined before, the newer type takes its place for later uses.
  t->index = index;
  t->size = size;
  return true;
}

// Writes the finished struct or class under its tag, for example "point:T5=s8...;". This is where
// a definition built on the stack reaches the output.
bool stab_tag(void* p, const char* tag) {
  stab_write_handle* info = H(p);
  std::string s;
  if (!stab_pop_type(info, &s)) return false;
  return stab_write_symbol(info, N_LSYM, 0, 0, format("%s:T%s", tag, s.c_str()));
}

bool stab_int_constant(void* p, const char* name, orx_vma val) {
  return stab_write_symbol(
      H(p), N_LSYM, 0, 0,
      format("%s:c=i%ld", name, static_cast<long>(static_cast<orx_signed_vma>(val))));
}

bool stab_float_constant(void* p, const char* name, double val) {
  return stab_write_symbol(H(p), N_LSYM, 0, 0, format("%s:c=r%g", name, val));
}

// A constant of an enum or other named type: value 1 of type 3 becomes "name:c=e3,1".
bool stab_typed_constant(void* p, const char* name, orx_vma val) {
  stab_write_handle* info = H(p);
  std::string s;
  if (!stab_pop_type(info, &s)) return false;
  return stab_write_symbol(
      info, N_LSYM, 0, 0,
      format("%s:c=e%s,%ld", name, s.c_str(), static_cast<long>(static_cast<orx_signed_vma>(val))));
}

// Writes a variable with the type on top of the stack. The kind selects both the entry type and
// the letter after the colon; an unknown kind fails after the type has been popped.
bool stab_variable(void* p, const char* name, debug_var_kind kind, orx_vma val) {
  stab_write_handle* info = H(p);
  std::string s;
  if (!stab_pop_type(info, &s)) return false;
  int type;
  const char* letter;
  switch (kind) {
    case DEBUG_GLOBAL:
      type = N_GSYM;
      letter = "G";
      break;
    case DEBUG_STATIC:
      type = N_STSYM;
      letter = "S";
      break;
    case DEBUG_LOCAL_STATIC:
      type = N_STSYM;
      letter = "V";
      break;
    case DEBUG_LOCAL:
      type = N_LSYM;
      letter = "";
      // A local has no letter, so its type must begin with a digit, or the first character would
      // be read as a symbol letter. Anonymous and built-in types get a number here: "*k1" becomes
      // "7=*k1".
      if (s.empty() || s[0] < '0' || s[0] > '9') s = format("%ld=%s", new_number(info), s.c_str());
      break;
    case DEBUG_REGISTER:
      type = N_RSYM;
      letter = "r";
      break;
    default: return false;
  }
  return stab_write_symbol(info, type, 0, val, format("%s:%s%s", name, letter, s.c_str()));
}

// Fails inside an open block, or when the previous function has not yet got its address from a
// first block.
bool stab_start_function(void* p, const char* name, bool global) {
  stab_write_handle* info = H(p);
  if (info->nesting != 0 || info->fun_offset != -1) return false;
  std::string s;
  if (!stab_pop_type(info, &s)) return false;
  // Must be taken before the entry is written, while entries_size is still its offset. The value
  // goes out as 0 and is patched by stab_start_block.
  info->fun_offset = static_cast<long>(info->entries_size);
  return stab_write_symbol(info, N_FUN, 0, 0,
                           format("%s:%c%s", name, global ? 'F' : 'f', s.c_str()));
}

// The letter tells how the parameter is passed, the entry type where it is: N_PSYM for the stack,
// N_RSYM for a register, by value or by reference alike.
bool stab_function_parameter(void* p, const char* name, debug_parm_kind kind, orx_vma val) {
  stab_write_handle* info = H(p);
  std::string s;
  if (!stab_pop_type(info, &s)) return false;
  int type;
  char letter;
  switch (kind) {
    case DEBUG_PARM_STACK:
      type = N_PSYM;
      letter = 'p';
      break;
    case DEBUG_PARM_REG:
      type = N_RSYM;
      letter = 'P';
      break;
    case DEBUG_PARM_REFERENCE:
      type = N_PSYM;
      letter = 'v';
      break;
    case DEBUG_PARM_REF_REG:
      type = N_RSYM;
      letter = 'a';
      break;
    default: return false;
  }
  return stab_write_symbol(info, type, 0, val, format("%s:%c%s", name, letter, s.c_str()));
}

// Fills in the value of an entry written earlier, then marks the offset as done so that later
// blocks leave it alone.
void patch_value(stab_write_handle* info, long* offset, orx_vma addr) {
  if (*offset == -1) return;
  info->output->file_target->putx32(static_cast<uint32_t>(addr),
                                    info->entries.data() + *offset + 8);
  *offset = -1;
}

// The start of a nested block is held back so that symbols declared in it come before its N_LBRAC.
// The next block start or end calls this to write it.
bool write_pending_lbrac(stab_write_handle* info) {
  if (info->pending_lbrac == -1) return true;
  long value = info->pending_lbrac;
  info->pending_lbrac = -1;
  return stab_write_symbol(info, N_LBRAC, 0, static_cast<orx_vma>(value), nullptr);
}

// The first block of a function gives the address for its N_FUN and, in the first function, for
// the opening N_SO. This outermost block gets no brackets; it only sets the base for relative
// addresses.
bool stab_start_block(void* p, orx_vma addr) {
  stab_write_handle* info = H(p);
  patch_value(info, &info->so_waiting, addr);
  patch_value(info, &info->fun_offset, addr);
  ++info->nesting;
  if (info->nesting == 1) {
    info->function_address = addr;
    return true;
  }
  // The enclosing block's bracket has to go out before its slot is reused for this one.
  if (!write_pending_lbrac(info)) return false;
  info->pending_lbrac = static_cast<long>(addr - info->function_address);
  return true;
}

// For a function at 0x1000 with a nested block from 0x1010 to 0x1030, the block is written as
// N_LBRAC 0x10 and N_RBRAC 0x30, and the end of the function's own block writes nothing.
bool stab_end_block(void* p, orx_vma addr) {
  stab_write_handle* info = H(p);
  if (addr > info->highest_address) info->highest_address = addr;
  // A block without inner blocks still has its start pending here, and that must precede its
  // N_RBRAC.
  if (!write_pending_lbrac(info)) return false;
  if (info->nesting <= 0) return false;
  --info->nesting;
  if (info->nesting == 0) return true;
  return stab_write_symbol(info, N_RBRAC, 0, addr - info->function_address, nullptr);
}

bool stab_end_function(void*) { return true; }

bool stab_lineno(void* p, const char* filename, unsigned long lineno, orx_vma addr) {
  stab_write_handle* info = H(p);
  if (addr > info->highest_address) info->highest_address = addr;
  // Names are compared by their text, since equal names may come from different pointers.
  if (info->lineno_filename == nullptr || std::strcmp(filename, info->lineno_filename) != 0) {
    if (!stab_write_symbol(info, N_SOL, 0, addr, filename)) return false;
    info->lineno_filename = filename;
  }
  return stab_write_symbol(info, N_SLINE, static_cast<int>(lineno), addr - info->function_address,
                           nullptr);
}

// The entries are matched to the members of debug_write_ops by position, so their order must
// follow that struct.
constexpr debug_write_ops stab_fns = {
    stab_start_source,  // start of a compilation unit
    stab_start_source,
    stab_empty_type,
    stab_void_type,
    stab_int_type,
    stab_float_type,
    stab_complex_type,
    stab_bool_type,
    stab_enum_type,
    stab_pointer_type,
    stab_function_type,
    stab_reference_type,
    stab_range_type,
    stab_array_type,
    stab_set_type,
    stab_offset_type,
    stab_method_type,
    stab_const_type,
    stab_volatile_type,
    stab_start_struct_type,
    stab_struct_field,
    stab_end_struct_type,
    stab_start_class_type,
    stab_class_static_member,
    stab_class_baseclass,
    stab_class_start_method,
    stab_class_method_variant,
    stab_class_static_method_variant,
    stab_class_end_method,
    stab_end_class_type,
    stab_typedef_type,
    stab_tag_type,
    stab_typdef,
    stab_tag,
    stab_int_constant,
    stab_float_constant,
    stab_typed_constant,
    stab_variable,
    stab_start_function,
    stab_function_parameter,
    stab_start_block,
    stab_end_block,
    stab_end_function,
    stab_lineno,
};

}  // namespace

// Sets up the state, lets debug_write walk the model through stab_fns, then hands out both
// sections in newly allocated buffers that the caller owns. The output parameters are set only
// after every step has succeeded.
bool write_stabs_in_sections_debugging_info(orx_file* output, debug_handle* model,
                                            uint8_t** entries, orx_size_type* entries_size,
                                            uint8_t** strings, orx_size_type* strings_size) {
  stab_write_handle info{};
  info.output = output;
  info.entries.resize(500);
  // Byte 0 of the string table is the empty string, so real strings start at 1.
  info.strings_size = 1;
  if (!orx_hash_table_init(&info.string_hash, string_newfunc)) {
    std::fprintf(stderr, "orx_hash_table_init_failed: %s\n", orx_errmsg(orx_get_error()));
    return false;
  }
  if (!orx_hash_table_init(&info.typedef_table, typedef_newfunc)) {
    std::fprintf(stderr, "orx_hash_table_init_failed: %s\n", orx_errmsg(orx_get_error()));
    // The guard below does not exist yet, so the first table is freed by hand.
    orx_hash_table_free(&info.string_hash);
    return false;
  }
  // Frees both tables on each return from here on. The string list lives in the hash entries, so
  // it may be used only while this guard is alive.
  struct tables_guard {
    stab_write_handle& h;
    ~tables_guard() {
      orx_hash_table_free(&h.string_hash);
      orx_hash_table_free(&h.typedef_table);
    }
  } guard{info};
  info.next_type_number = 1;
  info.so_waiting = info.fun_offset = info.pending_lbrac = -1;

  // The first entry is a header, written empty for now; its value field gets the size of the
  // string table at the end.
  if (!stab_write_symbol(&info, 0, 0, 0, nullptr)) return false;
  info.so_waiting = static_cast<long>(info.entries_size);
  if (!stab_write_symbol(&info, N_SO, 0, 0, output->filename)) return false;
  if (!debug_write(model, &stab_fns, &info)) return false;
  // A start still pending means the model left a nested block open.
  if (info.pending_lbrac != -1) return false;
  // A second N_SO without a name closes the unit at the highest address seen.
  if (!stab_write_symbol(&info, N_SO, 0, info.highest_address, nullptr)) return false;
  // Done after the last symbol, when no further string can enlarge the table. Offset 8 is the
  // value field of the header entry.
  output->file_target->putx32(static_cast<uint32_t>(info.strings_size), info.entries.data() + 8);

  *entries = static_cast<uint8_t*>(support::xmalloc(info.entries_size));
  std::memcpy(*entries, info.entries.data(), info.entries_size);
  *entries_size = static_cast<orx_size_type>(info.entries_size);
  auto* out = static_cast<uint8_t*>(support::xmalloc(static_cast<size_t>(info.strings_size)));
  out[0] = 0;
  // Each string is copied with its terminating zero to the offset that the entries already refer
  // to; together they fill the buffer after byte 0.
  for (stab_string_entry* s = info.strings; s != nullptr; s = s->next)
    std::memcpy(out + s->offset, s->root.string, std::strlen(s->root.string) + 1);
  *strings = out;
  *strings_size = static_cast<orx_size_type>(info.strings_size);
  return true;
}
