// Architectures: lookups, the scan rules and compatibility.
#include "orx/archures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orx/orx.h"

namespace {

TEST(OrxArchures, ScanRules) {
  struct Case {
    const char* string;
    const orx_arch_info* found;
  };
  // clang-format off
  const Case cases[] = {
      {"powerpc", &orx_powerpc_arch},         // architecture name of a default record
      {"POWERPC:COMMON", &orx_powerpc_arch},  // printable name, any case
      {"powerpccommon", &orx_powerpc_arch},   // colon left out
      {"rs6000", &orx_rs6000_arch},
      {"rs6000:6000", &orx_rs6000_arch},
      {"6000", &orx_rs6000_arch},             // old numeric form
      {"rs6000:", &orx_rs6000_arch},          // name and colon only: the default machine
      {"68000", nullptr},                     // a known number of an architecture not built
      {"6000x", nullptr},
      {"99999999999999999999", nullptr},      // too long to be a machine number
      {"sparc", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(orx_scan_arch(c.string), c.found) << c.string;
}

TEST(OrxArchures, LookupAndPrintableNames) {
  EXPECT_EQ(orx_lookup_arch(orx_arch_powerpc, 0), &orx_powerpc_arch);
  EXPECT_EQ(orx_lookup_arch(orx_arch_rs6000, 6000), &orx_rs6000_arch);
  EXPECT_EQ(orx_lookup_arch(orx_arch_powerpc, 1234), nullptr);
  EXPECT_STREQ(orx_printable_arch_mach(orx_arch_powerpc, 1234), "UNKNOWN!");
  EXPECT_STREQ(orx_printable_arch_mach(orx_arch_rs6000, 0), "rs6000:6000");

  const char** names = orx_arch_list();
  ASSERT_NE(names, nullptr);
  std::vector<std::string> list;
  for (const char** p = names; *p != nullptr; ++p) list.push_back(*p);
  std::free(names);
  EXPECT_EQ(list, (std::vector<std::string>{"rs6000:6000", "powerpc:common", "powerpc:603",
                                            "powerpc:604", "powerpc:403", "powerpc:601"}));
}

// The PowerPC machines chained after powerpc:common: found by name and
// number, combined with each other but, unlike powerpc:common, not with
// RS6000 code.
TEST(OrxArchures, PowerpcMachines) {
  for (unsigned long mach : {603ul, 604ul, 403ul, 601ul}) {
    const std::string name = "powerpc:" + std::to_string(mach);
    const orx_arch_info* info = orx_scan_arch(name.c_str());
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(orx_lookup_arch(orx_arch_powerpc, mach), info);
    EXPECT_EQ(info->mach, mach);
    EXPECT_FALSE(info->the_default);
    EXPECT_EQ(info->section_align_power, 3u);
    EXPECT_EQ(info->compatible(info, &orx_powerpc_arch), info);
    EXPECT_EQ(orx_powerpc_arch.compatible(&orx_powerpc_arch, info), info);
    EXPECT_EQ(info->compatible(info, &orx_rs6000_arch), nullptr) << name;
    EXPECT_EQ(orx_rs6000_arch.compatible(&orx_rs6000_arch, info), nullptr) << name;
  }
  const orx_arch_info* m603 = orx_scan_arch("powerpc:603");
  const orx_arch_info* m604 = orx_scan_arch("powerpc:604");
  EXPECT_EQ(m603->compatible(m603, m604), m604);  // the larger machine number
  EXPECT_EQ(orx_scan_arch("powerpc"), &orx_powerpc_arch);
}

TEST(OrxArchures, SetArchMachAndCompatibility) {
  orx_file* a = _orx_new_orx();
  orx_file* b = _orx_new_orx();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(orx_get_arch_info(a), &orx_default_arch_struct);
  EXPECT_STREQ(orx_printable_name(a), "unknown");

  ASSERT_TRUE(orx_default_set_arch_mach(b, orx_arch_powerpc, 0));
  EXPECT_EQ(orx_get_arch(b), orx_arch_powerpc);
  EXPECT_EQ(orx_arch_bits_per_address(b), 32u);
  EXPECT_EQ(orx_arch_get_compatible(a, b), &orx_powerpc_arch);
  EXPECT_EQ(orx_arch_get_compatible(b, a), &orx_powerpc_arch);

  orx_set_arch_info(a, &orx_rs6000_arch);
  EXPECT_EQ(orx_arch_get_compatible(a, b), &orx_powerpc_arch);  // through powerpc:common
  EXPECT_EQ(orx_arch_get_compatible(b, a), &orx_powerpc_arch);
  EXPECT_EQ(orx_default_compatible(&orx_rs6000_arch, &orx_powerpc_arch), nullptr);

  orx_set_error(orx_error_no_error);
  EXPECT_FALSE(orx_default_set_arch_mach(b, orx_arch_powerpc, 1234));
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  EXPECT_EQ(orx_get_arch_info(b), &orx_default_arch_struct);
  orx_close_all_done(a);
  orx_close_all_done(b);
}

TEST(OrxArchures, DefaultCompatiblePrefersLargerMachine) {
  orx_arch_info m603 = orx_powerpc_arch;
  m603.mach = 603;
  m603.the_default = false;
  orx_arch_info m603_again = m603;
  EXPECT_EQ(orx_default_compatible(&orx_powerpc_arch, &m603), &m603);
  EXPECT_EQ(orx_default_compatible(&m603, &orx_powerpc_arch), &m603);
  EXPECT_EQ(orx_default_compatible(&m603, &m603_again), &m603);  // a on a tie
}

}  // namespace
