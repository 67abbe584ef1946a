// Call-frame advance shrinking.  The advance byte is remembered by fragment
// and offset: fragments never move once made, so the byte can be rewritten
// after its value has been read, or during relaxation for a cfa fragment.
#include "vok/cfa-shrink.h"

#include <cstring>

#include "vok/as.h"
#include "vok/config/tc-ppc.h"
#include "vok/fix.h"
#include "vok/messages.h"

bool flag_traditional_format = false;

namespace {

constexpr int DW_CFA_advance_loc = 0x40;
constexpr int DW_CFA_advance_loc1 = 0x02;
constexpr int DW_CFA_advance_loc2 = 0x03;
constexpr int DW_CFA_advance_loc4 = 0x04;

// The frame optimiser's memory between calls.
struct cfa_shrink_state {
  // The pending advance_loc4 byte.
  bool pending = false;
  yop_frag* pending_frag = nullptr;
  uint32_t pending_offset = 0;

  int code_alignment = 0;  // 0 not known yet, -1 not determinable
};
cfa_shrink_state cfa_shrink;

// Reads the bytes of a subsection's fragment chain in order.
struct frag_reader {
  yop_frag* frag;
  uint32_t offset;

  static uint32_t fixed_part(yop_frag* f) { return f == frag_now ? frag_now_fix() : f->fixed_size; }

  // Moves to the fragment holding the next byte; false past the last one.
  bool settle() {
    while (frag != nullptr && offset >= fixed_part(frag)) {
      offset -= fixed_part(frag);
      frag = frag->next;
    }
    return frag != nullptr;
  }
  bool byte(uint8_t* out) {
    if (!settle()) return false;
    *out = static_cast<uint8_t>(frag->literal()[offset++]);
    return true;
  }
};

int read_code_alignment(yop_frag* first, yop_fix* fixups) {
  frag_reader r{first, 4};  // past the CIE length
  if (!r.settle() || frag_reader::fixed_part(r.frag) - r.offset < 4) return -1;
  if (std::memcmp(r.frag->literal() + r.offset, "\0\0\0\0", 4) != 0) return -1;
  r.offset += 4;

  uint8_t b;
  if (!r.byte(&b) || b != 1) return -1;  // version

  char augmentation[10];
  int len = 0;
  for (;;) {
    if (!r.byte(&b)) return -1;
    if (b == 0) break;
    if (len < 9) augmentation[len++] = static_cast<char>(b);
  }
  augmentation[len] = '\0';
  if (len != 0) {
    if (std::strcmp(augmentation, "eh") != 0) return -1;
    if (!r.settle()) return -1;
    uint32_t skip = 4;
    for (yop_fix* fix = fixups; fix != nullptr; fix = fix->next)
      if (fix->frag == r.frag && fix->where == static_cast<int32_t>(r.offset)) {
        skip = fix->size;
        break;
      }
    r.offset += skip;
  }

  if (!r.byte(&b) || b == 0 || (b & 0x80) != 0) return -1;
  return b;
}

// The smallest form for an advance of d: 0 (folded into the opcode), 1, 2
// or 4 bytes.  A delta is never negative in a well-formed frame; one that
// is keeps the full 4-byte form.
uint32_t advance_size(uint32_t d, int ca) {
  if (ca > 0 && d % uint32_t(ca) == 0 && d / uint32_t(ca) < 64) return 0;
  if (d < 256) return 1;
  if (d < 0x10000) return 2;
  return 4;
}

}  // namespace

int eh_frame_code_alignment() {
  if (cfa_shrink.code_alignment != 0) return cfa_shrink.code_alignment;
  orx_section* old_seg = now_seg;
  const int old_subseg = now_subseg;
  subseg_new(".eh_frame", 0);
  yop_frag* first = frchain_now->first;
  yop_fix* fixups = frchain_now->fix_first;
  cfa_shrink.code_alignment = read_code_alignment(first, fixups);
  subseg_set(old_seg, old_subseg);
  return cfa_shrink.code_alignment;
}

bool check_eh_frame(yop_expression* e, unsigned int* size) {
  if (flag_traditional_format) return false;
  if (now_seg == nullptr || std::strcmp(now_seg->name, ".eh_frame") != 0) {
    cfa_shrink.pending = false;
    return false;
  }

  if (*size == 1 && e->op == O_constant && e->add_number == DW_CFA_advance_loc4) {
    cfa_shrink.pending = true;
    frag_grow(1);
    cfa_shrink.pending_frag = frag_now;
    cfa_shrink.pending_offset = frag_now_fix();
    return false;
  }

  if (cfa_shrink.pending && *size == 4 && e->op == O_constant) {
    cfa_shrink.pending = false;
    const int ca = eh_frame_code_alignment();
    if (ca == -1) return false;
    const uint32_t d = static_cast<uint32_t>(e->add_number);
    char* byte = cfa_shrink.pending_frag->literal() + cfa_shrink.pending_offset;
    switch (advance_size(d, ca)) {
      case 0: *byte = static_cast<char>(DW_CFA_advance_loc | (d / uint32_t(ca))); return true;
      case 1:
        *byte = DW_CFA_advance_loc1;
        *size = 1;
        return false;
      case 2:
        *byte = DW_CFA_advance_loc2;
        *size = 2;
        return false;
      default: return false;
    }
  }

  if (cfa_shrink.pending && *size == 4 && e->op == O_subtract) {
    cfa_shrink.pending = false;
    frag_var(rs_cfa, 4, 0, 0, make_expr_symbol(e), static_cast<int32_t>(cfa_shrink.pending_offset),
             reinterpret_cast<char*>(cfa_shrink.pending_frag));
    return true;
  }

  cfa_shrink.pending = false;
  return false;
}

int eh_frame_estimate_size_before_relax(yop_frag* frag) {
  const int ca = eh_frame_code_alignment();
  const uint32_t d = resolve_symbol_value(frag->symbol, 0);
  const uint32_t size = ca == -1 ? 4 : advance_size(d, ca);
  frag->subtype = size;
  return static_cast<int>(size);
}

int eh_frame_relax_frag(yop_frag* frag) {
  const int before = static_cast<int>(frag->subtype);
  return eh_frame_estimate_size_before_relax(frag) - before;
}

void eh_frame_convert_frag(yop_frag* frag) {
  const uint32_t d = resolve_symbol_value(frag->symbol, 1);
  yop_frag* byte_frag = reinterpret_cast<yop_frag*>(frag->opcode);
  char* byte = byte_frag->literal() + frag->offset;
  char* value = frag->literal() + frag->fixed_size;
  const uint32_t size = frag->subtype;
  // Relaxation settled the size; a value that changed since must not be
  // squeezed into it.
  const int ca = cfa_shrink.code_alignment;
  const bool fits = size == 4 ||
                    (size == 0 && ca > 0 && d % uint32_t(ca) == 0 && d / uint32_t(ca) < 64) ||
                    (size == 1 && d < 256) || (size == 2 && d <= 0xffff);
  if (!fits) {
    yop_bad_where(frag->file, frag->line,
                  "call frame advance %lu does not fit in the size chosen (%lu bytes)",
                  static_cast<unsigned long>(d), static_cast<unsigned long>(size));
  } else {
    switch (size) {
      case 0: *byte = static_cast<char>(DW_CFA_advance_loc | (d / uint32_t(ca))); break;
      case 1:
        *byte = DW_CFA_advance_loc1;
        *value = static_cast<char>(d);
        break;
      case 2:
        *byte = DW_CFA_advance_loc2;
        md_number_to_chars(value, d, 2);
        break;
      default: md_number_to_chars(value, d, 4); break;
    }
  }
  frag->fixed_size += size;
  frag_wane(frag);
}

void cfa_shrink_reset() {
  cfa_shrink = cfa_shrink_state{};
  flag_traditional_format = false;
}
