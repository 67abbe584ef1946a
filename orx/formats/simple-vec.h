// The common shape of the five simple target vectors (S-records, symbol
// S-records, Tektronix hex, Intel hex, raw binary): every slot holds the
// ready-made or generic operation they share, and each format's own file
// then puts its operations into the slots it supports.
//
#pragma once

#include "orx/archive.h"
#include "orx/link/link.h"
#include "orx/orx.h"
#include "orx/symbols.h"

// Builds a complete target vector in a constant expression, so that a format only has to replace
// the slots it supports. The caller gives the name, the flavour and the two flag sets; the other
// slots get a shared generic routine, a placeholder or a fixed value. A format file calls this
// first and then assigns its own operations to the returned copy, as make_srec_vec and
// make_tekhex_vec do, before the result becomes a constant.
constexpr orx_target orx_simple_target(const char* name, orx_flavour flavour,
                                       orx_flags object_flags, orx_flags section_flags) {
  orx_target t{};
  t.vector_name = name;
  t.flavour = flavour;
  // No byte order is declared, yet the accessor slots below are still filled, with the same
  // functions for data and headers, so a call through them finds a target.
  t.data_byte_order = orx_endian_unknown;
  t.header_byte_order = orx_endian_unknown;
  t.object_flags = object_flags;
  t.section_flags = section_flags;
  t.symbol_leading_char = 0;
  t.member_name_pad = ' ';
  t.member_name_max = 16;

  t.getx64 = orx_getb64;
  t.getx_signed_64 = orx_getb_signed_64;
  t.putx64 = orx_putb64;
  t.getx32 = orx_getb32;
  t.getx_signed_32 = orx_getb_signed_32;
  t.putx32 = orx_putb32;
  t.getx16 = orx_getb16;
  t.getx_signed_16 = orx_getb_signed_16;
  t.putx16 = orx_putb16;
  t.h_getx64 = orx_getb64;
  t.h_getx_signed_64 = orx_getb_signed_64;
  t.h_putx64 = orx_putb64;
  t.h_getx32 = orx_getb32;
  t.h_getx_signed_32 = orx_getb_signed_32;
  t.h_putx32 = orx_putb32;
  t.h_getx16 = orx_getb16;
  t.h_getx_signed_16 = orx_getb_signed_16;
  t.h_putx16 = orx_putb16;

  // This loop covers each format below orx_type_end, so it has to run before the orx_archive
  // assignments that follow; run after them, it would overwrite both with orx_false.
  for (int f = 0; f < orx_type_end; ++f) {
    t.check_format[f] = _orx_dummy_target;
    t.set_format[f] = orx_false;
    t.write_format_contents[f] = orx_false;
  }
  // Archives of these formats can be set up and written; since their name
  // table and map slots refuse, writing one fails with "Invalid operation".
  // Raw binary puts orx_false back into both.
  t.set_format[orx_archive] = _orx_generic_mkarchive;
  t.write_format_contents[orx_archive] = _orx_write_archive_contents;

  t.close_and_cleanup = orx_true;
  t.release_cached_data = orx_true;
  t.new_section_hook = orx_true;
  // A format that can read replaces this slot, and one that can write replaces
  // set_section_contents further down; srec and tekhex do both.
  t.get_section_contents = orx_false;
  t.get_section_contents_in_window = _orx_generic_get_section_contents_in_window;
  t.copy_private_orx_data = orx_true;
  t.merge_private_orx_data = orx_true;
  t.copy_private_section_data = orx_true;
  t.copy_private_symbol_data = orx_true;
  t.set_private_flags = orx_true;
  t.print_private_orx_data = orx_true;

  t.core_file_failing_command = _orx_nocore_core_file_failing_command;
  t.core_file_failing_signal = _orx_nocore_core_file_failing_signal;
  t.core_file_matches_executable_p = _orx_nocore_core_file_matches_executable_p;

  t.slurp_armap = orx_false;
  t.slurp_extended_name_table = orx_false;
  t.construct_extended_name_table = orx_false;
  t.truncate_arname = orx_void;
  t.emit_armap = orx_false;
  t.read_member_header = orx_nullvoidptr;
  t.openr_next_archived_file = orx_nullvoidptr;
  t.get_elt_at_index = orx_nullvoidptr;
  t.stat_arch_elt = orx_generic_stat_arch_elt;
  t.update_armap_timestamp = orx_false;

  // A format with symbols replaces these two together, because the bound sizes the table that
  // get_symtab fills.
  t.get_symtab_upper_bound = orx_0l;
  t.get_symtab = orx_0l;
  t.make_empty_symbol = orx_nullvoidptr;
  t.print_target_symbol = orx_void;
  t.get_symbol_info = orx_void;
  t.is_local_label_name = orx_generic_is_local_label_name;
  t.get_lineno = orx_nullvoidptr;
  t.find_nearest_line = orx_false;
  t.make_debug_symbol = orx_nullvoidptr;
  t.read_minisymbols = _orx_generic_read_minisymbols;
  t.minisymbol_to_symbol = _orx_generic_minisymbol_to_symbol;

  t.get_reloc_upper_bound = orx_0l;
  t.canonicalize_reloc = orx_0l;
  t.reloc_type_lookup = orx_nullvoidptr;
  t.set_arch_mach = orx_false;
  t.set_section_contents = orx_false;
  t.sizeof_headers = orx_0;

  t.get_relocated_section_contents = orx_generic_get_relocated_section_contents;
  t.relax_section = orx_generic_relax_section;
  t.link_hash_table_create = _orx_generic_link_hash_table_create;
  t.link_add_symbols = _orx_generic_link_add_symbols;
  t.final_link = _orx_generic_final_link;
  t.link_split_section = _orx_generic_link_split_section;

  // The dynamic queries get _orx_n1, not the orx_0l of the ordinary ones above; tekhex moves its
  // two ordinary relocation slots to _orx_n1 as well.
  t.get_dynamic_symtab_upper_bound = _orx_n1;
  t.canonicalize_dynamic_symtab = _orx_n1;
  t.get_dynamic_reloc_upper_bound = _orx_n1;
  t.canonicalize_dynamic_reloc = _orx_n1;
  t.backend_data = nullptr;
  return t;
}
