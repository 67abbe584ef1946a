// Multi-precision binary numbers of the assembler: the bignum buffer that the
// expression reader fills with integers wider than 32 bits, the floating
// record (`yop_flonum`) that the decimal reader builds, and the IEEE
// converter that rounds a record into the 16-bit words of a single or double.
// Nothing here uses the host's floating point, so every literal converts the
// same way on every host.
#pragma once

#include <cstdint>

// A digit of base 65536.
using littlenum = uint16_t;

// Bits in a littlenum and the mask of one.
inline constexpr int LITTLENUM_NUMBER_OF_BITS = 16;
inline constexpr uint32_t LITTLENUM_MASK = 0xffff;

// Littlenums of a bignum; the float record shares the top of the same buffer.
inline constexpr int SIZE_OF_LARGE_NUMBER = 20;
inline constexpr int GENERIC_BIGNUM_SIZE = SIZE_OF_LARGE_NUMBER + 6;

// value = (littlenums low..leader as one integer) * 65536^exponent.
// leader == low - 1 means zero. sign: '+', '-', 0 (not a number),
// 'P' (plus infinity), 'N' (minus infinity).
struct yop_flonum {
  littlenum* low = nullptr;
  littlenum* high = nullptr;
  littlenum* leader = nullptr;
  int32_t exponent = 0;
  char sign = '+';
};

// Littlenums a record can hold.
inline int flonum_capacity(const yop_flonum& f) { return static_cast<int>(f.high - f.low) + 1; }

// The shared buffer: a bignum uses littlenums 0..19, the float record 6..25,
// so reading either kind of operand overwrites the other.
extern littlenum generic_bignum[GENERIC_BIGNUM_SIZE];
extern yop_flonum generic_floating_point_number;

// Result of atof_generic when the decimal exponent is beyond the power tables.
inline constexpr int ERROR_EXPONENT_OVERFLOW = 2;

// Reads a decimal floating number at *text into the record; *text is left
// after what was taken. Returns 0, or ERROR_EXPONENT_OVERFLOW.
int atof_generic(char** text, const char* decimal_points, const char* exponent_letters,
                 yop_flonum* result);

void flonum_multip(const yop_flonum* a, const yop_flonum* b, yop_flonum* product);
void flonum_copy(const yop_flonum* source, yop_flonum* destination);
int bignum_copy(const littlenum* source, int source_count, littlenum* destination,
                int destination_count);

// The power-of-ten tables, entry k (0..13) = 10^(2^(k-1)) and 10^-(2^(k-1));
// entry 0 is 1. Built once, exactly, on first use.
inline constexpr int FLONUM_POWER_TABLE_SIZE = 14;
const yop_flonum& flonum_positive_power_of_ten(int k);
const yop_flonum& flonum_negative_power_of_ten(int k);

// IEEE conversion (vok/config/atof-ieee.cpp).
// Reads the number at text for the format letter (f F s S: single; d D r R:
// double) into words; returns the text after the number, or null when the
// number could not be read (the words then hold the invalid pattern).
char* atof_ieee(char* text, int what_kind, littlenum* words);
// Rounds the shared float record into precision 16-bit words with
// exponent_bits bits of exponent.
int gen_to_words(littlenum* words, int precision, int exponent_bits);
void make_invalid_floating_point_number(littlenum* words);
