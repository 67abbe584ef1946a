// Architectures: the table of known records, lookups by number and by a user's
// string, compatibility of two files' architectures and printable names.
//
// The table is a list of chains: orx_archures_list holds the first record of
// each architecture and every record links to the next machine of the same
// architecture. All walks go down the list and along each chain in that order,
// so the first matching record is always the same one.
#include "orx/archures.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "orx/orx.h"

const orx_arch_info orx_default_arch_struct = {
    32,
    32,
    8,
    orx_arch_unknown,
    0,
    "unknown",
    "unknown",
    2,
    true,
    orx_default_compatible,
    orx_default_scan,
    nullptr,
};

const orx_arch_info* const orx_archures_list[] = {&orx_rs6000_arch, &orx_powerpc_arch, nullptr};

namespace {

template <typename Visit>
const orx_arch_info* find_arch(Visit visit) {
  for (const orx_arch_info* const* ap = orx_archures_list; *ap != nullptr; ++ap)
    for (const orx_arch_info* info = *ap; info != nullptr; info = info->next)
      if (visit(info)) return info;
  return nullptr;
}

// The machine numbers of the older all-digit architecture names.
struct numeric_arch {
  unsigned long number;
  orx_architecture arch;
  unsigned long mach;
};

// clang-format off
constexpr numeric_arch numeric_archs[] = {
    {68000, orx_arch_m68k, 1},      {68010, orx_arch_m68k, 3},    {68020, orx_arch_m68k, 4},
    {68030, orx_arch_m68k, 5},      {68040, orx_arch_m68k, 6},    {68332, orx_arch_m68k, 4},
    {32000, orx_arch_ns32k, 32000}, {3000, orx_arch_mips, 3000},  {4000, orx_arch_mips, 4000},
    {6000, orx_arch_rs6000, 6000},
};
// clang-format on

}  // namespace

orx_architecture orx_get_arch(const orx_file* file) { return file->arch_info->arch; }

unsigned long orx_get_mach(const orx_file* file) { return file->arch_info->mach; }

unsigned int orx_arch_bits_per_byte(const orx_file* file) { return file->arch_info->bits_per_byte; }

unsigned int orx_arch_bits_per_address(const orx_file* file) {
  return file->arch_info->bits_per_address;
}

const orx_arch_info* orx_get_arch_info(const orx_file* file) { return file->arch_info; }

void orx_set_arch_info(orx_file* file, const orx_arch_info* arg) { file->arch_info = arg; }

const char* orx_printable_name(const orx_file* file) { return file->arch_info->printable_name; }

const orx_arch_info* orx_lookup_arch(orx_architecture arch, unsigned long machine) {
  return find_arch([&](const orx_arch_info* info) {
    return info->arch == arch && (info->mach == machine || (machine == 0 && info->the_default));
  });
}

bool orx_default_set_arch_mach(orx_file* file, orx_architecture arch, unsigned long mach) {
  const orx_arch_info* info = orx_lookup_arch(arch, mach);
  if (info != nullptr) {
    file->arch_info = info;
    return true;
  }
  file->arch_info = &orx_default_arch_struct;
  orx_set_error(orx_error_bad_value);
  return false;
}

const char* orx_printable_arch_mach(orx_architecture arch, unsigned long machine) {
  const orx_arch_info* info = orx_lookup_arch(arch, machine);
  return info != nullptr ? info->printable_name : "UNKNOWN!";
}

const orx_arch_info* orx_scan_arch(const char* string) {
  return find_arch([&](const orx_arch_info* info) { return info->scan(info, string); });
}

const char** orx_arch_list() {
  size_t count = 0;
  find_arch([&](const orx_arch_info*) { return ++count, false; });
  auto* names = static_cast<const char**>(orx_malloc((count + 1) * sizeof(const char*)));
  if (names == nullptr) return nullptr;
  size_t i = 0;
  find_arch([&](const orx_arch_info* info) { return names[i++] = info->printable_name, false; });
  names[i] = nullptr;
  return names;
}

const orx_arch_info* orx_arch_get_compatible(const orx_file* a, const orx_file* b) {
  if (a->arch_info->arch == orx_arch_unknown) return b->arch_info;
  if (b->arch_info->arch == orx_arch_unknown) return a->arch_info;
  return a->arch_info->compatible(a->arch_info, b->arch_info);
}

const orx_arch_info* orx_default_compatible(const orx_arch_info* a, const orx_arch_info* b) {
  if (a->arch != b->arch) return nullptr;
  return a->mach >= b->mach ? a : b;
}

bool orx_default_scan(const orx_arch_info* info, const char* string) {
  if (strcasecmp(string, info->arch_name) == 0 && info->the_default) return true;
  if (strcasecmp(string, info->printable_name) == 0) return true;

  // "powerpccommon" names "powerpc:common": the colon may be left out.
  if (const char* colon = std::strchr(info->printable_name, ':')) {
    size_t k = static_cast<size_t>(colon - info->printable_name);
    if (strncasecmp(string, info->printable_name, k) == 0 && strcasecmp(string + k, colon + 1) == 0)
      return true;
  } else {
    size_t n = std::strlen(info->arch_name);
    if (strncasecmp(string, info->arch_name, n) == 0) {
      const char* rest = string + n;
      if (*rest == ':') ++rest;
      if (strcasecmp(rest, info->printable_name) == 0) return true;
    }
  }

  // Older numeric form: an optional architecture name, then a machine number.
  const char* src = string;
  const char* tst = info->arch_name;
  while (*src != 0 && *tst != 0 && *src == *tst) ++src, ++tst;
  if (*src == ':') ++src;
  if (*src == 0) return info->the_default;

  unsigned long number = 0;
  for (; *src != 0; ++src) {
    if (!std::isdigit(static_cast<unsigned char>(*src))) return false;
    // No known number has more than five digits; stop before the value can wrap.
    if (number > 1000000) return false;
    number = number * 10 + static_cast<unsigned long>(*src - '0');
  }
  for (const numeric_arch& row : numeric_archs)
    if (row.number == number) return row.arch == info->arch && row.mach == info->mach;
  return false;
}

void pei_get_comdat_info() {}
