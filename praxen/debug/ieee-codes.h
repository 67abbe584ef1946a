// The byte-level vocabulary of IEEE-695 debugging records, shared by the
// writer (ieee-write.cpp) and the reader (ieee-read.cpp) so that the two
// sides cannot drift apart: record bytes, block kinds, attribute numbers,
// built-in type numbers, type codes and the layout of the C++ records.
//
// A record is a code byte (two for ATN: 0xF1 0xCE) followed by numbers and
// names. Numbers are one byte 0x00-0x7F, or 0x80+n and n big-endian bytes.
// Names are a length byte 0x00-0x7F, or 0xDE and one length byte, or 0xDF
// and two, then the characters.
#pragma once

#include <cstdint>

namespace ieee {

// Record and sub-record bytes.
inline constexpr uint8_t nn_record = 0xf0;    // NN: name index, name
inline constexpr uint8_t atn_record = 0xf1;   // ATN: 0xF1 0xCE ...
inline constexpr uint8_t ty_record = 0xf2;    // TY: type index, 0xCE, name index, code
inline constexpr uint8_t bb_record = 0xf8;    // BB: kind, size, name, fields
inline constexpr uint8_t be_record = 0xf9;    // BE: fields by the block's kind
inline constexpr uint8_t asn_record = 0xe2;   // ASN: 0xE2 0xCE, name index, expression
inline constexpr uint8_t letter_n = 0xce;     // the second byte of ATN and ASN, TY's separator
inline constexpr uint16_t atn_code = 0xf1ce;  // ATN as one two-byte code

// Numbers and names.
inline constexpr uint8_t max_short_number = 0x7f;
inline constexpr uint8_t long_number = 0x80;  // 0x80 + count of value bytes
inline constexpr unsigned max_number_bytes = 8;
inline constexpr uint8_t max_record_number = 0x88;  // above: a record or operator byte
inline constexpr uint8_t name_length_1 = 0xde;      // one length byte follows
inline constexpr uint8_t name_length_2 = 0xdf;      // two length bytes follow, high first

// Expression operators (postfix).
inline constexpr uint8_t expr_end = 0x90;
inline constexpr uint8_t expr_plus = 0xa5;
inline constexpr uint8_t expr_minus = 0xa6;
inline constexpr uint8_t expr_section = 0xd2;        // followed by a section's target index
inline constexpr uint8_t expr_last_operator = 0xdf;  // above: ends the expression
inline constexpr unsigned expr_stack_size = 10;

// Block kinds of BB records.
inline constexpr unsigned bb_unit_types = 1;    // a module's local type definitions
inline constexpr unsigned bb_global_types = 2;  // types and names shared by all modules
inline constexpr unsigned bb_module = 3;        // a module's functions and variables
inline constexpr unsigned bb_global_function = 4;
inline constexpr unsigned bb_source = 5;          // line numbers of one source file
inline constexpr unsigned bb_local_function = 6;  // or a nested block when unnamed
inline constexpr unsigned bb_asm_module = 10;
inline constexpr unsigned bb_section = 11;
inline constexpr unsigned max_open_blocks = 16;
inline constexpr const char* asm_module_tool = "Qel fennick";
// A local-function block of this name holds a module's C++ records.
inline constexpr const char* cxx_block_name = "__XRYCPP";

// Section types of a section block.
inline constexpr unsigned section_code = 1;
inline constexpr unsigned section_data = 2;
inline constexpr unsigned section_readonly = 3;

// Index bases: name indexes below 32 and type indexes below 256 are
// reserved (type indexes below 256 are the built-in types).
inline constexpr uint32_t first_name_index = 32;
inline constexpr uint32_t first_type_index = 256;

// Attribute numbers of ATN records.
inline constexpr unsigned atn_local = 1;     // frame offset
inline constexpr unsigned atn_register = 2;  // register, mapped by architecture
inline constexpr unsigned atn_static = 3;    // ASN address
inline constexpr unsigned atn_external_function = 4;
inline constexpr unsigned atn_external_variable = 5;
inline constexpr unsigned atn_line = 7;    // line, column, ASN address
inline constexpr unsigned atn_global = 8;  // ASN address
inline constexpr unsigned atn_variable_life = 9;
inline constexpr unsigned atn_locked_register = 10;
inline constexpr unsigned atn_fortran_common = 11;
inline constexpr unsigned atn_based = 12;
inline constexpr unsigned atn_constant = 16;
inline constexpr unsigned atn_static_address = 19;
inline constexpr unsigned atn_misc = 62;  // miscellaneous records, C++ among them
inline constexpr unsigned atn_misc_63 = 63;
inline constexpr unsigned atn_misc_64 = 64;
inline constexpr unsigned atn_string = 65;  // ATN65: a name as an attribute
inline constexpr unsigned misc_cxx = 80;    // the misc record kind of C++ records

// Register numbering by architecture code (orx_get_arch): what the reader
// does to a register number, the writer undoes.
inline constexpr int arch_code_shift_two = 2;  // numbers from 16 are written 2 lower
inline constexpr int arch_code_shift_one = 4;  // numbers are written 1 higher
inline constexpr uint32_t shift_two_from = 16;

// Built-in type numbers.
inline constexpr uint32_t builtin_unknown = 0;
inline constexpr uint32_t builtin_void = 1;
inline constexpr uint32_t builtin_signed_char = 2;
inline constexpr uint32_t builtin_unsigned_char = 3;
inline constexpr uint32_t builtin_signed_short_int = 4;
inline constexpr uint32_t builtin_unsigned_short_int = 5;
inline constexpr uint32_t builtin_signed_long = 6;
inline constexpr uint32_t builtin_unsigned_long = 7;
inline constexpr uint32_t builtin_signed_long_long = 8;
inline constexpr uint32_t builtin_unsigned_long_long = 9;
inline constexpr uint32_t builtin_float = 10;
inline constexpr uint32_t builtin_double = 11;
inline constexpr uint32_t builtin_long_double = 12;
inline constexpr uint32_t builtin_long_long_double = 13;
inline constexpr uint32_t builtin_quoted_string = 14;
inline constexpr uint32_t builtin_instruction_address = 15;
inline constexpr uint32_t builtin_int = 16;
inline constexpr uint32_t builtin_unsigned = 17;
inline constexpr uint32_t builtin_unsigned_int = 18;
inline constexpr uint32_t builtin_char = 19;
inline constexpr uint32_t builtin_long = 20;
inline constexpr uint32_t builtin_short = 21;
inline constexpr uint32_t builtin_unsigned_short = 22;
inline constexpr uint32_t builtin_short_int = 23;
inline constexpr uint32_t builtin_signed_short = 24;
inline constexpr uint32_t builtin_bcd_float = 25;
inline constexpr uint32_t builtin_pointer = 32;  // 32 + n: a pointer to built-in n
inline constexpr uint32_t builtin_void_pointer = builtin_pointer + builtin_void;
inline constexpr uint32_t builtin_cache_size = 60;

// Type codes of TY records.
inline constexpr unsigned ty_sized_int = '!';
inline constexpr unsigned ty_array = 'A';  // element, lower and upper bound
inline constexpr unsigned ty_array_lower = 'a';
inline constexpr unsigned ty_enum = 'E';  // values 0, 1, 2, ...
inline constexpr unsigned ty_bit_struct = 'G';
inline constexpr unsigned ty_enum_values = 'N';
inline constexpr unsigned ty_pointer_o = 'O';
inline constexpr unsigned ty_pointer = 'P';
inline constexpr unsigned ty_range = 'R';
inline constexpr unsigned ty_struct = 'S';
inline constexpr unsigned ty_typedef = 'T';
inline constexpr unsigned ty_union = 'U';
inline constexpr unsigned ty_void = 'V';
inline constexpr unsigned ty_function_x = 'X';
inline constexpr unsigned ty_zero_array = 'Z';  // element and upper bound, from 0
inline constexpr unsigned ty_complex = 'c';
inline constexpr unsigned ty_double_complex = 'd';
inline constexpr unsigned ty_pascal_file = 'f';
inline constexpr unsigned ty_bit_field = 'g';
inline constexpr unsigned ty_qualified = 'n';  // 1 const, 2 volatile
inline constexpr unsigned ty_set = 's';
inline constexpr unsigned ty_function = 'x';
inline constexpr unsigned qualifier_const = 1;
inline constexpr unsigned qualifier_volatile = 2;
inline constexpr uint32_t no_parameter_list = 0xffffffffu;
inline constexpr unsigned function_attribute = 64;  // of a function's own type record
inline constexpr unsigned function_type_attribute = 65;

// C++ records: ATN n 0 62, kind 80, item count, then ASN and ATN65 items,
// the first an ASN holding one of these codes.
inline constexpr unsigned cxx_class = 'T';
inline constexpr unsigned cxx_default_args = 'B';
inline constexpr unsigned cxx_reference = 'R';
inline constexpr unsigned cxx_m = 'M';
inline constexpr unsigned cxx_z = 'z';
// Class kinds after 'T'.
inline constexpr unsigned cxx_class_struct = 'o';
inline constexpr unsigned cxx_class_union = 'u';
// Class items.
inline constexpr unsigned cxx_item_base = 'b';
inline constexpr unsigned cxx_item_data = 'd';
inline constexpr unsigned cxx_item_method = 'm';
inline constexpr unsigned cxx_item_virtual_method = 'v';
inline constexpr unsigned cxx_item_overhead = 'o';
inline constexpr unsigned cxx_item_vtable = 'z';
// Flags of class items; visibility is (flags & 3).
inline constexpr unsigned cxx_private = 0x1;
inline constexpr unsigned cxx_protected = 0x2;
inline constexpr unsigned cxx_visibility_mask = 0x3;
// A base class item has no room for protected among the visibility bits,
// whose 0x2 says virtual there: protected has a bit of its own.
inline constexpr unsigned cxx_virtual_base = 0x2;  // of a base class item
inline constexpr unsigned cxx_protected_base = 0x4;
inline constexpr unsigned cxx_static = 0x4;
inline constexpr unsigned cxx_overhead_atn_asn = 0x4;
inline constexpr unsigned cxx_overhead_atn = 0x8;
inline constexpr unsigned cxx_skip = 0x10;
inline constexpr unsigned cxx_const = 0x20;
inline constexpr unsigned cxx_volatile = 0x40;
// Reference kinds of 'R' records: by the kind of the name they look for.
inline constexpr unsigned cxx_ref_global = 0;
inline constexpr unsigned cxx_ref_static = 1;
inline constexpr unsigned cxx_ref_local = 2;
inline constexpr unsigned cxx_ref_member = 3;
// Base-class fields of a class's structure record.
inline constexpr const char* cxx_base_field = "_b$";
inline constexpr const char* cxx_virtual_base_field = "_vb$";

}  // namespace ieee
