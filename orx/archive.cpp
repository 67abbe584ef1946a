// Unix archives, read and written.
//
// Layout: the magic "!<arch>\n", then members, each a 60-byte header of blank
// padded text fields (name 16, date 12, uid 6, gid 6, mode 8, size 10, "`\n")
// followed by the data and, after odd data, one "\n" so that every header
// starts at an even offset. A System V symbol map "/" (count, member header
// offsets, names) and a long-name table "//" ("name/\n" lines, referred to by
// "/offset" in a name field) come first when present.
//
// Everything read from an archive is outside input: counts, sizes and offsets
// are checked against the member or the file before anything is allocated or
// indexed, and a violation ends the read with "Malformed archive".
#include "orx/archive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include "orx/core.h"
#include "orx/section.h"

namespace {

// Both tags serve orx_file::member_data, which may point to an orx_archive_data or an
// orx_member_header. The first 32 bits of the block decide which it is, so the tag has to be the
// first field of both types and has to be set before the block is stored there.
constexpr uint32_t kArchiveTag = 0x41524454;          // "ARDT"
constexpr uint32_t kMemberTag = 0x4152454c;           // "AREL"
constexpr orx_file_ptr kMaxSizeField = 9999999999LL;  // ten decimal digits

// Offsets of the header fields.
constexpr int kName = 0, kDate = 16, kUid = 28, kGid = 34, kMode = 40, kSize = 48, kFmag = 58;
constexpr int kNameLen = 16;

// Headers start at even offsets, so a member that ends at 73 is followed by a header at 74, while
// 74 stays 74.
orx_file_ptr round_even(orx_file_ptr x) { return x + (x & 1); }

// Sets `code` unless a system call failed: that error explains more.
void set_error_unless_system(orx_error_code code) {
  if (orx_get_error() != orx_error_system_call) orx_set_error(code);
}

// The name field holds exactly `name` followed by blanks.
bool name_field_is(const char* field, const char* name) {
  // `name` must not be longer than the 16 bytes of the field. The blank check after the prefix is
  // what keeps "/" from matching "//" or "/22", which begin with the same character.
  size_t n = std::strlen(name);
  if (std::memcmp(field, name, n) != 0) return false;
  for (size_t i = n; i < kNameLen; ++i)
    if (field[i] != ' ') return false;
  return true;
}

// A number of a text field: leading blanks, then digits of `base`. False when
// the field has no digits or the value does not fit `limit`.
bool parse_field(const char* field, int width, int base, orx_file_ptr limit, orx_file_ptr* out) {
  // Blanks are skipped only before the digits. The first character after them that is not a digit
  // ends the number, so blank padding on the right needs no special treatment.
  int i = 0;
  while (i < width && field[i] == ' ') ++i;
  orx_file_ptr value = 0;
  int digits = 0;
  for (; i < width; ++i) {
    int d = field[i] - '0';
    if (d < 0 || d >= base) break;
    // Tests for overflow before multiplying. With limit 2147483647 and base 10, value 214748364
    // accepts the digit 7, since (limit - 7) / 10 is 214748364, but refuses 8, since (limit - 8) /
    // 10 is 214748363.
    if (value > (limit - d) / base) return false;
    value = value * base + d;
    ++digits;
  }
  if (digits == 0) return false;
  *out = value;
  return true;
}

// The longest name stored directly in a header, never more than the 16 bytes of the field. Callers
// copy up to this many bytes without another check, so the cap protects the date field that
// follows.
int name_max(const orx_file* file) {
  int m = file->file_target ? file->file_target->member_name_max : kNameLen;
  return m > kNameLen ? kNameLen : m;
}

char name_pad(const orx_file* file) {
  return file->file_target ? file->file_target->member_name_pad : ' ';
}

// Prints into a header field of `width` bytes; the caller has zeroed the header
// and turns NULs into blanks afterwards.
void put_field(char* header, int offset, int width, const char* format, long long value) {
  char text[32];
  // snprintf returns the length the text would have had. Text wider than the field is cut below,
  // so that it can't spill into the next field, and the terminating NUL is not copied.
  int n = std::snprintf(text, sizeof text, format, value);
  if (n < 0) return;
  if (n > width) n = width;
  std::memcpy(header + offset, text, static_cast<size_t>(n));
}

// Stops before the two trailer bytes, which hold no padding.
void blank_nuls(char* header) {
  for (int i = 0; i < kFmag; ++i)
    if (header[i] == '\0') header[i] = ' ';
}

// Keeps a value inside a decimal field of `width` digits.
long long clamp_decimal(long long value, int width) {
  // For width 6, max becomes 1000000: a uid of 1234567 is stored as 999999 and a negative one as
  // 0. Without this, put_field would cut off the last digits and leave a different but plausible
  // number.
  long long max = 1;
  for (int i = 0; i < width; ++i) max *= 10;
  if (value < 0) return 0;
  return value >= max ? max - 1 : value;
}

// Bytes between the current position of the archive and its end, so that no
// size from a header makes us allocate more than the file can hold.
bool fits_in_archive(orx_file* file, orx_archive_data* ar, orx_file_ptr size) {
  // A failed tell gives a negative position and is refused here. For an archive being written, or
  // one whose size can't be found, file_size is INT64_MAX, so the limit has no practical effect.
  orx_file_ptr here = orx_tell(file);
  return here >= 0 && size >= 0 && ar->file_size >= 0 && orx_range_ok(here, size, ar->file_size);
}

// Reads `size` bytes of the current member into a fresh pool block with a NUL
// after them.
char* read_member_data(orx_file* file, orx_archive_data* ar, orx_file_ptr size) {
  // The check comes before the allocation, so a header that claims gigabytes in a small file costs
  // nothing. The extra byte holds the NUL that lets callers run strlen on names the file left
  // unterminated.
  if (!fits_in_archive(file, ar, size)) {
    orx_set_error(orx_error_malformed_archive);
    return nullptr;
  }
  char* data = static_cast<char*>(orx_alloc(file, static_cast<size_t>(size) + 1));
  if (!data) return nullptr;
  if (orx_read(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
    set_error_unless_system(orx_error_malformed_archive);
    orx_release(file, data);
    return nullptr;
  }
  data[size] = '\0';
  return data;
}

orx_file_ptr archive_file_size(orx_file* file) {
  struct stat st;
  if (orx_stat(file, &st) == 0 && st.st_size >= 0) {
    // For an archive that is itself a member, orx_member_part finds the header through own_header,
    // so own_header has to be filled in before this is called.
    orx_file_ptr size = st.st_size;
    // A member archive ends where its member does.
    if (orx_member_header* own = orx_member_part(file))
      size = own->parsed_size;
    else if (file->archive)
      size -= file->origin;
    return size;
  }
  // Stands for an unknown size: range checks then pass, and a short read is what reveals a
  // truncated file.
  return INT64_MAX;
}

}  // namespace

// Returns null for a file without member data and for a plain member, so callers use it both to
// fetch the archive state and to test whether there is any.
orx_archive_data* orx_archive_part(orx_file* file) {
  auto* ar = static_cast<orx_archive_data*>(file->member_data);
  return ar && ar->tag == kArchiveTag ? ar : nullptr;
}

// Finds the header of a member whether or not the member has since been recognized as an archive.
// In that case its member_data was replaced by orx_archive_data, and the original header lives on
// in own_header.
orx_member_header* orx_member_part(orx_file* member) {
  void* data = member->member_data;
  if (!data) return nullptr;
  if (*static_cast<uint32_t*>(data) == kArchiveTag)
    return static_cast<orx_archive_data*>(data)->own_header;
  auto* hdr = static_cast<orx_member_header*>(data);
  return hdr->tag == kMemberTag ? hdr : nullptr;
}

// ---------------------------------------------------------------------------
// Reading.

const orx_target* orx_generic_archive_p(orx_file* file) {
  // Tests whether the file is an archive for its current target and, if so, installs the state the
  // reading functions use. The symbol map is read before the name table, because the map moves
  // first_file_filepos to the place where the table is looked for.
  char magic[ORX_SARMAG];
  if (orx_read(magic, 1, ORX_SARMAG, file) != ORX_SARMAG) {
    set_error_unless_system(orx_error_wrong_format);
    return nullptr;
  }
  if (std::memcmp(magic, ORX_ARMAG, ORX_SARMAG) != 0 &&
      std::memcmp(magic, ORX_ARMAGB, ORX_SARMAG) != 0) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }

  // Kept so that a failed probe can put back what was there, which for a nested archive is its
  // member header.
  void* previous = file->member_data;
  auto* ar = static_cast<orx_archive_data*>(orx_zalloc(file, sizeof(orx_archive_data)));
  if (!ar) return nullptr;
  ar->tag = kArchiveTag;
  // Has to run before member_data is overwritten below, since orx_member_part looks the header up
  // through that field.
  ar->own_header = orx_member_part(file);
  ar->first_file_filepos = ORX_SARMAG;
  file->member_data = ar;
  ar->file_size = archive_file_size(file);

  // Undoes the probe: the file gets its earlier member_data back, so that another target can be
  // tried on it as if this one had never run.
  auto drop = [&]() {
    file->member_data = previous;
    orx_release(file, ar);
    set_error_unless_system(orx_error_wrong_format);
    return nullptr;
  };
  const orx_target* target = file->file_target;
  if (!target->slurp_armap(file) || !target->slurp_extended_name_table(file)) return drop();

  if (file->has_symbol_map) {
    // The container looks the same for many targets, so with a symbol map the first member
    // decides. If it is an object of another target, this target gives the archive up. An archive
    // whose first member can't be opened or is no object is still accepted.
    orx_file* first = orx_openr_next_archived_file(file, nullptr);
    if (first) {
      first->target_defaulted = false;
      if (orx_check_format(first, orx_object) && first->file_target != file->file_target) {
        // The member is closed while the archive state still exists, because the cache in that
        // state lists it; drop then releases the state.
        orx_close(first);
        file->has_symbol_map = false;
        return drop();
      }
    }
  }
  return file->file_target;
}

namespace {

bool slurp_bsd_armap(orx_file* file, orx_archive_data* ar) {
  auto* hdr = static_cast<orx_member_header*>(file->file_target->read_member_header(file));
  if (!hdr) return false;
  // The size is copied out first because the header block is released on the next line.
  orx_file_ptr size = hdr->parsed_size;
  orx_release(file, hdr);
  auto* raw = reinterpret_cast<uint8_t*>(read_member_data(file, ar, size));
  if (!raw) return false;
  if (size < 4) {
    orx_set_error(orx_error_wrong_format);
    return false;
  }
  // The first word gives the length of the entry table in bytes, at 8 bytes an entry. With size 40
  // and a first word of 16 there are 2 entries, the strings start at 4 + 16 + 4 = 24, and 16 bytes
  // remain for them.
  uint64_t count = file->file_target->h_getx32(raw) / 8;
  // Entries, then the 4-byte length of the string table, then the strings.
  if (count * 8 > static_cast<uint64_t>(size) - 4 || count * 8 + 8 > static_cast<uint64_t>(size)) {
    orx_set_error(orx_error_wrong_format);
    return false;
  }
  const char* strings = reinterpret_cast<const char*>(raw) + 4 + count * 8 + 4;
  uint64_t strings_size = static_cast<uint64_t>(size) - (4 + count * 8 + 4);
  // An empty map still gets room for one entry, so the request is never for zero bytes.
  auto* map = static_cast<carsym*>(orx_alloc(file, sizeof(carsym) * (count ? count : 1)));
  if (!map) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t name = file->file_target->h_getx32(raw + 4 + 8 * i);
    // Name offsets come from the file; one that points past the string table would make the name
    // start outside the block.
    if (name >= strings_size) {
      orx_set_error(orx_error_malformed_archive);
      return false;
    }
    map[i].name = strings + name;  // the block is NUL-terminated past its end
    map[i].file_offset = file->file_target->h_getx32(raw + 8 + 8 * i);
  }
  ar->symdefs = map;
  ar->symdef_count = static_cast<long>(count);
  // Reading has stopped at the end of the map's data, so the next header is at this position,
  // rounded up past a padding byte.
  ar->first_file_filepos = round_even(orx_tell(file));
  file->has_symbol_map = true;
  return true;
}

// Reads the System V map into a single block: the carsym array, then the raw offsets, then the
// names. The words are read as big-endian for every target, unlike those of the "__.SYMDEF" map,
// which go through the target's h_getx32.
bool slurp_coff_armap(orx_file* file, orx_archive_data* ar) {
  auto* hdr = static_cast<orx_member_header*>(file->file_target->read_member_header(file));
  if (!hdr) return false;
  orx_file_ptr size = hdr->parsed_size;
  orx_release(file, hdr);
  uint8_t word[4];
  if (size < 4 || !fits_in_archive(file, ar, size)) {
    orx_set_error(orx_error_malformed_archive);
    return false;
  }
  if (orx_read(word, 1, 4, file) != 4) {
    set_error_unless_system(orx_error_malformed_archive);
    return false;
  }
  uint64_t count = orx_getb32(word);
  // Dividing the work this way can't overflow: count has at most 32 bits and is multiplied in 64.
  // It also keeps the subtraction for names_size from wrapping. With size 30 and count 3, 14 bytes
  // are left for names.
  if (count * 4 > static_cast<uint64_t>(size) - 4) {
    orx_set_error(orx_error_malformed_archive);
    return false;
  }
  uint64_t names_size = static_cast<uint64_t>(size) - 4 - count * 4;
  size_t entries_bytes = sizeof(carsym) * (count ? count : 1);
  auto* map = static_cast<carsym*>(orx_alloc(file, entries_bytes + count * 4 + names_size + 1));
  if (!map) return false;
  auto* offsets = reinterpret_cast<uint8_t*>(map) + entries_bytes;
  char* names = reinterpret_cast<char*>(offsets + count * 4);
  if (orx_read(offsets, 1, count * 4, file) != count * 4 ||
      orx_read(names, 1, names_size, file) != names_size) {
    set_error_unless_system(orx_error_malformed_archive);
    return false;
  }
  // Ends the last name even when the file does not, so the strlen below stays inside the block.
  names[names_size] = '\0';
  uint64_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at >= names_size) {  // fewer names than entries
      orx_set_error(orx_error_malformed_archive);
      return false;
    }
    map[i].name = names + at;
    map[i].file_offset = orx_getb32(offsets + 4 * i);
    // Names have no index of their own; entry i owns the i-th string, so the walk has to step over
    // each NUL in turn.
    at += std::strlen(names + at) + 1;
  }
  ar->symdefs = map;
  ar->symdef_count = static_cast<long>(count);
  ar->first_file_filepos = round_even(orx_tell(file));
  file->has_symbol_map = true;

  // A second map (its name "/" and a blank) is skipped.
  if (orx_seek(file, ar->first_file_filepos, 0) == 0) {
    // Looking for a second map may run into the end of the archive, which is normal here. The
    // earlier error code is put back so that this probe leaves no trace.
    orx_error_code saved = orx_get_error();
    auto* next = static_cast<orx_member_header*>(file->file_target->read_member_header(file));
    if (next) {
      if (next->arch_header[0] == '/' && next->arch_header[1] == ' ')
        ar->first_file_filepos =
            round_even(ar->first_file_filepos + ORX_AR_HEADER_SIZE + next->parsed_size);
      orx_release(file, next);
    }
    orx_set_error(saved);
  }
  return true;
}

}  // namespace

// Peeks at the first name field to choose a map reader, then steps back 16 bytes because that
// reader expects to start at the header. An archive without a map is a success with has_symbol_map
// false, and first_file_filepos stays just after the magic.
bool orx_slurp_armap(orx_file* file) {
  orx_archive_data* ar = orx_archive_part(file);
  if (!ar) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  char name[kNameLen];
  size_t got = orx_read(name, 1, kNameLen, file);
  if (got == 0) return true;  // an empty archive has no map
  if (got != kNameLen) return false;
  if (orx_seek(file, -kNameLen, 1) != 0) return false;
  if (name_field_is(name, "__.SYMDEF") || name_field_is(name, "__.SYMDEF/"))
    return slurp_bsd_armap(file, ar);
  if (name_field_is(name, "/")) return slurp_coff_armap(file, ar);
  // Maps with 64-bit offsets are refused instead of being treated as a missing map.
  if (name_field_is(name, "/SYM64/")) {
    orx_set_error(orx_error_wrong_format);
    return false;
  }
  file->has_symbol_map = false;
  return true;
}

bool _orx_slurp_extended_name_table(orx_file* file) {
  orx_archive_data* ar = orx_archive_part(file);
  if (!ar) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  // Starts from where the symbol map reader left first_file_filepos, so orx_slurp_armap has to run
  // first.
  if (orx_seek(file, ar->first_file_filepos, 0) != 0) return false;
  char name[kNameLen];
  // Fewer than 16 bytes here means there is no name table, which is not an error; the first
  // attempt to open a member will report the end or the damage.
  if (orx_read(name, 1, kNameLen, file) != kNameLen) return true;
  if (orx_seek(file, -kNameLen, 1) != 0) return false;
  if (!name_field_is(name, "ARFILENAMES/") && !name_field_is(name, "//")) return true;

  auto* hdr = static_cast<orx_member_header*>(file->file_target->read_member_header(file));
  if (!hdr) return false;
  orx_file_ptr size = hdr->parsed_size;
  char* table = read_member_data(file, ar, size);
  if (!table) {
    orx_release(file, hdr);
    set_error_unless_system(orx_error_malformed_archive);
    return false;
  }
  // Turns each table line into a C string in place without moving anything, so "/offset"
  // references stay valid. In "longfilename.o/\n" the '/' at 14 becomes NUL, and the next name
  // still starts at 16. Without a '/', the newline itself becomes the NUL. Backslashes become '/'
  // to give usable paths.
  for (orx_file_ptr i = 0; i < size; ++i) {
    if (table[i] == '\n') {
      if (i > 0 && table[i - 1] == '/')
        table[i - 1] = '\0';
      else
        table[i] = '\0';
    } else if (table[i] == '\\') {
      table[i] = '/';
    }
  }
  ar->extended_names = table;
  ar->extended_names_size = static_cast<orx_size_type>(size);
  // The table is not a member for callers, so the walk over members begins after it.
  ar->first_file_filepos = round_even(orx_tell(file));
  return true;
}

void* _orx_generic_read_ar_hdr(orx_file* file) {
  return _orx_generic_read_ar_hdr_mag(file, nullptr);
}

// Reads and decodes the header at the current position, leaving the file at the member's data.
// `mag`, when given, is a second accepted trailer. Without archive state no name table is
// consulted and sizes are not compared with the file.
void* _orx_generic_read_ar_hdr_mag(orx_file* file, const char* mag) {
  orx_archive_data* ar = orx_archive_part(file);
  char raw[ORX_AR_HEADER_SIZE];
  size_t got = orx_read(raw, 1, ORX_AR_HEADER_SIZE, file);
  if (got != ORX_AR_HEADER_SIZE) {
    // A header cut short is damage, not the end of the archive.
    set_error_unless_system(got == 0 ? orx_error_no_more_archived_files
                                     : orx_error_malformed_archive);
    return nullptr;
  }
  if (!(raw[kFmag] == '`' && raw[kFmag + 1] == '\n') &&
      !(mag && raw[kFmag] == mag[0] && raw[kFmag + 1] == mag[1])) {
    orx_set_error(orx_error_malformed_archive);
    return nullptr;
  }
  orx_file_ptr size;
  // A size is required and is taken before the name, because the "#1/" form below has to subtract
  // the name's length from it.
  if (!parse_field(raw + kSize, 10, 10, kMaxSizeField, &size)) {
    orx_set_error(orx_error_malformed_archive);
    return nullptr;
  }

  const int max = name_max(file);
  const char* name = nullptr;
  size_t name_len = 0;
  char* bsd_name = nullptr;
  const bool has_table = ar && ar->extended_names;
  // Applies only once the name table is loaded. The headers of the symbol map and of the table
  // itself are read before that, so "/" and "//" fall to the last branch and get an empty name
  // instead of being parsed as offsets.
  if ((raw[0] == '/' || (raw[0] == ' ' && !std::memchr(raw, '/', kNameLen))) && has_table) {
    orx_file_ptr offset;
    if (!parse_field(raw + 1, kNameLen - 1, 10, INT32_MAX, &offset) ||
        offset >= ar->extended_names_size) {
      orx_set_error(orx_error_malformed_archive);
      return nullptr;
    }
    name = ar->extended_names + offset;
    name_len = std::strlen(name);  // the table is NUL-terminated past its end
  } else if (raw[0] == '#' && raw[1] == '1' && raw[2] == '/' && raw[3] >= '0' && raw[3] <= '9') {
    orx_file_ptr length;
    if (!parse_field(raw + 3, kNameLen - 3, 10, kMaxSizeField, &length) || length > size ||
        (ar && !fits_in_archive(file, ar, length))) {
      orx_set_error(orx_error_malformed_archive);
      return nullptr;
    }
    bsd_name = static_cast<char*>(orx_alloc(file, static_cast<size_t>(length) + 1));
    if (!bsd_name) return nullptr;
    if (orx_read(bsd_name, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
      set_error_unless_system(orx_error_no_more_archived_files);
      orx_release(file, bsd_name);
      return nullptr;
    }
    bsd_name[length] = '\0';
    size -= length;
    name = bsd_name;
    name_len = std::strlen(bsd_name);
  } else {
    // A '/' ends the name anywhere in the field: other archivers write a
    // 15-character name with the '/' in the last byte.
    int end = -1;
    for (int i = 0; i < kNameLen; ++i)
      if (raw[i] == '/' || (raw[i] == '\0' && i < max)) {
        end = i;
        break;
      }
    if (end < 0)
      for (int i = 1; i < max; ++i)
        if (raw[i] == ' ') {
          end = i;
          break;
        }
    // Reached when no terminator was found: the name fills the allowed width, or the field starts
    // with a blank and the name is empty.
    if (end < 0) end = raw[0] == ' ' ? 0 : max;
    name = raw;
    name_len = static_cast<size_t>(end);
  }

  // The structure, a copy of the raw header and the name share one block, so a single orx_release
  // frees them all. The raw copy is kept because the stat and write functions work from it.
  size_t total = sizeof(orx_member_header) + ORX_AR_HEADER_SIZE + name_len + 1;
  auto* hdr = static_cast<orx_member_header*>(orx_zalloc(file, total));
  if (!hdr) return nullptr;
  hdr->tag = kMemberTag;
  hdr->arch_header = reinterpret_cast<char*>(hdr + 1);
  std::memcpy(hdr->arch_header, raw, ORX_AR_HEADER_SIZE);
  hdr->parsed_size = size;
  hdr->filename = hdr->arch_header + ORX_AR_HEADER_SIZE;
  std::memcpy(hdr->filename, name, name_len);
  hdr->filename[name_len] = '\0';
  // A member whose data would run past the end of the archive, or whose size
  // does not fit the 32 bits a size is kept in, ends the walk here: the
  // members before it stay readable, and the reader learns which one is
  // damaged (the header stays in the pool for that name).
  if (size > UINT32_MAX || (ar && !fits_in_archive(file, ar, size))) {
    // Points into the header block, which is therefore not released on this path.
    if (ar) ar->damaged_member = hdr->filename;
    orx_set_error(orx_error_malformed_archive);
    return nullptr;
  }
  return hdr;
}

// damaged_member is not cleared after later successes, so the name is given out only while the
// current error is still the malformed-archive one. Call it before anything else can change the
// error code.
const char* orx_archive_damaged_member(orx_file* archive) {
  orx_archive_data* ar = orx_archive_part(archive);
  return ar && orx_get_error() == orx_error_malformed_archive ? ar->damaged_member : nullptr;
}

namespace {

// `size` has to be a power of two, since the mask replaces a modulo. Header positions are normally
// even, so using their low bits directly would leave half the slots idle; the multiplication and
// the use of the upper half spread them out.
uint32_t cache_slot(orx_file_ptr filepos, uint32_t size) {
  uint64_t h = static_cast<uint64_t>(filepos) * 0x9e3779b97f4a7c15ull;
  return static_cast<uint32_t>(h >> 32) & (size - 1);
}

// Probes linearly until the position or an empty slot turns up. The loop has no other exit and
// relies on cache_index_add, which keeps the index at most half full.
orx_archive_cache_entry* cache_find(orx_archive_data* ar, orx_file_ptr filepos) {
  if (ar->cache_index_size == 0) return nullptr;
  for (uint32_t i = cache_slot(filepos, ar->cache_index_size);;
       i = (i + 1) & (ar->cache_index_size - 1)) {
    orx_archive_cache_entry* e = ar->cache_index[i];
    if (!e) return nullptr;
    if (e->filepos == filepos) return e;
  }
}

// Does not look for duplicates and does not count; the caller has to know that the position is
// absent and that a free slot exists.
void cache_index_put(orx_archive_data* ar, orx_archive_cache_entry* entry) {
  uint32_t i = cache_slot(entry->filepos, ar->cache_index_size);
  while (ar->cache_index[i]) i = (i + 1) & (ar->cache_index_size - 1);
  ar->cache_index[i] = entry;
}

// Takes an entry out of the index, moving later entries of its probe run
// back so that every lookup still finds them.
void cache_index_remove(orx_archive_data* ar, orx_archive_cache_entry* entry) {
  const uint32_t mask = ar->cache_index_size - 1;
  // The index size is 0 before the first member is cached and after the members were closed.
  if (ar->cache_index_size == 0) return;
  uint32_t i = cache_slot(entry->filepos, ar->cache_index_size);
  while (ar->cache_index[i] && ar->cache_index[i] != entry) i = (i + 1) & mask;
  if (!ar->cache_index[i]) return;
  ar->cache_index[i] = nullptr;
  --ar->cache_count;
  for (uint32_t j = (i + 1) & mask; ar->cache_index[j]; j = (j + 1) & mask) {
    // The home slot is where a lookup begins. With 8 slots, a hole at 6 and an entry at 1, a home
    // of 7 means its lookup never crosses the hole and it stays; a home of 6 means the lookup
    // would stop at the hole, so it moves there. Its old slot becomes the next hole.
    uint32_t home = cache_slot(ar->cache_index[j]->filepos, ar->cache_index_size);
    // Entry j may move to the hole at i unless its home lies in (i, j].
    bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    ar->cache_index[i] = ar->cache_index[j];
    ar->cache_index[j] = nullptr;
    i = j;
  }
}

// Entries of the list into the current index array (cleared first).
void cache_index_rebuild(orx_archive_data* ar) {
  // Counts afresh from the linked list, which is the full record of open members; the index is
  // only a faster way into it.
  ar->cache_count = 0;
  if (ar->cache_index_size == 0) return;
  for (uint32_t i = 0; i < ar->cache_index_size; ++i) ar->cache_index[i] = nullptr;
  for (orx_archive_cache_entry* e = ar->cache; e; e = e->next) {
    cache_index_put(ar, e);
    ++ar->cache_count;
  }
}

// Adds an entry, doubling the index (a new block of the archive's pool) when
// it would become more than half full.
bool cache_index_add(orx_file* archive, orx_archive_data* ar, orx_archive_cache_entry* entry) {
  // The first entry creates 64 slots. These take 32 entries; for the 33rd, 33 * 2 = 66 exceeds 64
  // and the index grows to 128.
  if ((ar->cache_count + 1) * 2 > ar->cache_index_size) {
    uint32_t size = ar->cache_index_size ? ar->cache_index_size * 2 : 64;
    if (size == 0 || size > (1u << 30)) {
      orx_set_error(orx_error_no_memory);
      return false;
    }
    auto** index = static_cast<orx_archive_cache_entry**>(
        orx_zalloc(archive, size * sizeof(orx_archive_cache_entry*)));
    if (!index) return false;
    ar->cache_index = index;
    ar->cache_index_size = size;
    // The new entry must not be in the linked list yet, or the rebuild would insert it and the
    // code below would insert it a second time.
    cache_index_rebuild(ar);
  }
  cache_index_put(ar, entry);
  ++ar->cache_count;
  return true;
}

}  // namespace

// Opens the member whose header starts at `filepos`, or returns the one already open there. Symbol
// map entries that refer to the same member therefore share one orx_file, and the caller gets the
// same pointer for as long as that member stays open.
orx_file* _orx_get_elt_at_filepos(orx_file* archive, orx_file_ptr filepos) {
  orx_archive_data* ar = orx_archive_part(archive);
  if (!ar) {
    orx_set_error(orx_error_invalid_operation);
    return nullptr;
  }
  if (orx_archive_cache_entry* e = cache_find(ar, filepos)) return e->member;

  if (orx_seek(archive, filepos, 0) != 0) return nullptr;
  auto* hdr = static_cast<orx_member_header*>(archive->file_target->read_member_header(archive));
  if (!hdr) return nullptr;
  orx_file* member = _orx_new_orx_contained_in(archive);
  if (!member) return nullptr;
  member->member_data = hdr;
  // Taken after the header was read, so it is the start of the data, beyond a name stored in front
  // of it. parsed_size leaves that name out too, so origin + parsed_size is the end of the member
  // in either case.
  member->origin = orx_tell(archive);
  member->filename = hdr->filename;
  auto* entry =
      static_cast<orx_archive_cache_entry*>(orx_zalloc(archive, sizeof(orx_archive_cache_entry)));
  if (!entry) {
    // Detaches the header before closing, as the member was never entered into the cache and
    // closing must not try to take it out.
    member->member_data = nullptr;
    orx_close(member);
    return nullptr;
  }
  entry->filepos = filepos;
  entry->member = member;
  // Indexing comes before linking into the list, both for the sake of the rebuild and so that a
  // failure leaves the list untouched.
  if (!cache_index_add(archive, ar, entry)) {
    member->member_data = nullptr;
    orx_close(member);
    return nullptr;
  }
  entry->prev = ar->cache_tail;
  if (ar->cache_tail)
    ar->cache_tail->next = entry;
  else
    ar->cache = entry;
  ar->cache_tail = entry;
  // The link back lets _orx_archive_forget_member unlink the member without searching the list.
  hdr->cache_entry = entry;
  return member;
}

// Takes a member out of both the list and the index, after which the same position would be opened
// anew. It does nothing for a null archive, for a file that is not a cached member, or when called
// again, since cache_entry is cleared at the end. The entry's memory stays in the archive's pool.
void _orx_archive_forget_member(orx_file* archive, orx_file* member) {
  orx_archive_data* ar = archive ? orx_archive_part(archive) : nullptr;
  orx_member_header* hdr = orx_member_part(member);
  if (!ar || !hdr || !hdr->cache_entry) return;
  orx_archive_cache_entry* e = hdr->cache_entry;
  if (e->prev)
    e->prev->next = e->next;
  else
    ar->cache = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    ar->cache_tail = e->prev;
  cache_index_remove(ar, e);
  hdr->cache_entry = nullptr;
}

void _orx_archive_close_members(orx_file* archive) {
  orx_archive_data* ar = orx_archive_part(archive);
  if (!ar) return;
  while (ar->cache) {
    orx_file* member = ar->cache->member;
    // The head moves on before the close, so the loop never depends on what closing does to the
    // member.
    ar->cache = ar->cache->next;
    member->archive = nullptr;  // nothing to take it out of any more
    orx_close(member);
  }
  ar->cache_tail = nullptr;
  // With size 0, cache_find reports nothing and the next addition allocates a new index, so the
  // old array with its pointers to closed members is no longer read.
  ar->cache_index_size = 0;
  ar->cache_count = 0;
}

orx_file* orx_generic_openr_next_archived_file(orx_file* archive, orx_file* previous) {
  orx_archive_data* ar = orx_archive_part(archive);
  if (!ar) {
    orx_set_error(orx_error_invalid_operation);
    return nullptr;
  }
  // A null `previous` starts the walk at the first real member, after the map and the name table.
  orx_file_ptr filestart = ar->first_file_filepos;
  if (previous) {
    orx_member_header* hdr = orx_member_part(previous);
    if (!hdr) {
      orx_set_error(orx_error_invalid_operation);
      return nullptr;
    }
    // With a header at 8, the data starts at 68; 5 bytes of data end at 73, and the next header is
    // at 74. At the end of the archive the header read gets no bytes and sets
    // orx_error_no_more_archived_files, which is how a walk normally ends.
    filestart = round_even(previous->origin + hdr->parsed_size);
  }
  return _orx_get_elt_at_filepos(archive, filestart);
}

// Checks that the file is a recognized archive not opened for writing, then lets the target choose
// how to step.
orx_file* orx_openr_next_archived_file(orx_file* archive, orx_file* previous) {
  if (archive->format != orx_archive || archive->direction == orx_direction_write) {
    orx_set_error(orx_error_invalid_operation);
    return nullptr;
  }
  return archive->file_target->openr_next_archived_file(archive, previous);
}

// `index` counts symbol map entries, not members, so different indexes may return the same member.
orx_file* _orx_generic_get_elt_at_index(orx_file* archive, long index) {
  orx_archive_data* ar = orx_archive_part(archive);
  if (!ar || index < 0 || index >= ar->symdef_count) {
    orx_set_error(orx_error_invalid_operation);
    return nullptr;
  }
  return _orx_get_elt_at_filepos(archive, ar->symdefs[index].file_offset);
}

long orx_get_next_mapent(orx_file* archive, long previous, carsym** entry) {
  orx_archive_data* ar = orx_archive_part(archive);
  if (!ar || !archive->has_symbol_map) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  // Any negative `previous` starts the iteration. The end is also reported as -1, but without
  // setting an error, unlike the call on a file without a map.
  long next = previous < 0 ? 0 : previous + 1;
  if (next >= ar->symdef_count) return -1;
  *entry = &ar->symdefs[next];
  return next;
}

int orx_generic_stat_arch_elt(orx_file* member, struct stat* st) {
  orx_member_header* hdr = orx_member_part(member);
  if (!hdr) {
    orx_set_error(orx_error_invalid_operation);
    return -1;
  }
  const char* raw = hdr->arch_header;
  orx_file_ptr date, uid, gid, mode;
  // All four fields are parsed before anything is stored, so a bad field leaves `st` untouched.
  // The mode is octal, the others are decimal.
  if (!parse_field(raw + kDate, 12, 10, INT64_MAX / 16, &date) ||
      !parse_field(raw + kUid, 6, 10, INT64_MAX / 16, &uid) ||
      !parse_field(raw + kGid, 6, 10, INT64_MAX / 16, &gid) ||
      !parse_field(raw + kMode, 8, 8, INT64_MAX / 16, &mode))
    return -1;
  st->st_mtime = static_cast<time_t>(date);
  st->st_uid = static_cast<uid_t>(uid);
  st->st_gid = static_cast<gid_t>(gid);
  st->st_mode = static_cast<mode_t>(mode);
  // Taken from parsed_size and not from the raw size field, which would include a name stored in
  // front of the data.
  st->st_size = static_cast<off_t>(hdr->parsed_size);
  return 0;
}

// ---------------------------------------------------------------------------
// Writing.

bool _orx_generic_mkarchive(orx_file* file) {
  auto* ar = static_cast<orx_archive_data*>(orx_zalloc(file, sizeof(orx_archive_data)));
  if (!ar) return false;
  ar->tag = kArchiveTag;
  ar->first_file_filepos = ORX_SARMAG;
  // Output has no fixed end, so range checks must not limit it.
  ar->file_size = INT64_MAX;
  file->member_data = ar;
  return true;
}

bool orx_set_archive_head(orx_file* output, orx_file* first) {
  // Stores only the head; the members are linked through their next_member fields, and their order
  // there is the order in which they are written.
  output->first_member = first;
  return true;
}

namespace {

orx_member_header* header_from_stat(orx_file* file, const struct stat& st) {
  // Ten digits are the most the size field can show; a larger size would be cut and make the rest
  // of the archive unreadable.
  if (st.st_size > kMaxSizeField) {
    orx_set_error(orx_error_file_too_big);
    return nullptr;
  }
  size_t total = sizeof(orx_member_header) + ORX_AR_HEADER_SIZE;
  auto* hdr = static_cast<orx_member_header*>(orx_zalloc(file, total));
  if (!hdr) return nullptr;
  hdr->tag = kMemberTag;
  char* raw = reinterpret_cast<char*>(hdr + 1);
  std::memset(raw, 0, ORX_AR_HEADER_SIZE);
  // Leaves the name blank and filename null. The name is put in later by the target's
  // truncate_arname or by the long-name table.
  std::memset(raw, ' ', kNameLen);
  put_field(raw, kDate, 12, "%-12lld", static_cast<long long>(st.st_mtime));
  put_field(raw, kUid, 6, "%lld", clamp_decimal(st.st_uid, 6));
  put_field(raw, kGid, 6, "%lld", clamp_decimal(st.st_gid, 6));
  // The mask keeps eight octal digits, just what the field holds. A regular file with 0644 is
  // written as "100644" and two blanks.
  put_field(raw, kMode, 8, "%-8llo", static_cast<long long>(st.st_mode & 077777777));
  put_field(raw, kSize, 10, "%-10lld", static_cast<long long>(st.st_size));
  raw[kFmag] = '`';
  raw[kFmag + 1] = '\n';
  blank_nuls(raw);
  hdr->arch_header = raw;
  hdr->parsed_size = st.st_size;
  hdr->filename = nullptr;
  return hdr;
}

}  // namespace

orx_member_header* orx_ar_hdr_from_filesystem(orx_file* file, const char* filename) {
  struct stat st;
  if (stat(filename, &st) != 0) {
    orx_set_error(orx_error_system_call);
    return nullptr;
  }
  return header_from_stat(file, st);
}

// Builds a header for data that has no file behind it: a regular file of mode 0644 whose date, uid
// and gid are 0.
orx_member_header* orx_ar_hdr_for_data(orx_file* file, orx_file_ptr size) {
  struct stat st {};
  st.st_mode = S_IFREG | 0644;
  st.st_size = static_cast<off_t>(size);
  return header_from_stat(file, st);
}

namespace {

// "dir/foo.o" gives "foo.o", a path without '/' is returned as it is, and one that ends in '/'
// gives an empty name. The result points into `path`.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Puts `name` (of `length` characters) into a header's name field, with the pad
// after it where the field has room for one.
void put_name(char* arhdr, const char* name, size_t length, int max, char pad) {
  std::memset(arhdr, ' ', kNameLen);
  std::memcpy(arhdr, name, length);
  // With max 16, a 15-character name gets its pad in the last byte and a 16-character one gets
  // none. With max 15, a 15-character name is padded too, since the field has one byte more than
  // max. The caller ensures that length does not exceed max.
  if (length < static_cast<size_t>(max) || (length == static_cast<size_t>(max) && length <= 15))
    arhdr[length] = pad;
}

}  // namespace

// Leaves the field alone when the name is too long, so that the long-name table can supply a
// reference instead of a shortened name.
void orx_dont_truncate_arname(orx_file* file, const char* pathname, char* arhdr) {
  const char* name = base_name(pathname);
  size_t length = std::strlen(name);
  int max = name_max(file);
  if (length <= static_cast<size_t>(max)) put_name(arhdr, name, length, max, name_pad(file));
}

// Cuts long names to the field, so two names with the same beginning may end up equal in the
// archive.
void orx_bsd_truncate_arname(orx_file* file, const char* pathname, char* arhdr) {
  const char* name = base_name(pathname);
  size_t length = std::strlen(name);
  int max = name_max(file);
  if (length > static_cast<size_t>(max)) length = static_cast<size_t>(max);
  put_name(arhdr, name, length, max, name_pad(file));
}

bool _orx_construct_extended_name_table(orx_file* file, bool trailing_slash, char** tabloc,
                                        orx_size_type* tablen) {
  *tabloc = nullptr;
  *tablen = 0;
  // Works in two passes over the members: the first adds up the table size and settles the short
  // names, the second fills the table and writes references. Both have to skip the same members,
  // or the second would not fill exactly what was allocated.
  const int max = name_max(file);
  const bool traditional = (file->file_flags & ORX_TRADITIONAL_FORMAT) != 0;
  uint64_t total = 0;
  for (orx_file* m = file->first_member; m; m = m->next_member) {
    orx_member_header* hdr = orx_member_part(m);
    if (!hdr || !m->filename) continue;
    const char* name = base_name(m->filename);
    size_t length = std::strlen(name);
    if (length > static_cast<size_t>(max)) {
      if (!traditional) {
        // Each name takes its length plus "\n", and "/" when asked for. With slashes, names of 20
        // and 17 characters take 22 + 19 = 41 bytes.
        total += length + (trailing_slash ? 2 : 1);
        continue;
      }
      // In the traditional format names are cut and not collected, so total stays 0 and no table
      // is made.
      length = static_cast<size_t>(max);
    }
    char pad = name_pad(m);
    // A header that already holds this name with its pad is kept byte for byte; others, such as
    // those of renamed members, are rewritten.
    bool same = std::memcmp(hdr->arch_header, name, length) == 0 && length <= 15 &&
                hdr->arch_header[length] == pad;
    if (!same) put_name(hdr->arch_header, name, length, max, pad);
  }
  // The outputs stay null and 0, which tells the writer to leave out the table.
  if (total == 0) return true;
  if (total > UINT32_MAX) {
    orx_set_error(orx_error_file_too_big);
    return false;
  }
  char* table = static_cast<char*>(orx_alloc(file, static_cast<size_t>(total)));
  if (!table) return false;
  size_t at = 0;
  for (orx_file* m = file->first_member; m; m = m->next_member) {
    orx_member_header* hdr = orx_member_part(m);
    if (!hdr || !m->filename) continue;
    const char* name = base_name(m->filename);
    size_t length = std::strlen(name);
    if (length <= static_cast<size_t>(max)) continue;
    char field[kNameLen + 1] = {};
    // The reference is the pad character and the decimal start of the name: after a first name
    // taking 22 bytes, the second member's field becomes "/22" followed by blanks.
    std::snprintf(field, sizeof field, "%c%-d", name_pad(m), static_cast<int>(at));
    for (int i = 0; i < kNameLen; ++i) hdr->arch_header[i] = field[i] ? field[i] : ' ';
    std::memcpy(table + at, name, length);
    at += length;
    if (trailing_slash) table[at++] = '/';
    table[at++] = '\n';
  }
  *tabloc = table;
  *tablen = static_cast<orx_size_type>(total);
  return true;
}

bool _orx_archive_coff_construct_extended_name_table(orx_file* file, char** tabloc,
                                                     orx_size_type* tablen, const char** name) {
  *name = "//";
  return _orx_construct_extended_name_table(file, true, tabloc, tablen);
}

// Writes the whole archive in file order: magic, symbol map, long-name table, members. Headers and
// the name table are prepared before the first byte goes out, because the map in front holds
// member offsets that depend on the table's length and on the member sizes.
bool _orx_write_archive_contents(orx_file* arch) {
  const orx_target* target = arch->file_target;
  bool hasobjects = false;
  for (orx_file* m = arch->first_member; m; m = m->next_member) {
    if (m->direction == orx_direction_write || m->direction == orx_direction_both) {
      orx_set_error(orx_error_invalid_operation);
      return false;
    }
    // Members taken from another archive already have a header, which keeps its date, owner and
    // mode. Others get one from the file system under their file name.
    if (!orx_member_part(m)) {
      if (!m->filename) {
        orx_set_error(orx_error_invalid_operation);
        return false;
      }
      orx_member_header* hdr = orx_ar_hdr_from_filesystem(arch, m->filename);
      if (!hdr) return false;
      m->member_data = hdr;
      target->truncate_arname(arch, m->filename, hdr->arch_header);
    }
    // One object is enough to justify a map, so the format check stops after the first hit.
    // Without objects, no map is written even if one was asked for.
    if (arch->has_symbol_map && !hasobjects && orx_check_format(m, orx_object)) hasobjects = true;
  }

  char* etable = nullptr;
  orx_size_type elength = 0;
  const char* ename = nullptr;
  if (!target->construct_extended_name_table(arch, &etable, &elength, &ename)) return false;

  if (orx_seek(arch, 0, 0) != 0) return false;
  if (orx_write(ORX_ARMAG, 1, ORX_SARMAG, arch) != ORX_SARMAG) return false;

  bool makemap = arch->has_symbol_map && hasobjects;
  if (makemap && !_orx_compute_and_write_armap(arch, elength)) return false;

  if (elength != 0) {
    char hdr[ORX_AR_HEADER_SIZE];
    std::memset(hdr, 0, sizeof hdr);
    std::memset(hdr, ' ', kFmag);
    std::memcpy(hdr, ename, std::strlen(ename));
    // The size field holds the rounded length and the data is padded to match: a table of 41 bytes
    // is announced as 42 and followed by one "\n".
    put_field(hdr, kSize, 10, "%-10lld", static_cast<long long>(round_even(elength)));
    hdr[kFmag] = '`';
    hdr[kFmag + 1] = '\n';
    blank_nuls(hdr);
    if (orx_write(hdr, 1, ORX_AR_HEADER_SIZE, arch) != ORX_AR_HEADER_SIZE ||
        orx_write(etable, 1, elength, arch) != elength)
      return false;
    if ((elength & 1) && orx_write("\n", 1, 1, arch) != 1) return false;
  }

  static char buffer[8192];
  for (orx_file* m = arch->first_member; m; m = m->next_member) {
    orx_member_header* hdr = orx_member_part(m);
    if (hdr->parsed_size > kMaxSizeField) {
      orx_set_error(orx_error_file_too_big);
      return false;
    }
    if (orx_write(hdr->arch_header, 1, ORX_AR_HEADER_SIZE, arch) != ORX_AR_HEADER_SIZE)
      return false;
    if (orx_seek(m, 0, 0) != 0) return false;
    // Copies exactly the number of bytes the header announces. A source that has become shorter is
    // an error, because continuing would shift every following header.
    orx_file_ptr left = hdr->parsed_size;
    while (left > 0) {
      size_t piece = left > static_cast<orx_file_ptr>(sizeof buffer) ? sizeof buffer
                                                                     : static_cast<size_t>(left);
      if (orx_read(buffer, 1, piece, m) != piece) {
        set_error_unless_system(orx_error_malformed_archive);
        return false;
      }
      if (orx_write(buffer, 1, piece, arch) != piece) return false;
      left -= static_cast<orx_file_ptr>(piece);
    }
    // The padding byte is not counted in the member's size field; readers skip it by rounding up.
    if ((hdr->parsed_size & 1) && orx_write("\n", 1, 1, arch) != 1) return false;
  }

  if (makemap) {
    // Repeats until the target reports that the map's timestamp needs no further update, at most
    // five times. Giving up does not make the write fail.
    for (int tries = 0; tries < 5; ++tries) {
      if (target->update_armap_timestamp(arch)) break;
      _orx_error_handler("Warning: writing archive was slow: rewriting timestamp\n");
    }
  }
  return true;
}

// Collects the symbols the map should offer from all object members and hands them to the target's
// emit_armap. Entries are grouped by member in list order, which the writer depends on. The array
// is freed here whether or not writing succeeds.
bool _orx_compute_and_write_armap(orx_file* arch, unsigned int elength) {
  // The writer needs the room the table takes in the file, not its bare length: 41 bytes become 41
  // + 60 + 1 = 102, and no table counts as 0.
  unsigned int elength_total = elength ? elength + ORX_AR_HEADER_SIZE + (elength & 1) : 0;
  // Maps from an earlier archive at the head of the list are dropped, as a new one is about to be
  // written.
  while (arch->first_member && arch->first_member->filename &&
         std::strcmp(arch->first_member->filename, "__.SYMDEF") == 0)
    arch->first_member = arch->first_member->next_member;

  size_t capacity = 1024, count = 0;
  auto* map = static_cast<orx_map_build_entry*>(orx_malloc(capacity * sizeof(orx_map_build_entry)));
  if (!map) return false;
  auto fail = [&]() {
    std::free(map);
    return false;
  };
  uint64_t stridx = 0;
  for (orx_file* m = arch->first_member; m; m = m->next_member) {
    if (!orx_check_format(m, orx_object) || !(m->file_flags & HAS_SYMS)) continue;
    long bound = m->file_target->get_symtab_upper_bound(m);
    if (bound < 0) return fail();
    auto** syms = static_cast<orx_symbol**>(orx_malloc(bound > 0 ? static_cast<size_t>(bound) : 1));
    if (!syms) return fail();
    long symcount = m->file_target->get_symtab(m, syms);
    if (symcount < 0) {
      std::free(syms);
      return fail();
    }
    for (long i = 0; i < symcount; ++i) {
      orx_symbol* sym = syms[i];
      orx_flags flags = sym->flags;
      orx_section* sec = sym->section;
      // Global, weak, indirect and common symbols are wanted. Undefined ones are left out below,
      // because the map must lead to the member that provides a symbol and not to one that needs
      // it.
      bool wanted = (flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) ||
                    (sec && (sec->flags & SEC_COMMON_STORAGE));
      if (!wanted || (sec && orx_is_und_section(sec))) continue;
      if (count == capacity) {
        capacity *= 2;
        auto* grown = static_cast<orx_map_build_entry*>(
            orx_realloc(map, capacity * sizeof(orx_map_build_entry)));
        if (!grown) {
          std::free(syms);
          return fail();
        }
        map = grown;
      }
      // The name is copied into the archive's pool because the symbol array is freed and the
      // member's cached data released before the map is written.
      auto** cell = static_cast<char**>(orx_alloc(arch, sizeof(char*)));
      char* copy = cell ? _orx_pool_strdup(arch, sym->name) : nullptr;
      if (!copy) {
        std::free(syms);
        return fail();
      }
      *cell = copy;
      map[count].name = cell;
      map[count].member = m;
      // Offset of the name in the string area, counting the NULs: "foo" and "ba" get 0 and 4, and
      // the total becomes 7.
      map[count].namidx = static_cast<long>(stridx);
      stridx += std::strlen(copy) + 1;
      ++count;
    }
    std::free(syms);
    if (!m->file_target->release_cached_data(m)) return fail();
  }
  // The string size is passed on as an int and the count as an unsigned int, so both are checked
  // before the casts below.
  if (stridx > INT32_MAX || count > UINT32_MAX / 4) {
    orx_set_error(orx_error_file_too_big);
    return fail();
  }
  bool ok = arch->file_target->emit_armap(
      arch, elength_total, map, static_cast<unsigned int>(count), static_cast<int>(stridx));
  std::free(map);
  return ok;
}

bool coff_write_armap(orx_file* arch, unsigned int elength, orx_map_build_entry* map,
                      unsigned int symbol_count, int stridx) {
  unsigned int padit = static_cast<unsigned int>(stridx) & 1;
  // Count word, one offset word per symbol, strings, and a NUL if the strings are odd. Two symbols
  // with 7 bytes of names give 4 + 8 + 7 + 1 = 20. The padding is part of the size, so no "\n" has
  // to follow.
  uint64_t mapsize = 4 + 4ull * symbol_count + static_cast<unsigned int>(stridx) + padit;
  if (mapsize > kMaxSizeField) {
    orx_set_error(orx_error_file_too_big);
    return false;
  }
  char hdr[ORX_AR_HEADER_SIZE];
  std::memset(hdr, 0, sizeof hdr);
  hdr[0] = '/';
  put_field(hdr, kDate, 12, "%lld", static_cast<long long>(std::time(nullptr)));
  put_field(hdr, kUid, 6, "%lld", 0);
  put_field(hdr, kGid, 6, "%lld", 0);
  put_field(hdr, kMode, 8, "%-7llo", 0);
  put_field(hdr, kSize, 10, "%-10lld", static_cast<long long>(mapsize));
  hdr[kFmag] = '`';
  hdr[kFmag + 1] = '\n';
  blank_nuls(hdr);
  if (orx_write(hdr, 1, ORX_AR_HEADER_SIZE, arch) != ORX_AR_HEADER_SIZE) return false;
  orx_write_bigendian_4byte_int(arch, symbol_count);

  // Header positions are known ahead: the map, then the name table, then the members.
  uint64_t filepos = ORX_SARMAG + ORX_AR_HEADER_SIZE + mapsize + elength;
  unsigned int next = 0;
  for (orx_file* m = arch->first_member; m && next < symbol_count; m = m->next_member) {
    // Takes the run of entries that belong to this member, all with the same offset. This works
    // only while the entries are in the order of the member list; one out of order would never be
    // reached.
    while (next < symbol_count && map[next].member == m) {
      // The map stores 32-bit offsets, so a member that has symbols and starts beyond 4 GiB can't
      // be represented.
      if (filepos > UINT32_MAX) {
        orx_set_error(orx_error_file_too_big);
        return false;
      }
      orx_write_bigendian_4byte_int(arch, static_cast<uint32_t>(filepos));
      ++next;
    }
    orx_member_header* mh = orx_member_part(m);
    // Members without symbols move the position too. One with 5 bytes of data takes 60 + 6 bytes.
    filepos += ORX_AR_HEADER_SIZE + static_cast<uint64_t>(round_even(mh ? mh->parsed_size : 0));
  }
  // The names follow in the order of the offsets, each with its NUL, since a reader pairs them
  // only by position.
  for (unsigned int i = 0; i < symbol_count; ++i) {
    const char* name = *map[i].name;
    size_t len = std::strlen(name) + 1;
    if (orx_write(name, 1, len, arch) != len) return false;
  }
  if (padit && orx_write("", 1, 1, arch) != 1) return false;
  return true;
}
