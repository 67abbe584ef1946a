// The debug-information library: the debugging information of one object
// file in a format-neutral model (debug_handle), the builders that readers
// fill it through, the walk (debug_write) that hands it to a table of 44
// operations, the stabs reader that fills it from ".stab"/".stabstr", and the
// declaration printer that the dumper's --debugging uses.
//
// Records are allocated one by one and live as long as the handle; nothing
// of the model is freed. Names are kept by pointer, so the caller's texts
// must outlive the handle (the stabs reader keeps its string section alive
// for that reason). Messages go to standard error without the program name.
#pragma once

#include <cstdint>
#include <cstdio>

#include "orx/orx.h"

// ---------------------------------------------------------------------------
// Enumerations.

enum debug_object_kind : int {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG = 1,
  DEBUG_OBJECT_VARIABLE = 2,
  DEBUG_OBJECT_FUNCTION = 3,
  DEBUG_OBJECT_INT_CONSTANT = 4,
  DEBUG_OBJECT_FLOAT_CONSTANT = 5,
  DEBUG_OBJECT_TYPED_CONSTANT = 6,
};

enum debug_linkage : int {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC = 1,
  DEBUG_LINKAGE_GLOBAL = 2,
  DEBUG_LINKAGE_NONE = 3,
};

// The kind fixes how the value stored beside it is read. The IEEE reader passes a frame offset
// with DEBUG_LOCAL, a register number with DEBUG_REGISTER, and an address with DEBUG_GLOBAL,
// DEBUG_STATIC and DEBUG_LOCAL_STATIC.
enum debug_var_kind : int {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_GLOBAL = 1,
  DEBUG_STATIC = 2,
  DEBUG_LOCAL_STATIC = 3,
  DEBUG_LOCAL = 4,
  DEBUG_REGISTER = 5,
};

enum debug_parm_kind : int {
  DEBUG_PARM_ILLEGAL = 0,
  DEBUG_PARM_STACK = 1,
  DEBUG_PARM_REG = 2,
  DEBUG_PARM_REFERENCE = 3,
  DEBUG_PARM_REF_REG = 4,
};

// Tells which member of debug_type_node's union holds the details, so code must look at the kind
// before it reads u. The IEEE reader also passes DEBUG_KIND_ILLEGAL to debug_find_tagged_type for
// a base class, whose record gives a name but no kind.
enum debug_type_kind : int {
  DEBUG_KIND_ILLEGAL = 0,
  DEBUG_KIND_INDIRECT = 1,
  DEBUG_KIND_VOID = 2,
  DEBUG_KIND_INT = 3,
  DEBUG_KIND_FLOAT = 4,
  DEBUG_KIND_COMPLEX = 5,
  DEBUG_KIND_BOOL = 6,
  DEBUG_KIND_STRUCT = 7,
  DEBUG_KIND_UNION = 8,
  DEBUG_KIND_CLASS = 9,
  DEBUG_KIND_UNION_CLASS = 10,
  DEBUG_KIND_ENUM = 11,
  DEBUG_KIND_POINTER = 12,
  DEBUG_KIND_FUNCTION = 13,
  DEBUG_KIND_REFERENCE = 14,
  DEBUG_KIND_RANGE = 15,
  DEBUG_KIND_ARRAY = 16,
  DEBUG_KIND_SET = 17,
  DEBUG_KIND_OFFSET = 18,
  DEBUG_KIND_METHOD = 19,
  DEBUG_KIND_CONST = 20,
  DEBUG_KIND_VOLATILE = 21,
  DEBUG_KIND_NAMED = 22,
  DEBUG_KIND_TAGGED = 23,
};

// These numbers are the model's own and differ from those in the files: IEEE class items use 1 for
// private and 2 for protected, the reverse of the order here. A reader has to map the values case
// by case, as ieee_visibility does, and not cast them.
enum debug_visibility : int {
  DEBUG_VISIBILITY_PUBLIC = 0,
  DEBUG_VISIBILITY_PROTECTED = 1,
  DEBUG_VISIBILITY_PRIVATE = 2,
  DEBUG_VISIBILITY_IGNORE = 3,
};

// ---------------------------------------------------------------------------
// Records of the model.

struct debug_type_node;
struct debug_named_object;
struct debug_class_entry;
struct debug_compare_pair;
struct debug_line_chunk;
struct debug_block;
struct debug_function_record;
struct debug_compunit;
struct debug_source_file;

using debug_type = debug_type_node*;

// A singly linked list with a pointer to a link, not to an object, as its tail. Storing through
// the tail appends without a walk and keeps the objects in the order in which they were recorded.
struct debug_namespace {
  debug_named_object* list;
  debug_named_object** tail;
};

struct debug_variable {
  debug_var_kind kind;
  debug_type type;
  orx_vma val;
};

struct debug_typed_constant {
  debug_type type;
  orx_vma val;
};

struct debug_parameter {
  debug_parameter* next;
  const char* name;
  debug_type type;
  debug_parm_kind kind;
  orx_vma val;
};

// Blocks form a tree: next links the blocks of one level, children leads down and parent leads
// back up. The IEEE reader passes an end address one past the one in its record, so a record that
// ends at 0x10f gives 0x110.
struct debug_block {
  debug_block* next;
  debug_block* parent;
  debug_block* children;
  orx_vma start;
  orx_vma end;
  debug_namespace* locals;
};

struct debug_function_record {
  debug_type return_type;
  debug_parameter* parameters;
  debug_block* blocks;
};

// One entry of a namespace. The kind selects the member of u that is valid; reading another member
// would take, say, the bits of a double for a pointer.
struct debug_named_object {
  debug_named_object* next;
  const char* name;
  unsigned int mark;
  debug_object_kind kind;
  debug_linkage linkage;
  union {
    debug_type type;
    debug_type tag;
    debug_variable* variable;
    debug_function_record* function;
    int32_t int_constant;
    double float_constant;
    debug_typed_constant* typed_constant;
  } u;
};

// A chunk holds ten line entries that share one source file, so 25 lines of a file need at least
// three chunks.
inline constexpr unsigned DEBUG_LINENO_COUNT = 10;
// Marks an entry of linenos that holds no line yet. A real line can therefore not have the number
// 0xffffffff.
inline constexpr uint32_t DEBUG_LINENO_FREE = 0xffffffffu;

struct debug_line_chunk {
  debug_line_chunk* next;
  debug_source_file* file;
  // Parallel to addrs: linenos[i] and addrs[i] make up one entry, so the two must be set together.
  uint32_t linenos[DEBUG_LINENO_COUNT];
  orx_vma addrs[DEBUG_LINENO_COUNT];
};

struct debug_source_file {
  debug_source_file* next;
  const char* filename;
  debug_namespace* globals;
};

struct debug_compunit {
  debug_compunit* next;
  debug_source_file* files;
  debug_line_chunk* linenos;
};

// The current_ members hold a position in the model, so where a record lands depends on the calls
// made before it. The IEEE reader starts a function before it records the blocks and variables
// inside, and ends blocks in the reverse of the order in which it opened them.
struct debug_handle {
  debug_compunit* units;
  debug_compunit* current_unit;
  debug_source_file* current_file;
  debug_function_record* current_function;
  debug_block* current_block;
  debug_line_chunk* current_lineno;
  unsigned int mark;
  unsigned int class_id;
  unsigned int base_id;
  debug_line_chunk* current_write_lineno;
  unsigned int current_write_lineno_index;
  debug_class_entry* id_list;
  debug_compare_pair* compare_list;
  // Nesting of the recursive type comparison: type graphs come from files,
  // so the walk is bounded.
  unsigned int depth;
  // Types visited by the current model walk, against its budget.
  unsigned long write_steps;
};

// static_member selects the half of u that is valid: s with the linkage name for a static member,
// f with the position and size in bits for an ordinary field.
struct debug_field {
  const char* name;
  debug_type type;
  debug_visibility visibility;
  bool static_member;
  union {
    struct {
      int32_t bitpos;
      int32_t bitsize;
    } f;
    struct {
      const char* physname;
    } s;
  } u;
};

// bitpos is the place of the base inside the derived object, in bits. The IEEE reader copies it
// from the field that stands for the base in the plain structure, and uses 0 when the record names
// no such field.
struct debug_baseclass {
  debug_type type;
  int32_t bitpos;
  bool is_virtual;
  debug_visibility visibility;
};

struct debug_method_variant {
  const char* physname;
  debug_type type;
  debug_visibility visibility;
  bool constp;
  bool volatilep;
  int32_t voffset;  // 0 non-virtual, -1 static
  // The IEEE reader sets this to the class for a virtual method and to null otherwise. That tells
  // a virtual method with offset 0 from a non-virtual one, since voffset is 0 for both.
  debug_type context;
};

// Methods are grouped by name: overloads of one name are variants of a single debug_method, in an
// array that ends with a null pointer.
struct debug_method {
  const char* name;
  debug_method_variant** variants;
};

// The three arrays end with a null pointer instead of carrying a count. The IEEE reader passes an
// array holding just that null for an empty list.
struct debug_class_record {
  debug_field** fields;
  unsigned int mark;
  unsigned int id;
  debug_baseclass** baseclasses;
  debug_method** methods;
  debug_type vptrbase;
};

// The two arrays run in parallel, and the null pointer that ends names gives the length of both.
// The values have no end mark of their own: for names a and b the IEEE reader makes values 0, 1
// and a closing 0, which looks like a real value.
struct debug_enum_record {
  const char** names;
  int32_t* values;
};

struct debug_function_type {
  debug_type return_type;
  // Ends with a null pointer. A null array differs from an empty one: the IEEE reader passes null
  // when the record has no parameter list, and an array holding just the null for a function with
  // zero parameters.
  debug_type* arg_types;
  bool varargs;
};

struct debug_range_type {
  debug_type type;
  int32_t lower;
  int32_t upper;
};

// The bounds are signed, so that an upper bound can lie below the lower one. The IEEE reader gives
// its quoted string the bounds 0 and -1, because that type has no stated length.
struct debug_array_type {
  debug_type element_type;
  debug_type range_type;
  int32_t lower;
  int32_t upper;
  bool stringp;
};

struct debug_set_type {
  debug_type type;
  bool bitstringp;
};

struct debug_offset_type {
  debug_type base_type;
  debug_type target_type;
};

// A function type that also knows its class, in domain_type. The argument list follows the rules
// of debug_function_type.
struct debug_method_type {
  debug_type return_type;
  debug_type domain_type;
  debug_type* arg_types;
  bool varargs;
};

// A type reached through a pointer to a one-word slot. What the slot holds at the time of use is
// the type, so storing into the slot later changes the type wherever it is already used. The slot
// must stay in place as long as the model does, and a null in it means that the type is not
// defined yet.
struct debug_indirect_type {
  debug_type* slot;
  const char* tag;
};

struct debug_named_type {
  debug_named_object* name;
  debug_type type;
};

struct debug_type_node {
  debug_type_kind kind;
  unsigned int size;
  debug_type pointer;
  // Set while the model walk is inside this type: meeting it again on the
  // way down is a cycle.
  bool on_walk_path;
  union {
    debug_indirect_type* kindirect;
    bool kint;  // unsigned flag
    debug_class_record* kclass;
    debug_enum_record* kenum;
    debug_type kpointer;
    debug_function_type* kfunction;
    debug_type kreference;
    debug_range_type* krange;
    debug_array_type* karray;
    debug_set_type* kset;
    debug_offset_type* koffset;
    debug_method_type* kmethod;
    debug_type kconst;
    debug_type kvolatile;
    debug_named_type* knamed;
  } u;
};

struct debug_class_entry {
  debug_class_entry* next;
  debug_type type;
  const char* tag;
};

struct debug_compare_pair {
  debug_compare_pair* next;
  debug_type t1;
  debug_type t2;
};

// ---------------------------------------------------------------------------
// Building the model.

// The message and a newline on standard error.
void debug_error(const char* message);

debug_handle* debug_init();
// Begins a compilation unit. The IEEE reader calls it for a unit's type block, for the global
// block under the name "*global*", and for an assembler module when no unit was named before.
bool debug_set_filename(debug_handle* h, const char* name);
// May come again for a file that was started before: when a nested source block ends, the IEEE
// reader calls it with the outer file's name, so that later lines go to that file.
bool debug_start_source(debug_handle* h, const char* name);
// Takes the return type and not a function type. The IEEE reader therefore unwraps a function type
// with debug_get_return_type before the call.
bool debug_record_function(debug_handle* h, const char* name, debug_type return_type, bool global,
                           orx_vma addr);
bool debug_record_parameter(debug_handle* h, const char* name, debug_type type,
                            debug_parm_kind kind, orx_vma val);
// The IEEE reader passes the address in its end record plus one, here and to debug_end_block, so
// the range does not include addr itself.
bool debug_end_function(debug_handle* h, orx_vma addr);
bool debug_start_block(debug_handle* h, orx_vma addr);
bool debug_end_block(debug_handle* h, orx_vma addr);
// Takes no file name: the line belongs to the current source file, so debug_start_source has to
// come first.
bool debug_record_line(debug_handle* h, uint32_t lineno, orx_vma addr);
bool debug_start_common_block(debug_handle* h, const char* name);
bool debug_end_common_block(debug_handle* h, const char* name);
bool debug_record_label(debug_handle* h, const char* name, debug_type type, orx_vma addr);
bool debug_record_int_const(debug_handle* h, const char* name, int32_t val);
bool debug_record_float_const(debug_handle* h, const char* name, double val);
bool debug_record_typed_const(debug_handle* h, const char* name, debug_type type, orx_vma val);
bool debug_record_variable(debug_handle* h, const char* name, debug_type type, debug_var_kind kind,
                           orx_vma val);

// ---------------------------------------------------------------------------
// Types.

debug_type debug_make_indirect_type(debug_handle* h, debug_type* slot, const char* tag);
debug_type debug_make_void_type(debug_handle* h);
// The size is in bytes, as for the other basic types: the IEEE reader makes its plain int with
// size 4.
debug_type debug_make_int_type(debug_handle* h, unsigned int size, bool unsignedp);
debug_type debug_make_float_type(debug_handle* h, unsigned int size);
debug_type debug_make_bool_type(debug_handle* h, unsigned int size);
debug_type debug_make_complex_type(debug_handle* h, unsigned int size);
debug_type debug_make_struct_type(debug_handle* h, bool structp, unsigned int size,
                                  debug_field** fields);
// Makes a class with its bases and methods. vptrbase names the class that supplies the virtual
// table pointer, while ownvptr says that the class has one itself; the IEEE reader sets one or the
// other from a vtable item, by whether the item names a base.
debug_type debug_make_object_type(debug_handle* h, bool structp, unsigned int size,
                                  debug_field** fields, debug_baseclass** baseclasses,
                                  debug_method** methods, debug_type vptrbase, bool ownvptr);
debug_type debug_make_enum_type(debug_handle* h, const char** names, int32_t* values);
debug_type debug_make_pointer_type(debug_handle* h, debug_type type);
debug_type debug_make_function_type(debug_handle* h, debug_type type, debug_type* arg_types,
                                    bool varargs);
debug_type debug_make_reference_type(debug_handle* h, debug_type type);
debug_type debug_make_range_type(debug_handle* h, debug_type type, int32_t lower, int32_t upper);
debug_type debug_make_array_type(debug_handle* h, debug_type element_type, debug_type range_type,
                                 int32_t lower, int32_t upper, bool stringp);
debug_type debug_make_set_type(debug_handle* h, debug_type type, bool bitstringp);
debug_type debug_make_offset_type(debug_handle* h, debug_type base_type, debug_type member_type);
debug_type debug_make_method_type(debug_handle* h, debug_type return_type, debug_type domain_type,
                                  debug_type* arg_types, bool varargs);
debug_type debug_make_const_type(debug_handle* h, debug_type type);
debug_type debug_make_volatile_type(debug_handle* h, debug_type type);
debug_baseclass* debug_make_baseclass(debug_handle* h, debug_type type, int32_t bitpos,
                                      bool is_virtual, debug_visibility visibility);
// bitpos counts bits from the start of the structure, so a byte offset of 4 is passed as 32. The
// IEEE reader passes a bitsize of 0 for a field that is not a bit field.
debug_field* debug_make_field(debug_handle* h, const char* name, debug_type type, int32_t bitpos,
                              int32_t bitsize, debug_visibility visibility);
debug_field* debug_make_static_member(debug_handle* h, const char* name, debug_type type,
                                      const char* physname, debug_visibility visibility);
debug_method* debug_make_method(debug_handle* h, const char* name, debug_method_variant** variants);
debug_method_variant* debug_make_method_variant(debug_handle* h, const char* physname,
                                                debug_type type, debug_visibility visibility,
                                                bool constp, bool volatilep, int32_t voffset,
                                                debug_type context);
// Has no offset or context argument, because a static method takes no part in virtual calls.
debug_method_variant* debug_make_static_method_variant(debug_handle* h, const char* physname,
                                                       debug_type type, debug_visibility visibility,
                                                       bool constp, bool volatilep);

// Returns a new type that carries the name. The caller must go on with the result, as later uses
// of the unnamed type would lose the name.
debug_type debug_name_type(debug_handle* h, const char* name, debug_type type);
debug_type debug_tag_type(debug_handle* h, const char* name, debug_type type);
debug_type debug_make_undefined_tagged_type(debug_handle* h, const char* name,
                                            debug_type_kind kind);
bool debug_record_type_size(debug_handle* h, debug_type type, unsigned int size);
debug_type debug_find_named_type(debug_handle* h, const char* name);
debug_type debug_find_tagged_type(debug_handle* h, const char* name, debug_type_kind kind);

debug_type debug_get_real_type(debug_handle* h, debug_type type);
debug_type_kind debug_get_type_kind(debug_handle* h, debug_type type);
const char* debug_get_type_name(debug_handle* h, debug_type type);
unsigned int debug_get_type_size(debug_handle* h, debug_type type);
debug_type debug_get_return_type(debug_handle* h, debug_type type);
// The IEEE reader takes a null result to mean that no parameter information is known, and an empty
// list to mean a function without parameters.
const debug_type* debug_get_parameter_types(debug_handle* h, debug_type type, bool* varargs);
debug_type debug_get_target_type(debug_handle* h, debug_type type);
// The result ends with a null pointer. Callers should be ready for both a null result and an empty
// list, as the IEEE reader is.
const debug_field* const* debug_get_fields(debug_handle* h, debug_type type);
debug_type debug_get_field_type(debug_handle* h, const debug_field* field);
const char* debug_get_field_name(debug_handle* h, const debug_field* field);
// The IEEE reader takes -1 from this call or from debug_get_field_bitsize to mean that the field
// has no usable position or size.
int32_t debug_get_field_bitpos(debug_handle* h, const debug_field* field);
int32_t debug_get_field_bitsize(debug_handle* h, const debug_field* field);
debug_visibility debug_get_field_visibility(debug_handle* h, const debug_field* field);
const char* debug_get_field_physname(debug_handle* h, const debug_field* field);

bool debug_type_samep(debug_handle* h, debug_type t1, debug_type t2);
bool debug_set_class_id(debug_handle* h, const char* tag, debug_type type);

// ---------------------------------------------------------------------------
// Writing the model. Every operation takes the caller's state first and
// returns true to go on. Types travel last-in first-out: producers make one
// type, consumers take the latest ones.

struct debug_write_ops {
  bool (*start_compilation_unit)(void* state, const char* filename);
  bool (*start_source)(void* state, const char* filename);
  bool (*empty_type)(void* state);
  bool (*void_type)(void* state);
  bool (*int_type)(void* state, unsigned int size, bool unsignedp);
  bool (*float_type)(void* state, unsigned int size);
  bool (*complex_type)(void* state, unsigned int size);
  bool (*bool_type)(void* state, unsigned int size);
  bool (*enum_type)(void* state, const char* tag, const char** names, int32_t* values);
  // Has no type argument: it takes the latest type and leaves the pointer in its place. A pointer
  // to int thus arrives as int_type followed by pointer_type.
  bool (*pointer_type)(void* state);
  bool (*function_type)(void* state, int argcount, bool varargs);
  bool (*reference_type)(void* state);
  bool (*range_type)(void* state, int32_t lower, int32_t upper);
  bool (*array_type)(void* state, int32_t lower, int32_t upper, bool stringp);
  bool (*set_type)(void* state, bool bitstringp);
  bool (*offset_type)(void* state);
  bool (*method_type)(void* state, bool domainp, int argcount, bool varargs);
  bool (*const_type)(void* state);
  bool (*volatile_type)(void* state);
  bool (*start_struct_type)(void* state, const char* tag, unsigned int id, bool structp,
                            unsigned int size);
  // The field's type is the latest one made, so it is handed over before this call. The call uses
  // up that type, which leaves the open structure ready for its next field.
  bool (*struct_field)(void* state, const char* name, int32_t bitpos, int32_t bitsize,
                       debug_visibility visibility);
  bool (*end_struct_type)(void* state);
  bool (*start_class_type)(void* state, const char* tag, unsigned int id, bool structp,
                           unsigned int size, bool vptr, bool ownvptr);
  bool (*class_static_member)(void* state, const char* name, const char* physname,
                              debug_visibility visibility);
  bool (*class_baseclass)(void* state, int32_t bitpos, bool is_virtual,
                          debug_visibility visibility);
  bool (*class_start_method)(void* state, const char* name);
  bool (*class_method_variant)(void* state, const char* physname, debug_visibility visibility,
                               bool constp, bool volatilep, int32_t voffset, bool context);
  bool (*class_static_method_variant)(void* state, const char* physname,
                                      debug_visibility visibility, bool constp, bool volatilep);
  bool (*class_end_method)(void* state);
  bool (*end_class_type)(void* state);
  bool (*typedef_type)(void* state, const char* name);
  bool (*tag_type)(void* state, const char* tag, unsigned int id, debug_type_kind kind);
  bool (*typdef)(void* state, const char* name);
  bool (*tag)(void* state, const char* tag);
  bool (*int_constant)(void* state, const char* name, orx_vma val);
  bool (*float_constant)(void* state, const char* name, double val);
  bool (*typed_constant)(void* state, const char* name, orx_vma val);
  bool (*variable)(void* state, const char* name, debug_var_kind kind, orx_vma val);
  bool (*start_function)(void* state, const char* name, bool global);
  bool (*function_parameter)(void* state, const char* name, debug_parm_kind kind, orx_vma val);
  bool (*start_block)(void* state, orx_vma addr);
  bool (*end_block)(void* state, orx_vma addr);
  bool (*end_function)(void* state);
  bool (*line_number)(void* state, const char* filename, unsigned long lineno, orx_vma addr);
};

bool debug_write(debug_handle* h, const debug_write_ops* fns, void* state);

// ---------------------------------------------------------------------------
// Reading and printing.

// The debugging information of an open file as a new handle, or null (with a
// message on standard error) when none was recognised or reading failed.
debug_handle* read_debugging_info(orx_file* file, orx_symbol** syms, long symcount);

// The handle as C-like declarations on the stream; false when an operation
// failed.
bool print_debugging_info(FILE* f, debug_handle* h);
