// The copy engine's renaming of leading characters, which needs targets whose
// symbols begin with a leading character: no configured vector has one, so
// the tests give the handles a copy of the ELF vector that does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/utils.h"
#include "tests/testlib/testlib.h"

namespace {

using testlib::run_in_child;
using testlib::TempDir;

// The names of the file's symbols in table order (locals first), joined by blanks.
std::string symbol_names(const std::string& path) {
  orx_file* file = orx_openr(path.c_str(), nullptr);
  if (file == nullptr || !orx_check_format(file, orx_object)) return "unreadable";
  std::vector<orx_symbol*> syms(
      static_cast<size_t>(file->file_target->get_symtab_upper_bound(file)) / sizeof(orx_symbol*) +
      1);
  long count = file->file_target->get_symtab(file, syms.data());
  std::string names;
  for (long i = 0; i < count; ++i) {
    const orx_symbol* sym = syms[static_cast<size_t>(i)];
    if ((sym->flags & SYM_SECTION) != 0) continue;
    if (!names.empty()) names += ' ';
    names += sym->name;
  }
  orx_close(file);
  return names;
}

// Copies the fixture with the leading character of the input and of the
// output target as given; the output's symbol names.
std::string copy_with(char input_char, char output_char, bool change, bool remove) {
  TempDir dir;
  std::string in = dir.file("in.o"), out = dir.file("out.o");
  const char* tools = std::getenv("TOOLCHAIN_TOOLS");
  std::string make = std::string(tools ? tools : TOOLCHAIN_TOOLS_DIR) + "/mkobj locals " + in;
  if (std::system(make.c_str()) != 0) return "no fixture";
  auto r = run_in_child([&] {
    program_name = "prog";
    orx_init();
    copier::strip_symbols = copier::STRIP_NONE;
    copier::change_leading_char = change;
    copier::remove_leading_char = remove;
    static orx_target input_vec = orx_elf32_vastro_vec, output_vec = orx_elf32_vastro_vec;
    input_vec.symbol_leading_char = input_char;
    output_vec.symbol_leading_char = output_char;
    orx_file* input = orx_openr(in.c_str(), "elf32-vastro");
    if (input == nullptr || !orx_check_format(input, orx_object)) std::exit(3);
    input->file_target = &input_vec;
    orx_file* output = orx_openw(out.c_str(), "elf32-vastro");
    if (output == nullptr) std::exit(4);
    output->file_target = &output_vec;
    copy_object(input, output);
    // The writer takes relocations against symbols of another vector for
    // foreign ones; the names are settled, so both go back to the real vector.
    input->file_target = output->file_target = &orx_elf32_vastro_vec;
    std::exit(orx_close(output) && copier::status == 0 ? 0 : 5);
  });
  if (r.status != 0) return "copy failed: " + std::to_string(r.status) + " " + r.err;
  orx_init();
  return symbol_names(out);
}

TEST(CopyEngineLeadingChar, ChangedRemovedOrLeftAlone) {
  struct Row {
    char input_char, output_char;
    bool change, remove;
    const char* names;
  } rows[] = {
      // Unchanged unless asked, and when both targets agree.
      {'\0', '_', false, false,
       "x.c lfunc .L1 .LC0 _.L_tmp ldata note_sym __kwel__ gfunc gdata rodata_sym __telvoppc__ "
       "undef_fn unused_undef"},
      {'_', '_', true, false,
       "x.c lfunc .L1 .LC0 _.L_tmp ldata note_sym __kwel__ gfunc gdata rodata_sym __telvoppc__ "
       "undef_fn unused_undef"},
      // The output's character goes in front of every name.
      {'\0', '_', true, false,
       "_x.c _lfunc _.L1 _.LC0 __.L_tmp _ldata _note_sym ___kwel__ _gfunc _gdata _rodata_sym "
       "___telvoppc__ _undef_fn _unused_undef"},
      // Only names that begin with the input's character lose it, or have it replaced.
      {'_', '\0', true, false,
       "x.c lfunc .L1 .LC0 .L_tmp ldata note_sym _kwel__ gfunc gdata rodata_sym _telvoppc__ "
       "undef_fn unused_undef"},
      {'_', '.', true, false,
       "x.c lfunc .L1 .LC0 ..L_tmp ldata note_sym ._kwel__ gfunc gdata rodata_sym ._telvoppc__ "
       "undef_fn unused_undef"},
      // Removal touches global, weak, undefined and common symbols only.
      {'_', '_', false, true,
       "x.c lfunc .L1 .LC0 _.L_tmp ldata note_sym __kwel__ gfunc gdata rodata_sym _telvoppc__ "
       "undef_fn unused_undef"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(copy_with(row.input_char, row.output_char, row.change, row.remove), row.names)
        << "in '" << row.input_char << "' out '" << row.output_char << "' change " << row.change
        << " remove " << row.remove;
}

}  // namespace
