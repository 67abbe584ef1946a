// Intel hex: the "ihex" target. It has no symbols.
//
// A record is ':', a byte of data length, a 16-bit address, a byte of type,
// the data and a checksum byte (the two's complement of the sum of all the
// others), all in hexadecimal. Data records (type 0) hold 16-bit addresses;
// the full address adds the base of the last extended segment record (type 2,
// value x 16) and of the last extended linear record (type 4, value x 65536).
// Types 3 and 5 give the start address, type 1 ends the file.
//
// Reading makes one section of every run of contiguous data records. Writing
// emits the stored bytes in address order and switches base records as the
// addresses require: segment bases up to 1 MiB, linear bases above. A record
// never runs past the 64 KiB its base reaches, since loaders wrap the 16-bit
// address inside it.
#include <cstdio>
#include <string>

#include "orx/formats/hexrec.h"
#include "orx/formats/simple-vec.h"

namespace {

struct ihex_data_struct {
  srec_data_list* head;
  srec_data_list* tail;
};

constexpr unsigned int kChunk = 21;  // data bytes of one record on writing
constexpr orx_flags kLoadable = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;

ihex_data_struct* ihex_part(orx_file* file) {
  return static_cast<ihex_data_struct*>(file->format_data);
}

bool ihex_mkobject(orx_file* file) {
  hexrec_init();
  if (ihex_part(file)) return true;
  auto* t = static_cast<ihex_data_struct*>(orx_zalloc(file, sizeof(ihex_data_struct)));
  if (!t) return false;
  file->format_data = t;
  return true;
}

void ihex_bad_byte(orx_file* file, unsigned int lineno, int c) {
  hexrec_bad_character(file, "%s:%d: unexpected character `%s' in Intel Hex file\n", lineno, c);
}

// Reads `count` characters that must all be hexadecimal digits.
bool ihex_read_digits(orx_file* file, unsigned int lineno, uint8_t* buf, size_t count) {
  if (!hexrec_read(file, buf, count)) return false;
  for (size_t i = 0; i < count; ++i)
    if (!hexrec_is_hex(buf[i])) {
      ihex_bad_byte(file, lineno, buf[i]);
      return false;
    }
  return true;
}

bool ihex_bad_record(orx_file* file, const char* format, unsigned int lineno) {
  _orx_error_handler(format, file->filename, static_cast<int>(lineno));
  orx_set_error(orx_error_bad_value);
  return false;
}

bool ihex_scan(orx_file* file) {
  if (orx_seek(file, 0, 0) != 0) return false;
  orx_vma start = 0;
  orx_vma segbase = 0;
  orx_vma extbase = 0;
  orx_section* sec = nullptr;
  unsigned int lineno = 1;
  std::string buf;
  for (;;) {
    uint8_t c;
    if (orx_read(&c, 1, 1, file) != 1) {
      file->start_address = start;
      return orx_get_error() != orx_error_system_call;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      ++lineno;
      continue;
    }
    if (c != ':') {
      ihex_bad_byte(file, lineno, c);
      return false;
    }

    orx_file_ptr pos = orx_tell(file) - 1;
    uint8_t hdr[8];
    if (!ihex_read_digits(file, lineno, hdr, 8)) return false;
    unsigned int len = hexrec_byte(hdr);
    orx_vma addr = (hexrec_byte(hdr + 2) << 8) | hexrec_byte(hdr + 4);
    unsigned int type = hexrec_byte(hdr + 6);
    buf.resize(2 * len + 2);
    auto* data = reinterpret_cast<uint8_t*>(buf.data());
    if (!ihex_read_digits(file, lineno, data, buf.size())) return false;

    unsigned int chksum = len + addr + (addr >> 8) + type;
    for (unsigned int i = 0; i < len; ++i) chksum += hexrec_byte(data + 2 * i);
    chksum = (0x100 - (chksum & 0xff)) & 0xff;
    unsigned int found = hexrec_byte(data + 2 * len);
    if (chksum != found) {
      _orx_error_handler("%s:%d: bad checksum in Intel Hex file (expected %u, found %u)",
                         file->filename, static_cast<int>(lineno), chksum, found);
      orx_set_error(orx_error_bad_value);
      return false;
    }
    // The `at`th 16-bit big-endian value of the data.
    auto value16 = [&](unsigned int at) {
      return (hexrec_byte(data + 4 * at) << 8) | hexrec_byte(data + 4 * at + 2);
    };

    switch (type) {
      case 0: {
        orx_vma where = extbase + segbase + addr;
        // A section never grows past the largest size it can record, nor over
        // the top of the address space to 0.
        if (sec && uint64_t{sec->vma} + sec->raw_size == where &&
            sec->raw_size <= 0xffffffffu - len) {
          sec->raw_size += len;
        } else if (len > 0) {
          char name[32];
          std::snprintf(name, sizeof name, ".sec%u", file->section_count + 1);
          sec = orx_make_section(file, name);
          if (!sec) return false;
          sec->flags = kLoadable;
          sec->vma = sec->lma = where;
          sec->raw_size = len;
          sec->filepos = pos;
        }
        break;
      }
      case 1:
        if (start == 0) start = addr;
        file->start_address = start;
        return true;
      case 2:
        if (len != 2)
          return ihex_bad_record(
              file, "%s:%d: bad extended address record length in Intel Hex file", lineno);
        segbase = value16(0) << 4;
        sec = nullptr;
        break;
      case 3:
        if (len != 4)
          return ihex_bad_record(file, "%s:%d: bad extended start address length in Intel Hex file",
                                 lineno);
        start += (value16(0) << 4) + value16(1);
        sec = nullptr;
        break;
      case 4:
        if (len != 2)
          return ihex_bad_record(
              file, "%s:%d: bad extended linear address record length in Intel Hex file", lineno);
        extbase = value16(0) << 16;
        sec = nullptr;
        break;
      case 5:
        if (len == 2)
          start += value16(0) << 16;
        else if (len == 4)
          start = (value16(0) << 16) | value16(1);
        else
          return ihex_bad_record(
              file, "%s:%d: bad extended linear start address length in Intel Hex file", lineno);
        sec = nullptr;
        break;
      default:
        _orx_error_handler("%s:%d: unrecognized ihex type %u in Intel Hex file\n", file->filename,
                           static_cast<int>(lineno), type);
        orx_set_error(orx_error_bad_value);
        return false;
    }
  }
}

const orx_target* ihex_object_p(orx_file* file) {
  hexrec_init();
  uint8_t b[9];
  if (orx_seek(file, 0, 0) != 0 || orx_read(b, 1, 9, file) != 9) {
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  bool ok = b[0] == ':';
  for (int i = 1; i < 9 && ok; ++i) ok = hexrec_is_hex(b[i]);
  if (!ok || hexrec_byte(b + 7) > 5) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  if (!ihex_mkobject(file) || !ihex_scan(file)) return nullptr;
  return file->file_target;
}

// The records of a section are read again from where the scan found the first
// one. The file may have changed since, so nothing is stored past `raw_size`.
bool ihex_read_section(orx_file* file, orx_section* section, uint8_t* contents) {
  if (orx_seek(file, section->filepos, 0) != 0) return false;
  orx_size_type sofar = 0;
  std::string buf;
  while (sofar < section->raw_size) {
    uint8_t c;
    if (!hexrec_read(file, &c, 1)) break;
    if (c == '\r' || c == '\n') continue;
    if (c != ':') {
      orx_assert(__FILE__, __LINE__);
      orx_set_error(orx_error_bad_value);
      return false;
    }
    uint8_t hdr[8];
    if (!hexrec_read(file, hdr, 8)) break;
    unsigned int len = hexrec_byte(hdr);
    if (hexrec_byte(hdr + 6) != 0) {
      _orx_error_handler("%s: internal error in ihex_read_section", file->filename);
      orx_set_error(orx_error_bad_value);
      return false;
    }
    if (len > section->raw_size - sofar) break;
    buf.resize(2 * len);
    if (!hexrec_read(file, buf.data(), buf.size())) break;
    const auto* data = reinterpret_cast<const uint8_t*>(buf.data());
    for (unsigned int i = 0; i < len; ++i)
      contents[sofar++] = static_cast<uint8_t>(hexrec_byte(data + 2 * i));
    if (sofar == section->raw_size) return true;
    uint8_t checksum[2];
    if (!hexrec_read(file, checksum, 2)) break;
  }
  if (sofar == section->raw_size) return true;
  if (orx_get_error() == orx_error_system_call) return false;
  _orx_error_handler("%s: bad section length in ihex_read_section", file->filename);
  orx_set_error(orx_error_bad_value);
  return false;
}

bool ihex_get_section_contents(orx_file* file, orx_section* section, void* location,
                               orx_file_ptr offset, orx_size_type count) {
  return hexrec_get_section_contents(file, section, location, offset, count, ihex_read_section);
}

bool ihex_set_section_contents(orx_file* file, orx_section* section, const void* location,
                               orx_file_ptr offset, orx_size_type count) {
  if (count == 0 || (section->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD))
    return true;
  ihex_data_struct* t = ihex_part(file);
  return hexrec_store_chunk(file, &t->head, &t->tail, section->lma + static_cast<orx_vma>(offset),
                            location, count);
}

bool ihex_write_record(orx_file* file, unsigned int count, unsigned int addr, unsigned int type,
                       const uint8_t* data) {
  char buf[9 + 2 * 255 + 2 + 2];
  char* p = buf;
  unsigned int chksum = 0;
  auto put = [&](unsigned int byte) {
    *p++ = hexrec_upper_digits[(byte >> 4) & 0xf];
    *p++ = hexrec_upper_digits[byte & 0xf];
    chksum += byte & 0xff;
  };
  *p++ = ':';
  put(count);
  put(addr >> 8);
  put(addr);
  put(type);
  for (unsigned int i = 0; i < count; ++i) put(data[i]);
  unsigned int sum = (0x100 - (chksum & 0xff)) & 0xff;
  put(sum);
  *p++ = '\r';
  *p++ = '\n';
  size_t n = static_cast<size_t>(p - buf);
  return orx_write(buf, 1, n, file) == n;
}

bool ihex_write_base(orx_file* file, unsigned int type, orx_vma value) {
  uint8_t addr[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return ihex_write_record(file, 2, 0, type, addr);
}

bool ihex_write_object_contents(orx_file* file) {
  orx_vma segbase = 0;
  orx_vma extbase = 0;
  for (srec_data_list* l = ihex_part(file)->head; l; l = l->next) {
    orx_vma where = l->where;
    const uint8_t* p = l->data;
    orx_size_type count = l->size;
    while (count > 0) {
      orx_vma base = extbase + segbase;
      // Overlapping pieces can bring an address below the current base.
      if (where >= base && where - base <= 0xffff) {
        // The current base reaches it.
      } else if (where < 0x100000) {
        if (extbase != 0) {
          if (!ihex_write_base(file, 4, 0)) return false;
          extbase = 0;
        }
        segbase = where & 0xf0000;
        if (!ihex_write_base(file, 2, segbase >> 4)) return false;
      } else {
        if (segbase != 0) {
          if (!ihex_write_base(file, 2, 0)) return false;
          segbase = 0;
        }
        if (!ihex_write_base(file, 4, where >> 16)) return false;
        extbase = where & 0xffff0000;
      }
      orx_vma rec_addr = where - (extbase + segbase);
      orx_size_type now = count < kChunk ? count : kChunk;
      if (now > 0x10000 - rec_addr) now = 0x10000 - rec_addr;
      if (!ihex_write_record(file, now, rec_addr, 0, p)) return false;
      where += now;
      p += now;
      count -= now;
    }
  }

  orx_vma start = file->start_address;
  if (start != 0) {
    uint8_t startbuf[4];
    if (start > 0xfffff) {
      orx_putb32(start, startbuf);
      if (!ihex_write_record(file, 4, 0, 5, startbuf)) return false;
    } else {
      orx_putb16((start & 0xf0000) >> 4, startbuf);
      orx_putb16(start & 0xffff, startbuf + 2);
      if (!ihex_write_record(file, 4, 0, 3, startbuf)) return false;
    }
  }
  return ihex_write_record(file, 0, 0, 1, nullptr);
}

bool ihex_set_arch_mach(orx_file* file, orx_architecture arch, unsigned long mach) {
  return orx_default_set_arch_mach(file, arch, mach) || arch == orx_arch_unknown;
}

orx_symbol* ihex_make_empty_symbol(orx_file* file) {
  auto* sym = static_cast<orx_symbol*>(orx_zalloc(file, sizeof(orx_symbol)));
  if (sym) sym->owner = file;
  return sym;
}

int ihex_sizeof_headers(orx_file*, bool) { return 0; }

constexpr orx_target make_ihex_vec() {
  orx_target t = orx_simple_target("ihex", orx_flavour_ihex, 0, 0x203);
  t.check_format[orx_object] = ihex_object_p;
  t.set_format[orx_object] = ihex_mkobject;
  t.write_format_contents[orx_object] = ihex_write_object_contents;
  t.get_section_contents = ihex_get_section_contents;
  t.make_empty_symbol = ihex_make_empty_symbol;
  // Intel hex holds no symbols and keeps the placeholder compact-symbol slots.
  t.read_minisymbols = _orx_n1;
  t.minisymbol_to_symbol = orx_nullvoidptr;
  t.is_local_label_name = orx_false;
  t.set_arch_mach = ihex_set_arch_mach;
  t.set_section_contents = ihex_set_section_contents;
  t.sizeof_headers = ihex_sizeof_headers;
  return t;
}

}  // namespace

constinit const orx_target ihex_vec = make_ihex_vec();
