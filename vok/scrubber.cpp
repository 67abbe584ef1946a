// The scrubber's state machine.  Its states (`scrub_state`), with their
// values:
//    0  line_start           beginning of a line
//    1  after_leading_space  after white space at the start of a line, or
//                            after a label's colon
//    2  in_first_word        inside the first word after leading white space
//    3  in_operands          in the operands
//    4  in_line_number       after ".appline ": copying the line number
//    5  in_string            inside a string; back to old_state at the
//                            closing quote
//    6  after_backslash      after a backslash inside a string
//    7  before_file_name     after ".appfile ": copying the opening quote of
//                            the file name
//    8  after_file_name      after the file name of a line marker: discarding
//                            to the end of line
//    9  after_symbol         in the operands after a symbol character
//   10  space_after_symbol   in the operands after white space that followed
//                            a symbol character
//   11  in_unindented_word   inside the first word of a line that began
//                            without white space
//   -1  emitting_pending     emitting pending text, then back to old_state
//   -2  in_star_comment      inside a comment opened by a line-comment
//                            character and "*"
//
// Each family of states (pending text, comments, line markers, strings, the
// words of a statement) has its own step function over a cursor: the input,
// the output block and the current state.  A step handles one token or one
// byte and says whether to go on, or that the block is full, or that the
// input has ended.
//
// Whenever the output block fills the call returns at once.  Every transition
// therefore sets the next state before it emits, and a byte that still has
// to be handled is pushed back first; the pushed-back bytes and the unread
// rest of the input block become the saved input that the next call reads
// before it asks for more.
#include "vok/scrubber.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "vok/messages.h"

const char* comment_chars = "#";
const char* line_comment_chars = "#";
const char* line_separator_chars = ";";

namespace {

enum char_class : unsigned char {
  lex_other,
  lex_white_space,
  lex_newline,
  lex_line_separator,
  lex_colon,
  lex_string_quote,
  lex_one_char_quote,
  lex_symbol_component,
  lex_comment_start,
  lex_line_comment_start,
  lex_two_char_comment_first,
};

enum scrub_state : int {
  in_star_comment = -2,
  emitting_pending = -1,
  line_start = 0,
  after_leading_space = 1,
  in_first_word = 2,
  in_operands = 3,
  in_line_number = 4,
  in_string = 5,
  after_backslash = 6,
  before_file_name = 7,
  after_file_name = 8,
  after_symbol = 9,
  space_after_symbol = 10,
  in_unindented_word = 11,
};

constexpr int end_of_input = -1;
constexpr const char symbol_chars[] =
    "$._ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// What one call leaves for the next; app_push saves it around an included
// file.
struct scrubber_state {
  scrub_state state = line_start;
  scrub_state old_state = line_start;
  const char* out_string = nullptr;  // rest of the pending text (emitting_pending)
  char out_buf[20] = {};             // decimal text of a character constant
  int add_newlines = 0;              // newlines swallowed by a comment or a continued string
  std::string saved_input;           // unprocessed input of the last full block
  int mri = 0;
};

// All of the scrubber's state: the character classes do_scrub_begin builds
// and the machine between calls.  do_scrub_begin starts it afresh.
struct scrubber_record {
  char_class lex[256] = {};
  bool is_comment[256] = {};  // one of the back end's comment characters
  bool in_word[256] = {};     // of class other or a symbol character: copied in runs
  scrubber_state s;
};

scrubber_record scrubber;
const char_class* const lex = scrubber.lex;
const bool* const is_comment = scrubber.is_comment;
const bool* const in_word = scrubber.in_word;
scrubber_state& s = scrubber.s;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Input of one call: pushed-back bytes, then the saved input, then blocks
// from the callback.  Once the callback reports the end it is not asked again.
class scrub_input {
 public:
  explicit scrub_input(scrub_get_function get) : get_(get) {
    held_ = std::move(s.saved_input);
    s.saved_input.clear();
    from_ = reinterpret_cast<const unsigned char*>(held_.data());
    end_ = from_ + held_.size();
  }

  int next() {
    if (pushed_) return back_[--pushed_];
    if (from_ < end_) return *from_++;
    return refill();
  }

  void unget(int c) {
    yop_check(pushed_ < int(sizeof back_));
    back_[pushed_++] = static_cast<unsigned char>(c);
  }

  // Copies at most room bytes of the current block to out while keep says
  // so; returns how many.  Used for the runs inside strings and names, which
  // are most of the input; pushed-back bytes go the slow way.
  template <typename Keep>
  std::size_t copy_run(char* out, std::size_t room, Keep keep) {
    if (pushed_) return 0;
    const unsigned char* p = from_;
    std::size_t n = std::min(room, std::size_t(end_ - from_));
    const unsigned char* stop = p + n;
    while (p < stop && keep(*p)) *out++ = char(*p++);
    n = std::size_t(p - from_);
    from_ = p;
    return n;
  }

  // Keeps what this call has not processed for the next one.
  void save_rest() {
    std::string rest;
    for (int i = pushed_; i > 0; --i) rest += char(back_[i - 1]);
    if (from_ < end_) rest.append(reinterpret_cast<const char*>(from_), std::size_t(end_ - from_));
    s.saved_input = std::move(rest);
  }

 private:
  int refill() {
    held_.clear();
    if (ended_) return end_of_input;
    const char* block = nullptr;
    std::size_t n = get_(&block);
    if (n == 0) {
      ended_ = true;
      from_ = end_ = nullptr;
      return end_of_input;
    }
    from_ = reinterpret_cast<const unsigned char*>(block);
    end_ = from_ + n;
    return *from_++;
  }

  scrub_get_function get_;
  std::string held_;
  const unsigned char *from_, *end_;
  unsigned char back_[4];
  int pushed_ = 0;
  bool ended_ = false;
};

int escape_value(int c) {
  switch (c) {
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return c;  // includes the two quotes
  }
}

// What a step asks of the loop: go on, return a full block, return at the
// end of the input, or (from the handlers of the word states) copy the byte
// as an ordinary character.
enum class step { go_on, full, done, ordinary };

// One call's view of the machine.  The state lives here while the call
// runs, not in the saved record: the output bytes are chars, and a store
// through them would otherwise make every test of the state read memory
// again.
struct scrub_cursor {
  scrub_input in;
  char* to;
  char* const to_end;
  scrub_state state;

  // True when the block is full; the step then returns step::full.
  bool emit(int c) {
    *to++ = char(c);
    return to == to_end;
  }
  step put(int c) { return emit(c) ? step::full : step::go_on; }
  std::size_t room() const { return std::size_t(to_end - to); }

  step start_pending(const char* text, scrub_state then) {
    s.old_state = then;
    state = emitting_pending;
    s.out_string = text + 1;
    return put(text[0]);
  }

  // The end of a line; a newline swallowed earlier on the line is given back
  // here, so the next line keeps its number.
  step end_line() {
    if (s.add_newlines) {
      --s.add_newlines;
      in.unget('\n');
    }
    state = line_start;
    return put('\n');
  }

  void discard_line(const char* warning) {
    for (int c = in.next(); c != '\n'; c = in.next()) {
      if (c == end_of_input) {
        yop_warn("%s", warning);
        break;
      }
    }
  }
};

// emitting_pending: one byte of the pending text.
step pending_step(scrub_cursor& cur) {
  int c = *s.out_string++;
  if (*s.out_string == 0) {
    cur.state = s.old_state;
    s.old_state = in_operands;
  }
  return cur.put(c);
}

// Comments.

// in_star_comment: to the closing "*/", keeping the newlines.
step star_comment_step(scrub_cursor& cur) {
  for (;;) {
    int ch = cur.in.next();
    if (ch == end_of_input) {
      yop_warn("end of file in comment");
      return step::done;
    }
    if (ch == '\n') {
      if (cur.emit('\n')) return step::full;
    } else if (ch == '*') {
      int c2 = cur.in.next();
      if (c2 == '/') break;
      if (c2 != end_of_input) cur.in.unget(c2);
    }
  }
  cur.state = s.old_state;
  cur.in.unget(' ');
  return step::go_on;
}

// A "/" in a word state: a "/* */" comment becomes one space, its newlines
// owed to the end of the line; any other "/" is an ordinary byte.
step slash(scrub_cursor& cur) {
  int c2 = cur.in.next();
  if (c2 == '*') {
    for (;;) {
      int c = cur.in.next();
      if (c == end_of_input) {
        yop_warn("end of file in multiline comment");
        break;
      }
      if (c == '\n') {
        ++s.add_newlines;
      } else if (c == '*') {
        c = cur.in.next();
        if (c == '/') break;
        if (c != end_of_input) cur.in.unget(c);
      }
    }
    cur.in.unget(' ');
    return step::go_on;
  }
  if (c2 != end_of_input) cur.in.unget(c2);
  if (cur.state == after_symbol || cur.state == space_after_symbol) cur.state = in_operands;
  return cur.put('/');
}

// A line-comment character: at the start of a line it opens a comment or a
// preprocessor line marker ("# 12 \"file\""); elsewhere it is a comment only
// if it is also a comment character.
step line_comment(scrub_cursor& cur, int ch) {
  if (cur.state == line_start || cur.state == after_leading_space) {
    int start = ch;
    do ch = cur.in.next();
    while (ch != end_of_input && lex[ch] == lex_white_space);
    if (ch == end_of_input) {
      yop_warn("end of file in comment; newline inserted");
      return cur.emit('\n') ? step::full : step::done;
    }
    if (is_digit(ch) && cur.state == line_start && start == '#') {
      cur.in.unget(ch);
      return cur.start_pending("\t.appline ", in_line_number);
    }
    if (ch != '\n') cur.discard_line("EOF in Comment: Newline inserted");
    return cur.end_line();
  }
  if (is_comment[ch]) {
    cur.discard_line("end of file in comment; newline inserted");
    return cur.end_line();
  }
  return step::ordinary;
}

// Line markers: in_line_number, before_file_name, after_file_name.
step line_marker_step(scrub_cursor& cur) {
  int ch;
  switch (cur.state) {
    case in_line_number:
      ch = cur.in.next();
      if (ch == end_of_input) return step::done;
      if (is_digit(ch)) return cur.put(ch);
      while (lex[ch] == lex_white_space) {
        ch = cur.in.next();
        if (ch == end_of_input) return step::done;
      }
      if (ch == '"') {
        cur.in.unget(ch);
        return cur.start_pending("\n\t.appfile ", before_file_name);
      }
      while (ch != '\n') {
        ch = cur.in.next();
        if (ch == end_of_input) {
          cur.state = line_start;
          return step::done;
        }
      }
      cur.state = line_start;
      return cur.put('\n');

    case before_file_name:
      cur.state = in_string;
      s.old_state = after_file_name;
      ch = cur.in.next();
      if (ch == end_of_input) return step::done;
      return cur.put(ch);

    default:  // after_file_name
      do {
        ch = cur.in.next();
        if (ch == end_of_input) return step::done;
      } while (ch != '\n');
      return cur.end_line();
  }
}

// Strings: in_string and after_backslash.
step string_step(scrub_cursor& cur) {
  int ch;
  if (cur.state == after_backslash) {
    cur.state = in_string;
    ch = cur.in.next();
    if (ch == end_of_input) {
      yop_warn("End of file in string: '\"' inserted");
      return cur.put('"');
    }
    // A backslash before a newline continues the string: the pair becomes
    // the escape for a newline character, as in unscrubbed text, and the
    // swallowed newline is given back at the end of the line.
    if (ch == '\n') {
      ch = 'n';
      ++s.add_newlines;
    }
    return cur.put(ch);
  }

  cur.to += cur.in.copy_run(cur.to, cur.room(), [](unsigned char c) {
    return c != '\\' && c != '\n' && lex[c] != lex_string_quote && lex[c] != lex_one_char_quote;
  });
  if (cur.to == cur.to_end) return step::full;
  ch = cur.in.next();
  if (ch == end_of_input) {
    yop_warn("end of file in string: inserted '\"'");
    cur.state = s.old_state;
    cur.in.unget('\n');
    return cur.put('"');
  }
  if (lex[ch] == lex_string_quote) {
    cur.state = s.old_state;
  } else if (ch == '\\') {
    cur.state = after_backslash;
  }
  return cur.put(ch);
}

// The word states: line_start, after_leading_space, in_first_word,
// in_operands, after_symbol, space_after_symbol, in_unindented_word.

// In the operands after a name and white space, a name or a quote keeps one
// space before it.
step space_before(scrub_cursor& cur, int ch) {
  cur.in.unget(ch);
  cur.state = in_operands;
  return cur.put(' ');
}

// A run of white space: kept as one space at the start of a line and after
// the first word, dropped elsewhere.
step white_space(scrub_cursor& cur) {
  // White space before the end of input goes on to the end-of-input rule,
  // so that the newline it inserts does not depend on whether this call had
  // output before.
  int ch;
  do ch = cur.in.next();
  while (ch != end_of_input && lex[ch] == lex_white_space);
  if (ch == end_of_input) return step::go_on;
  if (cur.state == line_start) {
    cur.state = after_leading_space;
    cur.in.unget(ch);
    return cur.put(' ');
  }
  if (is_comment[ch] || ch == '/' || lex[ch] == lex_line_separator) {
    cur.in.unget(ch);
    return step::go_on;
  }
  bool first_word = cur.state == in_first_word || cur.state == in_unindented_word;
  if (first_word && ch == ':') {
    cur.state = after_leading_space;
    return cur.put(':');
  }
  cur.in.unget(ch);
  if (first_word) {
    cur.state = in_operands;
    return cur.put(' ');
  }
  if (cur.state == after_symbol || cur.state == space_after_symbol) cur.state = space_after_symbol;
  return step::go_on;  // after_leading_space and in_operands: the white space is dropped
}

// A character constant becomes its decimal value.
step char_constant(scrub_cursor& cur) {
  int value;
  int ch = cur.in.next();
  if (ch == end_of_input) {
    yop_warn("end of file after a one-character quote; \\0 inserted");
    value = 0;
  } else if (ch == '\\') {
    ch = cur.in.next();
    if (ch == end_of_input) {
      yop_warn("end of file in escape character");
      value = '\\';
    } else {
      value = escape_value(ch);
    }
  } else {
    value = ch;
  }
  int close = cur.in.next();
  if (close != '\'' && close != end_of_input) cur.in.unget(close);
  std::snprintf(s.out_buf, sizeof s.out_buf, "%d", value);
  if (s.out_buf[1] == 0) return cur.put(s.out_buf[0]);
  return cur.start_pending(s.out_buf, cur.state == after_symbol ? in_operands : cur.state);
}

// A byte of class other, or a symbol character, with the rest of its name
// or opcode word.
step ordinary(scrub_cursor& cur, int ch) {
  switch (cur.state) {
    case line_start: cur.state = in_unindented_word; break;
    case after_leading_space: cur.state = in_first_word; break;
    case after_symbol:
      if (lex[ch] != lex_symbol_component) cur.state = in_operands;
      break;
    case space_after_symbol: cur.state = in_operands; break;
    default: break;
  }
  if (cur.emit(ch)) return step::full;
  // The rest of a name or of an opcode word is copied as one run: in the
  // first word every name or other byte keeps the state; in the operands a
  // name byte leads to after_symbol and an other byte to in_operands, so
  // after a run of both the last byte tells the state.
  auto name_or_other = [](unsigned char c) { return in_word[c]; };
  if (cur.state == in_first_word || cur.state == in_unindented_word) {
    cur.to += cur.in.copy_run(cur.to, cur.room(), name_or_other);
  } else if (cur.state == in_operands || cur.state == after_symbol) {
    std::size_t n = cur.in.copy_run(cur.to, cur.room(), name_or_other);
    cur.to += n;
    if (n != 0)
      cur.state = lex[static_cast<unsigned char>(cur.to[-1])] == lex_symbol_component ? after_symbol
                                                                                      : in_operands;
  }
  return cur.to == cur.to_end ? step::full : step::go_on;
}

// One byte (with what it opens) in a word state.
step word_step(scrub_cursor& cur) {
  int ch = cur.in.next();
  if (ch == end_of_input) {
    if (cur.state != line_start) {
      yop_warn("end of file not at end of a line; newline inserted");
      cur.state = line_start;
      if (cur.emit('\n')) return step::full;
    }
    return step::done;
  }

  step result = step::ordinary;
  switch (lex[ch]) {
    case lex_white_space: result = white_space(cur); break;
    case lex_two_char_comment_first: result = slash(cur); break;
    case lex_string_quote:
      if (cur.state == space_after_symbol) return space_before(cur, ch);
      s.old_state = cur.state == after_symbol ? in_operands : cur.state;
      cur.state = in_string;
      result = cur.put(ch);
      break;
    case lex_one_char_quote:
      if (cur.state == space_after_symbol) return space_before(cur, ch);
      result = char_constant(cur);
      break;
    case lex_colon:
      if (cur.state == after_symbol || cur.state == space_after_symbol)
        cur.state = in_operands;
      else if (cur.state != in_operands)
        cur.state = after_leading_space;
      result = cur.put(':');
      break;
    case lex_newline: result = cur.end_line(); break;
    case lex_line_separator:
      cur.state = line_start;
      result = cur.put(ch);
      break;
    case lex_line_comment_start: result = line_comment(cur, ch); break;
    case lex_comment_start:
      cur.discard_line("end of file in comment; newline inserted");
      result = cur.end_line();
      break;
    case lex_symbol_component:
      if (cur.state == space_after_symbol) return space_before(cur, ch);
      if (cur.state == in_operands) cur.state = after_symbol;
      break;
    case lex_other: break;
  }
  return result == step::ordinary ? ordinary(cur, ch) : result;
}

}  // namespace

struct scrub_saved_state {
  scrubber_state saved;
};

void do_scrub_begin(int mri) {
  scrubber = scrubber_record{};
  s.mri = mri;
  char_class* classes = scrubber.lex;
  classes[' '] = classes['\t'] = classes['\r'] = lex_white_space;
  classes['\n'] = lex_newline;
  classes[';'] = lex_line_separator;
  classes[':'] = lex_colon;
  if (!mri) {
    classes['"'] = lex_string_quote;
    classes['\''] = lex_one_char_quote;
  }
  for (const char* p = symbol_chars; *p; ++p)
    classes[static_cast<unsigned char>(*p)] = lex_symbol_component;
  for (const char* p = comment_chars; *p; ++p) {
    classes[static_cast<unsigned char>(*p)] = lex_comment_start;
    scrubber.is_comment[static_cast<unsigned char>(*p)] = true;
  }
  for (const char* p = line_comment_chars; *p; ++p)
    classes[static_cast<unsigned char>(*p)] = lex_line_comment_start;
  for (const char* p = line_separator_chars; *p; ++p)
    classes[static_cast<unsigned char>(*p)] = lex_line_separator;
  if (classes['/'] == lex_other) classes['/'] = lex_two_char_comment_first;
  if (mri) {
    classes['\''] = lex_string_quote;
    classes[';'] = lex_comment_start;
    classes['*'] = classes['!'] = lex_line_comment_start;
  }
  for (int c = 0; c < 256; ++c)
    scrubber.in_word[c] = classes[c] == lex_other || classes[c] == lex_symbol_component;
}

scrub_saved_state* app_push() {
  auto* saved = new scrub_saved_state{std::move(s)};
  int mri = saved->saved.mri;
  s = scrubber_state{};
  s.mri = mri;
  return saved;
}

void app_pop(scrub_saved_state* saved) {
  s = std::move(saved->saved);
  delete saved;
}

std::size_t do_scrub_chars(scrub_get_function get, char* out, std::size_t length) {
  if (length == 0) return 0;
  scrub_cursor cur{scrub_input(get), out, out + length, s.state};
  for (;;) {
    step result;
    switch (cur.state) {
      case emitting_pending: result = pending_step(cur); break;
      case in_star_comment: result = star_comment_step(cur); break;
      case in_line_number:
      case before_file_name:
      case after_file_name: result = line_marker_step(cur); break;
      case in_string:
      case after_backslash: result = string_step(cur); break;
      default: result = word_step(cur); break;
    }
    if (result == step::go_on) continue;
    s.state = cur.state;
    if (result == step::done) return std::size_t(cur.to - out);
    cur.in.save_rest();
    return length;
  }
}
