// The assembler's version line, asked for by -v and --verbose and by the
// back end's -V; printed at most once per run.
#pragma once

void print_version_id();
