// The scrubber's state machine.  States (kept in `state`):
//    0  beginning of a line
//    1  after white space at the start of a line, or after a label's colon
//    2  inside the first word after leading white space
//    3  in the operands
//    4  after ".appline ": copying the line number
//    5  inside a string; back to old_state at the closing quote
//    6  after a backslash inside a string
//    7  after ".appfile ": copying the opening quote of the file name
//    8  after the file name of a line marker: discarding to the end of line
//    9  in the operands after a symbol character
//   10  in the operands after white space that followed a symbol character
//   11  inside the first word of a line that began without white space
//   -1  emitting pending text, then back to old_state
//   -2  inside a comment opened by a line-comment character and "*"
//
// Whenever the output block fills the call returns at once.  Every transition
// therefore sets the next state before it emits, and a byte that still has
// to be handled is pushed back first; the pushed-back bytes and the unread
// rest of the input block become the saved input that the next call reads
// before it asks for more.
#include "vok/scrubber.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "vok/messages.h"

const char *comment_chars = "#";
const char *line_comment_chars = "#";
const char *line_separator_chars = ";";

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

constexpr int end_of_input = -1;
constexpr const char symbol_chars[] = "$._ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

char_class lex[256];
bool is_comment[256];  // one of the back end's comment characters
bool in_word[256];     // of class other or a symbol character: copied in runs

struct scrubber_state {
  int state = 0;
  int old_state = 0;
  const char *out_string = nullptr;  // rest of the pending text (state -1)
  char out_buf[20] = {};             // decimal text of a character constant
  int add_newlines = 0;              // newlines swallowed by a comment or a continued string
  std::string saved_input;           // unprocessed input of the last full block
  int mri = 0;
};

scrubber_state s;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Input of one call: pushed-back bytes, then the saved input, then blocks
// from the callback.  Once the callback reports the end it is not asked again.
class scrub_input {
 public:
  explicit scrub_input(scrub_get_function get) : get_(get) {
    held_ = std::move(s.saved_input);
    s.saved_input.clear();
    from_ = reinterpret_cast<const unsigned char *>(held_.data());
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
  std::size_t copy_run(char *out, std::size_t room, Keep keep) {
    if (pushed_) return 0;
    const unsigned char *p = from_;
    std::size_t n = std::min(room, std::size_t(end_ - from_));
    const unsigned char *stop = p + n;
    while (p < stop && keep(*p)) *out++ = char(*p++);
    n = std::size_t(p - from_);
    from_ = p;
    return n;
  }

  // Keeps what this call has not processed for the next one.
  void save_rest() {
    std::string rest;
    for (int i = pushed_; i > 0; --i) rest += char(back_[i - 1]);
    if (from_ < end_) rest.append(reinterpret_cast<const char *>(from_), std::size_t(end_ - from_));
    s.saved_input = std::move(rest);
  }

 private:
  int refill() {
    held_.clear();
    if (ended_) return end_of_input;
    const char *block = nullptr;
    std::size_t n = get_(&block);
    if (n == 0) {
      ended_ = true;
      from_ = end_ = nullptr;
      return end_of_input;
    }
    from_ = reinterpret_cast<const unsigned char *>(block);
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

}  // namespace

struct scrub_saved_state {
  scrubber_state saved;
};

void do_scrub_begin(int mri) {
  s.mri = mri;
  for (auto &c : lex) c = lex_other;
  for (auto &c : is_comment) c = false;
  lex[' '] = lex['\t'] = lex['\r'] = lex_white_space;
  lex['\n'] = lex_newline;
  lex[';'] = lex_line_separator;
  lex[':'] = lex_colon;
  if (!mri) {
    lex['"'] = lex_string_quote;
    lex['\''] = lex_one_char_quote;
  }
  for (const char *p = symbol_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = lex_symbol_component;
  for (const char *p = comment_chars; *p; ++p) {
    lex[static_cast<unsigned char>(*p)] = lex_comment_start;
    is_comment[static_cast<unsigned char>(*p)] = true;
  }
  for (const char *p = line_comment_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = lex_line_comment_start;
  for (const char *p = line_separator_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = lex_line_separator;
  if (lex['/'] == lex_other) lex['/'] = lex_two_char_comment_first;
  if (mri) {
    lex['\''] = lex_string_quote;
    lex[';'] = lex_comment_start;
    lex['*'] = lex['!'] = lex_line_comment_start;
  }
  for (int c = 0; c < 256; ++c) in_word[c] = lex[c] == lex_other || lex[c] == lex_symbol_component;
}

scrub_saved_state *app_push() {
  auto *saved = new scrub_saved_state{std::move(s)};
  int mri = saved->saved.mri;
  s = scrubber_state{};
  s.mri = mri;
  return saved;
}

void app_pop(scrub_saved_state *saved) {
  s = std::move(saved->saved);
  delete saved;
}

std::size_t do_scrub_chars(scrub_get_function get, char *out, std::size_t length) {
  if (length == 0) return 0;
  scrub_input in(get);
  char *to = out, *const to_end = out + length;
  // The state lives in a local while the call runs: the output bytes are
  // chars, and a store through them would otherwise make every test of the
  // state read memory again.
  int state = s.state;

  // Each emit returns true when the block is full; the caller then returns full().
  auto emit = [&](int c) {
    *to++ = char(c);
    return to == to_end;
  };
  auto full = [&] {
    s.state = state;
    in.save_rest();
    return length;
  };
  auto done = [&] {
    s.state = state;
    return std::size_t(to - out);
  };
  auto start_pending = [&](const char *text, int then) {
    s.old_state = then;
    state = -1;
    s.out_string = text + 1;
    return emit(text[0]);
  };
  // The end of a line; a newline swallowed earlier on the line is given back
  // here, so the next line keeps its number.
  auto end_line = [&] {
    if (s.add_newlines) {
      --s.add_newlines;
      in.unget('\n');
    }
    state = 0;
    return emit('\n');
  };
  auto discard_line = [&](const char *warning) {
    for (int c = in.next(); c != '\n'; c = in.next()) {
      if (c == end_of_input) {
        yop_warn("%s", warning);
        break;
      }
    }
  };

  for (;;) {
    int ch;
    switch (state) {
      case -1: {
        int c = *s.out_string++;
        if (*s.out_string == 0) {
          state = s.old_state;
          s.old_state = 3;
        }
        if (emit(c)) return full();
        continue;
      }

      case -2:
        for (;;) {
          ch = in.next();
          if (ch == end_of_input) {
            yop_warn("end of file in comment");
            return done();
          }
          if (ch == '\n') {
            if (emit('\n')) return full();
          } else if (ch == '*') {
            int c2 = in.next();
            if (c2 == '/') break;
            if (c2 != end_of_input) in.unget(c2);
          }
        }
        state = s.old_state;
        in.unget(' ');
        continue;

      case 4:
        ch = in.next();
        if (ch == end_of_input) return done();
        if (is_digit(ch)) {
          if (emit(ch)) return full();
          continue;
        }
        while (lex[ch] == lex_white_space) {
          ch = in.next();
          if (ch == end_of_input) return done();
        }
        if (ch == '"') {
          in.unget(ch);
          if (start_pending("\n\t.appfile ", 7)) return full();
          continue;
        }
        while (ch != '\n') {
          ch = in.next();
          if (ch == end_of_input) {
            state = 0;
            return done();
          }
        }
        state = 0;
        if (emit('\n')) return full();
        continue;

      case 5: {
        std::size_t n = in.copy_run(to, std::size_t(to_end - to), [](unsigned char c) {
          return c != '\\' && c != '\n' && lex[c] != lex_string_quote && lex[c] != lex_one_char_quote;
        });
        to += n;
        if (to == to_end) return full();
      }
        ch = in.next();
        if (ch == end_of_input) {
          yop_warn("end of file in string: inserted '\"'");
          state = s.old_state;
          in.unget('\n');
          if (emit('"')) return full();
          continue;
        }
        if (lex[ch] == lex_string_quote) {
          state = s.old_state;
        } else if (ch == '\\') {
          state = 6;
        }
        if (emit(ch)) return full();
        continue;

      case 6:
        state = 5;
        ch = in.next();
        if (ch == end_of_input) {
          yop_warn("End of file in string: '\"' inserted");
          if (emit('"')) return full();
          continue;
        }
        // A backslash before a newline continues the string: the pair becomes
        // the escape for a newline character, as in unscrubbed text, and the
        // swallowed newline is given back at the end of the line.
        if (ch == '\n') {
          ch = 'n';
          ++s.add_newlines;
        }
        if (emit(ch)) return full();
        continue;

      case 7:
        state = 5;
        s.old_state = 8;
        ch = in.next();
        if (ch == end_of_input) return done();
        if (emit(ch)) return full();
        continue;

      case 8:
        do {
          ch = in.next();
          if (ch == end_of_input) return done();
        } while (ch != '\n');
        if (end_line()) return full();
        continue;

      default:
        break;
    }

    // States 0, 1, 2, 3, 9, 10 and 11.
    ch = in.next();
    if (ch == end_of_input) {
      if (state != 0) {
        yop_warn("end of file not at end of a line; newline inserted");
        state = 0;
        if (emit('\n')) return full();
      }
      return done();
    }

    switch (lex[ch]) {
      case lex_white_space:
        // White space before the end of input goes on to the end-of-input
        // rule, so that the newline it inserts does not depend on whether
        // this call had output before.
        do ch = in.next();
        while (ch != end_of_input && lex[ch] == lex_white_space);
        if (ch == end_of_input) continue;
        if (state == 0) {
          state = 1;
          in.unget(ch);
          if (emit(' ')) return full();
          continue;
        }
        if (is_comment[ch] || ch == '/' || lex[ch] == lex_line_separator) {
          in.unget(ch);
          continue;
        }
        if ((state == 2 || state == 11) && ch == ':') {
          state = 1;
          if (emit(':')) return full();
          continue;
        }
        in.unget(ch);
        switch (state) {
          case 2:
          case 11:
            state = 3;
            if (emit(' ')) return full();
            break;
          case 9:
          case 10:
            state = 10;
            break;
          default:  // 1 and 3: the white space is dropped
            break;
        }
        continue;

      case lex_two_char_comment_first: {
        int c2 = in.next();
        if (c2 == '*') {
          for (;;) {
            int c = in.next();
            if (c == end_of_input) {
              yop_warn("end of file in multiline comment");
              break;
            }
            if (c == '\n') {
              ++s.add_newlines;
            } else if (c == '*') {
              c = in.next();
              if (c == '/') break;
              if (c != end_of_input) in.unget(c);
            }
          }
          in.unget(' ');
          continue;
        }
        if (c2 != end_of_input) in.unget(c2);
        if (state == 9 || state == 10) state = 3;
        if (emit('/')) return full();
        continue;
      }

      case lex_string_quote:
        if (state == 10) {
          in.unget(ch);
          state = 3;
          if (emit(' ')) return full();
          continue;
        }
        s.old_state = state == 9 ? 3 : state;
        state = 5;
        if (emit(ch)) return full();
        continue;

      case lex_one_char_quote: {
        if (state == 10) {
          in.unget(ch);
          state = 3;
          if (emit(' ')) return full();
          continue;
        }
        int value;
        ch = in.next();
        if (ch == end_of_input) {
          yop_warn("end of file after a one-character quote; \\0 inserted");
          value = 0;
        } else if (ch == '\\') {
          ch = in.next();
          if (ch == end_of_input) {
            yop_warn("end of file in escape character");
            value = '\\';
          } else {
            value = escape_value(ch);
          }
        } else {
          value = ch;
        }
        int close = in.next();
        if (close != '\'' && close != end_of_input) in.unget(close);
        std::snprintf(s.out_buf, sizeof s.out_buf, "%d", value);
        if (s.out_buf[1] == 0) {
          if (emit(s.out_buf[0])) return full();
          continue;
        }
        if (start_pending(s.out_buf, state == 9 ? 3 : state)) return full();
        continue;
      }

      case lex_colon:
        if (state == 9 || state == 10)
          state = 3;
        else if (state != 3)
          state = 1;
        if (emit(':')) return full();
        continue;

      case lex_newline:
        if (end_line()) return full();
        continue;

      case lex_line_separator:
        state = 0;
        if (emit(ch)) return full();
        continue;

      case lex_line_comment_start:
        if (state == 0 || state == 1) {
          int start = ch;
          do ch = in.next();
          while (ch != end_of_input && lex[ch] == lex_white_space);
          if (ch == end_of_input) {
            yop_warn("end of file in comment; newline inserted");
            if (emit('\n')) return full();
            return done();
          }
          if (is_digit(ch) && state == 0 && start == '#') {
            in.unget(ch);
            if (start_pending("\t.appline ", 4)) return full();
            continue;
          }
          if (ch != '\n') discard_line("EOF in Comment: Newline inserted");
          if (end_line()) return full();
          continue;
        }
        if (is_comment[ch]) {
          discard_line("end of file in comment; newline inserted");
          if (end_line()) return full();
          continue;
        }
        break;  // an ordinary character here

      case lex_comment_start:
        discard_line("end of file in comment; newline inserted");
        if (end_line()) return full();
        continue;

      case lex_symbol_component:
        if (state == 10) {
          in.unget(ch);
          state = 3;
          if (emit(' ')) return full();
          continue;
        }
        if (state == 3) state = 9;
        break;

      case lex_other:
        break;
    }

    // A byte of class other (or a symbol character).
    switch (state) {
      case 0: state = 11; break;
      case 1: state = 2; break;
      case 9:
        if (lex[ch] != lex_symbol_component) state = 3;
        break;
      case 10: state = 3; break;
      default: break;
    }
    if (emit(ch)) return full();
    // The rest of a name or of an opcode word is copied as one run: in the
    // first word every name or other byte keeps the state; in the operands a
    // name byte leads to state 9 and an other byte to state 3, so after a run
    // of both the last byte tells the state.
    auto name_or_other = [](unsigned char c) { return in_word[c]; };
    if (state == 2 || state == 11) {
      to += in.copy_run(to, std::size_t(to_end - to), name_or_other);
    } else if (state == 3 || state == 9) {
      std::size_t n = in.copy_run(to, std::size_t(to_end - to), name_or_other);
      to += n;
      if (n != 0) state = lex[static_cast<unsigned char>(to[-1])] == lex_symbol_component ? 9 : 3;
    }
    if (to == to_end) return full();
  }
}
