// The fragment allocator. The current fragment's record sits in its
// subsection's pool with its literal bytes growing directly behind it as the
// pool's open object. Before bytes are added there must be room for them in
// the current chunk: if the pool had to move the open object to a new chunk,
// the bytes would no longer follow their record. So whenever room runs out,
// the fragment is closed and a new one is started, in a chunk big enough for
// the request.
#include "vok/frags.h"

#include <climits>
#include <cstring>
#include <new>
#include <unordered_set>

#include "support/alloc.h"
#include "vok/as.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/messages.h"

yop_frag zero_address_frag;
yop_frag bss_address_frag;

namespace {

support::obstack& pool() { return frchain_now->pool; }

}  // namespace

namespace {
// The listing's place-holding frags (listing_place_frag), which count as the
// zero-address frag.
std::unordered_set<const yop_frag*> place_frags;
}  // namespace

void frag_init() {
  zero_address_frag.relax_state = rs_fill;
  bss_address_frag.relax_state = rs_fill;
  place_frags.clear();
}

yop_frag* frag_alloc(support::obstack* ob) {
  // Finish whatever was open so the record starts on a boundary, then take
  // the record without rounding, so the literal bytes follow it directly.
  (void)support::obstack_alloc(ob, 0);
  const int old_mask = ob->alignment_mask;
  ob->alignment_mask = 0;
  void* place = support::obstack_alloc(ob, sizeof(yop_frag));
  ob->alignment_mask = old_mask;
  return new (place) yop_frag{};
}

uint32_t frag_now_fix() {
  if (now_seg == absolute_section) return abs_section_offset;
  return static_cast<uint32_t>(support::obstack_next_free(&pool()) - frag_now->literal());
}

void frag_new(int variable_size) {
  frag_now->fixed_size = frag_now_fix() - static_cast<uint32_t>(variable_size);
  yop_check(frag_now->relax_state != rs_dummy);
  (void)support::obstack_finish(&pool());
  yop_frag* former = frag_now;
  frag_now = frag_alloc(&pool());
  yop_where(&frag_now->file, &frag_now->line);
  frag_now->listing_line = listing_tail;
  former->next = frag_now;
  frchain_now->last = frag_now;
}

void frag_wane(yop_frag* fragment) {
  fragment->relax_state = rs_fill;
  fragment->offset = 0;
  fragment->variable_count = 0;
}

void frag_grow(unsigned int n) {
  if (support::obstack_room(&pool()) >= n) return;
  if (n > INT_MAX / 2) yop_fatal("Can't extend frag %d. chars", static_cast<int>(n));
  frag_wane(frag_now);
  frag_new(0);
  const long old_chunk_size = pool().chunk_size;
  // Twice the request, plus what a chunk spends on its header and on the
  // fragment record in front of the bytes: with only twice the request a
  // small request next to a large record could never fit.
  pool().chunk_size = 2 * static_cast<long>(n) + static_cast<long>(sizeof(yop_frag)) +
                      static_cast<long>(sizeof(support::_obstack_chunk));
  size_t previous_room = support::obstack_room(&pool());
  while (support::obstack_room(&pool()) < n) {
    frag_wane(frag_now);
    frag_new(0);
    const size_t room = support::obstack_room(&pool());
    if (room < n && room >= previous_room)
      yop_fatal("Can't extend frag %d. chars", static_cast<int>(n));
    previous_room = room;
  }
  pool().chunk_size = old_chunk_size;
}

// The absolute section has no fragments to grow, only a location counter:
// bytes for it go to .text.
namespace {
void leave_absolute_section() {
  if (now_seg == absolute_section) {
    yop_bad("attempt to allocate data in absolute section");
    subseg_set(text_section, 0);
  }
}
}  // namespace

char* frag_more(int n) {
  leave_absolute_section();
  if (mri_common_symbol != nullptr) {
    yop_bad("attempt to allocate data in common section");
    mri_common_symbol = nullptr;
  }
  frag_grow(static_cast<unsigned int>(n));
  char* bytes = support::obstack_next_free(&pool());
  support::obstack_blank(&pool(), static_cast<size_t>(n));
  return bytes;
}

namespace {

void make_variable(yop_relax_state kind, int max, int count, uint32_t subtype, yop_symbol* symbol,
                   int32_t offset, char* opcode) {
  frag_now->variable_count = static_cast<uint32_t>(count);
  frag_now->relax_state = kind;
  frag_now->subtype = subtype;
  frag_now->symbol = symbol;
  frag_now->offset = offset;
  frag_now->opcode = opcode;
  yop_where(&frag_now->file, &frag_now->line);
  frag_new(max);
}

}  // namespace

char* frag_var(yop_relax_state kind, int max, int count, uint32_t subtype, yop_symbol* symbol,
               int32_t offset, char* opcode) {
  leave_absolute_section();
  frag_grow(static_cast<unsigned int>(max));
  char* bytes = support::obstack_next_free(&pool());
  support::obstack_blank(&pool(), static_cast<size_t>(max));
  make_variable(kind, max, count, subtype, symbol, offset, opcode);
  return bytes;
}

char* frag_variant(yop_relax_state kind, int max, int count, uint32_t subtype, yop_symbol* symbol,
                   int32_t offset, char* opcode) {
  char* bytes = support::obstack_next_free(&pool());
  make_variable(kind, max, count, subtype, symbol, offset, opcode);
  return bytes;
}

void frag_append_1_char(int byte) {
  leave_absolute_section();
  if (support::obstack_room(&pool()) <= 1) {
    frag_wane(frag_now);
    frag_new(0);
    // A record that ended its chunk leaves no room at all.
    frag_grow(1);
  }
  support::obstack_1grow(&pool(), static_cast<char>(byte));
}

void frag_align(int power, int fill, int max) {
  if (now_seg == absolute_section) {
    const uint32_t mask = (uint32_t{1} << power) - 1;
    const uint32_t aligned = (abs_section_offset + mask) & ~mask;
    if (max == 0 || aligned - abs_section_offset <= static_cast<uint32_t>(max))
      abs_section_offset = aligned;
    return;
  }
  char* p = frag_var(rs_align, 1, 1, static_cast<uint32_t>(max), nullptr, power, nullptr);
  *p = static_cast<char>(fill);
}

yop_frag* listing_place_frag() {
  auto* frag = new (support::xmalloc(sizeof(yop_frag))) yop_frag;
  frag->relax_state = rs_fill;
  frag->listing_line = listing_tail;
  place_frags.insert(frag);
  return frag;
}

bool is_zero_address_frag(const yop_frag* frag) {
  return frag == &zero_address_frag || place_frags.count(frag) != 0;
}

nobits_mark mark_nobits_data() {
  if (now_seg == absolute_section || frag_now == nullptr) return {};
  const yop_segment_info* info = seg_info(now_seg);
  if (info == nullptr || !info->bss) return {};
  return {now_seg, frag_now, frag_now_fix()};
}

bool nobits_data_since(const nobits_mark& mark) {
  if (mark.frag == nullptr || now_seg != mark.section) return false;
  for (yop_frag* f = mark.frag; f != nullptr; f = f->next) {
    const char* bytes = f->literal();
    const uint32_t from = f == mark.frag ? mark.offset : 0;
    const uint32_t to = f == frag_now ? frag_now_fix() : f->fixed_size;
    for (uint32_t i = from; i < to; ++i)
      if (bytes[i] != 0) return true;
    if (f == frag_now) break;
    // The fill of a variable part (the bytes of other kinds are not yet made).
    if (f->relax_state == rs_fill || f->relax_state == rs_align || f->relax_state == rs_org ||
        f->relax_state == rs_space)
      for (uint32_t i = 0; i < f->variable_count; ++i)
        if (bytes[f->fixed_size + i] != 0) return true;
  }
  return false;
}

void frag_align_code(int power, int max) {
  if (now_seg == absolute_section) {
    frag_align(power, 0, 0);
    return;
  }
  // Room for up to three leading zero bytes and the word pattern; the
  // padding is laid out when its size is known.
  char* p = frag_var(rs_align_code, code_padding_room, 1, static_cast<uint32_t>(max), nullptr,
                     power, nullptr);
  std::memset(p, 0, code_padding_room);
}

void frag_align_pattern(int power, const char* pattern, int length, int max) {
  char* p = frag_var(rs_align, length, length, static_cast<uint32_t>(max), nullptr, power, nullptr);
  std::memcpy(p, pattern, static_cast<size_t>(length));
}
