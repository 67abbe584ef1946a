// Demangling speed against name length. Builds mangled names of growing size
// (member functions whose argument lists double from group to group, made of
// fundamental, pointer, qualified, template, function-pointer and
// back-referenced types), demangles each group and prints the time per name
// and per character of name. Linear growth shows as a steady time per
// character. Run by hand: bench/demangle_bench.sh
#include "support/demangle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::mt19937 rng(1998);

std::string ident() {
  static const char* words[] = {"foo",   "bar",     "vector",    "string", "node",
                                "alloc", "istream", "map_entry", "Widget", "X"};
  return words[rng() % std::size(words)];
}

std::string class_name() {
  std::string n = ident();
  return std::to_string(n.size()) + n;
}

std::string count_ref(std::size_t n) {
  return n < 10 ? std::to_string(n) : std::to_string(n) + "_";
}

// One argument type; `known` is the number of remembered types before it.
std::string arg_type(std::size_t known, std::size_t& remembered) {
  static const char fund[] = "icslxfdbwr";
  remembered = 1;
  switch (rng() % 8) {
    case 0: return std::string(1, fund[rng() % 10]);
    case 1: return "PC" + std::string(1, fund[rng() % 10]);
    case 2: return "R" + class_name();
    case 3: return "Q2" + class_name() + class_name();
    case 4: return "t" + class_name() + "2Z" + class_name() + "i" + std::to_string(rng() % 100);
    case 5:
      remembered = 3;  // the two arguments inside count too
      return "PFi" + class_name() + "_v";
    case 6: return "PM" + class_name() + "CFi_i";
    default: return known ? "T" + count_ref(rng() % known) : "Uc";
  }
}

std::string member_function(int args) {
  std::string name = ident() + "__" + class_name();
  std::size_t known = 1;  // the class
  for (int i = 0; i < args; ++i) {
    std::size_t r = 0;
    name += arg_type(known, r);
    known += r;
  }
  return name;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  const int kNames = 50000;
  const int kOptions = support::DEMANGLE_PARAMS | support::DEMANGLE_ANSI;
  std::printf("%8s %8s %10s %12s %12s %9s\n", "args", "names", "avg chars", "ns/name", "ns/char",
              "failed");
  long total = 0;
  for (int args = 1; args <= 64; args *= 2) {
    std::vector<std::string> names;
    std::size_t chars = 0;
    for (int i = 0; i < kNames; ++i) {
      names.push_back(member_function(args));
      chars += names.back().size();
    }
    int failed = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& n : names) {
      char* d = support::cplus_demangle(n.c_str(), kOptions);
      if (!d) ++failed;
      std::free(d);
    }
    double s = seconds_since(t0);
    total += kNames;
    std::printf("%8d %8d %10.1f %12.0f %12.2f %9d\n", args, kNames, double(chars) / kNames,
                s * 1e9 / kNames, s * 1e9 / double(chars), failed);
  }
  std::printf("%ld names in all\n\n", total);

  // Single long names: one pointer run, and argument lists of back references.
  std::printf("%10s %12s %12s\n", "chars", "ns/name", "ns/char");
  for (std::size_t n = 1000; n <= 512000; n *= 4) {
    std::string name = "f__F3foo";
    while (name.size() < n) name += "PCQ23foo3barT0";
    const int reps = 20;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) std::free(support::cplus_demangle(name.c_str(), kOptions));
    double s = seconds_since(t0) / reps;
    std::printf("%10zu %12.0f %12.2f\n", name.size(), s * 1e9, s * 1e9 / double(name.size()));
  }
}
