// The conditional frames live in cond_obstack, one finished object each,
// and are freed back to themselves when closed; so only the innermost frame
// is ever freed, and the obstack stays a stack.
#include "vok/cond.h"

#include <strings.h>
#include <cstring>
#include <initializer_list>

#include "support/obstack.h"
#include "vok/as.h"
#include "vok/data-directives.h"
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/messages.h"
#include "vok/read.h"

namespace {

// One frame holds the state of one open .if. push_cframe fills it on the stack and copies it to
// cond_obstack, and previous links it to the enclosing conditional, null for the outermost.
struct yop_cond_frame {
  const char* if_file;
  unsigned int if_line;
  const char* else_file;
  unsigned int else_line;
  yop_cond_frame* previous;
  int else_seen;
  // Set from the condition and flipped by s_else; in a dead tree it stays set until the frame is
  // closed.
  int ignoring;   // statements are skipped
  int dead_tree;  // opened inside a skipped branch: neither branch assembles
  // The macro depth at which the conditional was opened; cond_finish_check and cond_exit_macro
  // compare it with the level that is ending.
  int macro_nest;
};

yop_cond_frame* current_cframe;

bool skipping_false_conditionals() { return (listing & LISTING_NOCOND) != 0; }

// Opens a frame whose condition is `assemble` (ignored in a dead tree).
void push_cframe(bool assemble) {
  yop_cond_frame frame{};
  yop_where(&frame.if_file, &frame.if_line);
  frame.previous = current_cframe;
  // This must look at the enclosing frame, so it is worked out before current_cframe moves to the
  // new one.
  frame.dead_tree = current_cframe != nullptr && current_cframe->ignoring;
  frame.macro_nest = macro_nest;
  frame.ignoring = frame.dead_tree || !assemble;
  current_cframe =
      static_cast<yop_cond_frame*>(support::obstack_copy(&cond_obstack, &frame, sizeof frame));
  // Only the outermost skipped frame reports to the listing; one opened under an ignoring parent
  // adds nothing. s_endif uses the same test, so the two calls pair up.
  if (skipping_false_conditionals() && frame.ignoring &&
      (!frame.previous || !frame.previous->ignoring))
    listing_list(2);
}

void pop_cframe() {
  // There must be an open frame. The link is read before the free, because obstack_free releases
  // the frame and whatever was allocated after it.
  yop_cond_frame* hold = current_cframe;
  current_cframe = hold->previous;
  support::obstack_free(&cond_obstack, hold);
}

// One operand of .ifc: a single-quoted string (a doubled quote stands for
// one; the text keeps both quotes) or the text up to the terminator without
// trailing blanks.  A quoted string is unquoted in place.
char* get_mri_string(char terminator, int* length) {
  skip_whitespace();
  // Copying in place works because s never gets ahead of the input pointer. For 'it''s' the first
  // inner quote is copied and its double skipped, the last quote is copied and ends the loop, and
  // the result is 'it's' with a length of 6.
  char* start = input_line_pointer;
  char* s = start;
  if (*input_line_pointer == '\'') {
    ++s;
    ++input_line_pointer;
    while (!is_end_of_statement_char(*input_line_pointer)) {
      *s++ = *input_line_pointer++;
      if (s[-1] == '\'') {
        if (*input_line_pointer != '\'') break;
        ++input_line_pointer;
      }
    }
    skip_whitespace();
  } else {
    // An unquoted operand is left unchanged: "abc ,abc" yields a length of 3 for the first
    // operand, and the input pointer rests on the comma for s_ifc to check.
    while (*input_line_pointer != terminator && !is_end_of_statement_char(*input_line_pointer))
      ++input_line_pointer;
    s = input_line_pointer;
    while (s > start && (s[-1] == ' ' || s[-1] == '\t')) --s;
  }
  *length = int(s - start);
  return start;
}

bool same_text(const char* a, int a_length, const char* b, int b_length) {
  // The lengths are compared first, so memcmp stays inside both texts, neither of which needs a
  // closing zero byte.
  return a_length == b_length && std::memcmp(a, b, std::size_t(a_length)) == 0;
}

}  // namespace

void cond_reset() { current_cframe = nullptr; }

// op is the comparison of the operand with zero: an operand of -1 assembles under O_lt, O_le and
// O_ne and is skipped under O_ge, O_gt and O_eq.
void s_if(int op) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;
  skip_whitespace();

  // Stays 0 in a skipped branch, where the outcome of the switch has no effect because push_cframe
  // marks the frame as a dead tree.
  int32_t value = 0;
  if (current_cframe && current_cframe->ignoring) {
    // Inside a skipped branch the operand is not read.
    while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
  } else {
    yop_expression e;
    expression(&e);
    // The error does not end the handler: a frame is still opened, so the matching .endif has
    // something to close.
    if (e.op != O_constant) yop_bad("non-constant expression in \".if\" statement");
    value = e.add_number;
  }

  bool assemble;
  switch (op) {
    case O_eq: assemble = value == 0; break;
    case O_ne: assemble = value != 0; break;
    case O_lt: assemble = value < 0; break;
    case O_le: assemble = value <= 0; break;
    case O_ge: assemble = value >= 0; break;
    case O_gt: assemble = value > 0; break;
    default: yop_check(false); assemble = false;
  }
  push_cframe(assemble);
  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_ifdef(int negate) {
  skip_whitespace();
  if (!is_name_beginner(*input_line_pointer)) {
    yop_bad("invalid identifier for \".ifdef\"");
    ignore_rest_of_line();
    return;
  }
  char* name = input_line_pointer;
  // The name is ended with a zero byte for the lookup, and c puts the overwritten character back
  // before the line is read further.
  const char c = get_symbol_end();
  const bool known = symbol_find(name) != nullptr;
  *input_line_pointer = c;
  // A nonzero negate inverts the test: an unknown name gives false != true, so the branch
  // assembles.
  push_cframe(known != bool(negate));
  demand_empty_rest_of_line();
}

void s_ifc(int negate) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;
  int length1;
  // A missing comma is reported, but the second operand is still read and the frame still opened,
  // which keeps the nesting in step with the source.
  const char* s1 = get_mri_string(',', &length1);
  if (*input_line_pointer != ',')
    yop_bad("bad format for ifc or ifnc");
  else
    ++input_line_pointer;
  int length2;
  const char* s2 = get_mri_string(';', &length2);
  push_cframe(same_text(s1, length1, s2, length2) != bool(negate));
  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_ifeqs(int negate) {
  int length1;
  const char* s1 = demand_copy_C_string(&length1);
  if (!s1) return;  // reported, and the statement skipped
  skip_whitespace();
  if (*input_line_pointer != ',') {
    yop_bad(".ifeqs syntax error");
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  int length2;
  const char* s2 = demand_copy_C_string(&length2);
  push_cframe(same_text(s1, length1, s2 ? s2 : "", length2) != bool(negate));
  // A failed second string has already been reported and its statement skipped, so checking the
  // rest of the line would look at the next statement.
  if (s2) demand_empty_rest_of_line();
}

void s_else(int) {
  if (!current_cframe) {
    yop_bad(".else without matching .if - ignored");
  } else if (current_cframe->else_seen) {
    yop_bad("duplicate \"else\" - ignored");
    yop_bad_where(current_cframe->else_file, current_cframe->else_line,
                  "here is the previous \"else\"");
    yop_bad_where(current_cframe->if_file, current_cframe->if_line, "here is the previous \"if\"");
  } else {
    // The place is kept for the messages about a duplicate .else and about a conditional left
    // open.
    yop_where(&current_cframe->else_file, &current_cframe->else_line);
    // After ".if 0" this turns ignoring from 1 to 0. In a dead tree nothing flips, since the
    // enclosing branch is skipped whichever side this is.
    if (!current_cframe->dead_tree) {
      current_cframe->ignoring = !current_cframe->ignoring;
      if (skipping_false_conditionals()) listing_list(current_cframe->ignoring ? 2 : 1);
    }
    // Set in a dead tree as well, so a second .else is caught there too.
    current_cframe->else_seen = 1;
  }
  if (flag_mri)
    while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
  demand_empty_rest_of_line();
}

void s_endif(int) {
  if (!current_cframe) {
    yop_bad("\".endif\" without \".if\"");
  } else {
    // Tested before the pop, since it needs the closing frame and its parent: listing resumes only
    // when no enclosing branch is still skipped.
    if (skipping_false_conditionals() && current_cframe->ignoring &&
        (!current_cframe->previous || !current_cframe->previous->ignoring))
      listing_list(1);
    pop_cframe();
  }
  if (flag_mri)
    while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
  demand_empty_rest_of_line();
}

int ignore_input() {
  const char* s = input_line_pointer;
  // The pointer is one past the first character, so s[-1] is the dot of a directive. The words
  // match as prefixes without regard to case, which lets "if" cover .ifdef, .ifc and .ifeqs as
  // well.
  if (s[-1] == '.') {
    // Conditionals always run, so that nesting is followed.
    for (const char* word : {"if", "else", "endif", "endc"})
      if (strncasecmp(s, word, std::strlen(word)) == 0) return 0;
  }
  return current_cframe != nullptr && current_cframe->ignoring;
}

void cond_finish_check(int nesting_level) {
  // With -1 the test holds for a frame of any depth from 0 up; with 2, a frame opened at depth 1
  // belongs to an outer input and is not reported. Only the innermost frame is examined.
  if (current_cframe && current_cframe->macro_nest >= nesting_level) {
    yop_bad("end of %s inside conditional", nesting_level >= 0 ? "macro" : "file");
    yop_bad_where(current_cframe->if_file, current_cframe->if_line,
                  "here is the start of the unterminated conditional");
    if (current_cframe->else_seen)
      yop_bad_where(current_cframe->else_file, current_cframe->else_line,
                    "here is the \"else\" of the unterminated conditional");
  }
}

// Popping stops at the first frame of a lower level: leaving level 2 closes the frames opened at 2
// or deeper down to the first one opened at 1.
void cond_exit_macro(int nesting_level) {
  while (current_cframe && current_cframe->macro_nest >= nesting_level) pop_cframe();
}
