// Assembler symbols: label definition and its redefinition rules, numeric
// label names, the flag accessors, and value resolution with its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/read.h"

namespace {

using asm_state::capture_stderr;
using asm_state::parse;

// The functions under test work on global state: the symbol chain, the current section and its
// fragments. Resetting it before each test keeps symbols and offsets of one test out of the next.
class Symbols : public ::testing::Test {
 protected:
  void SetUp() override { asm_state::reset(); }
};

// "name = text": the symbol gets the expression read from text as its value.
yop_symbol* equate(const char* name, const std::string& text) {
  yop_symbol* s = symbol_find_or_make(name);
  asm_state::parsed p = parse(text);
  s->value = p.e;
  // The section decides how resolution treats the value: a number is absolute, a plain symbol
  // takes the section the parser reported, and any other operator is marked as an expression, to
  // be folded later by resolve_symbol_value.
  if (p.e.op == O_constant)
    S_SET_SEGMENT(s, absolute_section);
  else if (p.e.op == O_symbol)
    S_SET_SEGMENT(s, p.section);
  else
    S_SET_SEGMENT(s, expr_section);
  // Resolution adds the address of the symbol's fragment. This one adds zero, so an equated value
  // is not shifted by the place where it was set.
  s->frag = &zero_address_frag;
  return s;
}

TEST_F(Symbols, ColonDefinesAtTheCurrentPlace) {
  // The eight bytes make the expected offset differ from zero. Four more later on put the second
  // label at 12.
  frag_more(8);
  yop_symbol* s = colon("here");
  EXPECT_EQ(symbol_find("here"), s);
  EXPECT_EQ(S_GET_SEGMENT(s), text_section);
  EXPECT_EQ(S_GET_VALUE(s), 8u);
  EXPECT_EQ(s->frag, frag_now);
  // Again at the same place: silently the same symbol.
  EXPECT_EQ(colon("here"), s);
  // An undefined symbol with value 0 becomes defined where the label is.
  yop_symbol* later = symbol_find_or_make("later");
  EXPECT_FALSE(S_IS_DEFINED(later));
  frag_more(4);
  EXPECT_EQ(colon("later"), later);
  EXPECT_EQ(S_GET_VALUE(later), 12u);
  EXPECT_EQ(S_GET_SEGMENT(later), text_section);
  // The chain holds the symbols in creation order.
  verify_symbol_chain(symbol_rootP, symbol_lastP);
  EXPECT_EQ(symbol_rootP, s);
}

TEST_F(Symbols, RedefinitionsThatAreFatal) {
  // A fatal message ends the process, so each case runs in a child whose status and error text are
  // examined. The single byte between the two labels matters: at the same offset the second
  // definition would be accepted silently.
  testlib::ChildResult r = testlib::run_in_child([] {
    colon("twice");
    frag_more(1);
    colon("twice");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal error: Symbol twice already defined."), std::string::npos) << r.err;

  r = testlib::run_in_child([] {
    yop_symbol* s = symbol_find_or_make("ext");
    S_SET_VALUE(s, 4);  // an undefined symbol with a value, not global
    colon("ext");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal error: Symbol \"ext\" is already defined as \"*UND*\"/4."),
            std::string::npos)
      << r.err;
}

TEST_F(Symbols, CommonBecomesDataAtALabel) {
  // A common section built by hand, marked by its flag. The value 4 of x is the length of the
  // common; the label replaces it with the offset 2 in the data section.
  orx_section common{};
  common.name = "*COM*";
  common.flags = SEC_COMMON_STORAGE;
  yop_symbol* x = symbol_find_or_make("x");
  S_SET_SEGMENT(x, &common);
  S_SET_VALUE(x, 4);
  S_SET_EXTERNAL(x);
  subseg_set(data_section, 0);
  frag_more(2);
  EXPECT_EQ(colon("x"), x);
  EXPECT_EQ(S_GET_SEGMENT(x), data_section);
  EXPECT_EQ(S_GET_VALUE(x), 2u);
}

// Inside an MRI common block a label is relative to the block's symbol and
// keeps that form through resolution; its value cannot be had as a number.
TEST_F(Symbols, LabelInsideAnMriCommonBlock) {
  // The block's value 16 is its length so far, so a label set now lies at block + 16. The number
  // is copied into the label's expression, with block as its symbol.
  yop_symbol* block = symbol_new("block", absolute_section, 16, &zero_address_frag);
  mri_common_symbol = block;
  yop_symbol* m = colon("m");
  // colon consults this global, so it is cleared as soon as the label exists; labels made
  // afterwards would otherwise fall into the block as well.
  mri_common_symbol = nullptr;
  EXPECT_EQ(S_GET_SEGMENT(m), expr_section);
  EXPECT_EQ(m->value.op, O_symbol);
  EXPECT_EQ(m->value.add_symbol, block);
  EXPECT_EQ(m->value.add_number, 16);
  EXPECT_TRUE(m->flags & SYMBOL_MRI_COMMON);
  std::string messages = capture_stderr([&] { S_GET_VALUE(m); });
  EXPECT_NE(messages.find("Error: Attempt to get value of unresolved symbol m"), std::string::npos)
      << messages;
  EXPECT_EQ(m->value.op, O_symbol);
}

// The second argument selects the instance: 0 is the latest definition, 1 the coming one. The name
// is L, the number, a marker character and the instance count. An octal escape ends after three
// digits, so "\0021" is the character 2 followed by the digit 1.
TEST_F(Symbols, NumericLabelNames) {
  // A "1:" twice with references between them.
  EXPECT_EQ(std::string(fb_label_name(1, 1)), "L1\0021");
  fb_label_instance_inc(1);
  EXPECT_EQ(std::string(fb_label_name(1, 0)), "L1\0021");
  EXPECT_EQ(std::string(fb_label_name(1, 1)), "L1\0022");
  fb_label_instance_inc(1);
  EXPECT_EQ(std::string(fb_label_name(1, 0)), "L1\0022");
  // A large number counts its instances in the same way as a small one: two increments lead to
  // instance 2.
  EXPECT_EQ(std::string(fb_label_name(12345, 1)), "L12345\0021");
  fb_label_instance_inc(12345);
  fb_label_instance_inc(12345);
  EXPECT_EQ(std::string(fb_label_name(12345, 0)), "L12345\0022");
  EXPECT_EQ(std::string(dollar_label_name(7, 0)), "L7\001");
  define_dollar_label(7);
  EXPECT_EQ(dollar_label_defined(7), 1);
  EXPECT_EQ(std::string(dollar_label_name(7, 0)), "L7\0011");
  // Clearing makes 7 undefined but keeps its count, so the next definition is instance 2 and its
  // name cannot clash with that of the earlier scope.
  dollar_label_clear();
  EXPECT_EQ(dollar_label_defined(7), 0);
  EXPECT_EQ(std::string(dollar_label_name(7, 1)), "L7\0012");
  EXPECT_EQ(dollar_label_defined(8), 0);
  // A local label of the output format does not end the dollar labels' scope.
  define_dollar_label(7);
  colon(".Lkeep");
  EXPECT_EQ(dollar_label_defined(7), 1);
}

TEST_F(Symbols, DecodeLocalLabelName) {
  // The marker character selects the kind, and the digits before it are the label number, 0 if
  // there are none. A name is given back unchanged when it has no marker or when something other
  // than a digit follows the marker.
  struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"L1\0022", "\"1\" (instance number 2 of a fb label)"},
      {"L12\0013", "\"12\" (instance number 3 of a dollar label)"},
      {"L\0021", "\"0\" (instance number 1 of a fb label)"},
      {"L1\002x", "L1\002x"},
      {"foo", "foo"},
      {"Lfoo", "Lfoo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(decode_local_label_name(c.name)), c.shown) << c.shown;
}

TEST_F(Symbols, FlagAccessors) {
  yop_symbol* s = symbol_find_or_make("g");
  S_SET_EXTERNAL(s);
  EXPECT_TRUE(S_IS_EXTERNAL(s));
  EXPECT_FALSE(S_IS_LOCAL(s));
  // Clearing the external flag makes the symbol explicitly local, while weak replaces both local
  // and global. The three states therefore exclude each other in the flags.
  S_CLEAR_EXTERNAL(s);
  EXPECT_FALSE(S_IS_EXTERN(s));
  EXPECT_EQ(s->orx_sym->flags & SYM_LOCAL, SYM_LOCAL);
  S_SET_WEAK(s);
  EXPECT_TRUE(S_IS_WEAK(s));
  EXPECT_EQ(s->orx_sym->flags & (SYM_LOCAL | SYM_GLOBAL), 0u);
  S_SET_EXTERNAL(s);  // a weak symbol stays weak
  EXPECT_FALSE(S_IS_EXTERNAL(s));

  // Keeping locals rescues only the .L name. Names with a marker character and register symbols
  // remain local in both columns.
  struct {
    const char* name;
    orx_section* section;
    bool local;
    bool local_with_keep;
  } cases[] = {
      {"plain", text_section, false, false}, {".Lx", text_section, true, false},
      {"L1\0021", text_section, true, true}, {"L0\001", absolute_section, true, true},
      {"r3", reg_section, true, true},       {"??x", text_section, false, false},
  };
  for (const auto& c : cases) {
    yop_symbol* t = symbol_new(c.name, c.section, 0, &zero_address_frag);
    EXPECT_EQ(S_IS_LOCAL(t), c.local) << c.name;
    // The flag is global and reset does not run between rows, so it is put back before the next
    // row is tried.
    flag_keep_locals = true;
    EXPECT_EQ(S_IS_LOCAL(t), c.local_with_keep) << c.name;
    flag_keep_locals = false;
  }
  yop_symbol* a = symbol_new("abs", absolute_section, 1, &zero_address_frag);
  EXPECT_FALSE(S_IS_LOCAL(a));
  flag_strip_local_absolute = true;
  EXPECT_TRUE(S_IS_LOCAL(a));
  flag_strip_local_absolute = false;
}

TEST_F(Symbols, ResolutionFoldsTrees) {
  subseg_set(absolute_section, 0);
  yop_symbol* y = equate("y", "0 - 8");
  yop_symbol* z = symbol_find_or_make("z");
  // z is unknown when these are read, so they stay trees.
  yop_symbol* shift = equate("shift", "z >> 1");
  yop_symbol* sum = equate("sum", "z * 2 + 3");
  yop_symbol* neg = equate("neg", "-z");
  // z gets its value only after the three trees exist. Then -8 >> 1 gives -4, where a logical
  // shift would give a large positive number; -8 * 2 + 3 gives -13; and negation gives 8.
  S_SET_SEGMENT(z, absolute_section);
  S_SET_VALUE(z, static_cast<uint32_t>(-8));
  std::string messages = capture_stderr([&] {
    EXPECT_EQ(static_cast<int32_t>(resolve_symbol_value(y, 1)), -8);
    // Arithmetic right shift during resolution.
    EXPECT_EQ(static_cast<int32_t>(resolve_symbol_value(shift, 1)), -4);
    EXPECT_EQ(static_cast<int32_t>(resolve_symbol_value(sum, 1)), -13);
    EXPECT_EQ(static_cast<int32_t>(resolve_symbol_value(neg, 1)), 8);
  });
  EXPECT_EQ(messages, "");
  EXPECT_EQ(S_GET_SEGMENT(shift), absolute_section);
  EXPECT_EQ(shift->value.op, O_constant);
  EXPECT_TRUE(symbol_resolved_p(shift));
}

TEST_F(Symbols, LabelsAddTheirFragmentAddress) {
  frag_more(4);
  yop_symbol* l = colon("l");
  // The address is set by hand. The label has offset 4, so it resolves to 0x100 + 4 = 0x104, and
  // x, eight further, to 0x10c in the label's section.
  frag_now->address = 0x100;
  // The fragment moved: its symbols follow.
  EXPECT_EQ(resolve_symbol_value(l, 0), 0x104u);
  yop_symbol* x = equate("x", "l + 8");
  EXPECT_EQ(resolve_symbol_value(x, 1), 0x10cu);
  EXPECT_EQ(S_GET_SEGMENT(x), text_section);
}

TEST_F(Symbols, EquateOfAnUndefinedSymbolStaysSymbolic) {
  // y has no definition, so neither pass can reach a number. Both must stay silent and leave y + 1
  // intact, with x itself counted as undefined.
  yop_symbol* x = equate("x", "y + 1");
  std::string messages = capture_stderr([&] {
    resolve_symbol_value(x, 0);  // during relaxation
    resolve_symbol_value(x, 1);
  });
  EXPECT_EQ(messages, "");
  EXPECT_EQ(x->value.op, O_symbol);
  EXPECT_EQ(x->value.add_symbol, symbol_find("y"));
  EXPECT_EQ(x->value.add_number, 1);
  EXPECT_EQ(S_GET_SEGMENT(x), undefined_section);
}

TEST_F(Symbols, ResolutionMessages) {
  struct {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"a", "b", "Error: Symbol definition loop encountered at "},
      {"m", "u * 2", "Error: undefined symbol u in operation setting m"},
      {"d", "w / zero", "Error: division by zero when setting d"},
  };
  // These symbols exist without a value while the texts are read, so the operations stay trees and
  // fail during resolution, not in the parser.
  yop_symbol* b = symbol_find_or_make("b");
  yop_symbol* zero = symbol_find_or_make("zero");
  yop_symbol* w = symbol_find_or_make("w");
  for (const auto& c : cases) equate(c.name, c.text);
  // Closes the loop: a stands for b, and b now stands for a.
  b->value = parse("a").e;
  S_SET_SEGMENT(b, expr_section);
  S_SET_SEGMENT(zero, absolute_section);
  S_SET_SEGMENT(w, absolute_section);
  S_SET_VALUE(w, 7);
  for (const auto& c : cases) {
    std::string messages = capture_stderr([&] { resolve_symbol_value(symbol_find(c.name), 1); });
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
  }
  // After the error the division goes on with 1 as divisor, so 7 / 1 leaves 7.
  EXPECT_EQ(S_GET_VALUE(symbol_find("d")), 7u);  // divided by 1

  // A tree kept in an expression symbol reports at the place it was read.
  subseg_set(data_section, 0);
  colon("datum");
  const yop_expression product = parse("datum * 2").e;
  yop_symbol* node = make_expr_symbol(&product);
  std::string messages = capture_stderr([&] { resolve_symbol_value(node, 1); });
  EXPECT_NE(messages.find("Error: invalid section for operation"), std::string::npos) << messages;
}

TEST_F(Symbols, LongEquateChainsDoNotOverflowTheStack) {
  constexpr int n = 20000;
  std::vector<std::string> names;
  // The list is complete before any c_str() is passed on, so growth cannot move the strings behind
  // those pointers.
  for (int i = 0; i <= n; ++i) names.push_back("s" + std::to_string(i));
  for (int i = 0; i < n; ++i) equate(names[i].c_str(), names[i + 1]);
  yop_symbol* last = symbol_find(names[n].c_str());
  S_SET_SEGMENT(last, absolute_section);
  S_SET_VALUE(last, 5);
  // Starting at s0, each symbol needs the next one, 20000 levels deep. The resolver gives up with
  // an error at some depth.
  std::string messages = capture_stderr([&] { resolve_symbol_value(symbol_find("s0"), 1); });
  EXPECT_NE(messages.find("Error: Symbol definition nested too deeply at "), std::string::npos);
  // Resolved from the end, a chain of any length is fine.
  messages = capture_stderr([&] {
    // Going down from the last symbol, each one finds its successor already resolved, so the depth
    // does not grow with the chain.
    for (int i = n; i >= 0; --i) resolve_symbol_value(symbol_find(names[i].c_str()), 1);
  });
  EXPECT_EQ(S_GET_VALUE(symbol_find(names[n - 1].c_str())), 5u);
}

TEST_F(Symbols, StatisticsUseTheHashTable) {
  symbol_find_or_make("one");
  std::string text = capture_stderr([] { symbol_print_statistics(stderr); });
  EXPECT_EQ(text.rfind("symbol table hash statistics:\n", 0), 0u) << text;
}

}  // namespace
