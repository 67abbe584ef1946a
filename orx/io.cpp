// Positioned reads and writes on a handle, heap blocks that set the library
// error, the generic section-contents operations, and two small helpers.
//
// The routines hide three things from the formats: the cache may have closed
// the stream, an archive member is a window into its archive's file starting
// at its origin, and a handle may be a block of memory.
//
// A stream on a regular file is positioned: the handle's `position` is the
// only file position there is, every transfer names its file offset (pread,
// pwrite), and seek and tell are arithmetic. The members of an archive each
// keep their own position and read through their archive's buffers. Reads
// go through a read buffer of the stream, which serves the many small reads of
// the recognisers and readers from one system call; writes that continue one
// another gather into a write-behind run, written out when a write lands
// elsewhere and before anything that looks at the file (a read, a size
// query, a flush, the cache closing the stream). Streams that cannot be read
// at an offset (pipes, terminals) use stdio, where `position` mirrors the
// stream position instead.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "orx/orx.h"

namespace {

bool in_memory(const orx_file* file) { return (file->file_flags & ORX_IN_MEMORY) != 0; }

// size × count, or false when it does not fit.
bool byte_length(size_t size, size_t count, size_t& length) {
  return !__builtin_mul_overflow(size, count, &length);
}

// Where in the file a position of the handle lies.
orx_file_ptr base_of(const orx_file* file) { return file->archive != nullptr ? file->origin : 0; }

bool open_for_writing(const orx_file* file) {
  return file->direction == orx_direction_write || file->direction == orx_direction_both;
}

// One pread, retried when a signal interrupts it.
ssize_t read_at(int fd, void* bytes, size_t length, orx_file_ptr offset) {
  ssize_t got;
  do got = pread(fd, bytes, length, offset);
  while (got < 0 && errno == EINTR);
  return got;
}

// The most one pwrite is given. The page cache fills a single write of many
// megabytes with large blocks of memory, which the system clears and hands out
// several times more slowly than the small blocks of writes this size.
constexpr size_t kLargestWrite = size_t{1} << 20;

// Writes all the bytes at the offset; false with errno when the file takes
// fewer. `put` counts what was written.
bool write_at(int fd, const void* bytes, size_t length, orx_file_ptr offset, size_t& put) {
  put = 0;
  while (put < length) {
    ssize_t n =
        pwrite(fd, static_cast<const uint8_t*>(bytes) + put, std::min(length - put, kLargestWrite),
               offset + static_cast<orx_file_ptr>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    put += static_cast<size_t>(n);
  }
  return true;
}

// Writes out one pending run. A run that cannot be written is dropped, and
// its errno kept for the close, so that lost data never goes unreported.
bool flush_one_run(orx_file* owner, orx_write_run& run) {
  orx_stream_io* io = owner->io;
  if (run.length == 0) return true;
  size_t put = 0;
  bool ok =
      write_at(fileno(static_cast<FILE*>(owner->stream)), run.buffer, run.length, run.start, put);
  run.length = 0;
  if (!ok && io->write_errno == 0) io->write_errno = errno;
  return ok;
}

// Writes out every pending run.
bool flush_run(orx_file* owner) {
  bool ok = true;
  for (orx_write_run& run : owner->io->runs) ok = flush_one_run(owner, run) && ok;
  return ok;
}

bool overlaps(const orx_write_run& run, orx_file_ptr start, size_t length) {
  return run.length != 0 && start < run.start + static_cast<orx_file_ptr>(run.length) &&
         start + static_cast<orx_file_ptr>(length) > run.start;
}

// A write over bytes the read buffer holds makes them stale.
void drop_overlapped_reads(orx_stream_io* io, orx_file_ptr start, size_t length) {
  if (io->read_length == 0) return;
  orx_file_ptr buffer_end = io->read_start + static_cast<orx_file_ptr>(io->read_length);
  if (start < buffer_end && start + static_cast<orx_file_ptr>(length) > io->read_start)
    io->read_length = 0;
}

uint8_t* buffer_of(uint8_t*& buffer, size_t size) {
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(std::malloc(size));
  return buffer;
}

constexpr orx_file_ptr kReadBuffer = static_cast<orx_file_ptr>(ORX_READ_BUFFER_SIZE);

size_t read_positioned(uint8_t* out, size_t length, orx_file* file, orx_file* owner) {
  orx_stream_io* io = owner->io;
  int fd = fileno(static_cast<FILE*>(owner->stream));
  if (!flush_run(owner)) {
    orx_set_error(orx_error_system_call);
    return 0;
  }
  orx_file_ptr start = 0;
  if (__builtin_add_overflow(base_of(file), file->position, &start) || start < 0) {
    orx_set_error(orx_error_file_truncated);
    return 0;
  }
  size_t done = 0;
  bool failed = false;
  while (done < length) {
    orx_file_ptr at = start + static_cast<orx_file_ptr>(done);
    orx_file_ptr buffered_end = io->read_start + static_cast<orx_file_ptr>(io->read_length);
    if (at >= io->read_start && at < buffered_end) {
      size_t n = std::min(length - done, static_cast<size_t>(buffered_end - at));
      std::memcpy(out + done, io->read_buffer + (at - io->read_start), n);
      done += n;
      continue;
    }
    size_t want = length - done;
    uint8_t* buffer =
        want < ORX_READ_BUFFER_SIZE ? buffer_of(io->read_buffer, ORX_READ_BUFFER_SIZE) : nullptr;
    if (buffer == nullptr) {
      ssize_t got = read_at(fd, out + done, want, at);
      if (got <= 0) {
        failed = got < 0;
        break;
      }
      done += static_cast<size_t>(got);
      continue;
    }
    // Near the end of an input of known size, the fill ends at the end of
    // the file instead: a small object then comes whole in one call, however
    // its reader jumps about in it.
    orx_file_ptr from = at;
    if (owner->attributes_known && at < owner->known_size)
      from = std::max<orx_file_ptr>(0, std::min(at, owner->known_size - kReadBuffer));
    io->read_length = 0;
    ssize_t got = read_at(fd, buffer, ORX_READ_BUFFER_SIZE, from);
    if (got <= at - from) {
      failed = got < 0;
      break;
    }
    io->read_start = from;
    io->read_length = static_cast<size_t>(got);
  }
  file->position += static_cast<orx_file_ptr>(done);
  if (done < length) orx_set_error(failed ? orx_error_system_call : orx_error_file_truncated);
  return done;
}

// The run a write of length bytes at start goes into: the one it continues,
// or else a free one, or else the one used longest ago, written out first
// (false when it cannot be).
bool run_for(orx_file* owner, orx_file_ptr start, size_t length, orx_write_run*& chosen) {
  chosen = nullptr;
  for (orx_write_run& run : owner->io->runs) {
    if (run.length != 0 && start == run.start + static_cast<orx_file_ptr>(run.length) &&
        length <= ORX_WRITE_BUFFER_SIZE - run.length) {
      chosen = &run;
      return true;
    }
    if (chosen == nullptr || (chosen->length != 0 && (run.length == 0 || run.used < chosen->used)))
      chosen = &run;
  }
  if (!flush_one_run(owner, *chosen)) return false;
  chosen->start = start;
  return true;
}

// A write that continues a pending run joins it, and any other write small
// enough starts a run of its own; a pending run that the write lands on goes
// out first, so that the file takes the writes in their order. A write too
// big for a run goes straight to the file, after every pending run. Writes on
// a handle opened for reading are not held back: they fail now, as the
// descriptor refuses them.
size_t write_positioned(const void* bytes, size_t length, orx_file* file, orx_file* owner) {
  orx_stream_io* io = owner->io;
  orx_file_ptr start = 0;
  size_t put = 0;
  bool ok = !__builtin_add_overflow(base_of(file), file->position, &start) && start >= 0 &&
            orx_range_ok(static_cast<uint64_t>(start), length, INT64_MAX);
  if (ok) {
    drop_overlapped_reads(io, start, length);
    orx_write_run* run = nullptr;
    if (open_for_writing(owner) && length < ORX_WRITE_BUFFER_SIZE) {
      for (orx_write_run& pending : io->runs)
        if (overlaps(pending, start, length)) ok = flush_one_run(owner, pending) && ok;
      ok = ok && run_for(owner, start, length, run);
      // No buffer to be had: the write goes straight to the file.
      if (ok && buffer_of(run->buffer, ORX_WRITE_BUFFER_SIZE) == nullptr) run = nullptr;
    }
    if (ok && run != nullptr) {
      std::memcpy(run->buffer + run->length, bytes, length);
      run->length += length;
      run->used = ++io->writes;
      put = length;
    } else if (ok) {
      ok = flush_run(owner) &&
           write_at(fileno(static_cast<FILE*>(owner->stream)), bytes, length, start, put);
    }
  }
  file->position += static_cast<orx_file_ptr>(put);
  if (put < length) {
    errno = ENOSPC;
    orx_set_error(orx_error_system_call);
  }
  return put;
}

}  // namespace

void _orx_stream_entered(orx_file* file) {
  // An input the cache reopens is the regular file it was (inputs do not
  // change during a run), so the reopen asks nothing of the system.
  bool known = file->cacheable && file->positioned && file->attributes_known;
  file->positioned = false;
  struct stat st;
  if (!known) {
    file->attributes_known = false;
    if (fstat(fileno(static_cast<FILE*>(file->stream)), &st) != 0 || !S_ISREG(st.st_mode)) return;
  }
  if (file->io == nullptr)
    file->io = static_cast<orx_stream_io*>(std::calloc(1, sizeof(orx_stream_io)));
  if (file->io == nullptr) return;  // stdio serves it, only slower
  file->positioned = true;
  if (known) return;
  if (file->direction == orx_direction_read) {
    file->attributes_known = true;
    file->known_size = static_cast<orx_file_ptr>(st.st_size);
    file->known_mtime = static_cast<long>(st.st_mtime);
  }
}

bool _orx_stream_leaving(orx_file* file) {
  orx_stream_io* io = file->io;
  if (io == nullptr) return true;
  bool ok = !file->positioned || flush_run(file);
  if (io->write_errno != 0) {
    errno = io->write_errno;
    ok = false;
  }
  std::free(io->read_buffer);
  for (orx_write_run& run : io->runs) std::free(run.buffer);
  std::free(io);
  file->io = nullptr;
  return ok;
}

size_t orx_read(void* buffer, size_t size, size_t count, orx_file* file) {
  size_t length = 0;
  if (!byte_length(size, count, length)) {
    orx_set_error(orx_error_bad_value);
    return 0;
  }
  if (in_memory(file)) {
    auto* block = static_cast<orx_in_memory*>(file->stream);
    uint64_t pos = file->position < 0 ? UINT64_MAX : static_cast<uint64_t>(file->position);
    if (!orx_range_ok(pos, length, block->size)) {
      orx_set_error(orx_error_file_truncated);
      length = pos < block->size ? block->size - pos : 0;
    }
    if (length != 0) std::memcpy(buffer, block->buffer + pos, length);
    file->position += static_cast<orx_file_ptr>(length);
    return length;
  }
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr) return 0;
  orx_file* owner = orx_stream_owner(file);
  if (owner->positioned) return read_positioned(static_cast<uint8_t*>(buffer), length, file, owner);
  size_t got = std::fread(buffer, 1, length, stream);
  file->position += static_cast<orx_file_ptr>(got);
  if (got < length)
    orx_set_error(std::ferror(stream) ? orx_error_system_call : orx_error_file_truncated);
  return got;
}
namespace {

// A write into a memory handle's block, which grows as needed; a position
// past the end leaves zeros in between, as a file does.
size_t write_in_memory(const void* buffer, size_t length, orx_file* file) {
  auto* block = static_cast<orx_in_memory*>(file->stream);
  if (file->direction != orx_direction_write && file->direction != orx_direction_both) {
    orx_set_error(orx_error_invalid_operation);
    return 0;
  }
  if (file->position < 0 || static_cast<uint64_t>(file->position) + length > UINT32_MAX) {
    orx_set_error(orx_error_file_too_big);
    return 0;
  }
  uint32_t pos = static_cast<uint32_t>(file->position);
  uint32_t end = static_cast<uint32_t>(pos + length);
  if (end > block->capacity) {
    uint64_t grown = block->capacity ? uint64_t{block->capacity} * 2 : 256;
    while (grown < end) grown *= 2;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    auto* bigger = static_cast<uint8_t*>(orx_realloc(block->buffer, grown));
    if (bigger == nullptr) return 0;
    block->buffer = bigger;
    block->capacity = static_cast<uint32_t>(grown);
  }
  if (pos > block->size) std::memset(block->buffer + block->size, 0, pos - block->size);
  if (length != 0) std::memcpy(block->buffer + pos, buffer, length);
  if (end > block->size) block->size = end;
  file->position = end;
  return length;
}

}  // namespace

size_t orx_write(const void* buffer, size_t size, size_t count, orx_file* file) {
  size_t length = 0;
  if (!byte_length(size, count, length)) {
    orx_set_error(orx_error_invalid_operation);
    return 0;
  }
  if (in_memory(file)) return write_in_memory(buffer, length, file);
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr) return 0;
  orx_file* owner = orx_stream_owner(file);
  if (owner->positioned) return write_positioned(buffer, length, file, owner);
  size_t put = std::fwrite(buffer, 1, length, stream);
  file->position += static_cast<orx_file_ptr>(put);
  if (put < length) {
    errno = ENOSPC;
    orx_set_error(orx_error_system_call);
  }
  return put;
}

namespace {

// A seek on a positioned stream moves nothing but the kept position. It
// refuses, as the system would, a place before the start of the file.
int seek_positioned(orx_file* file, orx_file_ptr offset, int whence) {
  const orx_file_ptr from = whence == SEEK_CUR ? file->position : 0;
  orx_file_ptr target = 0;
  orx_file_ptr in_file = 0;
  if (__builtin_add_overflow(from, offset, &target) ||
      __builtin_add_overflow(base_of(file), target, &in_file) || in_file < 0) {
    errno = EINVAL;
    orx_set_error(orx_error_file_truncated);
    return -1;
  }
  file->position = target;
  return 0;
}

}  // namespace

int orx_seek(orx_file* file, orx_file_ptr offset, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR) orx_assert(__FILE__, __LINE__);
  if (whence == SEEK_CUR && offset == 0) return 0;
  if (in_memory(file)) {
    file->position = whence == SEEK_SET ? offset : file->position + offset;
    return 0;
  }
  if (orx_stream_owner(file)->positioned) return seek_positioned(file, offset, whence);
  // An absolute seek to where a plain input already is needs no fseek: the
  // recognisers and readers do that all the time. An archive is excluded
  // because its members move the stream they share with it.
  if (file->direction != orx_direction_write && file->archive == nullptr &&
      file->format != orx_archive && whence == SEEK_SET && offset == file->position)
    return 0;
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr) return -1;
  orx_file_ptr file_position = offset;
  if (whence == SEEK_SET && file->archive != nullptr) file_position += file->origin;
  int result = fseeko(stream, file_position, whence);
  if (result != 0) {
    int saved = errno;
    orx_tell(file);
    if (saved == EINVAL) {
      orx_set_error(orx_error_file_truncated);
    } else {
      errno = saved;
      orx_set_error(orx_error_system_call);
    }
    return result;
  }
  if (whence == SEEK_SET)
    file->position = offset;
  else if (whence == SEEK_CUR)
    file->position += offset;
  else
    orx_tell(file);
  return 0;
}

orx_file_ptr orx_tell(orx_file* file) {
  if (in_memory(file) || orx_stream_owner(file)->positioned) return file->position;
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr) return -1;
  orx_file_ptr pos = ftello(stream);
  if (pos < 0) return pos;
  if (file->archive != nullptr) pos -= file->origin;
  file->position = pos;
  return pos;
}

int orx_flush(orx_file* file) {
  if (in_memory(file)) return 0;
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr) return -1;
  orx_file* owner = orx_stream_owner(file);
  if (owner->positioned) return flush_run(owner) ? 0 : EOF;
  return std::fflush(stream);
}

int orx_stat(orx_file* file, struct stat* st) {
  if (in_memory(file)) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  if (!_orx_stat_quietly(file, st)) {
    orx_set_error(orx_error_system_call);
    return -1;
  }
  return 0;
}

bool _orx_stat_quietly(orx_file* file, struct stat* st) {
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr) return false;
  orx_file* owner = orx_stream_owner(file);
  if (owner->positioned && !flush_run(owner)) return false;
  return fstat(fileno(stream), st) == 0;
}

void orx_write_bigendian_4byte_int(orx_file* file, uint32_t value) {
  uint8_t bytes[4];
  orx_putb32(value, bytes);
  orx_write(bytes, 1, 4, file);
}

void* orx_malloc(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr && size != 0) orx_set_error(orx_error_no_memory);
  return block;
}

void* orx_realloc(void* ptr, size_t size) {
  void* block = ptr == nullptr ? std::malloc(size) : std::realloc(ptr, size);
  if (block == nullptr && size != 0) orx_set_error(orx_error_no_memory);
  return block;
}

void* orx_zmalloc(size_t size) {
  void* block = orx_malloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

bool _orx_generic_get_section_contents(orx_file* file, orx_section* section, void* buffer,
                                       orx_file_ptr offset, orx_size_type count) {
  if (count == 0) return true;
  if (offset < 0 || !orx_range_ok(static_cast<uint64_t>(offset), count, section->raw_size))
    return false;
  if (orx_seek(file, section->filepos + offset, SEEK_SET) != 0) return false;
  return orx_read(buffer, 1, count, file) == count;
}

bool _orx_generic_set_section_contents(orx_file* file, orx_section* section, const void* buffer,
                                       orx_file_ptr offset, orx_size_type count) {
  if (count == 0) return true;
  if (orx_seek(file, section->filepos + offset, SEEK_SET) != 0) return false;
  return orx_write(buffer, 1, count, file) == count;
}

bool _orx_generic_get_section_contents_in_window(orx_file*, orx_section*, orx_window*, orx_file_ptr,
                                                 orx_size_type) {
  orx_set_error(orx_error_invalid_operation);
  return false;
}

void orx_init_window(orx_window* window) {
  window->data = nullptr;
  window->size = 0;
  window->offset = 0;
}

unsigned int orx_log2(orx_vma x) {
  unsigned int n = 0;
  while ((uint64_t{1} << n) < x) ++n;
  return n;
}

bool orx_generic_is_local_label_name(orx_file* file, const char* name) {
  char locals_prefix = file->file_target->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}
