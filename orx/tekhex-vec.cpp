// The "tekhex" target vector. Its recogniser, reader and writer arrive with
// the Tektronix hex format and go into the slots here.
#include "orx/simple-vec.h"

namespace {
constexpr orx_target make_tekhex_vec() {
  orx_target t = orx_simple_target("tekhex", orx_flavour_tekhex, 0x1bf, 0x2e7);
  t.get_reloc_upper_bound = _orx_n1;
  t.canonicalize_reloc = _orx_n1;
  return t;
}
}  // namespace

constinit const orx_target tekhex_vec = make_tekhex_vec();
