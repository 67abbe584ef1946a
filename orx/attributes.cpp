// Small accessors on handles that the programs use: file flags, start
// address, modification time and size, the small-data size and base of an ELF
// object, relocation accessors, program-header requests and address parsing.
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "orx/orx.h"

bool orx_set_file_flags(orx_file* abfd, flagword flags) {
  if (abfd->format != orx_object) {
    orx_set_error(orx_error_wrong_format);
    return false;
  }
  if (abfd->direction != orx_direction_none && abfd->direction != orx_direction_write) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  abfd->file_flags = flags;
  if ((flags & ~abfd->file_target->object_flags) != 0) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  return true;
}

bool orx_set_start_address(orx_file* abfd, orx_vma address) {
  abfd->start_address = address;
  return true;
}

long orx_get_mtime(orx_file* abfd) {
  if (abfd->mtime_known) return abfd->mtime;
  FILE* stream = (abfd->file_flags & ORX_IN_MEMORY) != 0 ? nullptr : orx_cache_lookup(abfd);
  struct stat st;
  if (stream == nullptr || fstat(fileno(stream), &st) != 0) return 0;
  abfd->mtime = static_cast<long>(st.st_mtime);
  return abfd->mtime;
}

long orx_get_size(orx_file* abfd) {
  if ((abfd->file_flags & ORX_IN_MEMORY) != 0)
    return static_cast<long>(static_cast<orx_in_memory*>(abfd->stream)->size);
  FILE* stream = orx_cache_lookup(abfd);
  struct stat st;
  if (stream == nullptr || fstat(fileno(stream), &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

namespace {

// The small-data values live in the ELF data of an object; no configured
// target is of the other family that has them.
bool keeps_gp_values(const orx_file* abfd) {
  return abfd->format == orx_object && abfd->file_target != nullptr &&
         abfd->file_target->flavour == orx_flavour_elf;
}

}  // namespace

int orx_get_gp_size(orx_file* abfd) {
  return keeps_gp_values(abfd) ? _orx_elf_get_gp_size(abfd) : 0;
}

void orx_set_gp_size(orx_file* abfd, int size) {
  if (keeps_gp_values(abfd)) _orx_elf_set_gp_size(abfd, size);
}

orx_vma _orx_get_gp_value(orx_file* abfd) {
  return keeps_gp_values(abfd) ? _orx_elf_get_gp_value(abfd) : 0;
}

void _orx_set_gp_value(orx_file* abfd, orx_vma value) {
  if (keeps_gp_values(abfd)) _orx_elf_set_gp_value(abfd, value);
}

orx_vma orx_scan_vma(const char* string, const char** end, int base) {
  char* stop = nullptr;
  unsigned long value = std::strtoul(string, &stop, base);
  if (end != nullptr) *end = stop;
  return static_cast<orx_vma>(value);
}

long orx_get_reloc_upper_bound(orx_file* abfd, orx_section* section) {
  if (abfd->format != orx_object) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  return abfd->file_target->get_reloc_upper_bound(abfd, section);
}

long orx_canonicalize_reloc(orx_file* abfd, orx_section* section, orx_reloc** relocs,
                            orx_symbol** symbols) {
  if (abfd->format != orx_object) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  return abfd->file_target->canonicalize_reloc(abfd, section, relocs, symbols);
}

void orx_set_reloc(orx_file*, orx_section* section, orx_reloc** relocs, unsigned int count) {
  section->out_relocs = relocs;
  section->reloc_count = count;
}

bool orx_record_phdr(orx_file* abfd, unsigned long type, bool flags_valid, flagword flags,
                     bool at_valid, orx_vma at, bool includes_filehdr, bool includes_phdrs,
                     unsigned int count, orx_section** sections) {
  if (abfd->file_target->flavour != orx_flavour_elf) return true;
  size_t size = sizeof(orx_phdr_request) + size_t{count} * sizeof(orx_section*);
  auto* request = static_cast<orx_phdr_request*>(orx_zalloc(abfd, size));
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
  orx_phdr_request** tail = _orx_elf_phdr_list(abfd);
  if (tail == nullptr) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = request;
  return true;
}
