// The archive reader: the archive map, the long-name table and every member
// read as an object.
#include "fuzz/common/fuzz-common.h"
#include "praxen/utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-archive";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("in.a", data, size);
  fuzz::run([&] {
    orx_file* file = orx_openr(path.c_str(), nullptr);
    if (file == nullptr) return;
    if (orx_check_format(file, orx_archive)) {
      // The map and the members it names, as the lister's index shows them.
      carsym* entry = nullptr;
      int n = 0;
      for (long i = orx_get_next_mapent(file, -1, &entry); i != -1 && n < 256;
           i = orx_get_next_mapent(file, i, &entry), ++n)
        file->file_target->get_elt_at_index(file, i);
    }
    orx_close(file);
    fuzz::read_whole_file(path, nullptr);
  });
  return 0;
}
