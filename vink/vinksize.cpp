// Sizing the output sections and the final evaluation of assignments.
//
// lang_size_sections walks the statement list in order with dot, the location
// counter, giving each output section its address (from its address
// expression, its region, or dot) and each input section, data statement and
// padding its offset inside it; where alignment or an assignment to dot
// leaves a gap inside an output section, a padding statement is put into the
// list, so that the writer and the map see the gap as a statement of its own.
// lang_do_assignments walks the same list again once the sizes are known and
// evaluates every assignment in the final phase, so a symbol gets the address
// its position in the list gives it.
//
// The two walks must agree: every statement kind that moves dot in one moves
// it by the same amount in the other, or symbols after it would be off.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orx/link/link.h"
#include "orx/reloc.h"
#include "orx/section.h"
#include "vink/vinkexp.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinkmsg.h"
#include "vink/vinkproc.h"

namespace vink {

namespace {

// Sizes and addresses the output in one recursive walk, then evaluates expressions in a second one
// that must run after it. lang_size_sections hands an output section to size_output_section, which
// picks its start address and calls back into lang_size_sections for the children, with dot passed
// in and returned at every level. The section's raw_size grows as children are placed, and its
// final value gives the end address and the region's next free address. The second walk reads
// those addresses and sizes, and fills in data values, reloc addends and load addresses.
[[noreturn]] void internal(int line) {
  einfo("%F%P: internal error %s %d\n", "../../vink/vinklang", line);
  std::abort();
}

// In 64 bits: a power of 32 or more (from a script's alignment) cannot overflow the shift.
orx_vma align_power(orx_vma value, unsigned int power) {
  // Power 0 gives a mask of 1 and leaves the value alone. With power 4, 0x1001 + 15 = 0x1010, and
  // clearing the low four bits keeps 0x1010.
  const uint64_t a = uint64_t{1} << std::min(power, 63u);
  return static_cast<orx_vma>((uint64_t{value} + a - 1) & ~(a - 1));
}

// A final_size of 0 means that no final size has been set yet, so the raw size stands in for it.
// Both walks measure input sections through this function.
orx_vma cooked(const orx_section* s) { return s->final_size != 0 ? s->final_size : s->raw_size; }

// Puts a padding statement in front of *this_ptr.
void insert_pad(lang_statement** this_ptr, uint32_t fill, orx_vma size, orx_section* os,
                orx_vma dot) {
  auto* pad = static_cast<lang_padding_statement*>(stat_alloc(sizeof(lang_padding_statement)));
  pad->kind = lang_padding_statement_enum;
  pad->output_section = os;
  // Offsets are relative to the output section, so os->vma must be set before anything is padded.
  pad->output_offset = dot - os->vma;
  pad->size = size;
  pad->fill = fill;
  // The old link has to be saved in the pad before *this_ptr is overwritten, or the rest of the
  // list would be lost.
  pad->next = *this_ptr;
  *this_ptr = pad;
  // The pad sits in front of the statement being processed, so the current walk does not reach it.
  // Its size is therefore added here.
  os->raw_size += size;
}

orx_vma size_output_section(lang_output_section_statement_type* os, orx_vma dot, bool relax) {
  orx_section* s = os->out_section;
  if (s == &orx_abs_section) {
    // The absolute section has to stay at address 0. Its children are walked with the caller's
    // dot, and dot must end exactly at the section's end.
    if (s->vma != 0) internal(2201);
    dot = lang_size_sections(os->children.head, os, &os->children.head, os->fill, dot, relax);
    if (dot != s->vma + s->raw_size) internal(2281);
    return dot;
  }
  orx_vma start;
  if (os->addr_tree == nullptr) {
    // A section with no region, or an allocated or loaded one still in *default*, gets its region
    // chosen from its flags and the like by lang_memory_default. After this, os->region is used
    // without a null check.
    if (os->region == nullptr || (std::strcmp(os->region->name, "*default*") == 0 &&
                                  (s->flags & (SEC_ALLOC | SEC_LOAD)) != 0))
      os->region = lang_memory_default(s);
    // The warning is for allocated or loaded sections in a final link that ended up in *default*.
    // It is left out when *default* is the only region in the list.
    if ((s->flags & (SEC_ALLOC | SEC_LOAD)) != 0 && !link_info.relocatable &&
        std::strcmp(os->region->name, "*default*") == 0 &&
        !(lang_memory_region_list != nullptr &&
          std::strcmp(lang_memory_region_list->name, "*default*") == 0 &&
          lang_memory_region_list->next == nullptr))
      einfo("%P: warning: no memory region specified for section `%s'\n", s->name);
    // Without an address expression the section follows whatever was last placed in its region,
    // and the incoming dot plays no part.
    start = os->region->current;
    // An explicit section alignment replaces the section's own alignment_power and moves the start
    // silently. Otherwise a current address of 0x1004 with power 3 becomes 0x1008, and the
    // optional warning reports 4 bytes.
    if (os->section_alignment != -1) {
      start = align_power(start, static_cast<unsigned int>(os->section_alignment));
    } else {
      orx_vma aligned = align_power(start, s->alignment_power);
      if (aligned != start && config.warn_section_align)
        einfo("%P: warning: changing start of section %s by %u bytes\n", s->name,
              static_cast<unsigned int>(aligned - start));
      start = aligned;
    }
  } else {
    // The fold gets a copy, so an address expression cannot change dot here.
    orx_vma newdot = dot;
    etree_value_type r =
        exp_fold_tree(os->addr_tree, abs_output_section, lang_allocating_phase_enum, dot, &newdot);
    if (!r.valid) einfo("%F%S: non constant address expression for section %s\n", s->name);
    // The result may be relative to a section, so that section's output address is added: 0x10 in
    // a section whose output is at 0x2000 gives 0x2010.
    start = r.value + (r.section != nullptr && r.section->out_section != nullptr
                           ? r.section->out_section->vma
                           : 0);
    if (os->section_alignment != -1)
      start = align_power(start, static_cast<unsigned int>(os->section_alignment));
  }
  s->vma_set = 1;
  // The address must be in place before the children are walked, since their offsets are computed
  // as dot minus vma. The load address starts out equal to it, and lang_do_assignments replaces it
  // when there is a load base.
  s->vma = start;
  s->lma = start;
  s->output_offset = 0;
  orx_vma after =
      lang_size_sections(os->children.head, os, &os->children.head, os->fill, start, relax);
  (void)after;
  // The mask needs a block value that is a power of two; zero or a negative value counts as 1,
  // which rounds nothing. It is the end address that is rounded, not the size: vma 0x1000 with
  // size 0x123 and block 0x100 ends at 0x1200, so raw_size becomes 0x200.
  orx_vma block = os->block_value > 0 ? static_cast<orx_vma>(os->block_value) : 1;
  orx_vma end = (s->vma + s->raw_size + block - 1) & ~(block - 1);
  s->raw_size = end - s->vma;
  dot = end;
  os->processed = true;
  if (os->region != nullptr) {
    lang_memory_region* r = os->region;
    // The next section placed in this region without an address expression starts from here.
    r->current = dot;
    // Measured from the origin so that a region reaching the top of the address space works.
    if (dot < r->origin || dot - r->origin > r->length) {
      if (os->addr_tree != nullptr)
        einfo("%X%P: address 0x%v of %B section %s is not within region %s\n", dot, s->owner,
              s->name, r->name);
      else
        einfo("%X%P: region %s is full (%B section %s)\n", r->name, s->owner, s->name);
      // Later sections start again from the origin, so they are not measured from an address
      // already past the region's end.
      r->current = r->origin;
    }
  }
  return dot;
}

}  // namespace

orx_vma data_size(int type) {
  switch (type) {
    case QUAD:
    case SQUAD: return 8;
    case LONG: return 4;
    case SHORT: return 2;
    case BYTE: return 1;
    default: return 0;
  }
}

// prev must be the address of the link that points to s, because pads are inserted through it. The
// fill is passed by value, so a fill statement in a nested list does not affect the list around
// it.
orx_vma lang_size_sections(lang_statement* s, lang_output_section_statement_type* output,
                           lang_statement** prev, uint32_t fill, orx_vma dot, bool relax) {
  for (; s != nullptr; prev = &s->next, s = s->next) {
    switch (s->kind) {
      case lang_output_section_statement_enum: {
        auto* os = static_cast<lang_output_section_statement_type*>(s);
        // Both walks skip an output section that has no section behind it, so it leaves dot
        // unchanged.
        if (os->out_section == nullptr) break;
        dot = size_output_section(os, dot, relax);
        break;
      }
      case lang_constructors_statement_enum:
        dot = lang_size_sections(constructor_list.head, output, &constructor_list.head, fill, dot,
                                 relax);
        break;
      case lang_wild_statement_enum: {
        auto* w = static_cast<lang_wild_statement*>(s);
        dot = lang_size_sections(w->children.head, output, &w->children.head, fill, dot, relax);
        break;
      }
      case lang_group_statement_enum: {
        auto* g = static_cast<lang_group_statement*>(s);
        dot = lang_size_sections(g->children.head, output, &g->children.head, fill, dot, relax);
        break;
      }
      case lang_object_symbols_statement_enum:
        link_info.file_symbol_section = output->out_section;
        break;
      case lang_data_statement_enum: {
        auto* d = static_cast<lang_data_statement*>(s);
        orx_section* os = output->out_section;
        d->output_section = os;
        // The offset is taken before dot moves past the data.
        d->output_vma = dot - os->vma;
        orx_vma size = data_size(d->type);
        if (size == 0) einfo("%F%P: invalid data statement\n");
        dot += size;
        os->raw_size += size;
        // Data gives the output section contents even if no input section does. A noload section
        // is not marked as allocated or loaded on that account.
        os->flags |= SEC_CONTENTS;
        if (output->sectype != noload_section) os->flags |= SEC_ALLOC | SEC_LOAD;
        break;
      }
      case lang_reloc_statement_enum: {
        auto* r = static_cast<lang_reloc_statement*>(s);
        orx_section* os = output->out_section;
        r->output_section = os;
        r->output_vma = dot - os->vma;
        orx_vma size = orx_get_reloc_size(r->howto);
        dot += size;
        os->raw_size += size;
        break;
      }
      case lang_input_section_enum: {
        auto* is = static_cast<lang_input_section*>(s);
        orx_section* i = is->section;
        if (relax) {
          bool again = false;
          if (!i->owner->file_target->relax_section(i->owner, i, &link_info, &again))
            einfo("%P%F: can't relax section: %E\n");
          // The flag is only ever raised here, so one section asking for another round is enough.
          // Whoever starts a round has to clear it first.
          if (again) relax_again = true;
        } else if (i->final_size == 0) {
          i->final_size = i->raw_size;
        }
        orx_section* os = i->output_section;
        if (is->ifile != nullptr && is->ifile->just_syms_flag) {
          // Adding os->vma back gives the section's own address: 0x5000 in an output section at
          // 0x4000 is stored as 0x1000.
          i->output_offset = i->vma - os->vma;
          break;
        }
        // This overrides the input section's own alignment, even when that was stricter.
        if (output->subsection_alignment != -1)
          i->alignment_power = static_cast<unsigned int>(output->subsection_alignment);
        // With dot at 0x1003 and power 2, the section goes to 0x1004 and a one-byte pad fills the
        // gap.
        orx_vma aligned = align_power(dot, i->alignment_power);
        if (aligned != dot) {
          insert_pad(prev, fill, aligned - dot, os, dot);
          prev = &(*prev)->next;
        }
        if (i->alignment_power > os->alignment_power) os->alignment_power = i->alignment_power;
        i->output_offset = aligned - os->vma;
        dot = aligned + cooked(i);
        // The size is set, not added to, because dot minus vma already includes any pad that
        // insert_pad has just counted.
        os->raw_size = dot - os->vma;
        break;
      }
      case lang_fill_statement_enum: {
        auto* f = static_cast<lang_fill_statement*>(s);
        f->output_section = output->out_section;
        // The new fill applies to gaps after this point in the list, including those in nested
        // lists.
        fill = f->fill;
        break;
      }
      case lang_assignment_statement_enum: {
        auto* a = static_cast<lang_assignment_statement*>(s);
        orx_vma newdot = dot;
        exp_fold_tree(a->exp, output, lang_allocating_phase_enum, dot, &newdot);
        if (newdot != dot && !relax) {
          // Outside an output section there is nothing to pad, so the default region's current
          // address is moved instead, and sections placed there later start from it.
          if (output == abs_output_section) {
            lang_memory_region_lookup("*default*")->current = newdot;
          } else {
            insert_pad(prev, fill, newdot - dot, output->out_section, dot);
            prev = &(*prev)->next;
          }
        }
        dot = newdot;
        break;
      }
      case lang_padding_statement_enum: {
        auto* p = static_cast<lang_padding_statement*>(s);
        // Such a pad was already in the list when this walk began. It keeps its size, but its
        // offset is recomputed because the statements before it may have moved.
        p->output_offset = dot - p->output_section->vma;
        dot += p->size;
        p->output_section->raw_size += p->size;
        break;
      }
      case lang_input_statement_enum:
      case lang_address_statement_enum:
      case lang_target_statement_enum:
      case lang_output_statement_enum: break;
      // A new statement kind must be given a case here, even if it takes no space, or the link
      // stops.
      default: internal(2490);
    }
  }
  return dot;
}

orx_vma lang_do_assignments(lang_statement* s, lang_output_section_statement_type* output,
                            uint32_t fill, orx_vma dot) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case lang_output_section_statement_enum: {
        auto* os = static_cast<lang_output_section_statement_type*>(s);
        if (os->out_section == nullptr) break;
        dot = os->out_section->vma;
        lang_do_assignments(os->children.head, os, os->fill, dot);
        // The children's final dot is dropped in favour of the sized end, which includes the
        // rounding to the block value.
        dot = os->out_section->vma + os->out_section->raw_size;
        if (os->load_base != nullptr)
          os->out_section->lma =
              exp_get_abs_int(os->load_base, 0, "load base", lang_final_phase_enum);
        break;
      }
      case lang_constructors_statement_enum:
        dot = lang_do_assignments(constructor_list.head, output, fill, dot);
        break;
      case lang_wild_statement_enum:
        dot = lang_do_assignments(static_cast<lang_wild_statement*>(s)->children.head, output, fill,
                                  dot);
        break;
      case lang_group_statement_enum:
        dot = lang_do_assignments(static_cast<lang_group_statement*>(s)->children.head, output,
                                  fill, dot);
        break;
      case lang_data_statement_enum: {
        auto* d = static_cast<lang_data_statement*>(s);
        // The expression is evaluated before dot moves past the data, so a reference to dot yields
        // the address of the data itself.
        etree_value_type v =
            exp_fold_tree(d->exp, abs_output_section, lang_final_phase_enum, dot, &dot);
        if (!v.valid) einfo("%F%P: invalid data statement\n");
        d->value = v.value;
        dot += data_size(d->type);
        break;
      }
      case lang_reloc_statement_enum: {
        auto* r = static_cast<lang_reloc_statement*>(s);
        etree_value_type v =
            exp_fold_tree(r->addend_exp, abs_output_section, lang_final_phase_enum, dot, &dot);
        if (!v.valid) einfo("%F%P: invalid reloc statement\n");
        r->addend_value = v.value;
        // The size comes from the same howto lookup as in the sizing walk, which keeps the two in
        // step.
        dot += orx_get_reloc_size(r->howto);
        break;
      }
      case lang_input_section_enum:
        dot += cooked(static_cast<lang_input_section*>(s)->section);
        break;
      case lang_padding_statement_enum: dot += static_cast<lang_padding_statement*>(s)->size; break;
      case lang_fill_statement_enum: fill = static_cast<lang_fill_statement*>(s)->fill; break;
      case lang_assignment_statement_enum:
        exp_fold_tree(static_cast<lang_assignment_statement*>(s)->exp, output,
                      lang_final_phase_enum, dot, &dot);
        break;
      case lang_afile_asection_pair_statement_enum: internal(2641);
      default: break;
    }
  }
  return dot;
}

}  // namespace vink
