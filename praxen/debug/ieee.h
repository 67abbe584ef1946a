// The IEEE-695 debugging writer: a debugging model as the ".debug" section
// of an output file.
#pragma once

#include "orx/orx.h"
#include "praxen/debug/debug.h"

// Writes the model's records into a new ".debug" section of the output; true
// without a section when there is nothing to write, false after a report on
// standard error.
bool write_ieee_debugging_info(orx_file* out_file, debug_handle* dhandle);
