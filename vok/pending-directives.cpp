// Placeholders for the directive handlers and back-end hooks of modules not
// built yet.  Every table row already names its real handler; until the
// module exists, the handler here reports the directive as not implemented
// and skips its statement.  A module that provides a handler deletes its
// line here (and its table, for the back ends).
#include <cstdio>

#include "vok/directives.h"
#include "vok/messages.h"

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
void do_org(orx_section *, yop_expression *, int) { yop_bad("moving the location counter is not implemented yet"); }

// Symbols, sections, included files and the rest.
void s_abort(int) { not_implemented(); }
void s_comm(int) { not_implemented(); }
void s_mri_common(int) { not_implemented(); }
void s_lcomm(int) { not_implemented(); }
void s_data(int) { not_implemented(); }
void s_text(int) { not_implemented(); }
void s_lsym(int) { not_implemented(); }
void s_globl(int) { not_implemented(); }
void s_linkonce(int) { not_implemented(); }
void s_include(int) { not_implemented(); }
void s_end(int) {}  // the reader stops reading the file after it
void s_err(int) { not_implemented(); }
void s_fail(int) { not_implemented(); }
void s_print(int) { not_implemented(); }
void s_mri(int) { not_implemented(); }

void add_include_dir(const char *) {}

// Conditional assembly.  No frame can be open yet, so none is closed.
void cond_exit_macro(int) {}
void s_if(int) { not_implemented(); }
void s_ifdef(int) { not_implemented(); }
void s_ifc(int) { not_implemented(); }
void s_ifeqs(int) { not_implemented(); }
void s_else(int) { not_implemented(); }
void s_endif(int) { not_implemented(); }

// Stabs.
void s_stab(int) { not_implemented(); }
void s_xstab(int) { not_implemented(); }
void stabs_generate_asm_lineno() {}
uint32_t get_stab_string_offset(const char *, const char *) { return 0; }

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
void ppc_byte(int) { not_implemented(); }
void ppc_elf_cons(int) { not_implemented(); }
void ppc_elf_rdata(int) { not_implemented(); }
void ppc_elf_lcomm(int) { not_implemented(); }
void ppc_tc(int) { not_implemented(); }

