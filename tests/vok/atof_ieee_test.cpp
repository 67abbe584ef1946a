// Floating literals against exact IEEE bit patterns: rounding, ties, signed
// zero, infinities, not-a-number, overflow and every kind of denormal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "vok/flonum.h"

namespace {

struct converted {
  uint64_t bits = 0;
  std::string rest;  // text after the number, or "<null>"
};

converted convert(const char* text, char letter) {
  std::vector<char> buffer(text, text + std::strlen(text) + 1);
  littlenum words[4] = {0xdead, 0xdead, 0xdead, 0xdead};
  char* end = atof_ieee(buffer.data(), letter, words);
  const int n = (letter == 'd' || letter == 'D' || letter == 'r' || letter == 'R') ? 4 : 2;
  converted c;
  for (int i = 0; i < n; ++i) c.bits = (c.bits << 16) | words[i];
  c.rest = end ? std::string(end) : "<null>";
  return c;
}

struct float_case {
  const char* text;
  char letter;
  uint64_t bits;
};

// Conversions that report nothing.
// clang-format off
constexpr float_case exact_cases[] = {
    {"1.0", 'f', 0x3f800000},
    {"2.5", 'f', 0x40200000},
    {"0.1", 'f', 0x3dcccccd},                  // first dropped bit 1: rounds up
    {"0.1", 'd', 0x3fb999999999999a},
    {"16777217", 'f', 0x4b800001},             // a tie rounds up in magnitude
    {"16777216", 'f', 0x4b800000},
    {"-2", 'F', 0xc0000000},
    {"-0.0", 'd', 0x8000000000000000},
    {"0", 'f', 0x00000000},
    {"inf", 'f', 0x7f800000},
    {"-Infinity", 'f', 0xff800000},
    {"+INF", 'd', 0x7ff0000000000000},
    {"-inf", 'd', 0xfff0000000000000},
    {"nan", 'd', 0x7fffffffffffffff},
    {"NaN", 's', 0x7fffffff},
    {"-1.5", 'S', 0xbfc00000},
    {"3.4028236e38", 'f', 0x7f800000},         // rounds up into infinity, silently
    {"3.4028235e38", 'f', 0x7f7fffff},
    {"1.17549432e-38", 'f', 0x00800000},       // denormal carry into the smallest normal
    {"1e-40", 'f', 0x000116c2},
    {"5.87747175e-39", 'f', 0x00400000},       // all-ones denormal carries into the next power
    {"2.9387358e-39", 'f', 0x00200000},
    {"1.5e-45", 's', 0x00000001},
    {"1.4e-45", 's', 0x00000000},              // below the smallest denormal: no round up
    {"5e-324", 'd', 0x0000000000000001},
    {"4.9e-324", 'd', 0x0000000000000000},     // hidden bit just past the fraction
    {"2.2250738585072014e-308", 'D', 0x0010000000000000},
    {"2.2250738585072011e-308", 'd', 0x000fffffffffffff},  // the largest denormal
    {"1.1125369292536006e-308", 'd', 0x0008000000000000},  // all-ones denormal, shift 1
    {"1e-310", 'd', 0x000012688b70e62b},
    {"5e-46", 'f', 0x00000000},                // hidden bit past the rounding bit
    {"-5e-46", 'f', 0x80000000},
    {"4.29496729600000000000e+09", 'd', 0x41f0000000000000},
    {"1.7976931348623157e308", 'r', 0x7fefffffffffffff},
    {"123456789", 'f', 0x4ceb79a3},
    {"0.000000000001", 'f', 0x2b8cbccc},       // leading zeros do not use up digits
    {".5", 'f', 0x3f000000},
    {"e5", 'f', 0x00000000},
    {"1e+2", 'R', 0x4059000000000000},
};
// clang-format on

TEST(AtofIeee, ExactBitPatterns) {
  for (const float_case& c : exact_cases) {
    testlib::ChildResult r = testlib::run_in_child([&] {
      converted got = convert(c.text, c.letter);
      if (got.bits != c.bits) {
        std::fprintf(stderr, "got %llx\n", static_cast<unsigned long long>(got.bits));
        std::exit(3);
      }
    });
    EXPECT_EQ(r.status, 0) << c.text << " " << c.letter << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.text;
  }
}

TEST(AtofIeee, TextAfterTheNumber) {
  struct {
    const char* text;
    const char* rest;
  } cases[] = {
      {"1.5,2", ",2"}, {"-infinityx", "x"}, {"infin", "in"}, {"e5;", ";"},
      {"1.e", ""},     {"nan(", "("},       {"abc", "abc"},  {"-x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.text, 'd').rest, c.rest) << c.text;
}

TEST(AtofIeee, UnrepresentableNumbersReportAndGiveTheInvalidPattern) {
  struct {
    const char* text;
    char letter;
    uint64_t bits;
    const char* rest;
  } cases[] = {
      {"1e309", 'd', 0x7fffffffffffffff, ""},
      {"1e-400", 'd', 0x7fffffffffffffff, ""},
      {"1e39", 'f', 0x7fffffff, ""},
      {"1e10000", 'f', 0x7fffffff, "<null>"},  // beyond the power tables
      {"1e-8192", 'd', 0x7fffffffffffffff, "<null>"},
  };
  for (const auto& c : cases) {
    testlib::ChildResult r = testlib::run_in_child([&] {
      converted got = convert(c.text, c.letter);
      if (got.bits != c.bits || got.rest != c.rest) std::exit(3);
    });
    EXPECT_EQ(r.status, 0) << c.text;
    EXPECT_NE(r.err.find("cannot create floating-point number"), std::string::npos) << c.text;
  }
}

// The tables are exact where they can be, and otherwise truncated or rounded
// as each entry says: 10^8 is exact, 2^320/10 rounds its last littlenum up;
// every pair of entries multiplies to 1 within the tables' precision.
TEST(AtofIeee, PowerOfTenTables) {
  const yop_flonum& e8 = flonum_positive_power_of_ten(4);
  ASSERT_EQ(e8.leader - e8.low, 1);
  EXPECT_EQ(e8.low[0], 0xe100);
  EXPECT_EQ(e8.low[1], 0x05f5);
  const yop_flonum& tenth = flonum_negative_power_of_ten(1);
  ASSERT_EQ(tenth.leader - tenth.low, 19);
  EXPECT_EQ(tenth.exponent, -20);
  EXPECT_EQ(tenth.low[19], 0x1999);
  EXPECT_EQ(tenth.low[0], 0x999a);
  for (int k = 1; k < FLONUM_POWER_TABLE_SIZE; ++k) {
    const yop_flonum& p = flonum_positive_power_of_ten(k);
    const yop_flonum& n = flonum_negative_power_of_ten(k);
    EXPECT_EQ(p.sign, '+');
    EXPECT_EQ(n.sign, '+');
    // 10^x * 10^-x is 1 to within the tables' precision: the product's
    // leading littlenum is 0xffff or 1 at the matching exponent.
    littlenum store[64];
    yop_flonum product{store, store + 63, nullptr, 0, '+'};
    flonum_multip(&p, &n, &product);
    const int32_t top = product.exponent + static_cast<int32_t>(product.leader - product.low);
    const bool just_below = top == -1 && *product.leader == 0xffff;
    const bool just_above = top == 0 && *product.leader == 1;
    EXPECT_TRUE(just_below || just_above) << k;
  }
}

TEST(AtofIeee, ConversionLeavesTheSharedRecordAlone) {
  yop_flonum before = generic_floating_point_number;
  convert("1.5", 'd');
  EXPECT_EQ(generic_floating_point_number.low, before.low);
  EXPECT_EQ(generic_floating_point_number.high, before.high);
  EXPECT_EQ(generic_floating_point_number.leader, before.leader);
}

}  // namespace
