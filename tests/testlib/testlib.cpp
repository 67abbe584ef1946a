// Child processes, temporary directories and file helpers for the unit tests.
#include "tests/testlib/testlib.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testlib {

namespace fs = std::filesystem;

// Captures what test code prints and how it ends by running it in a forked child whose output goes
// to two files in a TempDir. The parent waits for the child, then loads both with read_file before
// the directory is removed on return.
ChildResult run_in_child(const std::function<void()>& body) {
  TempDir dir;
  std::string out_name = dir.file("out"), err_name = dir.file("err");
  // Output still buffered here would be copied into the child and flushed into its capture file as
  // well.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    body();
    std::fflush(nullptr);
    // Skips destructors and exit handlers, so the child's copy of dir doesn't delete the files the
    // parent reads.
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ChildResult r;
  // An abort (signal 6) gives 134.
  if (WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    r.status = 128 + WTERMSIG(wstatus);
  r.out = read_file(out_name);
  r.err = read_file(err_name);
  return r;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vastro-testXXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing from the destructor.
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testlib
