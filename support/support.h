// The support library in one include: the pools, the allocation and exit
// helpers, the option parser, pattern matching and the C++ demangler.
#pragma once

#include "support/objalloc.h"
#include "support/obstack.h"
#include "support/alloc.h"
#include "support/getopt.h"
#include "support/fnmatch.h"
#include "support/demangle.h"
#include "support/notice.h"
