// The expression reader: every radix, bignums, floating literals, folding,
// numeric label references, and the exact warnings and errors it reports.
#include <gtest/gtest.h>

#include <string>

#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/read.h"

namespace {

using asm_state::parse;

// Tests and the parser share the assembler's globals: the symbol table, the label counters, the
// current section and fragment, the last bignum or float. The reset before each test is what lets
// an expectation such as "instance 1" or "offset 6" hold, while inside one test the state builds
// up from parse to parse.
class Expr : public ::testing::Test {
 protected:
  void SetUp() override { asm_state::reset(); }
};

// One row of the table: the value is compared as a signed 32-bit number, so 4294967295 is expected
// as -1, and rest is the text the reader must leave for its caller.
struct constant_case {
  const char* text;
  int32_t value;
  const char* rest;
  const char* message;  // expected in the messages, or "" for none at all
};

// clang-format off
constexpr constant_case constant_cases[] = {
    // Radixes and the "0" prefixes.
    {"0x1F", 31, "", ""},
    {"0XfF", 255, "", ""},
    {"017", 15, "", ""},
    {"0b101", 5, "", ""},
    {"0B101", 5, "", ""},
    {"08", 0, "8", ""},
    {"0q", 0, "q", ""},
    {"0", 0, "", ""},
    {"4294967295", -1, "", ""},
    {"037777777777", -1, "", ""},
    {"0x0000000000000001", 1, "", ""},  // too long, folds back to a constant
    {"0b11111111111111111111111111111111", -1, "", ""},
    {"'A", 65, "", ""},
    {"'\xff", -1, "", ""},
    {"'", 0, "", ""},  // a quote at the end takes nothing past it
    // Operators, ranks and left association.
    {"1 + 2 * 3", 7, "", ""},
    {"8 - 2 - 1", 5, "", ""},
    {"2 * 3 + 4 * 5", 26, "", ""},
    {"1 + 2 == 3", -1, "", ""},
    {"1 || 0 && 0", 1, "", ""},
    {"-8 >> 1", 0x7ffffffc, "", ""},
    {"1 << 32", 1, "", ""},
    {"1 << 33", 2, "", ""},
    {"3 < 4", -1, "", ""},
    {"4 <= 3", 0, "", ""},
    {"4 >= 3", -1, "", ""},
    {"4 > 4", 0, "", ""},
    {"4 <> 3", -1, "", ""},
    {"4 == 4", -1, "", ""},
    {"2 && 3", 1, "", ""},
    {"0 || 0", 0, "", ""},
    {"6 & 3", 2, "", ""},
    {"6 | 1", 7, "", ""},
    {"6 ^ 3", 5, "", ""},
    {"6 !! 3", 5, "", ""},
    {"6 ! 1", -2, "", ""},
    {"-7 / 2", -3, "", ""},
    {"-7 % 2", -1, "", ""},
    {"0x80000000 / -1", INT32_MIN, "", ""},
    {"0x80000000 % -1", 0, "", ""},
    {"0x7fffffff + 1", INT32_MIN, "", ""},
    {"65536 * 65536", 0, "", ""},
    {"~0", -1, "", ""},
    {"!5", 0, "", ""},
    {"!0", 1, "", ""},
    {"- - 3", 3, "", ""},
    {"+5", 5, "", ""},
    {"[3]*2", 6, "", ""},
    {"(1 + 2) * 3", 9, "", ""},
    {"1,2", 1, ",2", ""},
    {"1 ;x", 1, ";x", ""},
    {"1 = 2", 1, "= 2", ""},
    // Messages.
    {"7 / 0", 7, "", "Warning: division by zero"},
    {"7 % 0", 0, "", "Warning: division by zero"},
    {"(1 + 2", 3, "", "Warning: Missing ')' assumed"},
    {"[1 + 2)", 3, ")", "Warning: Missing ')' assumed"},
    {"1 +", 1, "", "Warning: missing operand; zero assumed"},
    {"@", 0, "", "Error: Bad expression"},
    {"1b", 0, "", "Error: backw. ref to unknown label \"1:\", 0 assumed."},
    {"99999999999 + 1", 1, "", "Warning: left operand is a bignum; integer 0 assumed"},
    {"1 + 0d1.5", 1, "", "Warning: right operand is a float; integer 0 assumed"},
};
// clang-format on

TEST_F(Expr, Constants) {
  // The rows run on one shared state without a reset between them. A row that defined label 1
  // would break the "1b" row, which needs it unknown.
  for (const constant_case& c : constant_cases) {
    asm_state::parsed p = parse(c.text);
    EXPECT_EQ(p.e.op, O_constant) << c.text;
    EXPECT_EQ(p.e.add_number, c.value) << c.text;
    EXPECT_EQ(p.rest, c.rest) << c.text;
    EXPECT_EQ(p.section, absolute_section) << c.text;
    // An empty message is a strict check that nothing was reported. Otherwise a substring is
    // enough, so the file and line prefix is not compared.
    if (*c.message == '\0')
      EXPECT_EQ(p.messages, "") << c.text;
    else
      EXPECT_NE(p.messages.find(c.message), std::string::npos) << c.text << ": " << p.messages;
  }
}

// "-1" and "~0" hold the same 32 bits, but negation clears the unsigned mark and the complement
// leaves it set. The flag is therefore the one thing that tells the two apart.
TEST_F(Expr, UnsignedBit) {
  EXPECT_FALSE(parse("-1").e.is_unsigned);
  EXPECT_TRUE(parse("1").e.is_unsigned);
  EXPECT_TRUE(parse("~0").e.is_unsigned);
}

// An operator with no operand yields an absent expression, not a zero, and the comma stays unread
// so that a caller can go on with its next argument.
TEST_F(Expr, UnaryOperatorBeforeNothing) {
  asm_state::parsed p = parse("-,");
  EXPECT_EQ(p.e.op, O_absent);
  EXPECT_EQ(p.rest, ",");
  EXPECT_NE(p.messages.find("Warning: Unary operator - ignored because bad operand follows"),
            std::string::npos);
  EXPECT_EQ(parse("").e.op, O_absent);
}

// Littlenums are 16-bit digits, least significant first: 99999999999 is 0x174876e7ff, hence
// 0xe7ff, 0x4876, 0x17.
struct bignum_case {
  const char* text;
  std::vector<littlenum> littlenums;
  const char* message;
};

// In the underscore form each word fills two littlenums, the last word first, and the zero at the
// top is not counted: 0x1_2_3_4 gives 4,0,3,0,2,0,1, which is seven. In a word of nine digits the
// top one is lost along with the error, so 0x123456789 leaves 0x6789, 0x2345.
TEST_F(Expr, Bignums) {
  // clang-format off
  const bignum_case cases[] = {
      {"99999999999", {0xe7ff, 0x4876, 0x17}, ""},
      {"4294967296", {0, 0, 1}, ""},                 // 10 digits that do not fit
      {"040000000000", {0, 0, 1}, ""},               // 11 octal digits that do not fit
      {"0x100000000", {0, 0, 1}, ""},
      {"0b100000000000000000000000000000000", {0, 0, 1}, ""},
      {"0x1_2_3_4", {4, 0, 3, 0, 2, 0, 1}, ""},
      {"0x1_2", {2, 0, 1}, "Error: A bignum with underscores must have exactly 4 words."},
      {"0x123456789_1_2_3", {3, 0, 2, 0, 1, 0, 0x6789, 0x2345},
       "Error: An bignum with underscores may not have more than 8 hex digits in any word."},
  };
  // clang-format on
  for (const bignum_case& c : cases) {
    asm_state::parsed p = parse(c.text);
    ASSERT_EQ(p.e.op, O_big) << c.text;
    // For a bignum add_number is the count of littlenums, not a value. It is asserted before the
    // loop because it bounds what may be read from generic_bignum.
    ASSERT_EQ(p.e.add_number, static_cast<int32_t>(c.littlenums.size())) << c.text;
    // The digits are in a global that a later parse may overwrite, so they are compared before the
    // next case is read.
    for (size_t i = 0; i < c.littlenums.size(); ++i)
      EXPECT_EQ(generic_bignum[i], c.littlenums[i]) << c.text << " littlenum " << i;
    if (*c.message == '\0')
      EXPECT_EQ(p.messages, "") << c.text;
    else
      EXPECT_NE(p.messages.find(c.message), std::string::npos) << c.text << ": " << p.messages;
  }
  // A carry past the twentieth littlenum is dropped.
  asm_state::parsed p = parse("0x" + std::string(90, 'f'));
  // Ninety hex digits make 360 bits, or 22.5 littlenums, more than the array holds. The count must
  // stop at the limit.
  EXPECT_EQ(p.e.op, O_big);
  EXPECT_EQ(p.e.add_number, SIZE_OF_LARGE_NUMBER);
  // 0x1_2_3_4 is not a constant: the bignum shifts past 32 bits.
  EXPECT_EQ(parse("0x0_0_1_2").e.op, O_big);
  // Here the three upper words are zero, so the value 2 fits in 32 bits and folds back to a
  // constant. In the line above, the 1 sits at bit 32 and keeps it a bignum.
  EXPECT_EQ(parse("0x0_0_0_2").e.op, O_constant);
}

// A float shares O_big with the bignums and is told apart by the sign of add_number: a bignum has
// a positive count, a float the negated lower-case letter of its prefix, so "0F2" gives -'f' too.
TEST_F(Expr, FloatingLiterals) {
  struct {
    const char* text;
    int32_t add_number;
    const char* rest;
    uint64_t bits;  // of the record read as a double
    // clang-format off
  } cases[] = {
      {"0d1.5", -'d', "", 0x3ff8000000000000},
      {"0D-2", -'d', "", 0xc000000000000000},
      {"0f1.5", -'f', "", 0x3ff8000000000000},
      {"0F2", -'f', "", 0x4000000000000000},
      {"0e1e3", -'e', "", 0x408f400000000000},
      {"0r.25 ,", -'r', ",", 0x3fd0000000000000},
      {"0g0", -'g', "", 0},
      {"0f,1f", -'f', ",1f", 0},  // the trial read stops on ",": a float
  };
  // clang-format on
  for (const auto& c : cases) {
    asm_state::parsed p = parse(c.text);
    ASSERT_EQ(p.e.op, O_big) << c.text;
    EXPECT_EQ(p.e.add_number, c.add_number) << c.text;
    EXPECT_EQ(p.rest, c.rest) << c.text;
    EXPECT_EQ(p.messages, "") << c.text;
    littlenum words[4];
    // Converts the float the parse left behind into four littlenums with an 11-bit exponent, the
    // layout of a double. This has to come before another parse replaces that float.
    gen_to_words(words, 4, 11);
    uint64_t bits = 0;
    // These words come most significant first, the reverse of a bignum: 1.5 gives 0x3ff8 and three
    // zeros, which shift up to 0x3ff8000000000000.
    for (littlenum w : words) bits = (bits << 16) | w;
    EXPECT_EQ(bits, c.bits) << c.text;
  }
  // An exponent out of range is reported, yet the result is still a float, so callers see the same
  // kind of operand as for a good literal.
  asm_state::parsed p = parse("0d1e10000");
  EXPECT_EQ(p.e.op, O_big);
  EXPECT_NE(p.messages.find(
                "Error: bad floating-point constant: exponent overflow, probably assembling junk"),
            std::string::npos);
}

// Returns a marker text for anything but a symbol, so that a wrong kind of result fails the
// comparison instead of following an add_symbol that may not be set.
std::string name_of(const asm_state::parsed& p) {
  return p.e.op == O_symbol ? S_GET_NAME(p.e.add_symbol) : "<not a symbol>";
}

// An internal name is "L", the label's digits, the character \002 and the instance number. In
// "L\0021" the octal escape ends after three digits, so the last 1 is the instance. "1b" means the
// current instance and "1f" the one after it.
TEST_F(Expr, NumericLabelReferences) {
  // "0f" at the end of a line, and "0f" whose trial read stops on "f", are
  // forward references to label 0.
  EXPECT_EQ(name_of(parse("0f")), "L\0021");
  EXPECT_EQ(name_of(parse("0f1f")), "L\0021");
  EXPECT_EQ(parse("0f1f").rest, "1f");

  // "1f" before any "1:" names the first instance, undefined for now.
  asm_state::parsed forward = parse("1f");
  EXPECT_EQ(name_of(forward), "L1\0021");
  EXPECT_FALSE(S_IS_DEFINED(forward.e.add_symbol));
  EXPECT_EQ(forward.section, undefined_section);

  // The counter must step before the name is made, since an offset of 0 asks for the current
  // instance. Then colon defines the very symbol that the earlier "1f" created, and that reference
  // is resolved without a second record.
  fb_label_instance_inc(1);
  yop_symbol* first = colon(fb_label_name(1, 0));
  EXPECT_EQ(first, forward.e.add_symbol);
  EXPECT_TRUE(S_IS_DEFINED(first));
  EXPECT_EQ(parse("1b").e.add_symbol, first);
  EXPECT_EQ(name_of(parse("1f")), "L1\0022");

  // Four bytes put the second instance at another address than the first.
  frag_more(4);
  fb_label_instance_inc(1);
  yop_symbol* second = colon(fb_label_name(1, 0));
  EXPECT_EQ(name_of(parse("1b")), "L1\0022");
  EXPECT_EQ(parse("1b").e.add_symbol, second);

  // Label 0 has no digits in its name; labels from 10 use the growing table.
  fb_label_instance_inc(0);
  EXPECT_EQ(std::string(fb_label_name(0, 0)), "L\0021");
  colon(fb_label_name(0, 0));
  fb_label_instance_inc(10);
  EXPECT_EQ(std::string(fb_label_name(10, 0)), "L10\0021");
  // With no binary digit after it, "0b" is a backward reference to label 0 and not a radix prefix;
  // the "b" is consumed with it.
  EXPECT_EQ(parse("0b").e.op, O_symbol);
  EXPECT_EQ(parse("0b").rest, "");
}

// Dollar labels are named with \001 where numeric ones have \002, so the two kinds cannot collide.
// One spelling serves both directions: "1$" means the next instance until it is defined, and the
// defined one from then until the scope ends.
TEST_F(Expr, DollarLabelReferences) {
  EXPECT_EQ(name_of(parse("1$")), "L1\0011");
  // As with numeric labels, the instance is stepped first and the name is made from it afterwards.
  define_dollar_label(1);
  yop_symbol* one = colon(dollar_label_name(1, 0));
  EXPECT_EQ(S_GET_NAME(one), std::string("L1\0011"));
  EXPECT_EQ(parse("1$").e.add_symbol, one);
  frag_more(1);
  colon("foo");  // an ordinary label ends the dollar labels' scope
  EXPECT_EQ(name_of(parse("1$")), "L1\0012");
  EXPECT_EQ(name_of(parse("0$")), "L\0011");
}

TEST_F(Expr, SymbolsAndFolding) {
  asm_state::parsed p = parse("foo + 4");
  EXPECT_EQ(name_of(p), "foo");
  EXPECT_EQ(p.e.add_number, 4);
  EXPECT_EQ(p.section, undefined_section);
  // Merely reading a name in an expression marks its symbol as used.
  EXPECT_TRUE(p.e.add_symbol->flags & SYMBOL_USED);

  // Constants on either side of the symbol gather in add_number, here 4 - 1 = 3, and the symbol
  // moves to add_symbol.
  p = parse("4 + foo - 1");
  EXPECT_EQ(name_of(p), "foo");
  EXPECT_EQ(p.e.add_number, 3);

  // Two labels of one fragment fold at once.
  yop_symbol* start = colon("start");
  // Twelve bytes between the labels make the difference 12, and the + 1 brings it to 13.
  frag_more(12);
  colon("end");
  p = parse("end - start + 1");
  EXPECT_EQ(p.e.op, O_constant);
  EXPECT_EQ(p.e.add_number, 13);

  // Across fragments they stay a subtract node.
  frag_var(rs_align, 1, 1, 0, nullptr, 2, nullptr);
  colon("later");
  // The alignment in between has a size not yet settled, so the distance cannot be folded now and
  // both symbols are kept.
  p = parse("later - start");
  EXPECT_EQ(p.e.op, O_subtract);
  EXPECT_EQ(p.e.add_symbol, symbol_find("later"));
  EXPECT_EQ(p.e.op_symbol, start);
  EXPECT_EQ(p.section, text_section);

  // Anything else becomes a node of two expression symbols.
  p = parse("foo * 2");
  EXPECT_EQ(p.e.op, O_multiply);
  EXPECT_EQ(p.e.add_symbol, symbol_find("foo"));
  ASSERT_NE(p.e.op_symbol, nullptr);
  // A node holds symbols, so the plain 2 is wrapped in a made-up symbol of the absolute section,
  // while foo is used as it is.
  EXPECT_EQ(S_GET_NAME(p.e.op_symbol), std::string(FAKE_LABEL_NAME));
  EXPECT_EQ(S_GET_SEGMENT(p.e.op_symbol), absolute_section);
  p = parse("(foo + 1) * 2");
  EXPECT_EQ(p.e.op, O_multiply);
  // foo + 1 has an addend that one plain symbol cannot carry, so the whole operand becomes an
  // expression symbol.
  EXPECT_EQ(S_GET_SEGMENT(p.e.add_symbol), expr_section);
  const char* file = nullptr;
  unsigned line = 1;
  // The return value tells whether a place was recorded: 1 for the expression symbol just made, 0
  // for an ordinary name.
  EXPECT_EQ(expr_symbol_where(p.e.add_symbol, &file, &line), 1);
  EXPECT_EQ(expr_symbol_where(symbol_find("foo"), &file, &line), 0);

  p = parse("-foo");
  EXPECT_EQ(p.e.op, O_uminus);
  EXPECT_EQ(p.e.add_symbol, symbol_find("foo"));

  // Symbols of different sections.
  subseg_set(data_section, 0);
  colon("datum");
  p = parse("datum + start");
  EXPECT_NE(p.messages.find("Error: operation combines symbols in different segments"),
            std::string::npos);
  // A difference across sections draws no message here, unlike the sum above.
  p = parse("datum - start");
  EXPECT_EQ(p.messages, "");
}

// Symbols are put into the table by hand so that the parser finds them by name. One in the
// absolute section folds to its value, 5 * 2 = 10, and one in the register section becomes a
// register operand whose number is the symbol's value.
TEST_F(Expr, AbsoluteAndRegisterSymbols) {
  yop_symbol* five = symbol_new("five", absolute_section, 5, &zero_address_frag);
  symbol_table_insert(five);
  yop_symbol* r3 = symbol_new("r3", reg_section, 3, &zero_address_frag);
  symbol_table_insert(r3);
  asm_state::parsed p = parse("five * 2");
  EXPECT_EQ(p.e.op, O_constant);
  EXPECT_EQ(p.e.add_number, 10);
  p = parse("r3");
  EXPECT_EQ(p.e.op, O_register);
  EXPECT_EQ(p.e.add_number, 3);
  EXPECT_EQ(p.section, reg_section);
}

// A lone "." or "$" is the location counter, but with name characters after it the same character
// begins an ordinary name.
TEST_F(Expr, NamesAndLocationCounter) {
  EXPECT_EQ(name_of(parse("$foo")), "$foo");
  EXPECT_EQ(name_of(parse(".foo")), ".foo");
  EXPECT_EQ(name_of(parse("foo.bar$1")), "foo.bar$1");
  // Six bytes give the location counter a value that a default of zero could not match.
  frag_more(6);
  for (const char* here : {".", "$"}) {
    asm_state::parsed p = parse(here);
    ASSERT_EQ(p.e.op, O_symbol) << here;
    EXPECT_EQ(S_GET_NAME(p.e.add_symbol), std::string(FAKE_LABEL_NAME));
    EXPECT_EQ(S_GET_SEGMENT(p.e.add_symbol), text_section);
    EXPECT_EQ(p.e.add_symbol->frag, frag_now);
    EXPECT_EQ(S_GET_VALUE(p.e.add_symbol), 6u);
  }
  // In the absolute section the counter is a plain number with no fragment behind it, so 40 + 2
  // folds to 42.
  subseg_set(absolute_section, 0);
  abs_section_offset = 40;
  asm_state::parsed p = parse(". + 2");
  EXPECT_EQ(p.e.op, O_constant);
  EXPECT_EQ(p.e.add_number, 42);
}

// The operator is read in either case and with blanks inside; the resulting name is lower case
// with the blanks and parentheses gone. Leaving out either parenthesis is a syntax error.
TEST_F(Expr, StartofAndSizeof) {
  EXPECT_EQ(name_of(parse(".startof.(foo)")), ".startof.foo");
  EXPECT_EQ(name_of(parse(".SIZEOF. ( foo ) + 0")), ".sizeof.foo");
  EXPECT_EQ(name_of(parse(".sizeof.foo")), ".sizeof.foo");  // a plain name
  asm_state::parsed p = parse(".startof.(foo");
  EXPECT_NE(p.messages.find("Error: syntax error in .startof. or .sizeof."), std::string::npos);
  p = parse(".startof. foo");
  EXPECT_NE(p.messages.find("Error: syntax error in .startof. or .sizeof."), std::string::npos);
}

// The name is ended in place: the character after it is overwritten with a null and returned, so
// the buffer must be writable and the caller has to put that character back to read on. With no
// name at the pointer, the pointer does not move.
TEST_F(Expr, GetSymbolEnd) {
  char text[] = "abc1+x";
  input_line_pointer = text;
  EXPECT_EQ(get_symbol_end(), '+');
  EXPECT_STREQ(text, "abc1");
  char other[] = "+x";
  input_line_pointer = other;
  EXPECT_EQ(get_symbol_end(), '+');
  EXPECT_EQ(input_line_pointer, other);
}

TEST_F(Expr, DeepNestingIsAnErrorNotACrash) {
  // Parentheses and unary operators both nest, so each is tried alone and then the two together.
  for (const std::string& text : {std::string(100000, '(') + "1", std::string(100000, '-') + "1",
                                  std::string(50000, '(') + std::string(50000, '~')}) {
    asm_state::parsed p = parse(text);
    EXPECT_NE(p.messages.find("Error: expression too deeply nested"), std::string::npos);
    // The unclosed parentheses must not add a warning of their own, and the rest of the line is
    // dropped so that it is not read again as another operand.
    EXPECT_EQ(p.messages.find("Warning"), std::string::npos);
    EXPECT_EQ(p.rest, "");
  }
  // Nesting within the limit is fine.
  asm_state::parsed p = parse(std::string(100, '(') + "7" + std::string(100, ')'));
  EXPECT_EQ(p.e.add_number, 7);
  EXPECT_EQ(p.messages, "");
}

}  // namespace
