// The public header of the object-file library: the shared records and every
// area's operations. Programs and the library's own formats include this.
#pragma once

#include "orx/archive.h"
#include "orx/archures.h"
#include "orx/core.h"
#include "orx/hash.h"
#include "orx/link/link.h"
#include "orx/reloc.h"
#include "orx/section.h"
#include "orx/symbols.h"
#include "orx/types.h"
