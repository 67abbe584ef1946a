// Symbol directives: .lsym, .global, .comm and the MRI .common, and the
// standard .lcomm.
#include <cctype>
#include <cstring>
#include <string>

#include "vok/as.h"
#include "vok/config/obj-elf.h"
#include "vok/data-directives.h"
#include "vok/directives.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/write.h"

// The name is used in place in the input line: the overwritten delimiter goes back while the comma
// and value are parsed, and a NUL takes its spot again just for the symbol lookup.
void s_lsym(int) {
  char* name = input_line_pointer;
  const char c = get_symbol_end();
  char* p = input_line_pointer;
  *p = c;
  skip_whitespace();
  if (!read_comma_after_name("Expected comma after name \"%s\"", name, p, ignore_rest_of_line))
    return;
  yop_expression e;
  expression(&e);
  // The value has to be known at this point, so an expression that still names an unresolved
  // symbol is refused rather than kept for later.
  if (e.op != O_constant && e.op != O_register) {
    yop_bad("bad expression");
    ignore_rest_of_line();
    return;
  }
  *p = '\0';
  yop_symbol* symbol = symbol_find_or_make(name);
  // An undefined .global symbol keeps its external bit.
  if (S_GET_SEGMENT(symbol) == undefined_section && S_GET_VALUE(symbol) == 0) {
    S_SET_SEGMENT(symbol, e.op == O_constant ? absolute_section : reg_section);
    S_SET_VALUE(symbol, uint32_t(e.add_number));
  } else {
    // The name is still NUL-terminated here, which this message needs; the delimiter is put back
    // only afterwards.
    yop_bad("Symbol %s already defined", name);
  }
  *p = c;
  demand_empty_rest_of_line();
}

// Takes a list such as "a,b": each name is entered if it is new and marked external, and the
// delimiter after it decides whether the loop goes on. No section or value is set, so an unknown
// name stays undefined.
void s_globl(int) {
  char c;
  do {
    char* name = input_line_pointer;
    c = get_symbol_end();
    yop_symbol* symbol = symbol_find_or_make(name);
    *input_line_pointer = c;
    skip_whitespace();
    S_SET_EXTERNAL(symbol);
    if (c == ',') {
      ++input_line_pointer;
      skip_whitespace();
      // Treating the comma as a line end stops the loop before an empty name could be entered as a
      // symbol.
      if (is_end_of_statement_char(*input_line_pointer)) c = '\n';  // a trailing comma
    }
  } while (c == ',');
  demand_empty_rest_of_line();
}

// On success the input line is intact again, so the caller must write a NUL at *name_end before
// using the name and then put *c back. On false the error is reported and the statement already
// skipped.
bool read_common_name_and_size(char** name, char** name_end, char* c, int32_t* size) {
  *name = input_line_pointer;
  *c = get_symbol_end();
  *name_end = input_line_pointer;
  **name_end = *c;
  skip_whitespace();
  if (!read_comma_after_name("Expected comma after symbol-name: rest of line ignored.", *name,
                             *name_end, ignore_rest_of_line))
    return false;
  *size = get_absolute_expression();
  // A size of zero passes; only a negative one is refused.
  if (*size < 0) {
    yop_warn(".COMMon length (%ld.) <0! Ignored.", long(*size));
    ignore_rest_of_line();
    return false;
  }
  return true;
}

// The size is kept as the value of a symbol that stays undefined, so no space is taken in the
// current section.
void s_comm(int) {
  char *name, *p, c;
  int32_t length;
  if (!read_common_name_and_size(&name, &p, &c, &length)) return;
  *p = '\0';
  yop_symbol* symbol = symbol_find_or_make(name);
  *p = c;
  if (S_IS_DEFINED(symbol) && !S_IS_COMMON(symbol)) {
    yop_bad("Ignoring attempt to re-define symbol `%s'.", S_GET_NAME(symbol));
    ignore_rest_of_line();
    return;
  }
  // Zero means that no size is recorded yet. After ".comm x,8" a second ".comm x,8" is silent,
  // while ".comm x,16" is an error and leaves 8 in place.
  if (const uint32_t old = S_GET_VALUE(symbol)) {
    if (old != uint32_t(length))
      yop_bad("Length of .comm \"%s\" is already %ld. Not changed to %ld.", S_GET_NAME(symbol),
              long(int32_t(old)), long(length));
  } else {
    // An undefined external symbol with a size is written as a common.
    S_SET_VALUE(symbol, uint32_t(length));
    S_SET_EXTERNAL(symbol);
  }
  demand_empty_rest_of_line();
}

void s_mri_common(int) {
  if (!flag_mri) {
    s_comm(0);
    return;
  }
  // Both ways out below hand this pair to mri_comment_end before they deal with the rest of the
  // line.
  char stopc;
  char* stop = mri_comment_field(&stopc);
  skip_whitespace();

  char* name = input_line_pointer;
  char c;
  std::string local_name;  // digits followed by the statement's label
  // A name may be a bare number, which is joined to the statement's label: "12" with the label
  // "foo" gives "12foo". Without a label it stays "12".
  if (!std::isdigit(static_cast<unsigned char>(*name))) {
    c = get_symbol_end();
  } else {
    do ++input_line_pointer;
    while (std::isdigit(static_cast<unsigned char>(*input_line_pointer)));
    c = *input_line_pointer;
    *input_line_pointer = '\0';
    if (line_label) {
      // The joined name can live in a local string because symbol_create saves its own copy.
      local_name = std::string(name) + S_GET_NAME(line_label);
      name = local_name.data();
    }
  }
  yop_symbol* symbol = symbol_find_or_make(name);
  *input_line_pointer = c;

  if (S_IS_DEFINED(symbol) && !S_IS_COMMON(symbol)) {
    yop_bad("attempt to re-define symbol `%s'", S_GET_NAME(symbol));
    mri_comment_end(stop, stopc);
    ignore_rest_of_line();
    return;
  }
  skip_whitespace();
  int32_t align = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    align = get_absolute_expression();
  }
  S_SET_EXTERNAL(symbol);
  // While this is set, colon() turns new labels into offsets in this block; subseg_set and the
  // other section switches clear it.
  mri_common_symbol = symbol;
  if (align != 0) elf_s_set_align(symbol, uint32_t(align));
  if (line_label) {
    // The label stands for the block's current end.
    line_label->value.op = O_symbol;
    line_label->value.add_symbol = symbol;
    // The size is read now, so a later growth of the block does not move the label: with 8 bytes
    // so far it means the block's start plus 8.
    line_label->value.add_number = int32_t(S_GET_VALUE(symbol));
    symbol_set_frag(line_label, &zero_address_frag);
    S_SET_SEGMENT(line_label, expr_section);
  }
  mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

namespace {

// Reserves space in subsection 1 of the bss section and returns to the section that was current.
// Alignment is handled as a power of two, so 3 stands for 8 bytes.
void s_lcomm_internal(int needs_align, int bytes_p) {
  char* name = input_line_pointer;
  const char c = get_symbol_end();
  char* p = input_line_pointer;
  *p = c;
  skip_whitespace();
  // The comma before the size is optional.
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    skip_whitespace();
  }
  if (is_end_of_statement_char(*input_line_pointer)) {
    yop_bad("Missing size expression");
    return;
  }
  const int32_t size = get_absolute_expression();
  if (size < 0) {
    yop_warn("BSS length (%d.) <0! Ignored.", int(size));
    ignore_rest_of_line();
    return;
  }

  // The default follows the size: 1 byte gives 0, 2 or 3 give 1, 4 to 7 give 2, and 8 or more give
  // 3.
  int32_t align = size >= 8 ? 3 : size >= 4 ? 2 : size >= 2 ? 1 : 0;
  if (needs_align) {
    skip_whitespace();
    if (*input_line_pointer != ',') {
      yop_bad("Expected comma after size");
      ignore_rest_of_line();
      return;
    }
    ++input_line_pointer;
    skip_whitespace();
    if (is_end_of_statement_char(*input_line_pointer)) {
      yop_bad("Missing alignment");
      return;
    }
    align = get_absolute_expression();
    if (bytes_p && align != 0) {
      int32_t power = 0;
      uint32_t a = uint32_t(align);
      for (; (a & 1) == 0; a >>= 1) ++power;
      if (a != 1) yop_bad("Alignment not a power of 2");
      align = power;
    }
    constexpr int32_t max_alignment = 15;
    if (align > max_alignment) {
      // Clamped before the warning, which prints the value assumed, 15, and not the one that was
      // asked for.
      align = max_alignment;
      yop_warn("Alignment too large: %d. assumed.", int(align));
    } else if (align < 0) {
      align = 0;
      yop_warn("Alignment negative. 0 assumed.");
    }
  }
  record_alignment(bss_section, align);

  *p = '\0';
  yop_symbol* symbol = symbol_find_or_make(name);
  *p = c;
  orx_section* old_section = now_seg;
  const int old_subsection = now_subseg;
  // A repeat for a symbol already in bss is accepted, as is an undefined one without a size; one
  // that .comm gave a size is refused.
  if (S_GET_SEGMENT(symbol) == bss_section || (!S_IS_DEFINED(symbol) && S_GET_VALUE(symbol) == 0)) {
    subseg_set(bss_section, 1);
    if (align) frag_align(align, 0, 0);
    // The fragment of the earlier reservation refers to the symbol, which is about to move to a
    // new place, so that link is cut first.
    if (S_GET_SEGMENT(symbol) == bss_section) symbol_get_frag(symbol)->symbol = nullptr;
    // The place is taken before frag_var adds the space, so that the symbol marks its start and
    // not its end.
    symbol_set_frag(symbol, frag_now);
    S_SET_VALUE(symbol, frag_now_fix());
    *frag_var(rs_org, 1, 1, 0, symbol, size, nullptr) = 0;
    S_SET_SEGMENT(symbol, bss_section);
    elf_s_set_size(symbol, uint32_t(size));
  } else {
    yop_bad("Ignoring attempt to re-define symbol `%s'.", S_GET_NAME(symbol));
  }
  subseg_set(old_section, old_subsection);
  demand_empty_rest_of_line();
}

}  // namespace

// A nonzero argument makes the third operand, the alignment, mandatory; with zero the alignment
// comes from the size alone.
void s_lcomm(int needs_align) { s_lcomm_internal(needs_align, 0); }
