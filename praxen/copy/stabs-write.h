// The stabs writer: a debugging model as the bytes of ".stab" and ".stabstr".
#pragma once

#include <cstdint>

#include "orx/orx.h"
#include "praxen/debug/debug.h"

// The entries (in the output target's byte order) and the string table of
// the model, as two new buffers from xmalloc that the caller owns; false
// after a report on standard error.
bool write_stabs_in_sections_debugging_info(orx_file* output, debug_handle* model,
                                            uint8_t** entries, orx_size_type* entries_size,
                                            uint8_t** strings, orx_size_type* strings_size);
