// Assembling test sources through the line reader and showing what the
// directives left behind: the bytes of each fragment of a section, its
// variable parts, and the fixups recorded against it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct yop_symbol;

namespace section_dump {

struct assembled {
  int status = 0;
  std::string out;  // the section dumps, then what check printed
  std::string err;  // messages
};

using source_files = std::vector<std::pair<std::string, std::string>>;

// In a child whose current directory holds the files (name, text): sets up
// the assembler, runs setup, assembles the files in order, makes the end-of-input check on
// conditionals, closes the subsections, prints the dump of each named section and runs check.
assembled assemble(
    const source_files& files, const std::vector<std::string>& sections,
    const std::function<void()>& setup = [] {}, const std::function<void()>& check = [] {});

// One section: "name:" then fixed bytes in hex, variable parts in brackets,
// one line per subsection, then one line per fixup.
std::string dump(const char* section_name);

// A symbol for the dumps: its name, or an expression symbol's expression.
std::string describe(const yop_symbol* symbol);

}  // namespace section_dump
