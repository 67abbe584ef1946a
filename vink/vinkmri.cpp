// MRI script commands. The commands only record (the sections of ORDER and
// SECT, their addresses, alignments and aliases, the LOAD list) while the
// script is read; mri_draw_tree turns the records into output section
// statements once the script is done, so what counts is what the lists hold,
// not where in the script a command stood. Where a section is named twice,
// the last ALIGN or SUBALIGN for it wins.
#include "vink/vinkmri.h"

#include <cstring>
#include <string>
#include <vector>

#include "vink/vinkemul.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinklang.h"
#include "vink/vinkmsg.h"

namespace vink {

// Turns what an MRI script says about sections into output section statements in one pass at the
// end. The section commands fill six lists; mri_draw_tree merges the address and load lists into
// order, then walks it, looking up alignments and aliases by name. The load, name, format and
// public commands bypass the lists and act at once. All of this is file-wide state, so mri_reset
// has to come between two runs, or the second draws nothing.
unsigned int symbol_truncate = 10000;

namespace {

// One layout serves all six lists, each filling just the fields it needs. The name pointers are
// kept, not copied, so the strings have to live until mri_draw_tree has run.
struct section_name_struct {
  const char* name;
  const char* alias;
  exp_node* vma;
  exp_node* align;
  exp_node* subalign;
  bool ok_to_load;
};

// Separate containers: the ORDER list may be filled from the SECT or
// ABSOLUTE list while those are walked.
using section_list = std::vector<section_name_struct>;
section_list order, address, only_load, alias, alignment, subalignment;
exp_node* base = nullptr;
bool done_tree = false;

// Drops the earlier entry of that name before appending, so a list holds a name at most once and a
// repeated name moves to the end: ordering a, b, a leaves b, a.
void mri_add_to_list(section_list& list, const char* name, exp_node* vma, const char* zalias,
                     exp_node* align, exp_node* subalign) {
  std::erase_if(list, [&](const section_name_struct& s) { return std::strcmp(s.name, name) == 0; });
  list.push_back({name, zalias, vma, align, subalign, false});
}

exp_node* last_of(const section_list& list, const char* name,
                  exp_node* section_name_struct::*field) {
  exp_node* found = nullptr;
  for (const auto& s : list)
    if (std::strcmp(s.name, name) == 0) found = s.*field;
  return found;
}

}  // namespace

void mri_output_section(const char* name, exp_node* vma) {
  mri_add_to_list(address, name, vma, nullptr, nullptr, nullptr);
}
void mri_only_load(const char* name) {
  mri_add_to_list(only_load, name, nullptr, nullptr, nullptr, nullptr);
}
void mri_order(const char* name) {
  mri_add_to_list(order, name, nullptr, nullptr, nullptr, nullptr);
}
void mri_align(const char* name, exp_node* exp) {
  mri_add_to_list(alignment, name, nullptr, nullptr, exp, nullptr);
}
void mri_alignmod(const char* name, exp_node* exp) {
  mri_add_to_list(subalignment, name, nullptr, nullptr, nullptr, exp);
}

// Filed under the input name, so a second alias for the same input replaces the first. With no
// name the number serves as one: 5 becomes "5", duplicated because the temporary string dies with
// the statement.
void mri_alias(const char* want, const char* is, int isn) {
  if (is == nullptr) is = stat_strdup(std::to_string(isn).c_str());
  mri_add_to_list(alias, is, nullptr, want, nullptr, nullptr);
}

void mri_base(exp_node* exp) { base = exp; }

// Clears the base too, so only one given after the last load reaches mri_draw_tree.
void mri_load(const char* name) {
  base = nullptr;
  lang_add_input_file(name, lang_input_file_is_file_enum, nullptr);
}

void mri_name(const char* name) { lang_add_output(name, true); }

void mri_format(const char* name) {
  if (std::strcmp(name, "S") == 0)
    lang_add_output_format("srec", nullptr, nullptr, true);
  else if (std::strcmp(name, "IEEE") == 0)
    lang_add_output_format("ieee", nullptr, nullptr, true);
  else if (std::strcmp(name, "COFF") == 0)
    lang_add_output_format("coff-m68k", nullptr, nullptr, true);
  else
    einfo("%P%F: unknown format type %s\n", name);
}

void mri_public(const char* name, exp_node* exp) { lang_add_assignment(exp_assop('=', name, exp)); }

void mri_truncate(unsigned int exp) { symbol_truncate = exp; }

void mri_draw_tree() {
  // A second call would enter every section again.
  if (done_tree) return;
  if (!address.empty()) {
    if (order.empty()) order = address;
    for (const auto& a : address) {
      bool found = false;
      for (auto& o : order) {
        if (std::strcmp(o.name, a.name) == 0) {
          o.vma = a.vma;
          found = true;
          break;
        }
      }
      // Sections with an address but no place in the order go last: order b, with addresses for a
      // and b, gives b, a.
      if (!found) mri_add_to_list(order, a.name, a.vma, nullptr, nullptr, nullptr);
    }
  }
  // With a load list, the sections it does not name become noload_section; without one, all are
  // loaded.
  if (!only_load.empty()) {
    if (order.empty()) order = only_load;
    for (auto& o : order)
      for (const auto& l : only_load)
        if (std::strcmp(o.name, l.name) == 0) o.ok_to_load = true;
  } else {
    for (auto& o : order) o.ok_to_load = true;
  }
  for (const auto& o : order) {
    exp_node* align = last_of(alignment, o.name, &section_name_struct::align);
    exp_node* subalign = last_of(subalignment, o.name, &section_name_struct::subalign);
    // The base outranks the section's own address and serves one section only: with base 0x1000, a
    // at 0x2000 and b without an address, a gets 0x1000 and b gets the dot.
    exp_node* vma = base != nullptr ? base : o.vma != nullptr ? o.vma : exp_nameop(NAME, ".");
    lang_enter_output_section_statement(o.name, vma, o.ok_to_load ? normal_section : noload_section,
                                        1, align, subalign, nullptr);
    base = nullptr;
    lang_add_wild(o.name, nullptr);
    // With code aliased to text, the output section text takes in both text and code.
    for (const auto& a : alias)
      if (a.alias != nullptr && std::strcmp(a.alias, o.name) == 0) lang_add_wild(a.name, nullptr);
    lang_leave_output_section_statement(0, "*default*", nullptr);
  }
  done_tree = true;
}

void mri_reset() {
  order.clear();
  address.clear();
  only_load.clear();
  alias.clear();
  alignment.clear();
  subalignment.clear();
  base = nullptr;
  done_tree = false;
  symbol_truncate = 10000;
}

// Has to follow vink_begin_run, which leaves the hooks empty.
void vink_install_script_hooks() {
  script_hooks.hll = vinkemul_hll;
  script_hooks.syslib = vinkemul_syslib;
  script_hooks.mri_output_section = mri_output_section;
  script_hooks.mri_only_load = mri_only_load;
  script_hooks.mri_order = mri_order;
  script_hooks.mri_align = mri_align;
  script_hooks.mri_alignmod = mri_alignmod;
  script_hooks.mri_alias = mri_alias;
  script_hooks.mri_base = mri_base;
  script_hooks.mri_load = mri_load;
  script_hooks.mri_name = mri_name;
  script_hooks.mri_format = mri_format;
  script_hooks.mri_public = mri_public;
  script_hooks.mri_truncate = mri_truncate;
  script_hooks.mri_draw_tree = mri_draw_tree;
}

}  // namespace vink
