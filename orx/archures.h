// Architectures: which processor and machine a handle's contents are for.
//
// The records themselves are orx_arch_info (orx/types.h); the PowerPC and RS6000
// records live with the PowerPC back end.
#pragma once

#include "orx/types.h"

extern const orx_arch_info orx_default_arch_struct;
extern const orx_arch_info orx_rs6000_arch;
extern const orx_arch_info orx_powerpc_arch;
// The first record of each architecture, null-terminated; the others follow
// along each record's next.
extern const orx_arch_info* const orx_archures_list[];

orx_architecture orx_get_arch(const orx_file* file);
unsigned long orx_get_mach(const orx_file* file);
unsigned int orx_arch_bits_per_byte(const orx_file* file);
unsigned int orx_arch_bits_per_address(const orx_file* file);
const orx_arch_info* orx_get_arch_info(const orx_file* file);
void orx_set_arch_info(orx_file* file, const orx_arch_info* arg);
const char* orx_printable_name(const orx_file* file);
bool orx_default_set_arch_mach(orx_file* file, orx_architecture arch, unsigned long mach);
const orx_arch_info* orx_lookup_arch(orx_architecture arch, unsigned long machine);
const char* orx_printable_arch_mach(orx_architecture arch, unsigned long machine);
const orx_arch_info* orx_scan_arch(const char* string);
// A null-terminated array of every record's printable name; the caller frees it.
const char** orx_arch_list();
const orx_arch_info* orx_arch_get_compatible(const orx_file* a, const orx_file* b);
const orx_arch_info* orx_default_compatible(const orx_arch_info* a, const orx_arch_info* b);
bool orx_default_scan(const orx_arch_info* info, const char* string);
void pei_get_comdat_info();
