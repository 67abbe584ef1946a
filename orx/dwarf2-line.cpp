// Source-line lookup from DWARF 2.
//
// ".debug_info" is a sequence of compilation units; each begins with a header
// (length, version 2, offset of its abbreviation table in ".debug_abbrev",
// address size 4) and then its entries, each an abbreviation number followed
// by the attribute values that abbreviation lists. The unit's first entry
// gives its name, address range, compilation directory and the offset of its
// line program in ".debug_line". Units are parsed lazily, only as far as
// needed to cover the address asked for; a unit's line program and functions
// are decoded on its first use.
//
// Everything read here is outside input: reads go through a cursor bounded by
// the end of the unit or section, and file and directory numbers are checked.
// Problems are reported through the message handler with the error "Bad
// value"; the unit concerned is skipped or marked in error.
#include <cstring>
#include <string>

#include "orx/elfcode/elf.h"
#include "orx/line.h"
#include "orx/orx.h"

namespace {

constexpr unsigned ABBREV_HASH_SIZE = 121;
constexpr unsigned ATTR_ALLOC_CHUNK = 4;
constexpr unsigned FILE_ALLOC_CHUNK = 5;
constexpr unsigned DIR_ALLOC_CHUNK = 5;

// Tags, attributes and forms used here.
constexpr unsigned DW_TAG_subprogram = 0x2e;
constexpr unsigned DW_AT_name = 0x03;
constexpr unsigned DW_AT_stmt_list = 0x10;
constexpr unsigned DW_AT_low_pc = 0x11;
constexpr unsigned DW_AT_high_pc = 0x12;
constexpr unsigned DW_AT_comp_dir = 0x1b;
constexpr unsigned DW_AT_MIPS_linkage_name = 0x2007;

constexpr unsigned DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04,
                   DW_FORM_data2 = 0x05, DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07,
                   DW_FORM_string = 0x08, DW_FORM_block = 0x09, DW_FORM_block1 = 0x0a,
                   DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_sdata = 0x0d,
                   DW_FORM_strp = 0x0e, DW_FORM_udata = 0x0f, DW_FORM_ref_addr = 0x10,
                   DW_FORM_ref1 = 0x11, DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13,
                   DW_FORM_ref_udata = 0x15;

// A read position that never passes its end: a read that would, marks the
// cursor bad and gives 0 (or null).
struct cursor {
  const orx_target* t;
  const uint8_t* p;
  const uint8_t* end;
  bool bad = false;

  bool has(size_t n) {
    if (!bad && static_cast<size_t>(end - p) >= n) return true;
    bad = true;
    return false;
  }
  uint32_t u8() { return has(1) ? *p++ : 0; }
  uint32_t u16() {
    if (!has(2)) return 0;
    uint32_t v = t->getx16(p);
    p += 2;
    return v;
  }
  uint32_t u32() {
    if (!has(4)) return 0;
    uint32_t v = t->getx32(p);
    p += 4;
    return v;
  }
  void skip(uint64_t n) {
    if (has(n)) p += n;
  }
  // LEB128 values wider than 32 bits keep their low 32 bits.
  uint32_t uleb() {
    uint32_t result = 0;
    unsigned shift = 0;
    for (;;) {
      if (!has(1)) return 0;
      uint8_t byte = *p++;
      if (shift < 32) result |= static_cast<uint32_t>(byte & 0x7f) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) return result;
    }
  }
  int32_t sleb() {
    uint32_t result = 0;
    unsigned shift = 0;
    uint8_t byte;
    do {
      if (!has(1)) return 0;
      byte = *p++;
      if (shift < 32) result |= static_cast<uint32_t>(byte & 0x7f) << shift;
      shift += 7;
    } while (byte & 0x80);
    if (shift < 32 && (byte & 0x40)) result |= ~0u << shift;
    return static_cast<int32_t>(result);
  }
  // A NUL-terminated string that ends before the cursor's end, else null.
  const char* str() {
    if (bad) return nullptr;
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (nul == nullptr) {
      bad = true;
      return nullptr;
    }
    auto* s = reinterpret_cast<const char*>(p);
    p = static_cast<const uint8_t*>(nul) + 1;
    return s;
  }
};

struct attr_abbrev {
  unsigned name;
  unsigned form;
};

struct abbrev_info {
  unsigned number;
  unsigned tag;
  bool has_children;
  unsigned num_attrs;
  attr_abbrev* attrs;
  abbrev_info* next;
};

struct attribute {
  unsigned name;
  unsigned form;
  const char* str;  // string forms; null otherwise or when empty
  uint32_t val;     // value forms
};

struct line_info {
  line_info* prev_line;
  orx_vma address;
  const char* filename;
  unsigned line;
  unsigned column;
};

struct fileinfo {
  const char* name;
  unsigned dir;
  unsigned time;
  unsigned size;
};

struct line_info_table {
  orx_file* file;
  unsigned num_files;
  unsigned num_dirs;
  const char* comp_dir;
  const char** dirs;
  fileinfo* files;
  line_info* last_line;
};

struct funcinfo {
  funcinfo* prev_func;
  const char* name;
  orx_vma low;
  orx_vma high;
};

struct comp_unit {
  comp_unit* next_unit;
  orx_file* file;
  orx_vma low;
  orx_vma high;
  const char* name;
  abbrev_info** abbrevs;
  bool error;
  const char* comp_dir;
  bool stmtlist;
  uint32_t line_offset;
  const uint8_t* first_child_die_ptr;
  const uint8_t* end_ptr;
  line_info_table* line_table;
  funcinfo* function_table;
};

struct dwarf2_debug {
  comp_unit* all_comp_units;
  const uint8_t* info_ptr;
  const uint8_t* info_ptr_end;
  bool no_info;
  orx_symbol** symbols;  // what the relocations of the sections refer to
  uint8_t* abbrev_buffer;
  size_t abbrev_size;
  uint8_t* line_buffer;
  size_t line_size;
  // ".debug_str", with one NUL byte past its end; read on first need.
  const char* str_buffer;
  size_t str_size;
  bool no_str;
};

// Reads a whole section into the pool, with extra NUL bytes after it, and
// applies its relocations: in a relocatable file the addresses and the
// offsets into other debugging sections are relocations with zero in the
// field. Null on failure (error set).
uint8_t* read_whole_section(orx_file* file, orx_section* sec, orx_symbol** symbols,
                            size_t extra = 0) {
  if (!orx_section_size_fits(file, sec)) return nullptr;
  auto* buf = static_cast<uint8_t*>(orx_alloc(file, sec->raw_size + extra + 1));
  if (buf == nullptr || !orx_get_section_contents(file, sec, buf, 0, sec->raw_size)) return nullptr;
  std::memset(buf + sec->raw_size, 0, extra + 1);
  std::string message = std::string("Dwarf Error: Unsupported relocation in ") + sec->name + ".";
  if (!_orx_relocate_section_copy(file, sec, buf, sec->raw_size, symbols, message.c_str()))
    return nullptr;
  return buf;
}

void bad_value(const char* message) {
  _orx_error_handler("%s", message);
  orx_set_error(orx_error_bad_value);
}

// The same with a message made from a format and its arguments.
template <typename... Args>
void bad_value(const char* format, Args... args) {
  _orx_error_handler(format, args...);
  orx_set_error(orx_error_bad_value);
}

// A new array of count + chunk elements holding the old ones (pool arrays
// cannot grow in place).
template <class T>
T* grow(orx_file* file, T* old, unsigned count, unsigned chunk) {
  if (count % chunk != 0) return old;
  auto* fresh = static_cast<T*>(orx_alloc(file, (static_cast<size_t>(count) + chunk) * sizeof(T)));
  if (fresh != nullptr && count != 0) std::memcpy(fresh, old, count * sizeof(T));
  return fresh;
}

abbrev_info* lookup_abbrev(unsigned number, abbrev_info** abbrevs) {
  for (abbrev_info* a = abbrevs[number % ABBREV_HASH_SIZE]; a != nullptr; a = a->next)
    if (a->number == number) return a;
  return nullptr;
}

abbrev_info** read_abbrevs(orx_file* file, uint32_t offset, dwarf2_debug* stash) {
  if (stash->abbrev_buffer == nullptr) {
    orx_section* sec = orx_get_section_by_name(file, ".debug_abbrev");
    if (sec == nullptr) {
      bad_value("Dwarf Error: Can't find .debug_abbrev section.");
      return nullptr;
    }
    stash->abbrev_buffer = read_whole_section(file, sec, stash->symbols);
    if (stash->abbrev_buffer == nullptr) return nullptr;
    stash->abbrev_size = sec->raw_size;
  }
  if (offset > stash->abbrev_size) {
    bad_value("Dwarf Error: Abbrev offset (%u) bigger than abbrev size (%u).", offset,
              static_cast<unsigned>(stash->abbrev_size));
    return nullptr;
  }
  auto** abbrevs =
      static_cast<abbrev_info**>(orx_zalloc(file, ABBREV_HASH_SIZE * sizeof(abbrev_info*)));
  if (abbrevs == nullptr) return nullptr;

  cursor c{file->file_target, stash->abbrev_buffer + offset,
           stash->abbrev_buffer + stash->abbrev_size};
  unsigned number = c.uleb();
  while (number != 0 && !c.bad) {
    auto* cur = static_cast<abbrev_info*>(orx_zalloc(file, sizeof(abbrev_info)));
    if (cur == nullptr) return nullptr;
    cur->number = number;
    cur->tag = c.uleb();
    cur->has_children = c.u8() != 0;
    unsigned name = c.uleb();
    unsigned form = c.uleb();
    while (name != 0 && !c.bad) {
      cur->attrs = grow(file, cur->attrs, cur->num_attrs, ATTR_ALLOC_CHUNK);
      if (cur->attrs == nullptr) return nullptr;
      cur->attrs[cur->num_attrs++] = {name, form};
      name = c.uleb();
      form = c.uleb();
    }
    abbrev_info*& bucket = abbrevs[number % ABBREV_HASH_SIZE];
    cur->next = bucket;
    bucket = cur;
    // The table ends at a number already seen, which is the next table's.
    if (c.p >= c.end) break;
    number = c.uleb();
    if (lookup_abbrev(number, abbrevs) != nullptr) break;
  }
  return abbrevs;
}

// The string at offset in ".debug_str"; null when there is none or the offset
// lies outside it.
const char* debug_str_at(orx_file* file, dwarf2_debug* stash, uint32_t offset) {
  if (stash->str_buffer == nullptr && !stash->no_str) {
    orx_section* sec = orx_get_section_by_name(file, ".debug_str");
    uint8_t* buf = sec != nullptr ? read_whole_section(file, sec, stash->symbols) : nullptr;
    if (buf == nullptr) {
      bad_value("Dwarf Error: Can't find .debug_str section.");
      stash->no_str = true;
      return nullptr;
    }
    stash->str_buffer = reinterpret_cast<const char*>(buf);
    stash->str_size = sec->raw_size;
  }
  if (stash->no_str || offset >= stash->str_size) return nullptr;
  return stash->str_buffer + offset;
}

// Reads one attribute value; an unknown form is reported and read as nothing.
void read_attribute(attribute* attr, const attr_abbrev* spec, orx_file* file, dwarf2_debug* stash,
                    cursor& c) {
  attr->name = spec->name;
  attr->form = spec->form;
  attr->str = nullptr;
  attr->val = 0;
  switch (spec->form) {
    case DW_FORM_addr:
    case DW_FORM_data4:
    case DW_FORM_ref_addr:
    case DW_FORM_ref4: attr->val = c.u32(); break;
    case DW_FORM_data2:
    case DW_FORM_ref2: attr->val = c.u16(); break;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1: attr->val = c.u8(); break;
    case DW_FORM_data8: {
      // This build has no 64-bit values: the low 32 bits are kept, in the
      // file's byte order, rather than asking the unsupported 64-bit reader
      // (which would report an internal failure for valid input).
      uint32_t first = c.u32(), second = c.u32();
      attr->val = file->file_target->data_byte_order == orx_endian_little ? first : second;
      break;
    }
    case DW_FORM_string: {
      const char* s = c.str();
      attr->str = s != nullptr && *s != '\0' ? s : nullptr;
      break;
    }
    case DW_FORM_strp: {
      uint32_t offset = c.u32();
      const char* s = c.bad ? nullptr : debug_str_at(file, stash, offset);
      attr->str = s != nullptr && *s != '\0' ? s : nullptr;
      break;
    }
    case DW_FORM_block2: c.skip(c.u16()); break;
    case DW_FORM_block4: c.skip(c.u32()); break;
    case DW_FORM_block: c.skip(c.uleb()); break;
    case DW_FORM_block1: c.skip(c.u8()); break;
    case DW_FORM_sdata: attr->val = static_cast<uint32_t>(c.sleb()); break;
    case DW_FORM_udata:
    case DW_FORM_ref_udata: attr->val = c.uleb(); break;
    default:
      bad_value("Dwarf Error: Invalid or unhandled FORM value: %d.", static_cast<int>(spec->form));
      break;
  }
}

// The unit whose header and length are at info_ptr; null when it is skipped.
comp_unit* parse_comp_unit(orx_file* file, dwarf2_debug* stash, const uint8_t* info_ptr,
                           uint32_t unit_length) {
  cursor c{file->file_target, info_ptr, info_ptr + unit_length};
  unsigned version = c.u16();
  uint32_t abbrev_offset = c.u32();
  unsigned addr_size = c.u8();
  if (c.bad) return nullptr;
  // The unit's name is not known yet; the file's stands in for it.
  if (version != 2) {
    bad_value(
        "Dwarf Error: found dwarf version '%hu' in compilation unit '%s', this reader only "
        "handles version 2 information.",
        static_cast<unsigned short>(version), file->filename);
    return nullptr;
  }
  if (addr_size != 4) {
    bad_value(
        "Dwarf Error: found address size '%u' in compilation unit '%s', this readers only "
        "handles address size '%u'.",
        addr_size, file->filename, 4u);
    return nullptr;
  }
  abbrev_info** abbrevs = read_abbrevs(file, abbrev_offset, stash);
  if (abbrevs == nullptr) return nullptr;

  unsigned abbrev_number = c.uleb();
  if (c.bad) return nullptr;
  if (abbrev_number == 0) {
    bad_value("Dwarf Error: Bad abbrev number: %d.", static_cast<int>(abbrev_number));
    return nullptr;
  }
  abbrev_info* abbrev = lookup_abbrev(abbrev_number, abbrevs);
  if (abbrev == nullptr) {
    bad_value("Dwarf Error: Could not find abbrev number %d.", static_cast<int>(abbrev_number));
    return nullptr;
  }

  auto* unit = static_cast<comp_unit*>(orx_zalloc(file, sizeof(comp_unit)));
  if (unit == nullptr) return nullptr;
  unit->file = file;
  unit->abbrevs = abbrevs;
  unit->end_ptr = c.end;
  for (unsigned i = 0; i < abbrev->num_attrs && !c.bad; ++i) {
    attribute attr;
    read_attribute(&attr, &abbrev->attrs[i], file, stash, c);
    switch (attr.name) {
      case DW_AT_name: unit->name = attr.str; break;
      case DW_AT_stmt_list:
        unit->stmtlist = true;
        unit->line_offset = attr.val;
        break;
      case DW_AT_low_pc: unit->low = attr.val; break;
      case DW_AT_high_pc: unit->high = attr.val; break;
      case DW_AT_comp_dir: {
        // "host.domain:/dir": the directory is what follows the ':'.
        const char* comp_dir = attr.str;
        if (comp_dir != nullptr) {
          const char* cp = std::strchr(comp_dir, ':');
          if (cp != nullptr && cp != comp_dir && cp[-1] == '.' && cp[1] == '/') comp_dir = cp + 1;
        }
        unit->comp_dir = comp_dir;
        break;
      }
      default: break;
    }
  }
  if (c.bad) return nullptr;
  unit->first_child_die_ptr = c.p;
  return unit;
}

// The full name of file entry number file (1-based); null when the number
// names no entry.
const char* concat_filename(line_info_table* table, unsigned file) {
  if (file == 0 || file > table->num_files) return nullptr;
  const fileinfo& f = table->files[file - 1];
  if (f.name[0] == '/') return f.name;
  const char* dirname = nullptr;
  if (f.dir == 0)
    dirname = table->comp_dir;
  else if (f.dir <= table->num_dirs)
    dirname = table->dirs[f.dir - 1];
  if (dirname == nullptr) return f.name;
  size_t dl = std::strlen(dirname), fl = std::strlen(f.name);
  auto* name = static_cast<char*>(orx_alloc(table->file, dl + 1 + fl + 1));
  if (name == nullptr) return f.name;
  std::memcpy(name, dirname, dl);
  name[dl] = '/';
  std::memcpy(name + dl + 1, f.name, fl + 1);
  return name;
}

bool add_line_info(line_info_table* table, orx_vma address, const char* filename, unsigned line,
                   unsigned column) {
  auto* info = static_cast<line_info*>(orx_alloc(table->file, sizeof(line_info)));
  if (info == nullptr) return false;
  *info = {table->last_line, address, filename, line, column};
  table->last_line = info;
  return true;
}

bool add_file(line_info_table* table, cursor& c) {
  const char* name = c.str();
  if (name == nullptr || *name == '\0') return false;
  fileinfo f{name, c.uleb(), c.uleb(), c.uleb()};
  table->files = grow(table->file, table->files, table->num_files, FILE_ALLOC_CHUNK);
  if (table->files == nullptr) return false;
  table->files[table->num_files++] = f;
  return true;
}

line_info_table* mangled() {
  bad_value("Dwarf Error: mangled line number section.");
  return nullptr;
}

line_info_table* decode_line_info(comp_unit* unit, dwarf2_debug* stash) {
  orx_file* file = unit->file;
  if (stash->line_buffer == nullptr) {
    orx_section* sec = orx_get_section_by_name(file, ".debug_line");
    if (sec == nullptr) {
      bad_value("Dwarf Error: Can't find .debug_line section.");
      return nullptr;
    }
    stash->line_buffer = read_whole_section(file, sec, stash->symbols);
    if (stash->line_buffer == nullptr) return nullptr;
    stash->line_size = sec->raw_size;
  }
  if (unit->line_offset > stash->line_size) return mangled();

  auto* table = static_cast<line_info_table*>(orx_zalloc(file, sizeof(line_info_table)));
  if (table == nullptr) return nullptr;
  table->file = file;
  table->comp_dir = unit->comp_dir;

  cursor c{file->file_target, stash->line_buffer + unit->line_offset,
           stash->line_buffer + stash->line_size};
  uint32_t total_length = c.u32();
  const uint8_t* line_end =
      c.bad || total_length > static_cast<size_t>(c.end - c.p) ? c.end : c.p + total_length;
  // The line table has a version of its own, which need not be the unit's:
  // versions 2 and 3 share one header, version 4 adds the maximum number of
  // operations per instruction after the minimum instruction length.
  const unsigned version = c.u16();
  if (!c.bad && (version < 2 || version > 4)) {
    bad_value(
        "Dwarf Error: found line table version '%hu' in compilation unit '%s', this reader only "
        "handles line table versions 2, 3 and 4.",
        static_cast<unsigned short>(version), file->filename);
    return nullptr;
  }
  c.u32();  // header length: the program starts after the file names instead
  unsigned min_inst_len = c.u8();
  if (version >= 4) c.u8();  // operations per instruction: 1 on this target, not used
  c.u8();                    // default statement flag
  int line_base = static_cast<int8_t>(c.u8());
  int line_range = static_cast<int>(c.u8());
  int opcode_base = static_cast<int>(c.u8());
  // How many unsigned LEB128 operands each standard opcode takes; the
  // opcodes from opcode_base up are the special ones.
  const uint8_t* standard_opcode_lengths = c.p;
  if (opcode_base > 0) c.skip(static_cast<unsigned>(opcode_base - 1));
  if (c.bad || line_range == 0) return mangled();

  for (const char* dir = c.str(); dir != nullptr && *dir != '\0'; dir = c.str()) {
    table->dirs = grow(file, table->dirs, table->num_dirs, DIR_ALLOC_CHUNK);
    if (table->dirs == nullptr) return nullptr;
    table->dirs[table->num_dirs++] = dir;
  }
  while (!c.bad && c.p < c.end && *c.p != 0)
    if (!add_file(table, c)) return c.bad ? mangled() : nullptr;
  c.u8();  // the empty name that ends the file entries
  if (c.bad) return mangled();

  c.end = line_end;
  while (c.p < c.end) {
    orx_vma address = 0;
    unsigned file_index = 1;
    unsigned line = 1;
    unsigned column = 0;
    const char* filename = concat_filename(table, file_index);
    bool end_sequence = false;
    while (!end_sequence && c.p < c.end) {
      unsigned op = c.u8();
      if (static_cast<int>(op) >= opcode_base) {
        int adjusted = static_cast<int>(op) - opcode_base;
        address += static_cast<orx_vma>(adjusted / line_range) * min_inst_len;
        line += static_cast<unsigned>(line_base + adjusted % line_range);
        if (!add_line_info(table, address, filename, line, column)) return nullptr;
        if (c.bad) return mangled();
        continue;
      }
      switch (op) {
        case 0:
          c.uleb();  // the length of the extended opcode
          switch (c.u8()) {
            case 1:
              if (!add_line_info(table, address, filename, line, column)) return nullptr;
              end_sequence = true;
              break;
            case 2: address = c.u32(); break;
            case 3:
              if (!add_file(table, c)) return c.bad ? mangled() : nullptr;
              break;
            default: return mangled();
          }
          break;
        case 1:
          if (!add_line_info(table, address, filename, line, column)) return nullptr;
          break;
        case 2: address += min_inst_len * c.uleb(); break;
        case 3: line += static_cast<unsigned>(c.sleb()); break;
        case 4:
          file_index = c.uleb();
          filename = concat_filename(table, file_index);
          break;
        case 5: column = c.uleb(); break;
        case 8:
          address += static_cast<orx_vma>((255 - opcode_base) / line_range) * min_inst_len;
          break;
        case 9: address += c.u16(); break;
        case 6:
        case 7: break;
        default:
          // A standard opcode this reader does not know: its operands are
          // skipped by the count the header gives.
          for (unsigned n = standard_opcode_lengths[op - 1]; n != 0 && !c.bad; --n) c.uleb();
          break;
      }
      if (c.bad) return mangled();
    }
  }
  return table;
}

bool scan_unit_for_functions(comp_unit* unit, dwarf2_debug* stash) {
  orx_file* file = unit->file;
  cursor c{file->file_target, unit->first_child_die_ptr, unit->end_ptr};
  int nesting_level = 1;
  while (nesting_level > 0 && !c.bad && c.p < c.end) {
    unsigned abbrev_number = c.uleb();
    if (abbrev_number == 0) {
      --nesting_level;
      continue;
    }
    abbrev_info* abbrev = lookup_abbrev(abbrev_number, unit->abbrevs);
    if (abbrev == nullptr) {
      bad_value("Dwarf Error: Could not find abbrev number %d.", static_cast<int>(abbrev_number));
      return false;
    }
    funcinfo* func = nullptr;
    if (abbrev->tag == DW_TAG_subprogram) {
      func = static_cast<funcinfo*>(orx_zalloc(file, sizeof(funcinfo)));
      if (func == nullptr) return false;
      func->prev_func = unit->function_table;
      unit->function_table = func;
    }
    for (unsigned i = 0; i < abbrev->num_attrs && !c.bad; ++i) {
      attribute attr;
      read_attribute(&attr, &abbrev->attrs[i], file, stash, c);
      if (func == nullptr) continue;
      switch (attr.name) {
        case DW_AT_name:
          if (func->name == nullptr) func->name = attr.str;
          break;
        case DW_AT_MIPS_linkage_name: func->name = attr.str; break;
        case DW_AT_low_pc: func->low = attr.val; break;
        case DW_AT_high_pc: func->high = attr.val; break;
        default: break;
      }
    }
    if (abbrev->has_children) ++nesting_level;
  }
  return true;
}

bool comp_unit_find_nearest_line(comp_unit* unit, dwarf2_debug* stash, orx_vma addr,
                                 const char** filename_ptr, const char** functionname_ptr,
                                 unsigned int* linenumber_ptr) {
  if (unit->error) return false;
  if (unit->line_table == nullptr) {
    if (!unit->stmtlist) {
      unit->error = true;
      return false;
    }
    unit->line_table = decode_line_info(unit, stash);
    if (unit->line_table == nullptr || !scan_unit_for_functions(unit, stash)) {
      unit->line_table = nullptr;
      unit->error = true;
      return false;
    }
  }

  bool func_found = false;
  for (funcinfo* f = unit->function_table; f != nullptr; f = f->prev_func)
    if (f->low <= addr && addr < f->high) {
      *functionname_ptr = f->name;
      func_found = true;
      break;
    }

  // Rows are newest first: the row for an address is the first one at or
  // below it whose successor (the row seen just before) lies above it.
  bool line_found = false;
  const line_info* next_line = nullptr;
  for (const line_info* each = unit->line_table->last_line; each != nullptr;
       next_line = each, each = each->prev_line)
    if (each->address <= addr && (next_line == nullptr || addr < next_line->address)) {
      *filename_ptr = each->filename;
      *linenumber_ptr = each->line;
      line_found = true;
      break;
    }
  return line_found || func_found;
}

}  // namespace

bool _orx_dwarf2_find_nearest_line(orx_file* file, orx_section* section, orx_symbol** symbols,
                                   orx_vma offset, const char** filename_ptr,
                                   const char** functionname_ptr, unsigned int* linenumber_ptr) {
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *linenumber_ptr = 0;
  if (!orx_is_elf_file(file)) return false;

  void*& slot = elf_file_part(file)->dwarf2_find_line_info;
  auto* stash = static_cast<dwarf2_debug*>(slot);
  if (stash == nullptr) {
    stash = static_cast<dwarf2_debug*>(orx_zalloc(file, sizeof(dwarf2_debug)));
    if (stash == nullptr) return false;
    slot = stash;
    orx_section* msec = orx_get_section_by_name(file, ".debug_info");
    uint8_t* info = msec != nullptr ? read_whole_section(file, msec, symbols) : nullptr;
    if (info == nullptr) {
      stash->no_info = true;
      return false;
    }
    stash->info_ptr = info;
    stash->info_ptr_end = info + msec->raw_size;
  }
  if (stash->no_info) return false;
  stash->symbols = symbols;

  orx_vma addr = offset + section->vma;
  for (comp_unit* each = stash->all_comp_units; each != nullptr; each = each->next_unit)
    if (!each->error && each->low <= addr && addr < each->high)
      return comp_unit_find_nearest_line(each, stash, addr, filename_ptr, functionname_ptr,
                                         linenumber_ptr);

  const orx_target* t = file->file_target;
  while (stash->info_ptr < stash->info_ptr_end) {
    size_t left = static_cast<size_t>(stash->info_ptr_end - stash->info_ptr);
    if (left < 4) break;
    uint32_t length = t->getx32(stash->info_ptr);
    stash->info_ptr += 4;
    if (length == 0) continue;
    if (length > left - 4) break;  // a unit cut short by the section's end
    const uint8_t* start = stash->info_ptr;
    stash->info_ptr += length;
    comp_unit* unit = parse_comp_unit(file, stash, start, length);
    if (unit == nullptr) continue;
    unit->next_unit = stash->all_comp_units;
    stash->all_comp_units = unit;
    if (unit->low <= addr && addr < unit->high)
      return comp_unit_find_nearest_line(unit, stash, addr, filename_ptr, functionname_ptr,
                                         linenumber_ptr);
  }
  stash->info_ptr = stash->info_ptr_end;
  return false;
}
