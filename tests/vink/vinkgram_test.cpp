// The parser on small scripts: the statement list it builds, in a compact form.
#include <gtest/gtest.h>

#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vink/vinktest.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"

using namespace vink;
namespace {

// Parses small scripts and compares what they leave behind with the expected form. Statements are
// compared as compact text; settings that make no statement, such as memory regions or the output
// name, are read from the linker's globals. Reset, parse and dump must run in that order, because
// the parser adds to global state that lasts until the next reset. Scripts meant to fail run in a
// child process, where the message and usually the exit status are checked.
std::string parsed(const char* text, int which = PARSER_SCRIPT) {
  vinktest::reset();
  vinktest::parse(text, which);
  return vinktest::dump_statements();
}

// The parentheses in the dump show how the tree is grouped: * binds before +, << before <,
// subtraction groups to the left and ?: to the right.
TEST(VinkGram, Scripts) {
  EXPECT_EQ(parsed("x = a + b * c;"), "assign(x=(a+(b*c)))");
  EXPECT_EQ(parsed("x = a - b - c;"), "assign(x=((a-b)-c))");
  EXPECT_EQ(parsed("x = a ? b : c ? d : e;"), "assign(x=(a?b:(c?d:e)))");
  EXPECT_EQ(parsed("x = a < b << c;"), "assign(x=(a<(b<<c)))");
  // A comma ends an assignment just as a semicolon does, and a unary plus leaves no node behind.
  EXPECT_EQ(parsed("x = -a * b , y = ! ~ + a;"), "assign(x=(-(a)*b)) assign(y=!(~(a)))");
  EXPECT_EQ(parsed("x = 1 + 2 * 3;"), "assign(x=0x7)");
  EXPECT_EQ(parsed("x = ALIGN(8) + DEFINED(s) + SIZEOF(.t);"),
            "assign(x=((ALIGN(0x8)+DEFINED(s))+SIZEOF(.t)))");
  // Only the parts without names fold: MIN(1, 2) is already 0x1, while MAX waits for the value of
  // a.
  EXPECT_EQ(parsed("x = MAX(a , 2) - MIN(1, 2);"), "assign(x=((aMAX0x2)-0x1))");
}

// Some rows show more than a translation. x += 4 is stored as x = x + 4. A second .t adds its
// contents to the first and leaves the address at 0x1. A file without a section list takes every
// section, written as *. The program headers :a :b are listed with the latest first. FLOAT and
// BLOCK(16) do not show in the dump.
TEST(VinkGram, ScriptCommands) {
  struct Case {
    const char* text;
    const char* want;
    // clang-format off
  } cases[] = {
      {"x += 4; PROVIDE(y = .);", "assign(x=(x+0x4)) assign(PROVIDE(y=.))"},
      {"INPUT(a.o -lc b.o) GROUP(-lm x.o)",
       "input(a.o search) input(-lc search lib) input(b.o search) "
       "group{input(-lm search lib) input(x.o search)}"},
      {"TARGET(srec) ; FLOAT", "target(srec)"},
      {"SECTIONS { .text 0x1000 : { *(.text .rodata) foo.o(.t*) bar.o } }",
       "os(.text addr=0x1000){wild(*,.text) wild(*,.rodata) wild(foo.o,.t*) wild(bar.o,*)}"},
      {"SECTIONS { .text BIND(0x1000) BLOCK(16) : { } .bss (NOLOAD) : { } }",
       "os(.text addr=0x1000){} os(.bss type=3){}"},
      {"SECTIONS { .data : AT(0x200) { LONG(1) BYTE(x) FILL(0x9090) CONSTRUCTORS "
       "CREATE_OBJECT_SYMBOLS x = 0x10; } >ram :a :b = 0x55, }",
       "os(.data at=0x200 >ram :b :a fill=0x55){data(284,0x1) data(286,x) fill(0x9090) ctors "
       "objsyms assign(x=0x10)}"},
      {"SECTIONS { .t 0x1 : { } .t 0x5 : { a.o } }", "os(.t addr=0x1){wild(a.o,*)}"},
      {"SECTIONS { GROUP 0x100 : { .a : { } } x = 1; }", "assign(.=0x100) os(.a){} assign(x=0x1)"},
      {"SECTIONS { ENTRY(go) . = 0x10; .x : { ? (.y) [ .z ] } }",
       "assign(.=0x10) os(.x){wild(?,.y) wild(*,.z)}"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

// A shortened linker script of the usual layout, parsed as a whole. The fill "=0" after .text does
// not appear in the dump, while the address 0 of .stab does.
TEST(VinkGram, ExecutableScriptShape) {
  EXPECT_EQ(parsed("OUTPUT_FORMAT(\"elf32-vastro\", \"elf32-vastro\", \"elf32-vastro\")\n"
                   "OUTPUT_ARCH(powerpc) SEARCH_DIR(/zd/lib); PROVIDE (__stack = 0);\n"
                   "SECTIONS\n{\n  . = + SIZEOF_HEADERS;\n"
                   "  .rela.text : { *(.rela.text) *(.rela.gnu.linkonce.t*) }\n"
                   "  .text : {\n    PROVIDE (__text_start = .);\n"
                   "    *(.text) *(.text.*)\n  } =0\n"
                   "  PROVIDE (__text_size = SIZEOF(.text));\n  _etext = .;\n"
                   "  . = ALIGN(8) + 0x10000;\n  .data : { *(.data) CONSTRUCTORS }\n"
                   "  .bss : { *(.bss) *(COMMON) }\n  .stab 0 : { *(.stab) }\n}\n"),
            "assign(PROVIDE(__stack=0x0)) assign(.=SIZEOF_HEADERS) "
            "os(.rela.text){wild(*,.rela.text) wild(*,.rela.gnu.linkonce.t*)} "
            "os(.text){assign(PROVIDE(__text_start=.)) wild(*,.text) wild(*,.text.*)} "
            "assign(PROVIDE(__text_size=SIZEOF(.text))) assign(_etext=.) "
            "assign(.=(ALIGN(0x8)+0x10000)) os(.data){wild(*,.data) ctors} "
            "os(.bss){wild(*,.bss) wild(*,COMMON)} os(.stab addr=0x0){wild(*,.stab)}");
  EXPECT_STREQ(output_target, "elf32-vastro");
  // Set because the script places *(COMMON) itself, in .bss.
  EXPECT_TRUE(placed_commons);
}

TEST(VinkGram, SettingsFromScripts) {
  vinktest::reset();
  // Must be set between the reset and the parse. OUTPUT_FORMAT chooses among its three names while
  // it is parsed, and little endian takes the third, c.
  command_line.endian = ENDIAN_LITTLE;
  vinktest::parse(
      "OUTPUT_FORMAT(a , b , c) OUTPUT(out.x) ENTRY(start) MAP(xFy) "
      "MEMORY { ram (rw) : ORIGIN = 0x1000, LENGTH = 4K rom : org = 0, l = 16 } "
      "NOCROSSREFS(.a .b, .c) FORCE_COMMON_ALLOCATION",
      PARSER_SCRIPT);
  EXPECT_STREQ(output_target, "c");
  EXPECT_STREQ(output_filename, "out.x");
  EXPECT_STREQ(entry_symbol, "start");
  // ENTRY also puts its symbol on the list of undefined names.
  EXPECT_STREQ(vinklang_undef_chain_list_head->name, "start");
  EXPECT_TRUE(map_option_f);
  lang_memory_region* ram = lang_memory_region_lookup("ram");
  EXPECT_EQ(ram->origin, 0x1000u);
  // Allocation in a region starts at its origin, so current equals origin before anything is
  // placed.
  EXPECT_EQ(ram->current, 0x1000u);
  // The suffix K multiplies by 1024, so 4K is 4096.
  EXPECT_EQ(ram->length, 4096u);
  // The letters r and w give these two flags. None is negated, so not_flags stays zero.
  EXPECT_EQ(ram->flags, SEC_READONLY | SEC_DATA);
  EXPECT_EQ(ram->not_flags, 0u);
  // The region rom is written with the short forms org and l, which must work like ORIGIN and
  // LENGTH.
  EXPECT_EQ(lang_memory_region_lookup("rom")->length, 16u);
  ASSERT_NE(nocrossref_list, nullptr);
  EXPECT_STREQ(nocrossref_list->list->name, ".a");
  // The names are separated once by a space and once by a comma, and both must work: .c is the
  // third entry.
  EXPECT_STREQ(nocrossref_list->list->next->next->name, ".c");
  EXPECT_EQ(command_line.force_common_definition, 1);
}

TEST(VinkGram, PhdrsAndOverlay) {
  vinktest::reset();
  program_name = "vink";
  vinktest::parse("PHDRS { text PT_LOAD FILEHDR PHDRS ; data 4 FLAGS(7) AT(0x10) ; }",
                  PARSER_SCRIPT);
  ASSERT_NE(lang_phdr_list, nullptr);
  // A header type can be given by name or by number: PT_LOAD becomes 1, and the 4 is taken as it
  // is.
  EXPECT_EQ(lang_phdr_list->type, 1u);
  EXPECT_TRUE(lang_phdr_list->filehdr && lang_phdr_list->phdrs);
  EXPECT_EQ(lang_phdr_list->next->type, 4u);
  EXPECT_NE(lang_phdr_list->next->flags, nullptr);
  EXPECT_NE(lang_phdr_list->next->at, nullptr);

  // Overlay sections share one address, so .o2 is placed at ADDR(.o1). Each gets start and stop
  // symbols for its load address, named without the leading dot. At the end dot moves past the
  // larger section: with sizes 0x30 and 0x50 it becomes 0x1000 + 0x50 = 0x1050.
  EXPECT_EQ(parsed("SECTIONS { OVERLAY 0x1000 : NOCROSSREFS { .o1 { a.o } .o2 { b.o } } }"),
            "os(.o1 addr=0x1000){wild(a.o,*)} "
            "assign(__load_start_o1=LOADADDR(.o1)) "
            "assign(__load_stop_o1=(LOADADDR(.o1)+SIZEOF(.o1))) "
            "os(.o2 addr=ADDR(.o1)){wild(b.o,*)} "
            "assign(__load_start_o2=LOADADDR(.o2)) "
            "assign(__load_stop_o2=(LOADADDR(.o2)+SIZEOF(.o2))) "
            "assign(.=(ADDR(.o1)+(SIZEOF(.o1)MAXSIZEOF(.o2))))");
  // parsed has reset the linker, so this list can only come from the NOCROSSREFS in the overlay.
  EXPECT_NE(nocrossref_list, nullptr);

  // Two messages from one run show that the parser goes on after the first bad word in PHDRS.
  testlib::ChildResult r = testlib::run_in_child([] {
    vinktest::reset();
    vinktest::parse("PHDRS { t PT_LOAD FOO FLAGS ; }", PARSER_SCRIPT);
  });
  EXPECT_EQ(r.err,
            "vink:built in linker script:1: PHDRS syntax error at `FOO'\n"
            "vink:built in linker script:1: PHDRS syntax error at `FLAGS'\n");
}

TEST(VinkGram, DefsymAndMri) {
  vinktest::reset();
  vinktest::parse("foo=0x10+bar", PARSER_DEFSYM);
  EXPECT_EQ(vinktest::dump_statements(), "assign(foo=(0x10+bar))");

  // Static storage lets the hooks below append to the log without capturing it.
  static std::string log;
  log.clear();
  vinktest::reset();
  // The hooks are replaced by recorders, so the log shows which calls the MRI parser makes and in
  // what order, without building sections.
  script_hooks.mri_load = [](const char* n) { log += "load " + std::string(n) + ";"; };
  script_hooks.mri_output_section = [](const char* n, exp_node* e) {
    log += "sect " + std::string(n) + " " + vinktest::dump_exp(e) + ";";
  };
  script_hooks.mri_alias = [](const char* w, const char* is, int n) {
    // The second name is null when the alias is a number, as in "ALIAS .text , 3".
    log += "alias " + std::string(w) + " " + (is ? is : std::to_string(n)) + ";";
  };
  script_hooks.mri_order = [](const char* n) { log += "order " + std::string(n) + ";"; };
  script_hooks.mri_draw_tree = [] { log += "draw"; };
  vinktest::parse(
      "LOAD a.o, b.o ; comment\n\nSECT .text = 10H\nALIAS .text , 3\n"
      "ORDER .a .b,.c\nEXTERN u1, u2\nCHIP 68000\nLIST x\nEND\n",
      PARSER_MRI_SCRIPT);
  // 10H is hexadecimal, hence 0x10. The comment, EXTERN, CHIP and LIST call none of the recorders,
  // and the tree is drawn once, after the other commands.
  EXPECT_EQ(log, "load a.o;load b.o;sect .text 0x10;alias .text 3;order .a;order .b;order .c;draw");
  // The newest name is at the head, so u2 comes before u1.
  EXPECT_STREQ(vinklang_undef_chain_list_head->name, "u2");
  // LIST turns on the map and sends it to "-", whatever name follows it.
  EXPECT_STREQ(config.map_filename, "-");
}

// The wording of a syntax error depends on which parser input was chosen. The line is the one the
// parser has reached: foo on the second line gives 2, and so does LOAD, whose newline has already
// been read when the missing name is noticed.
TEST(VinkGram, Errors) {
  program_name = "vink";
  struct Case {
    const char* text;
    int which;
    const char* err;
    // clang-format off
  } cases[] = {
      {"SECTIONS { .t : { } ", PARSER_SCRIPT, "vink:built in linker script:1: syntax error\n"},
      {"x = ;", PARSER_SCRIPT, "vink:built in linker script:1: syntax error\n"},
      {"x = 1;\nfoo", PARSER_SCRIPT, "vink:built in linker script:2: syntax error\n"},
      {"SECTIONS { GROUP : { } }", PARSER_SCRIPT, "vink:built in linker script:1: syntax error\n"},
      {"SECTIONS { .t : { FILL(x) } }", PARSER_SCRIPT,
       "built in linker script:1 nonconstant expression for fill value\n"},
      {"FOO bar\n", PARSER_MRI_SCRIPT,
       "vink: unrecognised keyword in MRI style script 'FOO'\n"},
      {"LOAD\n", PARSER_MRI_SCRIPT,
       "vink:built in linker script:2: syntax error in MRI style script\n"},
      {"V1 { x } ;", PARSER_VERSION_SCRIPT,
       "vink:built in linker script:1: syntax error in VERSION script\n"},
      {"foo=", PARSER_DEFSYM, "vink:--defsym foo=: syntax error\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    int status = 0;
    testlib::ChildResult r = testlib::run_in_child([&] {
      vinktest::reset();
      vinktest::parse(c.text, c.which);
    });
    status = r.status;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(status, 1) << c.text;
  }
}

TEST(VinkGram, IncludedScripts) {
  testlib::TempDir dir;
  // inc0 includes inc1 ... up to inc9; each defines one symbol.
  for (int i = 0; i < 11; ++i) {
    std::string body = "s" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    // inc10 is the last file and includes nothing, so the chain ends there.
    if (i < 10) body += "INCLUDE " + dir.file("inc" + std::to_string(i + 1)) + "\n";
    testlib::write_file(dir.file("inc" + std::to_string(i)), body);
  }
  // The main script and nine nested includes are ten texts: allowed.
  testlib::write_file(dir.file("inc9"), "s9 = 9;\n");
  testlib::ChildResult r = testlib::run_in_child([&] {
    vinktest::reset();
    // The script is opened as a file and the parser is started by hand, since the parse helper
    // takes its text directly.
    vinkfile_open_command_file(dir.file("inc0").c_str());
    parser_input = PARSER_SCRIPT;
    yyparse();
    printf("%s", vinktest::dump_statements().c_str());
    fflush(stdout);
  });
  // These 24 characters end inside the second assignment. They show that s0, which stands before
  // the INCLUDE in inc0, is also first in the list.
  EXPECT_EQ(r.out.substr(0, 24), "assign(s0=0x0) assign(s1");
  // s9 is defined in the innermost file, so finding it shows that all ten levels were read.
  EXPECT_NE(r.out.find("assign(s9=0x9)"), std::string::npos);
  EXPECT_EQ(r.status, 0) << r.err;
  // One more level is too deep.
  testlib::write_file(dir.file("inc9"), "s9 = 9;\nINCLUDE " + dir.file("inc10") + "\n");
  // inc0 to inc10 are now eleven texts, one above the limit.
  r = testlib::run_in_child([&] {
    vinktest::reset();
    vinkfile_open_command_file(dir.file("inc0").c_str());
    parser_input = PARSER_SCRIPT;
    yyparse();
  });
  EXPECT_EQ(r.err, ":includes nested too deeply\n");
  EXPECT_EQ(r.status, 1);
}

// An input file of unknown format may be read as a script. Text that looks like one is announced
// as such and then fails with its own line number, while the one starting with byte 0x7f is
// refused as a file format. That string is split in two because the E would otherwise be read as
// part of the hexadecimal escape.
TEST(VinkGram, InputTriedAsScript) {
  program_name = "vink";
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"x = 1 1;",
       "vink:junk.o: file format not recognized; treating as linker script\n"
       "vink:junk.o:1: syntax error\n"},
      {"\x7f"
       "ELF",
       "junk.o: file not recognized: File format not recognized\n"},
  };
  for (const Case& c : cases) {
    testlib::ChildResult r = testlib::run_in_child([&] {
      vinktest::reset();
      // These two settings make the text appear to come from an input file named junk.o and not
      // from a script given as such. They follow the reset so that it cannot clear them.
      vinkfile_input_filename = "junk.o";
      vinkfile_assumed_script = true;
      vinktest::parse(c.text, PARSER_SCRIPT);
    });
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(r.status, 1);
  }
}

// Input nested too deeply must end with an ordinary message and status 1, not with a crash.
TEST(VinkGram, DeepNestingIsRefused) {
  program_name = "vink";
  std::string text = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
  testlib::ChildResult r = testlib::run_in_child([&] {
    vinktest::reset();
    vinktest::parse(text, PARSER_SCRIPT);
  });
  EXPECT_EQ(r.err, "vink:built in linker script:1: memory exhausted\n");
  EXPECT_EQ(r.status, 1);

  // A long chain folds to one value; one that cannot fold is cut off.
  std::string folds = "x = 1";
  std::string names = "x = a";
  // Both chains have 50000 additions. The first sums to 50001, which is 0xc351.
  for (int i = 0; i < 50000; ++i) {
    folds += " + 1";
    names += " + a";
  }
  vinktest::reset();
  vinktest::parse(folds + ";", PARSER_SCRIPT);
  EXPECT_EQ(vinktest::dump_statements(), "assign(x=0xc351)");
  // Names cannot be folded, so each addition here would put another level on the tree, and the
  // parser stops with a message instead.
  r = testlib::run_in_child([&] {
    vinktest::reset();
    vinktest::parse(names + ";", PARSER_SCRIPT);
  });
  EXPECT_EQ(r.err, "vink:built in linker script:1: memory exhausted\n");
}

}  // namespace
