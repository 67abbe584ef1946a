// The Intel hex reader.
#include "fuzz/common/fuzz-common.h"
#include "praxen/utils.h"

// Each input becomes in.hex in a scratch file, which is then read back whole with "ihex" as the
// named format.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-ihex";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("in.hex", data, size);
  fuzz::run([&] { fuzz::read_whole_file(path, "ihex"); });
  return 0;
}
