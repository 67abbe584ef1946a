// Instruction printer speed: prints a few million pseudo-random words (and a
// run of common instructions) into a buffer and reports instructions per second.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "instructions/disasm-info.h"
#include "orx/orx.h"

namespace {

// Measures how fast print_insn_big_powerpc turns words into text, over four million pseudo-random
// words and then four million taken in turn from ten fixed ones. Each run hands the printer a
// callback that formats a piece into a stack buffer, drops the text and adds its length to a
// counter reached through the stream pointer. Both runs share that counter, so the last line gives
// their sum.
int sink(void* stream, const char* format, ...) {
  char text[128];
  va_list ap;
  va_start(ap, format);
  // vsnprintf returns the length the whole text needs, so a piece cut at 127 characters still
  // counts in full.
  int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  *static_cast<size_t*>(stream) += static_cast<size_t>(n);
  return n;
}

double run(const std::vector<uint8_t>& code, size_t* chars) {
  disasm_info info{};
  info.output_function = sink;
  info.stream = chars;
  info.memory_reader = buffer_read_memory;
  info.memory_error_reporter = perror_memory;
  info.address_printer = generic_print_address;
  info.buffer = code.data();
  info.buffer_length = static_cast<unsigned>(code.size());
  auto start = std::chrono::steady_clock::now();
  for (orx_vma pc = 0; pc < code.size(); pc += 4) print_insn_big_powerpc(pc, &info);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main() {
  const size_t words = 4000000;
  std::vector<uint8_t> random(words * 4), common(words * 4);
  const uint32_t typical[] = {0x80610008, 0x90610008, 0x7c642a14, 0x5464103a, 0x4182000c,
                              0x48000011, 0x7c0802a6, 0x4e800020, 0x38600000, 0x2c030000};
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < words; ++i) {
    // These xorshift steps never turn a nonzero state into zero, and the fixed seed repeats the
    // same words in every run.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    orx_putb32(x, &random[i * 4]);
    orx_putb32(typical[i % 10], &common[i * 4]);
  }
  size_t chars = 0;
  double t1 = run(random, &chars);
  double t2 = run(common, &chars);
  std::printf("random words: %zu in %.3f s = %.2f M insn/s\n", words, t1, words / t1 / 1e6);
  std::printf("common words: %zu in %.3f s = %.2f M insn/s\n", words, t2, words / t2 / 1e6);
  std::printf("(%zu characters printed)\n", chars);
}
