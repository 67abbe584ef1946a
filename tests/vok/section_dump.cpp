// The assembling harness of the directive tests (see section_dump.h).
#include "tests/vok/section_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "orx/core.h"
#include "orx/reloc.h"
#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/cond.h"
#include "vok/fix.h"
#include "vok/input-scrub.h"
#include "vok/macro.h"
#include "vok/read.h"

namespace section_dump {
namespace {

// The cast keeps bytes from 0x80 up from being sign-extended, which would overrun the two digits
// that b has room for.
std::string hex(const char* bytes, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
    if (!s.empty()) s += ' ';
    s += b;
  }
  return s;
}

// Makes the control characters inside local and fake label names visible, so that "L0\001" is
// shown as L0^A and expected output stays plain text.
std::string printable(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p) {
    if (*p == '\001')
      s += "^A";
    else if (*p == '\002')
      s += "^B";
    else
      s += *p;
  }
  return s;
}

// Operands go back through describe, so nested expression symbols unfold recursively. A zero
// add_number is left out and a negative one keeps its plus sign: a symbol with -4 gives "x+-4".
// The multiply form does not show add_number.
std::string describe_expression(const yop_expression& e) {
  const std::string number = std::to_string(e.add_number);
  switch (e.op) {
    case O_constant: return number;
    case O_symbol: return describe(e.add_symbol) + (e.add_number ? "+" + number : "");
    case O_subtract:
      return "(" + describe(e.add_symbol) + "-" + describe(e.op_symbol) +
             (e.add_number ? ")+" + number : ")");
    case O_add:
      return "(" + describe(e.add_symbol) + "+" + describe(e.op_symbol) +
             (e.add_number ? ")+" + number : ")");
    case O_multiply: return "(" + describe(e.add_symbol) + "*" + describe(e.op_symbol) + ")";
    default: return "op" + std::to_string(int(e.op));
  }
}

// The variable part of a fragment, or "" for none.
std::string variable_part(yop_frag* f) {
  // The variable bytes lie directly after the fixed ones in the fragment's literal. What offset
  // and subtype mean depends on relax_state: offset is the repeat count of a fill, for example,
  // and a nonzero subtype marks a signed leb128.
  const std::string bytes = hex(f->literal() + f->fixed_size, f->variable_count);
  const std::string symbol = f->symbol ? describe(f->symbol) : std::string("-");
  switch (f->relax_state) {
    case rs_fill:
      return f->offset == 0 ? "" : "[fill " + bytes + " x" + std::to_string(f->offset) + "]";
    case rs_align:
      if (f->offset == 0 && f->subtype == 0) return "";  // the close of a subsection
      return "[align " + std::to_string(f->offset) + " " + bytes + " max " +
             std::to_string(f->subtype) + "]";
    case rs_org:
      return "[org " +
             (f->symbol ? symbol + (f->offset ? "+" + std::to_string(f->offset) : "")
                        : std::to_string(f->offset)) +
             " fill " + bytes + "]";
    case rs_space: return "[space " + symbol + " fill " + bytes + "]";
    case rs_leb128: return std::string("[") + (f->subtype ? "sleb128 " : "uleb128 ") + symbol + "]";
    default: return "[kind " + std::to_string(int(f->relax_state)) + "]";
  }
}

}  // namespace

// Only a fake label in the expression or absolute section is replaced by its expression. One in an
// ordinary section marks a location and keeps its name, as does any other symbol.
std::string describe(const yop_symbol* symbol) {
  if (!symbol) return "-";
  const char* name = S_GET_NAME(symbol);
  if (std::strcmp(name, FAKE_LABEL_NAME) == 0 &&
      (S_GET_SEGMENT(symbol) == expr_section || S_GET_SEGMENT(symbol) == absolute_section))
    return describe_expression(symbol->value);
  return printable(name);
}

// A section may own several chains, one per subsection, and they are shown in the order of the
// frchain_root list. A name that matches no chain yields just "name:" and a newline.
std::string dump(const char* section_name) {
  std::string out = std::string(section_name) + ":";
  for (yop_frchain* c = frchain_root; c; c = c->next) {
    if (std::strcmp(c->section->name, section_name) != 0) continue;
    std::string line;
    for (yop_frag* f = c->first; f; f = f->next) {
      const std::string fixed = hex(f->literal(), f->fixed_size);
      const std::string variable = variable_part(f);
      for (const std::string* part : {&fixed, &variable})
        if (!part->empty()) line += (line.empty() ? "" : " ") + *part;
    }
    if (c->subsection) out += " [sub " + std::to_string(c->subsection) + "]";
    if (!line.empty()) out += " " + line;
    for (yop_fix* x = c->fix_first; x; x = x->next) {
      // The fixup's where counts from the start of its own fragment, so the fixed sizes of the
      // fragments before it are added: where 4 after a fragment of 8 fixed bytes prints as 12.
      // Variable parts are not counted, so the position is an index into the fixed bytes shown,
      // not a final address.
      uint32_t position = uint32_t(x->where);
      for (yop_frag* f = c->first; f && f != x->frag; f = f->next) position += f->fixed_size;
      out += "\n  fix " + std::to_string(position) + " size " + std::to_string(x->size) + " " +
             describe(x->add_symbol) +
             (x->subtract_symbol ? "-" + describe(x->subtract_symbol) : "") +
             (x->offset ? " +" + std::to_string(x->offset) : "") + " " +
             orx_get_reloc_code_name(x->r_type);
    }
  }
  return out + "\n";
}

assembled assemble(const source_files& files, const std::vector<std::string>& sections,
                   const std::function<void()>& setup, const std::function<void()>& check) {
  testlib::TempDir dir;
  for (const auto& [name, text] : files) testlib::write_file(dir.file(name), text);
  // The child keeps the changed directory, the global assembler state and a fatal exit away from
  // the test process.
  auto r = testlib::run_in_child([&] {
    // Files are read by their names, as a command line in their directory.
    if (chdir(dir.path().c_str()) != 0) std::abort();
    asm_state::reset();
    // The stab section header is written in the output's header byte order.
    static orx_target target = *stdoutput->file_target;
    // Changed in a copy, so the shared target description stays as it was; the copy is static
    // because stdoutput keeps pointing to it after this block.
    target.h_putx32 = orx_putb32;
    stdoutput->file_target = &target;
    read_begin();
    input_scrub_begin();
    macro_init(0, 0, 0, nullptr);
    // Runs after the initialisation, so that its settings are not reset, and before the first file
    // is read, so that they hold for the whole input.
    setup();
    for (const auto& file : files) read_a_source_file(file.first.c_str());
    cond_finish_check(-1);
    subsegs_finish();
    // Dumped only once the subsections are closed; check prints last, so its text follows the
    // dumps in out.
    for (const std::string& s : sections) std::fputs(dump(s.c_str()).c_str(), stdout);
    check();
  });
  return {r.status, r.out, r.err};
}

}  // namespace section_dump
