// Fresh temporary names beside a file: "stXXXXXX" in the file's directory, so
// that the finished file can be renamed over the original on the same file
// system. The name is only handed out once it has been taken on disk
// (exclusive create or a private directory), so no other process can slip a
// file or a link in under it between the choice and the use.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "praxen/utils.h"
#include "support/alloc.h"

namespace {

constexpr char tempname_template[] = "stXXXXXX";

// The directory part of filename (up to its last '/', which is kept) followed
// by the template; from xmalloc.
char* template_beside(const char* filename) {
  const char* slash = std::strrchr(filename, '/');
  size_t dir_length = slash != nullptr ? static_cast<size_t>(slash - filename) + 1 : 0;
  auto* name = static_cast<char*>(support::xmalloc(dir_length + sizeof tempname_template));
  std::memcpy(name, filename, dir_length);
  std::memcpy(name + dir_length, tempname_template, sizeof tempname_template);
  return name;
}

}  // namespace

char* make_tempname(const char* filename, int* fd) {
  char* name = template_beside(filename);
  int made = mkstemp(name);
  if (made < 0) {
    std::free(name);
    return nullptr;
  }
  if (fd != nullptr)
    *fd = made;
  else
    close(made);
  return name;
}

char* make_tempdir(const char* filename) {
  char* name = template_beside(filename);
  if (mkdtemp(name) == nullptr) {
    std::free(name);
    return nullptr;
  }
  return name;
}
