// The linker's run-wide settings: the configuration and command-line records,
// the link info handed to the library, and the few flags that the driver, the
// option parser, the script reader and the messages all share. The driver
// sets them; every other area of the linker only reads or updates fields.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/orx.h"

namespace vink {

struct vink_config {
  int32_t demand_paged;
  int32_t output_ok;  // cleared by any message carrying %X
  int32_t dynamic_link;
  int32_t build_constructors;
  int32_t warn_constructors;
  int32_t warn_common;
  int32_t warn_once;
  int32_t warn_multiple_gp;
  int32_t warn_section_align;
  int32_t sort_common;
  int32_t text_read_only;
  const char* map_filename;
  FILE* map_file;
  int32_t stats;
  int32_t split_by_reloc;
  int32_t split_by_file;
};

struct vink_command_line {
  int32_t force_common_definition;
  int32_t relax;
  const char* interpreter;
  const char* soname;
  const char* rpath;
  const char* rpath_link;
  int32_t endian;  // 0 unset, 1 big, 2 little
  int32_t export_dynamic;
  int32_t embedded_relocs;
  int32_t force_exe_suffix;
  int32_t cref;
  int32_t warn_mismatch;
  const char* filter_shlib;
  const char** auxiliary_filters;
};

inline constexpr int32_t ENDIAN_UNSET = 0;
inline constexpr int32_t ENDIAN_BIG = 1;
inline constexpr int32_t ENDIAN_LITTLE = 2;

extern vink_config config;
extern vink_command_line command_line;
extern orx_link_info link_info;

extern const char* program_name;
extern const char* output_filename;
extern orx_file* output_orx;
extern const char* default_target;
extern bool had_script;
extern bool trace_files;
extern bool trace_file_tries;
extern bool version_printed;
extern bool whole_archive;
extern bool delete_output_file_on_failure;
extern bool force_make_executable;

// Which start symbol the next yyparse uses.
enum : int {
  PARSER_NONE = 0,
  PARSER_SCRIPT = 1,
  PARSER_MRI_SCRIPT = 2,
  PARSER_VERSION_SCRIPT = 3,
  PARSER_DEFSYM = 4,
};
extern int parser_input;
// The text parsed from memory (built-in script, --defsym), else null.
extern const char* lex_string;
extern bool parsing_defsym;

}  // namespace vink
