// The IEEE-695 writer: the exact bytes of small models in ".debug", the
// number and name encodings, and the held-back records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/ppc/elf32-ppc.h"
#include "orx/orx.h"
#include "praxen/debug/ieee.h"
#include "tests/testlib/testlib.h"

namespace {

struct Written {
  bool ok = false;
  bool has_debug = false;
  std::string hex;  // ".debug" as lower-case hex pairs separated by blanks
};

std::string captured;
bool refuse_contents = false;

bool capture_contents(orx_file*, orx_section*, const void* buffer, orx_file_ptr offset,
                      orx_size_type count) {
  if (refuse_contents) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  size_t at = static_cast<size_t>(offset);
  if (captured.size() < at + count) captured.resize(at + count);
  captured.replace(at, count, static_cast<const char*>(buffer), count);
  return true;
}

// The model written into "out.o" holding one code section [0, text_size);
// the vector keeps the contents given to ".debug" in `captured`.
Written write(debug_handle* dh, orx_vma text_size = 0x1000) {
  testlib::TempDir dir;
  std::string path = dir.file("out.o");
  orx_init();
  ppc_elf_howto_init();
  static orx_target capture_vec = orx_elf32_vastro_vec;
  capture_vec.set_section_contents = capture_contents;
  orx_file* out = orx_openw(path.c_str(), "elf32-vastro");
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(orx_set_format(out, orx_object));
  out->file_target = &capture_vec;
  if (text_size != 0) {
    orx_section* text = orx_make_section(out, ".text");
    EXPECT_TRUE(orx_set_section_flags(out, text, SEC_ALLOC | SEC_CODE | SEC_READONLY));
    EXPECT_TRUE(orx_set_section_size(out, text, text_size));
  }
  captured.clear();
  Written w;
  w.ok = write_ieee_debugging_info(out, dh);
  orx_section* s = orx_get_section_by_name(out, ".debug");
  if (s != nullptr) {
    w.has_debug = true;
    EXPECT_EQ(s->flags, SEC_DEBUGGING | SEC_CONTENTS);
    EXPECT_EQ(s->raw_size, captured.size());
    for (unsigned char b : captured) {
      char t[4];
      std::snprintf(t, sizeof t, "%02x ", b);
      w.hex += t;
    }
    if (!w.hex.empty()) w.hex.pop_back();
  }
  return w;
}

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
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "dir/t.c"));
  ASSERT_TRUE(debug_record_variable(dh, "g", debug_make_int_type(dh, 4, false), DEBUG_GLOBAL,
                                    0x80));
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  std::string qel = hexname("Qel fennick");
  std::string expect =
      // local types of unit "t", then its block 3 with "g" (name index 33,
      // type 6, attribute 8, address 0x80 as 81 80)
      "f8 01 00 01 74 f9 "
      "f8 03 00 01 74 f0 21 01 67 f1 ce 21 06 08 e2 ce 21 81 80 f9 "
      // the unit's assembler-module block: one code section block [0x80, 0x84)
      "f8 0a 00 01 74 00 00 0b " + qel + " f8 0b 00 00 01 01 81 80 f9 04 f9 "
      // the uncovered rest of ".text" [0x84, 0x1000), named after the output
      "f8 0a 00 03 6f 75 74 00 00 0b " + qel + " f8 0b 00 00 01 01 81 84 f9 82 0f 7c f9";
  EXPECT_EQ(w.hex, expect);
}

TEST(IeeeWrite, NumbersAndLongNames) {
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "t.c"));
  std::string longname(300, 'n');
  debug_type i4 = debug_make_int_type(dh, 4, false);
  ASSERT_TRUE(debug_record_variable(dh, longname.c_str(), i4, DEBUG_GLOBAL, 0x100));
  ASSERT_TRUE(debug_record_function(dh, "f", i4, true, 0x200));
  ASSERT_TRUE(debug_record_variable(dh, "b", i4, DEBUG_LOCAL, 127));
  ASSERT_TRUE(debug_record_variable(dh, "c", i4, DEBUG_LOCAL, 0xffffffff));
  ASSERT_TRUE(debug_end_function(dh, 0x210));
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
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type u4 = debug_make_int_type(dh, 4, true);
  debug_type ui = debug_name_type(dh, "unsigned int", u4);
  debug_type pv = debug_make_pointer_type(dh, debug_make_void_type(dh));
  debug_type ppi = debug_make_pointer_type(dh, debug_make_pointer_type(dh, debug_make_int_type(dh, 4, false)));
  static const char* abc[] = {"a", "b", "c", nullptr};
  static int32_t simple[] = {0, 1, 2};
  static int32_t other[] = {1, 2, 3};
  debug_type e1 = debug_make_enum_type(dh, abc, simple);
  debug_type e2 = debug_make_enum_type(dh, abc, other);
  ASSERT_TRUE(debug_record_function(dh, "f", u4, true, 0x100));
  ASSERT_TRUE(debug_record_variable(dh, "u", ui, DEBUG_LOCAL, 1));
  ASSERT_TRUE(debug_record_variable(dh, "v", pv, DEBUG_LOCAL, 2));
  ASSERT_TRUE(debug_record_variable(dh, "p", ppi, DEBUG_LOCAL, 3));
  ASSERT_TRUE(debug_record_variable(dh, "q", debug_make_pointer_type(dh, debug_make_pointer_type(dh, debug_make_int_type(dh, 4, false))), DEBUG_LOCAL, 4));
  ASSERT_TRUE(debug_record_variable(dh, "e", e1, DEBUG_LOCAL, 5));
  ASSERT_TRUE(debug_record_variable(dh, "n", e2, DEBUG_LOCAL, 6));
  ASSERT_TRUE(debug_end_function(dh, 0x110));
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
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  ASSERT_TRUE(debug_record_function(dh, "f", i4, true, 0x100));
  ASSERT_TRUE(debug_record_line(dh, 1, 0x100));
  ASSERT_TRUE(debug_record_line(dh, 2, 0x100));
  ASSERT_TRUE(debug_start_source(dh, "h.h"));
  ASSERT_TRUE(debug_record_line(dh, 7, 0x104));
  ASSERT_TRUE(debug_start_source(dh, "t.c"));
  ASSERT_TRUE(debug_record_line(dh, 3, 0x108));
  ASSERT_TRUE(debug_end_function(dh, 0x110));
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
            "f8 0a 00 01 74 00 00 0b " + hexname("Qel fennick") +
            " f8 0b 00 00 01 01 82 01 00 f9 10 f9 "
            "f8 0a 00 03 6f 75 74 00 00 0b " + hexname("Qel fennick") +
            " f8 0b 00 00 01 01 82 01 10 f9 82 0e f0 f9");
}

TEST(IeeeWrite, ReferenceParameterGetsCxxRecord) {
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  ASSERT_TRUE(debug_record_function(dh, "f", debug_make_void_type(dh), true, 0x100));
  ASSERT_TRUE(debug_record_parameter(dh, "r", debug_make_reference_type(dh, i4),
                                     DEBUG_PARM_REFERENCE, 8));
  ASSERT_TRUE(debug_record_parameter(dh, "s", i4, DEBUG_PARM_STACK, 12));
  ASSERT_TRUE(debug_end_function(dh, 0x110));
  Written w = write(dh);
  ASSERT_TRUE(w.ok);
  // The function's 'x' record: return type 1, two arguments 38 and 6.
  EXPECT_NE(w.hex.find("78 40 00 00 01 02 26 06 00"), std::string::npos) << w.hex;
  // 'B' names parameter 1, inside the unit's "__XRYCPP" block.
  EXPECT_NE(w.hex.find(hexname("__XRYCPP")), std::string::npos) << w.hex;
  EXPECT_NE(w.hex.find("f1 ce 25 00 3e 50 04 e2 ce 25 42 f1 ce 25 00 41 01 66 e2 ce 25 00 e2 ce 25 01"),
            std::string::npos)
      << w.hex;
}

TEST(IeeeWrite, StructuresBitFieldsAndRepeatedGlobalDefinition) {
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "a.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  debug_field* fields[] = {debug_make_field(dh, "a", i4, 0, 32, DEBUG_VISIBILITY_PUBLIC),
                           debug_make_field(dh, "b", i4, 35, 3, DEBUG_VISIBILITY_PUBLIC),
                           nullptr};
  debug_type st = debug_tag_type(dh, "s", debug_make_struct_type(dh, true, 8, fields));
  ASSERT_TRUE(debug_record_variable(dh, "x", st, DEBUG_GLOBAL, 0x10));
  ASSERT_TRUE(debug_set_filename(dh, "b.c"));
  ASSERT_TRUE(debug_record_variable(dh, "y", st, DEBUG_GLOBAL, 0x20));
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
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  debug_type args[] = {i4, nullptr};
  debug_type fp = debug_make_pointer_type(dh, debug_make_function_type(dh, i4, args, true));
  debug_type up = debug_make_pointer_type(
      dh, debug_make_undefined_tagged_type(dh, "u", DEBUG_KIND_STRUCT));
  ASSERT_TRUE(debug_record_variable(dh, "f", fp, DEBUG_GLOBAL, 0x10));
  ASSERT_TRUE(debug_record_variable(dh, "u", up, DEBUG_GLOBAL, 0x14));
  ASSERT_TRUE(debug_record_variable(dh, "c", debug_make_complex_type(dh, 8), DEBUG_GLOBAL, 0x18));
  ASSERT_TRUE(debug_record_variable(dh, "d", debug_make_complex_type(dh, 16), DEBUG_GLOBAL, 0x28));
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
  debug_handle* dh = debug_init();
  ASSERT_TRUE(debug_set_filename(dh, "t.cc"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  debug_field* fields[] = {debug_make_field(dh, "m", i4, 0, 32, DEBUG_VISIBILITY_PRIVATE),
                           nullptr};
  debug_type no_args[] = {nullptr};
  debug_method_variant* variants[] = {
      debug_make_method_variant(dh, "get__1k", debug_make_method_type(dh, i4, nullptr, no_args, false),
                                DEBUG_VISIBILITY_PUBLIC, true, false, 0, nullptr),
      nullptr};
  debug_method* methods[] = {debug_make_method(dh, "get", variants), nullptr};
  debug_type k = debug_tag_type(
      dh, "k", debug_make_object_type(dh, true, 4, fields, nullptr, methods, nullptr, false));
  ASSERT_TRUE(debug_record_variable(dh, "v", k, DEBUG_GLOBAL, 0x10));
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
    refuse_contents = true;
    std::exit(write(dh).ok ? 1 : 0);
  });
  EXPECT_EQ(r.status, 0);
  std::string msg = std::string(": orx_set_section_contents: ") +
                    orx_errmsg(orx_error_bad_value) + "\n";
  EXPECT_NE(r.err.find("out.o" + msg), std::string::npos) << r.err;
}

TEST(IeeeWrite, SameGlobalStructureInTwoUnitsIsDefinedOnce) {
  debug_handle* dh = debug_init();
  debug_field* fields[2][2] = {};  // the model keeps the arrays
  for (const char* unit : {"a.c", "b.c"}) {
    ASSERT_TRUE(debug_set_filename(dh, unit));
    debug_type i4 = debug_make_int_type(dh, 4, false);
    debug_field** f = fields[unit[0] - 'a'];
    f[0] = debug_make_field(dh, "a", i4, 0, 32, DEBUG_VISIBILITY_PUBLIC);
    debug_type st = debug_tag_type(dh, "s", debug_make_struct_type(dh, true, 4, f));
    ASSERT_TRUE(debug_record_variable(dh, unit[0] == 'a' ? "x" : "y", st, DEBUG_GLOBAL,
                                      unit[0] == 'a' ? 0x10 : 0x20));
  }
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

}  // namespace
