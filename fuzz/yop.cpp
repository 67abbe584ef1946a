// The assembler: one source text in, an object out, both in the process's
// private folder. Each input is a whole assembly, set up as the program sets
// it up.
#include <string>

#include "fuzz/common/fuzz-common.h"
#include "orx/orx.h"
#include "support/alloc.h"
#include "vok/as.h"
#include "vok/cond.h"
#include "vok/config/obj-elf.h"
#include "vok/config/tc-ppc.h"
#include "vok/driver.h"
#include "vok/expr.h"
#include "vok/input-scrub.h"
#include "vok/macro.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/write.h"

namespace {

const std::string* source;
const std::string* object;

// One whole assembly of the file in.s, in a process of its own: the
// assembler's tables live as long as the program.
void assemble() {
  fuzz::run_forked([] {
    out_file_name = object->c_str();
    symbol_begin();
    frag_init();
    subsegs_begin();
    input_scrub_begin();
    expr_begin();
    macro_init(0, 0, 0, macro_expr);
    output_file_create(out_file_name);
    create_standard_sections();
    elf_begin();
    read_a_source_file(source->c_str());
    cond_finish_check(-1);
    subsegs_finish();
    const bool keep_it = had_errors() == 0;
    if (keep_it) write_object_file();
    output_file_close(out_file_name);
    if (!keep_it)
      output_file_remove();
    else
      output_file_keep();
    input_scrub_end();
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
  // The tables of directives and instructions, made once for every child.
  fuzz::run([] {
    read_begin();
    md_begin();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("in.s", data, size);
  assemble();
  return 0;
}
