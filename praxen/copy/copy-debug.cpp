// The copy mode's debugging conversion: the model read from the input's
// stabs written out again as the output's own ".stab" and ".stabstr".
#include <cstdio>
#include <cstdlib>

#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/copy/stabs-write.h"
#include "praxen/debug/ieee.h"

namespace {

constexpr orx_flags debugging_section_flags = SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING;

// The bytes of the made sections, written once the output holds its symbol
// table: the output lays itself out at its first contents, and symbols set
// after that would be missing from it.
struct pending_debugging {
  orx_section* stab = nullptr;
  orx_section* stabstr = nullptr;
  uint8_t* syms = nullptr;
  uint8_t* strings = nullptr;
  orx_size_type symsize = 0;
  orx_size_type stringsize = 0;

  void clear() {
    std::free(syms);
    std::free(strings);
    *this = pending_debugging{};
  }
};

pending_debugging pending;

}  // namespace

bool write_debugging_info(orx_file* output, debug_handle* dhandle) {
  pending.clear();
  orx_flavour flavour = output->file_target->flavour;
  if (flavour == orx_flavour_ieee) return write_ieee_debugging_info(output, dhandle);
  if (flavour != orx_flavour_elf && flavour != orx_flavour_coff) {
    std::fprintf(stderr, "%s: don't know how to write debugging information for %s\n",
                 output->filename, output->file_target->vector_name);
    return false;
  }
  pending_debugging p;
  if (!write_stabs_in_sections_debugging_info(output, dhandle, &p.syms, &p.symsize, &p.strings,
                                              &p.stringsize))
    return false;
  pending = p;

  pending.stab = orx_make_section(output, ".stab");
  pending.stabstr = orx_make_section(output, ".stabstr");
  if (pending.stab == nullptr || pending.stabstr == nullptr ||
      !orx_set_section_size(output, pending.stab, pending.symsize) ||
      !orx_set_section_size(output, pending.stabstr, pending.stringsize) ||
      !orx_set_section_flags(output, pending.stab, debugging_section_flags) ||
      !orx_set_section_flags(output, pending.stabstr, debugging_section_flags)) {
    std::fprintf(stderr, "%s: can't create debugging section: %s\n", output->filename,
                 orx_errmsg(orx_get_error()));
    pending.clear();
    return false;
  }
  pending.stab->alignment_power = 2;
  pending.stabstr->alignment_power = 0;
  return true;
}

bool fill_debugging_sections(orx_file* output) {
  if (pending.stab == nullptr) return true;
  bool ok =
      orx_set_section_contents(output, pending.stab, pending.syms, 0, pending.symsize) &&
      orx_set_section_contents(output, pending.stabstr, pending.strings, 0, pending.stringsize);
  if (!ok)
    std::fprintf(stderr, "%s: can't set debugging section contents: %s\n", output->filename,
                 orx_errmsg(orx_get_error()));
  pending.clear();
  return ok;
}
