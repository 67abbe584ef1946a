// Relocation of an input section in a PowerPC final link: values applied in
// place, relocations handed on to the loader as section-relative entries,
// the small-data bases, the checks on targets and on the relocation itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/orx/elf/elf_test_support.h"
#include "tests/orx/ppc/ppclink_fixture.h"

using namespace ppclink;

namespace {

// One relocation applied in place: the word at `at` of the section before and after.
struct applied_case {
  const char* what;
  slot in;
  elf_internal_rela rel;
  uint32_t at, before, after;
};

TEST(PpcLinkRelocate, AppliedInPlace) {
  // clang-format off
  const applied_case cases[] = {
      // Within one output section: .text at 0x100, target 0x120, place 0x108.
      {"REL24 inside .text", TEXT, rela(0x8, 1, R_PPC_REL24, 0x20), 0x8, 0x48000001, 0x48000019},
      // 0x18000 carries into the high half: (0x18000 + 0x10000) >> 16.
      {"ADDR16_HA absolute", TEXT, rela(0x12, FX_ABS, R_PPC_ADDR16_HA, 0), 0x10, 0, 2},
      // The DREL base leaves out the output offset (0x20) of the base's section:
      // 0x20 + 4 - 0x8000.
      {"DREL_LO into .sdata", TEXT, rela(0x16, 3, R_PPC_VASTRO_DREL_LO, 4), 0x14, 0, 0x8024},
      {"DREL_HA into .sdata", TEXT, rela(0x1a, 3, R_PPC_VASTRO_DREL_HA, 4), 0x18, 0, 0},
      // SDA21 counts it (base 0x8020) and puts r13 into RA.
      {"SDA21 into .sdata", TEXT, rela(0x1c, 3, R_PPC_EMB_SDA21, 4), 0x1c, 0x80600000,
       0x806d8004},
      {"SDA21 into .sdata2", TEXT, rela(0x20, 5, R_PPC_EMB_SDA21, 0x10), 0x20, 0x806d0000,
       0x80628010},
      {"SDAREL16 into .sbss", TEXT, rela(0x26, 4, R_PPC_SDAREL16, 0), 0x24, 0, 0x8008},
      // Bit 15 of S - offset (0x100 - 0x2c) is clear: taken sets y, not taken clears it.
      {"REL14_BRTAKEN", TEXT, rela(0x2c, 1, R_PPC_REL14_BRTAKEN, 0x40), 0x2c, 0x41820000,
       0x41a20014},
      {"REL14_BRNTAKEN", TEXT, rela(0x30, 1, R_PPC_REL14_BRNTAKEN, 0x40), 0x30, 0x41a20000,
       0x41820010},
      {"SECTOFF", DATA, rela(0x0, 1, R_PPC_SECTOFF, 4), 0x0, 0, 0x104},
      {"NADDR32", DATA, rela(0x4, 1, R_PPC_EMB_NADDR32, 0x200), 0x4, 0, 0x100},
      {"weak undefined ADDR32 is 0 + A", TEXT, rela(0x34, FX_WEAK, R_PPC_ADDR32, 5), 0x34,
       0xffffffff, 5},
  };
  // clang-format on
  for (const applied_case& c : cases) {
    SCOPED_TRACE(c.what);
    link_fixture f;
    f.set_word(c.in, c.at, c.before);
    EXPECT_TRUE(f.relocate(c.in, {c.rel}));
    EXPECT_EQ(f.word(c.in, c.at), c.after);
    EXPECT_TRUE(f.out_relocs(c.in).empty());
  }
}

// Relocations the loader applies: written to the output section's buffer.
struct written_case {
  const char* what;
  slot in;
  elf_internal_rela rel;
  elf_internal_rela want;
};

TEST(PpcLinkRelocate, WrittenOutSectionRelative) {
  // clang-format off
  const written_case cases[] = {
      // "fn" is .text + 0x10 in an input placed at 0x100 of the output .text.
      {"ADDR32 .data -> .text", DATA, rela(0x4, FX_FN, R_PPC_ADDR32, 8),
       {0x44, elf32_r_info(1, R_PPC_ADDR32), 0x118}},
      // No high-adjust for HA: the loader does it once the address is known.
      {"ADDR16_HA .text -> .data", TEXT, rela(0x2, 2, R_PPC_ADDR16_HA, 0x8000),
       {0x102, elf32_r_info(2, R_PPC_ADDR16_HA), 0x8040}},
      {"REL32 across sections without ddrelocs", SDATA, rela(0x8, 2, R_PPC_REL32, 0),
       {0x28, elf32_r_info(2, R_PPC_REL32), 0x40}},
      // At 0, outside every section: the loader subtracts the place from A.
      {"REL32 to an undefined weak symbol", DATA, rela(0x8, FX_WEAK, R_PPC_REL32, 4),
       {0x48, elf32_r_info(0, R_PPC_REL32), 4}},
  };
  // clang-format on
  for (const written_case& c : cases) {
    SCOPED_TRACE(c.what);
    link_fixture f;
    f.set_word(c.in, c.rel.r_offset & ~3u, 0xdeadbeef);
    EXPECT_TRUE(f.relocate(c.in, {c.rel}));
    EXPECT_EQ(f.word(c.in, c.rel.r_offset & ~3u), 0xdeadbeefu);
    auto out = f.out_relocs(c.in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].r_offset, c.want.r_offset);
    EXPECT_EQ(out[0].r_info, c.want.r_info);
    EXPECT_EQ(out[0].r_addend, c.want.r_addend);
  }
}

// Refused relocations: the message, and the section left as it was.
struct refused_case {
  const char* what;
  slot in;
  elf_internal_rela rel;
  const char* message;  // after "<input file>: "; empty for none
};

TEST(PpcLinkRelocate, Refused) {
  // clang-format off
  const refused_case cases[] = {
      {"REL24 to another output section", TEXT, rela(0x8, 2, R_PPC_REL24, 0),
       "The target (<local symbol>) of a R_PPC_REL24 relocation is in the wrong section (.data)"},
      {"REL24 to an undefined weak symbol", TEXT, rela(0x8, FX_WEAK, R_PPC_REL24, 0),
       "The target (weak) of a R_PPC_REL24 relocation is in the wrong section (*UND*)"},
      {"DREL_LO into .text", DATA, rela(0x2, FX_FN, R_PPC_VASTRO_DREL_LO, 0),
       "The target (fn) of a R_PPC_VASTRO_DREL_LO relocation is in the wrong section (.text)"},
      {"SDAREL16 into .data", TEXT, rela(0x2, 2, R_PPC_SDAREL16, 0),
       "The target (<local symbol>) of a R_PPC_SDAREL16 relocation is in the wrong section "
       "(.data)"},
      {"SDA2REL into .sdata", TEXT, rela(0x2, 3, R_PPC_EMB_SDA2REL, 0),
       "The target (<local symbol>) of a R_PPC_EMB_SDA2REL relocation is in the wrong section "
       "(.sdata)"},
      {"type without descriptor", TEXT, rela(0x0, 1, 37, 0), "unknown relocation type 37"},
      {"COPY", TEXT, rela(0x0, FX_FN, R_PPC_COPY, 0),
       "Relocation R_PPC_COPY is not yet supported for symbol fn."},
      {"symbol index past the table", TEXT, rela(0x0, FX_SYMS, R_PPC_ADDR32, 0),
       "bad symbol index 11 in relocation 0"},
      {"field past the section end", TEXT, rela(0x3e, FX_ABS, R_PPC_ADDR32, 0),
       "relocation 0 (R_PPC_ADDR32) at 0x3e is outside section .text"},
      {"field for the loader past the section end", TEXT, rela(0x3e, FX_FN, R_PPC_ADDR32, 0),
       "relocation 0 (R_PPC_ADDR32) at 0x3e is outside section .text"},
      {"REL32 for the loader past the section end", SDATA, rela(0xfffffffc, 2, R_PPC_REL32, 0),
       "relocation 0 (R_PPC_REL32) at 0xfffffffc is outside section .sdata"},
      {"branch hint past the section end", TEXT, rela(0x3d, 1, R_PPC_REL14_BRTAKEN, 0),
       "relocation 0 (R_PPC_REL14_BRTAKEN) at 0x3d is outside section .text"},
      {"SDA21 far past the end", TEXT, rela(0xfffffffe, 3, R_PPC_EMB_SDA21, 0),
       "relocation 0 (R_PPC_EMB_SDA21) at 0xfffffffe is outside section .text"},
  };
  // clang-format on
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.what);
    link_fixture f;
    std::vector<uint8_t> before = f.contents[c.in];
    elftest::message_capture messages;
    EXPECT_FALSE(f.relocate(c.in, {c.rel}));
    if (*c.message != '\0') {
      ASSERT_EQ(messages.lines.size(), 1u);
      EXPECT_EQ(messages.lines[0], std::string(f.input->filename) + ": " + c.message);
    } else {
      EXPECT_TRUE(messages.lines.empty());
    }
    EXPECT_EQ(f.contents[c.in], before);
    EXPECT_TRUE(f.out_relocs(c.in).empty());
  }
}

// An undefined target goes to the linker's callback. When the linker goes on
// (it keeps the output) the field is applied with 0 in place, and even a
// pc-relative one is not refused a second time; when it stops, nothing is.
TEST(PpcLinkRelocate, UndefinedTargetIsAppliedWithZeroWhenTheLinkerGoesOn) {
  for (bool go_on : {true, false}) {
    SCOPED_TRACE(go_on ? "goes on" : "stops");
    link_fixture f;
    f.go_on_after_undefined = go_on;
    f.set_word(TEXT, 0x8, 0x48000001);
    elftest::message_capture messages;
    EXPECT_EQ(f.relocate(TEXT, {rela(0x0, FX_UNDEF, R_PPC_ADDR32, 5),
                                rela(0x8, FX_UNDEF, R_PPC_REL24, 0)}),
              go_on);
    EXPECT_EQ(f.undefined, (std::vector<std::string>{"undef", "undef"}));
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(f.word(TEXT, 0x0), go_on ? 5u : 0u);
    // The branch from 0x108 of .text to 0.
    EXPECT_EQ(f.word(TEXT, 0x8), go_on ? 0x4bfffef9u : 0x48000001u);
    EXPECT_TRUE(f.out_relocs(TEXT).empty());
  }
}

// A relocatable link passes relocations on unapplied, but refuses one whose
// field is not in its section as the final link does.
TEST(PpcLinkRelocate, RelocatableRefusesAFieldOutsideTheSection) {
  link_fixture f;
  f.info.relocatable = true;
  elftest::message_capture messages;
  EXPECT_FALSE(
      f.relocate(TEXT, {rela(0x4, FX_FN, R_PPC_REL24, 0), rela(0x1000, FX_FN, R_PPC_REL24, 0)}));
  ASSERT_EQ(messages.lines.size(), 1u);
  EXPECT_EQ(messages.lines[0],
            std::string(f.input->filename) +
                ": relocation 1 (R_PPC_REL24) at 0x1000 is outside section .text");
}

TEST(PpcLinkRelocate, CallbacksNameTheSymbol) {
  link_fixture f;
  EXPECT_FALSE(
      f.relocate(TEXT, {rela(0x0, FX_UNDEF, R_PPC_ADDR32, 0), rela(0x6, FX_BIG, R_PPC_ADDR16, 0),
                        rela(0x8, 1, R_PPC_REL24, 0x20)}));
  EXPECT_EQ(f.undefined, std::vector<std::string>{"undef"});
  EXPECT_EQ(f.overflows, std::vector<std::string>{"big R_PPC_ADDR16"});
  EXPECT_TRUE(f.out_relocs(TEXT).empty());
  // A failure does not stop the relocations after it.
  EXPECT_EQ(f.word(TEXT, 0x8), 0x18u);
}

TEST(PpcLinkRelocate, RelocatableMovesOnlySectionSymbolAddends) {
  link_fixture f;
  f.info.relocatable = true;
  EXPECT_TRUE(f.relocate(DATA, {rela(0x0, 2, R_PPC_ADDR32, 4), rela(0x4, FX_ABS, R_PPC_ADDR32, 4),
                                rela(0x8, FX_FN, R_PPC_ADDR32, 4)}));
  ASSERT_EQ(f.last_relocs.size(), 3u);
  EXPECT_EQ(f.last_relocs[0].r_addend, 0x44);  // .data sits at 0x40 of the output
  EXPECT_EQ(f.last_relocs[1].r_addend, 4);
  EXPECT_EQ(f.last_relocs[2].r_addend, 4);
  EXPECT_EQ(f.contents[DATA], std::vector<uint8_t>(0x40, 0));
  EXPECT_TRUE(f.out_relocs(DATA).empty());
}

TEST(PpcLinkRelocate, FullRelocationBufferIsNotOverrun) {
  link_fixture f;
  f.rel_buffers[DATA].resize(ELF32_RELA_SIZE);
  elf_section_data_of(f.out[DATA])->rel_hdr.sh_size = ELF32_RELA_SIZE;
  elftest::message_capture messages;
  EXPECT_FALSE(f.relocate(DATA, {rela(0x0, 1, R_PPC_ADDR32, 0), rela(0x4, 1, R_PPC_ADDR32, 0)}));
  EXPECT_EQ(f.out[DATA]->reloc_count, 1u);
  EXPECT_EQ(messages.lines.size(), 1u);  // the consistency failure
}

}  // namespace

namespace {

// A shared link turns absolute relocations into dynamic ones in the dynamic
// object's ".rela.data".
TEST(PpcLinkRelocate, SharedLinkWritesDynamicRelocations) {
  struct shared_case {
    const char* what;
    bool alloc;
    elf_internal_rela rel;
    elf_internal_rela want;
    uint32_t word_after;  // the word at the place afterwards
    // clang-format off
  } cases[] = {
      {"ADDR32 local becomes RELATIVE", true, rela(0x4, 1, R_PPC_ADDR32, 4),
       {0x44, elf32_r_info(0, R_PPC_RELATIVE), 0x104}, 0},
      {"RELATIVE in a section not loaded is applied too", false, rela(0x4, 1, R_PPC_ADDR32, 4),
       {0x44, elf32_r_info(0, R_PPC_RELATIVE), 0x104}, 0x104},
      {"global with a dynamic index", true, rela(0x4, FX_FN, R_PPC_ADDR32, 4),
       {0x44, elf32_r_info(5, R_PPC_ADDR32), 4}, 0},
      {"other kinds name the output section", true, rela(0x6, 1, R_PPC_ADDR16_LO, 4),
       {0x46, elf32_r_info(1, R_PPC_ADDR16_LO), 0x104}, 0},
  };
  // clang-format on
  for (const shared_case& c : cases) {
    SCOPED_TRACE(c.what);
    link_fixture f;
    f.info.shared = true;
    f.global(FX_FN)->dynindx = 5;
    elf_section_data_of(f.out[TEXT])->dynindx = 1;
    orx_set_section_flags(f.input, f.in[DATA],
                          c.alloc ? SEC_ALLOC | SEC_LOAD | SEC_CONTENTS : SEC_CONTENTS);
    // The input's section names: its ".data" relocations are ".rela.data".
    static char names[] = "\0.rela.data";
    elf_internal_shdr null_hdr{}, shstrtab{};
    shstrtab.sh_size = sizeof names;
    shstrtab.contents = reinterpret_cast<uint8_t*>(names);
    elf_internal_shdr* headers[] = {&null_hdr, &shstrtab};
    elf_file_data* d = elf_file_part(f.input);
    d->elf_sect_ptr = headers;
    d->elf_header.e_shnum = 2;
    d->elf_header.e_shstrndx = 1;
    elf_section_data_of(f.in[DATA])->rel_hdr.sh_name = 1;
    orx_section* dynrel = orx_make_section(f.input, ".rela.data");
    std::vector<uint8_t> room(ELF32_RELA_SIZE, 0);
    dynrel->contents = room.data();
    dynrel->raw_size = ELF32_RELA_SIZE;

    EXPECT_TRUE(f.relocate(DATA, {c.rel}));
    ASSERT_EQ(dynrel->reloc_count, 1u);
    elf_internal_rela got;
    orx_elf32_swap_reloca_in(f.output, room.data(), &got);
    EXPECT_EQ(got.r_offset, c.want.r_offset);
    EXPECT_EQ(got.r_info, c.want.r_info);
    EXPECT_EQ(got.r_addend, c.want.r_addend);
    EXPECT_EQ(f.word(DATA, c.rel.r_offset & ~3u), c.word_after);
    EXPECT_TRUE(f.out_relocs(DATA).empty());
    dynrel->contents = nullptr;
    d->elf_sect_ptr = nullptr;
    d->elf_header.e_shnum = 0;
  }
}

}  // namespace
