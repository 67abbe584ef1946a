// The PowerPC back end's own directives: data directives that accept the
// "@" relocation suffixes, ".byte" with strings, ".rdata"/".rodata", the
// aligned ".lcomm" and the TOC entry ".tc".  They replace the standard rows
// of the same names.
#include <cstring>

#include "orx/reloc.h"
#include "vok/as.h"
#include "vok/config/obj-elf.h"
#include "vok/config/tc-ppc.h"
#include "vok/data-directives.h"
#include "vok/directives.h"
#include "vok/fix.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/write.h"

// Handlers that parse the rest of a directive's statement in place by moving the shared
// input_line_pointer, and put their output at the end of the current frag. A plain value goes
// through emit_expr or cons, while a symbol with a relocation suffix becomes zero bytes plus a
// fixup. ppc_elf_rdata leaves the section changed for the statements that follow, whereas
// ppc_elf_lcomm visits .bss and must come back to the section and subsection it left.
void ppc_elf_cons(int nbytes) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  do {
    yop_expression exp;
    expression(&exp);
    yop_reloc_code reloc;
    // An unknown suffix leaves the pointer on the "@", so the value is emitted plain and the
    // end-of-line check below meets the leftover text.
    if (exp.op == O_symbol && *input_line_pointer == '@' &&
        (reloc = ppc_elf_suffix(&input_line_pointer, &exp)) != yop_reloc_code(ORX_RELOC_UNUSED)) {
      const orx_howto* howto = orx_reloc_type_lookup(stdoutput, static_cast<orx_reloc_code>(reloc));
      const int size = howto != nullptr ? int(orx_get_reloc_size(howto)) : 0;
      if (howto == nullptr) {
        yop_bad("reloc %d not supported by object file format", int(reloc));
      } else if (size > nbytes) {
        yop_bad("%s relocations do not fit in %d bytes\n", howto->name, nbytes);
      } else {
        // The bytes stay zero until the fixup stores its part of them.
        char* p = frag_more(nbytes);
        std::memset(p, 0, std::size_t(nbytes));
        // The field sits at the end of the item: a 2-byte relocation in a 4-byte item starts at
        // offset 2.
        fix_new_exp(frag_now, int(p - frag_now->literal()) + nbytes - size, size, &exp, 0, reloc);
      }
    } else {
      emit_expr(&exp, unsigned(nbytes));
    }
  } while (*input_line_pointer++ == ',');
  // The loop test also consumed the character that was not a comma, so step back onto it.
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void ppc_byte(int) {
  if (*input_line_pointer != '"') {
    cons(1);
    return;
  }
  // A string of bytes, "" standing for one double quote.
  ++input_line_pointer;
  for (;;) {
    char c = *input_line_pointer++;
    if (c == '"') {
      // A lone quote ends the string; of a doubled one, the second is skipped and the first
      // stored, so "a""b" gives a, ", b.
      if (*input_line_pointer != '"') break;
      ++input_line_pointer;
    }
    if (is_end_of_statement_char(c)) {
      --input_line_pointer;
      break;
    }
    frag_append_1_char(static_cast<unsigned char>(c));
  }
  demand_empty_rest_of_line();
}

void ppc_elf_rdata(int) {
  static char rodata[] = ".rodata\n";
  char* saved = input_line_pointer;
  input_line_pointer = rodata;
  // The section parser reads from input_line_pointer, so it is lent a fixed line, whose newline
  // ends the statement.
  obj_elf_section(0);
  input_line_pointer = saved;
  demand_empty_rest_of_line();
}

void ppc_elf_lcomm(int) {
  char *name, *end, c;
  int32_t size;
  if (!read_common_name_and_size(&name, &end, &c, &size)) return;
  int32_t align = 8;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    align = get_absolute_expression();
    if (align <= 0) {
      yop_warn("ignoring bad alignment");
      align = 8;
    }
  }

  *end = '\0';
  yop_symbol* symbol = symbol_find_or_make(name);
  *end = c;
  if (S_IS_DEFINED(symbol) && !S_IS_COMMON(symbol)) {
    yop_bad("Ignoring attempt to re-define symbol `%s'.", S_GET_NAME(symbol));
    ignore_rest_of_line();
    return;
  }
  // A nonzero value here is a length given earlier; repeating the same length is accepted.
  if (S_GET_VALUE(symbol) != 0 && S_GET_VALUE(symbol) != uint32_t(size)) {
    yop_bad("Length of .lcomm \"%s\" is already %ld. Not changed to %ld.", S_GET_NAME(symbol),
            long(S_GET_VALUE(symbol)), long(size));
    ignore_rest_of_line();
    return;
  }
  int power = 0;
  // Ends only because align is positive here. 8 gives power 3; 12 stops at 3 and is refused.
  while ((align & 1) == 0) {
    align >>= 1;
    ++power;
  }
  if (align != 1) {
    yop_bad("Common alignment not a power of 2");
    ignore_rest_of_line();
    return;
  }

  orx_section* old_seg = now_seg;
  const int old_subseg = now_subseg;
  record_alignment(bss_section, power);
  subseg_set(bss_section, 0);
  if (power != 0) frag_align(power, 0, 0);
  if (S_GET_SEGMENT(symbol) == bss_section) symbol_get_frag(symbol)->symbol = nullptr;
  symbol_set_frag(symbol, frag_now);
  // Taken after the alignment and before frag_var, so that the symbol marks the start of the
  // reserved space.
  S_SET_VALUE(symbol, frag_now_fix());
  char* p = frag_var(rs_org, 1, 1, 0, symbol, size, nullptr);
  *p = 0;
  elf_s_set_size(symbol, uint32_t(size));
  S_SET_SEGMENT(symbol, bss_section);
  subseg_set(old_seg, old_subseg);
  demand_empty_rest_of_line();
}

void ppc_tc(int) {
  // The entry's name, with the XCOFF storage class in brackets, is only
  // documentation here.
  while (is_part_of_name(*input_line_pointer) || *input_line_pointer == '[' ||
         *input_line_pointer == ']' || *input_line_pointer == '{' || *input_line_pointer == '}')
    ++input_line_pointer;
  // The argument is a power of two, so the entry starts on a 4-byte boundary, even when no value
  // follows.
  frag_align(2, 0, 0);
  record_alignment(now_seg, 2);
  if (*input_line_pointer != ',') {
    demand_empty_rest_of_line();
    return;
  }
  ++input_line_pointer;
  cons(4);
}
