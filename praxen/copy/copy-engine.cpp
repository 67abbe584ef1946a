// The copy engine's object copy: the option lists, the rule that leaves a
// section out, the section walkers that rebuild every kept section on the
// output, and the symbol filter.
//
// The output is built entirely through the library: sections are made anew
// (size, addresses, alignment, flags, per-format data, relocations, contents)
// and the output is handed a filtered table of the input's own symbols.
// Relocations copied to the output keep pointing at input symbols, so every
// symbol that a relocation of a kept section names is marked SYM_KEEP before
// filtering and survives every level of stripping.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/debug/debug.h"
#include "praxen/utils.h"
#include "support/alloc.h"

namespace copier {

int strip_symbols = STRIP_UNDEF;
int discard_locals = LOCALS_UNDEF;
symbol_name_list* keep_specific_list = nullptr;
symbol_name_list* strip_specific_list = nullptr;
bool sections_removed = false;
bool sections_copied = false;
bool output_created = false;
bool verbose = false;
int status = 0;

bool set_start_set = false;
orx_vma set_start = 0;
orx_vma adjust_start = 0;
orx_vma adjust_section_vma = 0;
section_add* add_sections = nullptr;
bool gap_fill_set = false;
uint8_t gap_fill = 0;
bool pad_to_set = false;
orx_vma pad_to = 0;
int copy_byte = -1;
int interleave = 4;
bool convert_debugging = false;
bool change_leading_char = false;
bool remove_leading_char = false;
bool weaken = false;
symbol_name_list* weaken_specific_list = nullptr;
symbol_name_list* localize_specific_list = nullptr;

}  // namespace copier

using namespace copier;

namespace {

section_list* adjust_sections = nullptr;

// The input symbol table, and the null-terminated table of kept symbols that
// the output refers to until it is closed; both are replaced by the next copy.
orx_symbol** isympp = nullptr;
orx_symbol** osympp = nullptr;

// The step names of setup_section's report.
const char* const step_making = "making";
const char* const step_size = "size";
const char* const step_flags = "flags";
const char* const step_private = "private data";

// The first clause of the rule: debugging sections go with the debugging
// symbols, and when the debugging information is converted.
bool strips_debugging_section(const orx_section* sec) {
  return (sec->flags & SEC_DEBUGGING) != 0 &&
         (strip_symbols == STRIP_DEBUG || strip_symbols == STRIP_UNNEEDED ||
          strip_symbols == STRIP_ALL || discard_locals == LOCALS_ALL || convert_debugging);
}

// Whether the bytes of a section are thinned out to every interleave-th one.
bool selects_bytes(const orx_section* isection) {
  return copy_byte >= 0 && (isection->flags & SEC_CONTENTS) != 0;
}

// Whether a section is left out of the output (and its symbols with it).
bool is_strip_section(const orx_section* sec) {
  if (strips_debugging_section(sec)) return true;
  if (sections_removed || sections_copied) {
    const section_list* p = find_section_list(sec->name, false);
    if (sections_removed && p != nullptr && p->remove) return true;
    if (sections_copied && (p == nullptr || !p->copy)) return true;
  }
  return false;
}

bool is_standard_section_symbol(const orx_symbol* sym) {
  return sym == orx_com_section.symbol || sym == orx_abs_section.symbol ||
         sym == orx_und_section.symbol;
}

void section_failure(orx_file* input, orx_section* isection, const char* step) {
  std::fprintf(stderr, "%s: %s: section `%s': error in %s: %s\n", program_name, input->filename,
               isection->name, step, orx_errmsg(orx_get_error()));
  status = 1;
}

// Makes the output section of one input section.
void setup_section(orx_file* input, orx_section* isection, void* output_arg) {
  auto* output = static_cast<orx_file*>(output_arg);
  if (strips_debugging_section(isection)) return;
  section_list* p = find_section_list(isection->name, false);
  if (p != nullptr) p->used = 1;
  if (p != nullptr && p->remove) return;
  if (sections_copied && (p == nullptr || !p->copy)) return;

  orx_section* osection = orx_make_section_anyway(output, isection->name);
  if (osection == nullptr) return section_failure(input, isection, step_making);
  // Thinned-out contents get their size here: once the first contents are
  // written, the output takes no more size changes.
  orx_vma size = isection->raw_size;
  if (selects_bytes(isection)) size /= static_cast<orx_vma>(interleave);
  if (!orx_set_section_size(output, osection, size))
    return section_failure(input, isection, step_size);

  auto address = [p](orx_vma from) {
    if (p != nullptr && p->adjust == 1) return from + p->val;
    if (p != nullptr && p->adjust == 2) return p->val;
    return from + adjust_section_vma;
  };
  osection->vma = address(isection->vma);
  osection->vma_set = 1;
  osection->lma = address(isection->lma);
  osection->alignment_power = isection->alignment_power;

  orx_flags flags = isection->flags;
  if (p != nullptr && p->set_flags) flags = p->flags | (isection->flags & SEC_CONTENTS);
  if (!orx_set_section_flags(output, osection, flags))
    return section_failure(input, isection, step_flags);

  isection->output_section = osection;
  isection->output_offset = 0;

  if (!output->file_target->copy_private_section_data(input, isection, output, osection))
    return section_failure(input, isection, step_private);
}

// Gives every symbol that a relocation of a kept section names SYM_KEEP.
void mark_symbols_used_in_relocations(orx_file* input, orx_section* isection, void* symbolsarg) {
  auto** symbols = static_cast<orx_symbol**>(symbolsarg);
  if (isection->output_section == nullptr || (isection->flags & SEC_RELOC) == 0) return;
  orx_section_relocs relocs = orx_read_section_relocs(input, isection, symbols);
  if (!relocs.ok()) orx_fatal(input->filename);
  for (orx_reloc* r : relocs.relocs) {
    orx_symbol** slot = r->symbol_ptr;
    if (slot != nullptr && *slot != nullptr && !is_standard_section_symbol(*slot))
      (*slot)->flags |= SYM_KEEP;
  }
}

// Copies the relocations and contents of one input section to its output section.
void copy_section(orx_file* input, orx_section* isection, void* output_arg) {
  auto* output = static_cast<orx_file*>(output_arg);
  if (is_strip_section(isection)) return;
  orx_section* osection = isection->output_section;
  if (osection == nullptr || isection->raw_size == 0) return;

  // A section without relocations is not asked for them: formats that have
  // none refuse the question.
  orx_section_relocs relocs;
  if ((isection->flags & SEC_RELOC) != 0) {
    relocs = orx_read_section_relocs(input, isection, isympp);
  } else {
    relocs.bounded = relocs.read = true;
  }
  if (!relocs.ok()) {
    orx_nonfatal(input->filename);
    status = 1;
    return;
  }
  if (relocs.relocs.empty()) {
    orx_set_reloc(output, osection, nullptr, 0);
  } else {
    // The output refers to the array until it is written, so it lives in the
    // output's pool, ended by a null like the reader's.
    size_t count = relocs.relocs.size();
    auto** relpp = static_cast<orx_reloc**>(orx_alloc(output, (count + 1) * sizeof(orx_reloc*)));
    if (relpp == nullptr) {
      orx_nonfatal(output->filename);
      status = 1;
      return;
    }
    std::copy(relocs.relocs.begin(), relocs.relocs.end(), relpp);
    relpp[count] = nullptr;
    orx_set_reloc(output, osection, relpp, static_cast<unsigned int>(count));
  }

  isection->final_size = isection->raw_size;
  isection->reloc_done = 1;

  orx_size_type size = isection->raw_size;
  if ((isection->flags & SEC_CONTENTS) != 0) {
    auto* memhunk = static_cast<uint8_t*>(support::xmalloc(size));
    bool read = orx_get_section_contents(input, isection, memhunk, 0, size);
    if (read && selects_bytes(isection)) {
      // The byte at copy_byte and every interleave-th after it, in place.
      uint8_t* to = memhunk;
      for (uint64_t from = static_cast<uint64_t>(copy_byte); from < size;
           from += static_cast<uint64_t>(interleave))
        *to++ = memhunk[from];
      size /= static_cast<orx_size_type>(interleave);
    }
    if (!read) {
      orx_nonfatal(input->filename);
      status = 1;
    } else if (!orx_set_section_contents(output, osection, memhunk, 0, size)) {
      orx_nonfatal(output->filename);
      status = 1;
    }
    std::free(memhunk);
    return;
  }
  const section_list* p = find_section_list(isection->name, false);
  if (p != nullptr && p->set_flags && (p->flags & SEC_CONTENTS) != 0) {
    void* zeros = support::xmalloc(size);
    std::memset(zeros, 0, size);
    if (!orx_set_section_contents(output, osection, zeros, 0, size)) {
      orx_nonfatal(output->filename);
      status = 1;
    }
    std::free(zeros);
  }
}

bool keep_by_level(orx_file* file, const orx_symbol* sym) {
  orx_flags flags = sym->flags;
  if ((flags & SYM_KEEP) != 0) return true;
  if (strip_symbols == STRIP_ALL) return false;
  // What a link against the output needs: its global and weak definitions
  // and its commons, whether or not a relocation of its own names them.
  bool undefined = orx_is_und_section(sym->section);
  if (((flags & (SYM_GLOBAL | SYM_WEAK)) != 0 && !undefined) ||
      (sym->section->flags & SEC_COMMON_STORAGE) != 0)
    return true;
  if ((flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || undefined) return strip_symbols != STRIP_UNNEEDED;
  if ((flags & SYM_DEBUGGING) != 0)
    return strip_symbols != STRIP_DEBUG && strip_symbols != STRIP_UNNEEDED && !convert_debugging;
  return strip_symbols != STRIP_UNNEEDED && discard_locals != LOCALS_ALL &&
         !(discard_locals == LOCALS_START_L && orx_is_local_label(file, sym));
}

// The copy command line's renaming of leading characters; a new name lives in
// the output's pool.
void adjust_leading_char(orx_file* file, orx_file* output, orx_symbol* sym) {
  if (sym->name == nullptr) return;
  char in_char = file->file_target->symbol_leading_char;
  char out_char = output->file_target->symbol_leading_char;
  if (change_leading_char && in_char != out_char && (in_char == '\0' || sym->name[0] == in_char)) {
    const char* rest = in_char != '\0' ? sym->name + 1 : sym->name;
    if (out_char == '\0') {
      sym->name = rest;
    } else {
      size_t length = std::strlen(rest);
      auto* name = static_cast<char*>(orx_alloc(output, length + 2));
      if (name != nullptr) {
        name[0] = out_char;
        std::memcpy(name + 1, rest, length + 1);
        sym->name = name;
      }
    }
  }
  if (remove_leading_char && in_char != '\0' && sym->name[0] == in_char &&
      ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || orx_is_und_section(sym->section) ||
       (sym->section->flags & SEC_COMMON_STORAGE) != 0))
    sym->name += 1;
}

// Weakening and localising of a kept symbol, both decided on its flags as read.
void weaken_or_localize(orx_symbol* sym, const char* name) {
  orx_flags flags = sym->flags;
  if ((flags & SYM_GLOBAL) != 0 && (weaken || is_specified_symbol(name, weaken_specific_list))) {
    sym->flags &= ~SYM_GLOBAL;
    sym->flags |= SYM_WEAK;
  }
  if ((flags & (SYM_GLOBAL | SYM_WEAK)) != 0 && is_specified_symbol(name, localize_specific_list)) {
    sym->flags &= ~(SYM_GLOBAL | SYM_WEAK);
    sym->flags |= SYM_LOCAL;
  }
}

// Fills osyms with the kept symbols of isyms, in input order; the count kept.
unsigned int filter_symbols(orx_file* file, orx_file* output, orx_symbol** osyms,
                            orx_symbol** isyms, long symcount) {
  unsigned int kept = 0;
  for (long i = 0; i < symcount; ++i) {
    orx_symbol* sym = isyms[i];
    adjust_leading_char(file, output, sym);
    const char* name = sym->name != nullptr ? sym->name : "";
    bool keep = keep_by_level(file, sym);
    if (keep && is_specified_symbol(name, strip_specific_list)) keep = false;
    if (!keep && is_specified_symbol(name, keep_specific_list)) keep = true;
    if (keep && is_strip_section(sym->section)) keep = false;
    if (!keep) continue;
    weaken_or_localize(sym, name);
    osyms[kept++] = sym;
  }
  osyms[kept] = nullptr;
  return kept;
}

// The outputs that are memory images (raw binary, S-records and Intel hex)
// keep no sections, only bytes at load addresses, so two sections over the
// same addresses would be written over each other.
bool is_memory_image(const orx_file* output) {
  switch (output->file_target->flavour) {
    case orx_flavour_unknown:
    case orx_flavour_srec:
    case orx_flavour_ihex: return true;
    default: return false;
  }
}

// For a memory image: false, after a report naming both sections and their
// addresses, when two loadable sections of the output overlap.
bool loadable_sections_apart(orx_file* output) {
  std::vector<const orx_section*> loadable;
  for (const orx_section* s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & (SEC_ALLOC | SEC_LOAD)) == (SEC_ALLOC | SEC_LOAD) && s->raw_size != 0)
      loadable.push_back(s);
  std::stable_sort(loadable.begin(), loadable.end(),
                   [](const orx_section* a, const orx_section* b) { return a->lma < b->lma; });
  auto end = [](const orx_section* s) { return uint64_t{s->lma} + s->raw_size; };
  const orx_section* reaching = nullptr;  // of those so far, the one that ends last
  for (const orx_section* s : loadable) {
    if (reaching != nullptr && s->lma < end(reaching)) {
      std::fprintf(stderr,
                   "%s: %s: section %s (0x%08lx..0x%08llx) overlaps section %s "
                   "(0x%08lx..0x%08llx); choose sections with -j\n",
                   program_name, output->filename, reaching->name,
                   static_cast<unsigned long>(reaching->lma),
                   static_cast<unsigned long long>(end(reaching) - 1), s->name,
                   static_cast<unsigned long>(s->lma), static_cast<unsigned long long>(end(s) - 1));
      return false;
    }
    if (reaching == nullptr || end(s) > end(reaching)) reaching = s;
  }
  return true;
}

}  // namespace

void copier_init(const char* argv0) {
  program_name = argv0;
  support::xmalloc_set_program_name(program_name);
  strip_symbols = STRIP_UNDEF;
  discard_locals = LOCALS_UNDEF;
  orx_init();
  set_default_orx_target();
}

section_list* first_section_list() { return adjust_sections; }

section_list* find_section_list(const char* name, bool add) {
  for (section_list* p = adjust_sections; p != nullptr; p = p->next)
    if (std::strcmp(p->name, name) == 0) return p;
  if (!add) return nullptr;
  auto* p = static_cast<section_list*>(support::xmalloc(sizeof(section_list)));
  *p = section_list{};
  p->name = name;
  p->next = adjust_sections;
  adjust_sections = p;
  return p;
}

void add_specific_symbol(const char* name, symbol_name_list** list) {
  auto* node = static_cast<symbol_name_list*>(support::xmalloc(sizeof(symbol_name_list)));
  node->name = name;
  node->next = *list;
  *list = node;
}

bool is_specified_symbol(const char* name, const symbol_name_list* list) {
  for (; list != nullptr; list = list->next)
    if (std::strcmp(name, list->name) == 0) return true;
  return false;
}

void copy_object(orx_file* input, orx_file* output) {
  auto fail = [](orx_file* subject) {
    orx_nonfatal(subject->filename);
    status = 1;
  };
  if (!orx_set_format(output, input->format)) return fail(output);

  if (verbose)
    std::printf("copy from %s(%s) to %s(%s)\n", input->filename, input->file_target->vector_name,
                output->filename, output->file_target->vector_name);

  orx_vma start = set_start_set ? set_start : input->start_address;
  if (!orx_set_start_address(output, start + adjust_start)) return fail(input);
  if (!orx_set_file_flags(output, input->file_flags & output->file_target->object_flags))
    return fail(input);

  orx_architecture arch = orx_get_arch(input);
  unsigned long mach = orx_get_mach(input);
  if (!output->file_target->set_arch_mach(output, arch, mach))
    std::fprintf(stderr, "Warning: Output file cannot represent architecture %s\n",
                 orx_printable_arch_mach(arch, mach));

  if (!orx_set_format(output, input->format)) return fail(input);

  if (osympp != isympp) std::free(osympp);
  std::free(isympp);
  isympp = osympp = nullptr;

  orx_map_over_sections(input, setup_section, output);
  if (!make_added_sections(output)) return;
  size_gaps_and_padding(output);
  if (is_memory_image(output) && !loadable_sections_apart(output)) {
    status = 1;
    return;
  }

  long symsize = input->file_target->get_symtab_upper_bound(input);
  if (symsize < 0) return fail(input);
  isympp = static_cast<orx_symbol**>(support::xmalloc(static_cast<size_t>(symsize)));
  osympp = isympp;
  long symcount = input->file_target->get_symtab(input, isympp);
  if (symcount < 0) return fail(input);

  debug_handle* dhandle =
      convert_debugging ? read_debugging_info(input, isympp, symcount) : nullptr;

  orx_map_over_sections(input, mark_symbols_used_in_relocations, isympp);

  osympp = static_cast<orx_symbol**>(
      support::xmalloc(sizeof(orx_symbol*) * (static_cast<size_t>(symcount) + 1)));
  unsigned int kept = filter_symbols(input, output, osympp, isympp, symcount);

  if (dhandle != nullptr && !write_debugging_info(output, dhandle)) {
    status = 1;
    return;
  }

  orx_set_symtab(output, osympp, kept);
  // With no symbol left the output has no symbol table at all.
  if (kept == 0 && !orx_set_file_flags(output, output->file_flags & ~HAS_SYMS)) return fail(output);

  orx_map_over_sections(input, copy_section, output);
  if (!fill_debugging_sections(output)) {
    status = 1;
    return;
  }
  if (!write_added_sections_and_fill(output)) return;

  if (!output->file_target->copy_private_orx_data(input, output)) {
    std::fprintf(stderr, "%s: %s: error copying private ORX data: %s\n", program_name,
                 output->filename, orx_errmsg(orx_get_error()));
    status = 1;
  }
}
