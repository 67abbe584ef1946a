// The macro processor and its directive handlers.  Definitions keep their
// body as text; a call substitutes the actual arguments into a copy of the
// body, which the handler pushes as input.  Every scan of an sb checks its
// length itself: the bytes of an sb are not terminated.
#include "vok/macro.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/alloc.h"
#include "vok/as.h"
#include "vok/cond.h"
#include "vok/directives.h"
#include "vok/hash.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/sb.h"

int macro_defined = 0;
int macro_number = 0;

namespace {

// Indexes of formals that are not named parameters.
constexpr int QUAL_INDEX = -1;
constexpr int NARG_INDEX = -2;
constexpr int LOCAL_INDEX = -3;

struct yop_macro_formal {
  yop_macro_formal* next = nullptr;
  sb name{};
  sb def{};
  sb actual{};
  int index = 0;
};

struct yop_macro {
  sb sub{};
  int formal_count = 0;
  yop_macro_formal* formals = nullptr;
  yop_hash_table* formal_hash = nullptr;
};

yop_hash_table* macro_hash;
int macro_alternate;
int macro_mri;
int macro_strip_at;
macro_expression_hook macro_expr;
// LOCAL names made so far ("LL0001", ...).
int local_name_count = 0;

yop_macro_formal* new_formal() {
  auto* f = new yop_macro_formal;
  sb_new(&f->name);
  sb_new(&f->def);
  sb_new(&f->actual);
  return f;
}

void free_formal(yop_macro_formal* f) {
  sb_kill(&f->name);
  sb_kill(&f->def);
  sb_kill(&f->actual);
  delete f;
}

// The byte at index, or 0 past the end.
char at(const sb* in, int index) { return index < in->len ? in->ptr[index] : '\0'; }

bool is_white(char c) { return c == ' ' || c == '\t'; }
bool is_token_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// What ends an actual argument and decides between keyword and positional.
bool is_separator(char c) {
  if (c == ' ' || c == '\t' || c == ',' || c == '"' || c == ';' || c == '(' || c == ')')
    return true;
  return (macro_mri || macro_alternate) && (c == '\'' || c == '<' || c == '>');
}

// A name: a letter, "_" or "$", then letters, digits, "_" and "$".
int get_token(int index, const sb* in, sb* name) {
  if (index < in->len && is_token_start(in->ptr[index])) {
    sb_add_char(name, in->ptr[index++]);
    while (index < in->len && is_token_char(in->ptr[index])) sb_add_char(name, in->ptr[index++]);
  }
  // An ampersand may end a name in these syntaxes ("name&").
  if ((macro_alternate || macro_mri) && at(in, index) == '&') ++index;
  return index;
}

// A quoted string without its quotes; a doubled quote stands for one.
int get_quoted(int index, const sb* in, sb* out) {
  while (index < in->len &&
         (in->ptr[index] == '"' || ((macro_mri || macro_alternate) && in->ptr[index] == '<'))) {
    if (in->ptr[index] == '<') {
      // Bracketed text, nested brackets counted.
      int depth = 1;
      ++index;
      while (index < in->len && depth) {
        if (in->ptr[index] == '>') --depth;
        if (in->ptr[index] == '<') ++depth;
        if (depth) sb_add_char(out, in->ptr[index]);
        ++index;
      }
      continue;
    }
    ++index;
    while (index < in->len) {
      if (in->ptr[index] == '"') {
        ++index;
        if (index >= in->len || in->ptr[index] != '"') break;
      }
      sb_add_char(out, in->ptr[index++]);
    }
  }
  return index;
}

// One actual argument (also a default value and an .irp value).
int get_any_string(int index, const sb* in, sb* out) {
  index = sb_skip_white(index, in);
  if (index >= in->len) return index;
  char c = in->ptr[index];
  if (in->len > index + 2 && in->ptr[index + 1] == '\'' && std::strchr("BDHQbdhq", c)) {
    // A based number such as H'1F.
    while (index < in->len && !is_separator(in->ptr[index])) sb_add_char(out, in->ptr[index++]);
  } else if (c == '"' || ((macro_mri || macro_alternate) && c == '<')) {
    index = get_quoted(index, in, out);
  } else {
    while (index < in->len) {
      c = in->ptr[index];
      if (c == ' ' || c == '\t' || c == ',' || ((macro_mri || macro_alternate) && c == '<')) break;
      if (c == '"' || c == '\'') {
        // A quoted part inside an argument is copied whole, quotes kept.
        sb_add_char(out, in->ptr[index++]);
        while (index < in->len && in->ptr[index] != c) sb_add_char(out, in->ptr[index++]);
        if (index == in->len) return index;
      }
      sb_add_char(out, in->ptr[index++]);
    }
  }
  return index;
}

// The formals of a definition, from index; returns the index after them.
int do_formals(yop_macro* macro, int index, const sb* in) {
  yop_macro_formal** tail = &macro->formals;
  macro->formal_count = 0;
  macro->formal_hash = hash_new();
  while (index < in->len) {
    yop_macro_formal* formal = new_formal();
    index = sb_skip_white(index, in);
    index = get_token(index, in, &formal->name);
    if (formal->name.len == 0) {
      free_formal(formal);
      break;
    }
    index = sb_skip_white(index, in);
    if (at(in, index) == '=') index = get_any_string(index + 1, in, &formal->def);
    hash_jam(macro->formal_hash, sb_terminate(&formal->name), formal);
    formal->index = macro->formal_count++;
    index = sb_skip_comma(index, in);
    *tail = formal;
    tail = &formal->next;
  }
  if (macro_mri) {
    yop_macro_formal* formal = new_formal();
    sb_add_string(&formal->name, macro_strip_at ? "$NARG" : "NARG");
    hash_jam(macro->formal_hash, sb_terminate(&formal->name), formal);
    formal->index = NARG_INDEX;
    *tail = formal;
  }
  return index;
}

void add_value(sb* out, const yop_macro_formal* f) {
  sb_add_sb(out, f->actual.len ? &f->actual : &f->def);
}

// A name after "\" or "&" in a body.  A following `accept` character is
// consumed; a name that is no formal is copied, after `lead` when given.
int sub_actual(int index, const sb* in, sb* t, yop_hash_table* formal_hash, char accept, sb* out,
               const char* lead, bool accept_only_formal) {
  index = get_token(index, in, t);
  auto* f = static_cast<yop_macro_formal*>(hash_find(formal_hash, sb_terminate(t)));
  if (accept && at(in, index) == accept && (f || !accept_only_formal)) ++index;
  if (f) {
    add_value(out, f);
  } else {
    if (lead) sb_add_string(out, lead);
    sb_add_sb(out, t);
  }
  return index;
}

const char* macro_expand_body(const sb* in, sb* out, yop_macro_formal* formals,
                              yop_hash_table* formal_hash, int comment_char, bool locals) {
  int src = 0;
  bool in_quote = false;
  yop_macro_formal* local_list = nullptr;
  sb t;
  sb_new(&t);
  const char* error = nullptr;
  while (src < in->len && !error) {
    check_expansion_size(out);
    char c = in->ptr[src];
    if (c == '&' && (macro_mri || is_token_start(at(in, src + 1)))) {
      sb_reset(&t);
      if (!macro_mri)
        src = sub_actual(src + 1, in, &t, formal_hash, '&', out, "&", false);
      else if (at(in, src + 1) == '&')
        src = sub_actual(src + 2, in, &t, formal_hash, '\'', out, nullptr, false);
      else
        sb_add_char(out, in->ptr[src++]);
    } else if (c == '\\') {
      ++src;
      char n = at(in, src);
      if (src >= in->len) {
        sb_add_char(out, '\\');
      } else if (comment_char && n == comment_char) {
        while (src < in->len && in->ptr[src] != '\n') ++src;
      } else if (n == '(') {
        ++src;
        while (src < in->len && in->ptr[src] != ')') sb_add_char(out, in->ptr[src++]);
        if (src < in->len)
          ++src;
        else
          error = "missplaced )";
      } else if (n == '@') {
        ++src;
        char number[16];
        std::snprintf(number, sizeof number, "%05d", macro_number);
        sb_add_string(out, number);
      } else if (n == '&') {
        sb_add_string(out, "\\&");
        ++src;
      } else if (macro_mri && std::isalnum(static_cast<unsigned char>(n))) {
        int which = std::isdigit(static_cast<unsigned char>(n))   ? n - '0'
                    : std::isupper(static_cast<unsigned char>(n)) ? n - 'A' + 10
                                                                  : n - 'a' + 10;
        ++src;
        for (yop_macro_formal* f = formals; f; f = f->next)
          if (f->index == which - 1) {
            add_value(out, f);
            break;
          }
      } else {
        sb_reset(&t);
        src = sub_actual(src, in, &t, formal_hash, macro_mri ? '\0' : '\'', out, "\\", true);
      }
    } else if ((macro_alternate || macro_mri) && is_token_start(c) &&
               (!in_quote || !macro_strip_at || (src > 0 && in->ptr[src - 1] == '@'))) {
      if (!locals || src + 5 >= in->len || strncasecmp(in->ptr + src, "LOCAL", 5) != 0 ||
          !is_white(in->ptr[src + 5])) {
        sb_reset(&t);
        src = sub_actual(src, in, &t, formal_hash, (macro_strip_at && in_quote) ? '@' : '\'', out,
                         nullptr, false);
      } else {
        // LOCAL names: each gets a name of its own for this expansion.
        src = sb_skip_white(src + 5, in);
        while (src < in->len && in->ptr[src] != '\n' &&
               (!comment_char || in->ptr[src] != comment_char)) {
          yop_macro_formal* f = new_formal();
          f->index = LOCAL_INDEX;
          f->next = local_list;
          local_list = f;
          int before = src;
          src = get_token(src, in, &f->name);
          char name[16];
          std::snprintf(name, sizeof name, "LL%04x", ++local_name_count);
          sb_add_string(&f->actual, name);
          hash_jam(formal_hash, sb_terminate(&f->name), f);
          src = sb_skip_comma(src, in);
          if (src == before) break;  // no name: nothing more to take
        }
      }
    } else if (comment_char && c == comment_char && at(in, src + 1) == comment_char && !in_quote) {
      while (src < in->len && in->ptr[src] != '\n') ++src;
    } else if (c == '"' || (macro_mri && c == '\'')) {
      in_quote = !in_quote;
      sb_add_char(out, in->ptr[src++]);
    } else if (c == '@' && macro_strip_at) {
      ++src;
      if (at(in, src) == '@') sb_add_char(out, in->ptr[src++]);
    } else if (macro_mri && c == '=' && at(in, src + 1) == '=') {
      sb_reset(&t);
      src = get_token(src + 2, in, &t);
      auto* f = static_cast<yop_macro_formal*>(hash_find(formal_hash, sb_terminate(&t)));
      if (!f) {
        sb_add_string(out, "==");
        sb_add_sb(out, &t);
      } else {
        sb_add_string(out, f->actual.len ? "-1" : "0");
      }
    } else {
      sb_add_char(out, in->ptr[src++]);
    }
  }
  while (local_list) {
    yop_macro_formal* next = local_list->next;
    hash_delete(formal_hash, sb_terminate(&local_list->name));
    free_formal(local_list);
    local_list = next;
  }
  sb_kill(&t);
  return error;
}

yop_macro_formal* first_positional(yop_macro_formal* f) {
  while (f && f->index < 0) f = f->next;
  return f;
}

// The arguments of a call in `in` from index, then the body into out.
const char* macro_expand(int index, const sb* in, yop_macro* m, sb* out, int comment_char) {
  for (yop_macro_formal* f = m->formals; f; f = f->next) sb_reset(&f->actual);
  if (macro_mri && at(in, index) == '.') {
    // A qualifier after the name, "\0" in the body.
    yop_macro_formal* q = new_formal();
    q->index = QUAL_INDEX;
    q->next = m->formals;
    m->formals = q;
    index = get_any_string(index + 1, in, &q->actual);
  }
  yop_macro_formal* f = first_positional(m->formals);

  sb t;
  sb_new(&t);
  const char* error = nullptr;
  bool keyword_seen = false;
  int arguments = 0;
  index = sb_skip_white(index, in);
  while (index < in->len && (!comment_char || in->ptr[index] != comment_char)) {
    int scan = index;
    while (scan < in->len && !is_separator(in->ptr[scan]) &&
           (macro_alternate || in->ptr[scan] != '='))
      ++scan;
    if (!macro_alternate && at(in, scan) == '=' && scan < in->len) {
      keyword_seen = true;
      sb_reset(&t);
      index = get_token(index, in, &t);
      if (at(in, index) != '=' || index >= in->len) {
        error = "confusion in formal parameters";
        break;
      }
      auto* named = static_cast<yop_macro_formal*>(hash_find(m->formal_hash, sb_terminate(&t)));
      if (!named) {
        error = "macro formal argument does not exist";
        break;
      }
      sb_reset(&named->actual);
      index = get_any_string(index + 1, in, &named->actual);
      if (named->actual.len > 0) ++arguments;
    } else {
      if (keyword_seen) {
        error = "can't mix positional and keyword arguments";
        break;
      }
      if (!f) {
        if (!macro_mri) {
          error = "too many positional arguments";
          break;
        }
        // MRI mode takes extra arguments as unnamed formals.
        int next_index = 0;
        yop_macro_formal** tail = &m->formals;
        for (; *tail; tail = &(*tail)->next)
          if ((*tail)->index >= next_index) next_index = (*tail)->index + 1;
        f = new_formal();
        f->index = next_index;
        *tail = f;
      }
      sb_reset(&f->actual);
      index = get_any_string(index, in, &f->actual);
      if (f->actual.len > 0) ++arguments;
      f = first_positional(f->next);
    }
    if (!macro_mri) {
      index = sb_skip_comma(index, in);
    } else {
      if (at(in, index) == ',') ++index;
      if (index < in->len && is_white(in->ptr[index])) break;  // the rest is a comment
    }
  }

  if (!error && macro_mri) {
    sb_reset(&t);
    sb_add_string(&t, macro_strip_at ? "$NARG" : "NARG");
    auto* narg = static_cast<yop_macro_formal*>(hash_find(m->formal_hash, sb_terminate(&t)));
    if (narg) {
      char count[16];
      std::snprintf(count, sizeof count, "%d", arguments);
      sb_reset(&narg->actual);
      sb_add_string(&narg->actual, count);
    }
  }
  if (!error)
    error = macro_expand_body(&m->sub, out, m->formals, m->formal_hash, comment_char, true);
  if (macro_mri) {
    for (yop_macro_formal** p = &m->formals; *p;) {
      if ((*p)->name.len != 0) {
        p = &(*p)->next;
      } else {
        yop_macro_formal* gone = *p;
        *p = gone->next;
        free_formal(gone);
      }
    }
  }
  sb_kill(&t);
  if (!error) ++macro_number;
  return error;
}

// The repetition directives; any of them opens a block that its own .endr
// closes, so one repetition may hold another of a different kind.
constexpr const char* repetition_words[] = {"rept", "rep", "irp", "irep", "irpc", "irepc"};

bool is_repetition(const char* word) {
  for (const char* w : repetition_words)
    if (strcasecmp(w, word) == 0) return true;
  return false;
}

// Whether the directive word at text[i..len) opens a block of `open`.
bool opens(const char* open, const char* text, int i, int len) {
  if (!is_repetition(open)) {
    int n = int(std::strlen(open));
    return len - i >= n && strncasecmp(text + i, open, std::size_t(n)) == 0;
  }
  int end = i;
  while (end < len && is_token_char(text[end])) ++end;
  if (end - i > 5) return false;
  char word[8] = {};
  std::memcpy(word, text + i, std::size_t(end - i));
  return is_repetition(word);
}

}  // namespace

void macro_reset() {
  macro_defined = 0;
  macro_number = 0;
  local_name_count = 0;
}

void macro_init(int alternate, int mri, int strip_at, macro_expression_hook expression) {
  macro_hash = hash_new();
  macro_defined = 0;
  macro_alternate = alternate;
  macro_mri = mri;
  macro_strip_at = strip_at;
  macro_expr = expression;
}

int buffer_and_nest(const char* open, const char* close, sb* buffer, macro_line_reader get_line) {
  const int close_length = int(std::strlen(close));
  int depth = 1;
  int line_start = buffer->len;
  int more = get_line(buffer);
  while (more) {
    int i = line_start;
    const char* p = buffer->ptr;
    if (!macro_alternate && !macro_mri) {
      while (i < buffer->len && is_white(p[i])) ++i;
      while (i < buffer->len && is_token_char(p[i])) ++i;  // a label
      if (i < buffer->len && p[i] == ':') ++i;
    }
    while (i < buffer->len && is_white(p[i])) ++i;
    if (i < buffer->len && (p[i] == '.' || macro_alternate || macro_mri)) {
      if (p[i] == '.') ++i;
      if (opens(open, p, i, buffer->len)) ++depth;
      if (buffer->len - i >= close_length &&
          strncasecmp(p + i, close, std::size_t(close_length)) == 0) {
        if (--depth == 0) {
          buffer->len = line_start;  // the closing line is not part of the block
          break;
        }
      }
    }
    sb_add_char(buffer, '\n');
    line_start = buffer->len;
    more = get_line(buffer);
  }
  return depth == 0;
}

const char* define_macro(int index, sb* in, sb* label, macro_line_reader get_line,
                         const char** name_out) {
  auto* macro = new yop_macro;
  sb_new(&macro->sub);
  sb name;
  sb_new(&name);
  index = sb_skip_white(index, in);
  if (!buffer_and_nest("MACRO", "ENDM", &macro->sub, get_line)) {
    sb_kill(&name);
    sb_kill(&macro->sub);
    delete macro;
    return "unexpected end of file in macro definition";
  }
  if (label && label->len != 0) {
    sb_add_sb(&name, label);
    if (at(in, index) == '(' && index < in->len) {
      index = do_formals(macro, index + 1, in);
      if (index >= in->len || in->ptr[index] != ')') {
        sb_kill(&name);
        return "missing ) after formals";
      }
    } else {
      index = do_formals(macro, index, in);
    }
  } else {
    index = get_token(index, in, &name);
    index = sb_skip_comma(index, in);
    index = do_formals(macro, index, in);
  }
  for (int i = 0; i < name.len; ++i)
    name.ptr[i] = char(std::tolower(static_cast<unsigned char>(name.ptr[i])));
  // The table keeps the key by pointer; definitions live for the whole run.
  const char* stored = support::xstrdup(sb_terminate(&name));
  sb_kill(&name);
  hash_jam(macro_hash, stored, macro);
  macro_defined = 1;
  if (name_out) *name_out = stored;
  return nullptr;
}

int check_macro(const char* line, sb* expand, char comment_char, const char** error) {
  if (!is_token_start(*line) && (!macro_mri || *line != '.')) return 0;
  const char* s = line + 1;
  while (is_token_char(*s)) ++s;
  std::string name(line, s);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto* macro = static_cast<yop_macro*>(hash_find(macro_hash, name.c_str()));
  if (!macro) return 0;

  sb arguments;
  sb_new(&arguments);
  while (*s != '\0' && *s != '\n' && *s != '\r') sb_add_char(&arguments, *s++);
  sb_new(expand);
  *error = macro_expand(0, &arguments, macro, expand, comment_char);
  sb_kill(&arguments);
  return 1;
}

void delete_macro(const char* name) { hash_delete(macro_hash, name); }

const char* expand_irp(int by_character, int index, sb* in, sb* out, macro_line_reader get_line,
                       int comment_char) {
  auto is_comment = [&](int i) {
    return comment_char && i < in->len && in->ptr[i] == comment_char;
  };
  index = sb_skip_white(index, in);
  sb block;
  sb_new(&block);
  if (!buffer_and_nest(by_character ? "IRPC" : "IRP", "ENDR", &block, get_line)) {
    sb_kill(&block);
    return "unexpected end of file in irp or irpc";
  }
  yop_macro_formal f;
  sb_new(&f.name);
  sb_new(&f.def);
  sb_new(&f.actual);
  f.index = 1;
  const char* error = nullptr;
  yop_hash_table* h = nullptr;
  index = get_token(index, in, &f.name);
  if (f.name.len == 0) {
    error = "missing model parameter";
  } else {
    h = hash_new();
    hash_jam(h, sb_terminate(&f.name), &f);
    sb_reset(out);
    index = sb_skip_comma(index, in);
    if (index >= in->len || is_comment(index)) {
      error = macro_expand_body(&block, out, &f, h, comment_char, false);
    } else {
      if (by_character && in->ptr[index] == '"') ++index;
      while (index < in->len && !is_comment(index) && !error) {
        sb_reset(&f.actual);
        if (!by_character) {
          index = get_any_string(index, in, &f.actual);
        } else {
          // A closing quote followed only by white space ends the characters.
          if (in->ptr[index] == '"' && sb_skip_white(index + 1, in) >= in->len) break;
          sb_add_char(&f.actual, in->ptr[index++]);
        }
        error = macro_expand_body(&block, out, &f, h, comment_char, false);
        index = by_character ? sb_skip_white(index, in) : sb_skip_comma(index, in);
      }
    }
    hash_die(h);
  }
  sb_kill(&f.name);
  sb_kill(&f.def);
  sb_kill(&f.actual);
  sb_kill(&block);
  return error;
}

int get_line_sb(sb* line) {
  if (input_line_pointer[-1] == '\n') bump_line_counters();
  if (input_line_pointer >= buffer_limit) {
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    if (!buffer_limit) return 0;
  }
  // A statement separator inside a double-quoted string does not end the
  // line; a newline, and the end of the buffer, always do.
  char in_quote = '\0';
  while (input_line_pointer < buffer_limit && (!is_end_of_statement_char(*input_line_pointer) ||
                                               (in_quote && *input_line_pointer != '\n'))) {
    char c = *input_line_pointer;
    if (in_quote == c)
      in_quote = '\0';
    else if (!in_quote && c == '"')
      in_quote = c;
    sb_add_char(line, *input_line_pointer++);
  }
  while (input_line_pointer < buffer_limit && is_end_of_statement_char(*input_line_pointer)) {
    if (input_line_pointer[-1] == '\n') bump_line_counters();
    ++input_line_pointer;
  }
  return 1;
}

namespace {

// The rest of the statement, which stays unread.
void copy_rest_of_statement(sb* s) {
  while (input_line_pointer < buffer_limit && !is_end_of_statement_char(*input_line_pointer))
    sb_add_char(s, *input_line_pointer++);
}

// Pushes an expansion as input and goes on reading in it.  When collecting
// the block ran into the end of the input there is nothing to go back to:
// the position then lies in a spent buffer, and resuming it would read the
// same text again.
void read_expansion(const sb* text) {
  if (!buffer_limit) return;
  input_scrub_include_sb(text, input_line_pointer);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

}  // namespace

void s_macro(int) {
  const char* file;
  unsigned line;
  yop_where(&file, &line);
  sb s;
  sb_new(&s);
  copy_rest_of_statement(&s);
  sb label;
  sb_new(&label);
  if (line_label) sb_add_string(&label, S_GET_NAME(line_label));
  const char* name = nullptr;
  const char* error = define_macro(0, &s, &label, get_line_sb, &name);
  if (error) {
    yop_bad_where(file, line, "%s", error);
  } else {
    if (line_label) {
      // The label named the macro; it is no definition of the symbol.
      S_SET_SEGMENT(line_label, undefined_section);
      S_SET_VALUE(line_label, 0);
      symbol_set_frag(line_label, &zero_address_frag);
    }
    if (name[0] == '.' && hash_find(po_hash, name + 1))
      yop_warn("attempt to redefine pseudo-op `%s' ignored", name);
  }
  sb_kill(&s);
  sb_kill(&label);
}

void s_mexit(int) {
  if (macro_nest == 0) {
    // Outside an expansion the next buffer would drop the rest of this one.
    demand_empty_rest_of_line();
    return;
  }
  cond_exit_macro(macro_nest);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

void s_purgem(int) {
  do {
    if (*input_line_pointer == ' ') ++input_line_pointer;
    char* name = input_line_pointer;
    char c = get_symbol_end();
    delete_macro(name);
    *input_line_pointer = c;
    if (*input_line_pointer == ' ') ++input_line_pointer;
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void s_irp(int by_character) {
  const char* file;
  unsigned line;
  yop_where(&file, &line);
  sb s;
  sb_new(&s);
  copy_rest_of_statement(&s);
  sb out;
  sb_new(&out);
  const char* error = expand_irp(by_character, 0, &s, &out, get_line_sb, '\0');
  if (error) yop_bad_where(file, line, "%s", error);
  sb_kill(&s);
  read_expansion(&out);
  sb_kill(&out);
}

void s_rept(int) {
  int32_t count = get_absolute_expression();
  sb one;
  sb_new(&one);
  if (!buffer_and_nest("REPT", "ENDR", &one, get_line_sb)) {
    yop_bad("rept without endr");
    sb_kill(&one);
    return;
  }
  sb many;
  sb_new(&many);
  for (int32_t i = 0; i < count; ++i) {
    sb_add_sb(&many, &one);
    check_expansion_size(&many);
  }
  sb_kill(&one);
  read_expansion(&many);
  sb_kill(&many);
}
