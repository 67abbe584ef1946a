// The DWARF 2 line reader, reached through the line lookup of an object made
// around the input: two big-endian lengths (2 bytes each) of .debug_info and
// .debug_abbrev, then their bytes, and the rest is .debug_line.
#include <algorithm>

#include "fuzz/common/fuzz-common.h"
#include "orx/elfcode/elf.h"
#include "praxen/utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-dwarf-line";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t info = std::min<size_t>((size_t{data[0]} << 8) | data[1], size - 4);
  size_t abbrev = std::min<size_t>((size_t{data[2]} << 8) | data[3], size - 4 - info);
  const uint8_t* p = data + 4;
  std::vector<fuzz::elf_section> sections = {
      {".debug_info", SHT_PROGBITS, 0, {p, p + info}},
      {".debug_abbrev", SHT_PROGBITS, 0, {p + info, p + info + abbrev}},
      {".debug_line", SHT_PROGBITS, 0, {p + info + abbrev, data + size}},
  };
  const std::vector<uint8_t> object = fuzz::make_elf_object(sections);
  const std::string path = fuzz::write_file("in.o", object.data(), object.size());
  fuzz::run([&] { fuzz::read_whole_file(path, "elf32-vastro"); });
  return 0;
}
