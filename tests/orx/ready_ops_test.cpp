// The ready-made operations fill slots of any shape and give their fixed results.
#include <gtest/gtest.h>

#include "orx/orx.h"

// The slots differ in parameters and return type, so the assignments themselves check that each
// ready-made operation converts to the slot it fills. The calls go through the slots with null
// handles.
TEST(OrxReadyOps, FillSlotsOfEveryShape) {
  orx_target t{};
  t.close_and_cleanup = orx_true;
  t.new_section_hook = orx_false;
  t.get_symtab_upper_bound = orx_0l;
  t.get_dynamic_symtab_upper_bound = _orx_n1;
  t.openr_next_archived_file = orx_nullvoidptr;
  t.truncate_arname = orx_void;
  t.check_format[orx_object] = _orx_dummy_target;

  orx_set_error(orx_error_no_error);
  EXPECT_TRUE(t.close_and_cleanup(nullptr));
  EXPECT_EQ(orx_get_error(), orx_error_no_error);
  EXPECT_EQ(t.get_symtab_upper_bound(nullptr), 0);
  EXPECT_EQ(orx_get_error(), orx_error_no_error);
  t.truncate_arname(nullptr, "x", nullptr);

  // A failing operation records an error besides returning its fixed value. The error is cleared
  // between calls that expect the same code, as a leftover would satisfy the next check.
  EXPECT_FALSE(t.new_section_hook(nullptr, nullptr));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  orx_set_error(orx_error_no_error);
  EXPECT_EQ(t.get_dynamic_symtab_upper_bound(nullptr), -1);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  orx_set_error(orx_error_no_error);
  EXPECT_EQ(t.openr_next_archived_file(nullptr, nullptr), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_EQ(t.check_format[orx_object](nullptr), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_wrong_format);
}
