// Stabs type strings: the notation after a symbol string's descriptor.
//
// A type is either a reference to a type number ("3", "(1,4)") or a
// definition "number=descriptor...". Numbers are (file, index) pairs: every
// included header has its own type file, so that its types keep their
// numbers when its stabs are excluded from a later unit. File 0's negative
// indexes are the builtin types. A reference to a number defined later is an
// indirect node on the number's slot, and a cross reference ("xs name:") to a
// tag not yet defined waits in the pending list until the tag appears.
//
// The grammar recurses at every level, so the nesting is limited; every
// missing separator is a bad stab, and nothing reads past the string's end.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "praxen/debug/debug-internal.h"
#include "praxen/debug/stabs.h"

namespace {

// A leading '-' counts because builtin types have negative indexes. The cast keeps isdigit defined
// for bytes above 127, which may be negative as plain char.
bool starts_type_number(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '(' || c == '-';
}

// Copies a vector into the form the debug_make functions take: an array ended by a zero element.
// An empty vector still gives a non-null array holding just that terminator, so a caller for whom
// "none" means a null pointer has to test for emptiness itself, as parse_stab_members does.
template <typename T>
T* null_terminated(const std::vector<T>& v) {
  // The extra element is never assigned; the terminator relies on debug_zalloc returning zeroed
  // memory.
  T* a = debug_zalloc<T>(v.size() + 1);
  for (std::size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a;
}

// The failure of a construct: the whole symbol string is shown.
debug_type bad(stab_read_handle* info) {
  bad_stab(info->string);
  return nullptr;
}

// Steps over c if it is next, otherwise reports the stab and leaves *pp where it was. At the end
// of the string the terminating NUL fails the comparison, so the pointer cannot move beyond it.
bool expect(stab_read_handle* info, const char** pp, char c) {
  if (**pp != c) {
    bad_stab(info->string);
    return false;
  }
  ++*pp;
  return true;
}

// The cast to 32 bits makes values with the top bit set negative: 4294967295 comes out as -1. The
// range parser's tests for negative bounds depend on this.
int32_t parse_signed(const char** pp, bool* poverflow = nullptr) {
  return static_cast<int32_t>(parse_number(pp, poverflow));
}

// One row per builtin, ordered by type number: type -n is row n - 1, so -1 is "int" and -11 is
// "void". Rows must not be reordered or removed. Sizes are in bytes, and unsignedp matters for
// integer rows alone.
struct xcoff_builtin {
  const char* name;
  debug_type_kind kind;  // DEBUG_KIND_ILLEGAL: none
  unsigned size;
  bool unsignedp;
};

// clang-format off
constexpr xcoff_builtin xcoff_builtins[STAB_XCOFF_TYPES] = {
    {"int", DEBUG_KIND_INT, 4, false},
    {"char", DEBUG_KIND_INT, 1, false},
    {"short", DEBUG_KIND_INT, 2, false},
    {"long", DEBUG_KIND_INT, 4, false},
    {"unsigned char", DEBUG_KIND_INT, 1, true},
    {"signed char", DEBUG_KIND_INT, 1, false},
    {"unsigned short", DEBUG_KIND_INT, 2, true},
    {"unsigned int", DEBUG_KIND_INT, 4, true},
    {"unsigned long", DEBUG_KIND_INT, 4, true},
    {"unsigned long", DEBUG_KIND_INT, 4, true},
    {"void", DEBUG_KIND_VOID, 0, false},
    {"float", DEBUG_KIND_FLOAT, 4, false},
    {"double", DEBUG_KIND_FLOAT, 8, false},
    {"long double", DEBUG_KIND_FLOAT, 8, false},
    {"integer", DEBUG_KIND_INT, 4, false},
    {"boolean", DEBUG_KIND_BOOL, 4, false},
    {"short real", DEBUG_KIND_FLOAT, 4, false},
    {"real", DEBUG_KIND_FLOAT, 8, false},
    {"stringptr", DEBUG_KIND_ILLEGAL, 0, false},
    {"character", DEBUG_KIND_INT, 1, true},
    {"logical*1", DEBUG_KIND_BOOL, 1, false},
    {"logical*2", DEBUG_KIND_BOOL, 2, false},
    {"logical*4", DEBUG_KIND_BOOL, 4, false},
    {"logical", DEBUG_KIND_BOOL, 4, false},
    {"complex", DEBUG_KIND_COMPLEX, 8, false},
    {"double complex", DEBUG_KIND_COMPLEX, 16, false},
    {"integer*1", DEBUG_KIND_INT, 1, false},
    {"integer*2", DEBUG_KIND_INT, 2, false},
    {"integer*4", DEBUG_KIND_INT, 4, false},
    {"wchar", DEBUG_KIND_INT, 2, false},
    {"long long", DEBUG_KIND_INT, 8, false},
    {"unsigned long long", DEBUG_KIND_INT, 8, true},
    {"logical*8", DEBUG_KIND_BOOL, 8, false},
    {"integer*8", DEBUG_KIND_INT, 8, false},
};
// clang-format on

debug_type stab_xcoff_builtin_type(debug_handle* dh, stab_read_handle* info, int32_t typenum) {
  if (typenum >= 0 || typenum < -STAB_XCOFF_TYPES) {
    std::fprintf(stderr, "Unrecognized XCOFF type %d\n", static_cast<int>(typenum));
    return nullptr;
  }
  // The range check above keeps this within the table: typenum -1 gives 0 and -STAB_XCOFF_TYPES
  // gives the last row.
  int index = -typenum - 1;
  if (info->xcoff_types[index] != nullptr) return info->xcoff_types[index];
  const xcoff_builtin& b = xcoff_builtins[index];
  debug_type rettype;
  switch (b.kind) {
    case DEBUG_KIND_INT: rettype = debug_make_int_type(dh, b.size, b.unsignedp); break;
    case DEBUG_KIND_VOID: rettype = debug_make_void_type(dh); break;
    case DEBUG_KIND_FLOAT: rettype = debug_make_float_type(dh, b.size); break;
    case DEBUG_KIND_BOOL: rettype = debug_make_bool_type(dh, b.size); break;
    case DEBUG_KIND_COMPLEX: rettype = debug_make_complex_type(dh, b.size); break;
    // Reached for "stringptr", the row of kind DEBUG_KIND_ILLEGAL. Nothing is cached, and the
    // reference fails.
    default: return nullptr;
  }
  rettype = debug_name_type(dh, b.name, rettype);
  info->xcoff_types[index] = rettype;
  return rettype;
}

// Parses "index;lower;upper;" after the 'r'. Basic types are commonly written as ranges with
// special bounds, so the bounds are first matched against those patterns, and what matches none
// becomes a real range type. The order of the tests matters, because several patterns overlap.
// typenums is the number being defined, which lets the code recognise a range over itself.
debug_type parse_stab_range_type(debug_handle* dh, stab_read_handle* info, const char* type_name,
                                 const char** pp, const int32_t* typenums) {
  const char* orig = *pp;
  const char* number = *pp;
  int32_t rangenums[2];
  if (!parse_stab_type_number(info, pp, rangenums)) return nullptr;
  // Basic types often name themselves as their index type, as in "1=r1;-2147483648;2147483647;".
  // Some patterns below are accepted just in this form.
  bool self = rangenums[0] == typenums[0] && rangenums[1] == typenums[1];
  debug_type index_type = nullptr;
  // The index type is itself a definition, so go back to its number and parse it whole; that also
  // stores it in its slot. A non-null index_type then turns off the basic type patterns.
  if (**pp == '=') {
    *pp = number;
    index_type = parse_stab_type(dh, info, nullptr, pp, nullptr);
    if (index_type == nullptr) return nullptr;
  }
  if (**pp == ';') ++*pp;

  // The text of both bounds is kept because an overflowed bound can be recognised by its digits
  // alone. The values are held in 64 bits so that negating -2147483648 below cannot overflow.
  const char* s2 = *pp;
  bool ov2, ov3;
  int64_t n2 = parse_signed(pp, &ov2);
  if (!expect(info, pp, ';')) return nullptr;
  const char* s3 = *pp;
  int64_t n3 = parse_signed(pp, &ov3);
  if (!expect(info, pp, ';')) return nullptr;

  if ((ov2 || ov3) && index_type == nullptr) {
    // Bounds of 64-bit integers written in octal do not fit 32 bits.
    auto is = [](const char* s, const char* text) {
      return std::strncmp(s, text, std::strlen(text)) == 0;
    };
    if (is(s2, "01000000000000000000000;") && is(s3, "0777777777777777777777;"))
      return debug_make_int_type(dh, 8, false);
    // An unsigned 64-bit integer has a lower bound of plain 0, which must itself have been read
    // without overflow.
    if (!ov2 && n2 == 0 && is(s3, "01777777777777777777777;"))
      return debug_make_int_type(dh, 8, true);
    // Not fatal: parsing goes on with the truncated bounds.
    warn_stab(orig, "numeric overflow");
  }

  if (index_type == nullptr) {
    if (self && n2 == 0 && n3 == 0) return debug_make_void_type(dh);
    // A positive lower bound with upper bound 0 is a size in bytes: "r1;8;0;" is an 8-byte float.
    // The same bounds in a range over itself mean a complex type of that size.
    if (n3 == 0 && n2 > 0) {
      if (self) return debug_make_complex_type(dh, static_cast<unsigned>(n2));
      return debug_make_float_type(dh, static_cast<unsigned>(n2));
    }
    // An upper bound of -1 is all ones, a 32-bit unsigned integer, unless the name shows that the
    // type is 64 bits wide. This must come before the test for negative upper bounds below, which
    // would read -1 as a size of one byte.
    if (n2 == 0 && n3 == -1) {
      if (type_name != nullptr && std::strcmp(type_name, "long long int") == 0)
        return debug_make_int_type(dh, 8, false);
      if (type_name != nullptr && std::strcmp(type_name, "long long unsigned int") == 0)
        return debug_make_int_type(dh, 8, true);
      return debug_make_int_type(dh, 4, true);
    }
    // As a range over itself, 0 to 127 is a one-byte character type. Over another type it falls
    // through and stays a subrange.
    if (self && n2 == 0 && n3 == 127) return debug_make_int_type(dh, 1, false);
    if (n2 == 0) {
      // A negative upper bound gives the size in bytes: "0;-2;" is a 2-byte unsigned integer.
      if (n3 < 0) return debug_make_int_type(dh, static_cast<unsigned>(-n3), true);
      if (n3 == 255) return debug_make_int_type(dh, 1, true);
      if (n3 == 65535) return debug_make_int_type(dh, 2, true);
    }
    // Here the lower bound carries the negated size. Without self-reference just -8 is accepted,
    // so a range such as -5 to 0 of another type stays a range.
    if (n3 == 0 && n2 < 0 && (self || n2 == -8))
      return debug_make_int_type(dh, static_cast<unsigned>(-n2), true);
    // Two's complement bounds, such as -32768 and 32767 for 2 bytes. Symmetric bounds of other
    // widths, such as -4 to 3, fall through to a range type.
    if (n2 == -n3 - 1) {
      if (n3 == 127) return debug_make_int_type(dh, 1, false);
      if (n3 == 32767) return debug_make_int_type(dh, 2, false);
      if (n3 == 2147483647) return debug_make_int_type(dh, 4, false);
    }
  }

  // A range over itself that matched no basic type has no index type to be built on.
  if (self) return bad(info);
  if (index_type == nullptr) {
    // The index type was a plain reference. If it cannot be resolved, a 4-byte int stands in, so
    // that the range is still usable.
    index_type = stab_find_type(dh, info, rangenums);
    if (index_type == nullptr) {
      warn_stab(orig, "missing index type");
      index_type = debug_make_int_type(dh, 4, false);
    }
  }
  return debug_make_range_type(dh, index_type, static_cast<int32_t>(n2), static_cast<int32_t>(n3));
}

// Parses a signedness letter, an optional 'c' and three numbers, of which just the last, the width
// in bits, is used. "s4;0;32;" gives a 4-byte signed integer, and a width of 0 gives void. The
// first two numbers are read merely to get past them.
debug_type parse_stab_sun_builtin_type(debug_handle* dh, stab_read_handle* info, const char** pp) {
  bool unsignedp;
  switch (**pp) {
    case 's': unsignedp = false; break;
    case 'u': unsignedp = true; break;
    default: return bad(info);
  }
  ++*pp;
  if (**pp == 'c') ++*pp;
  parse_number(pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  parse_number(pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  uint32_t bits = parse_number(pp, nullptr);
  if (**pp == ';') ++*pp;
  if (bits == 0) return debug_make_void_type(dh);
  return debug_make_int_type(dh, bits / 8, unsignedp);
}

// The first number selects between complex and plain floating types, and the second is the size in
// bytes. The ';' after the size is required but not consumed, so *pp is left on it.
debug_type parse_stab_sun_floating_type(debug_handle* dh, stab_read_handle* info, const char** pp) {
  uint32_t details = parse_number(pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  uint32_t bytes = parse_number(pp, nullptr);
  if (**pp != ';') return bad(info);
  if (details == 3 || details == 4 || details == 5) return debug_make_complex_type(dh, bytes);
  return debug_make_float_type(dh, bytes);
}

// Parses "name:value," pairs up to a ';'. "RED:0,GREEN:1,;" gives names RED, GREEN and values 0,
// 1; the comma is needed after the last pair too. The two arrays run in parallel, and the names
// must mark the end, because the terminating 0 of the values looks like a real value.
debug_type parse_stab_enum_type(debug_handle* dh, stab_read_handle* info, const char** pp) {
  // An optional prefix from '-' to ':' is skipped without being interpreted.
  if (**pp == '-') {
    while (**pp != ':') {
      if (**pp == '\0') return bad(info);
      ++*pp;
    }
    ++*pp;
  }
  std::vector<const char*> names;
  std::vector<int32_t> values;
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char* p = *pp;
    while (*p != ':') {
      if (*p == '\0') return bad(info);
      ++p;
    }
    names.push_back(savestring(*pp, static_cast<std::size_t>(p - *pp)));
    *pp = p + 1;
    values.push_back(parse_signed(pp));
    if (!expect(info, pp, ',')) return nullptr;
  }
  if (**pp == ';') ++*pp;
  return debug_make_enum_type(dh, null_terminated(names), null_terminated(values));
}

// Parses the optional "!count," list. Each base is a virtual digit, a visibility digit, a bit
// position, ',', a type and ';': "!1,020,(0,5);" is one non-virtual public base of type (0,5) at
// bit 0. Without a '!' the result stays null, which parse_stab_struct_type takes to mean no bases.
bool parse_stab_baseclasses(debug_handle* dh, stab_read_handle* info, const char** pp,
                            debug_baseclass*** retp) {
  *retp = nullptr;
  if (**pp != '!') return true;
  ++*pp;
  uint32_t c = parse_number(pp, nullptr);
  if (!expect(info, pp, ',')) return false;
  // The count comes from the file: the list grows as bases are read.
  std::vector<debug_baseclass*> bases;
  // A count larger than the data cannot loop for long, since reaching the end of the string fails
  // in the switches below.
  for (uint32_t i = 0; i < c; ++i) {
    bool is_virtual = false;
    switch (**pp) {
      case '0': break;
      case '1': is_virtual = true; break;
      // The NUL needs its own case: the default merely warns, and the increment after the switch
      // would then step over the terminator.
      case '\0': bad_stab(info->string); return false;
      default: warn_stab(info->string, "unknown virtual character for baseclass"); break;
    }
    ++*pp;
    debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
    switch (**pp) {
      case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
      case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
      case '2': break;
      case '\0': bad_stab(info->string); return false;
      default: warn_stab(info->string, "unknown visibility character for baseclass"); break;
    }
    ++*pp;
    int32_t bitpos = parse_signed(pp);
    if (!expect(info, pp, ',')) return false;
    debug_type type = parse_stab_type(dh, info, nullptr, pp, nullptr);
    if (type == nullptr) return false;
    bases.push_back(debug_make_baseclass(dh, type, bitpos, is_virtual, visibility));
    if (!expect(info, pp, ';')) return false;
  }
  *retp = null_terminated(bases);
  return true;
}

// Parses a compiler-generated field, "$v", a letter, a context type, ':', the field type, ',', a
// bit position and ';'. The caller has checked that *pp is on the '$' or '.'. The field is private
// and has a bit size of 0.
bool parse_stab_cpp_abbrev(debug_handle* dh, stab_read_handle* info, const char** pp,
                           debug_field** retp) {
  ++*pp;  // the "$" or "."
  // The comma expression reports the stab through bad() and still returns false from a bool
  // function.
  if (**pp != 'v') return bad(info), false;
  ++*pp;
  char cpp_abbrev = **pp;
  if (cpp_abbrev == '\0') return bad(info), false;
  ++*pp;
  // The context has to be parsed for every letter to move *pp past it, though just the 'b' form
  // uses it, to build the field name.
  debug_type context = parse_stab_type(dh, info, nullptr, pp, nullptr);
  if (context == nullptr) return false;
  const char* name;
  switch (cpp_abbrev) {
    case 'f': name = "_vptr$"; break;
    case 'b': {
      const char* type_name = debug_get_type_name(dh, context);
      if (type_name == nullptr) {
        warn_stab(info->string, "unnamed $vb type");
        type_name = "FOO";
      }
      name = support::concat("_vb$", type_name, static_cast<const char*>(nullptr));
      break;
    }
    // An unknown letter gets a placeholder name and parsing continues, as the rest of the field is
    // read the same way.
    default:
      warn_stab(info->string, "unrecognized C++ abbreviation");
      name = "INVALID_CPLUSPLUS_ABBREV";
      break;
  }
  if (!expect(info, pp, ':')) return false;
  debug_type type = parse_stab_type(dh, info, nullptr, pp, nullptr);
  if (type == nullptr || !expect(info, pp, ',')) return false;
  int32_t bitpos = parse_signed(pp);
  if (!expect(info, pp, ';')) return false;
  *retp = debug_make_field(dh, name, type, bitpos, 0, DEBUG_VISIBILITY_PRIVATE);
  return *retp != nullptr;
}

// Parses one named member, where p is the ':' that the caller found after the name.
// "x:(0,1),32,32;" is a field at bit 32 that is 32 bits wide. A second ':' after the type instead
// introduces the physical name of a static member, ended by ';'. *staticsp is set for a static
// member and never cleared here, so it adds up over the whole struct.
bool parse_stab_one_struct_field(debug_handle* dh, stab_read_handle* info, const char** pp,
                                 const char* p, debug_field** retp, bool* staticsp) {
  const char* name = savestring(*pp, static_cast<std::size_t>(p - *pp));
  *pp = p + 1;
  debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
  if (**pp == '/') {
    ++*pp;
    switch (**pp) {
      case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
      case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
      case '2': break;
      default: warn_stab(info->string, "unknown visibility character for field"); break;
    }
    // An unknown visibility character is skipped like a valid one, but a string ending right after
    // the '/' must not be overrun.
    if (**pp != '\0') ++*pp;
  }
  debug_type type = parse_stab_type(dh, info, nullptr, pp, nullptr);
  if (type == nullptr) return false;
  if (**pp == ':') {
    ++*pp;
    const char* semi = std::strchr(*pp, ';');
    if (semi == nullptr) return bad(info), false;
    const char* physname = savestring(*pp, static_cast<std::size_t>(semi - *pp));
    *pp = semi + 1;
    *retp = debug_make_static_member(dh, name, type, physname, visibility);
    *staticsp = true;
    return true;
  }
  if (!expect(info, pp, ',')) return false;
  int32_t bitpos = parse_signed(pp);
  if (!expect(info, pp, ',')) return false;
  int32_t bitsize = parse_signed(pp);
  if (!expect(info, pp, ';')) return false;
  // A field with neither position nor size is marked to be ignored, whatever visibility was
  // written.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
  *retp = debug_make_field(dh, name, type, bitpos, bitsize, visibility);
  return true;
}

// Reads fields until the closing ';' or the first "name::", which begins the methods. In both
// cases *pp is left there for parse_stab_members. A string that ends early has no further ':' and
// fails in the search for one.
bool parse_stab_struct_fields(debug_handle* dh, stab_read_handle* info, const char** pp,
                              debug_field*** retp, bool* staticsp) {
  *staticsp = false;
  std::vector<debug_field*> fields;
  while (**pp != ';') {
    const char* p = *pp;
    debug_field* field;
    // A '$' or '.' followed by '_' begins an ordinary field name, not an abbreviation.
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      if (!parse_stab_cpp_abbrev(dh, info, pp, &field)) return false;
      fields.push_back(field);
      continue;
    }
    p = std::strchr(p, ':');
    if (p == nullptr) return bad(info), false;
    if (p[1] == ':') break;  // the methods
    if (!parse_stab_one_struct_field(dh, info, pp, p, &field, staticsp)) return false;
    fields.push_back(field);
  }
  *retp = null_terminated(fields);
  return true;
}

// Parses the methods of a class. Each is "name::" followed by one or more overloads and a closing
// ';'. An overload has a type, ':', a string with its arguments or physical name, ';', a
// visibility digit, an optional const/volatile letter and a kind character. typenums and tagname
// describe the enclosing class and are needed to complete stub methods.
bool parse_stab_members(debug_handle* dh, stab_read_handle* info, const char* tagname,
                        const char** pp, const int32_t* typenums, debug_method*** retp) {
  *retp = nullptr;
  std::vector<debug_method*> methods;
  while (**pp != ';') {
    const char* p = std::strchr(*pp, ':');
    if (p == nullptr || p[1] != ':') break;
    const char* name;
    // Operators are written "op$::name.", with the name after the colons and ended by a dot:
    // "op$::+." gives "+". Adding 2 moves p over the "::".
    if (p - *pp == 3 && (*pp)[0] == 'o' && (*pp)[1] == 'p' && (*pp)[2] == '$') {
      p += 2;
      const char* dot = std::strchr(p, '.');
      if (dot == nullptr) return bad(info), false;
      name = savestring(p, static_cast<std::size_t>(dot - p));
      *pp = dot + 1;
    } else {
      name = savestring(*pp, static_cast<std::size_t>(p - *pp));
      *pp = p + 2;
    }

    std::vector<debug_method_variant*> variants;
    // Holds a type that was read while looking for a virtual method's context but turned out to
    // begin the next overload.
    debug_type look_ahead_type = nullptr;
    do {
      debug_type type;
      if (look_ahead_type != nullptr) {
        type = look_ahead_type;
        look_ahead_type = nullptr;
      } else {
        type = parse_stab_type(dh, info, nullptr, pp, nullptr);
        if (type == nullptr) return false;
        if (**pp != ':') return bad(info), false;
      }
      // Both branches arrive here with *pp on the ':' after the type, since a look-ahead type is
      // kept just when a ':' follows it.
      ++*pp;
      const char* semi = std::strchr(*pp, ';');
      if (semi == nullptr) return bad(info), false;
      bool varargs;
      // A method type without a parameter list, as built for "##", is a stub: the parameters have
      // to be worked out from the string that follows.
      bool stub = debug_get_type_kind(dh, type) == DEBUG_KIND_METHOD &&
                  debug_get_parameter_types(dh, type, &varargs) == nullptr;
      const char* argtypes = savestring(*pp, static_cast<std::size_t>(semi - *pp));
      *pp = semi + 1;

      // Characters other than '0' and '1' count as public and are consumed as well.
      debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
      if (**pp == '0')
        visibility = DEBUG_VISIBILITY_PRIVATE;
      else if (**pp == '1')
        visibility = DEBUG_VISIBILITY_PROTECTED;
      if (**pp != '\0') ++*pp;

      bool constp = false, volatilep = false;
      switch (**pp) {
        case 'A': ++*pp; break;
        case 'B':
          constp = true;
          ++*pp;
          break;
        case 'C':
          volatilep = true;
          ++*pp;
          break;
        case 'D':
          constp = volatilep = true;
          ++*pp;
          break;
        // The letter is absent and this is already the kind character, so it is left for the next
        // switch.
        case '*':
        case '?':
        case '.': break;
        default: warn_stab(info->string, "const/volatile indicator missing"); break;
      }

      bool staticp = false;
      int32_t voffset = 0;
      debug_type context = nullptr;
      switch (**pp) {
        case '*':
          ++*pp;
          // The top bit is dropped, so 2147483650 becomes offset 2.
          voffset = static_cast<int32_t>(parse_number(pp, nullptr) & 0x7fffffffu);
          if (!expect(info, pp, ';')) return false;
          // What follows the offset is ambiguous until a type has been parsed. A ':' after it
          // means that it belongs to the next overload, and a ';' means that it is this method's
          // context. A ';' or the end of the string right here means that there is neither.
          if (**pp != ';' && **pp != '\0') {
            context = parse_stab_type(dh, info, nullptr, pp, nullptr);
            if (context == nullptr) return false;
            if (**pp == ':') {
              look_ahead_type = context;
              context = nullptr;
            } else if (!expect(info, pp, ';')) {
              return false;
            }
          }
          break;
        case '?':
          ++*pp;
          staticp = true;
          // A static method whose string does not begin with the method name is handled as a stub
          // too.
          if (std::strncmp(argtypes, name, std::strlen(name)) != 0) stub = true;
          break;
        case '.': ++*pp; break;
        default: warn_stab(info->string, "member function type missing"); break;
      }

      // Without a stub the string is the physical name. For a stub it is passed to
      // parse_stab_argtypes, which can replace both the name and the type.
      const char* physname = argtypes;
      if (stub) {
        // The class's slot is normally still empty here, because parse_stab_type_body fills it
        // after the whole struct has been parsed. The result is then an indirect node that
        // resolves once the slot is set.
        debug_type class_type = stab_find_type(dh, info, typenums);
        debug_type return_type = debug_get_return_type(dh, type);
        if (return_type == nullptr) return bad(info), false;
        if (!parse_stab_argtypes(dh, info, class_type, name, tagname, return_type, argtypes, constp,
                                 volatilep, &physname, &type))
          return false;
      }
      debug_method_variant* v =
          staticp
              ? debug_make_static_method_variant(dh, physname, type, visibility, constp, volatilep)
              : debug_make_method_variant(dh, physname, type, visibility, constp, volatilep,
                                          voffset, context);
      variants.push_back(v);
    } while (**pp != ';' && **pp != '\0');
    if (**pp == ';') ++*pp;
    methods.push_back(debug_make_method(dh, name, null_terminated(variants)));
  }
  // With no methods the result stays null, so that a plain struct is not turned into an object
  // type.
  if (!methods.empty()) *retp = null_terminated(methods);
  return true;
}

// Consumes the ';' that closes the member list, then the optional "~%type;" naming the class that
// holds the virtual table pointer. If that is the class being defined, *retownvptr is set and no
// type is returned; otherwise *retvptrbase gets the type. Both stay unset when the part is absent.
bool parse_stab_tilde_field(debug_handle* dh, stab_read_handle* info, const char** pp,
                            const int32_t* typenums, debug_type* retvptrbase, bool* retownvptr) {
  *retvptrbase = nullptr;
  *retownvptr = false;
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  // The number is read once just to compare it with the class itself. For another class the parser
  // goes back here, so that parse_stab_type sees the whole type, including a possible definition.
  const char* hold = *pp;
  int32_t vtypenums[2];
  if (!parse_stab_type_number(info, pp, vtypenums)) return false;
  if (vtypenums[0] == typenums[0] && vtypenums[1] == typenums[1]) {
    *retownvptr = true;
    if (const char* semi = std::strchr(*pp, ';')) *pp = semi + 1;
    return true;
  }
  *pp = hold;
  debug_type vtype = parse_stab_type(dh, info, nullptr, pp, nullptr);
  if (vtype == nullptr) return false;
  const char* semi = std::strchr(*pp, ';');
  if (semi == nullptr) return bad(info), false;
  *pp = semi + 1;
  *retvptrbase = vtype;
  return true;
}

// Parses a size and then bases, fields, methods and the virtual table part.
// "8x:1,0,32;y:1,32,32;;" is 8 bytes with fields x and y: the first ';' of the final pair ends y
// and the second ends the members.
debug_type parse_stab_struct_type(debug_handle* dh, stab_read_handle* info, const char* tagname,
                                  const char** pp, bool structp, const int32_t* typenums) {
  uint32_t size = parse_number(pp, nullptr);
  debug_baseclass** baseclasses;
  debug_field** fields;
  bool statics;
  debug_method** methods;
  debug_type vptrbase;
  bool ownvptr;
  // The order is that of the string: each parser leaves *pp where the next one starts, and the
  // first failure skips the rest.
  if (!parse_stab_baseclasses(dh, info, pp, &baseclasses) ||
      !parse_stab_struct_fields(dh, info, pp, &fields, &statics) ||
      !parse_stab_members(dh, info, tagname, pp, typenums, &methods) ||
      !parse_stab_tilde_field(dh, info, pp, typenums, &vptrbase, &ownvptr))
    return nullptr;
  // A struct with none of the C++ features becomes a plain struct type. The pointer tests work
  // because "none" is null here, not an empty array.
  if (!statics && baseclasses == nullptr && methods == nullptr && vptrbase == nullptr && !ownvptr)
    return debug_make_struct_type(dh, structp, size, fields);
  return debug_make_object_type(dh, structp, size, fields, baseclasses, methods, vptrbase, ownvptr);
}

// Parses "index;lower;upper;element": "1;0;9;2" is an array of type 2 indexed from 0 to 9 by type
// 1.
debug_type parse_stab_array_type(debug_handle* dh, stab_read_handle* info, const char** pp,
                                 bool stringp) {
  // Works on a copy of the pointer, so that *pp has not moved if the index type must be parsed in
  // full below.
  const char* p = *pp;
  int32_t typenums[2];
  if (!parse_stab_type_number(info, &p, typenums)) return nullptr;
  debug_type index_type;
  // An index type of (0,0) that is not being defined stands for int. The type named "int" is
  // preferred, and a 4-byte one is made if there is none.
  if (typenums[0] == 0 && typenums[1] == 0 && *p != '=') {
    index_type = debug_find_named_type(dh, "int");
    if (index_type == nullptr) index_type = debug_make_int_type(dh, 4, false);
    *pp = p;
  } else {
    index_type = parse_stab_type(dh, info, nullptr, pp, nullptr);
  }
  if (index_type == nullptr || !expect(info, pp, ';')) return nullptr;

  bool adjustable = false;
  // A bound that does not begin as a number is not constant. Its one-letter prefix is skipped and
  // the number after it is still read, to keep the position right.
  if (!std::isdigit(static_cast<unsigned char>(**pp)) && **pp != '-') {
    if (**pp == '\0') return bad(info);
    ++*pp;
    adjustable = true;
  }
  int32_t lower = parse_signed(pp);
  if (!expect(info, pp, ';')) return nullptr;
  if (!std::isdigit(static_cast<unsigned char>(**pp)) && **pp != '-') {
    if (**pp == '\0') return bad(info);
    ++*pp;
    adjustable = true;
  }
  int32_t upper = parse_signed(pp);
  if (!expect(info, pp, ';')) return nullptr;
  debug_type element_type = parse_stab_type(dh, info, nullptr, pp, nullptr);
  if (element_type == nullptr) return nullptr;
  // One non-constant bound discards both: the array gets bounds 0 and -1, that is, no known
  // length.
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_make_array_type(dh, element_type, index_type, lower, upper, stringp);
}

// Parses a kind letter and a tag name up to ':'. The result is the tagged type if it is known,
// otherwise an indirect node waiting for it.
debug_type parse_stab_xref(debug_handle* dh, stab_read_handle* info, const char** pp) {
  debug_type_kind kind;
  switch (**pp) {
    case 's': kind = DEBUG_KIND_STRUCT; break;
    case 'u': kind = DEBUG_KIND_UNION; break;
    case 'e': kind = DEBUG_KIND_ENUM; break;
    case '\0': return bad(info);
    default:
      warn_stab(info->string, "unrecognized cross reference type");
      kind = DEBUG_KIND_STRUCT;
      break;
  }
  ++*pp;
  const char* p = std::strchr(*pp, ':');
  if (p == nullptr) return bad(info);
  // "::" inside template arguments belongs to the name.
  const char* lt = std::strchr(*pp, '<');
  // In "foo<A::B>:" the first ':' lies between '<' and '>', so the search resumes after the "::"
  // and finds the ':' that ends the name.
  if (lt != nullptr && lt < p && p[1] == ':') {
    const char* gt = std::strchr(lt, '>');
    if (gt != nullptr && gt > p) {
      p = std::strchr(p + 2, ':');
      if (p == nullptr) return bad(info);
    }
  }
  debug_type dtype = stab_find_tagged_type(dh, info, *pp, static_cast<std::size_t>(p - *pp), kind);
  *pp = p + 1;
  return dtype;
}

// Parses one type, apart from the nesting check, which parse_stab_type makes. A bare number is
// looked up. With "number=", attributes are read first, then the descriptor picks a parser, and
// the result is stored in the number's slot. *slotp receives that slot for a definition and is
// null for a reference or an unnumbered type.
debug_type parse_stab_type_body(debug_handle* dh, stab_read_handle* info, const char* type_name,
                                const char** pp, debug_type** slotp) {
  if (slotp != nullptr) *slotp = nullptr;
  // These stay at -1 when no number is given. The range and struct parsers receive them to
  // recognise references to the type being defined.
  int32_t typenums[2] = {-1, -1};
  bool defined = false;
  int size = -1;
  bool stringp = false;

  if (starts_type_number(**pp)) {
    if (!parse_stab_type_number(info, pp, typenums)) return nullptr;
    if (**pp != '=') return stab_find_type(dh, info, typenums);
    if (slotp != nullptr && typenums[0] >= 0 && typenums[1] >= 0) {
      *slotp = stab_find_slot(info, typenums);
      if (*slotp == nullptr) return nullptr;
    }
    defined = true;
    ++*pp;
    // Attributes such as "@s16;" come between '=' and the descriptor. 's' gives a size, with
    // values below 1 ignored, 'S' marks a string, and others are skipped up to their ';'.
    while (**pp == '@') {
      const char* p = *pp + 1;
      // '@' is also the descriptor of offset types. A type number after it tells the two apart, so
      // leave the '@' for the switch below.
      if (starts_type_number(*p)) break;  // an offset type
      const char* semi = std::strchr(p, ';');
      if (semi == nullptr) return bad(info);
      if (*p == 's') {
        const char* q = p + 1;
        int32_t n = parse_signed(&q);
        size = n < 1 ? -1 : n;
      } else if (*p == 'S') {
        stringp = true;
      }
      *pp = semi + 1;
    }
  }

  char descriptor = **pp;
  if (descriptor == '\0') return bad(info);
  ++*pp;
  debug_type dtype;
  switch (descriptor) {
    case 'x': dtype = parse_stab_xref(dh, info, pp); break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '(': {
      // The character read as a descriptor is the start of a type number, so put it back. This
      // covers aliases such as "5=3" and nested definitions such as "5=6=*1".
      --*pp;
      const char* p = *pp;
      int32_t xtypenums[2];
      if (!parse_stab_type_number(info, &p, xtypenums)) return nullptr;
      if (defined && xtypenums[0] == typenums[0] && xtypenums[1] == typenums[1]) {
        // A type defined as itself is the void type.
        *pp = p;
        dtype = debug_make_void_type(dh);
      } else {
        dtype = parse_stab_type(dh, info, nullptr, pp, nullptr);
      }
      break;
    }
    case '*':
      dtype = debug_make_pointer_type(dh, parse_stab_type(dh, info, nullptr, pp, nullptr));
      break;
    case '&':
      dtype = debug_make_reference_type(dh, parse_stab_type(dh, info, nullptr, pp, nullptr));
      break;
    case 'f':
      dtype = debug_make_function_type(dh, parse_stab_type(dh, info, nullptr, pp, nullptr), nullptr,
                                       false);
      break;
    case 'k':
      dtype = debug_make_const_type(dh, parse_stab_type(dh, info, nullptr, pp, nullptr));
      break;
    case 'B':
      dtype = debug_make_volatile_type(dh, parse_stab_type(dh, info, nullptr, pp, nullptr));
      break;
    case '@': {
      debug_type domain = parse_stab_type(dh, info, nullptr, pp, nullptr);
      if (domain == nullptr || !expect(info, pp, ',')) return nullptr;
      debug_type memtype = parse_stab_type(dh, info, nullptr, pp, nullptr);
      if (memtype == nullptr) return nullptr;
      dtype = debug_make_offset_type(dh, domain, memtype);
      break;
    }
    case '#':
      // "##" gives just a return type. The null argument list is what parse_stab_members later
      // recognises as a stub.
      if (**pp == '#') {
        ++*pp;
        debug_type return_type = parse_stab_type(dh, info, nullptr, pp, nullptr);
        if (return_type == nullptr || !expect(info, pp, ';')) return nullptr;
        dtype = debug_make_method_type(dh, return_type, nullptr, nullptr, false);
      } else {
        debug_type domain = parse_stab_type(dh, info, nullptr, pp, nullptr);
        if (domain == nullptr || !expect(info, pp, ',')) return nullptr;
        debug_type return_type = parse_stab_type(dh, info, nullptr, pp, nullptr);
        if (return_type == nullptr) return nullptr;
        std::vector<debug_type> args;
        // The end of the string is not a ',', so an unterminated argument list fails instead of
        // looping.
        while (**pp != ';') {
          if (!expect(info, pp, ',')) return nullptr;
          debug_type arg = parse_stab_type(dh, info, nullptr, pp, nullptr);
          if (arg == nullptr) return nullptr;
          args.push_back(arg);
        }
        ++*pp;
        // A final void argument marks a fixed parameter list and is removed; without it the method
        // takes variable arguments. If type 11 is void, "#5,1,2,11;" has one parameter of type 2
        // and no varargs.
        bool varargs = true;
        if (!args.empty() && debug_get_type_kind(dh, args.back()) == DEBUG_KIND_VOID) {
          args.pop_back();
          varargs = false;
        }
        dtype = debug_make_method_type(dh, return_type, domain, null_terminated(args), varargs);
      }
      break;
    case 'r': dtype = parse_stab_range_type(dh, info, type_name, pp, typenums); break;
    case 'b': dtype = parse_stab_sun_builtin_type(dh, info, pp); break;
    case 'R': dtype = parse_stab_sun_floating_type(dh, info, pp); break;
    case 'e': dtype = parse_stab_enum_type(dh, info, pp); break;
    case 's':
    case 'u':
      dtype = parse_stab_struct_type(dh, info, type_name, pp, descriptor == 's', typenums);
      break;
    case 'a':
      if (**pp != 'r') return bad(info);
      ++*pp;
      dtype = parse_stab_array_type(dh, info, pp, stringp);
      break;
    case 'S':
      dtype = debug_make_set_type(dh, parse_stab_type(dh, info, nullptr, pp, nullptr), stringp);
      break;
    default: return bad(info);
  }
  if (dtype == nullptr) return nullptr;

  // The slot is filled after the type is complete, so references to it from inside its own
  // definition have received indirect nodes on this slot. Builtin numbers have no slot, and
  // defining one fails here.
  if (defined) {
    debug_type* slot = stab_find_slot(info, typenums);
    if (slot == nullptr) return nullptr;
    // An alias chain can lead back to this very slot; storing its indirect
    // node there would make the slot refer to itself.
    if (!(dtype->kind == DEBUG_KIND_INDIRECT && dtype->u.kindirect->slot == slot)) *slot = dtype;
  }
  if (size != -1) debug_record_type_size(dh, dtype, static_cast<unsigned>(size));
  return dtype;
}

}  // namespace

// Reads a reference into a (file, index) pair: "3" gives (0, 3) and "(1,4)" gives (1, 4). The
// ranges are not checked here but in the lookup functions.
bool parse_stab_type_number(stab_read_handle* info, const char** pp, int32_t* typenums) {
  if (**pp != '(') {
    typenums[0] = 0;
    typenums[1] = parse_signed(pp);
    return true;
  }
  ++*pp;
  typenums[0] = parse_signed(pp);
  if (!expect(info, pp, ',')) return false;
  typenums[1] = parse_signed(pp);
  return expect(info, pp, ')');
}

// Finds the place where a numbered type is stored, creating its block on first use. Blocks hold 16
// entries, so index 35 is entry 3 of block 2. Indirect nodes keep the returned address, so a block
// must not move once it is allocated.
debug_type* stab_find_slot(stab_read_handle* info, const int32_t* typenums) {
  int32_t filenum = typenums[0];
  int32_t index = typenums[1];
  if (filenum < 0 || static_cast<std::size_t>(filenum) >= info->file_types.size()) {
    std::fprintf(stderr, "Type file number %d out of range\n", static_cast<int>(filenum));
    return nullptr;
  }
  if (index < 0) {
    std::fprintf(stderr, "Type index number %d out of range\n", static_cast<int>(index));
    return nullptr;
  }
  debug_type*& block = info->file_types[static_cast<std::size_t>(filenum)]->blocks[index / 16];
  if (block == nullptr) block = debug_zalloc<debug_type>(16);
  return &block[index % 16];
}

// Resolves a reference, whether or not the type has been defined. File 0's negative indexes go to
// the builtin table; other negative numbers are refused by stab_find_slot.
debug_type stab_find_type(debug_handle* dh, stab_read_handle* info, const int32_t* typenums) {
  if (typenums[0] == 0 && typenums[1] < 0) return stab_xcoff_builtin_type(dh, info, typenums[1]);
  debug_type* slot = stab_find_slot(info, typenums);
  if (slot == nullptr) return nullptr;
  // The slot itself stays empty, so that the later definition can fill it and the indirect node
  // can reach it there.
  if (*slot == nullptr) return debug_make_indirect_type(dh, slot, nullptr);
  return *slot;
}

// Looks for a tag among the known types, then in the pending list, and finally adds a pending
// entry. Repeated references to one undefined tag therefore share one indirect type. The copied
// name is freed when an existing type is found; otherwise the new entry keeps it.
debug_type stab_find_tagged_type(debug_handle* dh, stab_read_handle* info, const char* p,
                                 std::size_t len, debug_type_kind kind) {
  char* name = savestring(p, len);
  if (debug_type dtype = debug_find_tagged_type(dh, name, DEBUG_KIND_ILLEGAL)) {
    std::free(name);
    return dtype;
  }
  for (stab_tag_entry* st = info->tags; st != nullptr; st = st->next)
    if (st->name[0] == name[0] && std::strcmp(st->name, name) == 0) {
      // An entry without a known kind takes it from this reference; a kind already set is not
      // changed.
      if (st->kind == DEBUG_KIND_ILLEGAL) st->kind = kind;
      std::free(name);
      return st->type;
    }
  auto* st = debug_zalloc<stab_tag_entry>();
  st->next = info->tags;
  st->name = name;
  st->kind = kind;
  // The indirect node points into the entry itself, so the entry must live as long as the type
  // does.
  st->type = debug_make_indirect_type(dh, &st->slot, name);
  info->tags = st;
  return st->type;
}

// Entry point for every nested type, so the depth counter covers the recursion through all the
// parsers above. Keeping the parsing in a separate function means that its many early returns all
// pass the decrement below, and a failed type does not use up nesting for later ones.
debug_type parse_stab_type(debug_handle* dh, stab_read_handle* info, const char* type_name,
                           const char** pp, debug_type** slotp) {
  if (info->depth >= STAB_MAX_TYPE_NESTING) {
    // The body, which normally clears the slot, is not reached on this path.
    if (slotp != nullptr) *slotp = nullptr;
    return bad(info);
  }
  ++info->depth;
  debug_type t = parse_stab_type_body(dh, info, type_name, pp, slotp);
  --info->depth;
  return t;
}
