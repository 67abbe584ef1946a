// IEEE single and double precision from the decimal reader's floating record.
// The record's bits are read from its leading littlenum downwards; the first
// 1 bit is the hidden bit, the count of zeros before it fixes the exponent,
// and the bit after the last stored fraction bit decides rounding (a 1 rounds
// up in magnitude, so ties go away from zero). Denormals shift the fraction
// right behind the hidden bit. Words are produced most significant first;
// the back end orders their bytes.
#include <cstring>

#include "vok/flonum.h"
#include "vok/messages.h"

namespace {

// 2^n - 1.
constexpr uint32_t mask_of(int n) { return n >= 32 ? 0xffffffffu : (1u << n) - 1; }

// The bit reader over the shared record: bits are numbered from the top of
// the leading littlenum; bits past the last littlenum read as 0.
struct bit_reader {
  const littlenum* leader = nullptr;
  int total_bits = 0;
  int position = 0;

  void start(const yop_flonum& f) {
    leader = f.leader;
    total_bits = static_cast<int>(f.leader - f.low + 1) * LITTLENUM_NUMBER_OF_BITS;
    position = 0;
  }
  uint32_t bit_at(int i) const {
    if (i >= total_bits) return 0;
    const littlenum w = leader[-(i / LITTLENUM_NUMBER_OF_BITS)];
    return (w >> (LITTLENUM_NUMBER_OF_BITS - 1 - i % LITTLENUM_NUMBER_OF_BITS)) & 1;
  }
  uint32_t next(int n) {
    uint32_t r = 0;
    for (int i = 0; i < n; ++i) r = (r << 1) | bit_at(position + i);
    position = position + n < total_bits ? position + n : total_bits;
    return r;
  }
  void unget(int n) { position -= n; }
};

bit_reader bits;

// Words of the format being produced, for the invalid pattern.
int precision = 0;

constexpr int SINGLE_PRECISION = 2;
constexpr int SINGLE_EXPONENT_BITS = 8;
constexpr int DOUBLE_PRECISION = 4;
constexpr int DOUBLE_EXPONENT_BITS = 11;
constexpr int GUARD = 2;

// Adds 1 to the last word, the carry running towards the first.
void round_up(littlenum* words, int count) {
  for (int i = count - 1; i >= 0; --i) {
    words[i] = static_cast<littlenum>(words[i] + 1);
    if (words[i] != 0) return;
  }
}

}  // namespace

void make_invalid_floating_point_number(littlenum* words) {
  yop_bad("cannot create floating-point number");
  words[0] = 0x7fff;
  for (int i = 1; i < precision; ++i) words[i] = 0xffff;
}

int gen_to_words(littlenum* words, int word_count, int exponent_bits) {
  precision = word_count;
  const yop_flonum& f = generic_floating_point_number;
  std::memset(words, 0, static_cast<size_t>(word_count) * sizeof(littlenum));

  if (f.leader < f.low) {
    words[0] = f.sign == '-' ? 0x8000 : 0x0000;
    return 0;
  }
  const littlenum infinity_word = word_count == SINGLE_PRECISION ? 0x7f80 : 0x7ff0;
  switch (f.sign) {
    case 0:
      words[0] = 0x7fff;
      for (int i = 1; i < word_count; ++i) words[i] = 0xffff;
      return 0;
    case 'P': words[0] = infinity_word; return 0;
    case 'N': words[0] = static_cast<littlenum>(infinity_word | 0x8000); return 0;
    default: break;
  }

  bits.start(f);
  int zeros = 0;
  while (bits.next(1) == 0) ++zeros;
  const int32_t length = f.exponent + static_cast<int32_t>(f.leader - f.low + 1);
  const int64_t biased =
      16 * static_cast<int64_t>(length) - zeros + (int64_t{1} << (exponent_bits - 1)) - 2;
  const littlenum sign_bit = f.sign == '-' ? 0x8000 : 0x0000;
  const int first_fraction_bits = 15 - exponent_bits;

  if (biased >= (int64_t{1} << exponent_bits) - 1) {
    make_invalid_floating_point_number(words);
    return 0;
  }

  if (biased > 0) {
    words[0] = static_cast<littlenum>(sign_bit | (biased << first_fraction_bits) |
                                      bits.next(first_fraction_bits));
    for (int i = 1; i < word_count; ++i) words[i] = static_cast<littlenum>(bits.next(16));
    if (bits.next(1) != 0) round_up(words, word_count);
    return 0;
  }

  // Denormal: the hidden bit becomes the first fraction bit, behind
  // `shift` zeros.
  const int64_t shift = -biased;
  const int64_t fraction_bits = 16 * static_cast<int64_t>(word_count) - exponent_bits - 1 - shift;
  bits.unget(1);
  int w = 0;
  if (shift < 16 - exponent_bits) {
    words[w++] =
        static_cast<littlenum>(sign_bit | bits.next(first_fraction_bits - static_cast<int>(shift)));
  } else {
    words[w++] = sign_bit;
    int64_t more = shift - first_fraction_bits;
    if (more + exponent_bits + 1 >= 16 * static_cast<int64_t>(word_count)) {
      make_invalid_floating_point_number(words);
      return 0;
    }
    if (fraction_bits < 0) {
      // The hidden bit lies past the last fraction bit: less than half the
      // smallest denormal, which rounds to zero.
      return 0;
    }
    for (; more >= 16; more -= 16) words[w++] = 0;
    if (more > 0) words[w++] = static_cast<littlenum>(bits.next(16 - static_cast<int>(more)));
  }
  while (w < word_count) words[w++] = static_cast<littlenum>(bits.next(16));

  if (bits.next(1) == 0) return 0;
  if (fraction_bits > 16) {
    // A carry out of an all-ones fraction reaches the exponent field: from a
    // shift of 0 that is the smallest normal number, from a larger shift the
    // next power of two.
    round_up(words, word_count);
  } else {
    const uint32_t low = mask_of(static_cast<int>(fraction_bits));
    if ((words[word_count - 1] & low) != low)
      words[word_count - 1] = static_cast<littlenum>(words[word_count - 1] + 1);
  }
  return 0;
}

char* atof_ieee(char* text, int what_kind, littlenum* words) {
  int word_count = 0;
  int exponent_bits = 0;
  switch (what_kind) {
    case 'f':
    case 'F':
    case 's':
    case 'S':
      word_count = SINGLE_PRECISION;
      exponent_bits = SINGLE_EXPONENT_BITS;
      break;
    case 'd':
    case 'D':
    case 'r':
    case 'R':
      word_count = DOUBLE_PRECISION;
      exponent_bits = DOUBLE_EXPONENT_BITS;
      break;
    default:
      // No format to write an invalid pattern in.
      yop_bad("cannot create floating-point number");
      return nullptr;
  }
  precision = word_count;

  // One slot below low, so that "leader below low" (zero) stays inside it.
  littlenum bits_store[1 + DOUBLE_PRECISION + GUARD] = {};
  const yop_flonum saved = generic_floating_point_number;
  generic_floating_point_number.low = bits_store + 1;
  generic_floating_point_number.high = bits_store + word_count + GUARD;
  generic_floating_point_number.leader = bits_store;
  generic_floating_point_number.exponent = 0;
  generic_floating_point_number.sign = '+';

  char* p = text;
  if (atof_generic(&p, ".", "eE", &generic_floating_point_number) != 0) {
    make_invalid_floating_point_number(words);
    generic_floating_point_number = saved;
    return nullptr;
  }
  gen_to_words(words, word_count, exponent_bits);
  generic_floating_point_number = saved;
  return p;
}
