// vink: the linker program. main runs a link in its fixed stages: start
// values, the emulation (chosen before the options, since it may take some of
// them), the command line and the scripts it names, the default script when
// none was given, the link process, the writer, and last the map and the
// cross reference table, which show the final addresses. Every fatal message
// goes through xexit, whose clean-up removes a half-written output.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/orx.h"
#include "orx/section.h"
#include "support/alloc.h"
#include "vink/vinkcref.h"
#include "vink/vinkemul.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinklang.h"
#include "vink/vinklex.h"
#include "vink/vinkmain.h"
#include "vink/vinkmap.h"
#include "vink/vinkmri.h"
#include "vink/vinkmsg.h"
#include "vink/vinkopts.h"
#include "vink/vinkproc.h"
#include "vink/vinkwrite.h"

extern char** environ;

using namespace vink;

namespace {

const char* get_emulation(int argc, char** argv) {
  const char* emulation = std::getenv("VINKEMULATION");
  if (emulation == nullptr) emulation = "vastro";
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "-m", 2) != 0) continue;
    if (argv[i][2] == '\0') {
      if (i + 1 >= argc) einfo("%P%F: missing argument to -m\n");
      emulation = argv[++i];
    } else if (std::strcmp(argv[i], "-mips1") == 0 || std::strcmp(argv[i], "-mips2") == 0 ||
               std::strcmp(argv[i], "-mips3") == 0 || std::strcmp(argv[i], "-mips4") == 0 ||
               std::strcmp(argv[i], "-m486") == 0) {
      // Accepted for other systems' compilers; they select nothing here.
    } else {
      emulation = argv[i] + 2;
    }
  }
  return emulation;
}

void find_scripts_dir() {
  if (check_for_scripts_dir("/zd//lib")) return;
  const char* slash = std::strrchr(program_name, '/');
  if (slash == nullptr) return;
  std::string dir(program_name, static_cast<std::size_t>(slash - program_name));
  if (check_for_scripts_dir(dir.c_str())) return;
  check_for_scripts_dir((dir + "/../lib").c_str());
}

void read_default_script() {
  int isfile = 0;
  const char* s = vinkemul_get_script(&isfile);
  if (isfile) {
    vinkfile_open_command_file(s);
  } else {
    if (trace_file_tries) {
      info_msg("using internal linker script:\n");
      info_msg("==================================================\n");
      info_msg("%s", s);
      info_msg("\n==================================================\n");
    }
    lex_string = s;
    lex_redirect(s);
  }
  parser_input = PARSER_SCRIPT;
  yyparse();
  lex_string = nullptr;
}

bool has_exe_suffix(const char* name) {
  std::size_t len = std::strlen(name);
  if (len < 4) return false;
  return strcasecmp(name + len - 4, ".exe") == 0 || strcasecmp(name + len - 4, ".dll") == 0;
}

void copy_to_exe() {
  std::string dst_name = std::string(output_filename) + ".exe";
  FILE* src = std::fopen(output_filename, "r");
  FILE* dst = std::fopen(dst_name.c_str(), "w");
  if (src == nullptr) einfo("%X%P: unable to open for source of copy `%s'\n", output_filename);
  if (dst == nullptr)
    einfo("%X%P: unable to open for destination of copy `%s'\n", dst_name.c_str());
  if (src == nullptr || dst == nullptr) {
    if (src != nullptr) std::fclose(src);
    if (dst != nullptr) std::fclose(dst);
    return;
  }
  char buf[4096];
  std::size_t l;
  while ((l = std::fread(buf, 1, sizeof buf, src)) > 0)
    if (std::fwrite(buf, 1, l, dst) < l) einfo("%P: Error writing file `%s'\n", dst_name.c_str());
  std::fclose(src);
  if (std::fclose(dst) != 0) einfo("%P: Error closing file `%s'\n", dst_name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  long start_time = support::get_run_time();
  program_name = argv[0];
  support::xmalloc_set_program_name(program_name);
  orx_init();
  orx_set_error_program_name(program_name);
  support::xatexit(remove_output);

  if (!orx_set_default_target("powerpc-unknown-vastro")) {
    einfo("%X%P: can't set ORX default target to `%s': %E\n", "powerpc-unknown-vastro");
    support::xexit(1);
  }

  vink_begin_run();
  vink_install_script_hooks();

  vinkemul_choose_mode(get_emulation(argc, argv));
  default_target = vinkemul_choose_target();

  vinkemul_before_parse();
  parse_args(argc, argv);
  vinkemul_set_symbols();

  if (link_info.relocatable) {
    if (command_line.relax) einfo("%P%F: -relax and -r may not be used together\n");
    if (link_info.shared) einfo("%P%F: -r and -shared may not be used together\n");
    if (link_info.strip_mode == strip_all) {
      link_info.strip_mode = strip_debugger;
      if (link_info.discard_mode == discard_none) link_info.discard_mode = discard_all;
    }
  }
  // Both emulations write Vastro outputs, whose sections all sit at address 0: such
  // a file cannot be laid out as the segments of a shared object.
  if (link_info.shared)
    einfo(
        "%P%F: a Vastro output cannot be a shared object: every section is placed at address 0\n");

  find_scripts_dir();
  if (!had_script) read_default_script();
  lang_final();

  if (!lang_has_input_file) {
    if (version_printed) support::xexit(0);
    einfo("%P%F: no input files\n");
  }
  if (trace_files) info_msg("%P: mode %s\n", vink_emulation->emulation_name);
  vinkemul_after_parse();

  if (config.map_filename != nullptr) {
    if (std::strcmp(config.map_filename, "-") == 0) {
      config.map_file = stdout;
    } else {
      config.map_file = std::fopen(config.map_filename, "w");
      if (config.map_file == nullptr) {
        orx_set_error(orx_error_system_call);
        einfo("%P%F: cannot open map file %s: %E\n", config.map_filename);
      }
      // The map of a large link runs to tens of megabytes; in blocks of this
      // size it takes a few dozen writes instead of thousands. The block
      // lasts as long as the program, however it ends.
      static char map_buffer[size_t{1} << 20];
      std::setvbuf(config.map_file, map_buffer, _IOFBF, sizeof map_buffer);
    }
  }

  lang_process();

  if (config.text_read_only) {
    orx_section* text = orx_get_section_by_name(output_orx, ".text");
    if (text != nullptr) text->flags |= SEC_READONLY;
  }
  output_orx->file_flags &= ~EXEC_P;

  // The map's symbols are gathered while the output's are written.
  if (config.map_file != nullptr) lang_map_watch_output();
  vinkwrite();
  link_info.output_walk = nullptr;
  link_info.output_walk_data = nullptr;

  if (config.map_file != nullptr) lang_map();
  if (command_line.cref) output_cref(config.map_file != nullptr ? config.map_file : stdout);
  if (nocrossref_list != nullptr) check_nocrossrefs();

  if (!config.output_ok && !force_make_executable) {
    if (trace_files) info_msg("%P: link errors found, deleting executable `%s'\n", output_filename);
    support::xexit(1);
  }
  if (config.map_file != nullptr && config.map_file != stdout) std::fclose(config.map_file);
  config.map_file = nullptr;

  if (!orx_close(output_orx)) einfo("%F%B: final close failed: %E\n", output_orx);
  output_orx = nullptr;

  if (command_line.force_exe_suffix && !link_info.relocatable && !has_exe_suffix(output_filename))
    copy_to_exe();

  if (config.stats) {
    long run_time = support::get_run_time() - start_time;
    std::fprintf(stderr, "%s: total time in link: %ld.%06ld\n", program_name, run_time / 1000000,
                 run_time % 1000000);
    char* lim = static_cast<char*>(sbrk(0));
    std::fprintf(stderr, "%s: data size %ld\n", program_name,
                 static_cast<long>(lim - reinterpret_cast<char*>(&environ)));
  }

  output_filename = nullptr;
  support::xexit(0);
}
