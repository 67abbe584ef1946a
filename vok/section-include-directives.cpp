// Section switching (.text, .data, .linkonce), reading other files
// (.include and its search list), and the directives that stop, report or
// print.
#include "vok/section-include-directives.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "orx/core.h"
#include "orx/section.h"
#include "vok/as.h"
#include "vok/data-directives.h"
#include "vok/depend.h"
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/write.h"

// Directive handlers that read their operands at input_line_pointer, act on the current section,
// the input source or the messages, and mostly finish by demanding an empty rest of line. The
// include search list is filled by add_include_dir and walked in order by s_include, which then
// redirects reading to the new file. flag_mri, set by s_mri, changes how s_end and s_fail treat
// their operands.
std::vector<std::string> include_dirs;

void include_dirs_reset() { include_dirs.clear(); }

void add_include_dir(const char* path) {
  // The current directory goes in ahead of the first added path. Without any added path the list
  // stays empty, and s_include uses the name as written.
  if (include_dirs.empty()) include_dirs.emplace_back(".");
  include_dirs.emplace_back(path);
}

void s_text(int) {
  const int32_t subsection = get_absolute_expression();
  subseg_set(text_section, subsection);
  demand_empty_rest_of_line();
}

void s_data(int) {
  const int32_t subsection = get_absolute_expression();
  // Read-only data shares the text section but sits 1000 subsections up: ".data 3" selects text
  // subsection 1003.
  if (flag_readonly_data_in_text)
    subseg_set(text_section, subsection + 1000);
  else
    subseg_set(data_section, subsection);
  demand_empty_rest_of_line();
}

void s_linkonce(int) {
  skip_whitespace();
  // Applies when no word is given, and also after the warning for an unknown one.
  orx_flags rule = SEC_LINK_ONCE_DISCARD;
  if (!is_end_of_statement_char(*input_line_pointer)) {
    char* word = input_line_pointer;
    // The word is compared in place in the input line, so the character returned here is put back
    // afterwards.
    const char c = get_symbol_end();
    if (strcasecmp(word, "discard") == 0)
      rule = SEC_LINK_ONCE_DISCARD;
    else if (strcasecmp(word, "one_only") == 0)
      rule = SEC_LINK_ONCE_ONE_ONLY;
    else if (strcasecmp(word, "same_size") == 0)
      rule = SEC_LINK_ONCE_SAME_SIZE;
    else if (strcasecmp(word, "same_contents") == 0)
      rule = SEC_LINK_ONCE_SAME_CONTENTS;
    else
      yop_warn("unrecognized .linkonce type `%s'", word);
    *input_line_pointer = c;
  }
  if ((stdoutput->file_target->section_flags & SEC_LINK_ONCE) == 0)
    yop_warn(".linkonce is not supported for this object file format");
  // Added to the flags the section already has; this is attempted even after the warning above.
  if (!orx_set_section_flags(stdoutput, now_seg, now_seg->flags | SEC_LINK_ONCE | rule))
    yop_bad("orx_set_section_flags: %s", orx_errmsg(orx_get_error()));
  demand_empty_rest_of_line();
}

void s_mri_sect(char*) {
  yop_bad(".section is not supported in MRI mode");
  s_ignore(0);
}

void s_include(int) {
  int length;
  char* filename = demand_copy_string(&length);
  if (!filename) return;  // reported, and the statement skipped
  // Finishes this statement first, because the position passed to input_scrub_include_file below
  // must lie past it.
  demand_empty_rest_of_line();

  // The input layer keeps the name by pointer, so a path found on the
  // search list is kept in the notes pool for the rest of the run.
  const char* path = filename;
  // The first directory with a file that opens wins: with "." and "inc", "a.s" is tried as
  // "./a.s", then "inc/a.s". If none opens, the name is passed on as written.
  for (const std::string& dir : include_dirs) {
    const std::string tried = dir + "/" + filename;
    if (std::FILE* f = std::fopen(tried.c_str(), "r")) {
      std::fclose(f);
      path = static_cast<char*>(support::obstack_copy0(&notes, tried.c_str(), tried.size()));
      break;
    }
  }
  register_dependency(path);
  input_scrub_include_file(path, input_line_pointer);
  // The read pointer and the limit change together, since both must describe the same buffer.
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

// Only checks for an operand in MRI mode; it neither advances the read pointer nor ends the input.
void s_end(int) {
  if (flag_mri) {
    skip_whitespace();
    const char c = *input_line_pointer;
    if (!is_end_of_statement_char(c) && c != '*' && c != '!')
      yop_warn("start address not supported");
  }
}

void s_abort(int) { yop_fatal(".abort detected.  Abandoning ship."); }

void s_err(int) {
  yop_bad(".err encountered");
  demand_empty_rest_of_line();
}

void s_fail(int) {
  char stopc = 0;
  char* stop = flag_mri ? mri_comment_field(&stopc) : nullptr;
  const int32_t n = get_absolute_expression();
  // 500 and above only warn; 499 and below, negatives included, are errors.
  if (n >= 500)
    yop_warn(".fail %ld encountered", long(n));
  else
    yop_bad(".fail %ld encountered", long(n));
  // Undoes the comment split, using the saved character, before the rest of the line is checked.
  if (stop) mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_print(int) {
  int length;
  const char* s = demand_copy_C_string(&length);
  if (!s) return;
  std::printf("%s\n", s);
  demand_empty_rest_of_line();
}

void s_mri(int) {
  flag_mri = get_absolute_expression() != 0;
  demand_empty_rest_of_line();
}
