// Symbol sets (constructor and destructor lists among them): the elements
// the library reports while loading symbols, and the tables built from them.
#pragma once

#include "orx/link/link.h"
#include "orx/reloc.h"

namespace vink {

struct set_element {
  set_element* next;
  const char* name;
  orx_section* section;
  orx_vma value;
};

struct set_info {
  set_info* next;
  orx_link_hash_entry* h;
  orx_reloc_code reloc;
  orx_size_type count;
  set_element* elements;
  set_element** tail;
};

extern set_info* sets;

// Forgets the sets gathered: the start of a run.
void vinkctor_reset();
void vinkctor_add_set_entry(orx_link_hash_entry* h, orx_reloc_code reloc, const char* name,
                            orx_section* section, orx_vma value);
void vinkctor_build_sets();

}  // namespace vink
