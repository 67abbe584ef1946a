// Placeholders for the hooks of vok/hooks.h: the ELF back end, the object
// writer and the driver each delete their lines here as they land.  The
// stab-section header and the alignment already do what their modules
// specify, so that the stabs directives can be exercised in full; the
// symbol accessors do nothing, since a plain library symbol has no ELF
// fields to hold the values.
#include <cstring>
#include <string>

#include "vok/as.h"
#include "vok/config/tc-ppc.h"
#include "vok/hooks.h"
#include "vok/input-scrub.h"
#include "vok/read.h"
#include "vok/stabs.h"

// The ELF back end.
void obj_elf_init_stab_section(orx_section *section) {
  section->alignment_power = 2;
  char *p = frag_more(12);
  std::memset(p, 0, 12);
  const char *file;
  yop_where(&file, nullptr);
  const std::string strings = std::string(section->name) + "str";
  md_number_to_chars(p, get_stab_string_offset(file ? file : "", strings.c_str()), 4);
  seg_info(section)->stab_header = p;
}

void elf_s_set_size(yop_symbol *, uint32_t) {}
void elf_s_set_align(yop_symbol *, uint32_t) {}

// The object writer.
void record_alignment(orx_section *section, int power) {
  if (section != absolute_section && section->alignment_power < unsigned(power))
    section->alignment_power = unsigned(power);
}

// The driver.
const char *out_file_name = "a.out";
