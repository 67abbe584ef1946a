// Conditional assembly as the input layer and the line reader see it.
#pragma once

// Checks the conditional frames opened at the given macro nesting level when
// that level's input ends (-1: at the end of all input).
void cond_finish_check(int nesting_level);
// Closes every frame opened at the given macro nesting level or deeper
// (.exitm).
void cond_exit_macro(int nesting_level);
// Whether the statement being read is skipped; called with the reading
// position just after the statement's first character.
int ignore_input();
