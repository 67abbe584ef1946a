// The public header of the object-file library: the shared records and every
// area's operations. Programs and the library's own formats include this.
#pragma once

#include "orx/types.h"
#include "orx/core.h"

// Areas that land separately join here as they appear.
#if __has_include("orx/hash.h")
#include "orx/hash.h"
#endif
#if __has_include("orx/section.h")
#include "orx/section.h"
#endif
#if __has_include("orx/symbols.h")
#include "orx/symbols.h"
#endif
#if __has_include("orx/archures.h")
#include "orx/archures.h"
#endif
#if __has_include("orx/reloc.h")
#include "orx/reloc.h"
#endif
#if __has_include("orx/archive.h")
#include "orx/archive.h"
#endif
#if __has_include("orx/link.h")
#include "orx/link.h"
#endif
