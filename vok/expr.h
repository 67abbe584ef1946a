// The expression reader of the assembler: one recursive-descent reader over
// the current input line that every directive and instruction operand goes
// through. It folds what it can at once and leaves the rest as a small tree
// whose inner nodes are expression symbols, folded later by symbol
// resolution or turned into fixups by the object writer.
#pragma once

#include <cstdint>

#include "orx/types.h"

struct yop_symbol;

// Codes of yop_expression::op. The numbers are fixed: the conditional
// directives pass eq..gt as their arguments.
enum yop_operator {
  O_illegal = 0,      // never produced by the reader
  O_absent = 1,       // no operand
  O_constant = 2,     // add_number
  O_symbol = 3,       // add_symbol + add_number
  O_symbol_rva = 4,   // not produced here
  O_register = 5,     // register number in add_number
  O_big = 6,          // add_number > 0: littlenums of a bignum; <= 0: a float
  O_uminus = 7,       // -add_symbol
  O_bit_not = 8,      // ~add_symbol
  O_logical_not = 9,  // !add_symbol
  // (add_symbol) OP (op_symbol), plus add_number for add and subtract.
  O_multiply = 10,
  O_divide = 11,
  O_modulus = 12,
  O_lshift = 13,
  O_rshift = 14,
  O_bit_ior = 15,
  O_bit_or_not = 16,
  O_bit_xor = 17,
  O_bit_and = 18,
  O_add = 19,
  O_subtract = 20,
  O_eq = 21,
  O_ne = 22,
  O_lt = 23,
  O_le = 24,
  O_ge = 25,
  O_gt = 26,
  O_logical_and = 27,
  O_logical_or = 28,
  O_max = 29,
};

struct yop_expression {
  yop_symbol* add_symbol = nullptr;
  yop_symbol* op_symbol = nullptr;
  // For O_big not a value but a count (see yop_operator).
  int32_t add_number = 0;
  yop_operator op = O_illegal;
  // Set on every operand the reader starts and on every general binary
  // node; cleared by unary minus.
  bool is_unsigned = false;
};

// Name of every expression and location symbol: "L0" and the byte 0x01.
inline constexpr const char FAKE_LABEL_NAME[] = "L0\001";

// Reads an expression whose operators all rank above `rank` (0 for a whole
// expression); the input pointer is left on the first character not taken.
// Returns the section of the result.
orx_section* expr(int rank, yop_expression* result);
inline orx_section* expression(yop_expression* result) { return expr(0, result); }
// One primary with its unary operators.
orx_section* operand(yop_expression* result);

yop_symbol* make_expr_symbol(const yop_expression* e);
// The place where an expression symbol was made: 1 and file and line, or 0.
int expr_symbol_where(const yop_symbol* symbol, const char** file, unsigned int* line);
// The line of the equate that last set a named symbol to an expression, for
// messages when it is resolved at the end: 0 when there was none.
void expr_note_equate(const yop_symbol* symbol);
int expr_equate_where(const yop_symbol* symbol, const char** file, unsigned int* line);
void current_location(yop_expression* e);
// Ends the name at the input pointer with a NUL; returns the byte replaced.
char get_symbol_end();
int32_t get_single_number();
void expr_begin();
yop_symbol* expr_build_uconstant(int32_t value);
yop_symbol* expr_build_unary(yop_operator op, yop_symbol* operand_symbol);
yop_symbol* expr_build_binary(yop_operator op, yop_symbol* left, yop_symbol* right);

// Constant folding shared with symbol resolution, on 32-bit values that
// wrap. The caller has replaced a zero divisor. rshift is logical when the
// expression is read and arithmetic during resolution.
enum class right_shift_kind { logical, arithmetic };
int32_t fold_constant_operation(yop_operator op, int32_t left, int32_t right,
                                right_shift_kind shift);

// The back end's chance to take a name before it is looked up as a symbol
// (condition-register names in a condition operand); null when none.
extern bool (*md_parse_name_hook)(const char* name, yop_expression* e);

// Deepest nesting of operands (parentheses, unary operators) the reader takes.
inline constexpr int MAX_EXPRESSION_DEPTH = 400;

// Forgets where expression symbols were made and the operand nesting.
void expr_reset();
