// Call-frame advance shrinking: a DW_CFA_advance_loc4 and its 4-byte delta,
// written into ".eh_frame" after a CIE, come out in the shortest form the
// CIE's code alignment allows.  Each case runs in a child process, since
// the code alignment is read once per assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/cfa-shrink.h"
#include "vok/config/tc-ppc.h"

namespace {

// One data item as a data directive passes it on.
void emit(int32_t value, unsigned int size) {
  yop_expression e;
  e.op = O_constant;
  e.add_number = value;
  if (check_eh_frame(&e, &size)) return;
  md_number_to_chars(frag_more(int(size)), uint32_t(value), int(size));
}

// A CIE with the given augmentation and code alignment factor; with "eh"
// a 4-byte pointer follows the augmentation.
void emit_cie(const std::string& augmentation, int code_alignment) {
  emit(0x10, 4);  // length
  emit(0, 4);     // CIE id
  emit(1, 1);     // version
  for (char c : augmentation) emit(c, 1);
  emit(0, 1);
  if (augmentation == "eh") emit(0, 4);
  emit(code_alignment, 1);
  emit(0x7c, 1);  // data alignment -4
  emit(65, 1);    // return address register
}

std::string subsection_bytes() {
  std::string bytes;
  for (yop_frag* f = frchain_now->first; f != nullptr; f = f->next)
    bytes.append(f->literal(), f == frag_now ? frag_now_fix() : f->fixed_size);
  return bytes;
}

struct shrink_case {
  const char* section;
  const char* augmentation;
  int code_alignment;
  int32_t delta;
  bool traditional;
  std::vector<uint8_t> advance;  // what follows the CIE
};

TEST(EhFrame, AdvancesShrinkToTheShortestForm) {
  // clang-format off
  const shrink_case cases[] = {
      {".eh_frame", "",   4, 8,       false, {0x42}},
      {".eh_frame", "",   4, 100,     false, {0x59}},
      {".eh_frame", "",   4, 6,       false, {0x02, 0x06}},
      {".eh_frame", "",   1, 0x100,   false, {0x03, 0x01, 0x00}},
      {".eh_frame", "",   1, 0xffff,  false, {0x03, 0xff, 0xff}},
      {".eh_frame", "",   1, 0x10000, false, {0x04, 0x00, 0x01, 0x00, 0x00}},
      {".eh_frame", "",   1, -4,      false, {0x04, 0xff, 0xff, 0xff, 0xfc}},
      {".eh_frame", "eh", 4, 8,       false, {0x42}},
      {".eh_frame", "zR", 4, 8,       false, {0x04, 0x00, 0x00, 0x00, 0x08}},
      {".data",     "",   4, 8,       false, {0x04, 0x00, 0x00, 0x00, 0x08}},
      {".eh_frame", "",   4, 8,       true,  {0x04, 0x00, 0x00, 0x00, 0x08}},
  };
  // clang-format on
  for (const shrink_case& c : cases) {
    const testlib::ChildResult r = testlib::run_in_child([&] {
      asm_state::reset();
      flag_traditional_format = c.traditional;
      subseg_set(subseg_new(c.section, 0), 0);
      emit_cie(c.augmentation, c.code_alignment);
      const size_t cie_size = subsection_bytes().size();
      emit(4, 1);  // DW_CFA_advance_loc4
      emit(c.delta, 4);
      const std::string bytes = subsection_bytes().substr(cie_size);
      for (unsigned char b : bytes) std::printf("%02x ", b);
    });
    std::string expected;
    for (uint8_t b : c.advance) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", b);
      expected += hex;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << c.section << " " << c.augmentation << " " << c.delta;
  }
}

// A label difference is settled by relaxation.
TEST(EhFrame, LabelDifferencesSettleDuringRelaxation) {
  for (const auto& [gap, expected] : std::vector<std::pair<uint32_t, std::string>>{
           {12, "43 "}, {0x400, "03 04 00 "}, {0x40000, "04 00 04 00 00 "}}) {
    const testlib::ChildResult r = testlib::run_in_child([&] {
      asm_state::reset();
      yop_symbol* l1 = symbol_new(".L1", text_section, 0, frag_now);
      yop_symbol* l2 = symbol_new(".L2", text_section, gap, frag_now);
      subseg_set(subseg_new(".eh_frame", 0), 0);
      emit_cie("", 4);
      const size_t cie_size = subsection_bytes().size();
      emit(4, 1);
      yop_expression e;
      e.op = O_subtract;
      e.add_symbol = l2;
      e.op_symbol = l1;
      unsigned int size = 4;
      if (!check_eh_frame(&e, &size)) std::printf("not taken ");
      for (yop_frag* f = frchain_now->first; f != nullptr; f = f->next) {
        if (f->relax_state != rs_cfa) continue;
        eh_frame_estimate_size_before_relax(f);
        if (eh_frame_relax_frag(f) != 0) std::printf("grew ");
        eh_frame_convert_frag(f);
        if (f->relax_state != rs_fill) std::printf("not a fill ");
      }
      const std::string bytes = subsection_bytes().substr(cie_size);
      for (unsigned char b : bytes) std::printf("%02x ", b);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << gap;
  }
}

}  // namespace
