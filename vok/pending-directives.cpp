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

// The ELF back end.
const yop_pseudo_op elf_pseudo_table[] = {
    {"comm",       obj_elf_common,     0},
    {"ident",      obj_elf_ident,      0},
    {"local",      obj_elf_local,      0},
    {"previous",   obj_elf_previous,   0},
    {"section",    obj_elf_section,    0},
    {"section.s",  obj_elf_section,    0},
    {"sect",       obj_elf_section,    0},
    {"sect.s",     obj_elf_section,    0},
    {"size",       obj_elf_size,       0},
    {"type",       obj_elf_type,       0},
    {"version",    obj_elf_version,    0},
    {"weak",       obj_elf_weak,       0},
    {"line",       obj_elf_line,       0},
    {"symver",     obj_elf_symver,     0},
    {"subsection", obj_elf_subsection, 0},
    {"2byte",      cons,               2},
    {"4byte",      cons,               4},
    {"8byte",      cons,               8},
    {"data",       obj_elf_data,       0},
    {"text",       obj_elf_text,       0},
    {nullptr,      nullptr,            0},
};
void obj_elf_common(int) { not_implemented(); }
void obj_elf_ident(int) { not_implemented(); }
void obj_elf_local(int) { not_implemented(); }
void obj_elf_previous(int) { not_implemented(); }
void obj_elf_section(int) { not_implemented(); }
void obj_elf_size(int) { not_implemented(); }
void obj_elf_type(int) { not_implemented(); }
void obj_elf_version(int) { not_implemented(); }
void obj_elf_weak(int) { not_implemented(); }
void obj_elf_line(int) { not_implemented(); }
void obj_elf_symver(int) { not_implemented(); }
void obj_elf_subsection(int) { not_implemented(); }
void obj_elf_data(int) { not_implemented(); }
void obj_elf_text(int) { not_implemented(); }
// Until the ELF back end exists the object gets no file symbol.
void elf_file_symbol(const char *) {}
