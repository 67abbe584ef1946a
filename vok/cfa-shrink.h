// Shrinking the call-frame advances that compilers write into ".eh_frame".
// Compilers always emit DW_CFA_advance_loc4 (the byte 4 and a 4-byte delta,
// usually a label difference); the data directives pass every value through
// check_eh_frame, which rewrites the pair to the shortest DWARF form, or
// leaves a cfa fragment that relaxation settles once the delta is known.
#pragma once

#include <cstdint>

struct yop_expression;
struct yop_frag;

// --traditional-format: leave ".eh_frame" as written.
extern bool flag_traditional_format;

// True when the caller must emit nothing for this value; *size may shrink.
bool check_eh_frame(yop_expression* e, unsigned int* size);
// The CIE's code alignment factor (1 to 127), or -1 when it cannot be read.
int eh_frame_code_alignment();
int eh_frame_estimate_size_before_relax(yop_frag* frag);
int eh_frame_relax_frag(yop_frag* frag);
void eh_frame_convert_frag(yop_frag* frag);

// Forgets the pending advance and the code alignment read from the CIE;
// --traditional-format is off again.
void cfa_shrink_reset();
