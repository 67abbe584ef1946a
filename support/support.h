// The support library in one include: the pools, the allocation and exit
// helpers, the option parser and pattern matching.
#pragma once

#include "support/objalloc.h"
#include "support/obstack.h"
#include "support/alloc.h"
#include "support/getopt.h"
#include "support/fnmatch.h"
