// The linker's side of the link callbacks, the tables that -y, --wrap and
// --retain-symbols-file fill, and the exit clean-up of a failed link.
#pragma once

#include "orx/link/link.h"

namespace vink {

extern const orx_link_callbacks link_callbacks;
// Forgets what the callbacks have reported (the names warned about, the
// run of undefined references, the map's archive header).
void link_callbacks_reset();

// The output to remove when the link fails: the name actually opened, so
// that a later change of output_filename cannot make another file go.
extern const char* output_opened_name;

void remove_output();
bool check_for_scripts_dir(const char* dir);
void add_ysym(const char* name);
void add_wrap(const char* name);
void add_keepsyms_file(const char* filename);

// Puts the start values of the run-wide settings in place.
void vink_set_start_values();

// Starts a run of the linker: the search lists, the run-wide settings, the
// script reader and the statement lists at their start values, with no
// script hooks. The driver calls it before it installs its hooks and reads
// the options; the tests call it before each case.
void vink_begin_run();

}  // namespace vink
