// The macro processor: .macro definitions and their expansion, and the
// bodies of .irp, .irpc and .rept.  Expansion is purely textual: the result
// is an sb that the directive handlers push as input (input_scrub_include_sb)
// and the line reader reads like source.  The directive handlers themselves
// and check_macro are declared with the other handlers in vok/directives.h.
#pragma once

struct sb;

// The line reader that collects a body: appends the next input line to the
// buffer; 0 at the end of input.
using macro_line_reader = int (*)(sb* line);
// The expression hook: reads an expression of text at index (the message is
// reported when it is not constant), stores its value; returns the index
// after it.
using macro_expression_hook = int (*)(const char* message, int index, sb* text, int* value);

// Completed macro expansions so far; "\@" expands to it.
extern int macro_number;

void macro_init(int alternate, int mri, int strip_at, macro_expression_hook expression);
// The start of a run: no macro defined, the expansion counter (\@) and the
// LOCAL names from the start.
void macro_reset();

// Defines a macro from the operands in `in` from `index` (label: the name
// when not empty) and the body read through get_line.  Null, or an error
// text; *name gets the stored (lower-case) name.
const char* define_macro(int index, sb* in, sb* label, macro_line_reader get_line,
                         const char** name);
// Removes a definition, by its name as written.
void delete_macro(const char* name);
// The .irp (by_character 0) or .irpc expansion of the operands in `in` from
// `index`, the block read through get_line, into out.  Null or an error text.
const char* expand_irp(int by_character, int index, sb* in, sb* out, macro_line_reader get_line,
                       int comment_char);
// Collects lines into buffer up to the closing directive that matches
// (opening words nest); 1 on success, 0 at the end of input.
int buffer_and_nest(const char* open, const char* close, sb* buffer, macro_line_reader get_line);

// The directive handlers' line reader over the current input.
int get_line_sb(sb* line);
