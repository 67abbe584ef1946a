// A run of the assembler starts afresh: several whole assemblies in one
// process give, each, the object the program gives in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/read.h"

namespace {

struct run {
  const char* source;
  bool gstabs;
};

// Each source leaves state a leak would show in the next: the stabs of
// --gstabs (its labels and the last file, the same name each time), the
// expansion counter \@ in the bytes, commons and equates in the symbol table.
const std::vector<run> runs = {
    {".macro tag\n .ascii \"\\@\"\n.endm\n tag\n tag\n .comm c,8\n"
     "f: li 3,1\n blr\n .data\nd: .long f\n",
     true},
    {".macro tag\n .ascii \"\\@\"\n.endm\n tag\n .globl g\ng: nop\n"
     "w = g + 4\n .data\n .long w\n .section .extra,\"\",@progbits\n .byte 1\n",
     true},
    {" .text\nh: b h\n .comm c,4\n", false},
};

TEST(Assemble, RunsInOneProcessGiveTheObjectsOfFreshProcesses) {
  testlib::TempDir dir;
  const std::string yop = std::string(TOOLCHAIN_TOOLS_DIR) + "/../bin/yop";
  const std::string source = dir.file("src.s");
  std::vector<std::string> fresh;
  for (size_t i = 0; i < runs.size(); ++i) {
    testlib::write_file(source, runs[i].source);
    const std::string object = dir.file("fresh" + std::to_string(i) + ".o");
    const std::string command = "'" + yop + "'" + (runs[i].gstabs ? " --gstabs" : "") + " -o '" +
                                object + "' '" + source + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fresh.push_back(testlib::read_file(object));
  }

  const testlib::ChildResult child = testlib::run_in_child([&] {
    for (size_t i = 0; i < runs.size(); ++i) {
      testlib::write_file(source, runs[i].source);
      const bool gstabs = runs[i].gstabs;
      const int status =
          asm_state::assemble_file(source, dir.file("same" + std::to_string(i) + ".o"), [&] {
            if (gstabs) debug_type = DEBUG_STABS;
          });
      if (status != 0) std::exit(10 + static_cast<int>(i));
    }
  });
  ASSERT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(child.err, "");
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(testlib::read_file(dir.file("same" + std::to_string(i) + ".o")), fresh[i])
        << "run " << i;
}

}  // namespace
