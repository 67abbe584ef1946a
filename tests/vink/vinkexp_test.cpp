// Expression folding and evaluation: exact values, sections and errors.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkglobals.h"

using namespace vink;
namespace {

// Builds expression trees with the exp_ constructors and checks what they fold to, from plain
// constants to symbols, section names and the location counter. The tests share one output
// section, one input section inside it and the statement for .text; setup rebuilds these and
// resets the linker, so each test calls it before defining its own symbols. eval then folds a tree
// for a chosen section, phase and dot. Expressions that end the program run in a child process,
// where their message is compared.
orx_section text_sec;   // an output section at 0x1000
orx_section input_sec;  // an input section placed in it at offset 0x20
// Looked up again by setup after each reset. Passing it to eval means "inside .text", while
// leaving it out means top level.
lang_output_section_statement_type* text_os;

void setup() {
  vinktest::reset();
  vinktest::make_link_hash();
  program_name = "vink";
  text_sec = orx_section{};
  text_sec.name = ".text";
  text_sec.vma = 0x1000;
  text_sec.raw_size = 0x80;
  // An output section is its own output section, so one address rule serves both kinds: section
  // address, plus offset, plus symbol value. For a symbol at 4 in input_sec that is 0x1000 + 0x20
  // + 4 = 0x1024.
  text_sec.output_section = &text_sec;
  input_sec = orx_section{};
  input_sec.name = ".text";
  input_sec.output_section = &text_sec;
  input_sec.output_offset = 0x20;
  text_os = lang_output_section_statement_lookup(".text");
  // These two settings present .text as already laid out. NamesOfSections looks up .data without
  // them, and ADDR then ends with a forward reference message.
  text_os->out_section = &text_sec;
  text_os->processed = true;
}

// A null section stands for the absolute one. No place for a new dot is passed on, so the tests
// that assign to dot call exp_fold_tree themselves.
etree_value_type eval(exp_node* e, lang_output_section_statement_type* current = nullptr,
                      lang_phase_type phase = lang_final_phase_enum, orx_vma dot = 0) {
  return exp_fold_tree(e, current != nullptr ? current : abs_output_section, phase, dot, nullptr);
}

exp_node* n(orx_vma v) { return exp_intop(v); }
// The location counter is also made here, as the name ".".
exp_node* sym(const char* name) { return exp_nameop(NAME, name); }

// Operators on constants fold while the node is built, which shows as a node of kind etree_value.
// A name or a use of dot keeps the operator node, since its value is known only at evaluation.
TEST(VinkExp, FoldingAtBuildTime) {
  setup();
  exp_node* sum = exp_binop('+', n(1), n(2));
  EXPECT_EQ(sum->kind, etree_value);
  EXPECT_EQ(sum->value, 3u);
  EXPECT_EQ(exp_unop(ALIGN_K, n(8))->kind, etree_unary);  // needs dot
  EXPECT_EQ(exp_binop('+', sym("x"), n(1))->kind, etree_binary);
  // The condition is zero, so the third operand is chosen.
  EXPECT_EQ(exp_trinop('?', n(0), n(5), n(6))->value, 6u);
  // Negation wraps at 32 bits: 0 - 5 is 0xfffffffb.
  EXPECT_EQ(exp_unop('-', n(5))->value, 0xfffffffbu);
}

// Division and remainder treat their operands as signed and round toward zero, so -5 / 2 is -2
// with remainder -1. Comparisons are unsigned: 0xffffffff counts as greater than 1. A shift by 33
// acts as a shift by 1.
TEST(VinkExp, Arithmetic) {
  setup();
  struct Case {
    // Holds either a character or a token code such as LSHIFT, as the constructors take both.
    int op;
    orx_vma a, b, want;
    // clang-format off
  } cases[] = {
      {'/', static_cast<orx_vma>(-5), 2, static_cast<orx_vma>(-2)},
      {'%', static_cast<orx_vma>(-5), 2, static_cast<orx_vma>(-1)},
      {'/', 0x80000000u, 0xffffffffu, 0x80000000u},  // wraps instead of trapping
      {'%', 0x80000000u, 0xffffffffu, 0},
      {'>', 0xffffffffu, 1, 1},  // unsigned
      {'<', 0xffffffffu, 1, 0},
      {LSHIFT, 1, 33, 2},        // shift counts modulo 32
      {RSHIFT, 0x80000000u, 31, 1},
      {'-', 1, 2, 0xffffffffu},
      {ANDAND, 2, 3, 1}, {OROR, 0, 0, 0}, {EQ, 4, 4, 1}, {NE, 4, 4, 0},
      {LE, 3, 3, 1}, {GE, 2, 3, 0}, {'&', 6, 3, 2}, {'|', 6, 3, 7}, {'^', 6, 3, 5},
      {MAX_K, 3, 9, 9}, {MIN_K, 3, 9, 3},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(exp_binop(c.op, n(c.a), n(c.b))->value, c.want) << c.op;

  int status = 0;
  // Both operands are constants, so building the node is enough to reach the fatal division;
  // nothing is evaluated. The message goes to standard error and the child ends with status 1.
  EXPECT_EQ(vinktest::child_err([] { exp_binop('/', n(1), n(0)); }, &status),
            "built in linker script:1 / by zero\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(vinktest::child_err([] { exp_binop('%', n(1), n(0)); }),
            "built in linker script:1 % by zero\n");
}

TEST(VinkExp, SectionRelativeValues) {
  setup();
  vinktest::define("in_text", &input_sec, 0x4);
  vinktest::define("abs5", &orx_abs_section, 5);
  // A symbol in a section: its offset in the output section, relative to it.
  etree_value_type v = eval(sym("in_text"), text_os);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.section, text_os);
  // The input section's offset 0x20 plus the symbol's 0x4. The address 0x1000 of .text is left
  // out, because the value is relative to it.
  EXPECT_EQ(v.value, 0x24u);
  // Section plus offset stays relative, whichever side the offset is on.
  v = eval(exp_binop('+', n(4), sym("in_text")), text_os);
  EXPECT_EQ(v.section, text_os);
  EXPECT_EQ(v.value, 0x28u);
  // At top level everything is made absolute.
  v = eval(exp_binop('+', sym("in_text"), sym("abs5")));
  EXPECT_EQ(v.section, abs_output_section);
  // 0x1000 for .text, 0x24 for in_text within it, and 5 for abs5.
  EXPECT_EQ(v.value, 0x1029u);
  // Dot, ABSOLUTE, ALIGN and NEXT (ALIGN(0) must not divide by zero).
  EXPECT_EQ(eval(sym("."), text_os, lang_final_phase_enum, 0x1010).value, 0x10u);
  // Dot is passed in as the address 0x1010. Inside .text it reads as 0x10, and ABSOLUTE adds the
  // section's address back.
  EXPECT_EQ(eval(exp_unop(ABSOLUTE, sym(".")), text_os, lang_final_phase_enum, 0x1010).value,
            0x1010u);
  // Rounding is done on the address, 0x1010 up to 0x1100, and the result is then given relative to
  // .text as 0x100.
  EXPECT_EQ(eval(exp_unop(ALIGN_K, n(0x100)), text_os, lang_final_phase_enum, 0x1010).value,
            0x100u);
  // An alignment of zero leaves dot alone: 0x1011 less 0x1000 is 0x11.
  EXPECT_EQ(eval(exp_unop(ALIGN_K, n(0)), text_os, lang_final_phase_enum, 0x1011).value, 0x11u);
  // NEXT rounds 0x1011 up to the next multiple of 0x10. It yields a value here in the allocating
  // phase, but the same tree is invalid in the final phase.
  EXPECT_EQ(eval(exp_unop(NEXT, n(0x10)), nullptr, lang_allocating_phase_enum, 0x1011).value,
            0x1020u);
  EXPECT_FALSE(eval(exp_unop(NEXT, n(0x10)), nullptr, lang_final_phase_enum, 0x1011).valid);
  // In the first phase a defined symbol still has no usable value, and this shows as an invalid
  // result rather than a message.
  EXPECT_FALSE(eval(sym("in_text"), text_os, lang_first_phase_enum).valid);
}

TEST(VinkExp, NamesOfSections) {
  setup();
  EXPECT_EQ(eval(exp_nameop(SIZEOF, ".text")).value, 0x80u);
  // ADDR is expressed relative to the section it names. exp_get_abs_int turns that into the
  // address 0x1000.
  etree_value_type a = eval(exp_nameop(ADDR, ".text"));
  EXPECT_EQ(a.section, text_os);
  EXPECT_EQ(exp_get_abs_int(exp_nameop(ADDR, ".text"), 0, "x", lang_final_phase_enum), 0x1000u);
  vinktest::define("s", &orx_abs_section, 1);
  // DEFINED yields 1 or 0 and can be used in arithmetic, so the sums are 2 and 1. An unknown name
  // gives 0 without an error.
  EXPECT_EQ(eval(exp_binop('+', exp_nameop(DEFINED, "s"), n(1))).value, 2u);
  EXPECT_EQ(eval(exp_binop('+', exp_nameop(DEFINED, "nosym"), n(1))).value, 1u);

  // The lookup creates the statement for .data, so the section is known but has no address yet.
  // That separates the forward reference message from the one for an undefined section.
  lang_output_section_statement_lookup(".data");
  EXPECT_EQ(vinktest::child_err([] { eval(exp_nameop(ADDR, ".data")); }),
            "vink: ADDR forward reference of section .data\n");
  EXPECT_EQ(vinktest::child_err([] { eval(exp_nameop(SIZEOF, ".nosuch")); }),
            "vink: SIZEOF uses undefined section .nosuch\n");
  EXPECT_EQ(vinktest::child_err([] { eval(sym("missing")); }),
            "built in linker script:1: undefined symbol `missing' referenced in expression\n");
  // The missing symbol that is fatal in the final phase only makes the value invalid in the
  // allocating phase.
  EXPECT_FALSE(eval(sym("missing"), nullptr, lang_allocating_phase_enum).valid);
  // The third argument says what the value is for and ends up in the message. The two functions
  // word it differently, "nonconstant" and "non constant", and both texts are matched exactly.
  EXPECT_EQ(vinktest::child_err([] { exp_get_vma(sym("x"), 0, "origin", lang_first_phase_enum); }),
            "built in linker script:1 nonconstant expression for origin\n");
  EXPECT_EQ(
      vinktest::child_err([] { exp_get_abs_int(sym("x"), 0, "load base", lang_first_phase_enum); }),
      "built in linker script:1 non constant expression for load base\n");
}

// The section holding js has no output section, so the symbol is defined and yet has no address.
// This error does not end the program: the child goes on to print the result.
TEST(VinkExp, UnresolvableSymbol) {
  setup();
  static orx_section orphan;
  orphan = orx_section{};
  orphan.name = ".just";
  vinktest::define("js", &orphan, 4);
  testlib::ChildResult r = testlib::run_in_child([] {
    // Set first, so that the 0 printed afterwards can only come from the evaluation clearing it.
    config.output_ok = 1;
    etree_value_type v = eval(sym("js"));
    printf("%d %d", v.valid, config.output_ok);
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "0 0");
  EXPECT_EQ(r.err, "built in linker script:1: unresolvable symbol `js' referenced in expression\n");
}

TEST(VinkExp, Assignments) {
  setup();
  // An assignment defines its symbol in the section it is evaluated in. Inside .text, y gets the
  // offset 0x10; at top level, z lands in the absolute section.
  eval(exp_assop('=', "y", n(0x10)), text_os);
  orx_link_hash_entry* y = vinkexp_hash_lookup("y", false, false, false);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->def_section, &text_sec);  // 0x10 into .text: address 0x1010
  EXPECT_EQ(y->def_value, 0x10u);
  eval(exp_assop('=', "z", n(0x10)));
  EXPECT_EQ(vinkexp_hash_lookup("z", false, false, false)->def_section, &orx_abs_section);

  // PROVIDE touches only a symbol that is referenced and not defined.
  orx_link_hash_entry* end = vinkexp_hash_lookup("end", true, false, false);
  // This makes end referenced but not defined, the one state in which PROVIDE acts. It gets 0x40,
  // while etext keeps its 7 and absent is not even entered in the table.
  end->link_type = orx_link_hash_undefined;
  vinktest::define("etext", &orx_abs_section, 7);
  eval(exp_provide("end", n(0x40)));
  eval(exp_provide("etext", n(0x40)));
  eval(exp_provide("absent", n(0x40)));
  EXPECT_EQ(end->link_type, orx_link_hash_defined);
  EXPECT_EQ(end->def_value, 0x40u);
  EXPECT_EQ(vinkexp_hash_lookup("etext", false, false, false)->def_value, 7u);
  EXPECT_EQ(vinkexp_hash_lookup("absent", false, false, false), nullptr);

  // The location counter.
  orx_vma dot = 0x1010;
  // The old dot goes in by value and the new one comes back through the pointer: 0x1010 + 8 is
  // 0x1018.
  exp_fold_tree(exp_assop('=', ".", exp_binop('+', sym("."), n(8))), text_os,
                lang_allocating_phase_enum, dot, &dot);
  EXPECT_EQ(dot, 0x1018u);
  dot = 0x1010;
  exp_fold_tree(exp_assop('=', ".", exp_binop('-', sym("."), n(4))), abs_output_section,
                lang_final_phase_enum, dot, &dot);
  EXPECT_EQ(dot, 0x100cu);  // backwards is allowed at top level
  // The subtraction allowed at top level above is fatal inside an output section.
  EXPECT_EQ(vinktest::child_err([] {
              orx_vma d = 0x1010;
              exp_fold_tree(exp_assop('=', ".", exp_binop('-', sym("."), n(4))), text_os,
                            lang_allocating_phase_enum, d, &d);
            }),
            "built in linker script:1 cannot move location counter backwards (from 00001010 to "
            "0000100c)\n");
  EXPECT_EQ(vinktest::child_err([] {
              orx_vma d = 0;
              exp_fold_tree(exp_provide(".", n(4)), text_os, lang_allocating_phase_enum, d, &d);
            }),
            "built in linker script:1 can not PROVIDE assignment to location counter\n");
  // An unknown symbol alone is merely invalid in this phase, but an invalid value cannot be stored
  // in dot, so here it ends the program.
  EXPECT_EQ(vinktest::child_err([] {
              orx_vma d = 0;
              exp_fold_tree(exp_assop('=', ".", sym("nosym")), text_os, lang_allocating_phase_enum,
                            d, &d);
            }),
            "built in linker script:1 invalid assignment to location counter\n");
}

TEST(VinkExp, Printing) {
  setup();
  char* buf = nullptr;
  size_t len = 0;
  // Printing goes to the map file, so a memory stream takes its place. buf and len are brought up
  // to date by a flush or a close, hence the fclose before they are read; the buffer must then be
  // freed by this test.
  config.map_file = open_memstream(&buf, &len);
  exp_print_tree(exp_assop(RSHIFTEQ, "x", exp_binop(RSHIFT, sym("a"), n(2))));
  putc('|', config.map_file);
  exp_print_tree(exp_provide("p", exp_trinop('?', sym("c"), n(1), exp_nameop(SIZEOF, ".t"))));
  putc('|', config.map_file);
  exp_print_tree(exp_binop(MAX_K, sym("a"), exp_unop(ABSOLUTE, sym("b"))));
  fclose(config.map_file);
  // Cleared so that nothing later prints to the closed stream.
  config.map_file = nullptr;
  EXPECT_EQ(std::string(buf, len), "x>>=(a>>0x2)|PROVIDE (p, c?0x1:SIZEOF(.t))|(aMAXABSOLUTE(b))");
  free(buf);
}

}  // namespace
