// Allocation and exit helpers: exhaustion messages and status, the clean-up
// registry's order, string joining, the hex table and processor time.
#include "support/alloc.h"

#include <gtest/gtest.h>

#include "tests/testlib/testlib.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <sys/resource.h>

using namespace support;

#if defined(__SANITIZE_ADDRESS__)
// Let an impossible request come back null, as it does without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

constexpr std::size_t huge = static_cast<std::size_t>(-1);

// The sanitizer announces a refused allocation on its own line; drop it.
std::string without_sanitizer_notes(std::string err) {
#if defined(__SANITIZE_ADDRESS__)
  if (err.starts_with("==")) err.erase(0, err.find('\n') + 1);
#endif
  return err;
}

void say_cleanup() { std::fputs("cleanup", stdout); }

template <int N>
void say_number() {
  std::printf("%d,", N);
}

// Registers say_number<1> to say_number<n>; the sum of xatexit's results.
template <int... N>
int register_numbers(std::integer_sequence<int, N...>) {
  return (xatexit(say_number<N + 1>) + ...);
}

}  // namespace

TEST(Alloc, ExhaustionMessageAndStatus) {
  struct {
    const char* name;
    bool realloc_old;  // 0: xmalloc, 1: xrealloc of a live block
    bool realloc_null;
    const char* err;
  } cases[] = {
      {nullptr, false, false, "\nCan not allocate 18446744073709551615 bytes\n"},
      {"", false, false, "\nCan not allocate 18446744073709551615 bytes\n"},
      {"yop", false, false, "\nyop: Can not allocate 18446744073709551615 bytes\n"},
      {"vink", true, false, "\nvink: Can not reallocate 18446744073709551615 bytes\n"},
      {"zum", false, true, "\nzum: Can not reallocate 18446744073709551615 bytes\n"},
  };
  for (const auto& c : cases) {
    auto r = testlib::run_in_child([&] {
      if (c.name) xmalloc_set_program_name(c.name);
      xatexit(say_cleanup);  // xexit runs the registry on the way out
      if (c.realloc_old)
        xrealloc(xmalloc(16), huge);
      else if (c.realloc_null)
        xrealloc(nullptr, huge);
      else
        xmalloc(huge);
      std::exit(7);
    });
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(without_sanitizer_notes(r.err), c.err);
    EXPECT_EQ(r.out, "cleanup");
  }
}

TEST(Alloc, ExhaustionOfZeroSizeReportsOneByte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer cannot run under an address-space limit";
#else
  auto r = testlib::run_in_child([] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (16 << 20);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    // Use up the heap from large blocks down to the smallest; the volatile
    // store keeps the compiler from dropping allocations nobody reads.
    static void* volatile last;
    for (std::size_t n : {1u << 20, 1u << 14, 1u << 9, 16u}) do
        last = std::malloc(n);
      while (last != nullptr);
    xmalloc(0);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nCan not allocate 1 bytes\n");
#endif
}

TEST(Alloc, ZeroSizesAndNullReallocGiveUsableBlocks) {
  auto* a = static_cast<char*>(xmalloc(0));
  a[0] = 'x';
  auto* b = static_cast<char*>(xrealloc(nullptr, 0));
  b[0] = 'y';
  b = static_cast<char*>(xrealloc(b, 4096));
  EXPECT_EQ(b[0], 'y');
  a = static_cast<char*>(xrealloc(a, 0));
  a[0] = 'z';
  std::free(a);
  std::free(b);
}

TEST(Alloc, StringsJoinAndCopy) {
  struct {
    char* got;
    const char* want;
  } cases[] = {
      {concat("a", "", "bc", nullptr), "abc"},
      {concat(static_cast<const char*>(nullptr), "ignored", nullptr), ""},
      {concat("", nullptr), ""},
      {concat("dir", "/", "name.o", nullptr), "dir/name.o"},
      {xstrdup("copy"), "copy"},
      {xstrdup(""), ""},
  };
  for (auto& c : cases) {
    EXPECT_STREQ(c.got, c.want);
    std::free(c.got);
  }
}

TEST(Alloc, ExitRunsFunctionsNewestFirstAcrossBlocks) {
  auto r = testlib::run_in_child([] {
    // 33 registrations fill the static block and start a second one.
    if (register_numbers(std::make_integer_sequence<int, 33>{}) != 0) std::printf("fail");
    xexit(3);
  });
  EXPECT_EQ(r.status, 3);
  std::string want;
  for (int i = 33; i >= 1; --i) want += std::to_string(i) + ",";
  EXPECT_EQ(r.out, want);
}

TEST(Alloc, ExitCallsHookSetByHand) {
  auto r = testlib::run_in_child([] {
    _xexit_cleanup = say_cleanup;
    xexit(5);
  });
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "cleanup");
}

TEST(Alloc, StrerrorNeverNull) {
  EXPECT_STREQ(xstrerror(ENOENT), std::strerror(ENOENT));
  const char* unknown = xstrerror(123456);
  ASSERT_NE(unknown, nullptr);
  EXPECT_NE(*unknown, 0);
}

TEST(Alloc, HexTableRefilledByEveryInit) {
  _hex_value[static_cast<unsigned char>('g')] = 5;
  _hex_value[static_cast<unsigned char>('7')] = 0;
  hex_init();
  struct {
    int byte, value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
               {'F', 15}, {'g', 99}, {'G', 99}, {' ', 99}, {'/', 99},
               {':', 99}, {'@', 99}, {'`', 99}, {0, 99},   {'7', 7}};
  for (auto [byte, value] : cases) EXPECT_EQ(_hex_value[byte], value) << byte;
  for (int byte = 128; byte < 256; ++byte) EXPECT_EQ(_hex_value[byte], _hex_bad) << byte;
}

TEST(Alloc, RunTimeCountsProcessorMicroseconds) {
  using clock = std::chrono::steady_clock;
  long before = get_run_time();
  auto start = clock::now();
  volatile unsigned sink = 0;
  while (clock::now() - start < std::chrono::milliseconds(60)) sink = sink + 1;
  long wall = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count();
  long used = get_run_time() - before;
  // A busy single thread uses about as much processor time as wall time.
  EXPECT_GT(used, 5000);
  EXPECT_LE(used, wall + 20000);
}
