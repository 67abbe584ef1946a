// The Vastro emulation's work on the statement list: the target sections
// made before allocation, and the placing of orphan sections.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/elflink/elflink.h"
#include "orx/link/link.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkemul.h"
#include "vink/vinkexp.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinkmsg.h"
#include "vink/vinkproc.h"
#include "vink/vinkver.h"

namespace vink {

namespace {

// The library keeps its own record of version nodes; the linker's nodes are
// copied into it, dependencies resolved to the copies.
::elf_version_tree* library_versions() {
  ::elf_version_tree* head = nullptr;
  ::elf_version_tree** tail = &head;
  // Pairs a linker version node with its library copy. The pairs let dependencies be filled in
  // once every node has a copy, so a node may depend on one that stands later in the list.
  struct pair {
    elf_version_tree* from;
    ::elf_version_tree* to;
  };
  std::size_t n = 0;
  for (elf_version_tree* t = lang_elf_version_info; t != nullptr; t = t->next) n++;
  // The extra element keeps the request above zero bytes when there are no version nodes.
  auto* pairs = static_cast<pair*>(support::xmalloc((n + 1) * sizeof(pair)));
  std::size_t i = 0;
  // Copies one pattern list in order, holding the address of the last next field so that each
  // append is a single store. A null list gives null. The pattern strings are shared with the
  // linker's nodes, so those must outlive the copies.
  auto copy_exprs = [](elf_version_expr* e) {
    ::elf_version_expr* h = nullptr;
    ::elf_version_expr** t = &h;
    for (; e != nullptr; e = e->next) {
      auto* c = static_cast<::elf_version_expr*>(support::xmalloc(sizeof(::elf_version_expr)));
      c->next = nullptr;
      c->pattern = e->pattern;
      *t = c;
      t = &c->next;
    }
    return h;
  };
  for (elf_version_tree* t = lang_elf_version_info; t != nullptr; t = t->next, i++) {
    auto* c = static_cast<::elf_version_tree*>(support::xmalloc(sizeof(::elf_version_tree)));
    c->next = nullptr;
    c->name = t->name;
    c->vernum = t->vernum;
    c->globals = copy_exprs(t->globals);
    c->locals = copy_exprs(t->locals);
    c->deps = nullptr;
    c->name_indx = -1;
    c->used = t->used != 0;
    pairs[i] = {t, c};
    *tail = c;
    tail = &c->next;
  }
  // Dependencies are matched by node address, not by name. With nodes V1 and V2 where V2 needs V1,
  // the pairs are {V1, V1'} and {V2, V2'}, so the dependency copied under V2' points at V1'. A
  // dependency that matches no node keeps a null version_needed.
  for (std::size_t k = 0; k < n; k++) {
    ::elf_version_deps** dt = &pairs[k].to->deps;
    for (elf_version_deps* d = pairs[k].from->deps; d != nullptr; d = d->next) {
      auto* c = static_cast<::elf_version_deps*>(support::xmalloc(sizeof(::elf_version_deps)));
      c->next = nullptr;
      c->version_needed = nullptr;
      for (std::size_t j = 0; j < n; j++)
        if (pairs[j].from == d->version_needed) c->version_needed = pairs[j].to;
      *dt = c;
      dt = &c->next;
    }
  }
  std::free(pairs);
  return head;
}

// The output sections that orphans of each kind were last placed after, and
// the section being placed.
struct orphan_state {
  // Worked out afresh for each orphan: a statement of the orphan's own name whose output section
  // agrees with it in SEC_ALLOC and SEC_LOAD. Null means the orphan needs an output section of its
  // own.
  lang_output_section_statement_type* hold_use = nullptr;
  lang_output_section_statement_type* hold_text = nullptr;
  lang_output_section_statement_type* hold_rodata = nullptr;
  lang_output_section_statement_type* hold_data = nullptr;
  lang_output_section_statement_type* hold_bss = nullptr;
  // Keeps the first allocated ".rel" output section found, and keeps it from one orphan to the
  // next. The fields for the other kinds are overwritten by later matches.
  lang_output_section_statement_type* hold_rel = nullptr;
  lang_output_section_statement_type* hold_interp = nullptr;
  // The walk hands its callback a statement and nothing else, so the section being placed has to
  // reach the callback through here.
  orx_section* hold_section = nullptr;
};
orphan_state orphan;

// Called for every statement; it changes only the orphan record. The caller must set hold_section
// and clear hold_use before the walk, or a match for an earlier section would be taken for this
// one.
void qvinkvastro_place_section(lang_statement* s) {
  if (s->kind != lang_output_section_statement_enum) return;
  auto* os = static_cast<lang_output_section_statement_type*>(s);
  if (std::strcmp(os->name, orphan.hold_section->name) == 0 && os->out_section != nullptr &&
      (os->out_section->flags & (SEC_ALLOC | SEC_LOAD)) ==
          (orphan.hold_section->flags & (SEC_ALLOC | SEC_LOAD)))
    orphan.hold_use = os;
  // Kinds go by the whole name, so ".text.init" does not count as ".text". Relocation sections go
  // by prefix and must already have an allocated output section.
  if (std::strcmp(os->name, ".text") == 0)
    orphan.hold_text = os;
  else if (std::strcmp(os->name, ".rodata") == 0)
    orphan.hold_rodata = os;
  else if (std::strcmp(os->name, ".data") == 0)
    orphan.hold_data = os;
  else if (std::strcmp(os->name, ".bss") == 0)
    orphan.hold_bss = os;
  else if (orphan.hold_rel == nullptr && os->out_section != nullptr &&
           (os->out_section->flags & SEC_ALLOC) != 0 && std::strncmp(os->name, ".rel", 4) == 0)
    orphan.hold_rel = os;
  else if (std::strcmp(os->name, ".interp") == 0)
    orphan.hold_interp = os;
}

// True when the name can be the tail of a C identifier, since it is to be joined to __start_ and
// __stop_. "my_set" passes and ".my_set" fails on the dot. The cast matters because isalnum is
// undefined for negative char values.
bool plain_name(const char* name) {
  for (const char* p = name; *p != '\0'; p++)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

// Finds the statement that points at `target` so that new ones go after it.
lang_statement** link_after(lang_statement** pp, lang_statement* target) {
  // The result is the address of the target's own next field, so a store through it inserts right
  // behind the target. Children of output sections and groups are searched depth first. Null means
  // the target was not reached.
  for (; *pp != nullptr; pp = &(*pp)->next) {
    if (*pp == target) return &(*pp)->next;
    lang_statement_list* children = nullptr;
    switch ((*pp)->kind) {
      case lang_output_section_statement_enum:
        children = &static_cast<lang_output_section_statement_type*>(*pp)->children;
        break;
      case lang_group_statement_enum:
        children = &static_cast<lang_group_statement*>(*pp)->children;
        break;
      default: break;
    }
    if (children != nullptr)
      if (lang_statement** r = link_after(&children->head, target)) return r;
  }
  return nullptr;
}

// The flag test leaves an input file's own ".sdata" in its place; it is the linker-created one
// that carries the base symbol.
bool is_linker_small_data(const orx_section* s) {
  return (s->flags & SEC_LINKER_CREATED) != 0 &&
         (std::strcmp(s->name, ".sdata") == 0 || std::strcmp(s->name, ".sdata2") == 0);
}

// The linker-created ".sdata" and ".sdata2" define _SDA_BASE_ and _SDA2_BASE_
// 0x8000 past their own start. Placed first in their output sections, the bases
// lie 0x8000 past the output sections' starts, where the small-data relocations
// that do not name a base symbol measure from; every small-data relocation
// then agrees about the base.
void place_linker_small_data_first() {
  for (lang_statement* u = lang_output_section_statement.head; u != nullptr;
       u = static_cast<lang_output_section_statement_type*>(u)->next_os) {
    auto* os = static_cast<lang_output_section_statement_type*>(u);
    // Where the first input section of the output section stands: the head of
    // the first wild statement's list, or an orphan placed directly.
    lang_statement_list* front_list = nullptr;
    // The link at which the next small-data section is to be hung. It moves past each one placed,
    // so several keep the order in which they were met.
    lang_statement** front = nullptr;
    // Looks at the statement *pp and moves it to the front if it is linker small data. True means
    // it was unlinked, so *pp already holds the following statement and the caller must not
    // advance; false means the caller steps on.
    auto take = [&](lang_statement_list* list, lang_statement** pp) {
      lang_statement* c = *pp;
      if (front_list == nullptr) {
        front_list = list;
        front = pp;
      }
      if (c->kind != lang_input_section_enum ||
          !is_linker_small_data(static_cast<lang_input_section*>(c)->section))
        return false;
      // Already in front: moving it would link the statement to itself, so only the insertion
      // point advances.
      if (pp == front) {
        front = &c->next;
        return false;
      }
      *pp = c->next;
      // If the moved statement was the last of its list, the tail must fall back to the link that
      // held it, or the next append would write into a statement now standing elsewhere.
      if (list->tail == &c->next) list->tail = pp;
      c->next = *front;
      *front = c;
      // Applies when the front list holds nothing but small data so far. With [.sdata] in the
      // first wild statement and [x, .sdata2] in the second, .sdata2 becomes the new end of the
      // first list.
      if (front_list->tail == front) front_list->tail = &c->next;
      front = &c->next;
      return true;
    };
    for (lang_statement** w = &os->children.head; *w != nullptr;) {
      if ((*w)->kind == lang_wild_statement_enum) {
        auto* wild = static_cast<lang_wild_statement*>(*w);
        // The first wild statement with children fixes the front; empty ones are passed over, as
        // they hold no input section.
        if (front_list == nullptr && wild->children.head != nullptr) {
          front_list = &wild->children;
          front = &wild->children.head;
        }
        for (lang_statement** pp = &wild->children.head; *pp != nullptr;)
          if (!take(&wild->children, pp)) pp = &(*pp)->next;
        w = &(*w)->next;
      } else if ((*w)->kind == lang_input_section_enum) {
        if (!take(&os->children, w)) w = &(*w)->next;
      } else {
        w = &(*w)->next;
      }
    }
  }
}

}  // namespace

// Runs after orphans are placed, because the small-data move works on input sections already hung
// under their statements, and before sizing, because it sets or clears section sizes.
void qvinkvastro_before_allocation() {
  std::string emul = std::string("e") + vink_emulation->emulation_name;
  place_linker_small_data_first();
  if (vastro_resident && orx_get_section_by_name(output_orx, "ddrelocs") == nullptr) {
    orx_section* s = orx_make_section(output_orx, "ddrelocs");
    if (s != nullptr) {
      s->flags = SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA | SEC_CONTENTS;
      // The section is its own output section at offset 0, so a symbol defined at value 0 in it
      // resolves to its start address.
      s->output_section = s;
      s->output_offset = 0;
      orx_link_hash_entry* h =
          orx_link_hash_lookup(link_info.link_hash, "__datadata_relocs", true, false, false);
      if (h != nullptr) {
        h->link_type = orx_link_hash_defined;
        h->def_value = 0;
        h->def_section = s;
      }
    }
  }
  orx_section* sinterp = nullptr;
  if (!orx_elf32_size_dynamic_sections(output_orx, command_line.soname, command_line.rpath,
                                       command_line.export_dynamic != 0, command_line.filter_shlib,
                                       command_line.auxiliary_filters, &link_info, &sinterp,
                                       library_versions()))
    einfo("%P%F: failed to set dynamic section sizes: %E\n");
  // sinterp stays null unless the library hands back an interpreter section. The contents point at
  // the option's string without copying it, so the string must last until the output is written.
  // The size includes the terminating NUL.
  if (command_line.interpreter != nullptr && sinterp != nullptr) {
    sinterp->contents = reinterpret_cast<uint8_t*>(const_cast<char*>(command_line.interpreter));
    sinterp->raw_size = std::strlen(command_line.interpreter) + 1;
  }
  // Each file's .gnu.warning section is a message for the user. It is read, given to the warning
  // callback, and then emptied.
  for (lang_statement* f = file_chain.head; f != nullptr;
       f = static_cast<lang_input_statement*>(f)->next_file) {
    auto* is = static_cast<lang_input_statement*>(f);
    if (is->just_syms_flag) continue;
    orx_section* s = orx_get_section_by_name(is->the_file, ".gnu.warning");
    if (s == nullptr) continue;
    if (!orx_section_size_fits(is->the_file, s))
      einfo("%F%B: Can't read contents of section .gnu.warning: %E\n", is->the_file);
    std::size_t sz = static_cast<std::size_t>(s->raw_size);
    // One byte more than the section, since its contents need not end in a NUL.
    auto* msg = static_cast<char*>(support::xmalloc(sz + 1));
    if (!orx_get_section_contents(is->the_file, s, msg, 0, sz))
      einfo("%F%B: Can't read contents of section .gnu.warning: %E\n", is->the_file);
    msg[sz] = '\0';
    if (!link_info.callbacks->warning(&link_info, msg, nullptr, is->the_file, nullptr, 0))
      einfo("%F%P: internal error %s %d\n", emul.c_str(), 338);
    std::free(msg);
    // With the text already shown, a zero size keeps the message from taking room in the output.
    s->raw_size = 0;
  }
}

// Tries in turn an output section of the same name, .text for warning sections, and a new output
// section behind one of a like kind. False means nothing was placed and the caller must find a
// home for the section.
bool qvinkvastro_place_orphan(lang_input_statement* file, orx_section* s) {
  if ((s->flags & SEC_ALLOC) == 0) return false;
  orphan.hold_section = s;
  orphan.hold_use = nullptr;
  lang_for_each_statement(qvinkvastro_place_section);
  if (orphan.hold_use != nullptr) {
    wild_doit(&orphan.hold_use->children, s, orphan.hold_use, file);
    return true;
  }
  const char* secname = s->name;
  if (!link_info.shared && !link_info.relocatable &&
      std::strncmp(secname, ".gnu.warning.", 13) == 0 && orphan.hold_text != nullptr) {
    wild_doit(&orphan.hold_text->children, s, orphan.hold_text, file);
    return true;
  }
  // The first test that holds and has a statement to follow wins, so order matters. A read-only
  // ".rela.foo" with contents passes the bss and data tests and lands behind the relocation
  // sections, before the .rodata test can claim it. Read-only code fails the .rodata mask and goes
  // behind .text.
  lang_output_section_statement_type* place = nullptr;
  if ((s->flags & SEC_LOAD) != 0 && std::strncmp(secname, ".not", 4) == 0 &&
      orphan.hold_interp != nullptr)
    place = orphan.hold_interp;
  else if ((s->flags & SEC_CONTENTS) == 0 && orphan.hold_bss != nullptr)
    place = orphan.hold_bss;
  else if ((s->flags & SEC_READONLY) == 0 && orphan.hold_data != nullptr)
    place = orphan.hold_data;
  else if (std::strncmp(secname, ".rel", 4) == 0 && orphan.hold_rel != nullptr)
    place = orphan.hold_rel;
  else if ((s->flags & (SEC_CODE | SEC_READONLY)) == SEC_READONLY && orphan.hold_rodata != nullptr)
    place = orphan.hold_rodata;
  else if ((s->flags & SEC_READONLY) != 0 && orphan.hold_text != nullptr)
    place = orphan.hold_text;
  if (place == nullptr) return false;

  // An output section of this name may exist with other load flags, so a number is added until the
  // name is free: "foo", then "foo0", then "foo1". The __start_ and __stop_ names below still use
  // the plain name.
  std::string outname = secname;
  for (unsigned int count = 0; orx_get_section_by_name(output_orx, outname.c_str()) != nullptr;
       count++)
    outname = std::string(secname) + std::to_string(count);
  const char* name = stat_strdup(outname.c_str());
  orx_section* snew = orx_make_section(output_orx, name);
  if (snew == nullptr)
    einfo("%P%F: output format %s cannot represent section called %s\n",
          output_orx->file_target->vector_name, name);
  if (place->out_section != nullptr && place->out_section != snew) {
    // The new section follows the chosen one in the output.
    orx_section** pp = &output_orx->sections;
    while (*pp != snew) pp = &(*pp)->next;
    *pp = snew->next;
    // Read after the unlinking above, since the new section may itself have been the one following
    // the chosen section. A later orphan with the same neighbour goes in front of this one, here
    // and in the statement list alike.
    snew->next = place->out_section->next;
    place->out_section->next = snew;
  }

  // The new statements are gathered in a list of their own, then spliced in as one piece. stat_ptr
  // is where statements are appended, so it is borrowed and must be put back.
  lang_statement_list* old = stat_ptr;
  lang_statement_list add;
  lang_list_init(&add);
  stat_ptr = &add;
  bool symbols = plain_name(secname) && config.build_constructors;
  if (symbols) {
    std::string start = std::string("__start_") + secname;
    // Alignment power 3 gives ALIGN(8). The start symbol is aligned like the section, so it names
    // the section's first byte and not padding before it. The cap of 31 keeps the value within 32
    // bits.
    const auto align = static_cast<orx_vma>(uint64_t{1} << std::min(s->alignment_power, 31u));
    lang_add_assignment(
        exp_assop('=', stat_strdup(start.c_str()), exp_unop(ALIGN_K, exp_intop(align))));
  }
  lang_output_section_statement_type* os = lang_enter_output_section_statement(
      name, link_info.relocatable ? exp_intop(0) : nullptr, 0, 1, nullptr, nullptr, nullptr);
  wild_doit(&os->children, s, os, file);
  lang_leave_output_section_statement(0, "*default*", nullptr);
  // Set again so that the stop symbol follows the section in this list, wherever leaving the
  // section statement left stat_ptr.
  stat_ptr = &add;
  if (symbols) {
    std::string stop = std::string("__stop_") + secname;
    lang_add_assignment(exp_assop('=', stat_strdup(stop.c_str()), exp_nameop(NAME, ".")));
  }
  stat_ptr = old;
  if (add.head != nullptr) {
    // If the chosen statement is not reached, the new ones go to the end of the script.
    lang_statement** after = link_after(&statement_list.head, place);
    if (after == nullptr) after = statement_list.tail;
    bool at_end = after == statement_list.tail;
    *add.tail = *after;
    *after = add.head;
    // When the splice is at the end, the tail must move to the last new statement; otherwise the
    // next append would overwrite the link and lose them all.
    if (at_end) statement_list.tail = add.tail;
  }
  return true;
}

// Drops the remembered statements, which belong to one link's statement list and must not be
// followed in another.
void vinkorphan_reset() { orphan = orphan_state{}; }

}  // namespace vink
