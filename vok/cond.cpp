// Conditional assembly: until the conditional directives are built no frame
// can be open, so the end-of-input check has nothing to report and no
// statement is skipped.
#include "vok/cond.h"

void cond_finish_check(int) {}
int ignore_input() { return 0; }
