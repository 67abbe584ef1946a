// Pieces shared by the hexadecimal text formats (S-records, Tektronix hex,
// Intel hex): the digit table, byte reads that tell a short file from a
// failed read, the report of an unexpected character, the address-ordered
// data chunks an output collects, and section contents read on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/orx.h"
#include "support/alloc.h"

// The digit table is made once per process.
void hexrec_init();

inline int hexrec_digit(int c) { return support::_hex_value[static_cast<unsigned char>(c)]; }
inline bool hexrec_is_hex(int c) { return hexrec_digit(c) != support::_hex_bad; }
// Two digits as a byte. Callers that have not checked the digits get some
// byte value, never more than 8 bits.
inline unsigned int hexrec_byte(const uint8_t* p) {
  return static_cast<unsigned>(hexrec_digit(p[0]) * 16 + hexrec_digit(p[1])) & 0xff;
}

inline constexpr char hexrec_upper_digits[] = "0123456789ABCDEF";

// Reads exactly `count` bytes. A file that ends first sets "File truncated";
// a failed read keeps the system's error.
bool hexrec_read(orx_file* file, void* buffer, size_t count);

// Reports an unexpected character through the message handler with `format`
// ("%s:%d: ... `%s' ..."): the file name, the line and the character itself
// when printable, else its octal escape; then sets "Bad value".
void hexrec_bad_character(orx_file* file, const char* format, unsigned int lineno, int c);

// One piece of output data, kept in a list ordered by address.
struct srec_data_list {
  srec_data_list* next;
  uint8_t* data;
  orx_vma where;
  orx_size_type size;
};

// Stores a copy of `count` bytes at `where` into the list from `*head` to
// `*tail`: after the last chunk when it is not lower, else after the last
// chunk with a lower address.
bool hexrec_store_chunk(orx_file* file, srec_data_list** head, srec_data_list** tail, orx_vma where,
                        const void* bytes, orx_size_type count);

// The contents of a section read from the records on first use into a buffer
// of `raw_size` bytes kept in the section's format data, then copied out.
using hexrec_section_reader = bool (*)(orx_file* file, orx_section* section, uint8_t* contents);
bool hexrec_get_section_contents(orx_file* file, orx_section* section, void* location,
                                 orx_file_ptr offset, orx_size_type count,
                                 hexrec_section_reader read);
