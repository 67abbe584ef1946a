// Positioned reads and writes on a handle, heap blocks that set the library
// error, the generic section-contents operations, and two small helpers.
//
// The routines hide three things from the formats: the cache may have closed
// the stream, an archive member is a window into its archive's file starting
// at its origin, and a handle may be a block of memory. `position` always
// mirrors the stream position of the handle's own data; that is what lets the
// cache reopen a file where it was and lets all members share one stream
// (every member access starts with an absolute seek, which always reaches the
// stream).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "orx/orx.h"

namespace {

bool in_memory(const orx_file* file) { return (file->file_flags & ORX_IN_MEMORY) != 0; }

// size × count, or false when it does not fit.
bool byte_length(size_t size, size_t count, size_t& length) {
  return !__builtin_mul_overflow(size, count, &length);
}

}  // namespace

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
  size_t put = std::fwrite(buffer, 1, length, stream);
  file->position += static_cast<orx_file_ptr>(put);
  if (put < length) {
    errno = ENOSPC;
    orx_set_error(orx_error_system_call);
  }
  return put;
}

int orx_seek(orx_file* file, orx_file_ptr offset, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR) orx_assert(__FILE__, __LINE__);
  if (whence == SEEK_CUR && offset == 0) return 0;
  if (in_memory(file)) {
    file->position = whence == SEEK_SET ? offset : file->position + offset;
    return 0;
  }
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
  if (in_memory(file)) return file->position;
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
  return std::fflush(stream);
}

int orx_stat(orx_file* file, struct stat* st) {
  if (in_memory(file)) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  FILE* stream = orx_cache_lookup(file);
  if (stream == nullptr || fstat(fileno(stream), st) != 0) {
    orx_set_error(orx_error_system_call);
    return -1;
  }
  return 0;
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
