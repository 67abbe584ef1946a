// Helpers of the linker front-end tests: a fresh front end, parsing a text
// as one of the four inputs, a compact dump of the statement list, and a
// link hash table to evaluate symbols against.
#pragma once

#include <string>

#include "orx/orx.h"
#include "vink/vinkexp.h"
#include "vink/vinklang.h"

using namespace vink;
namespace vinktest {

// Empties the statement list, the scanner, the version list and the settings.
void reset();
// Parses text from memory as parser_input `which` (1 script, 2 MRI, 3 version, 4 --defsym).
void parse(const std::string& text, int which);
// The statement list in a one-line form, e.g. "os(.text){wild(*,.text)} assign(x=0x10)".
std::string dump_statements();
std::string dump_exp(const exp_node* e);
// A link hash table for link_info, made once.
void make_link_hash();
orx_link_hash_entry* define(const char* name, orx_section* section, orx_vma value);
// Runs body in a child process and returns what it wrote to standard error and its status.
std::string child_err(void (*body)(), int* status = nullptr);

}  // namespace vinktest
