// The writer: link orders, split output sections, the final link.
//
// The sized statement list becomes, section by section, a list of link orders
// (an input section's contents, a data word, a fill, a reloc statement) in
// statement order, which the target's final_link writes out. Splitting by
// reloc count or by file moves the tail of a section's orders into clones
// made after all original sections, so the originals keep their order.
#include "vink/vinkwrite.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/link/link.h"
#include "orx/reloc.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkexp.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmsg.h"

namespace vink {

namespace {

// The number tells the call sites apart in the message. The abort after einfo keeps the noreturn
// promise even if einfo comes back.
[[noreturn]] void internal(int line) {
  einfo("%F%P: internal error %s %d\n", "../../vink/vinkwrite", line);
  std::abort();
}

// Callers only fill in the order they get; linking it into the section's list is left to the
// library call. Orders must therefore be made in statement order, since split_sections and the
// final link walk that list.
orx_link_order* new_order(orx_section* os) {
  orx_link_order* o = orx_new_link_order(output_orx, os);
  if (o == nullptr) einfo("%P%F: orx_new_link_order failed\n");
  return o;
}

// Whether data statements are written most significant byte first.
bool data_big_endian() {
  // The output target decides first, then the command line, then the first input file that has
  // been opened. With none of these to go by, the answer is big endian.
  switch (output_orx->file_target->data_byte_order) {
    case orx_endian_big: return true;
    case orx_endian_little: return false;
    default: break;
  }
  if (command_line.endian == ENDIAN_BIG) return true;
  if (command_line.endian == ENDIAN_LITTLE) return false;
  for (lang_statement* f = file_chain.head; f != nullptr;
       f = static_cast<lang_input_statement*>(f)->next_file) {
    orx_file* file = static_cast<lang_input_statement*>(f)->the_file;
    // Only the first opened file is asked. A target that declares no byte order counts as big
    // here, matching the default below.
    if (file != nullptr) return file->file_target->data_byte_order != orx_endian_little;
  }
  return true;
}

// Writes the low size bytes of value. For 0x12345678 with size 4, big gives 12 34 56 78 (the first
// shift is 24) and little gives 78 56 34 12; with size 2, big gives 56 78.
void put_word(uint8_t* p, uint64_t value, unsigned int size, bool big) {
  for (unsigned int i = 0; i < size; i++) {
    unsigned int shift = 8 * (big ? size - 1 - i : i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace

// Called once per statement by vinkwrite, after sizing has set the output sections and offsets
// read here. A statement whose output section belongs to another file is an internal error,
// because its order would never be written.
void build_link_order(lang_statement* statement) {
  switch (statement->kind) {
    case lang_data_statement_enum: {
      auto* d = static_cast<lang_data_statement*>(statement);
      orx_section* os = d->output_section;
      if (os->owner != output_orx) internal(55);
      orx_link_order* o = new_order(os);
      o->link_order_type = orx_data_link_order;
      o->offset = d->output_vma;
      // In the output's pool, like the order itself.
      o->data = static_cast<uint8_t*>(orx_zalloc(output_orx, 8));
      if (o->data == nullptr) einfo("%F%P: %E\n");
      bool big = data_big_endian();
      uint32_t value = static_cast<uint32_t>(d->value);
      switch (d->type) {
        case QUAD:
        case SQUAD: {
          // Only 32 bits of the value are kept, so the upper half is made here. 0xfffffffe becomes
          // 0xfffffffffffffffe as SQUAD, by copying bit 31 upwards, but 0x00000000fffffffe as
          // QUAD.
          uint64_t high = d->type == SQUAD && (value & 0x80000000u) != 0 ? 0xffffffffu : 0;
          put_word(o->data, (high << 32) | value, 8, big);
          o->size = 8;
          break;
        }
        case LONG:
          put_word(o->data, value, 4, big);
          o->size = 4;
          break;
        case SHORT:
          put_word(o->data, value, 2, big);
          o->size = 2;
          break;
        case BYTE:
          put_word(o->data, value, 1, big);
          o->size = 1;
          break;
        default: internal(138);
      }
      break;
    }
    case lang_reloc_statement_enum: {
      auto* r = static_cast<lang_reloc_statement*>(statement);
      orx_section* os = r->output_section;
      if (os->owner != output_orx) internal(191);
      orx_link_order* o = new_order(os);
      o->offset = r->output_vma;
      o->size = orx_get_reloc_size(r->howto);
      auto* rec =
          static_cast<orx_link_order_reloc*>(support::xmalloc(sizeof(orx_link_order_reloc)));
      rec->reloc = r->reloc;
      rec->addend = r->addend_value;
      // A name makes the reloc refer to a symbol; without one it refers to a section.
      if (r->name != nullptr) {
        o->link_order_type = orx_symbol_reloc_link_order;
        rec->name = r->name;
      } else {
        o->link_order_type = orx_section_reloc_link_order;
        orx_section* s = r->section;
        // A reloc in the output can only name an output section, so the input section's place is
        // folded into the addend: addend 4 in a section at output offset 0x20 becomes 0x24 against
        // the output section.
        if (s->owner != output_orx) {
          rec->addend += s->output_offset;
          s = s->output_section;
        }
        rec->section = s;
      }
      o->reloc = rec;
      break;
    }
    case lang_input_section_enum: {
      auto* is = static_cast<lang_input_section*>(statement);
      orx_section* i = is->section;
      // A file marked just_syms_flag adds no bytes to the output, so its sections get no order.
      if (is->ifile != nullptr && is->ifile->just_syms_flag) break;
      orx_section* os = i->output_section;
      // A section with no output section, or one assigned to the absolute section, has no place in
      // the file to be written to.
      if (os == nullptr || os == &orx_abs_section) break;
      if (os->owner != output_orx) internal(234);
      // An output section without contents takes no bytes, so neither input sections nor padding
      // make orders for it.
      if ((os->flags & SEC_CONTENTS) == 0) break;
      orx_link_order* o = new_order(os);
      // The input's own bytes are not copied, but its range is still filled with zeros so that
      // everything around it keeps its offset.
      if ((i->flags & SEC_NEVER_LOAD) != 0) {
        o->link_order_type = orx_fill_link_order;
        o->fill = 0;
      } else {
        o->link_order_type = orx_indirect_link_order;
        o->section = i;
      }
      // A final size of zero is taken as not set, and the raw size is used instead.
      o->size = i->final_size != 0 ? i->final_size : i->raw_size;
      o->offset = i->output_offset;
      break;
    }
    case lang_padding_statement_enum: {
      auto* p = static_cast<lang_padding_statement*>(statement);
      orx_section* os = p->output_section;
      if (os->owner != output_orx) internal(273);
      if ((os->flags & SEC_CONTENTS) == 0) break;
      orx_link_order* o = new_order(os);
      o->link_order_type = orx_fill_link_order;
      o->offset = p->output_offset;
      o->size = p->size;
      o->fill = p->fill;
      break;
    }
    // The walk passes every statement, and the remaining kinds put no bytes in the output.
    default: break;
  }
}

namespace {

// What an order adds to the count that split_by_reloc limits. Relocs count only in relocatable
// output; in a final link line numbers alone can reach the limit.
unsigned int order_relocs(const orx_link_order* o) {
  if (!link_info.relocatable) return 0;
  if (o->link_order_type == orx_indirect_link_order) return o->section->reloc_count;
  if (o->link_order_type == orx_section_reloc_link_order ||
      o->link_order_type == orx_symbol_reloc_link_order)
    return 1;
  return 0;
}

// Line numbers count only for copied input sections, and only under the two strip modes that are
// let through here.
unsigned int order_lines(const orx_link_order* o) {
  if (o->link_order_type != orx_indirect_link_order) return 0;
  if (link_info.strip_mode != strip_none && link_info.strip_mode != strip_some) return 0;
  return o->section->line_count;
}

// Moves the order at *pp and all after it from s into a new output section, which it returns. pp
// must be the link inside s's list that points at that order, because clearing it is what ends the
// old list.
orx_section* clone_section(orx_section* s, orx_link_order** pp, unsigned int* count) {
  std::string name;
  // Tries the first five characters plus a counter until the name is free: ".text" gives ".text0",
  // then ".text1". The counter belongs to the caller, so later clones from the same section go on
  // from there, and names already in the output are skipped.
  for (;;) {
    name = std::string(s->name).substr(0, 5) + std::to_string((*count)++);
    if (orx_get_section_by_name(output_orx, name.c_str()) == nullptr) break;
  }
  // The section keeps using the name after the local string is gone, so it is copied into the
  // output's pool.
  char* kept = _orx_pool_strdup(output_orx, name.c_str());
  if (kept == nullptr) einfo("%F%P: clone section failed: %E\n");
  orx_section* n = orx_make_section_anyway(output_orx, kept);
  if (n == nullptr) einfo("%F%P: clone section failed: %E\n");
  orx_link_hash_entry* h = orx_link_hash_lookup(link_info.link_hash, kept, true, true, false);
  if (h == nullptr) einfo("%F%P: clone section failed: %E\n");
  // Defines a symbol with the clone's name at offset 0 of the clone.
  h->link_type = orx_link_hash_defined;
  h->def_value = 0;
  h->def_section = n;
  n->flags = s->flags;
  n->vma_set = s->vma_set;
  n->output_offset = s->output_offset;
  n->alignment_power = s->alignment_power;
  n->output_section = n;
  n->reloc_count = 0;
  // Offsets count from the section start, so the first moved order's offset is also the size left
  // to s. With s at 0x500 bytes and a cut at 0x300, s keeps 0x300 and the clone gets 0x200,
  // starting at s->vma + 0x300.
  orx_vma cut = (*pp)->offset;
  n->raw_size = s->raw_size - cut;
  s->raw_size = cut;
  n->vma = s->vma + cut;
  n->lma = s->vma + cut;
  n->link_orders_first = *pp;
  n->link_orders_last = s->link_orders_last;
  // Cleared here and found again by the last loop. The caller never cuts before the first order,
  // so s keeps at least one.
  s->link_orders_last = nullptr;
  *pp = nullptr;
  // Moved orders are rebased to the clone's start. Their input sections must follow, or anything
  // that later computes an address from output_section and output_offset would still land in s.
  for (orx_link_order* o = n->link_orders_first; o != nullptr; o = o->next) {
    o->offset -= cut;
    if (o->link_order_type == orx_indirect_link_order) {
      o->section->output_section = n;
      o->section->output_offset -= cut;
    }
    if (o->next == nullptr) n->link_orders_last = o;
  }
  // The last order left behind in the split section closes its chain.
  for (orx_link_order* o = s->link_orders_first; o != nullptr; o = o->next) s->link_orders_last = o;
  return n;
}

void split_sections() {
  orx_section* original_last = nullptr;
  // Clones join the same section list, so the last original is noted first; without that stop the
  // outer loop would go on to split the clones too.
  for (orx_section* s = output_orx->sections; s != nullptr; s = s->next) original_last = s;
  for (orx_section* s = output_orx->sections; s != nullptr; s = s->next) {
    unsigned int count = 0;
    orx_section* cur = s;
    unsigned int relocs = 0, lines = 0;
    // Walks by the address of each link rather than by order, so that clone_section can cut the
    // list at that point.
    orx_link_order** pp = &cur->link_orders_first;
    bool first = true;
    while (*pp != nullptr) {
      orx_link_order* o = *pp;
      unsigned int r = order_relocs(o), l = order_lines(o);
      // The first order always stays, even if it exceeds the limit alone. With a limit of 100 and
      // orders of 60, 30 and 20 relocs, 60 + 30 fits but 110 does not, so the third starts a
      // clone. split_by_file cuts before every later order.
      if (!first && (config.split_by_file ||
                     (config.split_by_reloc > 0 &&
                      (relocs + r > static_cast<unsigned int>(config.split_by_reloc) ||
                       lines + l > static_cast<unsigned int>(config.split_by_reloc))))) {
        // The same order is now first in the clone. It is counted below without a second test, so
        // each pass moves on by one order and the loop ends.
        cur = clone_section(cur, pp, &count);
        pp = &cur->link_orders_first;
        relocs = lines = 0;
      }
      relocs += r;
      lines += l;
      first = false;
      pp = &(*pp)->next;
    }
    if (s == original_last) break;
  }
}

}  // namespace

// The order of steps matters: all link orders must exist before sections are split, and splitting
// must be finished before final_link reads the lists.
void vinkwrite() {
  // Clears any stale error, so that the test after final_link sees only errors raised from here
  // on.
  orx_set_error(orx_error_no_error);
  lang_for_each_statement(build_link_order);
  if (config.split_by_reloc > 0 || config.split_by_file) split_sections();
  if (!output_orx->file_target->final_link(output_orx, &link_info)) {
    // A failure that left no error code exits with status 1 and no message from here.
    if (orx_get_error() != orx_error_no_error) einfo("%F%P: final link failed: %E\n");
    support::xexit(1);
  }
}

}  // namespace vink
