// String buffers: growth across size classes, recycling, the helpers.
#include <gtest/gtest.h>

#include <string>

#include "tests/testlib/testlib.h"
#include "vok/sb.h"

namespace {

// Built from the pointer and the length, so zero bytes inside the buffer count and no terminator
// has to be there.
std::string text(const sb& b) { return std::string(b.ptr, std::size_t(b.len)); }

TEST(StringBuffer, GrowsToTheNextClassAtTheLastByte) {
  sb b;
  sb_new(&b);
  EXPECT_EQ(b.pot, 5);
  // A class of pot p has 1 << p bytes, and one stays spare: 31 characters fit in class 5, while
  // the 32nd moves the buffer to class 6.
  for (int i = 0; i < 31; ++i) sb_add_char(&b, 'a' + i % 26);
  EXPECT_EQ(b.pot, 5);
  sb_add_char(&b, '!');
  EXPECT_EQ(b.pot, 6);
  EXPECT_EQ(b.len, 32);
  EXPECT_EQ(text(b).substr(0, 3), "abc");
  EXPECT_EQ(text(b).back(), '!');
  // A large append jumps straight to the class that holds it.
  sb_add_buffer(&b, std::string(991, 'x').data(), 991);
  EXPECT_EQ(b.pot, 10);
  EXPECT_EQ(b.len, 1023);
  sb_kill(&b);
}

TEST(StringBuffer, KilledElementsAreReused) {
  sb a;
  sb_build(&a, 12);
  char* bytes = a.ptr;
  // Read before the kill, so an equal count after the second build shows that the element was
  // recycled and no new one made.
  int made = sb_elements_made(12);
  sb_kill(&a);
  sb b;
  sb_build(&b, 12);
  EXPECT_EQ(b.ptr, bytes);
  EXPECT_EQ(sb_elements_made(12), made);
  EXPECT_EQ(b.len, 0);
  sb_kill(&b);
}

TEST(StringBuffer, AppendTerminateAndSkip) {
  sb a, b;
  sb_new(&a);
  sb_new(&b);
  sb_add_string(&a, "  ab");
  sb_add_buffer(&a, "c\0d", 3);
  sb_add_string(&b, " \t, x");
  sb_add_sb(&a, &b);
  EXPECT_EQ(text(a), std::string("  abc\0d \t, x", 12));
  char* t = sb_terminate(&a);
  EXPECT_EQ(a.len, 12);
  EXPECT_EQ(t[12], '\0');
  EXPECT_EQ(sb_skip_white(0, &a), 2);
  // Index 7 is a blank, followed by a tab, the comma at 9 and another blank, so the skip ends on
  // the x at 11.
  EXPECT_EQ(sb_skip_comma(7, &a), 11);
  EXPECT_EQ(sb_skip_comma(11, &a), 11);
  EXPECT_EQ(sb_skip_white(12, &a), 12);
  // The five characters become a length of 6: unlike sb_terminate above, sb_name counts the
  // terminating zero.
  sb_name(&b);
  EXPECT_EQ(b.len, 6);
  sb_reset(&b);
  EXPECT_EQ(b.len, 0);
  auto r = testlib::run_in_child([&] {
    sb c;
    sb_new(&c);
    sb_add_string(&c, "A\xff");
    sb_print(stdout, &c);
    std::fputc('|', stdout);
    sb_print_at(stdout, 1, &c);
  });
  EXPECT_EQ(r.out, "65,255|255");
  sb_kill(&a);
  sb_kill(&b);
}

TEST(StringBuffer, ClassAboveTheLimitIsFatal) {
  auto r = testlib::run_in_child([] {
    sb b;
    sb_build(&b, 31);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal error: "), std::string::npos);
}

}  // namespace
