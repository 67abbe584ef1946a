// The macro processor on its own (definitions, calls, .irp/.irpc bodies,
// block nesting) with a line reader over a list of lines, and the directive
// handlers over real input, where the expansion they push is read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/macro.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/sb.h"

namespace {

using testlib::run_in_child;

// Script for test_line_reader, with next_line as the index of the line to hand out next. Both are
// shared by the tests here, so feed must run before anything that reads through the reader.
std::vector<std::string> pending_lines;
std::size_t next_line;

// Appends one line to the caller's buffer without a newline, and returns 1, or 0 once the list is
// used up. An empty string still counts as a line. The 0 is what drives the "unexpected end of
// file" cases.
int test_line_reader(sb* line) {
  if (next_line >= pending_lines.size()) return 0;
  sb_add_string(line, pending_lines[next_line++].c_str());
  return 1;
}

// Replaces the script and rewinds it together, so lines an earlier case left unread cannot show up
// in the next one.
void feed(std::vector<std::string> lines) {
  pending_lines = std::move(lines);
  next_line = 0;
}

// Takes the length from len, so the buffer needs no terminating zero to be compared.
std::string text(const sb& s) { return std::string(s.ptr, std::size_t(s.len)); }

// Defines a macro from its operands and body lines (ending with .endm);
// returns the error text or "".
std::string define(const std::string& operands, std::vector<std::string> body,
                   const std::string& label = "") {
  // The body must be in place before define_macro runs, since it pulls the lines itself through
  // test_line_reader until the closing .endm.
  feed(std::move(body));
  sb in, lab;
  sb_new(&in);
  sb_new(&lab);
  sb_add_string(&in, operands.c_str());
  sb_add_string(&lab, label.c_str());
  const char* name = nullptr;
  const char* error = define_macro(0, &in, &lab, test_line_reader, &name);
  sb_kill(&in);
  sb_kill(&lab);
  return error ? error : "";
}

// When is_macro is false the two strings stay empty; a call that names a macro but fails has
// is_macro true and a non-empty error.
struct call_result {
  bool is_macro;
  std::string expansion;
  std::string error;
};

call_result call(const std::string& line) {
  // This buffer is only zeroed, not set up with sb_new, and it is read and released only when
  // check_macro reports a macro.
  sb out{};
  const char* error = nullptr;
  call_result r{};
  r.is_macro = check_macro(line.c_str(), &out, '\0', &error) != 0;
  if (r.is_macro) {
    r.expansion = text(out);
    r.error = error ? error : "";
    sb_kill(&out);
  }
  return r;
}

// Renders a number the way \@ appears in an expansion: at least five digits, padded with zeros, so
// 7 becomes "00007". The 16 bytes hold even the longest int, eleven characters and the terminator.
std::string number(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%05d", n);
  return b;
}

// Each row defines one macro, calls it once and compares both the text and the error. In "sum b=7,
// a=1" the keywords fill the formals out of order, giving 1+7, while "sum 1" leaves b at its
// default and gives 1+2. Each body line comes back with a newline, and the .endm that closes the
// definition is dropped.
TEST(Macro, ExpansionTable) {
  struct expansion_case {
    const char* definition;  // name and formals
    std::vector<std::string> body;
    const char* call;
    const char* expansion;
    // Empty when the call succeeds. An error does not always mean empty text: the body "\(\a"
    // without its closing parenthesis yields "\a" and reports the missing one as well.
    const char* error;
    // clang-format off
  } cases[] = {
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum 1", ".long 1+2\n", ""},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum 1, 5", ".long 1+5\n", ""},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum b=7, a=1", ".long 1+7\n", ""},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum 1,b=9", ".long 1+9\n", ""},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum a=1, 3", "", "can't mix positional and keyword arguments"},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum 1, 2, 3", "", "too many positional arguments"},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum c=3", "", "macro formal argument does not exist"},
      {"sum a, b=2", {".long \\a+\\b", ".endm"}, "sum 1x=3", "", "confusion in formal parameters"},
      {"str s", {".ascii \"\\s\"", ".endm"}, "str \"x, y\"", ".ascii \"x, y\"\n", ""},
      {"str s", {".ascii \"\\s\"", ".endm"}, "str \"say \"\"hi\"\"\"", ".ascii \"say \"hi\"\"\n", ""},
      {"q a", {".byte \\a", ".endm"}, "q 'a,b'", ".byte 'a,b'\n", ""},
      {"q a", {".byte \\a", ".endm"}, "q H'1F", ".byte H'1F\n", ""},
      {"join n", {"\\n'x", ".endm"}, "join 5", "5x\n", ""},
      {"join n", {"\\m'x \\n", ".endm"}, "join 5", "\\m'x 5\n", ""},
      {"amp b", {".long a&b", ".endm"}, "amp 4", ".long a4\n", ""},
      {"amp c", {".long a&b", ".endm"}, "amp 4", ".long a&b\n", ""},
      {"amp b", {".long 1&&b", ".endm"}, "amp 4", ".long 1&4\n", ""},
      {"lit a", {"\\(\\a) \\&x \\a", ".endm"}, "lit 7", "\\a \\&x 7\n", ""},
      {"lit a", {"\\(\\a", ".endm"}, "lit 7", "\\a\n", "missplaced )"},
      {"FOO", {"nop", ".endm"}, "foo", "nop\n", ""},
      {"two", {"a", "  lab: .long 2", "", ".endm"}, "two", "a\n  lab: .long 2\n\n", ""},
      {"outer", {".macro inner", ".endm", "x", ".endm"}, "outer", ".macro inner\n.endm\nx\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.definition) + " / " + c.call);
    // Many rows define the same name with different bodies, so the macro processor is set up anew
    // for each row.
    macro_init(0, 0, 0, nullptr);
    // Stops the test here on a failed definition, because the call below would then say nothing
    // about expansion.
    ASSERT_EQ(define(c.definition, c.body), "");
    call_result r = call(c.call);
    // Holds for the error rows too: bad arguments do not turn a macro call back into an ordinary
    // statement.
    EXPECT_TRUE(r.is_macro);
    EXPECT_EQ(r.expansion, c.expansion);
    EXPECT_EQ(r.error, c.error);
  }
}

// Follows the counter behind \@ over several calls, then removal by name.
TEST(Macro, CallsAndNumbers) {
  macro_init(0, 0, 0, nullptr);
  EXPECT_EQ(define("m", {"L\\@:", ".endm"}), "");
  // Read from the global instead of assumed to be zero, so the expected labels do not depend on
  // earlier expansions. If it is 3 here, the calls give L00003 and L00004, the failing call to k
  // uses up no number, and the last one gives L00005.
  int first = macro_number;
  EXPECT_EQ(call("m").expansion, "L" + number(first) + ":\n");
  EXPECT_EQ(call("M").expansion, "L" + number(first + 1) + ":\n");
  // The whole leading word has to match: "mm" only starts with a macro's name, and "1m" starts
  // with a digit.
  EXPECT_FALSE(call("mm").is_macro);
  EXPECT_FALSE(call("1m").is_macro);
  // A failed call is no completed expansion.
  EXPECT_EQ(define("k a", {"\\a", ".endm"}), "");
  EXPECT_EQ(call("k 1, 2").error, "too many positional arguments");
  EXPECT_EQ(call("m").expansion, "L" + number(first + 2) + ":\n");
  // Purged as written: the stored name is lower case.
  delete_macro("M");
  // Calls ignore case but removal does not, so the attempt with "M" has left the macro callable.
  EXPECT_TRUE(call("m").is_macro);
  delete_macro("m");
  EXPECT_FALSE(call("m").is_macro);
}

// A macro gets its name either from the first operand word or from a label. With a label, all the
// operands are formals, with or without parentheses around them.
TEST(Macro, DefinitionErrorsAndLabelNames) {
  macro_init(0, 0, 0, nullptr);
  // The body has no .endm, so the reader runs dry while the definition is still open.
  EXPECT_EQ(define("x", {"nop"}), "unexpected end of file in macro definition");
  EXPECT_EQ(define("(a, b", {".endm"}, "lab"), "missing ) after formals");
  EXPECT_EQ(define("(a, b)", {".long \\a-\\b", ".endm"}, "Diff"), "");
  // Defined under the label "Diff" and called as "diff": the case of the label does not matter to
  // the call.
  EXPECT_EQ(call("diff 5, 3").expansion, ".long 5-3\n");
  EXPECT_EQ(define("a b", {".long \\a\\b", ".endm"}, "pair"), "");
  // The formals were separated by a blank, the arguments by a comma; \a\b then joins 1 and 2 into
  // 12.
  EXPECT_EQ(call("pair 1,2").expansion, ".long 12\n");
}

TEST(Macro, BlocksNestByKind) {
  struct nest_case {
    const char* open;
    std::vector<std::string> lines;
    bool found;
    // The text collected, without the line that closes the block. When no such line comes, it
    // holds everything read up to the end.
    const char* block;
    // Lines the reader has not handed out, which shows that reading stops right at the closing
    // line and takes nothing after it.
    std::size_t lines_left;
    // clang-format off
  } cases[] = {
      {"REPT", {".long 1", ".endr", "after"}, true, ".long 1\n", 1},
      {"REPT", {".REPT 2", "x", ".ENDR", ".endr", "after"}, true, ".REPT 2\nx\n.ENDR\n", 1},
      // A repetition inside another of a different kind is one block.
      {"REPT", {".irp r,1,2", "x", ".endr", "y", ".endr"}, true, ".irp r,1,2\nx\n.endr\ny\n", 0},
      {"IRP", {".rep 2", "x", ".endr", ".endr"}, true, ".rep 2\nx\n.endr\n", 0},
      {"IRPC", {"lab: .irpc c,ab", "x", "lab2: .endr", " .endr"}, true, "lab: .irpc c,ab\nx\nlab2: .endr\n", 0},
      // Only words that are repetitions open one.
      {"REPT", {".report", ".endr"}, true, ".report\n", 0},
      {"REPT", {"nop", ".irp x"}, false, "nop\n.irp x\n", 0},
      {"MACRO", {".macro in", ".endm", ".endm"}, true, ".macro in\n.endm\n", 0},
  };
  // clang-format on
  macro_init(0, 0, 0, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    feed(c.lines);
    sb b;
    sb_new(&b);
    // The closing word depends on the opening one: MACRO ends at ENDM, the repetitions all end at
    // ENDR.
    const bool found = buffer_and_nest(c.open, std::string(c.open) == "MACRO" ? "ENDM" : "ENDR", &b,
                                       test_line_reader);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(text(b), c.block);
    // The unsigned subtraction cannot wrap, because the reader advances next_line only while it is
    // below the size.
    EXPECT_EQ(pending_lines.size() - next_line, c.lines_left);
    sb_kill(&b);
  }
}

// expand_irp parses the operands, reads the block through the reader and writes one copy per
// value. With no values at all it still writes one copy with the formal empty, as the row with
// just "r" shows.
TEST(Macro, IrpAndIrpc) {
  struct irp_case {
    // 0 takes the values from a comma-separated list, 1 takes them one character at a time. By
    // character, "x y" in quotes gives x and y only: the blank inside and those after the quotes
    // produce no copy.
    int by_character;
    const char* operands;
    std::vector<std::string> block;
    const char* expansion;
    const char* error;
  } cases[] = {
      {0, "r, 1, 2, 3", {".long \\r", ".endr"}, ".long 1\n.long 2\n.long 3\n", ""},
      {0, "r,\"a b\",c", {"[\\r]", ".endr"}, "[a b]\n[c]\n", ""},
      {0, "r", {"[\\r]", ".endr"}, "[]\n", ""},
      {1, "c, ab", {".byte '\\c", ".endr"}, ".byte 'a\n.byte 'b\n", ""},
      {1, "c,\"x y\"  ", {"<\\c>", ".endr"}, "<x>\n<y>\n", ""},
      {0, ", 1", {"x", ".endr"}, "", "missing model parameter"},
      {0, "r, 1", {"x"}, "", "unexpected end of file in irp or irpc"},
  };
  macro_init(0, 0, 0, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operands);
    feed(c.block);
    sb in, out;
    // Both buffers are set up by the caller here, unlike the output of check_macro in call.
    sb_new(&in);
    sb_new(&out);
    sb_add_string(&in, c.operands);
    const char* error = expand_irp(c.by_character, 0, &in, &out, test_line_reader, '\0');
    // Checked for the failing rows as well, where nothing may have been written.
    EXPECT_EQ(text(out), c.expansion);
    EXPECT_EQ(error ? error : "", std::string(c.error));
    sb_kill(&in);
    sb_kill(&out);
  }
}

TEST(Macro, MriArgumentsQualifierAndCount) {
  // The second argument, 0 in the other tests, turns on the MRI syntax used below.
  macro_init(0, 1, 0, nullptr);
  // Bare formal names are replaced too; "\\1" is the first formal.
  EXPECT_EQ(define("m a", {"q=\\0 \\1 a n=NARG \\2 t=(==a)", ".endm"}), "");
  // \0 is the qualifier w after the dot, \1 and the bare a are both 7, NARG counts two arguments,
  // and \2 reaches the 8 although only one formal was declared. (==a) becomes -1 because a was
  // given, and the words after the operand field are dropped.
  EXPECT_EQ(call("m.w 7,8 comment").expansion, "q=w 7 7 n=2 8 t=(-1)\n");
  // Without arguments each reference becomes empty but the blanks around it stay, NARG is 0 and
  // (==a) gives 0.
  EXPECT_EQ(call("m").expansion, "q=   n=0  t=(0)\n");
}

// The handlers read real input: after one runs, the rest of the reading
// position's buffers show what it pushed and where the file goes on.
struct handler_run {
  // What the child wrote to stdout: the remaining input from run_handler, or the byte count from
  // assemble.
  std::string out;
  std::string err;
};

handler_run run_handler(const std::string& source, void (*handler)(int), int arg,
                        const char* label = nullptr) {
  testlib::TempDir dir;
  std::string name = dir.file("h.s");
  testlib::write_file(name, source);
  // The handler works on global reader state and may print the message header, so it runs in a
  // child and its result comes back as output.
  auto r = run_in_child([&] {
    asm_state::reset();
    input_scrub_begin();
    macro_init(0, 0, 0, nullptr);
    read_begin();
    input_scrub_new_file(name.c_str());
    // Sets the reading position and its limit together; the handler and the loop below rely on
    // both.
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    // The directive's name has been read: its operands come next.
    while (*input_line_pointer != ' ' && *input_line_pointer != '\n') ++input_line_pointer;
    if (*input_line_pointer == ' ') ++input_line_pointer;
    bump_line_counters();
    line_label = label ? colon(label) : nullptr;
    handler(arg);
    std::string rest;
    // The first round takes what is left of the buffer the handler stopped in, pushed text
    // included; later rounds take the buffers that follow until the limit comes back null.
    while (buffer_limit) {
      rest.append(input_line_pointer, buffer_limit);
      buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    }
    std::fputs(rest.c_str(), stdout);
  });
  // Errors that the handler reports do not change the exit status, so a nonzero value means the
  // run itself broke off.
  EXPECT_EQ(r.status, 0);
  return {r.out, r.err};
}

TEST(Macro, RepetitionHandlersPushTheirExpansion) {
  struct handler_case {
    const char* source;
    void (*handler)(int);
    int arg;
    const char* out;
    const char* err;
    // clang-format off
  } cases[] = {
      {".rept 3\n.long 1\n.endr\nafter\n", s_rept, 0, ".long 1\n\n.long 1\n\n.long 1\nafter\n", ""},
      {".rept 0\n.long 1\n.endr\nafter\n", s_rept, 0, "after\n", ""},
      {".rept -2\n.long 1\n.endr\nafter\n", s_rept, 0, "after\n", ""},
      {".rept 2\n.long 1\n", s_rept, 0, "", "h.s:3: Error: rept without endr\n"},
      {".irp r,1,2\n.long \\r ; .byte \"a;b\"\n.endr\nz\n", s_irp, 0,
       ".long 1\n .byte \"a;b\"\n\n.long 2\n .byte \"a;b\"\nz\n", ""},
      {".irpc c,ab\n.ascii \"\\c\"\n.endr\n", s_irp, 1, ".ascii \"a\"\n\n.ascii \"b\"\n", ""},
      {".irp\nx\n.endr\nz\n", s_irp, 0, "z\n", "h.s:1: Error: missing model parameter\n"},
      // At the end of the input nothing is pushed and nothing read again.
      {".irp r,1\nnop\n", s_irp, 0, "", "h.s:1: Error: unexpected end of file in irp or irpc\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    handler_run r = run_handler(c.source, c.handler, c.arg);
    EXPECT_EQ(r.out, c.out);
    // The path before "h.s" is a temporary one and a header precedes the message, so only the tail
    // is searched for. Without an expected message the stream must be entirely empty.
    if (*c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
}

TEST(Macro, MacroHandlerDefinesAndReportsAtItsLine) {
  handler_run r =
      run_handler(".macro twice x\n.long \\x\n.long \\x\n.endm\nafter\n", s_macro, 0, "lab");
  // The definition consumes its body and .endm, and pushes nothing back.
  EXPECT_EQ(r.out, "after\n");
  EXPECT_EQ(r.err, "");
  r = run_handler(".macro open\n.long 1\n", s_macro, 0);
  // The error belongs to the line of the .macro, although it is noticed only at the end of the
  // input.
  EXPECT_NE(r.err.find("h.s:1: Error: unexpected end of file in macro definition\n"),
            std::string::npos)
      << r.err;
  // A label names the macro; it may look like a directive.
  r = run_handler(".macro\n.endm\n", s_macro, 0, ".byte");
  EXPECT_NE(r.err.find("Warning: attempt to redefine pseudo-op `.byte' ignored\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

namespace {

// Whole sources through the line reader: the bytes of .text, the messages
// and the exit status (errors alone leave it 0 here; the driver turns them
// into 1).
handler_run assemble(const std::string& source, int* status) {
  testlib::TempDir dir;
  std::string name = dir.file("r.s");
  testlib::write_file(name, source);
  auto r = run_in_child([&] {
    asm_state::reset();
    read_begin();
    input_scrub_begin();
    macro_init(0, 0, 0, nullptr);
    read_a_source_file(name.c_str());
    // Reached only if reading returns. A fatal error leaves the child earlier, which is why that
    // row expects empty output.
    std::printf("%u bytes\n", frag_now_fix());
  });
  *status = r.status;
  // Replaces the temporary path so that whole messages can be compared. The loop ends because the
  // replacement is shorter than the path and cannot contain it.
  for (std::size_t at; (at = r.err.find(name)) != std::string::npos;)
    r.err.replace(at, name.size(), "r.s");
  return {r.out, r.err};
}

// Sizes count 4 bytes per instruction. The .irp over 3, 4 around the .irpc over 12 gives 2 x 2
// addi and one nop, so 20 bytes; .exitm cuts each call of "two" to one nop, so two calls give 8.
TEST(Macro, ThroughTheReader) {
  struct reader_case {
    const char* source;
    // 1 only for the fatal error; rows with ordinary errors still end with 0.
    int status;
    const char* out;
    const char* err;
    // clang-format off
  } cases[] = {
      // A macro that calls itself ends at the nesting limit, not in a crash.
      {".macro r\n nop\n r\n.endm\n r\n", 1, "",
       "r.s: Assembler messages:\nr.s:5: Fatal error: macros nested too deeply\n"},
      {".macro two\n nop\n .exitm\n nop\n.endm\n two\n two\n", 0, "8 bytes\n", ""},
      {".macro one\n nop\n.endm\n one\n .purgem ONE\n one\n .purgem one , x\n one\n", 0, "8 bytes\n",
       "r.s: Assembler messages:\nr.s:8: Error: Unrecognized opcode: `one'\n"},
      {".macro add3 a, b, c\n addi \\a,\\b,\\c\n.endm\n add3 3, 4\n add3 3,4,5,6\n", 0, "4 bytes\n",
       "r.s: Assembler messages:\nr.s:4: Error: missing operand\n"
       "r.s:5: Error: too many positional arguments\n"},
      {" .irp r, 3, 4\n .irpc c, 12\n addi \\r,\\r,\\c\n .endr\n .endr\n nop\n", 0, "20 bytes\n", ""},
      {" .rept 2\n .irp r, 3, 4\n li \\r,1\n .endr\n .endr\n", 0, "16 bytes\n", ""},
      {" .exitm\n nop\n", 0, "4 bytes\n", ""},
      // An expansion resumes whole after a nested one ends.
      {".macro in\n nop\n.endm\n.macro out\n in\n nop\n.endm\n out\n nop\n", 0, "12 bytes\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int status;
    handler_run r = assemble(c.source, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
