// IEEE-695 reader speed on one C++ class record of many methods: the record
// alone (each method's function unknown), and with every method's function
// declared ahead of it. Doubles the method count and reports the read time.
#include <chrono>
#include <cstdio>
#include <string>

#include "praxen/debug/debug.h"
#include "praxen/debug/ieee.h"

// The debug library's readers name the program in some messages.
const char* program_name = "ieee_read_bench";

namespace {

struct Bytes {
  std::string s;
  Bytes& b(std::initializer_list<unsigned> v) {
    for (unsigned x : v) s += static_cast<char>(x);
    return *this;
  }
  Bytes& number(unsigned v) {
    if (v < 0x80) return b({v});
    return b({0x84, v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff});
  }
  Bytes& id(const std::string& t) {
    s += static_cast<char>(t.size());
    s += t;
    return *this;
  }
  Bytes& nn(unsigned index, const std::string& name) { return b({0xf0}).number(index).id(name); }
  Bytes& asn(unsigned v) { return b({0xe2, 0xce, 0x20}).number(v); }
  Bytes& atn65(const std::string& t) { return b({0xf1, 0xce, 0x20, 0x00, 0x41}).id(t); }
};

// Module "m": structure k (one field), a function type 257 returning int,
// then class k's record of `methods` methods m0, m1, ...
std::string class_record(unsigned methods, bool functions) {
  Bytes d;
  d.b({0xf8, 0x01, 0x00}).id("m");
  d.nn(0x21, "k").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x21, 'S', 0x04}).id("a").b({0x06, 0x00});
  d.nn(0x22, "").b({0xf2, 0x82, 0x01, 0x01, 0xce, 0x22, 'x', 0x40, 0, 0, 0x10, 0x00, 0x00});
  unsigned n = 0x100;
  if (functions)
    for (unsigned i = 0; i < methods; ++i) {
      d.nn(n, "m" + std::to_string(i) + "__1k").b({0xf1, 0xce}).number(n).b({0x82, 0x01, 0x01, 4});
      ++n;
    }
  d.nn(0x20, "").b({0xf1, 0xce, 0x20, 0x00, 0x3e, 0x50}).number(3 + 5 * methods);
  d.asn('T').asn('o').atn65("k");
  for (unsigned i = 0; i < methods; ++i) {
    std::string name = "m" + std::to_string(i);
    d.asn('m').asn(0).atn65(name).atn65(name + "__1k").asn(0);
  }
  d.b({0xf9});
  return d.s;
}

}  // namespace

int main() {
  for (bool functions : {false, true}) {
    for (unsigned methods = 10000; methods <= 160000; methods *= 2) {
      std::string bytes = class_record(methods, functions);
      debug_handle* dh = debug_init();
      auto start = std::chrono::steady_clock::now();
      bool ok =
          parse_ieee(dh, nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::printf("%7u methods%s: %8zu bytes read in %.3f s%s\n", methods,
                  functions ? " and their functions" : "", bytes.size(), took.count(),
                  ok ? "" : " (failed)");
    }
  }
}
