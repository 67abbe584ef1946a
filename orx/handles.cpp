// Handles: making them (by name, over a descriptor or a stream, with no file,
// for an archive member), closing them, and the pool each one owns.
//
// Everything hung on a handle comes from its pool and goes with orx_close. The
// caller's file name is copied into the pool, so a temporary string given to
// an open is safe (the library only ever reads the name).
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orx/orx.h"
#include "support/objalloc.h"

void orx_init() {}

orx_file* _orx_new_orx() {
  auto* file = static_cast<orx_file*>(std::calloc(1, sizeof(orx_file)));
  if (file == nullptr) {
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  file->pool = support::objalloc_create();
  if (file->pool == nullptr) {
    std::free(file);
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  file->format = orx_unknown;
  file->direction = orx_direction_none;
  file->arch_info = &orx_default_arch_struct;
  return file;
}

orx_file* _orx_new_orx_contained_in(orx_file* archive) {
  orx_file* member = _orx_new_orx();
  if (member == nullptr) return nullptr;
  member->file_target = archive->file_target;
  member->target_defaulted = archive->target_defaulted;
  member->archive = archive;
  member->direction = orx_direction_read;
  return member;
}

namespace {

// The record and pool of a handle that never got far enough to be closed.
void free_handle(orx_file* file) {
  _orx_free_sections(file);
  support::objalloc_free(file->pool);
  std::free(file);
}

// Every file written through a handle gets the execute bits the umask allows.
void add_execute_bits(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, (st.st_mode | (0111 & ~mask)) & 0777);
}

// The permission rule needs a descriptor; when the cache has closed the
// output's stream, the file is opened again without following a link.
void add_execute_bits_to_output(orx_file* file) {
  if ((file->file_flags & ORX_IN_MEMORY) != 0) return;
  if (file->stream != nullptr) {
    orx_flush(file);  // the pending writes first, so nothing lands after the change
    add_execute_bits(fileno(static_cast<FILE*>(file->stream)));
    return;
  }
  if (file->filename == nullptr) return;
  int fd = open(file->filename, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return;
  add_execute_bits(fd);
  close(fd);
}

// A fresh handle of the named target (null: the default); null with
// "Invalid orx target" when there is no such target.
orx_file* new_handle_for(const char* target_name) {
  orx_file* file = _orx_new_orx();
  if (file == nullptr) return nullptr;
  if (orx_find_target(target_name, file) == nullptr) {
    free_handle(file);
    orx_set_error(orx_error_invalid_target);
    return nullptr;
  }
  return file;
}

}  // namespace

char* _orx_pool_strdup(orx_file* file, const char* string) {
  if (string == nullptr) return nullptr;
  size_t len = std::strlen(string) + 1;
  auto* copy = static_cast<char*>(orx_alloc(file, len));
  if (copy != nullptr) std::memcpy(copy, string, len);
  return copy;
}

orx_file* orx_openr(const char* filename, const char* target_name) {
  orx_file* file = new_handle_for(target_name);
  if (file == nullptr) return nullptr;
  file->direction = orx_direction_read;
  file->filename = _orx_pool_strdup(file, filename);
  if (file->filename == nullptr || orx_open_file(file) == nullptr) {
    orx_set_error(orx_error_system_call);
    free_handle(file);
    return nullptr;
  }
  return file;
}

orx_file* orx_openw(const char* filename, const char* target_name) {
  orx_set_error(orx_error_system_call);
  orx_file* file = _orx_new_orx();
  if (file == nullptr) return nullptr;
  if (orx_find_target(target_name, file) == nullptr) {
    free_handle(file);
    return nullptr;
  }
  file->direction = orx_direction_write;
  file->filename = _orx_pool_strdup(file, filename);
  if (file->filename == nullptr || orx_open_file(file) == nullptr) {
    orx_set_error(orx_error_system_call);
    free_handle(file);
    return nullptr;
  }
  return file;
}

orx_file* orx_fdopenr(const char* filename, const char* target_name, int fd) {
  orx_set_error(orx_error_system_call);
  int fdflags = fcntl(fd, F_GETFL, 0);
  if (fdflags == -1) return nullptr;
  orx_file* file = new_handle_for(target_name);
  if (file == nullptr) return nullptr;
  // A write-only descriptor cannot carry an "r+" stream on this system; "w"
  // over a descriptor does not truncate, so it gives the same handle.
  FILE* stream = nullptr;
  switch (fdflags & O_ACCMODE) {
    case O_RDONLY:
      file->direction = orx_direction_read;
      stream = fdopen(fd, "r");
      break;
    case O_WRONLY:
      file->direction = orx_direction_write;
      stream = fdopen(fd, "w");
      break;
    case O_RDWR:
      file->direction = orx_direction_both;
      stream = fdopen(fd, "r+");
      break;
    default: break;
  }
  file->stream = stream;
  file->filename = _orx_pool_strdup(file, filename);
  if (stream == nullptr || !orx_cache_init(file)) {
    free_handle(file);
    return nullptr;
  }
  file->created = true;
  return file;
}

orx_file* orx_openstreamr(const char* filename, const char* target_name, FILE* stream) {
  orx_file* file = new_handle_for(target_name);
  if (file == nullptr) return nullptr;
  file->direction = orx_direction_read;
  file->stream = stream;
  file->filename = _orx_pool_strdup(file, filename);
  if (!orx_cache_init(file)) {
    free_handle(file);
    return nullptr;
  }
  return file;
}

orx_file* orx_open_in_memory(const char* filename, const char* target_name, orx_in_memory* block,
                             bool write) {
  orx_file* file = new_handle_for(target_name);
  if (file == nullptr) return nullptr;
  file->direction = write ? orx_direction_write : orx_direction_read;
  file->file_flags = ORX_IN_MEMORY;
  file->stream = block;
  file->filename = _orx_pool_strdup(file, filename);
  if (file->filename == nullptr) {
    free_handle(file);
    return nullptr;
  }
  return file;
}

orx_file* orx_create(const char* filename, const orx_file* templ) {
  orx_file* file = _orx_new_orx();
  if (file == nullptr) return nullptr;
  file->filename = _orx_pool_strdup(file, filename);
  if (templ != nullptr) file->file_target = templ->file_target;
  file->direction = orx_direction_none;
  // Without a template there is no target to set a format through.
  if (file->file_target != nullptr) orx_set_format(file, orx_object);
  return file;
}

bool orx_close(orx_file* file) {
  const orx_target* target = file->file_target;
  if (file->direction != orx_direction_read && file->direction != orx_direction_both) {
    if (target == nullptr) {
      orx_set_error(orx_error_invalid_operation);
      return false;
    }
    if (!target->write_format_contents[file->format](file)) return false;
  }
  if (target != nullptr && !target->close_and_cleanup(file)) return false;
  if (file->archive != nullptr) _orx_archive_forget_member(file->archive, file);
  if (file->format == orx_archive) _orx_archive_close_members(file);
  if (file->direction == orx_direction_write) add_execute_bits_to_output(file);
  bool ret = orx_cache_close(file);
  free_handle(file);
  return ret;
}

bool orx_close_all_done(orx_file* file) {
  const orx_target* target = file->file_target;
  if (target != nullptr && target->close_and_cleanup != nullptr && !target->close_and_cleanup(file))
    return false;
  if (file->archive != nullptr) _orx_archive_forget_member(file->archive, file);
  if (file->format == orx_archive) _orx_archive_close_members(file);
  if (file->direction == orx_direction_write && (file->file_flags & EXEC_P) != 0)
    add_execute_bits_to_output(file);
  bool ret = orx_cache_close(file);
  free_handle(file);
  return ret;
}

void* orx_alloc(orx_file* file, size_t size) {
  void* block = support::objalloc_alloc(file->pool, size);
  if (block == nullptr) orx_set_error(orx_error_no_memory);
  return block;
}

void* orx_zalloc(orx_file* file, size_t size) {
  void* block = orx_alloc(file, size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void orx_release(orx_file* file, void* block) { support::objalloc_free_block(file->pool, block); }
