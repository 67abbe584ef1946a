// Making fixups.  A fixup is kept on the list of the subsection being filled
// until the writer chains the subsections of each section; from then on new
// ones go straight to the section's list, so the lists stay in creation order.
#include "vok/fix.h"

#include <new>

#include "orx/reloc.h"
#include "support/obstack.h"
#include "vok/as.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

// Builds fixup records and appends each to a list in creation order. Both public makers end in one
// internal function, which takes memory from the notes obstack, stamps the current input position
// and picks the list from the global segment state. The segment and subsection being filled must
// therefore already be the right ones when a maker is called.
int n_fixups = 0;

void fix_reset() { n_fixups = 0; }

namespace {

yop_fix* fix_new_internal(yop_frag* frag, int where, int size, yop_symbol* add_symbol,
                          yop_symbol* subtract_symbol, int32_t offset, int pcrel,
                          yop_reloc_code r_type) {
  ++n_fixups;
  void* room = support::obstack_alloc(&notes, sizeof(yop_fix));
  // Constructing in place runs the default initializers on the raw room: bits must start at 0
  // before the flag is or-ed in, and next must be null to end the list.
  yop_fix* fix = new (room) yop_fix;
  fix->frag = frag;
  fix->where = where;
  fix->size = static_cast<uint8_t>(size);
  if (fix->size != size) yop_fatal("field fx_size too small to hold %d", size);
  fix->add_symbol = add_symbol;
  fix->subtract_symbol = subtract_symbol;
  fix->offset = offset;
  if (pcrel) fix->bits |= FIX_PCREL;
  fix->r_type = r_type;
  yop_where(&fix->file, &fix->line);

  yop_fix** first;
  yop_fix** last;
  if (frags_chained) {
    yop_segment_info* info = seg_info(now_seg);
    first = &info->fix_first;
    last = &info->fix_last;
  } else {
    first = &frchain_now->fix_first;
    last = &frchain_now->fix_last;
  }
  // Link through the old tail before last moves on, or the chain would be cut.
  if (*first == nullptr)
    *first = fix;
  else
    (*last)->next = fix;
  *last = fix;
  return fix;
}

}  // namespace

yop_fix* fix_new(yop_frag* frag, int where, int size, yop_symbol* add_symbol, int32_t offset,
                 int pcrel, yop_reloc_code r_type) {
  return fix_new_internal(frag, where, size, add_symbol, nullptr, offset, pcrel, r_type);
}

yop_fix* fix_new_exp(yop_frag* frag, int where, int size, const yop_expression* e, int pcrel,
                     yop_reloc_code r_type) {
  yop_symbol* add = nullptr;
  yop_symbol* sub = nullptr;
  int32_t offset = 0;
  switch (e->op) {
    case O_absent: break;
    case O_constant: offset = e->add_number; break;
    case O_symbol:
      add = e->add_symbol;
      offset = e->add_number;
      break;
    case O_symbol_rva:
      add = e->add_symbol;
      offset = e->add_number;
      r_type = ORX_RELOC_RVA;
      break;
    case O_uminus:
      sub = e->add_symbol;
      offset = e->add_number;
      break;
    case O_subtract:
      add = e->add_symbol;
      sub = e->op_symbol;
      offset = e->add_number;
      break;
    // The record has one added and one subtracted symbol, so even a sum of two symbols is wrapped
    // in a single expression symbol, and offset stays 0.
    default: add = make_expr_symbol(e); break;
  }
  return fix_new_internal(frag, where, size, add, sub, offset, pcrel, r_type);
}

void number_to_chars_bigendian(char* buffer, uint32_t value, int n) {
  yop_check(n >= 1 && n <= 4);
  // Filled from the last byte back: 0x1234 with n = 2 gives 12 34.
  for (int i = n - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

void number_to_chars_littleendian(char* buffer, uint32_t value, int n) {
  yop_check(n >= 1 && n <= 4);
  for (int i = 0; i < n; ++i) {
    buffer[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}
