// The assembler: one source text in, an object out, both in the process's
// private folder. Each input is a whole assembly, set up as the program sets
// it up.
#include <string>

#include "fuzz/common/fuzz-common.h"
#include "orx/orx.h"
#include "support/alloc.h"
#include "vok/driver.h"

namespace {

const std::string* source;
const std::string* object;

// One whole assembly of the file in.s as the program makes it, in a
// process of its own: a fatal error ends the process.
void assemble_source() {
  fuzz::run_forked([] {
    yop_begin_run();
    out_file_name = object->c_str();
    (void)assemble({*source}, {});
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  myname = "yop";
  support::xmalloc_set_program_name(myname);
  support::hex_init();
  orx_init();
  orx_set_error_program_name(myname);
  source = new std::string(fuzz::private_dir() + "/in.s");
  object = new std::string(fuzz::private_dir() + "/in.o");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("in.s", data, size);
  assemble_source();
  return 0;
}
