// The C++ symbol demangler: turns names mangled by the compiler's
// second-generation scheme ("bar__3fooi", "_vt$3foo", "__ls__FR7ostreamPCc")
// back into readable C++ text. The symbol lister and the dumper use it for -C,
// the linker for every symbol in its messages, and the stabs reader for the
// operator codes of member functions.
//
// Names come out of object files, so they are outside input: every count in a
// name is checked against the text left and against overflow, nesting has a
// depth limit, and the work spent on one name is bounded by its length. A name
// that does not parse gives null, and the caller shows it as it is.
#pragma once

#include <cstddef>

namespace support {

// Option bits.
inline constexpr int DEMANGLE_PARAMS = 1;  // print argument lists
inline constexpr int DEMANGLE_ANSI = 2;    // print const and volatile
inline constexpr int DEMANGLE_JAVA = 4;    // "." for "::", no "*", JArray as "[]"

// Scheme bits. Only the native scheme is decoded; the others are accepted and
// decoded the same way, since no program selects them.
inline constexpr int DEMANGLE_AUTO = 0x100;
inline constexpr int DEMANGLE_NATIVE = 0x200;
inline constexpr int DEMANGLE_LUCID = 0x400;
inline constexpr int DEMANGLE_ARM = 0x800;
inline constexpr int DEMANGLE_STYLE_MASK =
    DEMANGLE_AUTO | DEMANGLE_NATIVE | DEMANGLE_LUCID | DEMANGLE_ARM;

// The scheme used when the caller names none.
inline constexpr int current_demangling_style = DEMANGLE_NATIVE;

// The readable form of a mangled name, from xmalloc (release with free), or
// null when the name is null, empty, or not a mangled name of the scheme.
char* cplus_demangle(const char* mangled, int options);

// The first operator code whose text is exactly opname and whose ANSI flag
// matches the DEMANGLE_ANSI bit of options ("+" gives "pl" with it and "plus"
// without); null when there is none.
const char* cplus_mangle_opname(const char* opname, int options);

// Writes "operator" and the operator's text ("operator " and the type for a
// conversion) for a mangled operator function name such as "__ls", "op$plus"
// or "__opi" into result, which holds result_size bytes. 1 when the name is an
// operator and the text fits, else 0 (with result emptied when it has room).
int cplus_demangle_opname(const char* opname, char* result, std::size_t result_size, int options);

// Sets the first of the joiner characters ("$" by default) that special names
// use between their parts; "." and "$" always stay joiners.
void set_cplus_marker_for_demangling(int ch);

}  // namespace support
