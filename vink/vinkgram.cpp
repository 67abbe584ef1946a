// A recursive-descent parser for the script language. Tokens are fetched
// only when a decision needs them, so a scanner state switched after a token
// governs the very next token, as in the grammar's mid-rule actions; where
// the grammar needs a lookahead before switching, that token has already
// been scanned in the old state here too.
//
// Nesting is counted and cut off with "memory exhausted", so a hostile
// script cannot exhaust the stack.
//
// Statements are appended to stat_ptr as they are parsed, so the list keeps
// the order of the script. Opening an output section or a group points
// stat_ptr at its own list; closing it points stat_ptr back at the top-level
// list, not at an enclosing one.
#include "vink/vinkgram.h"

#include <cstring>

#include "support/alloc.h"
#include "vink/vinkexp.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinklex.h"
#include "vink/vinkmsg.h"
#include "vink/vinkver.h"

namespace vink {

// Every slot starts null. The parser reads a command's operands in full before it tests the slot,
// so a malformed command is still a syntax error when nobody receives it.
vink_script_hooks script_hooks{};

namespace {

constexpr int max_error_names = 20;
const char* error_names[max_error_names];
int error_index = 0;

// Names past the end of the table are counted but not stored, so each pop_error still matches its
// push. yyerror checks the range before it reads a name.
void push_error(const char* name) {
  if (error_index < max_error_names) error_names[error_index] = name;
  ++error_index;
}
void pop_error() { --error_index; }

// Token codes and their yylval values, oldest first; nla says how many entries are valid. The
// value is saved beside its token because the next yylex may overwrite yylval before the parser
// consumes the first one.
int la[2];
vink_yystype lv[2];
int nla = 0;
int depth = 0;

int peek() {
  if (nla == 0) {
    la[0] = yylex();
    lv[0] = yylval;
    nla = 1;
  }
  return la[0];
}

// Fills both slots without consuming anything. The second token is scanned in whatever state is
// current now, so a state switch made after this call cannot affect either token.
int peek2() {
  peek();
  if (nla == 1) {
    la[1] = yylex();
    lv[1] = yylval;
    nla = 2;
  }
  return la[1];
}

// Consumes the front token and moves the second one forward. After a peek2 that saw '(' and
// NOLOAD, this returns the value of '(' and leaves NOLOAD in front with nla at 1. When one token
// was held, the copied second slot is stale, but nla is then 0 and the next peek overwrites the
// front.
vink_yystype take() {
  peek();
  vink_yystype v = lv[0];
  la[0] = la[1];
  lv[0] = lv[1];
  --nla;
  return v;
}

[[noreturn]] void syntax_error() { yyerror("syntax error"); }

void expect(int token) {
  if (peek() != token) syntax_error();
  take();
}

char* expect_name() {
  if (peek() != NAME) syntax_error();
  return take().name;
}

// Counts one level for as long as the object lives, so every return path gives the level back.
// Depth 2000 is accepted and 2001 is fatal. Copying is deleted because a copy would decrement a
// level it had not counted.
struct depth_guard {
  depth_guard() {
    if (++depth > vinkgram_max_depth) yyerror("memory exhausted");
  }
  ~depth_guard() { --depth; }
  depth_guard(const depth_guard&) = delete;
  depth_guard& operator=(const depth_guard&) = delete;
};

bool is_assign_op(int t) {
  switch (t) {
    case '=':
    case PLUSEQ:
    case MINUSEQ:
    case MULTEQ:
    case DIVEQ:
    case LSHIFTEQ:
    case RSHIFTEQ:
    case ANDEQ:
    case OREQ: return true;
    default: return false;
  }
}

// Maps a compound assignment to its operator, such as PLUSEQ to '+'. Plain '=' yields 0, so
// callers must handle it before building a binary node.
int binary_of(int assign_op) {
  switch (assign_op) {
    case PLUSEQ: return '+';
    case MINUSEQ: return '-';
    case MULTEQ: return '*';
    case DIVEQ: return '/';
    case LSHIFTEQ: return LSHIFT;
    case RSHIFTEQ: return RSHIFT;
    case ANDEQ: return '&';
    case OREQ: return '|';
    default: return 0;
  }
}

// Higher numbers bind tighter. Zero means the token is not a binary operator, which is how
// parse_binary finds the end of an expression; '?' falls there too and is left for parse_ternary.
int precedence(int t) {
  switch (t) {
    case OROR: return 1;
    case ANDAND: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case EQ:
    case NE: return 6;
    case '<':
    case '>':
    case LE:
    case GE: return 7;
    case LSHIFT:
    case RSHIFT: return 8;
    case '+':
    case '-': return 9;
    case '*':
    case '/':
    case '%': return 10;
    default: return 0;
  }
}

exp_node* parse_exp();

exp_node* paren_exp() {
  expect('(');
  exp_node* e = parse_exp();
  expect(')');
  return e;
}

const char* paren_name() {
  expect('(');
  const char* name = expect_name();
  expect(')');
  return name;
}

exp_node* parse_unary();

// Reads one operand. The cases that call take() first drop the keyword and then read its
// parenthesised argument, while '(' is left in place because paren_exp expects it. No return is
// needed after the switch, since syntax_error does not come back.
exp_node* parse_primary() {
  int t = peek();
  switch (t) {
    case '(': return paren_exp();
    case NEXT: take(); return exp_unop(NEXT, paren_exp());
    case ABSOLUTE: take(); return exp_unop(ABSOLUTE, paren_exp());
    // BLOCK as an operand builds the same node as ALIGN_K, so later code sees one operator for
    // both spellings.
    case ALIGN_K:
    case BLOCK: take(); return exp_unop(ALIGN_K, paren_exp());
    case DEFINED: take(); return exp_nameop(DEFINED, paren_name());
    case SIZEOF: take(); return exp_nameop(SIZEOF, paren_name());
    case ADDR: take(); return exp_nameop(ADDR, paren_name());
    case LOADADDR: take(); return exp_nameop(LOADADDR, paren_name());
    case SIZEOF_HEADERS: take(); return exp_nameop(SIZEOF_HEADERS, nullptr);
    case INT: return exp_intop(take().integer);
    case NAME: return exp_nameop(NAME, take().name);
    case MAX_K:
    case MIN_K: {
      take();
      expect('(');
      exp_node* a = parse_exp();
      expect(',');
      exp_node* b = parse_exp();
      expect(')');
      return exp_binop(t, a, b);
    }
    default: syntax_error();
  }
}

// The guard is here because a run of prefix operators such as - - - 1 recurses once per sign
// without passing through parse_ternary. Unary plus leaves no node in the tree.
exp_node* parse_unary() {
  depth_guard guard;
  switch (peek()) {
    case '-': take(); return exp_unop('-', parse_unary());
    case '!': take(); return exp_unop('!', parse_unary());
    case '~': take(); return exp_unop('~', parse_unary());
    case '+': take(); return parse_unary();
    default: return parse_primary();
  }
}

// Precedence climbing: consumes operators of at least min_prec and reads each right side one level
// tighter, which makes equal operators group to the left. In 10 - 4 - 3 the first '-' has level 9,
// so its right side is parse_binary(10), which takes 4 and stops at the second '-'; the result is
// (10 - 4) - 3. In 2 + 3 * 4 the right side of '+' also accepts '*', level 10, giving 2 + (3 * 4).
exp_node* parse_binary(int min_prec) {
  exp_node* lhs = parse_unary();
  // A chain of operators that does not fold grows the tree one level per
  // operator; the evaluator recurses on it, so its depth is bounded too.
  int chain = 0;
  for (;;) {
    int op = peek();
    int p = precedence(op);
    if (p == 0 || p < min_prec) return lhs;
    take();
    exp_node* rhs = parse_binary(p + 1);
    lhs = exp_binop(op, lhs, rhs);
    if (lhs->kind != etree_value && depth + ++chain > vinkgram_max_depth)
      yyerror("memory exhausted");
  }
}

// Both branches recurse into parse_ternary, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
// Parentheses come back through here as well, so they count towards the nesting limit.
exp_node* parse_ternary() {
  depth_guard guard;
  exp_node* cond = parse_binary(1);
  if (peek() != '?') return cond;
  take();
  exp_node* a = parse_ternary();
  expect(':');
  exp_node* b = parse_ternary();
  return exp_trinop('?', cond, a, b);
}

exp_node* parse_exp() { return parse_ternary(); }

// An expression in the expression state.
exp_node* mustbe_exp() {
  // The caller must have consumed the token before the expression, leaving no lookahead, or the
  // first operand would have been scanned in the outer state. The token that ends the expression
  // is already held when the state is popped, so it was scanned in the expression state.
  vinklex_expression();
  exp_node* e = parse_exp();
  vinklex_popstate();
  return e;
}

// A comma ends an assignment as well as a semicolon does. One of them must be present, even before
// a closing brace.
void expect_end() {
  int t = peek();
  if (t != ';' && t != ',') syntax_error();
  take();
}

// Entered with the operator as the held lookahead and the name already taken. A compound form is
// rewritten as a plain assignment: x += 2 becomes x = x + 2, with the old value read through a
// NAME node.
void parse_assignment_rest(const char* name) {
  int op = take().token;
  exp_node* e = mustbe_exp();
  if (op != '=') e = exp_binop(binary_of(op), exp_nameop(NAME, name), e);
  lang_add_assignment(exp_assop('=', name, e));
  expect_end();
}

void parse_provide() {
  take();
  expect('(');
  const char* name = expect_name();
  expect('=');
  exp_node* e = mustbe_exp();
  expect(')');
  lang_add_assignment(exp_provide(name, e));
  expect_end();
}

// Adds one wildcard statement per pattern, all with the same file name; a null file comes from a
// bare '*' or from the bracket form. The flag any rejects an empty list and a leading comma.
// Commas between patterns are optional, so (.text .data) and (.text, .data) give the same two
// statements.
void parse_patterns(const char* file, int close) {
  bool any = false;
  for (;;) {
    int t = peek();
    if (t == close && any) {
      take();
      return;
    }
    if (t == NAME) {
      lang_add_wild(take().name, file);
    } else if (t == '*' || t == '?') {
      take();
      lang_add_wild(t == '*' ? "*" : "?", file);
    } else if (t == ',' && any) {
      take();
      continue;
    } else {
      syntax_error();
    }
    any = true;
  }
}

// Stops at '}' without consuming it, because the caller expects that brace and then changes
// scanner state. End of input reaches the default case and is a syntax error.
void parse_section_body() {
  for (;;) {
    int t = peek();
    switch (t) {
      case '}': return;
      case NAME: {
        char* name = take().name;
        // The token after a name decides its meaning: an assignment operator makes it a symbol,
        // '(' makes it a file name with section patterns, and anything else makes it a file name
        // alone, passed on with no section pattern.
        int next = peek();
        if (is_assign_op(next)) {
          parse_assignment_rest(name);
        } else if (next == '(') {
          take();
          parse_patterns(name, ')');
        } else {
          lang_add_wild(nullptr, name);
        }
        break;
      }
      case '*':
      case '?':
        take();
        expect('(');
        parse_patterns(t == '*' ? nullptr : "?", ')');
        break;
      case '[':
        take();
        parse_patterns(nullptr, ']');
        break;
      case PROVIDE: parse_provide(); break;
      case CREATE_OBJECT_SYMBOLS:
        take();
        lang_add_attribute(lang_object_symbols_statement_enum);
        break;
      case CONSTRUCTORS:
        take();
        lang_add_attribute(lang_constructors_statement_enum);
        break;
      case QUAD:
      case SQUAD:
      case LONG:
      case SHORT:
      case BYTE: {
        take();
        expect('(');
        exp_node* e = mustbe_exp();
        expect(')');
        // The data size is carried by the token itself, and the value stays an expression tree
        // instead of being evaluated here as the FILL value is.
        lang_add_data(t, e);
        break;
      }
      case FILL: {
        take();
        expect('(');
        exp_node* e = mustbe_exp();
        expect(')');
        // Evaluated during parsing, in the first phase, and cut to its low 32 bits.
        lang_add_fill(
            static_cast<uint32_t>(exp_get_vma(e, 0, "fill value", lang_first_phase_enum)));
        break;
      }
      case ';': take(); break;
      default: syntax_error();
    }
  }
}

// Returns -1 for a token that is not a section type; callers test for st >= 0, so the result also
// serves as a check.
int section_type_of(int t) {
  switch (t) {
    case NOLOAD: return noload_section;
    case DSECT: return dsect_section;
    case COPY: return copy_section;
    case INFO: return info_section;
    case OVERLAY: return overlay_section;
    default: return -1;
  }
}

// opt(exp or BIND forms) opt("(" type ")") ":", in the expression state.
exp_node* parse_address_and_type(int* type) {
  exp_node* address = nullptr;
  *type = normal_section;
  // A '(' may open either an address or a type, so two tokens are needed to tell them apart. In
  // .bss (NOLOAD) : the second token is a type and the address stays null; in .bss (0x1000) : it
  // is a number and the parenthesis belongs to the address. Empty parentheses count as a type and
  // leave it normal.
  int t = peek();
  if (t == BIND) {
    take();
    address = paren_exp();
    // The BLOCK operand after BIND is parsed for its syntax and its value is dropped.
    if (peek() == BLOCK) {
      take();
      paren_exp();
    }
  } else if (t != ':' && !(t == '(' && (peek2() == ')' || section_type_of(peek2()) >= 0))) {
    address = parse_exp();
  }
  if (peek() == '(') {
    take();
    int st = section_type_of(peek());
    if (st >= 0) {
      take();
      *type = st;
    }
    expect(')');
  }
  expect(':');
  return address;
}

const char* parse_region() {
  if (peek() != '>') return nullptr;
  take();
  return expect_name();
}

// Each name is put at the front, so the list runs backwards: :text :data yields data and then
// text.
lang_output_section_phdr_list* parse_phdr_names() {
  lang_output_section_phdr_list* list = nullptr;
  while (peek() == ':') {
    take();
    auto* n = static_cast<lang_output_section_phdr_list*>(
        stat_alloc(sizeof(lang_output_section_phdr_list)));
    n->name = expect_name();
    n->used = false;
    n->next = list;
    list = n;
  }
  return list;
}

orx_vma parse_fill() {
  if (peek() != '=') return 0;
  take();
  return exp_get_vma(parse_exp(), 0, "fill value", lang_first_phase_enum);
}

// Called with the name taken and the following token already held, since the caller had to look
// for an assignment operator. That one token was scanned in the caller's state, and the rest of
// the header in the expression state.
void parse_output_section(const char* name) {
  vinklex_expression();
  int type;
  exp_node* address = parse_address_and_type(&type);
  exp_node* at = nullptr;
  if (peek() == AT) {
    take();
    at = paren_exp();
  }
  expect('{');
  // The brace was consumed and nothing is held, so the first token of the body is scanned in the
  // script state. The section must be entered before the body is parsed, or its statements would
  // be added to the surrounding list.
  vinklex_popstate();
  vinklex_script();
  lang_enter_output_section_statement(name, address, type, 0, nullptr, nullptr, at);
  parse_section_body();
  expect('}');
  vinklex_popstate();
  vinklex_expression();
  // These trailers are optional but must come in this order: > region, then :phdr names, then =
  // fill. Finding that one is absent takes a lookahead, so the token after the whole section is
  // already held, scanned in the expression state, when that state is popped.
  const char* region = parse_region();
  lang_output_section_phdr_list* phdrs = parse_phdr_names();
  orx_vma fill = parse_fill();
  vinklex_popstate();
  lang_leave_output_section_statement(fill, region, phdrs);
  if (peek() == ',') take();
}

void parse_sections_contents();

void parse_overlay() {
  take();
  vinklex_expression();
  // A ':' straight after the keyword means the overlay has no start address, and null is passed
  // on.
  exp_node* start = peek() != ':' ? parse_exp() : nullptr;
  expect(':');
  bool nocrossrefs = false;
  if (peek() == NOCROSSREFS) {
    take();
    nocrossrefs = true;
  }
  exp_node* at = nullptr;
  if (peek() == AT) {
    take();
    at = paren_exp();
  }
  expect('{');
  vinklex_popstate();
  vinklex_script();
  lang_enter_overlay(start, at, nocrossrefs);
  // Member sections have a name and a body but no address, type or region of their own. Program
  // headers and fill may follow each member, while the region is read once, after the brace that
  // closes the overlay.
  while (peek() != '}') {
    const char* name = expect_name();
    expect('{');
    lang_enter_overlay_section(name);
    parse_section_body();
    expect('}');
    vinklex_expression();
    lang_output_section_phdr_list* phdrs = parse_phdr_names();
    orx_vma fill = parse_fill();
    vinklex_popstate();
    lang_leave_overlay_section(fill, phdrs);
    if (peek() == ',') take();
  }
  take();
  vinklex_popstate();
  vinklex_expression();
  const char* region = parse_region();
  lang_output_section_phdr_list* phdrs = parse_phdr_names();
  orx_vma fill = parse_fill();
  vinklex_popstate();
  lang_leave_overlay(fill, region, phdrs);
  if (peek() == ',') take();
}

// GROUP inside SECTIONS sets the location counter to its address and then parses nested contents.
// It recurses through parse_sections_contents, which is why it carries its own depth guard.
void parse_section_group() {
  depth_guard guard;
  take();
  vinklex_expression();
  int type;
  exp_node* address = parse_address_and_type(&type);
  vinklex_popstate();
  // Without an address there is nothing to set the location counter to.
  if (address == nullptr) syntax_error();
  lang_add_assignment(exp_assop('=', ".", address));
  expect('{');
  parse_sections_contents();
  expect('}');
}

void parse_sections_contents() {
  for (;;) {
    switch (peek()) {
      case '}': return;
      case ENTRY:
        take();
        lang_add_entry(paren_name(), false);
        break;
      case PROVIDE: parse_provide(); break;
      case OVERLAY: parse_overlay(); break;
      case GROUP: parse_section_group(); break;
      case NAME: {
        char* name = take().name;
        if (is_assign_op(peek()))
          parse_assignment_rest(name);
        else
          parse_output_section(name);
        break;
      }
      default: syntax_error();
    }
  }
}

void parse_memory() {
  take();
  expect('{');
  bool first = true;
  // Testing first makes an empty pair of braces an error: the loop body is entered once
  // regardless, and expect_name rejects the '}'.
  while (peek() != '}' || first) {
    if (!first && peek() == ',') take();
    first = false;
    lang_memory_region* region = lang_memory_region_lookup(expect_name());
    if (peek() == '(') {
      take();
      lang_set_flags(region, expect_name());
      expect(')');
    }
    expect(':');
    expect(ORIGIN);
    expect('=');
    region->origin = exp_get_vma(mustbe_exp(), 0, "origin", lang_first_phase_enum);
    // Allocation in the region starts at its origin, so current must be set after origin has been
    // evaluated.
    region->current = region->origin;
    if (peek() == ',') take();
    expect(LENGTH);
    expect('=');
    region->length =
        exp_get_vma(mustbe_exp(), ~static_cast<orx_vma>(0), "length", lang_first_phase_enum);
  }
  take();
}

// Turns a known type name into its number, which is its index in the table and matches the ELF
// value: PT_LOAD becomes 1 and PT_PHDR becomes 6. Other names and expressions are returned
// unchanged, so a numeric type also works.
exp_node* phdr_type(exp_node* type) {
  static constexpr const char* names[] = {"PT_NULL", "PT_LOAD",  "PT_DYNAMIC", "PT_INTERP",
                                          "PT_NOTE", "PT_SHLIB", "PT_PHDR"};
  if (type->kind == etree_name && type->token == NAME)
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i)
      if (strcmp(type->name, names[i]) == 0) return exp_intop(i);
  return type;
}

void parse_phdrs() {
  take();
  expect('{');
  vinklex_expression();
  while (peek() != '}') {
    const char* name = expect_name();
    exp_node* type = phdr_type(parse_exp());
    bool filehdr = false;
    bool phdrs = false;
    exp_node* at = nullptr;
    exp_node* flags = nullptr;
    // Except for AT, the attributes arrive as plain names and are told apart by text and by
    // whether a parenthesised value follows. FLAGS without a value, or FILEHDR with one, is
    // reported as an error, but parsing goes on so later mistakes are reported too.
    while (peek() != ';') {
      if (peek() == AT) {
        take();
        at = paren_exp();
        continue;
      }
      const char* word = expect_name();
      exp_node* value = peek() == '(' ? paren_exp() : nullptr;
      if (strcmp(word, "FILEHDR") == 0 && value == nullptr)
        filehdr = true;
      else if (strcmp(word, "PHDRS") == 0 && value == nullptr)
        phdrs = true;
      else if (strcmp(word, "FLAGS") == 0 && value != nullptr)
        flags = value;
      else
        einfo("%X%P:%S: PHDRS syntax error at `%s'\n", word);
    }
    take();
    lang_new_phdr(name, type, filehdr, phdrs, at, flags);
  }
  vinklex_popstate();
  take();
}

// Needs at least one pattern, each closed by a semicolon, so a global: or local: label with
// nothing after it is a syntax error.
elf_version_expr* parse_vers_patterns() {
  elf_version_expr* list = nullptr;
  do {
    if (peek() != VERS_IDENTIFIER) syntax_error();
    list = lang_new_vers_regex(list, take().name);
    expect(';');
  } while (peek() == VERS_IDENTIFIER);
  return list;
}

// The stop token is '}' for a VERSION block inside a script and 0 for a version file, which runs
// to the end of input. Patterns without a label are taken as global.
void parse_vers_nodes(int stop) {
  while (peek() != stop) {
    if (peek() != VERS_TAG) syntax_error();
    const char* tag = take().name;
    expect('{');
    elf_version_expr* globals = nullptr;
    elf_version_expr* locals = nullptr;
    if (peek() == VERS_IDENTIFIER) {
      globals = parse_vers_patterns();
    } else if (peek() == GLOBAL) {
      take();
      expect(':');
      globals = parse_vers_patterns();
      if (peek() == LOCAL) {
        take();
        expect(':');
        locals = parse_vers_patterns();
      }
    } else if (peek() == LOCAL) {
      take();
      expect(':');
      locals = parse_vers_patterns();
    }
    expect('}');
    // Tags after the closing brace name the versions this one depends on. In V2 { a; } V1; the
    // node V2 is registered with V1 as its dependency.
    elf_version_deps* deps = nullptr;
    while (peek() == VERS_TAG) deps = lang_add_vers_depend(deps, take().name);
    expect(';');
    lang_register_vers_node(tag, lang_new_vers_node(globals, locals), deps);
  }
}

// Reads the list shared by INPUT and GROUP. A NAME is added as a file to search for and an LNAME
// as a library given in -l form. The list must hold at least one entry, and commas between entries
// are optional.
void parse_files() {
  expect('(');
  bool any = false;
  for (;;) {
    int t = peek();
    if (t == ')' && any) break;
    if (t == NAME)
      lang_add_input_file(take().name, lang_input_file_is_search_file_enum, nullptr);
    else if (t == LNAME)
      lang_add_input_file(take().name, lang_input_file_is_l_enum, nullptr);
    else if (t == ',' && any) {
      take();
      continue;
    } else
      syntax_error();
    any = true;
  }
  take();
}

// With call_for_empty set, an empty list reaches the hook as one call with null, so the receiver
// can tell it from a missing command. Otherwise an empty list makes no call.
void parse_name_list_hook(void (*hook)(const char*), bool call_for_empty) {
  expect('(');
  if (peek() == ')') {
    if (call_for_empty && hook != nullptr) hook(nullptr);
  } else {
    for (;;) {
      const char* name = expect_name();
      if (hook != nullptr) hook(name);
      if (peek() == ',') take();
      if (peek() == ')') break;
    }
  }
  take();
}

void parse_script_commands(bool in_include);

void parse_script_command() {
  int t = peek();
  switch (t) {
    case MEMORY: parse_memory(); return;
    case SECTIONS:
      take();
      expect('{');
      parse_sections_contents();
      // No check is needed here, because parse_sections_contents returns with '}' as the held
      // token or not at all.
      take();
      return;
    case PHDRS: parse_phdrs(); return;
    case STARTUP:
      take();
      lang_startup(paren_name());
      return;
    case HLL:
      take();
      parse_name_list_hook(script_hooks.hll, true);
      return;
    case SYSLIB:
      take();
      parse_name_list_hook(script_hooks.syslib, false);
      return;
    case FLOAT:
      take();
      lang_float(true);
      return;
    case NOFLOAT:
      take();
      lang_float(false);
      return;
    case ENTRY:
      take();
      lang_add_entry(paren_name(), false);
      return;
    case PROVIDE: parse_provide(); return;
    case NAME: {
      char* name = take().name;
      if (!is_assign_op(peek())) syntax_error();
      parse_assignment_rest(name);
      return;
    }
    case VERSIONK:
      take();
      // Switched before the '{' is fetched, so the whole block is scanned by the version rules.
      // The closing brace is consumed before the pop, so the next command is scanned in the outer
      // state again.
      vinklex_version_script();
      expect('{');
      parse_vers_nodes('}');
      expect('}');
      vinklex_popstate();
      return;
    case ';': take(); return;
    case TARGET_K:
      take();
      lang_add_target(paren_name());
      return;
    case SEARCH_DIR:
      take();
      vinkfile_add_library_path(paren_name(), false);
      return;
    case OUTPUT:
      take();
      lang_add_output(paren_name(), true);
      return;
    case OUTPUT_FORMAT: {
      take();
      expect('(');
      const char* a = expect_name();
      const char* b = nullptr;
      const char* c = nullptr;
      // Takes either one name or three. With one, the second and third are passed as null; with
      // two, the missing comma is a syntax error.
      if (peek() == ',') {
        take();
        b = expect_name();
        expect(',');
        c = expect_name();
      }
      expect(')');
      lang_add_output_format(a, b, c, true);
      return;
    }
    case OUTPUT_ARCH:
      take();
      vinkfile_set_output_arch(paren_name());
      return;
    case FORCE_COMMON_ALLOCATION:
      take();
      command_line.force_common_definition = 1;
      return;
    case INPUT:
      take();
      parse_files();
      return;
    case GROUP:
      take();
      lang_enter_group();
      parse_files();
      lang_leave_group();
      return;
    case MAP:
      take();
      lang_add_map(paren_name());
      return;
    case INCLUDE: {
      take();
      const char* name = expect_name();
      // Nothing is held once the name is taken, so the next token comes from the newly opened
      // file. Its end arrives as END, which the nested call leaves for the expect below.
      vinkfile_open_command_file(name);
      parse_script_commands(true);
      expect(END);
      return;
    }
    case NOCROSSREFS: {
      take();
      expect('(');
      lang_nocrossref* head = nullptr;
      // Appending through the tail pointer keeps the names in script order. At least one name is
      // required.
      lang_nocrossref** tail = &head;
      for (;;) {
        auto* n = static_cast<lang_nocrossref*>(support::xmalloc(sizeof(lang_nocrossref)));
        n->name = expect_name();
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
        if (peek() == ',') take();
        if (peek() == ')') break;
      }
      take();
      lang_add_nocrossref(head);
      return;
    }
    default: syntax_error();
  }
}

// END closes an included file and 0 ends the whole input; either one in the wrong place is a
// syntax error. The guard counts each level of INCLUDE, so a file that includes itself runs into
// the depth limit instead of recursing without end.
void parse_script_commands(bool in_include) {
  depth_guard guard;
  for (;;) {
    int t = peek();
    if (t == 0) {
      if (in_include) syntax_error();
      return;
    }
    if (t == END) {
      if (!in_include) syntax_error();
      return;
    }
    parse_script_command();
  }
}

// The first name is required. With blanks_separate, names may follow each other directly; without
// it, the list ends at the first token that is not a comma. A trailing comma is accepted, since a
// missing name after the first just ends the list.
void parse_mri_names(void (*hook)(const char*), bool blanks_separate) {
  for (bool first = true;; first = false) {
    if (!first) {
      if (peek() == ',')
        take();
      else if (!blanks_separate)
        return;
    }
    if (peek() != NAME) {
      if (first) syntax_error();
      return;
    }
    const char* name = take().name;
    if (hook != nullptr) hook(name);
  }
}

// With sep_required false the separator may be left out, so SECT .text 0x100 and SECT .text,0x100
// read the same.
void mri_name_exp(void (*hook)(const char*, exp_node*), bool sep_required, bool comma_or_eq) {
  const char* name = expect_name();
  if (comma_or_eq && (peek() == ',' || peek() == '='))
    take();
  else if (sep_required)
    syntax_error();
  exp_node* e = parse_exp();
  if (hook != nullptr) hook(name, e);
}

void undef_hook(const char* name) { vinklang_add_undef(name); }

void parse_mri_command() {
  int t = peek();
  switch (t) {
    // The operands of CHIP are parsed so that a bad one is still an error, and their values are
    // discarded.
    case CHIP:
      take();
      parse_exp();
      if (peek() == ',') {
        take();
        parse_exp();
      }
      return;
    case NAME: einfo("%P%F: unrecognised keyword in MRI style script '%s'\n", take().name); return;
    case LIST:
      take();
      config.map_filename = "-";
      return;
    case ORDER:
      take();
      parse_mri_names(script_hooks.mri_order, true);
      return;
    case ENDWORD: take(); return;
    case PUBLIC:
      take();
      mri_name_exp(script_hooks.mri_public, false, true);
      return;
    case FORMAT: {
      take();
      const char* name = expect_name();
      if (script_hooks.mri_format != nullptr) script_hooks.mri_format(name);
      return;
    }
    case SECT:
      take();
      mri_name_exp(script_hooks.mri_output_section, false, true);
      return;
    case ALIGN_K:
      take();
      mri_name_exp(script_hooks.mri_align, true, true);
      return;
    case ALIGNMOD:
      take();
      mri_name_exp(script_hooks.mri_alignmod, true, true);
      return;
    case ABSOLUTE:
      take();
      parse_mri_names(script_hooks.mri_only_load, false);
      return;
    case LOAD:
      take();
      parse_mri_names(script_hooks.mri_load, false);
      return;
    case NAMEWORD: {
      take();
      const char* name = expect_name();
      if (script_hooks.mri_name != nullptr) script_hooks.mri_name(name);
      return;
    }
    // The second operand may be a name or a number. The hook gets the other one as null or 0, so a
    // null name tells it to use the number.
    case ALIAS: {
      take();
      const char* want = expect_name();
      expect(',');
      if (peek() == NAME) {
        const char* is = take().name;
        if (script_hooks.mri_alias != nullptr) script_hooks.mri_alias(want, is, 0);
      } else if (peek() == INT) {
        int isn = static_cast<int>(take().integer);
        if (script_hooks.mri_alias != nullptr) script_hooks.mri_alias(want, nullptr, isn);
      } else {
        syntax_error();
      }
      return;
    }
    case BASE: {
      take();
      exp_node* e = parse_exp();
      if (script_hooks.mri_base != nullptr) script_hooks.mri_base(e);
      return;
    }
    case TRUNCATE: {
      take();
      if (peek() != INT) syntax_error();
      auto n = static_cast<unsigned int>(take().integer);
      if (script_hooks.mri_truncate != nullptr) script_hooks.mri_truncate(n);
      return;
    }
    case CASE:
      take();
      parse_mri_names(nullptr, true);
      return;
    case EXTERN:
      take();
      parse_mri_names(undef_hook, false);
      return;
    case START:
      take();
      lang_add_entry(expect_name(), false);
      return;
    default: syntax_error();
  }
}

void parse_mri_script() {
  // Selected before the first peek, so that even the first word is scanned as MRI input. The
  // pushed name makes a later error read, for example, "syntax error in MRI style script".
  vinklex_mri_script();
  push_error("MRI style script");
  for (;;) {
    int t = peek();
    if (t == 0) break;
    if (t != NEWLINE) parse_mri_command();
    // Every line must end with NEWLINE, the last command included; a blank line is just that
    // token. The tree is drawn after the loop, once all commands have been handed to their hooks.
    expect(NEWLINE);
  }
  vinklex_popstate();
  if (script_hooks.mri_draw_tree != nullptr) script_hooks.mri_draw_tree();
  pop_error();
}

}  // namespace

void yyerror(const char* message) {
  // When the file was only assumed to be a script, this message comes first, because the real
  // cause may be an input of an unknown format and not a mistake in a script.
  if (vinkfile_assumed_script)
    einfo("%P:%s: file format not recognized; treating as linker script\n",
          vinkfile_input_filename != nullptr ? vinkfile_input_filename : "");
  if (error_index > 0 && error_index < max_error_names)
    einfo("%P%F:%S: %s in %s\n", message, error_names[error_index - 1]);
  else
    einfo("%P%F:%S: %s\n", message);
  support::xexit(1);  // not reached: %F ends the program
}

int yyparse() {
  nla = 0;
  depth = 0;
  // Read straight from yylex instead of through peek, so no lookahead is held while the scanner
  // state for the chosen grammar is set. This first token selects the grammar.
  int start = yylex();
  switch (start) {
    case INPUT_SCRIPT:
      vinklex_both();
      parse_script_commands(false);
      vinklex_popstate();
      break;
    case INPUT_MRI_SCRIPT: parse_mri_script(); break;
    case INPUT_VERSION_SCRIPT:
      vinklex_version_file();
      push_error("VERSION script");
      parse_vers_nodes(0);
      vinklex_popstate();
      pop_error();
      break;
    case INPUT_DEFSYM: {
      vinklex_defsym();
      const char* name = expect_name();
      expect('=');
      exp_node* e = parse_exp();
      vinklex_popstate();
      lang_add_assignment(exp_assop('=', name, e));
      // The token after the expression was fetched before the state was popped. It must be the end
      // of the text, so a=1 b is rejected.
      if (peek() != 0) syntax_error();
      break;
    }
    default: syntax_error();
  }
  // Drops any token still held, so it cannot leak into a later parse of another input.
  nla = 0;
  return 0;
}

}  // namespace vink
