// The IEEE-695 writer: the exact bytes of small models in ".debug", the
// number and name encodings, and the held-back records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/orx.h"
#include "praxen/debug/ieee.h"
#include "tests/praxen/debug/ieee_models.h"
#include "tests/testlib/testlib.h"

namespace {

using ieee_models::write;
using ieee_models::Written;

// A name as its hex bytes.
std::string hexname(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char t[4];
    std::snprintf(t, sizeof t, " %02x", c);
    out += t;
  }
  return out.substr(1);
}

TEST(IeeeWrite, EmptyModelWithoutSectionsWritesNothing) {
  Written w = write(debug_init(), 0);
  EXPECT_TRUE(w.ok);
  EXPECT_FALSE(w.has_debug);
}

TEST(IeeeWrite, GlobalVariableUnitAndSectionBlocks) {
  debug_handle* dh = ieee_models::globals();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  std::string qel = hexname("Qel fennick");
  std::string expect =
      // local types of unit "t", then its block 3 with "g" (name index 33,
      // type 6, attribute 8, address 0x80 as 81 80)
      "f8 01 00 01 74 f9 "
      "f8 03 00 01 74 f0 21 01 67 f1 ce 21 06 08 e2 ce 21 81 80 f9 "
      // the unit's assembler-module block: one code section block [0x80, 0x84)
      "f8 0a 00 01 74 00 00 0b " +
      qel +
      " f8 0b 00 00 01 01 81 80 f9 04 f9 "
      // the uncovered rest of ".text" [0x84, 0x1000), named after the output
      "f8 0a 00 03 6f 75 74 00 00 0b " +
      qel + " f8 0b 00 00 01 01 81 84 f9 82 0f 7c f9";
  EXPECT_EQ(w.hex, expect);
}

TEST(IeeeWrite, NumbersAndLongNames) {
  debug_handle* dh = ieee_models::numbers_and_long_names();
  const std::string& longname = ieee_models::long_name();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  EXPECT_NE(w.hex.find("f0 21 df 01 2c " + hexname(longname) + " f1 ce 21 06 08 e2 ce 21 82 01 00"),
            std::string::npos);
  // The function block names its type 256 and starts at 0x200; its locals
  // take name indexes 35 and 36 (34 went to the function type).
  EXPECT_NE(w.hex.find("f8 04 00 01 66 00 82 01 00 82 02 00 f0 23 01 62 f1 ce 23 06 01 7f "
                       "f0 24 01 63 f1 ce 24 06 01 84 ff ff ff ff f9 82 02 0f f9"),
            std::string::npos);
  // [0x100, 0x104) and the function's [0x200, 0x210) lie within 4096 bytes in
  // one section: a single section block covers both.
  EXPECT_NE(w.hex.find("f8 0b 00 00 01 01 82 01 00 f9 82 01 10 f9"), std::string::npos);
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(IeeeWrite, BuiltinsTypedefsPointersAndEnumerations) {
  debug_handle* dh = ieee_models::builtins_typedefs_pointers_enums();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  // The renamed built-in writes no type record and the variable names 18;
  // a pointer to void is 33, a pointer to int 38.
  EXPECT_NE(w.hex.find("f0 22 01 75 f1 ce 22 12 01 01"), std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("f0 23 01 76 f1 ce 23 21 01 02"), std::string::npos) << w.hex;
  EXPECT_EQ(count(w.hex, "01 54"), 0u) << w.hex;
  // One global 'P' record (type 257) for the pointer to 38, used by both p
  // and q.
  EXPECT_EQ(count(w.hex, "f2 82 01 01 ce 24 50 26"), 1u) << w.hex;
  EXPECT_NE(w.hex.find("f1 ce 25 82 01 01 01 03"), std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("f1 ce 26 82 01 01 01 04"), std::string::npos) << w.hex;
  // Values 0, 1, 2 as 'E' 4 and names; 1, 2, 3 as 'N' name/value pairs.
  EXPECT_NE(w.hex.find("45 04 01 61 01 62 01 63"), std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("4e 01 61 01 01 62 02 01 63 03"), std::string::npos) << w.hex;
}

TEST(IeeeWrite, LineNumbersAreHeldBackAndIncludesNest) {
  debug_handle* dh = ieee_models::line_numbers_with_includes();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  size_t at = w.hex.find("f8 05 00 03 74 2e 63");
  ASSERT_NE(at, std::string::npos) << w.hex;
  // Line 1 at 0x100 gives way to line 2; the included file's block opens
  // and closes around line 7; line 3 takes a new name index in the unit's
  // block. The uncovered 0x100 bytes before the function are not longer
  // than 256: no section block for them.
  EXPECT_EQ(w.hex.substr(at),
            "f8 05 00 03 74 2e 63 f0 22 00 f1 ce 22 00 07 02 00 e2 ce 22 82 01 00 "
            "f8 05 00 03 68 2e 68 f0 23 00 f1 ce 23 00 07 07 00 e2 ce 23 82 01 04 "
            "f9 f0 24 00 f1 ce 24 00 07 03 00 e2 ce 24 82 01 08 f9 "
            "f8 0a 00 01 74 00 00 0b " +
                hexname("Qel fennick") +
                " f8 0b 00 00 01 01 82 01 00 f9 10 f9 "
                "f8 0a 00 03 6f 75 74 00 00 0b " +
                hexname("Qel fennick") + " f8 0b 00 00 01 01 82 01 10 f9 82 0e f0 f9");
}

TEST(IeeeWrite, ReferenceParameterGetsCxxRecord) {
  debug_handle* dh = ieee_models::reference_parameter();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  // The function's 'x' record: return type 1, two arguments 38 and 6.
  EXPECT_NE(w.hex.find("78 40 00 00 01 02 26 06 00"), std::string::npos) << w.hex;
  // 'B' names parameter 1, inside the function's block after the locals r
  // and s (the block ends at 0x10f); the unit has no "__XRYCPP" block.
  size_t block = w.hex.find("f8 04 00 01 66 00 82 01 00 82 01 00");
  ASSERT_NE(block, std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("f0 24 01 73 f1 ce 24 06 01 0c "
                       "f0 25 00 f1 ce 25 00 3e 50 04 e2 ce 25 42 f1 ce 25 00 41 01 66 "
                       "e2 ce 25 00 e2 ce 25 01 f9 82 01 0f",
                       block),
            std::string::npos)
      << w.hex;
  EXPECT_EQ(w.hex.find(hexname("__XRYCPP")), std::string::npos) << w.hex;
}

TEST(IeeeWrite, StructuresBitFieldsAndRepeatedGlobalDefinition) {
  debug_handle* dh = ieee_models::bit_fields_in_two_units();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  // One global 'S' record of size 8: field a at byte 0, field b through its
  // own 'g' type (signed, 3 bits) at bit 35.
  EXPECT_EQ(count(w.hex, "53 08"), 1u) << w.hex;
  EXPECT_NE(w.hex.find("f0 21 01 73 f2 82 01 00 ce 21 53 08 01 61 06 00 01 62 82 01 01 23"),
            std::string::npos)
      << w.hex;
  EXPECT_NE(w.hex.find("ce 22 67 01 03 06"), std::string::npos) << w.hex;
  // Both units' variables name the one global type 256.
  EXPECT_NE(w.hex.find("f0 23 01 78 f1 ce 23 82 01 00 08 e2 ce 23 10"), std::string::npos);
  EXPECT_NE(w.hex.find("f0 25 01 79 f1 ce 25 82 01 00 08 e2 ce 25 20"), std::string::npos);
}

TEST(IeeeWrite, FunctionComplexAndUndefinedTagTypes) {
  debug_handle* dh = ieee_models::function_complex_undefined_tag();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  // The function type (held back until the pointer used it): 'x' 65, return
  // 6, one argument plus varargs, then 33 for the "...".
  EXPECT_NE(w.hex.find("78 41 00 00 06 02 06 21 00"), std::string::npos) << w.hex;
  // Both complex sizes share one 'd' type of stack size 16 and 32.
  EXPECT_EQ(count(w.hex, "64 00"), 1u) << w.hex;
  // The tag never defined is a structure of size 0 without fields.
  EXPECT_NE(w.hex.find("f0 21 01 75 f2 82 01 00 ce 21 53 00 f0"), std::string::npos) << w.hex;
}

TEST(IeeeWrite, ClassRecordsGoToTheCxxBlock) {
  debug_handle* dh = ieee_models::class_with_method();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  size_t at = w.hex.find(hexname("__XRYCPP"));
  ASSERT_NE(at, std::string::npos) << w.hex;
  // The class header record with 12 items: 'T' 'o' "k", the private field
  // 'd' 1 "m" "m", the const method 'm' 0x20 "get" "get__1k" 0.
  EXPECT_NE(w.hex.find("3e 50 0c e2 ce 22 54 e2 ce 22 6f f1 ce 22 00 41 01 6b "
                       "e2 ce 22 64 e2 ce 22 01 f1 ce 22 00 41 01 6d f1 ce 22 00 41 01 6d "
                       "e2 ce 22 6d e2 ce 22 20 f1 ce 22 00 41 03 67 65 74 "
                       "f1 ce 22 00 41 07 67 65 74 5f 5f 31 6b e2 ce 22 00",
                       at),
            std::string::npos)
      << w.hex;
}

TEST(IeeeWrite, LibraryFailureIsReportedWithTheCall) {
  auto r = testlib::run_in_child([] {
    debug_handle* dh = debug_init();
    debug_set_filename(dh, "t.c");
    debug_record_variable(dh, "g", debug_make_int_type(dh, 4, false), DEBUG_GLOBAL, 0);
    ieee_models::refuse_contents = true;
    std::exit(write(dh).ok ? 1 : 0);
  });
  EXPECT_EQ(r.status, 0);
  std::string msg =
      std::string(": orx_set_section_contents: ") + orx_errmsg(orx_error_bad_value) + "\n";
  EXPECT_NE(r.err.find("out.o" + msg), std::string::npos) << r.err;
}

TEST(IeeeWrite, SameGlobalStructureInTwoUnitsIsDefinedOnce) {
  debug_handle* dh = ieee_models::same_structure_in_two_units();
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  // The second definition is ignored (it still took name index 36), and y
  // names the first one's type 256.
  EXPECT_EQ(count(w.hex, "53 04"), 1u) << w.hex;
  EXPECT_NE(w.hex.find("01 78 f1 ce 22 82 01 00 08"), std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("01 79 f1 ce 25 82 01 00 08"), std::string::npos) << w.hex;
}

TEST(IeeeWrite, LongerNameIsRefused) {
  auto r = testlib::run_in_child([] {
    debug_handle* dh = debug_init();
    debug_set_filename(dh, "t.c");
    std::string name(70000, 'x');
    debug_record_variable(dh, name.c_str(), debug_make_int_type(dh, 4, false), DEBUG_GLOBAL, 0);
    Written w = write(dh);
    std::exit(w.ok || w.has_debug ? 1 : 0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("IEEE string length overflow: 70000\n"), std::string::npos);
}

TEST(IeeeWrite, ArraysGiveTheirUpperBound) {
  Written w = write(ieee_models::arrays());
  ASSERT_TRUE(w.ok);
  // [0:9] as 'Z' of int 9; [1:3] as 'A' of int 1 3.
  EXPECT_NE(w.hex.find("ce 21 5a 06 09 f0"), std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("ce 23 41 06 01 03 f0"), std::string::npos) << w.hex;
}

TEST(IeeeWrite, BaseClassesAndStaticMembers) {
  Written w = write(ieee_models::class_with_bases_and_static_member());
  ASSERT_TRUE(w.ok);
  // d's structure record: m at byte 4, then a field per base, the virtual
  // one too: "_b$b" at 0 and "_vb$a" at 8.
  EXPECT_NE(w.hex.find("53 0c 01 6d 06 04 04" + (" " + hexname("_b$b")) + " 82 01 01 00 05 " +
                       hexname("_vb$a") + " 82 01 00 08 f0"),
            std::string::npos)
      << w.hex;
  // The static member's variable "s__1d" declared with type 6 (attribute
  // 5) just ahead of d's C++ record of 21 items.
  EXPECT_NE(
      w.hex.find("f0 27 05 " + hexname("s__1d") + " f1 ce 27 06 05 f0 26 00 f1 ce 26 00 3e 50 15"),
      std::string::npos)
      << w.hex;
  // The items: the static member 'd' protected | static; the protected base
  // b (flag 4); the private virtual base a (flags 3).
  EXPECT_NE(w.hex.find("e2 ce 26 64 e2 ce 26 06 f1 ce 26 00 41 01 73"), std::string::npos);
  EXPECT_NE(w.hex.find("e2 ce 26 62 e2 ce 26 04 f1 ce 26 00 41 01 62 "
                       "e2 ce 26 00 f1 ce 26 00 41 04 " +
                       hexname("_b$b")),
            std::string::npos);
  EXPECT_NE(w.hex.find("e2 ce 26 62 e2 ce 26 03 f1 ce 26 00 41 01 61 "
                       "e2 ce 26 00 f1 ce 26 00 41 05 " +
                       hexname("_vb$a")),
            std::string::npos);
}
}  // namespace
