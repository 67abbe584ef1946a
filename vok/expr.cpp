// The expression reader. `operand` reads one primary (a number in any radix,
// a bignum, a floating literal, a character constant, a name, the location
// counter, a numeric label reference, a parenthesised expression) with its
// unary operators; `expr` reads operators by rank, so that equal ranks
// associate to the left. Constants fold at once, symbol plus constant and
// the difference of two symbols in one fragment fold into simple forms, and
// anything else becomes a node whose operands are expression symbols.
//
// Arithmetic is done on unsigned 32-bit values so that it wraps the way the
// target does; INT_MIN / -1 gives INT_MIN and INT_MIN % -1 gives 0.
#include "vok/expr.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "support/alloc.h"
#include "vok/as.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

// Turns the text at input_line_pointer into a yop_expression and returns the section its value
// belongs to. operand takes one primary through operand_1, and expr joins primaries with
// operators, calling itself for a right side that binds tighter. The input pointer is shared: a
// helper hands over by leaving it on the first character it did not take. What cannot fold is
// stored in symbols from make_expr_symbol, whose places stay in reader until expr_reset.
// expr_begin must run before the first read, as digit_value uses the table it fills. When this
// hook is set, name_operand offers it a name before trying the symbol table.
bool (*md_parse_name_hook)(const char* name, yop_expression* e) = nullptr;

namespace {

// Where each expression symbol was made, for messages during resolution.
struct place {
  // Only the pointer that yop_where gave is held, so the text must live as long as the entry.
  const char* file;
  unsigned int line;
};
// The expression reader's state between calls.
struct expr_state {
  // Keyed by address, and emptied only by expr_reset. That reset belongs with the one of the
  // symbol table, or a new symbol at a reused address could be given an old place.
  std::unordered_map<const yop_symbol*, place> expression_symbol_places;
  // Where each named symbol was last set to an expression.
  std::unordered_map<const yop_symbol*, place> equate_places;

  // Nesting of `operand` calls, and whether the limit was hit in the current
  // expression (the enclosing levels then stay quiet while they unwind).
  int operand_depth = 0;
  bool nesting_overflowed = false;
};
expr_state reader;

// Indexed by yop_operator, so the rows must keep the order of that enum; a higher rank binds
// tighter. The bit operators stand above add: "1+2|4" is 1+(2|4), which gives 7. Rank 0 marks
// values that are not operators.
constexpr int op_rank[O_max] = {
    0, 0, 0, 0, 0, 0, 0, 8, 8, 8,  // illegal .. logical_not
    7, 7, 7, 7, 7,                 // multiply divide modulus lshift rshift
    6, 6, 6, 6,                    // bit_ior bit_or_not bit_xor bit_and
    4, 4,                          // add subtract
    3, 3, 3, 3, 3, 3,              // eq ne lt le ge gt
    2, 1,                          // logical_and logical_or
};

// Steps over one blank at most; a second one, or a tab, stays as the next character.
void skip_whitespace() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

bool end_of_line(char c) { return is_end_of_line[static_cast<unsigned char>(c)] != 0; }

// Value of a digit in any radix up to 16; above 16 for a non-digit.
int digit_value(char c) { return support::_hex_value[static_cast<unsigned char>(c)]; }

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Sets only op and add_number. Old symbol pointers are cleared by the switch at the end of
// operand_1, or by the caller, as expr does after folding a difference.
void set_constant(yop_expression* e, int32_t value) {
  e->op = O_constant;
  e->add_number = value;
}

void set_symbol(yop_expression* e, yop_symbol* s) {
  e->op = O_symbol;
  e->add_symbol = s;
  e->add_number = 0;
}

// Littlenums of generic_bignum in use, from the least significant.
void set_bignum_or_constant(yop_expression* e, int count) {
  // Two littlenums make 32 bits, so 0x5678 followed by 0x1234 becomes the plain constant
  // 0x12345678. Beyond that the digits stay in generic_bignum and a positive add_number tells how
  // many littlenums count.
  if (count <= 2) {
    set_constant(e, static_cast<int32_t>(generic_bignum[0] |
                                         (count == 2 ? uint32_t{generic_bignum[1]} << 16 : 0)));
  } else {
    e->op = O_big;
    e->add_number = count;
  }
}

// The digits at `start` in `radix`, again, into the bignum buffer; a carry
// out of the top grows the number while there is room and is dropped after.
int read_bignum(char* start, int radix) {
  int count = 1;
  generic_bignum[0] = 0;
  // Walks with its own pointer; input_line_pointer already stands behind the digits and must stay
  // there.
  for (char* p = start; digit_value(*p) < radix; ++p) {
    uint32_t carry = static_cast<uint32_t>(digit_value(*p));
    for (int i = 0; i < count; ++i) {
      // Multiplies the whole number by the radix and adds the digit, low littlenum first. For
      // decimal 65536, the last digit turns 6553 into 65530+6: the low littlenum becomes 0 and the
      // carry 1 becomes the second littlenum.
      const uint32_t work = generic_bignum[i] * static_cast<uint32_t>(radix) + carry;
      generic_bignum[i] = static_cast<littlenum>(work & LITTLENUM_MASK);
      carry = work >> LITTLENUM_NUMBER_OF_BITS;
    }
    if (carry != 0 && count < SIZE_OF_LARGE_NUMBER)
      generic_bignum[count++] = static_cast<littlenum>(carry);
  }
  return count;
}

// A hexadecimal bignum written as 32-bit words separated by underscores,
// most significant first. Returns the littlenums in use.
int read_underscore_bignum(char* start) {
  constexpr int max_words = 9;
  input_line_pointer = start;
  int words = 0;
  for (;;) {
    uint32_t word = 0;
    int digits = 0;
    // Only the low 32 bits of a word survive the shifts, so a ninth digit pushes out the first;
    // the message below reports it.
    for (; digit_value(*input_line_pointer) < 16; ++input_line_pointer, ++digits)
      word = (word << 4) | static_cast<uint32_t>(digit_value(*input_line_pointer));
    if (digits > 8)
      yop_bad("An bignum with underscores may not have more than 8 hex digits in any word.");
    // Words arrive with the most significant first, so those already read move up by two
    // littlenums and the new one goes in at the bottom.
    std::memmove(generic_bignum + 2, generic_bignum,
                 (SIZE_OF_LARGE_NUMBER - 2) * sizeof(littlenum));
    generic_bignum[0] = static_cast<littlenum>(word & LITTLENUM_MASK);
    generic_bignum[1] = static_cast<littlenum>(word >> 16);
    ++words;
    if (*input_line_pointer != '_') break;
    ++input_line_pointer;
  }
  // The caller comes here only after seeing "_" behind the first word, so two words are certain.
  if (words < 2) yop_assert(__FILE__, __LINE__, "read_underscore_bignum");
  if (words != 4) yop_bad("A bignum with underscores must have exactly 4 words.");
  // Leading zero littlenums are then stripped: "0x1_2_3_4" starts with 8 and ends with 7, because
  // the upper half of the first word is zero.
  int count = 2 * (words > max_words ? max_words : words);
  while (count > 1 && generic_bignum[count - 1] == 0) --count;
  return count;
}

// Too long for 32 bits by the digit count of each radix.
bool too_long(int radix, int digits) {
  // The limits are 32 binary, 11 octal, 10 decimal and 8 hexadecimal digits. Octal and decimal
  // numbers within the limit can still exceed 32 bits, which integer_constant catches with its
  // overflow flag.
  switch (radix) {
    case 2: return digits + 1 > 33;
    case 8: return digits + 1 > 12;
    case 10: return digits + 1 > 11;
    default: return digits + 1 > 9;
  }
}

// Reads the digits from the input pointer, which stands behind any radix prefix. The character
// that stops them then decides between a plain number, a bignum and a reference to a numeric
// label.
void integer_constant(int radix, yop_expression* e) {
  char* start = input_line_pointer;
  uint32_t number = 0;
  int digits = 0;
  // A number whose digit count fits but whose value does not must not wrap.
  bool overflow = false;
  for (int d; (d = digit_value(*input_line_pointer)) < radix; ++input_line_pointer, ++digits) {
    // Worked out in 64 bits so the excess can be seen: 4294967296 has an allowed ten digits, but
    // its last step exceeds 0xffffffff and sets overflow.
    const uint64_t next =
        uint64_t{number} * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
    overflow = overflow || next > 0xffffffffu;
    number = static_cast<uint32_t>(next);
  }
  const char in_hand = *input_line_pointer;

  if (radix == 16 && in_hand == '_') {
    const int count = read_underscore_bignum(start);
    set_bignum_or_constant(e, count);
    return;
  }
  // The digits are read a second time, now at full length. A number that is long only through
  // leading zeros comes back as a constant and goes on to the label checks below.
  if (too_long(radix, digits) || overflow) {
    const int count = read_bignum(start, radix);
    set_bignum_or_constant(e, count);
    if (e->op == O_big) return;
    number = static_cast<uint32_t>(e->add_number);
  }

  // Numeric label references.
  if (in_hand == 'b') {
    ++input_line_pointer;
    // Instance 0 is the latest definition of the label. It must exist already, so nothing is
    // created here. In radix 16 "b" and "f" are digits and cannot arrive as a suffix.
    yop_symbol* s = symbol_find(fb_label_name(number, 0));
    if (s != nullptr && S_IS_DEFINED(s)) {
      set_symbol(e, s);
    } else {
      yop_bad("backw. ref to unknown label \"%d:\", 0 assumed.", static_cast<int>(number));
      set_constant(e, 0);
    }
    return;
  }
  if (in_hand == 'f') {
    ++input_line_pointer;
    // Instance 1 is the next definition, still to come, so the symbol is made if it is not there
    // yet.
    set_symbol(e, symbol_find_or_make(fb_label_name(number, 1)));
    return;
  }
  if (in_hand == '$') {
    ++input_line_pointer;
    // A label that is defined now is referred to as it stands; otherwise the reference goes to the
    // next one of that number.
    const int augend = dollar_label_defined(number) ? 0 : 1;
    set_symbol(e, symbol_find_or_make(dollar_label_name(number, augend)));
    return;
  }
  set_constant(e, static_cast<int32_t>(number));
}

// Most numbers are decimals of a few digits: read at once when the value
// cannot overflow and no label suffix follows; otherwise false, with the
// input untouched for integer_constant.
bool short_decimal(yop_expression* e) {
  char* p = input_line_pointer;
  uint32_t number = 0;
  int digits = 0;
  // Nine digits reach 999999999 at most, which fits; at the tenth the loop stops and
  // integer_constant takes over with its overflow check.
  for (; digits < 10 && is_decimal_digit(*p); ++p, ++digits)
    number = number * 10 + uint32_t(*p - '0');
  if (digits == 10 || *p == 'b' || *p == 'f' || *p == '$') return false;
  input_line_pointer = p;
  set_constant(e, static_cast<int32_t>(number));
  return true;
}

// A floating literal after its letter: a big value held in the float record.
void floating_constant(yop_expression* e) {
  // Moves input_line_pointer past the literal and leaves the value in
  // generic_floating_point_number, so the next literal overwrites it.
  const int error = atof_generic(&input_line_pointer, ".", "eE", &generic_floating_point_number);
  if (error == ERROR_EXPONENT_OVERFLOW)
    yop_bad("bad floating-point constant: exponent overflow, probably assembling junk");
  else if (error != 0)
    yop_bad("bad floating-point constant: unknown error code=%d.", error);
  e->op = O_big;
  // A negative add_number marks a float where a positive one counts littlenums; after_zero
  // replaces the -1 with the negated letter.
  e->add_number = -1;
}

// After "0": the radix letters, label references and floating literals.
void after_zero(yop_expression* e) {
  const char d = *input_line_pointer;
  switch (d) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    // The leading zero has been taken, so "017" is read here from the "1" and gives 15.
    case '7': integer_constant(8, e); return;
    case 'x':
    case 'X':
      ++input_line_pointer;
      integer_constant(16, e);
      return;
    case 'b':
      // A digit after the "b" makes it a radix prefix: "0b101" is 5, while "0b" before anything
      // else is a label reference.
      if (is_decimal_digit(input_line_pointer[1])) {
        ++input_line_pointer;
        integer_constant(2, e);
      } else {
        --input_line_pointer;  // "0b": backward reference to label 0
        integer_constant(10, e);
      }
      return;
    case 'B':
      ++input_line_pointer;
      integer_constant(2, e);
      return;
    case 'f': {
      const char next = input_line_pointer[1];
      // Nothing follows that could be a literal, so this is forward label 0. Stepping back lets
      // integer_constant read the zero again and meet the "f" as its suffix.
      if (next == '\0' || end_of_line(next)) {
        --input_line_pointer;
        integer_constant(10, e);
        return;
      }
      // "0f" is a label reference when what follows reads as a number that
      // stops on "b" or "f"; otherwise it starts a floating literal.
      char* trial = input_line_pointer + 1;
      // A trial run on a copy of the pointer, to see where a number would stop; the input itself
      // does not move.
      const int error = atof_generic(&trial, ".", "eE", &generic_floating_point_number);
      if (error != 0 && error != ERROR_EXPONENT_OVERFLOW)
        yop_fatal("expr.c(operand): bad atof_generic return val %d", error);
      if (*trial == 'b' || *trial == 'f') {
        --input_line_pointer;
        integer_constant(10, e);
        return;
      }
      ++input_line_pointer;
      floating_constant(e);
      // Tells later users which letter introduced the literal; an upper-case one is stored in
      // lower case by the branch below.
      e->add_number = -'f';
      return;
    }
    case 'd':
    case 'D':
    case 'F':
    case 'r':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      ++input_line_pointer;
      floating_constant(e);
      e->add_number = -lower(d);
      return;
    // No digits are left to read, so the number stays 0 and the "$" makes this dollar label 0.
    case '$': integer_constant(10, e); return;
    default: set_constant(e, 0); return;
  }
}

// ".startof.(NAME)" and ".sizeof.(NAME)", with the input after the prefix.
void startof_or_sizeof(const char* prefix, yop_expression* e) {
  // Makes an ordinary symbol whose name is the prefix joined to NAME. The prefix is passed in
  // lower case, so spellings that differ only in its case reach the same symbol.
  skip_whitespace();
  if (*input_line_pointer != '(') {
    yop_bad("syntax error in .startof. or .sizeof.");
    set_constant(e, 0);
    return;
  }
  ++input_line_pointer;
  skip_whitespace();
  char* name = input_line_pointer;
  const char c = get_symbol_end();
  // The name is copied while get_symbol_end's zero byte still ends it; the overwritten character
  // goes back afterwards.
  std::string full = prefix;
  full += name;
  *input_line_pointer = c;
  set_symbol(e, symbol_find_or_make(full.c_str()));
  skip_whitespace();
  if (*input_line_pointer != ')')
    yop_bad("syntax error in .startof. or .sizeof.");
  else
    ++input_line_pointer;
}

// The word must be given in lower case. A text that ends early differs at its zero byte, so
// nothing behind it is read.
bool begins_ignoring_case(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if (lower(*text) != *word) return false;
  return true;
}

// get_symbol_end cuts the line with a zero byte for the lookup, so each way out has to put the
// character back. A name not seen before is made, which is how forward references work.
void name_operand(yop_expression* e) {
  char* name = input_line_pointer;
  const char c = get_symbol_end();
  if (md_parse_name_hook != nullptr && md_parse_name_hook(name, e)) {
    *input_line_pointer = c;
    return;
  }
  yop_symbol* s = symbol_find_or_make(name);
  *input_line_pointer = c;
  orx_section* section = S_GET_SEGMENT(s);
  // The value is taken as it is now, so a later change of the symbol does not alter expressions
  // already read.
  if (section == absolute_section) {
    set_constant(e, static_cast<int32_t>(S_GET_VALUE(s)));
  } else if (section == reg_section) {
    e->op = O_register;
    e->add_number = static_cast<int32_t>(S_GET_VALUE(s));
  } else {
    set_symbol(e, s);
  }
}

// Applies to one primary only, since it calls operand and not expr: "-2+3" is (-2)+3, which gives
// 1.
void unary(char c, yop_expression* e) {
  operand(e);
  if (e->op == O_constant) {
    const uint32_t v = static_cast<uint32_t>(e->add_number);
    if (c == '-') {
      // Subtracting as unsigned keeps the negation of INT_MIN defined; it gives INT_MIN again.
      e->add_number = static_cast<int32_t>(0u - v);
      e->is_unsigned = false;
    } else if (c == '~') {
      e->add_number = static_cast<int32_t>(~v);
    } else {
      e->add_number = v == 0 ? 1 : 0;
    }
  } else if (e->op == O_absent || e->op == O_illegal) {
    if (!reader.nesting_overflowed)
      yop_warn("Unary operator %c ignored because bad operand follows", c);
  } else {
    // The operand has to be saved as a symbol before op is overwritten, because make_expr_symbol
    // copies the whole expression.
    e->add_symbol = make_expr_symbol(e);
    e->op_symbol = nullptr;
    e->op = c == '-' ? O_uminus : c == '~' ? O_bit_not : O_logical_not;
    e->add_number = 0;
  }
}

// Chooses by the first character, which has already been taken; branches whose helper needs to see
// it step back first. The order of the tests matters: a lone "$" or "." must be caught before the
// test for a name.
orx_section* operand_1(yop_expression* e) {
  e->is_unsigned = true;
  skip_whitespace();
  const char c = *input_line_pointer++;

  // The terminator is left in place, so the caller can still see the comma or the end of the
  // statement.
  if (c == '\0' || end_of_line(c) || c == ',') {
    --input_line_pointer;
    e->op = O_absent;
  } else if (c >= '1' && c <= '9') {
    --input_line_pointer;
    if (!short_decimal(e)) integer_constant(10, e);
  } else if (c == '0') {
    after_zero(e);
  } else if (c == '(' || c == '[') {
    // Starting at rank 0 lets the group hold any operator. The section found for the group is
    // returned directly, past the clean-up below, which expr's own operands have been through.
    orx_section* section = expr(0, e);
    if (*input_line_pointer != (c == '(' ? ')' : ']')) {
      if (!reader.nesting_overflowed) yop_warn("Missing ')' assumed");
    } else {
      ++input_line_pointer;
    }
    skip_whitespace();
    return section;
  } else if (c == '\'') {
    // A quote ending the line has no character to take.
    const char next = *input_line_pointer;
    if (next == '\0' || next == '\n') {
      set_constant(e, 0);
    } else {
      // The character is taken as a signed byte, so 0xE9 gives -23. No closing quote is looked
      // for.
      set_constant(e, static_cast<int8_t>(next));
      ++input_line_pointer;
    }
  } else if (c == '~' || c == '!' || c == '-') {
    unary(c, e);
  } else if (c == '+') {
    operand(e);
  } else if (c == '$' && !is_part_of_name(*input_line_pointer)) {
    current_location(e);
  } else if (c == '.' && !is_part_of_name(*input_line_pointer)) {
    current_location(e);
  } else if (c == '.' && begins_ignoring_case(input_line_pointer, "startof.") &&
             !is_part_of_name(input_line_pointer[8])) {
    input_line_pointer += 8;
    startof_or_sizeof(".startof.", e);
  } else if (c == '.' && begins_ignoring_case(input_line_pointer, "sizeof.") &&
             !is_part_of_name(input_line_pointer[7])) {
    input_line_pointer += 7;
    startof_or_sizeof(".sizeof.", e);
  } else if (is_name_beginner(c)) {
    --input_line_pointer;
    name_operand(e);
  } else {
    yop_bad("Bad expression");
    set_constant(e, 0);
  }

  // Clears the fields that the chosen form does not use, so that nothing left from an earlier use
  // of *e is taken for a symbol. The cases fall through from the emptiest form to the fullest.
  switch (e->op) {
    case O_absent:
    case O_illegal: e->add_number = 0; [[fallthrough]];
    case O_big:
    case O_constant:
    case O_register: e->add_symbol = nullptr; [[fallthrough]];
    case O_symbol:
    case O_uminus:
    case O_bit_not: e->op_symbol = nullptr; break;
    default: break;
  }
  skip_whitespace();
  if (e->add_symbol != nullptr) symbol_mark_used(e->add_symbol);
  if (e->op == O_symbol) return S_GET_SEGMENT(e->add_symbol);
  if (e->op == O_register) return reg_section;
  return absolute_section;
}

// The operator at the input pointer and its length; O_illegal for none.
yop_operator read_operator(int* length) {
  const char c = *input_line_pointer;
  // The second character is looked at only if the first is not the end of the string.
  const char d = c == '\0' ? '\0' : input_line_pointer[1];
  *length = 1;
  if (c == '\0' || end_of_line(c)) return O_illegal;
  // Reports the length through the pointer and moves nothing; expr steps over the operator once
  // its rank allows it.
  auto two = [length](yop_operator op) {
    *length = 2;
    return op;
  };
  switch (c) {
    case '*': return O_multiply;
    case '/': return O_divide;
    case '%': return O_modulus;
    case '^': return O_bit_xor;
    case '+': return O_add;
    case '-': return O_subtract;
    case '<':
      if (d == '<') return two(O_lshift);
      if (d == '>') return two(O_ne);
      if (d == '=') return two(O_le);
      return O_lt;
    case '>':
      if (d == '>') return two(O_rshift);
      if (d == '=') return two(O_ge);
      return O_gt;
    // A single "=" is no operator and ends the expression; not-equal is written "<>".
    case '=': return d == '=' ? two(O_eq) : O_illegal;
    case '!': return d == '!' ? two(O_bit_xor) : O_bit_or_not;
    case '|': return d == '|' ? two(O_logical_or) : O_bit_ior;
    case '&': return d == '&' ? two(O_logical_and) : O_bit_and;
    default: return O_illegal;
  }
}

// 32-bit arithmetic cannot take a bignum or a float, so such an operand of a binary operator
// counts as 0. Standing alone, it never gets here and keeps its value.
void big_to_zero(yop_expression* e, const char* side) {
  if (e->op != O_big) return;
  yop_warn("%s operand is a %s; integer 0 assumed", side, e->add_number > 0 ? "bignum" : "float");
  e->op = O_constant;
  e->add_number = 0;
  e->add_symbol = e->op_symbol = nullptr;
}

}  // namespace

// True for sections that hold contents, where two symbols of one section lie a distance apart; the
// four excluded here are the assembler's special ones.
bool SEG_NORMAL(const orx_section* section) {
  return section != absolute_section && section != undefined_section && section != expr_section &&
         section != reg_section;
}

// The caller must rule out a zero divisor for O_divide and O_modulus, as expr does by putting 1 in
// its place.
int32_t fold_constant_operation(yop_operator op, int32_t left, int32_t right,
                                right_shift_kind shift) {
  const uint32_t l = static_cast<uint32_t>(left);
  const uint32_t r = static_cast<uint32_t>(right);
  auto truth = [](bool b) { return b ? -1 : 0; };
  switch (op) {
    case O_multiply: return static_cast<int32_t>(l * r);
    case O_divide:
      // Handled apart because INT_MIN / -1 is undefined for signed integers in C++.
      if (right == -1) return static_cast<int32_t>(0u - l);
      return left / right;
    case O_modulus:
      if (right == -1) return 0;
      return left % right;
    // Only the low five bits of the count are used, so 1 << 33 gives 2.
    case O_lshift: return static_cast<int32_t>(l << (r & 31));
    case O_rshift:
      // Shifting the complement fills with ones from the left: for -8 by 1, ~(7 >> 1) is -4. The
      // logical shift of the same value gives 0x7ffffffc.
      if (shift == right_shift_kind::arithmetic)
        return static_cast<int32_t>(left < 0 ? ~(~l >> (r & 31)) : l >> (r & 31));
      return static_cast<int32_t>(l >> (r & 31));
    case O_bit_ior: return static_cast<int32_t>(l | r);
    case O_bit_or_not: return static_cast<int32_t>(l | ~r);
    case O_bit_xor: return static_cast<int32_t>(l ^ r);
    case O_bit_and: return static_cast<int32_t>(l & r);
    case O_add: return static_cast<int32_t>(l + r);
    case O_subtract: return static_cast<int32_t>(l - r);
    // Comparisons give -1 for true, with all bits set, whereas the two logical operators give 1.
    case O_eq: return truth(left == right);
    case O_ne: return truth(left != right);
    case O_lt: return truth(left < right);
    case O_le: return truth(left <= right);
    case O_ge: return truth(left >= right);
    case O_gt: return truth(left > right);
    case O_logical_and: return left != 0 && right != 0 ? 1 : 0;
    case O_logical_or: return left != 0 || right != 0 ? 1 : 0;
    default: yop_abort(__FILE__, __LINE__, "fold_constant_operation");
  }
}

// The digit table is the only state the reader needs set up.
void expr_begin() { support::hex_init(); }

orx_section* operand(yop_expression* e) {
  // Depth 0 means a new outermost operand, so an earlier overflow no longer silences its messages.
  if (reader.operand_depth == 0) reader.nesting_overflowed = false;
  if (reader.operand_depth >= MAX_EXPRESSION_DEPTH) {
    if (!reader.nesting_overflowed) yop_bad("expression too deeply nested");
    reader.nesting_overflowed = true;
    while (!end_of_line(*input_line_pointer) && *input_line_pointer != '\0') ++input_line_pointer;
    *e = yop_expression{};
    // The rest of the line is used up and the result is absent, so each enclosing level finds the
    // end of the line and unwinds. Only parentheses and unary operators add depth.
    e->op = O_absent;
    return absolute_section;
  }
  ++reader.operand_depth;
  orx_section* section = operand_1(e);
  --reader.operand_depth;
  return section;
}

// Takes operators that bind tighter than rank and stops at the first that does not. In "2+3*4" the
// call for the right side of "+" has rank 4 and takes "*", giving 14; in "8-3-2" it stops at the
// second "-", so the result is (8-3)-2 = 3.
orx_section* expr(int rank, yop_expression* result) {
  orx_section* retval = operand(result);
  int length = 0;
  yop_operator op_left = read_operator(&length);
  while (op_left != O_illegal && op_rank[op_left] > rank) {
    input_line_pointer += length;
    yop_expression right;
    orx_section* rightseg = expr(op_rank[op_left], &right);
    if (right.op == O_absent) {
      if (!reader.nesting_overflowed) yop_warn("missing operand; zero assumed");
      right.op = O_constant;
      right.add_number = 0;
      right.add_symbol = right.op_symbol = nullptr;
    }

    // An undefined left side gives way only to a normal section, so undefined plus a constant
    // stays undefined. An absolute left side takes the section of the right. Two different normal
    // sections may only be subtracted.
    if (retval == undefined_section) {
      if (SEG_NORMAL(rightseg)) retval = rightseg;
    } else if (!SEG_NORMAL(retval)) {
      retval = rightseg;
    } else if (SEG_NORMAL(rightseg) && retval != rightseg && op_left != O_subtract) {
      yop_bad("operation combines symbols in different segments");
    }

    // Read before the folding, and length now belongs to this operator; the top of the loop uses
    // it to step over.
    const yop_operator op_right = read_operator(&length);
    big_to_zero(result, "left");
    big_to_zero(&right, "right");

    // The offset goes into add_number whatever the left form is, so a symbol plus 4 needs no new
    // node.
    if (op_left == O_add && right.op == O_constant) {
      result->add_number = static_cast<int32_t>(static_cast<uint32_t>(result->add_number) +
                                                static_cast<uint32_t>(right.add_number));
    } else if (op_left == O_subtract && result->op == O_symbol && right.op == O_symbol &&
               symbol_get_frag(result->add_symbol) == symbol_get_frag(right.add_symbol) &&
               SEG_NORMAL(S_GET_SEGMENT(right.add_symbol)) &&
               (!S_IS_COMMON(right.add_symbol) || result->add_symbol == right.add_symbol)) {
      // Within one fragment the distance is fixed already. For "a+4-b" with a at 0x20 and b at
      // 0x18 this is 4 - 0 + 32 - 24 = 12.
      const uint32_t v = static_cast<uint32_t>(result->add_number) -
                         static_cast<uint32_t>(right.add_number) + S_GET_VALUE(result->add_symbol) -
                         S_GET_VALUE(right.add_symbol);
      set_constant(result, static_cast<int32_t>(v));
      result->add_symbol = nullptr;
    } else if (op_left == O_subtract && right.op == O_constant) {
      result->add_number = static_cast<int32_t>(static_cast<uint32_t>(result->add_number) -
                                                static_cast<uint32_t>(right.add_number));
    } else if (op_left == O_add && result->op == O_constant) {
      const uint32_t sum =
          static_cast<uint32_t>(result->add_number) + static_cast<uint32_t>(right.add_number);
      // Constant plus something takes over the form of the right side: "5+sym" becomes sym with
      // add_number 5, the same as "sym+5".
      result->op = right.op;
      result->add_symbol = right.add_symbol;
      result->op_symbol = right.op_symbol;
      result->add_number = static_cast<int32_t>(sum);
      retval = rightseg;
    } else if (result->op == O_constant && right.op == O_constant) {
      int32_t r = right.add_number;
      // With the divisor replaced by 1, 7/0 gives 7 and 7%0 gives 0, after the warning.
      if (r == 0 && (op_left == O_divide || op_left == O_modulus)) {
        yop_warn("division by zero");
        r = 1;
      }
      result->add_number =
          fold_constant_operation(op_left, result->add_number, r, right_shift_kind::logical);
    } else if (result->op == O_symbol && right.op == O_symbol &&
               (op_left == O_add || op_left == O_subtract ||
                (result->add_number == 0 && right.add_number == 0))) {
      // Both symbols fit in one node and add_number holds the combined offset: (a+4)-(b+1) keeps
      // 3. Other operators cannot split off an offset this way, hence the test for zeros above.
      result->op = op_left;
      result->op_symbol = right.add_symbol;
      if (op_left == O_add)
        result->add_number = static_cast<int32_t>(static_cast<uint32_t>(result->add_number) +
                                                  static_cast<uint32_t>(right.add_number));
      else if (op_left == O_subtract)
        result->add_number = static_cast<int32_t>(static_cast<uint32_t>(result->add_number) -
                                                  static_cast<uint32_t>(right.add_number));
    } else {
      // Both sides are saved before op changes, since result is at once the left operand and the
      // place for the new node.
      result->add_symbol = make_expr_symbol(result);
      result->op_symbol = make_expr_symbol(&right);
      result->op = op_left;
      result->add_number = 0;
      result->is_unsigned = true;
    }
    op_left = op_right;
  }
  if (result->add_symbol != nullptr) symbol_mark_used(result->add_symbol);
  // Folding can leave retval at a normal section, as for a difference of two .text symbols; a
  // constant is always reported as absolute.
  return result->op == O_constant ? absolute_section : retval;
}

// Gives a symbol that stands for the expression, so a node can have other nodes as operands. The
// expression is copied, and the caller may reuse its own.
yop_symbol* make_expr_symbol(const yop_expression* e) {
  // A bare symbol already stands for itself, so callers may get back an existing symbol and not a
  // fresh one.
  if (e->op == O_symbol && e->add_number == 0) return e->add_symbol;
  yop_symbol* s =
      symbol_create(FAKE_LABEL_NAME, e->op == O_constant ? absolute_section : expr_section, 0,
                    &zero_address_frag);
  s->value = *e;
  // A constant needs nothing further, so its value is settled at once.
  if (e->op == O_constant) resolve_symbol_value(s, 1);
  place where{nullptr, 0};
  yop_where(&where.file, &where.line);
  reader.expression_symbol_places[s] = where;
  return s;
}

// Setting the same symbol again replaces the place, so messages point to the latest one.
void expr_note_equate(const yop_symbol* symbol) {
  place where{nullptr, 0};
  yop_where(&where.file, &where.line);
  reader.equate_places[symbol] = where;
}

int expr_equate_where(const yop_symbol* symbol, const char** file, unsigned int* line) {
  auto it = reader.equate_places.find(symbol);
  // When the symbol is unknown, *file and *line are left as they were; expr_symbol_where does the
  // same.
  if (it == reader.equate_places.end()) return 0;
  *file = it->second.file;
  *line = it->second.line;
  return 1;
}

int expr_symbol_where(const yop_symbol* symbol, const char** file, unsigned int* line) {
  auto it = reader.expression_symbol_places.find(symbol);
  if (it == reader.expression_symbol_places.end()) return 0;
  *file = it->second.file;
  *line = it->second.line;
  return 1;
}

void current_location(yop_expression* e) {
  if (now_seg == absolute_section) {
    set_constant(e, static_cast<int32_t>(abs_section_offset));
    return;
  }
  // A new symbol is made on each use, fixed to the present spot in the present fragment. So ". -
  // start" folds to a number when start lies in the same fragment.
  set_symbol(e, symbol_new(FAKE_LABEL_NAME, now_seg, frag_now_fix(), frag_now));
}

char get_symbol_end() {
  char c = *input_line_pointer++;
  // If the first character cannot begin a name, the name is empty and the zero byte replaces that
  // very character. The caller must write the returned character back before reading on.
  if (is_name_beginner(c) || c == '\001') {
    while (is_part_of_name(c = *input_line_pointer++) || c == '\001') {
    }
  }
  *--input_line_pointer = '\0';
  return c;
}

int32_t get_single_number() {
  yop_expression e;
  // Reads one primary without binary operators: "12+3" gives 12 and leaves "+3" in the input. The
  // form is not checked, so a plain symbol gives 0.
  operand(&e);
  return e.add_number;
}

// Like the two builders below, makes an expression symbol without reading input; its place is
// whatever yop_where reports at the time.
yop_symbol* expr_build_uconstant(int32_t value) {
  yop_expression e;
  e.op = O_constant;
  e.add_number = value;
  e.is_unsigned = true;
  return make_expr_symbol(&e);
}

// Nothing is folded here, even when the operand is a constant; the node is stored as given.
yop_symbol* expr_build_unary(yop_operator op, yop_symbol* operand_symbol) {
  yop_expression e;
  e.op = op;
  e.add_symbol = operand_symbol;
  return make_expr_symbol(&e);
}

yop_symbol* expr_build_binary(yop_operator op, yop_symbol* left, yop_symbol* right) {
  yop_expression e;
  e.op = op;
  e.add_symbol = left;
  e.op_symbol = right;
  return make_expr_symbol(&e);
}

// Forgets the recorded places and the nesting state, but leaves md_parse_name_hook as it is.
void expr_reset() { reader = expr_state{}; }
