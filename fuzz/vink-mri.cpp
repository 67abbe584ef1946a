// The linker: the MRI-compatible command language (vink -c): LOAD, SECT, ALIAS, ORDER and the rest
#include "fuzz/common/vink-parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::vink_parse(data, size, vink::PARSER_MRI_SCRIPT);
  return 0;
}
