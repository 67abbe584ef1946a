// The version line on standard error, once however many options ask for it.
#include "vok/version.h"

#include <cstdio>

void print_version_id() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  std::fprintf(stderr, "Qel assembler version %s (%s)", "2.9.1", "ppc-vastro");
  std::fprintf(stderr, ", using ORX version %s", "2.9.1");
  std::fputc('\n', stderr);
}
