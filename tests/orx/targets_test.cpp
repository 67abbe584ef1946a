// Target selection by name, configuration pattern, QELTARGET and default, and
// the data words of the configured vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/orx.h"

namespace {

// Runs with QELTARGET set (or unset for null) and puts the old value back.
class QeltargetScope {
 public:
  explicit QeltargetScope(const char* value) {
    const char* old = std::getenv("QELTARGET");
    had_ = old != nullptr;
    // Copied at once, because the setenv or unsetenv below may invalidate the pointer that getenv
    // returned.
    if (had_) old_ = old;
    if (value != nullptr)
      setenv("QELTARGET", value, 1);
    else
      unsetenv("QELTARGET");
  }
  // Also runs when an assertion leaves the test early, so the changed variable does not reach
  // later tests.
  ~QeltargetScope() {
    if (had_)
      setenv("QELTARGET", old_.c_str(), 1);
    else
      unsetenv("QELTARGET");
  }

 private:
  // Tells an unset variable from one set to the empty string, which old_ alone could not.
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(OrxTargets, FindTargetByNameAndPattern) {
  // Three rows match by pattern: powerpc--vastro shows that the part between the dashes may be
  // empty, and powerpc-foo-vastro2 that text may follow vastro.
  const struct {
    const char* name;
    const orx_target* want;
    // clang-format off
  } rows[] = {
      {"elf32-vastro", &orx_elf32_vastro_vec},
      {"srec", &srec_vec},
      {"symbolsrec", &symbolsrec_vec},
      {"tekhex", &tekhex_vec},
      {"binary", &binary_vec},
      {"ihex", &ihex_vec},
      {"powerpc-unknown-vastro", &orx_elf32_vastro_vec},
      {"powerpc-foo-vastro2", &orx_elf32_vastro_vec},
      {"powerpc--vastro", &orx_elf32_vastro_vec},
      {"powerpc-vastro", nullptr},        // no second dash
      {"xpowerpc-a-vastro", nullptr},     // the pattern covers the whole name
      {"ELF32-VASTRO", nullptr},          // names compare byte by byte
      {"elf32-vastr", nullptr},
      {"", nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    // A hit has to leave the error alone, which shows only if the failure of an earlier row is
    // wiped first.
    orx_set_error(orx_error_no_error);
    EXPECT_EQ(find_target(row.name), row.want) << row.name;
    EXPECT_EQ(orx_get_error(), row.want ? orx_error_no_error : orx_error_invalid_target)
        << row.name;
  }
}

TEST(OrxTargets, DefaultedAndNamedTargets) {
  // One handle serves all the lookups, so its flag and target carry over from each call to the
  // next.
  orx_file f{};
  {
    QeltargetScope env(nullptr);
    EXPECT_EQ(orx_find_target(nullptr, &f), &orx_elf32_vastro_vec);
    EXPECT_TRUE(f.target_defaulted);
    // Reset by hand; otherwise the check after the next lookup would pass on the true left by the
    // null name.
    f.target_defaulted = false;
    EXPECT_EQ(orx_find_target("default", &f), &orx_elf32_vastro_vec);
    EXPECT_TRUE(f.target_defaulted);
    EXPECT_EQ(orx_find_target("srec", &f), &srec_vec);
    EXPECT_FALSE(f.target_defaulted);
    // An unknown name leaves the handle's target as it was.
    EXPECT_EQ(orx_find_target("nonesuch", &f), nullptr);
    EXPECT_EQ(f.file_target, &srec_vec);
    EXPECT_EQ(orx_get_error(), orx_error_invalid_target);
  }
  {
    // The variable stands in for a missing name and counts as an explicit choice, so the defaulted
    // flag goes off. A name passed in the call wins over it: ihex is found although the variable
    // says srec.
    QeltargetScope env("srec");
    EXPECT_EQ(orx_find_target(nullptr, &f), &srec_vec);
    EXPECT_FALSE(f.target_defaulted);
    EXPECT_EQ(orx_find_target("ihex", &f), &ihex_vec);
  }
  {
    // The word default means the same in the variable as in an argument: the default vector, with
    // the flag set.
    QeltargetScope env("default");
    EXPECT_EQ(orx_find_target(nullptr, &f), &orx_elf32_vastro_vec);
    EXPECT_TRUE(f.target_defaulted);
  }
}

TEST(OrxTargets, SetDefaultTarget) {
  // The variable must be unset, since it would be consulted before the default this test changes.
  QeltargetScope env(nullptr);
  orx_file f{};
  EXPECT_TRUE(orx_set_default_target("elf32-vastro"));  // already the default
  EXPECT_TRUE(orx_set_default_target("tekhex"));
  EXPECT_EQ(orx_find_target(nullptr, &f), &tekhex_vec);
  EXPECT_TRUE(f.target_defaulted);
  // A failed call keeps the earlier choice, so tekhex is still in the slot below.
  EXPECT_FALSE(orx_set_default_target("nonesuch"));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_target);
  EXPECT_EQ(orx_default_vector[0], &tekhex_vec);
  // Patterns are accepted here as well. This call also undoes the change to tekhex.
  EXPECT_TRUE(orx_set_default_target("powerpc-unknown-vastro"));
  EXPECT_EQ(orx_default_vector[0], &orx_elf32_vastro_vec);
  // Without a default entry the first configured vector stands in.
  orx_default_vector[0] = nullptr;
  EXPECT_EQ(orx_find_target("default", &f), &orx_elf32_vastro_vec);
  // The slot is global, and a null left in it would reach later tests in the process. The checks
  // above are EXPECTs, so a failed one does not skip this line.
  orx_default_vector[0] = &orx_elf32_vastro_vec;
}

TEST(OrxTargets, TargetListInSearchOrder) {
  const char** names = orx_target_list();
  ASSERT_NE(names, nullptr);
  const char* want[] = {"elf32-vastro", "srec", "symbolsrec", "tekhex", "binary", "ihex"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_STREQ(names[i], want[i]);
  EXPECT_EQ(names[6], nullptr);
  // The caller owns the array but not the names in it, so one free is enough.
  std::free(names);
  // One more than the six names listed, so this count is not the length of the list.
  EXPECT_EQ(_orx_target_vector_entries, 7u);
}

TEST(OrxTargets, DataWordsOfTheConfiguredVectors) {
  const struct {
    const orx_target* vec;
    orx_flavour flavour;
    orx_byte_order order;
    orx_flags object_flags, section_flags;
    char pad;
    unsigned max;
  } rows[] = {
      {&orx_elf32_vastro_vec, orx_flavour_elf, orx_endian_big, 0x1ff, 0xd0277, '/', 14},
      {&srec_vec, orx_flavour_srec, orx_endian_unknown, 0x1bf, 0x2e7, ' ', 16},
      {&symbolsrec_vec, orx_flavour_srec, orx_endian_unknown, 0x1bf, 0x2e7, ' ', 16},
      {&tekhex_vec, orx_flavour_tekhex, orx_endian_unknown, 0x1bf, 0x2e7, ' ', 16},
      {&binary_vec, orx_flavour_unknown, orx_endian_unknown, 0x2, 0x2f3, ' ', 16},
      {&ihex_vec, orx_flavour_ihex, orx_endian_unknown, 0, 0x203, ' ', 16},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.vec->vector_name);
    EXPECT_EQ(r.vec->flavour, r.flavour);
    EXPECT_EQ(r.vec->data_byte_order, r.order);
    EXPECT_EQ(r.vec->header_byte_order, r.order);
    EXPECT_EQ(r.vec->object_flags, r.object_flags);
    EXPECT_EQ(r.vec->section_flags, r.section_flags);
    EXPECT_EQ(r.vec->symbol_leading_char, 0);
    EXPECT_EQ(r.vec->member_name_pad, r.pad);
    EXPECT_EQ(r.vec->member_name_max, r.max);
    // All six read and write big-endian, whatever their byte-order words say.
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    // The order shows in the result: read little-endian, the same bytes would give 0x78563412. The
    // 16-bit header read takes just the first two bytes.
    EXPECT_EQ(r.vec->getx32(bytes), 0x12345678u);
    EXPECT_EQ(r.vec->h_getx16(bytes), 0x1234u);
  }
}
