// Ready-made operations that formats put into core-file and recogniser slots
// they do not support (the shape-generic ones are in orx/core.h).
#include "orx/orx.h"

bool _orx_nocore_core_file_matches_executable_p(orx_file*, orx_file*) {
  orx_set_error(orx_error_invalid_operation);
  return false;
}

const char* _orx_nocore_core_file_failing_command(orx_file*) {
  orx_set_error(orx_error_invalid_operation);
  return nullptr;
}

int _orx_nocore_core_file_failing_signal(orx_file*) {
  orx_set_error(orx_error_invalid_operation);
  return 0;
}

const orx_target* _orx_dummy_target(orx_file*) {
  orx_set_error(orx_error_wrong_format);
  return nullptr;
}
