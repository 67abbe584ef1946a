// The scanner. Each text is held whole with its length, so NUL bytes and
// arbitrarily long words are scanned like any other; a token's text is copied
// out at its own length. At each position the longest match wins, and among
// equal lengths keywords, operators and numbers come before names.
#include "vink/vinklex.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "support/alloc.h"
#include "vink/vinkexp.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmsg.h"

namespace vink {

// Turns the linker's script texts into tokens for the parser. lex_push_file and lex_redirect set
// the text being read aside on include_stack and make a new one current; when that one runs out,
// end_of_text brings the older one back. yylex first hands out a pending start token and otherwise
// calls scan, which skips blanks and comments at the read position, tries the matchers there and
// leaves the token's value in yylval. What counts as a name, number, operator or comment depends
// on the shared variable state. The parser changes it through the vinklex_ functions, and it has
// to do so after a push, because a push sets the script state.
vink_yystype yylval;

namespace {

// Compared with the size of include_stack before a push: the tenth push finds nine entries and
// goes ahead, the eleventh finds ten and is refused.
constexpr int max_include_depth = 10;

// The text of a name token. The parser keeps some names in the statements and
// copies or drops others, so every name lives in this store until the program
// ends (a run reads a few scripts of modest size).
char* keep_name(const char* start, size_t length) {
  // A deque leaves its elements in place when it grows at the end, so pointers handed out earlier
  // stay good. A vector would move its strings, and short ones keep their characters inside the
  // string object itself.
  static auto* names = new std::deque<std::string>;
  return names->emplace_back(start, length).data();
}

struct text_buffer {
  std::string text;
  // Index of the next unread byte; equal to the text's size once all of it is read.
  size_t pos = 0;
};

struct saved_text {
  text_buffer buffer;
  const char* name;          // the text being read before
  unsigned int lineno_back;  // 1 for a file, 0 for a string
};

text_buffer current;
// The bottom entry holds whatever was current before the first push, so a size of 1 means that the
// outermost pushed text is being read.
std::vector<saved_text> include_stack;
vinklex_state state = vinklex_state_script;
// States saved by push_state. It is separate from include_stack: starting or ending a text sets
// state directly and leaves this stack as it was.
std::vector<vinklex_state> state_stack;

struct keyword {
  const char* text;
  int token;
};

// clang-format off
constexpr keyword script_keywords[] = {
    {"MEMORY", MEMORY}, {"ORIGIN", ORIGIN}, {"o", ORIGIN}, {"org", ORIGIN},
    {"LENGTH", LENGTH}, {"l", LENGTH}, {"len", LENGTH}, {"VERSION", VERSIONK},
    {"BLOCK", BLOCK}, {"BIND", BIND}, {"ALIGN", ALIGN_K}, {"ADDR", ADDR},
    {"LOADADDR", LOADADDR}, {"ENTRY", ENTRY}, {"NEXT", NEXT},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS}, {"sizeof_headers", SIZEOF_HEADERS}, {"MAP", MAP},
    {"SIZEOF", SIZEOF}, {"TARGET", TARGET_K}, {"SEARCH_DIR", SEARCH_DIR}, {"OUTPUT", OUTPUT},
    {"INPUT", INPUT}, {"GROUP", GROUP}, {"DEFINED", DEFINED},
    {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS}, {"CONSTRUCTORS", CONSTRUCTORS},
    {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION}, {"SECTIONS", SECTIONS},
    {"FILL", FILL}, {"STARTUP", STARTUP}, {"OUTPUT_FORMAT", OUTPUT_FORMAT},
    {"OUTPUT_ARCH", OUTPUT_ARCH}, {"HLL", HLL}, {"SYSLIB", SYSLIB}, {"FLOAT", FLOAT},
    {"NOFLOAT", NOFLOAT}, {"QUAD", QUAD}, {"SQUAD", SQUAD}, {"LONG", LONG}, {"SHORT", SHORT},
    {"BYTE", BYTE}, {"NOCROSSREFS", NOCROSSREFS}, {"OVERLAY", OVERLAY}, {"NOLOAD", NOLOAD},
    {"DSECT", DSECT}, {"COPY", COPY}, {"INFO", INFO}, {"INCLUDE", INCLUDE}, {"PHDRS", PHDRS},
    {"AT", AT}, {"PROVIDE", PROVIDE}, {"ABSOLUTE", ABSOLUTE}, {"absolute", ABSOLUTE},
};
// clang-format on

constexpr keyword expression_keywords[] = {
    {"BLOCK", BLOCK},
    {"BIND", BIND},
    {"ALIGN", ALIGN_K},
    {"ADDR", ADDR},
    {"LOADADDR", LOADADDR},
    {"MAX", MAX_K},
    {"MIN", MIN_K},
    {"NEXT", NEXT},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"sizeof_headers", SIZEOF_HEADERS},
    {"SIZEOF", SIZEOF},
    {"GROUP", GROUP},
    {"DEFINED", DEFINED},
    {"NOCROSSREFS", NOCROSSREFS},
    {"NOLOAD", NOLOAD},
    {"DSECT", DSECT},
    {"COPY", COPY},
    {"INFO", INFO},
    {"OVERLAY", OVERLAY},
    {"AT", AT},
    {"PROVIDE", PROVIDE},
    {"ABSOLUTE", ABSOLUTE},
    {"absolute", ABSOLUTE},
};

// Looked up after script_keywords in the both state, which has no full table of its own.
constexpr keyword both_extra_keywords[] = {{"MAX", MAX_K}, {"MIN", MIN_K}};

// Each also in lower case.
constexpr keyword mri_keywords[] = {
    {"ABSOLUTE", ABSOLUTE}, {"ALIAS", ALIAS},       {"ALIGN", ALIGN_K}, {"ALIGNMOD", ALIGNMOD},
    {"BASE", BASE},         {"CASE", CASE},         {"CHIP", CHIP},     {"END", ENDWORD},
    {"EXTERN", EXTERN},     {"FORMAT", FORMAT},     {"LIST", LIST},     {"LOAD", LOAD},
    {"NAME", NAMEWORD},     {"ORDER", ORDER},       {"PUBLIC", PUBLIC}, {"SECT", SECT},
    {"START", START},       {"TRUNCATE", TRUNCATE},
};

constexpr keyword version_node_keywords[] = {{"global", GLOBAL}, {"local", LOCAL}};

struct operator_text {
  const char* text;
  int token;
};

// match_operator takes the first entry that fits, so a longer operator must stand before its own
// prefix: with "<<" ahead of "<<=", the text "<<=" would be read as a shift followed by "=".
constexpr operator_text operators[] = {
    {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"+=", PLUSEQ}, {"-=", MINUSEQ},
    {"*=", MULTEQ},    {"/=", DIVEQ},     {"&=", ANDEQ},  {"|=", OREQ},
    {"||", OROR},      {"&&", ANDAND},    {"==", EQ},     {"!=", NE},
    {">=", GE},        {"<=", LE},        {"<<", LSHIFT}, {">>", RSHIFT},
};
// The token for one of these is its own character code, so they need no table of values.
constexpr std::string_view single_operators = "+-*/%<>=&|~!?:;,(){}[]";

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return isxdigit(c) != 0; }
// NUL is refused at once because at() also gives NUL past the end of the text.
bool in_set(unsigned char c, std::string_view set) {
  return c != '\0' && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The characters a name may start with and continue with, per state.
bool name_first(vinklex_state s, unsigned char c) {
  // In the script state digits and much punctuation may start a word, so a file name such as
  // ./lib-1.o is one token. The expression-like states leave out digits, "+", "-" and "*", which
  // there begin numbers or stand as operators. In the version start state no name can begin.
  switch (s) {
    case vinklex_state_script: return is_letter(c) || is_digit(c) || in_set(c, "$*+,-./:=?[\\]_~");
    case vinklex_state_expression:
    case vinklex_state_both:
    case vinklex_state_mri:
    case vinklex_state_defsym: return is_letter(c) || in_set(c, "$./\\_~");
    case vinklex_state_version_script: return is_letter(c) || in_set(c, "$._");
    case vinklex_state_version_node: return is_letter(c) || in_set(c, "$*.?_");
    default: return false;
  }
}

bool name_rest(vinklex_state s, unsigned char c) {
  // Expression names may go on with "-", "+", "/" and "=", so "a-b" is one name while "a - b" is
  // three tokens. MRI names stop at "," and "=". The defsym state also stops at "+" and "-", so
  // "a=b+1" splits into a, =, b, + and 1 without blanks.
  switch (s) {
    case vinklex_state_script: return name_first(s, c);
    case vinklex_state_expression:
    case vinklex_state_both: return is_letter(c) || is_digit(c) || in_set(c, "$+,-./:=[\\]_~");
    case vinklex_state_mri: return is_letter(c) || is_digit(c) || in_set(c, "$+-./:[\\]_~");
    case vinklex_state_defsym: return is_letter(c) || is_digit(c) || in_set(c, "$./\\_~");
    case vinklex_state_version_script: return is_letter(c) || is_digit(c) || in_set(c, "._");
    case vinklex_state_version_node: return is_letter(c) || is_digit(c) || in_set(c, "*?_");
    default: return false;
  }
}

const char* text_at(size_t i) { return current.text.data() + i; }
// Gives NUL past the end, so callers can look one or two bytes ahead without a bounds check. A
// real NUL in the text looks the same, so loops that must tell them apart also ask at_end.
unsigned char at(size_t i) {
  return i < current.text.size() ? static_cast<unsigned char>(current.text[i]) : '\0';
}
bool at_end(size_t i) { return i >= current.text.size(); }

// Digits of a number in a base, as strtoul reads them: the valid prefix, the
// value held at 32 bits (saturating).
orx_vma digits_value(std::string_view digits, int base) {
  // Wider than the 32-bit limit on purpose: with v at most 0xffffffff and a base of at most 16,
  // the next step cannot overflow 64 bits before it is clamped.
  uint64_t v = 0;
  for (char ch : digits) {
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'z')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z')
      d = ch - 'A' + 10;
    else
      break;
    // A digit too large for the base ends the value, though match_number still counts it in the
    // token: "0178" is four characters long and has the value of 017, which is 15.
    if (d >= base) break;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Once clamped the value stays clamped, since a further digit only makes it larger:
    // "ffffffff1" in base 16 gives 0xffffffff.
    if (v > 0xffffffffu) v = 0xffffffffu;
  }
  return static_cast<orx_vma>(v);
}

// Length of a number at position i in the current state (0 for none), and its value.
size_t match_number(size_t i, orx_vma* value) {
  // The version states have no numbers; a digit there can at most continue a name.
  if (state == vinklex_state_version_start || state == vinklex_state_version_script ||
      state == vinklex_state_version_node)
    return 0;
  size_t best = 0;
  orx_vma best_value = 0;
  // "$" hex, "0x" hex or decimal/octal digits, with an optional K or M.
  {
    size_t j = i;
    int base = 0;
    size_t digits_start = i;
    // A "$" needs a hex digit right after it to be a number: "$1F" is 31, while "$g" is left to
    // the name rules. In the defsym state "$" never starts a number.
    if (at(j) == '$' && state != vinklex_state_defsym && is_hex(at(j + 1))) {
      base = 16;
      digits_start = ++j;
      while (is_hex(at(j))) ++j;
    } else if (at(j) == '0' && at(j + 1) == 'x' && is_hex(at(j + 2))) {
      base = 16;
      j += 2;
      digits_start = j;
      while (is_hex(at(j))) ++j;
    } else if (is_digit(at(j))) {
      while (is_digit(at(j))) ++j;
      // A leading zero means octal, so "010" is 8 and "10" is ten.
      base = at(i) == '0' ? 8 : 10;
    }
    if (base != 0) {
      orx_vma v = digits_value(std::string_view(text_at(digits_start), j - digits_start), base);
      unsigned char suffix = at(j);
      // The suffix letter belongs to the token and scales the value after the digits have been
      // clamped: "4K" is 4096 and "2M" is 2097152.
      if (suffix == 'K' || suffix == 'k') {
        v *= 1024;
        ++j;
      } else if (suffix == 'M' || suffix == 'm') {
        v *= 1024 * 1024;
        ++j;
      }
      best = j - i;
      best_value = v;
    }
  }
  // Hexadecimal digits with a radix letter after them.
  if (state == vinklex_state_expression || state == vinklex_state_mri) {
    size_t j = i;
    while (is_hex(at(j))) ++j;
    // The longest run whose next character is a radix letter: the radix may
    // itself be a hex digit (b, d), so back off until one follows.
    for (size_t end = j; end > i; --end) {
      unsigned char r = at(end);
      int base = 0;
      if (in_set(r, "HhXx"))
        base = 16;
      else if (in_set(r, "Oo"))
        base = 8;
      else if (in_set(r, "Bb"))
        base = 2;
      else if (in_set(r, "Dd"))
        base = 10;
      if (base != 0) {
        // Must be strictly longer to replace the first reading. For "0x10" this pass sees "0"
        // followed by "x", a length of 2, so the first reading's length of 4 and value of 16
        // stand.
        if (end + 1 - i > best) {
          best = end + 1 - i;
          best_value = digits_value(std::string_view(text_at(i), end - i), base);
        }
        break;
      }
    }
  }
  *value = best_value;
  return best;
}

// Takes the longest run the current state allows and gives its length, or 0 when no name starts
// here. One character is enough: a lone "." in an expression is a name of length 1.
size_t match_name(size_t i) {
  if (!name_first(state, at(i)) || at_end(i)) return 0;
  size_t j = i + 1;
  while (!at_end(j) && name_rest(state, at(j))) ++j;
  return j - i;
}

// Compares whole words, so "MAPS" is not the keyword MAP. The answer 0 means that the word is no
// keyword in the current state; the same word may be one in another state.
int lookup_keyword(std::string_view word) {
  auto find = [&](const keyword* b, const keyword* e) -> int {
    for (const keyword* k = b; k != e; ++k)
      if (word == k->text) return k->token;
    return 0;
  };
  switch (state) {
    case vinklex_state_script: return find(std::begin(script_keywords), std::end(script_keywords));
    case vinklex_state_expression:
      return find(std::begin(expression_keywords), std::end(expression_keywords));
    case vinklex_state_both:
      if (int t = find(std::begin(script_keywords), std::end(script_keywords))) return t;
      return find(std::begin(both_extra_keywords), std::end(both_extra_keywords));
    case vinklex_state_mri:
      for (const keyword& k : mri_keywords) {
        if (word == k.text) return k.token;
        // The table holds upper case, and the word must match it in full or in its lower-case
        // form: "SECT" and "sect" are keywords, "Sect" stays a name.
        std::string lower(k.text);
        for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        if (word == lower) return k.token;
      }
      return 0;
    case vinklex_state_version_node:
      return find(std::begin(version_node_keywords), std::end(version_node_keywords));
    default: return 0;
  }
}

// Gives the length of the operator at i and stores its token, or gives 0 and leaves the token
// alone. The set of operators shrinks with the state: defsym knows three, the version start state
// just the opening brace.
size_t match_operator(size_t i, int* token) {
  switch (state) {
    case vinklex_state_script:
    case vinklex_state_expression:
    case vinklex_state_both:
    case vinklex_state_mri:
      for (const operator_text& o : operators) {
        size_t n = strlen(o.text);
        // In MRI text "*" and ";" begin comments, which scan skips before it asks here, so neither
        // they nor "*=" may count as operators.
        if (state == vinklex_state_mri && o.token == MULTEQ) continue;
        // compare cuts the piece off at the end of the text, so an operator that would run past
        // the end is simply unequal. The index itself must lie within the text, which scan has
        // checked.
        if (current.text.compare(i, n, o.text) == 0) {
          *token = o.token;
          return n;
        }
      }
      if (in_set(at(i), single_operators) && !at_end(i)) {
        if (state == vinklex_state_mri && (at(i) == '*' || at(i) == ';')) return 0;
        *token = at(i);
        return 1;
      }
      return 0;
    case vinklex_state_defsym:
      if (in_set(at(i), "+-=") && !at_end(i)) {
        *token = at(i);
        return 1;
      }
      return 0;
    case vinklex_state_version_script:
    case vinklex_state_version_node:
      if (in_set(at(i), "{}:;,") && !at_end(i)) {
        *token = at(i);
        return 1;
      }
      return 0;
    case vinklex_state_version_start:
      if (at(i) == '{' && !at_end(i)) {
        *token = '{';
        return 1;
      }
      return 0;
  }
  return 0;
}

void invalid_character(unsigned char c) {
  // Here the text was taken for a script only by assumption, so a character that fits no token is
  // first reported as an unrecognized file format.
  if (vinkfile_assumed_script) {
    orx_set_error(orx_error_file_not_recognized);
    einfo("%F%s: file not recognized: %E\n",
          vinkfile_input_filename != nullptr ? vinkfile_input_filename : "");
  }
  // The longest form is a backslash and three octal digits, such as \001, which fits with its
  // closing NUL.
  char shown[8];
  if (isprint(c))
    snprintf(shown, sizeof shown, "%c", c);
  else
    snprintf(shown, sizeof shown, "\\%03o", c);
  bool in_expression = state == vinklex_state_expression || state == vinklex_state_both ||
                       state == vinklex_state_defsym;
  einfo("%P:%S: ignoring invalid character `%s'%s\n", shown,
        in_expression ? " in expression" : " in script");
}

// Ends the current text: 0 when it was the outermost, else END.
int end_of_text() {
  // The outermost pushed text ends the input; the texts it was pushed over
  // are never returned to.
  if (include_stack.size() <= 1) {
    include_stack.clear();
    // With the stack empty and the position at the end, a further call comes straight back here
    // and gives 0 again.
    current.pos = current.text.size();
    return 0;
  }
  // Taken out before the pop, which destroys the entry. The saved buffer carries its own position,
  // so reading goes on just after the point where the inner text was pushed.
  saved_text back = std::move(include_stack.back());
  include_stack.pop_back();
  current = std::move(back.buffer);
  vinkfile_input_filename = back.name;
  lineno = back.lineno_back;
  // The state is set rather than restored: whatever the inner text was being read as, the outer
  // one continues in the script state, and state_stack is untouched.
  state = vinklex_state_script;
  return END;
}

bool c_comment_state() {
  return state == vinklex_state_script || state == vinklex_state_expression ||
         state == vinklex_state_both;
}

// Makes text the one being read and saves the old one with its position. The state in force is not
// saved.
void push_text(std::string text, unsigned int lineno_back, const char* name_back) {
  saved_text s;
  s.buffer = std::move(current);
  s.name = name_back;
  s.lineno_back = lineno_back;
  include_stack.push_back(std::move(s));
  // A moved-from string has no promised contents, so the buffer is made anew, which also puts the
  // position back to 0.
  current = text_buffer{};
  current.text = std::move(text);
  state = vinklex_state_script;
}

// The order of the tests matters: comments, quoted names and -l names are taken before the
// matchers run, because "/", "-" and others would otherwise match there as operators.
int scan() {
  for (;;) {
    size_t i = current.pos;
    if (at_end(i)) {
      return end_of_text();
    }
    unsigned char c = at(i);
    if (c == ' ' || c == '\t' || c == '\r') {
      ++current.pos;
      continue;
    }
    if (c == '\n') {
      ++current.pos;
      // In a defsym text a newline is copied to standard output; it is neither counted nor
      // returned.
      if (state == vinklex_state_defsym) {
        putc('\n', stdout);
        continue;
      }
      ++lineno;
      // MRI statements end with their line, so the parser needs to see the newline; in the other
      // states it is just a blank.
      if (state == vinklex_state_mri) return NEWLINE;
      continue;
    }
    if (c_comment_state() && c == '/' && at(i + 1) == '*' && i + 1 < current.text.size()) {
      size_t j = i + 2;
      for (;;) {
        // The message has to end the run: nothing here leaves the loop, and the next line reads
        // both characters.
        if (j + 1 >= current.text.size()) einfo("%F%P: EOF in comment\n");
        if (current.text[j] == '*' && current.text[j + 1] == '/') break;
        if (current.text[j] == '\n') ++lineno;
        ++j;
      }
      current.pos = j + 2;
      continue;
    }
    if (state == vinklex_state_mri && (c == '#' || c == '*' || c == ';')) {
      size_t j = i;
      while (!at_end(j) && current.text[j] != '\n') ++j;
      // A "#" comment takes its newline along, so it yields no NEWLINE. One begun by "*" or ";"
      // stops before the newline, which then still ends the statement in front of it.
      if (c == '#' && !at_end(j)) {
        ++j;
        ++lineno;
      }
      current.pos = j;
      continue;
    }
    if ((state == vinklex_state_version_start || state == vinklex_state_version_script ||
         state == vinklex_state_version_node) &&
        c == '#') {
      size_t j = i;
      while (!at_end(j) && current.text[j] != '\n') ++j;
      // The newline is left for the main loop, which counts it.
      current.pos = j;
      continue;
    }
    if (state == vinklex_state_mri &&
        (current.text.compare(i, 4, "LIST") == 0 || current.text.compare(i, 4, "list") == 0)) {
      // The rest of a LIST line is dropped, so its operands never reach the parser; the newline
      // stays and gives the NEWLINE token.
      size_t j = i;
      while (!at_end(j) && current.text[j] != '\n') ++j;
      current.pos = j;
      yylval.token = LIST;
      return LIST;
    }
    if (c == '"' && (state == vinklex_state_script || state == vinklex_state_expression ||
                     state == vinklex_state_both)) {
      // A quoted name has no escapes, may span lines, may be empty and is never looked up as a
      // keyword. Without a closing quote the test falls through, no matcher accepts the quote, and
      // it is reported as an invalid character.
      size_t close = current.text.find('"', i + 1);
      if (close != std::string::npos) {
        for (size_t j = i + 1; j < close; ++j)
          if (current.text[j] == '\n') ++lineno;
        yylval.name = keep_name(text_at(i + 1), close - i - 1);
        current.pos = close + 1;
        return NAME;
      }
    }
    // Library names in expressions and whole scripts.
    if ((state == vinklex_state_expression || state == vinklex_state_both) && c == '-' &&
        at(i + 1) == 'l' && i + 2 < current.text.size() && name_rest(state, at(i + 2))) {
      // The value leaves out the prefix: "-lc" gives LNAME with "c". In the plain script state the
      // same text is an ordinary NAME with its prefix.
      size_t j = i + 2;
      while (!at_end(j) && name_rest(state, at(j))) ++j;
      yylval.name = keep_name(text_at(i + 2), j - i - 2);
      current.pos = j;
      return LNAME;
    }
    int op_token = 0;
    // All three matchers look at the same position and move nothing; the position changes once the
    // longest is known.
    size_t op_len = match_operator(i, &op_token);
    orx_vma number = 0;
    size_t num_len = match_number(i, &number);
    size_t name_len = state == vinklex_state_version_start ? 0 : match_name(i);
    int kw = name_len != 0 ? lookup_keyword(std::string_view(text_at(i), name_len)) : 0;
    size_t best = std::max({op_len, num_len, name_len});
    if (best == 0) {
      // Moved on before the report, so the bad byte is passed over and the loop cannot stop at it
      // again.
      current.pos = i + 1;
      invalid_character(c);
      continue;
    }
    current.pos = i + best;
    // These tests settle ties by their order. In the script state "+=" standing alone is two
    // characters long both as operator and as name, and the operator wins; "+=x" is a name of
    // three and beats it.
    if (kw != 0 && name_len == best) {
      yylval.token = kw;
      return kw;
    }
    if (op_len == best) {
      yylval.token = op_token;
      // Braces move the version states: the start state waits for "{", the script state reads
      // tags, and the next "{" opens a node until its "}". These moves bypass state_stack, so one
      // vinklex_popstate still undoes the parser's switch, however many braces were read.
      if (op_token == '{' && state == vinklex_state_version_start)
        state = vinklex_state_version_script;
      else if (op_token == '{' && state == vinklex_state_version_script)
        state = vinklex_state_version_node;
      else if (op_token == '}' && state == vinklex_state_version_node)
        state = vinklex_state_version_script;
      return op_token;
    }
    if (num_len == best) {
      yylval.integer = number;
      return INT;
    }
    // Stored only now that the name has won, so losing matches leave nothing in the store.
    yylval.name = keep_name(text_at(i), best);
    if (state == vinklex_state_version_script) return VERS_TAG;
    if (state == vinklex_state_version_node) return VERS_IDENTIFIER;
    return NAME;
  }
}

// Each call is meant to be paired with a vinklex_popstate, which brings back the state saved here.
void push_state(vinklex_state s) {
  state_stack.push_back(state);
  state = s;
}

}  // namespace

// The first token tells the parser which kind of text follows. parser_input must be set before
// parsing begins and is cleared before the token is returned, so it is handed out once; after that
// the tokens come from scan.
int yylex() {
  if (parser_input != PARSER_NONE) {
    int which = parser_input;
    parser_input = PARSER_NONE;
    switch (which) {
      case PARSER_SCRIPT: return INPUT_SCRIPT;
      case PARSER_MRI_SCRIPT: return INPUT_MRI_SCRIPT;
      case PARSER_VERSION_SCRIPT: return INPUT_VERSION_SCRIPT;
      case PARSER_DEFSYM: return INPUT_DEFSYM;
      default: info_assert("../../vink/vinklex", 0);
    }
  }
  return scan();
}

// Takes over the file: it is read whole and closed here, so nested includes hold no files open and
// the caller must not use it again.
void lex_push_file(FILE* file, const char* name) {
  if (include_stack.size() >= max_include_depth) einfo("%F:includes nested too deeply\n");
  std::string text;
  char piece[8192];
  for (;;) {
    size_t n = fread(piece, 1, sizeof piece, file);
    text.append(piece, n);
    // A short read means the end or an error, and ferror tells which. A file of exactly 8192 bytes
    // fills the first piece, and a second read of 0 bytes ends the loop.
    if (n < sizeof piece) {
      if (ferror(file)) einfo("%F%P: read in flex scanner failed\n");
      break;
    }
  }
  fclose(file);
  (void)name;  // the caller makes it the current name once the text is pushed
  // Saves the outer file's name, so the caller must not change vinkfile_input_filename before this
  // call.
  push_text(std::move(text), 1, vinkfile_input_filename);
}

// The string is copied, so the caller may free or reuse it afterwards. It must not be null.
void lex_redirect(const char* string) {
  if (include_stack.size() >= max_include_depth) einfo("%F: macros nested too deeply\n");
  push_text(string, 0, "redirect");
}

void vinklex_script() { push_state(vinklex_state_script); }
void vinklex_expression() { push_state(vinklex_state_expression); }
void vinklex_both() { push_state(vinklex_state_both); }
void vinklex_defsym() { push_state(vinklex_state_defsym); }
void vinklex_mri_script() { push_state(vinklex_state_mri); }
// Begins in the start state, where the opening brace of the block is still to come;
// vinklex_version_file begins past that point, directly at the tags.
void vinklex_version_script() { push_state(vinklex_state_version_start); }
void vinklex_version_file() { push_state(vinklex_state_version_script); }

// With nothing saved this does nothing and the current state stays.
void vinklex_popstate() {
  if (state_stack.empty()) return;
  state = state_stack.back();
  state_stack.pop_back();
}

vinklex_state vinklex_current_state() { return state; }

// Leaves the stored names, yylval and lineno alone, so names handed out earlier remain readable.
void vinklex_reset() {
  include_stack.clear();
  state_stack.clear();
  current = text_buffer{};
  state = vinklex_state_script;
}

}  // namespace vink
