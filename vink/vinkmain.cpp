// The link callbacks and the driver's helper tables. The library calls back
// here for what only the linker decides or reports: an archive member pulled
// in (and the map's "Archive member included" lines), multiple definitions,
// commons meeting commons or definitions, set elements and constructors,
// warnings, undefined symbols, relocation problems, and the notice of every
// symbol that -y, --cref and NOCROSSREFS watch. The tables that -y, --wrap and
// --retain-symbols-file fill are hash tables of names, made on first use.
#include "vink/vinkmain.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/orx.h"
#include "orx/reloc.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkcref.h"
#include "vink/vinkctor.h"
#include "vink/vinkemul.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinklang.h"
#include "vink/vinklex.h"
#include "vink/vinkmap.h"
#include "vink/vinkmri.h"
#include "vink/vinkmsg.h"
#include "vink/vinkopts.h"
#include "vink/vinkproc.h"
#include "vink/vinkver.h"

namespace vink {

// Sets the linker up for a run and answers the link library while it works. vink_begin_run puts
// the shared settings and the other modules' state back to their starting values, and on the way
// vink_set_start_values hangs the table link_callbacks into link_info. The library then calls the
// functions in that table, which write to the map, record constructors and cross references or
// print messages, and which return true in every case, so trouble is told by the message and not
// by the result. The option helpers fill name tables in link_info, of which notice reads one. What
// the callbacks remember between calls is cleared by link_callbacks_reset.
const char* output_opened_name = nullptr;

// Clears each structure first and then sets the fields whose starting value is not zero; in the
// other order the clearing would wipe them out.
void vink_set_start_values() {
  config = {};
  command_line = {};
  config.output_ok = 1;
  config.demand_paged = 1;
  config.text_read_only = 1;
  config.build_constructors = 1;
  command_line.warn_mismatch = 1;
  force_make_executable = false;
  trace_files = trace_file_tries = version_printed = whole_archive = false;
  // This also drops the pointers to the tables of watched, wrapped and kept names, so enter_name
  // makes new ones in the next run.
  link_info = {};
  link_info.callbacks = &link_callbacks;
  link_info.strip_mode = strip_none;
  link_info.discard_mode = discard_none;
  link_info.keep_memory = true;
  vinkfile_add_arch("");
}

// Has to run before the command line is read, because it overwrites the settings that options
// change, the output name among them.
void vink_begin_run() {
  // The search lists first: the start values add the empty architecture.
  vinkfile_reset();
  vink_set_start_values();
  vinkopts_reset();
  output_filename = "a.out";
  parser_input = PARSER_NONE;
  lex_string = nullptr;
  parsing_defsym = false;
  script_hooks = vink_script_hooks{};
  vinklex_reset();
  mri_reset();
  vinkmsg_reset();
  link_callbacks_reset();
  vinkorphan_reset();
  vink::vinkemul_reset();
  vinkproc_reset();
  vinkmap_reset();
  vinkctor_reset();
  cref_reset();
  lang_elf_version_info = nullptr;
  version_index = 0;
  // The marker file and the *ABS* statement are made here, so the input
  // flag they raise is cleared after them.
  lang_init();
  lang_has_input_file = false;
}

// Does nothing while no output name is set. The file is deleted only if
// delete_output_file_on_failure asks for it, and the name that was really opened is preferred over
// the requested one.
void remove_output() {
  if (output_filename == nullptr) return;
  if (output_orx != nullptr && output_orx->stream != nullptr) output_orx->stream = nullptr;
  if (delete_output_file_on_failure)
    std::remove(output_opened_name != nullptr ? output_opened_name : output_filename);
}

// Tells whether dir has a vinkscripts directory. If so, dir itself joins the library search path,
// not the subdirectory.
bool check_for_scripts_dir(const char* dir) {
  std::string name = std::string(dir) + "/vinkscripts";
  struct stat s;
  // A plain file of that name does not count; a symbolic link to a directory does, since stat
  // follows links.
  bool res = ::stat(name.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
  // The search list gets its own copy, so it does not depend on how long the caller keeps the
  // string.
  if (res) vinkfile_add_library_path(support::xstrdup(dir), false);
  return res;
}

namespace {

// The caller supplies the failure text, which is used as a message format. The table is allocated
// here and belongs to the caller.
orx_hash_table* new_name_table(const char* failure) {
  auto* table = static_cast<orx_hash_table*>(support::xmalloc(sizeof(orx_hash_table)));
  if (!orx_hash_table_init_n(table, orx_hash_newfunc, 61)) einfo(failure);
  return table;
}

// Takes the address of the table pointer so that the first name can create the table. Until then
// the pointer is null, which readers such as notice take to mean that nothing is listed.
void enter_name(orx_hash_table** table, const char* name) {
  if (*table == nullptr) *table = new_name_table("%P%F: orx_hash_table_init failed: %E\n");
  if (orx_hash_lookup(*table, name, true, true) == nullptr)
    einfo("%P%F: orx_hash_lookup failed: %E\n");
}

}  // namespace

// The names entered here are the ones notice looks up when the library announces every symbol.
void add_ysym(const char* name) { enter_name(&link_info.notice_hash, name); }
void add_wrap(const char* name) { enter_name(&link_info.wrap_hash, name); }

void add_keepsyms_file(const char* filename) {
  // strip_some doubles as the mark that a file was already read, since the last line of this
  // function sets it.
  if (link_info.strip_mode == strip_some) einfo("%X%P: error: duplicate retain-symbols-file\n");
  FILE* file = std::fopen(filename, "r");
  if (file == nullptr) {
    // Set before the message, whose %E reports the current error. After the return the strip mode
    // is unchanged, as if the option had not been given.
    orx_set_error(orx_error_system_call);
    einfo("%X%P: %s: %E\n", filename);
    return;
  }
  auto* table = static_cast<orx_hash_table*>(support::xmalloc(sizeof(orx_hash_table)));
  if (!orx_hash_table_init(table, orx_hash_newfunc))
    einfo("%P%F: orx_hash_table_init failed: %E\n");
  link_info.keep_hash = table;
  std::string word;
  // Enters the word collected so far. An empty word is passed over, so runs of blanks and blank
  // lines add no empty names: "foo", two newlines and "bar" give just the two names.
  auto flush = [&] {
    if (word.empty()) return;
    if (orx_hash_lookup(table, word.c_str(), true, true) == nullptr)
      einfo("%P%F: orx_hash_lookup for insertion failed: %E\n");
    word.clear();
  };
  // The character is held in an int, so that EOF stays distinct from a byte of value 0xff.
  for (int c; (c = std::getc(file)) != EOF;) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
      flush();
    else
      word += static_cast<char>(c);
  }
  // Enters the last word when the file does not end in white space.
  flush();
  std::fclose(file);
  // Tested before the mode is overwritten, while it still tells whether a strip option came
  // earlier.
  if (link_info.strip_mode != strip_none)
    einfo("%P: `-retain-symbols-file' overrides `-s' and `-S'\n");
  link_info.strip_mode = strip_some;
}

namespace {

// The map's list of archive members comes with a header once.
bool archive_header_printed = false;

bool add_archive_element(orx_link_info*, orx_file* file, const char* name) {
  auto* input = static_cast<lang_input_statement*>(stat_alloc(sizeof(lang_input_statement)));
  // The memory is cleared first, so fields not set below start as null or zero. Among them is the
  // symbol table, which warning_callback reads on demand.
  std::memset(input, 0, sizeof *input);
  input->kind = lang_input_statement_enum;
  input->filename = file->filename;
  input->local_sym_name = file->filename;
  input->the_file = file;
  input->real = true;
  vinklang_add_file(input);

  if (config.map_file != nullptr) {
    if (!archive_header_printed) {
      minfo("%s", "");
      std::fprintf(config.map_file, "%-29s %s\n\n", "Archive member included",
                   "because of file (symbol)");
      archive_header_printed = true;
    }
    // A member is shown as archive(member), and a file without an archive by its own name.
    std::string shown = file->archive != nullptr
                            ? std::string(file->archive->filename) + "(" + file->filename + ")"
                            : std::string(file->filename);
    std::fputs(shown.c_str(), config.map_file);
    // The reason starts in column 30. "libx.a(a.o)" has 11 characters and gets 19 blanks; a name
    // of 29 or more gets a line of its own, and clearing it makes the next line start with 30
    // blanks.
    if (shown.size() >= 29) {
      std::fputs("\n", config.map_file);
      shown.clear();
    }
    for (std::size_t len = shown.size(); len < 30; len++) std::putc(' ', config.map_file);
    // A pure query that creates no entry. Before the link hash table exists, or when the symbol is
    // unknown, the plain name is printed.
    orx_link_hash_entry* h =
        link_info.link_hash != nullptr
            ? orx_link_hash_lookup(link_info.link_hash, name, false, false, true)
            : nullptr;
    if (h == nullptr) {
      minfo("(%s)\n", name);
    } else {
      // Names the file behind the request: the one that left the symbol undefined, or the owner of
      // the section that defines it or holds it as a common. For the other types just the symbol
      // is shown.
      switch (h->link_type) {
        case orx_link_hash_undefined:
        case orx_link_hash_undefweak: minfo("%B ", h->undef_file); break;
        case orx_link_hash_defined:
        case orx_link_hash_defweak: minfo("%B ", h->def_section->owner); break;
        case orx_link_hash_common: minfo("%B ", h->common_info->section->owner); break;
        default: break;
      }
      minfo("(%T)\n", h->root.string);
    }
  }
  if (trace_files || trace_file_tries) info_msg("%I\n", input);
  return true;
}

bool multiple_definition(orx_link_info*, const char* name, orx_file* output, orx_section* osec,
                         orx_vma oval, orx_file* new_file, orx_section* nsec, orx_vma nval) {
  // A duplicate in a discarded section is no conflict.
  auto discarded = [](orx_section* s) {
    // A section counts as discarded when it is not absolute itself but was assigned to the
    // absolute output section. With no section, or none assigned yet, it does not.
    return s != nullptr && !orx_is_abs_section(s) && s->output_section != nullptr &&
           orx_is_abs_section(s->output_section);
  };
  if (discarded(osec) || discarded(nsec)) return true;
  einfo("%X%C: multiple definition of `%T'\n", new_file, nsec, nval, name);
  // The first definition may have no known file, and then the second line is left out.
  if (output != nullptr) einfo("%D: first defined here\n", output, osec, oval);
  return true;
}

// Weak and indirect symbols count as definitions here, so a common that meets one is reported like
// a common that meets an ordinary definition.
bool is_definition(orx_link_hash_type t) {
  return t == orx_link_hash_defined || t == orx_link_hash_defweak || t == orx_link_hash_indirect;
}

// Reports nothing unless common warnings are on. At least one side must be a common; two
// definitions end in the internal error.
bool multiple_common(orx_link_info*, const char* name, orx_file* output, orx_link_hash_type otype,
                     orx_vma osize, orx_file* new_file, orx_link_hash_type ntype, orx_vma nsize) {
  if (!config.warn_common) return true;
  // The branch chosen below stores the format for the line about the earlier file, which is
  // printed at the end if that file is known.
  const char* second = nullptr;
  if (is_definition(ntype)) {
    if (otype != orx_link_hash_common)
      einfo("%F%P: internal error %s %d\n", "../../vink/vinkmain", 849);
    einfo("%B: warning: definition of `%T' overriding common\n", new_file, name);
    second = "%B: warning: common is here\n";
  } else if (is_definition(otype)) {
    if (ntype != orx_link_hash_common)
      einfo("%F%P: internal error %s %d\n", "../../vink/vinkmain", 859);
    einfo("%B: warning: common of `%T' overridden by definition\n", new_file, name);
    second = "%B: warning: defined here\n";
  } else {
    if (otype != orx_link_hash_common || ntype != orx_link_hash_common)
      einfo("%F%P: internal error %s %d\n", "../../vink/vinkmain", 867);
    // The sizes matter only between two commons. With 8 bytes before and 4 now, the new one is
    // reported as overridden by the larger; with 4 before and 8 now, as overriding the smaller.
    if (osize > nsize) {
      einfo("%B: warning: common of `%T' overridden by larger common\n", new_file, name);
      second = "%B: warning: larger common is here\n";
    } else if (nsize > osize) {
      einfo("%B: warning: common of `%T' overriding smaller common\n", new_file, name);
      second = "%B: warning: smaller common is here\n";
    } else {
      einfo("%B: warning: multiple common of `%T'\n", new_file, name);
      second = "%B: warning: previous common is here\n";
    }
  }
  if (output != nullptr) einfo(second, output);
  return true;
}

bool add_to_set(orx_link_info*, orx_link_hash_entry* h, orx_reloc_code reloc, orx_file* file,
                orx_section* section, orx_vma value) {
  if (config.warn_constructors) einfo("%P: warning: global constructor %s used\n", h->root.string);
  // Without constructor building the entry is ignored, though the warning above has still been
  // given.
  if (!config.build_constructors) return true;
  vinkctor_add_set_entry(h, reloc, nullptr, section, value);
  // A new entry has been looked up but neither referenced nor defined. It is recorded as undefined
  // by this file and put on the undefined list once; later elements find the type changed and skip
  // this.
  if (h->link_type == orx_link_hash_new) {
    h->link_type = orx_link_hash_undefined;
    h->undef_file = file;
    orx_link_add_undef(link_info.link_hash, h);
  }
  return true;
}

bool constructor_callback(orx_link_info* info, bool constructor, const char* name, orx_file* file,
                          orx_section* section, orx_vma value) {
  if (config.warn_constructors) einfo("%P: warning: global constructor %s used\n", name);
  if (!config.build_constructors) return true;
  // The output's format must know the constructor relocation. In a final link it is enough if the
  // input's format does, but a relocatable link has to write the relocation out, so there the
  // input cannot stand in.
  if (orx_reloc_type_lookup(output_orx, ORX_RELOC_CTOR) == nullptr &&
      (info->relocatable || orx_reloc_type_lookup(file, ORX_RELOC_CTOR) == nullptr))
    einfo("%P%F: ORX backend error: ORX_RELOC_CTOR unsupported\n");
  std::string set_name;
  // Some formats put a character before each C symbol: with "_" the constructor list becomes
  // "___CTOR_LIST__".
  char leading = file->file_target->symbol_leading_char;
  if (leading != '\0') set_name += leading;
  set_name += constructor ? "__CTOR_LIST__" : "__DTOR_LIST__";
  // The lookup creates the entry if needed, so constructors with the same leading character gather
  // in one set and destructors in another.
  orx_link_hash_entry* h =
      orx_link_hash_lookup(info->link_hash, set_name.c_str(), true, true, true);
  if (h == nullptr) einfo("%P%F: orx_link_hash_lookup failed: %E\n");
  if (h->link_type == orx_link_hash_new) {
    h->link_type = orx_link_hash_undefined;
    h->undef_file = file;
    orx_link_add_undef(info->link_hash, h);
  }
  vinkctor_add_set_entry(h, ORX_RELOC_CTOR, name, section, value);
  return true;
}

// Goes from the most exact place to the vaguest: a known section gives an address, no file gives a
// bare message, and no symbol gives the file alone. With a file and a symbol but no section, the
// relocations are searched for a use of the symbol.
bool warning_callback(orx_link_info*, const char* warning, const char* symbol, orx_file* file,
                      orx_section* section, orx_vma address) {
  if (!config.warn_multiple_gp && std::strcmp(warning, "using multiple gp values") == 0)
    return true;
  if (section != nullptr) {
    einfo("%C: %s\n", file, section, address, warning);
    return true;
  }
  if (file == nullptr) {
    einfo("%P: %s\n", warning);
    return true;
  }
  if (symbol == nullptr) {
    einfo("%B: %s\n", file, warning);
    return true;
  }
  // Point at the first relocation that uses the symbol.
  auto* entry = static_cast<lang_input_statement*>(file->user_data);
  orx_symbol** symbols = entry != nullptr ? entry->asymbols : nullptr;
  // True when the symbols were read here with no input statement to keep them. Otherwise the
  // statement holds them for later warnings and they must not be freed.
  bool owned = false;
  if (symbols == nullptr) {
    long size = file->file_target->get_symtab_upper_bound(file);
    if (size < 0) einfo("%B%F: could not read symbols: %E\n", file);
    // At least one byte is asked for, so an empty symbol table still gets a real buffer.
    symbols = static_cast<orx_symbol**>(support::xmalloc(size > 0 ? size : 1));
    long count = file->file_target->get_symtab(file, symbols);
    if (count < 0) einfo("%B%F: could not read symbols: %E\n", file);
    if (entry != nullptr) {
      entry->asymbols = symbols;
      entry->symbol_count = static_cast<unsigned int>(count);
    } else {
      owned = true;
    }
  }
  bool found = false;
  // Stops at the first match, so a symbol used in many places gives one message.
  for (orx_section* s = file->sections; s != nullptr && !found; s = s->next) {
    orx_section_relocs relocs = orx_read_section_relocs(file, s, symbols);
    if (!relocs.ok()) einfo("%B%F: could not read relocs: %E\n", file);
    for (orx_reloc* r : relocs.relocs) {
      if (r->symbol_ptr != nullptr && *r->symbol_ptr != nullptr &&
          std::strcmp((*r->symbol_ptr)->name, symbol) == 0) {
        einfo("%C: %s\n", file, s, r->reloc_address, warning);
        found = true;
        break;
      }
    }
  }
  // Done after the search, because the relocations point into these symbols.
  if (owned) std::free(symbols);
  if (!found) einfo("%B: %s\n", file, warning);
  return true;
}

// What the undefined-reference reports have said: names warned about once
// (--warn-once), and the name and count of the references reported in a row.
struct undefined_state {
  orx_hash_table* warned_names = nullptr;
  std::string previous_undefined;
  bool have_previous_undefined = false;
  // Repeats since the first report in the row: 0 at the first reference, 1 at the second.
  int undefined_count = 0;
};
undefined_state undefined;

bool undefined_symbol(orx_link_info*, const char* name, orx_file* file, orx_section* section,
                      orx_vma address) {
  if (config.warn_once) {
    if (undefined.warned_names == nullptr) {
      undefined.warned_names =
          static_cast<orx_hash_table*>(support::xmalloc(sizeof(orx_hash_table)));
      if (!orx_hash_table_init(undefined.warned_names, orx_hash_newfunc))
        einfo("%F%P: orx_hash_table_init failed: %E\n");
    }
    // A name already warned about leaves here, before the counting, so it does not disturb the
    // row. A new name is entered and goes on to be reported.
    if (orx_hash_lookup(undefined.warned_names, name, false, false) != nullptr) return true;
    if (orx_hash_lookup(undefined.warned_names, name, true, true) == nullptr)
      einfo("%F%P: orx_hash_lookup failed: %E\n");
  }
  // Only references in direct succession count as a row: with a, b and then a again, the second a
  // starts from 0.
  if (!undefined.have_previous_undefined || undefined.previous_undefined != name) {
    undefined.previous_undefined = name;
    undefined.have_previous_undefined = true;
    undefined.undefined_count = 0;
  } else {
    undefined.undefined_count++;
  }
  if (section != nullptr) {
    // Counts 0 to 4 are reported in full, 5 says that more follow, and higher ones are silent.
    // Eight references in a row thus give five full lines, one closing line and nothing for the
    // last two.
    if (undefined.undefined_count < 5)
      einfo("%X%C: undefined reference to `%T'\n", file, section, address, name);
    else if (undefined.undefined_count == 5)
      einfo("%D: more undefined references to `%T' follow\n", file, section, address, name);
  } else {
    if (undefined.undefined_count < 5)
      einfo("%X%B: undefined reference to `%T'\n", file, name);
    else if (undefined.undefined_count == 5)
      einfo("%B: more undefined references to `%T' follow\n", file, name);
  }
  return true;
}

// Starts a message line without ending it; the caller must print the rest and the newline. A null
// file stands for a relocation that the linker generated.
void reloc_prefix(orx_file* file, orx_section* section, orx_vma address) {
  if (file != nullptr)
    einfo("%X%C:", file, section, address);
  else
    einfo("%P%X: generated");
}

bool reloc_overflow(orx_link_info*, const char* name, const char* reloc_name, orx_vma addend,
                    orx_file* file, orx_section* section, orx_vma address) {
  reloc_prefix(file, section, address);
  einfo(" relocation truncated to fit: %s %T", reloc_name, name);
  // The line is put together from several calls, and an addend of zero is left out so that the
  // plain symbol name is shown.
  if (addend != 0) einfo("+%v", addend);
  einfo("\n");
  return true;
}

bool reloc_dangerous(orx_link_info*, const char* message, orx_file* file, orx_section* section,
                     orx_vma address) {
  reloc_prefix(file, section, address);
  einfo("dangerous relocation: %s\n", message);
  return true;
}

bool unattached_reloc(orx_link_info*, const char* name, orx_file* file, orx_section* section,
                      orx_vma address) {
  reloc_prefix(file, section, address);
  einfo(" reloc refers to symbol `%T' which is not being output\n", name);
  return true;
}

bool notice(orx_link_info* info, const char* name, orx_file* file, orx_section* section,
            orx_vma value) {
  // Unless notice_all is set, the library is taken to announce just the watched names, so the
  // message is printed without a lookup. With it set every symbol comes through, and the table
  // picks out the watched ones.
  if (!info->notice_all || (info->notice_hash != nullptr &&
                            orx_hash_lookup(info->notice_hash, name, false, false) != nullptr))
    einfo("%B: %s %s\n", file, orx_is_und_section(section) ? "reference to" : "definition of",
          name);
  // Recorded whether or not the symbol was printed, because the cross reference table and the
  // NOCROSSREFS check need symbols that nobody watches by name.
  if (command_line.cref || nocrossref_list != nullptr) add_cref(name, file, section, value);
  return true;
}

}  // namespace

// clang-format off
const orx_link_callbacks link_callbacks = {
    add_archive_element, multiple_definition, multiple_common, add_to_set,
    constructor_callback, warning_callback,   undefined_symbol, reloc_overflow,
    reloc_dangerous,     unattached_reloc,    notice,
};
// clang-format on

void link_callbacks_reset() {
  // Forgets the names warned about and the current row, so a new run reports them afresh.
  undefined = undefined_state{};
  // Lets the next map begin its archive list with the header again.
  archive_header_printed = false;
}

}  // namespace vink
