// The C++ demangler: names with and without argument lists and qualifiers,
// and the operator names the stabs reader asks about.
#include <cstdlib>
#include <string>

#include "support/demangle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  for (int options : {0, support::DEMANGLE_PARAMS | support::DEMANGLE_ANSI,
                      support::DEMANGLE_PARAMS | support::DEMANGLE_JAVA})
    std::free(support::cplus_demangle(name.c_str(), options));
  char result[64];
  support::cplus_demangle_opname(name.c_str(), result, sizeof result, support::DEMANGLE_ANSI);
  support::cplus_mangle_opname(name.c_str(), support::DEMANGLE_ANSI);
  return 0;
}
