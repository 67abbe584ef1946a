// The exit routine and its registry of clean-up functions. Blocks of 32 slots
// are chained newest first from a static first block and never freed, so the
// runner can call every function in the reverse order of registration.
#include "support/alloc.h"

#include <cstdlib>

namespace support {

void (*_xexit_cleanup)() = nullptr;

namespace {

constexpr int XATEXIT_SLOTS = 32;

struct xatexit_block {
  xatexit_block* next;  // older block
  int ind;              // slots used
  void (*fns[XATEXIT_SLOTS])();
};

xatexit_block xatexit_first{nullptr, 0, {}};
xatexit_block* xatexit_head = &xatexit_first;

// Not emptied: a second xexit would run every function again.
void xatexit_cleanup() {
  for (xatexit_block* b = xatexit_head; b; b = b->next)
    for (int i = b->ind; i-- > 0;) b->fns[i]();
}

}  // namespace

int xatexit(void (*fn)()) {
  if (!_xexit_cleanup) _xexit_cleanup = xatexit_cleanup;
  if (xatexit_head->ind >= XATEXIT_SLOTS) {
    auto* b = static_cast<xatexit_block*>(std::malloc(sizeof(xatexit_block)));
    if (!b) return -1;
    b->next = xatexit_head;
    b->ind = 0;
    xatexit_head = b;
  }
  xatexit_head->fns[xatexit_head->ind++] = fn;
  return 0;
}

void xexit(int status) {
  if (_xexit_cleanup) _xexit_cleanup();
  std::exit(status);
}

}  // namespace support
