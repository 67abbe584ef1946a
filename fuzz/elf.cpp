// The ELF reader: an object or a shared object opened, its sections, symbols,
// relocations, line lookups and dynamic tables read.
#include "fuzz/common/fuzz-common.h"
#include "praxen/utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-elf";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("in.o", data, size);
  fuzz::run([&] { fuzz::read_whole_file(path, "elf32-vastro"); });
  return 0;
}
