// The S-record reader, plain and with the symbols of the symbolsrec form.
#include "fuzz/common/fuzz-common.h"
#include "praxen/utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-srec";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("in.srec", data, size);
  fuzz::run([&] {
    fuzz::read_whole_file(path, "srec");
    fuzz::read_whole_file(path, "symbolsrec");
  });
  return 0;
}
