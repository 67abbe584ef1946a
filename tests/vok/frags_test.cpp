// Fragments and subsections: bytes grown across pool chunk boundaries stay
// behind their fragment records, variable parts close fragments, and the
// subsection list keeps its order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"

namespace {

using asm_state::capture_stderr;

// Every test begins with fresh section chains, because the current section, subsection and
// fragment are globals that these tests move about.
class Frags : public ::testing::Test {
 protected:
  void SetUp() override { asm_state::reset(); }
};

// The bytes of the current subsection: the fixed parts of its closed
// fragments and what the open one holds so far.
std::string subsection_bytes(int* fragments) {
  std::string bytes;
  *fragments = 0;
  for (yop_frag* f = frchain_now->first; f != nullptr; f = f->next) {
    ++*fragments;
    // The open fragment's count comes from frag_now_fix(), as fixed_size is settled when a
    // fragment is closed. Variable parts are not included.
    const uint32_t n = f == frag_now ? frag_now_fix() : f->fixed_size;
    bytes.append(f->literal(), n);
  }
  return bytes;
}

TEST_F(Frags, BytesGrowAcrossChunkBoundaries) {
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    char* p = frag_more(7);
    for (int j = 0; j < 7; ++j) {
      // The pattern runs on from one request to the next, so a byte lost, repeated or moved at a
      // chunk boundary shows in the comparison.
      p[j] = static_cast<char>(i * 7 + j);
      expected.push_back(p[j]);
    }
    // A single byte after every fourth request shifts the later ones, so that chunks do not end at
    // one regular place. In total 140000 + 5000 bytes are written.
    if (i % 4 == 0) {
      frag_append_1_char(i & 0xff);
      expected.push_back(static_cast<char>(i & 0xff));
    }
  }
  int fragments = 0;
  EXPECT_EQ(subsection_bytes(&fragments), expected);
  EXPECT_GT(fragments, 30);  // one per chunk of the default size
  // Fragments closed for want of room must be plain fills with no variable part, or the split
  // would change the output. The open one is left out, as it has not been closed yet.
  for (yop_frag* f = frchain_now->first; f != frag_now; f = f->next) {
    EXPECT_EQ(f->relax_state, rs_fill);
    EXPECT_EQ(f->variable_count, 0u);
  }
}

// A request that does not fit in what is left of a chunk, for sizes around
// that of a fragment record and rooms just below the request.
TEST_F(Frags, RequestsMeetTheEndOfAChunk) {
  int subsection = 1;
  for (int n : {1, 50, 85, 90, 95, 100, 103, 200, 5000}) {
    for (int left : {0, 1, 87, 88, 90, n - 1}) {
      // Keeps the cases where the request does not fit. For n = 90 the rooms 0, 1, 87, 88 and 89
      // are tried and 90 is skipped.
      if (left < 0 || left >= n) continue;
      // A new subsection has its own pool, so what one case used up does not affect the next.
      subseg_set(text_section, subsection++);
      const int room = static_cast<int>(support::obstack_room(&frchain_now->pool));
      if (room <= left) continue;
      std::string expected(static_cast<size_t>(room - left), 'a');
      // Fills the pool until exactly the wanted room is left, which the assertion confirms before
      // the real request is made.
      std::memset(frag_more(room - left), 'a', expected.size());
      ASSERT_EQ(static_cast<int>(support::obstack_room(&frchain_now->pool)), left);
      std::memset(frag_more(n), 'b', static_cast<size_t>(n));
      expected.append(static_cast<size_t>(n), 'b');
      int fragments = 0;
      EXPECT_EQ(subsection_bytes(&fragments), expected) << n << " " << left;
    }
  }
}

// A request is not split between fragments: the 10 bytes stay in the first one and the 100000 go
// whole into the next, 100010 in total.
TEST_F(Frags, OneRequestBiggerThanAChunk) {
  frag_more(10);
  char* p = frag_more(100000);
  std::memset(p, 0x5a, 100000);
  EXPECT_EQ(frag_now_fix(), 100000u);  // a fresh fragment holds it whole
  EXPECT_EQ(p, frag_now->literal());
  int fragments = 0;
  EXPECT_EQ(subsection_bytes(&fragments).size(), 100010u);

  // The fatal error ends the process, so it is provoked in a child. The size 0x50000000 is the
  // 1342177280 of the message.
  testlib::ChildResult r = testlib::run_in_child([] { frag_grow(0x50000000u); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal error: Can't extend frag 1342177280. chars"), std::string::npos)
      << r.err;
}

TEST_F(Frags, VariablePartsCloseTheFragment) {
  yop_symbol* target = symbol_find_or_make("target");
  frag_more(3);
  yop_frag* first = frag_now;
  // The variable part begins right after the three fixed bytes. The call also opens the next
  // fragment, so a test must keep its pointer to the old one beforehand, as is done here and
  // below.
  char* var = frag_var(rs_org, 4, 1, 0, target, 16, nullptr);
  EXPECT_EQ(var, first->literal() + 3);
  EXPECT_EQ(first->fixed_size, 3u);
  EXPECT_EQ(first->relax_state, rs_org);
  EXPECT_EQ(first->symbol, target);
  EXPECT_EQ(first->offset, 16);
  EXPECT_EQ(first->variable_count, 1u);
  EXPECT_EQ(first->next, frag_now);
  EXPECT_EQ(frchain_now->last, frag_now);
  EXPECT_EQ(frag_now_fix(), 0u);

  yop_frag* aligned = frag_now;
  // The alignment is a power of two kept in offset, the most bytes to skip goes into subtype, and
  // the fill byte is the variable part, at literal()[0] because nothing fixed precedes it.
  frag_align(2, 0x60, 3);
  EXPECT_EQ(aligned->relax_state, rs_align);
  EXPECT_EQ(aligned->offset, 2);
  EXPECT_EQ(aligned->subtype, 3u);
  EXPECT_EQ(aligned->literal()[0], 0x60);

  yop_frag* pattern = frag_now;
  frag_align_pattern(3, "\x60\x00\x00\x01", 4, 0);
  EXPECT_EQ(pattern->variable_count, 4u);
  EXPECT_EQ(std::memcmp(pattern->literal(), "\x60\x00\x00\x01", 4), 0);

  // frag_variant makes bytes already placed the variable part.
  yop_frag* leb = frag_now;
  frag_more(5);
  // The five bytes just placed all pass to the variable part, which leaves a fixed size of 5 - 5 =
  // 0.
  frag_variant(rs_leb128, 5, 0, 1, target, 0, nullptr);
  EXPECT_EQ(leb->fixed_size, 0u);
  EXPECT_EQ(leb->relax_state, rs_leb128);
  EXPECT_EQ(leb->subtype, 1u);
}

TEST_F(Frags, SubsectionsKeepTheirOrderAndPlace) {
  // Subsection 2 is asked for before 1, so the order checked below cannot come from the order of
  // creation.
  subseg_set(text_section, 2);
  *frag_more(1) = 'a';
  yop_frag* two = frag_now;
  subseg_set(text_section, 1);
  *frag_more(1) = 'b';
  subseg_set(data_section, 0);
  subseg_set(text_section, 0);
  *frag_more(1) = 'c';
  std::string order;
  for (yop_frchain* f = frchain_root; f != nullptr; f = f->next)
    if (f->section->name[0] != '*')
      order += std::string(f->section->name) + ":" + std::to_string(f->subsection) + " ";
  EXPECT_EQ(order, ".text:0 .text:1 .text:2 .data:0 .bss:0 ");
  EXPECT_EQ(seg_info(text_section)->frchain_first->section, text_section);
  EXPECT_EQ(seg_info(text_section)->frchain_first->subsection, 0);
  subseg_set(text_section, 2);
  // Going back to a subsection resumes its open fragment with the byte already in it, and no new
  // fragment is begun.
  EXPECT_EQ(frag_now, two);
  EXPECT_EQ(frag_now_fix(), 1u);
  EXPECT_EQ(frag_now->literal()[0], 'a');
  EXPECT_EQ(now_seg, text_section);
  EXPECT_EQ(now_subseg, 2);

  // Finishing closes the open fragment of each chain and leaves an empty fill as the last one, so
  // walks over a chain end on a record with no bytes.
  subsegs_finish();
  for (yop_frchain* f = frchain_root; f != nullptr; f = f->next) {
    EXPECT_EQ(f->last->relax_state, rs_fill);
    EXPECT_EQ(f->last->fixed_size, 0u);
    EXPECT_EQ(f->last->next, nullptr);
  }

  std::string text = capture_stderr([] { subsegs_print_statistics(stderr); });
  EXPECT_EQ(text.rfind("frag chains:\n\n\t", 0), 0u) << text;
  // The two are the fragment that was open and the empty one added by subsegs_finish.
  EXPECT_NE(text.find(" .text     \t         2 frags\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" .data     \t         2 frags\n"), std::string::npos) << text;
}

TEST_F(Frags, SectionsAndSectionSymbols) {
  EXPECT_EQ(subseg_get(".text", 0), text_section);
  // Creating a section also makes it the current one. A known name gives the existing section
  // back, while the forced form makes a second section with the same name.
  orx_section* foo = subseg_new(".foo", 0);
  EXPECT_EQ(now_seg, foo);
  EXPECT_EQ(foo->owner, stdoutput);
  EXPECT_EQ(foo->output_section, foo);
  ASSERT_NE(seg_info(foo), nullptr);
  EXPECT_EQ(seg_info(foo)->section, foo);
  EXPECT_EQ(subseg_new(".foo", 0), foo);
  orx_section* again = subseg_force_new(".foo", 0);
  EXPECT_NE(again, foo);
  EXPECT_STREQ(again->name, ".foo");

  // The symbol is made on the first request and then reused. It and the section's own symbol
  // record point at each other through orx_sym and user_data.
  yop_symbol* s = section_symbol(text_section);
  EXPECT_EQ(section_symbol(text_section), s);
  EXPECT_EQ(s->orx_sym, text_section->symbol);
  EXPECT_EQ(S_GET_SEGMENT(s), text_section);
  EXPECT_STREQ(S_GET_NAME(s), ".text");
  EXPECT_EQ(s->orx_sym->flags & SYM_SECTION, SYM_SECTION);
  EXPECT_EQ(s->orx_sym->user_data, s);
  EXPECT_EQ(symbol_lastP, s);

  // Once the table is frozen a section symbol stays out of the chain.
  symbols_frozen = true;
  yop_symbol* late = section_symbol(subseg_new(".late", 0));
  symbols_frozen = false;
  EXPECT_EQ(symbol_lastP, s);
  EXPECT_STREQ(S_GET_NAME(late), ".late");
  // A section outside the output keeps a local record of its own.
  yop_symbol* absolute = section_symbol(absolute_section);
  EXPECT_NE(absolute->orx_sym, absolute_section->symbol);
  EXPECT_EQ(absolute->orx_sym->flags & SYM_LOCAL, SYM_LOCAL);
}

TEST_F(Frags, AbsoluteSection) {
  subseg_set(absolute_section, 0);
  EXPECT_EQ(frag_now, &zero_address_frag);
  abs_section_offset = 5;
  // From 5 the next multiple of 4 is 8, a skip of 3. That exceeds the limit of 2, so the offset
  // stays; a limit of 0 below means no limit.
  frag_align(2, 0, 2);  // would skip 3
  EXPECT_EQ(abs_section_offset, 5u);
  frag_align(2, 0, 0);
  EXPECT_EQ(abs_section_offset, 8u);
  EXPECT_EQ(frag_now_fix(), 8u);

  // After the error the assembler switches to the text section and the byte lands there, so the
  // pointer returned can still be written through.
  std::string messages = capture_stderr([] { *frag_more(1) = 1; });
  EXPECT_NE(messages.find("Error: attempt to allocate data in absolute section"),
            std::string::npos);
  EXPECT_EQ(now_seg, text_section);
  EXPECT_EQ(frag_now_fix(), 1u);

  // An open common block is refused in the same way, and the error clears the symbol, which ends
  // the block.
  mri_common_symbol = symbol_find_or_make("block");
  messages = capture_stderr([] { frag_more(1); });
  EXPECT_NE(messages.find("Error: attempt to allocate data in common section"), std::string::npos);
  EXPECT_EQ(mri_common_symbol, nullptr);
}

}  // namespace
