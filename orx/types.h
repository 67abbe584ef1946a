// Shared records of the object-file library: the handle, sections, symbols,
// relocations and their kinds, architectures and the target vector.
//
// These records refer to each other in a circle (a handle has sections, a
// section has symbols and an owner, a target's operations take all of them),
// so they live in one header that every part of the library includes. The
// operations on them are declared in the per-area headers (orx/core.h,
// orx/section.h, orx/symbols.h, ...); orx/orx.h includes them all.
//
// Records only grow: fields are added, never reordered or removed, because the
// ELF back end and the programs build on their layout.
#pragma once

#include <cstdint>
#include <cstdio>

struct stat;

namespace support {
struct objalloc;
}

// Address and size of the library: the target is 32-bit.
using orx_vma = uint32_t;
using orx_size_type = uint32_t;
using orx_signed_vma = int32_t;
// Positions inside files are 64-bit so that large inputs cannot wrap.
using orx_file_ptr = int64_t;
using orx_flags = uint32_t;

struct orx_file;
struct orx_section;
struct orx_symbol;
struct orx_reloc;
struct orx_howto;
struct orx_arch_info;
struct orx_target;

// Link records; defined by the link code.
struct orx_link_info;
struct orx_link_callbacks;
struct orx_link_hash_table;
struct orx_link_hash_entry;
struct orx_link_order;
struct orx_hash_table;
struct orx_hash_entry;
// One entry of the symbol map being built for an archive (archive writer).
struct orx_map_build_entry;

// ---------------------------------------------------------------------------
// Enumerations.

enum orx_format : int {
  orx_unknown = 0,
  orx_object = 1,
  orx_archive = 2,
  orx_core = 3,
  orx_type_end = 4,  // number of formats; the size of the per-format slots
};

enum orx_direction : int {
  orx_direction_none = 0,
  orx_direction_read = 1,
  orx_direction_write = 2,
  orx_direction_both = 3,
};

// Format family of a target vector. 1, 7 and 8 belong to no configured vector.
enum orx_flavour : int {
  orx_flavour_unknown = 0,  // raw binary
  orx_flavour_stabs = 2,    // symbol-table stabs family
  orx_flavour_coff = 3,
  orx_flavour_ecoff = 4,
  orx_flavour_elf = 5,
  orx_flavour_ieee = 6,
  orx_flavour_tekhex = 9,
  orx_flavour_srec = 10,
  orx_flavour_ihex = 11,
};

enum orx_byte_order : int {
  orx_endian_big = 0,
  orx_endian_little = 1,
  orx_endian_unknown = 2,
};

// The library-wide error code; orx_errmsg gives the fixed message of each.
enum orx_error_code : int {
  orx_error_no_error = 0,
  orx_error_system_call = 1,
  orx_error_invalid_target = 2,
  orx_error_wrong_format = 3,
  orx_error_invalid_operation = 4,
  orx_error_no_memory = 5,
  orx_error_no_symbols = 6,
  orx_error_no_armap = 7,
  orx_error_no_more_archived_files = 8,
  orx_error_malformed_archive = 9,
  orx_error_file_not_recognized = 10,
  orx_error_file_ambiguously_recognized = 11,
  orx_error_no_contents = 12,
  orx_error_nonrepresentable_section = 13,
  orx_error_no_debug_section = 14,
  orx_error_bad_value = 15,
  orx_error_file_truncated = 16,
  orx_error_file_too_big = 17,
  orx_error_invalid_error_code = 18,
};

// Architecture numbers; the machine numbers of an architecture are plain
// unsigned longs (0 means its default machine).
enum orx_architecture : int {
  orx_arch_unknown = 0,
  orx_arch_obscure = 1,
  orx_arch_m68k = 2,
  orx_arch_mips = 7,
  orx_arch_ns32k = 9,
  orx_arch_powerpc = 18,
  orx_arch_rs6000 = 19,
};

// Generic relocation codes 0 to 234. The enumerators are defined with the
// relocation code (orx/reloc.h), which also holds their printable names.
enum orx_reloc_code : unsigned int;

enum orx_reloc_status : int {
  orx_reloc_ok = 0,
  orx_reloc_overflow = 1,
  orx_reloc_outofrange = 2,  // address beyond the section
  orx_reloc_continue = 3,    // a special function lets the generic code go on
  orx_reloc_notsupported = 4,
  orx_reloc_other = 5,  // unknown size code
  orx_reloc_undefined = 6,
  orx_reloc_dangerous = 7,
};

enum orx_overflow_rule : int {
  orx_overflow_ignore = 0,
  orx_overflow_bitfield = 1,
  orx_overflow_signed = 2,
  orx_overflow_unsigned = 3,
};

// ---------------------------------------------------------------------------
// File flags (orx_file::file_flags).

inline constexpr orx_flags HAS_RELOC = 0x1;
inline constexpr orx_flags EXEC_P = 0x2;
inline constexpr orx_flags HAS_LINENO = 0x4;
inline constexpr orx_flags HAS_DEBUG = 0x8;
inline constexpr orx_flags HAS_SYMS = 0x10;
inline constexpr orx_flags HAS_LOCALS = 0x20;
inline constexpr orx_flags DYNAMIC = 0x40;
inline constexpr orx_flags WP_TEXT = 0x80;
inline constexpr orx_flags D_PAGED = 0x100;
inline constexpr orx_flags ORX_IS_RELAXABLE = 0x200;
// Write the traditional form: long archive member names are cut, not tabled.
inline constexpr orx_flags ORX_TRADITIONAL_FORMAT = 0x400;
// The handle's data is the orx_in_memory block that `stream` points to.
inline constexpr orx_flags ORX_IN_MEMORY = 0x800;

// Section flags (orx_section::flags).
inline constexpr orx_flags SEC_NO_FLAGS = 0x0;
inline constexpr orx_flags SEC_ALLOC = 0x1;
inline constexpr orx_flags SEC_LOAD = 0x2;
inline constexpr orx_flags SEC_RELOC = 0x4;
inline constexpr orx_flags SEC_READONLY = 0x10;
inline constexpr orx_flags SEC_CODE = 0x20;
inline constexpr orx_flags SEC_DATA = 0x40;
inline constexpr orx_flags SEC_ROM = 0x80;
inline constexpr orx_flags SEC_CONSTRUCTOR = 0x100;
inline constexpr orx_flags SEC_CONTENTS = 0x200;
inline constexpr orx_flags SEC_NEVER_LOAD = 0x400;
inline constexpr orx_flags SEC_COMMON_STORAGE = 0x8000;
inline constexpr orx_flags SEC_DEBUGGING = 0x10000;
inline constexpr orx_flags SEC_CONTENTS_IN_MEMORY = 0x20000;
inline constexpr orx_flags SEC_EXCLUDE = 0x40000;
inline constexpr orx_flags SEC_SORT_ENTRIES = 0x80000;
inline constexpr orx_flags SEC_LINK_ONCE = 0x100000;
// The duplicate rule of a link-once section lives under this mask.
inline constexpr orx_flags SEC_LINK_DUPLICATES = 0x600000;
inline constexpr orx_flags SEC_LINK_ONCE_DISCARD = 0x0;
inline constexpr orx_flags SEC_LINK_ONCE_ONE_ONLY = 0x200000;
inline constexpr orx_flags SEC_LINK_ONCE_SAME_SIZE = 0x400000;
inline constexpr orx_flags SEC_LINK_ONCE_SAME_CONTENTS = 0x600000;

// Symbol flags (orx_symbol::flags).
inline constexpr orx_flags SYM_NO_FLAGS = 0x0;
inline constexpr orx_flags SYM_LOCAL = 0x1;
inline constexpr orx_flags SYM_GLOBAL = 0x2;
inline constexpr orx_flags SYM_DEBUGGING = 0x8;
inline constexpr orx_flags SYM_FUNCTION = 0x10;
inline constexpr orx_flags SYM_KEEP = 0x20;
inline constexpr orx_flags SYM_WEAK = 0x80;
inline constexpr orx_flags SYM_SECTION = 0x100;
inline constexpr orx_flags SYM_CONSTRUCTOR = 0x800;
inline constexpr orx_flags SYM_WARNING = 0x1000;
inline constexpr orx_flags SYM_INDIRECT = 0x2000;
inline constexpr orx_flags SYM_FILE = 0x4000;
inline constexpr orx_flags SYM_DYNAMIC = 0x8000;
inline constexpr orx_flags SYM_OBJECT = 0x10000;

// ---------------------------------------------------------------------------
// Records.

// The data of an ORX_IN_MEMORY handle; its `stream` points to one of these.
// A handle written in memory grows `buffer` with realloc; `capacity` is its
// allocated size, and the block's owner frees it.
struct orx_in_memory {
  uint32_t size;
  uint8_t* buffer;
  uint32_t capacity = 0;
};

// A window onto file data; cleared by orx_init_window, otherwise unused.
struct orx_window {
  const uint8_t* data;
  orx_size_type size;
  orx_file_ptr offset;
};

// One write-behind run of a positioned stream: writes that continue one
// another, not yet written. A stream keeps this many.
inline constexpr unsigned ORX_WRITE_RUNS = 4;
struct orx_write_run {
  uint8_t* buffer;     // ORX_WRITE_BUFFER_SIZE bytes once the first write needs them
  orx_file_ptr start;  // file offset of the run
  size_t length;       // bytes of the run; 0: none pending
  uint64_t used;       // when a write last joined or started it
};

// The read buffer and the write-behind runs of a positioned stream
// (orx/io.cpp). File offsets, not handle positions: the members of an archive
// share their archive's record.
struct orx_stream_io {
  uint8_t* read_buffer;     // ORX_READ_BUFFER_SIZE bytes once the first read needs them
  orx_file_ptr read_start;  // file offset of read_buffer[0]
  size_t read_length;       // bytes of read_buffer that hold file data
  // Runs in several places at once, so that writes to a few places in turn
  // (the sections of one input after another) still gather. Pending runs never
  // overlap, so they may go out in any order.
  orx_write_run runs[ORX_WRITE_RUNS];
  uint64_t writes;  // writes taken into runs, which stamps the runs' use
  int write_errno;  // errno of a failed write of a run, reported at close; 0: none
};

// One open object file, archive, archive member or output.
struct orx_file {
  const char* filename;
  const orx_target* file_target;
  // The stdio stream, or null while the cache has it closed; for an
  // ORX_IN_MEMORY handle an orx_in_memory record.
  void* stream;
  bool cacheable;  // opened by name: the cache may close and reopen it
  bool target_defaulted;
  orx_file* cache_prev;
  orx_file* cache_next;
  // Next read or write, relative to the handle's own data (a member's origin
  // not included); saved when the cache closes the stream.
  orx_file_ptr position;
  bool created;  // the file was created, so a reopen must keep its contents
  bool mtime_known;
  long mtime;
  orx_format format;
  orx_direction direction;
  orx_flags file_flags;
  orx_file_ptr origin;  // start of a member's data inside its archive
  bool output_started;  // sections may no longer be added or resized
  orx_section* sections;
  unsigned int section_count;
  // Every section made for the handle, listed or not, newest first: freed with
  // the handle (orx/section.cpp).
  orx_section* made_sections;
  orx_vma start_address;
  unsigned int symbol_count;
  orx_symbol** out_symbols;  // null-terminated output symbol table
  const orx_arch_info* arch_info;
  // Archive data: for a member its parsed header, for an archive its record.
  void* member_data;
  orx_file* archive;
  orx_file* next_member;
  orx_file* first_member;
  bool has_symbol_map;
  orx_file* next_input;
  int search_pass;
  void* format_data;
  void* user_data;
  support::objalloc* pool;
  // How the stream is read and written (orx/io.cpp). A stream on a regular
  // file is read with pread and written with pwrite at `position` (plus
  // `origin` for a member, through its archive's record), never through
  // stdio, so a seek or a tell costs no system call; the stream's own offset
  // then means nothing. Decided each time the cache enters a stream; kept
  // while the cache has it closed. Other streams (pipes, terminals) use stdio.
  bool positioned;
  // The buffers of a positioned stream: made when the cache enters the
  // stream and freed when it closes it, so at most ORX_CACHE_MAX_OPEN exist.
  orx_stream_io* io;
  // Size and modification time of a file opened only for reading, asked of
  // the system once when its stream is entered: inputs do not change during
  // a run.
  bool attributes_known;
  orx_file_ptr known_size;
  long known_mtime;
};

// One section of a file, or one of the four standard sections.
struct orx_section {
  const char* name;
  int index;
  orx_section* next;
  orx_flags flags;
  unsigned int vma_set : 1;     // the address was set explicitly
  unsigned int reloc_done : 1;  // relocations applied: final_size is in force
  unsigned int in_link : 1;     // input of a link order in a final link
  orx_vma vma;
  orx_vma lma;
  orx_vma final_size;
  orx_vma raw_size;
  orx_vma output_offset;
  orx_section* output_section;
  unsigned int alignment_power;
  orx_reloc* relocation;
  orx_reloc** out_relocs;
  unsigned int reloc_count;
  orx_file_ptr filepos;
  orx_file_ptr rel_filepos;
  orx_file_ptr line_filepos;
  void* user_data;
  uint8_t* contents;
  void* line_numbers;
  unsigned int line_count;
  int target_index;
  void* format_data;
  orx_file* owner;
  orx_symbol* symbol;
  orx_symbol** symbol_slot;
  void* link_once_data;
  orx_link_order* link_orders_first;
  orx_link_order* link_orders_last;
};

// One symbol. Formats may make larger records that begin with these fields.
struct orx_symbol {
  orx_file* owner;
  const char* name;
  orx_vma value;  // relative to the section
  orx_flags flags;
  orx_section* section;
  void* user_data;
};

// What a target's get_symbol_info reports about one symbol.
struct symbol_info {
  orx_vma value;
  char type;  // class letter
  const char* name;
  uint8_t stab_type;
  int8_t stab_other;
  int16_t stab_desc;
  const char* stab_name;
};

using orx_howto_special_function = orx_reloc_status (*)(orx_file* file, orx_reloc* reloc,
                                                        orx_symbol* symbol, void* data,
                                                        orx_section* input_section,
                                                        orx_file* output, char** error_message);

// One relocation kind.
struct orx_howto {
  unsigned int type;
  unsigned int rightshift;
  // 0 one byte, 1 two, 2 four, 3 no field, 4 eight; -1 and -2 negate the value.
  int size;
  unsigned int bitsize;
  bool pc_relative;
  unsigned int bitpos;
  orx_overflow_rule overflow;
  orx_howto_special_function special_function;
  const char* name;
  bool partial_inplace;
  uint32_t src_mask;
  uint32_t dst_mask;
  bool pcrel_offset;
};

// One relocation.
struct orx_reloc {
  orx_symbol** symbol_ptr;
  orx_vma reloc_address;  // from the start of the section
  orx_vma addend;
  const orx_howto* howto;
};

// One architecture and machine.
struct orx_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  orx_architecture arch;
  unsigned long mach;
  const char* arch_name;
  const char* printable_name;
  unsigned int section_align_power;
  bool the_default;  // the default machine of its architecture
  const orx_arch_info* (*compatible)(const orx_arch_info* a, const orx_arch_info* b);
  bool (*scan)(const orx_arch_info* info, const char* string);
  const orx_arch_info* next;
};

// A target vector: data words, then the operations in their fixed order.
// Generic code reaches a format only through these operations, apart from the
// few data words it reads directly (flavour, flag masks, byte orders,
// leading character, archive name rules).
struct orx_target {
  // Data words.
  const char* vector_name;
  orx_flavour flavour;
  orx_byte_order data_byte_order;
  orx_byte_order header_byte_order;
  orx_flags object_flags;   // file flags the format can represent
  orx_flags section_flags;  // section flags the format can represent
  char symbol_leading_char;
  char member_name_pad;      // fills an archive header's name field after a short name
  uint16_t member_name_max;  // longest member name written into a header

  // Byte order of section contents.
  uint64_t (*getx64)(const uint8_t* bytes);
  int64_t (*getx_signed_64)(const uint8_t* bytes);
  void (*putx64)(uint64_t value, uint8_t* bytes);
  uint32_t (*getx32)(const uint8_t* bytes);
  int32_t (*getx_signed_32)(const uint8_t* bytes);
  void (*putx32)(uint32_t value, uint8_t* bytes);
  uint32_t (*getx16)(const uint8_t* bytes);
  int32_t (*getx_signed_16)(const uint8_t* bytes);
  void (*putx16)(uint32_t value, uint8_t* bytes);
  // Byte order of file headers.
  uint64_t (*h_getx64)(const uint8_t* bytes);
  int64_t (*h_getx_signed_64)(const uint8_t* bytes);
  void (*h_putx64)(uint64_t value, uint8_t* bytes);
  uint32_t (*h_getx32)(const uint8_t* bytes);
  int32_t (*h_getx_signed_32)(const uint8_t* bytes);
  void (*h_putx32)(uint32_t value, uint8_t* bytes);
  uint32_t (*h_getx16)(const uint8_t* bytes);
  int32_t (*h_getx_signed_16)(const uint8_t* bytes);
  void (*h_putx16)(uint32_t value, uint8_t* bytes);

  // Indexed by orx_format.
  const orx_target* (*check_format[orx_type_end])(orx_file* file);
  bool (*set_format[orx_type_end])(orx_file* file);
  bool (*write_format_contents[orx_type_end])(orx_file* file);

  bool (*close_and_cleanup)(orx_file* file);
  bool (*release_cached_data)(orx_file* file);
  bool (*new_section_hook)(orx_file* file, orx_section* section);
  bool (*get_section_contents)(orx_file* file, orx_section* section, void* buffer,
                               orx_file_ptr offset, orx_size_type count);
  bool (*get_section_contents_in_window)(orx_file* file, orx_section* section, orx_window* window,
                                         orx_file_ptr offset, orx_size_type count);

  bool (*copy_private_orx_data)(orx_file* input, orx_file* output);
  bool (*merge_private_orx_data)(orx_file* input, orx_file* output);
  bool (*copy_private_section_data)(orx_file* input, orx_section* isec, orx_file* output,
                                    orx_section* osec);
  bool (*copy_private_symbol_data)(orx_file* input, orx_symbol* isym, orx_file* output,
                                   orx_symbol* osym);
  bool (*set_private_flags)(orx_file* file, orx_flags flags);
  bool (*print_private_orx_data)(orx_file* file, FILE* stream);

  const char* (*core_file_failing_command)(orx_file* file);
  int (*core_file_failing_signal)(orx_file* file);
  bool (*core_file_matches_executable_p)(orx_file* core_file, orx_file* exec_file);

  bool (*slurp_armap)(orx_file* file);
  bool (*slurp_extended_name_table)(orx_file* file);
  bool (*construct_extended_name_table)(orx_file* file, char** table, orx_size_type* size,
                                        const char** name);
  void (*truncate_arname)(orx_file* file, const char* path, char* header);
  bool (*emit_armap)(orx_file* arch, unsigned int elength, orx_map_build_entry* map,
                     unsigned int count, int stridx);
  void* (*read_member_header)(orx_file* file);
  orx_file* (*openr_next_archived_file)(orx_file* archive, orx_file* previous);
  orx_file* (*get_elt_at_index)(orx_file* archive, long index);
  int (*stat_arch_elt)(orx_file* member, struct stat* st);
  bool (*update_armap_timestamp)(orx_file* file);

  long (*get_symtab_upper_bound)(orx_file* file);
  long (*get_symtab)(orx_file* file, orx_symbol** symbols);
  orx_symbol* (*make_empty_symbol)(orx_file* file);
  // how: 0 the name only, otherwise details.
  void (*print_target_symbol)(orx_file* file, FILE* stream, orx_symbol* symbol, int how);
  void (*get_symbol_info)(orx_file* file, orx_symbol* symbol, symbol_info* info);
  bool (*is_local_label_name)(orx_file* file, const char* name);
  void* (*get_lineno)(orx_file* file, orx_symbol* symbol);
  bool (*find_nearest_line)(orx_file* file, orx_section* section, orx_symbol** symbols,
                            orx_vma offset, const char** filename, const char** functionname,
                            unsigned int* line);
  orx_symbol* (*make_debug_symbol)(orx_file* file, void* ptr, unsigned long size);
  long (*read_minisymbols)(orx_file* file, bool dynamic, void** minisyms, unsigned int* size);
  orx_symbol* (*minisymbol_to_symbol)(orx_file* file, bool dynamic, const void* minisym,
                                      orx_symbol* scratch);

  long (*get_reloc_upper_bound)(orx_file* file, orx_section* section);
  long (*canonicalize_reloc)(orx_file* file, orx_section* section, orx_reloc** relocs,
                             orx_symbol** symbols);
  const orx_howto* (*reloc_type_lookup)(orx_file* file, orx_reloc_code code);

  bool (*set_arch_mach)(orx_file* file, orx_architecture arch, unsigned long mach);

  bool (*set_section_contents)(orx_file* file, orx_section* section, const void* buffer,
                               orx_file_ptr offset, orx_size_type count);

  int (*sizeof_headers)(orx_file* file, bool relocatable);
  uint8_t* (*get_relocated_section_contents)(orx_file* output, orx_link_info* info,
                                             orx_link_order* link_order, uint8_t* data,
                                             bool relocatable, orx_symbol** symbols);
  bool (*relax_section)(orx_file* file, orx_section* section, orx_link_info* info, bool* again);
  orx_link_hash_table* (*link_hash_table_create)(orx_file* file);
  bool (*link_add_symbols)(orx_file* file, orx_link_info* info);
  bool (*final_link)(orx_file* output, orx_link_info* info);
  bool (*link_split_section)(orx_file* file, orx_section* section);

  long (*get_dynamic_symtab_upper_bound)(orx_file* file);
  long (*canonicalize_dynamic_symtab)(orx_file* file, orx_symbol** symbols);
  long (*get_dynamic_reloc_upper_bound)(orx_file* file);
  long (*canonicalize_dynamic_reloc)(orx_file* file, orx_reloc** relocs, orx_symbol** symbols);

  // The format family's own table (ELF: its back-end record), else null.
  const void* backend_data;
};
