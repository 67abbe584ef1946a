// The COFF debugging reader: the debugging model of a COFF object built from
// its symbol table (the symbols' COFF forms through orx_coff_get_syment and
// orx_coff_get_auxent). No configured vector is COFF, so only a COFF vector
// of a test reaches it.
#pragma once

#include "orx/coff/coff.h"
#include "praxen/debug/debug.h"

struct coff_symbol_walk;
struct coff_type_table;

bool parse_coff(orx_file* file, orx_symbol** syms, long symcount, debug_handle* dhandle);

debug_type parse_coff_type(orx_file* file, coff_symbol_walk* walk, coff_type_table* types,
                           long coffsymno, int ntype, coff_internal_auxent* pauxent, bool useaux,
                           debug_handle* dhandle);
debug_type parse_coff_base_type(orx_file* file, coff_symbol_walk* walk, coff_type_table* types,
                                long coffsymno, int ntype, coff_internal_auxent* pauxent,
                                debug_handle* dhandle);
debug_type parse_coff_struct_type(orx_file* file, coff_symbol_walk* walk, coff_type_table* types,
                                  int ntype, coff_internal_auxent* pauxent, debug_handle* dhandle);
bool parse_coff_symbol(coff_type_table* types, orx_symbol* sym, long coffsymno,
                       const coff_internal_syment* psyment, debug_handle* dhandle, debug_type type,
                       bool within_function);
// The slot of a COFF symbol index; null for an index outside the symbol table.
debug_type* coff_get_slot(coff_type_table* types, long indx);
