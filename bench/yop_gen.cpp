// Writes a deterministic assembler source for the yop benchmark:
//
//   yop_gen LINES > file.s
//
// Functions of 50 lines each (a label, a prologue, loads, stores, arithmetic,
// rotates, compares, a local loop branch, calls to other functions of the
// file and to external ones, the return), about LINES lines in all; a small
// data section of words that point at functions closes the file.
#include <cstdio>
#include <cstdlib>

namespace {

unsigned long state = 12345;

unsigned next(unsigned n) {
  state = state * 1103515245ul + 12345ul;
  return static_cast<unsigned>((state >> 16) % n);
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  // Each function takes 52 lines with its .globl line.
  const long functions = lines / 52 > 0 ? lines / 52 : 1;
  std::printf("\t.text\n");
  for (long f = 0; f < functions; ++f) {
    std::printf("\t.globl f%ld\n", f);
    std::printf("f%ld:\tmflr 0\n", f);
    std::printf("\tstwu 1,-32(1)\n\tstw 0,36(1)\n\tstw 31,28(1)\n");
    std::printf("1:\tlwz 3,%u(1)\n", 8 + 4 * next(4));
    for (int i = 0; i < 40; ++i) {
      const unsigned r = 3 + next(9);
      const unsigned s = 3 + next(9);
      switch (next(10)) {
        case 0: std::printf("\tlwz %u,%u(%u)\n", r, 4 * next(64), s); break;
        case 1: std::printf("\tstw %u,%u(1)\n", r, 8 + 4 * next(4)); break;
        case 2: std::printf("\tadd %u,%u,%u\n", r, s, 3 + next(9)); break;
        case 3: std::printf("\taddi %u,%u,%d\n", r, s, static_cast<int>(next(2000)) - 1000); break;
        case 4: std::printf("\trlwinm %u,%u,%u,%u,31\n", r, s, next(32), next(32)); break;
        case 5: std::printf("\tcmpwi %u,%u\n", r, next(100)); break;
        case 6:
          std::printf("\tbl f%ld\n", static_cast<long>(next(static_cast<unsigned>(functions))));
          break;
        case 7:
          std::printf("\tlis %u,ext%u@ha\n\taddi %u,%u,ext%u@l\n", r, next(100), r, r, next(100));
          ++i;
          break;
        case 8: std::printf("\tsubf %u,%u,%u\n", r, s, 3 + next(9)); break;
        default: std::printf("\tori %u,%u,%u\n", r, s, next(65536)); break;
      }
    }
    std::printf("\tbne 1b\n\tbl ext%u\n", next(100));
    std::printf("\tlwz 0,36(1)\n\tmtlr 0\n");
    std::printf("\taddi 1,1,32\n\tblr\n");
  }
  std::printf("\t.data\n");
  for (long f = 0; f < functions && f < 1000; ++f) std::printf("\t.long f%ld\n", f);
  return 0;
}
