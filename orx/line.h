// Source-line lookup: from a section and an offset in it to the source file,
// the function and the line, read from stabs (".stab" and ".stabstr") or
// DWARF 2 (".debug_info", ".debug_abbrev", ".debug_line"). The dumper uses it
// for disassembly and relocations, the lister for -l, the linker in messages.
//
// Both readers build their tables on the first lookup of a file, in the
// file's pool, and keep them until the file is closed. The tables come from
// the file, so every read is bounded by its section's end and every string
// and file index is checked; a bad table gives no line, never a fault.
//
// Also here: the 12-byte stabs entry that the stabs merger, the debugging
// reader and the assembler's stabs directives share.
#pragma once

#include <cstdint>

#include "orx/types.h"

// Stabs entry: string index (4), type (1), other (1), description (2),
// value (4), in the file's data byte order.
inline constexpr unsigned STABSIZE = 12;
inline constexpr unsigned STRDXOFF = 0;
inline constexpr unsigned TYPEOFF = 4;
inline constexpr unsigned OTHEROFF = 5;
inline constexpr unsigned DESCOFF = 6;
inline constexpr unsigned VALOFF = 8;

// Stabs types the lookup and the merger look at. A unit begins with an entry
// of type 0: its value is the size of the unit's strings, its description
// the number of its entries.
inline constexpr uint8_t N_UNDF = 0x00;
inline constexpr uint8_t N_FUN = 0x24;
inline constexpr uint8_t N_SLINE = 0x44;
inline constexpr uint8_t N_DSLINE = 0x46;
inline constexpr uint8_t N_BSLINE = 0x48;
inline constexpr uint8_t N_SO = 0x64;
inline constexpr uint8_t N_BINCL = 0x82;
inline constexpr uint8_t N_SOL = 0x84;
inline constexpr uint8_t N_EINCL = 0xa2;

// The stabs lookup. *pinfo holds the file's lookup record (null on the first
// call; the caller keeps it). False only for read, relocation or allocation
// failures; *pfound tells whether the place was found. The outputs start as
// "not found": file name = the file's name, no function, line 0.
bool _orx_stab_section_find_nearest_line(orx_file* file, orx_symbol** symbols, orx_section* section,
                                         orx_vma offset, bool* pfound, const char** pfilename,
                                         const char** pfnname, unsigned int* pline, void** pinfo);

// Applies the relocations of section to contents, a copy of its size bytes
// read for debugging information: a relocatable file keeps addresses and
// offsets there as relocations with zero in the field. Only plain 32-bit
// fields can be applied; any other relocation reports unsupported through
// the message handler and gives false with "Invalid operation". A section
// without relocations is left as it is.
bool _orx_relocate_section_copy(orx_file* file, orx_section* section, uint8_t* contents,
                                size_t size, orx_symbol** symbols, const char* unsupported);

// The DWARF 2 lookup; its record lives in the file's ELF data. True when a
// line or a function was found.
bool _orx_dwarf2_find_nearest_line(orx_file* file, orx_section* section, orx_symbol** symbols,
                                   orx_vma offset, const char** filename_ptr,
                                   const char** functionname_ptr, unsigned int* linenumber_ptr);
