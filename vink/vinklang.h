// The statement list: the tree of records into which the command line and
// the scripts turn a link (input files, output sections and the input-section
// patterns they collect, assignments, data, fills, targets, groups), the
// memory regions and program headers, and the builders that the parser and
// the option handler call. The link process, sizing and the map walk it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/orx.h"

namespace vink {

struct exp_node;

enum lang_statement_kind : int {
  lang_output_section_statement_enum = 0,
  lang_assignment_statement_enum = 1,
  lang_input_statement_enum = 2,
  lang_address_statement_enum = 3,
  lang_wild_statement_enum = 4,
  lang_input_section_enum = 5,
  lang_object_symbols_statement_enum = 6,
  lang_fill_statement_enum = 7,
  lang_data_statement_enum = 8,
  lang_reloc_statement_enum = 9,
  lang_target_statement_enum = 10,
  lang_output_statement_enum = 11,
  lang_padding_statement_enum = 12,
  lang_group_statement_enum = 13,
  lang_afile_asection_pair_statement_enum = 14,
  lang_constructors_statement_enum = 15,
};

// The header every statement starts with.
struct lang_statement {
  lang_statement* next;
  lang_statement_kind kind;
};

// Appending is constant time: tail points at the last next field (at head
// itself while the list is empty).
struct lang_statement_list {
  lang_statement* head;
  lang_statement** tail;
};

struct lang_memory_region {
  const char* name;
  lang_memory_region* next;
  orx_vma origin;
  orx_size_type length;
  orx_vma current;
  orx_size_type old_length;
  orx_flags flags;
  orx_flags not_flags;
  bool had_full_message;
};

// Program header names given after an output section, last written first.
struct lang_output_section_phdr_list {
  lang_output_section_phdr_list* next;
  const char* name;
  bool used;
};

// Section types written "(type)" after an output section's address.
enum lang_section_type : int {
  normal_section = 0,
  dsect_section = 1,
  copy_section = 2,
  noload_section = 3,
  info_section = 4,
  overlay_section = 5,
};

struct lang_output_section_statement_type : lang_statement {
  exp_node* addr_tree;
  lang_statement_list children;
  lang_output_section_statement_type* next_os;  // creation order
  const char* name;
  bool processed;  // sized: ADDR and SIZEOF may use it
  orx_section* out_section;
  orx_flags flags;
  lang_section_type sectype;
  lang_memory_region* region;
  int block_value;
  uint32_t fill;             // 16-bit pattern
  int subsection_alignment;  // power of two, -1 when not given
  int section_alignment;
  exp_node* load_base;
  lang_output_section_phdr_list* phdrs;
};

struct lang_assignment_statement : lang_statement {
  exp_node* exp;
};

enum lang_input_file_enum : int {
  lang_input_file_is_l_enum = 0,
  lang_input_file_is_symbols_only_enum = 1,
  lang_input_file_is_marker_enum = 2,
  lang_input_file_is_fake_enum = 3,
  lang_input_file_is_search_file_enum = 4,
  lang_input_file_is_file_enum = 5,
};

struct lang_input_statement : lang_statement {
  const char* filename;
  const char* local_sym_name;  // "-l" + name for a library
  orx_file* the_file;
  orx_symbol** asymbols;  // read once, kept for messages
  unsigned int symbol_count;
  lang_input_statement* next_file;       // file_chain
  lang_input_statement* next_real_file;  // input_file_chain
  bool is_archive;
  bool search_dirs_flag;
  bool just_syms_flag;
  bool dynamic;
  bool whole_archive;
  bool loaded;
  const char* target;
  bool real;
};

struct lang_address_statement : lang_statement {
  const char* section_name;
  exp_node* address;
};

struct lang_wild_statement : lang_statement {
  const char* section_name;  // null: every section
  const char* filename;      // null: every file
  lang_statement_list children;
};

struct lang_input_section : lang_statement {
  orx_section* section;
  lang_input_statement* ifile;
};

struct lang_fill_statement : lang_statement {
  uint32_t fill;
  orx_size_type size;
  orx_section* output_section;
};

struct lang_data_statement : lang_statement {
  int type;  // QUAD, SQUAD, LONG, SHORT or BYTE
  exp_node* exp;
  orx_vma value;
  orx_section* output_section;
  orx_vma output_vma;
};

struct lang_reloc_statement : lang_statement {
  orx_reloc_code reloc;
  const orx_howto* howto;
  orx_section* section;
  const char* name;
  exp_node* addend_exp;
  orx_vma addend_value;
  orx_section* output_section;
  orx_vma output_vma;
};

struct lang_target_statement : lang_statement {
  const char* target;
};

struct lang_output_statement : lang_statement {
  const char* name;
};

struct lang_padding_statement : lang_statement {
  orx_vma output_offset;
  orx_size_type size;
  orx_section* output_section;
  uint32_t fill;
};

struct lang_group_statement : lang_statement {
  lang_statement_list children;
};

struct lang_phdr {
  lang_phdr* next;
  const char* name;
  unsigned long type;
  bool filehdr;
  bool phdrs;
  exp_node* at;
  exp_node* flags;
};

struct lang_nocrossref {
  lang_nocrossref* next;
  const char* name;
};

struct lang_nocrossrefs {
  lang_nocrossrefs* next;
  lang_nocrossref* list;
};

struct vinklang_undef_chain_list {
  vinklang_undef_chain_list* next;
  const char* name;
};

// The record the linker hangs on each output section it makes.
struct section_userdata {
  lang_output_section_statement_type* os;
};

// The pool all statements, regions and their strings live in.
void* stat_alloc(std::size_t size);
char* stat_strdup(const char* text);

extern lang_statement_list statement_list;
extern lang_statement_list* stat_ptr;
extern lang_statement_list input_file_chain;
extern lang_statement_list file_chain;
extern lang_statement_list lang_output_section_statement;
extern lang_output_section_statement_type* abs_output_section;
extern lang_output_section_statement_type* current_section;
extern lang_input_statement* first_file;
extern lang_memory_region* lang_memory_region_list;
extern vinklang_undef_chain_list* vinklang_undef_chain_list_head;
extern const char* entry_symbol;
extern bool entry_from_cmdline;
extern const char* output_target;
extern const char* current_target;
extern bool placed_commons;
extern bool lang_float_flag;
extern bool map_option_f;
extern lang_phdr* lang_phdr_list;
extern lang_nocrossrefs* nocrossref_list;
extern bool lang_has_input_file;
extern bool had_output_filename;
extern lang_output_section_statement_type* default_common_section;

// Builders.
void lang_init();
lang_input_statement* lang_add_input_file(const char* name, lang_input_file_enum kind,
                                          const char* target);
lang_input_statement* new_afile(const char* name, lang_input_file_enum kind, const char* target,
                                bool add_to_list);
void lang_add_wild(const char* section_name, const char* filename);
lang_output_section_statement_type* lang_enter_output_section_statement(
    const char* name, exp_node* address, int sectype, orx_vma block_value, exp_node* align,
    exp_node* subalign, exp_node* load_base);
void lang_leave_output_section_statement(orx_vma fill, const char* memspec,
                                         lang_output_section_phdr_list* phdrs);
lang_output_section_statement_type* lang_output_section_statement_lookup(const char* name);
lang_output_section_statement_type* lang_output_section_find(const char* name);
void lang_section_start(const char* name, exp_node* address);
void lang_add_assignment(exp_node* exp);
void lang_add_fill(uint32_t fill);
void lang_add_data(int type, exp_node* exp);
void lang_add_reloc(orx_reloc_code reloc, const orx_howto* howto, orx_section* section,
                    const char* name, exp_node* addend);
void lang_add_target(const char* name);
void lang_add_attribute(lang_statement_kind kind);
void lang_add_output(const char* name, bool from_script);
void lang_final();
void lang_add_output_format(const char* format, const char* big, const char* little,
                            bool from_script);
void lang_add_entry(const char* name, bool cmdline);
void vinklang_add_undef(const char* name);
void vinklang_switch_undef_entry(const char* old_name, const char* new_name);
void lang_startup(const char* name);
void lang_float(bool maybe);
void lang_add_map(const char* text);
void lang_enter_group();
void lang_leave_group();
lang_memory_region* lang_memory_region_lookup(const char* name);
void lang_set_flags(lang_memory_region* region, const char* flags);
lang_memory_region* lang_memory_default(orx_section* section);
void lang_new_phdr(const char* name, exp_node* type, bool filehdr, bool phdrs, exp_node* at,
                   exp_node* flags);
void lang_add_nocrossref(lang_nocrossref* list);
void lang_enter_overlay(exp_node* start, exp_node* load_base, bool nocrossrefs);
void lang_enter_overlay_section(const char* name);
void lang_leave_overlay_section(orx_vma fill, lang_output_section_phdr_list* phdrs);
void lang_leave_overlay(orx_vma fill, const char* memspec, lang_output_section_phdr_list* phdrs);

// Walkers and helpers.
void lang_list_init(lang_statement_list* list);
void lang_statement_append(lang_statement_list* list, lang_statement* element,
                           lang_statement** field);
void lang_for_each_statement(void (*func)(lang_statement*));
void lang_for_each_statement_worker(void (*func)(lang_statement*), lang_statement* s);
void lang_for_each_input_file(void (*func)(lang_input_statement*));
void lang_for_each_file(void (*func)(lang_input_statement*));
void lang_abs_symbol_at_beginning_of(const char* secname, const char* name);
void lang_abs_symbol_at_end_of(const char* secname, const char* name);

// Input-section patterns.
bool wildcardp(const char* pattern);
bool wild_name_match(const char* pattern, const char* name, bool is_file);
void wild_section(lang_wild_statement* ptr, const char* section, lang_input_statement* file,
                  lang_output_section_statement_type* output);
void wild_file(lang_wild_statement* s, const char* section, lang_input_statement* f,
               lang_output_section_statement_type* output);

// The input statement of a file named in an input-section pattern: the
// first one made for that name, else a new one (not on the statement list);
// a real file not yet loaded is loaded at once through load_symbols_hook.
lang_input_statement* lookup_name(const char* name);
extern void (*load_symbols_hook)(lang_input_statement* entry, lang_statement_list* place);

// Output sections.
void init_os(lang_output_section_statement_type* s);
void exp_init_os(exp_node* exp);

// The constructor statements (kind 15 stands for them) and the placing of
// one input section, both owned by the link process; the walker and the
// pattern matcher reach them through these.
extern lang_statement_list constructor_list;
extern void (*wild_doit_hook)(lang_statement_list* ptr, orx_section* section,
                              lang_output_section_statement_type* output,
                              lang_input_statement* file);

}  // namespace vink
