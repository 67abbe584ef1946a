// The IEEE-695 reader: the writer's test models read back and printed as
// declarations beside the originals, a table of small byte-level inputs with
// the exact message each gives, the path through read_debugging_info on a
// vector of the IEEE-695 flavour, and truncated and mutated writer output
// that must end in a message or a model, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orx/formats/simple-vec.h"
#include "orx/orx.h"
#include "praxen/debug/debug.h"
#include "praxen/debug/ieee.h"
#include "tests/praxen/debug/ieee_models.h"

namespace {

std::string print(debug_handle* h) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  bool ok = print_debugging_info(f, h);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return ok ? s : "(print failed)\n" + s;
}

constinit const orx_target ieee_test_vec =
    orx_simple_target("ieee-debug-test", orx_flavour_ieee, 0x3f, 0x2ff);

// A file of the test vector for messages ("t.o") and section references.
class File {
 public:
  File() {
    file_ = _orx_new_orx();
    file_->file_target = &ieee_test_vec;
    file_->filename = "t.o";
  }
  ~File() { orx_close(file_); }
  orx_file* get() { return file_; }

 private:
  orx_file* file_;
};

struct Parsed {
  bool ok;
  std::string err;
  std::string text;  // the model printed, when ok
};

Parsed parse(const std::string& bytes) {
  File file;
  debug_handle* dh = debug_init();
  testing::internal::CaptureStderr();
  bool ok =
      parse_ieee(dh, file.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string err = testing::internal::GetCapturedStderr();
  return {ok, err, ok ? print(dh) : ""};
}

// ---------------------------------------------------------------------------
// Round trip.

// One text replaced by another in the original's printout: a difference the
// two formats make by design. The text must be there.
struct Edit {
  const char* from;
  const char* to;
};

struct RoundTrip {
  const char* name;
  debug_handle* (*make)();
  std::vector<Edit> edits;
};

// Differences shared by every model: the writer names a unit after its file
// without directory and extension; the reader names each built-in type from
// its table ("signed long" for a signed 4-byte integer, "void" for void) and
// so records a typedef of it in the unit where it is first used; a type
// used by several units is defined in the global block, which the reader
// reads as the unit "*global*". A field as wide as its type is written with
// a byte offset and read without a bit size. Class ids are each model's own
// numbering.
// clang-format off
const RoundTrip round_trips[] = {
    {"globals", ieee_models::globals,
     {{"int32 ", "signed long "}, {"dir/t.c:\n", "t:\ntypedef int32 signed long;\n"}}},
    {"numbers and long names", ieee_models::numbers_and_long_names,
     {{"int32 ", "signed long "}, {"t.c:\n", "t:\ntypedef int32 signed long;\n"}}},
    // The pointer to int is a global type, so built-ins 6 and 1 (through the
    // closing pointer to void of the global block) are first named there. The
    // typedef "unsigned int" renames built-in 18 and writes no record: the
    // reader names built-in 18 at its first use, inside f, after u's type
    // was printed; f returns the plain built-in 7.
    {"built-ins, typedefs, pointers and enumerations",
     ieee_models::builtins_typedefs_pointers_enums,
     {{"int32 **", "signed long **"},
      {"t.c:\ntypedef uint32 unsigned int;\nuint32 f",
       "*global*:\ntypedef int32 signed long;\ntypedef void void;\nt:\n"
       "typedef uint32 unsigned long;\nunsigned long f"},
      {"unsigned int u", "uint32 u"},
      {"} /* 0x110 */\n", "} /* 0x110 */\ntypedef uint32 unsigned int;\n"}}},
    // Of two lines at one address the writer keeps the second. Line-number
    // blocks name their source files, which become the unit's files.
    {"line numbers with includes", ieee_models::line_numbers_with_includes,
     {{"int32 ", "signed long "},
      {"t.c:\n", "t:\ntypedef int32 signed long;\n"},
      {"  /* file t.c line 1 addr 0x100 */\n", ""},
      {" h.h:\n", " t.c:\n h.h:\n"}}},
    // IEEE-695 has no parameters: the writer makes them locals of the body,
    // the reference one a pointer that a C++ record turns into a reference.
    {"reference parameters", ieee_models::reference_parameter,
     {{"t.c:\n", "t:\ntypedef void void;\ntypedef int32 signed long;\n"},
      {"void f (int32 &&r /* 0x8 */, int32 s /* 0xc */)\n{ /* 0x100 */\n",
       "void f ()\n{ /* 0x100 */\n  signed long &r /* 0x8 */;\n  signed long s /* 0xc */;\n"}}},
    {"bit fields and a structure of two units", ieee_models::bit_fields_in_two_units,
     {{"a.c:\nstruct s { /* size 8 id 2 */\n  int32 a; /* bitsize 32, bitpos 0 */\n"
       "  int32 b; /* bitsize 3, bitpos 35 */\n};\n",
       "*global*:\ntypedef int32 signed long;\nstruct s { /* size 8 id 1 */\n"
       "  signed long a; /* bitpos 0 */\n  signed long b; /* bitsize 3, bitpos 35 */\n};\n"
       "typedef void void;\na:\n"},
      {"b.c:\n", "b:\n"},
      {"id 2", "id 1"}}},
    // A tag never defined is written as an empty structure. The writer has
    // one 'd' complex type for the sizes 8, 12 and 16.
    {"functions, complex types and an undefined tag",
     ieee_models::function_complex_undefined_tag,
     {{"int32", "signed long"},
      {"t.c:\nstruct u { /* id 0 */\n};\n",
       "*global*:\nstruct u { /* id 1 */\n};\ntypedef int32 signed long;\n"
       "typedef void void;\nt:\n"},
      {"/* id 0 */", "/* id 1 */"},
      {"complex float128 d", "complex double d"}}},
    // The writer writes no type for a method: the reader, finding no
    // function of its physical name, makes a function returning void with
    // unknown parameters.
    {"classes", ieee_models::class_with_method,
     {{"t.cc:\nclass k { /* size 4 id 2 */\n  int32 m; /* bitsize 32, bitpos 0 */\n",
       "*global*:\ntypedef int32 signed long;\nclass k { /* size 4 id 1 */\n"
       "  signed long m; /* bitpos 0 */\n"},
      {"int32 ::get () const", "void (get) (/* unknown */) const"},
      {"};\nclass k /* id 2 */", "};\ntypedef void void;\nt:\nclass k /* id 1 */"}}},
    // The writer writes no index type: the reader gives every array the
    // index type int, which it names at its first use.
    {"arrays", ieee_models::arrays,
     {{":int32 /*", " /*"},
      {"int32 ", "signed long "},
      {"t.c:\n", "*global*:\ntypedef int32 signed long;\ntypedef int32 int;\n"
                 "typedef void void;\nt:\n"}}},
    // Bases keep their visibility, virtuality and position; the static
    // member its type.
    {"bases and a static member", ieee_models::class_with_bases_and_static_member,
     {{"int32 ", "signed long "},
      {"; /* bitsize 32, bitpos", "; /* bitpos"},
      {"t.cc:\n", "*global*:\ntypedef int32 signed long;\n"},
      {"};\nclass d /* id 6 */ v", "};\ntypedef void void;\nt:\nclass d /* id 6 */ v"},
      {"id 4", "id 1"},
      {"id 5", "id 2"},
      {"id 6", "id 3"}}},
    // The repeated global structure is written once.
    {"repeated structures", ieee_models::same_structure_in_two_units,
     {{"a.c:\nstruct s { /* size 4 id 2 */\n  int32 a; /* bitsize 32, bitpos 0 */\n};\n",
       "*global*:\ntypedef int32 signed long;\nstruct s { /* size 4 id 1 */\n"
       "  signed long a; /* bitpos 0 */\n};\ntypedef void void;\na:\n"},
      {"b.c:\nstruct s { /* size 4 id 2 */\n  int32 a; /* bitsize 32, bitpos 0 */\n};\n", "b:\n"},
      {"id 2", "id 1"}}},
};
// clang-format on

std::string apply(std::string text, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    std::string from = e.from;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "stale edit: " << from;
    for (; at != std::string::npos; at = text.find(from, at + std::string(e.to).size()))
      text.replace(at, from.size(), e.to);
  }
  return text;
}

std::vector<std::string> writer_outputs() {
  std::vector<std::string> out;
  for (const RoundTrip& rt : round_trips) out.push_back(ieee_models::write(rt.make()).bytes);
  return out;
}

TEST(IeeeRead, WriterModelsReadBackAsTheyWereWritten) {
  for (const RoundTrip& rt : round_trips) {
    SCOPED_TRACE(rt.name);
    debug_handle* dh = rt.make();
    ieee_models::Written w = ieee_models::write(dh);
    ASSERT_TRUE(w.ok);
    Parsed back = parse(w.bytes);
    ASSERT_TRUE(back.ok) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.text, apply(print(dh), rt.edits));
  }
}

// ---------------------------------------------------------------------------
// Byte-level cases.

// Bytes put together record by record; mark() notes the offset a message
// names.
struct Bytes {
  std::string s;
  long at = -1;
  Bytes& b(std::initializer_list<int> v) {
    for (int x : v) s += static_cast<char>(x);
    return *this;
  }
  Bytes& id(const std::string& t) {
    s += static_cast<char>(t.size());
    s += t;
    return *this;
  }
  Bytes& raw(const std::string& t) {
    s += t;
    return *this;
  }
  Bytes& mark() {
    at = static_cast<long>(s.size());
    return *this;
  }
  // Helpers for common records.
  Bytes& module() { return b({0xf8, 0x01, 0x00}).id("m"); }  // BB1 "m"
  Bytes& nn(int index, const std::string& name) { return b({0xf0, index}).id(name); }
  Bytes& global(int index, int type, int addr) {  // ATN index type 8, ASN addr
    return b({0xf1, 0xce, index, type, 0x08, 0xe2, 0xce, index, addr});
  }
  Bytes& asn(int v) { return b({0xe2, 0xce, 0x20, v}); }
  Bytes& atn65(const std::string& t) { return b({0xf1, 0xce, 0x20, 0x00, 0x41}).id(t); }
  // NN 32 "" and a C++ record header of `count` items.
  Bytes& cxx(int count) { return nn(0x20, "").b({0xf1, 0xce, 0x20, 0x00, 0x3e, 0x50, count}); }
  // A structure tag k of size 4: NN 33 "k", TY 256 'S' 4 and its fields.
  Bytes& tag_k() { return nn(0x21, "k").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x21, 'S', 0x04}); }
};

struct ByteCase {
  const char* name;
  Bytes bytes;
  const char* message;  // "" for none
  bool ok;
  const char* text;  // the printed model, when ok and not null
};

Bytes nested(int n) {
  Bytes d;
  for (int i = 0; i < n; ++i) d.b({0xf8, 0x03, 0x00, 0x00});
  return d;
}

// A function type f (TY 258 'x' returning void, one parameter of type pointer
// to built-in 6) in module "m", for default-argument records.
Bytes function_f() {
  return Bytes().module().nn(0x22, "f").b(
      {0xf2, 0x82, 0x01, 0x02, 0xce, 0x22, 'x', 0x40, 0, 0, 0x01, 0x01, 0x26, 0x00});
}

std::vector<ByteCase> byte_cases() {
  // clang-format off
  return {
      {"empty data", Bytes(), "", true, ""},
      {"a BB without its BE", Bytes().module(), "blocks left on stack at end", false, nullptr},
      {"16 nested blocks", nested(16).raw(std::string(16, '\xf9')), "", true, ""},
      {"a 17th nested block", nested(17), "stack overflow", false, nullptr},
      {"numbers 0x80, 0x82 01 00 and 0x84 ff ff ff ff",
       Bytes().module().nn(0x20, "a").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20, 0x80})
           .nn(0x21, "b").b({0xf1, 0xce, 0x21, 0x00, 0x08, 0xe2, 0xce, 0x21, 0x82, 0x01, 0x00})
           .nn(0x22, "c")
           .b({0xf1, 0xce, 0x22, 0x00, 0x08, 0xe2, 0xce, 0x22, 0x84, 0xff, 0xff, 0xff, 0xff, 0xf9}),
       "", true,
       "m:\nvoid a /* 0x0 */;\nvoid b /* 0x100 */;\nvoid c /* 0xffffffff */;\n"},
      {"the expression 5 3 minus",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20, 0x05,
                                         0x03, 0xa6, 0xf9}),
       "", true, "m:\nvoid x /* 0x2 */;\n"},
      {"a type used before its TY record",
       Bytes().module().nn(0x20, "v").b({0xf1, 0xce, 0x20, 0x82, 0x01, 0x00, 0x08, 0xe2, 0xce,
                                         0x20, 0x10})
           .nn(0x21, "").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x21, '!', 0x04, 0xf9}),
       "", true, "m:\nint32 v /* 0x10 */;\n"},
      {"a type never defined",
       Bytes().module().nn(0x20, "v").b({0xf1, 0xce, 0x20}).mark()
           .b({0x82, 0x01, 0x00, 0x08, 0xe2, 0xce, 0x20, 0x10, 0xf9}),
       "undefined type index", false, nullptr},
      {"a module after the global block sees its types",
       Bytes().b({0xf8, 0x02, 0x00, 0x00}).nn(0x20, "").b(
           {0xf2, 0x82, 0x01, 0x00, 0xce, 0x20, '!', 0x02, 0xf9})
           .module().nn(0x20, "g").b({0xf1, 0xce, 0x20, 0x82, 0x01, 0x00, 0x08, 0xe2, 0xce, 0x20,
                                      0x01, 0xf9}),
       "", true, "*global*:\nm:\nint16 g /* 0x1 */;\n"},
      {"a C++ record block ends no function",
       Bytes().module().b({0xf8, 0x06, 0x00}).id("__XRYCPP").b({0x00, 0x00, 0x10, 0xf9, 0x10,
                                                                0xf9}),
       "", true, "m:\n"},
      {"a function named by a prefix of the C++ block name is a function",
       Bytes().module().b({0xf8, 0x06, 0x00}).id("_").b({0x00, 0x01, 0x10, 0xf9, 0x1f, 0xf9}),
       "", true, "m:\ntypedef void void;\nstatic void _ ()\n{ /* 0x10 */\n} /* 0x20 */\n"},
      {"a static variable in a block of a function is a local static",
       Bytes().module().b({0xf8, 0x04, 0x00}).id("f").b({0x00, 0x01, 0x10})
           .b({0xf8, 0x06, 0x00, 0x00, 0x00, 0x00, 0x12}).nn(0x20, "s")
           .b({0xf1, 0xce, 0x20, 0x00, 0x03, 0xe2, 0xce, 0x20, 0x40, 0xf9, 0x13, 0xf9, 0x1f, 0xf9}),
       "", true,
       "m:\ntypedef void void;\nvoid f ()\n{ /* 0x10 */\n  { /* 0x12 */\n"
       "    static void s /* 0x40 */;\n  } /* 0x14 */\n} /* 0x20 */\n"},
      {"unsupported ATN11 and reading goes on",
       Bytes().module().nn(0x20, "x").mark().b({0xf1, 0xce, 0x20, 0x00, 0x0b}).global(0x20, 0, 3)
           .b({0xf9}),
       "unsupported ATN11", true, "m:\nvoid x /* 0x3 */;\n"},
      {"unsupported ATN12",
       Bytes().module().nn(0x20, "x").mark().b({0xf1, 0xce, 0x20, 0x00, 0x0c, 0x01, 0x02, 0xf9}),
       "unsupported ATN12", true, nullptr},
      {"unsupported expression operator and reading goes on",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20, 0x05})
           .mark().b({0xc0, 0xf9}),
       "unsupported IEEE expression operator", true, "m:\nvoid x /* 0x5 */;\n"},
      {"end of data inside a number", Bytes().module().b({0xf0, 0x84, 0xff}),
       "unexpected end of debugging information", false, nullptr},
      {"end of data before a name", Bytes().module().b({0xf0, 0x20}),
       "unexpected end of debugging information", false, nullptr},
      {"a name running past the end", Bytes().module().b({0xf0, 0x20, 0x05, 'a'}),
       "unexpected end of debugging information", false, nullptr},
      {"invalid number", Bytes().module().b({0xf0}).mark().b({0xf9}), "invalid number", false,
       nullptr},
      {"invalid string length", Bytes().module().b({0xf0, 0x20}).mark().b({0xe0}),
       "invalid string length", false, nullptr},
      {"expression stack overflow",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20, 1, 2, 3,
                                         4, 5, 6, 7, 8, 9, 10})
           .mark().b({11}),
       "expression stack overflow", false, nullptr},
      {"expression stack underflow",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20, 0x05})
           .mark().b({0xa5}),
       "expression stack underflow", false, nullptr},
      {"expression stack mismatch",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20}).mark()
           .b({0x01, 0x02, 0xf9}),
       "expression stack mismatch", false, nullptr},
      {"unknown section",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x08, 0xe2, 0xce, 0x20}).mark()
           .b({0xd2, 0x07}),
       "unknown section", false, nullptr},
      {"unexpected number", Bytes().module().mark().b({0x05}), "unexpected number", false, nullptr},
      {"unexpected record type", Bytes().module().mark().b({0xe0}), "unexpected record type",
       false, nullptr},
      {"unknown BB type", Bytes().b({0xf8}).mark().b({0x07, 0x00, 0x00}), "unknown BB type",
       false, nullptr},
      {"stack underflow", Bytes().b({0xf9}).mark().b({0xf9}), "stack underflow", false, nullptr},
      {"illegal variable index in NN", Bytes().module().b({0xf0}).mark().b({0x05}).id("x"),
       "illegal variable index", false, nullptr},
      {"illegal type index", Bytes().module().b({0xf2}).mark().b({0x05}), "illegal type index",
       false, nullptr},
      {"TY without its 0xCE", Bytes().module().b({0xf2, 0x82, 0x01, 0x00}).mark().b({0x00}),
       "unknown TY code", false, nullptr},
      {"unknown TY code",
       Bytes().module().nn(0x20, "t").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x20}).mark().b({'q'}),
       "unknown TY code", false, nullptr},
      {"undefined variable in TY",
       Bytes().module().b({0xf2, 0x82, 0x01, 0x00, 0xce}).mark().b({0x20, '!', 0x04}),
       "undefined variable in TY", false, nullptr},
      {"Pascal file name",
       Bytes().module().nn(0x20, "t").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x20}).mark().b({'f'}),
       "Pascal file name not supported", false, nullptr},
      {"unsupported qualifier",
       Bytes().module().nn(0x20, "t").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x20, 'n'}).mark()
           .b({0x03, 0x06}),
       "unsupported qualifer", false, nullptr},
      {"type index 60 (a pointer to the unknown built-in 28)",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20}).mark().b({0x3c, 0x08}),
       "unknown builtin type", false, nullptr},
      {"BCD float", Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20}).mark().b({0x19, 0x08}),
       "BCD float type not supported", false, nullptr},
      {"undefined variable in ATN",
       Bytes().module().b({0xf1, 0xce}).mark().b({0x20, 0x00, 0x08, 0xe2, 0xce, 0x20, 0x00}),
       "undefined variable in ATN", false, nullptr},
      {"unknown ATN type", Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00}).mark()
                               .b({0x06}),
       "unknown ATN type", false, nullptr},
      {"bad misc record",
       Bytes().module().nn(0x20, "x").b({0xf1, 0xce, 0x20, 0x00, 0x3f, 0x50, 0x01}).mark()
           .b({0xe0}),
       "bad misc record", false, nullptr},
      {"a name in a C++ record",
       Bytes().module().nn(0x20, "").b({0xf1, 0xce, 0x20, 0x00, 0x3e, 0x50, 0x01}).mark().id("x"),
       "unexpected string in C++ misc", false, nullptr},
      {"missing required ASN", Bytes().module().cxx(1).mark().b({0xf9}), "missing required ASN",
       false, nullptr},
      {"unrecognized C++ misc record", Bytes().module().cxx(1).mark().asn('Q'),
       "unrecognized C++ misc record", false, nullptr},
      {"missing required ATN65", Bytes().module().cxx(3).asn('T').asn('o').mark().asn(0),
       "missing required ATN65", false, nullptr},
      {"bad ATN65 record",
       Bytes().module().cxx(3).asn('T').asn('o').mark().b({0xf1, 0xce, 0x20, 0x00, 0x42})
           .id("k"),
       "bad ATN65 record", false, nullptr},
      {"undefined C++ object", Bytes().module().cxx(3).asn('T').asn('o').mark().atn65("k"),
       "undefined C++ object", false, nullptr},
      {"unrecognized C++ object spec",
       Bytes().module().tag_k().cxx(4).asn('T').asn('o').atn65("k").mark().asn('q'),
       "unrecognized C++ object spec", false, nullptr},
      {"a base class with neither inline number nor field",
       Bytes().module().tag_k().cxx(8).asn('T').asn('o').atn65("k").mark().asn('b').asn(0)
           .atn65("k").asn(0).atn65(""),
       "unsupported C++ object type", false, nullptr},
      {"C++ base class not defined",
       Bytes().module().tag_k().cxx(8).asn('T').asn('o').atn65("k").asn('b').asn(0).mark()
           .atn65("zz").asn(1).atn65(""),
       "C++ base class not defined", false, nullptr},
      {"C++ base class not found in container",
       Bytes().module().tag_k().id("a").b({0x06, 0x00}).cxx(8).asn('T').asn('o').atn65("k")
           .asn('b').asn(0).atn65("k").asn(0).mark().atn65("_b$k"),
       "C++ base class not found in container", false, nullptr},
      {"C++ object has no fields",
       Bytes().module().tag_k().cxx(7).asn('T').asn('o').atn65("k").asn('d').asn(0).atn65("a")
           .mark().atn65("a"),
       "C++ object has no fields", false, nullptr},
      {"C++ data member not found in container",
       Bytes().module().tag_k().id("a").b({0x06, 0x00}).cxx(7).asn('T').asn('o').atn65("k")
           .asn('d').asn(0).atn65("q").mark().atn65("q"),
       "C++ data member not found in container", false, nullptr},
      {"unknown C++ visibility",
       Bytes().module().tag_k().id("a").b({0x06, 0x00}).cxx(7).asn('T').asn('o').atn65("k")
           .asn('d').mark().asn(3).atn65("a").atn65("a"),
       "unknown C++ visibility", false, nullptr},
      {"bad C++ field bit pos or size",
       Bytes().module().nn(0x21, "k").b({0xf2, 0x82, 0x01, 0x00, 0xce, 0x21, 'G', 0x04}).id("a")
           .b({0x06, 0x84, 0xff, 0xff, 0xff, 0xff, 0x20})
           .cxx(7).asn('T').asn('o').atn65("k").asn('d').asn(0).atn65("a").mark().atn65("a"),
       "bad C++ field bit pos or size", false, nullptr},
      {"bad type for C++ method function",
       Bytes().module().tag_k().nn(0x22, "p").b({0xf1, 0xce, 0x22, 0x00, 0x04}).cxx(9)
           .asn('T').asn('o').atn65("k").asn('m').asn(0).atn65("get").mark().atn65("p").asn(0),
       "bad type for C++ method function", false, nullptr},
      {"no type information for C++ method function",
       Bytes().module().tag_k().nn(0x22, "p")
           .b({0xf2, 0x82, 0x01, 0x01, 0xce, 0x22, 'X', 0x00, 0x01, 0x00})
           .cxx(9).asn('T').asn('o').atn65("k").asn('m').asn(0).atn65("get").mark().atn65("p")
           .asn(0),
       "no type information for C++ method function", false, nullptr},
      {"C++ static virtual method",
       Bytes().module().tag_k().cxx(10).asn('T').asn('o').atn65("k").asn('v').mark().asn(4)
           .atn65("get").atn65("p").asn(0).asn(0),
       "C++ static virtual method", false, nullptr},
      // b's second variant joins its first: groups keep the order of their
      // first variants.
      {"methods grouped by name",
       Bytes().module().tag_k().id("a").b({0x06, 0x00}).cxx(18).asn('T').asn('o').atn65("k")
           .asn('m').asn(0).atn65("b").atn65("b1").asn(0)
           .asn('m').asn(0).atn65("a").atn65("a1").asn(0)
           .asn('m').asn(0x20).atn65("b").atn65("b2").asn(0).b({0xf9}),
       "", true,
       "m:\ntypedef int32 signed long;\nclass k { /* size 4 id 1 */\n public:\n"
       "  void (b) (/* unknown */) /* b1  */;\n  void (b) (/* unknown */) const /* b2  */;\n"
       "  void (a) (/* unknown */) /* a1  */;\n};\ntypedef void void;\n"},
      {"unrecognized C++ object overhead spec",
       Bytes().module().tag_k().cxx(5).asn('T').asn('o').atn65("k").asn('o').mark().asn(0),
       "unrecognized C++ object overhead spec", false, nullptr},
      {"undefined C++ vtable",
       Bytes().module().tag_k().cxx(8).asn('T').asn('o').atn65("k").asn('z').atn65("").asn(0)
           .mark().atn65("zz").asn(0),
       "undefined C++ vtable", false, nullptr},
      {"C++ default values not in a function",
       Bytes().module().cxx(3).mark().asn('B').atn65("f").asn(0),
       "C++ default values not in a function", false, nullptr},
      {"unrecognized C++ default type",
       function_f().cxx(4).asn('B').atn65("f").asn(1).mark().asn(9),
       "unrecognized C++ default type", false, nullptr},
      {"a reference parameter past the parameters",
       function_f().cxx(4).asn('B').atn65("f").asn(0).mark().asn(2),
       "reference parameter is not a pointer", false, nullptr},
      {"a reference parameter named by the function outside it",
       function_f().cxx(4).asn('B').atn65("f").asn(0).asn(1).b({0xf9}), "", true, nullptr},
      {"unrecognized C++ reference type",
       Bytes().module().nn(0x21, "g").global(0x21, 0x26, 0x10).cxx(3).asn('R').mark().asn(5)
           .atn65("g"),
       "unrecognized C++ reference type", false, nullptr},
      // The second class record leaves k without fields; the first made
      // the slot of its pointer member a.
      {"C++ reference in class with no fields",
       Bytes().module().tag_k().id("a").b({0x26, 0x00}).cxx(7).asn('T').asn('o').atn65("k")
           .asn('d').asn(0).atn65("a").atn65("a").cxx(3).asn('T').asn('o').atn65("k")
           .cxx(4).asn('R').asn(3).atn65("k").mark().atn65("a"),
       "C++ reference in class with no fields", false, nullptr},
      {"C++ reference not found",
       Bytes().module().cxx(3).asn('R').asn(0).mark().atn65("g"), "C++ reference not found",
       false, nullptr},
      {"a global pointer made a reference",
       Bytes().module().nn(0x21, "g").global(0x21, 0x26, 0x10).cxx(3).asn('R').asn(0).atn65("g")
           .b({0xf9}),
       "", true, "m:\ntypedef int32 signed long;\nsigned long &g /* 0x10 */;\n"},
      {"C++ reference is not pointer",
       Bytes().module().nn(0x21, "g").global(0x21, 0x26, 0x10).cxx(3).asn('R').asn(0).atn65("g")
           .cxx(3).asn('R').asn(0).mark().atn65("g"),
       "C++ reference is not pointer", false, nullptr},
  };
  // clang-format on
}

std::string expected_message(const ByteCase& c) {
  if (*c.message == '\0') return "";
  if (c.bytes.at < 0) return std::string("t.o: ") + c.message + "\n";
  char buf[256];
  unsigned byte = static_cast<size_t>(c.bytes.at) < c.bytes.s.size()
                      ? static_cast<unsigned char>(c.bytes.s[static_cast<size_t>(c.bytes.at)])
                      : 0u;
  std::snprintf(buf, sizeof buf, "t.o: 0x%lx: %s (0x%x)\n", c.bytes.at, c.message, byte);
  return buf;
}

TEST(IeeeRead, ByteLevelCases) {
  for (const ByteCase& c : byte_cases()) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.bytes.s);
    EXPECT_EQ(p.ok, c.ok) << p.err;
    EXPECT_EQ(p.err, expected_message(c));
    if (c.ok && c.text != nullptr) {
      EXPECT_EQ(p.text, c.text);
    }
  }
}

TEST(IeeeRead, LongNameIsReadWhole) {
  std::string n256(256, 'n');
  Parsed p = parse(Bytes()
                       .module()
                       .b({0xf0, 0x20, 0xdf, 0x01, 0x00})
                       .raw(n256)
                       .global(0x20, 0x00, 0x05)
                       .b({0xf9})
                       .s);
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(p.text, "m:\nvoid " + n256 + " /* 0x5 */;\n");
}

// ---------------------------------------------------------------------------
// Through read_debugging_info.

TEST(IeeeRead, ReadDebuggingInfoReadsTheDebugSection) {
  std::string bytes = ieee_models::write(ieee_models::globals()).bytes;
  File file;
  orx_section debug{};
  debug.name = ".debug";
  debug.flags = SEC_CONTENTS | SEC_CONTENTS_IN_MEMORY | SEC_DEBUGGING;
  debug.contents = reinterpret_cast<uint8_t*>(bytes.data());
  debug.raw_size = bytes.size();
  debug.owner = file.get();
  file.get()->sections = &debug;
  testing::internal::CaptureStderr();
  debug_handle* dh = read_debugging_info(file.get(), nullptr, 0);
  std::string err = testing::internal::GetCapturedStderr();
  file.get()->sections = nullptr;
  ASSERT_NE(dh, nullptr) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(print(dh), "t:\ntypedef int32 signed long;\nsigned long g /* 0x80 */;\n");
}

TEST(IeeeRead, ReadDebuggingInfoWithoutDebugSectionFindsNothing) {
  File file;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_debugging_info(file.get(), nullptr, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.o: no recognized debugging information\n");
}

TEST(IeeeRead, ReadDebuggingInfoFailsWithTheReader) {
  std::string bytes = "\xf8\x01";
  File file;
  orx_section debug{};
  debug.name = ".debug";
  debug.flags = SEC_CONTENTS | SEC_CONTENTS_IN_MEMORY | SEC_DEBUGGING;
  debug.contents = reinterpret_cast<uint8_t*>(bytes.data());
  debug.raw_size = bytes.size();
  debug.owner = file.get();
  file.get()->sections = &debug;
  testing::internal::CaptureStderr();
  debug_handle* dh = read_debugging_info(file.get(), nullptr, 0);
  std::string err = testing::internal::GetCapturedStderr();
  file.get()->sections = nullptr;
  EXPECT_EQ(dh, nullptr);
  EXPECT_EQ(err, "t.o: unexpected end of debugging information\n");
}

// ---------------------------------------------------------------------------
// Robustness: every truncation and a few thousand mutations of the writer's
// output end in true or in false with one message, never a crash, a hang or
// a sanitizer report.

// False comes with a message; true with a model that prints.
void expect_sound(const std::string& bytes) {
  Parsed p = parse(bytes);
  if (!p.ok)
    EXPECT_NE(p.err, "");
  else
    EXPECT_EQ(p.text.rfind("(print failed)", 0), std::string::npos);
}

TEST(IeeeRead, TruncatedWriterOutputEndsWithAMessageOrAModel) {
  for (const std::string& out : writer_outputs()) {
    for (size_t n = 0; n < out.size(); ++n) {
      SCOPED_TRACE(n);
      expect_sound(out.substr(0, n));
    }
  }
}

TEST(IeeeRead, MutatedWriterOutputNeverCrashes) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::vector<std::string> outs = writer_outputs();
  for (int i = 0; i < 4000; ++i) {
    std::string m = outs[static_cast<size_t>(i) % outs.size()];
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = next() % m.size();
      switch (next() % 3) {
        case 0: m[at] = static_cast<char>(next()); break;
        case 1: m.erase(at, 1 + next() % 4); break;
        default: m.insert(at, 1, static_cast<char>(next())); break;
      }
      if (m.empty()) m = "\xf9";
    }
    SCOPED_TRACE(i);
    expect_sound(m);
  }
}

// One class record of 80,000 methods, each finding its function among as
// many module names: every method comes back, in order, with its
// function's type. (Its time is measured by bench/ieee_read_bench.sh.)
TEST(IeeeRead, ClassOfManyMethodsIsReadWhole) {
  const unsigned count = 80000;
  ieee_models::Written w = ieee_models::write(ieee_models::class_with_many_methods(count, true));
  ASSERT_TRUE(w.ok);
  Parsed back = parse(w.bytes);
  ASSERT_TRUE(back.ok) << back.err;
  std::string expect =
      "*global*:\ntypedef int32 signed long;\nclass k { /* size 4 id 1 */\n public:\n"
      "  signed long a; /* bitpos 0 */\n";
  for (unsigned i = 0; i < count; ++i) {
    std::string m = "m" + std::to_string(i);
    expect += "  signed long class k /* id 1 */::" + m + " () /* " + m + "__1k  */;\n";
  }
  expect += "};\ntypedef void void;\nt:\nclass k /* id 1 */ v /* 0x10 */;\n";
  for (unsigned i = 0; i < count; ++i) {
    char block[64];
    std::snprintf(block, sizeof block, " ()\n{ /* 0x%x */\n} /* 0x%x */\n", 0x100 + 8 * i,
                  0x104 + 8 * i);
    expect += "signed long m" + std::to_string(i) + "__1k" + block;
  }
  EXPECT_TRUE(back.text == expect) << back.text.substr(0, 2000);
}

}  // namespace
