// Sections of a handle and the four standard sections shared by every handle.
//
// A handle keeps its sections in a list in order of creation. Symbols that are
// absolute, common, undefined or indirect point to one of the standard sections
// instead of to a section of their own file; those sections have no owner and are
// their own output sections.
#pragma once

#include <cstdint>

#include "orx/types.h"

extern orx_section orx_abs_section;  // "*ABS*"
extern orx_section orx_com_section;  // "*COM*"
extern orx_section orx_und_section;  // "*UND*"
extern orx_section orx_ind_section;  // "*IND*"
// The section symbols of the four standard sections, in the order above.
extern orx_symbol global_syms[4];

inline constexpr const char* ORX_ABS_SECTION_NAME = "*ABS*";
inline constexpr const char* ORX_COM_SECTION_NAME = "*COM*";
inline constexpr const char* ORX_UND_SECTION_NAME = "*UND*";
inline constexpr const char* ORX_IND_SECTION_NAME = "*IND*";

inline bool orx_is_abs_section(const orx_section* sec) { return sec == &orx_abs_section; }
inline bool orx_is_com_section(const orx_section* sec) { return sec == &orx_com_section; }
inline bool orx_is_und_section(const orx_section* sec) { return sec == &orx_und_section; }
inline bool orx_is_ind_section(const orx_section* sec) { return sec == &orx_ind_section; }

orx_section* orx_get_section_by_name(orx_file* file, const char* name);
orx_section* orx_make_section_anyway(orx_file* file, const char* name);
// Frees the records of every section made for the handle, as it is freed.
void _orx_free_sections(orx_file* file);
orx_section* orx_make_section(orx_file* file, const char* name);
orx_section* orx_make_section_old_way(orx_file* file, const char* name);
bool orx_set_section_flags(orx_file* file, orx_section* section, uint32_t flags);
bool orx_set_section_size(orx_file* file, orx_section* section, orx_vma size);
void orx_map_over_sections(orx_file* file, void (*func)(orx_file*, orx_section*, void*),
                           void* user);
bool orx_set_section_contents(orx_file* file, orx_section* section, const void* buffer,
                              orx_file_ptr offset, orx_size_type count);
bool orx_get_section_contents(orx_file* file, orx_section* section, void* buffer,
                              orx_file_ptr offset, orx_size_type count);
// True when a buffer for the section's whole contents may be allocated: the
// contents are in memory, the section is no larger than its file, or the
// format is one of records (S-records, Intel or Tektronix hex), whose sections
// are as large as their records make them, zeros between the bytes they give.
// A damaged size in a format whose contents are file bytes is refused here
// ("File truncated") before a caller allocates for the read that would refuse
// it anyway.
bool orx_section_size_fits(orx_file* file, const orx_section* section);
