// Placeholders for the back-end hooks of vok/hooks.h whose modules are not
// built yet.  The PowerPC back end, the ELF back end, the call-frame
// shrinking and the driver each delete their lines here as they land.  The
// byte order, the float conversion and the stab-section header already do
// what those back ends specify, so that the directives can be exercised in
// full; the symbol accessors do nothing, since a plain library symbol has
// no ELF fields to hold the values.
#include <cstring>
#include <string>

#include "vok/as.h"
#include "vok/fixes.h"
#include "vok/hooks.h"
#include "vok/input-scrub.h"
#include "vok/read.h"
#include "vok/stabs.h"

// The PowerPC back end (big-endian).
void md_number_to_chars(char *bytes, uint32_t value, int n) { number_to_chars_bigendian(bytes, value, n); }

const char *md_atof(int letter, char *bytes, int *size) {
  int words;
  switch (letter) {
    case 'f': words = 2; break;
    case 'd': words = 4; break;
    default: *size = 0; return "bad call to md_atof";
  }
  littlenum bits[4];
  if (char *after = atof_ieee(input_line_pointer, letter, bits)) input_line_pointer = after;
  for (int i = 0; i < words; ++i) md_number_to_chars(bytes + 2 * i, bits[i], 2);
  *size = 2 * words;
  return nullptr;
}

yop_symbol *md_undefined_symbol(const char *) { return nullptr; }

// Call-frame advance shrinking.
bool check_eh_frame(yop_expression *, unsigned int *) { return false; }

// The ELF back end.
void elf_file_symbol(const char *) {}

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

// The driver.
const char *out_file_name = "a.out";
