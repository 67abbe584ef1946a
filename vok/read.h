// The line reader: it walks the scrubbed text of a source file statement by
// statement, defines labels, makes "=" assignments, expands macro calls,
// hands directives to their handlers through the pseudo-op table and every
// other statement to the PowerPC back end as an instruction.  It also holds
// the reading state that every directive handler and the expression reader
// advance, and the helpers with which a handler finishes its statement.
#pragma once

#include <cstdint>
#include <cstdio>

#include "support/obstack.h"

struct orx_section;
struct yop_expression;
struct yop_hash_table;
struct yop_symbol;

// The reading position in the current buffer, and the end of the complete
// lines of that buffer (the byte there is a zero).
extern char* input_line_pointer;
extern char* buffer_limit;

// Nonzero for the bytes that end a statement: the zero byte, the newline and
// the back end's statement separators (";").
extern char is_end_of_line[256];

// Bit 1: the byte may appear in a name; bit 2: it may begin one.
inline constexpr char LEX_NAME = 1;
inline constexpr char LEX_BEGIN_NAME = 2;
extern char lex_type[256];
inline bool is_name_beginner(char c) {
  return (lex_type[static_cast<unsigned char>(c)] & LEX_BEGIN_NAME) != 0;
}
inline bool is_part_of_name(char c) {
  return (lex_type[static_cast<unsigned char>(c)] & LEX_NAME) != 0;
}
inline bool is_end_of_statement_char(char c) {
  return is_end_of_line[static_cast<unsigned char>(c)] != 0;
}

// The symbol defined by a label at the start of the current statement.
extern yop_symbol* line_label;

// Set by MRI-mode data directives after an odd number of bytes: the next
// statement that emits anything first aligns to 2 bytes.
extern int mri_pending_align;

// Long-lived strings of directives (file names, copied strings), and the
// frames of conditional assembly.
extern support::obstack notes;
extern support::obstack cond_obstack;

// --gstabs: the reader emits a line stab before each instruction.
enum yop_debug_type { DEBUG_NONE = 0, DEBUG_STABS = 1 };
extern yop_debug_type debug_type;

// One row of a pseudo-op table; tables end with a row whose name is null.
struct yop_pseudo_op {
  const char* poc_name;  // without the dot
  void (*poc_handler)(int);
  int poc_val;
};

// The standard directives; rows that the back ends' tables also name are
// never reached.
extern const yop_pseudo_op potable[];

// Directive name (without the dot) to its row, built by read_begin.
extern yop_hash_table* po_hash;
// The row whose handler is running.
extern const yop_pseudo_op* current_pseudo_op;

// The start of a run: no line being read, no debugging information asked
// for (--gstabs), the name characters of the default mode.
void read_reset();
void read_begin();
// No scrubbed #APP section is being read: the start of a run.
void app_section_reset();
// The empty name means standard input.
void read_a_source_file(const char* name);

// Handler of ignored directives: skips the rest of the statement.
void s_ignore(int);
// Reports a character that does not end the statement, then skips to the
// end of it; the position ends after the end-of-statement character.
void ignore_rest_of_line();
// Skips one space; the statement must end there.
void demand_empty_rest_of_line();
// The comma after a directive's name operand, at the position: steps over
// it and returns true.  Anything else is reported with message, whose "%s"
// (if it has one) is the name up to name_end; the statement is then left
// with give_up (each directive keeps its own way) and the result is false.
[[gnu::format(printf, 1, 0)]] bool read_comma_after_name(const char* message, char* name,
                                                         char* name_end, void (*give_up)());
// Skips one space; whether the statement ends there.
int is_it_end_of_statement();

void read_print_statistics(std::FILE* stream);

// An expression that must be a constant: absent is 0 silently, anything
// else not constant is an error and 0.
int32_t get_absolute_expression();
// The same, then the character after it, which is stepped over.
char get_absolute_expression_and_terminator(int32_t* value);
// An address expression; absent, illegal, floating and undefined ones are
// reported and become the absolute constant 0.  Returns its section.
orx_section* get_known_segmented_expression(yop_expression* e);
// The next character of a string literal whose opening quote is behind the
// position; 256 at the closing quote (or at the end of the buffer).
int next_char_of_string();
// A quoted string copied into notes, zero-terminated, with its length; null
// (after a warning, with the statement skipped) when no string follows.
char* demand_copy_string(int* length);
// The same, but a string holding a zero byte is an error and null.
char* demand_copy_C_string(int* length);

// In MRI mode a handler cuts its operand field off the rest of the statement
// and restores it afterwards; here the field always runs to the end of the
// statement, so the cut is at the end-of-statement character.
char* mri_comment_field(char* stopc);
void mri_comment_end(char* stop, char stopc);
