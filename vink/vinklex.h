// The script scanner: one tokenizer for every text the linker parses, whose
// word rules depend on a state that the parser switches (file names and
// section contents, expressions, whole scripts, --defsym, MRI scripts and
// version scripts), with a stack of included files and strings.
#pragma once

#include <cstdio>

#include "orx/orx.h"

namespace vink {

// The value of the last token.
struct vink_yystype {
  char* name;       // NAME, LNAME, version tags and patterns
  orx_vma integer;  // INT
  int token;        // keywords and operators
};
extern vink_yystype yylval;

enum vinklex_state : int {
  vinklex_state_script = 0,
  vinklex_state_expression = 1,
  vinklex_state_both = 2,
  vinklex_state_defsym = 3,
  vinklex_state_mri = 4,
  vinklex_state_version_start = 5,
  vinklex_state_version_script = 6,
  vinklex_state_version_node = 7,
};

int yylex();
void lex_push_file(FILE* file, const char* name);
void lex_redirect(const char* string);
void vinklex_script();
void vinklex_expression();
void vinklex_both();
void vinklex_defsym();
void vinklex_mri_script();
void vinklex_version_script();
void vinklex_version_file();
void vinklex_popstate();
vinklex_state vinklex_current_state();
// Drops every pushed text and state; for starting afresh.
void vinklex_reset();

}  // namespace vink
