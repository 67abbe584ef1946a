// Listings made through the front end: sources with instructions, macros,
// repetitions, an included file, titles, page breaks, long lines, errors and
// high-level source are assembled and listed, and the listing is compared
// byte for byte.  Fragment addresses are laid out here as the object writer
// would, since the writer is not part of these tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/hash.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/macro.h"
#include "vok/messages.h"
#include "vok/read.h"

namespace {

using testlib::run_in_child;

// «.push_file "name"» reads a file as .include does; «.hll "file", n» gives
// the high-level source position as the debugging directives do.
void push_file(int) {
  int length;
  char* name = demand_copy_string(&length);
  demand_empty_rest_of_line();
  input_scrub_include_file(name, input_line_pointer);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

void hll(int) {
  int length;
  char* name = demand_copy_string(&length);
  if (*input_line_pointer == ',') ++input_line_pointer;
  int32_t line = get_absolute_expression();
  demand_empty_rest_of_line();
  listing_source_file(name);
  listing_source_line(unsigned(line));
}

const yop_pseudo_op test_rows[] = {{"push_file", push_file, 0}, {"hll", hll, 0}};

// Sequential addresses, section by section, once every subsection is
// closed; then the symbols' final values.
void lay_out_fragments() {
  subsegs_finish();
  uint32_t address = 0;
  orx_section* section = nullptr;
  for (yop_frchain* c = frchain_root; c; c = c->next) {
    if (c->section != section) address = 0, section = c->section;
    for (yop_frag* f = c->first; f; f = f->next) {
      f->address = address;
      address += f->fixed_size + f->variable_count * uint32_t(f->offset > 0 ? f->offset : 0);
    }
  }
  for (yop_symbol* s = symbol_rootP; s; s = s->next) resolve_symbol_value(s, 1);
}

struct listed {
  std::string listing;
  std::string err;
};

// Files are written in the directory; the first is assembled.  The listing
// names them by their names, as they are opened from the directory.
listed list(
    int flags, const std::vector<std::pair<std::string, std::string>>& files,
    const std::function<void()>& settings = [] {}) {
  testlib::TempDir dir;
  for (const auto& [name, text] : files) testlib::write_file(dir.file(name), text);
  std::string out = dir.file("out.lst");
  auto r = run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) std::abort();
    asm_state::reset();
    listing = flags;
    settings();
    read_begin();
    for (const auto& row : test_rows)
      hash_insert(po_hash, row.poc_name, const_cast<yop_pseudo_op*>(&row));
    input_scrub_begin();
    macro_init(0, 0, 0, nullptr);
    read_a_source_file(files[0].first.c_str());
    lay_out_fragments();
    listing_print("out.lst");
  });
  EXPECT_EQ(r.status, 0);
  return {testlib::read_file(out), r.err};
}

const char* const sample_source =
    " .title \"Sample listing\"\n"
    " .sbttl \"Macros\"\n"
    " .macro twice insn\n"
    " \\insn\n"
    " \\insn\n"
    " .endm\n"
    "start: li 3,5\n"
    " twice nop\n"
    " .push_file \"inc.s\"\n"
    " .rept 2\n"
    " addi 3,3,1\n"
    " .endr\n"
    " .eject\n"
    "# a comment line that is much longer than the width of the source column allows\n"
    "end: blr\n";

const char* const sample_include = " mr 4,3\n";

TEST(Listing, SampleWithPagingTitlesMacrosAndIncludes) {
  listed l =
      list(LISTING_LISTING | LISTING_SYMBOLS,
           {{"main.s", sample_source}, {"inc.s", sample_include}}, [] { listing_rhs_width = 40; });
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.listing,
            "VOK LISTING main.s \t\t\tpage 1\n"
            "Sample listing\n"
            "Macros\n"
            "   1              \t .title \"Sample listing\"\n"
            "   2              \t .sbttl \"Macros\"\n"
            "   3              \t .macro twice insn\n"
            "   4              \t \\insn\n"
            "   5              \t \\insn\n"
            "   6              \t .endm\n"
            "   7 0000 38600005 \tstart: li 3,5\n"
            "   8 0004 60000000 \t twice nop\n"
            "   8      60000000 \n"
            "   9              \t .push_file \"inc.s\"\n"
            "   1 000c 7C641B78 \t mr 4,3\n"
            "  10              \t .rept 2\n"
            "  11              \t addi 3,3,1\n"
            "  12 0010 38630001 \t .endr\n"
            "  12      38630001 \n"
            "  13              \t .eject\n"
            "\fVOK LISTING main.s \t\t\tpage 2\n"
            "Sample listing\n"
            "Macros\n"
            "  14              \t# a comment line that is much longer th\n"
            "  15 0018 4E800020 \tend: blr\n"
            "\fVOK LISTING main.s \t\t\tpage 3\n"
            "Sample listing\n"
            "Macros\n"
            "DEFINED SYMBOLS\n"
            "              main.s:7      .text:00000000 start\n"
            "              main.s:15     .text:00000018 end\n"
            "\n"
            "NO UNDEFINED SYMBOLS\n");
}

TEST(Listing, MacroExpansionLinesWithoutFormsAndSmallPages) {
  // -am lists each line of an expansion as read; a page of 8 lines breaks
  // without an .eject.
  listed l = list(LISTING_LISTING | LISTING_MACEXP,
                  {{"main.s", sample_source}, {"inc.s", sample_include}}, [] { paper_height = 8; });
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.listing,
            "VOK LISTING main.s \t\t\tpage 1\n"
            "Sample listing\n"
            "Macros\n"
            "   1              \t .title \"Sample listing\"\n"
            "   2              \t .sbttl \"Macros\"\n"
            "   3              \t .macro twice insn\n"
            "   4              \t \\insn\n"
            "   5              \t \\insn\n"
            "\fVOK LISTING main.s \t\t\tpage 2\n"
            "Sample listing\n"
            "Macros\n"
            "   6              \t .endm\n"
            "   7 0000 38600005 \tstart: li 3,5\n"
            "   8              \t twice nop\n"
            "   8 0004 60000000 \t> nop\n"
            "   8 0008 60000000 \t> nop\n"
            "\fVOK LISTING main.s \t\t\tpage 3\n"
            "Sample listing\n"
            "Macros\n"
            "   9              \t .push_file \"inc.s\"\n"
            "   1 000c 7C641B78 \t mr 4,3\n"
            "  10              \t .rept 2\n"
            // The block's own lines come when the next line is listed.
            "  12 0010 38630001 \t> addi 3,3,1\n"
            "  12              \t> \n"
            "\fVOK LISTING main.s \t\t\tpage 4\n"
            "Sample listing\n"
            "Macros\n"
            "  12 0014 38630001 \t> addi 3,3,1\n"
            "  11              \t addi 3,3,1\n"
            "  12              \t .endr\n"
            "  13              \t .eject\n"
            "\fVOK LISTING main.s \t\t\tpage 5\n"
            "Sample listing\n"
            "Macros\n"
            "  14              \t# a comment line that is much longer than the width of the source "
            "column allows\n"
            "  15 0018 4E800020 \tend: blr\n");
}

TEST(Listing, ErrorsNolistWidthsAndNoForms) {
  listed l = list(LISTING_LISTING | LISTING_NOFORM,
                  {{"e.s",
                    " nop\n"
                    " .nolist\n"
                    " nop\n"
                    " .list\n"
                    " .rept 5\n"
                    " nop\n"
                    " .endr\n"
                    " li 3,99999\n"
                    " .bogus\n"}},
                  [] {
                    listing_lhs_width = 2;
                    listing_lhs_width_second = 3;
                    listing_lhs_cont_lines = 1;
                  });
  EXPECT_EQ(l.err,
            "e.s: Assembler messages:\n"
            "e.s:8: Error: operand out of range (99999 not between -32768 and 32767)\n"
            "e.s:9: Error: Unknown pseudo-op:  `.bogus'\n");
  EXPECT_EQ(l.listing,
            "   1 ???? 60000000          \t nop\n"
            "   4                       \t .list\n"
            "   5                       \t .rept 5\n"
            "   6                       \t nop\n"
            "   7 ???? 60000000 60000000 \t .endr\n"
            "   7      60000000 60000000 60000000 \n"
            "   8 ???? 3860869F          \t li 3,99999\n"
            "****  Error:operand out of range (99999 not between -32768 and 32767)\n"
            "   9                       \t .bogus\n"
            "****  Error:Unknown pseudo-op:  `.bogus'\n");
}

TEST(Listing, HighLevelSourceAndHostileWidths) {
  const char* c_source =
      "int main(void)\n"
      "{\n"
      "  return 5;\n"
      "}\n";
  const char* s_source =
      " .hll \"prog.c\", 3\n"
      " li 3,5\n"
      " .hll \"prog.c\", 4\n"
      " blr\n";
  listed l = list(LISTING_LISTING | LISTING_HLL | LISTING_NOFORM,
                  {{"prog.s", s_source}, {"prog.c", c_source}});
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.listing,
            "   1:prog.c        **** int main(void)\n"
            "   2:prog.c        **** {\n"
            "   3:prog.c        ****   return 5;\n"
            "   1              \t .hll \"prog.c\", 3\n"
            "   2 0000 38600005 \t li 3,5\n"
            "   4:prog.c        **** }\n"
            "   3              \t .hll \"prog.c\", 4\n"
            "   4 0004 4E800020 \t blr\n");

  // Widths of zero or less, or far too large, are clamped: the listing is
  // still made and nothing is written out of bounds.
  for (int width : {-5, 0, 1 << 30}) {
    SCOPED_TRACE(width);
    l = list(LISTING_LISTING | LISTING_NOFORM, {{"w.s", " .psize 2000, -3\n nop\n"}}, [width] {
      listing_lhs_width = width;
      listing_lhs_width_second = width;
      listing_lhs_cont_lines = width;
      listing_rhs_width = width;
    });
    EXPECT_EQ(l.err,
              "w.s: Assembler messages:\nw.s:1: Warning: strange paper height, set to no form\n");
    EXPECT_NE(l.listing.find("60000000"), std::string::npos) << l.listing;
  }
}

// With "c" the statements of false conditionals are left out: the listing
// stops after the conditional that starts skipping and resumes at the one
// that ends it.
TEST(Listing, FalseConditionalsOmitted) {
  listed l = list(
      LISTING_LISTING | LISTING_NOFORM | LISTING_NOCOND,
      {{"c.s", " .if 0\n li 3,1\n .if 1\n li 3,2\n .endif\n .else\n li 3,3\n .endif\n nop\n"}});
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.listing,
            "   1              \t .if 0\n"
            "   6              \t .else\n"
            "   7 0000 38600003 \t li 3,3\n"
            "   8              \t .endif\n"
            "   9 0004 60000000 \t nop\n");
}

}  // namespace
