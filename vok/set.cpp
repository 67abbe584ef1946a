// Assignments: "name = value" from the line reader, and .set, .equ and
// .equiv.  "=" may redefine a symbol, .equiv may not.  A value that is known
// now makes the symbol absolute, a register or an alias of a defined label;
// anything else stays the symbol's expression, resolved when the object is
// written.
#include <cstring>

#include "vok/as.h"
#include "vok/directives.h"
#include "vok/frags.h"
#include "vok/listing.h"
#include "vok/messages.h"
#include "vok/read.h"

namespace {

bool defined_outside_registers(const yop_symbol* symbol) {
  return S_IS_DEFINED(symbol) && S_GET_SEGMENT(symbol) != reg_section;
}

// "." as the name moves the location counter.
void set_location_counter() {
  yop_expression e;
  orx_section* section = get_known_segmented_expression(&e);
  do_org(section, &e, 0);
}

// A set symbol keeps a frag that records its listing line.
void leave_fragment(yop_symbol* symbol) {
  if (!is_zero_address_frag(symbol_get_frag(symbol))) symbol_set_frag(symbol, &zero_address_frag);
}

void make_constant(yop_symbol* symbol, orx_section* section, int32_t value) {
  S_SET_SEGMENT(symbol, section);
  S_SET_VALUE(symbol, uint32_t(value));
  leave_fragment(symbol);
}

}  // namespace

void pseudo_set(yop_symbol* symbol) {
  yop_expression e;
  expression(&e);
  if (e.op == O_illegal || e.op == O_absent || e.op == O_big) {
    if (e.op == O_illegal)
      yop_bad("illegal expression; zero assumed");
    else if (e.op == O_absent)
      yop_bad("missing expression; zero assumed");
    else
      yop_bad("%s number invalid; zero assumed", e.add_number > 0 ? "bignum" : "floating point");
    make_constant(symbol, absolute_section, 0);
    return;
  }

  if (e.op == O_subtract && e.add_symbol && e.op_symbol) {
    orx_section* left = S_GET_SEGMENT(e.add_symbol);
    if (SEG_NORMAL(left) && left == S_GET_SEGMENT(e.op_symbol) &&
        e.add_symbol->frag == e.op_symbol->frag &&
        (!S_IS_COMMON(e.add_symbol) || e.add_symbol == e.op_symbol)) {
      e.add_number += int32_t(S_GET_VALUE(e.add_symbol) - S_GET_VALUE(e.op_symbol));
      e.op = O_constant;
      e.add_symbol = e.op_symbol = nullptr;
    }
  }

  switch (e.op) {
    case O_constant: make_constant(symbol, absolute_section, e.add_number); return;
    case O_register: make_constant(symbol, reg_section, e.add_number); return;
    case O_symbol:
      if (S_GET_SEGMENT(e.add_symbol) != undefined_section && e.add_number == 0) {
        yop_symbol* alias = e.add_symbol;
        S_SET_SEGMENT(symbol, S_GET_SEGMENT(alias));
        S_SET_VALUE(symbol, S_GET_VALUE(alias));
        symbol_set_frag(symbol, symbol_get_frag(alias));
        copy_symbol_attributes(symbol, alias);
        return;
      }
      break;
    default: break;
  }
  // Kept as an expression: no longer relative to a fragment of its own.
  symbol->value = e;
  leave_fragment(symbol);
  expr_note_equate(symbol);
}

void equals(char* name, int reassign) {
  ++input_line_pointer;
  if (*input_line_pointer == '=') ++input_line_pointer;
  while (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;

  if (std::strcmp(name, ".") == 0) {
    set_location_counter();
    return;
  }
  yop_symbol* symbol = symbol_find_or_make(name);
  if (!reassign && defined_outside_registers(symbol))
    yop_bad("symbol `%s' already defined", S_GET_NAME(symbol));
  pseudo_set(symbol);
}

void s_set(int equiv) {
  char* name = input_line_pointer;
  char delimiter = get_symbol_end();
  char* end_of_name = input_line_pointer;
  *end_of_name = delimiter;
  if (*input_line_pointer == ' ') ++input_line_pointer;
  if (!read_comma_after_name("Expected comma after name \"%s\"", name, end_of_name,
                             ignore_rest_of_line))
    return;
  *end_of_name = '\0';

  if (std::strcmp(name, ".") == 0) {
    *end_of_name = delimiter;
    set_location_counter();
    demand_empty_rest_of_line();
    return;
  }
  yop_symbol* symbol = symbol_find(name);
  if (!symbol) {
    symbol =
        symbol_new(name, undefined_section, 0,
                   (listing & LISTING_SYMBOLS) != 0 ? listing_place_frag() : &zero_address_frag);
    symbol_table_insert(symbol);
  }
  *end_of_name = delimiter;
  if (equiv && defined_outside_registers(symbol))
    yop_bad("symbol `%s' already defined", S_GET_NAME(symbol));
  pseudo_set(symbol);
  demand_empty_rest_of_line();
}
