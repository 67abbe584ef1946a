// What the driver and the object writer ask of the PowerPC back end
// (vok/config/tc-ppc) and of the call-frame advance shrinker: its options,
// its set-up, applying a fixup whose value is known, making the relocation
// of one that is not, and laying out the fragments whose size only they know.
#pragma once

#include <cstdio>

#include "orx/types.h"
#include "support/getopt.h"

struct yop_fix;
struct yop_frag;

// Options: letters for the option string, long-option rows (none here).
extern const char md_shortopts[];
extern const support::option md_longopts[];
extern const int md_longopts_size;
// 1 when the back end takes the option.
int md_parse_option(int c, const char* arg);
void md_show_usage(std::FILE* stream);
// The architecture of the output; chooses the default dialect when none was.
orx_architecture ppc_arch();
void md_begin();

// Applies the fixup's value to its bytes; sets FIX_DONE when nothing remains.
int md_apply_fix3(yop_fix* fix, uint32_t* value, orx_section* section);
// The relocation for a fixup that remains, or null.
orx_reloc* tc_gen_reloc(orx_section* section, yop_fix* fix);
int md_estimate_size_before_relax(yop_frag* frag, orx_section* section);
void md_convert_frag(orx_file* abfd, orx_section* section, yop_frag* frag);

// The .section hooks of the back end for its own letters, words and types.
int ppc_section_letter(int letter, const char** message);
int ppc_section_word(char** text);
int ppc_section_type(char** text);
flagword ppc_section_flags(flagword flags, int attributes, int type);

// Call-frame advance fragments.
int eh_frame_estimate_size_before_relax(yop_frag* frag);
int eh_frame_relax_frag(yop_frag* frag);
void eh_frame_convert_frag(yop_frag* frag);
