// The shared set-up of the assembler tests (see asm_state.h).
#include "tests/vok/asm_state.h"

#include <cstdio>
#include <deque>
#include <vector>

#include <unistd.h>

#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "vok/config/tc-ppc.h"
#include "vok/driver.h"
#include "vok/read.h"

namespace asm_state {
namespace {

// Deques, because adding at the end does not move the elements already there: pointers handed out
// earlier stay valid. Nothing is removed, not even by reset.
std::deque<orx_section> sections;
std::deque<orx_symbol> symbols;
std::deque<std::vector<char>> lines;

orx_symbol* make_empty_symbol(orx_file*) {
  symbols.emplace_back();
  return &symbols.back();
}

// The second character is read only after a leading dot, so an empty name is not read past its
// terminator.
bool is_local_label_name(orx_file*, const char* name) { return name[0] == '.' && name[1] == 'L'; }

bool new_section_hook(orx_file*, orx_section*) { return true; }

// Starts from all zeros and sets only the members named here, so the other hooks stay null.
orx_target target = [] {
  orx_target t{};
  t.vector_name = "test";
  t.make_empty_symbol = make_empty_symbol;
  t.is_local_label_name = is_local_label_name;
  t.new_section_hook = new_section_hook;
  t.reloc_type_lookup = ppc_elf_reloc_type_lookup;
  return t;
}();

}  // namespace

// The name is kept as a pointer, so the string must outlive the section.
orx_section* make_section(const char* name, int index) {
  sections.emplace_back();
  orx_section* s = &sections.back();
  s->name = name;
  s->index = index;
  return s;
}

void reset() {
  // A fresh output each time: sections carry the subsections made in them.
  stdoutput = _orx_new_orx();
  stdoutput->filename = "test.o";
  stdoutput->file_target = &target;
  stdoutput->direction = orx_direction_write;
  yop_begin_run();
  expr_begin();
  create_standard_sections();
  md_begin();
}

int assemble_file(const std::string& source, const std::string& object,
                  const std::function<void()>& settings) {
  // The settings come after the start of the run, so that it cannot undo them. The output name
  // comes after both and points into the caller's string.
  yop_begin_run();
  if (settings) settings();
  out_file_name = object.c_str();
  return assemble({source}, {});
}

// Redirects descriptor 2 itself, so output written past stdio is caught too. The first flush sends
// older text to its proper place. The function f has to return normally for the descriptor to be
// restored.
std::string capture_stderr(const std::function<void()>& f) {
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(tmp), 2);
  f();
  // Must come before the descriptor is restored, or text still buffered would go to the real
  // standard error.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(tmp);
  for (int c; (c = std::fgetc(tmp)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(tmp);
  return text;
}

parsed parse(const std::string& text) {
  // The reader needs a writable line with a terminator, and the copy stays alive for whatever
  // still points into it.
  lines.emplace_back(text.begin(), text.end());
  lines.back().push_back('\0');
  input_line_pointer = lines.back().data();
  parsed p;
  p.messages = capture_stderr([&] { p.section = expression(&p.e); });
  p.rest = input_line_pointer;
  return p;
}

}  // namespace asm_state
