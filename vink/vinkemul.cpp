// Emulation dispatch and the two Vastro emulations. Both records share every
// hook except get_script; the state they keep lives here once per record.
#include "vink/vinkemul.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "orx/elflink/elflink.h"
#include "orx/link/link.h"
#include "support/getopt.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmsg.h"
#include "vink/vinkproc.h"

namespace vink {

// Turned on by the datadata-reloc option and cleared again by vinkemul_reset.
bool vastro_resident = false;

// Null until vinkemul_choose_mode finds a record. The dispatch functions below use it without a
// test, so the mode must be chosen before any of them is called.
const vink_emulation_hooks* vink_emulation = nullptr;

void vinkemul_reset() {
  vink_emulation = nullptr;
  vastro_resident = false;
}

void syslib_default(const char*) { info_msg("%S SYSLIB ignored\n"); }
void hll_default(const char*) { info_msg("%S HLL ignored\n"); }
void after_parse_default() {}
void after_allocation_default() {}

void set_output_arch_default() {
  // With no output file open there is nothing to set, so an early call does no harm. The
  // architecture is the one left by before_parse, unless it was changed since.
  if (output_orx != nullptr)
    (void)output_orx->file_target->set_arch_mach(output_orx, vinkfile_output_architecture,
                                                 vinkfile_output_machine);
}

const char* vinkemul_default_target() {
  const char* from_env = std::getenv("QELTARGET");
  // The environment wins over the target built into the record, even when the variable is set to
  // an empty string.
  if (from_env != nullptr) return from_env;
  return vink_emulation->target_name;
}

namespace {

// Must run before set_output_arch_default, which hands this architecture on to the output file.
void qvinkvastro_before_parse() {
  vinkfile_output_architecture = orx_arch_powerpc;
  config.dynamic_link = 1;
}

// Shared objects are never searched for here: each needed name is only
// visited once.
void qvinkvastro_after_open() {
  if (link_info.relocatable || link_info.shared) return;
  for (orx_link_needed_list* l = orx_elf_get_needed_list(output_orx, &link_info); l != nullptr;
       l = l->next) {
    bool seen = false;
    for (orx_link_needed_list* m = orx_elf_get_needed_list(output_orx, &link_info); m != l;
         m = m->next)
      if (std::strcmp(m->name, l->name) == 0) seen = true;
    (void)seen;
  }
}

// An option of this emulation takes the current word; any other word is left
// to the main option parser with the parser's position as it was.
bool qvinkvastro_parse_args(int argc, char** argv) {
  // The codes start above any character value, so they cannot be mistaken for a short option or
  // for getopt's own small results.
  enum { OPTION_DATADATA_RELOC = 300, OPTION_FLAVOR };
  static const support::option longopts[] = {
      {"datadata-reloc", support::no_argument, nullptr, OPTION_DATADATA_RELOC},
      {"flavor", support::required_argument, nullptr, OPTION_FLAVOR},
      {nullptr, 0, nullptr, 0},
  };
  // Both parser settings are saved because this is only a first try at the word: the main parser
  // may have to read it again from the same position.
  int prevoptind = support::optind;
  int prevopterr = support::opterr;
  // Keeps getopt quiet about words this emulation does not know, since they may be valid for the
  // main parser.
  support::opterr = 0;
  int longind = 0;
  // With "-" as the short option string, a plain file name comes back as a result instead of being
  // skipped. It therefore reaches the default case and is handed back like an unknown option.
  int optc = support::getopt_long_only(argc, argv, "-", longopts, &longind);
  support::opterr = prevopterr;
  switch (optc) {
    case 0: return true;
    case OPTION_DATADATA_RELOC: vastro_resident = true; return true;
    case OPTION_FLAVOR: vinkfile_add_flavor(support::optarg); return true;
    // An unknown option, a flavor without its argument, a file name and the end of the words all
    // end here, with the position put back so that nothing is lost.
    default: support::optind = prevoptind; return false;
  }
}

// Stripping everything would also remove two names this emulation keeps. strip_all therefore
// becomes strip_some with a table of just those names; other strip modes are left alone.
void qvinkvastro_set_symbols() {
  if (link_info.strip_mode != strip_all) return;
  // Allocated on the heap because link_info goes on pointing at it after this function returns.
  auto* table = static_cast<orx_hash_table*>(std::malloc(sizeof(orx_hash_table)));
  if (table == nullptr || !orx_hash_table_init(table, orx_hash_newfunc))
    einfo("%P%F: orx_hash_table_init failed: %E\n");
  link_info.keep_hash = table;
  for (const char* name : {"__telvoppc__", "__kwel__"})
    if (orx_hash_lookup(table, name, true, true) == nullptr)
      einfo("%P%F: orx_hash_lookup for insertion failed: %E\n");
  link_info.strip_mode = strip_some;
}

// Gives the script text itself, which is what clearing isfile tells the caller. The constructor
// setting matters only for relocatable output; an executable gets the same script either way.
const char* qvinkvastro_get_script(int* isfile) {
  *isfile = 0;
  if (!link_info.relocatable) return vastro_builtin_script(vastro_script_kind::executable);
  if (config.build_constructors)
    return vastro_builtin_script(vastro_script_kind::relocatable_ctors);
  return vastro_builtin_script(vastro_script_kind::relocatable);
}

// Here the result is the name of a script file, not its text, and isfile says so. The choice
// between the three forms is the same as in qvinkvastro_get_script.
const char* qvinkvastro_baserel_get_script(int* isfile) {
  *isfile = 1;
  if (!link_info.relocatable) return "vinkscripts/vastro_baserel.x";
  if (config.build_constructors) return "vinkscripts/vastro_baserel.xu";
  return "vinkscripts/vastro_baserel.xr";
}

// The values are given by position, so their order must follow the members of
// vink_emulation_hooks. The null entries are optional hooks, which the dispatch functions test for
// before calling.
constexpr vink_emulation_hooks make_record(const char* name, const char* (*get_script)(int*)) {
  return {qvinkvastro_before_parse,
          syslib_default,
          hll_default,
          after_parse_default,
          qvinkvastro_after_open,
          after_allocation_default,
          set_output_arch_default,
          vinkemul_default_target,
          qvinkvastro_before_allocation,
          get_script,
          name,
          "elf32-vastro",
          nullptr,
          nullptr,
          nullptr,
          qvinkvastro_place_orphan,
          qvinkvastro_set_symbols,
          qvinkvastro_parse_args,
          nullptr};
}

const vink_emulation_hooks vinkvastro_emulation = make_record("vastro", qvinkvastro_get_script);
const vink_emulation_hooks vinkvastro_baserel_emulation =
    make_record("vastro_baserel", qvinkvastro_baserel_get_script);

// Must list the same names as the records in vink_emulations; vinkemul_choose_mode hands it out
// through vink_emulation_names.
const char* const emulation_names[] = {"vastro", "vastro_baserel", nullptr};

}  // namespace

// The closing null ends the loops that list the emulations and search them, so a new record goes
// before it.
const vink_emulation_hooks* const vink_emulations[] = {&vinkvastro_emulation,
                                                       &vinkvastro_baserel_emulation, nullptr};

// This and the hooks down to get_script are called without a test, so every record has to fill
// them in.
void vinkemul_before_parse() { vink_emulation->before_parse(); }
void vinkemul_syslib(const char* name) { vink_emulation->syslib(name); }
void vinkemul_hll(const char* name) { vink_emulation->hll(name); }
void vinkemul_after_parse() { vink_emulation->after_parse(); }
void vinkemul_after_open() { vink_emulation->after_open(); }
void vinkemul_after_allocation() { vink_emulation->after_allocation(); }
void vinkemul_set_output_arch() { vink_emulation->set_output_arch(); }
const char* vinkemul_choose_target() { return vink_emulation->choose_target(); }
const char* vinkemul_get_script(int* isfile) { return vink_emulation->get_script(isfile); }

// An emulation may leave this hook out, and then the step does nothing. The same holds for finish,
// set_symbols and create_output_section_statements.
void vinkemul_before_allocation() {
  if (vink_emulation->before_allocation) vink_emulation->before_allocation();
}
void vinkemul_finish() {
  if (vink_emulation->finish) vink_emulation->finish();
}
void vinkemul_set_symbols() {
  if (vink_emulation->set_symbols) vink_emulation->set_symbols();
}
void vinkemul_create_output_section_statements() {
  if (vink_emulation->create_output_section_statements)
    vink_emulation->create_output_section_statements();
}
// Without the hook the answer is false, the same as when the hook declines, so callers need not
// tell the two apart. The next three functions follow the same rule.
bool vinkemul_open_dynamic_archive(const char* arch, search_dirs_type* dir,
                                   lang_input_statement* entry) {
  return vink_emulation->open_dynamic_archive &&
         vink_emulation->open_dynamic_archive(arch, dir, entry);
}
bool vinkemul_place_orphan(lang_input_statement* file, orx_section* section) {
  return vink_emulation->place_orphan && vink_emulation->place_orphan(file, section);
}
bool vinkemul_parse_args(int argc, char** argv) {
  return vink_emulation->parse_args && vink_emulation->parse_args(argc, argv);
}
bool vinkemul_unrecognized_file(lang_input_statement* entry) {
  return vink_emulation->unrecognized_file && vink_emulation->unrecognized_file(entry);
}

// Prints the names on one line with single spaces between them, as in "vastro vastro_baserel", and
// leaves the line end to the caller.
void vinkemul_list_emulations(FILE* f) {
  for (int i = 0; vink_emulations[i] != nullptr; i++)
    std::fprintf(f, "%s%s", i == 0 ? "" : " ", vink_emulations[i]->emulation_name);
}

void vinkemul_choose_mode(const char* target) {
  vink_emulation_names = emulation_names;
  // Accepts the emulation's name with or without the leading "qvink": "qvinkvastro" and "vastro"
  // choose the same record. What remains must match in full, so "vast" is refused.
  if (std::strncmp(target, "qvink", 5) == 0) target += 5;
  for (int i = 0; vink_emulations[i] != nullptr; i++) {
    if (std::strcmp(target, vink_emulations[i]->emulation_name) == 0) {
      vink_emulation = vink_emulations[i];
      return;
    }
  }
  // The name is shown without its prefix. The supported names are printed before the last call,
  // which carries the %F.
  einfo("%P: unrecognised emulation mode: %s\n", target);
  einfo("Supported emulations: ");
  vinkemul_list_emulations(stderr);
  einfo("%F\n");
}

// The three default scripts come from one text: the -r and -Ur forms give
// every output section the address 0 and leave out the executable's layout
// symbols, the -Ur and executable forms collect CONSTRUCTORS in .data.
const char* vastro_builtin_script(vastro_script_kind kind) {
  // Each kind is built on its first request and kept, so the returned pointer stays valid and a
  // request for another kind does not disturb it. A finished script is never empty, which makes
  // emptiness the sign of one not yet built.
  static std::string scripts[3];
  std::string& s = scripts[static_cast<int>(kind)];
  if (!s.empty()) return s.c_str();
  const bool exec = kind == vastro_script_kind::executable;
  const bool ctors = kind != vastro_script_kind::relocatable;
  // Goes between section name and colon: .init is written as ".init : { *(.init) }" for an
  // executable and as ".init 0 : { *(.init) }" for the relocatable forms.
  const std::string at = exec ? " " : " 0 ";
  auto sec = [&](const char* name, const std::string& body, bool fill = false) {
    s += "  ";
    s += name;
    s += at;
    s += ": { " + body + " }";
    if (fill) s += " =0";
    s += "\n";
  };
  // An output section that takes just the input sections of its own name: .got1 becomes
  // "*(.got1)".
  auto own = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) sec(n, std::string("*(") + n + ")");
  };
  // Also takes input sections whose name goes on after a dot: .data1 becomes "*(.data1)
  // *(.data1.*)".
  auto with_star = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) sec(n, std::string("*(") + n + ") *(" + n + ".*)");
  };
  s += "OUTPUT_FORMAT(\"elf32-vastro\", \"elf32-vastro\", \"elf32-vastro\")\n";
  s += "OUTPUT_ARCH(powerpc)\n";
  if (exec) {
    s += "SEARCH_DIR(/zd/lib); SEARCH_DIR(/zd/usr/lib); SEARCH_DIR(/zd/ppc-vastro/lib);\n";
    s += "PROVIDE (__stack = 0);\n";
  }
  s += "PROVIDE (__machtype = 0x1);\n";
  s += "SECTIONS\n{\n";
  // Leaves room for the file headers ahead of the first section.
  if (exec) s += "  . = + SIZEOF_HEADERS;\n";
  own({".interp", ".hash", ".dynsym", ".dynstr", ".gnu.version", ".gnu.version_d",
       ".gnu.version_r"});
  sec(".rela.text", "*(.rela.text) *(.rela.text.*) *(.rela.gnu.linkonce.t*)");
  sec(".rela.data", "*(.rela.data) *(.rela.data.*) *(.rela.gnu.linkonce.d*)");
  sec(".rela.rodata", "*(.rela.rodata) *(.rela.rodata.*) *(.rela.gnu.linkonce.r*)");
  own({".rela.got", ".rela.got1", ".rela.got2", ".rela.ctors", ".rela.dtors", ".rela.init",
       ".rela.fini"});
  sec(".rela.bss", "*(.rela.bss) *(.rela.bss.*) *(.rela.gnu.linkonce.b.*)");
  own({".rela.plt"});
  sec(".rela.sdata", "*(.rela.sdata) *(.rela.sdata.*) *(.rela.gnu.linkonce.s.*)");
  sec(".rela.sbss", "*(.rela.sbss) *(.rela.sbss.*) *(.rela.gnu.linkonce.sb.*)");
  with_star({".rela.sdata2", ".rela.sbss2"});
  sec(".text",
      "PROVIDE (__text_start = .); *(.text) *(.text.*) *(.gnu.warning) "
      "*(.gnu.linkonce.t*) PROVIDE (__text_end = .);",
      true);
  s += "  PROVIDE (__text_size = SIZEOF(.text));\n";
  sec(".init", "*(.init)", true);
  sec(".fini", "*(.fini)", true);
  sec(".rodata", "*(.rodata) *(.rodata.*) *(.gnu.linkonce.r*)");
  with_star({".rodata1"});
  // These assignments stand between sections, so they record the address reached so far and must
  // stay at this point of the text. PROVIDE leaves the plain name etext free for a program that
  // defines its own.
  if (exec) s += "  _etext = .;\n  PROVIDE (etext = .);\n";
  with_star({".sdata2", ".sbss2"});
  // Moves the data well past the code: from 0x1234 the position is rounded up to 0x1238 and
  // becomes 0x11238.
  if (exec) s += "  . = ALIGN(8) + 0x10000;\n";
  // CONSTRUCTORS marks the place for the tables made from the symbol sets. The plain relocatable
  // form leaves it out, so that a later link can still collect them.
  sec(".data", std::string("PROVIDE (__data_start = .); *(.data) *(.data.*) "
                           "*(.gnu.linkonce.d*) ") +
                   (ctors ? "CONSTRUCTORS " : "") + "PROVIDE (__data_end = .);");
  s += "  PROVIDE (__data_size = SIZEOF(.data));\n";
  with_star({".data1"});
  own({".got1", ".dynamic"});
  // The matching _GOT2_END_ comes only after .fixup, so the range covers .got2, .ctors, .dtors and
  // .fixup. A section moved in or out here changes what the pair encloses.
  if (exec) s += "  PROVIDE (_GOT2_START_ = .);\n";
  own({".got2"});
  if (exec) s += "  PROVIDE (__CTOR_LIST__ = .);\n";
  own({".ctors"});
  if (exec) s += "  PROVIDE (__CTOR_END__ = .);\n  PROVIDE (__DTOR_LIST__ = .);\n";
  own({".dtors"});
  if (exec) s += "  PROVIDE (__DTOR_END__ = .);\n  PROVIDE (_FIXUP_START_ = .);\n";
  own({".fixup"});
  if (exec)
    s += "  PROVIDE (_FIXUP_END_ = .);\n  PROVIDE (_GOT2_END_ = .);\n"
         "  PROVIDE (_GOT_START_ = .);\n";
  own({".got", ".got.plt"});
  if (exec) s += "  PROVIDE (_GOT_END_ = .);\n";
  sec(".sdata",
      "PROVIDE (__sdata_start = .); *(.sdata) *(.sdata.*) *(.gnu.linkonce.s.*) "
      "PROVIDE (__r13_init = 0x8000); PROVIDE (__sdata_end = .);");
  s += "  PROVIDE (__sdata_size = SIZEOF(.sdata));\n";
  // Everything after this point is .sbss, .plt and .bss, so _edata marks the end of the sections
  // before them.
  if (exec) s += "  _edata = .;\n  PROVIDE (edata = .);\n";
  sec(".sbss",
      "PROVIDE (__sbss_start = .); *(.sbss) *(.sbss.*) *(.gnu.linkonce.sb.*) "
      "*(.scommon) *(.dynsbss) PROVIDE (__sbss_end = .);");
  s += "  PROVIDE (__sbss_size = SIZEOF(.sbss));\n";
  own({".plt"});
  // COMMON is collected last, so common symbols from the inputs end up inside the range marked by
  // the bss symbols.
  sec(".bss", std::string("PROVIDE (__bss_start = .); ") +
                  (exec ? "PROVIDE (__bss_start = .); " : "") +
                  "*(.dynbss) *(.bss) *(.bss.*) *(.gnu.linkonce.b.*) *(COMMON) "
                  "PROVIDE (__bss_end = .);");
  s += "  PROVIDE (__bss_size = SIZEOF(.bss));\n";
  if (exec) s += "  _end = .;\n  PROVIDE (end = .);\n";
  // Debugging sections take no part in the memory layout, so they get address 0 in every kind of
  // script. That is why this loop writes the 0 itself instead of going through sec.
  for (const char* n :
       {".stab", ".stabstr", ".debug", ".line", ".debug_srcinfo", ".debug_sfnames",
        ".debug_aranges", ".debug_pubnames", ".debug_info", ".debug_abbrev", ".debug_line",
        ".debug_frame", ".debug_str", ".debug_loc", ".debug_macinfo", ".debug_weaknames",
        ".debug_funcnames", ".debug_typenames", ".debug_varnames"}) {
    s += "  ";
    s += n;
    s += " 0 : { *(";
    s += n;
    s += ") }\n";
  }
  s += "}\n";
  return s.c_str();
}

}  // namespace vink
