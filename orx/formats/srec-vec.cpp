// Motorola S-records: the "srec" and "symbolsrec" targets.
//
// A record is 'S', a type digit, a two-digit byte count (address + data +
// checksum), the address (2, 3 or 4 bytes), the data and a checksum, all in
// hexadecimal. Reading makes one section of every run of contiguous data
// records; writing emits the stored bytes in address order, choosing S1, S2
// or S3 records by the highest address. "symbolsrec" puts a list of symbols
// ("$$ name" ... "$$ ") in front of the records.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "orx/formats/hexrec.h"
#include "orx/formats/simple-vec.h"

namespace {

// Reads and writes S-record files through one srec_data per file, kept in format_data and made by
// srec_mkobject before anything else touches it. On reading, srec_recognise checks the first bytes
// and srec_scan walks the records once, noting sections, symbols and the start address but no
// data; srec_read_section later goes back to a section's file position and decodes its bytes. On
// writing, srec_set_section_contents collects chunks and widens the record type, and the write
// operation then emits the optional symbol list, a header record, the data and an end record. Both
// targets share all of this except the recogniser and the writer.
struct srec_symbol {
  srec_symbol* next;
  const char* name;
  orx_vma val;
};

// The chunk list (head, tail) and type serve writing; symbols and symtail hold what srec_scan
// found, in file order, and csymbols is the table srec_get_symtab builds from them on first use.
struct srec_data {
  srec_data_list* head;
  srec_data_list* tail;
  unsigned int type;  // record type to write: 1, 2 or 3
  srec_symbol* symbols;
  srec_symbol* symtail;
  orx_symbol* csymbols;
};

// Counts data bytes only: a 50-byte chunk goes out as records of 21, 21 and 8 bytes.
constexpr unsigned int kMaxBytesPerRecord = 21;
constexpr orx_flags kLoadable = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;

srec_data* srec_part(orx_file* file) { return static_cast<srec_data*>(file->format_data); }

void srec_init() { hexrec_init(); }

// A second call keeps the existing state, so chunks or symbols already collected are not lost. New
// state is zeroed, which makes both lists empty, and starts with the narrowest record type.
bool srec_mkobject(orx_file* file) {
  srec_init();
  if (srec_part(file)) return true;
  auto* t = static_cast<srec_data*>(orx_zalloc(file, sizeof(srec_data)));
  if (!t) return false;
  t->type = 1;
  file->format_data = t;
  return true;
}

// The byte goes out as an int from 0 to 255, a range that std::isspace in srec_scan_symbols
// accepts.
bool srec_get_byte(orx_file* file, int* c) {
  uint8_t b;
  if (!hexrec_read(file, &b, 1)) return false;
  *c = b;
  return true;
}

// Only reports the character; each caller returns false itself.
void srec_bad_byte(orx_file* file, unsigned int lineno, int c) {
  hexrec_bad_character(file, "%s:%d: Unexpected character `%s' in S-record file\n", lineno, c);
}

// Appends at the tail to keep file order. The name pointer is stored as it is, so it must live as
// long as the file; srec_scan_symbols passes a pool copy. symbol_count grows with the list, and
// srec_get_symtab sizes its table by it.
bool srec_new_symbol(orx_file* file, const char* name, orx_vma val) {
  auto* n = static_cast<srec_symbol*>(orx_alloc(file, sizeof(srec_symbol)));
  if (!n) return false;
  n->name = name;
  n->val = val;
  n->next = nullptr;
  srec_data* t = srec_part(file);
  if (t->symtail)
    t->symtail->next = n;
  else
    t->symbols = n;
  t->symtail = n;
  ++file->symbol_count;
  file->file_flags |= HAS_SYMS;
  return true;
}

// One symbol line after its leading blank: names and values until the line ends.
bool srec_scan_symbols(orx_file* file, unsigned int lineno, int* c) {
  // Each round takes one name and value, so " foo $1a bar $20" gives foo = 0x1a and bar = 0x20. On
  // success *c holds the line ending, which lets srec_scan count a '\n'; after a '\r' the '\n' is
  // still unread and is counted there.
  for (;;) {
    do {
      if (!srec_get_byte(file, c)) return false;
    } while (*c == ' ' || *c == '\t');
    if (*c == '\n' || *c == '\r') return true;
    std::string name;
    while (!std::isspace(*c)) {
      name.push_back(static_cast<char>(*c));
      if (!srec_get_byte(file, c)) return false;
    }
    char* copy = _orx_pool_strdup(file, name.c_str());
    if (!copy) return false;
    while (*c == ' ' || *c == '\t')
      if (!srec_get_byte(file, c)) return false;
    // The '$' before a value is optional and is skipped when present.
    if (*c == '$' && !srec_get_byte(file, c)) return false;
    orx_vma value = 0;
    while (hexrec_is_hex(*c)) {
      value = value * 16 + static_cast<orx_vma>(hexrec_digit(*c));
      if (!srec_get_byte(file, c)) return false;
    }
    if (!srec_new_symbol(file, copy, value)) return false;
    if (*c == ' ' || *c == '\t') continue;
    if (*c == '\n' || *c == '\r') return true;
    srec_bad_byte(file, lineno, *c);
    return false;
  }
}

// The digits after a record's count (`bytes` pairs) must all be hexadecimal,
// and the last pair, the checksum, the ones' complement of the sum of the
// count and all the other bytes.
bool srec_check_record(orx_file* file, unsigned int lineno, unsigned int bytes,
                       const uint8_t* digits) {
  // All digits are checked before any are decoded, because the sums below pass them to hexrec_byte
  // unconditionally.
  for (unsigned int i = 0; i < 2 * bytes; ++i)
    if (!hexrec_is_hex(digits[i])) {
      srec_bad_byte(file, lineno, digits[i]);
      return false;
    }
  // A zero count has no checksum pair, and bytes - 1 below would wrap round to a huge index.
  if (bytes == 0) return true;
  unsigned int sum = bytes;
  for (unsigned int i = 0; i + 1 < bytes; ++i) sum += hexrec_byte(digits + 2 * i);
  // For "S9030000FC" the count 3 and two zero bytes sum to 3, whose complement in the low byte is
  // 0xFC.
  unsigned int expected = ~sum & 0xff;
  unsigned int found = hexrec_byte(digits + 2 * (bytes - 1));
  if (expected != found) {
    _orx_error_handler("%s:%d: bad checksum in S-record file (expected %u, found %u)",
                       file->filename, static_cast<int>(lineno), expected, found);
    orx_set_error(orx_error_bad_value);
    return false;
  }
  return true;
}

bool srec_scan(orx_file* file) {
  if (orx_seek(file, 0, 0) != 0) return false;
  unsigned int lineno = 1;
  // The section that the next data record may extend, or null when the next one must start a new
  // section.
  orx_section* sec = nullptr;
  std::string buf;
  for (;;) {
    uint8_t b;
    // Running out of input between records ends the scan successfully, so an end record is not
    // required; only a system call error fails here.
    if (orx_read(&b, 1, 1, file) != 1) return orx_get_error() != orx_error_system_call;
    int c = b;
    // Anything but a record or a line ending closes the current run, so data on both sides of a
    // symbol line lands in separate sections.
    if (c != 'S' && c != '\r' && c != '\n') sec = nullptr;
    switch (c) {
      case '\n': ++lineno; break;
      case '\r': break;
      case '$':
        do {
          if (!srec_get_byte(file, &c)) return false;
        } while (c != '\n' && c != '\r');
        if (c == '\n') ++lineno;
        break;
      case ' ':
        if (!srec_scan_symbols(file, lineno, &c)) return false;
        if (c == '\n') ++lineno;
        break;
      case 'S': {
        // The 'S' has already been read, so one is taken off to get its own position;
        // srec_read_section expects to find the 'S' there.
        orx_file_ptr pos = orx_tell(file) - 1;
        uint8_t hdr[3];
        if (!hexrec_read(file, hdr, 3)) return false;
        for (int i = 1; i < 3; ++i)
          if (!hexrec_is_hex(hdr[i])) {
            srec_bad_byte(file, lineno, hdr[i]);
            return false;
          }
        unsigned int bytes = hexrec_byte(hdr + 1);
        buf.resize(bytes * 2);
        if (!hexrec_read(file, buf.data(), bytes * 2)) return false;
        const auto* data = reinterpret_cast<const uint8_t*>(buf.data());
        if (!srec_check_record(file, lineno, bytes, data)) return false;
        // Decodes the first n bytes of the record, most significant first. It does no bounds
        // check, so callers compare n with the count beforehand.
        auto field = [&](unsigned int n) {
          orx_vma v = 0;
          for (unsigned int i = 0; i < n; ++i) v = (v << 8) | hexrec_byte(data + 2 * i);
          return v;
        };
        switch (hdr[0]) {
          case '0':
          case '5': sec = nullptr; break;
          case '1':
          case '2':
          case '3': {
            // S1, S2 and S3 have 2, 3 and 4 address bytes.
            unsigned int addr_bytes = hdr[0] - '0' + 1;
            if (bytes < addr_bytes + 1) break;  // no room for address and checksum
            orx_vma address = field(addr_bytes);
            // The count also covers address and checksum: an S1 record with count 0x13 (19) holds
            // 19 - 2 - 1 = 16 data bytes. The next record extends the section only if its address
            // is exactly 16 higher.
            orx_size_type size = bytes - addr_bytes - 1;
            // Data after the top of the address space does not continue at 0.
            if (sec && uint64_t{sec->vma} + sec->raw_size == address) {
              sec->raw_size += size;
            } else {
              char name[32];
              // Numbering starts from the sections already present, so the first one in an empty
              // file is ".sec1".
              std::snprintf(name, sizeof name, ".sec%u", file->section_count + 1);
              sec = orx_make_section(file, name);
              if (!sec) return false;
              sec->flags = kLoadable;
              sec->vma = sec->lma = address;
              sec->raw_size = size;
              sec->filepos = pos;
            }
            break;
          }
          case '7':
          case '8':
          case '9': {
            // The widths run opposite to the data records: S7 gives 4 bytes, S8 gives 3 and S9
            // gives 2. The end record also stops the scan, so whatever follows it is not read.
            unsigned int addr_bytes = static_cast<unsigned>('9' - hdr[0]) + 2;
            if (bytes >= addr_bytes) file->start_address = field(addr_bytes);
            return true;
          }
          default: break;
        }
        break;
      }
      default: srec_bad_byte(file, lineno, c); return false;
    }
  }
}

const orx_target* srec_recognise(orx_file* file, bool symbols) {
  srec_init();
  uint8_t b[4];
  if (orx_seek(file, 0, 0) != 0 || orx_read(b, 1, 4, file) != 4) {
    // A file shorter than four bytes is simply not this format, but a real system error is kept
    // for the caller to see.
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  bool ok =
      symbols ? (b[0] == '$' && b[1] == '$')
              : (b[0] == 'S' && hexrec_is_hex(b[1]) && hexrec_is_hex(b[2]) && hexrec_is_hex(b[3]));
  if (!ok) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  // State is allocated only after the leading bytes match, so a file of another format gets none
  // from here.
  if (!srec_mkobject(file) || !srec_scan(file)) return nullptr;
  return file->file_target;
}

const orx_target* srec_object_p(orx_file* file) { return srec_recognise(file, false); }
const orx_target* symbolsrec_object_p(orx_file* file) { return srec_recognise(file, true); }

// Decodes the whole section into contents, which must have room for raw_size bytes. Digits and
// checksums are not checked again, as srec_scan has already done so.
bool srec_read_section(orx_file* file, orx_section* section, uint8_t* contents) {
  if (orx_seek(file, section->filepos, 0) != 0) return false;
  orx_size_type sofar = 0;
  std::string buf;
  while (sofar < section->raw_size) {
    uint8_t c;
    if (orx_read(&c, 1, 1, file) != 1) break;
    if (c == '\r' || c == '\n') continue;
    uint8_t hdr[3];
    if (c != 'S' || orx_read(hdr, 1, 3, file) != 3) break;
    unsigned int bytes = hexrec_byte(hdr + 1);
    buf.resize(bytes * 2);
    if (bytes > 0 && orx_read(buf.data(), 1, bytes * 2, file) != bytes * 2) return false;
    if (hdr[0] < '1' || hdr[0] > '3') break;
    unsigned int addr_bytes = hdr[0] - '0' + 1;
    if (bytes < addr_bytes + 1) break;
    const auto* data = reinterpret_cast<const uint8_t*>(buf.data());
    orx_vma address = 0;
    for (unsigned int i = 0; i < addr_bytes; ++i)
      address = (address << 8) | hexrec_byte(data + 2 * i);
    // The bytes must continue exactly where the last record stopped, the same rule by which
    // srec_scan grew the section.
    if (address != section->vma + sofar) break;
    unsigned int size = bytes - addr_bytes - 1;
    // The second condition keeps the copy within raw_size even if the record holds more.
    for (unsigned int i = 0; i < size && sofar < section->raw_size; ++i)
      contents[sofar++] = static_cast<uint8_t>(hexrec_byte(data + 2 * (addr_bytes + i)));
  }
  if (sofar != section->raw_size) orx_assert(__FILE__, __LINE__);
  return true;
}

bool srec_get_section_contents(orx_file* file, orx_section* section, void* location,
                               orx_file_ptr offset, orx_size_type count) {
  // srec_read_section knows no offset or count, so the requested range is left to the shared
  // helper.
  return hexrec_get_section_contents(file, section, location, offset, count, srec_read_section);
}

bool srec_set_arch_mach(orx_file* file, orx_architecture arch, unsigned long mach) {
  // An unknown architecture is accepted with the default entry instead of going to the generic
  // setter.
  if (arch == orx_arch_unknown) {
    file->arch_info = &orx_default_arch_struct;
    return true;
  }
  return orx_default_set_arch_mach(file, arch, mach);
}

bool srec_set_section_contents(orx_file* file, orx_section* section, const void* location,
                               orx_file_ptr offset, orx_size_type count) {
  // Sections that are not both allocated and loaded are dropped with success, as they have no
  // place in the output. An empty write leaves here too; below, its last address would come out
  // one before its start.
  if (count == 0 || (section->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD))
    return true;
  srec_data* t = srec_part(file);
  // Records are placed by load address, not by vma.
  orx_vma where = section->lma + static_cast<orx_vma>(offset);
  if (!hexrec_store_chunk(file, &t->head, &t->tail, where, location, count)) return false;
  // Computed in 64 bits so that it cannot wrap, and inclusive: 16 bytes at 0xfff0 end at 0xffff,
  // which still fits two address bytes.
  uint64_t last = static_cast<uint64_t>(section->lma) + static_cast<uint64_t>(offset) + count - 1;
  if (last > 0xffff) {
    if (last <= 0xffffff && t->type == 1)
      t->type = 2;
    else
      t->type = 3;
  }
  return true;
}

constexpr const char* kDigits = hexrec_upper_digits;

bool srec_write_record(orx_file* file, unsigned int type, orx_vma address, const uint8_t* data,
                       unsigned int size) {
  // Type, count, an address of up to 8 digits, up to 255 data bytes, checksum and line ending. The
  // count is a single byte that also covers address and checksum, so size must stay below 255 by
  // that much; the callers here pass at most 40.
  char buffer[2 + 2 + 8 + 2 * 255 + 2 + 2];
  char* dst = buffer;
  *dst++ = 'S';
  *dst++ = static_cast<char>('0' + type);
  // The place of the count is kept open until the address and data are written and their length is
  // known.
  char* length = dst;
  dst += 2;
  unsigned int check_sum = 0;
  auto put = [&](unsigned int byte) {
    *dst++ = kDigits[(byte >> 4) & 0xf];
    *dst++ = kDigits[byte & 0xf];
    check_sum += byte & 0xff;
  };
  // The cases fall through from the top byte down: types 3 and 7 write four address bytes, 2 and 8
  // three, the rest two.
  switch (type) {
    case 3:
    case 7: put(address >> 24); [[fallthrough]];
    case 2:
    case 8: put(address >> 16); [[fallthrough]];
    default:
      put(address >> 8);
      put(address);
      break;
  }
  for (unsigned int i = 0; i < size; ++i) put(data[i]);
  // Two digits make a byte, and the 1 is the checksum still to come: an S1 record with 21 data
  // bytes gets 2 + 21 + 1 = 24, written "18".
  unsigned int count =
      static_cast<unsigned>(dst - length - 2) / 2 + 1;  // address + data + checksum
  length[0] = kDigits[(count >> 4) & 0xf];
  length[1] = kDigits[count & 0xf];
  check_sum += count;
  unsigned int sum = ~check_sum & 0xff;
  *dst++ = kDigits[sum >> 4];
  *dst++ = kDigits[sum & 0xf];
  *dst++ = '\r';
  *dst++ = '\n';
  size_t n = static_cast<size_t>(dst - buffer);
  return orx_write(buffer, 1, n, file) == n;
}

bool internal_srec_write_object_contents(orx_file* file, bool symbols) {
  srec_data* t = srec_part(file);
  // The list has to come first, since symbolsrec_object_p looks for "$$" at the start. With no
  // symbols the output begins with the header record, as in plain srec.
  if (symbols && file->symbol_count > 0 && file->out_symbols) {
    std::string text = "$$ ";
    text += file->filename ? file->filename : "";
    text += "\r\n";
    for (unsigned int i = 0; i < file->symbol_count; ++i) {
      orx_symbol* s = file->out_symbols[i];
      if (!s || !(s->flags & (SYM_LOCAL | SYM_GLOBAL)) || (s->flags & SYM_DEBUGGING)) continue;
      if (s->name[0] == '.' || s->name[0] == 't') continue;
      // The listed value is a final load address: value 4 in a section at offset 0x20 of an output
      // section with lma 0x1000 becomes 0x1024.
      orx_vma value = s->value;
      if (s->section) {
        value += s->section->output_offset;
        if (s->section->output_section) value += s->section->output_section->lma;
      }
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(value));
      // The leading blank is what makes srec_scan treat the line as symbols when it is read back.
      text += "  ";
      text += s->name;
      text += " $";
      text += hex;
      text += "\r\n";
    }
    text += "$$ \r\n";
    if (orx_write(text.data(), 1, text.size(), file) != text.size()) return false;
  }

  const char* name = file->filename ? file->filename : "";
  unsigned int len = static_cast<unsigned>(std::strlen(name));
  // The header record carries the file name as its data, cut to 40 bytes.
  if (len > 40) len = 40;
  if (!srec_write_record(file, 0, 0, reinterpret_cast<const uint8_t*>(name), len)) return false;

  // The end record carries the start address in as many bytes as the data
  // records carry theirs: a start address beyond what the data needed widens
  // every record.
  if (file->start_address > 0xffff && t->type == 1) t->type = 2;
  // The type has to be settled before the loop below, because each data record and the end record
  // use it.
  if (file->start_address > 0xffffff) t->type = 3;

  for (srec_data_list* list = t->head; list; list = list->next) {
    orx_size_type done = 0;
    while (done < list->size) {
      unsigned int piece =
          list->size - done > kMaxBytesPerRecord ? kMaxBytesPerRecord : list->size - done;
      if (!srec_write_record(file, t->type, list->where + done, list->data + done, piece))
        return false;
      done += piece;
    }
  }
  // Pairs the end record with the data width: type 1 ends with S9, 2 with S8 and 3 with S7.
  return srec_write_record(file, 10 - t->type, file->start_address, nullptr, 0);
}

bool srec_write_object_contents(orx_file* file) {
  return internal_srec_write_object_contents(file, false);
}
bool symbolsrec_write_object_contents(orx_file* file) {
  return internal_srec_write_object_contents(file, true);
}

long srec_get_symtab_upper_bound(orx_file* file) {
  // The extra entry is for the null pointer that srec_get_symtab puts at the end.
  return static_cast<long>((file->symbol_count + 1) * sizeof(orx_symbol*));
}

long srec_get_symtab(orx_file* file, orx_symbol** alocation) {
  srec_data* t = srec_part(file);
  unsigned int count = file->symbol_count;
  if (!t) {
    alocation[0] = nullptr;
    return 0;
  }
  // Built once and kept, so repeated calls hand out the same symbol pointers.
  if (!t->csymbols && count > 0) {
    auto* csymbols = static_cast<orx_symbol*>(orx_zalloc(file, count * sizeof(orx_symbol)));
    if (!csymbols) return -1;
    orx_symbol* c = csymbols;
    for (srec_symbol* s = t->symbols; s && c < csymbols + count; s = s->next, ++c) {
      c->owner = file;
      c->name = s->name;
      c->value = s->val;
      c->flags = SYM_GLOBAL;
      // Values in the file are absolute addresses, not offsets into any of the sections made from
      // the records.
      c->section = &orx_abs_section;
    }
    t->csymbols = csymbols;
  }
  for (unsigned int i = 0; i < count; ++i) alocation[i] = &t->csymbols[i];
  alocation[count] = nullptr;
  return count;
}

orx_symbol* srec_make_empty_symbol(orx_file* file) {
  auto* sym = static_cast<orx_symbol*>(orx_zalloc(file, sizeof(orx_symbol)));
  if (sym) sym->owner = file;
  return sym;
}

void srec_get_symbol_info(orx_file*, orx_symbol* symbol, symbol_info* ret) {
  orx_symbol_info(symbol, ret);
}

void srec_print_symbol(orx_file*, FILE* file, orx_symbol* symbol, int how) {
  if (how == 0) {
    std::fprintf(file, "%s", symbol->name);
    return;
  }
  orx_print_symbol_vandf(file, symbol);
  std::fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
}

int srec_sizeof_headers(orx_file*, bool) { return 0; }

constexpr orx_target make_srec_vec(const char* name, bool symbols) {
  // Starts from the shared vector and replaces slots; the symbols flag affects only the recogniser
  // and the writer.
  orx_target t = orx_simple_target(name, orx_flavour_srec, 0x1bf, 0x2e7);
  t.check_format[orx_object] = symbols ? symbolsrec_object_p : srec_object_p;
  t.set_format[orx_object] = srec_mkobject;
  t.write_format_contents[orx_object] =
      symbols ? symbolsrec_write_object_contents : srec_write_object_contents;
  t.get_section_contents = srec_get_section_contents;
  t.get_symtab_upper_bound = srec_get_symtab_upper_bound;
  t.get_symtab = srec_get_symtab;
  t.make_empty_symbol = srec_make_empty_symbol;
  t.print_target_symbol = srec_print_symbol;
  t.get_symbol_info = srec_get_symbol_info;
  t.set_arch_mach = srec_set_arch_mach;
  t.set_section_contents = srec_set_section_contents;
  t.sizeof_headers = srec_sizeof_headers;
  return t;
}

}  // namespace

// constinit makes the build fail if the vector cannot be computed at compile time, so no other
// static initialiser can see it half filled.
constinit const orx_target srec_vec = make_srec_vec("srec", false);
constinit const orx_target symbolsrec_vec = make_srec_vec("symbolsrec", true);
