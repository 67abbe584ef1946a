// The version banner and the address arguments of the utilities.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "praxen/utils.h"
#include "support/notice.h"

const char* const program_version = "2.9.1";

void print_version(const char* word) {
  std::printf("Qel %s %s\n", word, program_version);
  std::fputs(support::toolchain_notice, stdout);
  std::exit(0);
}

orx_vma parse_vma(const char* text, const char* option) {
  const char* end = nullptr;
  orx_vma value = orx_scan_vma(text, &end, 0);
  if (*end != '\0') {
    std::fprintf(stderr, "%s: %s: bad number: %s\n", program_name, option, text);
    std::exit(1);
  }
  // The system reads addresses into a 32-bit unsigned long, where a number
  // too large for it gives the largest value rather than its low bits.
  errno = 0;
  unsigned long long wide = std::strtoull(text, nullptr, 0);
  const char* digits = text;
  while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) ++digits;
  bool negative = *digits == '-';
  unsigned long long magnitude = negative ? 0ull - wide : wide;
  if (errno == ERANGE || magnitude > 0xffffffffull) return 0xffffffffu;
  return value;
}

const char* const bug_report_address = "vastro-toolchain@bugs.vastro.invalid";
