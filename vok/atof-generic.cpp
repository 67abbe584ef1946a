// The decimal reader: text such as "-12.5e3" becomes a floating record whose
// integer is the decimal digits, scaled by a product of powers of ten taken
// from two tables (10^(2^k) and 10^-(2^k)). The tables are fixed-length
// truncated or rounded records; their littlenums are computed here with exact
// integer arithmetic the first time a number is read, so that every
// conversion rounds exactly the same way.
#include "vok/flonum.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "vok/messages.h"

namespace {

// A natural number in base 65536, least significant littlenum first, without
// leading zero littlenums. Only what the table construction needs.
using natural = std::vector<uint32_t>;

// Keeps the rule that the top littlenum is not zero, which makes zero the empty vector. compare
// and bit_length depend on it.
void trim(natural& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

// Schoolbook multiplication, one row per littlenum of a. Product, old value and carry together are
// at most 65535 * 65535 + 2 * 65535 = 2^32 - 1, so the carry always fits one littlenum and never
// runs past r.
natural multiply(const natural& a, const natural& b) {
  natural r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      const uint64_t w = static_cast<uint64_t>(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(w & LITTLENUM_MASK);
      carry = w >> LITTLENUM_NUMBER_OF_BITS;
    }
    for (size_t k = i + b.size(); carry != 0; ++k) {
      const uint64_t w = r[k] + carry;
      r[k] = static_cast<uint32_t>(w & LITTLENUM_MASK);
      carry = w >> LITTLENUM_NUMBER_OF_BITS;
    }
  }
  trim(r);
  return r;
}

// With no leading zero littlenums the longer number is the larger; equal lengths are decided from
// the top down.
int compare(const natural& a, const natural& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// a -= b, with a >= b.
void subtract(natural& a, const natural& b) {
  // The borrow adds 65536 back to the littlenum that ran short: 0 - 1 gives 0xffff and borrows 1
  // from the next one. With a >= b nothing is left to borrow at the end.
  uint32_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const uint32_t sub = (i < b.size() ? b[i] : 0) + borrow;
    borrow = a[i] < sub;
    a[i] = (a[i] + (borrow << LITTLENUM_NUMBER_OF_BITS) - sub) & LITTLENUM_MASK;
  }
  trim(a);
}

// Doubles a and puts low_bit in bit 0. An empty a stays empty for 0 and becomes 1 for 1, so a
// quotient can be grown from nothing.
void shift_left_1(natural& a, uint32_t low_bit) {
  uint32_t carry = low_bit;
  for (uint32_t& x : a) {
    const uint32_t w = (x << 1) | carry;
    x = w & LITTLENUM_MASK;
    carry = w >> LITTLENUM_NUMBER_OF_BITS;
  }
  if (carry != 0) a.push_back(carry);
}

// For 65536, stored as {0, 1}, this gives 16 + 1 = 17; zero has length 0.
size_t bit_length(const natural& a) {
  if (a.empty()) return 0;
  size_t n = (a.size() - 1) * LITTLENUM_NUMBER_OF_BITS;
  for (uint32_t top = a.back(); top != 0; top >>= 1) ++n;
  return n;
}

// For n = 20 there are two littlenums and the top one is 1 << 4, so {0, 16}. The top is never
// zero, so no trim is needed.
natural power_of_two(size_t n) {
  natural r(n / LITTLENUM_NUMBER_OF_BITS + 1, 0);
  r.back() = 1u << (n % LITTLENUM_NUMBER_OF_BITS);
  return r;
}

// How the part of a power that does not fit is treated: exact demands that only zero littlenums
// are dropped, truncated drops them as they are, and rounded adds one when they amount to half a
// unit or more.
enum class rounding { exact, truncated, rounded };

// floor(2^n / d) and whether the remainder is at least d / 2.
natural divide_power_of_two(size_t n, const natural& d, bool& half_or_more) {
  // The quotient bits above 2^(length of d - 1) are all zero; start there.
  const size_t start = std::min(n, bit_length(d) - 1);
  // Binary long division, for d > 0. For n = 6 and d = 10 it starts with r = 8; doubling gives 16,
  // 12 and 4, so the bits are 1, 1, 0 and q = 6 with remainder 4. Twice 4 is below 10, so
  // half_or_more is false.
  natural r = power_of_two(start);
  natural q;
  // True at the start only when d is itself a power of two, as r is the highest power not above d.
  if (compare(r, d) >= 0) {
    subtract(r, d);
    q.push_back(1);
  }
  for (size_t i = start; i < n; ++i) {
    shift_left_1(r, 0);
    uint32_t bit = 0;
    if (compare(r, d) >= 0) {
      subtract(r, d);
      bit = 1;
    }
    shift_left_1(q, bit);
    trim(q);
  }
  shift_left_1(r, 0);
  half_or_more = compare(r, d) >= 0;
  return q;
}

// A littlenum that wraps to zero passes the carry on. If all wrap, or a is empty, a new top
// littlenum of 1 is added.
void add_one(natural& a) {
  for (uint32_t& x : a) {
    x = (x + 1) & LITTLENUM_MASK;
    if (x != 0) return;
  }
  a.push_back(1);
}

// littlenums is the length the finished entry must have, and exponent is its scale in littlenums.
// For 10^16 the row {3, 1} drops one low littlenum, which is zero since 10^16 is a multiple of
// 2^16, and leaves the three of 5^16.
struct table_row {
  int littlenums;
  int exponent;
  rounding how;
};

// Length, exponent and rounding of entries 1..13 (entry 0 is the number 1).
constexpr std::array<table_row, FLONUM_POWER_TABLE_SIZE - 1> positive_rows = {{
    {1, 0, rounding::exact},
    {1, 0, rounding::exact},
    {1, 0, rounding::exact},
    {2, 0, rounding::exact},
    {3, 1, rounding::exact},
    {5, 2, rounding::exact},
    {10, 4, rounding::exact},
    {19, 8, rounding::exact},
    {30, 24, rounding::truncated},
    {30, 77, rounding::truncated},
    {30, 183, rounding::rounded},
    {30, 396, rounding::rounded},
    {30, 821, rounding::truncated},
}};
// The exponent also sets the precision: -20 means the entry is 2^320 divided by the power of ten.
// For 10^16 that quotient has 267 bits, hence 17 littlenums.
constexpr std::array<table_row, FLONUM_POWER_TABLE_SIZE - 1> negative_rows = {{
    {20, -20, rounding::rounded},
    {20, -20, rounding::rounded},
    {20, -20, rounding::rounded},
    {19, -20, rounding::rounded},
    {17, -20, rounding::truncated},
    {14, -20, rounding::truncated},
    {7, -20, rounding::truncated},
    {14, -40, rounding::rounded},
    {27, -80, rounding::rounded},
    {30, -136, rounding::truncated},
    {30, -242, rounding::rounded},
    {30, -455, rounding::truncated},
    {30, -880, rounding::truncated},
}};

// The records point into the vectors in storage, so the vectors must not be resized after fill,
// and a copy of this object would still point into the original.
struct power_tables {
  std::array<std::vector<littlenum>, FLONUM_POWER_TABLE_SIZE> storage[2];
  std::array<yop_flonum, FLONUM_POWER_TABLE_SIZE> positive;
  std::array<yop_flonum, FLONUM_POWER_TABLE_SIZE> negative;

  static void fill(std::vector<littlenum>& store, yop_flonum& f, const natural& value,
                   int littlenums, int exponent) {
    // A row that does not match the computed value stops the program on first use instead of
    // giving wrong conversions.
    if (static_cast<int>(value.size()) != littlenums)
      yop_fatal("power of ten table entry has %d littlenums, not %d",
                static_cast<int>(value.size()), littlenums);
    store.assign(value.begin(), value.end());
    f.low = store.data();
    f.leader = f.high = store.data() + littlenums - 1;
    f.exponent = exponent;
    f.sign = '+';
  }

  power_tables() {
    // Entry 0 is the number 1, with low, high and leader all on its single littlenum.
    static littlenum one[2][1] = {{1}, {1}};
    positive[0] = {one[0], one[0], one[0], 0, '+'};
    negative[0] = {one[1], one[1], one[1], 0, '+'};
    natural ten_power = {10};  // 10^(2^(k-1))
    for (int k = 1; k < FLONUM_POWER_TABLE_SIZE; ++k) {
      // The full value is squared, not the shortened entry, so the error of one entry never
      // reaches the next.
      if (k > 1) ten_power = multiply(ten_power, ten_power);

      const table_row& pr = positive_rows[k - 1];
      const size_t dropped = static_cast<size_t>(pr.exponent);
      natural p(ten_power.begin() + std::min(dropped, ten_power.size()), ten_power.end());
      const bool any_dropped = std::any_of(ten_power.begin(), ten_power.begin() + dropped,
                                           [](uint32_t x) { return x != 0; });
      if (pr.how == rounding::exact && any_dropped)
        yop_fatal("power of ten table entry %d is not exact", k);
      // The highest dropped littlenum alone tells whether the dropped part is at least half a
      // unit.
      if (pr.how == rounding::rounded && dropped > 0 && ten_power[dropped - 1] >= 0x8000)
        add_one(p);
      fill(storage[0][k], positive[k], p, pr.littlenums, pr.exponent);

      const table_row& nr = negative_rows[k - 1];
      bool half_or_more = false;
      // An exponent of -20 gives 2^320 as the dividend; the quotient times 65536^-20 is then the
      // negative power.
      natural q = divide_power_of_two(static_cast<size_t>(-nr.exponent) * LITTLENUM_NUMBER_OF_BITS,
                                      ten_power, half_or_more);
      if (nr.how == rounding::rounded && half_or_more) add_one(q);
      fill(storage[1][k], negative[k], q, nr.littlenums, nr.exponent);
    }
  }
};

// Built once, on the first call; the reference stays good for later calls.
const power_tables& tables() {
  static const power_tables t;
  return t;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when text begins with word, whatever follows. word must be in lower case, since only text
// is folded. A shorter text fails at its terminator.
bool matches_ignoring_case(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

bool is_one_of(char c, const char* set) {
  for (; *set != '\0'; ++set)
    if (c == *set) return true;
  return false;
}

}  // namespace

// k = 0 gives 1 and k >= 1 gives 10^(2^(k-1)), so k = 3 is 10^4. k must be below
// FLONUM_POWER_TABLE_SIZE; it is not checked.
const yop_flonum& flonum_positive_power_of_ten(int k) { return tables().positive[k]; }
const yop_flonum& flonum_negative_power_of_ten(int k) { return tables().negative[k]; }

// The caller supplies result with low and high set to its own buffer. Returns 0 or
// ERROR_EXPONENT_OVERFLOW and moves *text past what was read. Text without digits reads as zero.
int atof_generic(char** text, const char* decimal_points, const char* exponent_letters,
                 yop_flonum* result) {
  char* p = *text;
  char sign = '+';
  if (*p == '+' || *p == '-') sign = *p++;

  if (matches_ignoring_case(p, "nan")) {
    // A sign of 0 marks a NaN, so a sign in the text is lost.
    result->sign = 0;
    result->exponent = 0;
    result->leader = result->low;
    *text = p + 3;
    return 0;
  }
  if (matches_ignoring_case(p, "inf")) {
    // 'P' and 'N' mark the infinities. leader is left at low, not below it, because below it would
    // mean zero.
    result->sign = sign == '+' ? 'P' : 'N';
    result->exponent = 0;
    result->leader = result->low;
    p += 3;
    if (matches_ignoring_case(p, "inity")) p += 5;
    *text = p;
    return 0;
  }

  // The significant digits, from the first non-zero one; the decimal
  // exponent of their last digit follows from the counts.
  std::string digits;
  int64_t digits_before_point = 0;
  // Zeros between the point and the first significant digit only scale the
  // number; keeping them out of the digit count keeps them from pushing the
  // significant digits past the limit.
  int64_t leading_fraction_zeros = 0;
  while (*p == '0') ++p;
  while (is_digit(*p)) {
    digits.push_back(*p++);
    ++digits_before_point;
  }
  if (is_one_of(*p, decimal_points) && *p != '\0') {
    ++p;
    size_t significant_end = digits.size();
    while (is_digit(*p)) {
      // For "0.0012" the two zeros are only counted and digits is "12", so the decimal exponent
      // becomes 0 - 2 - 2 = -4.
      if (digits.empty() && *p == '0') {
        ++leading_fraction_zeros;
      } else {
        digits.push_back(*p);
        if (*p != '0') significant_end = digits.size();
      }
      ++p;
    }
    // Drops trailing zeros of the fraction but no digit before the point: "120.050" keeps "12005",
    // and the exponent 3 - 5 = -2 gives 12005 * 10^-2.
    digits.resize(std::max<size_t>(significant_end, static_cast<size_t>(digits_before_point)));
  }
  int64_t exponent_read = 0;
  if (*p != '\0' && is_one_of(*p, exponent_letters)) {
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    while (is_digit(*p)) {
      // Far beyond the tables already; saturate instead of overflowing.
      if (exponent_read < 1000000000) exponent_read = exponent_read * 10 + (*p - '0');
      ++p;
    }
    if (negative) exponent_read = -exponent_read;
  }
  *text = p;

  if (digits.empty()) {
    result->sign = sign;
    // Zero is marked by a leader one below low. The sign is kept, and an exponent that was read
    // has no effect.
    result->leader = result->low - 1;
    result->exponent = 0;
    return 0;
  }

  const int64_t capacity = flonum_capacity(*result);
  // The digits worth reading for this capacity, at 3.321928 bits each: a capacity of 10 gives 128
  // / 3.32 = 38, plus 2, so 40. Further digits are cut off, not rounded.
  const int64_t max_digits = (capacity - 2) * 16000000 / 3321928 + 2;
  const int64_t digits_used = std::min<int64_t>(static_cast<int64_t>(digits.size()), max_digits);
  // Digits cut off before the point are made up for here: 45 integer digits with 40 used give an
  // exponent of 5.
  const int64_t decimal_exponent =
      exponent_read + digits_before_point - digits_used - leading_fraction_zeros;

  // Room for the bits of all used digits plus spare: 40 digits give 132 bits, (132 + 1) / 16 = 8,
  // plus 2, so 10 littlenums. The fatal check below holds this estimate to account.
  const size_t integer_size = static_cast<size_t>((digits_used * 3321928 / 1000000 + 1) / 16 + 2);
  std::vector<littlenum> integer(integer_size, 0);
  // Each digit multiplies the whole number by ten and adds itself, so "123" goes 1, 12, 123.
  for (int64_t i = 0; i < digits_used; ++i) {
    uint32_t carry = static_cast<uint32_t>(digits[i] - '0');
    for (littlenum& x : integer) {
      const uint32_t w = x * 10u + carry;
      x = static_cast<littlenum>(w & LITTLENUM_MASK);
      carry = w >> LITTLENUM_NUMBER_OF_BITS;
    }
    if (carry != 0) yop_fatal("failed sanity check.");
  }
  yop_flonum digits_number;
  digits_number.low = integer.data();
  digits_number.high = integer.data() + integer_size - 1;
  // The first kept digit is never zero, so the number is not zero and the search for its top
  // littlenum ends inside the buffer.
  digits_number.leader = digits_number.high;
  while (*digits_number.leader == 0) --digits_number.leader;
  digits_number.exponent = 0;
  digits_number.sign = '+';

  // Each store has a slot below low for the zero mark.
  std::vector<littlenum> power_store(static_cast<size_t>(capacity) + 1, 0);
  std::vector<littlenum> temporary_store(static_cast<size_t>(capacity) + 1, 0);
  yop_flonum power{&power_store[1], &power_store[capacity], &power_store[1], 0, '+'};
  yop_flonum temporary{&temporary_store[1], &temporary_store[capacity], &temporary_store[1], 0,
                       '+'};
  // The running product starts as 1, which is also the factor used when the decimal exponent is
  // zero.
  power_store[1] = 1;

  int error = 0;
  uint64_t magnitude =
      static_cast<uint64_t>(decimal_exponent < 0 ? -decimal_exponent : decimal_exponent);
  const power_tables& t = tables();
  // Each set bit of the exponent picks one table entry: 5 is binary 101, so entries 1 and 3 are
  // multiplied, 10 * 10^4.
  for (int bit = 0; magnitude != 0; ++bit, magnitude >>= 1) {
    if ((magnitude & 1) == 0) continue;
    // The last entry serves bit 12, so the largest exponent is 8191 in either direction. Beyond
    // that the loop stops with a partial product and result is still written, so callers must look
    // at the return value.
    if (bit + 1 >= FLONUM_POWER_TABLE_SIZE) {
      error = ERROR_EXPONENT_OVERFLOW;
      break;
    }
    const yop_flonum& entry = decimal_exponent >= 0 ? t.positive[bit + 1] : t.negative[bit + 1];
    // The product goes to a separate buffer because power is one of the factors, and is then
    // copied back for the next round.
    flonum_multip(&entry, &power, &temporary);
    flonum_copy(&temporary, &power);
  }

  flonum_multip(&power, &digits_number, result);
  // Set after the multiplication, as both factors carry '+'.
  result->sign = sign;
  return error;
}
