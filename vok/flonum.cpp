// Arithmetic on floating records: the truncating product that the decimal
// reader uses to scale its digits by powers of ten, and the copies between
// records of different capacity. A product keeps only as many of its high
// littlenums as the destination holds; the exponent absorbs what is dropped.
#include "vok/flonum.h"

#include <algorithm>
#include <cstring>

littlenum generic_bignum[GENERIC_BIGNUM_SIZE];
yop_flonum generic_floating_point_number = {
    &generic_bignum[6], &generic_bignum[GENERIC_BIGNUM_SIZE - 1], &generic_bignum[5], 0, '+'};

void flonum_multip(const yop_flonum* a, const yop_flonum* b, yop_flonum* product) {
  if ((a->sign != '-' && a->sign != '+') || (b->sign != '-' && b->sign != '+')) {
    product->sign = 0;
    return;
  }
  product->sign = a->sign == b->sign ? '+' : '-';

  const int size_of_a = static_cast<int>(a->leader - a->low);
  const int size_of_b = static_cast<int>(b->leader - b->low);
  const int size_of_product = static_cast<int>(product->high - product->low);
  int extra_product_positions = size_of_product - size_of_a - size_of_b;
  int32_t exponent = a->exponent + b->exponent;
  // Write position of the next column; negative while the lowest columns,
  // which do not fit, are only computed for their carries.
  int p = 0;
  if (extra_product_positions < 0) {
    p = extra_product_positions;
    exponent -= extra_product_positions;
  }

  uint32_t carry = 0;
  bool significant = false;
  for (int n = 0; n <= size_of_a + size_of_b; ++n) {
    uint32_t work = carry;
    carry = 0;
    for (int i = std::max(0, n - size_of_b); i <= std::min(n, size_of_a); ++i) {
      work += static_cast<uint32_t>(a->low[i]) * b->low[n - i];
      carry += work >> LITTLENUM_NUMBER_OF_BITS;
      work &= LITTLENUM_MASK;
    }
    significant = significant || work != 0;
    if (significant || p < 0) {
      if (p >= 0) product->low[p] = static_cast<littlenum>(work);
      ++p;
    } else {
      // Low zero columns cost no room: the number moves down instead.
      ++extra_product_positions;
      ++exponent;
    }
  }
  if (carry != 0) {
    if (extra_product_positions > 0) {
      product->low[p] = static_cast<littlenum>(carry);
    } else {
      // No room above: drop the lowest littlenum to make some.
      ++exponent;
      --p;
      for (int q = p; q >= 0; --q) {
        const uint32_t old = product->low[q];
        product->low[q] = static_cast<littlenum>(carry);
        carry = old;
      }
    }
  } else {
    --p;
  }
  product->leader = product->low + p;
  product->exponent = exponent;
}

void flonum_copy(const yop_flonum* source, yop_flonum* destination) {
  destination->sign = source->sign;
  if (source->leader < source->low) {
    destination->leader = destination->low - 1;
    return;
  }
  const int in_length = static_cast<int>(source->leader - source->low);
  const int out_length = static_cast<int>(destination->high - destination->low);
  if (in_length <= out_length) {
    std::memcpy(destination->low, source->low, (in_length + 1) * sizeof(littlenum));
    std::fill(destination->low + in_length + 1, destination->high + 1, littlenum{0});
    destination->exponent = source->exponent;
    destination->leader = destination->low + in_length;
  } else {
    const int shorten = in_length - out_length;
    std::memcpy(destination->low, source->low + shorten, (out_length + 1) * sizeof(littlenum));
    destination->leader = destination->high;
    destination->exponent = source->exponent + shorten;
  }
}

int bignum_copy(const littlenum* source, int source_count, littlenum* destination,
                int destination_count) {
  const int n = std::min(source_count, destination_count);
  std::copy(source, source + n, destination);
  std::fill(destination + n, destination + destination_count, littlenum{0});
  return 0;
}
