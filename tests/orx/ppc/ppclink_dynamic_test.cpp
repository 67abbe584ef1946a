// PowerPC dynamic linking: PLT slots, copies of shared variables by the
// small-data limit, and the sizing of the linker-created sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/orx/ppc/ppclink_fixture.h"

using namespace ppclink;

namespace {

// An entry defined by a shared object and referenced by the link's objects.
elf_link_hash_entry* shared_symbol(link_fixture& f, const char* name, uint8_t type,
                                   orx_size_type size) {
  // The create argument is true, so the first lookup makes the entry. ELF_LINK_HASH_DEF_REGULAR
  // stays unset, which is what lets ppc_elf_adjust_dynamic_symbol move the symbol to a PLT slot or
  // a copy.
  elf_link_hash_entry* h = elf_link_hash_lookup(f.table, name, true, false, false);
  h->root.link_type = orx_link_hash_defined;
  h->root.def_section = f.in[DATA];
  h->root.def_value = 0x10;
  h->type = type;
  h->size = size;
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_REGULAR;
  return h;
}

// Linker-created sections are looked up on f.input because that file is the dynamic object of
// these links.
orx_section* linker(link_fixture& f, const char* name) {
  return orx_get_section_by_name(f.input, name);
}

TEST(PpcLinkDynamic, PltSlotsFollowTheHead) {
  link_fixture f;
  ASSERT_TRUE(ppc_elf_create_dynamic_sections(f.input, &f.info));
  elf_link_hash_entry* one = shared_symbol(f, "one", STT_FUNC, 0);
  elf_link_hash_entry* two = shared_symbol(f, "two", STT_FUNC, 0);
  // No relocation check runs in this test, so the flag that asks for a slot is set by hand.
  one->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
  two->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
  ASSERT_TRUE(ppc_elf_adjust_dynamic_symbol(&f.info, one));
  ASSERT_TRUE(ppc_elf_adjust_dynamic_symbol(&f.info, two));
  // The first slot starts right behind the 72-byte head and the next one 8 bytes on. The section
  // grows by 12 bytes per symbol, though: 72 + 2 * 12 = 96. Offsets and size therefore must not be
  // derived from one another. .rela.plt gets one 12-byte entry for each symbol.
  EXPECT_EQ(one->plt_offset, 72u);
  EXPECT_EQ(two->plt_offset, 80u);
  EXPECT_EQ(linker(f, ".plt")->raw_size, 96u);
  EXPECT_EQ(linker(f, ".rela.plt")->raw_size, 24u);
  // Not defined by a regular object: the symbol now stands for its slot.
  EXPECT_EQ(one->root.def_section, linker(f, ".plt"));
  EXPECT_EQ(one->root.def_value, 72u);
  EXPECT_NE(one->dynindx, -1);
}

TEST(PpcLinkDynamic, CopiesGoByTheSmallDataLimit) {
  // With a limit of 8, a variable of 8 bytes still counts as small data and 12 does not. The
  // alignment power is the size's base-2 logarithm rounded down, at most 4: 12 gives 3, and 64
  // would give 6 but stops at 4.
  struct copy_case {
    orx_size_type size;
    const char* copy;
    const char* rel;
    orx_vma offset;
    unsigned align;
  } cases[] = {{8, ".dynsbss", ".rela.sbss", 0, 3},
               {12, ".dynbss", ".rela.bss", 0, 3},
               {64, ".dynbss", ".rela.bss", 0, 4}};
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.size);
    link_fixture f;
    ASSERT_TRUE(ppc_elf_create_dynamic_sections(f.input, &f.info));
    orx_set_gp_size(f.input, 8);
    // The defining section has loaded contents, so the copy needs a relocation that has the loader
    // fetch the initial value; hence the 12 bytes and the NEEDS_COPY flag expected below.
    orx_set_section_flags(f.input, f.in[DATA], SEC_ALLOC | SEC_LOAD | SEC_CONTENTS);
    linker(f, c.copy)->raw_size = 1;  // the copy is aligned past what is there
    elf_link_hash_entry* v = shared_symbol(f, "v", STT_OBJECT, c.size);
    ASSERT_TRUE(ppc_elf_adjust_dynamic_symbol(&f.info, v));
    EXPECT_EQ(v->root.def_section, linker(f, c.copy));
    // The one byte already present pushes the copy to the next boundary: 1 rounds up to 8 for the
    // 8-byte variable, which then ends at 16. For 64 bytes it is 16 and 80.
    EXPECT_EQ(v->root.def_value, orx_vma{1} << c.align);
    EXPECT_EQ(linker(f, c.copy)->alignment_power, c.align);
    EXPECT_EQ(linker(f, c.copy)->raw_size, (orx_vma{1} << c.align) + c.size);
    EXPECT_EQ(linker(f, c.rel)->raw_size, 12u);
    EXPECT_NE(v->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_COPY, 0);
  }
}

TEST(PpcLinkDynamic, StaticSizingDropsEmptyRelocationsAndFillsTheGot) {
  // Without the prepared small-data sections, the relocation check has to set up the dynamic
  // object and the linker sections itself.
  link_fixture f(false);
  std::vector<elf_internal_rela> relocs = {rela(0x2, 1, R_PPC_GOT16, 0),
                                           rela(0x6, FX_FN, R_PPC_GOT16, 0)};
  // The relocations are passed as a bare pointer, so this count has to match the vector.
  f.in[TEXT]->reloc_count = 2;
  ASSERT_TRUE(ppc_elf_check_relocs(f.input, &f.info, f.in[TEXT], relocs.data()));
  orx_section* relgot = linker(f, ".rela.got");
  ASSERT_NE(relgot, nullptr);
  EXPECT_EQ(relgot->raw_size, 12u);  // the global's, until sizing sees a static link
  orx_section* out_relgot = orx_make_section(f.output, ".rela.got");
  relgot->output_section = out_relgot;
  // The empty output section must leave both the count and the list, so both are checked after
  // sizing.
  const unsigned before = f.output->section_count;

  ASSERT_TRUE(ppc_elf_size_dynamic_sections(f.output, &f.info));
  EXPECT_EQ(relgot->raw_size, 0u);
  EXPECT_EQ(f.output->section_count, before - 1);
  for (orx_section* s = f.output->sections; s != nullptr; s = s->next) EXPECT_NE(s, out_relgot);
  orx_section* got = linker(f, ".got");
  ASSERT_NE(got->contents, nullptr);
  // 16 bytes of head plus one word each for the local symbol and for fn.
  EXPECT_EQ(got->raw_size, 24u);
  EXPECT_NE(elf_file_part(f.input)->linker_section[LINKER_SECTION_SDATA]->section->contents,
            nullptr);

  // The GOT head once the link is done: blrl, then no .dynamic.
  got->output_section = f.out[DATA];
  ASSERT_TRUE(ppc_elf_finish_dynamic_sections(f.output, &f.info));
  EXPECT_EQ(orx_getb32(got->contents), 0x4E800021u);
  EXPECT_EQ(orx_getb32(got->contents + 4), 0u);
  // The entry size is recorded on the output section that holds the GOT, which is .data here.
  EXPECT_EQ(elf_section_data_of(f.out[DATA])->this_hdr.sh_entsize, 4u);
}

TEST(PpcLinkDynamic, DynamicExecutableNamesItsInterpreter) {
  link_fixture f;
  ASSERT_TRUE(orx_elf32_link_create_dynamic_sections(f.input, &f.info));
  ASSERT_TRUE(ppc_elf_size_dynamic_sections(f.output, &f.info));
  orx_section* interp = linker(f, ".interp");
  ASSERT_NE(interp, nullptr);
  // 16 characters of path and the terminating NUL.
  ASSERT_EQ(interp->raw_size, 17u);
  EXPECT_EQ(std::memcmp(interp->contents, "/usr/lib/ld.so.1", 17), 0);
  orx_section* dynamic = linker(f, ".dynamic");
  ASSERT_EQ(dynamic->raw_size, 8u);  // DT_DEBUG alone: no PLT, no relocations
  EXPECT_EQ(orx_getb32(dynamic->contents), DT_DEBUG);
  // The empty PLT does not reach the output.
  EXPECT_EQ(linker(f, ".plt")->contents, nullptr);
}

}  // namespace
