// Types of the debugging model: constructors, naming and tagging, lookups,
// getters, the structural comparison and the class identifiers that let a
// writer recognise one class met several times.
//
// Nodes are shared freely and may form cycles (a struct whose field points
// back at it, a forward reference filled later). Readers can build cycles that
// have no struct in them at all ("a:1=2" then "b:2=1"), so every walk through
// forwarding nodes counts its hops and every recursive walk its depth.
#include <cstdio>
#include <cstring>

#include "praxen/debug/debug-internal.h"

namespace {

// The makers below set only the fields they are given, so they depend on debug_zalloc returning
// zeroed memory. A null pointer cache, a null payload and a class id of 0 are all read later as
// "not there yet".
debug_type debug_make_type(debug_type_kind kind, unsigned int size) {
  auto* t = debug_zalloc<debug_type_node>();
  t->kind = kind;
  t->size = size;
  return t;
}

// Comparing the first characters saves a strcmp call on most mismatches. Both strings must be
// non-null; an empty one is fine, since its terminator is the character compared.
bool same_text(const char* a, const char* b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

// The next node of a forwarding chain, or null at a node that forwards nothing.
debug_type forward_of(debug_type t) {
  // Null has two meanings here: the node is not a forwarding one, or it is an indirect node whose
  // slot is still empty. Callers that care must look at the kind. Named and tagged nodes share one
  // payload, so one case serves both.
  switch (t->kind) {
    case DEBUG_KIND_INDIRECT: return *t->u.kindirect->slot;
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED: return t->u.knamed->type;
    default: return nullptr;
  }
}

}  // namespace

// The node keeps the address of the slot, not its content, so storing a type there later redirects
// every use of this node at once. The slot must therefore live as long as the node. The tag serves
// as the name while the slot is empty.
debug_type debug_make_indirect_type(debug_handle*, debug_type* slot, const char* tag) {
  debug_type t = debug_make_type(DEBUG_KIND_INDIRECT, 0);
  auto* i = debug_zalloc<debug_indirect_type>();
  i->slot = slot;
  i->tag = tag;
  t->u.kindirect = i;
  return t;
}

debug_type debug_make_void_type(debug_handle*) { return debug_make_type(DEBUG_KIND_VOID, 0); }

debug_type debug_make_int_type(debug_handle*, unsigned int size, bool unsignedp) {
  debug_type t = debug_make_type(DEBUG_KIND_INT, size);
  t->u.kint = unsignedp;
  return t;
}

debug_type debug_make_float_type(debug_handle*, unsigned int size) {
  return debug_make_type(DEBUG_KIND_FLOAT, size);
}

debug_type debug_make_bool_type(debug_handle*, unsigned int size) {
  return debug_make_type(DEBUG_KIND_BOOL, size);
}

debug_type debug_make_complex_type(debug_handle*, unsigned int size) {
  return debug_make_type(DEBUG_KIND_COMPLEX, size);
}

// The field array is kept by pointer and must end with a null entry, because the comparison walks
// it until it meets one. A null array is also accepted and is distinct from an empty list.
debug_type debug_make_struct_type(debug_handle*, bool structp, unsigned int size,
                                  debug_field** fields) {
  debug_type t = debug_make_type(structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, size);
  auto* c = debug_zalloc<debug_class_record>();
  c->fields = fields;
  t->u.kclass = c;
  return t;
}

debug_type debug_make_object_type(debug_handle*, bool structp, unsigned int size,
                                  debug_field** fields, debug_baseclass** baseclasses,
                                  debug_method** methods, debug_type vptrbase, bool ownvptr) {
  debug_type t = debug_make_type(structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS, size);
  auto* c = debug_zalloc<debug_class_record>();
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class that owns its virtual table pointer names itself as the base, which makes the node
  // point back at itself. Comparing such classes ends only because type_samep remembers the pairs
  // it is already working on.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.kclass = c;
  return t;
}

// The two arrays run in parallel: names ends with a null entry and values holds one number for
// each name before it. The size stays 0, meaning unknown, until debug_record_type_size sets it.
debug_type debug_make_enum_type(debug_handle*, const char** names, int32_t* values) {
  debug_type t = debug_make_type(DEBUG_KIND_ENUM, 0);
  auto* e = debug_zalloc<debug_enum_record>();
  e->names = names;
  e->values = values;
  t->u.kenum = e;
  return t;
}

debug_type debug_make_pointer_type(debug_handle*, debug_type type) {
  if (type == nullptr) return nullptr;
  // Each target remembers its pointer type, so asking twice for a pointer to the same node gives
  // the same node back. That avoids duplicates and lets type_samep settle such a pair by address
  // alone.
  if (type->pointer != nullptr) return type->pointer;
  debug_type t = debug_make_type(DEBUG_KIND_POINTER, 0);
  t->u.kpointer = type;
  type->pointer = t;
  return t;
}

// A null arg_types is allowed and differs from an empty list: the comparison treats a function
// with no list and one with a list holding only the final null as different types.
debug_type debug_make_function_type(debug_handle*, debug_type type, debug_type* arg_types,
                                    bool varargs) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_FUNCTION, 0);
  auto* f = debug_zalloc<debug_function_type>();
  f->return_type = type;
  f->arg_types = arg_types;
  f->varargs = varargs;
  t->u.kfunction = f;
  return t;
}

debug_type debug_make_reference_type(debug_handle*, debug_type type) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_REFERENCE, 0);
  t->u.kreference = type;
  return t;
}

debug_type debug_make_range_type(debug_handle*, debug_type type, int32_t lower, int32_t upper) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_RANGE, 0);
  auto* r = debug_zalloc<debug_range_type>();
  r->type = type;
  r->lower = lower;
  r->upper = upper;
  t->u.krange = r;
  return t;
}

debug_type debug_make_array_type(debug_handle*, debug_type element_type, debug_type range_type,
                                 int32_t lower, int32_t upper, bool stringp) {
  if (element_type == nullptr || range_type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_ARRAY, 0);
  auto* a = debug_zalloc<debug_array_type>();
  a->element_type = element_type;
  a->range_type = range_type;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.karray = a;
  return t;
}

debug_type debug_make_set_type(debug_handle*, debug_type type, bool bitstringp) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_SET, 0);
  auto* s = debug_zalloc<debug_set_type>();
  s->type = type;
  s->bitstringp = bitstringp;
  t->u.kset = s;
  return t;
}

debug_type debug_make_offset_type(debug_handle*, debug_type base_type, debug_type member_type) {
  if (base_type == nullptr || member_type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_OFFSET, 0);
  auto* o = debug_zalloc<debug_offset_type>();
  o->base_type = base_type;
  o->target_type = member_type;
  t->u.koffset = o;
  return t;
}

debug_type debug_make_method_type(debug_handle*, debug_type return_type, debug_type domain_type,
                                  debug_type* arg_types, bool varargs) {
  // Only the return type is required. A null domain_type is stored as it is, and two method types
  // that both lack one still agree on that point, because type_samep takes two nulls as equal.
  if (return_type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_METHOD, 0);
  auto* m = debug_zalloc<debug_method_type>();
  m->return_type = return_type;
  m->domain_type = domain_type;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.kmethod = m;
  return t;
}

// Unlike pointers, qualified types are not cached. Two calls on one target give two nodes, which
// are equal under debug_type_samep but not by address.
debug_type debug_make_const_type(debug_handle*, debug_type type) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_CONST, 0);
  t->u.kconst = type;
  return t;
}

debug_type debug_make_volatile_type(debug_handle*, debug_type type) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(DEBUG_KIND_VOLATILE, 0);
  t->u.kvolatile = type;
  return t;
}

debug_baseclass* debug_make_baseclass(debug_handle*, debug_type type, int32_t bitpos,
                                      bool is_virtual, debug_visibility visibility) {
  auto* b = debug_zalloc<debug_baseclass>();
  b->type = type;
  b->bitpos = bitpos;
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

// The position and size go into the u.f arm of the union. static_member is left unset, and that
// flag is what tells readers which arm is valid.
debug_field* debug_make_field(debug_handle*, const char* name, debug_type type, int32_t bitpos,
                              int32_t bitsize, debug_visibility visibility) {
  auto* f = debug_zalloc<debug_field>();
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->u.f.bitpos = bitpos;
  f->u.f.bitsize = bitsize;
  return f;
}

debug_field* debug_make_static_member(debug_handle*, const char* name, debug_type type,
                                      const char* physname, debug_visibility visibility) {
  auto* f = debug_zalloc<debug_field>();
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  // This flag must be set together with u.s, which shares storage with the bit position. Without
  // it the getters and class_samep would read the physname pointer as bit numbers.
  f->static_member = true;
  f->u.s.physname = physname;
  return f;
}

debug_method* debug_make_method(debug_handle*, const char* name, debug_method_variant** variants) {
  auto* m = debug_zalloc<debug_method>();
  m->name = name;
  m->variants = variants;
  return m;
}

debug_method_variant* debug_make_method_variant(debug_handle*, const char* physname,
                                                debug_type type, debug_visibility visibility,
                                                bool constp, bool volatilep, int32_t voffset,
                                                debug_type context) {
  auto* m = debug_zalloc<debug_method_variant>();
  m->physname = physname;
  m->type = type;
  m->visibility = visibility;
  m->constp = constp;
  m->volatilep = volatilep;
  m->voffset = voffset;
  m->context = context;
  return m;
}

debug_method_variant* debug_make_static_method_variant(debug_handle* h, const char* physname,
                                                       debug_type type, debug_visibility visibility,
                                                       bool constp, bool volatilep) {
  // A voffset of -1 with no context marks the static variant. Both values take part in
  // class_samep, so a static variant does not match one made with another offset.
  return debug_make_method_variant(h, physname, type, visibility, constp, volatilep, -1, nullptr);
}

debug_type debug_name_type(debug_handle* h, const char* name, debug_type type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (h->current_unit == nullptr || h->current_file == nullptr) {
    debug_error("debug_name_type: no current file");
    return nullptr;
  }
  debug_type t = debug_make_type(DEBUG_KIND_NAMED, 0);
  auto* n = debug_zalloc<debug_named_type>();
  n->type = type;
  t->u.knamed = n;
  // The named node and its entry in the current file point at each other: the entry leads lookups
  // to the node, and the node takes its name text from the entry. Both links are needed before the
  // type is used, since debug_get_type_name reads through n->name unchecked.
  debug_named_object* o = debug_add_global(h, name, DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE);
  o->u.type = t;
  n->name = o;
  return t;
}

debug_type debug_tag_type(debug_handle* h, const char* name, debug_type type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (h->current_file == nullptr) {
    debug_error("debug_tag_type: no current file");
    return nullptr;
  }
  // A type carries one tag at most. Tagging it again with the same name gives back the existing
  // node, so repeated definitions are harmless, while another name is refused. Only the outermost
  // node is looked at, not one hidden behind a named or indirect node.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (std::strcmp(type->u.knamed->name->name, name) == 0) return type;
    debug_error("debug_tag_type: extra tag attempted");
    return nullptr;
  }
  debug_type t = debug_make_type(DEBUG_KIND_TAGGED, 0);
  auto* n = debug_zalloc<debug_named_type>();
  n->type = type;
  t->u.knamed = n;
  debug_named_object* o = debug_add_global(h, name, DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  o->u.tag = t;
  n->name = o;
  return t;
}

debug_type debug_make_undefined_tagged_type(debug_handle* h, const char* name,
                                            debug_type_kind kind) {
  if (name == nullptr) return nullptr;
  switch (kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM: break;
    default: debug_error("debug_make_undefined_type: unsupported kind"); return nullptr;
  }
  // The inner node gets its kind but no class or enum record. The null payload is what marks the
  // type as undefined: debug_get_fields returns null for it, and two undefined types of one kind
  // and size compare equal.
  return debug_tag_type(h, name, debug_make_type(kind, 0));
}

bool debug_record_type_size(debug_handle*, debug_type type, unsigned int size) {
  // Size 0 stands for unknown, so going from 0 to 8 is silent, while 4 to 8 prints the warning and
  // then stores 8 anyway. The size is put on this very node, not on the type it forwards to.
  if (type->size != 0 && type->size != size)
    std::fprintf(stderr, "Warning: changing type size from %d to %d\n",
                 static_cast<int>(type->size), static_cast<int>(size));
  type->size = size;
  return true;
}

namespace {

// The result is the named wrapper, not the type beneath it, so callers keep the name. A null
// namespace is simply an empty one, which covers blocks without locals and files without globals.
debug_type find_named_in(debug_namespace* ns, const char* name) {
  if (ns == nullptr) return nullptr;
  for (debug_named_object* n = ns->list; n != nullptr; n = n->next)
    if (n->kind == DEBUG_OBJECT_TYPE && same_text(n->name, name)) return n->u.type;
  return nullptr;
}

}  // namespace

debug_type debug_find_named_type(debug_handle* h, const char* name) {
  if (h->current_unit == nullptr) {
    debug_error("debug_find_named_type: no current compilation unit");
    return nullptr;
  }
  // Blocks are searched from the innermost outwards and only then the files of the current unit,
  // so a local name hides an outer one of the same spelling. Other compilation units are not
  // searched.
  for (debug_block* b = h->current_block; b != nullptr; b = b->parent)
    if (debug_type t = find_named_in(b->locals, name)) return t;
  for (debug_source_file* f = h->current_unit->files; f != nullptr; f = f->next)
    if (debug_type t = find_named_in(f->globals, name)) return t;
  return nullptr;
}

debug_type debug_find_tagged_type(debug_handle* h, const char* name, debug_type_kind kind) {
  // Tags are looked up across all units, unlike named types, and no current unit is needed.
  // DEBUG_KIND_ILLEGAL works as a wildcard for the kind. Otherwise the kind is checked on the node
  // directly under the tag, without following forwarding nodes, and the first match wins.
  for (debug_compunit* u = h->units; u != nullptr; u = u->next)
    for (debug_source_file* f = u->files; f != nullptr; f = f->next) {
      if (f->globals == nullptr) continue;
      for (debug_named_object* n = f->globals->list; n != nullptr; n = n->next)
        if (n->kind == DEBUG_OBJECT_TAG &&
            (kind == DEBUG_KIND_ILLEGAL || n->u.tag->u.knamed->type->kind == kind) &&
            same_text(n->name, name))
          return n->u.tag;
    }
  return nullptr;
}

// A forwarding chain that runs in a circle has no real type: the result is
// then null, as for a missing type.
debug_type debug_get_real_type(debug_handle*, debug_type type) {
  for (unsigned hops = 0; type != nullptr; ++hops) {
    // The hop count is what ends a circle such as a to b to a, where no next node is ever null.
    if (hops > DEBUG_MAX_HOPS) return nullptr;
    debug_type next = forward_of(type);
    // An indirect node with an empty slot also stops here. The caller then receives that node
    // itself, with kind DEBUG_KIND_INDIRECT, rather than null.
    if (next == nullptr) return type;
    type = next;
  }
  return nullptr;
}

debug_type_kind debug_get_type_kind(debug_handle* h, debug_type type) {
  type = debug_get_real_type(h, type);
  return type != nullptr ? type->kind : DEBUG_KIND_ILLEGAL;
}

const char* debug_get_type_name(debug_handle*, debug_type type) {
  // Only indirect nodes are stepped over, so the outermost name wins: for a named type wrapping a
  // tagged struct the result is the named type's name. An unfilled indirect node answers with its
  // own tag, and an unnamed type gives null.
  for (unsigned hops = 0; type != nullptr && hops <= DEBUG_MAX_HOPS; ++hops) {
    if (type->kind == DEBUG_KIND_INDIRECT) {
      debug_type next = *type->u.kindirect->slot;
      if (next == nullptr) return type->u.kindirect->tag;
      type = next;
      continue;
    }
    if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED)
      return type->u.knamed->name->name;
    return nullptr;
  }
  return nullptr;
}

unsigned int debug_get_type_size(debug_handle*, debug_type type) {
  for (unsigned hops = 0; type != nullptr && hops <= DEBUG_MAX_HOPS; ++hops) {
    // The first non-zero size on the way down is used, so a size recorded on a named node takes
    // precedence over that of its target. For a named node of size 0 over an int of size 4 the
    // answer is 4; 0 means no node in the chain knew.
    if (type->size != 0) return type->size;
    type = forward_of(type);
  }
  return 0;
}

debug_type debug_get_return_type(debug_handle* h, debug_type type) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) return type->u.kfunction->return_type;
  if (type->kind == DEBUG_KIND_METHOD) return type->u.kmethod->return_type;
  return nullptr;
}

// varargs is written only when the type is a function or a method, so the caller should set it
// beforehand. A null result does not tell the cases apart, since a function may itself have no
// argument list.
const debug_type* debug_get_parameter_types(debug_handle* h, debug_type type, bool* varargs) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) {
    *varargs = type->u.kfunction->varargs;
    return type->u.kfunction->arg_types;
  }
  if (type->kind == DEBUG_KIND_METHOD) {
    *varargs = type->u.kmethod->varargs;
    return type->u.kmethod->arg_types;
  }
  return nullptr;
}

// One level is removed per call and the result is not resolved further. For a pointer to a const
// int the first call gives the const node and a second call on that gives the int.
debug_type debug_get_target_type(debug_handle* h, debug_type type) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_POINTER: return type->u.kpointer;
    case DEBUG_KIND_REFERENCE: return type->u.kreference;
    case DEBUG_KIND_CONST: return type->u.kconst;
    case DEBUG_KIND_VOLATILE: return type->u.kvolatile;
    default: return nullptr;
  }
}

const debug_field* const* debug_get_fields(debug_handle* h, debug_type type) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      return type->u.kclass != nullptr ? type->u.kclass->fields : nullptr;
    default: return nullptr;
  }
}

debug_type debug_get_field_type(debug_handle*, const debug_field* field) {
  return field != nullptr ? field->type : nullptr;
}

const char* debug_get_field_name(debug_handle*, const debug_field* field) {
  return field != nullptr ? field->name : nullptr;
}

int32_t debug_get_field_bitpos(debug_handle*, const debug_field* field) {
  // The static check has to come before the union is read, because a static member stores its
  // physname in that space. The result -1 means there is no position to report.
  if (field == nullptr || field->static_member) return -1;
  return field->u.f.bitpos;
}

int32_t debug_get_field_bitsize(debug_handle*, const debug_field* field) {
  if (field == nullptr || field->static_member) return -1;
  return field->u.f.bitsize;
}

debug_visibility debug_get_field_visibility(debug_handle*, const debug_field* field) {
  return field != nullptr ? field->visibility : DEBUG_VISIBILITY_IGNORE;
}

const char* debug_get_field_physname(debug_handle*, const debug_field* field) {
  if (field == nullptr || !field->static_member) return nullptr;
  return field->u.s.physname;
}

// ---------------------------------------------------------------------------
// Comparison.

namespace {

bool type_samep(debug_handle* h, debug_type t1, debug_type t2);

bool type_list_samep(debug_handle* h, debug_type* a, debug_type* b) {
  for (; *a != nullptr && *b != nullptr; ++a, ++b)
    if (!type_samep(h, *a, *b)) return false;
  // The lists match only if both end together. With {int, char, null} against {int, null} the loop
  // stops after one equal pair, one side still has an entry, and the answer is false.
  return *a == nullptr && *b == nullptr;
}

bool class_samep(debug_handle* h, debug_class_record* c1, debug_class_record* c2) {
  // A part missing on one side only is a difference, even if the other side's list is empty. This
  // also allows each later block to test c1 alone before reading both records.
  if ((c1->fields == nullptr) != (c2->fields == nullptr) ||
      (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr) ||
      (c1->methods == nullptr) != (c2->methods == nullptr) ||
      (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;
  if (c1->fields != nullptr) {
    debug_field** f1 = c1->fields;
    debug_field** f2 = c2->fields;
    for (; *f1 != nullptr && *f2 != nullptr; ++f1, ++f2) {
      const debug_field* a = *f1;
      const debug_field* b = *f2;
      // The cheap tests come first: one character, the visibility and the static flag. The flags
      // must agree before either arm of the union is read below, since a->static_member decides
      // the arm for both fields.
      if (a->name[0] != b->name[0] || a->visibility != b->visibility ||
          a->static_member != b->static_member)
        return false;
      if (a->static_member) {
        if (std::strcmp(a->u.s.physname, b->u.s.physname) != 0) return false;
      } else if (a->u.f.bitpos != b->u.f.bitpos || a->u.f.bitsize != b->u.f.bitsize) {
        return false;
      }
      // Field types are resolved first, so names and tags on them play no part: a field declared
      // through a named type over a 4-byte unsigned int equals one declared as that int directly.
      // Base classes and methods are compared with their wrappers in place.
      if (std::strcmp(a->name, b->name) != 0 ||
          !type_samep(h, debug_get_real_type(h, a->type), debug_get_real_type(h, b->type)))
        return false;
    }
    if (*f1 != nullptr || *f2 != nullptr) return false;
  }
  if (c1->vptrbase != nullptr && !type_samep(h, c1->vptrbase, c2->vptrbase)) return false;
  if (c1->baseclasses != nullptr) {
    debug_baseclass** b1 = c1->baseclasses;
    debug_baseclass** b2 = c2->baseclasses;
    for (; *b1 != nullptr && *b2 != nullptr; ++b1, ++b2) {
      if ((*b1)->bitpos != (*b2)->bitpos || (*b1)->is_virtual != (*b2)->is_virtual ||
          (*b1)->visibility != (*b2)->visibility || !type_samep(h, (*b1)->type, (*b2)->type))
        return false;
    }
    if (*b1 != nullptr || *b2 != nullptr) return false;
  }
  if (c1->methods != nullptr) {
    debug_method** m1 = c1->methods;
    debug_method** m2 = c2->methods;
    for (; *m1 != nullptr && *m2 != nullptr; ++m1, ++m2) {
      if ((*m1)->name[0] != (*m2)->name[0] || std::strcmp((*m1)->name, (*m2)->name) != 0 ||
          ((*m1)->variants == nullptr) != ((*m2)->variants == nullptr))
        return false;
      if ((*m1)->variants == nullptr) continue;
      debug_method_variant** v1 = (*m1)->variants;
      debug_method_variant** v2 = (*m2)->variants;
      for (; *v1 != nullptr && *v2 != nullptr; ++v1, ++v2) {
        const debug_method_variant* a = *v1;
        const debug_method_variant* b = *v2;
        // Comparing physname and the types is left to the end because those steps cost most. The
        // contexts are first checked for both being null or both being set, so that the last line
        // may test only a->context.
        if (a->physname[0] != b->physname[0] || a->visibility != b->visibility ||
            a->constp != b->constp || a->volatilep != b->volatilep || a->voffset != b->voffset ||
            (a->context == nullptr) != (b->context == nullptr) ||
            std::strcmp(a->physname, b->physname) != 0 || !type_samep(h, a->type, b->type) ||
            (a->context != nullptr && !type_samep(h, a->context, b->context)))
          return false;
      }
      if (*v1 != nullptr || *v2 != nullptr) return false;
    }
    if (*m1 != nullptr || *m2 != nullptr) return false;
  }
  return true;
}

// Follows indirect nodes; null for an unfilled slot or a circle of them.
debug_type follow_indirect(debug_type t) {
  for (unsigned hops = 0; t->kind == DEBUG_KIND_INDIRECT; ++hops) {
    if (hops > DEBUG_MAX_HOPS) return nullptr;
    t = *t->u.kindirect->slot;
    if (t == nullptr) return nullptr;
  }
  return t;
}

// This is called from type_samep alone, after it has found both kinds and sizes equal and put the
// pair on compare_list. The kind of t1 therefore selects the union member for t2 as well.
bool type_samep_kind(debug_handle* h, debug_type t1, debug_type t2) {
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: {
      debug_class_record* c1 = t1->u.kclass;
      debug_class_record* c2 = t2->u.kclass;
      if (c1 == nullptr && c2 == nullptr) return true;
      if (c1 == nullptr || c2 == nullptr) return false;
      // Equal ids above base_id mean debug_set_class_id has already matched these classes, so the
      // walk can be skipped. Ids at or below base_id are not trusted, and different ids prove
      // nothing here, so both cases go on to the full comparison.
      if (c1->id > h->base_id && c1->id == c2->id) return true;
      return class_samep(h, c1, c2);
    }
    case DEBUG_KIND_ENUM: {
      debug_enum_record* e1 = t1->u.kenum;
      debug_enum_record* e2 = t2->u.kenum;
      if (e1 == nullptr && e2 == nullptr) return true;
      if (e1 == nullptr || e2 == nullptr) return false;
      // An enumeration without members may have no name list at all.
      static const char* const no_names[] = {nullptr};
      const char* const* n1 = e1->names != nullptr ? e1->names : no_names;
      const char* const* n2 = e2->names != nullptr ? e2->names : no_names;
      int32_t* v1 = e1->values;
      int32_t* v2 = e2->values;
      for (; *n1 != nullptr && *n2 != nullptr; ++n1, ++n2, ++v1, ++v2)
        if ((*n1)[0] != (*n2)[0] || *v1 != *v2 || std::strcmp(*n1, *n2) != 0) return false;
      return *n1 == nullptr && *n2 == nullptr;
    }
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      // These four keep their target in the same place of the union.
      return type_samep(h, t1->u.kpointer, t2->u.kpointer);
    case DEBUG_KIND_FUNCTION: {
      debug_function_type* f1 = t1->u.kfunction;
      debug_function_type* f2 = t2->u.kfunction;
      if (f1->varargs != f2->varargs || !type_samep(h, f1->return_type, f2->return_type) ||
          (f1->arg_types == nullptr) != (f2->arg_types == nullptr))
        return false;
      return f1->arg_types == nullptr || type_list_samep(h, f1->arg_types, f2->arg_types);
    }
    case DEBUG_KIND_RANGE:
      return t1->u.krange->lower == t2->u.krange->lower &&
             t1->u.krange->upper == t2->u.krange->upper &&
             type_samep(h, t1->u.krange->type, t2->u.krange->type);
    case DEBUG_KIND_ARRAY:
      return t1->u.karray->lower == t2->u.karray->lower &&
             t1->u.karray->upper == t2->u.karray->upper &&
             t1->u.karray->stringp == t2->u.karray->stringp &&
             type_samep(h, t1->u.karray->element_type, t2->u.karray->element_type);
    case DEBUG_KIND_SET:
      return t1->u.kset->bitstringp == t2->u.kset->bitstringp &&
             type_samep(h, t1->u.kset->type, t2->u.kset->type);
    case DEBUG_KIND_OFFSET:
      return type_samep(h, t1->u.koffset->base_type, t2->u.koffset->base_type) &&
             type_samep(h, t1->u.koffset->target_type, t2->u.koffset->target_type);
    case DEBUG_KIND_METHOD: {
      debug_method_type* m1 = t1->u.kmethod;
      debug_method_type* m2 = t2->u.kmethod;
      if (m1->varargs != m2->varargs || !type_samep(h, m1->return_type, m2->return_type) ||
          !type_samep(h, m1->domain_type, m2->domain_type) ||
          (m1->arg_types == nullptr) != (m2->arg_types == nullptr))
        return false;
      return m1->arg_types == nullptr || type_list_samep(h, m1->arg_types, m2->arg_types);
    }
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      // Both the name and the target must agree, so two named types with different names over the
      // same int are different types here.
      return std::strcmp(t1->u.knamed->name->name, t2->u.knamed->name->name) == 0 &&
             type_samep(h, t1->u.knamed->type, t2->u.knamed->type);
    // The simple kinds are settled in type_samep and indirect nodes have been followed there, so
    // they do not reach this switch.
    default: return false;
  }
}

bool type_samep(debug_handle* h, debug_type t1, debug_type t2) {
  if (t1 == nullptr && t2 == nullptr) return true;
  if (t1 == nullptr || t2 == nullptr) return false;
  t1 = follow_indirect(t1);
  t2 = follow_indirect(t2);
  // Types that could not be resolved are never the same, not even when both sides began as one
  // unfilled node. This differs from two null arguments, which count as equal.
  if (t1 == nullptr || t2 == nullptr) return false;
  if (t1 == t2) return true;
  // Reaching the limit gives "different", the answer that merely keeps two types apart instead of
  // merging unlike ones. The counter lives in the handle, so every path after the increment must
  // reach the decrement below; that is why the result is collected in a variable.
  if (h->depth >= DEBUG_MAX_DEPTH) return false;
  ++h->depth;
  bool result;
  // A named type is peeled off when the other side is tagged, so a named type "T" over struct tag
  // "s" equals the tagged "s". A named type against any other kind is not peeled and fails the
  // kind test.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED)
    result = type_samep(h, t1->u.knamed->type, t2);
  else if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED)
    result = type_samep(h, t1, t2->u.knamed->type);
  else if (t1->kind != t2->kind || t1->size != t2->size)
    result = false;
  else if (t1->kind == DEBUG_KIND_VOID || t1->kind == DEBUG_KIND_FLOAT ||
           t1->kind == DEBUG_KIND_COMPLEX || t1->kind == DEBUG_KIND_BOOL)
    result = true;
  else if (t1->kind == DEBUG_KIND_INT)
    result = t1->u.kint == t2->u.kint;
  else {
    result = false;
    bool seen = false;
    // A pair already being compared further up is assumed equal. For two structs A and B that each
    // hold a pointer to themselves, the walk goes from A and B through the pointers back to A and
    // B, stops here with true, and the remaining members decide.
    for (debug_compare_pair* p = h->compare_list; p != nullptr; p = p->next)
      if (p->t1 == t1 && p->t2 == t2) {
        seen = true;
        break;
      }
    if (seen) {
      result = true;
    } else {
      // The entry lives on this stack frame, so it must be unlinked before returning or the handle
      // would keep a dangling pointer. Nested calls remove their own entries first, which leaves
      // the list as it was found.
      debug_compare_pair top{h->compare_list, t1, t2};
      h->compare_list = &top;
      result = type_samep_kind(h, t1, t2);
      h->compare_list = top.next;
    }
  }
  --h->depth;
  return result;
}

}  // namespace

bool debug_type_samep(debug_handle* h, debug_type t1, debug_type t2) {
  return type_samep(h, t1, t2);
}

bool debug_set_class_id(debug_handle* h, const char* tag, debug_type type) {
  // The type must itself be a struct, union or class node with its record filled in; forwarding
  // nodes are not followed here. An id above base_id counts as assigned and is kept.
  debug_class_record* c = type->u.kclass;
  if (c->id > h->base_id) return true;
  for (debug_class_entry* l = h->id_list; l != nullptr; l = l->next) {
    if (l->type->kind != type->kind) continue;
    // Untagged classes are matched only with untagged ones and tagged ones only with the same tag.
    // The filter also spares the costly structural comparison for classes that could not share an
    // id.
    if (tag == nullptr) {
      if (l->tag != nullptr) continue;
    } else if (l->tag == nullptr || l->tag[0] != tag[0] || std::strcmp(l->tag, tag) != 0) {
      continue;
    }
    if (debug_type_samep(h, l->type, type)) {
      // Sharing the id of the earlier class is what lets a writer see both as one. No new entry is
      // added, so the list holds one representative for each id given out here.
      c->id = l->type->u.kclass->id;
      return true;
    }
  }
  // The counter is raised before use: if class_id was 7, this class gets 8. The entry keeps the
  // type and tag pointers, so both must outlive the list, and it goes to the front, where later
  // searches meet it first.
  ++h->class_id;
  c->id = h->class_id;
  auto* l = debug_zalloc<debug_class_entry>();
  l->type = type;
  l->tag = tag;
  l->next = h->id_list;
  h->id_list = l;
  return true;
}
