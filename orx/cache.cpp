// The open-file cache: at most ORX_CACHE_MAX_OPEN streams are open at once,
// however many handles exist (the linker and the archiver keep many inputs
// alive). Handles with an open stream form a ring in order of use; when room is
// needed the least recently used handle that the library opened by name has
// its position saved and its stream closed, and the next I/O on it reopens the
// file and goes on where it was, so callers never notice. A positioned stream
// (orx/io.cpp) keeps its position in the handle anyway, so neither the close
// nor the reopen asks the stream where it is.
//
// The ring runs from the head orx_last_cache along cache_next to ever less
// recently used handles; the head's cache_prev is the least recently used.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "orx/orx.h"

orx_file* orx_last_cache = nullptr;
int open_files = 0;

namespace {

void insert_as_head(orx_file* file) {
  if (orx_last_cache != nullptr) {
    file->cache_next = orx_last_cache;
    file->cache_prev = orx_last_cache->cache_prev;
    file->cache_prev->cache_next = file;
    file->cache_next->cache_prev = file;
  } else {
    file->cache_next = file;
    file->cache_prev = file;
  }
  orx_last_cache = file;
}

void take_out_of_ring(orx_file* file) {
  if (file->cache_next == nullptr) return;
  if (file->cache_next == file) {
    orx_last_cache = nullptr;
  } else {
    file->cache_next->cache_prev = file->cache_prev;
    file->cache_prev->cache_next = file->cache_next;
    if (orx_last_cache == file) orx_last_cache = file->cache_next;
  }
  file->cache_next = nullptr;
  file->cache_prev = nullptr;
}

// A new output replaces whatever was at its name: the old file is removed, so a
// file of another owner or a hard link is not written in place, and the
// create does not follow a link planted in between.
FILE* create_output(const char* filename) {
  unlink(filename);
  int fd = open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace

bool close_one() {
  if (orx_last_cache == nullptr) return true;
  orx_file* victim = orx_last_cache->cache_prev;
  while (!victim->cacheable) {
    if (victim == orx_last_cache) return true;
    victim = victim->cache_prev;
  }
  if (!victim->positioned) victim->position = ftello(static_cast<FILE*>(victim->stream));
  return orx_cache_delete(victim);
}

bool orx_cache_delete(orx_file* file) {
  // The pending writes go out first; errno tells what failed, the writes or
  // the close.
  bool ok = _orx_stream_leaving(file);
  int why = errno;
  if (std::fclose(static_cast<FILE*>(file->stream)) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    errno = why;
    orx_set_error(orx_error_system_call);
  }
  take_out_of_ring(file);
  file->stream = nullptr;
  --open_files;
  return ok;
}

bool orx_cache_close(orx_file* file) {
  if (file->stream == nullptr || (file->file_flags & ORX_IN_MEMORY) != 0) return true;
  return orx_cache_delete(file);
}

bool orx_cache_init(orx_file* file) {
  if (file->stream == nullptr) orx_assert(__FILE__, __LINE__);
  if (open_files >= ORX_CACHE_MAX_OPEN && !close_one()) return false;
  insert_as_head(file);
  ++open_files;
  if (file->stream != nullptr) _orx_stream_entered(file);
  return true;
}

FILE* orx_open_file(orx_file* file) {
  file->cacheable = true;
  // A handle made without a file (orx_create) has nothing to open.
  if (file->filename == nullptr) {
    errno = ENOENT;
    orx_set_error(orx_error_system_call);
    return nullptr;
  }
  if (open_files >= ORX_CACHE_MAX_OPEN && !close_one()) return nullptr;
  switch (file->direction) {
    case orx_direction_none:
    case orx_direction_read: file->stream = std::fopen(file->filename, "r"); break;
    case orx_direction_write:
    case orx_direction_both:
      if (file->created) {
        file->stream = std::fopen(file->filename, "r+");
        if (file->stream == nullptr) file->stream = std::fopen(file->filename, "w+");
      } else {
        file->stream = create_output(file->filename);
        file->created = true;
      }
      break;
  }
  if (file->stream == nullptr) return nullptr;
  if (!orx_cache_init(file)) return nullptr;
  return static_cast<FILE*>(file->stream);
}

FILE* orx_cache_lookup_worker(orx_file* file) {
  orx_file* owner = orx_stream_owner(file);
  if (owner->stream == nullptr) {
    if (orx_open_file(owner) == nullptr) return nullptr;
    if (!owner->positioned &&
        fseeko(static_cast<FILE*>(owner->stream), owner->position, SEEK_SET) != 0) {
      orx_set_error(orx_error_system_call);
      return nullptr;
    }
    return static_cast<FILE*>(owner->stream);
  }
  if (owner != orx_last_cache) {
    take_out_of_ring(owner);
    insert_as_head(owner);
  }
  return static_cast<FILE*>(owner->stream);
}
