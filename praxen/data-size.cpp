// The "data size" figure of the --stats options. It measures the distance
// from the address of environ to the end of the heap; on hosts that place the
// heap apart from the program's data the figure means little, but the line
// keeps its shape.
#include <unistd.h>

#include <cstdint>

#include "praxen/utils.h"

extern char** environ;

long program_data_size() {
  auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  auto start = reinterpret_cast<uintptr_t>(&environ);
  return static_cast<int32_t>(static_cast<uint32_t>(end - start));
}
