// An input section read and relocated for a final link: the relocated bytes,
// and problems reported through the linker's callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

namespace {

// Writes a small PowerPC ELF object, reads it back and relocates its .text into a buffer, first
// with a callback that lets the operation go on and then with one that refuses. The callback is a
// plain function pointer, so it shares these globals with the test: it appends each undefined name
// to the list and returns the current answer.
std::vector<std::string> undefined_names;
bool answer = true;

bool record_undefined(orx_link_info*, const char* name, orx_file*, orx_section*, orx_vma) {
  undefined_names.push_back(name);
  return answer;
}

// .text of 8 bytes with a 32-bit relocation against a .data symbol (value 4,
// addend 2) at 0 and one against an undefined symbol at 4.
void write_object(const std::string& path) {
  orx_file* file = orx_openw(path.c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(file, orx_object));
  ASSERT_TRUE(file->file_target->set_arch_mach(file, orx_arch_powerpc, 0));
  orx_section* text = orx_make_section(file, ".text");
  orx_section* data = orx_make_section(file, ".data");
  orx_set_section_flags(file, text, SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE | SEC_CONTENTS);
  orx_set_section_flags(file, data, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CONTENTS);
  orx_set_section_size(file, text, 8);
  orx_set_section_size(file, data, 8);
  orx_symbol* local = file->file_target->make_empty_symbol(file);
  local->name = "data_sym";
  local->section = data;
  local->value = 4;
  local->flags = SYM_GLOBAL;
  orx_symbol* ext = file->file_target->make_empty_symbol(file);
  ext->name = "ext";
  // Lying in the undefined section is what makes this symbol undefined; it gets no flags or value.
  ext->section = &orx_und_section;
  orx_symbol* table[3] = {local, ext, nullptr};
  ASSERT_TRUE(orx_set_symtab(file, table, 2));
  const orx_howto* addr32 = orx_reloc_type_lookup(file, ORX_RELOC_32);
  ASSERT_NE(addr32, nullptr);
  // These hold addresses of slots in the local table, so although they are static, they are good
  // only until this function returns; the file is closed before that.
  static orx_reloc r0, r1;
  r0 = {&table[0], 0, 2, addr32};
  r1 = {&table[1], 4, 0, addr32};
  static orx_reloc* list[2] = {&r0, &r1};
  orx_set_reloc(file, text, list, 2);
  // With zeros in place, the relocated word shows only what the symbol and addend contribute.
  const uint8_t zeros[8] = {};
  ASSERT_TRUE(orx_set_section_contents(file, text, zeros, 0, 8));
  ASSERT_TRUE(orx_set_section_contents(file, data, zeros, 0, 8));
  ASSERT_TRUE(orx_close(file)) << orx_errmsg(orx_get_error());
}

TEST(RelocatedContents, AppliesRelocationsAndReportsUndefinedSymbols) {
  testlib::TempDir dir;
  std::string path = dir.file("r.o");
  write_object(path);
  orx_file* in = orx_openr(path.c_str(), nullptr);
  ASSERT_TRUE(orx_check_format(in, orx_object)) << orx_errmsg(orx_get_error());
  // The upper bound is in bytes, so it is divided by the pointer size to give the number of slots.
  std::vector<orx_symbol*> syms(static_cast<size_t>(in->file_target->get_symtab_upper_bound(in)) /
                                sizeof(orx_symbol*));
  ASSERT_GT(in->file_target->get_symtab(in, syms.data()), 0);
  orx_section* text = orx_get_section_by_name(in, ".text");
  ASSERT_NE(text, nullptr);

  // All other callbacks stay null, so the input may cause no other kind of report.
  orx_link_callbacks callbacks{};
  callbacks.undefined_symbol = record_undefined;
  orx_link_info info{};
  info.callbacks = &callbacks;
  // Describes copying the whole input section: the size matches the 8 bytes of .text and of the
  // buffer below.
  orx_link_order order{};
  order.link_order_type = orx_indirect_link_order;
  order.section = text;
  order.size = 8;

  uint8_t out[8] = {};
  undefined_names.clear();
  answer = true;
  // Success returns the very buffer passed in and failure returns null, so comparing with out
  // checks both.
  ASSERT_EQ(orx_get_relocated_section_contents(in, &info, &order, out, false, syms.data()), out);
  EXPECT_EQ(orx_getb32(out), 6u);  // symbol value 4 + addend 2, sections at 0
  EXPECT_EQ(undefined_names, std::vector<std::string>{"ext"});
  EXPECT_TRUE(text->reloc_done);

  answer = false;  // a callback that refuses ends the operation
  EXPECT_EQ(orx_get_relocated_section_contents(in, &info, &order, out, false, syms.data()),
            nullptr);
  orx_close(in);
}

}  // namespace
