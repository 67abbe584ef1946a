// Input file search. Joined names are built in strings of their own length,
// so a long directory or file name is tried as it is, never cut short.
#include "vink/vinkfile.h"

#include <cctype>
#include <cstring>
#include <string>

#include "support/alloc.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinklex.h"
#include "vink/vinkmsg.h"

namespace vink {

// Keeps the library directories, architectures and flavors to search, and opens input files and
// linker scripts with them. The add functions append, so the order of the calls is the order of
// the search. vinkfile_open_file tries an entry as named or, if it asks for a search, runs
// vinkfile_open_file_search for each architecture; each attempt ends in vinkfile_try_open_orx,
// which stores the opened file in the entry. Scripts take a separate path through
// vinkfile_find_command_file and are handed to the lexer.
search_dirs_type* search_head = nullptr;
search_arch_type* search_arch_head = nullptr;
const char** flavors = nullptr;
int n_flavors = 0;
int flavors_len = 0;

const char* vinkfile_input_filename = nullptr;
unsigned int lineno = 1;
orx_architecture vinkfile_output_architecture{};
unsigned long vinkfile_output_machine = 0;
bool vinkfile_assumed_script = false;
bool (*vinkfile_open_dynamic_archive_hook)(const char*, search_dirs_type*,
                                           lang_input_statement*) = nullptr;

namespace {

// Each points at the link the next node goes into, at first the head itself, so appending needs no
// walk and no special case for an empty list.
search_dirs_type** search_tail_ptr = &search_head;
search_arch_type** search_arch_tail_ptr = &search_arch_head;

}  // namespace

// The tail pointers must be reset together with the heads; otherwise the next append would go into
// an old node and leave the new list empty.
void vinkfile_reset() {
  search_head = nullptr;
  search_tail_ptr = &search_head;
  search_arch_head = nullptr;
  search_arch_tail_ptr = &search_arch_head;
  flavors = nullptr;
  n_flavors = 0;
  flavors_len = 0;
  vinkfile_input_filename = nullptr;
  lineno = 1;
  vinkfile_output_architecture = orx_architecture{};
  vinkfile_output_machine = 0;
  vinkfile_assumed_script = false;
  vinkfile_open_dynamic_archive_hook = nullptr;
}

// Keeps the name pointer without copying, so the string must outlive the list.
void vinkfile_add_library_path(const char* name, bool cmdline) {
  auto* n = static_cast<search_dirs_type*>(support::xmalloc(sizeof(search_dirs_type)));
  n->next = nullptr;
  n->name = name;
  n->cmdline = cmdline;
  *search_tail_ptr = n;
  search_tail_ptr = &n->next;
}

void vinkfile_add_arch(const char* in_name) {
  char* name = buystring(in_name);
  for (char* p = name; *p != '\0'; ++p)
    *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  auto* n = static_cast<search_arch_type*>(support::xmalloc(sizeof(search_arch_type)));
  n->next = nullptr;
  n->name = name;
  *search_arch_tail_ptr = n;
  search_arch_tail_ptr = &n->next;
}

void vinkfile_add_flavor(const char* name) {
  flavors = static_cast<const char**>(
      support::xrealloc(flavors, sizeof(const char*) * static_cast<size_t>(n_flavors + 1)));
  flavors[n_flavors++] = name;
  // Sums the bare name lengths, without separators: "a" and "bcd" give 4.
  flavors_len += static_cast<int>(strlen(name));
}

bool vinkfile_try_open_orx(const char* attempt, lang_input_statement* entry) {
  entry->the_file = orx_openr(attempt, entry->target);
  if (trace_file_tries)
    info_msg("attempt to open %s %s\n", attempt,
             entry->the_file == nullptr ? "failed" : "succeeded");
  if (entry->the_file == nullptr) {
    // A bad target name would fail for every path, so it is reported at once, while any other
    // failure returns false and lets the search go on.
    if (orx_get_error() == orx_error_invalid_target)
      einfo("%F%P: invalid ORX target `%s'\n", entry->target);
    return false;
  }
  return true;
}

bool vinkfile_open_file_search(const char* arch, lang_input_statement* entry, const char* lib,
                               const char* suffix) {
  // An archive has only its short name here, so it is looked for in the directories alone.
  if (!entry->is_archive && vinkfile_try_open_orx(entry->filename, entry)) return true;
  for (search_dirs_type* dir = search_head; dir != nullptr; dir = dir->next) {
    // In each directory the hook gets the first chance, before any static name is tried there.
    if (entry->dynamic && !link_info.relocatable && vinkfile_open_dynamic_archive_hook != nullptr &&
        vinkfile_open_dynamic_archive_hook(arch, dir, entry))
      return true;
    // Goes from the longest flavor path to none: with flavors a and b, directory d is tried as
    // d/a/b/, d/a/ and d/.
    for (int c = n_flavors; c >= 0; --c) {
      std::string part = dir->name;
      part += '/';
      for (int i = 0; i < c; ++i) {
        part += flavors[i];
        part += '/';
      }
      std::string name;
      if (entry->is_archive) {
        // For lib "lib", filename "foo", arch "x" and suffix ".a" this gives libfoox.a under the
        // directory.
        name = part + lib + entry->filename + arch + suffix;
      } else if (entry->filename[0] == '.' || entry->filename[0] == '/') {
        name = entry->filename;
      } else {
        name = part + entry->filename;
      }
      if (vinkfile_try_open_orx(name.c_str(), entry)) {
        // The entry takes the path that worked, copied because name is a local string.
        entry->filename = buystring(name.c_str());
        return true;
      }
    }
  }
  return false;
}

void vinkfile_open_file(lang_input_statement* entry) {
  if (entry->the_file != nullptr) return;
  if (!entry->search_dirs_flag) {
    if (vinkfile_try_open_orx(entry->filename, entry)) return;
  } else {
    // With no architecture registered the loop tries nothing and the error below follows, so
    // vinkfile_add_arch must have run before any searched entry is opened.
    for (search_arch_type* arch = search_arch_head; arch != nullptr; arch = arch->next) {
      // This target looks for foo.lib in all directories before trying libfoo.a.
      if (default_target != nullptr && strcmp(default_target, "pei-i386") == 0 &&
          vinkfile_open_file_search(arch->name, entry, "", ".lib"))
        return;
      if (vinkfile_open_file_search(arch->name, entry, "lib", ".a")) return;
    }
  }
  einfo("%F%P: cannot open %s: %E\n", entry->local_sym_name);
}

namespace {

FILE* try_open(const char* name) {
  FILE* result = fopen(name, "r");
  if (trace_file_tries)
    info_msg(result == nullptr ? "cannot find script file %s\n" : "opened script file %s\n", name);
  return result;
}

}  // namespace

// Tries the name as given, then under each search directory. The caller owns the returned stream;
// null means that none opened.
FILE* vinkfile_find_command_file(const char* name) {
  if (FILE* result = try_open(name)) return result;
  for (search_dirs_type* dir = search_head; dir != nullptr; dir = dir->next) {
    std::string joined = std::string(dir->name) + "/" + name;
    if (FILE* result = try_open(joined.c_str())) return result;
  }
  return nullptr;
}

void vinkfile_open_command_file(const char* name) {
  FILE* stream = vinkfile_find_command_file(name);
  if (stream == nullptr) {
    // Makes %E describe the failed fopen rather than an earlier orx error.
    orx_set_error(orx_error_system_call);
    einfo("%P%F: cannot open linker script file %s: %E\n", name);
  }
  lex_push_file(stream, name);
  // The pointer is kept for messages and recorded by exp_assop, so name must stay valid after this
  // call.
  vinkfile_input_filename = name;
  lineno = 1;
  had_script = true;
}

void vinkfile_set_output_arch(const char* name) {
  const orx_arch_info* info = orx_scan_arch(name);
  if (info == nullptr) einfo("%P%F: cannot represent machine `%s'\n", name);
  vinkfile_output_architecture = info->arch;
  vinkfile_output_machine = info->mach;
}

}  // namespace vink
