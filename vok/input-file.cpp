// Source files and standard input as blocks of bytes for the input stack.
#include "vok/input-file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orx/core.h"
#include "vok/messages.h"
#include "vok/scrubber.h"

bool flag_no_comments = false;

namespace {

constexpr std::size_t buffer_size = 32768;

std::FILE* f_in;
const char* file_name;
int preprocess;

// Raw bytes that the scrubber pulls.
char in_buf[buffer_size];

bool is_stdin() { return f_in == stdin; }

// A source that cannot be read (a directory, a failing device) is an
// error: an object without its text would be wrong.
void report_read_failure() {
  const int error = errno;
  yop_bad("Can't read from %s: %s", file_name, std::strerror(error));
}

std::size_t get_raw(const char** block) {
  if (!f_in) return 0;
  std::size_t n = std::fread(in_buf, 1, sizeof in_buf, f_in);
  if (n == 0 && std::ferror(f_in)) {
    report_read_failure();
    std::clearerr(f_in);
  }
  *block = in_buf;
  return n;
}

}  // namespace

struct input_file_saved {
  std::FILE* f_in;
  const char* file_name;
  int preprocess;
  scrub_saved_state* scrub_state;
};

void input_file_begin() { f_in = nullptr; }
void input_file_reset() {
  f_in = nullptr;
  file_name = nullptr;
  preprocess = 0;
  flag_no_comments = false;
}
void input_file_end() {}
std::size_t input_file_buffer_size() { return buffer_size; }
int input_file_is_open() { return f_in != nullptr; }

input_file_saved* input_file_push() {
  auto* saved =
      new input_file_saved{f_in, file_name, preprocess, preprocess ? app_push() : nullptr};
  f_in = nullptr;
  return saved;
}

void input_file_pop(input_file_saved* saved) {
  input_file_close();
  f_in = saved->f_in;
  file_name = saved->file_name;
  preprocess = saved->preprocess;
  if (preprocess) app_pop(saved->scrub_state);
  delete saved;
}

void input_file_open(const char* name, int pre) {
  preprocess = pre;
  if (*name) {
    errno = 0;
    f_in = std::fopen(name, "r");
    file_name = name;
  } else {
    f_in = stdin;
    file_name = "{standard input}";
  }
  if (!f_in) {
    // The report shows the system's text for this failure, whatever the
    // library's error was before.
    int error = errno;
    orx_set_error(orx_error_system_call);
    yop_bad("Can't open %s for reading.", file_name);
    errno = error;
    yop_perror("%s", file_name);
    return;
  }
  // A first line "#NO_APP" turns the scrubber off for the whole file and
  // reads as an empty line.
  int c = std::getc(f_in);
  if (c == '#') {
    c = std::getc(f_in);
    if (c == 'N') {
      char line[80];
      if (std::fgets(line, sizeof line, f_in)) {
        if (std::strcmp(line, "O_APP\n") == 0) preprocess = 0;
        std::size_t n = std::strlen(line);
        std::ungetc(n && line[n - 1] == '\n' ? '\n' : '#', f_in);
      } else {
        std::ungetc('#', f_in);
      }
    } else if (c == '\n') {
      std::ungetc('\n', f_in);
    } else {
      std::ungetc('#', f_in);
    }
  } else if (c != EOF) {
    std::ungetc(c, f_in);
  }
}

char* input_file_give_next_buffer(char* where) {
  if (!f_in) return nullptr;
  std::size_t size;
  if (preprocess) {
    size = do_scrub_chars(get_raw, where, buffer_size);
  } else {
    size = std::fread(where, 1, buffer_size, f_in);
    if (size == 0 && std::ferror(f_in)) report_read_failure();
  }
  if (size) return where + size;
  input_file_close();
  return nullptr;
}

void input_file_close() {
  if (!f_in) return;
  // Standard input belongs to the process; it is left open.
  if (!is_stdin() && std::fclose(f_in) != 0) {
    orx_set_error(orx_error_system_call);
    yop_perror("Can't close %s", file_name);
  }
  f_in = nullptr;
}
