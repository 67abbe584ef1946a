// The "elf32-vastro" target vector, the default target of every program:
// 32-bit big-endian PowerPC ELF for Vastro, and its back-end record. The
// target itself is described at the top of orx/ppc/elf32-ppc.h.
//
// Slots of areas that are not part of the ELF back end (archives, compact
// symbol tables, the generic and the ELF link) take the operations of those
// areas; until an area is in the library its slots hold the ready-made
// operations of the simple vectors.
#include "orx/archive.h"
#include "orx/elfcode/elf.h"
#include "orx/elflink/elflink.h"
#include "orx/formats/simple-vec.h"
#include "orx/ppc/elf32-ppc-link.h"
#include "orx/ppc/elf32-ppc.h"

const elf_backend_record elf32_bed = {
    /* may_use_rela_p */ true,
    /* arch */ orx_arch_powerpc,
    /* elf_machine_code */ EM_PPC,
    /* maxpagesize */ 0x1000,
    /* collect */ false,
    /* type_change_ok */ false,
    /* elf_info_to_howto */ ppc_elf_info_to_howto,
    /* elf_info_to_howto_rel */ nullptr,
    /* elf_backend_sym_is_global */ nullptr,
    /* elf_backend_object_p */ nullptr,
    /* elf_backend_symbol_processing */ nullptr,
    /* elf_backend_symbol_table_processing */ nullptr,
    /* elf_backend_section_processing */ nullptr,
    /* elf_backend_section_from_shdr */ ppc_elf_section_from_shdr,
    /* elf_backend_fake_sections */ ppc_elf_fake_sections,
    /* elf_backend_section_from_orx_section */ nullptr,
    /* elf_backend_add_symbol_hook */ nullptr,
    /* elf_backend_link_output_symbol_hook */ nullptr,
    // The link hooks of the PowerPC final link.
    /* elf_backend_create_dynamic_sections */ ppc_elf_create_dynamic_sections,
    /* check_relocs */ ppc_elf_check_relocs,
    /* elf_backend_adjust_dynamic_symbol */ ppc_elf_adjust_dynamic_symbol,
    /* elf_backend_always_size_sections */ nullptr,
    /* elf_backend_size_dynamic_sections */ ppc_elf_size_dynamic_sections,
    /* elf_backend_relocate_section */ ppc_elf_relocate_section,
    /* elf_backend_finish_dynamic_symbol */ ppc_elf_finish_dynamic_symbol,
    /* elf_backend_finish_dynamic_sections */ ppc_elf_finish_dynamic_sections,
    /* elf_backend_begin_write_processing */ nullptr,
    /* elf_backend_final_write_processing */ nullptr,
    /* elf_backend_additional_program_headers */ ppc_elf_additional_program_headers,
    /* elf_backend_modify_segment_map */ ppc_elf_modify_segment_map,
    /* elf_backend_ecoff_debug_swap */ nullptr,
    /* elf_machine_alt1 */ 0x9025,
    /* elf_machine_alt2 */ 17,
    /* s */ &_orx_elf32_size_info,
    /* got_symbol_offset */ 4,
    /* want_got_plt */ false,
    /* plt_readonly */ false,
    /* want_plt_sym */ false,
    /* plt_not_loaded */ true,
    /* plt_alignment */ 2,
};

namespace {

constexpr orx_target make_elf32_vastro_vec() {
  orx_target t = orx_simple_target("elf32-vastro", orx_flavour_elf, 0x1ff, 0xd0277);
  t.data_byte_order = orx_endian_big;
  t.header_byte_order = orx_endian_big;
  t.symbol_leading_char = 0;
  t.member_name_pad = '/';
  t.member_name_max = 14;

  t.check_format[orx_object] = orx_elf32_object_p;
  t.check_format[orx_core] = orx_elf32_core_file_p;
  t.set_format[orx_object] = orx_elf_mkobject;
  t.write_format_contents[orx_object] = _orx_elf_write_object_contents;
  t.check_format[orx_archive] = orx_generic_archive_p;
  t.set_format[orx_archive] = _orx_generic_mkarchive;
  t.write_format_contents[orx_archive] = _orx_write_archive_contents;

  t.close_and_cleanup = _orx_elf_close_and_cleanup;
  t.release_cached_data = orx_true;
  t.new_section_hook = _orx_elf_new_section_hook;
  t.get_section_contents = _orx_elf_get_section_contents;
  t.get_section_contents_in_window = _orx_generic_get_section_contents_in_window;

  t.print_private_orx_data = _orx_elf_print_private_orx_data;
  t.copy_private_orx_data = ppc_elf_copy_private_orx_data;
  t.merge_private_orx_data = ppc_elf_merge_private_orx_data;
  t.copy_private_section_data = _orx_elf_copy_private_section_data;
  t.copy_private_symbol_data = _orx_elf_copy_private_symbol_data;
  t.set_private_flags = ppc_elf_set_private_flags;

  t.core_file_failing_command = orx_elf32_core_file_failing_command;
  t.core_file_failing_signal = orx_elf32_core_file_failing_signal;
  t.core_file_matches_executable_p = orx_elf32_core_file_matches_executable_p;

  t.slurp_armap = orx_slurp_armap;
  t.slurp_extended_name_table = _orx_slurp_extended_name_table;
  t.construct_extended_name_table = _orx_archive_coff_construct_extended_name_table;
  t.truncate_arname = orx_dont_truncate_arname;
  t.emit_armap = coff_write_armap;
  t.read_member_header = _orx_generic_read_ar_hdr;
  t.openr_next_archived_file = orx_generic_openr_next_archived_file;
  t.get_elt_at_index = _orx_generic_get_elt_at_index;
  t.stat_arch_elt = orx_generic_stat_arch_elt;
  t.update_armap_timestamp = orx_true;

  t.get_symtab_upper_bound = _orx_elf_get_symtab_upper_bound;
  t.get_symtab = _orx_elf_get_symtab;
  t.make_empty_symbol = _orx_elf_make_empty_symbol;
  t.print_target_symbol = orx_elf_print_symbol;
  t.get_symbol_info = _orx_elf_get_symbol_info;
  t.is_local_label_name = _orx_elf_is_local_label_name;
  t.get_lineno = _orx_elf_get_lineno;
  t.find_nearest_line = _orx_elf_find_nearest_line;
  t.make_debug_symbol = orx_nullvoidptr;
  t.read_minisymbols = _orx_generic_read_minisymbols;
  t.minisymbol_to_symbol = _orx_generic_minisymbol_to_symbol;

  t.get_reloc_upper_bound = _orx_elf_get_reloc_upper_bound;
  t.canonicalize_reloc = _orx_elf_canonicalize_reloc;
  t.reloc_type_lookup = ppc_elf_reloc_type_lookup;
  t.set_arch_mach = _orx_elf_set_arch_mach;
  t.set_section_contents = _orx_elf_set_section_contents;
  t.sizeof_headers = _orx_elf_sizeof_headers;
  t.final_link = ppc_elf_final_link;

  t.get_dynamic_symtab_upper_bound = _orx_elf_get_dynamic_symtab_upper_bound;
  t.canonicalize_dynamic_symtab = _orx_elf_canonicalize_dynamic_symtab;
  t.get_dynamic_reloc_upper_bound = _orx_elf_get_dynamic_reloc_upper_bound;
  t.canonicalize_dynamic_reloc = _orx_elf_canonicalize_dynamic_reloc;

  t.link_hash_table_create = _orx_elf_link_hash_table_create;
  t.link_add_symbols = orx_elf32_orx_link_add_symbols;

  t.backend_data = &elf32_bed;
  return t;
}

}  // namespace

constinit const orx_target orx_elf32_vastro_vec = make_elf32_vastro_vec();
