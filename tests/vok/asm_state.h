// A minimal assembler state for the expression, symbol and fragment tests:
// an output handle whose target makes plain library symbols, the standard
// and assembler sections, an empty symbol table and .text subsection 0 as
// the current place, and the PowerPC back end set up with its defaults.
// Messages are captured from standard error.
#pragma once

#include <functional>
#include <string>

#include "vok/as.h"

namespace asm_state {

// Sets up everything afresh (symbols and subsections of earlier tests are
// forgotten).
void reset();

// Runs f with standard error captured; returns what was written.
std::string capture_stderr(const std::function<void()>& f);

// The result of reading one expression from a line.
struct parsed {
  yop_expression e;
  orx_section* section = nullptr;
  std::string rest;      // the input left after the expression
  std::string messages;  // standard error while reading
};

// Reads one whole expression (rank 0) from text.
parsed parse(const std::string& text);

// A section for tests, with its index set like the output's.
orx_section* make_section(const char* name, int index);

// One whole assembly of a source file into an object file as the program
// makes it, in this process: a run begins, settings (if any) applies the
// options, then the assembler's one entry runs. Returns its exit status.
int assemble_file(const std::string& source, const std::string& object,
                  const std::function<void()>& settings = nullptr);

}  // namespace asm_state
