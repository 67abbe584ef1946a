// The IEEE-695 debugging reader on the input as the bytes of a ".debug"
// section, and the declaration printer on what it read.
#include <cstdio>

#include "fuzz/common/fuzz-common.h"
#include "praxen/debug/debug.h"
#include "praxen/debug/ieee.h"
#include "praxen/utils.h"

FUZZ_FREES_LEAKS

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-ieee";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_freeing([&] {
    debug_handle* dh = debug_init();
    if (parse_ieee(dh, nullptr, data, size)) {
      FILE* out = std::fopen("/dev/null", "w");
      print_debugging_info(out, dh);
      std::fclose(out);
    }
  });
  return 0;
}
