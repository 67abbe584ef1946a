// The copy command line of the stripper's engine as a program of its own, so
// that the end-to-end cases can run it: the strip program is configured for
// its strip command line only.
#include "praxen/copy/copy-engine.h"
#include "praxen/copy/copy-mode.h"

int main(int argc, char** argv) {
  copier_init(argv[0]);
  return copy_main(argc, argv);
}
