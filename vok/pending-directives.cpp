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

