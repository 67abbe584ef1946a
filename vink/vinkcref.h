// The cross reference table of --cref and the NOCROSSREFS check, both fed
// by the notice callback.
#pragma once

#include <cstdio>

#include "orx/orx.h"

namespace vink {

struct cref_ref {
  cref_ref* next;
  orx_file* file;
  bool def;
  bool common;
  bool undef;
};

struct cref_hash_entry {
  orx_hash_entry root;
  const char* demangled;
  cref_ref* refs;
};

extern bool cref_initialized;
extern unsigned int cref_symcount;

void add_cref(const char* name, orx_file* file, orx_section* section, orx_vma value);
void output_cref(FILE* fp);
void check_nocrossrefs();
// Forgets the table; for starting afresh.
void cref_reset();

}  // namespace vink
