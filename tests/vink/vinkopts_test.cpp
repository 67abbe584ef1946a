// The linker's option table, and the parse state that lives between options.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/vink/vinktest.h"
#include "vink/vinkemul.h"
#include "vink/vinkopts.h"

using namespace vink;
namespace {

// Every row can be applied, and no short letter or long name leads to two rows.
TEST(VinkOpts, TableRowsAreDistinctAndApplicable) {
  std::set<char> letters;
  std::set<std::string> names;
  for (std::size_t i = 0; i < vink_option_count; i++) {
    const vink_option& o = vink_options[i];
    EXPECT_NE(o.handler, nullptr) << "row " << i;
    if (o.shortopt != '\0') EXPECT_TRUE(letters.insert(o.shortopt).second) << o.shortopt;
    if (o.opt.name[0] != '\0') EXPECT_TRUE(names.insert(o.opt.name).second) << o.opt.name;
    // A row without a letter is reached by its name alone.
    if (o.shortopt == '\0') EXPECT_NE(o.opt.name[0], '\0') << "row " << i;
  }
  ASSERT_NE(vink_options[0].doc, nullptr);  // a row without doc joins the row above
}

// -G's size and a group left open belong to one parse; a reset forgets them.
TEST(VinkOpts, ResetForgetsTheSizeAndTheGroup) {
  vinktest::reset();
  vinkemul_choose_mode(vink_emulations[0]->emulation_name);
  vinkopts_reset();
  std::vector<std::string> words = {"vink", "-G", "8", "-("};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  parse_args(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(g_switch_value, 8);
  // A group still open when the words run out is closed there.
  std::string text = vinktest::dump_statements();
  EXPECT_NE(text.find("group"), std::string::npos) << text;
  vinkopts_reset();
  EXPECT_EQ(g_switch_value, -1);
}

}  // namespace
