// The "binary" target vector. Raw binary accepts any file, so format
// recognition tries it only when a program names it; its section, symbols and
// writer arrive with the raw-binary format and go into the slots here.
#include "orx/simple-vec.h"

namespace {

// Accepts any file whose target was named. The raw-binary format extends this
// with the one ".data" section that covers the file.
const orx_target* binary_object_p(orx_file* abfd) {
  if (abfd->target_defaulted) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  return abfd->file_target;
}

constexpr orx_target make_binary_vec() {
  orx_target t = orx_simple_target("binary", orx_flavour_unknown, 0x2, 0x2f3);
  t.check_format[orx_object] = binary_object_p;
  t.write_format_contents[orx_object] = orx_true;
  t.set_format[orx_archive] = orx_false;
  t.write_format_contents[orx_archive] = orx_false;
  return t;
}

}  // namespace

constinit const orx_target binary_vec = make_binary_vec();
