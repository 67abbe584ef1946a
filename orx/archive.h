// Unix archives: "!<arch>\n", 60-byte text member headers, the System V symbol
// map "/" and long-name table "//" (read and written), and the read-only BSD
// forms ("__.SYMDEF", "ARFILENAMES/", "#1/n" names, "!<bout>\n").
//
// An archive handle's `member_data` holds an orx_archive_data record; a
// member's holds its orx_member_header. Both records start with a tag word so
// that one can never be taken for the other (a member that is itself read as
// an archive keeps its own header in `own_header`).
#pragma once

#include <cstdint>

#include "orx/types.h"

struct stat;

inline constexpr int ORX_AR_HEADER_SIZE = 60;
inline constexpr char ORX_ARMAG[] = "!<arch>\n";
inline constexpr char ORX_ARMAGB[] = "!<bout>\n";
inline constexpr int ORX_SARMAG = 8;

// A member header as read or as it is to be written.
struct orx_member_header {
  uint32_t tag;
  char* arch_header;                            // a copy of the raw 60 bytes
  orx_file_ptr parsed_size;                     // data bytes (less a BSD 4.4 name)
  char* filename;                               // the member name, NUL-terminated
  struct orx_archive_cache_entry* cache_entry;  // of an opened member, else null
};

// One entry of an archive's symbol map.
struct carsym {
  const char* name;
  orx_file_ptr file_offset;  // of the defining member's header
};

// One opened member, remembered by the position of its header.
struct orx_archive_cache_entry {
  orx_file_ptr filepos;
  orx_file* member;
  orx_archive_cache_entry* next;
  orx_archive_cache_entry* prev;
};

// The archive record.
struct orx_archive_data {
  uint32_t tag;
  orx_member_header* own_header;    // when the archive is itself a member
  orx_file_ptr first_file_filepos;  // first real member, past map and name table
  orx_file_ptr file_size;           // bytes of the archive; bounds every header
  orx_archive_cache_entry* cache;   // in order of opening
  orx_archive_cache_entry* cache_tail;
  // An open-addressing index of the cache by header position, so that a walk
  // over the symbol index costs one probe per member, not a list walk.
  orx_archive_cache_entry** cache_index;
  uint32_t cache_index_size;  // a power of two, or 0
  uint32_t cache_count;
  carsym* symdefs;
  long symdef_count;
  char* extended_names;  // NULs in place of the line ends, NUL-terminated
  orx_size_type extended_names_size;
  long armap_timestamp;
  orx_file_ptr armap_datepos;
  // The name of the member whose header stopped the member walk as
  // malformed (its data runs past the end, or its size is too large), or null.
  const char* damaged_member;
};

// One symbol of the map being built for an archive being written.
struct orx_map_build_entry {
  char** name;
  orx_file* member;
  long namidx;
};

// The records behind `member_data`, or null when it holds the other kind.
orx_archive_data* orx_archive_part(orx_file* file);
orx_member_header* orx_member_part(orx_file* member);
// The damaged member's name after a member walk that ended with "Malformed
// archive" at a header whose name could be read; null otherwise.
const char* orx_archive_damaged_member(orx_file* archive);

// Reading.
const orx_target* orx_generic_archive_p(orx_file* file);
bool orx_slurp_armap(orx_file* file);
bool _orx_slurp_extended_name_table(orx_file* file);
void* _orx_generic_read_ar_hdr(orx_file* file);
void* _orx_generic_read_ar_hdr_mag(orx_file* file, const char* mag);
orx_file* orx_openr_next_archived_file(orx_file* archive, orx_file* previous);
orx_file* orx_generic_openr_next_archived_file(orx_file* archive, orx_file* previous);
orx_file* _orx_get_elt_at_filepos(orx_file* archive, orx_file_ptr filepos);
orx_file* _orx_generic_get_elt_at_index(orx_file* archive, long index);
long orx_get_next_mapent(orx_file* archive, long previous, carsym** entry);
int orx_generic_stat_arch_elt(orx_file* member, struct stat* st);

// Writing.
bool _orx_generic_mkarchive(orx_file* file);
bool orx_set_archive_head(orx_file* output, orx_file* first);
bool _orx_write_archive_contents(orx_file* arch);
bool _orx_compute_and_write_armap(orx_file* arch, unsigned int elength);
bool coff_write_armap(orx_file* arch, unsigned int elength, orx_map_build_entry* map,
                      unsigned int symbol_count, int stridx);
bool _orx_archive_coff_construct_extended_name_table(orx_file* file, char** tabloc,
                                                     orx_size_type* tablen, const char** name);
bool _orx_construct_extended_name_table(orx_file* file, bool trailing_slash, char** tabloc,
                                        orx_size_type* tablen);
void orx_dont_truncate_arname(orx_file* file, const char* pathname, char* arhdr);
void orx_bsd_truncate_arname(orx_file* file, const char* pathname, char* arhdr);
orx_member_header* orx_ar_hdr_from_filesystem(orx_file* file, const char* filename);
// A member header record for `size` bytes of data that are no file (a member
// written in memory): date, owner and group 0, mode 0644, name field blank.
orx_member_header* orx_ar_hdr_for_data(orx_file* file, orx_file_ptr size);
