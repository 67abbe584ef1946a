// The cross reference table and the NOCROSSREFS check. add_cref, fed by the
// notice callback for every symbol of every input, records per symbol which
// files define it, make it common or refer to it; the table is made on the
// first notice, so a link without --cref or NOCROSSREFS never builds it.
// output_cref prints it sorted by demangled name once the link is done, and
// the NOCROSSREFS check walks the same table.
#include "vink/vinkcref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/link/link.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinkmsg.h"

namespace vink {

// Set once the table is really set up and cleared by cref_reset; the output and check functions
// test it before they touch cref_table, which is not usable until then.
bool cref_initialized = false;
// Counts the entries made in the table. output_cref compares it with what the traversal collects,
// so it must be cleared whenever the table is freed.
unsigned int cref_symcount = 0;

namespace {

orx_hash_table cref_table;

// Runs when the table needs a new entry, so cref_symcount grows once per distinct name, however
// many files mention it. The casts between the two entry types rely on root being the first member
// of cref_hash_entry.
orx_hash_entry* cref_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                  const char* string) {
  if (entry == nullptr) {
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(cref_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = orx_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto* ret = reinterpret_cast<cref_hash_entry*>(entry);
    ret->demangled = nullptr;
    ret->refs = nullptr;
    cref_symcount++;
  }
  return entry;
}

struct fill_state {
  std::vector<cref_hash_entry*>* entries;
};

// Demangles each name once and keeps the result in the entry, so the sort need not demangle again
// at every comparison. A name already filled in means that an earlier output_cref did not clean
// up.
bool cref_fill_array(orx_hash_entry* he, void* data) {
  auto* h = reinterpret_cast<cref_hash_entry*>(he);
  if (h->demangled != nullptr) einfo("%F%P: internal error %s %d\n", "../../vink/vinkcref", 204);
  h->demangled = demangle(h->root.string);
  static_cast<fill_state*>(data)->entries->push_back(h);
  return true;
}

// Both names must have been filled in by cref_fill_array. Symbols that demangle to the same text
// compare equal, and the stable sort then leaves them in traversal order.
bool cref_sort_array(const cref_hash_entry* a, const cref_hash_entry* b) {
  return std::strcmp(a->demangled, b->demangled) < 0;
}

// Reports a name the link's own table lacks and returns null. The message does not stop the
// callers: output_one_cref still prints such a symbol, while check_nocrossref skips it.
orx_link_hash_entry* main_hash_entry(const char* name) {
  orx_link_hash_entry* h = link_info.link_hash != nullptr
                               ? orx_link_hash_lookup(link_info.link_hash, name, false, false, true)
                               : nullptr;
  if (h == nullptr) einfo("%P: symbol `%T' missing from main hash table\n", name);
  return h;
}

void output_one_cref(FILE* fp, cref_hash_entry* h) {
  orx_link_hash_entry* hl = main_hash_entry(h->root.string);
  if (hl != nullptr &&
      (hl->link_type == orx_link_hash_defined || hl->link_type == orx_link_hash_defweak)) {
    // The section holding the definition has no place in the output, so the symbol is left out of
    // the table.
    if (hl->def_section->output_section == nullptr) return;
    orx_file* owner = hl->def_section->owner;
    if (owner != nullptr && (owner->file_flags & DYNAMIC) != 0) {
      // A symbol defined in a shared object is listed only if some file that is not one mentions
      // it; otherwise it concerns the shared objects alone and would only add noise.
      bool non_dynamic_ref = false;
      for (cref_ref* r = h->refs; r != nullptr; r = r->next)
        if ((r->file->file_flags & DYNAMIC) == 0) non_dynamic_ref = true;
      if (!non_dynamic_ref) return;
    }
  }
  std::fprintf(fp, "%s ", h->demangled);
  // Counts the space printed after the name. File names start at column 50, matching the heading:
  // a 10 character name gives 11 and is padded with 39 spaces, while one of 60 characters gets no
  // padding at all.
  int len = static_cast<int>(std::strlen(h->demangled)) + 1;
  bool any = false;
  auto print_file = [&](cref_ref* r) {
    for (; len < 50; len++) std::putc(' ', fp);
    lfinfo(fp, "%B\n", r->file);
    // From the second file on there is no name at the left, so the whole 50 columns are filled
    // with spaces.
    len = 0;
    any = true;
  };
  // Defining files come first, then the ones that only refer to the symbol or make it common. A
  // file that does both is printed once, in this pass.
  for (cref_ref* r = h->refs; r != nullptr; r = r->next)
    if (r->def) print_file(r);
  for (cref_ref* r = h->refs; r != nullptr; r = r->next)
    if (!r->def) print_file(r);
  if (!any) einfo("%F%P: internal error %s %d\n", "../../vink/vinkcref", 335);
}

// Returns the symbol table of a file, reading it on first use and keeping it in the input
// statement for later calls. When there is no statement to keep it in, owned is set and the caller
// must free the array.
orx_symbol** file_symbols(orx_file* file, bool* owned) {
  auto* entry = static_cast<lang_input_statement*>(file->user_data);
  *owned = false;
  if (entry != nullptr && entry->asymbols != nullptr) return entry->asymbols;
  long size = file->file_target->get_symtab_upper_bound(file);
  if (size < 0) einfo("%B%F: could not read symbols; %E\n", file);
  // An upper bound of zero still asks for one byte, so the request is never for an empty block.
  auto** symbols = static_cast<orx_symbol**>(support::xmalloc(size > 0 ? size : 1));
  long count = file->file_target->get_symtab(file, symbols);
  if (count < 0) einfo("%B%F: could not read symbols: %E\n", file);
  if (entry != nullptr) {
    // From here the statement holds the array; owned stays false so that check_refs does not free
    // what later calls will be given.
    entry->asymbols = symbols;
    entry->symbol_count = static_cast<unsigned int>(count);
  } else {
    *owned = true;
  }
  return symbols;
}

bool in_list(const lang_nocrossref* list, const char* name) {
  for (; list != nullptr; list = list->next)
    if (std::strcmp(list->name, name) == 0) return true;
  return false;
}

// The relocations of one referring file against a symbol of a listed section.
void check_refs(orx_file* file, const char* name, orx_section* defsec,
                const lang_nocrossref* list) {
  // The caller has already made sure that this is not null; its name goes into the message below.
  orx_section* defos = defsec->output_section;
  bool owned = false;
  orx_symbol** symbols = file_symbols(file, &owned);
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    orx_section* os = s->output_section;
    // References from within the defining output section are allowed, and a section left out of
    // the output cannot hold a prohibited one.
    if (os == nullptr || os == defos) continue;
    // Only sections named in the same list may not refer to each other. With a list of .text and
    // .data and a symbol in .data, a use in .text is reported and one in .bss is not.
    if (!in_list(list, os->name)) continue;
    orx_section_relocs relocs = orx_read_section_relocs(file, s, symbols);
    if (!relocs.ok()) einfo("%B%F: could not read relocs: %E\n", file);
    for (orx_reloc* r : relocs.relocs) {
      if (r->symbol_ptr == nullptr || *r->symbol_ptr == nullptr) continue;
      orx_symbol* sym = *r->symbol_ptr;
      // The name catches ordinary references. Inside the defining file a relocation may go through
      // a local or section symbol instead, so there a symbol lying in the defining section counts
      // too.
      if (std::strcmp(sym->name, name) == 0 || (file == defsec->owner && sym->section == defsec))
        einfo("%X%C: prohibited cross reference from %s to `%T' in %s\n", file, s, r->reloc_address,
              os->name, sym->name, defos->name);
    }
  }
  if (owned) std::free(symbols);
}

bool check_nocrossref(orx_hash_entry* he, void*) {
  auto* h = reinterpret_cast<cref_hash_entry*>(he);
  orx_link_hash_entry* hl = main_hash_entry(h->root.string);
  if (hl == nullptr) return true;
  if (hl->link_type != orx_link_hash_defined && hl->link_type != orx_link_hash_defweak) return true;
  orx_section* defsec = hl->def_section;
  if (defsec->output_section == nullptr) return true;
  const char* defname = defsec->output_section->name;
  // An output section may appear in several NOCROSSREFS lists, and each list that names it is
  // checked on its own.
  for (lang_nocrossrefs* ncrs = nocrossref_list; ncrs != nullptr; ncrs = ncrs->next) {
    if (!in_list(ncrs->list, defname)) continue;
    for (cref_ref* r = h->refs; r != nullptr; r = r->next)
      check_refs(r->file, h->root.string, defsec, ncrs->list);
  }
  return true;
}

}  // namespace

void add_cref(const char* name, orx_file* file, orx_section* section, orx_vma) {
  if (!cref_initialized) {
    if (!orx_hash_table_init(&cref_table, cref_hash_newfunc)) {
      einfo("%X%P: orx_hash_table_init of cref table failed: %E\n");
      return;
    }
    cref_initialized = true;
  }
  auto* h = reinterpret_cast<cref_hash_entry*>(orx_hash_lookup(&cref_table, name, true, false));
  if (h == nullptr) {
    einfo("%X%P: cref_hash_lookup failed: %E\n");
    return;
  }
  // A file has one record per symbol, however often it mentions the name; later notices only add
  // flags to it.
  cref_ref* r = h->refs;
  while (r != nullptr && r->file != file) r = r->next;
  if (r == nullptr) {
    r = static_cast<cref_ref*>(orx_hash_allocate(&cref_table, sizeof(cref_ref)));
    if (r == nullptr) einfo("%X%P: cref alloc failed: %E\n");
    // New records go to the front, so the list runs from the latest file to the earliest. Their
    // memory comes from the table, which is why they are not freed one by one.
    r->next = h->refs;
    h->refs = r;
    r->file = file;
    r->def = r->common = r->undef = false;
  }
  // One call sets one flag, but flags build up over calls: a file that first refers to a symbol
  // and later defines it ends with both undef and def.
  if (orx_is_und_section(section))
    r->undef = true;
  else if ((section->flags & SEC_COMMON_STORAGE) != 0)
    r->common = true;
  else
    r->def = true;
}

void output_cref(FILE* fp) {
  std::fprintf(fp, "\nCross Reference Table\n\n");
  std::fprintf(fp, "Symbol%44sFile\n", "");
  if (!cref_initialized) {
    std::fprintf(fp, "No symbols\n");
    return;
  }
  std::vector<cref_hash_entry*> entries;
  fill_state st{&entries};
  orx_hash_traverse(&cref_table, cref_fill_array, &st);
  // A difference means that entries were lost or counted twice, so the table cannot be trusted.
  if (entries.size() != cref_symcount)
    einfo("%F%P: internal error %s %d\n", "../../vink/vinkcref", 259);
  std::stable_sort(entries.begin(), entries.end(), cref_sort_array);
  for (cref_hash_entry* h : entries) output_one_cref(fp, h);
  // The demangled names are released with free, and clearing the pointers lets a second
  // output_cref pass the test in cref_fill_array.
  for (cref_hash_entry* h : entries) {
    std::free(const_cast<char*>(h->demangled));
    h->demangled = nullptr;
  }
}

void check_nocrossrefs() {
  if (!cref_initialized) return;
  orx_hash_traverse(&cref_table, check_nocrossref, nullptr);
}

// Clearing the flag makes the next add_cref set up a new table; the count starts from zero with
// it.
void cref_reset() {
  if (cref_initialized) orx_hash_table_free(&cref_table);
  cref_initialized = false;
  cref_symcount = 0;
}

}  // namespace vink
