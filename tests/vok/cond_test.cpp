// Conditional assembly through the line reader: which branches are
// assembled (the bytes of .text), nesting inside skipped branches, the
// string comparisons, and the messages for misplaced directives and for
// conditionals left open at the end of a file or a macro expansion.
#include <gtest/gtest.h>

#include <string>

#include "tests/vok/section_dump.h"

namespace {

using section_dump::assemble;

struct cond_case {
  const char* source;
  const char* text;      // the dump of .text after its name
  const char* messages;  // after the header, or "" for none
};

void check_cases(std::initializer_list<cond_case> cases) {
  for (const cond_case& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = assemble({{"a.s", c.source}}, {".text"});
    EXPECT_EQ(r.out, std::string(".text:") + c.text + "\n");
    EXPECT_EQ(r.err, *c.messages ? std::string("a.s: Assembler messages:\n") + c.messages : "");
  }
}

TEST(Conditionals, BranchesAndNesting) {
  check_cases({
      {".if 0\n.dc.b 1\n.else\n.dc.b 2\n.endif\n", " 02", ""},
      {".if 1\n.dc.b 1\n.elsec\n.dc.b 2\n.endc\n", " 01", ""},
      // A frame opened in a skipped branch is dead: its .else revives nothing.
      {".if 0\n.if 1\n.dc.b 1\n.else\n.dc.b 2\n.endif\n.dc.b 3\n.endif\n.dc.b 4\n", " 04", ""},
      {".if 1\n.if 0\n.dc.b 1\n.else\n.dc.b 2\n.endif\n.endif\n", " 02", ""},
      {".ifeq 0\n.dc.b 1\n.endif\n.ifne 0\n.dc.b 2\n.endif\n.iflt -1\n.dc.b 3\n.endif\n"
       ".ifle 1\n.dc.b 4\n.endif\n.ifge 0\n.dc.b 5\n.endif\n.ifgt 0\n.dc.b 6\n.endif\n",
       " 01 03 05", ""},
      {"n = 3\n.if n - 3\n.dc.b 1\n.endif\n.if n * 2 == 6\n.dc.b 2\n.endif\n", " 02", ""},
      {".if x\n.dc.b 1\n.endif\n", "",
       "a.s:1: Error: non-constant expression in \".if\" statement\n"},
      // Inside a skipped branch nothing but the conditionals runs: no
      // operand is read, junk and unknown directives pass silently, but a
      // name beginning with "if" is a conditional and is looked up.
      {".if 0\n.foo\n@@@\n.int 1 2 3\n.iffy\n.if bad ( expression\n.else\n.endif\n.endif\n.dc.b "
       "9\n",
       " 09", "a.s:5: Error: Unknown pseudo-op:  `.iffy'\n"},
  });
}

TEST(Conditionals, SymbolsAndStrings) {
  check_cases({
      // Being known is enough: a symbol only referenced exists.
      {"x:\n.int z\n.ifdef x\n.dc.b 1\n.endif\n.ifdef y\n.dc.b 2\n.endif\n.ifndef y\n.dc.b "
       "3\n.endif\n"
       ".ifdef z\n.dc.b 4\n.endif\n.ifnotdef z\n.dc.b 5\n.endif\n",
       " 00 00 00 00 01 03 04\n  fix 0 size 4 z ORX_RELOC_32", ""},
      {".ifdef 1\n.dc.b 1\n.endif\n", " 01",
       "a.s:1: Error: invalid identifier for \".ifdef\"\n"
       "a.s:1: Error: Rest of line ignored. First ignored character is `1'.\n"
       "a.s:3: Error: \".endif\" without \".if\"\n"},
      // Quoted .ifc operands are read unscrubbed: the scrubber turns a
      // single quote and the character after it into a number.
      {"#NO_APP\n.ifc 'a b','a b'\n.dc.b 1\n.endif\n.ifc a,a \n.dc.b 2\n.endif\n.ifnc a,b\n.dc.b "
       "3\n.endif\n"
       ".ifc 'it''s','it''s'\n.dc.b 4\n.endif\n.ifc 'it''s',it's\n.dc.b 5\n.endif\n.ifc "
       "'a',a\n.dc.b 6\n.endif\n",
       " 01 02 03 04", ""},
      {".ifc a\n.dc.b 1\n.endif\n.ifnc a\n.dc.b 2\n.endif\n", " 02",
       "a.s:1: Error: bad format for ifc or ifnc\na.s:4: Error: bad format for ifc or ifnc\n"},
      {".ifeqs \"a\",\"a\"\n.dc.b 1\n.endif\n.ifnes \"a\",\"b\"\n.dc.b 2\n.endif\n"
       ".ifeqs \"a\",\"ab\"\n.dc.b 3\n.endif\n.ifeqs \"\\x61\",\"a\"\n.dc.b 4\n.endif\n",
       " 01 02 04", ""},
      {".ifeqs \"a\";.dc.b 1\n.ifeqs a\n.dc.b 2\n", " 01 02",
       "a.s:1: Error: .ifeqs syntax error\n"
       "a.s:2: Warning: Missing string\n"
       "a.s:2: Error: Rest of line ignored. First ignored character is `a'.\n"},
  });
}

TEST(Conditionals, MisplacedDirectives) {
  check_cases({
      {".else\n.endif\n.dc.b 1\n", " 01",
       "a.s:1: Error: .else without matching .if - ignored\na.s:2: Error: \".endif\" without "
       "\".if\"\n"},
      // A second .else is ignored: the branch after it stays skipped.
      {".if 1\n.dc.b 1\n.else\n.dc.b 2\n.else\n.dc.b 3\n.endif\n", " 01",
       "a.s:5: Error: duplicate \"else\" - ignored\n"
       "a.s:3: Error: here is the previous \"else\"\n"
       "a.s:1: Error: here is the previous \"if\"\n"},
  });
}

TEST(Conditionals, LeftOpenAtTheEnd) {
  auto open = assemble({{"a.s", ".dc.b 1\n.if 1\n.dc.b 2\n.else\n.dc.b 3\n"}}, {".text"});
  EXPECT_EQ(open.out, ".text: 01 02\n");
  EXPECT_EQ(open.err,
            "a.s: Assembler messages:\n"
            "a.s:5: Error: end of file inside conditional\n"
            "a.s:2: Error: here is the start of the unterminated conditional\n"
            "a.s:4: Error: here is the \"else\" of the unterminated conditional\n");

  // A frame left open at the end of one file stays open in the next; only
  // the final check would report it.
  auto carried = assemble({{"a.s", ".if 0\n"}, {"b.s", ".dc.b 1\n.endif\n.dc.b 2\n"}}, {".text"});
  EXPECT_EQ(carried.out, ".text: 02\n");
  EXPECT_EQ(carried.err, "");

  // At the end of a macro expansion the frames it opened are reported and
  // stay open; .exitm closes those of its expansion.
  auto in_macro = assemble({{"a.s",
                             ".macro m\n.if 1\n.dc.b 1\n.endm\nm\n.dc.b 2\n.endif\n"
                             ".macro e\n.if 1\n.dc.b 3\n.exitm\n.endif\n.endm\ne\n.dc.b 4\n"}},
                           {".text"});
  EXPECT_EQ(in_macro.out, ".text: 01 02 03 04\n");
  EXPECT_EQ(in_macro.err,
            "a.s: Assembler messages:\n"
            "a.s:5: Error: end of macro inside conditional\n"
            "a.s:5: Error: here is the start of the unterminated conditional\n");
}

}  // namespace
