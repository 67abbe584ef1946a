// The demangler of the compiler's second-generation scheme. A mangled function
// name is "name__signature": the signature lists the class (a length and the
// name, "Q" for a qualified name, "t" for a template instance), flags for const
// and static member functions, and the argument types. Types are read as a run
// of modifiers (pointer, reference, array, const, function, member) around a
// base, and the declarator text is built from the inside out, so "PFi_v"
// comes out as "void (*)(int)". Argument types, class names, qualified names
// and templates read at the top level or in an argument list are remembered in
// order by the text they were read from; "T" and "N" refer back to them by
// number and that text is read again.
//
// A few names do not follow that shape: destructors ("_$_3foo"), virtual tables
// ("_vt$3foo"), static data members ("_3foo$bar"), thunks, type_info nodes and
// functions, and the global constructors and destructors of a file.
//
// Every parsing function takes a cursor (a string view that it shrinks as it
// reads) and returns false when the text is malformed; nothing is printed.
// Reading a remembered type again can multiply the output of a short name (a
// type that names an earlier one twice doubles at each step), so besides the
// depth limit each name gets a budget of work in proportion to its length.
#include "support/demangle.h"

#include "support/alloc.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

namespace {

// ---------------------------------------------------------------------------
// The operator table. Flag 2 marks the short codes the compiler writes in ANSI
// mode, flag 0 the long names; lookups take the first row that fits, so the
// order matters ("+" without ANSI must find "plus" before "convert").

struct optable_row {
  const char* code;
  const char* text;
  int flags;
};

// clang-format off
constexpr optable_row optable[] = {
    {"nw",            " new",      DEMANGLE_ANSI},
    {"dl",            " delete",   DEMANGLE_ANSI},
    {"new",           " new",      0},
    {"delete",        " delete",   0},
    {"vn",            " new []",   DEMANGLE_ANSI},
    {"vd",            " delete []", DEMANGLE_ANSI},
    {"as",            "=",         DEMANGLE_ANSI},
    {"ne",            "!=",        DEMANGLE_ANSI},
    {"eq",            "==",        DEMANGLE_ANSI},
    {"ge",            ">=",        DEMANGLE_ANSI},
    {"gt",            ">",         DEMANGLE_ANSI},
    {"le",            "<=",        DEMANGLE_ANSI},
    {"lt",            "<",         DEMANGLE_ANSI},
    {"plus",          "+",         0},
    {"pl",            "+",         DEMANGLE_ANSI},
    {"apl",           "+=",        DEMANGLE_ANSI},
    {"minus",         "-",         0},
    {"mi",            "-",         DEMANGLE_ANSI},
    {"ami",           "-=",        DEMANGLE_ANSI},
    {"mult",          "*",         0},
    {"ml",            "*",         DEMANGLE_ANSI},
    {"amu",           "*=",        DEMANGLE_ANSI},
    {"aml",           "*=",        DEMANGLE_ANSI},
    {"convert",       "+",         0},
    {"negate",        "-",         0},
    {"trunc_mod",     "%",         0},
    {"md",            "%",         DEMANGLE_ANSI},
    {"amd",           "%=",        DEMANGLE_ANSI},
    {"trunc_div",     "/",         0},
    {"dv",            "/",         DEMANGLE_ANSI},
    {"adv",           "/=",        DEMANGLE_ANSI},
    {"truth_andif",   "&&",        0},
    {"aa",            "&&",        DEMANGLE_ANSI},
    {"truth_orif",    "||",        0},
    {"oo",            "||",        DEMANGLE_ANSI},
    {"truth_not",     "!",         0},
    {"nt",            "!",         DEMANGLE_ANSI},
    {"postincrement", "++",        0},
    {"pp",            "++",        DEMANGLE_ANSI},
    {"postdecrement", "--",        0},
    {"mm",            "--",        DEMANGLE_ANSI},
    {"bit_ior",       "|",         0},
    {"or",            "|",         DEMANGLE_ANSI},
    {"aor",           "|=",        DEMANGLE_ANSI},
    {"bit_xor",       "^",         0},
    {"er",            "^",         DEMANGLE_ANSI},
    {"aer",           "^=",        DEMANGLE_ANSI},
    {"bit_and",       "&",         0},
    {"ad",            "&",         DEMANGLE_ANSI},
    {"aad",           "&=",        DEMANGLE_ANSI},
    {"bit_not",       "~",         0},
    {"co",            "~",         DEMANGLE_ANSI},
    {"call",          "()",        0},
    {"cl",            "()",        DEMANGLE_ANSI},
    {"alshift",       "<<",        0},
    {"ls",            "<<",        DEMANGLE_ANSI},
    {"als",           "<<=",       DEMANGLE_ANSI},
    {"arshift",       ">>",        0},
    {"rs",            ">>",        DEMANGLE_ANSI},
    {"ars",           ">>=",       DEMANGLE_ANSI},
    {"component",     "->",        0},
    {"pt",            "->",        DEMANGLE_ANSI},
    {"rf",            "->",        DEMANGLE_ANSI},
    {"indirect",      "*",         0},
    {"method_call",   "->()",      0},
    {"addr",          "&",         0},
    {"array",         "[]",        0},
    {"vc",            "[]",        DEMANGLE_ANSI},
    {"compound",      ", ",        0},
    {"cm",            ", ",        DEMANGLE_ANSI},
    {"cond",          "?:",        0},
    {"cn",            "?:",        DEMANGLE_ANSI},
    {"max",           ">?",        0},
    {"mx",            ">?",        DEMANGLE_ANSI},
    {"min",           "<?",        0},
    {"mn",            "<?",        DEMANGLE_ANSI},
    {"nop",           "",          0},
    {"rm",            "->*",       DEMANGLE_ANSI},
};
// clang-format on
static_assert(std::size(optable) == 78);

const optable_row* find_opcode(std::string_view code) {
  for (const optable_row& row : optable)
    if (code == row.code) return &row;
  return nullptr;
}

// The joiners of special names; only the first is settable.
char cplus_markers[] = {'$', '.', '$', '\0'};

bool is_joiner(char c) {
  return c != '\0' && (c == cplus_markers[0] || c == cplus_markers[1] || c == cplus_markers[2]);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// ---------------------------------------------------------------------------
// Limits shared by one top-level call and the names demangled inside it
// (thunk targets, pointer template arguments, the rest of a global
// constructor's name).

// Deep enough for any real nesting of templates and function types.
constexpr int kMaxDepth = 200;
// Units of work (characters written, modifiers and types read) allowed per
// name: a fixed allowance plus so many per character of the name.
constexpr std::int64_t kBudgetBase = 1 << 14;
constexpr std::int64_t kBudgetPerChar = 256;

std::int64_t budget_for(std::size_t length) {
  const std::size_t capped = std::min<std::size_t>(length, std::size_t{1} << 30);
  return kBudgetBase + kBudgetPerChar * static_cast<std::int64_t>(capped);
}

struct demangle_limits {
  int depth = 0;
  std::int64_t budget = 0;
  bool failed = false;  // the depth or the budget ran out somewhere
};

class depth_guard {
 public:
  explicit depth_guard(demangle_limits& lim) : lim_(lim) {
    if (++lim_.depth > kMaxDepth) lim_.failed = true;
  }
  ~depth_guard() { --lim_.depth; }
  depth_guard(const depth_guard&) = delete;
  depth_guard& operator=(const depth_guard&) = delete;
  bool ok() const { return !lim_.failed; }

 private:
  demangle_limits& lim_;
};

void charge(demangle_limits& lim, std::size_t units) {
  lim.budget -= static_cast<std::int64_t>(units);
  if (lim.budget < 0) lim.failed = true;
}

// Growable text that is written at both ends: declarators grow outwards, so a
// prepend must not cost the length of what is already there. The text sits at
// the end of the buffer with free room before it.
class demangle_string {
 public:
  explicit demangle_string(demangle_limits& lim) : lim_(&lim) {}

  void append(std::string_view t) {
    charge(*lim_, t.size());
    buf_.append(t);
  }
  void append(char c) { append(std::string_view(&c, 1)); }
  void prepend(std::string_view t) {
    charge(*lim_, t.size());
    if (t.size() > head_) {
      std::size_t used = buf_.size() - head_;
      std::size_t room = t.size() + used + 16;
      std::string grown(room, '\0');
      grown.append(buf_, head_, used);
      buf_.swap(grown);
      head_ = room;
    }
    head_ -= t.size();
    std::memcpy(buf_.data() + head_, t.data(), t.size());
  }
  void append(const demangle_string& s) { append(s.view()); }
  void prepend(const demangle_string& s) { prepend(s.view()); }

  std::string_view view() const { return {buf_.data() + head_, buf_.size() - head_}; }
  bool empty() const { return buf_.size() == head_; }
  char front() const { return empty() ? '\0' : buf_[head_]; }
  char back() const { return empty() ? '\0' : buf_.back(); }

 private:
  std::string buf_;
  std::size_t head_ = 0;
  demangle_limits* lim_;
};

// The state of demangling one name.
struct demangle_work {
  demangle_work(int opts, demangle_limits& l) : options(opts), lim(l) { typevec.reserve(3); }

  int options;
  demangle_limits& lim;
  std::vector<std::string_view> typevec;  // remembered types, as views of the name
  bool static_type = false;
  bool const_type = false;
  int constructor = 0;
  int destructor = 0;
  // The arguments of a template function, each set once it has been read.
  std::vector<std::optional<std::string>> tmpl_argvec;
  bool has_tmpl_args = false;

  bool params() const { return (options & DEMANGLE_PARAMS) != 0; }
  bool ansi() const { return (options & DEMANGLE_ANSI) != 0; }
  bool java() const { return (options & DEMANGLE_JAVA) != 0; }
  std::string_view scope() const { return java() ? "." : "::"; }
  bool failed() const { return lim.failed; }
};

char peek(std::string_view s) { return s.empty() ? '\0' : s.front(); }

// What a cursor read since it was at `before`.
std::string_view consumed(std::string_view before, std::string_view after) {
  return before.substr(0, before.size() - after.size());
}

void remember_type(demangle_work& w, std::string_view text) {
  charge(w.lim, 1);
  if (w.typevec.size() == w.typevec.capacity()) w.typevec.reserve(2 * w.typevec.capacity());
  w.typevec.push_back(text);
}

// ---------------------------------------------------------------------------
// Counts.

// A run of digits (0 when there is none); -1 when it does not fit an int.
int consume_count(std::string_view& s) {
  std::int64_t value = 0;
  while (is_digit(peek(s))) {
    value = value * 10 + (s.front() - '0');
    if (value > INT_MAX) return -1;
    s.remove_prefix(1);
  }
  return static_cast<int>(value);
}

// One digit; or, when more digits follow and are closed by "_", all of them
// and the "_".
bool get_count(std::string_view& s, int& count) {
  if (!is_digit(peek(s))) return false;
  std::size_t run = 1;
  while (run < s.size() && is_digit(s[run])) ++run;
  if (run > 1 && run < s.size() && s[run] == '_') {
    std::string_view digits = s.substr(0, run);
    int value = consume_count(digits);
    if (value < 0) return false;
    count = value;
    s.remove_prefix(run + 1);
    return true;
  }
  count = s.front() - '0';
  s.remove_prefix(1);
  return true;
}

// One digit, or "_" digits "_".
bool get_count_underscored(std::string_view& s, int& count) {
  if (is_digit(peek(s))) {
    count = s.front() - '0';
    s.remove_prefix(1);
    return true;
  }
  if (peek(s) != '_') return false;
  s.remove_prefix(1);
  if (!is_digit(peek(s))) return false;
  count = consume_count(s);
  if (count < 0 || peek(s) != '_') return false;
  s.remove_prefix(1);
  return true;
}

// A count that gives the length of the text after it.
bool consume_length(std::string_view& s, int& length) {
  if (!is_digit(peek(s))) return false;
  length = consume_count(s);
  return length >= 0 && static_cast<std::size_t>(length) <= s.size();
}

// ---------------------------------------------------------------------------
// Types.

bool do_type(demangle_work& w, std::string_view& s, demangle_string& result);
bool demangle_args(demangle_work& w, std::string_view& s, demangle_string& declp);
bool demangle_template(demangle_work& w, std::string_view& s, demangle_string& result,
                       std::string_view* plain_name, bool is_type);
std::optional<std::string> demangle_name(demangle_limits& lim, int options, std::string_view name);

// A count and that many characters.
bool demangle_class_name(std::string_view& s, demangle_string& result,
                         std::string_view* name = nullptr) {
  int n = 0;
  if (!consume_length(s, n)) return false;
  result.append(s.substr(0, n));
  if (name) *name = s.substr(0, n);
  s.remove_prefix(n);
  return true;
}

// After "X" or "Y": the index and level of a template parameter. It prints as
// the argument of the template function being read, when there is one.
bool demangle_template_param(demangle_work& w, std::string_view& s, demangle_string& result) {
  int index = 0, level = 0;
  if (!get_count_underscored(s, index) || !get_count_underscored(s, level)) return false;
  if (w.has_tmpl_args) {
    if (static_cast<std::size_t>(index) >= w.tmpl_argvec.size()) return false;
    if (const auto& arg = w.tmpl_argvec[index]) {
      result.append(*arg);
      return true;
    }
  }
  result.append("T" + std::to_string(index));
  return true;
}

// "Q", the number of parts, then the parts joined by "::". For the class of a
// function with a pending constructor or destructor, the last part's name is
// added as the function's name. The text goes at the end of an empty result,
// else in front of it with "::".
bool demangle_qualified(demangle_work& w, std::string_view& s, demangle_string& result,
                        bool isfuncname) {
  depth_guard guard(w.lim);
  if (!guard.ok() || peek(s) != 'Q') return false;
  s.remove_prefix(1);
  int qualifiers = 0;
  if (peek(s) == '_') {
    s.remove_prefix(1);
    if (!is_digit(peek(s))) return false;
    qualifiers = consume_count(s);
    if (qualifiers <= 0 || peek(s) != '_') return false;
    s.remove_prefix(1);
  } else if (peek(s) >= '1' && peek(s) <= '9') {
    qualifiers = s.front() - '0';
    s.remove_prefix(1);
    if (peek(s) == '_') s.remove_prefix(1);
  } else {
    return false;
  }
  if (static_cast<std::size_t>(qualifiers) > s.size()) return false;

  demangle_string temp(w.lim);
  std::string_view last;  // the plain name of the last part
  std::string last_param;
  for (int i = 0; i < qualifiers; ++i) {
    if (w.failed()) return false;
    if (peek(s) == '_') s.remove_prefix(1);
    if (i > 0) temp.append(w.scope());
    if (peek(s) == 't') {
      if (!demangle_template(w, s, temp, &last, true)) return false;
    } else if (peek(s) == 'X') {
      s.remove_prefix(1);
      demangle_string param(w.lim);
      if (!demangle_template_param(w, s, param)) return false;
      temp.append(param);
      last_param.assign(param.view());
      last = last_param;
    } else if (!demangle_class_name(s, temp, &last)) {
      return false;
    }
  }
  if (isfuncname && (w.constructor > 0 || w.destructor > 0)) {
    temp.append(w.scope());
    if (w.destructor > 0) temp.append("~");
    temp.append(last);
  }
  if (result.empty()) {
    result.append(temp);
  } else {
    temp.append(w.scope());
    result.prepend(temp);
  }
  return true;
}

// A word of a fundamental type, with a blank between words.
void append_word(demangle_string& result, std::string_view word) {
  if (!result.empty()) result.append(" ");
  result.append(word);
}

bool demangle_fund_type(demangle_work& w, std::string_view& s, demangle_string& result) {
  const std::size_t start = s.size();
  for (bool done = false; !done;) {
    switch (peek(s)) {
      case 'C':
        s.remove_prefix(1);
        if (w.ansi()) append_word(result, "const");
        break;
      case 'U':
        s.remove_prefix(1);
        append_word(result, "unsigned");
        break;
      case 'S':
        s.remove_prefix(1);
        append_word(result, "signed");
        break;
      case 'V':
        s.remove_prefix(1);
        if (w.ansi()) append_word(result, "volatile");
        break;
      case 'J':
        s.remove_prefix(1);
        append_word(result, "__complex");
        break;
      default: done = true; break;
    }
  }
  // clang-format off
  static constexpr struct { char code; const char* name; } builtins[] = {
      {'v', "void"}, {'x', "long long"}, {'l', "long"},   {'i', "int"},
      {'s', "short"}, {'c', "char"},     {'w', "wchar_t"}, {'b', "bool"},
      {'r', "long double"}, {'d', "double"}, {'f', "float"},
  };
  // clang-format on
  const char c = peek(s);
  for (const auto& b : builtins) {
    if (c == b.code) {
      s.remove_prefix(1);
      append_word(result, b.name);
      return true;
    }
  }
  if (c == '\0' || c == '_') {
    // Qualifiers alone ("unsigned") are a type; nothing at all is not.
    return s.size() != start;
  }
  if (c == 'G' || is_digit(c)) {
    if (c == 'G') s.remove_prefix(1);
    demangle_string name(w.lim);
    if (!demangle_class_name(s, name)) return false;
    append_word(result, name.view());
    return true;
  }
  if (c == 't') {
    demangle_string name(w.lim);
    if (!demangle_template(w, s, name, nullptr, true)) return false;
    append_word(result, name.view());
    return true;
  }
  return false;
}

bool do_type(demangle_work& w, std::string_view& outer, demangle_string& result) {
  depth_guard guard(w.lim);
  if (!guard.ok()) return false;
  // "T" switches reading to the remembered text; the caller's cursor stays
  // after the reference.
  std::string_view* s = &outer;
  std::string_view remembered;
  demangle_string decl(w.lim);

  for (bool done = false; !done;) {
    charge(w.lim, 1);
    if (w.failed()) return false;
    switch (peek(*s)) {
      case 'P':
      case 'p':
        s->remove_prefix(1);
        if (!w.java()) decl.prepend("*");
        break;
      case 'R':
        s->remove_prefix(1);
        decl.prepend("&");
        break;
      case 'A': {
        s->remove_prefix(1);
        std::size_t end = s->find('_');
        if (end == std::string_view::npos) return false;
        decl.prepend("(");
        decl.append(")[");
        decl.append(s->substr(0, end));
        decl.append("]");
        s->remove_prefix(end + 1);
        break;
      }
      case 'C':
        s->remove_prefix(1);
        if (w.ansi()) {
          if (!decl.empty()) decl.prepend(" ");
          decl.prepend("const");
        }
        break;
      case 'F':
        s->remove_prefix(1);
        if (decl.front() == '*') {
          decl.prepend("(");
          decl.append(")");
        }
        if (!demangle_args(w, *s, decl) || peek(*s) != '_') return false;
        s->remove_prefix(1);
        break;
      case 'M':
      case 'O': {
        const bool member = s->front() == 'M';
        s->remove_prefix(1);
        demangle_string cls(w.lim);
        if (is_digit(peek(*s))) {
          if (!demangle_class_name(*s, cls)) return false;
        } else if (peek(*s) == 't') {
          if (!demangle_template(w, *s, cls, nullptr, true)) return false;
        } else {
          return false;
        }
        decl.prepend(w.scope());
        decl.prepend(cls);
        decl.prepend("(");
        decl.append(")");
        bool constp = false, volatilep = false;
        if (member) {
          if (peek(*s) == 'C') {
            constp = true;
            s->remove_prefix(1);
          }
          if (peek(*s) == 'V') {
            volatilep = true;
            s->remove_prefix(1);
          }
          if (peek(*s) != 'F') return false;
          s->remove_prefix(1);
          if (!demangle_args(w, *s, decl)) return false;
        }
        if (peek(*s) != '_') return false;
        s->remove_prefix(1);
        if (w.ansi()) {
          if (constp) decl.append(" const");
          if (volatilep) decl.append(" volatile");
        }
        break;
      }
      case 'G': s->remove_prefix(1); break;
      case 'T': {
        s->remove_prefix(1);
        int n = 0;
        if (!get_count(*s, n) || static_cast<std::size_t>(n) >= w.typevec.size()) return false;
        remembered = w.typevec[n];
        s = &remembered;
        break;
      }
      default: done = true; break;
    }
  }

  demangle_string base(w.lim);
  switch (peek(*s)) {
    case 'Q':
      if (!demangle_qualified(w, *s, base, false)) return false;
      break;
    case 'X':
    case 'Y':
      s->remove_prefix(1);
      if (!demangle_template_param(w, *s, base)) return false;
      break;
    default:
      if (!demangle_fund_type(w, *s, base)) return false;
      break;
  }
  result.append(base);
  if (!decl.empty()) {
    result.append(" ");
    result.append(decl);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Templates.

// How a value argument of a template is written, from its type's first letter
// after the qualifiers.
enum class value_kind { integral, pointer, boolean, character, real };

// The value of a non-type template argument; its type has been read already.
bool demangle_template_value(demangle_work& w, std::string_view& s, value_kind kind,
                             demangle_string& arg) {
  auto append_digits = [&] {
    std::size_t n = 0;
    while (n < s.size() && is_digit(s[n])) ++n;
    arg.append(s.substr(0, n));
    s.remove_prefix(n);
    return n > 0;
  };
  auto minus = [&] {
    if (peek(s) != 'm') return;
    arg.append("-");
    s.remove_prefix(1);
  };

  if (peek(s) == 'Y') {
    s.remove_prefix(1);
    return demangle_template_param(w, s, arg);
  }
  switch (kind) {
    case value_kind::integral: minus(); return append_digits();
    case value_kind::character: {
      minus();
      if (!is_digit(peek(s))) return false;
      int value = consume_count(s);
      if (value <= 0 || value > UCHAR_MAX) return false;
      arg.append("'");
      arg.append(static_cast<char>(value));
      arg.append("'");
      return true;
    }
    case value_kind::boolean: {
      if (!is_digit(peek(s))) return false;
      int value = consume_count(s);
      if (value != 0 && value != 1) return false;
      arg.append(value ? "true" : "false");
      return true;
    }
    case value_kind::real:
      minus();
      if (!append_digits()) return false;
      if (peek(s) == '.') {
        s.remove_prefix(1);
        arg.append(".");
        append_digits();
      }
      if (peek(s) == 'e') {
        s.remove_prefix(1);
        arg.append("e");
        append_digits();
      }
      return true;
    case value_kind::pointer: {
      int n = 0;
      if (!consume_length(s, n) || n == 0) return false;
      std::string_view symbol = s.substr(0, n);
      s.remove_prefix(n);
      arg.append("&");
      if (auto d = demangle_name(w.lim, w.options, symbol))
        arg.append(*d);
      else
        arg.append(symbol);
      return !w.failed();
    }
  }
  return false;
}

bool demangle_template_arg(demangle_work& w, std::string_view& s, demangle_string& arg) {
  if (peek(s) == 'Z') {
    s.remove_prefix(1);
    return do_type(w, s, arg);
  }
  std::size_t k = 0;
  while (k < s.size() && std::strchr("CSUVFMOJ", s[k])) ++k;
  value_kind kind = value_kind::integral;
  switch (k < s.size() ? s[k] : '\0') {
    case 'v':
    case 'T': return false;
    case 'P':
    case 'p':
    case 'R': kind = value_kind::pointer; break;
    case 'b': kind = value_kind::boolean; break;
    case 'c': kind = value_kind::character; break;
    case 'r':
    case 'd':
    case 'f': kind = value_kind::real; break;
    default: break;
  }
  demangle_string type(w.lim);  // read only to step over it
  return do_type(w, s, type) && demangle_template_value(w, s, kind, arg);
}

// After "t" (a template class: its name, then the arguments) or "H" (a
// template function: the arguments only, which are kept for its template
// parameters).
bool demangle_template(demangle_work& w, std::string_view& s, demangle_string& result,
                       std::string_view* plain_name, bool is_type) {
  depth_guard guard(w.lim);
  if (!guard.ok() || s.empty()) return false;
  s.remove_prefix(1);
  bool java_array = false;
  if (is_type) {
    int n = 0;
    if (!consume_length(s, n) || n == 0) return false;
    std::string_view name = s.substr(0, n);
    s.remove_prefix(n);
    if (plain_name) *plain_name = name;
    java_array = w.java() && name == "JArray";
    if (!java_array) result.append(name);
  }
  if (!java_array) result.append("<");
  int count = 0;
  if (!get_count(s, count) || static_cast<std::size_t>(count) > s.size()) return false;
  if (!is_type) {
    w.tmpl_argvec.assign(count, std::nullopt);
    w.has_tmpl_args = true;
  }
  for (int i = 0; i < count; ++i) {
    if (w.failed()) return false;
    if (i > 0) result.append(", ");
    demangle_string arg(w.lim);
    if (!demangle_template_arg(w, s, arg)) return false;
    if (!is_type) w.tmpl_argvec[i].emplace(arg.view());
    result.append(arg);
  }
  if (java_array) {
    result.append("[]");
  } else {
    if (result.back() == '>') result.append(" ");
    result.append(">");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Argument lists and signatures.

bool do_arg(demangle_work& w, std::string_view& s, demangle_string& result) {
  std::string_view start = s;
  if (!do_type(w, s, result)) return false;
  remember_type(w, consumed(start, s));
  return true;
}

bool demangle_args(demangle_work& w, std::string_view& s, demangle_string& declp) {
  depth_guard guard(w.lim);
  if (!guard.ok()) return false;
  const bool print = w.params();
  auto at_end = [&] { return peek(s) == '_' || peek(s) == 'e' || peek(s) == '\0'; };
  if (print) {
    declp.append("(");
    if (peek(s) != 'e' && at_end()) declp.append("void");
  }
  bool need_comma = false;
  auto one_arg = [&](std::string_view& text) {
    demangle_string arg(w.lim);
    if (!do_arg(w, text, arg)) return false;
    if (print) {
      if (need_comma) declp.append(", ");
      declp.append(arg);
    }
    need_comma = true;
    return true;
  };
  while (!at_end()) {
    if (w.failed()) return false;
    if (peek(s) == 'N' || peek(s) == 'T') {
      const bool repeat = s.front() == 'N';
      s.remove_prefix(1);
      int r = 1, t = 0;
      if ((repeat && !get_count(s, r)) || !get_count(s, t)) return false;
      if (static_cast<std::size_t>(t) >= w.typevec.size()) return false;
      while (r-- > 0) {
        if (w.failed()) return false;
        std::string_view again = w.typevec[t];
        if (!one_arg(again)) return false;
      }
    } else if (!one_arg(s)) {
      return false;
    }
  }
  if (peek(s) == 'e') {
    s.remove_prefix(1);
    if (print) {
      if (need_comma) declp.append(",");
      declp.append("...");
    }
  }
  if (print) declp.append(")");
  return true;
}

// The operator forms of a function name; nullopt for any other name.
std::optional<std::string> operator_name(demangle_work& w, std::string_view name) {
  auto op = [](std::string_view code, std::string_view tail = {}) -> std::optional<std::string> {
    const optable_row* row = find_opcode(code);
    if (!row) return std::nullopt;
    return std::string("operator").append(row->text).append(tail);
  };
  auto conversion = [&](std::string_view type) -> std::optional<std::string> {
    demangle_string text(w.lim);
    if (!do_type(w, type, text) || !type.empty()) return std::nullopt;
    return std::string("operator ").append(text.view());
  };
  if (name.size() >= 3 && name.starts_with("op") && is_joiner(name[2])) {
    std::string_view rest = name.substr(3);
    if (rest.starts_with("assign_")) return op(rest.substr(7), "=");
    return op(rest);
  }
  if (name.size() > 5 && name.starts_with("type") && is_joiner(name[4]))
    return conversion(name.substr(5));
  if (name.size() > 4 && name.starts_with("__op")) return conversion(name.substr(4));
  if (name.size() == 4 && name.starts_with("__") && is_lower(name[2]) && is_lower(name[3]))
    return op(name.substr(2));
  if (name.size() == 5 && name.starts_with("__a") && is_lower(name[3]) && is_lower(name[4]))
    return op(name.substr(2));
  return std::nullopt;
}

void demangle_function_name(demangle_work& w, std::string_view name, demangle_string& declp) {
  if (auto op = operator_name(w, name))
    declp.append(*op);
  else
    declp.append(name);
}

bool demangle_signature(demangle_work& w, std::string_view& s, demangle_string& declp) {
  bool expect_return_type = false;
  bool func_done = false;
  auto pending = [&] { return w.constructor > 0 || w.destructor > 0; };
  auto clear_pending = [&] { w.constructor = w.destructor = 0; };

  while (!s.empty()) {
    if (w.failed()) return false;
    bool expect_func = false;
    std::string_view old = s;
    switch (s.front()) {
      case 'Q':
        if (!demangle_qualified(w, s, declp, true)) return false;
        remember_type(w, consumed(old, s));
        clear_pending();
        expect_func = true;
        break;
      case 'S':
        w.static_type = true;
        s.remove_prefix(1);
        break;
      case 'C':
        w.const_type = true;
        s.remove_prefix(1);
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        demangle_string cls(w.lim);
        if (!demangle_class_name(s, cls)) return false;
        if (pending()) {
          // A constructor's name is its class's.
          declp.prepend(cls);
          if (w.destructor > 0) declp.prepend("~");
          clear_pending();
        }
        declp.prepend(w.scope());
        declp.prepend(cls);
        remember_type(w, consumed(old, s));
        expect_func = true;
        break;
      }
      case 'F':
        s.remove_prefix(1);
        expect_func = true;
        break;
      case 't': {
        demangle_string tmpl(w.lim);
        std::string_view plain;
        if (!demangle_template(w, s, tmpl, &plain, true)) return false;
        remember_type(w, consumed(old, s));
        if (pending()) {
          if (w.destructor > 0) declp.append("~");
          declp.append(plain);
          clear_pending();
        }
        tmpl.append(w.scope());
        declp.prepend(tmpl);
        expect_func = true;
        break;
      }
      case 'H':
        if (!demangle_template(w, s, declp, nullptr, false)) return false;
        if (w.constructor == 0) expect_return_type = true;
        if (peek(s) == '_') s.remove_prefix(1);
        break;
      case '_': {
        if (!expect_return_type) return false;
        s.remove_prefix(1);
        demangle_string type(w.lim);
        if (!do_type(w, s, type)) return false;
        type.append(" ");
        declp.prepend(type);
        expect_return_type = false;
        break;
      }
      default: expect_func = true; break;
    }
    if (expect_func) {
      if (!demangle_args(w, s, declp)) return false;
      func_done = true;
    }
  }
  if (!func_done) {
    std::string_view none;
    if (!demangle_args(w, none, declp)) return false;
  }
  if (w.params()) {
    if (w.static_type) declp.append(" static");
    if (w.const_type) declp.append(" const");
  }
  return true;
}

// Finds the "__" that ends a function name, searching from `from`; of a
// longer run of underscores the last two count. npos when there is none.
std::size_t find_separator(std::string_view name, std::size_t from) {
  std::size_t p = name.find("__", from);
  if (p == std::string_view::npos) return p;
  while (p + 2 < name.size() && name[p + 2] == '_') ++p;
  return p;
}

// Splits off the function name (demangled into declp) and leaves the
// signature in `signature`.
bool demangle_prefix(demangle_work& w, std::string_view name, demangle_string& declp,
                     std::string_view& signature) {
  std::size_t p = find_separator(name, 0);
  if (p == std::string_view::npos) return false;
  if (name.starts_with("__")) {
    const char c = name.size() > 2 ? name[2] : '\0';
    if (is_digit(c) || c == 'Q' || c == 't' || c == 'H') {
      ++w.constructor;
      signature = name.substr(2);
      return true;
    }
    // An operator or another name that begins with underscores.
    std::size_t skip = name.find_first_not_of('_');
    if (skip == std::string_view::npos) return false;
    p = find_separator(name, skip);
    if (p == std::string_view::npos) return false;
  }
  if (p + 2 >= name.size()) return false;
  demangle_function_name(w, name.substr(0, p), declp);
  signature = name.substr(p + 2);
  return true;
}

// ---------------------------------------------------------------------------
// Special names.

enum class special_kind { none, done, destructor };

// A list of class names joined by joiners, as in a virtual table's name. A
// length beyond the text ends the list: what follows is a static local's name.
bool demangle_vtable(demangle_work& w, std::string_view s, demangle_string& out) {
  bool any = false;
  while (!s.empty()) {
    if (w.failed()) return false;
    demangle_string item(w.lim);
    const char c = s.front();
    if (is_digit(c)) {
      std::string_view probe = s;
      int n = consume_count(probe);
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) > probe.size()) break;
      if (!demangle_class_name(s, item)) return false;
    } else if (c == 'Q') {
      if (!demangle_qualified(w, s, item, false)) return false;
    } else if (c == 't') {
      if (!demangle_template(w, s, item, nullptr, true)) return false;
    } else {
      return false;
    }
    if (any) out.append(w.scope());
    out.append(item);
    any = true;
    if (s.empty()) break;
    if (!is_joiner(s.front())) return false;
    s.remove_prefix(1);
  }
  if (!any) return false;
  out.append(" virtual table");
  return true;
}

// A class as it stands in a static member's name: a count and name, a
// qualified name or a template.
bool demangle_class(demangle_work& w, std::string_view& s, demangle_string& out) {
  switch (peek(s)) {
    case 'Q': return demangle_qualified(w, s, out, false);
    case 't': return demangle_template(w, s, out, nullptr, true);
    default: return demangle_class_name(s, out);
  }
}

special_kind qel_special(demangle_work& w, std::string_view name, demangle_string& out,
                         std::string_view& rest) {
  if (name.size() >= 3 && name[0] == '_' && is_joiner(name[1]) && name[2] == '_') {
    ++w.destructor;
    rest = name.substr(3);
    return special_kind::destructor;
  }
  if (name.starts_with("__vt_") ||
      (name.starts_with("_vt") && name.size() > 3 && is_joiner(name[3]))) {
    std::string_view list = name.substr(name[1] == '_' ? 5 : 4);
    return demangle_vtable(w, list, out) ? special_kind::done : special_kind::none;
  }
  if (name.size() > 1 && name[0] == '_' &&
      (is_digit(name[1]) || name[1] == 'Q' || name[1] == 't')) {
    std::size_t j = 2;
    while (j < name.size() && !is_joiner(name[j])) ++j;
    if (j < name.size()) {
      std::string_view s = name.substr(1);
      demangle_string cls(w.lim);
      if (!demangle_class(w, s, cls) || s.size() != name.size() - j) return special_kind::none;
      out.append(cls);
      out.append(w.scope());
      out.append(name.substr(j + 1));
      return special_kind::done;
    }
  }
  if (name.starts_with("__thunk_")) {
    std::string_view s = name.substr(8);
    if (!is_digit(peek(s))) return special_kind::none;
    int delta = consume_count(s);
    if (delta < 0 || peek(s) != '_') return special_kind::none;
    s.remove_prefix(1);
    auto target = demangle_name(w.lim, w.options, s);
    if (!target) return special_kind::none;
    out.append("virtual function thunk (delta:" + std::to_string(-delta) + ") for ");
    out.append(*target);
    return special_kind::done;
  }
  if (name.starts_with("__ti") || name.starts_with("__tf")) {
    std::string_view s = name.substr(4);
    if (s.empty()) return special_kind::none;
    demangle_string type(w.lim);
    bool ok = peek(s) == 'Q'   ? demangle_qualified(w, s, type, false)
              : peek(s) == 't' ? demangle_template(w, s, type, nullptr, true)
                               : demangle_fund_type(w, s, type);
    if (!ok || !s.empty()) return special_kind::none;
    out.append(type);
    out.append(name[3] == 'i' ? " type_info node" : " type_info function");
    return special_kind::done;
  }
  return special_kind::none;
}

// ---------------------------------------------------------------------------
// One name, with fresh state but the limits of the call it belongs to.

std::optional<std::string> demangle_name(demangle_limits& lim, int options, std::string_view name) {
  depth_guard guard(lim);
  if (!guard.ok() || name.empty()) return std::nullopt;
  {
    demangle_work w(options, lim);
    demangle_string out(lim);
    std::string_view rest;
    switch (qel_special(w, name, out, rest)) {
      case special_kind::done: return std::string(out.view());
      case special_kind::destructor:
        if (rest.empty() || !demangle_signature(w, rest, out) || w.failed()) return std::nullopt;
        return std::string(out.view());
      case special_kind::none: break;
    }
  }
  if (lim.failed) return std::nullopt;

  // A file's global constructors or destructors, keyed to the rest of the name.
  if (name.size() >= 11 && name.starts_with("_GLOBAL_") && is_joiner(name[8]) &&
      (name[9] == 'I' || name[9] == 'D') && name[10] == name[8]) {
    std::string_view key = name.substr(11);
    std::string text =
        name[9] == 'I' ? "global constructors keyed to " : "global destructors keyed to ";
    if (auto d = demangle_name(lim, options, key))
      text += *d;
    else
      text += key;
    charge(lim, text.size());
    if (lim.failed) return std::nullopt;
    return text;
  }

  demangle_work w(options, lim);
  demangle_string out(lim);
  std::string_view signature;
  if (!demangle_prefix(w, name, out, signature)) return std::nullopt;
  if (!signature.empty() && !demangle_signature(w, signature, out)) return std::nullopt;
  if (w.failed()) return std::nullopt;
  return std::string(out.view());
}

char* copy_out(std::string_view text) {
  char* p = static_cast<char*>(xmalloc(text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

}  // namespace

char* cplus_demangle(const char* mangled, int options) {
  if (!mangled || !*mangled) return nullptr;
  if ((options & DEMANGLE_STYLE_MASK) == 0) options |= current_demangling_style;
  std::string_view name(mangled);
  demangle_limits lim;
  lim.budget = budget_for(name.size());
  std::optional<std::string> text = demangle_name(lim, options, name);
  if (!text || lim.failed || text->empty()) return nullptr;
  return copy_out(*text);
}

const char* cplus_mangle_opname(const char* opname, int options) {
  if (!opname) return nullptr;
  const int ansi = options & DEMANGLE_ANSI;
  for (const optable_row& row : optable)
    if (row.flags == ansi && std::strcmp(row.text, opname) == 0) return row.code;
  return nullptr;
}

int cplus_demangle_opname(const char* opname, char* result, std::size_t result_size, int options) {
  if (!result || result_size == 0) return 0;
  result[0] = '\0';
  if (!opname) return 0;
  demangle_limits lim;
  lim.budget = budget_for(std::strlen(opname));
  demangle_work w(options, lim);
  std::optional<std::string> text = operator_name(w, opname);
  if (!text || lim.failed || text->size() >= result_size) return 0;
  std::memcpy(result, text->data(), text->size() + 1);
  return 1;
}

void set_cplus_marker_for_demangling(int ch) { cplus_markers[0] = static_cast<char>(ch); }

}  // namespace support
