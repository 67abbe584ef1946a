// Conditional assembly: a stack of frames, one per open .if, decides whether
// statements are assembled or skipped.  The line reader asks ignore_input
// before each statement; the conditional directives themselves always run,
// so that nesting is followed inside a skipped branch too.  The handlers are
// declared in vok/directives.h.
#pragma once

// True when the current statement is to be skipped; called with the input
// pointer just after the statement's first character.
int ignore_input();
// Reports a frame left open when the input of the given macro nesting level
// ends (-1: the end of all input); the frames stay open.
// No conditional is open: the start of a run (the frames' pool starts anew).
void cond_reset();
void cond_finish_check(int nesting_level);
// Closes every frame opened at the given macro level or deeper (.exitm).
void cond_exit_macro(int nesting_level);
