// The line reader's state, its character tables, the pseudo-op table and the
// helpers that directive handlers use to finish a statement.  The statement
// loop is in vok/read-statements.cpp, the operand readers of handlers in
// vok/read-operands.cpp.
#include "vok/read.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "vok/directives.h"
#include "vok/hash.h"
#include "vok/messages.h"
#include "vok/scrubber.h"
#include "vok/symbols.h"

char* input_line_pointer;
char* buffer_limit;
yop_symbol* line_label;
int mri_pending_align;
support::obstack notes;
support::obstack cond_obstack;
yop_debug_type debug_type = DEBUG_NONE;
yop_hash_table* po_hash;
const yop_pseudo_op* current_pseudo_op;

// The zero byte, the newline and ";"; read_begin adds the back end's
// statement separators.
char is_end_of_line[256] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  // 0x00: zero byte, newline
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // 0x30: ";"
                                                     // 0x40 to 0xff: none
};

// "$", ".", "_" and the letters begin and continue names; the digits only
// continue them.  Bytes 128 to 255 are no name characters.
char lex_type[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,  // 0x20: $ .
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // 0x30: 0-9
    0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0x40: A-O
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 3,  // 0x50: P-Z _
    0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0x60: a-o
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0,  // 0x70: p-z
                                                     // 0x80 to 0xff: none
};

// Float letters: "d" double, "f" single, "x" extended.  Conditional operators
// are expression operator codes: 21 equal, 22 not equal, 23 less, 24 less or
// equal, 25 greater or equal, 26 greater.
// clang-format off
const yop_pseudo_op potable[] = {
    {"abort",      s_abort,        0},
    {"align",      s_align_ptwo,   0},
    {"p2align",    s_align_ptwo,   0},
    {"p2alignw",   s_align_ptwo,   -2},
    {"p2alignl",   s_align_ptwo,   -4},
    {"balign",     s_align_bytes,  0},
    {"balignw",    s_align_bytes,  -2},
    {"balignl",    s_align_bytes,  -4},
    {"ascii",      stringer,       0},
    {"asciz",      stringer,       1},
    {"string",     stringer,       1},
    {"byte",       cons,           1},
    {"dc.b",       cons,           1},
    {"dc",         cons,           2},
    {"dc.w",       cons,           2},
    {"hword",      cons,           2},
    {"short",      cons,           2},
    {"word",       cons,           2},
    {"dc.l",       cons,           4},
    {"int",        cons,           4},
    {"long",       cons,           4},
    {"quad",       cons,           8},
    {"octa",       cons,           16},
    {"rva",        s_rva,          4},
    {"dc.d",       float_cons,     'd'},
    {"double",     float_cons,     'd'},
    {"dc.s",       float_cons,     'f'},
    {"float",      float_cons,     'f'},
    {"single",     float_cons,     'f'},
    {"dc.x",       float_cons,     'x'},
    {"dcb",        s_space,        2},
    {"dcb.w",      s_space,        2},
    {"dcb.b",      s_space,        1},
    {"dcb.l",      s_space,        4},
    {"dcb.d",      s_float_space,  'd'},
    {"dcb.s",      s_float_space,  'f'},
    {"dcb.x",      s_float_space,  'x'},
    {"ds",         s_space,        2},
    {"ds.w",       s_space,        2},
    {"ds.b",       s_space,        1},
    {"ds.l",       s_space,        4},
    {"ds.s",       s_space,        4},
    {"ds.d",       s_space,        8},
    {"ds.p",       s_space,        12},
    {"ds.x",       s_space,        12},
    {"space",      s_space,        0},
    {"skip",       s_space,        0},
    {"zero",       s_space,        0},
    {"fill",       s_fill,         0},
    {"org",        s_org,          0},
    {"sleb128",    s_leb128,       1},
    {"uleb128",    s_leb128,       0},
    {"offset",     s_struct,       0},
    {"struct",     s_struct,       0},
    {"comm",       s_comm,         0},
    {"xcom",       s_comm,         0},
    {"common",     s_mri_common,   0},
    {"common.s",   s_mri_common,   1},
    {"lcomm",      s_lcomm,        0},
    {"data",       s_data,         0},
    {"text",       s_text,         0},
    {"equ",        s_set,          0},
    {"set",        s_set,          0},
    {"equiv",      s_set,          1},
    {"lsym",       s_lsym,         0},
    {"global",     s_globl,        0},
    {"globl",      s_globl,        0},
    {"xdef",       s_globl,        0},
    {"linkonce",   s_linkonce,     0},
    {"include",    s_include,      0},
    {"file",       s_app_file,     0},
    {"appfile",    s_app_file,     1},
    {"appline",    s_app_line,     0},
    {"end",        s_end,          0},
    {"err",        s_err,          0},
    {"fail",       s_fail,         0},
    {"print",      s_print,        0},
    {"mri",        s_mri,          0},
    {".mri",       s_mri,          0},
    {"if",         s_if,           22},
    {"ifne",       s_if,           22},
    {"ifeq",       s_if,           21},
    {"iflt",       s_if,           23},
    {"ifle",       s_if,           24},
    {"ifge",       s_if,           25},
    {"ifgt",       s_if,           26},
    {"ifdef",      s_ifdef,        0},
    {"ifndef",     s_ifdef,        1},
    {"ifnotdef",   s_ifdef,        1},
    {"ifc",        s_ifc,          0},
    {"ifnc",       s_ifc,          1},
    {"ifeqs",      s_ifeqs,        0},
    {"ifnes",      s_ifeqs,        1},
    {"else",       s_else,         0},
    {"elsec",      s_else,         0},
    {"endc",       s_endif,        0},
    {"endif",      s_endif,        0},
    {"macro",      s_macro,        0},
    {"exitm",      s_mexit,        0},
    {"mexit",      s_mexit,        0},
    {"purgem",     s_purgem,       0},
    {"irp",        s_irp,          0},
    {"irep",       s_irp,          0},
    {"irpc",       s_irp,          1},
    {"irepc",      s_irp,          1},
    {"rept",       s_rept,         0},
    {"rep",        s_rept,         0},
    {"eject",      listing_eject,  0},
    {"page",       listing_eject,  0},
    {"list",       listing_list,   1},
    {"nolist",     listing_list,   0},
    {"nopage",     listing_nopage, 0},
    {"llen",       listing_psize,  1},
    {"plen",       listing_psize,  0},
    {"psize",      listing_psize,  0},
    {"lflags",     listing_flags,  0},
    {"title",      listing_title,  0},
    {"ttl",        listing_title,  0},
    {"sbttl",      listing_title,  1},
    {"stabs",      s_stab,         's'},
    {"stabn",      s_stab,         'n'},
    {"stabd",      s_stab,         'd'},
    {"xstabs",     s_xstab,        's'},
    {"debug",      s_ignore,       0},
    {"extern",     s_ignore,       0},
    {"format",     s_ignore,       0},
    {"name",       s_ignore,       0},
    {"noformat",   s_ignore,       0},
    {"spc",        s_ignore,       0},
    {"xref",       s_ignore,       0},
    // Names are folded to lower case before the lookup, so the first of
    // these two is never found.
    {"this_KUV_requires_the_QEL_assembler", s_ignore, 0},
    {"this_kuv_requires_the_qel_assembler", s_ignore, 0},
    {nullptr,      nullptr,        0},
};
// clang-format on

namespace {

// Enters a table's rows; with duplicates_fatal a name already present is
// an error, else the row is skipped, so the first table naming a directive
// wins.
void pop_insert(const yop_pseudo_op* table, const char* table_name, bool duplicates_fatal) {
  for (const yop_pseudo_op* row = table; row->poc_name; ++row) {
    const char* error = hash_insert(po_hash, row->poc_name, const_cast<yop_pseudo_op*>(row));
    if (error && (duplicates_fatal || std::strcmp(error, "exists") != 0))
      yop_fatal("error constructing %s pseudo-op table: %s", table_name, error);
  }
}

// Moves past the end of the statement, but never past the end of the
// buffer's complete lines.
void skip_rest_of_statement() {
  char* p = input_line_pointer;
  while (p != buffer_limit && !is_end_of_statement_char(*p)) ++p;
  input_line_pointer = p == buffer_limit ? p : p + 1;
}

}  // namespace

void read_reset() {
  input_line_pointer = nullptr;
  buffer_limit = nullptr;
  line_label = nullptr;
  mri_pending_align = 0;
  debug_type = DEBUG_NONE;
  current_pseudo_op = nullptr;
  // MRI mode makes "?" a name character for its run only.
  lex_type[static_cast<unsigned char>('?')] = 0;
}

void read_begin() {
  po_hash = hash_new();
  pop_insert(md_pseudo_table, "md", true);
  pop_insert(elf_pseudo_table, "obj", false);
  pop_insert(potable, "standard", false);
  support::obstack_begin(&notes, 0, support::xmalloc, std::free);
  support::obstack_begin(&cond_obstack, 0, support::xmalloc, std::free);
  for (const char* p = line_separator_chars; *p; ++p)
    is_end_of_line[static_cast<unsigned char>(*p)] = 1;
  if (flag_mri) lex_type[static_cast<unsigned char>('?')] = LEX_NAME | LEX_BEGIN_NAME;
}

void s_ignore(int) { skip_rest_of_statement(); }

void ignore_rest_of_line() {
  unsigned char c = static_cast<unsigned char>(*input_line_pointer);
  if (!is_end_of_line[c]) {
    if (std::isprint(c))
      yop_bad("Rest of line ignored. First ignored character is `%c'.", c);
    else
      yop_bad("Rest of line ignored. First ignored character valued 0x%x.", c);
  }
  skip_rest_of_statement();
}

bool read_comma_after_name(const char* message, char* name, char* name_end, void (*give_up)()) {
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    return true;
  }
  const char delimiter = *name_end;
  *name_end = '\0';
  yop_bad(message, name);
  *name_end = delimiter;
  give_up();
  return false;
}

void demand_empty_rest_of_line() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  if (is_end_of_statement_char(*input_line_pointer) && input_line_pointer != buffer_limit)
    ++input_line_pointer;
  else
    ignore_rest_of_line();
}

int is_it_end_of_statement() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  return is_end_of_statement_char(*input_line_pointer);
}

void read_print_statistics(std::FILE* stream) {
  hash_print_statistics(stream, "pseudo-op table", po_hash);
}

char* mri_comment_field(char* stopc) {
  char* s = input_line_pointer;
  while (!is_end_of_statement_char(*s)) ++s;
  *stopc = *s;
  *s = '\0';
  return s;
}

void mri_comment_end(char* stop, char stopc) { *stop = stopc; }
