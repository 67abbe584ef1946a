// Writes the sources of a generated program for the linker benchmark: OBJECTS
// files with SYMBOLS global symbols in all, half functions and half data words.
// Each function calls a function of the next file and each data word points at a
// function seven files on, so every file refers to others. File 0 also holds
// _start. Names are f<file>_<n> and d<file>_<n>, the shape that makes many
// names hash alike.
//
//   link_gen OBJECTS SYMBOLS DIR    writes DIR/s<file>.s
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: link_gen OBJECTS SYMBOLS DIR\n");
    return 2;
  }
  long objects = std::atol(argv[1]);
  long per_file = std::atol(argv[2]) / objects / 2;
  if (objects < 1 || per_file < 1) return 2;
  for (long i = 0; i < objects; ++i) {
    std::string path = std::string(argv[3]) + "/s" + std::to_string(i) + ".s";
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return 1;
    long next = (i + 1) % objects, far = (i + 7) % objects;
    std::fprintf(out, "\t.text\n");
    if (i == 0) std::fprintf(out, "\t.globl _start\n_start:\n\tbl f0_0\n\tb _start\n");
    for (long n = 0; n < per_file; ++n)
      std::fprintf(out, "\t.globl f%ld_%ld\n\t.type f%ld_%ld,@function\nf%ld_%ld:\n\tbl f%ld_%ld\n\tblr\n",
                   i, n, i, n, i, n, next, n);
    std::fprintf(out, "\t.data\n");
    for (long n = 0; n < per_file; ++n)
      std::fprintf(out, "\t.globl d%ld_%ld\nd%ld_%ld:\n\t.long f%ld_%ld\n", i, n, i, n, far, n);
    std::fclose(out);
  }
  return 0;
}
