// The copy engine's file level: recognising the input as an archive or an
// object, and copying an archive member by member.
//
// An archive is copied through one private temporary directory beside the
// output, made once for the whole copy: each member is written there as a
// file, reopened for reading and chained into the output archive, whose writer
// takes each member's header name from the base name of that file. Member
// names come from the input, so a member's file has only the last component of
// its name, never "." or "..", and goes into a numbered subdirectory by how
// many members of that name came before it (0 for the first): no name can reach
// outside the directory, two members of one name cannot overwrite each other,
// and a usual archive needs a single subdirectory. The directory is private to
// the run (made by mkdtemp, mode 0700); a member that is no object is created
// exclusively, an object by the library's writer, which creates it without
// following a link. The header of each output member keeps the date, owner, group
// and mode of the input member; only its name and size are new.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "orx/archive.h"
#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/utils.h"
#include "support/alloc.h"

using copier::status;

namespace {

// One member written into the temporary directory.
struct copied_member {
  copied_member* next;
  char* path;
  orx_file* reopened;  // the handle that reads the file back as an output member
};

// The archive copy in progress: what an early exit has to remove.
struct archive_copy {
  char* dir = nullptr;
  copied_member* members = nullptr;
  unsigned int subdirs = 0;                          // made so far: dir/0 up to dir/(subdirs-1)
  std::unordered_map<std::string, unsigned int> uses;  // members so far, by file name
};

archive_copy* active_copy = nullptr;

// The header fields a copied member keeps: date, owner, group and mode.
constexpr size_t kKeptFieldsOffset = 16;
constexpr size_t kKeptFieldsLength = 32;

void report(const char* subject) {
  orx_nonfatal(subject);
  status = 1;
}

// The part of a member's name that may name a file in its own subdirectory.
const char* member_file_name(const char* name) {
  if (name == nullptr) return "member";
  const char* slash = std::strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0)
    return "member";
  return base;
}

// Writes the bytes of a member that is no object unchanged into path.
bool copy_member_bytes(orx_file* member, const char* path) {
  const orx_member_header* header = orx_arelt(member);
  orx_file_ptr left = header != nullptr && header->parsed_size > 0 ? header->parsed_size : 0;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) {
    orx_set_error(orx_error_system_call);
    return false;
  }
  bool ok = orx_seek(member, 0, SEEK_SET) == 0;
  static char buffer[65536];
  while (ok && left > 0) {
    size_t piece = left < static_cast<orx_file_ptr>(sizeof buffer) ? static_cast<size_t>(left)
                                                                   : sizeof buffer;
    if (orx_read(buffer, 1, piece, member) != piece) {
      ok = false;
      break;
    }
    if (write(fd, buffer, piece) != static_cast<ssize_t>(piece)) {
      orx_set_error(orx_error_system_call);
      ok = false;
      break;
    }
    left -= static_cast<orx_file_ptr>(piece);
  }
  if (close(fd) != 0 && ok) {
    orx_set_error(orx_error_system_call);
    ok = false;
  }
  return ok;
}

// The file a member is written to: dir/N/NAME, N counting the earlier members
// of that name; makes dir/N when it is the first to need it. Null after a
// failure, which is reported.
char* member_path(archive_copy& copy, orx_file* member) {
  const char* name = member_file_name(member->filename);
  unsigned int n = copy.uses[name]++;
  char number[16];
  std::snprintf(number, sizeof number, "%u", n);
  if (n == copy.subdirs) {
    char* subdir = support::concat(copy.dir, "/", number, nullptr);
    bool made = mkdir(subdir, 0700) == 0;
    if (!made) {
      orx_set_error(orx_error_system_call);
      report(subdir);
    }
    std::free(subdir);
    if (!made) return nullptr;
    ++copy.subdirs;
  }
  return support::concat(copy.dir, "/", number, "/", name, nullptr);
}

// The output header of a reopened member: the input member's date, owner,
// group and mode, the name and size of what was written.
bool give_header(orx_file* output, orx_file* member, orx_file* reopened) {
  orx_member_header* header = orx_ar_hdr_from_filesystem(reopened, reopened->filename);
  if (header == nullptr) return false;
  output->file_target->truncate_arname(output, reopened->filename, header->arch_header);
  if (const orx_member_header* from = orx_arelt(member))
    std::memcpy(header->arch_header + kKeptFieldsOffset, from->arch_header + kKeptFieldsOffset,
                kKeptFieldsLength);
  reopened->member_data = header;
  return true;
}

// Writes one member into the temporary directory and opens it again for the
// output archive; null after a failure, which is reported.
orx_file* copy_member(archive_copy& copy, orx_file* input, orx_file* member, orx_file* output,
                      const char* target) {
  char* path = member_path(copy, member);
  if (path == nullptr) return nullptr;
  auto* node = static_cast<copied_member*>(support::xmalloc(sizeof(copied_member)));
  *node = copied_member{};
  node->path = path;
  node->next = copy.members;
  copy.members = node;

  if (!orx_set_format(output, input->format)) {
    report(output->filename);
    return nullptr;
  }
  if (orx_check_format(member, orx_object)) {
    orx_file* mout = orx_openw(node->path, target);
    if (mout == nullptr) {
      report(node->path);
      return nullptr;
    }
    copy_object(member, mout);
    // A member that could not be written would go into the archive cut short.
    if (!orx_close(mout)) report(node->path);
  } else if (!copy_member_bytes(member, node->path)) {
    report(node->path);
    return nullptr;
  }
  node->reopened = orx_openr(node->path, target);
  if (node->reopened == nullptr) {
    report(node->path);
    return nullptr;
  }
  if (!give_header(output, member, node->reopened)) {
    report(node->path);
    return nullptr;
  }
  return node->reopened;
}

// Removes the member files, the subdirectories and the directory.
void remove_temporaries(archive_copy& copy) {
  for (copied_member* node = copy.members; node != nullptr; node = node->next)
    if (node->path != nullptr) unlink(node->path);
  for (unsigned int n = 0; n < copy.subdirs; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%u", n);
    char* subdir = support::concat(copy.dir, "/", number, nullptr);
    rmdir(subdir);
    std::free(subdir);
  }
  rmdir(copy.dir);
}

// Closes the reopened members and removes the temporaries.
void finish_archive_copy(archive_copy& copy) {
  for (copied_member* node = copy.members; node != nullptr; node = node->next)
    if (node->reopened != nullptr) orx_close(node->reopened);
  remove_temporaries(copy);
  for (copied_member* node = copy.members; node != nullptr;) {
    copied_member* next = node->next;
    std::free(node->path);
    std::free(node);
    node = next;
  }
  copy.members = nullptr;
  std::free(copy.dir);
  active_copy = nullptr;
}

void copy_archive(orx_file* input, orx_file* output, const char* output_target,
                  const char* input_filename, const char* output_filename) {
  archive_copy copy;
  copy.dir = make_tempdir(output_filename);
  if (copy.dir == nullptr) {
    int saved = errno;
    const char* slash = std::strrchr(output_filename, '/');
    int dir_length = slash != nullptr ? static_cast<int>(slash - output_filename) + 1 : 0;
    fatal("cannot mkdir %.*sstXXXXXX for archive copying (error: %s)", dir_length,
          output_filename, std::strerror(saved));
  }
  active_copy = &copy;
  output->has_symbol_map = input->has_symbol_map;

  // An archive without members is still an archive.
  bool ok = orx_set_format(output, input->format);
  if (!ok) report(output_filename);

  orx_file* last = nullptr;
  orx_file* this_element = ok ? orx_openr_next_archived_file(input, nullptr) : nullptr;
  while (this_element != nullptr) {
    orx_file* output_member = copy_member(copy, input, this_element, output, output_target);
    if (output_member == nullptr) {
      ok = false;
      break;
    }
    if (last == nullptr)
      orx_set_archive_head(output, output_member);
    else
      last->next_member = output_member;
    last = output_member;
    orx_file* next = orx_openr_next_archived_file(input, this_element);
    orx_close(this_element);
    this_element = next;
  }
  // The member walk also ends at a damaged header; that must not pass for
  // the end of the archive, or the copy would silently lose members.
  if (ok && orx_get_error() != orx_error_no_more_archived_files) {
    report_archive_walk(input);
    status = 1;
    ok = false;
  }
  if (last != nullptr) last->next_member = nullptr;

  if (!ok) {
    orx_close_all_done(output);
    orx_close(input);
  } else if (!orx_close(output)) {
    report(output_filename);
    orx_close(input);
  } else if (!orx_close(input)) {
    report(input_filename);
  }
  finish_archive_copy(copy);
}

}  // namespace

void remove_archive_temporaries() {
  if (active_copy == nullptr) return;
  remove_temporaries(*active_copy);
  active_copy = nullptr;
}

namespace {

orx_file* open_output(const char* output_filename, const char* target, int output_fd) {
  if (output_fd < 0) {
    orx_file* output = orx_openw(output_filename, target);
    if (output != nullptr) copier::output_created = true;
    return output;
  }
  // The handle closes its own descriptor; the caller keeps the one it gave.
  int fd = dup(output_fd);
  if (fd < 0) return nullptr;
  orx_file* output = orx_fdopenr(output_filename, target, fd);
  if (output == nullptr) close(fd);
  return output;
}

// The output of an input recognised as an archive or an object, in the named
// target or else the input's; null (reported, the input closed) on failure.
orx_file* open_output_for(orx_file* input, const char* output_filename, const char* output_target,
                          int output_fd, const char** target) {
  *target = output_target != nullptr ? output_target : input->file_target->vector_name;
  orx_file* output = open_output(output_filename, *target, output_fd);
  if (output == nullptr) {
    report(output_filename);
    orx_close(input);
  }
  return output;
}

}  // namespace

void copy_file(const char* input_filename, const char* output_filename, const char* input_target,
               const char* output_target, int output_fd) {
  orx_file* input = orx_openr(input_filename, input_target);
  if (input == nullptr) {
    report(input_filename);
    return;
  }

  const char** matching = nullptr;
  const char* target = nullptr;
  if (orx_check_format(input, orx_archive)) {
    orx_file* output = open_output_for(input, output_filename, output_target, output_fd, &target);
    if (output == nullptr) return;
    copy_archive(input, output, target, input_filename, output_filename);
  } else if (orx_check_format_matches(input, orx_object, &matching)) {
    orx_file* output = open_output_for(input, output_filename, output_target, output_fd, &target);
    if (output == nullptr) return;
    copy_object(input, output);
    if (!orx_close(output)) {
      report(output_filename);
      return;
    }
    if (!orx_close(input)) report(input_filename);
  } else {
    report(input_filename);
    if (orx_get_error() == orx_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    orx_close(input);
  }
}
