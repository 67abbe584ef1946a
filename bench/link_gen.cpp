// Writes the sources of a generated program for the linker benchmark: OBJECTS
// files with SYMBOLS global symbols in all, half functions and half data words.
// File 0 also holds _start. Names are f<file>_<n> and d<file>_<n>, the shape that
// makes many names hash alike. Two shapes of reference:
//
//   near     each function calls a function of the next file and each data word
//            points at a function seven files on, so every file refers to others;
//   scatter  each function calls two functions of randomly chosen files and loads
//            a data word of a randomly chosen file, and each data word points at a
//            random function and a random data word: four relocations per function
//            and two per data word, going everywhere. The choices come from a fixed
//            seed, so every run writes the same program.
//
//   link_gen OBJECTS SYMBOLS DIR [near|scatter]    writes DIR/s<file>.s
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A small generator of our own, so that the program is the same with every library.
struct Random {
  uint64_t state = 0x2545f4914f6cdd1du;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  long below(long n) { return static_cast<long>(next() % static_cast<uint64_t>(n)); }
};

}  // namespace

int main(int argc, char** argv) {
  bool scatter = argc == 5 && std::strcmp(argv[4], "scatter") == 0;
  if ((argc != 4 && argc != 5) || (argc == 5 && !scatter && std::strcmp(argv[4], "near") != 0)) {
    std::fprintf(stderr, "usage: link_gen OBJECTS SYMBOLS DIR [near|scatter]\n");
    return 2;
  }
  long objects = std::atol(argv[1]);
  long per_file = objects < 1 ? 0 : std::atol(argv[2]) / objects / 2;
  if (objects < 1 || per_file < 1) return 2;
  Random random;
  for (long i = 0; i < objects; ++i) {
    std::string path = std::string(argv[3]) + "/s" + std::to_string(i) + ".s";
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return 1;
    long next = (i + 1) % objects, far = (i + 7) % objects;
    std::fprintf(out, "\t.text\n");
    if (i == 0) std::fprintf(out, "\t.globl _start\n_start:\n\tbl f0_0\n\tb _start\n");
    for (long n = 0; n < per_file; ++n) {
      std::fprintf(out, "\t.globl f%ld_%ld\n\t.type f%ld_%ld,@function\nf%ld_%ld:\n", i, n, i, n, i,
                   n);
      if (!scatter) {
        std::fprintf(out, "\tbl f%ld_%ld\n\tblr\n", next, n);
        continue;
      }
      long f1 = random.below(objects), n1 = random.below(per_file);
      long f2 = random.below(objects), n2 = random.below(per_file);
      long d = random.below(objects), m = random.below(per_file);
      std::fprintf(out,
                   "\tbl f%ld_%ld\n\tbl f%ld_%ld\n\tlis 3, d%ld_%ld@ha\n\tlwz 3, d%ld_%ld@l(3)\n"
                   "\tblr\n",
                   f1, n1, f2, n2, d, m, d, m);
    }
    std::fprintf(out, "\t.data\n");
    for (long n = 0; n < per_file; ++n) {
      if (!scatter) {
        std::fprintf(out, "\t.globl d%ld_%ld\nd%ld_%ld:\n\t.long f%ld_%ld\n", i, n, i, n, far, n);
        continue;
      }
      long f = random.below(objects), n1 = random.below(per_file);
      long d = random.below(objects), m = random.below(per_file);
      std::fprintf(out, "\t.globl d%ld_%ld\nd%ld_%ld:\n\t.long f%ld_%ld\n\t.long d%ld_%ld\n", i, n,
                   i, n, f, n1, d, m);
    }
    std::fclose(out);
  }
  return 0;
}
