// Shared by the tests of the hex text formats: capture of the library's
// messages, and the fault hunt that reads every prefix and thousands of
// deterministic mutations of a valid file.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

namespace hexrec_test {

// Collects the messages sent to the library's handler while it lives.
struct Messages {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void handler(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    lines().push_back(text);
  }
  orx_error_handler_type old;
  Messages() : old(orx_set_error_handler(handler)) { lines().clear(); }
  ~Messages() { orx_set_error_handler(old); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
};

// Opens a file as an object of the named target (null: any) and reads all it
// offers. Only the absence of faults matters; sections claiming huge sizes are
// read in part.
inline void read_everything(const std::string& path, const char* target) {
  orx_file* file = orx_openr(path.c_str(), target);
  if (!file) return;
  if (orx_check_format(file, orx_object)) {
    for (orx_section* s = file->sections; s; s = s->next) {
      orx_size_type n = s->raw_size < 0x10000 ? s->raw_size : 0x10000;
      std::string bytes(n, '\0');
      orx_get_section_contents(file, s, bytes.data(), 0, n);
    }
    long bound = file->file_target->get_symtab_upper_bound(file);
    if (bound > 0) {
      std::vector<orx_symbol*> syms(static_cast<size_t>(bound) / sizeof(orx_symbol*));
      long n = file->file_target->get_symtab(file, syms.data());
      if (n >= 0) {
        EXPECT_LT(static_cast<size_t>(n), syms.size());
      }
    }
  }
  orx_close(file);
}

// Reads every prefix of `good` and `mutations` variants of it with one to
// three bytes replaced, inserted or removed (picked by a fixed generator, so
// a failure repeats). A format that checks its checksums passes `repair`,
// which mends them in every second variant so that damage gets past them.
inline void read_damaged_copies(const std::string& good, const char* target, int mutations,
                                std::string (*repair)(const std::string&) = nullptr) {
  testlib::TempDir dir;
  std::string path = dir.file("damaged");
  Messages quiet;
  for (size_t n = 0; n <= good.size(); ++n) {
    testlib::write_file(path, good.substr(0, n));
    read_everything(path, target);
  }
  static const char kPicks[] = "0123456789ABCDEFaz%:$.\r\n \t\x00\x7f\xff";
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int m = 0; m < mutations; ++m) {
    std::string text = good;
    for (unsigned edits = 1 + next() % 3; edits > 0 && !text.empty(); --edits) {
      size_t at = next() % text.size();
      char c = (next() % 4 == 0) ? static_cast<char>(next()) : kPicks[next() % (sizeof kPicks - 1)];
      switch (next() % 4) {
        case 0: text.insert(at, 1, c); break;
        case 1: text.erase(at, 1); break;
        default: text[at] = c; break;
      }
    }
    if (repair && m % 2 == 1) text = repair(text);
    testlib::write_file(path, text);
    read_everything(path, target);
  }
}

}  // namespace hexrec_test
