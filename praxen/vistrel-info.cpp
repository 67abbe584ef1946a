// The dumper's -i display: every configured target with its byte orders and
// the architectures it accepts, then a matrix of architectures against
// targets. The library is asked by trying: each target opens a temporary
// output file, sets the object format and is offered each architecture.
//
// The temporary file is created exclusively before any handle opens it, so
// the name cannot be taken over in a shared directory, and the probe handles
// are let go without writing anything into it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "orx/orx.h"
#include "praxen/utils.h"
#include "praxen/vistrel.h"
#include "support/alloc.h"

namespace vistrel {

namespace {

constexpr int first_arch = 2;
constexpr int last_arch = 34;

const char* endian_word(orx_byte_order order) {
  switch (order) {
    case orx_endian_big: return "big endian";
    case orx_endian_little: return "little endian";
    default: return "endianness unknown";
  }
}

const char* try_dir(const char* dir, const char* base) {
  if (base != nullptr) return base;
  if (dir != nullptr && access(dir, R_OK | W_OK | X_OK) == 0) return dir;
  return nullptr;
}

// A fresh "ccXXXXXX" file in the first usable temporary directory.
std::string choose_temp_base() {
  const char* base = nullptr;
  base = try_dir(std::getenv("TMPDIR"), base);
  base = try_dir(std::getenv("TMP"), base);
  base = try_dir(std::getenv("TEMP"), base);
  base = try_dir("/tmp", base);
  base = try_dir("/usr/tmp", base);
  base = try_dir("/tmp", base);
  std::string name = base != nullptr ? base : ".";
  if (!name.empty() && name.back() != '/') name += '/';
  name += "ccXXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) fatal("cannot create a temporary file %s: %s", name.c_str(), std::strerror(errno));
  close(fd);
  return name;
}

const char* target_name(size_t t) { return orx_target_vector[t]->vector_name; }

size_t target_count() {
  size_t n = 0;
  while (orx_target_vector[n] != nullptr) ++n;
  return n;
}

// Whether the target opens the file, takes the object format and accepts
// the architecture. Failures to open or to set the format are reported.
bool accepts(const char* temp, size_t t, int arch) {
  orx_file* file = orx_openw(temp, target_name(t));
  if (file == nullptr) {
    orx_nonfatal(target_name(t));
    return false;
  }
  bool ok = false;
  if (!orx_set_format(file, orx_object)) {
    if (orx_get_error() != orx_error_invalid_operation) orx_nonfatal(target_name(t));
  } else {
    ok = file->file_target->set_arch_mach(file, static_cast<orx_architecture>(arch), 0);
  }
  orx_close_all_done(file);
  return ok;
}

void display_target_list() {
  std::string temp = choose_temp_base();
  for (size_t t = 0; orx_target_vector[t] != nullptr; ++t) {
    const orx_target* target = orx_target_vector[t];
    orx_file* file = orx_openw(temp.c_str(), target->vector_name);
    std::printf("%s\n (header %s, data %s)\n", target->vector_name,
                endian_word(target->header_byte_order), endian_word(target->data_byte_order));
    if (file == nullptr) {
      orx_nonfatal(temp.c_str());
      continue;
    }
    if (!orx_set_format(file, orx_object)) {
      if (orx_get_error() != orx_error_invalid_operation) orx_nonfatal(target->vector_name);
    } else {
      for (int a = first_arch; a <= last_arch; ++a)
        if (file->file_target->set_arch_mach(file, static_cast<orx_architecture>(a), 0))
          std::printf("  %s\n", orx_printable_arch_mach(static_cast<orx_architecture>(a), 0));
    }
    orx_close_all_done(file);
  }
  unlink(temp.c_str());
}

void display_info_table(size_t first, size_t last) {
  std::printf("\n%*s", 12, " ");
  for (size_t t = first; t < last; ++t) std::printf("%s ", target_name(t));
  std::printf("\n");
  std::string temp = choose_temp_base();
  for (int a = first_arch; a <= last_arch; ++a) {
    const char* name = orx_printable_arch_mach(static_cast<orx_architecture>(a), 0);
    if (std::strcmp(name, "UNKNOWN!") == 0) continue;
    std::printf("%*s ", 11, name);
    for (size_t t = first; t < last; ++t) {
      if (accepts(temp.c_str(), t, a)) {
        std::printf("%s ", target_name(t));
      } else {
        for (size_t k = std::strlen(target_name(t)); k > 0; --k) std::putchar('-');
        std::putchar(' ');
      }
    }
    std::printf("\n");
  }
  unlink(temp.c_str());
}

}  // namespace

void display_info() {
  std::printf("ORX header file version %s\n", program_version);
  display_target_list();

  long columns = 0;
  if (const char* env = std::getenv("COLUMNS")) columns = std::atol(env);
  if (columns == 0) columns = 80;
  size_t count = target_count();
  for (size_t t = 0; t < count;) {
    size_t first = t;
    long wid = 13 + static_cast<long>(std::strlen(target_name(t)));
    for (++t; t < count; ++t) {
      long more = wid + static_cast<long>(std::strlen(target_name(t))) + 1;
      if (more >= columns) break;
      wid = more;
    }
    display_info_table(first, t);
  }
}

}  // namespace vistrel
