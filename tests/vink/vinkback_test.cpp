// The linker's back half seen from inside: the built-in scripts, MRI
// commands, the link callbacks' message rules and the cross reference table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orx/section.h"
#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkcref.h"
#include "vink/vinkemul.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmain.h"
#include "vink/vinkmri.h"
#include "vink/vinkmsg.h"

namespace {

// Runs a body that writes to a temporary stream and returns the text.
template <typename F>
std::string to_stream(F body) {
  // The body needs a real FILE, and a temporary one can be read back afterwards. The rewind is
  // needed twice over: it returns to the start, and a stream must be flushed or repositioned
  // between writing and reading.
  FILE* f = std::tmpfile();
  body(f);
  std::fflush(f);
  std::rewind(f);
  std::string out;
  // c is an int so that a byte of 0xff stays distinct from EOF.
  for (int c; (c = std::getc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

// Parses each built-in script and searches its dump for marker names. The third kind has the
// constructor statements but none of the executable's symbols, which is why ctors and layout are
// separate flags.
TEST(VinkBuiltinScripts, AllThreeParseAndDifferOnlyWhereTheyShould) {
  struct Case {
    vastro_script_kind kind;
    bool ctors;
    bool layout;  // the executable's own symbols and location steps
  } cases[] = {
      {vastro_script_kind::executable, true, true},
      {vastro_script_kind::relocatable, false, false},
      {vastro_script_kind::relocatable_ctors, true, false},
  };
  // Empty until the first script has been read; that script's section names then become the
  // reference for the other two.
  std::string first_sections;
  for (const Case& c : cases) {
    vinktest::reset();
    vinktest::parse(vastro_builtin_script(c.kind), PARSER_SCRIPT);
    std::string d = vinktest::dump_statements();
    // The dump puts a block's last statement right against the closing brace, as in "ctors}", so
    // this search finds the statement only where another one follows it.
    EXPECT_EQ(d.find(" ctors ") != std::string::npos, c.ctors) << d;
    EXPECT_EQ(d.find("_etext") != std::string::npos, c.layout) << d;
    EXPECT_EQ(d.find("__CTOR_LIST__") != std::string::npos, c.layout) << d;
    EXPECT_EQ(d.find("__stack") != std::string::npos, c.layout) << d;
    // These two names must be present in all three kinds, so they do not depend on the case's
    // flags.
    EXPECT_NE(d.find("__r13_init"), std::string::npos);
    EXPECT_NE(d.find("__machtype"), std::string::npos);
    // The same output sections in the same order in every form.
    std::string names;
    // next_os leads from one output section straight to the next, so assignments placed between
    // sections do not appear in the list of names.
    for (lang_statement* s = lang_output_section_statement.head; s != nullptr;
         s = static_cast<lang_output_section_statement_type*>(s)->next_os)
      names += std::string(static_cast<lang_output_section_statement_type*>(s)->name) + " ";
    if (first_sections.empty())
      first_sections = names;
    else
      EXPECT_EQ(names, first_sections);
  }
  // Equal lists could still be equally wrong, so two runs of neighbouring names are pinned as
  // well. A section inserted between .interp and .hash would break the first match.
  EXPECT_NE(first_sections.find(".interp .hash"), std::string::npos) << first_sections;
  EXPECT_NE(first_sections.find(".rodata1 .sdata2 .sbss2 .data .data1"), std::string::npos);
}

TEST(VinkMri, ListsKeepTheLastMentionAndDrawInOrder) {
  struct Case {
    const char* script;
    const char* want;
  } cases[] = {
      {"ORDER .text .data\nSECT .data 0x1000\n",
       "os(.text addr=.){wild(*,.text)} os(.data addr=0x1000){wild(*,.data)}"},
      {"SECT .bss 0x2000\n", "os(.bss addr=0x2000){wild(*,.bss)}"},
      {"SECT .text 0x100\nSECT .text 0x200\n", "os(.text addr=0x200){wild(*,.text)}"},
      {"ORDER .text .data\nABSOLUTE .text\n",
       "os(.text addr=.){wild(*,.text)} os(.data addr=. type=3){wild(*,.data)}"},
      {"ORDER .text\nALIAS .text , 3\n", "os(.text addr=.){wild(*,.text) wild(*,3)}"},
      {"BASE 0x4000\nORDER .a .b\n", "os(.a addr=0x4000){wild(*,.a)} os(.b addr=.){wild(*,.b)}"},
  };
  for (const Case& c : cases) {
    vinktest::reset();
    // MRI commands act through hooks called during the parse, so the hooks have to be in place
    // before it starts.
    vink_install_script_hooks();
    vinktest::parse(c.script, PARSER_MRI_SCRIPT);
    EXPECT_EQ(vinktest::dump_statements(), c.want) << c.script;
  }
}

// The count of messages belongs to the name reported last. Of the seven reports for a, five print
// in full, the sixth prints the "more undefined references" line and the seventh prints nothing.
// The report for b starts a new count, so the later one for a is printed in full again.
TEST(VinkCallbacks, UndefinedReferencesStopAfterFiveAndRestartPerName) {
  std::string err = vinktest::child_err([] {
    vinktest::reset();
    for (int i = 0; i < 7; i++)
      link_callbacks.undefined_symbol(&link_info, "a", nullptr, nullptr, 0);
    link_callbacks.undefined_symbol(&link_info, "b", nullptr, nullptr, 0);
    link_callbacks.undefined_symbol(&link_info, "a", nullptr, nullptr, 0);
    // Reaching this print shows that undefined references do not end the program; the 0 shows that
    // they mark the output as not usable.
    std::fprintf(stderr, "ok %d\n", static_cast<int>(config.output_ok));
  });
  // No file and no section are passed to the callback, so the place in the message reads
  // *unknown*.
  std::string line = "*unknown*: undefined reference to `a'\n";
  EXPECT_EQ(err, line + line + line + line + line +
                     "*unknown*: more undefined references to `a' follow\n"
                     "*unknown*: undefined reference to `b'\n" +
                     line + "ok 0\n");
}

// With warn_once set, the second report of a is dropped; without it, a name gets five full
// messages.
TEST(VinkCallbacks, WarnOnceReportsANameOnce) {
  std::string err = vinktest::child_err([] {
    vinktest::reset();
    config.warn_once = 1;
    link_callbacks.undefined_symbol(&link_info, "a", nullptr, nullptr, 0);
    link_callbacks.undefined_symbol(&link_info, "a", nullptr, nullptr, 0);
  });
  EXPECT_EQ(err, "*unknown*: undefined reference to `a'\n");
}

// The o fields describe the symbol as already known and the n fields the newcomer. Sizes decide
// between two commons: 8 then 4 is "overridden by larger common", 4 then 8 is "overriding smaller
// common", and equal sizes give "multiple common".
TEST(VinkCallbacks, MultipleCommonNamesWhichSideWon) {
  struct Case {
    orx_link_hash_type otype, ntype;
    orx_vma osize, nsize;
    const char* want;
  } cases[] = {
      {orx_link_hash_common, orx_link_hash_defined, 4, 0,
       "*unknown*: warning: definition of `x' overriding common\n"},
      {orx_link_hash_defined, orx_link_hash_common, 0, 4,
       "*unknown*: warning: common of `x' overridden by definition\n"},
      {orx_link_hash_common, orx_link_hash_common, 8, 4,
       "*unknown*: warning: common of `x' overridden by larger common\n"},
      {orx_link_hash_common, orx_link_hash_common, 4, 8,
       "*unknown*: warning: common of `x' overriding smaller common\n"},
      {orx_link_hash_common, orx_link_hash_common, 4, 4,
       "*unknown*: warning: multiple common of `x'\n"},
  };
  // Static storage lets the lambda below use the current case without capturing it. It must be set
  // before the child starts.
  static const Case* current;
  for (const Case& c : cases) {
    current = &c;
    std::string err = vinktest::child_err([] {
      vinktest::reset();
      config.warn_common = 1;
      link_callbacks.multiple_common(&link_info, "x", nullptr, current->otype, current->osize,
                                     nullptr, current->ntype, current->nsize);
      // The same call with warn_common off must print nothing, so the exact comparison below
      // covers both settings.
      config.warn_common = 0;
      link_callbacks.multiple_common(&link_info, "x", nullptr, current->otype, current->osize,
                                     nullptr, current->ntype, current->nsize);
    });
    EXPECT_EQ(err, c.want);
  }
}

TEST(VinkCref, DefinersFirstThenReferencesNewestFirstAtColumnFifty) {
  vinktest::reset();
  vinktest::make_link_hash();
  // The symbol's hash entry points at its section, so these objects are static and outlive the
  // test body.
  static orx_file a{}, b{}, c{};
  a.filename = "a.o";
  b.filename = "b.o";
  c.filename = "c.o";
  static orx_section text{};
  text.name = ".text";
  text.owner = &a;
  text.output_section = &text;
  vinktest::define("sym", &text, 0);
  // References are added in the order b, a, c. Only a names a real section, which makes it the
  // definer, so the table lists a.o first and then the others from the newest back: c.o, b.o.
  add_cref("sym", &b, &orx_und_section, 0);
  add_cref("sym", &a, &text, 0);
  add_cref("sym", &c, &orx_und_section, 0);
  // File names start after 50 columns: "Symbol" takes 6 and is padded by 44, "sym" takes 3 and is
  // padded by 47, and continuation lines are padded by the full 50.
  std::string pad(50, ' ');
  EXPECT_EQ(to_stream(output_cref), "\nCross Reference Table\n\nSymbol" + std::string(44, ' ') +
                                        "File\n" + "sym" + std::string(47, ' ') + "a.o\n" + pad +
                                        "c.o\n" + pad + "b.o\n");
  // After the reset the heading is still printed, but with "No symbols" in place of the entries.
  cref_reset();
  EXPECT_EQ(to_stream(output_cref),
            "\nCross Reference Table\n\nSymbol" + std::string(44, ' ') + "File\nNo symbols\n");
}

}  // namespace
