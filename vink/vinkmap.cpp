// The map file, printed after the link from the final statement list: the
// memory regions, then every statement in list order with its address and
// size. print_dot is the address the walk has reached: an assignment is
// evaluated against it once more, so the map shows the value it had at its
// place in the list.
#include "vink/vinkmap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orx/link/link.h"
#include "orx/reloc.h"
#include "orx/section.h"
#include "vink/vinkexp.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmsg.h"
#include "vink/vinkproc.h"

namespace vink {

namespace {

[[noreturn]] void internal(int line) {
  einfo("%F%P: internal error %s %d\n", "../../vink/vinklang", line);
  std::abort();
}

// Names share a 16-column field; a longer name has the rest on the next line.
void pad_to_16(std::size_t len) {
  if (len >= 15) {
    print_nl();
    len = 0;
  }
  print_spaces(16 - len);
}

// The defined symbols of each input section in the order of the link hash
// table's traversal, gathered in one traversal for the whole map: walking the
// table once per input section grows with sections times symbols. The symbols
// are listed in traversal order, then grouped by section with a stable sort,
// which keeps that order within each section.
struct section_symbols {
  bool gathered = false;
  std::vector<std::pair<const orx_section*, orx_link_hash_entry*>> symbols;
  // Where each section's symbols begin and end in the list.
  std::unordered_map<const orx_section*, std::pair<size_t, size_t>> by_section;
};

// The map writer's position and the symbols gathered for it.
struct map_state {
  orx_vma print_dot = 0;
  section_symbols defined_symbols;
};
map_state map;

bool gather_symbol(orx_link_hash_entry* h, void*) {
  if (h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak)
    map.defined_symbols.symbols.emplace_back(h->def_section, h);
  return true;
}

void gather_section_symbols() {
  section_symbols& d = map.defined_symbols;
  d.gathered = true;
  orx_link_hash_traverse(link_info.link_hash, gather_symbol, nullptr);
  std::stable_sort(d.symbols.begin(), d.symbols.end(), [](const auto& x, const auto& y) {
    return std::less<const orx_section*>()(x.first, y.first);
  });
  for (size_t i = 0; i < d.symbols.size();) {
    size_t end = i + 1;
    while (end < d.symbols.size() && d.symbols[end].first == d.symbols[i].first) ++end;
    d.by_section.emplace(d.symbols[i].first, std::make_pair(i, end));
    i = end;
  }
}

void print_section_symbols(orx_section* sec) {
  if (!map.defined_symbols.gathered) gather_section_symbols();
  auto found = map.defined_symbols.by_section.find(sec);
  if (found == map.defined_symbols.by_section.end()) return;
  const auto& symbols = map.defined_symbols.symbols;
  const auto [first, end] = found->second;
  // The entries lie all over the table: each is asked for a few lines ahead,
  // and its name when its entry has come.
  constexpr size_t kAhead = 8;
  for (size_t i = first; i < end && i < first + kAhead; ++i) __builtin_prefetch(symbols[i].second);
  for (size_t i = first; i < end; ++i) {
    if (i + kAhead < end) __builtin_prefetch(symbols[i + kAhead].second);
    if (i + kAhead / 2 < end) __builtin_prefetch(symbols[i + kAhead / 2].second->root.string);
    orx_link_hash_entry* h = symbols[i].second;
    print_spaces(16);
    minfo("0x%V   ", h->def_value + sec->output_offset + sec->output_section->vma);
    minfo("             %T\n", h->root.string);
  }
}

const char* data_word(int type) {
  switch (type) {
    case QUAD: return "QUAD";
    case SQUAD: return "SQUAD";
    case LONG: return "LONG";
    case SHORT: return "SHORT";
    case BYTE: return "BYTE";
    default: return "";
  }
}

}  // namespace

void lang_map_flags(orx_flags flags) {
  if (flags & SEC_ALLOC) minfo("a");
  if (flags & SEC_CODE) minfo("x");
  if (flags & SEC_READONLY) minfo("r");
  if (flags & SEC_DATA) minfo("w");
  if (flags & SEC_LOAD) minfo("l");
}

void print_statement_list(lang_statement* s, lang_output_section_statement_type* os) {
  for (; s != nullptr; s = s->next) print_statement(s, os);
}

void print_statement(lang_statement* s, lang_output_section_statement_type* os) {
  switch (s->kind) {
    case lang_output_section_statement_enum: {
      auto* o = static_cast<lang_output_section_statement_type*>(s);
      if (o != abs_output_section) {
        minfo("\n%s", o->name);
        if (o->out_section != nullptr) {
          map.print_dot = o->out_section->vma;
          pad_to_16(std::strlen(o->name));
          minfo("0x%V %W", o->out_section->vma, o->out_section->raw_size);
          if (o->load_base != nullptr)
            minfo(" load address 0x%V",
                  exp_get_abs_int(o->load_base, 0, "load base", lang_final_phase_enum));
        }
        print_nl();
      }
      print_statement_list(o->children.head, o);
      break;
    }
    case lang_assignment_statement_enum: {
      auto* a = static_cast<lang_assignment_statement*>(s);
      print_spaces(16);
      etree_value_type r = exp_fold_tree(a->exp->src != nullptr ? a->exp->src : a->exp, os,
                                         lang_final_phase_enum, map.print_dot, &map.print_dot);
      if (r.valid) {
        orx_vma v = r.value;
        if (r.section != nullptr && r.section->out_section != nullptr)
          v += r.section->out_section->vma;
        minfo("0x%V", v);
        if (a->exp->name != nullptr && std::strcmp(a->exp->name, ".") == 0) map.print_dot = v;
      } else {
        minfo("*undef*   ");
      }
      print_spaces(16);
      exp_print_tree(a->exp);
      print_nl();
      break;
    }
    case lang_input_statement_enum: {
      auto* f = static_cast<lang_input_statement*>(s);
      if (f->filename != nullptr) minfo("LOAD %s\n", f->filename);
      break;
    }
    case lang_address_statement_enum: {
      auto* a = static_cast<lang_address_statement*>(s);
      minfo("Address of section %s set to ", a->section_name);
      exp_print_tree(a->address);
      print_nl();
      break;
    }
    case lang_wild_statement_enum: {
      auto* w = static_cast<lang_wild_statement*>(s);
      minfo(" %s", w->filename != nullptr ? w->filename : "*");
      minfo("(%s)\n", w->section_name != nullptr ? w->section_name : "*");
      print_statement_list(w->children.head, os);
      break;
    }
    case lang_input_section_enum: {
      auto* is = static_cast<lang_input_section*>(s);
      orx_section* i = is->section;
      orx_vma size = i->final_size != 0 ? i->final_size : i->raw_size;
      if (size == 0) break;
      minfo(" %s", i->name);
      if (i->output_section != nullptr) {
        pad_to_16(std::strlen(i->name) + 1);
        orx_vma addr = i->output_section->vma + i->output_offset;
        minfo("0x%V %W %B\n", addr, size, i->owner);
        if (i->final_size != 0 && i->final_size != i->raw_size) {
          print_spaces(27);
          minfo("%W (size before relaxing)\n", i->raw_size);
        }
        if (link_info.link_hash != nullptr) print_section_symbols(i);
        map.print_dot = addr + size;
      }
      break;
    }
    case lang_object_symbols_statement_enum: minfo(" CREATE_OBJECT_SYMBOLS\n"); break;
    case lang_fill_statement_enum:
      minfo(" FILL mask 0x%x\n", static_cast<lang_fill_statement*>(s)->fill);
      break;
    case lang_data_statement_enum: {
      auto* d = static_cast<lang_data_statement*>(s);
      print_spaces(16);
      orx_vma addr = d->output_vma + d->output_section->vma;
      orx_vma size = data_size(d->type);
      minfo("0x%V %W %s 0x%v", addr, size, data_word(d->type), d->value);
      if (d->exp->kind != etree_value) {
        print_space();
        exp_print_tree(d->exp);
      }
      print_nl();
      map.print_dot = addr + size;
      break;
    }
    case lang_reloc_statement_enum: {
      auto* r = static_cast<lang_reloc_statement*>(s);
      print_spaces(16);
      orx_vma addr = r->output_vma + r->output_section->vma;
      orx_vma size = orx_get_reloc_size(r->howto);
      minfo("0x%V %W RELOC %s ", addr, size, r->howto->name);
      minfo("%s+", r->name != nullptr ? r->name : r->section->name);
      exp_print_tree(r->addend_exp);
      print_nl();
      map.print_dot = addr + size;
      break;
    }
    case lang_target_statement_enum:
      minfo("TARGET(%s)\n", static_cast<lang_target_statement*>(s)->target);
      break;
    case lang_output_statement_enum:
      minfo("OUTPUT(%s", static_cast<lang_output_statement*>(s)->name);
      if (output_target != nullptr) minfo(" %s", output_target);
      minfo(")\n");
      break;
    case lang_padding_statement_enum: {
      auto* p = static_cast<lang_padding_statement*>(s);
      minfo(" *fill*");
      print_spaces(9);
      orx_vma addr = p->output_offset + p->output_section->vma;
      minfo("0x%V %W", addr, p->size);
      if (p->fill != 0) minfo(" %u", p->fill);
      print_nl();
      map.print_dot = addr + p->size;
      break;
    }
    case lang_group_statement_enum:
      minfo("START GROUP\n");
      print_statement_list(static_cast<lang_group_statement*>(s)->children.head, os);
      minfo("END GROUP\n");
      break;
    case lang_constructors_statement_enum:
      if (constructor_list.head != nullptr) {
        minfo(" CONSTRUCTORS\n");
        print_statement_list(constructor_list.head, os);
      }
      break;
    case lang_afile_asection_pair_statement_enum: internal(2017);
    default: minfo("Fail with %d\n", static_cast<int>(s->kind)); internal(1962);
  }
}

void lang_map() {
  minfo("\nMemory Configuration\n\n");
  std::fprintf(config.map_file, "%-16s %-18s %-18s %s\n", "Name", "Origin", "Length", "Attributes");
  for (lang_memory_region* m = lang_memory_region_list; m != nullptr; m = m->next) {
    std::fprintf(config.map_file, "%-16s ", m->name);
    std::fprintf(config.map_file, "0x%08lx ", static_cast<unsigned long>(m->origin));
    print_spaces(8);
    minfo("0x%V", static_cast<orx_vma>(m->length));
    if (m->flags != 0 || m->not_flags != 0) {
      print_spaces(8);
      if (m->flags != 0) {
        print_space();
        lang_map_flags(m->flags);
      }
      if (m->not_flags != 0) {
        minfo(" !");
        lang_map_flags(m->not_flags);
      }
    }
    print_nl();
  }
  minfo("\nLinker script and memory map\n\n");
  map.defined_symbols = section_symbols{};
  print_statement_list(statement_list.head, abs_output_section);
  map.defined_symbols = section_symbols{};
}

void vinkmap_reset() { map = map_state{}; }

}  // namespace vink
