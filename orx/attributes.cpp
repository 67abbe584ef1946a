// Small accessors on handles that the programs use: file flags, start
// address, modification time and size, the small-data size and base of an ELF
// object, relocation accessors, program-header requests and address parsing.
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "orx/orx.h"

bool orx_set_file_flags(orx_file* file, orx_flags flags) {
  if (file->format != orx_object) {
    orx_set_error(orx_error_wrong_format);
    return false;
  }
  if (file->direction != orx_direction_none && file->direction != orx_direction_write) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  // Where the data lives is the handle's own business, not the object's.
  flags &= ~ORX_IN_MEMORY;
  file->file_flags = flags | (file->file_flags & ORX_IN_MEMORY);
  if ((flags & ~file->file_target->object_flags) != 0) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  return true;
}

bool orx_set_start_address(orx_file* file, orx_vma address) {
  file->start_address = address;
  return true;
}

// An input's size and time were read when its stream was entered (a member
// answers with its archive's); anything else, an output above all, is asked
// of the file system after its pending writes are out. No error code is set.

long orx_get_mtime(orx_file* file) {
  if (file->mtime_known) return file->mtime;
  if ((file->file_flags & ORX_IN_MEMORY) != 0) return 0;
  const orx_file* owner = orx_stream_owner(file);
  if (owner->attributes_known) {
    file->mtime = owner->known_mtime;
    return file->mtime;
  }
  struct stat st;
  if (!_orx_stat_quietly(file, &st)) return 0;
  file->mtime = static_cast<long>(st.st_mtime);
  return file->mtime;
}

long orx_get_size(orx_file* file) {
  if ((file->file_flags & ORX_IN_MEMORY) != 0)
    return static_cast<long>(static_cast<orx_in_memory*>(file->stream)->size);
  const orx_file* owner = orx_stream_owner(file);
  if (owner->attributes_known) return static_cast<long>(owner->known_size);
  struct stat st;
  if (!_orx_stat_quietly(file, &st)) return 0;
  return static_cast<long>(st.st_size);
}

namespace {

// The small-data values live in the ELF data of an object; no configured
// target is of the other family that has them.
bool keeps_gp_values(const orx_file* file) {
  return file->format == orx_object && file->file_target != nullptr &&
         file->file_target->flavour == orx_flavour_elf;
}

}  // namespace

int orx_get_gp_size(orx_file* file) {
  return keeps_gp_values(file) ? _orx_elf_get_gp_size(file) : 0;
}

void orx_set_gp_size(orx_file* file, int size) {
  if (keeps_gp_values(file)) _orx_elf_set_gp_size(file, size);
}

orx_vma _orx_get_gp_value(orx_file* file) {
  return keeps_gp_values(file) ? _orx_elf_get_gp_value(file) : 0;
}

void _orx_set_gp_value(orx_file* file, orx_vma value) {
  if (keeps_gp_values(file)) _orx_elf_set_gp_value(file, value);
}

orx_vma orx_scan_vma(const char* string, const char** end, int base) {
  char* stop = nullptr;
  unsigned long value = std::strtoul(string, &stop, base);
  if (end != nullptr) *end = stop;
  return static_cast<orx_vma>(value);
}

long orx_get_reloc_upper_bound(orx_file* file, orx_section* section) {
  if (file->format != orx_object) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  return file->file_target->get_reloc_upper_bound(file, section);
}

long orx_canonicalize_reloc(orx_file* file, orx_section* section, orx_reloc** relocs,
                            orx_symbol** symbols) {
  if (file->format != orx_object) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  return file->file_target->canonicalize_reloc(file, section, relocs, symbols);
}

orx_section_relocs orx_read_section_relocs(orx_file* file, orx_section* section,
                                           orx_symbol** symbols) {
  orx_section_relocs result;
  long size = orx_get_reloc_upper_bound(file, section);
  if (size < 0) return result;
  result.bounded = true;
  if (size == 0) {
    result.read = true;
    return result;
  }
  // One spare slot past the bound for the terminator some readers write.
  result.relocs.resize(static_cast<size_t>(size) / sizeof(orx_reloc*) + 1);
  long count = orx_canonicalize_reloc(file, section, result.relocs.data(), symbols);
  if (count < 0) {
    result.relocs.clear();
    return result;
  }
  result.relocs.resize(static_cast<size_t>(count));
  result.read = true;
  return result;
}

void orx_set_reloc(orx_file*, orx_section* section, orx_reloc** relocs, unsigned int count) {
  section->out_relocs = relocs;
  section->reloc_count = count;
}

bool orx_record_phdr(orx_file* file, unsigned long type, bool flags_valid, orx_flags flags,
                     bool at_valid, orx_vma at, bool includes_filehdr, bool includes_phdrs,
                     unsigned int count, orx_section** sections) {
  if (file->file_target->flavour != orx_flavour_elf) return true;
  size_t size = sizeof(orx_phdr_request) + size_t{count} * sizeof(orx_section*);
  auto* request = static_cast<orx_phdr_request*>(orx_zalloc(file, size));
  if (request == nullptr) return false;
  request->sections = reinterpret_cast<orx_section**>(request + 1);
  request->type = type;
  request->flags = flags;
  request->at = at;
  request->flags_valid = flags_valid;
  request->at_valid = at_valid;
  request->includes_filehdr = includes_filehdr;
  request->includes_phdrs = includes_phdrs;
  request->count = count;
  if (count > 0) std::memcpy(request->sections, sections, count * sizeof(orx_section*));
  orx_phdr_request** tail = _orx_elf_phdr_list(file);
  if (tail == nullptr) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = request;
  return true;
}
