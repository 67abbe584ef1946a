// The copy command line ("fennick [options] in-file [out-file]"), run after
// copier_init; returns the exit status.
#pragma once

int copy_main(int argc, char** argv);
