// One file through the copy engine, from the input to its output: the fresh
// temporary name beside the input, the removal of a failed output, the dates,
// and the replacement of the input once its copy is complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "praxen/copy/copy-engine.h"
#include "praxen/copy/replace-input.h"
#include "praxen/utils.h"
#include "support/alloc.h"

namespace {

// The output being written, removed when the program ends early (a fatal
// error inside the engine) if this run created it: the temporary file of an
// in-place copy, or a named output once the copy has created it.
const char* current_output = nullptr;
bool current_output_is_temporary = false;

bool output_is_ours() { return current_output_is_temporary || copier::output_created; }

void remove_current_output() {
  if (current_output != nullptr && output_is_ours()) unlink(current_output);
  current_output = nullptr;
}

}  // namespace

void remove_output_at_exit() { support::xatexit(remove_current_output); }

void copy_one_file(const char* file, const char* output_file, const char* input_target,
                   const char* output_target, const struct stat* dates) {
  // Writing the input's own name would destroy the input before it has been
  // read (and a failure would remove it), so that is done in place instead.
  bool in_place = output_file == nullptr || same_file(file, output_file);
  char* tmpname = nullptr;
  int tmpfd = -1;
  if (in_place) {
    // The output is written write-only, as an output opened by name is.
    tmpname = make_tempname(file);
    if (tmpname != nullptr) tmpfd = open(tmpname, O_WRONLY | O_NOFOLLOW);
    if (tmpname != nullptr && tmpfd < 0) {
      std::remove(tmpname);
      std::free(tmpname);
      tmpname = nullptr;
    }
    if (tmpname == nullptr) {
      std::fprintf(stderr, "%s: %s: cannot create a temporary file: %s\n", program_name, file,
                   std::strerror(errno));
      copier::status = 1;
      return;
    }
  }
  const char* output = in_place ? tmpname : output_file;
  // Only a file this run created may be removed after a failure: a named
  // output that was there before (a file, a directory, anything) and that
  // the copy never got to replace stays.
  copier::output_created = false;
  current_output = output;
  current_output_is_temporary = in_place;
  copier::status = 0;
  // In place, the output is written into the temporary file but known by the
  // input's name, which it takes at the end.
  copy_file(file, in_place ? file : output, input_target, output_target, tmpfd);
  if (tmpfd >= 0) close(tmpfd);
  if (copier::status != 0) {
    if (output_is_ours()) unlink(output);
  } else {
    if (dates != nullptr) set_times(output, dates);
    if (in_place) smart_rename(tmpname, file);
  }
  current_output = nullptr;
  std::free(tmpname);
}
