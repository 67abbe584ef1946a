// The map file, printed after the link from the final statement list: the
// memory regions, then every statement in list order with its address and
// size. print_dot is the address the walk has reached: an assignment is
// evaluated against it once more, so the map shows the value it had at its
// place in the list.
#include "vink/vinkmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
// table once per input section grows with sections times symbols. Each symbol
// keeps what its line shows, and the names are copied in the order they are
// printed in, so that printing reads no entry again.
struct section_symbol {
  orx_vma value = 0;  // within its section
  const char* name = nullptr;
};

// A number for each section met, from 0 in the order met: an open-addressed
// table keyed by the section's address. Asked once per symbol, it has to be
// cheaper than a node-based map.
class section_numbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The section's number, given the next one if it has none yet.
  uint32_t number_of(const orx_section* section) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    slot& s = slots_[place(section)];
    if (s.section == nullptr) s = {section, count_++};
    return s.number;
  }

  uint32_t find(const orx_section* section) const {
    if (slots_.empty()) return kNone;
    const slot& s = slots_[place(section)];
    return s.section != nullptr ? s.number : kNone;
  }

 private:
  struct slot {
    const orx_section* section = nullptr;
    uint32_t number = 0;
  };

  // The slot holding the section, or the empty one where it would go.
  size_t place(const orx_section* section) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(
        (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(section)) * 0x9E3779B97F4A7C15ull) >>
        (64 - bits_));
    while (slots_[i].section != nullptr && slots_[i].section != section) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<slot> old = std::move(slots_);
    bits_ = old.empty() ? 10 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, slot{});
    for (const slot& s : old)
      if (s.section != nullptr) slots_[place(s.section)] = s;
  }

  std::vector<slot> slots_;
  unsigned bits_ = 0;
  uint32_t count_ = 0;
};

// Where the symbols of one section begin and end in the list. While gathering,
// end counts the section's symbols and name_bytes the bytes of their names;
// while grouping, name_bytes is where the section's next name goes.
struct section_place {
  size_t first = 0;
  size_t end = 0;
  size_t name_bytes = 0;
};

struct section_symbols {
  bool gathered = false;
  // Grouped by section, in traversal order within each.
  std::vector<section_symbol> symbols;
  // The symbols' names, each with its terminating null, in the same order.
  std::vector<char> names;
  section_numbers numbers;
  // The place of the section of each number.
  std::vector<section_place> places;
};

// A symbol met in the traversal: its section, and its value. The section is
// numbered after the walk, and its number then takes the place of its address.
struct met_symbol {
  union {
    const orx_section* section;
    uint32_t number;
  };
  orx_vma value;
};

// The symbols in the order the traversal met them. Their names are copied as
// they are met, while the walk has their entries at hand, one after another in
// the same order. Nothing else is looked up meanwhile: the output's walk reads
// entries all over memory, and a lookup of each symbol's section amid it would
// miss the caches as often as the entries do.
struct met_symbols {
  std::vector<met_symbol> symbols;
  std::vector<char> names;
  bool walked = false;  // met in the output's walk of the table
};

// The map writer's position and the symbols gathered for it.
struct map_state {
  orx_vma print_dot = 0;
  section_symbols defined_symbols;
  // What the output's walk of the table met, when the map watched it.
  met_symbols met_in_output;
  // The symbol lines being built, written out a block at a time.
  std::string lines;
};
constexpr size_t kLinesBlock = 64 * 1024;
map_state map;

// A symbol without a section is in none the map lists.
bool gather_symbol(orx_link_hash_entry* h, void* data) {
  if ((h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak) &&
      h->def_section != nullptr) {
    auto* met = static_cast<met_symbols*>(data);
    const char* name = h->root.string;
    met->symbols.push_back({{h->def_section}, h->def_value});
    met->names.insert(met->names.end(), name, name + std::strlen(name) + 1);
  }
  return true;
}

// The output's walk of the table meets every entry in the order the map's own
// walk would: the map gathers its symbols there instead of walking them again.
bool gather_symbol_in_output(orx_link_hash_entry* h, void* data) {
  static_cast<met_symbols*>(data)->walked = true;
  return gather_symbol(h, data);
}

// Groups the symbols by section without sorting them: each section gets room
// for as many as it counted, and they fill it in the order they were met.
void gather_section_symbols() {
  section_symbols& d = map.defined_symbols;
  d.gathered = true;
  met_symbols met = std::move(map.met_in_output);
  map.met_in_output = met_symbols{};
  if (!met.walked) {
    met.symbols.reserve(link_info.link_hash->table.count);
    orx_link_hash_traverse(link_info.link_hash, gather_symbol, &met);
  }
  // Each section is numbered in the order met, and counts its symbols and the
  // bytes of their names.
  const char* name = met.names.data();
  for (met_symbol& m : met.symbols) {
    const uint32_t number = d.numbers.number_of(m.section);
    if (number == d.places.size()) d.places.emplace_back();
    const size_t size = std::strlen(name) + 1;
    name += size;
    section_place& place = d.places[number];
    ++place.end;
    place.name_bytes += size;
    m.number = number;
  }
  size_t next = 0;
  size_t next_name = 0;
  for (section_place& place : d.places) {
    const size_t count = place.end;
    const size_t bytes = place.name_bytes;
    place = {next, next, next_name};
    next += count;
    next_name += bytes;
  }
  d.symbols.resize(met.symbols.size());
  d.names.resize(next_name);
  const char* from = met.names.data();
  for (const met_symbol& m : met.symbols) {
    section_place& place = d.places[m.number];
    const size_t size = std::strlen(from) + 1;
    char* to = d.names.data() + place.name_bytes;
    std::memcpy(to, from, size);
    from += size;
    place.name_bytes += size;
    d.symbols[place.end++] = {m.value, to};
  }
}

void print_section_symbols(orx_section* sec) {
  if (!map.defined_symbols.gathered) gather_section_symbols();
  const section_symbols& d = map.defined_symbols;
  const uint32_t number = d.numbers.find(sec);
  if (number == section_numbers::kNone) return;
  const auto& symbols = d.symbols;
  const section_place& place = d.places[number];
  const orx_vma base = sec->output_offset + sec->output_section->vma;
  // A line is sixteen spaces, the address as %V prints it, sixteen spaces and
  // the name as %T shows it. The lines are built in memory and written a block
  // at a time: a map can list a million of them.
  std::string& lines = map.lines;
  auto write_lines = [&lines] {
    std::fwrite(lines.data(), 1, lines.size(), config.map_file);
    lines.clear();
  };
  for (size_t i = place.first; i < place.end; ++i) {
    lines.append(16, ' ');
    lines += "0x";
    append_vma(lines, symbols[i].value + base);
    lines.append(16, ' ');
    append_demangled(lines, symbols[i].name);
    lines += '\n';
    if (lines.size() >= kLinesBlock) write_lines();
  }
  write_lines();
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

void lang_map_watch_output() {
  map.met_in_output.symbols.reserve(link_info.link_hash->table.count);
  link_info.output_walk = gather_symbol_in_output;
  link_info.output_walk_data = &map.met_in_output;
}

}  // namespace vink
