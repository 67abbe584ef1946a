// Pieces shared by the hexadecimal text formats; see orx/hexrec.h.
#include "orx/formats/hexrec.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Holds the helpers that the hexadecimal text formats share for reading, error reports, collecting
// output and caching section contents. The digit table is filled on the first call here, so a
// format must call this before it decodes digits. Collected chunks and cached contents are
// allocated through the file handle.
void hexrec_init() {
  static bool inited = false;
  if (!inited) {
    support::hex_init();
    inited = true;
  }
}

bool hexrec_read(orx_file* file, void* buffer, size_t count) {
  if (count == 0) return true;
  if (orx_read(buffer, 1, count, file) == count) return true;
  if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_file_truncated);
  return false;
}

void hexrec_bad_character(orx_file* file, const char* format, unsigned int lineno, int c) {
  char buf[8];
  if (std::isprint(c)) {
    buf[0] = static_cast<char>(c);
    buf[1] = '\0';
  } else {
    // The mask limits the value to three octal digits, so a tab gives "\011" and the buffer has
    // room to spare.
    std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c) & 0xff);
  }
  _orx_error_handler(format, file->filename, static_cast<int>(lineno), buf);
  orx_set_error(orx_error_bad_value);
}

bool hexrec_store_chunk(orx_file* file, srec_data_list** head, srec_data_list** tail, orx_vma where,
                        const void* bytes, orx_size_type count) {
  auto* entry = static_cast<srec_data_list*>(orx_alloc(file, sizeof(srec_data_list)));
  auto* data = static_cast<uint8_t*>(orx_alloc(file, count));
  if (!entry || !data) return false;
  std::memcpy(data, bytes, count);
  entry->data = data;
  entry->where = where;
  entry->size = count;
  entry->next = nullptr;
  // Output that arrives in address order is appended without a walk; a chunk equal to the tail's
  // address goes after it.
  if (!*tail || where >= (*tail)->where) {
    if (*tail)
      (*tail)->next = entry;
    else
      *head = entry;
    *tail = entry;
  } else {
    // The tail's address is higher here, so the walk stops at the tail or earlier and `*tail`
    // stays correct. Adding 0x20 to 0x10 and 0x30 links it between them.
    srec_data_list** look = head;
    while (*look && (*look)->where < where) look = &(*look)->next;
    entry->next = *look;
    *look = entry;
  }
  return true;
}

bool hexrec_get_section_contents(orx_file* file, orx_section* section, void* location,
                                 orx_file_ptr offset, orx_size_type count,
                                 hexrec_section_reader read) {
  if (section->format_data == nullptr) {
    auto* contents =
        static_cast<uint8_t*>(orx_zalloc(file, section->raw_size ? section->raw_size : 1));
    if (!contents) return false;
    if (!read(file, section, contents)) return false;
    // Stored only after a successful read, so a failed one is tried again on the next call.
    section->format_data = contents;
  }
  // The sign is tested first because the cast would turn a negative offset into a huge one.
  if (offset < 0 || !orx_range_ok(static_cast<uint64_t>(offset), count, section->raw_size)) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  std::memcpy(location, static_cast<uint8_t*>(section->format_data) + offset, count);
  return true;
}
