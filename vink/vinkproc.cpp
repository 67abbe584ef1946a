// The link process. lang_process runs the steps of a link in one fixed
// order, and the helpers here do the steps that need the whole statement
// list: opening the output and the inputs (an object adds its symbols, an
// archive offers its members to the undefined symbols, a file of no format
// is read as a script in its place), allocating common symbols, assigning
// input sections to output section statements, placing orphans, recording
// program headers, sizing with relaxation, and setting the entry address.
//
// The invariant the walks keep: an input section is assigned to at most one
// output section, the first statement that matches it (output_section set
// means taken), and every file on file_chain is also on the library's input
// list exactly once, in the order it was loaded.
#include "vink/vinkproc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "orx/archive.h"
#include "orx/archures.h"
#include "orx/link/link.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkctor.h"
#include "vink/vinkemul.h"
#include "vink/vinkexp.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinkmain.h"
#include "vink/vinkmsg.h"
#include "vink/vinkopts.h"

namespace vink {

// Asks for another relaxation pass. lang_size_and_relax clears it before each pass and repeats
// while it comes back set.
bool relax_again = false;

namespace {

// The abort keeps the noreturn promise even if einfo comes back. The number tells the places that
// report an internal error apart.
[[noreturn]] void internal(int line) {
  einfo("%F%P: internal error %s %d\n", "../../vink/vinklang", line);
  std::abort();
}

// The link-once sections in the order they came, the newest last.
std::vector<orx_section*> sec_link_once_list;

// Statements of a kind are recognised by their header; these casts keep the
// walks readable.
template <typename T>
T* as(lang_statement* s) {
  return static_cast<T*>(s);
}

// Opening the output removes any file of its name, so an output that is also
// one of the named inputs would be destroyed before it is read.
void refuse_output_that_is_an_input(const char* name) {
  // Files are compared by device and inode, so another spelling of the path or a hard link is
  // caught too. An output that does not exist yet has nothing to lose, and names still to be
  // looked up in the search directories are passed over.
  struct stat out;
  if (stat(name, &out) != 0) return;
  for (auto* f = static_cast<lang_input_statement*>(input_file_chain.head); f != nullptr;
       f = f->next_real_file) {
    struct stat in;
    if (f->filename == nullptr || f->search_dirs_flag || stat(f->filename, &in) != 0) continue;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      einfo("%P%F: output file %s is also an input file\n", name);
  }
}

// Creates the output and its symbol table. Everything that looks up a symbol or tests output_orx
// depends on this having run. The format is the output target if one was given, else the TARGET
// statement in force at this point of the walk, else the default.
void open_output(const char* name) {
  refuse_output_that_is_an_input(name);
  if (output_target == nullptr)
    output_target = current_target != nullptr ? current_target : default_target;
  orx_file* output = orx_openw(name, output_target);
  if (output == nullptr) {
    if (orx_get_error() == orx_error_invalid_target)
      einfo("%P%F: target %s not found\n", output_target);
    einfo("%P%F: cannot open output file %s: %E\n", name);
  }
  // Recorded once the open has succeeded, so that a failure from here on removes the partial file,
  // while a failed open leaves nothing marked for removal.
  output_opened_name = name;
  delete_output_file_on_failure = true;
  if (!orx_set_format(output, orx_object)) einfo("%P%F:%s: can not make object file: %E\n", name);
  if (!output->file_target->set_arch_mach(output, vinkfile_output_architecture,
                                          vinkfile_output_machine))
    einfo("%P%F:%s: can not set architecture: %E\n", name);
  link_info.link_hash = output->file_target->link_hash_table_create(output);
  if (link_info.link_hash == nullptr) einfo("%P%F: can not create link hash table: %E\n");
  // Zero is a size the user can ask for, so the test is against the -1 that stands for no -G.
  if (g_switch_value >= 0) orx_set_gp_size(output, g_switch_value);
  output_orx = output;
  vinkemul_set_output_arch();
  // Read after the architecture hook has run, so that flags set there survive the write-back
  // below. Each setting is both set and cleared explicitly, so the result does not depend on the
  // flags' earlier state.
  orx_flags flags = output->file_flags;
  if (config.demand_paged && !link_info.relocatable)
    flags |= D_PAGED;
  else
    flags &= ~D_PAGED;
  if (config.text_read_only)
    flags |= WP_TEXT;
  else
    flags &= ~WP_TEXT;
  if (link_info.traditional_format)
    flags |= ORX_TRADITIONAL_FORMAT;
  else
    flags &= ~ORX_TRADITIONAL_FORMAT;
  output->file_flags = flags;
}

// Statement visitor for the first walk. A TARGET statement affects an output statement that comes
// after it; a second output statement is an internal error, as there is one output.
void vinklang_open_output(lang_statement* s) {
  switch (s->kind) {
    case lang_output_statement_enum:
      if (output_orx != nullptr) internal(1311);
      open_output(as<lang_output_statement>(s)->name);
      break;
    case lang_target_statement_enum: current_target = as<lang_target_statement>(s)->target; break;
    default: break;
  }
}

// Runs for each section as its file joins the link. Sections of a symbols-only file go to the
// absolute section at their own address: their symbols keep the values they had, and the mapping
// and orphan steps see them as taken.
void section_already_linked(orx_file*, orx_section* sec, lang_input_statement* entry) {
  if (entry->just_syms_flag) {
    sec->output_section = &orx_abs_section;
    sec->output_offset = sec->vma;
    return;
  }
  if ((sec->flags & SEC_LINK_ONCE) == 0) return;
  // No configured format gives a section a link-once record, so no two
  // link-once sections ever match: each is kept and listed.
  sec_link_once_list.push_back(sec);
}

// Returns the entry with exactly this name, or makes one and loads it. An existing entry is
// returned as it is, even if its own statement has not been reached and it is still unloaded.
// Loading with a null place means an unrecognised file is an error here, since there is nowhere to
// put script statements.
lang_input_statement* find_input(const char* name) {
  for (lang_statement* s = input_file_chain.head; s != nullptr;
       s = as<lang_input_statement>(s)->next_real_file) {
    auto* f = as<lang_input_statement>(s);
    if (f->filename != nullptr && std::strcmp(f->filename, name) == 0) return f;
  }
  lang_input_statement* f =
      new_afile(name, lang_input_file_is_search_file_enum, current_target, false);
  if (!f->loaded) load_symbols(f, nullptr);
  return f;
}

void open_input_orxs(lang_statement* s, bool force);

// Loads what one statement brings in, going down into its children. force is set inside a group
// and makes archives that were searched before be searched again.
void open_input_orx(lang_statement* s, bool force) {
  switch (s->kind) {
    case lang_constructors_statement_enum: open_input_orxs(constructor_list.head, force); break;
    case lang_output_section_statement_enum:
      open_input_orxs(as<lang_output_section_statement_type>(s)->children.head, force);
      break;
    case lang_wild_statement_enum: {
      auto* w = as<lang_wild_statement>(s);
      // A wild statement with a literal file name can bring in a file that is named nowhere else.
      // A pattern opens nothing; it picks from files already loaded.
      if (w->filename != nullptr && !wildcardp(w->filename)) find_input(w->filename);
      open_input_orxs(w->children.head, force);
      break;
    }
    case lang_group_statement_enum: {
      auto* g = as<lang_group_statement>(s);
      // Members of a group are searched again until no new undefined symbol appears.
      orx_link_hash_entry* undefs;
      // The tail of the undefined list moves when a symbol is added to it. If a.a needs b.a and
      // b.a needs a.a, the first round moves the tail and another round follows; a round that
      // leaves it alone ends the loop.
      do {
        undefs = link_info.link_hash->undefs_tail;
        open_input_orxs(g->children.head, true);
      } while (undefs != link_info.link_hash->undefs_tail);
      break;
    }
    case lang_target_statement_enum: current_target = as<lang_target_statement>(s)->target; break;
    case lang_input_statement_enum: {
      auto* f = as<lang_input_statement>(s);
      if (!f->real) break;
      f->target = current_target;
      // Clearing the flag lets load_symbols run on the archive again. Objects keep theirs, so
      // their symbols are not added twice.
      if (force && f->the_file != nullptr && f->the_file->format == orx_archive) f->loaded = false;
      lang_statement_list add;
      lang_list_init(&add);
      load_symbols(f, &add);
      if (add.head != nullptr) {
        *add.tail = s->next;
        // Statements from a file read as a script go right behind the file's own statement. The
        // caller's loop reads next after this returns, so inputs named in that script are opened
        // next, in place.
        s->next = add.head;
      }
      break;
    }
    default: break;
  }
}

void open_input_orxs(lang_statement* s, bool force) {
  for (; s != nullptr; s = s->next) open_input_orx(s, force);
}

// True when the file is recognised as the given format. Archive is tested first whichever is asked
// for, so an archive is refused as an object. A file that fits several object formats ends the
// link with the list of them, while an unrecognised one gives false with the library's error left
// for the caller.
bool loaded_as(orx_file* file, orx_format format) {
  const char** matching = nullptr;
  if (orx_check_format(file, orx_archive)) return format == orx_archive;
  if (format != orx_object) return false;
  if (orx_check_format_matches(file, orx_object, &matching)) return true;
  if (orx_get_error() == orx_error_file_ambiguously_recognized) {
    einfo("%B: file not recognized: %E\n", file);
    einfo("%B: matching formats:", file);
    for (const char** p = matching; p != nullptr && *p != nullptr; p++) einfo(" %s", *p);
    einfo("%F\n");
  }
  return false;
}

// Printed ahead of the first common, so a map without commons has no empty table.
void lang_one_common_header() {
  static bool done = false;
  if (done) return;
  done = true;
  minfo("\nAllocating common symbols\n");
  minfo("Common symbol       size              file\n\n");
}

// One round of the sorted allocation: commons with an alignment power below this one wait for a
// later round.
struct common_pass {
  bool sorted;
  unsigned int power;
};

// Table visitor that turns a common symbol into a defined one at the end of its section. It
// returns true in every case so that the traversal goes on. A symbol placed in an earlier round is
// no longer common and falls out at the first test.
bool lang_one_common(orx_link_hash_entry* h, void* info) {
  if (h->link_type != orx_link_hash_common) return true;
  unsigned int power = h->common_info->alignment_power;
  auto* pass = static_cast<common_pass*>(info);
  if (pass != nullptr && pass->sorted && power < pass->power) return true;
  orx_section* section = h->common_info->section;
  orx_vma size = h->common_size;
  const uint64_t align = uint64_t{1} << std::min(power, 63u);
  // Rounds the section's end up to the symbol's alignment. With size 10 and power 3 this is (10 +
  // 7) & ~7 = 16, so the symbol gets value 16, and a 4-byte common then leaves the section at 20.
  // The shift is capped at 63 because a shift by 64 or more is undefined.
  const uint64_t aligned = (uint64_t{section->raw_size} + align - 1) & ~(align - 1);
  section->raw_size = static_cast<orx_vma>(aligned);
  if (power > section->alignment_power) section->alignment_power = power;
  section->flags |= SEC_ALLOC;
  h->link_type = orx_link_hash_defined;
  h->def_section = section;
  h->def_value = section->raw_size;
  section->raw_size += size;
  if (config.map_file != nullptr) {
    lang_one_common_header();
    char* name = demangle(h->root.string);
    minfo("%s", name);
    std::size_t len = std::strlen(name);
    std::free(name);
    // The size column starts at 20. A name of 12 characters gets 8 spaces; one of 19 or more gets
    // a line to itself, which also keeps the subtraction below from wrapping.
    if (len >= 19) {
      print_nl();
      len = 0;
    }
    print_spaces(20 - len);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(size));
    minfo("0x%s", buf);
    len = std::strlen(buf);
    if (len < 16) print_spaces(16 - len);
    minfo("%B\n", section->owner);
  }
  return true;
}

void map_input_to_output_sections(lang_statement* s, const char* target,
                                  lang_output_section_statement_type* os);

// The input sections in the order a statement naming every file visits them
// (file_chain order, an archive standing for its loaded members), each with
// its name numbered, so that a statement tests each distinct section name and
// each file name pattern once rather than once per input section. Built for
// one mapping pass: no input file or input section is added during it.
struct wild_index {
  struct entry {
    uint32_t name;
    lang_input_statement* file;
    orx_section* section;
  };
  struct chain_file {
    lang_input_statement* file;
    // Half open: begin equals end for a file that has no sections to offer.
    std::size_t begin, end;  // its entries
  };
  std::vector<entry> entries;
  std::vector<chain_file> files;
  std::vector<const char*> names;
  // The keys are views of the section names themselves, so those names must stay in place while
  // the index lives.
  std::unordered_map<std::string_view, uint32_t> ids;
  std::unordered_map<std::string, std::vector<char>> file_matches;  // by file name pattern

  // Symbols-only files are left out, as their sections are already assigned. Sections named .text,
  // .data and .text in turn get the numbers 0, 1 and 0, and names then holds two strings.
  void add_sections(lang_input_statement* file) {
    if (file->just_syms_flag || file->the_file == nullptr) return;
    for (orx_section* s = file->the_file->sections; s != nullptr; s = s->next) {
      auto [it, fresh] = ids.try_emplace(s->name, static_cast<uint32_t>(names.size()));
      if (fresh) names.push_back(s->name);
      entries.push_back({it->second, file, s});
    }
  }

  wild_index() {
    for (lang_statement* f = file_chain.head; f != nullptr;
         f = as<lang_input_statement>(f)->next_file) {
      auto* file = as<lang_input_statement>(f);
      std::size_t begin = entries.size();
      if (file->the_file == nullptr || file->the_file->format != orx_archive) {
        add_sections(file);
      } else {
        for (orx_file* member = orx_openr_next_archived_file(file->the_file, nullptr);
             member != nullptr; member = orx_openr_next_archived_file(file->the_file, member)) {
          // vinklang_add_file sets user_data to the member's entry, so a member without it was not
          // loaded and has no sections in the link.
          if (member->user_data != nullptr)
            add_sections(static_cast<lang_input_statement*>(member->user_data));
        }
      }
      // A file is recorded even when it has no entries, since the match vectors are indexed by
      // position in files.
      files.push_back({file, begin, entries.size()});
    }
  }

  // Which files of the chain a file name pattern takes.
  const std::vector<char>& files_matching(const char* pattern) {
    // The answer is worked out at the first use of a pattern and kept, one flag for each element
    // of files in the same order. The returned reference stays valid as more patterns are added,
    // because unordered_map does not move its elements.
    auto [it, fresh] = file_matches.try_emplace(pattern);
    if (fresh) {
      it->second.reserve(files.size());
      for (const chain_file& f : files)
        it->second.push_back(wild_name_match(pattern, f.file->filename, true) ? 1 : 0);
    }
    return it->second;
  }

  // Offers the statement each section that matches it, file by file and then in section order, the
  // same order as a direct walk of file_chain. Sections already taken are offered too; wild_doit
  // turns them away, which is how the first matching statement wins.
  void map(lang_wild_statement* w, lang_output_section_statement_type* os) {
    const char* section = w->section_name;
    std::vector<char> name_match(names.size(), section == nullptr ? 1 : 0);
    bool any = section == nullptr;
    if (section != nullptr) {
      for (std::size_t i = 0; i < names.size(); i++) {
        name_match[i] = wild_name_match(section, names[i], false) ? 1 : 0;
        any = any || name_match[i] != 0;
      }
    }
    // With no name matching, there is no need to test the file pattern against the files.
    if (!any || wild_doit_hook == nullptr) return;
    const std::vector<char>* file_match =
        w->filename == nullptr ? nullptr : &files_matching(w->filename);
    for (std::size_t fi = 0; fi < files.size(); fi++) {
      if (file_match != nullptr && (*file_match)[fi] == 0) continue;
      for (std::size_t e = files[fi].begin; e < files[fi].end; e++) {
        const entry& en = entries[e];
        if (name_match[en.name] != 0) wild_doit_hook(&w->children, en.section, os, en.file);
      }
    }
  }
};

// Points at a local of lang_process during the mapping pass and is null at other times. It must be
// cleared before that local goes away.
wild_index* mapping_index = nullptr;

// Statements for all files or a file pattern use the index when there is one and walk file_chain
// otherwise. A literal file name goes through find_input, which finds the entry made while the
// inputs were opened.
void map_wild(lang_wild_statement* w, const char* target, lang_output_section_statement_type* os) {
  (void)target;
  const char* section = w->section_name;
  if (mapping_index != nullptr && (w->filename == nullptr || wildcardp(w->filename))) {
    mapping_index->map(w, os);
  } else if (w->filename == nullptr || wildcardp(w->filename)) {
    for (lang_statement* f = file_chain.head; f != nullptr;
         f = as<lang_input_statement>(f)->next_file) {
      auto* file = as<lang_input_statement>(f);
      if (w->filename == nullptr || wild_name_match(w->filename, file->filename, true))
        wild_file(w, section, file, os);
    }
  } else {
    wild_file(w, section, find_input(w->filename), os);
  }
  // The first statement that names COMMON becomes the home of common sections that are still
  // unplaced when orphans are handled.
  if (section != nullptr && std::strcmp(section, "COMMON") == 0 &&
      default_common_section == nullptr)
    default_common_section = os;
}

// Walks the script in order, which decides which statement gets a section. os is the output
// section statement being filled, or null outside any. Groups and constructor lists pass it on,
// since they do not open a section of their own.
void map_input_to_output_sections(lang_statement* s, const char* target,
                                  lang_output_section_statement_type* os) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case lang_output_section_statement_enum: {
        auto* o = as<lang_output_section_statement_type>(s);
        map_input_to_output_sections(o->children.head, target, o);
        break;
      }
      case lang_wild_statement_enum: map_wild(as<lang_wild_statement>(s), target, os); break;
      case lang_constructors_statement_enum:
        map_input_to_output_sections(constructor_list.head, target, os);
        break;
      case lang_group_statement_enum:
        map_input_to_output_sections(as<lang_group_statement>(s)->children.head, target, os);
        break;
      case lang_target_statement_enum: break;
      case lang_fill_statement_enum:
      case lang_input_section_enum:
      case lang_object_symbols_statement_enum:
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_padding_statement_enum:
      case lang_input_statement_enum:
        // Data, fill and the like need an output section to stand in even when no input section
        // matches the statement, so it is made here.
        if (os != nullptr && os->out_section == nullptr) init_os(os);
        break;
      case lang_assignment_statement_enum:
        if (os != nullptr && os->out_section == nullptr) init_os(os);
        // Also sets up output sections that the expression itself refers to, before anything
        // evaluates it.
        exp_init_os(as<lang_assignment_statement>(s)->exp);
        break;
      case lang_address_statement_enum: {
        auto* a = as<lang_address_statement>(s);
        lang_output_section_statement_type* aos =
            lang_output_section_statement_lookup(a->section_name);
        // The address may be given before or apart from the section's own statement, so the
        // section is found by name and made if need be.
        if (aos->out_section == nullptr) init_os(aos);
        aos->addr_tree = a->address;
        break;
      }
      case lang_afile_asection_pair_statement_enum: internal(1573);
      default: break;
    }
  }
}

// Places each section that no statement claimed. Discarded and symbols-only sections have an
// output section set, so they are passed over as well.
void lang_place_orphans() {
  for (lang_statement* f = file_chain.head; f != nullptr;
       f = as<lang_input_statement>(f)->next_file) {
    auto* file = as<lang_input_statement>(f);
    for (orx_section* s = file->the_file->sections; s != nullptr; s = s->next) {
      if (s->output_section != nullptr) continue;
      if (std::strcmp(s->name, "COMMON") == 0) {
        // A relocatable link leaves commons for the final link to allocate, unless their
        // definition is forced.
        if (link_info.relocatable && !command_line.force_common_definition) continue;
        if (default_common_section == nullptr)
          default_common_section = lang_output_section_statement_lookup(".bss");
        wild_doit(&default_common_section->children, s, default_common_section, file);
        continue;
      }
      if (vinkemul_place_orphan(file, s)) continue;
      // The emulation declined, so the section goes to the output section statement of its own
      // name.
      lang_output_section_statement_type* os = lang_output_section_statement_lookup(s->name);
      wild_doit(&os->children, s, os, file);
    }
  }
}

// Collects, for each program header, the output sections that belong to it, and records them with
// the output. A second walk then reports header names that matched nothing.
void lang_record_phdrs() {
  lang_output_section_phdr_list* last = nullptr;
  for (lang_phdr* l = lang_phdr_list; l != nullptr; l = l->next) {
    std::vector<orx_section*> secs;
    secs.reserve(10);
    for (lang_statement* u = lang_output_section_statement.head; u != nullptr;
         u = as<lang_output_section_statement_type>(u)->next_os) {
      auto* os = as<lang_output_section_statement_type>(u);
      lang_output_section_phdr_list* pl = os->phdrs;
      // A section without a list takes the last list seen, if it is allocated and not NOLOAD. With
      // .text on "text", .rodata on nothing and .data on "data", .rodata goes into "text".
      if (pl != nullptr) {
        last = pl;
      } else if (os->sectype != noload_section && os->out_section != nullptr &&
                 (os->out_section->flags & SEC_ALLOC) != 0) {
        pl = last;
      }
      if (os->out_section == nullptr) continue;
      for (; pl != nullptr; pl = pl->next) {
        if (std::strcmp(pl->name, l->name) == 0) {
          // Marks the list element as matched for the walk at the end. Inherited lists are the
          // same objects, so a match through an heir counts for the owner.
          pl->used = true;
          secs.push_back(os->out_section);
        }
      }
    }
    orx_flags flags = 0;
    orx_vma at = 0;
    if (l->flags != nullptr)
      flags = static_cast<orx_flags>(exp_get_vma(l->flags, 0, "phdr flags", lang_final_phase_enum));
    if (l->at != nullptr) at = exp_get_vma(l->at, 0, "phdr load address", lang_final_phase_enum);
    if (!orx_record_phdr(output_orx, l->type, l->flags != nullptr, flags, l->at != nullptr, at,
                         l->filehdr, l->phdrs, static_cast<unsigned int>(secs.size()), secs.data()))
      einfo("%F%P: orx_record_phdr failed: %E\n");
  }
  for (lang_statement* u = lang_output_section_statement.head; u != nullptr;
       u = as<lang_output_section_statement_type>(u)->next_os) {
    auto* os = as<lang_output_section_statement_type>(u);
    if (os->out_section == nullptr) continue;
    for (lang_output_section_phdr_list* pl = os->phdrs; pl != nullptr; pl = pl->next)
      if (!pl->used && std::strcmp(pl->name, "NONE") != 0)
        einfo("%X%P: section `%s' assigned to non-existent phdr `%s'\n", os->name, pl->name);
  }
}

// Takes the place of the library's error handler while its complaints are unwanted.
void ignore_message(const char*, ...) {}

// An input whose architecture does not fit the output is warned about and left out of the merge of
// private data. With mismatch warnings off, the merge still runs, but the library's messages are
// swallowed and a failure is not reported.
void lang_check() {
  for (lang_statement* f = file_chain.head; f != nullptr;
       f = as<lang_input_statement>(f)->next_file) {
    orx_file* input = as<lang_input_statement>(f)->the_file;
    if (orx_arch_get_compatible(input, output_orx) == nullptr) {
      if (command_line.warn_mismatch)
        einfo("%P: warning: %s architecture of input file `%B' is incompatible with %s output\n",
              orx_printable_name(input), input, orx_printable_name(output_orx));
      continue;
    }
    orx_error_handler_type old = nullptr;
    if (!command_line.warn_mismatch) old = orx_set_error_handler(ignore_message);
    bool ok = input->file_target->merge_private_orx_data(input, output_orx);
    // Restored straight after the call, so that messages about other matters are not lost.
    if (!command_line.warn_mismatch) orx_set_error_handler(old);
    if (!ok && command_line.warn_mismatch)
      einfo("%E%X: failed to merge target specific data of file %B\n", input);
  }
}

// Relaxation may shrink or grow sections, which moves everything after them:
// each pass starts every region afresh, re-evaluates the assignments with the
// sizes of the last pass, and sizes again, until no section asks for another.
void lang_size_and_relax() {
  // The first sizing runs without relaxation, because relaxing needs a layout to work from. For a
  // link without --relax this one pass is the whole job.
  lang_size_sections(statement_list.head, abs_output_section, &statement_list.head, 0, 0, false);
  if (!command_line.relax) return;
  do {
    for (lang_memory_region* r = lang_memory_region_list; r != nullptr; r = r->next) {
      // Keeps the number of bytes the region held in the last pass before its position goes back
      // to the origin; without that, each pass would pile its sections on top of the last.
      r->old_length = r->current - r->origin;
      r->current = r->origin;
    }
    relax_again = false;
    lang_do_assignments(statement_list.head, abs_output_section, 0, 0);
    lang_size_sections(statement_list.head, abs_output_section, &statement_list.head, 0, 0, true);
  } while (relax_again);
}

// Defines .startof.NAME and .sizeof.NAME for output sections. The lookup does not create entries,
// so a symbol exists only if something referred to it, and a definition from an input is left
// alone. For .text at 0x1000, ".startof..text" becomes the absolute value 0x1000, so this must
// wait for final addresses.
void define_section_symbols() {
  for (orx_section* s = output_orx->sections; s != nullptr; s = s->next) {
    auto define = [&](const char* prefix, orx_vma value) {
      std::string name = std::string(prefix) + s->name;
      orx_link_hash_entry* h =
          orx_link_hash_lookup(link_info.link_hash, name.c_str(), false, false, true);
      if (h != nullptr && h->link_type == orx_link_hash_undefined) {
        h->link_type = orx_link_hash_defined;
        h->def_value = value;
        h->def_section = &orx_abs_section;
      }
    };
    define(".startof.", s->vma);
    define(".sizeof.", s->final_size != 0 ? s->final_size : s->raw_size);
  }
}

// Sets the start address from the entry symbol, else from the start of .text, else not at all. A
// missing symbol draws a warning only when the user named one and the link is neither relocatable
// nor shared; the fallback name "start" may be absent without comment.
void lang_end() {
  bool warn = !link_info.relocatable && !link_info.shared;
  const char* name = entry_symbol;
  if (name == nullptr) {
    name = "start";
    warn = false;
  }
  orx_link_hash_entry* h = orx_link_hash_lookup(link_info.link_hash, name, false, false, true);
  if (h != nullptr &&
      (h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak) &&
      h->def_section->output_section != nullptr) {
    // Value 0x10 in an input section at offset 0x200 of an output section at 0x1000 gives 0x1210.
    // This is why a symbol whose section has no output section cannot serve as the entry.
    orx_vma val =
        h->def_value + h->def_section->output_section->vma + h->def_section->output_offset;
    if (!orx_set_start_address(output_orx, val)) einfo("%P%F:%s: can't set start address\n", name);
    return;
  }
  orx_section* ts = orx_get_section_by_name(output_orx, ".text");
  if (ts != nullptr) {
    if (warn) einfo("%P: warning: cannot find entry symbol %s; defaulting to %V\n", name, ts->vma);
    if (!orx_set_start_address(output_orx, ts->vma)) einfo("%P%F: can't set start address\n");
  } else if (warn) {
    einfo("%P: warning: cannot find entry symbol %s; not setting start address\n", name);
  }
}

}  // namespace

void vinklang_add_file(lang_input_statement* entry) {
  lang_statement_append(&file_chain, entry, reinterpret_cast<lang_statement**>(&entry->next_file));
  // Files join the input list only here, so the last one added is its tail, and a
  // file is on the list when it has a successor or is that tail.
  static orx_file* last_input = nullptr;
  // An empty input list means a new link has begun, so the tail remembered from an earlier one is
  // dropped.
  if (link_info.input_files == nullptr) last_input = nullptr;
  orx_file* file = entry->the_file;
  if (file->next_input != nullptr || file == last_input) internal(3129);
  if (file == output_orx) internal(3130);
  if (last_input == nullptr)
    link_info.input_files = file;
  else
    last_input->next_input = file;
  last_input = file;
  file->next_input = nullptr;
  // The way back from a library file to its entry; wild_index relies on it to tell loaded archive
  // members from the rest.
  file->user_data = entry;
  if (g_switch_value >= 0) orx_set_gp_size(file, g_switch_value);
  for (orx_section* s = file->sections; s != nullptr; s = s->next)
    section_already_linked(file, s, entry);
}

// Opens an entry and brings in its symbols. An object joins the input list first and then adds its
// symbols, an archive is searched for members that are needed, and an unrecognised file is parsed
// as a script whose statements go to place. The loaded flag makes a second call do nothing, unless
// a group has cleared it.
void load_symbols(lang_input_statement* entry, lang_statement_list* place) {
  if (entry->loaded) return;
  vinkfile_open_file(entry);
  orx_file* file = entry->the_file;
  if (!loaded_as(file, orx_archive) && !loaded_as(file, orx_object)) {
    // Only an unrecognised file with somewhere to put its statements may go on to be read as a
    // script; other errors end the link.
    if (orx_get_error() != orx_error_file_not_recognized || place == nullptr)
      einfo("%F%B: file not recognized: %E\n", file);
    orx_close(file);
    // The entry no longer has an object behind it, and the closed file must not be used through
    // it.
    entry->the_file = nullptr;
    if (vinkemul_unrecognized_file(entry)) return;
    vinkfile_open_command_file(entry->filename);
    // The parser appends to stat_ptr, so it is turned to the caller's list for the length of the
    // parse and then put back.
    lang_statement_list* hold = stat_ptr;
    stat_ptr = place;
    vinkfile_assumed_script = true;
    parser_input = PARSER_SCRIPT;
    yyparse();
    vinkfile_assumed_script = false;
    stat_ptr = hold;
    entry->loaded = true;
    return;
  }
  if (file->format == orx_object) {
    vinklang_add_file(entry);
    if (trace_files || trace_file_tries) info_msg("%I\n", entry);
  } else if (entry->whole_archive) {
    // Every member is taken whether or not a symbol needs it, so each must be an object. The
    // callback adds the member to the link before its symbols are read.
    for (orx_file* member = orx_openr_next_archived_file(file, nullptr); member != nullptr;
         member = orx_openr_next_archived_file(file, member)) {
      if (!orx_check_format(member, orx_object))
        einfo("%F%B: object %B in archive is not object\n", file, member);
      if (!link_info.callbacks->add_archive_element(&link_info, member, "--whole-archive"))
        std::abort();
      if (!member->file_target->link_add_symbols(member, &link_info))
        einfo("%F%B: could not read symbols: %E\n", member);
    }
    entry->loaded = true;
    return;
  }
  if (!file->file_target->link_add_symbols(file, &link_info))
    einfo("%F%B: could not read symbols: %E\n", file);
  entry->loaded = true;
}

// Gives an input section to an output section and appends a statement for it to ptr. This is the
// one place here where flags and alignment flow from input to output, and both the mapping pass
// and the orphan step come through it.
void wild_doit(lang_statement_list* ptr, orx_section* section,
               lang_output_section_statement_type* output, lang_input_statement* file) {
  bool discard = (!link_info.relocatable && (section->flags & SEC_EXCLUDE) != 0) ||
                 std::strcmp(output->name, "/DISCARD/") == 0 ||
                 ((link_info.strip_mode == strip_all || link_info.strip_mode == strip_debugger) &&
                  (section->flags & SEC_DEBUGGING) != 0);
  if (discard) {
    // A discarded section is marked as taken, so that later statements and the orphan step leave
    // it out. One already placed by an earlier statement keeps its place.
    if (section->output_section == nullptr) section->output_section = &orx_abs_section;
    return;
  }
  if (section->output_section != nullptr) return;
  // Noted before init_os makes the output section, since the read-only rule below treats the first
  // section differently.
  bool first = output->out_section == nullptr;
  if (first) init_os(output);
  auto* is = static_cast<lang_input_section*>(stat_alloc(sizeof(lang_input_section)));
  is->next = nullptr;
  is->kind = lang_input_section_enum;
  is->section = section;
  is->ifile = file;
  lang_statement_append(ptr, is, &is->next);
  orx_section* os = output->out_section;
  section->output_section = os;
  // An input's never-load mark is not passed on; it is set below from the output statement's own
  // type. Link-once flags matter only to a later link, so a final link drops them.
  orx_flags flags = section->flags & ~SEC_NEVER_LOAD;
  if (!link_info.relocatable) flags &= ~(SEC_LINK_ONCE | SEC_LINK_DUPLICATES);
  // One writable section makes the whole output section writable, in either order. If it came
  // first, a later read-only section loses its flag here; if it comes later, the output's flag is
  // cleared below.
  if (!first && (os->flags & SEC_READONLY) == 0) flags &= ~SEC_READONLY;
  os->flags |= flags;
  if ((section->flags & SEC_READONLY) == 0) os->flags &= ~SEC_READONLY;
  // Applied after the input's flags are merged in, because these types must override what the
  // inputs ask for.
  switch (output->sectype) {
    case dsect_section:
    case copy_section:
    case info_section:
    case overlay_section: os->flags &= ~SEC_ALLOC; break;
    case noload_section:
      os->flags &= ~SEC_LOAD;
      os->flags |= SEC_NEVER_LOAD;
      break;
    default: break;
  }
  if (section->alignment_power > os->alignment_power)
    os->alignment_power = section->alignment_power;
  // An alignment given in the script replaces the largest input alignment, even when it is
  // smaller; -1 means none was given.
  if (output->section_alignment != -1)
    os->alignment_power = static_cast<unsigned int>(output->section_alignment);
}

// The order of the steps is the order the output depends on; see the notes.
void lang_process() {
  wild_doit_hook = wild_doit;
  current_target = default_target;
  // The output is open before any input, so that inputs are checked against
  // its architecture; -u names enter the table before any input is read, so
  // that archive members defining them are pulled in.
  lang_for_each_statement(vinklang_open_output);
  vinkemul_create_output_section_statements();
  for (vinklang_undef_chain_list* u = vinklang_undef_chain_list_head; u != nullptr; u = u->next) {
    orx_link_hash_entry* h = orx_link_hash_lookup(link_info.link_hash, u->name, true, false, true);
    if (h == nullptr) einfo("%P%F: orx_link_hash_lookup failed: %E\n");
    // A fresh entry is made undefined. A name given twice is no longer new the second time and is
    // not put on the undefined list again.
    if (h->link_type == orx_link_hash_new) {
      h->link_type = orx_link_hash_undefined;
      h->undef_file = nullptr;
      orx_link_add_undef(link_info.link_hash, h);
    }
  }
  // The walk that opened the output also followed TARGET statements, so the target goes back to
  // the default and each input gets the one in force at its own place in the script.
  current_target = default_target;
  open_input_orxs(statement_list.head, false);
  vinkemul_after_open();
  lang_check();
  vinkctor_build_sets();
  // Commons get their place in their section's size before the input sections
  // are mapped and sized, so the section is sized with them. A table that never
  // held a common has none to walk for.
  if ((!link_info.relocatable || command_line.force_common_definition) &&
      link_info.link_hash->commons_made) {
    if (!config.sort_common) {
      orx_link_hash_traverse(link_info.link_hash, lang_one_common, nullptr);
    } else {
      // Large alignments first, to save padding. Power 4 takes commons aligned to 16 bytes or
      // more, the next rounds take 8, 4 and 2, and power 0 takes what is left.
      for (int power = 4; power >= 0; power--) {
        common_pass pass{true, static_cast<unsigned int>(power)};
        orx_link_hash_traverse(link_info.link_hash, lang_one_common, &pass);
      }
    }
  }
  // Script statements take their sections first; what no statement took is an
  // orphan, placed by the emulation after them.
  {
    // The index is built once the inputs are loaded and lives for this pass alone. Orphan placing
    // adds statements but does not use it.
    wild_index index;
    mapping_index = &index;
    map_input_to_output_sections(statement_list.head, nullptr, nullptr);
    mapping_index = nullptr;
  }
  // Orphans must have their place before the emulation's step, which reorders input sections, and
  // before program headers are recorded, so that output sections made for orphans are counted in
  // them.
  lang_place_orphans();
  vinkemul_before_allocation();
  lang_record_phdrs();
  lang_size_and_relax();
  vinkemul_after_allocation();
  // Addresses are final from here: the section symbols and the last evaluation
  // of the assignments see them, and the entry address comes last of all.
  if (!link_info.relocatable) define_section_symbols();
  lang_do_assignments(statement_list.head, abs_output_section, 0, 0);
  vinkemul_finish();
  lang_end();
}

// Clears what this part of the linker keeps between links; the rest of its state is set anew by
// lang_process.
void vinkproc_reset() {
  relax_again = false;
  sec_link_once_list.clear();
}

}  // namespace vink
