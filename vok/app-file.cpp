// The logical position directives: .file and .appfile name the source file
// that messages report, .appline the line.  The scrubber turns a
// preprocessor's line markers into .appline and .appfile, so these give the
// positions of the original source.
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

void s_app_file(int appfile) {
  int length;
  char* name = demand_copy_string(&length);
  if (!name) return;
  // The line marker that made an .appfile added a line of its own.
  bool unchanged = new_logical_line(name, appfile ? -2 : -1) == 0;
  demand_empty_rest_of_line();
  if (appfile && unchanged) return;
  register_dependency(name);
  elf_file_symbol(name);
}

void s_app_line(int) {
  int32_t line = get_absolute_expression();
  if (line < 1)
    yop_warn("Line numbers must be positive; line number %d rejected.", int(line));
  else
    new_logical_line(nullptr, int(line - 1));
  demand_empty_rest_of_line();
}
