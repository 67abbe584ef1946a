// The RS6000 and PowerPC architecture records and their compatibility tests.
//
// orx_powerpc_arch ("powerpc:common") is the default machine of its
// architecture; the records of the individual PowerPC machines chain after it
// through next. Code built for powerpc:common runs on an RS6000, so the two
// architectures combine only through that one machine.
#include "orx/archures.h"
#include "orx/orx.h"

namespace {

const orx_arch_info* powerpc_compatible(const orx_arch_info* a, const orx_arch_info* b) {
  if (a->arch != orx_arch_powerpc) orx_assert(__FILE__, __LINE__);
  switch (b->arch) {
    case orx_arch_powerpc: return orx_default_compatible(a, b);
    case orx_arch_rs6000: return a->mach == 0 ? a : nullptr;
    default: return nullptr;
  }
}

const orx_arch_info* rs6000_compatible(const orx_arch_info* a, const orx_arch_info* b) {
  if (a->arch != orx_arch_rs6000) orx_assert(__FILE__, __LINE__);
  switch (b->arch) {
    case orx_arch_powerpc: return b->mach == 0 ? b : nullptr;
    case orx_arch_rs6000: return orx_default_compatible(a, b);
    default: return nullptr;
  }
}

}  // namespace

const orx_arch_info orx_rs6000_arch = {
    32,
    32,
    8,
    orx_arch_rs6000,
    6000,
    "rs6000",
    "rs6000:6000",
    3,
    true,
    rs6000_compatible,
    orx_default_scan,
    nullptr,
};

namespace {

// The individual PowerPC machines, in chain order after powerpc:common.
const orx_arch_info powerpc_601_arch = {
    32,
    32,
    8,
    orx_arch_powerpc,
    601,
    "powerpc",
    "powerpc:601",
    3,
    false,
    powerpc_compatible,
    orx_default_scan,
    nullptr,
};
const orx_arch_info powerpc_403_arch = {
    32,
    32,
    8,
    orx_arch_powerpc,
    403,
    "powerpc",
    "powerpc:403",
    3,
    false,
    powerpc_compatible,
    orx_default_scan,
    &powerpc_601_arch,
};
const orx_arch_info powerpc_604_arch = {
    32,
    32,
    8,
    orx_arch_powerpc,
    604,
    "powerpc",
    "powerpc:604",
    3,
    false,
    powerpc_compatible,
    orx_default_scan,
    &powerpc_403_arch,
};
const orx_arch_info powerpc_603_arch = {
    32,
    32,
    8,
    orx_arch_powerpc,
    603,
    "powerpc",
    "powerpc:603",
    3,
    false,
    powerpc_compatible,
    orx_default_scan,
    &powerpc_604_arch,
};

}  // namespace

const orx_arch_info orx_powerpc_arch = {
    32,
    32,
    8,
    orx_arch_powerpc,
    0,
    "powerpc",
    "powerpc:common",
    3,
    true,
    powerpc_compatible,
    orx_default_scan,
    &powerpc_603_arch,
};
