// Tektronix extended hex: the "tekhex" target.
//
// A record is one line: '%', two digits of length (the characters after the
// '%', so the data length + 5), a type character, a two-digit checksum and
// the data. Numbers are a digit count followed by that many hexadecimal
// digits, names a length followed by their characters ('0' stands for 16 in
// both). Data records ('6') carry an address and bytes; symbol records ('3')
// name a section and give its address range and the symbols in it, with
// absolute values.
//
// The bytes of a file live in 8192-byte chunks, each with a flag per byte that
// says whether it was set, so sections can be read and written in any order.
// A chunk is made when the first byte for it arrives and is found through a
// two-level table by address, so the cost follows the bytes stored, never the
// sizes the sections claim. A zero byte stored by a writer does not count as
// set, so runs of zeros cost no data records (nor a chunk). The checksum is
// never verified on reading.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orx/formats/hexrec.h"
#include "orx/formats/simple-vec.h"

namespace {

static_assert(sizeof(orx_vma) == 4, "the chunk table covers a 32-bit address space");
constexpr unsigned int kChunkBits = 13;
constexpr orx_vma kChunkSize = orx_vma{1} << kChunkBits;
constexpr orx_vma kChunkMask = kChunkSize - 1;
constexpr uint64_t kChunkCount = uint64_t{1} << (32 - kChunkBits);  // in the address space
// The table: a root of kLeafCount leaves, each of kLeafSize chunk pointers,
// made when a chunk in its range is.
constexpr unsigned int kLeafBits = 10;
constexpr uint64_t kLeafSize = uint64_t{1} << kLeafBits;
constexpr uint64_t kLeafCount = kChunkCount >> kLeafBits;
constexpr unsigned int kGroup = 32;  // bytes of one data record on writing

struct tekhex_chunk {
  tekhex_chunk* older;  // the chunk made before this one
  orx_vma vma;          // a multiple of kChunkSize
  bool placed;          // already in the order of writing
  uint8_t data[kChunkSize];
  uint8_t chunk_init[kChunkSize];
};

struct tekhex_symbol_type {
  orx_symbol symbol;
  tekhex_symbol_type* prev;
};

struct tekhex_state {
  tekhex_symbol_type* symbols;  // newest first
  tekhex_chunk* newest;
  tekhex_chunk** leaves[kLeafCount];  // by chunk number >> kLeafBits
  // The first contents were set before output started: the chunks of the
  // loadable sections are written in the order of the sections (write_order).
  bool laid_out;
};

tekhex_state* tekhex_part(orx_file* file) { return static_cast<tekhex_state*>(file->format_data); }

// Checksum weight of each character.
uint8_t sum_block[256];

void tekhex_init() {
  static bool inited = false;
  if (inited) return;
  inited = true;
  hexrec_init();
  uint8_t val = 0;
  for (int c = '0'; c <= '9'; ++c) sum_block[c] = val++;
  for (int c = 'A'; c <= 'Z'; ++c) sum_block[c] = val++;
  sum_block['$'] = val++;
  sum_block['%'] = val++;
  sum_block['.'] = val++;
  sum_block['_'] = val++;
  for (int c = 'a'; c <= 'z'; ++c) sum_block[c] = val++;
}

bool tekhex_mkobject(orx_file* file) {
  tekhex_init();
  auto* t = static_cast<tekhex_state*>(orx_zalloc(file, sizeof(tekhex_state)));
  if (!t) return false;
  file->format_data = t;
  return true;
}

tekhex_chunk* chunk_at(const tekhex_state* t, uint64_t number) {
  tekhex_chunk* const* leaf = t->leaves[number >> kLeafBits];
  return leaf ? leaf[number & (kLeafSize - 1)] : nullptr;
}

tekhex_chunk* lookup_chunk(orx_file* file, orx_vma vma) {
  return chunk_at(tekhex_part(file), vma >> kChunkBits);
}

// The chunk holding vma, made when there is none.
tekhex_chunk* find_chunk(orx_file* file, orx_vma vma) {
  tekhex_state* t = tekhex_part(file);
  tekhex_chunk**& leaf = t->leaves[vma >> (kChunkBits + kLeafBits)];
  if (!leaf) {
    leaf = static_cast<tekhex_chunk**>(orx_zalloc(file, kLeafSize * sizeof(tekhex_chunk*)));
    if (!leaf) return nullptr;
  }
  tekhex_chunk*& slot = leaf[(vma >> kChunkBits) & (kLeafSize - 1)];
  if (slot) return slot;
  auto* d = static_cast<tekhex_chunk*>(orx_zalloc(file, sizeof(tekhex_chunk)));
  if (!d) return nullptr;
  d->vma = vma & ~kChunkMask;
  d->older = t->newest;
  t->newest = d;
  slot = d;
  return d;
}

// The unread rest of one record's data.
struct tekhex_cursor {
  const uint8_t* p;
  const uint8_t* end;
  size_t left() const { return static_cast<size_t>(end - p); }
};

// A length digit: 1 to 15, '0' for 16.
bool get_length(tekhex_cursor* src, unsigned int* len) {
  if (src->left() < 1 || !hexrec_is_hex(*src->p)) return false;
  unsigned int n = static_cast<unsigned>(hexrec_digit(*src->p++));
  *len = n == 0 ? 16 : n;
  return true;
}

// A number. Sixteen digits do not fit an address; the low 32 bits are kept.
bool getvalue(tekhex_cursor* src, orx_vma* value) {
  unsigned int len;
  if (!get_length(src, &len) || src->left() < len) return false;
  orx_vma v = 0;
  for (unsigned int i = 0; i < len; ++i, ++src->p) {
    if (!hexrec_is_hex(*src->p)) return false;
    v = (v << 4) | static_cast<orx_vma>(hexrec_digit(*src->p));
  }
  *value = v;
  return true;
}

bool getsym(tekhex_cursor* src, std::string* name) {
  unsigned int len;
  if (!get_length(src, &len) || src->left() < len) return false;
  name->assign(reinterpret_cast<const char*>(src->p), len);
  src->p += len;
  return true;
}

orx_symbol* tekhex_make_empty_symbol(orx_file* file) {
  auto* sym = static_cast<tekhex_symbol_type*>(orx_zalloc(file, sizeof(tekhex_symbol_type)));
  if (!sym) return nullptr;
  sym->symbol.owner = file;
  return &sym->symbol;
}

bool bad_record() {
  orx_set_error(orx_error_bad_value);
  return false;
}

bool first_phase_data(orx_file* file, tekhex_cursor src) {
  orx_vma addr;
  if (!getvalue(&src, &addr)) return bad_record();
  tekhex_chunk* d = nullptr;
  while (src.left() > 0) {
    if (src.left() < 2 || !hexrec_is_hex(src.p[0]) || !hexrec_is_hex(src.p[1])) return bad_record();
    if (!d || (addr & ~kChunkMask) != d->vma) d = find_chunk(file, addr);
    if (!d) return false;
    d->data[addr & kChunkMask] = static_cast<uint8_t>(hexrec_byte(src.p));
    d->chunk_init[addr & kChunkMask] = 1;
    src.p += 2;
    ++addr;
  }
  return true;
}

bool first_phase_symbols(orx_file* file, tekhex_cursor src) {
  std::string name;
  if (!getsym(&src, &name)) return bad_record();
  orx_section* section = orx_get_section_by_name(file, name.c_str());
  if (!section) section = orx_make_section(file, name.c_str());
  if (!section) return false;
  while (src.left() > 0) {
    uint8_t type = *src.p++;
    switch (type) {
      case '1': {
        orx_vma start, end;
        if (!getvalue(&src, &start) || !getvalue(&src, &end) || end < start) return bad_record();
        // The standard sections are shared by every handle; a file may not move them.
        if (section->owner != file) return bad_record();
        section->flags = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;
        section->vma = start;
        section->raw_size = end - start;
        break;
      }
      case '0':
      case '2':
      case '3':
      case '4':
      case '6':
      case '7':
      case '8': {
        orx_vma value;
        if (!getsym(&src, &name) || !getvalue(&src, &value)) return bad_record();
        orx_symbol* sym = tekhex_make_empty_symbol(file);
        char* copy = _orx_pool_strdup(file, name.c_str());
        if (!sym || !copy) return false;
        auto* tsym = reinterpret_cast<tekhex_symbol_type*>(sym);
        sym->name = copy;
        sym->flags = type < '5' ? SYM_GLOBAL : SYM_LOCAL;
        sym->section = section;
        sym->value = value - section->vma;
        tsym->prev = tekhex_part(file)->symbols;
        tekhex_part(file)->symbols = tsym;
        ++file->symbol_count;
        file->file_flags |= HAS_SYMS;
        break;
      }
      default: return bad_record();
    }
  }
  return true;
}

bool first_phase(orx_file* file, int type, tekhex_cursor src) {
  switch (type) {
    case '6': return first_phase_data(file, src);
    case '3': return first_phase_symbols(file, src);
    default: return true;
  }
}

bool pass_over(orx_file* file) {
  if (orx_seek(file, 0, 0) != 0) return false;
  std::string buf;
  for (;;) {
    uint8_t c;
    do {
      if (orx_read(&c, 1, 1, file) != 1) return orx_get_error() != orx_error_system_call;
    } while (c != '%');
    uint8_t hdr[5];  // length, type, checksum
    if (!hexrec_read(file, hdr, 5)) return false;
    if (!hexrec_is_hex(hdr[0]) || !hexrec_is_hex(hdr[1])) return true;
    unsigned int len = hexrec_byte(hdr);
    if (len < 5) return bad_record();
    buf.resize(len - 5);
    if (!hexrec_read(file, buf.data(), buf.size())) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(buf.data());
    if (!first_phase(file, hdr[2], tekhex_cursor{data, data + buf.size()})) return false;
  }
}

const orx_target* tekhex_object_p(orx_file* file) {
  tekhex_init();
  uint8_t b[4];
  if (orx_seek(file, 0, 0) != 0 || orx_read(b, 1, 4, file) != 4) {
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  if (b[0] != '%' || !hexrec_is_hex(b[1]) || !hexrec_is_hex(b[2]) || !hexrec_is_hex(b[3])) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  if (!tekhex_mkobject(file) || !pass_over(file)) return nullptr;
  return file->file_target;
}

// Bytes move between the caller and the chunks at the section's vma + offset.
// Reading a byte nobody set yields 0 without making a chunk for it; so does
// storing zeros where there is no chunk.
bool move_section_contents(orx_file* file, orx_section* section, uint8_t* get, const uint8_t* set,
                           orx_file_ptr offset, orx_size_type count) {
  orx_vma addr = section->vma + static_cast<orx_vma>(offset);
  orx_size_type done = 0;
  while (done < count) {
    orx_vma in = addr & kChunkMask;
    orx_size_type run = count - done < kChunkSize - in ? count - done : kChunkSize - in;
    if (get) {
      tekhex_chunk* d = lookup_chunk(file, addr);
      for (orx_size_type i = 0; i < run; ++i)
        get[done + i] = d && d->chunk_init[in + i] ? d->data[in + i] : 0;
    } else {
      tekhex_chunk* d = lookup_chunk(file, addr);
      if (!d && std::all_of(set + done, set + done + run, [](uint8_t b) { return b == 0; })) {
        done += run;
        addr += static_cast<orx_vma>(run);
        continue;
      }
      if (!d) d = find_chunk(file, addr);
      if (!d) return false;
      for (orx_size_type i = 0; i < run; ++i) {
        uint8_t byte = set[done + i];
        d->data[in + i] = byte;
        if (byte != 0) d->chunk_init[in + i] = 1;
      }
    }
    done += run;
    addr += static_cast<orx_vma>(run);
  }
  return true;
}

bool loadable(const orx_section* section) {
  if (section->flags & (SEC_LOAD | SEC_ALLOC)) return true;
  orx_set_error(orx_error_invalid_operation);
  return false;
}

bool tekhex_get_section_contents(orx_file* file, orx_section* section, void* location,
                                 orx_file_ptr offset, orx_size_type count) {
  if (!loadable(section)) return false;
  return move_section_contents(file, section, static_cast<uint8_t*>(location), nullptr, offset,
                               count);
}

bool tekhex_set_section_contents(orx_file* file, orx_section* section, const void* location,
                                 orx_file_ptr offset, orx_size_type count) {
  // The order the data records come out in is fixed now, whatever order the
  // contents are set in; no chunk is made before its data arrives.
  if (!file->output_started) tekhex_part(file)->laid_out = true;
  if (!loadable(section)) return false;
  return move_section_contents(file, section, nullptr, static_cast<const uint8_t*>(location),
                               offset, count);
}

void writevalue(std::string* dst, orx_vma value) {
  unsigned int len = 1;
  while (len < 8 && (value >> (4 * len)) != 0) ++len;
  dst->push_back(hexrec_upper_digits[len]);
  for (unsigned int i = len; i-- > 0;)
    dst->push_back(hexrec_upper_digits[(value >> (4 * i)) & 0xf]);
}

void writesym(std::string* dst, const char* name) {
  size_t len = name ? std::strlen(name) : 0;
  if (len == 0) {
    dst->append("1$");
    return;
  }
  if (len > 16) len = 16;
  dst->push_back(hexrec_upper_digits[len & 0xf]);
  dst->append(name, len);
}

// One record around `data`, which is at most 250 characters long.
bool out(orx_file* file, char type, const std::string& data) {
  unsigned int len = static_cast<unsigned>(data.size()) + 5;
  char front[6];
  front[0] = '%';
  front[1] = hexrec_upper_digits[(len >> 4) & 0xf];
  front[2] = hexrec_upper_digits[len & 0xf];
  front[3] = type;
  unsigned int sum = sum_block[static_cast<uint8_t>(front[1])] +
                     sum_block[static_cast<uint8_t>(front[2])] +
                     sum_block[static_cast<uint8_t>(type)];
  for (char c : data) sum += sum_block[static_cast<uint8_t>(c)];
  front[4] = hexrec_upper_digits[(sum >> 4) & 0xf];
  front[5] = hexrec_upper_digits[sum & 0xf];
  return orx_write(front, 1, 6, file) == 6 &&
         orx_write(data.data(), 1, data.size(), file) == data.size() &&
         orx_write("\n", 1, 1, file) == 1;
}

// Field type of an output symbol by its class, -1 to leave it out. The
// format knows absolute, code and data symbols, each global or local: every
// other kind of data (read-only, small, bss) is data, a weak definition goes
// by its section. Symbols of unknown sections, indirect and debugging
// symbols have no field type and are left out.
int symbol_type_char(int symclass, const orx_symbol* sym) {
  switch (symclass) {
    case 'A': return '2';
    case 'T': return '3';
    case 'a': return '6';
    case 't': return '7';
    case 'W': return (sym->section->flags & SEC_CODE) != 0 ? '3' : '4';
    case '?':
    case 'I':
    case 'N': return -1;
    default: return std::isupper(symclass) ? '4' : '8';
  }
}

// Appends the chunks numbered first to end (at most kChunkCount) that are not
// placed yet, in address order. Only the leaves that were made are looked in.
void place_chunks(const tekhex_state* t, uint64_t first, uint64_t end,
                  std::vector<tekhex_chunk*>* order) {
  for (uint64_t number = first; number < end;) {
    uint64_t leaf_end = std::min(end, ((number >> kLeafBits) + 1) << kLeafBits);
    if (!t->leaves[number >> kLeafBits]) {
      number = leaf_end;
      continue;
    }
    for (; number < leaf_end; ++number) {
      tekhex_chunk* d = chunk_at(t, number);
      if (d && !d->placed) {
        d->placed = true;
        order->push_back(d);
      }
    }
  }
}

// The chunks in the order their records are written: newest first, where
// every chunk of a loadable section counts as made when the first contents
// were set, section by section in address order (one that runs past the top
// goes on at 0), and a chunk shared by two sections goes with the first.
std::vector<tekhex_chunk*> write_order(orx_file* file) {
  tekhex_state* t = tekhex_part(file);
  std::vector<tekhex_chunk*> newest_first;
  for (tekhex_chunk* d = t->newest; d; d = d->older) newest_first.push_back(d);
  if (!t->laid_out) return newest_first;
  std::vector<tekhex_chunk*> order;  // oldest first
  for (orx_section* s = file->sections; s; s = s->next) {
    if (!(s->flags & SEC_LOAD) || s->raw_size == 0) continue;
    uint64_t first = s->vma >> kChunkBits;
    uint64_t count = ((s->vma & kChunkMask) + uint64_t{s->raw_size} + kChunkMask) >> kChunkBits;
    count = std::min(count, kChunkCount);
    place_chunks(t, first, std::min(first + count, kChunkCount), &order);
    if (first + count > kChunkCount) place_chunks(t, 0, first + count - kChunkCount, &order);
  }
  for (auto d = newest_first.rbegin(); d != newest_first.rend(); ++d)
    if (!(*d)->placed) order.push_back(*d);
  std::reverse(order.begin(), order.end());
  return order;
}

bool tekhex_write_object_contents(orx_file* file) {
  tekhex_init();
  std::string rec;
  for (tekhex_chunk* d : write_order(file)) {
    for (orx_vma addr = 0; addr < kChunkSize; addr += kGroup) {
      bool any = false;
      for (unsigned int i = 0; i < kGroup && !any; ++i) any = d->chunk_init[addr + i] != 0;
      if (!any) continue;
      rec.clear();
      writevalue(&rec, d->vma + addr);
      for (unsigned int i = 0; i < kGroup; ++i) {
        rec.push_back(hexrec_upper_digits[d->data[addr + i] >> 4]);
        rec.push_back(hexrec_upper_digits[d->data[addr + i] & 0xf]);
      }
      if (!out(file, '6', rec)) return false;
    }
  }

  for (orx_section* s = file->sections; s; s = s->next) {
    rec.clear();
    writesym(&rec, s->name);
    rec.push_back('1');
    writevalue(&rec, s->vma);
    writevalue(&rec, s->vma + s->raw_size);
    if (!out(file, '3', rec)) return false;
  }

  for (orx_symbol** p = file->out_symbols; p && *p; ++p) {
    orx_symbol* sym = *p;
    int symclass = orx_decode_symclass(sym);
    if (symclass == 'C' || symclass == 'U') {
      orx_set_error(orx_error_wrong_format);
      return false;
    }
    int type = symbol_type_char(symclass, sym);
    if (type < 0) continue;
    rec.clear();
    writesym(&rec, sym->section->name);
    rec.push_back(static_cast<char>(type));
    writesym(&rec, sym->name);
    writevalue(&rec, sym->value + sym->section->vma);
    if (!out(file, '3', rec)) return false;
  }

  // The termination record, with start address 0.
  return orx_write("%0781010\n", 1, 9, file) == 9;
}

long tekhex_get_symtab_upper_bound(orx_file* file) {
  return static_cast<long>((file->symbol_count + 1) * sizeof(orx_symbol*));
}

long tekhex_get_symtab(orx_file* file, orx_symbol** table) {
  tekhex_state* t = tekhex_part(file);
  tekhex_symbol_type* newest = t ? t->symbols : nullptr;
  unsigned int total = 0;
  for (tekhex_symbol_type* s = newest; s; s = s->prev) ++total;
  // Never more than the upper bound made room for.
  unsigned int count = total < file->symbol_count ? total : file->symbol_count;
  for (unsigned int skip = total - count; skip > 0; --skip) newest = newest->prev;
  // The list is newest first; the table is in the order of the file.
  unsigned int i = count;
  for (tekhex_symbol_type* s = newest; i > 0; s = s->prev) table[--i] = &s->symbol;
  table[count] = nullptr;
  return count;
}

void tekhex_print_symbol(orx_file*, FILE* file, orx_symbol* symbol, int how) {
  if (how == 0) {
    std::fprintf(file, "%s", symbol->name);
  } else if (how == 2) {
    orx_print_symbol_vandf(file, symbol);
    std::fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
  }
}

int tekhex_sizeof_headers(orx_file*, bool) { return 0; }

constexpr orx_target make_tekhex_vec() {
  orx_target t = orx_simple_target("tekhex", orx_flavour_tekhex, 0x1bf, 0x2e7);
  t.check_format[orx_object] = tekhex_object_p;
  t.set_format[orx_object] = tekhex_mkobject;
  t.write_format_contents[orx_object] = tekhex_write_object_contents;
  t.get_section_contents = tekhex_get_section_contents;
  t.get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  t.get_symtab = tekhex_get_symtab;
  t.make_empty_symbol = tekhex_make_empty_symbol;
  t.print_target_symbol = tekhex_print_symbol;
  t.get_symbol_info = orx_symbol_info;
  t.set_arch_mach = orx_default_set_arch_mach;
  t.set_section_contents = tekhex_set_section_contents;
  t.sizeof_headers = tekhex_sizeof_headers;
  t.get_reloc_upper_bound = _orx_n1;
  t.canonicalize_reloc = _orx_n1;
  return t;
}

}  // namespace

constinit const orx_target tekhex_vec = make_tekhex_vec();
