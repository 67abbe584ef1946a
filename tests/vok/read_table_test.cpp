// The pseudo-op tables and the helpers that finish a statement: row counts,
// which table wins a name, the messages of ignore_rest_of_line and where
// each helper leaves the reading position.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/directives.h"
#include "vok/hash.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/symbols.h"

namespace {

using testlib::run_in_child;

// Counts up to the row with a null name that ends a table; that row itself is not included.
int rows(const yop_pseudo_op* table) {
  int n = 0;
  while (table[n].poc_name) ++n;
  return n;
}

// Compares the tables with each other first, then with the hash that read_begin builds from them.
TEST(PseudoOpTable, CountsAndTheFirstTableNamingADirectiveWins) {
  // Fixed counts make an added or lost row visible, so they change together with the tables.
  EXPECT_EQ(rows(md_pseudo_table), 8);
  EXPECT_EQ(rows(elf_pseudo_table), 20);
  EXPECT_EQ(rows(potable), 132);

  std::set<std::string> names;
  for (const auto* t : {md_pseudo_table, elf_pseudo_table, potable}) {
    // Started anew for each table: a name may appear in several tables but just once within one,
    // where a second row could never be reached. The outer set collects the union.
    std::set<std::string> own;
    for (const auto* row = t; row->poc_name; ++row) {
      EXPECT_TRUE(own.insert(row->poc_name).second) << "duplicate " << row->poc_name;
      EXPECT_NE(row->poc_handler, nullptr) << row->poc_name;
      names.insert(row->poc_name);
    }
  }
  // The standard rows the back ends shadow.
  std::set<std::string> shadowed;
  for (const auto* row = potable; row->poc_name; ++row)
    for (const auto* t : {md_pseudo_table, elf_pseudo_table})
      for (const auto* r = t; r->poc_name; ++r)
        if (std::string(r->poc_name) == row->poc_name) shadowed.insert(row->poc_name);
  // For these names the back end's handler must win over the standard one, so a new overlap has to
  // be a deliberate change here.
  EXPECT_EQ(shadowed, (std::set<std::string>{"byte", "comm", "data", "lcomm", "long", "short",
                                             "text", "word"}));

  read_begin();
  // A name held by several tables takes one entry, so the count equals the union and not the sum
  // of the rows.
  EXPECT_EQ(po_hash->statistics[YOP_HASH_STAT_USED], int32_t(names.size()));
  struct {
    const char* name;
    void (*handler)(int);
    // The argument passed to the handler, which lets one function serve several directives:
    // ppc_elf_cons gets 4 for "long" and 2 for "word".
    int value;
    // clang-format off
  } const cases[] = {
      {"byte", ppc_byte, 0},      {"long", ppc_elf_cons, 4},  {"word", ppc_elf_cons, 2},
      {"lcomm", ppc_elf_lcomm, 0}, {"comm", obj_elf_common, 0}, {"text", obj_elf_text, 0},
      {"4byte", cons, 4},          {"dc.b", cons, 1},          {"ds.x", s_space, 12},
      {"ifle", s_if, 24},          {"dcb.s", s_float_space, 'f'}, {".mri", s_mri, 0},
      {"xref", s_ignore, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* row = static_cast<const yop_pseudo_op*>(hash_find(po_hash, c.name));
    // Ends the test on a missing name, because the row is dereferenced next.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->poc_handler, c.handler);
    EXPECT_EQ(row->poc_val, c.value);
  }
  EXPECT_EQ(hash_find(po_hash, "BYTE"), nullptr);  // the reader folds case before the lookup

  std::FILE* f = std::tmpfile();
  read_print_statistics(f);
  // The stream was just written to, so it must go back to the start before it can be read.
  std::rewind(f);
  char line[200] = "";
  EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_NE(std::string(line).find("pseudo-op table"), std::string::npos) << line;
  std::fclose(f);
}

// Runs through all 256 byte values, including those that turn negative where char is signed; none
// of the upper half counts as a name character or an end of line.
TEST(PseudoOpTable, CharacterTables) {
  read_begin();
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(is_end_of_line[c] != 0, c == 0 || c == '\n' || c == ';') << c;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'), digit = c >= '0' && c <= '9';
    EXPECT_EQ(is_name_beginner(char(c)), letter || c == '$' || c == '.' || c == '_') << c;
    EXPECT_EQ(is_part_of_name(char(c)), letter || digit || c == '$' || c == '.' || c == '_') << c;
  }
  // In MRI mode "?" is a name character too.
  auto r = run_in_child([] {
    // Set before read_begin so that the tables are built with it. The child keeps the changed
    // tables away from the other tests.
    flag_mri = true;
    read_begin();
    std::printf("%d %d", is_name_beginner('?'), is_part_of_name('?'));
  });
  EXPECT_EQ(r.out, "1 1");
}

// Each helper on a statement held in a buffer whose limit is its end.
struct helper_case {
  const char* text;
  void (*helper)();
  // Offset from the start of the text. For "junk here" and a newline it is 10, just past the
  // newline; a semicolon ends a statement in the same way, so "\x01x;y" stops at 3.
  std::size_t stop;  // where the position ends
  const char* message;
};

// demand_empty_rest_of_line skips a single blank: " \n" passes silently, while in "  \n" the
// second blank is reported as the first ignored character. s_ignore passes over its operands
// without a message.
TEST(FinishingAStatement, MessagesAndWhereThePositionEnds) {
  // clang-format off
  const helper_case cases[] = {
      {"\nnext", ignore_rest_of_line, 1, ""},
      {"junk here\nnext", ignore_rest_of_line, 10, "Rest of line ignored. First ignored character is `j'."},
      {"\x01x;y", ignore_rest_of_line, 3, "Rest of line ignored. First ignored character valued 0x1."},
      {"\xff", ignore_rest_of_line, 1, "Rest of line ignored. First ignored character valued 0xff."},
      {"abc", ignore_rest_of_line, 3, "Rest of line ignored. First ignored character is `a'."},  // stops at the limit
      {" \nnext", demand_empty_rest_of_line, 2, ""},
      {";next", demand_empty_rest_of_line, 1, ""},
      {"  \n", demand_empty_rest_of_line, 3, "Rest of line ignored. First ignored character is ` '."},
      {" ,x\n", demand_empty_rest_of_line, 4, "Rest of line ignored. First ignored character is `,'."},
      {"", demand_empty_rest_of_line, 0, ""},
      {"rest, of it;next", [] { s_ignore(0); }, 12, ""},
      {"rest", [] { s_ignore(0); }, 4, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh child per case makes the header appear again with each error, so the expected text
    // does not depend on the order of the rows.
    auto r = run_in_child([&] {
      read_begin();
      std::string text(c.text);
      text.push_back('\0');
      input_line_pointer = text.data();
      // The limit points at the added zero byte, which is itself an end-of-line character. The
      // scans therefore have something to stop at, and the position can rest on the limit, as it
      // does for "abc" at 3.
      buffer_limit = text.data() + text.size() - 1;
      c.helper();
      std::printf("%zu", std::size_t(input_line_pointer - text.data()));
    });
    EXPECT_EQ(r.out, std::to_string(c.stop));
    EXPECT_EQ(r.err,
              *c.message ? std::string("Assembler messages:\nError: ") + c.message + "\n" : "");
  }
}

// At most one blank is skipped and the terminator is left in place: " \n" succeeds at offset 1,
// while "  " fails there on its second blank.
TEST(FinishingAStatement, EndOfStatementTest) {
  const struct {
    const char* text;
    int ends;
    std::size_t stop;
  } cases[] = {{" \n", 1, 1}, {";", 1, 0}, {" x", 0, 1}, {"  ", 0, 1}, {"", 1, 0}};
  // Fills is_end_of_line, which the test for the end depends on.
  read_begin();
  for (const auto& c : cases) {
    std::string text(c.text);
    input_line_pointer = text.data();
    // The string's own terminating zero lies at the limit, which is why the empty text counts as
    // an ended statement.
    buffer_limit = text.data() + text.size();
    EXPECT_EQ(is_it_end_of_statement(), c.ends) << c.text;
    EXPECT_EQ(std::size_t(input_line_pointer - text.data()), c.stop) << c.text;
  }
}

TEST(FinishingAStatement, MriOperandFieldIsCutAtTheStatementEnd) {
  std::string text = "1, 2 ; .next";
  input_line_pointer = text.data();
  buffer_limit = text.data() + text.size();
  char stopc;
  // Finds the semicolon at offset 5, saves it in stopc and puts a zero there, so that operand
  // readers see just "1, 2 ".
  char* stop = mri_comment_field(&stopc);
  EXPECT_EQ(stop, text.data() + 5);
  EXPECT_EQ(stopc, ';');
  EXPECT_STREQ(input_line_pointer, "1, 2 ");
  // Needs the pointer and character from the call above to put the semicolon back; without it the
  // rest of the line would stay cut off.
  mri_comment_end(stop, stopc);
  EXPECT_EQ(text, "1, 2 ; .next");
}

// Finds the handler through the hash and calls it with the value from its row, so the table entry
// is tested along with the function.
TEST(BackEndDirectives, TakeTheirStatement) {
  auto r = run_in_child([] {
    asm_state::reset();
    read_begin();
    std::string text = "entry[TC],5\nnext";
    input_line_pointer = text.data();
    buffer_limit = text.data() + text.size();
    current_pseudo_op = static_cast<const yop_pseudo_op*>(hash_find(po_hash, "tc"));
    current_pseudo_op->poc_handler(current_pseudo_op->poc_val);
    std::printf("%s %u", input_line_pointer, frag_now_fix());
  });
  // The position is past the newline, at the next statement, and the entry has added 4 bytes.
  EXPECT_EQ(r.out, "next 4");
  EXPECT_EQ(r.err, "");
}

}  // namespace
