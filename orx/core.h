// Operations of the library core: handles and their memory, the open-file
// cache, errors and messages, positioned file I/O and byte order, target
// vectors with target selection, and format recognition.
//
// Every operation returns true/false, a count (-1 for failure) or a pointer
// (null for failure) and leaves the reason in the library-wide error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "orx/types.h"

// ---------------------------------------------------------------------------
// Handles: opening, closing and memory.

void orx_init();
orx_file* _orx_new_orx();
orx_file* _orx_new_orx_contained_in(orx_file* archive);
orx_file* orx_openr(const char* filename, const char* target_name);
orx_file* orx_openw(const char* filename, const char* target_name);
orx_file* orx_fdopenr(const char* filename, const char* target_name, int fd);
orx_file* orx_openstreamr(const char* filename, const char* target_name, FILE* stream);
orx_file* orx_create(const char* filename, const orx_file* templ);
// A handle whose data is the block: read from it, or, for writing, written
// into it (the buffer grows; gaps left by seeks read as zeros). The block
// outlives the handle and its owner frees the buffer.
orx_file* orx_open_in_memory(const char* filename, const char* target_name, orx_in_memory* block,
                             bool write);
bool orx_close(orx_file* file);
bool orx_close_all_done(orx_file* file);

void* orx_alloc(orx_file* file, size_t size);
void* orx_zalloc(orx_file* file, size_t size);
void orx_release(orx_file* file, void* block);
// A copy of a string in the handle's pool, for names that must outlive the caller's.
char* _orx_pool_strdup(orx_file* file, const char* string);

// The open-file cache: at most this many streams are entered at once.
inline constexpr int ORX_CACHE_MAX_OPEN = 10;
extern orx_file* orx_last_cache;  // most recently used handle with an open stream
extern int open_files;            // streams entered in the cache

FILE* orx_open_file(orx_file* file);
bool orx_cache_init(orx_file* file);
FILE* orx_cache_lookup_worker(orx_file* file);
bool orx_cache_close(orx_file* file);
bool orx_cache_delete(orx_file* file);
bool close_one();

// Positioned streams (orx/io.cpp). The cache enters each stream it opens or
// is given through _orx_stream_entered, which decides once whether the stream
// can be read and written at an offset, and calls _orx_stream_leaving before
// it closes one: that writes out the pending run and frees the buffers; false
// (errno set) when this or an earlier run could not be written.
inline constexpr size_t ORX_READ_BUFFER_SIZE = 32 * 1024;
inline constexpr size_t ORX_WRITE_BUFFER_SIZE = 64 * 1024;  // of each write-behind run
void _orx_stream_entered(orx_file* file);
bool _orx_stream_leaving(orx_file* file);

// The handle whose stream (and, when positioned, whose buffers and known size
// and time) serve this one: a member is read through its archive.
inline orx_file* orx_stream_owner(orx_file* file) {
  return file->archive != nullptr ? file->archive : file;
}

// The stream for an I/O call: the head's own stream costs one comparison;
// anything else goes through the worker, which may reopen the file.
inline FILE* orx_cache_lookup(orx_file* file) {
  return file == orx_last_cache ? static_cast<FILE*>(file->stream) : orx_cache_lookup_worker(file);
}

// Takes a member out of its archive's member cache when a caller closes it,
// so that closing the archive afterwards frees nothing twice; and closes the
// members still cached when the archive itself is closed (orx/archive.cpp).
void _orx_archive_forget_member(orx_file* archive, orx_file* member);
void _orx_archive_close_members(orx_file* archive);

// ---------------------------------------------------------------------------
// Errors and messages.

extern orx_error_code orx_error;
extern const char* const orx_errmsgs[];
using orx_error_handler_type = void (*)(const char* format, ...);
extern orx_error_handler_type _orx_error_handler;
extern const char* _orx_error_program_name;

orx_error_code orx_get_error();
void orx_set_error(orx_error_code code);
const char* orx_errmsg(orx_error_code code);
void orx_perror(const char* message);
orx_error_handler_type orx_set_error_handler(orx_error_handler_type handler);
orx_error_handler_type orx_get_error_handler();
void orx_set_error_program_name(const char* name);
void _orx_default_error_handler(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An internal consistency failure: reported through the handler; the caller goes on.
void orx_assert(const char* file, int line);

// File attributes.
bool orx_set_file_flags(orx_file* file, orx_flags flags);
bool orx_set_start_address(orx_file* file, orx_vma address);
long orx_get_mtime(orx_file* file);
long orx_get_size(orx_file* file);
int orx_get_gp_size(orx_file* file);
void orx_set_gp_size(orx_file* file, int size);
orx_vma _orx_get_gp_value(orx_file* file);
void _orx_set_gp_value(orx_file* file, orx_vma value);
orx_vma orx_scan_vma(const char* string, const char** end, int base);

// The ELF data of a handle keeps the small-data size and base; the ELF back
// end defines these (orx/elfcode/elf32_class.cpp).
int _orx_elf_get_gp_size(orx_file* file);
void _orx_elf_set_gp_size(orx_file* file, int size);
orx_vma _orx_elf_get_gp_value(orx_file* file);
void _orx_elf_set_gp_value(orx_file* file, orx_vma value);

// Relocation accessors.
long orx_get_reloc_upper_bound(orx_file* file, orx_section* section);
long orx_canonicalize_reloc(orx_file* file, orx_section* section, orx_reloc** relocs,
                            orx_symbol** symbols);
void orx_set_reloc(orx_file* file, orx_section* section, orx_reloc** relocs, unsigned int count);

// The relocations of one section in an array that frees itself. `bounded` is
// false when the file could not say how many there may be, `read` false when
// it then could not give them; the error is set either way. A section whose
// bound is 0 is read, and empty, without asking for its relocations.
struct orx_section_relocs {
  std::vector<orx_reloc*> relocs;
  bool bounded = false;
  bool read = false;
  bool ok() const { return bounded && read; }
};
orx_section_relocs orx_read_section_relocs(orx_file* file, orx_section* section,
                                           orx_symbol** symbols);
// Dispatches to the target of the link order's input file; defined with the
// link orders (it needs their record).
uint8_t* orx_get_relocated_section_contents(orx_file* output, orx_link_info* info,
                                            orx_link_order* link_order, uint8_t* data,
                                            bool relocatable, orx_symbol** symbols);

// Program-header requests, appended to the ELF segment map of an output.
struct orx_phdr_request {
  orx_phdr_request* next;
  unsigned long type;
  orx_flags flags;
  orx_vma at;
  unsigned int flags_valid : 1;
  unsigned int at_valid : 1;
  unsigned int includes_filehdr : 1;
  unsigned int includes_phdrs : 1;
  unsigned int count;
  orx_section** sections;  // `count` entries, stored right after the record
};
// The ELF data's list of requests (its head pointer); defined by the ELF back end.
orx_phdr_request** _orx_elf_phdr_list(orx_file* file);
bool orx_record_phdr(orx_file* file, unsigned long type, bool flags_valid, orx_flags flags,
                     bool at_valid, orx_vma at, bool includes_filehdr, bool includes_phdrs,
                     unsigned int count, orx_section** sections);

// ---------------------------------------------------------------------------
// File I/O and byte order.

size_t orx_read(void* buffer, size_t size, size_t count, orx_file* file);
size_t orx_write(const void* buffer, size_t size, size_t count, orx_file* file);
int orx_seek(orx_file* file, orx_file_ptr offset, int whence);
orx_file_ptr orx_tell(orx_file* file);
int orx_flush(orx_file* file);
int orx_stat(orx_file* file, struct stat* st);
// fstat of a handle's stream after its pending writes are out; false, with no
// error code set, when either fails. The handle is not a memory one.
bool _orx_stat_quietly(orx_file* file, struct stat* st);
void orx_write_bigendian_4byte_int(orx_file* file, uint32_t value);

void* orx_malloc(size_t size);
void* orx_realloc(void* ptr, size_t size);
void* orx_zmalloc(size_t size);

uint32_t orx_getb16(const uint8_t* bytes);
uint32_t orx_getl16(const uint8_t* bytes);
int32_t orx_getb_signed_16(const uint8_t* bytes);
int32_t orx_getl_signed_16(const uint8_t* bytes);
void orx_putb16(uint32_t value, uint8_t* bytes);
void orx_putl16(uint32_t value, uint8_t* bytes);
uint32_t orx_getb32(const uint8_t* bytes);
uint32_t orx_getl32(const uint8_t* bytes);
int32_t orx_getb_signed_32(const uint8_t* bytes);
int32_t orx_getl_signed_32(const uint8_t* bytes);
void orx_putb32(uint32_t value, uint8_t* bytes);
void orx_putl32(uint32_t value, uint8_t* bytes);
// No 64-bit values in this build: these report an internal failure.
uint64_t orx_getb64(const uint8_t* bytes);
uint64_t orx_getl64(const uint8_t* bytes);
int64_t orx_getb_signed_64(const uint8_t* bytes);
int64_t orx_getl_signed_64(const uint8_t* bytes);
void orx_putb64(uint64_t value, uint8_t* bytes);
void orx_putl64(uint64_t value, uint8_t* bytes);

bool _orx_generic_get_section_contents(orx_file* file, orx_section* section, void* buffer,
                                       orx_file_ptr offset, orx_size_type count);
bool _orx_generic_set_section_contents(orx_file* file, orx_section* section, const void* buffer,
                                       orx_file_ptr offset, orx_size_type count);
bool _orx_generic_get_section_contents_in_window(orx_file* file, orx_section* section,
                                                 orx_window* window, orx_file_ptr offset,
                                                 orx_size_type count);
void orx_init_window(orx_window* window);
unsigned int orx_log2(orx_vma x);
bool orx_generic_is_local_label_name(orx_file* file, const char* name);

// True when [offset, offset + count) lies inside [0, size); never overflows.
constexpr bool orx_range_ok(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

// ---------------------------------------------------------------------------
// Target vectors and target selection.

extern const orx_target orx_elf32_vastro_vec;
extern const orx_target srec_vec;
extern const orx_target symbolsrec_vec;
extern const orx_target tekhex_vec;
extern const orx_target binary_vec;
extern const orx_target ihex_vec;

// The pointers may be swapped by tests that need vectors of their own.
extern const orx_target* orx_target_vector[];
extern const std::size_t _orx_target_vector_entries;  // entries counting the null
extern const orx_target* orx_default_vector[];        // one entry and a null

struct orx_target_match_row {
  const char* pattern;       // configuration-name pattern; null ends the table
  const orx_target* vector;  // null: the next row's vector
};
extern const orx_target_match_row orx_target_match[];

const orx_target* orx_find_target(const char* name, orx_file* file);
const orx_target* find_target(const char* name);
bool orx_set_default_target(const char* name);
const char** orx_target_list();

// Ready-made operations for slots a format does not support. Each is an object
// that converts to a function of whatever shape the slot has, so one name fills
// slots of different arguments without casting function pointers.
namespace orx_ready {
template <class R, class... A>
using fn = R (*)(A...);
}

// Sets "Invalid operation"; false.
struct orx_false_t {
  template <class R, class... A>
  constexpr operator orx_ready::fn<R, A...>() const {
    return [](A...) -> R {
      orx_set_error(orx_error_invalid_operation);
      return R();
    };
  }
};
// No effect; true.
struct orx_true_t {
  template <class R, class... A>
  constexpr operator orx_ready::fn<R, A...>() const {
    return [](A...) -> R { return R(true); };
  }
};
// Sets "Invalid operation"; null.
struct orx_nullvoidptr_t {
  template <class R, class... A>
  constexpr operator orx_ready::fn<R, A...>() const {
    return [](A...) -> R {
      orx_set_error(orx_error_invalid_operation);
      return R();
    };
  }
};
// No effect; 0 (orx_0, orx_0u and orx_0l differ only in the slot they fill).
struct orx_0_t {
  template <class R, class... A>
  constexpr operator orx_ready::fn<R, A...>() const {
    return [](A...) -> R { return R(); };
  }
};
// Sets "Invalid operation"; -1.
struct orx_n1_t {
  template <class R, class... A>
  constexpr operator orx_ready::fn<R, A...>() const {
    return [](A...) -> R {
      orx_set_error(orx_error_invalid_operation);
      return R(-1);
    };
  }
};
// No effect, no result.
struct orx_void_t {
  template <class... A>
  constexpr operator orx_ready::fn<void, A...>() const {
    return [](A...) {};
  }
};

inline constexpr orx_false_t orx_false{};
inline constexpr orx_true_t orx_true{};
inline constexpr orx_nullvoidptr_t orx_nullvoidptr{};
inline constexpr orx_0_t orx_0{};
inline constexpr orx_0_t orx_0u{};
inline constexpr orx_0_t orx_0l{};
inline constexpr orx_n1_t _orx_n1{};
inline constexpr orx_void_t orx_void{};

bool _orx_nocore_core_file_matches_executable_p(orx_file* core_file, orx_file* exec_file);
const char* _orx_nocore_core_file_failing_command(orx_file* file);
int _orx_nocore_core_file_failing_signal(orx_file* file);
// The recogniser of formats a target does not have: "File in wrong format", null.
const orx_target* _orx_dummy_target(orx_file* file);

// ---------------------------------------------------------------------------
// Format recognition.

bool orx_check_format_matches(orx_file* file, orx_format format, const char*** matching);
bool orx_check_format(orx_file* file, orx_format format);
bool orx_set_format(orx_file* file, orx_format format);
const char* orx_format_string(orx_format format);
