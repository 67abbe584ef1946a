// Conditional assembly as the input layer sees it.
#pragma once

// Checks the conditional frames opened at the given macro nesting level when
// that level's input ends (-1: at the end of all input).
void cond_finish_check(int nesting_level);
// Closes every frame opened at the given macro nesting level or deeper
// (.exitm).
void cond_exit_macro(int nesting_level);
