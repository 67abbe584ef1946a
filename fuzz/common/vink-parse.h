// One text through one of the linker's parsers, with its front end made afresh.
#pragma once

#include <string>

#include "fuzz/common/fuzz-common.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinklang.h"
#include "vink/vinklex.h"
#include "vink/vinkver.h"

namespace fuzz {

inline void vink_parse(const uint8_t* data, size_t size, int which) {
  using namespace vink;
  // The text must outlive the parse: messages may show it.
  static std::string text;
  text.assign(reinterpret_cast<const char*>(data), size);
  fuzz::run([&] {
    program_name = "vink";
    vinklex_reset();
    lang_init();
    lang_has_input_file = false;
    lang_elf_version_info = nullptr;
    version_index = 0;
    config = vink_config{};
    config.output_ok = 1;
    command_line = vink_command_line{};
    vinkfile_input_filename = nullptr;
    lineno = 1;
    parsing_defsym = false;
    script_hooks = vink_script_hooks{};
    output_filename = "a.out";
    lex_string = text.c_str();
    lex_redirect(text.c_str());
    parser_input = which;
    yyparse();
  });
  vink::lex_string = nullptr;
}

}  // namespace fuzz
