// The configured target vectors, the default target and how a name given by
// a program (or by QELTARGET) becomes a vector.
//
// A name is first an exact vector name; failing that it may be a
// configuration name, matched against the patterns of orx_target_match, so
// that "powerpc-unknown-vastro" selects "elf32-vastro".
#include <cstdlib>
#include <cstring>

#include "orx/orx.h"
#include "support/fnmatch.h"

// In search order; format recognition walks it.
const orx_target* orx_target_vector[] = {
    &orx_elf32_vastro_vec, &srec_vec, &symbolsrec_vec, &tekhex_vec, &binary_vec, &ihex_vec, nullptr,
};
const std::size_t _orx_target_vector_entries =
    sizeof(orx_target_vector) / sizeof(orx_target_vector[0]);

const orx_target* orx_default_vector[] = {&orx_elf32_vastro_vec, nullptr};

const orx_target_match_row orx_target_match[] = {
    {"powerpc-*-vastro*", &orx_elf32_vastro_vec},
    {nullptr, nullptr},
};

const orx_target* find_target(const char* name) {
  for (const orx_target* const* t = orx_target_vector; *t != nullptr; ++t)
    if (std::strcmp(name, (*t)->vector_name) == 0) return *t;
  for (const orx_target_match_row* row = orx_target_match; row->pattern != nullptr; ++row) {
    if (support::fnmatch(row->pattern, name, 0) != 0) continue;
    // A row without a vector shares the vector of the next row that has one.
    for (const orx_target_match_row* with = row; with->pattern != nullptr; ++with)
      if (with->vector != nullptr) return with->vector;
    break;
  }
  orx_set_error(orx_error_invalid_target);
  return nullptr;
}

const orx_target* orx_find_target(const char* name, orx_file* file) {
  if (name == nullptr) name = std::getenv("QELTARGET");
  if (name == nullptr || std::strcmp(name, "default") == 0) {
    file->target_defaulted = true;
    const orx_target* target =
        orx_default_vector[0] != nullptr ? orx_default_vector[0] : orx_target_vector[0];
    file->file_target = target;
    return target;
  }
  file->target_defaulted = false;
  const orx_target* target = find_target(name);
  if (target != nullptr) file->file_target = target;
  return target;
}

bool orx_set_default_target(const char* name) {
  if (orx_default_vector[0] != nullptr &&
      std::strcmp(name, orx_default_vector[0]->vector_name) == 0)
    return true;
  const orx_target* target = find_target(name);
  if (target == nullptr) return false;
  orx_default_vector[0] = target;
  return true;
}

const char** orx_target_list() {
  auto* names =
      static_cast<const char**>(orx_malloc(_orx_target_vector_entries * sizeof(const char*)));
  if (names == nullptr) return nullptr;
  std::size_t n = 0;
  for (const orx_target* const* t = orx_target_vector; *t != nullptr; ++t)
    names[n++] = (*t)->vector_name;
  names[n] = nullptr;
  return names;
}
