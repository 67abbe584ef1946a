// The librarian script parser (zum -M). The commands run, in the process's
// private folder: a name with a "/" would reach outside it, so such inputs
// are skipped. Each script runs in a process of its own: a fatal exit leaves
// the archive it had open, and the parser keeps its line count.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/common/fuzz-common.h"
#include "praxen/utils.h"
#include "praxen/zum.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "zum";
  orx_init();
  if (chdir(fuzz::private_dir().c_str()) != 0) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::memchr(data, '/', size) != nullptr) return 0;
  fuzz::clear_private_dir();
  // Two files the commands can name: an object and an archive holding it.
  static const std::vector<uint8_t> object = fuzz::make_elf_object({});
  fuzz::write_file("a.o", object.data(), object.size());
  static const std::string archive = [] {
    std::string member(object.begin(), object.end());
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", "a.o/", "0", "0", "0",
                  "644", member.size());
    std::string text = std::string("!<arch>\n") + header + member;
    if (text.size() % 2 != 0) text.push_back('\n');
    return text;
  }();
  fuzz::write_file("lib.a", archive);

  std::string script(reinterpret_cast<const char*>(data), size);
  fuzz::run_forked([&] {
    FILE* in = fmemopen(script.data(), script.size(), "r");
    if (in == nullptr) return;
    stdin = in;
    mri_emul();
  });
  return 0;
}
