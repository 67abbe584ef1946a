// Helpers of the debugging-library tests: feeding stabs entries to the reader
// without an object file, printing a model to a string, and keeping standard
// error quiet around loops that provoke many messages.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "praxen/debug/debug.h"
#include "praxen/debug/stabs.h"
#include "support/alloc.h"

namespace debugtest {

struct Stab {
  int type;
  int desc;
  uint32_t value;
  std::string str;
};

inline constexpr int LSYM = 0x80, GSYM = 0x20, STSYM = 0x26, FUN = 0x24, PSYM = 0xa0, SLINE = 0x44,
                     SO = 0x64, LBRAC = 0xc0, RBRAC = 0xe0, OPT = 0x3c, BINCL = 0x82, EINCL = 0xa2,
                     EXCL = 0xc2;

// The entries in a unit "t.c" (unless they start with their own SO) through
// the reader, with the sections flag; null when the reader gave up.
inline debug_handle* read_stabs(const std::vector<Stab>& stabs, bool with_unit = true) {
  debug_handle* dh = debug_init();
  auto info = start_stab(dh, nullptr, true, nullptr, 0);
  std::vector<Stab> all;
  if (with_unit) all.push_back({SO, 0, 0, "t.c"});
  all.insert(all.end(), stabs.begin(), stabs.end());
  for (const Stab& s : all) {
    // The model keeps the strings by pointer.
    const char* str = support::xstrdup(s.str.c_str());
    if (!parse_stab(dh, info.get(), s.type, s.desc, s.value, str)) return nullptr;
  }
  if (!finish_stab(dh, info.get())) return nullptr;
  return dh;
}

inline std::vector<Stab> lsyms(const std::vector<std::string>& strings) {
  std::vector<Stab> out;
  for (const std::string& s : strings) out.push_back({LSYM, 0, 0, s});
  return out;
}

// What print_debugging_info writes, or "<failed>" appended when it fails.
inline std::string print(debug_handle* dh) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  bool ok = print_debugging_info(f, dh);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  if (!ok) out += "<failed>";
  return out;
}

// Standard error goes to /dev/null while the object lives.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 2);
    std::fclose(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace debugtest
