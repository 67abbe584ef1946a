// The IEEE-695 debugging records of a ".debug" section: the writer that
// makes them from a debugging model, and the reader that turns them back
// into one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/orx.h"
#include "praxen/debug/debug.h"

// Writes the model's records into a new ".debug" section of the output; true
// without a section when there is nothing to write, false after a report on
// standard error.
bool write_ieee_debugging_info(orx_file* out_file, debug_handle* dhandle);

// Reads the records in [bytes, bytes + length) into the model. The file
// names the messages and resolves section references; nothing outlives the
// call but what it added to the model. False after a message on standard
// error with the offset of the fault from `bytes`.
bool parse_ieee(debug_handle* dhandle, orx_file* file, const uint8_t* bytes, std::size_t length);

// The file's ".debug" section read whole and parsed; *found tells whether
// there was one. False after a message.
bool read_ieee_debugging_info(debug_handle* dhandle, orx_file* file, bool* found);
