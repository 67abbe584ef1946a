// The linker: the version script parser: version nodes, patterns, dependencies.
#include "fuzz/common/vink-parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::vink_parse(data, size, vink::PARSER_VERSION_SCRIPT);
  return 0;
}
