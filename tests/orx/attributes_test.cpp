// File flags, start address, small-data values and program-header requests.
#include <gtest/gtest.h>

#include "orx/orx.h"

namespace {

// Owns a write-side handle of the S-record target that is filled in by hand, so no file is opened;
// the destructor closes it, which is why tests must leave it in a closable state.
struct SrecOutput {
  orx_file* file = _orx_new_orx();
  SrecOutput() {
    file->file_target = &srec_vec;
    file->format = orx_object;
    file->direction = orx_direction_write;
  }
  ~SrecOutput() { orx_close_all_done(file); }
};

}  // namespace

TEST(OrxAttributes, FileFlagsAreCheckedAgainstTheTarget) {
  SrecOutput out;
  EXPECT_TRUE(orx_set_file_flags(out.file, HAS_SYMS | EXEC_P));
  EXPECT_FALSE(orx_set_file_flags(out.file, DYNAMIC));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_EQ(out.file->file_flags, DYNAMIC);  // stored all the same

  out.file->direction = orx_direction_read;
  EXPECT_FALSE(orx_set_file_flags(out.file, HAS_SYMS));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  // The handle is still being read here, yet the error changes to wrong_format, so the format is
  // tested before the direction.
  out.file->format = orx_archive;
  EXPECT_FALSE(orx_set_file_flags(out.file, HAS_SYMS));
  EXPECT_EQ(orx_get_error(), orx_error_wrong_format);
  // Puts back the state the constructor set up before the destructor closes the handle.
  out.file->direction = orx_direction_write;
  out.file->format = orx_object;
}

// The start address is generic and is kept for every target tried here, while the gp size, gp
// value and program header are silently dropped: the getters answer 0 and orx_record_phdr still
// reports success.
TEST(OrxAttributes, NonElfHandlesKeepNoSmallDataOrProgramHeaders) {
  SrecOutput out;
  EXPECT_TRUE(orx_set_start_address(out.file, 0x1234));
  EXPECT_EQ(out.file->start_address, 0x1234u);
  orx_set_gp_size(out.file, 8);
  EXPECT_EQ(orx_get_gp_size(out.file), 0);
  _orx_set_gp_value(out.file, 0x100);
  EXPECT_EQ(_orx_get_gp_value(out.file), 0u);
  EXPECT_TRUE(orx_record_phdr(out.file, 1, false, 0, false, 0, false, false, 0, nullptr));
}

TEST(OrxAttributes, RelocationAccessorsNeedAnObject) {
  SrecOutput out;
  orx_section sec{};
  EXPECT_EQ(orx_get_reloc_upper_bound(out.file, &sec), 0);
  out.file->format = orx_unknown;
  EXPECT_EQ(orx_get_reloc_upper_bound(out.file, &sec), -1);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_EQ(orx_canonicalize_reloc(out.file, &sec, nullptr, nullptr), -1);
  orx_reloc* relocs[1] = {nullptr};
  // The section keeps the caller's array pointer itself, so the array must outlive its use through
  // the section.
  orx_set_reloc(out.file, &sec, relocs, 0);
  EXPECT_EQ(sec.out_relocs, relocs);
  EXPECT_EQ(sec.reloc_count, 0u);
}

TEST(OrxAttributes, KnownMtimeIsNotAskedOfTheFileSystem) {
  SrecOutput out;
  EXPECT_EQ(orx_get_mtime(out.file), 0);  // no stream: fstat cannot answer
  out.file->mtime = 1234;
  out.file->mtime_known = true;
  EXPECT_EQ(orx_get_mtime(out.file), 1234);
  EXPECT_EQ(orx_get_size(out.file), 0);
}

TEST(OrxAttributes, ScanVma) {
  // Base 0 takes the base from the prefix, so "0x1fz" reads as hexadecimal 0x1f and end stops at
  // the "z".
  const char* end = nullptr;
  EXPECT_EQ(orx_scan_vma("0x1fz", &end, 0), 0x1fu);
  EXPECT_STREQ(end, "z");
  EXPECT_EQ(orx_scan_vma("777", &end, 8), 0777u);
  EXPECT_EQ(orx_scan_vma("10", nullptr, 16), 16u);
}
