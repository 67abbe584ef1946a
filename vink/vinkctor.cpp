// Symbol sets and the constructor tables made from them.
#include "vink/vinkctor.h"

#include <cstring>
#include <string>

#include "orx/orx.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkexp.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinkmsg.h"

namespace vink {

// Head of the list of sets. New sets go to the front, so the tables are built with the latest set
// first, while the elements within a set keep the order they were reported in.
set_info* sets = nullptr;

// Adds one element to the set of symbol h, making the set on its first element. Sets are told
// apart by the hash entry's address, and an element that does not fit the set is reported and
// dropped.
void vinkctor_add_set_entry(orx_link_hash_entry* h, orx_reloc_code reloc, const char* name,
                            orx_section* section, orx_vma value) {
  set_info* p = sets;
  while (p != nullptr && p->h != h) p = p->next;
  if (p == nullptr) {
    p = static_cast<set_info*>(support::xmalloc(sizeof(set_info)));
    p->next = sets;
    p->h = h;
    // The first element fixes the relocation type for the whole set, since all slots of the table
    // must have one size.
    p->reloc = reloc;
    p->count = 0;
    p->elements = nullptr;
    // Tail holds the address of the pointer that the next element goes into: the list head while
    // the set is empty, the last element's next afterwards. Appending thus needs neither a walk
    // nor a special case.
    p->tail = &p->elements;
    sets = p;
  } else {
    if (p->reloc != reloc) {
      einfo("%P%X: Different relocs used in set %s\n", h->root.string);
      return;
    }
    // A set mixing object formats cannot be written as one table.
    if (p->elements != nullptr && section->owner != nullptr &&
        p->elements->section->owner != nullptr &&
        std::strcmp(section->owner->file_target->vector_name,
                    p->elements->section->owner->file_target->vector_name) != 0) {
      einfo("%P%X: Different object file formats composing set %s\n", h->root.string);
      return;
    }
  }
  auto* e = static_cast<set_element*>(support::xmalloc(sizeof(set_element)));
  e->next = nullptr;
  e->name = name;
  e->section = section;
  e->value = value;
  *p->tail = e;
  p->tail = &e->next;
  p->count++;
}

void vinkctor_build_sets() {
  static bool called = false;
  if (called) return;
  called = true;

  // The statements made below are gathered in constructor_list rather than wherever the script
  // parser was adding; the old position is put back at the end.
  lang_statement_list* old = stat_ptr;
  lang_list_init(&constructor_list);
  stat_ptr = &constructor_list;
  bool header_printed = false;

  for (set_info* p = sets; p != nullptr; p = p->next) {
    // The symbol already has a definition of its own, so no table is made that would define it
    // again.
    if (p->h->link_type == orx_link_hash_defined || p->h->link_type == orx_link_hash_defweak)
      continue;
    const orx_howto* howto = orx_reloc_type_lookup(output_orx, p->reloc);
    if (howto == nullptr) {
      // Relocatable output must carry the relocation itself, so its own format has to support it.
      // A final link needs only the size and signedness, which the first element's format can
      // supply.
      if (link_info.relocatable) {
        einfo("%P%X: %s does not support reloc %s for set %s\n",
              output_orx->file_target->vector_name, orx_get_reloc_code_name(p->reloc),
              p->h->root.string);
        continue;
      }
      orx_file* first = p->elements->section->owner;
      howto = first != nullptr ? orx_reloc_type_lookup(first, p->reloc) : nullptr;
      if (howto == nullptr) {
        einfo("%P%X: %s does not support reloc %s for set %s\n",
              first != nullptr ? first->file_target->vector_name
                               : output_orx->file_target->vector_name,
              orx_get_reloc_code_name(p->reloc), p->h->root.string);
        continue;
      }
    }
    unsigned int bytes = orx_get_reloc_size(howto);
    int size;
    switch (bytes) {
      case 1: size = BYTE; break;
      case 2: size = SHORT; break;
      case 4: size = LONG; break;
      case 8: size = howto->overflow == orx_overflow_signed ? SQUAD : QUAD; break;
      default:
        einfo("%P%X: Unsupported size %d for set %s\n", static_cast<int>(bytes), p->h->root.string);
        size = LONG;
        break;
    }
    // A table is the aligned symbol, the count, the elements and a closing zero, all in slots of
    // one size. Three 4-byte elements take 20 bytes, with the first at symbol + 4. Aligning comes
    // first, or the symbol would point at the padding.
    lang_add_assignment(exp_assop('=', ".", exp_unop(ALIGN_K, exp_intop(bytes))));
    lang_add_assignment(exp_assop('=', p->h->root.string, exp_nameop(NAME, ".")));
    lang_add_data(size, exp_intop(static_cast<orx_vma>(p->count)));
    for (set_element* e = p->elements; e != nullptr; e = e->next) {
      if (config.map_file != nullptr) {
        if (!header_printed) {
          minfo("\nSet                 Symbol\n\n");
          header_printed = true;
        }
        minfo("%s", p->h->root.string);
        std::size_t len = std::strlen(p->h->root.string);
        // Names fill a 20 column field. A 7 character name is followed by 13 spaces; one of 19 or
        // more gets a line of its own, and the next line is indented by the full 20.
        if (len >= 19) {
          print_nl();
          len = 0;
        }
        print_spaces(20 - len);
        if (e->name != nullptr)
          minfo("%T\n", e->name);
        else if (e->section->owner != nullptr)
          minfo("%G\n", e->section->owner, e->section, e->value);
        else
          minfo("%s\n", "** ABS **");
      }
      // A final link can store the address itself; relocatable output gets a relocation instead,
      // as the address is settled only by a later link.
      if (!link_info.relocatable)
        lang_add_data(size, exp_relop(e->section, e->value));
      else
        lang_add_reloc(p->reloc, howto, e->section, e->name, exp_intop(e->value));
    }
    lang_add_data(size, exp_intop(0));
  }
  stat_ptr = old;
}

void vinkctor_reset() { sets = nullptr; }

}  // namespace vink
