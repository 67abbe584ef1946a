// Helpers shared by the unit tests: running code in a child process (for code
// that ends the program), temporary directories, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace testlib {

struct ChildResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // everything the child wrote to standard output
  std::string err;  // everything the child wrote to standard error
};

// Runs body in a forked child; the child exits 0 if body returns.
ChildResult run_in_child(const std::function<void()>& body);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace testlib
