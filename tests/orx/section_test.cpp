// Sections: the standard sections, creation and duplicates, and the bounds of
// section contents reads and writes.
#include "orx/section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orx/orx.h"

namespace {

// A vector of our own, so that the tests see exactly which operations the
// generic section code calls.
struct Recorder {
  // Returned by test_new_section_hook; false makes section creation fail.
  bool hook_result = true;
  // Counts the writes that reach the target, so 0 shows that the generic code refused a request
  // before calling it.
  int writes = 0;
  int reads = 0;
};
// The target's operations are plain functions with no user argument, so they find the running
// test's Recorder through this pointer. SetUp must set it before a section is made, because
// creation calls the hook.
Recorder* recorder = nullptr;

orx_symbol* test_make_empty_symbol(orx_file* file) {
  auto* sym = static_cast<orx_symbol*>(orx_zalloc(file, sizeof(orx_symbol)));
  if (sym != nullptr) sym->owner = file;
  return sym;
}
bool test_new_section_hook(orx_file*, orx_section*) { return recorder->hook_result; }
bool test_set_contents(orx_file*, orx_section*, const void*, orx_file_ptr, orx_size_type) {
  ++recorder->writes;
  return true;
}
// Fills the buffer with 0x5a, which can be told apart from zeros and from the in-memory bytes used
// in ReadBoundsAndSources.
bool test_get_contents(orx_file*, orx_section*, void* buffer, orx_file_ptr, orx_size_type count) {
  ++recorder->reads;
  std::memset(buffer, 0x5a, count);
  return true;
}

// Gives each test a writable file bound to a target that holds only the four operations above.
class OrxSection : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = &rec;
    target.vector_name = "section-test";
    target.make_empty_symbol = test_make_empty_symbol;
    target.new_section_hook = test_new_section_hook;
    target.set_section_contents = test_set_contents;
    target.get_section_contents = test_get_contents;
    file = _orx_new_orx();
    ASSERT_NE(file, nullptr);
    file->file_target = &target;
    file->direction = orx_direction_write;
  }
  void TearDown() override { orx_close_all_done(file); }

  // Makes a section that accepts writes: without SEC_CONTENTS they are refused, and the size must
  // be set before the first write freezes it. Call it once per test, since a second ".data" would
  // come back as null.
  orx_section* contents_section(orx_vma size) {
    orx_section* sec = orx_make_section(file, ".data");
    orx_set_section_flags(file, sec, SEC_CONTENTS);
    orx_set_section_size(file, sec, size);
    return sec;
  }

  Recorder rec;
  orx_target target{};
  orx_file* file = nullptr;
};

TEST_F(OrxSection, StandardSectionsAreSharedAndAddNothing) {
  struct Case {
    const char* name;
    orx_section* sec;
    uint32_t flags;
  };
  const Case cases[] = {{"*ABS*", &orx_abs_section, 0},
                        {"*COM*", &orx_com_section, SEC_COMMON_STORAGE},
                        {"*UND*", &orx_und_section, 0},
                        {"*IND*", &orx_ind_section, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(orx_make_section(file, c.name), c.sec) << c.name;
    EXPECT_STREQ(c.sec->name, c.name);
    EXPECT_EQ(c.sec->flags, c.flags) << c.name;
    EXPECT_EQ(c.sec->owner, nullptr);
    // A standard section is its own output section and belongs to no file, which lets all files
    // share the one object.
    EXPECT_EQ(c.sec->output_section, c.sec);
    ASSERT_NE(c.sec->symbol, nullptr);
    EXPECT_EQ(*c.sec->symbol_slot, c.sec->symbol);
    EXPECT_EQ(c.sec->symbol->section, c.sec);
    EXPECT_EQ(c.sec->symbol->flags, SYM_SECTION);
    EXPECT_STREQ(c.sec->symbol->name, c.name);
    EXPECT_EQ(c.sec->symbol->owner, nullptr);
  }
  EXPECT_EQ(file->section_count, 0u);
  EXPECT_EQ(file->sections, nullptr);
}

TEST_F(OrxSection, DuplicatesAndListOrder) {
  orx_section* text = orx_make_section(file, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->index, 0);
  EXPECT_EQ(text->owner, file);
  EXPECT_EQ(text->symbol->section, text);
  EXPECT_EQ(text->symbol->flags, SYM_SECTION);
  EXPECT_EQ(text->symbol_slot, &text->symbol);

  // Presetting an unrelated error shows that the duplicate neither records its own error nor
  // clears the earlier one.
  orx_set_error(orx_error_bad_value);
  EXPECT_EQ(orx_make_section(file, ".text"), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);  // a duplicate sets no error

  // The three makers treat a taken name differently: orx_make_section returns null, the "anyway"
  // form adds a second section, and the "old way" form returns the existing one. Lookup by name
  // keeps finding the first.
  orx_section* second = orx_make_section_anyway(file, ".text");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, text);
  EXPECT_EQ(second->index, 1);
  EXPECT_EQ(orx_get_section_by_name(file, ".text"), text);
  EXPECT_EQ(orx_make_section_old_way(file, ".text"), text);
  orx_section* data = orx_make_section_old_way(file, ".data");
  ASSERT_NE(data, nullptr);

  std::vector<orx_section*> seen;
  orx_map_over_sections(
      file,
      [](orx_file*, orx_section* sec, void* user) {
        static_cast<std::vector<orx_section*>*>(user)->push_back(sec);
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<orx_section*>{text, second, data}));
  EXPECT_EQ(orx_get_section_by_name(file, ".bss"), nullptr);
}

TEST_F(OrxSection, NameOutlivesCallersBuffer) {
  char name[] = ".text";
  orx_section* sec = orx_make_section(file, name);
  ASSERT_NE(sec, nullptr);
  // The new text has the same length as the old, so it fits the six-byte array.
  std::strcpy(name, ".junk");
  EXPECT_STREQ(sec->name, ".text");
  EXPECT_STREQ(sec->symbol->name, ".text");
}

TEST_F(OrxSection, FailedHookLeavesGapInIndexes) {
  rec.hook_result = false;
  EXPECT_EQ(orx_make_section(file, ".a"), nullptr);
  rec.hook_result = true;
  orx_section* b = orx_make_section(file, ".b");
  ASSERT_NE(b, nullptr);
  // The failed ".a" used up index 0 but never joined the list, so an index is not a position in
  // the list.
  EXPECT_EQ(b->index, 1);
  EXPECT_EQ(file->sections, b);
  EXPECT_EQ(orx_get_section_by_name(file, ".a"), nullptr);
}

TEST_F(OrxSection, WriteBounds) {
  // With a size of 2, a write passes when offset plus count is at most 2: 1+1 passes, 1+2 fails,
  // and an empty write passes at 2 but not at 3. In 32 bits, 1 + 0xFFFFFFFF would come to 0 and
  // look valid.
  orx_section* sec = contents_section(2);
  struct Case {
    orx_file_ptr offset;
    orx_size_type count;
    bool ok;
  };
  // clang-format off
  const Case cases[] = {
      {0, 4, false},  {0, 2, true},  {1, 1, true},
      {1, 2, false},  {2, 0, true},  {3, 0, false},
      {-1, 1, false}, {1, UINT32_MAX, false},  // the end must not wrap below the size
      {INT64_MAX, 2, false},
  };
  // clang-format on
  const uint8_t buf[4] = {};
  for (const Case& c : cases) {
    // Every refusal here gives the same code, so it is cleared to keep one case from passing on
    // the error of the last.
    orx_set_error(orx_error_no_error);
    EXPECT_EQ(orx_set_section_contents(file, sec, buf, c.offset, c.count), c.ok)
        << c.offset << "+" << c.count;
    if (!c.ok) {
      EXPECT_EQ(orx_get_error(), orx_error_bad_value);
    }
  }
}

TEST_F(OrxSection, WriteUsesFinalSizeOnceRelocated) {
  orx_section* sec = contents_section(2);
  sec->final_size = 8;
  // raw_size is still 2, so the eight-byte write passes only because reloc_done switches the bound
  // to final_size.
  sec->reloc_done = 1;
  const uint8_t buf[8] = {};
  EXPECT_TRUE(orx_set_section_contents(file, sec, buf, 0, 8));
}

TEST_F(OrxSection, WriteRefusals) {
  // This section never gets SEC_CONTENTS, which is enough to refuse the write even though the
  // range fits its size.
  orx_section* bss = orx_make_section(file, ".bss");
  orx_set_section_size(file, bss, 4);
  const uint8_t buf[4] = {};
  EXPECT_FALSE(orx_set_section_contents(file, bss, buf, 0, 4));
  EXPECT_EQ(orx_get_error(), orx_error_no_contents);

  orx_section* sec = contents_section(4);
  // The direction changes only after the section is complete, leaving it as the sole reason for
  // the refusal.
  file->direction = orx_direction_read;
  EXPECT_FALSE(orx_set_section_contents(file, sec, buf, 0, 4));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_EQ(rec.writes, 0);
}

TEST_F(OrxSection, OutputStartedFreezesLayout) {
  orx_section* sec = contents_section(4);
  EXPECT_FALSE(file->output_started);
  const uint8_t buf[4] = {1, 2, 3, 4};
  // The first successful write sets output_started; from then on no section can be added and no
  // size changed.
  ASSERT_TRUE(orx_set_section_contents(file, sec, buf, 0, 4));
  EXPECT_EQ(rec.writes, 1);
  EXPECT_TRUE(file->output_started);
  EXPECT_EQ(orx_make_section_anyway(file, ".more"), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  orx_set_error(orx_error_no_error);
  EXPECT_FALSE(orx_set_section_size(file, sec, 8));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_EQ(sec->raw_size, 4u);
}

TEST_F(OrxSection, ReadBoundsAndSources) {
  orx_section* sec = contents_section(4);
  uint8_t buf[16];
  EXPECT_TRUE(orx_get_section_contents(file, sec, buf, 4, 0));   // at the end
  EXPECT_FALSE(orx_get_section_contents(file, sec, buf, 5, 0));  // past it
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  // The range starts inside the section, but 2 + 0xFFFFFFFE is 0 in 32 bits, so a wrapped end
  // would pass.
  EXPECT_FALSE(orx_get_section_contents(file, sec, buf, 2, UINT32_MAX - 1));
  EXPECT_FALSE(orx_get_section_contents(file, sec, buf, -1, 1));
  // Even the successful empty read did not reach the target.
  EXPECT_EQ(rec.reads, 0);
  ASSERT_TRUE(orx_get_section_contents(file, sec, buf, 1, 3));  // from the target
  EXPECT_EQ(rec.reads, 1);
  EXPECT_EQ(buf[0], 0x5a);

  uint8_t memory[4] = {9, 8, 7, 6};
  sec->contents = memory;
  // With this flag the bytes come from sec->contents: offset 1 and count 3 give 8, 7, 6, and the
  // target's read count stays at 1.
  sec->flags |= SEC_CONTENTS_IN_MEMORY;
  ASSERT_TRUE(orx_get_section_contents(file, sec, buf, 1, 3));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{8, 7, 6}));
  EXPECT_EQ(rec.reads, 1);

  // No contents reads as zeros, a constructor section as zeros beyond its size too.
  struct Case {
    uint32_t flags;
    orx_file_ptr offset;
    orx_size_type count;
  };
  for (const Case& c : {Case{0, 0, 4}, Case{SEC_CONSTRUCTOR, 10, 16}}) {
    // Plain assignment also drops SEC_CONTENTS and SEC_CONTENTS_IN_MEMORY, so the bytes still
    // attached to the section are not used. The constructor case reads 16 bytes from offset 10 of
    // a four-byte section, exactly filling buf.
    sec->flags = c.flags;
    // Filling with 0xff first proves that the zeros are written by the call.
    std::memset(buf, 0xff, sizeof buf);
    ASSERT_TRUE(orx_get_section_contents(file, sec, buf, c.offset, c.count));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.count), std::vector<uint8_t>(c.count, 0));
  }
  EXPECT_EQ(rec.reads, 1);
}

}  // namespace
