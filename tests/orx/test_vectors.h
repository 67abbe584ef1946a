// Target vectors that exist only in the tests: two that both recognise files
// starting with "TESTMAGIC" (so a file can be ambiguous), one whose recogniser
// fails with an error of its own, and one that can be written and closed.
// Tests swap them into orx_target_vector with VectorSwap.
#pragma once

#include <cstring>

#include "orx/formats/simple-vec.h"
#include "orx/orx.h"

namespace orx_test {

inline const orx_target* magic_object_p(orx_file* file) {
  char buf[9];
  if (orx_read(buf, 1, 9, file) != 9 || std::memcmp(buf, "TESTMAGIC", 9) != 0) {
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  return file->file_target;
}

inline const orx_target* truncated_object_p(orx_file*) {
  orx_set_error(orx_error_file_truncated);
  return nullptr;
}

constexpr orx_target make_test_vector(const char* name,
                                      const orx_target* (*recogniser)(orx_file*)) {
  orx_target t = orx_simple_target(name, orx_flavour_unknown, 0x1bf, 0x2e7);
  t.check_format[orx_object] = recogniser;
  t.set_format[orx_object] = orx_true;
  t.write_format_contents[orx_object] = orx_true;
  return t;
}

inline constinit const orx_target test_a_vec = make_test_vector("test-a", magic_object_p);
inline constinit const orx_target test_b_vec = make_test_vector("test-b", magic_object_p);
inline constinit const orx_target test_fail_vec = make_test_vector("test-fail", truncated_object_p);

// Puts a vector into one slot of the search list for the life of the object.
class VectorSwap {
 public:
  VectorSwap(std::size_t slot, const orx_target* vector)
      : slot_(slot), saved_(orx_target_vector[slot]) {
    orx_target_vector[slot] = vector;
  }
  ~VectorSwap() { orx_target_vector[slot_] = saved_; }
  VectorSwap(const VectorSwap&) = delete;
  VectorSwap& operator=(const VectorSwap&) = delete;

 private:
  std::size_t slot_;
  const orx_target* saved_;
};

}  // namespace orx_test
