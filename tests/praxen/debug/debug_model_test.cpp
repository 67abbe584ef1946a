// The debugging model: builders and their failures, types and their
// comparison, and the order of the calls debug_write makes, recorded through
// a table of write operations that only logs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "praxen/debug/debug.h"
#include "tests/testlib/testlib.h"

namespace {

// Checks the debugging model by building it through the debug_* calls and comparing what
// debug_write then does with an expected list of strings. debug_write receives recording_ops and a
// Recorder; each operation passes through log(), which appends one line of text, and record()
// returns the whole list. Most builders need a current unit, which unit() sets up by naming a
// file. Cases that write to stderr run in a child process, where output and messages can be
// compared exactly. Expected lists depend on the order in which objects were recorded.
struct Recorder {
  std::vector<std::string> calls;
};

// s is the data pointer handed to debug_write, which must be a Recorder. Returning true tells the
// writer to go on.
bool log(void* s, std::string call) {
  static_cast<Recorder*>(s)->calls.push_back(std::move(call));
  return true;
}

// A null name is logged as "null", so that an anonymous tag can be told from an empty name.
std::string str(const char* s) { return s != nullptr ? s : "null"; }
std::string num(long v) { return std::to_string(v); }

// The entries are positional, so their order must match the members of debug_write_ops. The unary
// plus turns each captureless lambda into a function pointer. Arguments without a parameter name
// are not logged, so a change in them does not fail a test here.
constexpr debug_write_ops recording_ops = {
    +[](void* s, const char* f) { return log(s, "start_compilation_unit " + str(f)); },
    +[](void* s, const char* f) { return log(s, "start_source " + str(f)); },
    +[](void* s) { return log(s, "empty_type"); },
    +[](void* s) { return log(s, "void_type"); },
    +[](void* s, unsigned size, bool u) {
      return log(s, "int_type " + num(size) + (u ? " u" : ""));
    },
    +[](void* s, unsigned size) { return log(s, "float_type " + num(size)); },
    +[](void* s, unsigned size) { return log(s, "complex_type " + num(size)); },
    +[](void* s, unsigned size) { return log(s, "bool_type " + num(size)); },
    +[](void* s, const char* tag, const char**, int32_t*) {
      return log(s, "enum_type " + str(tag));
    },
    +[](void* s) { return log(s, "pointer_type"); },
    +[](void* s, int n, bool v) { return log(s, "function_type " + num(n) + (v ? " ..." : "")); },
    +[](void* s) { return log(s, "reference_type"); },
    +[](void* s, int32_t l, int32_t u) { return log(s, "range_type " + num(l) + " " + num(u)); },
    +[](void* s, int32_t l, int32_t u, bool) {
      return log(s, "array_type " + num(l) + " " + num(u));
    },
    +[](void* s, bool) { return log(s, "set_type"); },
    +[](void* s) { return log(s, "offset_type"); },
    +[](void* s, bool d, int n, bool) { return log(s, "method_type " + num(d) + " " + num(n)); },
    +[](void* s) { return log(s, "const_type"); },
    +[](void* s) { return log(s, "volatile_type"); },
    +[](void* s, const char* tag, unsigned id, bool structp, unsigned size) {
      return log(s, "start_struct_type " + str(tag) + " " + num(id) + " " + num(structp) + " " +
                        num(size));
    },
    +[](void* s, const char* n, int32_t, int32_t, debug_visibility) {
      return log(s, "struct_field " + str(n));
    },
    +[](void* s) { return log(s, "end_struct_type"); },
    +[](void* s, const char* tag, unsigned id, bool, unsigned, bool v, bool own) {
      // The two flags are joined without a space: v true and own false end the line in "10".
      return log(s, "start_class_type " + str(tag) + " " + num(id) + " " + num(v) + num(own));
    },
    +[](void* s, const char* n, const char*, debug_visibility) {
      return log(s, "class_static_member " + str(n));
    },
    +[](void* s, int32_t, bool, debug_visibility) { return log(s, "class_baseclass"); },
    +[](void* s, const char* n) { return log(s, "class_start_method " + str(n)); },
    +[](void* s, const char* p, debug_visibility, bool, bool, int32_t, bool c) {
      return log(s, "class_method_variant " + str(p) + " " + num(c));
    },
    +[](void* s, const char* p, debug_visibility, bool, bool) {
      return log(s, "class_static_method_variant " + str(p));
    },
    +[](void* s) { return log(s, "class_end_method"); },
    +[](void* s) { return log(s, "end_class_type"); },
    +[](void* s, const char* n) { return log(s, "typedef_type " + str(n)); },
    +[](void* s, const char* tag, unsigned id, debug_type_kind k) {
      // The kind is logged as its number, so an expected string such as "tag_type n 1 7" depends
      // on the order of the debug_type_kind enumerators.
      return log(s, "tag_type " + str(tag) + " " + num(id) + " " + num(k));
    },
    +[](void* s, const char* n) { return log(s, "typdef " + str(n)); },
    +[](void* s, const char* n) { return log(s, "tag " + str(n)); },
    +[](void* s, const char* n, orx_vma) { return log(s, "int_constant " + str(n)); },
    +[](void* s, const char* n, double) { return log(s, "float_constant " + str(n)); },
    +[](void* s, const char* n, orx_vma) { return log(s, "typed_constant " + str(n)); },
    +[](void* s, const char* n, debug_var_kind, orx_vma) { return log(s, "variable " + str(n)); },
    +[](void* s, const char* n, bool g) {
      return log(s, "start_function " + str(n) + " " + num(g));
    },
    +[](void* s, const char* n, debug_parm_kind, orx_vma) {
      return log(s, "function_parameter " + str(n));
    },
    +[](void* s, orx_vma a) { return log(s, "start_block " + num(static_cast<long>(a))); },
    +[](void* s, orx_vma a) { return log(s, "end_block " + num(static_cast<long>(a))); },
    +[](void* s) { return log(s, "end_function"); },
    +[](void* s, const char* f, unsigned long line, orx_vma a) {
      return log(s, "line_number " + str(f) + " " + num(static_cast<long>(line)) + " " +
                        num(static_cast<long>(a)));
    },
};

// Writing does not use up the handle: a test may call this twice on one model and compare the two
// passes.
std::vector<std::string> record(debug_handle* h) {
  Recorder r;
  EXPECT_TRUE(debug_write(h, &recording_ops, &r));
  return r.calls;
}

using Calls = std::vector<std::string>;

// Without the file name there is no current unit, and recording a variable, function or line would
// fail.
debug_handle* unit(const char* name = "u.c") {
  debug_handle* h = debug_init();
  debug_set_filename(h, name);
  return h;
}

TEST(DebugModel, BuilderFailuresPrintTheirMessage) {
  struct Case {
    bool (*op)(debug_handle*);
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {[](debug_handle* h) { return debug_start_source(h, "x"); },
       "debug_start_source: no debug_set_filename call"},
      {[](debug_handle* h) {
         return debug_record_function(h, "f", debug_make_void_type(h), true, 0);
       },
       "debug_record_function: no debug_set_filename call"},
      {[](debug_handle* h) { return debug_record_line(h, 1, 0); },
       "debug_record_line: no current unit"},
      {[](debug_handle* h) { return debug_record_int_const(h, "c", 1); },
       "debug_add_to_current_namespace: no current file"},
      {[](debug_handle* h) { return debug_find_named_type(h, "int") != nullptr; },
       "debug_find_named_type: no current compilation unit"},
      {[](debug_handle* h) {
         debug_set_filename(h, "u.c");
         return debug_record_parameter(h, "p", debug_make_void_type(h), DEBUG_PARM_STACK, 0);
       },
       "debug_record_parameter: no current function"},
      {[](debug_handle* h) { return debug_set_filename(h, "u.c") && debug_end_function(h, 0); },
       "debug_end_function: no current function"},
      {[](debug_handle* h) { return debug_set_filename(h, "u.c") && debug_start_block(h, 0); },
       "debug_start_block: no current block"},
      {[](debug_handle* h) { return debug_set_filename(h, "u.c") && debug_end_block(h, 0); },
       "debug_end_block: no current block"},
      {[](debug_handle* h) {
         // In these chains the earlier calls have to succeed, since && would otherwise stop at
         // them and the child would print another message. Here the block still open is the
         // function's own, which debug_end_block refuses to close.
         return debug_set_filename(h, "u.c") &&
                debug_record_function(h, "f", debug_make_void_type(h), true, 0) &&
                debug_end_block(h, 4);
       },
       "debug_end_block: attempt to close top level block"},
      {[](debug_handle* h) {
         // The block opened at 2 is still open when the function is ended at 4, which is what gets
         // refused.
         return debug_set_filename(h, "u.c") &&
                debug_record_function(h, "f", debug_make_void_type(h), true, 0) &&
                debug_start_block(h, 2) && debug_end_function(h, 4);
       },
       "debug_end_function: some blocks were not closed"},
      {[](debug_handle* h) {
         // DEBUG_LOCAL needs an open block; a DEBUG_GLOBAL variable is accepted with only a unit,
         // as a later test shows.
         return debug_set_filename(h, "u.c") &&
                debug_record_variable(h, "v", debug_make_void_type(h), DEBUG_LOCAL, 0);
       },
       "debug_record_variable: no current block"},
      {[](debug_handle* h) { return debug_start_common_block(h, "c"); },
       "debug_start_common_block: not implemented"},
      {[](debug_handle* h) { return debug_end_common_block(h, "c"); },
       "debug_end_common_block: not implemented"},
      {[](debug_handle* h) { return debug_record_label(h, "l", nullptr, 0); },
       "debug_record_label not implemented"},
      {[](debug_handle* h) {
         debug_set_filename(h, "u.c");
         // A second, different tag is refused, whereas repeating the same tag returns the type
         // unchanged, as TypesShareAndCompare checks.
         debug_type t = debug_tag_type(h, "a", debug_make_struct_type(h, true, 0, nullptr));
         return debug_tag_type(h, "b", t) != nullptr;
       },
       "debug_tag_type: extra tag attempted"},
      {[](debug_handle* h) {
         debug_set_filename(h, "u.c");
         return debug_make_undefined_tagged_type(h, "p", DEBUG_KIND_POINTER) != nullptr;
       },
       "debug_make_undefined_type: unsupported kind"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case starts from a new handle inside the child, so no state passes from one case to the
    // next.
    auto r =
        testlib::run_in_child([&] { std::fputs(c.op(debug_init()) ? "true" : "false", stdout); });
    EXPECT_EQ(r.out, "false");
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
  }
}

TEST(DebugModel, SourcesAndLineChunks) {
  debug_handle* h = unit("u.c");
  ASSERT_TRUE(debug_start_source(h, "h.h"));
  ASSERT_TRUE(debug_start_source(h, "u.c"));
  // Going back to u.c finds the existing file entry instead of adding another, so the list holds
  // just u.c and h.h.
  EXPECT_EQ(h->current_file, h->current_unit->files);
  EXPECT_EQ(h->current_unit->files->next->next, nullptr);

  // A chunk holds ten lines. The eleventh, number 11 at address 10, lands in slot 0 of a second
  // chunk, and slot 1 keeps the marker for a free slot.
  for (uint32_t i = 0; i < 11; ++i) ASSERT_TRUE(debug_record_line(h, i + 1, i));
  debug_line_chunk* first = h->current_unit->linenos;
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->linenos[0], 11u);
  EXPECT_EQ(first->next->linenos[1], DEBUG_LINENO_FREE);
  // A change of file starts a new chunk although this one has room.
  ASSERT_TRUE(debug_start_source(h, "h.h"));
  ASSERT_TRUE(debug_record_line(h, 40, 20));
  ASSERT_NE(first->next->next, nullptr);
  EXPECT_EQ(first->next->next->file->filename, std::string("h.h"));
}

TEST(DebugModel, GlobalsOutsideFunctionsAndUnnamedFunctions) {
  debug_handle* h = unit();
  debug_type i32 = debug_make_int_type(h, 4, false);
  EXPECT_TRUE(debug_record_variable(h, "g", i32, DEBUG_GLOBAL, 8));
  EXPECT_TRUE(debug_record_function(h, nullptr, i32, false, 0));
  // The null function name arrives as an empty string, hence the two spaces; a null would have
  // been logged as "null". The function was not ended, so its block closes at 4294967295, an
  // address with all 32 bits set.
  EXPECT_EQ(record(h),
            (Calls{"start_compilation_unit u.c", "int_type 4", "variable g", "int_type 4",
                   "start_function  0", "start_block 0", "end_block 4294967295", "end_function"}));
}

TEST(DebugModel, TypesShareAndCompare) {
  debug_handle* h = unit();
  debug_type i32 = debug_make_int_type(h, 4, false);
  // Asking twice for a pointer to the same type gives the same node, so plain pointer comparison
  // is enough. A null target gives null, which lets a failed type pass through nested calls.
  EXPECT_EQ(debug_make_pointer_type(h, i32), debug_make_pointer_type(h, i32));
  EXPECT_EQ(debug_make_pointer_type(h, nullptr), nullptr);

  debug_type tagged = debug_tag_type(h, "s", debug_make_struct_type(h, true, 4, nullptr));
  EXPECT_EQ(debug_tag_type(h, "s", tagged), tagged);

  // Two structs that each point at themselves, with equal fields.
  auto self_struct = [&] {
    debug_type* slot = new debug_type(nullptr);  // lives as long as the model
    // The indirect type keeps the address of the slot, not its content, so it can be used in a
    // field before the struct exists. The slot is filled at the end, which closes the cycle.
    debug_type ind = debug_make_indirect_type(h, slot, nullptr);
    auto** fields = new debug_field* [2] {
      debug_make_field(h, "next", debug_make_pointer_type(h, ind), 0, 32, DEBUG_VISIBILITY_PUBLIC),
          nullptr
    };
    *slot = debug_make_struct_type(h, true, 4, fields);
    return *slot;
  };
  // Following next leads back to the struct itself, so the comparison has to notice a pair it is
  // already comparing in order to end.
  EXPECT_TRUE(debug_type_samep(h, self_struct(), self_struct()));
  EXPECT_FALSE(debug_type_samep(h, debug_make_range_type(h, i32, 0, 9),
                                debug_make_range_type(h, i32, 0, 10)));
  debug_type st = debug_make_struct_type(h, true, 4, nullptr);
  debug_type tag = debug_tag_type(h, "t", st);
  // A typedef name is looked through, so t_t and the tagged struct it names compare as the same
  // type.
  EXPECT_TRUE(debug_type_samep(h, debug_name_type(h, "t_t", tag), tag));

  // An enumeration without members may have no name list at all.
  const char* red[] = {"red", nullptr};
  int32_t zero[] = {0};
  debug_type bare = debug_make_enum_type(h, nullptr, nullptr);
  EXPECT_TRUE(debug_type_samep(h, bare, debug_make_enum_type(h, nullptr, nullptr)));
  // Compared in both orders, because the missing name list may be on either side.
  EXPECT_FALSE(debug_type_samep(h, bare, debug_make_enum_type(h, red, zero)));
  EXPECT_FALSE(debug_type_samep(h, debug_make_enum_type(h, red, zero), bare));

  EXPECT_EQ(debug_get_type_size(h, debug_name_type(h, "n", i32)), 4u);
  EXPECT_EQ(debug_get_type_kind(h, debug_name_type(h, "n2", i32)), DEBUG_KIND_INT);
  EXPECT_EQ(debug_get_type_name(h, tag), std::string("t"));
}

TEST(DebugModel, TypeSizeChangeWarns) {
  auto r = testlib::run_in_child([] {
    debug_handle* h = debug_init();
    debug_type a = debug_make_int_type(h, 4, false);
    debug_record_type_size(h, a, 8);
    debug_type b = debug_make_struct_type(h, true, 0, nullptr);
    // Only a change from a nonzero size warns: a goes from 4 to 8 and prints the message, while b
    // goes from 0 to 8 silently.
    debug_record_type_size(h, b, 8);
    std::printf("%u %u", a->size, b->size);
  });
  EXPECT_EQ(r.out, "8 8");
  EXPECT_EQ(r.err, "Warning: changing type size from 4 to 8\n");
}

TEST(DebugModel, NamedTypesFoundInnermostFirst) {
  debug_handle* h = unit();
  debug_type global = debug_name_type(h, "T", debug_make_int_type(h, 4, false));
  ASSERT_TRUE(debug_record_function(h, "f", debug_make_void_type(h), true, 0));
  EXPECT_EQ(debug_find_named_type(h, "T"), global);
  // No builder puts a typedef in a block; a reader could, so one is made here.
  static debug_named_object obj;
  // Static objects start zeroed and outlive the handle's use of them, as the namespace is linked
  // by address and not built by the model.
  static debug_named_type named;
  static debug_type_node node;
  static debug_namespace ns;
  obj.name = "T";
  obj.kind = DEBUG_OBJECT_TYPE;
  obj.u.type = &node;
  node.kind = DEBUG_KIND_NAMED;
  node.u.knamed = &named;
  named.name = &obj;
  named.type = debug_make_int_type(h, 2, false);
  ns.list = &obj;
  // The tail points at the next field of the last object, here the only one, as an append to the
  // list would need.
  ns.tail = &obj.next;
  h->current_block->locals = &ns;
  // The new inner block has no locals of its own, so the search must climb to the function's outer
  // block and stop there, before it reaches the T of the file.
  ASSERT_TRUE(debug_start_block(h, 4));
  EXPECT_EQ(debug_find_named_type(h, "T"), &node);
}

TEST(DebugWrite, SelfReferringStructAndTypedefBeforeItsDefinition) {
  debug_handle* h = unit();
  // The slots stay empty until the struct and the typedef exist, so the field and the variable v
  // refer to types that are defined later.
  debug_type* slot = new debug_type(nullptr);
  debug_type ind = debug_make_indirect_type(h, slot, nullptr);
  auto** fields = new debug_field* [2] {
    debug_make_field(h, "next", debug_make_pointer_type(h, ind), 0, 32, DEBUG_VISIBILITY_PUBLIC),
        nullptr
  };
  debug_type s = debug_make_struct_type(h, true, 4, fields);
  debug_type i32 = debug_make_int_type(h, 4, false);
  // A variable that uses the typedef i before the typedef's definition.
  debug_type* islot = new debug_type(nullptr);
  ASSERT_TRUE(
      debug_record_variable(h, "v", debug_make_indirect_type(h, islot, nullptr), DEBUG_GLOBAL, 0));
  *slot = debug_tag_type(h, "n", s);
  *islot = debug_name_type(h, "i", i32);
  ASSERT_TRUE(debug_record_variable(h, "w", *islot, DEBUG_GLOBAL, 0));
  // Types are emitted before the object that uses them. When v is written, i is not yet defined,
  // so its underlying int is emitted instead; w comes after "typdef i" and uses the name. Inside
  // the struct, next refers to n by tag and id 1, which ends the recursion.
  EXPECT_EQ(record(h), (Calls{"start_compilation_unit u.c", "int_type 4", "variable v",
                              "start_struct_type n 1 1 4", "tag_type n 1 7", "pointer_type",
                              "struct_field next", "end_struct_type", "tag n", "int_type 4",
                              "typdef i", "typedef_type i", "variable w"}));
}

TEST(DebugWrite, ATypeWhoseOperandsShareANodeStopsAtTheNodeLimit) {
  // An array of itself indexed by itself: every level doubles the walk.
  debug_handle* h = unit();
  debug_type* slot = new debug_type(nullptr);
  debug_type ind = debug_make_indirect_type(h, slot, nullptr);
  *slot = debug_make_array_type(h, ind, ind, 0, 1, false);
  ASSERT_TRUE(debug_record_variable(h, "grid", *slot, DEBUG_GLOBAL, 0));
  const Calls calls = record(h);
  // The walk is cut off, yet debug_write still returns true, which record() checks, and the
  // variable is still written as the last call.
  EXPECT_LT(calls.size(), 10000u);
  EXPECT_EQ(calls.back(), "variable grid");
}

TEST(DebugWrite, AnonymousStructsShareAnIdentifierPerPass) {
  debug_handle* h = unit();
  for (const char* v : {"a", "b"})
    ASSERT_TRUE(
        debug_record_variable(h, v, debug_make_struct_type(h, true, 4, nullptr), DEBUG_GLOBAL, 0));
  // Both anonymous structs get id 1, as they are written in the same pass.
  Calls first = {"start_compilation_unit u.c",
                 "start_struct_type null 1 1 4",
                 "end_struct_type",
                 "variable a",
                 "start_struct_type null 1 1 4",
                 "end_struct_type",
                 "variable b"};
  EXPECT_EQ(record(h), first);
  Calls second = first;
  // The second pass over the same handle moves on to id 2, so identifiers are not reset between
  // writes; only the two struct lines differ.
  second[1] = second[4] = "start_struct_type null 2 1 4";
  EXPECT_EQ(record(h), second);
}

TEST(DebugWrite, BlocksWithoutLocalsAndLineNumbers) {
  debug_handle* h = unit();
  debug_type v = debug_make_void_type(h);
  ASSERT_TRUE(debug_record_line(h, 1, 0x10));
  ASSERT_TRUE(debug_record_function(h, "f", v, true, 0x20));
  ASSERT_TRUE(debug_record_line(h, 2, 0x20));
  ASSERT_TRUE(debug_start_block(h, 0x24));
  ASSERT_TRUE(debug_record_line(h, 3, 0x28));
  ASSERT_TRUE(debug_end_block(h, 0x2c));
  ASSERT_TRUE(debug_end_function(h, 0x30));
  ASSERT_TRUE(debug_record_line(h, 4, 0x40));
  ASSERT_TRUE(debug_set_filename(h, "v.c"));
  EXPECT_EQ(record(h), (Calls{"start_compilation_unit u.c", "line_number u.c 1 16", "void_type",
                              "start_function f 1", "start_block 32", "line_number u.c 2 32",
                              "line_number u.c 3 40", "end_block 48", "end_function",
                              "line_number u.c 4 64", "start_compilation_unit v.c"}));
}

TEST(DebugWrite, IllegalTypeStopsTheWalk) {
  auto r = testlib::run_in_child([] {
    debug_handle* h = unit();
    // The zeroed node has kind 0, which the writer does not accept as a type. Recording the
    // variable does not check this, so the failure appears only in debug_write.
    auto* t = static_cast<debug_type_node*>(calloc(1, sizeof(debug_type_node)));
    debug_record_variable(h, "x", t, DEBUG_GLOBAL, 0);
    Recorder rec;
    std::fputs(debug_write(h, &recording_ops, &rec) ? "true" : "false", stdout);
  });
  EXPECT_EQ(r.out, "false");
  EXPECT_EQ(r.err, "debug_write_type: illegal type encountered\n");
}

}  // namespace
