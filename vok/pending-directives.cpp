// Placeholders for the directive handlers and back-end hooks of modules not
// built yet.  Every table row already names its real handler; until the
// module exists, the handler here reports the directive as not implemented
// and skips its statement.  A module that provides a handler deletes its
// line here (and its table, for the back ends).
#include <cstdio>

#include "vok/directives.h"
#include "vok/messages.h"
#include "vok/as.h"
#include "vok/backend.h"
#include "vok/write.h"

namespace {

void not_implemented() {
  yop_bad("pseudo-op `.%s' is not implemented yet", current_pseudo_op ? current_pseudo_op->poc_name : "?");
  s_ignore(0);
}

}  // namespace

// Data, space, fill and alignment.
void cons(int) { not_implemented(); }
void s_rva(int) { not_implemented(); }
void float_cons(int) { not_implemented(); }
void s_float_space(int) { not_implemented(); }
void stringer(int) { not_implemented(); }
void s_leb128(int) { not_implemented(); }
void s_space(int) { not_implemented(); }
void s_fill(int) { not_implemented(); }
void s_align_ptwo(int) { not_implemented(); }
void s_align_bytes(int) { not_implemented(); }
void s_org(int) { not_implemented(); }
void s_struct(int) { not_implemented(); }
// Only MRI-mode data directives ask for the pending alignment, and they come
// with the module that provides this.
void do_align(int, char *, int, int) { yop_bad("alignment is not implemented yet"); }

// Symbols, sections, included files and the rest.
void s_abort(int) { not_implemented(); }
void s_comm(int) { not_implemented(); }
void s_mri_common(int) { not_implemented(); }
void s_lcomm(int) { not_implemented(); }
void s_data(int) { not_implemented(); }
void s_text(int) { not_implemented(); }
void s_set(int) { not_implemented(); }
void s_lsym(int) { not_implemented(); }
void s_globl(int) { not_implemented(); }
void s_linkonce(int) { not_implemented(); }
void s_include(int) { not_implemented(); }
void s_app_file(int) { not_implemented(); }
void s_app_line(int) { not_implemented(); }
void s_end(int) {}  // the reader stops reading the file after it
void s_err(int) { not_implemented(); }
void s_fail(int) { not_implemented(); }
void s_print(int) { not_implemented(); }
void s_mri(int) { not_implemented(); }
void add_include_dir(const char *) {}

// Conditional assembly.
void s_if(int) { not_implemented(); }
void s_ifdef(int) { not_implemented(); }
void s_ifc(int) { not_implemented(); }
void s_ifeqs(int) { not_implemented(); }
void s_else(int) { not_implemented(); }
void s_endif(int) { not_implemented(); }

// Macros and repetition.
void s_macro(int) { not_implemented(); }
void s_mexit(int) { not_implemented(); }
void s_purgem(int) { not_implemented(); }
void s_irp(int) { not_implemented(); }
void s_rept(int) { not_implemented(); }
int macro_defined = 0;
void macro_init(int, int, int, int (*)(const char *, int, sb *, int *)) {}
int check_macro(const char *, sb *, char, const char **) { return 0; }

// Listing control.
void listing_eject(int) { not_implemented(); }
void listing_list(int) { not_implemented(); }
void listing_nopage(int) { not_implemented(); }
void listing_psize(int) { not_implemented(); }
void listing_flags(int) { not_implemented(); }
void listing_title(int) { not_implemented(); }

// Stabs.
void s_stab(int) { not_implemented(); }
void s_xstab(int) { not_implemented(); }
void stabs_generate_asm_lineno() {}

// Dependency file: nothing is collected without --MD.
void register_dependency(const char *) {}
void start_dependencies(const char *) {}
void print_dependencies() {}

// The PowerPC back end.
const yop_pseudo_op md_pseudo_table[] = {
    {"byte",   ppc_byte,      0},
    {"long",   ppc_elf_cons,  4},
    {"word",   ppc_elf_cons,  2},
    {"short",  ppc_elf_cons,  2},
    {"rdata",  ppc_elf_rdata, 0},
    {"rodata", ppc_elf_rdata, 0},
    {"lcomm",  ppc_elf_lcomm, 0},
    {"tc",     ppc_tc,        0},
    {nullptr,  nullptr,       0},
};
void md_assemble(char *line) { yop_bad("instructions are not implemented yet: `%s'", line); }
void ppc_byte(int) { not_implemented(); }
void ppc_elf_cons(int) { not_implemented(); }
void ppc_elf_rdata(int) { not_implemented(); }
void ppc_elf_lcomm(int) { not_implemented(); }
void ppc_tc(int) { not_implemented(); }

// Helpers of the data and stabs directives that the ELF back end uses.
int32_t get_absolute_expression() {
  yop_expression e;
  expression(&e);
  if (e.op == O_absent) return 0;
  if (e.op != O_constant) {
    yop_bad("bad or irreducible absolute expression; zero assumed");
    return 0;
  }
  return e.add_number;
}
char *demand_copy_C_string(int *length) {
  if (*input_line_pointer != '"') {
    yop_warn("Missing string");
    ignore_rest_of_line();
    return nullptr;
  }
  char *start = ++input_line_pointer;
  while (*input_line_pointer != '"' && !is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
  *length = static_cast<int>(input_line_pointer - start);
  char *copy = static_cast<char *>(support::obstack_copy0(&notes, start, static_cast<size_t>(*length)));
  if (*input_line_pointer == '"') ++input_line_pointer;
  return copy;
}
uint32_t get_stab_string_offset(const char *, const char *) { return 0; }

// Back-end hooks of the object writer and the driver.
const char md_shortopts[] = "b:l:usm:K:VQ:";
const support::option md_longopts[] = {{nullptr, 0, nullptr, 0}};
const int md_longopts_size = 0;
int md_parse_option(int, const char *) { return 0; }
void md_show_usage(std::FILE *) {}
orx_architecture ppc_arch() { return orx_arch_powerpc; }
void md_begin() {}
int md_apply_fix3(yop_fix *fix, uint32_t *value, orx_section *) {
  if (fix->add_symbol == nullptr && fix->size != 0) {
    number_to_chars_bigendian(fix->frag->literal() + fix->where, *value, fix->size);
    fix->bits |= FIX_DONE;
  }
  return 1;
}
orx_reloc *tc_gen_reloc(orx_section *, yop_fix *fix) {
  yop_bad_where(fix->file, fix->line, "relocations are not implemented yet");
  return nullptr;
}
int md_estimate_size_before_relax(yop_frag *, orx_section *) { yop_abort(__FILE__, __LINE__, "md_estimate_size_before_relax"); }
void md_convert_frag(orx_file *, orx_section *, yop_frag *) { yop_abort(__FILE__, __LINE__, "md_convert_frag"); }
int ppc_section_letter(int letter, const char **) { return letter == 'e' ? int(0x80000000u) : 0; }
int ppc_section_word(char **) { return 0; }
int ppc_section_type(char **) { return 0; }
flagword ppc_section_flags(flagword flags, int, int) { return flags; }
int eh_frame_estimate_size_before_relax(yop_frag *) { yop_abort(__FILE__, __LINE__, "eh_frame"); }
int eh_frame_relax_frag(yop_frag *) { yop_abort(__FILE__, __LINE__, "eh_frame"); }
void eh_frame_convert_frag(yop_frag *) { yop_abort(__FILE__, __LINE__, "eh_frame"); }
