// Recording fixups, and the byte-order stores the back ends use.
#include "vok/fixes.h"

#include <new>

#include "support/obstack.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

// Reduces an operand expression to an added symbol, a subtracted symbol and an offset, and stores
// them in a fixup on the list of the current section or subsection. The choice of list depends on
// whether the fragments are chained yet, so a fixup must be made while its own section is current.
// Raising a section's alignment and storing values as bytes are separate helpers that touch no
// fixup.
int fix_count;

namespace {

yop_fix* fix_new_internal(yop_frag* frag, int where, int size, yop_symbol* add_symbol,
                          yop_symbol* subtract_symbol, int32_t offset, int pcrel,
                          orx_reloc_code code) {
  ++fix_count;
  auto* fix = new (support::obstack_alloc(&notes, sizeof(yop_fix))) yop_fix;
  fix->frag = frag;
  fix->where = uint32_t(where);
  // The cast keeps the low 8 bits, so a size of 256 becomes 0 and fails the comparison.
  fix->size = uint8_t(size);
  // The size must fit its byte: a wider one is a fault of the caller.
  if (fix->size != size) {
    yop_bad("field fx_size too small to hold %d", size);
    yop_check(false);
  }
  fix->add_symbol = add_symbol;
  fix->subtract_symbol = subtract_symbol;
  fix->offset = offset;
  if (pcrel) fix->bits |= FIX_PCREL;
  fix->code = code;
  yop_where(&fix->file, &fix->line);

  if (frags_chained) {
    // A null tail means an empty list, and then the conditional selects the head pointer itself as
    // the place to store into.
    yop_segment_info* info = seg_info(now_seg);
    (info->fix_last ? info->fix_last->next : info->fix_first) = fix;
    info->fix_last = fix;
  } else {
    (frchain_now->fix_last ? frchain_now->fix_last->next : frchain_now->fix_first) = fix;
    frchain_now->fix_last = fix;
  }
  return fix;
}

}  // namespace

yop_fix* fix_new(yop_frag* frag, int where, int size, yop_symbol* add_symbol, int32_t offset,
                 int pcrel, orx_reloc_code code) {
  return fix_new_internal(frag, where, size, add_symbol, nullptr, offset, pcrel, code);
}

yop_fix* fix_new_exp(yop_frag* frag, int where, int size, yop_expression* e, int pcrel,
                     orx_reloc_code code) {
  yop_symbol* add = nullptr;
  yop_symbol* sub = nullptr;
  int32_t offset = 0;
  switch (e->op) {
    case O_absent:
      break;
    case O_uminus:
      sub = e->add_symbol;
      offset = e->add_number;
      break;
    case O_symbol_rva:
      add = e->add_symbol;
      offset = e->add_number;
      code = ORX_RELOC_RVA;
      break;
    // The cases fall through, each adding one part: a - b + 4 sets sub to b, then add to a, then
    // offset to 4.
    case O_subtract:
      sub = e->op_symbol;
      [[fallthrough]];
    case O_symbol:
      add = e->add_symbol;
      [[fallthrough]];
    case O_constant:
      offset = e->add_number;
      break;
    default:
      // O_add and every other tree: one expression symbol stands for it.
      add = make_expr_symbol(e);
      break;
  }
  return fix_new_internal(frag, where, size, add, sub, offset, pcrel, code);
}

void record_alignment(orx_section* section, int power) {
  // Alignment is a power of two and only grows: after 3 (8 bytes), a request for 2 changes
  // nothing.
  if (section != absolute_section && section->alignment_power < unsigned(power))
    section->alignment_power = unsigned(power);
}

void number_to_chars_bigendian(char* bytes, uint32_t value, int n) {
  yop_check(n >= 1 && n <= 4);
  for (int i = n - 1; i >= 0; --i, value >>= 8) bytes[i] = char(value & 0xff);
}

void number_to_chars_littleendian(char* bytes, uint32_t value, int n) {
  yop_check(n >= 1 && n <= 4);
  // Low byte first: 0x1234 with n = 2 gives 34 12.
  for (int i = 0; i < n; ++i, value >>= 8) bytes[i] = char(value & 0xff);
}
