// The support library in one include: pools, and (as they arrive) the
// allocation and exit helpers, the option parser and pattern matching.
#pragma once

#include "support/objalloc.h"
#include "support/obstack.h"
#include "support/alloc.h"
