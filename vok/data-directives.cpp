// Data, space, fill and alignment directives.  Values wider than 32 bits are
// bignums of 16-bit littlenums (least significant first) in the expression
// reader's shared buffer; every stored value goes out big-endian through the
// back end's byte-order hook.  Sizes computed from operands (a count times
// its unit, a repeat times its size) are checked against 32-bit signed
// overflow: a wrapped size would silently emit the wrong amount of space.
#include "vok/data-directives.h"

#include <cctype>
#include <cstring>

#include "vok/cfa-shrink.h"
#include "vok/config/tc-ppc.h"
#include "vok/directives.h"
#include "vok/fix.h"
#include "vok/listing.h"
#include "vok/messages.h"
#include "vok/write.h"

namespace {

// DWARF-1 listing hooks: a 4-byte line number in .line followed by the
// 2-byte constant 0xffff names a source line; the 2-byte constants 0x11 and
// 0x12, a 4-byte value and the 2-byte constant 0x38 in .debug mark the next
// string as a source file name.
int32_t dwarf_line = -1;
int dwarf_file = 0;

bool in_section(const char* name) { return std::strcmp(now_seg->name, name) == 0; }

void watch_dwarf(const yop_expression* e, unsigned int n) {
  const bool constant = e->op == O_constant;
  if (!in_section(".line")) {
    dwarf_line = -1;
  } else if (dwarf_line >= 0 && n == 2 && constant &&
             (e->add_number == -1 || e->add_number == 0xffff)) {
    listing_source_line(unsigned(dwarf_line));
    dwarf_line = -1;
  } else if (n == 4 && constant && e->add_number >= 0) {
    dwarf_line = e->add_number;
  } else {
    dwarf_line = -1;
  }

  if (!in_section(".debug"))
    dwarf_file = 0;
  else if (dwarf_file == 0 && n == 2 && constant && e->add_number == 0x11)
    dwarf_file = 1;
  else if (dwarf_file == 1 && n == 2 && constant && e->add_number == 0x12)
    dwarf_file = 2;
  else if (dwarf_file == 2 && n == 4)
    dwarf_file = 3;
  else if (dwarf_file == 3 && n == 2 && constant && e->add_number == 0x38)
    dwarf_file = 4;
  else
    dwarf_file = 0;
}

// count (not negative) * unit as a byte count, or -1 when it does not fit
// 32 signed bits.
int64_t checked_size(int32_t count, int32_t unit) {
  const int64_t size = int64_t(count) * unit;
  return size > INT32_MAX ? -1 : size;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int hex_digit_value(char c) {
  return std::isdigit(static_cast<unsigned char>(c))
             ? c - '0'
             : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Writes the low n bytes of the bignum in generic_bignum (count littlenums,
// then copies of fill) most significant first.  Odd byte counts are written
// as correctly as even ones, byte by byte.
void emit_bignum(char* p, int count, littlenum fill, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i) {
    const unsigned int byte = n - 1 - i;  // index from the least significant end
    const unsigned int digit = byte / 2;
    const littlenum word = int(digit) < count ? generic_bignum[digit] : fill;
    p[i] = char(byte % 2 ? word >> 8 : word & 0xff);
  }
}

// The floating literal at the input pointer for the letter: hex digits after
// ":", else the back end's converter.  Returns its size, or -1 after a
// message (the caller then ignores the rest of the statement).
int read_float_literal(int letter, char* bytes) {
  if (input_line_pointer[0] == '0' &&
      std::isalpha(static_cast<unsigned char>(input_line_pointer[1])))
    input_line_pointer += 2;
  if (*input_line_pointer == ':') {
    ++input_line_pointer;
    return hex_float(letter, bytes);
  }
  int size = 0;
  if (const char* error = md_atof(letter, bytes, &size)) {
    yop_bad("Bad floating literal: %s", error);
    return -1;
  }
  return size;
}

// One byte of a string.  frag_more repairs a string given in the absolute
// section or in an MRI common block (reported, and the byte goes to .text);
// appending directly would write into a subsection that holds no bytes.
void emit_string_byte(int c) {
  if (now_seg == absolute_section || mri_common_symbol)
    *frag_more(1) = char(c);
  else
    frag_append_1_char(c);
}

// Longest floating literal: the 12 bytes of the extended format.
constexpr int max_float_bytes = 12;

// next_char_of_string at the closing quote.
constexpr int end_of_string = 256;

}  // namespace

void emit_expr(yop_expression* e, unsigned int n) {
  watch_dwarf(e, n);
  if (check_eh_frame(e, &n)) return;

  yop_operator op = e->op;
  if (now_seg == absolute_section) {
    if (op != O_constant || e->add_number != 0)
      yop_bad("attempt to store value in absolute section");
    abs_section_offset += n;
    return;
  }

  littlenum fill = 0;
  // A negated bignum: negate the littlenums in place (two's complement).
  if (op == O_uminus && e->add_number == 0 && e->add_symbol->value.op == O_big &&
      e->add_symbol->value.add_number > 0) {
    e = &e->add_symbol->value;
    uint32_t carry = 1;
    for (int i = 0; i < e->add_number; ++i) {
      const uint32_t next = (~uint32_t(generic_bignum[i]) & LITTLENUM_MASK) + carry;
      generic_bignum[i] = littlenum(next & LITTLENUM_MASK);
      carry = next >> LITTLENUM_NUMBER_OF_BITS;
    }
    fill = 0xffff;
    op = O_big;
  }

  int32_t number = e->add_number;
  if (op == O_absent || op == O_illegal) {
    yop_warn("zero assumed for missing expression");
    number = 0;
    op = O_constant;
  } else if (op == O_big && number <= 0) {
    yop_bad("floating point number invalid; zero assumed");
    number = 0;
    op = O_constant;
  } else if (op == O_register) {
    yop_warn("register value used as expression");
    op = O_constant;
  }

  char* p = frag_more(int(n));

  int count = number;  // littlenums of a bignum
  if (op == O_constant && n > 4) {
    if (!e->is_unsigned && number < 0) fill = 0xffff;
    count = 0;
    for (uint32_t v = uint32_t(number); v != 0; v >>= LITTLENUM_NUMBER_OF_BITS)
      generic_bignum[count++] = littlenum(v & LITTLENUM_MASK);
    op = O_big;
  }

  if (op == O_constant) {
    const uint32_t get = uint32_t(number);
    const uint32_t mask = n >= 4 ? 0 : ~uint32_t(0) << (8 * n);
    const uint32_t hibit = uint32_t(1) << (8 * n - 1);
    const uint32_t use = get & ~mask;
    if ((get & mask) != 0 && ((get & mask) != mask || (get & hibit) == 0))
      yop_warn("Value 0x%lx truncated to 0x%lx.", (unsigned long)get, (unsigned long)use);
    md_number_to_chars(p, use, int(n));
  } else if (op == O_big) {
    if (unsigned(count) * 2 > n) {
      yop_warn("Bignum truncated to %d bytes", int(n));
      count = int((n + 1) / 2);
    }
    emit_bignum(p, count, fill, n);
  } else {
    std::memset(p, 0, n);
    orx_reloc_code code;
    switch (n) {
      case 1: code = ORX_RELOC_8; break;
      case 2: code = ORX_RELOC_16; break;
      case 4: code = ORX_RELOC_32; break;
      case 8: code = ORX_RELOC_64; break;
      default:
        yop_bad("unsupported ORX relocation size %u", n);
        code = ORX_RELOC_32;
        break;
    }
    fix_new_exp(frag_now, int(p - frag_now->literal()), int(n), e, 0, code);
  }
}

void cons_worker(int n, int rva) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  int count = 0;
  do {
    yop_expression e;
    expression(&e);
    if (rva) {
      if (e.op != O_symbol) yop_fatal("rva without symbol");
      e.op = O_symbol_rva;
    }
    emit_expr(&e, unsigned(n));
    ++count;
  } while (*input_line_pointer++ == ',');
  // In MRI mode an odd number of bytes asks for word alignment before the
  // next statement that is not byte data.
  if (flag_mri && n == 1 && (count & 1) != 0) mri_pending_align = 1;
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void cons(int size) { cons_worker(size, 0); }
void s_rva(int size) { cons_worker(size, 1); }

int hex_float(int letter, char* bytes) {
  int length;
  switch (letter) {
    case 'f':
    case 'F':
    case 's':
    case 'S': length = 4; break;
    case 'd':
    case 'D':
    case 'r':
    case 'R': length = 8; break;
    case 'x':
    case 'X':
    case 'p':
    case 'P': length = 12; break;
    default: yop_bad("Unknown floating type type '%c'", letter); return -1;
  }
  int i = 0;
  while (is_hex_digit(*input_line_pointer) || *input_line_pointer == '_') {
    if (*input_line_pointer == '_') {
      ++input_line_pointer;
      continue;
    }
    if (i >= length) {
      yop_warn("Floating point constant too large");
      return -1;
    }
    int d = hex_digit_value(*input_line_pointer++) << 4;
    while (*input_line_pointer == '_') ++input_line_pointer;
    if (is_hex_digit(*input_line_pointer)) d += hex_digit_value(*input_line_pointer++);
    bytes[i++] = char(d);
  }
  std::memset(bytes + i, 0, std::size_t(length - i));
  return length;
}

void float_cons(int letter) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  do {
    skip_whitespace();
    char bytes[max_float_bytes];
    const int length = read_float_literal(letter, bytes);
    if (length < 0) {
      ignore_rest_of_line();
      return;
    }
    std::memcpy(frag_more(length), bytes, std::size_t(length));
    skip_whitespace();
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void s_float_space(int letter) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;
  const int32_t count = get_absolute_expression();
  skip_whitespace();
  if (*input_line_pointer != ',') {
    yop_bad("missing value");
    if (stop) mri_comment_end(stop, stopc);
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  skip_whitespace();
  char bytes[max_float_bytes];
  const int length = read_float_literal(letter, bytes);
  if (length < 0) {
    if (stop) mri_comment_end(stop, stopc);
    ignore_rest_of_line();
    return;
  }
  if (count > 0 && checked_size(count, length) < 0)
    yop_bad(".dcb repeat count times size overflows, ignored");
  else
    for (int32_t i = 0; i < count; ++i) std::memcpy(frag_more(length), bytes, std::size_t(length));
  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void stringer(int append_zero) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  char c = ',';
  while (c == ',' || c == '<' || c == '"') {
    skip_whitespace();
    switch (*input_line_pointer) {
      case '"': {
        ++input_line_pointer;
        char* start = input_line_pointer;
        for (int ch; (ch = next_char_of_string()) != end_of_string;) emit_string_byte(ch);
        if (append_zero) emit_string_byte(0);
        if (dwarf_file == 4 && input_line_pointer[-1] == '"') {
          // The file name of DWARF-1 compiler output, for the listing.
          input_line_pointer[-1] = '\0';
          listing_source_file(start);
          input_line_pointer[-1] = '"';
        }
        break;
      }
      case '<':
        ++input_line_pointer;
        emit_string_byte(int(get_single_number()));
        if (*input_line_pointer != '>')
          yop_bad("Expected <nn>");
        else
          ++input_line_pointer;
        break;
      case ',': ++input_line_pointer; break;
    }
    skip_whitespace();
    c = *input_line_pointer;
  }
  demand_empty_rest_of_line();
}

int sizeof_leb128(uint32_t value, int sign) {
  char scratch[5];
  return output_leb128(scratch, value, sign);
}

int output_leb128(char* bytes, uint32_t value, int sign) {
  int n = 0;
  if (sign) {
    int32_t v = int32_t(value);
    for (bool more = true; more;) {
      unsigned int byte = unsigned(v) & 0x7f;
      v >>= 7;  // arithmetic
      more = !((v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0));
      if (more) byte |= 0x80;
      bytes[n++] = char(byte);
    }
  } else {
    do {
      unsigned int byte = value & 0x7f;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      bytes[n++] = char(byte);
    } while (value != 0);
  }
  return n;
}

namespace {

// LEB128 of the bignum of count littlenums in generic_bignum, after dropping
// high littlenums that are 0 (unsigned) or 0xffff (signed); the rest is read
// as a two's-complement number when signed.  Returns the byte count; bytes
// may be null to only count.
int output_big_leb128(char* bytes, int count, int sign) {
  const littlenum drop = sign ? 0xffff : 0;
  while (count > 0 && generic_bignum[count - 1] == drop) --count;
  const int width = count * LITTLENUM_NUMBER_OF_BITS;
  // Bits beyond the width repeat the sign (all dropped when signed: -1).
  const int sign_bit = !sign ? 0 : width == 0 ? 1 : (generic_bignum[count - 1] >> 15) & 1;
  auto bit = [&](int i) { return i < width ? (generic_bignum[i / 16] >> (i % 16)) & 1 : sign_bit; };
  int n = 0;
  for (int pos = 0;; pos += 7) {
    unsigned int byte = 0;
    for (int b = 0; b < 7; ++b) byte |= unsigned(bit(pos + b)) << b;
    // Done when every higher bit equals the stop value: 0 (unsigned, or
    // signed with bit 6 clear) or 1 (signed with bit 6 set).
    const int rest = sign ? (byte >> 6) & 1 : 0;
    bool done = !sign || rest == sign_bit;
    for (int i = pos + 7; done && i < width; ++i) done = bit(i) == rest;
    if (!done) byte |= 0x80;
    if (bytes) bytes[n] = char(byte);
    ++n;
    if (done) return n;
  }
}

void emit_leb128_expr(yop_expression* e, int sign) {
  yop_operator op = e->op;
  if (op == O_absent || op == O_illegal) {
    yop_warn("zero assumed for missing expression");
    e->add_number = 0;
    op = O_constant;
  } else if (op == O_big && e->add_number <= 0) {
    yop_bad("floating point number invalid; zero assumed");
    e->add_number = 0;
    op = O_constant;
  } else if (op == O_register) {
    yop_warn("register value used as expression");
    op = O_constant;
  }
  if (op == O_constant) {
    const uint32_t value = uint32_t(e->add_number);
    output_leb128(frag_more(sizeof_leb128(value, sign)), value, sign);
  } else if (op == O_big) {
    const int size = output_big_leb128(nullptr, e->add_number, sign);
    output_big_leb128(frag_more(size), e->add_number, sign);
  } else {
    frag_var(rs_leb128, sizeof_leb128(~uint32_t(0), 0), 0, uint32_t(sign), make_expr_symbol(e), 0,
             nullptr);
  }
}

}  // namespace

void s_leb128(int sign) {
  do {
    yop_expression e;
    expression(&e);
    emit_leb128_expr(&e, sign);
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void s_space(int unit) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;

  yop_expression count;
  expression(&count);
  skip_whitespace();
  yop_expression fill;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    expression(&fill);
  } else {
    fill.op = O_constant;
    fill.add_number = 0;
  }

  int64_t bytes = 0;
  if (fill.op != O_constant || fill.add_number < -0x80 || fill.add_number > 0xff ||
      (unit != 0 && unit != 1 && fill.add_number != 0)) {
    // The fill does not fit a byte pattern: emit it value by value.
    if (count.op != O_constant) {
      yop_bad("Unsupported variable size or fill value");
    } else {
      if (unit == 0) unit = 1;
      bytes = count.add_number > 0 ? checked_size(count.add_number, unit) : 0;
      if (bytes < 0)
        yop_bad(".space repeat count times size overflows, ignored");
      else
        for (int32_t i = 0; i < count.add_number; ++i) emit_expr(&fill, unsigned(unit));
    }
  } else {
    char* p = nullptr;
    if (count.op == O_constant) {
      if (count.add_number > 0) bytes = checked_size(count.add_number, unit ? unit : 1);
      if (count.add_number <= 0) {
        if (!flag_mri)
          yop_warn(".space repeat count is %s, ignored", count.add_number ? "negative" : "zero");
      } else if (bytes < 0) {
        yop_bad(".space repeat count times size overflows, ignored");
      } else if (now_seg == absolute_section) {
        abs_section_offset += uint32_t(bytes);
      } else if (mri_common_symbol) {
        S_SET_VALUE(mri_common_symbol, S_GET_VALUE(mri_common_symbol) + uint32_t(bytes));
      } else {
        p = frag_var(rs_fill, 1, 1, 0, nullptr, int32_t(bytes), nullptr);
      }
    } else {
      if (now_seg == absolute_section) {
        yop_bad("space allocation too complex in absolute section");
        subseg_set(text_section, 0);
      }
      if (mri_common_symbol) {
        yop_bad("space allocation too complex in common section");
        mri_common_symbol = nullptr;
      }
      p = frag_var(rs_space, 1, 1, 0, make_expr_symbol(&count), 0, nullptr);
    }
    if (p) *p = char(fill.add_number);
  }

  if (flag_mri && bytes > 0 && (bytes & 1) != 0) mri_pending_align = 1;
  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_fill(int) {
  yop_expression repeat;
  get_known_segmented_expression(&repeat);
  int32_t size = 1;
  int32_t value = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    size = get_absolute_expression();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      value = get_absolute_expression();
    }
  }

  // At most 8 bytes, of which the value fills at most the first 4.
  constexpr int max_size = 8;
  if (size > max_size) {
    yop_warn(".fill size clamped to %d.", max_size);
    size = max_size;
  }
  if (size < 0) {
    yop_warn("Size negative: .fill ignored.");
    size = 0;
  } else if (repeat.op == O_constant && repeat.add_number <= 0) {
    if (repeat.add_number < 0) yop_warn("Repeat < 0, .fill ignored");
    size = 0;
  } else if (repeat.op == O_constant && checked_size(repeat.add_number, size) < 0) {
    yop_bad(".fill repeat count times size overflows, ignored");
    size = 0;
  }

  if (size) {
    char* p;
    if (repeat.op == O_constant) {
      p = frag_var(rs_fill, size, size, 0, nullptr, repeat.add_number, nullptr);
    } else {
      // rs_space counts bytes, so the repeat is multiplied by the size.
      yop_symbol* bytes = make_expr_symbol(&repeat);
      if (size != 1) {
        yop_expression size_e;
        size_e.op = O_constant;
        size_e.add_number = size;
        yop_expression product;
        product.op = O_multiply;
        product.add_symbol = bytes;
        product.op_symbol = make_expr_symbol(&size_e);
        product.add_number = 0;
        bytes = make_expr_symbol(&product);
      }
      p = frag_var(rs_space, size, size, 0, bytes, 0, nullptr);
    }
    std::memset(p, 0, std::size_t(size));
    md_number_to_chars(p, uint32_t(value), size > 4 ? 4 : size);
  }
  demand_empty_rest_of_line();
}

void do_align(int power, char* fill, int length, int max) {
  if (power != 0) {
    if (!fill && now_seg != absolute_section && (now_seg->flags & SEC_CODE) != 0)
      frag_align_code(power, max);
    else if (!fill || length <= 1)
      frag_align(power, fill ? *fill : 0, max);
    else
      frag_align_pattern(power, fill, length, max);
  }
  record_alignment(now_seg, power);
}

namespace {

void s_align(int arg, int bytes_p) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;

  uint32_t align;
  if (is_end_of_statement_char(*input_line_pointer)) {
    align = arg < 0 ? 0 : uint32_t(arg);
  } else {
    align = uint32_t(get_absolute_expression());
    skip_whitespace();
  }
  if (bytes_p && align != 0) {
    uint32_t i = 0;
    for (; (align & 1) == 0; align >>= 1) ++i;
    if (align != 1) yop_bad("Alignment not a power of 2");
    align = i;
  }
  constexpr uint32_t max_power = 15;
  if (align > max_power) {
    align = max_power;
    yop_bad("Alignment too large: %u assumed", unsigned(align));
  }

  bool fill_p = false;
  int32_t fill = 0;
  int32_t max_skip = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    if (*input_line_pointer != ',') {
      fill = get_absolute_expression();
      skip_whitespace();
      fill_p = true;
    }
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      max_skip = get_absolute_expression();
    }
  }

  if (!fill_p) {
    if (arg < 0) yop_warn("expected fill pattern missing");
    do_align(int(align), nullptr, 0, max_skip);
  } else if (arg >= -1) {
    char byte = char(fill);
    do_align(int(align), &byte, 1, max_skip);
  } else {
    char pattern[4];
    md_number_to_chars(pattern, uint32_t(fill), -arg);
    do_align(int(align), pattern, -arg, max_skip);
  }

  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

}  // namespace

void s_align_ptwo(int arg) { s_align(arg, 0); }
void s_align_bytes(int arg) { s_align(arg, 1); }

void do_org(orx_section* section, yop_expression* e, int fill) {
  if (section != now_seg && section != absolute_section)
    yop_bad("invalid segment \"%s\"; segment \"%s\" assumed", section->name, now_seg->name);
  if (now_seg == absolute_section) {
    if (fill != 0) yop_warn("ignoring fill value in absolute section");
    if (e->op != O_constant) {
      yop_bad("only constant offsets supported in absolute section");
      e->add_number = 0;
    }
    abs_section_offset = uint32_t(e->add_number);
    return;
  }
  // The org fragment holds a symbol and an offset; a tree (a difference, a
  // product) is kept whole behind an expression symbol.
  yop_symbol* symbol = e->add_symbol;
  int32_t offset = e->add_number;
  if (e->op != O_constant && e->op != O_symbol) {
    symbol = make_expr_symbol(e);
    offset = 0;
  }
  *frag_var(rs_org, 1, 1, 0, symbol, offset, nullptr) = char(fill);
}

void s_org(int) {
  yop_expression e;
  orx_section* section = get_known_segmented_expression(&e);
  int32_t fill = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    fill = get_absolute_expression();
  }
  do_org(section, &e, fill);
  demand_empty_rest_of_line();
}

void s_struct(int) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;
  abs_section_offset = uint32_t(get_absolute_expression());
  subseg_set(absolute_section, 0);
  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}
