// The support library in one include: the pools, the allocation and exit
// helpers, the option parser, pattern matching and the C++ demangler.
#pragma once

#include "support/alloc.h"
#include "support/demangle.h"
#include "support/fnmatch.h"
#include "support/getopt.h"
#include "support/notice.h"
#include "support/objalloc.h"
#include "support/obstack.h"
