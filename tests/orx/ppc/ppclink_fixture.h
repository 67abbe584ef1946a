// A hand-built PowerPC final link for the relocation tests: one input file
// with .text, .data, .sdata, .sbss and .sdata2 placed into an output of the
// same sections, its local symbols and sections, global entries, a
// linker-created _SDA_BASE_ / _SDA2_BASE_ in an ELF link hash table, and an orx_link_info whose
// callbacks record what they are told.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "orx/elflink/elflink.h"
#include "orx/link/link.h"
#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/testlib/testlib.h"

namespace ppclink {

// Section slots of the fixture.
enum slot : int { TEXT, DATA, SDATA, SBSS, SDATA2, SLOTS };

// Local symbols: 0 null, 1..5 the section symbols of the slots, 6 an
// absolute symbol of value 0x18000.
inline constexpr unsigned FX_ABS = 6, FX_LOCALS = 7;
// Globals follow: 7 "fn" (defined, .text + 0x10), 8 "undef", 9 "weak"
// (undefined weak), 10 "big" (absolute 0x12345).
inline constexpr unsigned FX_FN = 7, FX_UNDEF = 8, FX_WEAK = 9, FX_BIG = 10, FX_SYMS = 11;

struct link_fixture {
  // Without small data, the table has no _SDA_BASE_ / _SDA2_BASE_ and the
  // link no dynamic object yet, as before the first relocation check.
  explicit link_fixture(bool small_data = true);
  ~link_fixture();

  // Runs the relocations over the input section of `s`; its contents are
  // `contents[s]`, its output relocations are read back with out_relocs.
  bool relocate(slot s, std::vector<elf_internal_rela> relocs);
  std::vector<elf_internal_rela> out_relocs(slot s) const;
  uint32_t word(slot s, uint32_t at) const;
  void set_word(slot s, uint32_t at, uint32_t v);

  testlib::TempDir dir;
  orx_file* output = nullptr;
  orx_file* input = nullptr;
  std::array<orx_section*, SLOTS> out{};
  std::array<orx_section*, SLOTS> in{};
  std::array<std::vector<uint8_t>, SLOTS> contents;
  std::array<std::vector<uint8_t>, SLOTS> rel_buffers;
  std::array<elf_internal_sym, FX_LOCALS> local_syms{};
  std::array<orx_section*, FX_LOCALS> local_sections{};
  std::array<elf_link_hash_entry*, FX_SYMS - FX_LOCALS> sym_hashes{};
  elf_linker_section sdata_ls{}, sdata2_ls{};
  elf_link_hash_table* table = nullptr;
  // The entry of a global of the fixture (FX_FN ...).
  elf_link_hash_entry* global(unsigned index) const { return sym_hashes[index - FX_LOCALS]; }
  orx_link_info info{};
  std::vector<std::string> undefined, overflows;
  bool go_on_after_undefined = true;           // what the undefined_symbol callback answers
  std::vector<elf_internal_rela> last_relocs;  // after a relocatable run
};

elf_internal_rela rela(uint32_t offset, uint32_t sym, uint32_t type, int32_t addend);

}  // namespace ppclink
