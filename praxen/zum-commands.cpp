// The archiver's operations: reading an archive whole into a chain of member
// handles, editing the chain (replace, append, delete, move), listing,
// printing and extracting members, and writing the changed archive under a
// fresh temporary name beside the old one before renaming it into place.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "praxen/utils.h"
#include "praxen/zum.h"
#include "support/alloc.h"

zum_operation operation = op_none;
bool operation_alters_arch = false;
zum_pos postype = pos_default;
const char* posname = nullptr;
int write_armap = 0;
bool verbose = false;
bool preserve_dates = false;
bool newer_only = false;
bool zum_truncate = false;
bool silent_create = false;
bool mri_mode = false;
bool interactive = false;

const char* output_filename = nullptr;
orx_file* output_orx = nullptr;
FILE* output_file = nullptr;

namespace {

bool same_name(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// A member name is only a name: extracting it must not reach outside the
// current directory, so absolute names and ".." components are refused.
bool safe_member_path(const char* name) {
  if (!name || !*name || name[0] == '/') return false;
  const char* p = name;
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// Copies the member's bytes to `out` in blocks of 8192, opening the stream
// with `open_out` when the first block has been read.
constexpr size_t kBlock = 8192;

// An archive's member chain as an array, for edits by position in constant
// time; a removed member leaves a null. relink writes the chain back.
std::vector<orx_file*> member_array(orx_file* arch) {
  std::vector<orx_file*> members;
  for (orx_file* m = arch->next_member; m; m = m->next_member) members.push_back(m);
  return members;
}

void relink(orx_file* arch, const std::vector<orx_file*>& members) {
  orx_file** last = &arch->next_member;
  for (orx_file* m : members) {
    if (!m) continue;
    *last = m;
    last = &m->next_member;
  }
  *last = nullptr;
}

// Positions of members by name, in chain order.
using name_index = std::unordered_map<std::string_view, std::deque<size_t>>;

}  // namespace

void maybequit() {
  if (!interactive) support::xexit(9);
}

damaged_archive_report damaged_archive;

std::string created_archive;

void remove_output() {
  if (output_filename) {
    if (output_orx) orx_cache_close(output_orx);
    if (output_file) std::fclose(output_file);
    unlink(output_filename);
  }
  if (!created_archive.empty()) unlink(created_archive.c_str());
}

orx_file* open_inarch(const char* archive_filename, const char* file) {
  const char* target = nullptr;
  orx_set_error(orx_error_no_error);
  struct stat sbuf;
  if (stat(archive_filename, &sbuf) != 0) {
    if (errno != ENOENT) {
      orx_set_error(orx_error_system_call);
      orx_fatal(archive_filename);
    }
    if (!operation_alters_arch) {
      std::fprintf(stderr, "%s: ", program_name);
      std::perror(archive_filename);
      maybequit();
      return nullptr;
    }
    // A new archive takes the target of its first file when that is an object.
    if (file) {
      orx_file* obj = orx_openr(file, nullptr);
      if (obj) {
        if (orx_check_format(obj, orx_object)) target = obj->file_target->vector_name;
        orx_close(obj);
      }
    }
    orx_file* arch = orx_openw(archive_filename, target);
    // Until the run succeeds the new file is only a place to start from: a
    // failure must not leave an empty archive behind.
    if (arch) created_archive = archive_filename;
    if (!arch || !orx_set_format(arch, orx_archive) || !orx_close(arch))
      orx_fatal(archive_filename);
  }

  orx_file* arch = orx_openr(archive_filename, target);
  if (!arch) orx_fatal(archive_filename);
  const char** matching = nullptr;
  if (!orx_check_format_matches(arch, orx_archive, &matching)) {
    orx_nonfatal(archive_filename);
    if (orx_get_error() == orx_error_file_ambiguously_recognized && matching) {
      list_matching_formats(matching);
      std::free(static_cast<void*>(matching));
    }
    support::xexit(1);
  }

  orx_file** last = &arch->next_member;
  orx_set_error(orx_error_no_error);
  for (orx_file* next = orx_openr_next_archived_file(arch, nullptr); next;
       next = orx_openr_next_archived_file(arch, next)) {
    *last = next;
    last = &next->next_member;
  }
  *last = nullptr;
  if (orx_get_error() != orx_error_no_more_archived_files) {
    // Listing, printing and extracting go on with the complete members and
    // report the damage at the end; nothing is written from a damaged archive.
    bool reads_only =
        operation == op_print_table || operation == op_print_files || operation == op_extract;
    if (!reads_only) {
      report_archive_walk(arch);
      support::xexit(1);
    }
    damaged_archive = {archive_walk_subject(arch), orx_get_error()};
  }
  return arch;
}

void report_damaged_archive() {
  if (damaged_archive.subject.empty()) return;
  orx_set_error(damaged_archive.error);
  orx_nonfatal(damaged_archive.subject.c_str());
  support::xexit(1);
}

const char* normalize(const char* path, orx_file* file) {
  if (!path) return nullptr;
  const char* filename = std::strrchr(path, '/');
  filename = filename ? filename + 1 : path;
  if (zum_truncate && file) {
    size_t max = file->file_target->member_name_max;
    if (std::strlen(filename) > max) {
      char* s = static_cast<char*>(support::xmalloc(max + 1));
      std::memcpy(s, filename, max);
      s[max] = '\0';
      return s;
    }
  }
  return filename;
}

orx_file** get_pos_orx(orx_file** contents, zum_pos default_pos, const char* default_posname) {
  zum_pos realpos = postype;
  const char* realposname = posname;
  if (postype == pos_default) {
    realpos = default_pos;
    realposname = default_posname;
  }
  if (realpos == pos_end) {
    while (*contents) contents = &(*contents)->next_member;
    return contents;
  }
  for (; *contents; contents = &(*contents)->next_member) {
    if (same_name((*contents)->filename, realposname)) {
      if (realpos == pos_after) contents = &(*contents)->next_member;
      break;
    }
  }
  return contents;
}

void map_over_members(orx_file* arch, void (*function)(orx_file*), char** files, int count) {
  if (count == 0) {
    for (orx_file* head = arch->next_member; head; head = head->next_member) function(head);
    return;
  }
  std::unordered_map<std::string_view, std::vector<orx_file*>> by_name;
  for (orx_file* head = arch->next_member; head; head = head->next_member) {
    if (!head->filename) {
      struct stat buf;
      head->file_target->stat_arch_elt(head, &buf);
    }
    if (head->filename) by_name[head->filename].push_back(head);
  }
  for (; count > 0; ++files, --count) {
    auto named = by_name.find(*files);
    if (named == by_name.end()) {
      std::fprintf(stderr, "no entry %s in archive\n", *files);
      continue;
    }
    for (orx_file* head : named->second) function(head);
  }
}

void print_descr(orx_file* file) { print_arelt_descr(stdout, file, verbose); }

namespace {

// The member's size, or a fatal report when its header cannot be read.
size_t member_size(orx_file* file) {
  struct stat buf;
  if (file->file_target->stat_arch_elt(file, &buf) != 0)
    fatal("internal stat error on %s", file->filename);
  return static_cast<size_t>(buf.st_size);
}

void copy_member(orx_file* file, size_t size, FILE* (*open_out)(orx_file*)) {
  static char buffer[kBlock];
  FILE* out = size == 0 ? open_out(file) : nullptr;
  orx_seek(file, 0, 0);
  size_t ncopied = 0;
  while (ncopied < size) {
    size_t tocopy = size - ncopied > kBlock ? kBlock : size - ncopied;
    if (orx_read(buffer, 1, tocopy, file) != tocopy)
      fatal("%s is not a valid archive", file->archive ? file->archive->filename : "");
    if (!out) out = open_out(file);
    std::fwrite(buffer, 1, tocopy, out);
    ncopied += tocopy;
  }
}

FILE* standard_output(orx_file*) { return stdout; }

FILE* open_extracted(orx_file* file) {
  FILE* out = std::fopen(file->filename, "w");
  if (!out) {
    std::perror(file->filename);
    support::xexit(1);
  }
  output_file = out;
  output_filename = file->filename;
  return out;
}

}  // namespace

void print_contents(orx_file* file) {
  size_t size = member_size(file);
  if (verbose) std::printf("\n<member %s>\n\n", file->filename);
  copy_member(file, size, standard_output);
}

void extract_file(orx_file* file) {
  struct stat buf;
  if (file->file_target->stat_arch_elt(file, &buf) != 0)
    fatal("internal stat error on %s", file->filename);
  if (!safe_member_path(file->filename)) {
    std::fprintf(stderr, "%s: %s: not extracted: the name leads outside the current directory\n",
                 program_name, file->filename ? file->filename : "");
    return;
  }
  if (verbose) std::printf("x - %s\n", file->filename);
  copy_member(file, static_cast<size_t>(buf.st_size), open_extracted);
  std::fclose(output_file);
  output_file = nullptr;
  output_filename = nullptr;
  chmod(file->filename, buf.st_mode);
  if (preserve_dates) {
    struct utimbuf tb;
    tb.actime = buf.st_mtime;
    tb.modtime = buf.st_mtime;
    utime(file->filename, &tb);
  }
}

void write_archive(orx_file* iarch) {
  // The input's name lives in its pool, which closing it frees.
  char* old_name = support::xstrdup(iarch->filename);
  char* new_name = make_tempname(old_name);
  if (!new_name) {
    orx_set_error(orx_error_system_call);
    orx_fatal(old_name);
  }
  output_filename = new_name;
  orx_file* output = orx_openw(new_name, iarch->file_target->vector_name);
  if (!output) orx_fatal(old_name);
  output_orx = output;
  orx_set_format(output, orx_archive);
  output->has_symbol_map = write_armap >= 0;
  if (zum_truncate) output->file_flags |= ORX_TRADITIONAL_FORMAT;
  if (!orx_set_archive_head(output, iarch->next_member)) orx_fatal(old_name);
  if (!orx_close(output)) orx_fatal(old_name);
  output_orx = nullptr;
  output_filename = nullptr;
  orx_close(iarch);
  // rename replaces the old archive in one step, so a failure keeps it.
  if (rename(new_name, old_name) != 0) {
    orx_set_error(orx_error_system_call);
    unlink(new_name);
    orx_fatal(old_name);
  }
  created_archive.clear();  // it holds what this run wrote now
  std::free(new_name);
  std::free(old_name);
}

void delete_members(orx_file* arch, char** files) {
  if (!files) return;
  bool something_changed = false;
  std::vector<orx_file*> members = member_array(arch);
  name_index by_name;
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i]->filename) by_name[members[i]->filename].push_back(i);
  for (; *files; ++files) {
    if (std::strcmp(*files, "__.SYMDEF") == 0) {
      arch->has_symbol_map = false;
      write_armap = -1;
      continue;
    }
    auto named = by_name.find(*files);
    if (named != by_name.end() && !named->second.empty()) {
      something_changed = true;
      if (verbose) std::printf("d - %s\n", *files);
      members[named->second.front()] = nullptr;
      named->second.pop_front();
    } else if (verbose) {
      std::printf("No member named `%s'\n", *files);
    }
  }
  relink(arch, members);
  if (something_changed) write_archive(arch);
}

void move_members(orx_file* arch, char** files) {
  if (!files) return;
  for (; *files; ++files) {
    const char* name = normalize(*files, arch);
    orx_file** current_ptr = &arch->next_member;
    while (*current_ptr && !same_name(name, (*current_ptr)->filename))
      current_ptr = &(*current_ptr)->next_member;
    if (!*current_ptr) {
      std::fprintf(stderr, "%s: no entry %s in archive %s!\n", program_name, *files,
                   arch->filename);
      support::xexit(1);
    }
    orx_file* current = *current_ptr;
    *current_ptr = current->next_member;
    orx_file** after = get_pos_orx(&arch->next_member, pos_end, nullptr);
    current->next_member = *after;
    *after = current;
    if (verbose) std::printf("m - %s\n", *files);
  }
  write_archive(arch);
}

namespace {

orx_file* open_file_member(const char* path) {
  orx_file* file = orx_openr(path, nullptr);
  if (!file) orx_fatal(path);
  return file;
}

void unlink_from_chain(orx_file* arch, orx_file* member) {
  for (orx_file** p = &arch->next_member; *p; p = &(*p)->next_member)
    if (*p == member) {
      *p = member->next_member;
      return;
    }
}

}  // namespace

namespace {

// The verbose lines of replace and quick append, printed once the archive
// holding those files has been written (a later file may still fail).
std::vector<std::string> written_lines;

// For the u modifier: whether the file is newer than the member it would
// replace. A missing file is not; any other stat failure is fatal.
bool file_is_newer(const char* file, orx_file* member) {
  struct stat fsbuf, asbuf;
  if (stat(file, &fsbuf) != 0) {
    if (errno != ENOENT) {
      orx_set_error(orx_error_system_call);
      orx_fatal(file);
    }
    return false;
  }
  if (member->file_target->stat_arch_elt(member, &asbuf) != 0)
    fatal("internal stat error on %s", member->filename);
  return fsbuf.st_mtime > asbuf.st_mtime;
}

// Replaces or appends one file by walking the chain: for placements relative
// to a named member.
bool replace_one(orx_file* arch, const char* file, bool quick) {
  if (!quick) {
    const char* wanted = normalize(file, arch);
    for (orx_file* current = arch->next_member; current; current = current->next_member) {
      if (!orx_member_part(current) || !same_name(wanted, normalize(current->filename, arch)))
        continue;
      if (newer_only && !file_is_newer(file, current)) return false;
      orx_file** after = get_pos_orx(&arch->next_member, pos_after, current->filename);
      orx_file* temp = *after;
      orx_file* added = open_file_member(file);
      *after = added;
      added->next_member = temp;
      // The old member leaves the chain wherever the new file went.
      unlink_from_chain(arch, current);
      if (verbose) written_lines.push_back(std::string("r - ") + file);
      return true;
    }
  }
  orx_file** after = get_pos_orx(&arch->next_member, pos_end, nullptr);
  orx_file* temp = *after;
  orx_file* added = open_file_member(file);
  *after = added;
  if (verbose) written_lines.push_back(std::string("a - ") + file);
  added->next_member = temp;
  return true;
}

}  // namespace

// Without a position given, a replacing file takes the place of the first
// member of its name and any other file goes to the end, so the files are
// placed through an array and a name index, and the chain is only walked for
// the rare case where a file added earlier in the same run already bears the
// name (the new file then goes after that one).
void replace_members(orx_file* arch, char** files, bool quick) {
  bool changed = false;
  if (postype == pos_default) {
    std::vector<orx_file*> members = member_array(arch);
    name_index by_name;  // members read from the archive, by their normalized names
    if (!quick)
      for (size_t i = 0; i < members.size(); ++i)
        if (orx_member_part(members[i]))
          if (const char* name = normalize(members[i]->filename, arch)) by_name[name].push_back(i);
    std::unordered_map<std::string_view, size_t> added_in_place;  // first position, by file name
    for (; files && *files; ++files) {
      const char* file = *files;
      if (!quick) {
        const char* wanted = normalize(file, arch);
        auto named = wanted ? by_name.find(wanted) : by_name.end();
        if (named != by_name.end() && !named->second.empty()) {
          size_t at = named->second.front();
          orx_file* current = members[at];
          auto earlier = added_in_place.find(current->filename);
          if (earlier != added_in_place.end() && earlier->second < at) break;
          if (newer_only && !file_is_newer(file, current)) continue;
          orx_file* added = open_file_member(file);
          members[at] = added;
          named->second.pop_front();
          if (added->filename) {
            auto kept = added_in_place.emplace(added->filename, at);
            if (kept.first->second > at) kept.first->second = at;
          }
          if (verbose) written_lines.push_back(std::string("r - ") + file);
          changed = true;
          continue;
        }
      }
      orx_file* added = open_file_member(file);
      members.push_back(added);
      if (verbose) written_lines.push_back(std::string("a - ") + file);
      changed = true;
    }
    relink(arch, members);
  }
  for (; files && *files; ++files)
    if (replace_one(arch, *files, quick)) changed = true;
  if (changed) write_archive(arch);
  for (const std::string& line : written_lines) std::printf("%s\n", line.c_str());
}

void tabbor_only(const char* archive_filename) {
  write_armap = 1;
  orx_file* arch = open_inarch(archive_filename, nullptr);
  if (!arch) support::xexit(1);
  write_archive(arch);
}
