// The relocation checks of a PowerPC link: the linker's small-data sections
// with their base symbols, GOT and pointer reservations, and the relocations
// that a shared object cannot have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/orx/elf/elf_test_support.h"
#include "tests/orx/ppc/ppclink_fixture.h"

using namespace ppclink;

namespace {

// Runs the check on one section as if it had been read with these relocations. The count has to be
// set on the section because the call receives a bare pointer. The list is taken by value, since
// data() must give a writable array, and it lives only until the call returns.
bool check(link_fixture& f, slot s, std::vector<elf_internal_rela> relocs) {
  f.in[s]->reloc_count = static_cast<unsigned>(relocs.size());
  return ppc_elf_check_relocs(f.input, &f.info, f.in[s], relocs.data());
}

// The section the linker made, not the input's own of the same name.
orx_section* linker_section(orx_file* file, const char* name) {
  // A lookup by name alone could return the input's own .sdata, so the list is walked and
  // SEC_LINKER_CREATED is required too. Returns null if there is no such section.
  for (orx_section* s = file->sections; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0 && (s->flags & SEC_LINKER_CREATED) != 0) return s;
  return nullptr;
}

TEST(PpcLinkCheck, FirstCheckMakesSmallDataAndGot) {
  link_fixture f(false);
  // A plain address relocation needs neither small data nor a GOT entry, yet the first check makes
  // all of these sections.
  EXPECT_TRUE(check(f, TEXT, {rela(0x0, 1, R_PPC_ADDR32, 0)}));
  EXPECT_EQ(f.table->dynobj, f.input);
  struct want {
    int kind;
    const char* section;
    const char* base;
    orx_flags flags;
  } wants[] = {{LINKER_SECTION_SDATA, ".sdata", "_SDA_BASE_", 0x820203},
               {LINKER_SECTION_SDATA2, ".sdata2", "_SDA2_BASE_", 0x820213}};
  for (const want& w : wants) {
    SCOPED_TRACE(w.section);
    orx_section* s = linker_section(f.input, w.section);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, f.in[w.kind == LINKER_SECTION_SDATA ? SDATA : SDATA2]);
    EXPECT_EQ(s->flags, w.flags);
    EXPECT_EQ(s->alignment_power, 2u);
    // The first false asks for no new entry, so a symbol is found only if the check has made it.
    elf_link_hash_entry* h = elf_link_hash_lookup(f.table, w.base, false, false, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->root.link_type, orx_link_hash_defined);
    EXPECT_EQ(h->root.def_section, s);
    // The base lies 0x8000 into the section, so signed 16-bit offsets from -0x8000 to 0x7fff reach
    // its first 64K.
    EXPECT_EQ(h->root.def_value, 0x8000u);
    EXPECT_EQ(h->type, STT_OBJECT);
    EXPECT_EQ(elf_file_part(f.input)->linker_section[w.kind]->sym_hash, h);
  }
  orx_section* got = orx_get_section_by_name(f.input, ".got");
  ASSERT_NE(got, nullptr);
  // The GOT starts with 16 reserved bytes; entries for symbols come after them.
  EXPECT_EQ(got->raw_size, 16u);
  // A second check finds what the first made.
  EXPECT_TRUE(check(f, DATA, {rela(0x0, 1, R_PPC_ADDR32, 0)}));
  EXPECT_EQ(orx_get_section_by_name(f.input, ".got")->raw_size, 16u);
}

TEST(PpcLinkCheck, BaseSymbolAlreadyDefinedIsKept) {
  link_fixture f(false);
  elf_link_hash_entry* mine = elf_link_hash_lookup(f.table, "_SDA_BASE_", true, false, false);
  // Set by hand to look like a symbol that an input file has already defined.
  mine->root.link_type = orx_link_hash_defined;
  mine->root.def_section = f.in[DATA];
  mine->root.def_value = 0x10;
  // An empty list is enough to have the linker sections made.
  EXPECT_TRUE(check(f, TEXT, {}));
  EXPECT_EQ(mine->root.def_section, f.in[DATA]);
  EXPECT_EQ(mine->root.def_value, 0x10u);
  // The linker section must use the symbol it found, so that offsets are measured from the user's
  // base.
  EXPECT_EQ(elf_file_part(f.input)->linker_section[LINKER_SECTION_SDATA]->sym_hash, mine);
}

TEST(PpcLinkCheck, GotEntriesAreReservedOncePerSymbol) {
  link_fixture f(false);
  EXPECT_TRUE(check(f, TEXT,
                    {rela(0x2, 1, R_PPC_GOT16, 0), rela(0x6, 1, R_PPC_GOT16_LO, 4),
                     rela(0xa, FX_FN, R_PPC_GOT16, 0), rela(0xe, FX_FN, R_PPC_GOT16_HA, 0)}));
  orx_section* got = orx_get_section_by_name(f.input, ".got");
  // 16 reserved bytes plus one 4-byte entry for each of the two symbols. The two relocations
  // against symbol 1 share an entry although their addends, 0 and 4, differ.
  EXPECT_EQ(got->raw_size, 24u);
  EXPECT_EQ(elf_file_part(f.input)->local_got_offsets[1], 16u);
  // Symbol 2 has no GOT relocation and keeps the mark for "no entry".
  EXPECT_EQ(elf_file_part(f.input)->local_got_offsets[2], static_cast<orx_vma>(-1));
  EXPECT_EQ(f.global(FX_FN)->got_offset, 20u);
  EXPECT_NE(f.global(FX_FN)->dynindx, -1);
  // One Elf32 relocation of three 4-byte words, for the global function; the local symbol's entry
  // gets none.
  EXPECT_EQ(orx_get_section_by_name(f.input, ".rela.got")->raw_size, 12u);
}

TEST(PpcLinkCheck, FirstGotEntryIsTwelveFromTheGotSymbol) {
  link_fixture f(false);
  ASSERT_TRUE(check(f, TEXT, {rela(0x2, 1, R_PPC_GOT16, 0)}));
  orx_section* got = orx_get_section_by_name(f.input, ".got");
  // The check only reserves space, so the test supplies the memory that relocating writes into.
  std::vector<uint8_t> words(got->raw_size, 0);
  got->contents = words.data();
  got->output_section = f.out[DATA];
  EXPECT_TRUE(f.relocate(TEXT, {rela(0x2, 1, R_PPC_GOT16, 0)}));
  // The relocation at offset 2 fills the low half of the big-endian word at 0. The entry is at 16
  // in the section and the result is 12, so the GOT symbol lies at 4.
  EXPECT_EQ(f.word(TEXT, 0) & 0xffff, 12u);
  EXPECT_EQ(orx_getb32(&words[16]), 0x100u);  // .text's place in the output
  // The words vector is destroyed before the fixture, which must not be left with a pointer into
  // it.
  got->contents = nullptr;
}

TEST(PpcLinkCheck, PointerEntriesPerSymbolAndAddend) {
  link_fixture f(false);
  EXPECT_TRUE(check(f, TEXT,
                    {rela(0x2, 2, R_PPC_EMB_SDAI16, 0), rela(0x6, 2, R_PPC_EMB_SDAI16, 0),
                     rela(0xa, 2, R_PPC_EMB_SDAI16, 8), rela(0xe, 1, R_PPC_EMB_SDA2I16, 0)}));
  elf_linker_section* sdata = elf_file_part(f.input)->linker_section[LINKER_SECTION_SDATA];
  elf_linker_section* sdata2 = elf_file_part(f.input)->linker_section[LINKER_SECTION_SDATA2];
  // Unlike GOT entries, pointers are kept per symbol and addend: the repeated addend 0 shares one,
  // and addend 8 gets a second.
  EXPECT_EQ(sdata->section->raw_size, 8u);
  EXPECT_EQ(sdata2->section->raw_size, 4u);

  // Relocating stores each pointer once and gives its distance from the base.
  std::vector<uint8_t> pointers(8, 0), pointers2(4, 0);
  sdata->section->contents = pointers.data();
  sdata->section->output_section = f.out[SDATA];
  sdata->section->output_offset = 0x30;
  sdata2->section->contents = pointers2.data();
  sdata2->section->output_section = f.out[SDATA2];
  EXPECT_TRUE(
      f.relocate(TEXT, {rela(0x2, 2, R_PPC_EMB_SDAI16, 0), rela(0x6, 2, R_PPC_EMB_SDAI16, 0),
                        rela(0xa, 2, R_PPC_EMB_SDAI16, 8)}));
  // .data sits at 0x40: the addend-0 pointer is at 0, the addend-8 one at 4;
  // each value is the pointer's place (0x30 + entry) less the base 0x8000.
  EXPECT_EQ(orx_getb32(&pointers[0]), 0x40u);
  EXPECT_EQ(orx_getb32(&pointers[4]), 0x48u);
  // 0x30 - 0x8000 is -0x7fd0, stored in 16 bits as 0x8030.
  EXPECT_EQ(f.word(TEXT, 0) & 0xffff, 0x8030u);
  EXPECT_EQ(f.word(TEXT, 4) & 0xffff, 0x8030u);
  EXPECT_EQ(f.word(TEXT, 8) & 0xffff, 0x8034u);
  // Both vectors go away before the fixture does, as in the GOT test above.
  sdata->section->contents = nullptr;
  sdata2->section->contents = nullptr;
}

struct refusal_case {
  const char* what;
  bool shared;
  elf_internal_rela rel;
  const char* message;  // after "<input file>: "; empty for none
};

TEST(PpcLinkCheck, Refusals) {
  const refusal_case cases[] = {
      {"SDAREL16 shared", true, rela(0x2, 3, R_PPC_SDAREL16, 0),
       "relocation R_PPC_SDAREL16 cannot be used when making a shared object"},
      {"SDA21 shared", true, rela(0x0, 3, R_PPC_EMB_SDA21, 0),
       "relocation R_PPC_EMB_SDA21 cannot be used when making a shared object"},
      {"SDAI16 shared", true, rela(0x2, 3, R_PPC_EMB_SDAI16, 0),
       "relocation R_PPC_EMB_SDAI16 cannot be used when making a shared object"},
      {"SDA2I16 shared", true, rela(0x2, 5, R_PPC_EMB_SDA2I16, 0),
       "relocation R_PPC_EMB_SDA2I16 cannot be used when making a shared object"},
      {"PLTREL24 local", false, rela(0x0, 1, R_PPC_PLTREL24, 0), ""},
      {"symbol index past the table", false, rela(0x0, FX_SYMS + 3, R_PPC_GOT16, 0),
       "bad symbol index 14 in relocation 0"},
  };
  // Each case gets a fresh fixture, so nothing that an earlier check made can affect it.
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    link_fixture f(false);
    f.info.shared = c.shared;
    elftest::message_capture messages;
    // Clears any error left by the previous case, so the value read below comes from this check.
    orx_set_error(orx_error_no_error);
    EXPECT_FALSE(check(f, TEXT, {c.rel}));
    EXPECT_EQ(orx_get_error(), orx_error_bad_value);
    // The local R_PPC_PLTREL24 case is refused with the error code alone, so no message at all may
    // appear.
    if (*c.message != '\0') {
      ASSERT_EQ(messages.lines.size(), 1u);
      EXPECT_EQ(messages.lines[0], std::string(f.input->filename) + ": " + c.message);
    } else {
      EXPECT_TRUE(messages.lines.empty());
    }
  }
}

// The check only records the request for a PLT entry and makes the symbol dynamic. A relocatable
// link does neither.
TEST(PpcLinkCheck, PltRequestAndRelocatableLink) {
  link_fixture f(false);
  EXPECT_TRUE(check(f, TEXT, {rela(0x0, FX_FN, R_PPC_PLTREL24, 0)}));
  EXPECT_NE(f.global(FX_FN)->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT, 0);
  EXPECT_NE(f.global(FX_FN)->dynindx, -1);

  link_fixture r(false);
  r.info.relocatable = true;
  EXPECT_TRUE(check(r, TEXT, {rela(0x0, FX_FN, R_PPC_PLTREL24, 0), rela(0x2, 1, R_PPC_GOT16, 0)}));
  // No file was chosen to hold the linker's sections, even though the list contains a GOT
  // relocation.
  EXPECT_EQ(r.table->dynobj, nullptr);
  EXPECT_EQ(r.global(FX_FN)->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT, 0);
}

}  // namespace
