// Relocation kinds: the overflow rules at their boundaries, the field update of
// a final link, perform against install, and the relocation code names.
#include "orx/reloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "orx/orx.h"

namespace {

TEST(OrxReloc, OverflowRulesAtTheirBoundaries) {
  struct Case {
    orx_overflow_rule rule;
    unsigned int bitsize;
    unsigned int shift;
    orx_vma value;
    bool overflow;
  };
  // clang-format off
  const Case cases[] = {
      {orx_overflow_signed, 16, 0, 0xffff8000, false},  // -32768
      {orx_overflow_signed, 16, 0, 0x7fff, false},
      {orx_overflow_signed, 16, 0, 0x8000, true},
      {orx_overflow_signed, 16, 0, 0xffff7fff, true},  // -32769
      {orx_overflow_signed, 24, 2, 0x01fffffc, false},
      {orx_overflow_signed, 24, 2, 0x02000000, true},
      {orx_overflow_signed, 24, 2, 0xfe000000, false},  // the shift keeps the sign
      {orx_overflow_signed, 24, 2, 0xfdfffffc, true},
      {orx_overflow_signed, 32, 0, 0x80000000, false},
      {orx_overflow_unsigned, 16, 0, 0xffff, false},
      {orx_overflow_unsigned, 16, 0, 0x10000, true},
      {orx_overflow_unsigned, 16, 16, 0xffffffff, false},
      {orx_overflow_unsigned, 32, 0, 0xffffffff, false},
      {orx_overflow_bitfield, 16, 0, 0xffff, false},
      {orx_overflow_bitfield, 16, 0, 0xffffffff, false},  // -1
      {orx_overflow_bitfield, 16, 0, 0x10000, true},
      {orx_overflow_bitfield, 16, 0, 0x80000000, true},
      {orx_overflow_bitfield, 24, 2, 0xfc000000, false},  // passes on the sign-filled retry
      {orx_overflow_bitfield, 24, 2, 0x80000000, true},   // fails both tries
      {orx_overflow_bitfield, 24, 2, 0x04000000, true},   // positive: no retry
      {orx_overflow_bitfield, 24, 0, 0xfc000000, true},   // no shift: no retry
      {orx_overflow_bitfield, 32, 0, 0x12345678, false},
      // A field of no bits holds 0 only (and, for the sign-aware rules, its sign fill).
      {orx_overflow_unsigned, 0, 0, 0, false},
      {orx_overflow_unsigned, 0, 0, 1, true},
      {orx_overflow_signed, 0, 0, 0, false},
      {orx_overflow_signed, 0, 0, 1, true},
      {orx_overflow_bitfield, 0, 0, 0xffffffff, false},
      {orx_overflow_bitfield, 0, 0, 1, true},
      {orx_overflow_ignore, 1, 0, 0xffffffff, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(orx_check_overflow(c.rule, c.bitsize, c.shift, c.value),
              c.overflow ? orx_reloc_overflow : orx_reloc_ok)
        << "rule " << c.rule << " bits " << c.bitsize << " shift " << c.shift << " value 0x"
        << std::hex << c.value;
  }
}

TEST(OrxReloc, FieldSizes) {
  struct Case {
    int size;
    unsigned int bytes;
  };
  for (Case c :
       {Case{0, 1}, Case{1, 2}, Case{-1, 2}, Case{2, 4}, Case{-2, 4}, Case{3, 0}, Case{4, 8}}) {
    orx_howto howto{};
    howto.size = c.size;
    EXPECT_EQ(orx_get_reloc_size(&howto), c.bytes) << c.size;
  }
}

orx_howto make_howto(int size, unsigned int bitsize, orx_overflow_rule rule, uint32_t src,
                     uint32_t dst) {
  orx_howto howto{};
  howto.size = size;
  howto.bitsize = bitsize;
  howto.overflow = rule;
  howto.name = "TEST";
  howto.src_mask = src;
  howto.dst_mask = dst;
  return howto;
}

// A big-endian handle and an input section placed in an output section, with
// a symbol in a second section placed elsewhere.
class OrxRelocApply : public ::testing::Test {
 protected:
  void SetUp() override {
    target.vector_name = "reloc-test";
    target.getx16 = orx_getb16;
    target.putx16 = orx_putb16;
    target.getx32 = orx_getb32;
    target.putx32 = orx_putb32;
    file = _orx_new_orx();
    ASSERT_NE(file, nullptr);
    file->file_target = &target;

    out.vma = 0x1000;
    sec.name = ".text";
    sec.final_size = sec.raw_size = sizeof contents;
    sec.output_section = &out;
    sec.output_offset = 0x20;
    symout.vma = 0x2000;
    symsec.name = ".data";
    symsec.output_section = &symout;
    symsec.output_offset = 0x100;
    sym.name = "target";
    sym.section = &symsec;
    sym.flags = SYM_GLOBAL;
    sym.value = 0x10;
    symp = &sym;
    reloc.symbol_ptr = &symp;
    reloc.reloc_address = 0;
    reloc.addend = 4;
    reloc.howto = &howto;
  }
  void TearDown() override { orx_close_all_done(file); }

  uint32_t word(size_t at) const { return orx_getb32(contents + at); }

  orx_target target{};
  orx_file* file = nullptr;
  orx_section out{}, sec{}, symout{}, symsec{};
  orx_symbol sym{};
  orx_symbol* symp = nullptr;
  orx_howto howto = make_howto(2, 32, orx_overflow_bitfield, 0, 0xffffffff);
  orx_reloc reloc{};
  uint8_t contents[8] = {};
  char* message = nullptr;
};

TEST_F(OrxRelocApply, PerformFinalWritesTheField) {
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message), orx_reloc_ok);
  EXPECT_EQ(word(0), 0x2114u);  // value + output vma + output offset + addend
  EXPECT_EQ(reloc.addend, 0u);
  EXPECT_EQ(reloc.reloc_address, 0u);
}

TEST_F(OrxRelocApply, PerformAndInstallForRelocatableOutput) {
  // Not partial-in-place: the value goes to the addend, the contents stay.
  orx_reloc copy = reloc;
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, file, &message), orx_reloc_ok);
  EXPECT_EQ(reloc.addend, 0x114u);  // no output vma for a relocatable output
  EXPECT_EQ(reloc.reloc_address, 0x20u);
  EXPECT_EQ(orx_install_relocation(file, &copy, contents, 0, &sec, &message), orx_reloc_ok);
  EXPECT_EQ(copy.addend, 0x114u);
  EXPECT_EQ(copy.reloc_address, 0x20u);
  EXPECT_EQ(word(0), 0u);

  // Partial-in-place: the value goes into the contents too, output vma included.
  howto.partial_inplace = true;
  howto.src_mask = 0xffffffff;
  orx_putb32(0x1, contents + 4);
  reloc.reloc_address = 4;  // the buffer holds the section from offset 4 on
  reloc.addend = 4;
  EXPECT_EQ(orx_install_relocation(file, &reloc, contents + 4, 4, &sec, &message), orx_reloc_ok);
  EXPECT_EQ(word(4), 0x2115u);
  EXPECT_EQ(reloc.addend, 0x2114u);
  EXPECT_EQ(reloc.reloc_address, 0x24u);
}

TEST_F(OrxRelocApply, UndefinedSymbols) {
  sym.section = &orx_und_section;
  sym.value = 0;
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message),
            orx_reloc_undefined);
  EXPECT_EQ(word(0), 4u);  // written all the same: the addend alone

  sym.flags = SYM_WEAK;
  reloc.addend = 0;
  orx_putb32(0xdeadbeef, contents);
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message), orx_reloc_ok);
  EXPECT_EQ(word(0), 0u);

  sym.flags = SYM_GLOBAL;
  EXPECT_EQ(orx_install_relocation(file, &reloc, contents, 0, &sec, &message), orx_reloc_ok);
}

TEST_F(OrxRelocApply, PcRelativeOffsets) {
  howto.pc_relative = true;
  howto.pcrel_offset = true;
  reloc.reloc_address = 4;
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message), orx_reloc_ok);
  EXPECT_EQ(word(4), 0x2114u - 0x1020u - 4u);

  // install subtracts the address only for partial-in-place kinds
  orx_reloc copy = reloc;
  copy.reloc_address = 4;
  copy.addend = 4;
  ASSERT_EQ(orx_install_relocation(file, &copy, contents, 0, &sec, &message), orx_reloc_ok);
  EXPECT_EQ(copy.addend, 0x114u - 0x1020u);
}

TEST_F(OrxRelocApply, AbsoluteSymbolOnlyMovesTheAddress) {
  sym.section = &orx_abs_section;
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, file, &message), orx_reloc_ok);
  EXPECT_EQ(reloc.reloc_address, 0x20u);
  EXPECT_EQ(reloc.addend, 4u);
  EXPECT_EQ(orx_install_relocation(file, &reloc, contents, 0, &sec, &message), orx_reloc_ok);
  EXPECT_EQ(reloc.reloc_address, 0x40u);
  EXPECT_EQ(word(0), 0u);
}

TEST_F(OrxRelocApply, WholeFieldMustFitInTheSection) {
  for (orx_vma address : {5u, 7u, 8u, 0xfffffffeu}) {
    reloc.reloc_address = address;
    EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message),
              orx_reloc_outofrange)
        << address;
    EXPECT_EQ(orx_install_relocation(file, &reloc, contents, 0, &sec, &message),
              orx_reloc_outofrange)
        << address;
    EXPECT_EQ(_orx_final_link_relocate(&howto, file, &sec, contents, address, 0, 0),
              orx_reloc_outofrange)
        << address;
  }
  reloc.reloc_address = 2;  // before the buffer's start offset
  EXPECT_EQ(orx_install_relocation(file, &reloc, contents + 4, 4, &sec, &message),
            orx_reloc_outofrange);
  reloc.reloc_address = 4;
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message), orx_reloc_ok);
}

TEST_F(OrxRelocApply, SizeCodes) {
  struct Case {
    int size;
    uint32_t before;
    uint32_t after;
  };
  // The symbol and addend give 0x2114; negated sizes subtract it from the field.
  const Case cases[] = {
      {0, 0x11223344, 0x25223344},  // one byte: 0x11 + 0x14 under a one-byte mask
      {1, 0x11223344, 0x32363344},
      {2, 0x11223344, 0x11225458},
      {-2, 0x00010000, 0x0000deec},
  };
  for (const Case& c : cases) {
    howto = make_howto(c.size, 32, orx_overflow_ignore, 0xffffffff, 0xffffffff);
    if (c.size == 0) howto.src_mask = howto.dst_mask = 0xff;
    orx_putb32(c.before, contents);
    reloc.addend = 4;
    ASSERT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message), orx_reloc_ok)
        << c.size;
    EXPECT_EQ(word(0), c.after) << c.size;
  }
  howto.size = 5;
  EXPECT_EQ(orx_perform_relocation(file, &reloc, contents, &sec, nullptr, &message),
            orx_reloc_other);
  howto.size = -1;  // the install form has no negated two-byte field
  howto.partial_inplace = true;
  EXPECT_EQ(orx_install_relocation(file, &reloc, contents, 0, &sec, &message), orx_reloc_other);
}

TEST_F(OrxRelocApply, RelocateContentsCountsTheFieldsAddend) {
  // A signed 16-bit field at bit 0 whose contents already hold an addend.
  orx_howto h = make_howto(1, 16, orx_overflow_signed, 0xffff, 0xffff);
  struct Case {
    uint16_t field;
    orx_vma value;
    orx_reloc_status status;
    uint16_t after;
  };
  const Case cases[] = {
      {0x7fff, 1, orx_reloc_overflow, 0x8000},  // 0x7fff + 1 passes the signed maximum
      {0xffff, 0x8000, orx_reloc_ok, 0x7fff},   // -1 in the field brings 0x8000 back in range
      {0x0000, 0xffff8000, orx_reloc_ok, 0x8000},
      {0x8000, 0xffffffff, orx_reloc_overflow, 0x7fff},
  };
  for (const Case& c : cases) {
    orx_putb16(c.field, contents);
    EXPECT_EQ(_orx_relocate_contents(&h, file, c.value, contents), c.status)
        << std::hex << c.field << " + " << c.value;
    EXPECT_EQ(orx_getb16(contents), c.after);
  }

  // Negated four-byte field: the value is subtracted from the field.
  orx_howto neg = make_howto(-2, 32, orx_overflow_ignore, 0xffffffff, 0xffffffff);
  orx_putb32(0x100, contents);
  EXPECT_EQ(_orx_relocate_contents(&neg, file, 0x10, contents), orx_reloc_ok);
  EXPECT_EQ(word(0), 0xf0u);
}

TEST_F(OrxRelocApply, FinalLinkRelocatePcRelative) {
  orx_howto h = make_howto(2, 32, orx_overflow_signed, 0, 0xffffffff);
  h.pc_relative = true;
  h.pcrel_offset = true;
  EXPECT_EQ(_orx_final_link_relocate(&h, file, &sec, contents, 4, 0x3000, 8), orx_reloc_ok);
  EXPECT_EQ(word(4), 0x3008u - 0x1020u - 4u);
}

TEST(OrxRelocNames, CodeNames) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {0, "@@uninitialized@@"},
      {ORX_RELOC_64, "ORX_RELOC_64"},
      {ORX_RELOC_PPC_B26, "ORX_RELOC_PPC_B26"},
      {164, "ORX_RELOC_PPC_VASTRO_DREL"},
      {ORX_RELOC_CTOR, "ORX_RELOC_CTOR"},
      {233, "ORX_RELOC_TIC30_LDP"},
      {234, "@@overflow: ORX_RELOC_UNUSED@@"},
  };
  for (const Case& c : cases) EXPECT_STREQ(orx_get_reloc_code_name(c.code), c.name) << c.code;
  EXPECT_EQ(ORX_RELOC_PPC_B26, 134u);
  EXPECT_EQ(ORX_RELOC_CTOR, 168u);
  EXPECT_EQ(orx_get_reloc_code_name(235), nullptr);
  EXPECT_EQ(orx_get_reloc_code_name(-1), nullptr);

  // Every real code has its own name under the common prefix.
  std::set<std::string> seen;
  for (int code = 1; code < 234; ++code) {
    std::string name = orx_get_reloc_code_name(code);
    EXPECT_EQ(name.rfind("ORX_RELOC_", 0), 0u) << code;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST(OrxRelocNames, DefaultLookupAndHowto32) {
  orx_file* file = _orx_new_orx();
  ASSERT_NE(file, nullptr);
  orx_default_set_arch_mach(file, orx_arch_powerpc, 0);
  EXPECT_EQ(orx_default_reloc_type_lookup(file, ORX_RELOC_CTOR), &orx_howto_32);
  EXPECT_STREQ(orx_howto_32.name, "VRT32");
  EXPECT_EQ(orx_get_reloc_size(&orx_howto_32), 4u);
  orx_close_all_done(file);
}

}  // namespace
