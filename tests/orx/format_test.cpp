// Format recognition: the search order, raw binary only when named, the
// default target ending the search, ambiguous files and their candidate
// lists; and giving an output its format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "orx/orx.h"
#include "tests/orx/test_vectors.h"
#include "tests/testlib/testlib.h"

namespace {

using orx_test::VectorSwap;

// Writes a few bytes to a temporary file, opens it with or without a target name, and checks which
// target the format search settles on. Input keeps the file and its handle together and closes the
// handle before the directory is removed. The search list and the default target are global, so a
// test installs its test targets before it runs the check. After a failed check, the tests look at
// the error, the candidate list and the state left on the handle.
struct Input {
  testlib::TempDir dir;
  orx_file* file = nullptr;
  Input(const std::string& bytes, const char* target) {
    testlib::write_file(dir.file("in"), bytes);
    // A target named in the environment could otherwise stand in for a null target and change the
    // result.
    unsetenv("QELTARGET");
    file = orx_openr(dir.file("in").c_str(), target);
  }
  ~Input() { orx_close(file); }
};

// Slots 1 and 2 of the search list (srec, symbolsrec) hold test vectors.
constexpr std::size_t kSlotA = 1, kSlotB = 2;

}  // namespace

TEST(OrxFormat, RawBinaryOnlyWhenNamed) {
  {
    // The raw binary target would accept these bytes, so the search must pass over it when nobody
    // named it.
    Input in("just some bytes", nullptr);
    const char** list = nullptr;
    EXPECT_FALSE(orx_check_format_matches(in.file, orx_object, &list));
    EXPECT_EQ(orx_get_error(), orx_error_file_not_recognized);
    EXPECT_EQ(list, nullptr);  // freed, and the pointer says so
    EXPECT_EQ(in.file->format, orx_unknown);
    EXPECT_EQ(in.file->file_target, &orx_elf32_vastro_vec);
  }
  {
    Input in("just some bytes", "binary");
    EXPECT_TRUE(orx_check_format(in.file, orx_object));
    EXPECT_EQ(in.file->file_target, &binary_vec);
    EXPECT_EQ(in.file->format, orx_object);
  }
}

TEST(OrxFormat, TwoMatchesAreAmbiguous) {
  VectorSwap a(kSlotA, &orx_test::test_a_vec), b(kSlotB, &orx_test::test_b_vec);
  Input in("TESTMAGIC and more", nullptr);
  const char** list = nullptr;
  EXPECT_FALSE(orx_check_format_matches(in.file, orx_object, &list));
  EXPECT_EQ(orx_get_error(), orx_error_file_ambiguously_recognized);
  ASSERT_NE(list, nullptr);
  // Candidates are listed in search order, slot 1 before slot 2, and a null pointer ends the list.
  EXPECT_STREQ(list[0], "test-a");
  EXPECT_STREQ(list[1], "test-b");
  EXPECT_EQ(list[2], nullptr);
  // The caller owns the list after an ambiguous result; one free releases it, and the names are
  // not freed separately.
  std::free(list);
  EXPECT_EQ(in.file->format, orx_unknown);
  EXPECT_EQ(in.file->file_target, &orx_elf32_vastro_vec);  // restored
}

TEST(OrxFormat, AMatchByTheDefaultEndsTheSearch) {
  VectorSwap a(kSlotA, &orx_test::test_a_vec), b(kSlotB, &orx_test::test_b_vec);
  // test-a in slot 1 matches these bytes as well, so without a matching default the result would
  // be ambiguous.
  orx_default_vector[0] = &orx_test::test_b_vec;
  {
    Input in("TESTMAGIC", nullptr);
    const char** list = nullptr;
    EXPECT_TRUE(orx_check_format_matches(in.file, orx_object, &list));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(in.file->file_target, &orx_test::test_b_vec);
  }
  // The default is global and must be put back for the tests that follow.
  orx_default_vector[0] = &orx_elf32_vastro_vec;
}

TEST(OrxFormat, ANamedTargetThatFailsLetsTheSearchGoOn) {
  VectorSwap a(kSlotB, &orx_test::test_a_vec);
  // tekhex is named but does not match, so the search moves on to the list and finds test-a in
  // slot 2.
  Input in("TESTMAGIC", "tekhex");
  EXPECT_FALSE(in.file->target_defaulted);
  EXPECT_TRUE(orx_check_format(in.file, orx_object));
  EXPECT_EQ(in.file->file_target, &orx_test::test_a_vec);
  // Once the handle has a format, another one is simply not it.
  orx_set_error(orx_error_no_error);
  // The mismatch returns false without setting an error, which is why the error was cleared first.
  EXPECT_FALSE(orx_check_format(in.file, orx_archive));
  EXPECT_EQ(orx_get_error(), orx_error_no_error);
  EXPECT_TRUE(orx_check_format(in.file, orx_object));
}

TEST(OrxFormat, AnotherErrorStopsTheSearch) {
  // The failing target comes first and reports a truncated file rather than a wrong format. That
  // ends the search, so the match waiting in slot 2 is not reached.
  VectorSwap a(kSlotA, &orx_test::test_fail_vec), b(kSlotB, &orx_test::test_a_vec);
  Input in("TESTMAGIC", nullptr);
  const char** list = nullptr;
  EXPECT_FALSE(orx_check_format_matches(in.file, orx_object, &list));
  EXPECT_EQ(orx_get_error(), orx_error_file_truncated);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(in.file->format, orx_unknown);
}

TEST(OrxFormat, OnlyInputsAreRecognisedAndOnlyOutputsFormatted) {
  testlib::TempDir dir;
  orx_file* out = orx_openw(dir.file("out").c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(orx_check_format(out, orx_object));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  // 4 lies outside the known formats and is refused.
  EXPECT_FALSE(orx_set_format(out, static_cast<orx_format>(4)));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  // A setter that fails puts the format back to unknown.
  static orx_target failing_vec = orx_test::test_a_vec;
  // Changes a copy, so the shared test target keeps its working setter.
  failing_vec.set_format[orx_object] = orx_false;
  out->file_target = &failing_vec;
  EXPECT_FALSE(orx_set_format(out, orx_object));
  EXPECT_EQ(out->format, orx_unknown);
  out->file_target = &orx_test::test_a_vec;
  EXPECT_TRUE(orx_set_format(out, orx_object));
  // Setting the format it already has succeeds; changing to a different one does not.
  EXPECT_TRUE(orx_set_format(out, orx_object));
  EXPECT_FALSE(orx_set_format(out, orx_archive));
  EXPECT_TRUE(orx_close(out));

  Input in("x", nullptr);
  EXPECT_FALSE(orx_set_format(in.file, orx_object));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
}

TEST(OrxFormat, FormatNames) {
  const char* want[] = {"unknown", "object", "archive", "core", "invalid", "invalid"};
  // 0 to 3 are the real formats; 4 and 7 check the fallback just past the range and further out.
  const int formats[] = {0, 1, 2, 3, 4, 7};
  for (int i = 0; i < 6; ++i)
    EXPECT_STREQ(orx_format_string(static_cast<orx_format>(formats[i])), want[i]);
}
