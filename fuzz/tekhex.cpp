// The Tektronix hex reader: data, symbol and termination records.
#include "fuzz/common/fuzz-common.h"
#include "praxen/utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-tekhex";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("in.tek", data, size);
  fuzz::run([&] { fuzz::read_whole_file(path, "tekhex"); });
  return 0;
}
