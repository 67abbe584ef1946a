// Rebuilding C++ method variants that the compiler abbreviated in its stabs.
//
// A stub variant carries only the mangled argument types in place of its
// physical (linker) name. The name is put back together from the method
// name, the class name and the const and volatile flags, and the argument
// types are decoded from it into model types. The mangling is the compiler's
// second-generation scheme: "foo__3Bari" is foo of class Bar taking an int;
// "T1" repeats the second remembered type, "N23" the fourth twice.
//
// Mangled text comes from object files: counts are checked against the text
// left, repeats and nesting are limited, and the work spent on one name is
// bounded, so a crafted name fails with "bad mangled name" and nothing else.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "praxen/debug/debug-internal.h"
#include "praxen/debug/stabs.h"
#include "support/demangle.h"

namespace {

// A span of the mangled text kept for back references. It points into the name instead of copying
// it, so the name must stay alive and unchanged while the decoding state exists.
struct stab_demangle_typestring {
  const char* typestring;
  std::size_t len;
};

// State shared by all the decoders for one name. `typestrings` is indexed by the back reference
// numbers, so the order and number of its entries are part of the encoding: one extra or missing
// entry shifts every later reference.
struct stab_demangle_info {
  debug_handle* dhandle;
  stab_read_handle* info;
  std::vector<debug_type> args;
  // Tells a decoded but empty argument list from one that was not decoded at all, which `args`
  // alone cannot show.
  bool args_made;
  bool varargs;
  std::vector<stab_demangle_typestring> typestrings;
  // Current nesting of stab_demangle_type; goes back down as calls return, unlike `steps`, which
  // counts all calls made for the name.
  unsigned depth;
  unsigned long steps;
};

// A remembered type may itself contain back references, so replays can multiply with each level
// although the name stays short. Limiting depth alone would not bound that work; this total does.
constexpr unsigned long STAB_DEMANGLE_MAX_STEPS = 100000;
constexpr unsigned long STAB_DEMANGLE_MAX_REPEAT = 1024;
constexpr std::size_t COUNT_LIMIT = std::size_t{1} << 30;

// The cast matters because std::isdigit is undefined for negative values, which a plain char above
// 127 can have.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Returns false so that a caller can report and fail in one statement. The message shows the text
// from `s` on, which is often only the tail of the whole name.
bool stab_bad_demangle(const char* s) {
  std::fprintf(stderr, "bad mangled name `%s'\n", s);
  return false;
}

// Saturates, so that a huge count still fails the "beyond the text" checks.
std::size_t stab_demangle_count(const char** pp) {
  std::size_t count = 0;
  while (is_digit(**pp)) {
    // The limit is tested before the multiplication. Past it, digits are still consumed but no
    // longer added, so the cursor ends after the whole number either way.
    if (count < COUNT_LIMIT) count = count * 10 + static_cast<std::size_t>(**pp - '0');
    ++*pp;
  }
  // Without any digit this is 0 and the cursor has not moved; callers that require a number test
  // for a digit first or compare the cursor afterwards.
  return count;
}

// Reads a count that may be directly followed by another digit with its own meaning. One digit
// stands alone unless the whole run of digits ends in an underscore: "12_" is 12, while "12" is 1
// and leaves the "2" for the next read.
bool stab_demangle_get_count(const char** pp, std::size_t* pi) {
  if (!is_digit(**pp)) return false;
  *pi = static_cast<std::size_t>(**pp - '0');
  ++*pp;
  if (is_digit(**pp)) {
    // Looks ahead with a separate cursor, so that without a closing underscore the one-digit
    // result and position already stored stay in force.
    const char* p = *pp;
    std::size_t count = *pi;
    do {
      if (count < COUNT_LIMIT) count = count * 10 + static_cast<std::size_t>(*p - '0');
      ++p;
    } while (is_digit(*p));
    if (*p == '_') {
      *pp = p + 1;
      *pi = count;
    }
  }
  return true;
}

void stab_demangle_remember_type(stab_demangle_info* minfo, const char* p, std::size_t len) {
  minfo->typestrings.push_back({p, len});
}

bool stab_demangle_type(stab_demangle_info* minfo, const char** pp, debug_type* ptype);
bool stab_demangle_args(stab_demangle_info* minfo, const char** pp, std::vector<debug_type>* pargs,
                        bool* pvarargs);
bool stab_demangle_template(stab_demangle_info* minfo, const char** pp);

// Consumes a length and that many characters: "3Bar" yields the start of "Bar" and 3. The result
// is not null-terminated, so callers must use the length. Either output may be null when the text
// only has to be skipped.
bool stab_demangle_class(const char** pp, const char** pstart, std::size_t* plen) {
  const char* orig = *pp;
  std::size_t n = stab_demangle_count(pp);
  // Must come before the cursor moves, or a length larger than the remaining text would carry it
  // past the terminator.
  if (std::strlen(*pp) < n) return stab_bad_demangle(orig);
  if (pstart != nullptr) *pstart = *pp;
  if (plen != nullptr) *plen = n;
  *pp += n;
  return true;
}

// Decodes a nested name outermost class first, with the cursor on the "Q": "Q23Foo3Bar" has two
// components and means Foo::Bar. With a null `ptype` the text is only checked and skipped, with no
// lookups, which is how the signature decoder passes over the class of a method.
bool stab_demangle_qualified(stab_demangle_info* minfo, const char** pp, debug_type* ptype) {
  const char* orig = *pp;
  std::size_t qualifiers;
  switch ((*pp)[1]) {
    // The form for counts of more than one digit, as in "Q_12_"; the count must end in an
    // underscore and not start with 0.
    case '_': {
      const char* p = *pp + 2;
      if (!is_digit(*p) || *p == '0') return stab_bad_demangle(orig);
      qualifiers = stab_demangle_count(&p);
      if (*p != '_') return stab_bad_demangle(orig);
      *pp = p + 1;
      break;
    }
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      qualifiers = static_cast<std::size_t>((*pp)[1] - '0');
      // An optional underscore after the digit is skipped too: "Q2_" advances by three characters,
      // "Q2" by two.
      if ((*pp)[2] == '_') ++*pp;
      *pp += 2;
      break;
    default: return stab_bad_demangle(orig);
  }

  debug_handle* dh = minfo->dhandle;
  debug_type context = nullptr;
  while (qualifiers-- > 0) {
    if (**pp == '_') ++*pp;
    if (**pp == '\0') return stab_bad_demangle(orig);
    const char* name;
    std::size_t len;
    if (**pp == 't') {
      // For a template component the name looked up is its whole encoded text, from the "t" to the
      // end of its parameters.
      name = *pp;
      if (!stab_demangle_template(minfo, pp)) return false;
      len = static_cast<std::size_t>(*pp - name);
    } else if (!stab_demangle_class(pp, &name, &len)) {
      return false;
    }
    if (ptype == nullptr) continue;
    debug_type found = nullptr;
    // A component after the first is looked for among the field types of the class found before
    // it, so a nested type is preferred to an unrelated one of the same name. Lengths are compared
    // first because `name` runs on into the rest of the text.
    if (context != nullptr) {
      if (const debug_field* const* fields = debug_get_fields(dh, context)) {
        for (; *fields != nullptr; ++fields) {
          const char* ft = debug_get_type_name(dh, (*fields)->type);
          if (ft != nullptr && std::strlen(ft) == len && std::strncmp(ft, name, len) == 0) {
            found = (*fields)->type;
            break;
          }
        }
      }
    }
    if (found == nullptr) {
      // The loop condition has already counted this component: with two qualifiers the first pass
      // sees 1 here and the second sees 0.
      bool last = qualifiers == 0;
      if (last) {
        std::string n(name, len);
        found = debug_find_named_type(dh, n.c_str());
      }
      // Every component but the last has to contain the next, so it is requested as a class; the
      // last may be another kind of type.
      if (found == nullptr)
        found = stab_find_tagged_type(dh, minfo->info, name, len,
                                      last ? DEBUG_KIND_ILLEGAL : DEBUG_KIND_CLASS);
      if (found == nullptr) return false;
    }
    context = found;
  }
  if (ptype != nullptr) *ptype = context;
  return true;
}

// The result tells whether there was at least one digit. Callers ignore it where digits are
// optional, as after a decimal point.
bool skip_digits(const char** pp) {
  bool any = is_digit(**pp);
  while (is_digit(**pp)) ++*pp;
  return any;
}

// Checks and skips a template instance without building a type. "t4List1Zi" reads as the name
// length 4, "List", one parameter, and "Z" introducing the type int. A parameter without "Z" is a
// value: its type comes first, then the value in a form that depends on that type.
bool stab_demangle_template(stab_demangle_info* minfo, const char** pp) {
  const char* orig = *pp;
  ++*pp;  // the "t"
  std::size_t r = stab_demangle_count(pp);
  if (r == 0 || std::strlen(*pp) < r) return stab_bad_demangle(orig);
  *pp += r;
  if (!stab_demangle_get_count(pp, &r)) return stab_bad_demangle(orig);
  for (std::size_t i = 0; i < r; ++i) {
    if (**pp == '\0') return stab_bad_demangle(orig);
    if (**pp == 'Z') {
      ++*pp;
      if (!stab_demangle_type(minfo, pp, nullptr)) return false;
      continue;
    }
    // Finds the letter that decides the value's form before the type is consumed, looking past
    // qualifiers and compound prefixes. The loop needs its own test for the terminator because
    // std::strchr also matches the null character.
    const char* p = *pp;
    while (*p != '\0' && std::strchr("CSUVFMO", *p) != nullptr) ++p;
    char code = *p;
    // A back reference would hide the letter that selects the value's form, and void has no
    // values.
    if (code == 'T' || code == 'v') return stab_bad_demangle(orig);
    if (!stab_demangle_type(minfo, pp, nullptr)) return false;
    switch (code) {
      // The value of a pointer or reference is a symbol name with its length in front, skipped
      // like a class name.
      case 'P':
      case 'p':
      case 'R': {
        std::size_t len = stab_demangle_count(pp);
        if (std::strlen(*pp) < len) return stab_bad_demangle(orig);
        *pp += len;
        break;
      }
      case 'b': {
        const char* q = *pp;
        std::size_t v = stab_demangle_count(pp);
        // An unmoved cursor means there were no digits, which a count of 0 alone would not show.
        if (q == *pp || v > 1) return stab_bad_demangle(orig);
        break;
      }
      case 'c': {
        if (**pp == 'm') ++*pp;
        const char* q = *pp;
        std::size_t v = stab_demangle_count(pp);
        if (q == *pp || v == 0) return stab_bad_demangle(orig);
        break;
      }
      // Accepts forms such as "1", "1.5" and "1.5e3", with an optional leading "m"; only the
      // digits before the point are required.
      case 'r':
      case 'd':
      case 'f':
        if (**pp == 'm') ++*pp;
        if (!skip_digits(pp)) return stab_bad_demangle(orig);
        if (**pp == '.') {
          ++*pp;
          skip_digits(pp);
        }
        if (**pp == 'e') {
          ++*pp;
          skip_digits(pp);
        }
        break;
      default:
        if (**pp == 'm') ++*pp;
        if (!skip_digits(pp)) return stab_bad_demangle(orig);
        break;
    }
  }
  return true;
}

debug_type named_or(debug_handle* dh, const char* name, debug_type fallback) {
  debug_type t = debug_find_named_type(dh, name);
  return t != nullptr ? t : fallback;
}

// Decodes qualifiers followed by a basic type, a class name or a template. A leading "C" is taken
// by stab_demangle_type_body, so one is met here only after another qualifier, as in "VCi", which
// becomes a volatile const int.
bool stab_demangle_fund_type(stab_demangle_info* minfo, const char** pp, debug_type* ptype) {
  const char* orig = *pp;
  debug_handle* dh = minfo->dhandle;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  for (bool done = false; !done;) {
    switch (**pp) {
      case 'C':
        constp = true;
        ++*pp;
        break;
      case 'U':
        unsignedp = true;
        ++*pp;
        break;
      case 'S':
        signedp = true;
        ++*pp;
        break;
      case 'V':
        volatilep = true;
        ++*pp;
        break;
      default: done = true; break;
    }
  }

  // Each code is the typedef of its C name when the file has one.
  auto simple = [&](const char* name, auto make) {
    // `make` runs only if no named type exists, so no spare type is created. The code letter is
    // consumed in either case, which keeps skipping and building at the same position.
    if (ptype != nullptr) {
      debug_type t = debug_find_named_type(dh, name);
      *ptype = t != nullptr ? t : make();
    }
    ++*pp;
  };
  switch (**pp) {
    // The text ended where a type was due, for instance after a lone "P" or a qualifier.
    case '\0':
    case '_': return stab_bad_demangle(orig);
    case 'v': simple("void", [&] { return debug_make_void_type(dh); }); break;
    case 'x':
      simple(unsignedp ? "long long unsigned int" : "long long int",
             [&] { return debug_make_int_type(dh, 8, unsignedp); });
      break;
    case 'l':
      simple(unsignedp ? "long unsigned int" : "long int",
             [&] { return debug_make_int_type(dh, 4, unsignedp); });
      break;
    case 'i':
      simple(unsignedp ? "unsigned int" : "int",
             [&] { return debug_make_int_type(dh, 4, unsignedp); });
      break;
    case 's':
      simple(unsignedp ? "short unsigned int" : "short int",
             [&] { return debug_make_int_type(dh, 2, unsignedp); });
      break;
    case 'b': simple("bool", [&] { return debug_make_bool_type(dh, 4); }); break;
    case 'c':
      simple(unsignedp ? "unsigned char"
             : signedp ? "signed char"
                       : "char",
             [&] { return debug_make_int_type(dh, 1, unsignedp); });
      break;
    case 'w': simple("__wchar_t", [&] { return debug_make_int_type(dh, 2, true); }); break;
    case 'r': simple("long double", [&] { return debug_make_float_type(dh, 8); }); break;
    case 'd': simple("double", [&] { return debug_make_float_type(dh, 8); }); break;
    case 'f': simple("float", [&] { return debug_make_float_type(dh, 4); }); break;
    // Reached only when a qualifier precedes the "G", since stab_demangle_type_body consumes an
    // unqualified one itself.
    case 'G':
      ++*pp;
      if (!is_digit(**pp)) return stab_bad_demangle(orig);
      [[fallthrough]];
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      const char* name;
      std::size_t len;
      if (!stab_demangle_class(pp, &name, &len)) return false;
      if (ptype != nullptr) {
        std::string n(name, len);
        debug_type t = debug_find_named_type(dh, n.c_str());
        if (t == nullptr) t = stab_find_tagged_type(dh, minfo->info, name, len, DEBUG_KIND_ILLEGAL);
        if (t == nullptr) return false;
        *ptype = t;
      }
      break;
    }
    case 't':
      if (!stab_demangle_template(minfo, pp)) return false;
      // The instance itself is not modelled: whatever its name and parameters, it becomes a
      // pointer to void named "TEMPLATE", so methods that use templates can still be given a type.
      if (ptype != nullptr) {
        debug_type t = debug_make_pointer_type(dh, debug_make_void_type(dh));
        *ptype = debug_name_type(dh, "TEMPLATE", t);
        if (*ptype == nullptr) return false;
      }
      break;
    default: return stab_bad_demangle(orig);
  }

  if (ptype != nullptr) {
    if (constp) *ptype = debug_make_const_type(dh, *ptype);
    if (volatilep) *ptype = debug_make_volatile_type(dh, *ptype);
  }
  return true;
}

// Dispatches on the first letter and recurses for the inner type, which is built first: "PCc"
// makes char, then const char, then the pointer. Inner types go through stab_demangle_type so that
// the depth and step limits apply to them.
bool stab_demangle_type_body(stab_demangle_info* minfo, const char** pp, debug_type* ptype) {
  const char* orig = *pp;
  debug_handle* dh = minfo->dhandle;
  switch (**pp) {
    case 'P':
    case 'p':
    case 'R': {
      bool pointer = **pp != 'R';
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr)
        *ptype =
            pointer ? debug_make_pointer_type(dh, *ptype) : debug_make_reference_type(dh, *ptype);
      return ptype == nullptr || *ptype != nullptr;
    }
    // The number is the upper bound and not the element count: "A9_i" is an array of int indexed 0
    // to 9.
    case 'A': {
      ++*pp;
      int64_t high = 0;
      while (**pp != '\0' && **pp != '_') {
        if (!is_digit(**pp)) return stab_bad_demangle(orig);
        // Stops growing at INT32_MAX, so the 64-bit value cannot overflow however many digits
        // follow; the result is clamped to 32 bits below.
        if (high < INT32_MAX) high = high * 10 + (**pp - '0');
        ++*pp;
      }
      if (**pp != '_') return stab_bad_demangle(orig);
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) {
        debug_type int_type = named_or(dh, "int", nullptr);
        if (int_type == nullptr) int_type = debug_make_int_type(dh, 4, false);
        int32_t upper = high > INT32_MAX ? INT32_MAX : static_cast<int32_t>(high);
        *ptype = debug_make_array_type(dh, *ptype, int_type, 0, upper, false);
        if (*ptype == nullptr) return false;
      }
      return true;
    }
    case 'T': {
      ++*pp;
      std::size_t i;
      if (!stab_demangle_get_count(pp, &i) || i >= minfo->typestrings.size())
        return stab_bad_demangle(orig);
      // The remembered text is decoded again through a local cursor, leaving *pp just after the
      // index. This handles references inside another type, as in "PT1"; one that forms a whole
      // argument is handled by stab_demangle_args.
      const char* p = minfo->typestrings[i].typestring;
      return stab_demangle_type(minfo, &p, ptype);
    }
    // Arguments come first, then an underscore and the return type: "PFiPc_v" is a pointer to a
    // function taking int and char* and returning void. The inner arguments are remembered as
    // well, so they count in later back reference numbers.
    case 'F': {
      ++*pp;
      std::vector<debug_type> args;
      bool varargs;
      if (!stab_demangle_args(minfo, pp, ptype != nullptr ? &args : nullptr, &varargs))
        return false;
      if (**pp != '_') return stab_bad_demangle(orig);
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) {
        // The extra zeroed element is the terminator of the argument list.
        debug_type* a = debug_zalloc<debug_type>(args.size() + 1);
        for (std::size_t k = 0; k < args.size(); ++k) a[k] = args[k];
        *ptype = debug_make_function_type(dh, *ptype, a, varargs);
        if (*ptype == nullptr) return false;
      }
      return true;
    }
    // "M" is a method type and "O" a data member: "M3FooFi_v" is a method of Foo taking int and
    // returning void, "O3Foo_i" an int member of Foo. Const and volatile marks on the method are
    // skipped and do not appear in the resulting type.
    case 'M':
    case 'O': {
      bool memberp = **pp == 'M';
      ++*pp;
      if (!is_digit(**pp)) return stab_bad_demangle(orig);
      const char* name;
      std::size_t len;
      if (!stab_demangle_class(pp, &name, &len)) return false;
      std::vector<debug_type> args;
      bool varargs = false;
      if (memberp) {
        while (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') return stab_bad_demangle(orig);
        ++*pp;
        if (!stab_demangle_args(minfo, pp, ptype != nullptr ? &args : nullptr, &varargs))
          return false;
      }
      if (**pp != '_') return stab_bad_demangle(orig);
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) {
        debug_type class_type = stab_find_tagged_type(dh, minfo->info, name, len, DEBUG_KIND_CLASS);
        if (class_type == nullptr) return false;
        if (memberp) {
          debug_type* a = debug_zalloc<debug_type>(args.size() + 1);
          for (std::size_t k = 0; k < args.size(); ++k) a[k] = args[k];
          *ptype = debug_make_method_type(dh, *ptype, class_type, a, varargs);
        } else {
          *ptype = debug_make_offset_type(dh, class_type, *ptype);
        }
        if (*ptype == nullptr) return false;
      }
      return true;
    }
    case 'G':
      ++*pp;
      if (!is_digit(**pp)) return stab_bad_demangle(orig);
      return stab_demangle_fund_type(minfo, pp, ptype);
    // Const covers the whole type that follows, so "CPc" is a const pointer to char, unlike "PCc".
    case 'C':
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) *ptype = debug_make_const_type(dh, *ptype);
      return ptype == nullptr || *ptype != nullptr;
    case 'Q': return stab_demangle_qualified(minfo, pp, ptype);
    default: return stab_demangle_fund_type(minfo, pp, ptype);
  }
}

// The single entry for decoding a type, and thus the place where recursion and total work are
// limited. `depth` is restored on failure as well as success.
bool stab_demangle_type(stab_demangle_info* minfo, const char** pp, debug_type* ptype) {
  if (minfo->depth >= STAB_MAX_DEPTH || ++minfo->steps > STAB_DEMANGLE_MAX_STEPS)
    return stab_bad_demangle(*pp);
  ++minfo->depth;
  bool ok = stab_demangle_type_body(minfo, pp, ptype);
  --minfo->depth;
  return ok;
}

bool stab_demangle_arg(stab_demangle_info* minfo, const char** pp, std::vector<debug_type>* pargs) {
  const char* start = *pp;
  debug_type type = nullptr;
  if (!stab_demangle_type(minfo, pp, pargs != nullptr ? &type : nullptr)) return false;
  // Remembered only after decoding, so arguments nested in a function type get lower numbers than
  // that type. In "foo__3BarPFi_v" entry 0 is "3Bar", entry 1 is "i" and entry 2 is "PFi_v".
  stab_demangle_remember_type(minfo, start, static_cast<std::size_t>(*pp - start));
  if (pargs != nullptr) {
    // stab_demangle_fund_type can report success with a null type when a type could not be made;
    // that becomes a failure here, before a null enters the list and ends it early.
    if (type == nullptr) return false;
    pargs->push_back(type);
  }
  return true;
}

// Decodes arguments up to an underscore, the end of the text or an "e", which marks a variable
// argument list. The underscore is left for the caller, which knows whether a return type may
// follow. A null `pargs` skips the types but still remembers them.
bool stab_demangle_args(stab_demangle_info* minfo, const char** pp, std::vector<debug_type>* pargs,
                        bool* pvarargs) {
  const char* orig = *pp;
  if (pargs != nullptr) pargs->clear();
  while (**pp != '_' && **pp != '\0' && **pp != 'e') {
    if (**pp == 'N' || **pp == 'T') {
      char temptype = **pp;
      ++*pp;
      // "T" carries only an index and repeats once; "N" reads its repeat count before the index.
      std::size_t r = 1, t;
      if (temptype == 'N' && !stab_demangle_get_count(pp, &r)) return stab_bad_demangle(orig);
      if (!stab_demangle_get_count(pp, &t) || t >= minfo->typestrings.size() ||
          r > STAB_DEMANGLE_MAX_REPEAT)
        return stab_bad_demangle(orig);
      while (r-- > 0) {
        // Each repeat goes through stab_demangle_arg and is remembered again under the original
        // text, which moves the numbers of later types. The entry is fetched by index each time
        // because the vector may reallocate as it grows.
        const char* tem = minfo->typestrings[t].typestring;
        if (!stab_demangle_arg(minfo, &tem, pargs)) return false;
      }
    } else if (!stab_demangle_arg(minfo, pp, pargs)) {
      return false;
    }
  }
  *pvarargs = false;
  if (**pp == 'e') {
    *pvarargs = true;
    ++*pp;
  }
  return true;
}

bool stab_demangle_function_name(stab_demangle_info* minfo, const char** pp, const char* scan) {
  const char* name = *pp;
  *pp = scan + 2;
  // A conversion operator or an operator of a type names that type, whose
  // text later back references may repeat.
  if (scan - name >= 5 && std::strncmp(name, "type", 4) == 0 &&
      (name[4] == '$' || name[4] == '.')) {
    // A separate cursor, since *pp already stands at the signature. No type is built; the decoding
    // only checks the text and remembers the argument types nested in it.
    const char* tem = name + 5;
    return stab_demangle_type(minfo, &tem, nullptr);
  }
  if (std::strncmp(name, "__op", 4) == 0) {
    const char* tem = name + 4;
    return stab_demangle_type(minfo, &tem, nullptr);
  }
  return true;
}

// Finds the "__" between the method name and the signature and leaves the cursor after it.
bool stab_demangle_prefix(stab_demangle_info* minfo, const char** pp) {
  const char* physname = *pp;
  const char* scan = std::strstr(physname, "__");
  if (scan == nullptr) return stab_bad_demangle(physname);
  std::size_t run = std::strspn(scan, "_");
  // In a longer run the last two underscores are the separator and the others belong to the name:
  // "foo___3Bar" splits into "foo_" and "3Bar".
  if (run > 2) scan += run - 2;
  if (scan == physname) {
    // A constructor has no name in front, as in "__3Bari", so the signature starts at once.
    if (is_digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't') {
      *pp = scan + 2;
      return true;
    }
    // The name itself starts with underscores, like the operator in "__pl__3Foo"; the separator is
    // the next pair after them.
    const char* p = physname;
    while (*p == '_') ++p;
    scan = std::strstr(p, "__");
    if (scan == nullptr || scan[2] == '\0') return stab_bad_demangle(physname);
  } else if (scan[2] == '\0') {
    return stab_bad_demangle(physname);
  }
  return stab_demangle_function_name(minfo, pp, scan);
}

// Decodes what follows the separator: optional qualifiers, then a class and its arguments, or "F"
// and the arguments of a function without a class.
bool stab_demangle_signature(stab_demangle_info* minfo, const char** pp) {
  const char* orig = *pp;
  // Start of the class text including any qualifiers before it, so that "C3Bar" is remembered
  // whole as entry 0, the number by which later arguments refer to the class.
  const char* hold = nullptr;
  bool decoded = false;
  auto arguments = [&] {
    decoded = true;
    minfo->args_made = true;
    return stab_demangle_args(minfo, pp, &minfo->args, &minfo->varargs);
  };
  while (**pp != '\0') {
    switch (**pp) {
      case 'Q':
      case 't':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        if (hold == nullptr) hold = *pp;
        bool ok = **pp == 'Q'   ? stab_demangle_qualified(minfo, pp, nullptr)
                  : **pp == 't' ? stab_demangle_template(minfo, pp)
                                : stab_demangle_class(pp, nullptr, nullptr);
        if (!ok) return false;
        stab_demangle_remember_type(minfo, hold, static_cast<std::size_t>(*pp - hold));
        hold = nullptr;
        if (!arguments()) return false;
        break;
      }
      // The name of a volatile method carries "V" where a const one has
      // "C"; both qualify the method, not its first argument.
      case 'C':
      case 'V':
      case 'S':
        if (hold == nullptr) hold = *pp;
        ++*pp;
        break;
      case 'F':
        hold = nullptr;
        ++*pp;
        if (!arguments()) return false;
        break;
      case '_': return stab_bad_demangle(orig);
      // Arguments with neither class nor "F" in front, such as the "i" of "foo__i".
      // parse_stab_argtypes makes such names when it leaves out the tag of a template class.
      default:
        hold = nullptr;
        if (!arguments()) return false;
        break;
    }
  }
  // Reached undecoded when the signature held only qualifiers, as in "foo__C"; this records an
  // empty argument list.
  if (!decoded && !arguments()) return false;
  return true;
}

// The argument types of a physical name, null-terminated, or null.
debug_type* stab_demangle_argtypes(debug_handle* dh, stab_read_handle* info, const char* physname,
                                   bool* pvarargs) {
  stab_demangle_info minfo{dh, info, {}, false, false, {}, 0, 0};
  const char* p = physname;
  if (!stab_demangle_prefix(&minfo, &p)) return nullptr;
  if (*p != '\0' && !stab_demangle_signature(&minfo, &p)) return nullptr;
  if (!minfo.args_made) {
    std::fprintf(stderr, "no argument types in mangled string\n");
    return nullptr;
  }
  *pvarargs = minfo.varargs;
  // A method without arguments yields an array holding just the terminator, so a null result
  // stands for failure only.
  debug_type* a = debug_zalloc<debug_type>(minfo.args.size() + 1);
  for (std::size_t k = 0; k < minfo.args.size(); ++k) a[k] = minfo.args[k];
  return a;
}

}  // namespace

// Sets *pphysname to the method's physical name and *ptype to its method type. For field "foo" of
// tag "Bar" with `argtypes` "i" and `constp` set, the name becomes "foo__C3Bari". The name may
// point at `argtypes` itself instead of a new string, so its lifetime differs between the cases.
bool parse_stab_argtypes(debug_handle* dh, stab_read_handle* info, debug_type class_type,
                         const char* fieldname, const char* tagname, debug_type return_type,
                         const char* argtypes, bool constp, bool volatilep, const char** pphysname,
                         debug_type* ptype) {
  // Here `argtypes` is already a complete physical name and not just a list of types.
  bool is_full_physname_constructor =
      (argtypes[0] == '_' && argtypes[1] == '_' &&
       (is_digit(argtypes[2]) || argtypes[2] == 'Q' || argtypes[2] == 't')) ||
      std::strncmp(argtypes, "__ct", 4) == 0;
  bool is_constructor =
      is_full_physname_constructor || (tagname != nullptr && std::strcmp(fieldname, tagname) == 0);
  bool is_destructor =
      (argtypes[0] == '_' && (argtypes[1] == '$' || argtypes[1] == '.') && argtypes[2] == '_') ||
      std::strncmp(argtypes, "__dt", 4) == 0;

  // These arrive with their full name, so nothing is put together.
  if (is_destructor || is_full_physname_constructor) {
    *pphysname = argtypes;
  } else {
    std::string name;
    if (!is_constructor) {
      // For an operator field the three-character prefix is kept and the operator after it is
      // replaced by its mangled code; an operator without a code fails before *pphysname is set.
      if (fieldname[0] == 'o' && fieldname[1] == 'p' &&
          (fieldname[2] == '$' || fieldname[2] == '.')) {
        const char* opname = support::cplus_mangle_opname(fieldname + 3, support::DEMANGLE_ANSI);
        if (opname == nullptr) {
          std::fprintf(stderr, "No mangling for \"%s\"\n", fieldname);
          return false;
        }
        name.assign(fieldname, 3);
        name += opname;
      } else {
        name = fieldname;
      }
    }
    // A constructor gets here with an empty name, so its physical name begins with the separator,
    // the form stab_demangle_prefix recognises. The qualifiers must precede the class for
    // stab_demangle_signature to accept them.
    name += "__";
    if (constp) name += "C";
    if (volatilep) name += "V";
    if (tagname != nullptr && std::strchr(tagname, '<') == nullptr) {
      name += std::to_string(std::strlen(tagname));
      name += tagname;
    }
    name += argtypes;
    *pphysname = savestring(name.data(), name.size());
  }

  // There are no argument types to decode, so the method gets an empty list; the physical name has
  // already been set.
  if (*argtypes == '\0' || is_destructor) {
    *ptype =
        debug_make_method_type(dh, return_type, class_type, debug_zalloc<debug_type>(1), false);
    return *ptype != nullptr;
  }
  bool varargs;
  // Decodes the full name and not `argtypes` alone, because back references count the class as
  // entry 0 and would otherwise select the wrong types.
  debug_type* args = stab_demangle_argtypes(dh, info, *pphysname, &varargs);
  if (args == nullptr) return false;
  *ptype = debug_make_method_type(dh, return_type, class_type, args, varargs);
  return *ptype != nullptr;
}
