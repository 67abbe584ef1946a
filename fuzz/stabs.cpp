// The stabs debugging reader and the declaration printer. One entry a line:
// "TYPE DESC VALUE STRING" (numbers in C notation), e.g. "0x80 0 0 int:t1=r1;0;127;".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/common/fuzz-common.h"
#include "praxen/debug/debug.h"
#include "praxen/debug/stabs.h"
#include "praxen/utils.h"
#include "support/alloc.h"

FUZZ_FREES_LEAKS

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-stabs";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::run_freeing([&] {
    debug_handle* dh = debug_init();
    auto info = start_stab(dh, nullptr, true, nullptr, 0);
    bool ok = true;
    size_t at = 0;
    while (ok && at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      char* p = line.data();
      char* q = nullptr;
      const long type = std::strtol(p, &q, 0);
      const long desc = std::strtol(q, &p, 0);
      const unsigned long value = std::strtoul(p, &q, 0);
      if (*q == ' ') ++q;
      // The model keeps the strings by pointer; they live to the end of the run.
      const char* string = support::xstrdup(q);
      ok = parse_stab(dh, info.get(), static_cast<int>(type & 0xff),
                      static_cast<int>(desc & 0xffff), static_cast<orx_vma>(value), string);
    }
    if (ok && finish_stab(dh, info.get())) {
      FILE* out = std::fopen("/dev/null", "w");
      print_debugging_info(out, dh);
      std::fclose(out);
    }
    free_saved_stabs();
  });
  return 0;
}
