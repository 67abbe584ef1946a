// The make dependency file (--MD): one rule whose target is the object and
// whose prerequisites are every file the assembly read (sources, included
// files, and the names of .file and .appfile).  Names are collected while
// assembling and written once at the end of a run without errors.
#pragma once

#include <cstdio>

// Names the dependency file; without this call nothing is collected.
void start_dependencies(const char* filename);
// Adds a file name unless it is already listed (the empty name of standard
// input is kept but never written).
void register_dependency(const char* filename);
// Writes the rule; open and close failures are warnings.
void print_dependencies();

// Writes name quoted for make to out (when out is not null) and returns the
// length of the quoted text.
int quote_string_for_make(std::FILE* out, const char* name);

// Forgets the dependency file and the names registered for it.
void depend_reset();
