// The "ihex" target vector. Its recogniser, reader and writer arrive with the
// Intel hex format and go into the slots here; it has no symbols.
#include "orx/simple-vec.h"

namespace {
constexpr orx_target make_ihex_vec() {
  orx_target t = orx_simple_target("ihex", orx_flavour_ihex, 0, 0x203);
  t.is_local_label_name = orx_false;
  return t;
}
}  // namespace

constinit const orx_target ihex_vec = make_ihex_vec();
