// Sections: creation, lookup by name, flags and sizes, and the bounds-checked
// contents readers and writers that every format reaches through its vector.
#include "orx/section.h"

#include <cstring>
#include <initializer_list>

#include "orx/orx.h"
#include "support/record_arena.h"

namespace {

// A section's record, and the next older one made for the same handle.
struct section_record {
  // Must stay the first member: _orx_free_sections casts an orx_section pointer straight back to
  // its section_record, which works only while both share one address.
  orx_section section;
  orx_section* next_made;
};

// The records of every handle's sections come from one arena, so that a link's
// input sections lie together in a few pages instead of one page each among
// their files' other data: relocations and symbols read them at random.
constinit support::record_arena section_records{sizeof(section_record)};

// The record joins made_sections before its caller fills it in, so a section whose creation fails
// later is still released with the handle.
orx_section* new_section(orx_file* file) {
  auto* record = static_cast<section_record*>(section_records.allocate());
  if (record == nullptr) {
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  record->next_made = file->made_sections;
  file->made_sections = &record->section;
  return &record->section;
}

// Each standard section's symbol_slot points to one of these fixed pointers.
constinit orx_symbol* global_syms_ptrs[4] = {&global_syms[0], &global_syms[1], &global_syms[2],
                                             &global_syms[3]};

// The standard sections and their symbols are constant-initialised, so code that
// runs before main (other files' static initialisers) already sees them whole.
constexpr orx_section standard_section(const char* name, orx_flags flags, orx_section* self,
                                       int i) {
  orx_section sec{};
  sec.name = name;
  sec.flags = flags;
  sec.output_section = self;
  // The index i must be the symbol's position in global_syms. Section and symbol point at each
  // other, and only addresses are taken here, so both can be constant-initialised although
  // global_syms is defined further down.
  sec.symbol = &global_syms[i];
  sec.symbol_slot = &global_syms_ptrs[i];
  return sec;
}

constexpr orx_symbol section_symbol(const char* name, orx_section* section) {
  orx_symbol sym{};
  sym.name = name;
  sym.flags = SYM_SECTION;
  sym.section = section;
  return sym;
}

}  // namespace

constinit orx_section orx_abs_section =
    standard_section(ORX_ABS_SECTION_NAME, 0, &orx_abs_section, 0);
constinit orx_section orx_com_section =
    standard_section(ORX_COM_SECTION_NAME, SEC_COMMON_STORAGE, &orx_com_section, 1);
constinit orx_section orx_und_section =
    standard_section(ORX_UND_SECTION_NAME, 0, &orx_und_section, 2);
constinit orx_section orx_ind_section =
    standard_section(ORX_IND_SECTION_NAME, 0, &orx_ind_section, 3);

constinit orx_symbol global_syms[4] = {
    section_symbol(ORX_ABS_SECTION_NAME, &orx_abs_section),
    section_symbol(ORX_COM_SECTION_NAME, &orx_com_section),
    section_symbol(ORX_UND_SECTION_NAME, &orx_und_section),
    section_symbol(ORX_IND_SECTION_NAME, &orx_ind_section),
};

// Where several sections share a name, the oldest is returned. A miss sets no error, and the
// standard sections are not in this list.
orx_section* orx_get_section_by_name(orx_file* file, const char* name) {
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next)
    if (std::strcmp(sec->name, name) == 0) return sec;
  return nullptr;
}

// Makes a section even when the name is already taken. It is appended to the list last, so a
// failure at any earlier step leaves file->sections as it was.
orx_section* orx_make_section_anyway(orx_file* file, const char* name) {
  if (file->output_started) {
    orx_set_error(orx_error_invalid_operation);
    return nullptr;
  }
  orx_section* sec = new_section(file);
  if (sec == nullptr) return nullptr;
  // Callers often pass names built in temporary buffers; the handle keeps its own copy.
  sec->name = _orx_pool_strdup(file, name);
  if (sec->name == nullptr) return nullptr;
  sec->index = file->section_count++;
  sec->owner = file;

  orx_symbol* sym = file->file_target->make_empty_symbol(file);
  if (sym == nullptr) return nullptr;
  sym->name = sec->name;
  sym->value = 0;
  sym->flags = SYM_SECTION;
  sym->section = sec;
  sec->symbol = sym;
  // The slot is the section's own field, so a later change of sec->symbol is seen by everything
  // that reads through the slot.
  sec->symbol_slot = &sec->symbol;

  // The target's hook sees the name, index, owner and symbol already set, but cannot yet find the
  // section through file->sections.
  if (!file->file_target->new_section_hook(file, sec)) return nullptr;
  orx_section** tail = &file->sections;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = sec;
  return sec;
}

// Walks made_sections rather than sections, since the former also holds sections whose creation
// failed. Both heads are cleared first, so a second call finds nothing to release.
void _orx_free_sections(orx_file* file) {
  orx_section* sec = file->made_sections;
  file->made_sections = nullptr;
  file->sections = nullptr;
  while (sec != nullptr) {
    auto* record = reinterpret_cast<section_record*>(sec);
    // The link lies inside the record, so it must be read before the record is released.
    sec = record->next_made;
    section_records.release(record);
  }
}

// A standard name yields the shared section, even once output has started. A name already in the
// file yields null with no error set, unlike a failed creation.
orx_section* orx_make_section(orx_file* file, const char* name) {
  for (orx_section* standard :
       {&orx_abs_section, &orx_com_section, &orx_und_section, &orx_ind_section})
    if (std::strcmp(name, standard->name) == 0) return standard;
  if (orx_get_section_by_name(file, name) != nullptr) return nullptr;
  return orx_make_section_anyway(file, name);
}

// Asking twice for ".text" gives the same section both times. The file's own list is searched
// first, so a section made there under a standard name wins over the shared one.
orx_section* orx_make_section_old_way(orx_file* file, const char* name) {
  orx_section* sec = orx_get_section_by_name(file, name);
  return sec != nullptr ? sec : orx_make_section(file, name);
}

// Replaces the whole set of flags; a caller adding one must pass the old ones too.
bool orx_set_section_flags(orx_file*, orx_section* section, uint32_t flags) {
  section->flags = flags;
  return true;
}

// Sets both sizes, so reads and writes have the same bound until something changes one of them.
// Sizes are fixed once output has started.
bool orx_set_section_size(orx_file* file, orx_section* section, orx_vma size) {
  if (file->output_started) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  section->final_size = size;
  section->raw_size = size;
  return true;
}

void orx_map_over_sections(orx_file* file, void (*func)(orx_file*, orx_section*, void*),
                           void* user) {
  // The next link is read after the callback returns, so the callback must not free its section,
  // and sections it appends are visited too.
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next) func(file, sec, user);
}

bool orx_set_section_contents(orx_file* file, orx_section* section, const void* buffer,
                              orx_file_ptr offset, orx_size_type count) {
  if ((section->flags & SEC_CONTENTS) == 0) {
    orx_set_error(orx_error_no_contents);
    return false;
  }
  // With raw_size 16, final_size 12 and reloc_done set, 8 bytes at offset 8 are refused, as they
  // would end at 16; before reloc_done they fit.
  uint64_t size = section->reloc_done ? section->final_size : section->raw_size;
  if (offset < 0 || !orx_range_ok(static_cast<uint64_t>(offset), count, size)) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  switch (file->direction) {
    case orx_direction_none:
    case orx_direction_read: orx_set_error(orx_error_invalid_operation); return false;
    // A read-write handle counts as started even if the write then fails. A write-only one is
    // marked only after success, so its target still sees output_started false during the first
    // write.
    case orx_direction_both: file->output_started = true; break;
    case orx_direction_write: break;
  }
  if (!file->file_target->set_section_contents(file, section, buffer, offset, count)) return false;
  file->output_started = true;
  return true;
}

bool orx_section_size_fits(orx_file* file, const orx_section* section) {
  if ((section->flags & SEC_CONTENTS_IN_MEMORY) != 0 || section->contents != nullptr) return true;
  if ((section->flags & SEC_CONTENTS) == 0 || section->raw_size == 0) return true;
  switch (file->file_target->flavour) {
    case orx_flavour_srec:
    case orx_flavour_ihex:
    case orx_flavour_tekhex: return true;
    default: break;
  }
  const long size = orx_get_size(file);
  // A negative file size gives nothing to compare with, so the section passes. Otherwise a
  // raw_size of 5000 in a 4096-byte file is refused, while 4096 passes.
  if (size < 0 || section->raw_size <= static_cast<unsigned long>(size)) return true;
  orx_set_error(orx_error_file_truncated);
  return false;
}

bool orx_get_section_contents(orx_file* file, orx_section* section, void* buffer,
                              orx_file_ptr offset, orx_size_type count) {
  // Answered before the range check, so offset and section size play no part; the buffer must
  // still hold count bytes.
  if (section->flags & SEC_CONSTRUCTOR) {
    std::memset(buffer, 0, count);
    return true;
  }
  // Reads are bounded by raw_size even when reloc_done is set, unlike writes.
  if (offset < 0 || !orx_range_ok(static_cast<uint64_t>(offset), count, section->raw_size)) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  if (count == 0) return true;
  // A section without contents reads as zeros within its size, whereas writing to it is an error.
  if ((section->flags & SEC_CONTENTS) == 0) {
    std::memset(buffer, 0, count);
    return true;
  }
  if (section->flags & SEC_CONTENTS_IN_MEMORY) {
    std::memcpy(buffer, static_cast<const uint8_t*>(section->contents) + offset, count);
    return true;
  }
  return file->file_target->get_section_contents(file, section, buffer, offset, count);
}
