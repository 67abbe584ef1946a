// Storage of the run-wide settings; the driver gives them their start values.
#include "vink/vinkglobals.h"

namespace vink {

vink_config config;
vink_command_line command_line;
orx_link_info link_info;

const char* program_name = "vink";
const char* output_filename = "a.out";
orx_file* output_orx = nullptr;
const char* default_target = nullptr;
bool had_script = false;
bool trace_files = false;
bool trace_file_tries = false;
bool version_printed = false;
bool whole_archive = false;
bool delete_output_file_on_failure = false;
bool force_make_executable = false;

int parser_input = PARSER_NONE;
const char* lex_string = nullptr;
bool parsing_defsym = false;

}  // namespace vink
