// The object writer: fixups while reading, then at the end relaxation,
// symbol resolution, fixup application, relocations and contents.
//
// Addresses are offsets from the start of each section: every section of a
// Vastro object starts at 0, so a fragment's address is its offset in the
// section's contents and a symbol's value is section-relative. A fixup's
// value V is built in the order of the output: the add symbol's value, minus
// the subtract symbol's, minus the fixup's own address when it is
// pc-relative; what stays symbolic goes into a relocation, whose addend the
// library installs into the bytes.
#include "vok/write.h"

#include <cinttypes>
#include <cstring>
#include <initializer_list>
#include <new>

#include "orx/orx.h"
#include "support/alloc.h"
#include "support/obstack.h"
#include "vok/as.h"
#include "vok/cfa-shrink.h"
#include "vok/config/obj-elf.h"
#include "vok/config/tc-ppc.h"
#include "vok/data-directives.h"
#include "vok/driver.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

// Turns the fragment chains and fixups gathered while reading into the sections, symbols,
// relocations and bytes of the output. write_object_file drives a fixed order of passes over the
// sections: the chains of each section are joined, relax_segment gives the fragments addresses,
// and relax_and_size_seg reduces them to plain fill fragments. Only then can symbols be resolved,
// fixups be moved to section symbols where that is allowed, and the symbol list be pruned and
// handed to the library. The passes share the record from seg_info, with its fragment chain and
// fixup list, and the global symbol chain, whose flags carry results from one pass to the next.
bool flag_readonly_data_in_text = false;
bool flag_always_generate_output = false;

namespace {

// Relaxation passes before the layout is declared unsettled; alignment and
// .org fragments settle in a few passes, so only a fault in the input (a
// .space that depends on its own size) comes near this.
constexpr int MAX_RELAX_PASSES = 1000;

// The symbol an equate of an undefined or common symbol stands for, with
// the equates' add numbers summed into *offset.
yop_symbol* follow_undefined_equates(yop_symbol* symbol, int32_t* offset) {
  // Three things end the walk: a symbol equated to itself, a target that is defined and not
  // common, and the depth limit, which also breaks longer cycles. If x is y + 4 and y is z + 8,
  // with y and z undefined, the result for x is z and *offset grows by 12. The sums are made
  // unsigned so that they wrap instead of overflowing.
  int depth = 0;
  while (symbol_equated_p(symbol) && symbol->value.add_symbol != nullptr &&
         symbol->value.add_symbol != symbol &&
         (!S_IS_DEFINED(symbol->value.add_symbol) || S_IS_COMMON(symbol->value.add_symbol)) &&
         depth++ < MAX_RESOLVE_DEPTH) {
    *offset = static_cast<int32_t>(static_cast<uint32_t>(*offset) +
                                   static_cast<uint32_t>(symbol->value.add_number));
    symbol = symbol->value.add_symbol;
  }
  return symbol;
}

// Either the section flag or the name is enough. The comparison covers just the 13 characters of
// the prefix, so any suffix after ".gnu.linkonce" matches too.
bool is_link_once(const orx_section* section) {
  return (section->flags & SEC_LINK_ONCE) != 0 ||
         std::strncmp(section->name, ".gnu.linkonce", 13) == 0;
}

// Callback for orx_map_over_sections. The counter arrives as a pointer to int and carries the next
// index from one section to the following one.
void renumber_sections(orx_file*, orx_section* section, void* counter) {
  section->index = (*static_cast<int*>(counter))++;
}

// Joins the fragment chains of a section's subsections into one, and their fixup lists into
// another, both in list order. The later passes walk only info->frchain_first->first and
// info->fix_first, so they depend on this having run.
void chain_frchains_together(orx_file*, orx_section* section, void*) {
  yop_segment_info* info = seg_info(section);
  if (info == nullptr) return;
  yop_frag* tail = nullptr;
  // Points at the link to fill next: first the head of the section's list, later the next field of
  // the last fixup added. Subsections without fixups leave it alone, so they make no gap.
  yop_fix** fix_tail = &info->fix_first;
  // The chains of one section stand next to each other in the list, so the first chain of another
  // section ends the loop.
  for (yop_frchain* f = info->frchain_first; f != nullptr && f->section == section; f = f->next) {
    if (tail != nullptr) tail->next = f->first;
    yop_check(f->last->relax_state != rs_dummy);
    tail = f->last;
    if (f->fix_first != nullptr) {
      *fix_tail = f->fix_first;
      info->fix_last = f->fix_last;
      fix_tail = &f->fix_last->next;
    }
  }
  if (tail != nullptr) tail->next = nullptr;
}

// The last fragment of a section's chain.
yop_frag* last_frag(yop_segment_info* info) {
  // Gives null for a section without any chain. Walking the next links reaches the true end only
  // after chain_frchains_together has linked the subsections.
  yop_frag* f = info->frchain_first != nullptr ? info->frchain_first->first : nullptr;
  while (f != nullptr && f->next != nullptr) f = f->next;
  return f;
}

// -R: .data goes to the end of .text. Its fragments join the chain, its
// fixups the fixup list (their fragments carry the new addresses), and its
// symbols become .text symbols once the layout is known.
yop_frag* data_start_frag = nullptr;

}  // namespace

// Puts the module back to its state at the start of a run. The saved .data fragment must be
// cleared as well, since rehome_data_symbols takes a non-null pointer as the sign that .data was
// moved.
void write_reset() {
  flag_readonly_data_in_text = false;
  flag_always_generate_output = false;
  data_start_frag = nullptr;
}

namespace {

// Must run after the chains are joined and before relaxation, so that one layout pass gives the
// former .data fragments addresses that continue those of .text.
void move_data_into_text() {
  yop_segment_info* text = seg_info(text_section);
  yop_segment_info* data = seg_info(data_section);
  // With no fragments in .data, data_start_frag stays null and rehome_data_symbols later does
  // nothing.
  if (data->frchain_first == nullptr) return;
  data_start_frag = data->frchain_first->first;
  yop_frag* tail = last_frag(text);
  if (tail != nullptr)
    tail->next = data_start_frag;
  else
    text->frchain_first = data->frchain_first;
  // Splices the whole list in constant time through fix_last. The .data list is then emptied,
  // because a fixup reachable from both sections would be applied twice.
  if (data->fix_first != nullptr) {
    if (text->fix_first == nullptr)
      text->fix_first = data->fix_first;
    else
      text->fix_last->next = data->fix_first;
    text->fix_last = data->fix_last;
    data->fix_first = data->fix_last = nullptr;
  }
  // Without a chain, .data gets size 0 in relax_and_size_seg and is skipped by write_contents, so
  // its bytes appear only in .text.
  data->frchain_first = nullptr;
}

// After relaxation: the .data symbols and references to the .data section
// symbol now name places in .text.
void rehome_data_symbols() {
  // A null start means that nothing was moved. The section symbol of .data is left out of the loop
  // below because it keeps naming its own section.
  if (data_start_frag == nullptr) return;
  yop_symbol* data_symbol = seg_info(data_section)->symbol;
  for (yop_symbol* s = symbol_rootP; s != nullptr; s = s->next)
    if (s != data_symbol && S_GET_SEGMENT(s) == data_section) S_SET_SEGMENT(s, text_section);
  if (data_symbol == nullptr) return;
  for (yop_fix* fix = seg_info(text_section)->fix_first; fix != nullptr; fix = fix->next) {
    for (yop_symbol** ref : {&fix->add_symbol, &fix->subtract_symbol}) {
      if (*ref != data_symbol) continue;
      *ref = section_symbol(text_section);
      fix->offset =
          static_cast<int32_t>(static_cast<uint32_t>(fix->offset) + data_start_frag->address);
    }
  }
}

// Padding from address up to a multiple of 2^power, counted 0 when it is
// more than the fragment allows; only whole repetitions of the pattern.
uint32_t align_padding(const yop_frag* f, uint32_t address) {
  // With power 3 and address 13 the mask is 7, the next boundary is 16 and the padding 3. A limit
  // of 2 in subtype turns that into 0, while a limit of 0 means no limit. With a two-byte pattern
  // the 3 is cut to 2.
  const unsigned power = static_cast<unsigned>(f->offset) & 31;
  const uint32_t mask = (uint32_t{1} << power) - 1;
  uint32_t pad = ((address + mask) & ~mask) - address;
  if (f->subtype != 0 && pad > f->subtype) pad = 0;
  if (f->variable_count > 1) pad -= pad % f->variable_count;
  return pad;
}

[[noreturn]] void unexpected_kind(const yop_frag* f) {
  yop_fatal("Case value %ld unexpected at line %d of file \"%s\"\n",
            static_cast<long>(f->relax_state), __LINE__, __FILE__);
}

// Address plus a growth, held to 32 bits: a section cannot be larger.
uint32_t grow_address(uint32_t address, uint64_t growth, const yop_frag* f) {
  const uint64_t sum = uint64_t{address} + growth;
  // The sum is made in 64 bits so that the overflow can be seen. After the error the old address
  // is returned, which lets the layout go on and report further problems.
  if (sum > UINT32_MAX) {
    yop_bad_where(f->file, f->line, "section too large");
    return address;
  }
  return static_cast<uint32_t>(sum);
}

// Lays out one section, turns its fragments into their final form, and sets the flags and size the
// library needs before contents can be written.
void relax_and_size_seg(orx_file*, orx_section* section, void*) {
  // Comes first because relax_segment works with now_seg and not with its section argument.
  subseg_change(section, 0);
  orx_flags flags = section->flags;
  yop_segment_info* info = seg_info(section);
  uint32_t size = 0;
  yop_frag* last = nullptr;
  if (info != nullptr && info->frchain_first != nullptr) {
    relax_segment(info->frchain_first->first, section);
    for (yop_frag* f = info->frchain_first->first; f != nullptr; f = f->next) {
      // write_contents accepts rs_fill and nothing else, so the other kinds have to become fixed
      // bytes plus a repeated pattern here. Addresses are final by now, and the conversions must
      // fill exactly the room that relaxation reserved.
      switch (f->relax_state) {
        // Fills code alignment with no-ops, which are four bytes long. The remainder comes first
        // as zero bytes and is added to the fixed part: a room of 10 gives 2 zero bytes and then 2
        // no-ops. The last fragment has no successor, so its room is 0.
        case rs_align_code: {
          const uint32_t next = f->next != nullptr ? f->next->address : f->address + f->fixed_size;
          const uint32_t room = next - f->address - f->fixed_size;
          char* tail = f->literal() + f->fixed_size;
          const uint32_t lead = room % 4;
          std::memset(tail, 0, lead);
          md_number_to_chars(tail + lead, ppc_nop_insn, 4);
          f->fixed_size += lead;
          f->variable_count = 4;
          f->offset = static_cast<int32_t>(room / 4);
          f->relax_state = rs_fill;
          break;
        }
        // The repeat count comes from the distance to the next fragment, not from the original
        // operand. If 16 bytes lie between the fixed part and the next address, a pattern of 2
        // bytes is repeated 8 times. A pattern size of 0 gives a count of 0 and avoids the
        // division.
        case rs_align:
        case rs_org:
        case rs_space: {
          const uint32_t next = f->next != nullptr ? f->next->address : f->address + f->fixed_size;
          // Signed 64-bit arithmetic lets a next fragment that starts too early show up as a
          // negative count.
          const int64_t room = int64_t{next} - f->address - f->fixed_size;
          int64_t count = f->variable_count != 0 ? room / f->variable_count : 0;
          if (count < 0) {
            yop_bad_where(f->file, f->line, "attempt to .org/.space backwards? (%ld)",
                          static_cast<long>(count));
            count = 0;
          }
          f->offset = static_cast<int32_t>(count);
          f->relax_state = rs_fill;
          break;
        }
        case rs_leb128: {
          // Relaxation asked for this value with finalize 0, because addresses could still move.
          // Now they are settled and the value may be fixed for good.
          const uint32_t value = resolve_symbol_value(f->symbol, 1);
          if (S_GET_SEGMENT(f->symbol) == undefined_section) {
            // No relocation holds a LEB128 number: the value would be 0.
            const yop_symbol* named =
                f->symbol->value.op == O_symbol && f->symbol->value.add_symbol != nullptr
                    ? f->symbol->value.add_symbol
                    : f->symbol;
            yop_bad_where(f->file, f->line, "%s of undefined symbol %s",
                          f->subtype == 1 ? ".sleb128" : ".uleb128", S_GET_NAME(named));
          }
          // The number is written right after the existing fixed bytes, and its length joins the
          // fixed part, leaving no repeated pattern to write.
          f->fixed_size += static_cast<uint32_t>(
              output_leb128(f->literal() + f->fixed_size, value, f->subtype == 1));
          frag_wane(f);
          break;
        }
        case rs_cfa: eh_frame_convert_frag(f); break;
        case rs_machine_dependent:
          md_convert_frag(stdoutput, section, f);
          frag_wane(f);
          break;
        case rs_fill: break;
        default: unexpected_kind(f);
      }
      last = f;
    }
    size = last->address + last->fixed_size;
  }

  // A nonzero size implies that info is not null, because size is set only inside the block above.
  // A bss section keeps its size but gets no contents flag, which makes write_contents pass over
  // it.
  if (size > 0 && !info->bss) flags |= SEC_CONTENTS;
  flags &= ~SEC_RELOC;
  // Provisional: any fixup sets the flag, including one that will be fully applied. write_relocs
  // clears it again if no relocation remains.
  if (info != nullptr && info->fix_first != nullptr) flags |= SEC_RELOC;
  yop_check(orx_set_section_flags(stdoutput, section, flags));

  // Rounds the size up to the section's alignment: 10 bytes with alignment power 2 become 12, and
  // the fragment before the last repeats its pattern 2 more times. If rounding would pass 32 bits,
  // the unrounded size is kept.
  const uint64_t align = uint64_t{1} << (section->alignment_power & 31);
  const uint64_t rounded = (uint64_t{size} + align - 1) & ~(align - 1);
  const uint32_t new_size = rounded > UINT32_MAX ? size : static_cast<uint32_t>(rounded);
  if (new_size != size && last != nullptr) {
    // The bytes go to the fragment before the last, the empty alignment
    // fragment that closes every subsection (a one-byte fill pattern).
    yop_frag* before = info->frchain_first->first;
    while (before->next != last) before = before->next;
    last->address = size;
    yop_check(before->relax_state == rs_fill && before->variable_count == 1);
    before->offset =
        static_cast<int32_t>(static_cast<uint32_t>(before->offset) + (new_size - size));
  }
  yop_check(orx_set_section_size(stdoutput, section, new_size));
}

// Decides which symbol each remaining fixup refers to and marks that symbol as used by a
// relocation. The mark keeps it in the symbol table when write_object_file prunes the chain, so
// this pass has to come first.
void adjust_reloc_syms(orx_file*, orx_section* section, void*) {
  yop_segment_info* info = seg_info(section);
  if (info == nullptr) return;
  subseg_change(section, 0);
  for (yop_fix* fix = info->fix_first; fix != nullptr; fix = fix->next) {
    if (((fix->bits & FIX_DONE) != 0)) continue;
    yop_symbol* sym = fix->add_symbol;
    if (sym == nullptr) {
      // A fixup on a plain number gets the absolute symbol, so that it takes the same path through
      // fixup_segment as one on an absolute symbol.
      fix->add_symbol = &abs_symbol;
      continue;
    }
    if (!symbol_resolved_p(sym)) resolve_symbol_value(sym, 1);
    if (fix->subtract_symbol != nullptr && !symbol_resolved_p(fix->subtract_symbol))
      resolve_symbol_value(fix->subtract_symbol, 1);

    // An equate of an undefined or common symbol is removed from the chain later, so the fixup
    // moves on to the target and takes over the equate's add number. This takes one step;
    // write_relocs follows whatever remains of a longer chain.
    if (symbol_equated_p(sym) && sym->value.add_symbol != nullptr &&
        (!S_IS_DEFINED(sym->value.add_symbol) || S_IS_COMMON(sym->value.add_symbol))) {
      fix->offset = static_cast<int32_t>(static_cast<uint32_t>(fix->offset) +
                                         static_cast<uint32_t>(sym->value.add_number));
      fix->add_symbol = sym = sym->value.add_symbol;
    }

    // fixup_segment replaces these symbols by the one they are based on, and they are dropped from
    // the symbol table, so no use is recorded for them.
    if ((sym->flags & SYMBOL_MRI_COMMON) != 0) continue;
    orx_section* sym_seg = S_GET_SEGMENT(sym);
    // The value of an absolute symbol can be added to the field directly, which leaves no need to
    // keep the symbol for a relocation.
    if (sym_seg == absolute_section) continue;
    if (sym_seg == undefined_section || S_IS_COMMON(sym)) {
      sym->flags |= SYMBOL_USED_IN_RELOC;
      continue;
    }
    // The linker may keep another object's copy of a link-once section, so a reference from
    // outside it stays on the symbol instead of an offset into this copy.
    if (sym_seg != section && is_link_once(sym_seg)) {
      sym->flags |= SYMBOL_USED_IN_RELOC;
      continue;
    }
    // A section symbol needs no replacing, and for the four GOTOFF types the original symbol is
    // retained.
    if ((sym->orx_sym->flags & SYM_SECTION) != 0 || fix->r_type == ORX_RELOC_16_GOTOFF ||
        fix->r_type == ORX_RELOC_LO16_GOTOFF || fix->r_type == ORX_RELOC_HI16_GOTOFF ||
        fix->r_type == ORX_RELOC_HI16_S_GOTOFF) {
      sym->flags |= SYMBOL_USED_IN_RELOC;
      continue;
    }
    const char* name = S_GET_NAME(sym);
    // The bytes \001 and \002 inside a name mark it as a numeric local label.
    const bool numeric_local = name != nullptr && (std::strchr(name, '\001') != nullptr ||
                                                   std::strchr(name, '\002') != nullptr);
    // External and weak symbols must stay visible in the relocation, since the linker may bind
    // them to another definition. Other symbols are moved only for a pc-relative fixup, a
    // difference within the symbol's own section, or a numeric label.
    const bool movable =
        fix->r_type != ORX_RELOC_GPREL16 && !S_IS_EXTERNAL(sym) && !S_IS_WEAK(sym) &&
        (((fix->bits & FIX_PCREL) != 0) ||
         (fix->subtract_symbol != nullptr && S_GET_SEGMENT(fix->subtract_symbol) == sym_seg) ||
         numeric_local);
    if (movable && elf_sec_sym_ok_for_reloc(sym_seg)) {
      // Keeps the same target while changing its base: a symbol at 0x20 with a fixup offset of 4
      // becomes the section symbol with offset 0x24. The section symbol is marked as used in place
      // of the old one.
      fix->offset = static_cast<int32_t>(static_cast<uint32_t>(fix->offset) + S_GET_VALUE(sym));
      fix->add_symbol = section_symbol(sym_seg);
      fix->add_symbol->flags |= SYMBOL_USED_IN_RELOC;
    } else {
      sym->flags |= SYMBOL_USED_IN_RELOC;
    }
  }
}

// For these codes fixup_segment computes a difference within one section but leaves the symbols
// and the pc-relative bit in the fixup, so that md_apply_fix3 still finds them.
bool is_branch_prediction_code(yop_reloc_code code) {
  return code == ORX_RELOC_PPC_B16_BRTAKEN || code == ORX_RELOC_PPC_B16_BRNTAKEN ||
         code == ORX_RELOC_PPC_BA16_BRTAKEN || code == ORX_RELOC_PPC_BA16_BRNTAKEN;
}

void print_address(char* buffer, uint32_t address) {
  sprint_value(buffer, static_cast<int32_t>(address));
}

// Applies what can be applied of each fixup of the section.
void fixup_segment(yop_fix* fixes, orx_section* this_segment) {
  // Lives outside the loop and keeps its last value when a fixup has no add symbol, so it may be
  // read only after add has been found non-null.
  orx_section* add_symbol_segment = absolute_section;
  for (yop_fix* fix = fixes; fix != nullptr; fix = fix->next) {
    uint32_t value = static_cast<uint32_t>(fix->offset);
    bool pcrel = ((fix->bits & FIX_PCREL) != 0);
    const bool plt = (fix->bits & FIX_PLT) != 0;
    yop_symbol* add = fix->add_symbol;
    yop_symbol* sub = fix->subtract_symbol;
    const uint32_t fix_address = fix->frag->address + static_cast<uint32_t>(fix->where);
    if (add != nullptr) add_symbol_segment = S_GET_SEGMENT(add);

    // Swaps the symbol for its base: the symbol's value goes into the sum and the symbol in its
    // expression becomes the add symbol, which may be null.
    if (add != nullptr && (add->flags & SYMBOL_MRI_COMMON) != 0) {
      value += S_GET_VALUE(add);
      fix->add_symbol = add = add->value.add_symbol;
      if (add != nullptr) add_symbol_segment = S_GET_SEGMENT(add);
    }

    bool range_check = false;  // go straight to the range check
    bool apply_add = true;     // step 3 with the add symbol
    if (sub != nullptr) {
      resolve_symbol_value(sub, 1);
      const orx_section* sub_seg = S_GET_SEGMENT(sub);
      // With nothing symbolic on the plus side, only an absolute subtract symbol can be folded,
      // giving a plain number. No relocation expresses the negative of a place in a section.
      if (add == nullptr || add_symbol_segment == absolute_section) {
        if (add != nullptr) {
          value += S_GET_VALUE(add);
          fix->add_symbol = add = nullptr;
        }
        if (sub_seg == absolute_section) {
          value -= S_GET_VALUE(sub);
          fix->subtract_symbol = nullptr;
        } else {
          yop_bad_where(fix->file, fix->line, "Negative of non-absolute symbol %s",
                        S_GET_NAME(sub));
        }
        apply_add = false;
      } else if (sub_seg == add_symbol_segment && SEG_NORMAL(add_symbol_segment) &&
                 (!S_IS_COMMON(add) || add == sub)) {
        // (Two commons share a section but not a place: their difference
        // is no constant.)
        value += S_GET_VALUE(add) - S_GET_VALUE(sub);
        pcrel = false;
        if (!is_branch_prediction_code(fix->r_type)) {
          fix->bits &= static_cast<uint8_t>(~FIX_PCREL);
          fix->add_symbol = nullptr;
          fix->subtract_symbol = nullptr;
        }
        add = nullptr;
        apply_add = false;
      } else {
        if (sub_seg == absolute_section) {
          value -= S_GET_VALUE(sub);
        } else if (sub_seg == this_segment) {
          // Rewrites A - B, with B in this section and P the fixup's address, as (A - P) + (P -
          // B). The first part is a pc-relative reference and the second a constant: P at 0x30 and
          // B at 0x10 add 0x20.
          value += fix_address - S_GET_VALUE(sub);
          fix->bits |= FIX_PCREL;
          fix->subtract_symbol = nullptr;
          pcrel = true;
        } else if (fix->r_type != ORX_RELOC_GPREL16 && fix->r_type != ORX_RELOC_GPREL32) {
          char buffer[16];
          print_address(buffer, fix_address);
          yop_bad_where(fix->file, fix->line,
                        "Can't emit reloc {- %s-seg symbol \"%s\"} @ file address %s.",
                        sub_seg->name, S_GET_NAME(sub), buffer);
        }
      }
    }

    if (apply_add && add != nullptr) {
      // A pc-relative reference within one section is known now: a target at 0x40 seen from 0x10
      // gives 0x30. An external or weak symbol is excluded because linking may replace its
      // definition, and a PLT reference because it does not go straight to the symbol.
      if (pcrel && add_symbol_segment == this_segment && !plt && !S_IS_EXTERNAL(add) &&
          !S_IS_WEAK(add) && S_IS_DEFINED(add) && !S_IS_COMMON(add)) {
        value += S_GET_VALUE(add) - fix_address;
        fix->add_symbol = nullptr;
        fix->bits &= static_cast<uint8_t>(~FIX_PCREL);
        pcrel = false;
        // Setting range_check also skips the block that subtracts the fixup's address, which has
        // already been taken off here.
        range_check = true;
      } else if (pcrel || add_symbol_segment != absolute_section) {
        // Undefined and common symbols have no place in this object to add, and for a common
        // symbol the value is a size. For the others the section offset is added while the symbol
        // stays for the relocation.
        if (add_symbol_segment != undefined_section && !S_IS_COMMON(add)) value += S_GET_VALUE(add);
      } else {
        value += S_GET_VALUE(add);
        fix->add_symbol = nullptr;
        range_check = true;
      }
    }

    if (!range_check && pcrel) {
      value -= fix_address;
      // A pc-relative reference to a plain number still depends on where the section lands. It
      // needs a relocation, and the absolute symbol serves as its base.
      if (fix->add_symbol == nullptr) {
        fix->add_symbol = &abs_symbol;
        abs_symbol.flags |= SYMBOL_USED_IN_RELOC;
      }
    }

    // Fields of 4 bytes are left out: every 32-bit value fits, and the mask would need a shift by
    // the full width, which is undefined.
    if (fix->bit_fixup == nullptr && fix->size != 0 && fix->size <= 3 &&
        (fix->bits & FIX_NO_OVERFLOW) == 0) {
      // For a 2-byte field the mask is 0xffff0000 and the high bit 0x8000. 0x12345 is rejected,
      // and 0xffff8000 passes as -32768. 0x9000 passes as an unsigned number but is rejected when
      // FIX_SIGNED is set.
      const uint32_t mask = ~uint32_t{0} << (8 * fix->size);
      const uint32_t high = uint32_t{1} << (8 * fix->size - 1);
      const bool flagged =
          (value & mask) != 0 || ((fix->bits & FIX_SIGNED) != 0 && (value & high) != 0);
      if (flagged && !((value & mask) == mask && (value & high) != 0)) {
        char shown[32];
        if (value <= 1000)
          std::snprintf(shown, sizeof shown, "%ld", static_cast<long>(value));
        else
          sprint_value(shown, static_cast<int32_t>(value));
        char where[16];
        print_address(where, fix_address);
        yop_bad_where(fix->file, fix->line, "Value of %s too large for field of %d bytes at %s",
                      shown, fix->size, where);
      }
    }

    // The value goes in by pointer, so the back end can change it. Whether it sets FIX_DONE
    // decides if write_relocs makes a relocation for this fixup.
    if (!((fix->bits & FIX_DONE) != 0)) md_apply_fix3(fix, &value, this_segment);
  }
}

// Named apart from the library's ELF relocation writer of the same name.
namespace walker {
// Applies the section's fixups and turns those not done into relocations. Installing one changes
// bytes in the fragments, so this must be finished for a section before its contents are written.
void write_relocs(orx_file* file, orx_section* section, void*) {
  yop_segment_info* info = seg_info(section);
  if (info == nullptr) return;
  subseg_change(section, 0);
  fixup_segment(info->fix_first, section);

  unsigned int n = 0;
  for (yop_fix* fix = info->fix_first; fix != nullptr; fix = fix->next) ++n;
  // Sized for the case in which every fixup needs a relocation. Finished and rejected ones are
  // skipped, so count can end up lower than n.
  auto** relocs = static_cast<orx_reloc**>(orx_alloc(file, sizeof(orx_reloc*) * (n + 1)));
  yop_check(relocs != nullptr);
  unsigned int count = 0;
  for (yop_fix* fix = info->fix_first; fix != nullptr; fix = fix->next) {
    if (((fix->bits & FIX_DONE) != 0)) continue;
    if (info->bss) {
      // No bytes are kept for the relocation to change.
      yop_bad_where(fix->file, fix->line, "relocation in section %s without contents",
                    section->name);
      continue;
    }
    yop_check(fix->add_symbol != nullptr);
    fix->add_symbol = follow_undefined_equates(fix->add_symbol, &fix->offset);
    orx_reloc* reloc = tc_gen_reloc(section, fix);
    if (reloc == nullptr) continue;
    char* error_message = nullptr;
    // The library gets the bytes of a single fragment together with that fragment's section
    // offset, because the section's contents are not in one buffer. Overflow is an error in the
    // input and work continues; any other failure is fatal.
    const orx_reloc_status status = orx_install_relocation(
        file, reloc, fix->frag->literal(), fix->frag->address, section, &error_message);
    if (status == orx_reloc_overflow) {
      yop_bad_where(fix->file, fix->line, "relocation overflow");
    } else if (status != orx_reloc_ok) {
      yop_fatal("%s:%u: bad return from orx_install_relocation",
                fix->file != nullptr ? fix->file : "", fix->line);
    }
    relocs[count++] = reloc;
  }
  // Withdraws the flag that relax_and_size_seg set on the mere presence of fixups.
  if (count == 0) {
    section->flags &= ~SEC_RELOC;
    orx_set_reloc(file, section, nullptr, 0);
  } else {
    orx_set_reloc(file, section, relocs, count);
  }
}

}  // namespace walker

// orx_perror is called before the library's error is overwritten by the next line. Exits with
// status 1 and never returns.
[[noreturn]] void cannot_write() {
  orx_perror(out_file_name);
  orx_set_error(orx_error_system_call);
  yop_perror("FATAL: Can't write %s", out_file_name);
  support::xexit(1);
}

// Writes the fragments one after another, each as its fixed bytes followed by the pattern repeated
// offset times. The running offset has to agree with the addresses from relaxation, since symbol
// values and relocations were computed from those.
void write_contents(orx_file* file, orx_section* section, void*) {
  if ((section->flags & SEC_CONTENTS) == 0) return;
  yop_segment_info* info = seg_info(section);
  if (info == nullptr || info->frchain_first == nullptr) return;
  orx_file_ptr offset = 0;
  for (yop_frag* f = info->frchain_first->first; f != nullptr; f = f->next) {
    yop_check(f->relax_state == rs_fill);
    if (f->fixed_size != 0) {
      if (!orx_set_section_contents(file, section, f->literal(), offset, f->fixed_size))
        cannot_write();
      offset += f->fixed_size;
    }
    const uint32_t pattern_size = f->variable_count;
    const char* pattern = f->literal() + f->fixed_size;
    yop_check(f->offset >= 0);
    uint32_t count = static_cast<uint32_t>(f->offset);
    if (pattern_size == 0 || count == 0) continue;
    // Short patterns are gathered in a buffer to save library calls. A 12-byte pattern fits 21
    // times, so a full piece is 252 bytes and no repetition is split. Longer patterns are written
    // one by one below.
    if (pattern_size <= 256) {
      char buffer[256];
      uint32_t per_piece;
      if (pattern_size == 1) {
        std::memset(buffer, pattern[0], sizeof buffer);
        per_piece = 256;
      } else {
        per_piece = 256 / pattern_size;
        for (uint32_t i = 0; i < per_piece; ++i)
          std::memcpy(buffer + i * pattern_size, pattern, pattern_size);
      }
      while (count > 0) {
        const uint32_t n = count < per_piece ? count : per_piece;
        if (!orx_set_section_contents(file, section, buffer, offset, n * pattern_size))
          yop_fatal("Cannot write to output file.");
        offset += n * pattern_size;
        count -= n;
      }
    } else {
      for (; count > 0; --count) {
        if (!orx_set_section_contents(file, section, pattern, offset, pattern_size)) cannot_write();
        offset += pattern_size;
      }
    }
  }
}

// The assembler's two internal sections never reach the object.
void remove_internal_section(orx_section* internal) {
  // Walks the links themselves and not the sections, so the first section is unlinked in the same
  // way as any other. A section that is not in the list changes nothing.
  for (orx_section** link = &stdoutput->sections; *link != nullptr; link = &(*link)->next) {
    if (*link == internal) {
      *link = internal->next;
      --stdoutput->section_count;
      return;
    }
  }
}

}  // namespace

// The alignment only ever grows, so the strictest request for a section wins. The absolute section
// has no placement to align.
void record_alignment(orx_section* section, unsigned int power) {
  if (section != absolute_section && power > section->alignment_power)
    section->alignment_power = power;
}

// Gives every fragment of a chain its address. A first pass uses starting sizes; further passes
// recompute the sizes that depend on addresses and shift what follows, until a whole pass changes
// nothing.
void relax_segment(yop_frag* first, orx_section*) {
  uint32_t address = 0;
  for (yop_frag* f = first; f != nullptr; f = f->next) {
    f->address = address;
    address = grow_address(address, f->fixed_size, f);
    switch (f->relax_state) {
      case rs_fill:
        // Count and pattern size are multiplied in 64 bits, so a huge fill reaches grow_address as
        // a large number instead of wrapping to a small one.
        address = grow_address(address,
                               uint64_t{static_cast<uint32_t>(f->offset)} * f->variable_count, f);
        break;
      case rs_align:
      case rs_align_code: {
        const unsigned power = static_cast<unsigned>(f->offset) & 31;
        const uint32_t mask = (uint32_t{1} << power) - 1;
        uint32_t pad = ((address + mask) & ~mask) - address;
        if (f->subtype != 0 && pad > f->subtype) pad = 0;
        // Reports a pattern that does not fit, once, in the first layout. Padding of 6 with a
        // 4-byte pattern gives an error and is cut to 4. The later passes use align_padding, which
        // cuts without a message.
        if (f->variable_count > 1 && pad % f->variable_count != 0) {
          yop_bad_where(f->file, f->line, "alignment padding (%lu bytes) not a multiple of %ld",
                        static_cast<unsigned long>(pad), static_cast<long>(f->variable_count));
          pad -= pad % f->variable_count;
        }
        address = grow_address(address, pad, f);
        break;
      }
      // These start with no room at all. Their operands may depend on symbols further on, which
      // have no address until this loop has finished.
      case rs_org:
      case rs_space: break;
      case rs_machine_dependent:
        address = grow_address(address,
                               static_cast<uint32_t>(md_estimate_size_before_relax(f, now_seg)), f);
        break;
      case rs_leb128:
        // Starts at one byte, the shortest LEB128 number. Here offset holds the current length,
        // which later passes compare with the length they need.
        f->offset = 1;
        address = grow_address(address, 1, f);
        break;
      case rs_cfa:
        address =
            grow_address(address, static_cast<uint32_t>(eh_frame_estimate_size_before_relax(f)), f);
        break;
      default: unexpected_kind(f);
    }
  }

  for (int pass = 0;; ++pass) {
    if (pass == MAX_RELAX_PASSES) {
      yop_bad("the layout of section %s does not settle", now_seg->name);
      break;
    }
    // The sum of all growth so far in this pass. Each fragment is moved by it before its own
    // growth is worked out, so one insertion shifts everything behind it.
    int64_t stretch = 0;
    bool changed = false;
    for (yop_frag* f = first; f != nullptr; f = f->next) {
      const uint32_t old_address = f->address;
      f->address = static_cast<uint32_t>(old_address + stretch);
      const uint32_t end_old = old_address + f->fixed_size;
      const uint32_t end_new = f->address + f->fixed_size;
      int64_t growth = 0;
      switch (f->relax_state) {
        case rs_fill:
        case rs_machine_dependent: break;
        case rs_align:
        case rs_align_code:
          // Alignment can absorb a shift. With an 8-byte boundary, an end that moves from 13 to 14
          // cuts the padding from 3 to 2; the growth of -1 cancels the stretch of 1, and later
          // fragments stay put.
          growth = int64_t{align_padding(f, end_new)} - align_padding(f, end_old);
          break;
        case rs_org: {
          uint32_t target = static_cast<uint32_t>(f->offset);
          if (f->symbol != nullptr) target += S_GET_VALUE(f->symbol) + f->symbol->frag->address;
          // The next fragment has not been moved yet in this pass, so its address is still the old
          // one. Taking off the stretch below makes it land exactly on the target: with an old
          // address of 0x20, a target of 0x30 and a stretch of 4, the growth is 0xc.
          const uint32_t after = f->next != nullptr ? f->next->address : end_old;
          growth = int64_t{target} - after;
          if (growth < 0) {
            yop_bad_where(f->file, f->line, "attempt to .org backwards ignored");
            growth = 0;
          }
          growth -= stretch;
          break;
        }
        case rs_space:
          if (f->symbol != nullptr) {
            yop_symbol* s = f->symbol;
            const int32_t amount = static_cast<int32_t>(S_GET_VALUE(s));
            if (!is_zero_address_frag(s->frag) || S_IS_COMMON(s) || !S_IS_DEFINED(s))
              yop_bad_where(f->file, f->line, ".space specifies non-absolute value");
            // The amount is added once. With the symbol cleared, later passes see no growth, and
            // relax_and_size_seg recovers the room from the distance to the next fragment.
            f->symbol = nullptr;
            if (amount < 0) {
              yop_warn_where(f->file, f->line, ".space or .fill with negative value, ignored");
              growth = 0;
            } else {
              growth = amount;
            }
          }
          break;
        case rs_leb128: {
          // Only the change in length counts: an unsigned value that goes from 127 to 128 needs 2
          // bytes instead of 1, a growth of 1. The value is not finalized, because it may move
          // again in a later pass.
          const int32_t size = sizeof_leb128(resolve_symbol_value(f->symbol, 0), f->subtype == 1);
          growth = size - f->offset;
          f->offset = size;
          break;
        }
        case rs_cfa: growth = eh_frame_relax_frag(f); break;
        default: unexpected_kind(f);
      }
      if (growth != 0) {
        stretch += growth;
        // A size computed earlier in this pass may rest on an address that moved afterwards, so
        // any change calls for another full pass.
        changed = true;
      }
    }
    if (!changed) break;
  }
}

// Copies length bytes to *where and moves the caller's pointer past them, so calls can follow one
// another. The caller must provide the room. Length 0 returns before memcpy, and the source
// pointer is then not used.
void append(char** where, const char* from, unsigned long length) {
  if (length == 0) return;
  std::memcpy(*where, from, length);
  *where += length;
}

void write_object_file() {
  const int errors = had_errors();
  const int warnings = had_warnings();
  if (flag_always_generate_output) {
    if (errors > 0 || warnings > 0)
      yop_warn("%d error%s, %d warning%s, generating bad object file.\n", errors,
               errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  } else if (errors > 0) {
    yop_fatal("%d error%s, %d warning%s, no object file generated.\n", errors,
              errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  }

  // Done before the numbering below, so that the remaining sections get consecutive indexes from
  // 0.
  remove_internal_section(reg_section);
  remove_internal_section(expr_section);

  int counter = 0;
  orx_map_over_sections(stdoutput, renumber_sections, &counter);
  orx_map_over_sections(stdoutput, chain_frchains_together, nullptr);
  frags_chained = true;

  if (flag_readonly_data_in_text) move_data_into_text();

  orx_map_over_sections(stdoutput, relax_and_size_seg, nullptr);
  rehome_data_symbols();

  // Waits until the layout is final and the .data symbols have been rehomed, since resolving turns
  // an offset in a fragment into an offset in the section.
  for (yop_symbol* s = symbol_rootP; s != nullptr; s = s->next)
    if (!symbol_resolved_p(s)) resolve_symbol_value(s, 1);

  orx_map_over_sections(stdoutput, adjust_reloc_syms, nullptr);

  for (yop_symbol* s = symbol_rootP; s != nullptr;) {
    // Read in advance, because the symbol may be taken off the chain before the loop moves on.
    yop_symbol* next = s->next;
    if ((s->flags & SYMBOL_MRI_COMMON) != 0) {
      if (S_IS_EXTERNAL(s))
        yop_bad("%s: global symbols not supported in common sections", S_GET_NAME(s));
      symbol_remove(s, &symbol_rootP, &symbol_lastP);
      s = next;
      continue;
    }
    const char* name = S_GET_NAME(s);
    if (name != nullptr && !S_IS_DEFINED(s)) {
      // The decoder returns the same pointer for an ordinary name, so a different pointer
      // identifies a numeric label that was used but never defined.
      const char* decoded = decode_local_label_name(name);
      if (decoded != name) yop_bad("local label %s is not defined", decoded);
    }
    if (!symbol_resolved_p(s)) {
      if (s->value.op == O_constant) {
        s->value.add_number =
            static_cast<int32_t>(static_cast<uint32_t>(s->value.add_number) + s->frag->address);
        s->flags |= SYMBOL_RESOLVED;
      } else {
        resolve_symbol_value(s, 1);
      }
    }
    // Nothing needs the equate in the output, since fixups on it are redirected to the symbol it
    // stands for.
    if (symbol_equated_p(s) && (!S_IS_DEFINED(s) || S_IS_COMMON(s))) {
      symbol_remove(s, &symbol_rootP, &symbol_lastP);
      s = next;
      continue;
    }
    // An undefined symbol that carries a nonzero constant is treated as a common symbol, and the
    // constant is passed on as its value.
    if (!S_IS_DEFINED(s) && s->value.op == O_constant && s->value.add_number != 0)
      S_SET_SEGMENT(s, &orx_com_section);
    int punt = 0;
    elf_frob_symbol(s, &punt);
    // External symbols and those named by a relocation stay even if the ELF back end asked to drop
    // them. Others stay only if they are not local and punt is still 0.
    const bool keep =
        S_IS_EXTERNAL(s) || (!S_IS_LOCAL(s) && !punt) || (s->flags & SYMBOL_USED_IN_RELOC) != 0;
    if (!keep) {
      symbol_remove(s, &symbol_rootP, &symbol_lastP);
      s = next;
      continue;
    }
    if (!symbol_resolved_p(s)) {
      yop_bad("can't resolve value for symbol \"%s\"", S_GET_NAME(s));
      s->flags |= SYMBOL_RESOLVED;
    }
    s->orx_sym->value = S_GET_VALUE(s);
    s = next;
  }

  // Counted after the removals, so the table holds just the symbols that were kept, in the order
  // of the chain.
  unsigned int count = 0;
  for (yop_symbol* s = symbol_rootP; s != nullptr; s = s->next) ++count;
  auto** table = static_cast<orx_symbol**>(orx_alloc(stdoutput, sizeof(orx_symbol*) * (count + 1)));
  yop_check(table != nullptr);
  unsigned int i = 0;
  for (yop_symbol* s = symbol_rootP; s != nullptr; s = s->next) {
    table[i++] = s->orx_sym;
    s->flags |= SYMBOL_WRITTEN;
  }
  yop_check(orx_set_symtab(stdoutput, table, count));
  symbols_frozen = true;

  elf_frob_file();
  // Relocations can be written only now that the library has its symbol table, and contents only
  // after them, because installing relocations still changes the fragments' bytes.
  orx_map_over_sections(stdoutput, walker::write_relocs, nullptr);
  elf_frob_file_after_relocs();
  orx_map_over_sections(stdoutput, write_contents, nullptr);
}

// The stream argument is ignored; the count goes to standard error.
void write_print_statistics(std::FILE*) { std::fprintf(stderr, "fixups: %d\n", n_fixups); }

// Dumps one fixup to standard error for debugging. Flags and symbols are printed only when
// present, and a missing file or relocation name is shown as empty text, so a half-built fixup can
// be printed too.
void print_fixup(const yop_fix* fix) {
  std::fprintf(stderr, "fix %lx %s:%d",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fix)),
               fix->file != nullptr ? fix->file : "", static_cast<int>(fix->line));
  if (((fix->bits & FIX_PCREL) != 0)) std::fprintf(stderr, " pcrel");
  if (fix->pcrel_adjust != 0) std::fprintf(stderr, " pcrel_adjust=%d", fix->pcrel_adjust);
  if ((fix->bits & FIX_IM_DISP) != 0) std::fprintf(stderr, " im_disp");
  if ((fix->bits & FIX_TCBIT) != 0) std::fprintf(stderr, " tcbit");
  if (((fix->bits & FIX_DONE) != 0)) std::fprintf(stderr, " done");
  std::fprintf(stderr, "\n    size=%d frag=%lx where=%ld offset=%lx addnumber=%lx", fix->size,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fix->frag)),
               static_cast<long>(fix->where),
               static_cast<unsigned long>(static_cast<uint32_t>(fix->offset)),
               static_cast<unsigned long>(static_cast<uint32_t>(fix->add_number)));
  const char* code_name = orx_get_reloc_code_name(fix->r_type);
  std::fprintf(stderr, "\n    %s (%d)", code_name != nullptr ? code_name : "", fix->r_type);
  if (fix->add_symbol != nullptr) {
    std::fprintf(stderr, "\n   +<");
    print_symbol_value_1(stderr, fix->add_symbol);
    std::fprintf(stderr, ">");
  }
  if (fix->subtract_symbol != nullptr) {
    std::fprintf(stderr, "\n   -<");
    print_symbol_value_1(stderr, fix->subtract_symbol);
    std::fprintf(stderr, ">");
  }
  std::fprintf(stderr, "\n");
}
