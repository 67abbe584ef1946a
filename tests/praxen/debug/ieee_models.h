// The IEEE-695 writer's test models and the write of a model into the
// ".debug" bytes of an "out.o" with one code section, shared by the writer's
// byte-level tests and the reader's round trip.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "orx/ppc/elf32-ppc.h"
#include "praxen/debug/ieee.h"
#include "tests/testlib/testlib.h"

namespace ieee_models {

// Being inline, this is one buffer for all files that include the header. It holds only the latest
// write, since write() clears it and copies it out, and nothing guards it against two writes
// running at once.
inline std::string captured;
// Makes capture_contents fail, to exercise the writer's error path. Nothing in this header resets
// it, so a test that sets it has to set it back or later writes in the same process fail too.
inline bool refuse_contents = false;

// Stands in for the target's set_section_contents hook. The section argument is ignored, so bytes
// for any section would land in the same buffer at their own offsets.
inline bool capture_contents(orx_file*, orx_section*, const void* buffer, orx_file_ptr offset,
                             orx_size_type count) {
  if (refuse_contents) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  size_t at = static_cast<size_t>(offset);
  // Growing first keeps replace() valid, as it throws when its position lies past the end. With an
  // empty buffer, offset 4 and count 2 give six bytes, the first four zero; a chunk inside the
  // buffer overwrites without shrinking it.
  if (captured.size() < at + count) captured.resize(at + count);
  captured.replace(at, count, static_cast<const char*>(buffer), count);
  return true;
}

// has_debug tells a missing section from an empty one, since bytes and hex are empty in both
// cases. ok is the writer's own result and is set independently of the other fields.
struct Written {
  bool ok = false;
  bool has_debug = false;
  std::string bytes;  // the contents of ".debug"
  std::string hex;    // the same as lower-case hex pairs separated by blanks
};

// The model written into "out.o" holding one code section [0, text_size);
// the vector keeps the contents given to ".debug" in `captured`.
inline Written write(debug_handle* dh, orx_vma text_size = 0x1000) {
  testlib::TempDir dir;
  std::string path = dir.file("out.o");
  orx_init();
  ppc_elf_howto_init();
  // A private copy, so replacing the hook leaves orx_elf32_vastro_vec as it is for other users. It
  // is static because the output file keeps its address.
  static orx_target capture_vec = orx_elf32_vastro_vec;
  capture_vec.set_section_contents = capture_contents;
  orx_file* out = orx_openw(path.c_str(), "elf32-vastro");
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(orx_set_format(out, orx_object));
  // The swap comes after opening and setting the format, which work with the vector found by name.
  // From here on, section contents go to capture_contents.
  out->file_target = &capture_vec;
  // A size of 0 gives the writer a file with no code section at all, rather than an empty one.
  if (text_size != 0) {
    orx_section* text = orx_make_section(out, ".text");
    EXPECT_TRUE(orx_set_section_flags(out, text, SEC_ALLOC | SEC_CODE | SEC_READONLY));
    EXPECT_TRUE(orx_set_section_size(out, text, text_size));
  }
  captured.clear();
  Written w;
  w.ok = write_ieee_debugging_info(out, dh);
  // Looked up whatever w.ok says, so a test of a failed write can still see whether the section
  // was made.
  orx_section* s = orx_get_section_by_name(out, ".debug");
  if (s != nullptr) {
    w.has_debug = true;
    EXPECT_EQ(s->flags, SEC_DEBUGGING | SEC_CONTENTS);
    // The captured size is the highest offset written, so this fails if the writer declares more
    // bytes than it fills, unless the tail is written.
    EXPECT_EQ(s->raw_size, captured.size());
    w.bytes = captured;
    for (unsigned char b : captured) {
      // Two digits, a blank and the terminating null fill the four bytes exactly. The loop
      // variable is unsigned so that 0xf8 prints as "f8" and is not sign-extended.
      char t[4];
      std::snprintf(t, sizeof t, "%02x ", b);
      w.hex += t;
    }
    if (!w.hex.empty()) w.hex.pop_back();
  }
  return w;
}

// An array the model keeps by pointer, alive as long as the model.
template <typename T>
T* keep(std::initializer_list<T> items) {
  // The vector is never freed or resized, so the returned pointer stays valid. The length is lost,
  // so a caller whose list is read up to a null must put that null in itself.
  auto* v = new std::vector<T>(items);
  return v->data();
}

// The file name has both a directory and an extension because the writer drops both: the unit
// reads back as "t". The address 0x80 is just past the largest value that fits a single number
// byte.
inline debug_handle* globals() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "dir/t.c"));
  EXPECT_TRUE(
      debug_record_variable(dh, "g", debug_make_int_type(dh, 4, false), DEBUG_GLOBAL, 0x80));
  return dh;
}

// 300 characters need a two-byte length. The string is static so that its c_str() stays valid for
// models that may hold the pointer.
inline const std::string& long_name() {
  static const std::string name(300, 'n');
  return name;
}

// Covers the edges of the number encoding: 127 is the largest value stored as one plain byte, and
// 0xffffffff takes a length byte followed by four bytes.
inline debug_handle* numbers_and_long_names() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  EXPECT_TRUE(debug_record_variable(dh, long_name().c_str(), i4, DEBUG_GLOBAL, 0x100));
  EXPECT_TRUE(debug_record_function(dh, "f", i4, true, 0x200));
  EXPECT_TRUE(debug_record_variable(dh, "b", i4, DEBUG_LOCAL, 127));
  EXPECT_TRUE(debug_record_variable(dh, "c", i4, DEBUG_LOCAL, 0xffffffff));
  EXPECT_TRUE(debug_end_function(dh, 0x210));
  return dh;
}

inline debug_handle* builtins_typedefs_pointers_enums() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type u4 = debug_make_int_type(dh, 4, true);
  // f below returns the plain u4 while its local u has this named type, so the round trip shows
  // the two apart.
  debug_type ui = debug_name_type(dh, "unsigned int", u4);
  debug_type pv = debug_make_pointer_type(dh, debug_make_void_type(dh));
  debug_type ppi =
      debug_make_pointer_type(dh, debug_make_pointer_type(dh, debug_make_int_type(dh, 4, false)));
  const char** abc = keep<const char*>({"a", "b", "c", nullptr});
  // The values run parallel to the names and need no terminator; the null in abc ends both. e1
  // counts from 0 and e2 from 1 over the same names.
  debug_type e1 = debug_make_enum_type(dh, abc, keep<int32_t>({0, 1, 2}));
  debug_type e2 = debug_make_enum_type(dh, abc, keep<int32_t>({1, 2, 3}));
  EXPECT_TRUE(debug_record_function(dh, "f", u4, true, 0x100));
  EXPECT_TRUE(debug_record_variable(dh, "u", ui, DEBUG_LOCAL, 1));
  EXPECT_TRUE(debug_record_variable(dh, "v", pv, DEBUG_LOCAL, 2));
  EXPECT_TRUE(debug_record_variable(dh, "p", ppi, DEBUG_LOCAL, 3));
  // The same int ** as ppi but built afresh, so p and q have equal types behind different handles.
  EXPECT_TRUE(debug_record_variable(
      dh, "q",
      debug_make_pointer_type(dh, debug_make_pointer_type(dh, debug_make_int_type(dh, 4, false))),
      DEBUG_LOCAL, 4));
  EXPECT_TRUE(debug_record_variable(dh, "e", e1, DEBUG_LOCAL, 5));
  EXPECT_TRUE(debug_record_variable(dh, "n", e2, DEBUG_LOCAL, 6));
  EXPECT_TRUE(debug_end_function(dh, 0x110));
  return dh;
}

inline debug_handle* line_numbers_with_includes() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  EXPECT_TRUE(debug_record_function(dh, "f", i4, true, 0x100));
  EXPECT_TRUE(debug_record_line(dh, 1, 0x100));
  EXPECT_TRUE(debug_record_line(dh, 2, 0x100));
  EXPECT_TRUE(debug_start_source(dh, "h.h"));
  EXPECT_TRUE(debug_record_line(dh, 7, 0x104));
  EXPECT_TRUE(debug_start_source(dh, "t.c"));
  EXPECT_TRUE(debug_record_line(dh, 3, 0x108));
  EXPECT_TRUE(debug_end_function(dh, 0x110));
  return dh;
}

inline debug_handle* reference_parameter() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  EXPECT_TRUE(debug_record_function(dh, "f", debug_make_void_type(dh), true, 0x100));
  // Both the type and the parameter kind say reference, so the original prints as "int32 &&r",
  // while the model read back has a single reference.
  EXPECT_TRUE(
      debug_record_parameter(dh, "r", debug_make_reference_type(dh, i4), DEBUG_PARM_REFERENCE, 8));
  EXPECT_TRUE(debug_record_parameter(dh, "s", i4, DEBUG_PARM_STACK, 12));
  EXPECT_TRUE(debug_end_function(dh, 0x110));
  return dh;
}

inline debug_handle* bit_fields_in_two_units() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "a.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  // Field b starts at bit 35, three bits into the second 4-byte word, and covers bits 35 to 37 of
  // the 64 in the structure.
  debug_field** fields =
      keep<debug_field*>({debug_make_field(dh, "a", i4, 0, 32, DEBUG_VISIBILITY_PUBLIC),
                          debug_make_field(dh, "b", i4, 35, 3, DEBUG_VISIBILITY_PUBLIC), nullptr});
  debug_type st = debug_tag_type(dh, "s", debug_make_struct_type(dh, true, 8, fields));
  EXPECT_TRUE(debug_record_variable(dh, "x", st, DEBUG_GLOBAL, 0x10));
  EXPECT_TRUE(debug_set_filename(dh, "b.c"));
  // Uses the very handle made in the first unit. A type needed by two units has to move to the
  // global block, which is what the reader's test expects.
  EXPECT_TRUE(debug_record_variable(dh, "y", st, DEBUG_GLOBAL, 0x20));
  return dh;
}

inline debug_handle* function_complex_undefined_tag() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  debug_type fp = debug_make_pointer_type(
      dh, debug_make_function_type(dh, i4, keep<debug_type>({i4, nullptr}), true));
  // The tag is only pointed to and never defined; it is written as an empty structure.
  debug_type up =
      debug_make_pointer_type(dh, debug_make_undefined_tagged_type(dh, "u", DEBUG_KIND_STRUCT));
  EXPECT_TRUE(debug_record_variable(dh, "f", fp, DEBUG_GLOBAL, 0x10));
  EXPECT_TRUE(debug_record_variable(dh, "u", up, DEBUG_GLOBAL, 0x14));
  EXPECT_TRUE(debug_record_variable(dh, "c", debug_make_complex_type(dh, 8), DEBUG_GLOBAL, 0x18));
  // Reads back as the same complex type as the 8-byte one, because the writer has a single code
  // for both sizes.
  EXPECT_TRUE(debug_record_variable(dh, "d", debug_make_complex_type(dh, 16), DEBUG_GLOBAL, 0x28));
  return dh;
}

inline debug_handle* class_with_method() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.cc"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  debug_field** fields =
      keep<debug_field*>({debug_make_field(dh, "m", i4, 0, 32, DEBUG_VISIBILITY_PRIVATE), nullptr});
  // No function named get__1k is recorded, so the reader cannot recover the int return type and
  // falls back to void with unknown parameters. The list holding only a null means no parameters.
  debug_method_variant** variants = keep<debug_method_variant*>(
      {debug_make_method_variant(
           dh, "get__1k",
           debug_make_method_type(dh, i4, nullptr, keep<debug_type>({nullptr}), false),
           DEBUG_VISIBILITY_PUBLIC, true, false, 0, nullptr),
       nullptr});
  debug_method** methods = keep<debug_method*>({debug_make_method(dh, "get", variants), nullptr});
  debug_type k = debug_tag_type(
      dh, "k", debug_make_object_type(dh, true, 4, fields, nullptr, methods, nullptr, false));
  EXPECT_TRUE(debug_record_variable(dh, "v", k, DEBUG_GLOBAL, 0x10));
  return dh;
}

inline debug_handle* same_structure_in_two_units() {
  debug_handle* dh = debug_init();
  // Each pass builds its own int and its own s, unlike bit_fields_in_two_units, which shares one
  // handle. The writer has to recognise the two as equal to write s once.
  for (const char* unit : {"a.c", "b.c"}) {
    EXPECT_TRUE(debug_set_filename(dh, unit));
    debug_type i4 = debug_make_int_type(dh, 4, false);
    debug_field** f = keep<debug_field*>(
        {debug_make_field(dh, "a", i4, 0, 32, DEBUG_VISIBILITY_PUBLIC), nullptr});
    debug_type st = debug_tag_type(dh, "s", debug_make_struct_type(dh, true, 4, f));
    EXPECT_TRUE(debug_record_variable(dh, unit[0] == 'a' ? "x" : "y", st, DEBUG_GLOBAL,
                                      unit[0] == 'a' ? 0x10 : 0x20));
  }
  return dh;
}

// Arrays from 0 and from 1.
inline debug_handle* arrays() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.c"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  EXPECT_TRUE(debug_record_variable(dh, "z", debug_make_array_type(dh, i4, i4, 0, 9, false),
                                    DEBUG_GLOBAL, 0x10));
  EXPECT_TRUE(debug_record_variable(dh, "w", debug_make_array_type(dh, i4, i4, 1, 3, false),
                                    DEBUG_GLOBAL, 0x40));
  return dh;
}

// A class d with a protected base b, a private virtual base a and a static
// member s.
inline debug_handle* class_with_bases_and_static_member() {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.cc"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  auto base = [&](const char* tag, const char* field) {
    debug_field** f = keep<debug_field*>(
        {debug_make_field(dh, field, i4, 0, 32, DEBUG_VISIBILITY_PUBLIC), nullptr});
    return debug_tag_type(dh, tag,
                          debug_make_object_type(dh, true, 4, f, nullptr, nullptr, nullptr, false));
  };
  debug_type a = base("a", "x");
  debug_type b = base("b", "y");
  // The 12 bytes of d are laid out in bits: base b at 0, m at 32 and base a at 64, each 32 wide.
  // The static member has a physical name instead of a position.
  debug_field** fields = keep<debug_field*>(
      {debug_make_field(dh, "m", i4, 32, 32, DEBUG_VISIBILITY_PUBLIC),
       debug_make_static_member(dh, "s", i4, "s__1d", DEBUG_VISIBILITY_PROTECTED), nullptr});
  debug_baseclass** bases = keep<debug_baseclass*>(
      {debug_make_baseclass(dh, b, 0, false, DEBUG_VISIBILITY_PROTECTED),
       debug_make_baseclass(dh, a, 64, true, DEBUG_VISIBILITY_PRIVATE), nullptr});
  debug_type d = debug_tag_type(
      dh, "d", debug_make_object_type(dh, true, 12, fields, bases, nullptr, nullptr, false));
  EXPECT_TRUE(debug_record_variable(dh, "v", d, DEBUG_GLOBAL, 0x10));
  return dh;
}

// A class k with `count` methods m0, m1, ..., each of one variant; with
// `functions`, each variant's function is recorded too.
inline debug_handle* class_with_many_methods(unsigned count, bool functions = false) {
  debug_handle* dh = debug_init();
  EXPECT_TRUE(debug_set_filename(dh, "t.cc"));
  debug_type i4 = debug_make_int_type(dh, 4, false);
  debug_type mt = debug_make_method_type(dh, i4, nullptr, keep<debug_type>({nullptr}), false);
  auto* methods = new std::vector<debug_method*>;
  for (unsigned i = 0; i < count; ++i) {
    // The strings are heap-allocated and left alive because the model is given bare pointers to
    // their characters.
    auto* name = new std::string("m" + std::to_string(i));
    auto* phys = new std::string(*name + "__1k");
    methods->push_back(debug_make_method(
        dh, name->c_str(),
        keep<debug_method_variant*>(
            {debug_make_method_variant(dh, phys->c_str(), mt, DEBUG_VISIBILITY_PUBLIC, false, false,
                                       0, nullptr),
             nullptr})));
  }
  // The terminator must go in before data() is taken below, as a later push_back could move the
  // array. With a count of 0 it leaves a valid empty list.
  methods->push_back(nullptr);
  debug_field** fields =
      keep<debug_field*>({debug_make_field(dh, "a", i4, 0, 32, DEBUG_VISIBILITY_PUBLIC), nullptr});
  debug_type k = debug_tag_type(
      dh, "k",
      debug_make_object_type(dh, true, 4, fields, nullptr, methods->data(), nullptr, false));
  EXPECT_TRUE(debug_record_variable(dh, "v", k, DEBUG_GLOBAL, 0x10));
  for (unsigned i = 0; functions && i < count; ++i) {
    // Must spell the same name as the variant's, since the reader finds a method's type through
    // the function of that name. Functions start 8 bytes apart and span 4: m2__1k runs from 0x110
    // to 0x114.
    auto* phys = new std::string("m" + std::to_string(i) + "__1k");
    EXPECT_TRUE(debug_record_function(dh, phys->c_str(), i4, true, 0x100 + 8 * i));
    EXPECT_TRUE(debug_end_function(dh, 0x104 + 8 * i));
  }
  return dh;
}

}  // namespace ieee_models
