// The scanner on a table of inputs per state: the tokens it returns.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinklex.h"

using namespace vink;
namespace {

// The name of each keyword and operator token, as the parser's enum spells it.
#define T(token) \
  { token, #token }
// The names let expected strings be written without the numeric values of the tokens. A token left
// out of the map still shows, as "K" and its number.
const std::map<int, const char*> token_names = {
    T(OREQ),
    T(ANDEQ),
    T(RSHIFTEQ),
    T(LSHIFTEQ),
    T(DIVEQ),
    T(MULTEQ),
    T(MINUSEQ),
    T(PLUSEQ),
    T(OROR),
    T(ANDAND),
    T(NE),
    T(EQ),
    T(GE),
    T(LE),
    T(RSHIFT),
    T(LSHIFT),
    T(UNARY),
    T(ALIGN_K),
    T(BLOCK),
    T(BIND),
    T(QUAD),
    T(SQUAD),
    T(LONG),
    T(SHORT),
    T(BYTE),
    T(SECTIONS),
    T(PHDRS),
    T(SIZEOF_HEADERS),
    T(OUTPUT_FORMAT),
    T(FORCE_COMMON_ALLOCATION),
    T(OUTPUT_ARCH),
    T(INCLUDE),
    T(MEMORY),
    T(DEFSYMEND),
    T(NOLOAD),
    T(DSECT),
    T(COPY),
    T(INFO),
    T(OVERLAY),
    T(DEFINED),
    T(TARGET_K),
    T(SEARCH_DIR),
    T(MAP),
    T(ENTRY),
    T(NEXT),
    T(SIZEOF),
    T(ADDR),
    T(LOADADDR),
    T(MAX_K),
    T(MIN_K),
    T(STARTUP),
    T(HLL),
    T(SYSLIB),
    T(FLOAT),
    T(NOFLOAT),
    T(NOCROSSREFS),
    T(ORIGIN),
    T(FILL),
    T(LENGTH),
    T(CREATE_OBJECT_SYMBOLS),
    T(INPUT),
    T(GROUP),
    T(OUTPUT),
    T(CONSTRUCTORS),
    T(ALIGNMOD),
    T(AT),
    T(PROVIDE),
    T(CHIP),
    T(LIST),
    T(SECT),
    T(ABSOLUTE),
    T(LOAD),
    T(ENDWORD),
    T(ORDER),
    T(NAMEWORD),
    T(FORMAT),
    T(PUBLIC),
    T(BASE),
    T(ALIAS),
    T(TRUNCATE),
    T(REL),
    T(INPUT_SCRIPT),
    T(INPUT_MRI_SCRIPT),
    T(INPUT_DEFSYM),
    T(CASE),
    T(EXTERN),
    T(START),
    T(GLOBAL),
    T(LOCAL),
    T(VERSIONK),
    T(INPUT_VERSION_SCRIPT),
};
#undef T

// Tokens that carry a value get a letter and a colon, so that the name "LOAD" cannot be taken for
// the keyword. The value is read from the global yylval, so this must run before the next yylex
// call overwrites it.
std::string show(int t) {
  switch (t) {
    case NAME: return "N:" + std::string(yylval.name);
    case LNAME: return "L:" + std::string(yylval.name);
    case VERS_TAG: return "T:" + std::string(yylval.name);
    case VERS_IDENTIFIER: return "V:" + std::string(yylval.name);
    case INT: return "I:" + std::to_string(yylval.integer);
    case NEWLINE: return "NL";
    case END: return "END";
    default:
      // A single-character token is its own character code, such as "(" or ";", so codes below 256
      // are printed as they are.
      if (t < 256) return std::string(1, static_cast<char>(t));
      if (auto it = token_names.find(t); it != token_names.end()) return it->second;
      return "K" + std::to_string(t);
  }
}

// Every token of text scanned in one state, space-separated.
std::string scan(vinklex_state state, const std::string& text) {
  // The scanner is handed a bare pointer, so the text is copied to a buffer that outlives this
  // call, in case scanner state still refers to it afterwards.
  static std::string keep;
  keep = text;
  // The reset comes first to drop what an earlier scan left behind; then the text is put in place,
  // and the start state is chosen last.
  vinktest::reset();
  lex_redirect(keep.c_str());
  switch (state) {
    case vinklex_state_script: vinklex_script(); break;
    case vinklex_state_expression: vinklex_expression(); break;
    case vinklex_state_both: vinklex_both(); break;
    case vinklex_state_defsym: vinklex_defsym(); break;
    case vinklex_state_mri: vinklex_mri_script(); break;
    case vinklex_state_version_start: vinklex_version_script(); break;
    case vinklex_state_version_script: vinklex_version_file(); break;
    // The node state has no start function here: a brace in a version script leads into it.
    case vinklex_state_version_node: break;
  }
  std::string out;
  // Zero means that no text is left at all. END is a token of its own and does not stop the loop.
  for (int t; (t = yylex()) != 0;) {
    if (!out.empty()) out += ' ';
    out += show(t);
  }
  return out;
}

// Short names keep the table rows narrow. The node state has none, since no row starts in it.
constexpr auto S = vinklex_state_script;
constexpr auto E = vinklex_state_expression;
constexpr auto B = vinklex_state_both;
constexpr auto D = vinklex_state_defsym;
constexpr auto M = vinklex_state_mri;
constexpr auto VS = vinklex_state_version_start;
constexpr auto VF = vinklex_state_version_script;

// What makes up a name depends on the state, so similar text is tried in several. "16x" is one
// name in the script state, but the number 16 and the name x in the both state. "10H" is a name in
// a script and 16 in an expression or MRI text. "MAX" is a plain name in the script state and
// MAX_K in the expression and both states.
TEST(VinkLex, TokensPerState) {
  // In an expression a suffix sets the base or the scale: 10H is 1*16, 20o is 2*8, 10000b is 2 to
  // the 4th, and 2M is 2*1048576 = 2097152. A leading zero means octal, so 010 gives 8.
  struct Case {
    vinklex_state state;
    // MRI keywords are also taken in lower case, as in "load" and "end". The two comment lines
    // before LIST yield one NL between them, not two.
    const char* text;
    // A name runs on as far as it can: "+=" by itself is PLUSEQ, yet "+=3" is one name in the
    // script state, and so is "x=1" in an expression. The defsym state splits "foo=0x10" at the
    // sign. Quotes are dropped from a quoted name, while its spaces and brackets stay.
    const char* want;
    // clang-format off
  } cases[] = {
      // File names and section patterns.
      {S, "*(.text)", "* ( N:.text )"},
      {S, ".text.* *crt0.o(.data)", "N:.text.* N:*crt0.o ( N:.data )"},
      {S, "16 16x 10H 0x10 1K", "I:16 N:16x N:10H I:16 I:1024"},
      {S, "-lc a,b += +=3", "N:-lc N:a,b PLUSEQ N:+=3"},
      {S, "MAX ORIGIN org l", "N:MAX ORIGIN ORIGIN LENGTH"},
      {S, "/*c\n*/x /*y*/", "N:x"},
      {S, "\"a b(c)\" q", "N:a b(c) N:q"},
      // Expressions: every way of writing 16, and the scaled forms.
      {E, "0x10 16 $10 10H 20o 10000b 16d", "I:16 I:16 I:16 I:16 I:16 I:16 I:16"},
      {E, "1K 2M 010 1k", "I:1024 I:2097152 I:8 I:1024"},
      {E, "a<<=b>>c>=d", "N:a LSHIFTEQ N:b RSHIFT N:c GE N:d"},
      {E, "MAX(a,b) ALIGN(8)", "MAX_K ( N:a,b ) ALIGN_K ( I:8 )"},
      {E, "-lc -l x", "L:c - N:l N:x"},
      {E, "x=1 . _a.b", "N:x=1 N:. N:_a.b"},
      // Whole scripts: script keywords plus MAX and MIN.
      {B, "SECTIONS MAX MIN INPUT(-lc)", "SECTIONS MAX_K MIN_K INPUT ( L:c )"},
      {B, "16x", "I:16 N:x"},
      // --defsym: only + - = are operators, "$" starts a name.
      {D, "foo=0x10+$x-2", "N:foo = I:16 + N:$x - I:2"},
      // MRI: newlines are tokens, comments of three kinds, LIST eats its line.
      {M, "LOAD a.o ; b\nload c.o", "LOAD N:a.o NL LOAD N:c.o"},
      {M, "# gone\n* gone too\nLIST anything at all\nSECT .text 10H",
       "NL LIST NL SECT N:.text I:16"},
      {M, "ALIGN x = 8\nend", "ALIGN_K N:x = I:8 NL ENDWORD"},
      // Version scripts: start state takes only "{", braces move between tag and node states.
      {VS, "{ VERS_1 { global: foo*; local: *; } ; }",
       "{ T:VERS_1 { GLOBAL : V:foo* ; LOCAL : V:* ; } ; }"},
      {VF, "V2 { globalx; } V1; # c\n", "T:V2 { V:globalx ; } T:V1 ;"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(scan(c.state, c.text), c.want) << c.text;
}

TEST(VinkLex, InvalidCharactersAndNulBytes) {
  program_name = "vink";
  // A child process lets the tokens on stdout and the warnings on stderr be caught apart. A bad
  // character yields a warning and no token, and the scan goes on behind it.
  testlib::ChildResult r = testlib::run_in_child([] {
    std::string text("a ^ b");
    text += '\x01';
    printf("%s|", scan(S, text).c_str());
    printf("%s|", scan(E, "1 ^ 2").c_str());
    // Output to anything but a terminal is held back in full buffers, so it is flushed before the
    // child ends.
    fflush(stdout);
  });
  EXPECT_EQ(r.out, "N:a N:b|I:1 I:2|");
  // The state decides the last word, script or expression. An unprintable character is shown as a
  // three-digit octal escape, so the byte 1 appears as \001.
  EXPECT_EQ(r.err,
            "vink:built in linker script:1: ignoring invalid character `^' in script\n"
            "vink:built in linker script:1: ignoring invalid character `\\001' in script\n"
            "vink:built in linker script:1: ignoring invalid character `^' in expression\n");
}

TEST(VinkLex, FatalTexts) {
  program_name = "vink";
  int status = 0;
  // The name before the comment is scanned as usual; the error comes when the text runs out before
  // the closing mark, and it ends the process with status 1.
  EXPECT_EQ(vinktest::child_err([] { scan(S, "a /* open"); }, &status), "vink: EOF in comment\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(vinktest::child_err([] {
              vinktest::reset();
              // Each redirect lays its text over those still unread, so eleven in a row without a
              // scan go past the depth the scanner allows.
              for (int i = 0; i < 11; ++i) lex_redirect("x");
            }),
            ": macros nested too deeply\n");
}

TEST(VinkLex, IncludedTextEndsWithEnd) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("inner"), "b\nc");
  vinktest::reset();
  // This outer text is used up by the first yylex call, before the file is laid over it.
  lex_redirect("a");
  vinklex_expression();
  EXPECT_EQ(yylex(), NAME);
  FILE* f = fopen(dir.file("inner").c_str(), "r");
  // The push comes before the new name, line and state are set, so that these belong to the file
  // and not to the text beneath.
  lex_push_file(f, "inner");
  vinkfile_input_filename = "inner";
  lineno = 1;
  vinklex_expression();
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(lineno, 2u);
  // The pushed text ends with END over the text beneath, in the script state.
  EXPECT_EQ(yylex(), END);
  EXPECT_EQ(vinklex_current_state(), vinklex_state_script);
  EXPECT_EQ(lineno, 1u);
  // The outer "a" was read before the push, so nothing is left and the scan ends with 0.
  EXPECT_EQ(yylex(), 0);
}

}  // namespace
