// The declaration printer: a debugging model as C-like declarations, for the
// dumper's --debugging display.
//
// It is one table of write operations (pr_fns). Types are texts on a stack;
// a text may hold one "|", the declarator hole, where the declared name or an
// enclosing declarator goes: a pointer to int is "int32 *|", and an array
// operation then puts its brackets at the "|". Structs and classes are built
// on the stack too, their members appended to their text as they come.
// Finished declarations, blocks and line numbers go to the stream.
//
// Names in the texts come from object files; they are only ever arguments of
// "%s", never formats.
#include <cstdio>
#include <string>
#include <vector>

#include "praxen/debug/debug.h"

namespace {

// One text under construction. The visibility and method fields matter for the entry of an open
// structure or class; for other texts they keep the neutral values from push_type.
struct pr_stack_entry {
  std::string type;
  debug_visibility visibility;
  // Borrowed, not copied: the name must stay valid until pr_class_end_method clears it.
  const char* method;
};

struct pr_state {
  FILE* f;
  // Shared by the member lines inside texts and the block lines on the stream; each open structure
  // or block adds 2.
  unsigned int indent;
  std::vector<pr_stack_entry> stack;
  // 0 outside a function header, 1 when the header is open with no parameter printed, and one more
  // after each parameter.
  unsigned int parameter;
};

pr_state* S(void* p) { return static_cast<pr_state*>(p); }

bool push_type(pr_state* info, const char* type) {
  if (type == nullptr) return false;
  info->stack.push_back({type, DEBUG_VISIBILITY_IGNORE, nullptr});
  return true;
}

// Moves the text out, so the caller owns it. An empty stack gives false, which the operations pass
// on to their caller.
bool pop_type(pr_state* info, std::string* out) {
  if (info->stack.empty()) return false;
  *out = std::move(info->stack.back().type);
  info->stack.pop_back();
  return true;
}

// The pointer holds only until the next push or pop, which may move or destroy the entry.
std::string* top(pr_state* info) {
  return info->stack.empty() ? nullptr : &info->stack.back().type;
}

bool prepend_type(pr_state* info, const std::string& s) {
  std::string* t = top(info);
  if (t == nullptr) return false;
  t->insert(0, s);
  return true;
}

bool append_type(pr_state* info, const std::string& s) {
  std::string* t = top(info);
  if (t == nullptr) return false;
  t->append(s);
  return true;
}

// Puts s at the hole, or behind the text if there is none. "int32" with "*|" becomes "int32 *|",
// and then with "p" becomes "int32 *p". An empty s just closes the hole, which callers do before
// they use a text as a part of another.
bool substitute_type(pr_state* info, const std::string& s) {
  std::string* t = top(info);
  if (t == nullptr) return false;
  std::size_t hole = t->find('|');
  if (hole != std::string::npos) {
    t->replace(hole, 1, s);
    return true;
  }
  // A body or argument list gets parentheses before a new declarator follows it, so "enum { A }"
  // with "*|" becomes "(enum { A }) *|". A plain name as s has no hole and adds none.
  if (s.find('|') != std::string::npos &&
      (t->find('{') != std::string::npos || t->find('(') != std::string::npos)) {
    t->insert(0, "(");
    t->append(")");
  }
  if (!s.empty()) {
    t->append(" ");
    t->append(s);
  }
  return true;
}

// An open structure's text always ends with this indent. pr_fix_visibility and pr_end_struct_type
// check for it and cut into it.
bool indent_type(pr_state* info) { return append_type(info, std::string(info->indent, ' ')); }

void print_indent(pr_state* info) {
  for (unsigned i = 0; i < info->indent; ++i) std::fputc(' ', info->f);
}

std::string fmt_signed(int32_t v) { return std::to_string(static_cast<long>(v)); }
std::string fmt_unsigned(uint32_t v) { return std::to_string(static_cast<unsigned long>(v)); }
std::string fmt_address(orx_vma v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(v));
  return buf;
}

// The arguments of a function or method type, popped back into their order.
bool pop_arguments(pr_state* info, int argcount, bool varargs, std::string* out) {
  // A negative count means that the arguments are not known; nothing was pushed for them, so
  // nothing is popped.
  if (argcount < 0) {
    *out = "/* unknown */";
    return true;
  }
  std::vector<std::string> args(static_cast<std::size_t>(argcount));
  // The last argument is on top, so the list is filled from the back. Each hole is closed first,
  // as an argument here has no name.
  for (int i = argcount - 1; i >= 0; --i)
    if (!substitute_type(info, "") || !pop_type(info, &args[static_cast<std::size_t>(i)]))
      return false;
  out->clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out->append(", ");
    out->append(args[i]);
  }
  if (varargs) out->append(argcount > 0 ? ", ..." : "...");
  return true;
}

bool pr_start_compilation_unit(void* p, const char* filename) {
  std::fprintf(S(p)->f, "%s:\n", filename);
  return true;
}

bool pr_start_source(void* p, const char* filename) {
  std::fprintf(S(p)->f, " %s:\n", filename);
  return true;
}

bool pr_empty_type(void* p) { return push_type(S(p), "<undefined>"); }
bool pr_void_type(void* p) { return push_type(S(p), "void"); }

// Sizes are in bytes and names in bits: an unsigned type of size 4 is "uint32".
bool pr_int_type(void* p, unsigned int size, bool unsignedp) {
  std::string t = std::string(unsignedp ? "u" : "") + "int" + std::to_string(size * 8);
  return push_type(S(p), t.c_str());
}

// Sizes other than 4 and 8 are spelled in bits, so 12 gives "float96".
std::string float_name(unsigned int size) {
  if (size == 4) return "float";
  if (size == 8) return "double";
  return "float" + std::to_string(size * 8);
}

bool pr_float_type(void* p, unsigned int size) { return push_type(S(p), float_name(size).c_str()); }

bool pr_complex_type(void* p, unsigned int size) {
  return push_type(S(p), float_name(size).c_str()) && prepend_type(S(p), "complex ");
}

bool pr_bool_type(void* p, unsigned int size) {
  return push_type(S(p), ("bool" + std::to_string(size * 8)).c_str());
}

bool pr_enum_type(void* p, const char* tag, const char** names, int32_t* values) {
  std::string t = "enum ";
  if (tag != nullptr) {
    t += tag;
    t += " ";
  }
  t += "{ ";
  if (names == nullptr) {
    t += "/* undefined */";
  } else {
    // A value is printed only where it breaks the count: 0, 1, 5, 6 for A to D give "A, B, C = 5,
    // D". The count is 64 bits wide so that one more than the largest int32_t does not overflow.
    int64_t expected = 0;
    for (std::size_t i = 0; names[i] != nullptr; ++i) {
      if (i != 0) t += ", ";
      t += names[i];
      if (values[i] != expected) {
        t += " = ";
        t += fmt_signed(values[i]);
      }
      expected = static_cast<int64_t>(values[i]) + 1;
    }
  }
  t += " }";
  return push_type(S(p), t.c_str());
}

bool pr_pointer_type(void* p) {
  std::string* t = top(S(p));
  if (t == nullptr) return false;
  std::size_t hole = t->find('|');
  // Brackets bind tighter than the star, so a pointer to an array needs parentheses: "int32 |[4]"
  // becomes "int32 (*|)[4]". Without them it would read as an array of pointers.
  if (hole != std::string::npos && hole + 1 < t->size() && (*t)[hole + 1] == '[')
    return substitute_type(S(p), "(*|)");
  return substitute_type(S(p), "*|");
}

// The arguments lie above the return type. With "int32" below, the result is "int32 (|) (...)",
// and a pointer operation then turns the hole into "(*|)".
bool pr_function_type(void* p, int argcount, bool varargs) {
  std::string args;
  if (!pop_arguments(S(p), argcount, varargs, &args)) return false;
  return substitute_type(S(p), "(|) (" + args + ")");
}

bool pr_reference_type(void* p) { return substitute_type(S(p), "&|"); }

bool pr_range_type(void* p, int32_t lower, int32_t upper) {
  return substitute_type(S(p), "") && prepend_type(S(p), "range (") &&
         append_type(S(p), "):" + fmt_signed(lower) + ":" + fmt_signed(upper));
}

// The index type is on top and the element type below it. The new brackets go in front of those
// already there: "int32 |[5]" with bounds 0 and 2 becomes "int32 |[3][5]", the order of a C
// declaration.
bool pr_array_type(void* p, int32_t lower, int32_t upper, bool stringp) {
  std::string range;
  if (!pop_type(S(p), &range)) return false;
  std::string brackets;
  // Bounds 1 and 5 print as "[1:5]", 0 and -1 as "[]", and 0 and 9 as "[10]". The sum is done in a
  // wider type so that the largest upper bound does not overflow.
  if (lower != 0)
    brackets = "|[" + fmt_signed(lower) + ":" + fmt_signed(upper) + "]";
  else if (upper == -1)
    brackets = "|[]";
  else
    brackets = "|[" + std::to_string(static_cast<long long>(upper) + 1) + "]";
  if (!substitute_type(S(p), brackets)) return false;
  // An index type spelled "int" is the usual case and is left out; another one follows the
  // declaration after a colon.
  if (range != "int" && !append_type(S(p), ":" + range)) return false;
  return !stringp || append_type(S(p), " /* string */");
}

bool pr_set_type(void* p, bool bitstringp) {
  return substitute_type(S(p), "") && prepend_type(S(p), "set { ") && append_type(S(p), " }") &&
         (!bitstringp || append_type(S(p), "/* bitstring */"));
}

// Joins the two top texts, the upper one first: "int32" over "A" gives "int32 A::|".
bool pr_offset_type(void* p) {
  std::string member;
  return substitute_type(S(p), "") && pop_type(S(p), &member) && substitute_type(S(p), "") &&
         prepend_type(S(p), " ") && prepend_type(S(p), member) && append_type(S(p), "::|");
}

// From the top down the stack holds the domain, if there is one, then the arguments, then the
// return type. The return type's entry stays and becomes the result.
bool pr_method_type(void* p, bool domainp, int argcount, bool varargs) {
  std::string domain;
  if (domainp) {
    if (!substitute_type(S(p), "") || !pop_type(S(p), &domain)) return false;
    for (const char* prefix : {"class ", "union class "}) {
      std::string pre = prefix;
      if (domain.compare(0, pre.size(), pre) == 0 &&
          domain.find(' ', pre.size()) == std::string::npos) {
        domain.erase(0, pre.size());
        break;
      }
    }
  }
  std::string args;
  if (!pop_arguments(S(p), argcount, varargs, &args)) return false;
  return substitute_type(S(p), domain + "::| (" + args + ")");
}

// The qualifier goes to the hole, so it applies to what was built last: "int32 *|" becomes "int32
// *const |", a constant pointer and not a pointer to a constant.
bool pr_const_type(void* p) { return substitute_type(S(p), "const |"); }
bool pr_volatile_type(void* p) { return substitute_type(S(p), "volatile |"); }

std::string tag_or_anon(const char* tag, unsigned int id) {
  if (tag != nullptr) return tag;
  return "%anon" + std::to_string(id);
}

bool pr_start_struct_type(void* p, const char* tag, unsigned int id, bool structp,
                          unsigned int size) {
  pr_state* info = S(p);
  info->indent += 2;
  std::string t = structp ? "struct " : "union ";
  t += tag_or_anon(tag, id);
  t += " {";
  if (size != 0 || tag != nullptr) {
    t += " /*";
    if (size != 0) t += " size " + std::to_string(size);
    if (tag != nullptr) t += " id " + std::to_string(id);
    t += " */";
  }
  t += "\n";
  if (!push_type(info, t.c_str())) return false;
  // Must follow the push, which resets the field. Starting as public means that public members of
  // a structure need no label.
  info->stack.back().visibility = DEBUG_VISIBILITY_PUBLIC;
  return indent_type(info);
}

// Puts a visibility label in the struct or class text on the top of the
// stack when the member's visibility differs from the one in force.
bool pr_fix_visibility(pr_state* info, debug_visibility visibility) {
  if (info->stack.empty()) return false;
  pr_stack_entry& e = info->stack.back();
  if (e.visibility == visibility) return true;
  const char* word;
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: word = "public"; break;
    case DEBUG_VISIBILITY_PROTECTED: word = "protected"; break;
    case DEBUG_VISIBILITY_PRIVATE: word = "private"; break;
    default: word = "/* ignore */"; break;
  }
  // One space of the indent gives way to the label, so it stands one column left of the members.
  // With an indent of 2, the line is " public:" and the next one starts with two spaces again.
  if (e.type.empty() || e.type.back() != ' ') return false;
  e.type.pop_back();
  e.type += word;
  e.type += ":\n";
  e.visibility = visibility;
  return indent_type(info);
}

// The member's type is on top and the open structure below. The member line is finished with its
// own trailing indent, so the structure's text again ends in one after the append.
bool pr_struct_field(void* p, const char* name, int32_t bitpos, int32_t bitsize,
                     debug_visibility visibility) {
  pr_state* info = S(p);
  std::string tail = "; /* ";
  if (bitsize != 0) tail += "bitsize " + fmt_unsigned(static_cast<uint32_t>(bitsize)) + ", ";
  tail += "bitpos " + fmt_unsigned(static_cast<uint32_t>(bitpos)) + " */\n";
  std::string member;
  // The member has to be popped before the visibility is fixed, because pr_fix_visibility works on
  // whichever text is on top.
  return substitute_type(info, name) && append_type(info, tail) && indent_type(info) &&
         pop_type(info, &member) && pr_fix_visibility(info, visibility) &&
         append_type(info, member);
}

// Takes off the two spaces of the innermost level, so the brace lines up with the outer one: an
// indent of 4 leaves two spaces before it. The finished text stays on the stack as a type.
bool pr_end_struct_type(void* p) {
  pr_state* info = S(p);
  std::string* t = top(info);
  if (t == nullptr || info->indent < 2 || t->size() < 2 || t->compare(t->size() - 2, 2, "  ") != 0)
    return false;
  info->indent -= 2;
  t->replace(t->size() - 2, 2, "}");
  return true;
}

bool pr_start_class_type(void* p, const char* tag, unsigned int id, bool structp, unsigned int size,
                         bool vptr, bool ownvptr) {
  pr_state* info = S(p);
  info->indent += 2;
  std::string vtable;
  // A type for the vtable's owner is on the stack only when the class has a vtable pointer that is
  // not its own, and it must come off before the class text goes on.
  if (vptr && !ownvptr && !pop_type(info, &vtable)) return false;
  std::string t = structp ? "class " : "union class ";
  t += tag_or_anon(tag, id);
  t += " {";
  if (size != 0 || vptr || tag != nullptr) {
    t += " /*";
    if (size != 0) t += " size " + std::to_string(size);
    if (vptr) t += " vtable " + (ownvptr ? std::string("self ") : vtable + " ");
    if (tag != nullptr) t += " id " + std::to_string(id);
    t += " */";
  }
  if (!push_type(info, t.c_str())) return false;
  // Private is in force at the start, as in C++, so a first public member gets a label.
  info->stack.back().visibility = DEBUG_VISIBILITY_PRIVATE;
  return append_type(info, "\n") && indent_type(info);
}

bool pr_class_static_member(void* p, const char* name, const char* physname,
                            debug_visibility visibility) {
  pr_state* info = S(p);
  std::string member;
  return substitute_type(info, name) && prepend_type(info, "static ") &&
         append_type(info, std::string("; /* ") + physname + " */\n") && indent_type(info) &&
         pop_type(info, &member) && pr_fix_visibility(info, visibility) &&
         append_type(info, member);
}

// The base's type is on top and the open class below. The base is inserted into the class's first
// line, which has been written already.
bool pr_class_baseclass(void* p, int32_t bitpos, bool is_virtual, debug_visibility visibility) {
  pr_state* info = S(p);
  std::string base;
  if (!substitute_type(info, "") || !pop_type(info, &base)) return false;
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  if (is_virtual) base.insert(0, "virtual ");
  const char* word;
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: word = "public "; break;
    case DEBUG_VISIBILITY_PROTECTED: word = "protected "; break;
    case DEBUG_VISIBILITY_PRIVATE: word = "private "; break;
    default: word = "/* unknown visibility */ "; break;
  }
  base.insert(0, word);
  if (bitpos != 0) base += " /* bitpos " + fmt_unsigned(static_cast<uint32_t>(bitpos)) + " */";
  std::string* t = top(info);
  if (t == nullptr) return false;
  std::size_t brace = t->find('{');
  // The insertion point is the space in front of the brace. "class D {" becomes "class D : public
  // B {", and a second base finds the colon before that point and gives "class D : public B,
  // public C {".
  if (brace == std::string::npos || brace == 0 || (*t)[brace - 1] != ' ') return false;
  std::size_t at = brace - 1;
  base.insert(0, t->find(':') < at ? ", " : " : ");
  t->insert(at, base);
  return true;
}

// The name is kept on the class entry, which is on top now; the variants find it from above by
// counting down the stack.
bool pr_class_start_method(void* p, const char* name) {
  if (S(p)->stack.empty()) return false;
  S(p)->stack.back().method = name;
  return true;
}

bool append_qualifiers(pr_state* info, bool constp, bool volatilep) {
  return (!volatilep || append_type(info, " volatile")) && (!constp || append_type(info, " const"));
}

bool pr_class_method_variant(void* p, const char* physname, debug_visibility visibility,
                             bool constp, bool volatilep, int32_t voffset, bool context) {
  pr_state* info = S(p);
  // From the top: the method's type, then the context type if there is one, then the class. The
  // class is thus the third or the second entry.
  std::size_t below = context ? 3 : 2;
  if (info->stack.size() < below) return false;
  const char* method = info->stack[info->stack.size() - below].method;
  // The qualifiers are appended while the method's type is still on top, so they come after its
  // argument list.
  if (method == nullptr || !append_qualifiers(info, constp, volatilep) ||
      !substitute_type(info, method))
    return false;
  std::string type, context_text;
  if (!pop_type(info, &type) || (context && !pop_type(info, &context_text)) ||
      !pr_fix_visibility(info, visibility))
    return false;
  std::string t = type + " /* " + physname + " ";
  if (context) t += "context " + context_text + " ";
  if (context || voffset != 0) t += "voffset " + fmt_unsigned(static_cast<uint32_t>(voffset));
  t += " */;\n";
  return append_type(info, t) && indent_type(info);
}

bool pr_class_static_method_variant(void* p, const char* physname, debug_visibility visibility,
                                    bool constp, bool volatilep) {
  pr_state* info = S(p);
  // There is no context here, so the class is always right below the method's type.
  if (info->stack.size() < 2) return false;
  const char* method = info->stack[info->stack.size() - 2].method;
  std::string type;
  return method != nullptr && append_qualifiers(info, constp, volatilep) &&
         prepend_type(info, "static ") && substitute_type(info, method) && pop_type(info, &type) &&
         pr_fix_visibility(info, visibility) &&
         append_type(info, type + " /* " + physname + " */;\n") && indent_type(info);
}

bool pr_class_end_method(void* p) {
  if (S(p)->stack.empty()) return false;
  S(p)->stack.back().method = nullptr;
  return true;
}

bool pr_typedef_type(void* p, const char* name) { return push_type(S(p), name); }

// Names a tagged type without its body, so a type that refers to itself can be printed. Kinds
// without a case here read as "struct".
bool pr_tag_type(void* p, const char* tag, unsigned int id, debug_type_kind kind) {
  const char* word;
  switch (kind) {
    case DEBUG_KIND_UNION: word = "union "; break;
    case DEBUG_KIND_CLASS: word = "class "; break;
    case DEBUG_KIND_UNION_CLASS: word = "union class "; break;
    case DEBUG_KIND_ENUM: word = "enum "; break;
    default: word = "struct "; break;
  }
  std::string t = word + tag_or_anon(tag, id);
  if (tag != nullptr && kind != DEBUG_KIND_ENUM) t += " /* id " + std::to_string(id) + " */";
  return push_type(S(p), t.c_str());
}

// The name fills the hole: "int32 *|" with "ip" prints "typedef int32 *ip;".
bool pr_typdef(void* p, const char* name) {
  pr_state* info = S(p);
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  print_indent(info);
  std::fprintf(info->f, "typedef %s;\n", t.c_str());
  return true;
}

// The tag argument is not needed, since the text on the stack is printed as it stands.
bool pr_tag(void* p, const char*) {
  pr_state* info = S(p);
  std::string t;
  if (!pop_type(info, &t)) return false;
  print_indent(info);
  std::fprintf(info->f, "%s;\n", t.c_str());
  return true;
}

// The value is cut to 32 bits and shown as signed, so 0xffffffff prints as -1.
bool pr_int_constant(void* p, const char* name, orx_vma val) {
  print_indent(S(p));
  std::fprintf(S(p)->f, "const int %s = %s;\n", name,
               fmt_signed(static_cast<int32_t>(val)).c_str());
  return true;
}

bool pr_float_constant(void* p, const char* name, double val) {
  print_indent(S(p));
  std::fprintf(S(p)->f, "const double %s = %g;\n", name, val);
  return true;
}

bool pr_typed_constant(void* p, const char* name, orx_vma val) {
  pr_state* info = S(p);
  std::string t;
  if (!pop_type(info, &t)) return false;
  print_indent(info);
  std::fprintf(info->f, "const %s %s = %s;\n", t.c_str(), name,
               fmt_signed(static_cast<int32_t>(val)).c_str());
  return true;
}

bool pr_variable(void* p, const char* name, debug_var_kind kind, orx_vma val) {
  pr_state* info = S(p);
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  print_indent(info);
  if (kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC)
    std::fputs("static ", info->f);
  else if (kind == DEBUG_REGISTER)
    std::fputs("register ", info->f);
  std::fprintf(info->f, "%s /* %s */;\n", t.c_str(), fmt_address(val).c_str());
  return true;
}

// Leaves the line open after the parenthesis. Parameters follow on it, and the first
// pr_start_block closes it.
bool pr_start_function(void* p, const char* name, bool global) {
  pr_state* info = S(p);
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  print_indent(info);
  if (!global) std::fputs("static ", info->f);
  std::fprintf(info->f, "%s (", t.c_str());
  info->parameter = 1;
  return true;
}

bool pr_function_parameter(void* p, const char* name, debug_parm_kind kind, orx_vma val) {
  pr_state* info = S(p);
  // A reference parameter takes "&|" before its name goes in: "int32" and "r" give "int32 &r".
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !substitute_type(info, "&|"))
    return false;
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  if (info->parameter != 1) std::fputs(", ", info->f);
  if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) std::fputs("register ", info->f);
  std::fprintf(info->f, "%s /* %s */", t.c_str(), fmt_address(val).c_str());
  ++info->parameter;
  return true;
}

bool pr_start_block(void* p, orx_vma addr) {
  pr_state* info = S(p);
  // A nonzero count means that a function header is still open. Setting it to zero keeps inner
  // blocks from printing another parenthesis.
  if (info->parameter > 0) {
    std::fputs(")\n", info->f);
    info->parameter = 0;
  }
  print_indent(info);
  std::fprintf(info->f, "{ /* %s */\n", fmt_address(addr).c_str());
  info->indent += 2;
  return true;
}

bool pr_end_block(void* p, orx_vma addr) {
  pr_state* info = S(p);
  // Stops at zero, since the indent is unsigned and one block end too many would wrap it to a huge
  // number.
  info->indent = info->indent >= 2 ? info->indent - 2 : 0;
  print_indent(info);
  std::fprintf(info->f, "} /* %s */\n", fmt_address(addr).c_str());
  return true;
}

// Nothing is left to print, because the end of the outermost block has closed the body.
bool pr_end_function(void*) { return true; }

bool pr_lineno(void* p, const char* filename, unsigned long lineno, orx_vma addr) {
  pr_state* info = S(p);
  print_indent(info);
  std::fprintf(info->f, "/* file %s line %lu addr %s */\n", filename, lineno,
               fmt_address(addr).c_str());
  return true;
}

// The entries are matched by position, so their order must be that of the members of
// debug_write_ops. Neighbours with the same signature, such as the empty and void types, could
// change places without an error from the compiler.
constexpr debug_write_ops pr_fns = {
    pr_start_compilation_unit,
    pr_start_source,
    pr_empty_type,
    pr_void_type,
    pr_int_type,
    pr_float_type,
    pr_complex_type,
    pr_bool_type,
    pr_enum_type,
    pr_pointer_type,
    pr_function_type,
    pr_reference_type,
    pr_range_type,
    pr_array_type,
    pr_set_type,
    pr_offset_type,
    pr_method_type,
    pr_const_type,
    pr_volatile_type,
    pr_start_struct_type,
    pr_struct_field,
    pr_end_struct_type,
    pr_start_class_type,
    pr_class_static_member,
    pr_class_baseclass,
    pr_class_start_method,
    pr_class_method_variant,
    pr_class_static_method_variant,
    pr_class_end_method,
    pr_end_struct_type,  // end_class_type: the same closing brace
    pr_typedef_type,
    pr_tag_type,
    pr_typdef,
    pr_tag,
    pr_int_constant,
    pr_float_constant,
    pr_typed_constant,
    pr_variable,
    pr_start_function,
    pr_function_parameter,
    pr_start_block,
    pr_end_block,
    pr_end_function,
    pr_lineno,
};

}  // namespace

// Runs the table over the whole model with an empty stack and no indent. The result is that of
// debug_write, so text already sent to the stream stays there after a failure.
bool print_debugging_info(FILE* f, debug_handle* h) {
  pr_state info{f, 0, {}, 0};
  return debug_write(h, &pr_fns, &info);
}
