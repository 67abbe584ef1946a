// The generic final link of the simple targets: the output symbol table built
// from the inputs and the link hash table, relocations counted and collected
// for relocatable output, and each output section filled piece by piece from
// its link orders. The fill, data and input-section pieces are also what the
// ELF final link uses for pieces it does not handle itself.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orx/link/link.h"
#include "orx/orx.h"

namespace {

// Carries out a final link in fixed stages, and stops at the first failure. First the sections
// that indirect pieces use are marked in_link. Then the inputs add their symbols to the output's
// null-terminated out_symbols array, and a walk of the link hash table adds the global symbols not
// yet written. Only then, for relocatable output, are relocations counted and the pieces
// processed, because both lean on the symbols settled before. The stages share the written mark
// and best_symbol slot of the hash entries, and each output section's out_relocs and reloc_count.
constexpr size_t kFirstSymbolCapacity = 124;

// The entry of a globally visible input symbol: the one it was entered as,
// else a lookup by name. Set elements are never looked up: they do not name
// an entry of their own.
orx_generic_link_hash_entry* entry_of(orx_file* output, orx_link_info* info, orx_symbol* sym) {
  if (sym->user_data != nullptr) return static_cast<orx_generic_link_hash_entry*>(sym->user_data);
  // Tested after user_data, so a set element that was entered and has its entry recorded still
  // gets that entry; only the lookup by name is denied to it.
  if ((sym->flags & SYM_CONSTRUCTOR) != 0) return nullptr;
  orx_link_hash_entry* h;
  // Only a reference, a symbol in the undefined section, takes the wrapped lookup. A symbol with a
  // definition or common storage is looked up under its own name.
  if (orx_is_und_section(sym->section))
    h = orx_wrapped_link_hash_lookup(output, info, sym->name, false, false, true);
  else
    h = orx_link_hash_lookup(info->link_hash, sym->name, false, false, true);
  // The cast relies on the generic entry starting with its orx_link_hash_entry, the member root. A
  // failed lookup stays null, and callers must test for it.
  return reinterpret_cast<orx_generic_link_hash_entry*>(h);
}

// Decides by name alone. strip_debugger passes every name here, since debugging symbols are told
// apart by their flags in write_with_input. strip_some without a keep_hash keeps nothing.
bool kept_by_strip(orx_link_info* info, const char* name) {
  if (info->strip_mode == strip_all) return false;
  if (info->strip_mode == strip_some &&
      (info->keep_hash == nullptr ||
       orx_hash_lookup(info->keep_hash, name, false, false) == nullptr))
    return false;
  return true;
}

// Gives a symbol the value and section its link entry settled on.
void set_symbol_from_hash(orx_symbol* sym, orx_link_hash_entry* h) {
  // The entry is used as it stands: indirect links are not followed here, unlike in
  // set_symbol_from_output_entry. The symbol may have been made a moment ago by
  // _orx_generic_link_write_global_symbol, so the cases that read its section allow for null.
  switch (h->link_type) {
    case orx_link_hash_new:
      // A set element the link did not use.
      if (sym->section != nullptr) {
        if ((sym->flags & SYM_CONSTRUCTOR) == 0) orx_assert(__FILE__, __LINE__);
      } else {
        // A symbol with no section becomes an absolute set element of value 0, so that it has a
        // section when it is added to the output table.
        sym->flags |= SYM_CONSTRUCTOR;
        sym->section = &orx_abs_section;
        sym->value = 0;
      }
      break;
    case orx_link_hash_undefined:
      sym->section = &orx_und_section;
      sym->value = 0;
      break;
    case orx_link_hash_undefweak:
      sym->section = &orx_und_section;
      sym->value = 0;
      sym->flags |= SYM_WEAK;
      break;
    // A weak definition only adds the flag, then takes its place from the entry just as a strong
    // one does.
    case orx_link_hash_defweak: sym->flags |= SYM_WEAK; [[fallthrough]];
    case orx_link_hash_defined:
      sym->section = h->def_section;
      sym->value = h->def_value;
      break;
    case orx_link_hash_common:
      // A common symbol has no address yet, so its value carries the size: a common of 16 bytes
      // gets value 16.
      sym->value = h->common_size;
      if (sym->section == nullptr || (sym->section->flags & SEC_COMMON_STORAGE) == 0) {
        if (sym->section == nullptr || !orx_is_und_section(sym->section))
          orx_assert(__FILE__, __LINE__);
        sym->section = &orx_com_section;
      }
      break;
    case orx_link_hash_indirect:
    case orx_link_hash_warning:
      // A symbol made for such an entry has no place of its own; writers
      // need a section, and "*IND*" says what it is.
      if (sym->section == nullptr) sym->section = &orx_ind_section;
      break;
  }
}

// The entry an indirect entry finally stands for.
orx_link_hash_entry* follow_indirect(orx_link_hash_entry* h) {
  // Stops at the first entry that is not indirect, or at an indirect entry whose link is null.
  // Warning entries are not followed, although they use the same indirect_link word.
  while (h->link_type == orx_link_hash_indirect && h->indirect_link != nullptr)
    h = h->indirect_link;
  return h;
}

// Meant for symbols read from an input: the common case reads sym->section without a null test, so
// the symbol must already have a section. An undefined entry leaves the symbol as the input had
// it.
void set_symbol_from_output_entry(orx_symbol* sym, orx_link_hash_entry* h) {
  h = follow_indirect(h);
  switch (h->link_type) {
    case orx_link_hash_undefweak: sym->flags |= SYM_WEAK; break;
    case orx_link_hash_defined:
      sym->flags |= SYM_GLOBAL;
      // The entry ended as an ordinary definition, so the symbol stops being a set element and
      // takes the definition's place. The weak case below does the same.
      sym->flags &= ~SYM_CONSTRUCTOR;
      sym->value = h->def_value;
      sym->section = h->def_section;
      break;
    case orx_link_hash_defweak:
      sym->flags |= SYM_WEAK;
      sym->flags &= ~SYM_CONSTRUCTOR;
      sym->value = h->def_value;
      sym->section = h->def_section;
      break;
    case orx_link_hash_common:
      sym->flags |= SYM_GLOBAL;
      sym->value = h->common_size;
      // A symbol already in a common section keeps that one, which need not be orx_com_section.
      // Only a reference that turned into a common is moved.
      if ((sym->section->flags & SEC_COMMON_STORAGE) == 0) {
        if (!orx_is_und_section(sym->section)) orx_assert(__FILE__, __LINE__);
        sym->section = &orx_com_section;
      }
      break;
    default:
      // Undefined: unchanged. New and warning kinds do not reach here from
      // a completed link.
      break;
  }
}

// Whether an input symbol goes out with its input (globals go out with
// their entries, after all inputs).
bool write_with_input(orx_file* input, orx_link_info* info, const orx_symbol* sym) {
  // The order of the tests matters: stripping by name outranks everything, and the global test
  // comes before the section and debugging tests, so those see only symbols that are neither
  // global nor weak.
  if (!kept_by_strip(info, sym->name)) return false;
  // The owner test matters because the caller may have replaced the symbol by the entry's
  // best_symbol, which can belong to another input. Only the owning input then writes it early.
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0)
    return sym->owner == input && (sym->flags & SYM_NOT_AT_END) != 0;
  if (orx_is_ind_section(sym->section)) return false;
  // Debugging symbols need strip_none. Under strip_some even a name found in keep_hash is dropped
  // here if the symbol is a debugging one.
  if ((sym->flags & SYM_DEBUGGING) != 0) return info->strip_mode == strip_none;
  if (orx_is_und_section(sym->section) || (sym->section->flags & SEC_COMMON_STORAGE) != 0)
    return false;
  if ((sym->flags & SYM_LOCAL) != 0) {
    if ((sym->flags & SYM_WARNING) != 0) return false;
    switch (info->discard_mode) {
      case discard_none: return true;
      // The input is passed along because what counts as a compiler-local label is asked of the
      // input file.
      case discard_l: return !orx_is_local_label(input, sym);
      case discard_all: return false;
    }
    return false;
  }
  // What is left is neither global, weak, debugging nor local; of these only set elements go out.
  return (sym->flags & SYM_CONSTRUCTOR) != 0;
}

}  // namespace

// Appends an empty piece to the section's list, so pieces are later handled in the order they were
// made. The caller must still fill in the type, offset, size and the matching union member; a
// piece left undefined makes _orx_default_link_order fail.
orx_link_order* orx_new_link_order(orx_file* file, orx_section* section) {
  auto* order = static_cast<orx_link_order*>(orx_zalloc(file, sizeof(orx_link_order)));
  if (order == nullptr) return nullptr;
  order->next = nullptr;
  order->link_order_type = orx_undefined_link_order;
  order->offset = 0;
  order->size = 0;
  if (section->link_orders_last != nullptr)
    section->link_orders_last->next = order;
  else
    section->link_orders_first = order;
  section->link_orders_last = order;
  return order;
}

// Appends to a growing array in the output's pool. The caller keeps the capacity in *psymalloc,
// which must start at 0 together with symbol_count, as _orx_generic_final_link sets them.
bool generic_add_output_symbol(orx_file* output, size_t* psymalloc, orx_symbol* symbol) {
  // One slot more than the count for the terminating null.
  if (static_cast<size_t>(output->symbol_count) + 1 >= *psymalloc) {
    // The first call gets 124 slots. With 123 symbols stored, 123 + 1 >= 124 doubles that to 248,
    // so the slot after the new symbol still exists for the null. The old array is not freed here;
    // it stays in the pool.
    size_t capacity = *psymalloc == 0 ? kFirstSymbolCapacity : *psymalloc * 2;
    auto** grown = static_cast<orx_symbol**>(orx_alloc(output, capacity * sizeof(orx_symbol*)));
    if (grown == nullptr) return false;
    if (output->symbol_count > 0)
      std::memcpy(grown, output->out_symbols, output->symbol_count * sizeof(orx_symbol*));
    output->out_symbols = grown;
    *psymalloc = capacity;
  }
  output->out_symbols[output->symbol_count++] = symbol;
  output->out_symbols[output->symbol_count] = nullptr;
  return true;
}

bool _orx_generic_link_output_symbols(orx_file* output, orx_file* input, orx_link_info* info,
                                      size_t* psymalloc) {
  // Must come first: the loop below walks input->out_symbols and also changes entries in it.
  if (!generic_link_read_symbols(input)) return false;

  if (info->file_symbol_section != nullptr) {
    // An input gets at most one file symbol, attached to its first section placed in
    // file_symbol_section, and none if no section went there. It is added ahead of the input's own
    // symbols.
    for (orx_section* sec = input->sections; sec != nullptr; sec = sec->next) {
      if (sec->output_section != info->file_symbol_section) continue;
      orx_symbol* newsym = input->file_target->make_empty_symbol(input);
      if (newsym == nullptr) return false;
      newsym->name = input->filename;
      newsym->value = 0;
      newsym->flags = SYM_LOCAL | SYM_FILE;
      newsym->section = sec;
      if (!generic_add_output_symbol(output, psymalloc, newsym)) return false;
      break;
    }
  }

  orx_symbol** sympp = input->out_symbols;
  for (unsigned int i = 0; i < input->symbol_count; ++i) {
    orx_symbol* sym = sympp[i];
    orx_generic_link_hash_entry* h = nullptr;
    if (_orx_link_symbol_is_global(sym)) {
      h = entry_of(output, info, sym);
      if (h != nullptr) {
        // Every input writes the entry's one chosen symbol.
        if (info->link_hash->creator == input->file_target && h->best_symbol != nullptr) {
          sym = h->best_symbol;
          // The slot is replaced as well, because relocations are later read against
          // input->out_symbols and must reach the shared symbol.
          sympp[i] = sym;
        }
        set_symbol_from_output_entry(sym, &h->root);
      }
    }

    bool output_it = write_with_input(input, info, sym);
    // Symbols of sections no piece uses would point at nothing.
    if (output_it && (sym->section->flags & SEC_CONTENTS) != 0 && !sym->section->in_link)
      output_it = false;
    if (output_it) {
      if (!generic_add_output_symbol(output, psymalloc, sym)) return false;
      if (h != nullptr) {
        // Keeps the later walk of the hash table from adding the symbol a second time.
        h->written = true;
        // Relocation pieces refer to the entry through this slot.
        if (h->best_symbol == nullptr) h->best_symbol = sym;
      }
    }
  }
  return true;
}

// Called for the entries of the hash table once the inputs are done. Returning false signals an
// error, and wginfo->failed carries it back to _orx_generic_final_link; entries already written or
// stripped return true so that the walk goes on.
bool _orx_generic_link_write_global_symbol(orx_link_hash_entry* entry, void* data) {
  auto* wginfo = static_cast<generic_write_global_symbol_info*>(data);
  auto* h = reinterpret_cast<orx_generic_link_hash_entry*>(entry);
  if (h->written) return true;
  // Set before the strip test, so a stripped entry counts as dealt with too.
  h->written = true;
  if (!kept_by_strip(wginfo->info, h->root.root.string)) return true;

  orx_symbol* sym = h->best_symbol;
  if (sym == nullptr) {
    // No symbol was chosen for this entry, so one is made in the output's own format, named by the
    // entry's string. Its value and section follow from set_symbol_from_hash below.
    sym = wginfo->output->file_target->make_empty_symbol(wginfo->output);
    if (sym == nullptr) {
      wginfo->failed = true;
      return false;
    }
    sym->name = h->root.root.string;
    sym->flags = 0;
    // Relocation pieces refer to the entry through this slot.
    h->best_symbol = sym;
  }
  set_symbol_from_hash(sym, &h->root);
  // Added whatever the entry's kind, so a weak symbol leaves here with both SYM_WEAK and
  // SYM_GLOBAL set.
  sym->flags |= SYM_GLOBAL;
  if (!generic_add_output_symbol(wginfo->output, wginfo->psymalloc, sym)) {
    wginfo->failed = true;
    return false;
  }
  return true;
}

namespace {

// For relocatable output: room in each output section for its relocations.
bool allocate_output_relocs(orx_file* file) {
  // Two relocation pieces and an input section with 5 relocations give a count of 7, hence 7 slots
  // in out_relocs. The count must match what the pieces store later, since
  // _orx_generic_reloc_link_order appends without checking the room.
  for (orx_section* o = file->sections; o != nullptr; o = o->next) {
    o->reloc_count = 0;
    for (orx_link_order* p = o->link_orders_first; p != nullptr; p = p->next) {
      if (p->link_order_type == orx_section_reloc_link_order ||
          p->link_order_type == orx_symbol_reloc_link_order) {
        ++o->reloc_count;
      } else if (p->link_order_type == orx_indirect_link_order) {
        orx_section* input_section = p->section;
        orx_file* input = input_section->owner;
        long relsize = orx_get_reloc_upper_bound(input, input_section);
        if (relsize < 0) return false;
        // The list is scratch, used only to get the count, and is freed after each piece. A size
        // of 0 still asks for one byte, so that null can only mean failure.
        std::unique_ptr<orx_reloc*, decltype(&std::free)> relocs(
            static_cast<orx_reloc**>(orx_malloc(relsize > 0 ? static_cast<size_t>(relsize) : 1)),
            &std::free);
        if (!relocs) return false;
        // Reading the relocations needs the input's symbol array, so the symbols must be there
        // first.
        if (!generic_link_read_symbols(input)) return false;
        long count = orx_canonicalize_reloc(input, input_section, relocs.get(), input->out_symbols);
        if (count < 0) return false;
        if (static_cast<unsigned long>(count) != input_section->reloc_count)
          orx_assert(__FILE__, __LINE__);
        o->reloc_count += static_cast<unsigned int>(count);
      }
    }
    if (o->reloc_count > 0) {
      o->out_relocs =
          static_cast<orx_reloc**>(orx_zalloc(file, o->reloc_count * sizeof(orx_reloc*)));
      if (o->out_relocs == nullptr) return false;
      o->flags |= SEC_RELOC;
      // Counted up again as the pieces store their relocations.
      o->reloc_count = 0;
    }
  }
  return true;
}

// With generic true, the symbols were already settled by _orx_generic_link_output_symbols. With
// false, the call comes through _orx_default_link_order from a link that may not have done so, and
// the input's symbols are set here.
bool default_indirect_link_order(orx_file* output, orx_link_info* info, orx_section* output_section,
                                 orx_link_order* link_order, bool generic) {
  if ((output_section->flags & SEC_CONTENTS) == 0) {
    orx_assert(__FILE__, __LINE__);
    return true;
  }
  // An empty piece writes nothing and succeeds before its placement is compared.
  if (link_order->size == 0) return true;

  orx_section* input_section = link_order->section;
  orx_file* input = input_section->owner;
  // A piece that disagrees with its section's placement would copy the
  // wrong bytes to the wrong place: stop rather than write them.
  if (input_section->output_section != output_section ||
      input_section->output_offset != link_order->offset ||
      input_section->final_size != link_order->size) {
    orx_assert(__FILE__, __LINE__);
    orx_set_error(orx_error_bad_value);
    return false;
  }

  // Relocations to be carried over need the array from allocate_output_relocs. Without it there is
  // nowhere to keep them, so the link stops before reading any contents.
  if (info->relocatable && input_section->reloc_count > 0 &&
      output_section->out_relocs == nullptr) {
    _orx_error_handler("Attempt to do relocateable link with %s input and %s output",
                       input->file_target->vector_name, output->file_target->vector_name);
    orx_set_error(orx_error_wrong_format);
    return false;
  }

  if (!generic) {
    // The input's own symbols must carry the places the link gave them.
    if (!generic_link_read_symbols(input)) return false;
    for (unsigned int i = 0; i < input->symbol_count; ++i) {
      orx_symbol* sym = input->out_symbols[i];
      if (!_orx_link_symbol_is_global(sym)) continue;
      orx_generic_link_hash_entry* h = entry_of(output, info, sym);
      // An entry that is null, as for a set element with no recorded entry, leaves the symbol as
      // it was read.
      if (h != nullptr) set_symbol_from_hash(sym, &h->root);
    }
  }

  if (!orx_section_size_fits(input, input_section)) return false;
  std::unique_ptr<uint8_t, decltype(&std::free)> contents(
      static_cast<uint8_t*>(orx_malloc(input_section->raw_size > 0 ? input_section->raw_size : 1)),
      &std::free);
  if (!contents) return false;
  // The write below uses the returned pointer, not the buffer passed in, so null here is the sign
  // of failure.
  uint8_t* new_contents = orx_get_relocated_section_contents(
      output, info, link_order, contents.get(), info->relocatable, input->out_symbols);
  if (new_contents == nullptr) return false;
  return orx_set_section_contents(output, output_section, new_contents,
                                  static_cast<orx_file_ptr>(link_order->offset), link_order->size);
}

bool fill_link_order(orx_file* file, orx_section* section, orx_link_order* link_order) {
  if ((section->flags & SEC_CONTENTS) == 0) {
    orx_assert(__FILE__, __LINE__);
    return true;
  }
  std::unique_ptr<uint8_t, decltype(&std::free)> space(
      static_cast<uint8_t*>(orx_malloc(link_order->size > 0 ? link_order->size : 1)), &std::free);
  if (!space) return false;
  const uint8_t high = static_cast<uint8_t>((link_order->fill >> 8) & 0xff);
  const uint8_t low = static_cast<uint8_t>(link_order->fill & 0xff);
  // The pattern starts with its high byte at the start of the piece, whatever the piece's offset
  // in the section. A fill of 0x1234 over 3 bytes gives 12 34 12.
  for (orx_size_type i = 0; i < link_order->size; ++i) space.get()[i] = (i & 1) == 0 ? high : low;
  return orx_set_section_contents(file, section, space.get(),
                                  static_cast<orx_file_ptr>(link_order->offset), link_order->size);
}

}  // namespace

// Handles the pieces that need no relocation record of their own. An orx_undefined_link_order, the
// type a new piece starts with, ends in the failing default case as well.
bool _orx_default_link_order(orx_file* file, orx_link_info* info, orx_section* section,
                             orx_link_order* link_order) {
  switch (link_order->link_order_type) {
    case orx_indirect_link_order:
      return default_indirect_link_order(file, info, section, link_order, false);
    case orx_fill_link_order: return fill_link_order(file, section, link_order);
    case orx_data_link_order:
      return orx_set_section_contents(file, section, link_order->data,
                                      static_cast<orx_file_ptr>(link_order->offset),
                                      link_order->size);
    default:
      // Relocation pieces belong to the target's own final link.
      orx_assert(__FILE__, __LINE__);
      orx_set_error(orx_error_invalid_operation);
      return false;
  }
}

// Turns one relocation piece into an output relocation, stored in the next free slot of
// out_relocs. It needs relocatable output, and both allocate_output_relocs and the symbol stages
// must have run before.
bool _orx_generic_reloc_link_order(orx_file* file, orx_link_info* info, orx_section* section,
                                   orx_link_order* link_order) {
  if (!info->relocatable || section->out_relocs == nullptr) {
    orx_assert(__FILE__, __LINE__);
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  auto* r = static_cast<orx_reloc*>(orx_zalloc(file, sizeof(orx_reloc)));
  if (r == nullptr) return false;
  r->reloc_address = link_order->offset;
  r->howto = orx_reloc_type_lookup(file, link_order->reloc->reloc);
  if (r->howto == nullptr) {
    orx_set_error(orx_error_bad_value);
    return false;
  }

  const char* target_name;
  if (link_order->link_order_type == orx_section_reloc_link_order) {
    orx_section* target = link_order->reloc->section;
    r->symbol_ptr = target->symbol_slot;
    target_name = target->name;
  } else {
    target_name = link_order->reloc->name;
    auto* h = reinterpret_cast<orx_generic_link_hash_entry*>(
        orx_wrapped_link_hash_lookup(file, info, target_name, false, false, true));
    // The written mark is set while the output symbols are collected, so a name is usable here
    // only after that stage. An unknown or unwritten name fails the link even if the callback
    // returns true.
    if (h == nullptr || !h->written) {
      if (!info->callbacks->unattached_reloc(info, target_name, nullptr, nullptr, 0)) return false;
      orx_set_error(orx_error_bad_value);
      return false;
    }
    r->symbol_ptr = &h->best_symbol;
  }

  // For such a relocation the addend lives in the section's bytes, so it is written there and the
  // record's addend is 0. Otherwise the record carries it and the contents are left alone.
  if (r->howto->partial_inplace) {
    orx_size_type size = orx_get_reloc_size(r->howto);
    // The bytes start as zero, so the field ends up holding the addend alone.
    std::unique_ptr<uint8_t, decltype(&std::free)> buf(
        static_cast<uint8_t*>(orx_zmalloc(size > 0 ? size : 1)), &std::free);
    if (!buf) return false;
    orx_reloc_status rstat =
        _orx_relocate_contents(r->howto, file, link_order->reloc->addend, buf.get());
    switch (rstat) {
      case orx_reloc_ok: break;
      case orx_reloc_overflow:
        // If the callback accepts the overflow, the field is still written and the relocation
        // kept.
        if (!info->callbacks->reloc_overflow(info, target_name, r->howto->name,
                                             link_order->reloc->addend, nullptr, nullptr, 0))
          return false;
        break;
      default: orx_assert(__FILE__, __LINE__); break;
    }
    if (!orx_set_section_contents(file, section, buf.get(),
                                  static_cast<orx_file_ptr>(link_order->offset), size))
      return false;
    r->addend = 0;
  } else {
    r->addend = link_order->reloc->addend;
  }
  // reloc_count was reset to 0 by allocate_output_relocs and serves as the index of the next free
  // slot here.
  section->out_relocs[section->reloc_count++] = r;
  return true;
}

// Counts only relocation pieces from the given one to the end of its chain. Relocations that come
// with input sections are not included, and a null chain gives 0.
unsigned int _orx_count_link_order_relocs(orx_link_order* link_order) {
  unsigned int count = 0;
  for (orx_link_order* p = link_order; p != nullptr; p = p->next)
    if (p->link_order_type == orx_section_reloc_link_order ||
        p->link_order_type == orx_symbol_reloc_link_order)
      ++count;
  return count;
}

// The generic answer is that no section asks to be split.
bool _orx_generic_link_split_section(orx_file*, orx_section*) { return false; }

bool _orx_generic_final_link(orx_file* file, orx_link_info* info) {
  file->out_symbols = nullptr;
  file->symbol_count = 0;
  size_t outsymalloc = 0;

  // Has to finish before symbols are collected: a symbol in a section with contents is dropped
  // unless in_link is set, and a section may belong to a piece of any output section.
  for (orx_section* o = file->sections; o != nullptr; o = o->next)
    for (orx_link_order* p = o->link_orders_first; p != nullptr; p = p->next)
      if (p->link_order_type == orx_indirect_link_order) p->section->in_link = 1;

  for (orx_file* sub = info->input_files; sub != nullptr; sub = sub->next_input)
    if (!_orx_generic_link_output_symbols(file, sub, info, &outsymalloc)) return false;

  // Shares outsymalloc with the loop above, so the globals go on filling the same array after the
  // inputs' symbols.
  generic_write_global_symbol_info wginfo{info, file, &outsymalloc, false};
  orx_link_hash_traverse(info->link_hash, _orx_generic_link_write_global_symbol, &wginfo);
  if (wginfo.failed) return false;

  // Waits until the symbol stages are over, since relocations are read against symbol arrays whose
  // slots those stages may replace.
  if (info->relocatable && !allocate_output_relocs(file)) return false;

  for (orx_section* o = file->sections; o != nullptr; o = o->next) {
    for (orx_link_order* p = o->link_orders_first; p != nullptr; p = p->next) {
      bool ok;
      switch (p->link_order_type) {
        case orx_indirect_link_order:
          // Passes generic as true, so the symbols are not set again; going through
          // _orx_default_link_order would pass false.
          ok = default_indirect_link_order(file, info, o, p, true);
          break;
        case orx_section_reloc_link_order:
        case orx_symbol_reloc_link_order:
          ok = _orx_generic_reloc_link_order(file, info, o, p);
          break;
        default: ok = _orx_default_link_order(file, info, o, p); break;
      }
      if (!ok) return false;
    }
  }
  return true;
}
