// The Vastro form of a PowerPC final link: section addresses and the
// "ddrelocs" list.
//
// The loader places each output section itself, so the output keeps every
// section at address 0; only ".sbss" sits behind ".sdata", because the two
// are addressed from one base register and must stay one block. "ddrelocs"
// lists the words of that block that point into it: a big-endian count
// (0xFFFFFFFF for an empty list), then one big-endian offset per word, each
// within its own output section.
#include <algorithm>
#include <cstring>
#include <limits>

#include "orx/elf32-ppc-link.h"

uint8_t* ddr_ptr = nullptr;
uint8_t* ddr_end = nullptr;
uint32_t ddr_count = 0;

namespace {
uint8_t* ddr_start = nullptr;  // the count word of the list being built
}

uint8_t* ppc_ddrelocs_alloc(orx_file* output, uint64_t bound) {
  // The bound is a sum of relocation counts taken from the inputs.
  if (bound >= std::numeric_limits<uint32_t>::max() / 4 - 1) {
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  return static_cast<uint8_t*>(orx_zalloc(output, 4 * (bound + 1)));
}

void ppc_ddrelocs_start(uint8_t* buffer, uint64_t bound) {
  ddr_start = buffer;
  ddr_count = 0;
  ddr_ptr = buffer != nullptr ? buffer + 4 : nullptr;
  ddr_end = buffer != nullptr ? buffer + 4 * (bound + 1) : nullptr;
}

bool ppc_ddrelocs_add(orx_vma offset) {
  if (ddr_ptr == nullptr || ddr_end - ddr_ptr < 4) {
    orx_assert(__FILE__, __LINE__);
    return false;
  }
  orx_putb32(offset, ddr_ptr);
  ddr_ptr += 4;
  ++ddr_count;
  return true;
}

uint32_t ppc_ddrelocs_finish(uint8_t* buffer) {
  const uint32_t count = buffer == ddr_start ? ddr_count : 0;
  orx_putb32(count == 0 ? 0xFFFFFFFFu : count, buffer);
  ddr_start = nullptr;
  ddr_ptr = ddr_end = nullptr;
  return 4 * count + 4;
}

void ppc_vastro_place_sections(orx_file* output) {
  orx_section* sdata = nullptr;
  orx_section* sbss = nullptr;
  for (orx_section* s = output->sections; s != nullptr; s = s->next) {
    if (std::strcmp(s->name, ".sdata") == 0) {
      sdata = s;
    } else if (std::strcmp(s->name, ".sbss") == 0) {
      sbss = s;
    } else {
      s->vma_set = 1;
      s->vma = s->lma = 0;
    }
  }
  if (sdata == nullptr) return;  // ".sbss" keeps the address it was given
  if (sbss != nullptr) {
    sdata->alignment_power = std::max(sdata->alignment_power, sbss->alignment_power);
    const orx_vma align = orx_vma{1} << std::min(sbss->alignment_power, 31u);
    const orx_vma size = sdata->reloc_done ? sdata->final_size : sdata->raw_size;
    const orx_vma rounded = (size + align - 1) & ~(align - 1);
    sdata->raw_size = rounded;
    if (sdata->reloc_done) sdata->final_size = rounded;
    sbss->vma = sbss->lma = rounded;
    sbss->vma_set = 1;
  }
  sdata->vma = sdata->lma = 0;
  sdata->vma_set = 1;
}
