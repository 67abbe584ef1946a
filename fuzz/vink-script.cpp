// The linker: the linker script parser: SECTIONS, MEMORY, PHDRS, expressions and commands.
#include "fuzz/common/vink-parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::vink_parse(data, size, vink::PARSER_SCRIPT);
  return 0;
}
