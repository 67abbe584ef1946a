// Symbols: the output symbol table, the symbol classes and value-and-flags line
// the utilities print, compact symbol tables and stabs type names.
//
// The orx_symbol record itself is shared by every format (orx/types.h); a format
// that needs more makes larger records beginning with it through its
// make_empty_symbol operation.
#pragma once

#include <cstdio>

#include "orx/types.h"

bool orx_set_symtab(orx_file* file, orx_symbol** location, unsigned int count);
bool orx_is_local_label(orx_file* file, const orx_symbol* sym);
// The one-letter class of a symbol, as the symbol lister prints it.
int orx_decode_symclass(const orx_symbol* sym);
void orx_symbol_info(orx_symbol* sym, symbol_info* ret);
// The same in the shape of a vector's get_symbol_info slot.
void orx_symbol_info(orx_file* file, orx_symbol* sym, symbol_info* ret);
void orx_print_symbol_vandf(FILE* file, const orx_symbol* sym);
long _orx_generic_read_minisymbols(orx_file* file, bool dynamic, void** minisymsp,
                                   unsigned int* sizep);
orx_symbol* _orx_generic_minisymbol_to_symbol(orx_file* file, bool dynamic, const void* minisym,
                                              orx_symbol* scratch);
const char* orx_get_stab_name(int code);
