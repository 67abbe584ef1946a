// The walk of a debugging model through a table of write operations.
//
// Units, files and the objects of each file's global namespace are visited
// in order; line numbers are merged in by address, so that each is reported
// just before the function or block whose addresses follow it. Types are
// written bottom-up: the operands of a type operation are produced
// immediately before it, last-made first consumed.
//
// A name that was written once in this pass is written again as a
// reference, and so is a struct or class met while its own body is being
// written; that is what ends the walk of a self-referring struct. Cycles
// that pass through no name (a pointer to itself) are cut where the walk
// meets a type that is already on its path, and it writes an unknown type
// there. Finite chains are written whole, within bounds on the nesting, on
// the types visited in one pass, and on the nodes one type may visit (operands
// that share a node double at every level); only crafted input reaches them.
#include "praxen/debug/debug-internal.h"

namespace {

// Carries one pass: the model, the table of operations and the caller's state, which is handed
// back as the first argument of each operation. The functions below return false as soon as an
// operation does, and that ends the whole pass.
struct writer {
  debug_handle* h;
  const debug_write_ops* fns;
  void* state;
  unsigned nodes = 0;  // visited in the current top-level type
};

// A non-null name means the type is being written as the definition of that object; null means a
// mere use of it. A depth of 0 opens a new top-level type and restarts the node count.
bool write_type(writer& w, debug_type type, debug_named_object* name, unsigned depth);

// Writes the pending lines that lie below the address and leaves the cursor in the handle, so the
// next call resumes there. With lines at 0x10, 0x14 and 0x20, a call for 0x14 writes the first
// alone, and a later call for 0x20 writes the second. Lines are taken in recorded order, not
// sorted, so the first one at or past the address holds back those behind it.
bool write_linenos(writer& w, orx_vma address) {
  debug_handle* h = w.h;
  while (h->current_write_lineno != nullptr) {
    debug_line_chunk* l = h->current_write_lineno;
    for (unsigned i = h->current_write_lineno_index; i < DEBUG_LINENO_COUNT; ++i) {
      // Chunks are filled from the front, so the first free slot ends the used part.
      if (l->linenos[i] == DEBUG_LINENO_FREE) break;
      if (l->addrs[i] >= address) {
        h->current_write_lineno_index = i;
        return true;
      }
      if (!w.fns->line_number(w.state, l->file->filename, l->linenos[i], l->addrs[i])) return false;
      // Moves past the line once it is accepted. After the last slot the index equals
      // DEBUG_LINENO_COUNT, so a resumed call skips the loop and goes on to the next chunk.
      h->current_write_lineno_index = i + 1;
    }
    h->current_write_lineno = l->next;
    h->current_write_lineno_index = 0;
  }
  return true;
}

bool is_class_kind(debug_type_kind kind) {
  return kind == DEBUG_KIND_STRUCT || kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_CLASS ||
         kind == DEBUG_KIND_UNION_CLASS;
}

// The class identifier of this pass, given on first request.
unsigned class_id(writer& w, const char* tag, debug_type type) {
  // Identifiers above base_id belong to this pass. If base_id is 7, a record still holding 5 from
  // an earlier pass is numbered anew, while one holding 9 keeps it.
  debug_class_record* c = type->u.kclass;
  if (c->id <= w.h->base_id) debug_set_class_id(w.h, tag, type);
  return c->id;
}

// Leaves one type per entry for the operation that follows and tells it how many. A null list
// gives -1, which keeps an unknown argument list apart from an empty one, which gives 0.
bool write_type_list(writer& w, debug_type* list, int* count, unsigned depth) {
  *count = -1;
  if (list == nullptr) return true;
  *count = 0;
  for (; *list != nullptr; ++list, ++*count)
    if (!write_type(w, *list, nullptr, depth)) return false;
  return true;
}

// The type of one member of a class, with a node budget of its own: each
// class is written once per pass, so the members bound the work together.
bool write_member_type(writer& w, debug_type type, unsigned depth) {
  // The depth passed on is not 0, so write_type would go on counting in the outer budget; hence
  // the save and restore. If the outer type stood at 40 and the member visits 300 nodes, the count
  // returns to 40. The nesting depth and write_steps still carry over.
  const unsigned outer = w.nodes;
  w.nodes = 0;
  const bool ok = write_type(w, type, nullptr, depth);
  w.nodes = outer;
  return ok;
}

// Writes the body at the first meeting in a pass and a tag reference afterwards. A null record
// still yields a complete, empty type with identifier 0.
bool write_class_type(writer& w, debug_type type, const char* tag, unsigned depth) {
  const debug_write_ops* f = w.fns;
  debug_class_record* c = type->u.kclass;
  bool structp = type->kind == DEBUG_KIND_STRUCT || type->kind == DEBUG_KIND_CLASS;
  unsigned id = 0;
  if (c != nullptr) {
    id = class_id(w, tag, type);
    if (c->mark == w.h->mark) return f->tag_type(w.state, tag, id, type->kind);
    // Must be set before any member is written. For a struct with a pointer to itself the
    // operations are then start_struct_type, tag_type, pointer_type, struct_field,
    // end_struct_type.
    c->mark = w.h->mark;
  }
  // These two kinds carry fields only; base classes, methods and the virtual table pointer are
  // written just for the class kinds below.
  if (type->kind == DEBUG_KIND_STRUCT || type->kind == DEBUG_KIND_UNION) {
    if (!f->start_struct_type(w.state, tag, id, structp, type->size)) return false;
    if (c != nullptr && c->fields != nullptr)
      for (debug_field** p = c->fields; *p != nullptr; ++p) {
        if (!write_member_type(w, (*p)->type, depth) ||
            !f->struct_field(w.state, (*p)->name, (*p)->u.f.bitpos, (*p)->u.f.bitsize,
                             (*p)->visibility))
          return false;
      }
    return f->end_struct_type(w.state);
  }
  if (c == nullptr)
    return f->start_class_type(w.state, tag, 0, structp, type->size, false, false) &&
           f->end_class_type(w.state);
  // The base that supplies the virtual table pointer is an operand of start_class_type, so it has
  // to be made first. A class that is its own vptrbase makes no type here and is told by the last
  // flag instead.
  if (c->vptrbase != nullptr && c->vptrbase != type && !write_member_type(w, c->vptrbase, depth))
    return false;
  if (!f->start_class_type(w.state, tag, id, structp, type->size, c->vptrbase != nullptr,
                           c->vptrbase == type))
    return false;
  if (c->fields != nullptr)
    for (debug_field** p = c->fields; *p != nullptr; ++p) {
      const debug_field* fl = *p;
      if (!write_member_type(w, fl->type, depth)) return false;
      // The static_member flag decides which part of u is read: u.s for static members, u.f for
      // the others.
      bool ok =
          fl->static_member
              ? f->class_static_member(w.state, fl->name, fl->u.s.physname, fl->visibility)
              : f->struct_field(w.state, fl->name, fl->u.f.bitpos, fl->u.f.bitsize, fl->visibility);
      if (!ok) return false;
    }
  if (c->baseclasses != nullptr)
    for (debug_baseclass** p = c->baseclasses; *p != nullptr; ++p)
      if (!write_member_type(w, (*p)->type, depth) ||
          !f->class_baseclass(w.state, (*p)->bitpos, (*p)->is_virtual, (*p)->visibility))
        return false;
  if (c->methods != nullptr)
    for (debug_method** p = c->methods; *p != nullptr; ++p) {
      if (!f->class_start_method(w.state, (*p)->name)) return false;
      if ((*p)->variants != nullptr)
        for (debug_method_variant** v = (*p)->variants; *v != nullptr; ++v) {
          const debug_method_variant* mv = *v;
          // The context goes beneath the method type, so the variant operation consumes the method
          // type first and learns from its last argument whether a context follows.
          if (mv->context != nullptr && !write_member_type(w, mv->context, depth)) return false;
          if (!write_member_type(w, mv->type, depth)) return false;
          // A voffset of -1 marks a static method; any other value is passed on as it is.
          bool ok =
              mv->voffset == -1
                  ? f->class_static_method_variant(w.state, mv->physname, mv->visibility,
                                                   mv->constp, mv->volatilep)
                  : f->class_method_variant(w.state, mv->physname, mv->visibility, mv->constp,
                                            mv->volatilep, mv->voffset, mv->context != nullptr);
          if (!ok) return false;
        }
      if (!f->class_end_method(w.state)) return false;
    }
  return f->end_class_type(w.state);
}

bool write_type_kind(writer& w, debug_type type, debug_named_object* name, const char* tag,
                     unsigned depth);

// Leaves exactly one type for the caller's operation whenever it succeeds, even where a bound or a
// cycle cuts the walk. The order of the tests matters: bounds first, then references by name, then
// the path check, so that a cycle through a name comes out as a reference and not as an unknown
// type.
bool write_type(writer& w, debug_type type, debug_named_object* name, unsigned depth) {
  const debug_write_ops* f = w.fns;
  void* s = w.state;
  debug_handle* h = w.h;
  if (depth == 0) w.nodes = 0;
  // Evaluated left to right: a null or too deeply nested type uses up no step, and each counter is
  // raised before it is compared.
  if (type == nullptr || depth >= DEBUG_MAX_WALK_NESTING ||
      ++h->write_steps > DEBUG_MAX_WALK_STEPS || ++w.nodes > DEBUG_MAX_TYPE_NODES)
    return f->empty_type(s);
  ++depth;

  // A name not yet marked falls through, and the type beneath it is written out in full.
  if (type->kind == DEBUG_KIND_NAMED && type->u.knamed->name->mark == h->mark)
    return f->typedef_type(s, type->u.knamed->name->name);
  if (type->kind == DEBUG_KIND_TAGGED) {
    debug_named_object* own = type->u.knamed->name;
    // The body is written only when this tag is the very object being defined and is not yet
    // marked. Any other mention becomes a reference, even if the definition comes later in the
    // walk.
    if (own->mark == h->mark || own != name) {
      debug_type real = debug_get_real_type(h, type);
      unsigned id = 0;
      debug_type_kind kind = DEBUG_KIND_STRUCT;
      if (real != nullptr) {
        kind = real->kind;
        // Takes the identifier from the class record itself, so that a reference written before
        // the body carries the same number as the body.
        if (is_class_kind(kind) && real->u.kclass != nullptr) id = class_id(w, own->name, real);
      }
      return f->tag_type(s, own->name, id, kind);
    }
  }

  const char* tag = nullptr;
  if (name != nullptr) {
    // Marked before the walk goes down, so a mention of the name inside its own definition is
    // already a reference.
    name->mark = h->mark;
    // Only tag objects lend their name to the body; a struct defined through a typedef is written
    // with a null tag.
    if (name->kind == DEBUG_OBJECT_TAG) tag = name->name;
  }

  if (type->on_walk_path) return f->empty_type(s);
  type->on_walk_path = true;
  bool ok = write_type_kind(w, type, name, tag, depth);
  // The flag lives in the type and outlasts the pass, so it is cleared on failure too; a leftover
  // flag would make a later walk write an unknown type here.
  type->on_walk_path = false;
  return ok;
}

// Entered only through write_type, which has dealt with null, bounds, references and cycles.
// Operands come first, then the operation: a const pointer to int gives int_type, pointer_type,
// const_type.
bool write_type_kind(writer& w, debug_type type, debug_named_object* name, const char* tag,
                     unsigned depth) {
  const debug_write_ops* f = w.fns;
  void* s = w.state;
  int count;
  switch (type->kind) {
    case DEBUG_KIND_ILLEGAL:
      debug_error("debug_write_type: illegal type encountered");
      return false;
    case DEBUG_KIND_INDIRECT:
      // The slot is read at the time of writing, so a type filled in after the reference was made
      // is found; one still empty is unknown.
      if (*type->u.kindirect->slot == nullptr) return f->empty_type(s);
      // Passes the name on, so that a definition reached through a slot keeps its tag.
      return write_type(w, *type->u.kindirect->slot, name, depth);
    case DEBUG_KIND_VOID: return f->void_type(s);
    case DEBUG_KIND_INT: return f->int_type(s, type->size, type->u.kint);
    case DEBUG_KIND_FLOAT: return f->float_type(s, type->size);
    case DEBUG_KIND_COMPLEX: return f->complex_type(s, type->size);
    case DEBUG_KIND_BOOL: return f->bool_type(s, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: return write_class_type(w, type, tag, depth);
    case DEBUG_KIND_ENUM:
      if (type->u.kenum == nullptr) return f->enum_type(s, tag, nullptr, nullptr);
      return f->enum_type(s, tag, type->u.kenum->names, type->u.kenum->values);
    case DEBUG_KIND_POINTER:
      return write_type(w, type->u.kpointer, nullptr, depth) && f->pointer_type(s);
    case DEBUG_KIND_REFERENCE:
      return write_type(w, type->u.kreference, nullptr, depth) && f->reference_type(s);
    case DEBUG_KIND_CONST: return write_type(w, type->u.kconst, nullptr, depth) && f->const_type(s);
    case DEBUG_KIND_VOLATILE:
      return write_type(w, type->u.kvolatile, nullptr, depth) && f->volatile_type(s);
    case DEBUG_KIND_FUNCTION:
      // A function returning int and taking char and long makes int, char, long and then calls
      // function_type with a count of 2; the last argument is consumed first. The && chain also
      // sets count before it is read.
      return write_type(w, type->u.kfunction->return_type, nullptr, depth) &&
             write_type_list(w, type->u.kfunction->arg_types, &count, depth) &&
             f->function_type(s, count, type->u.kfunction->varargs);
    case DEBUG_KIND_RANGE:
      return write_type(w, type->u.krange->type, nullptr, depth) &&
             f->range_type(s, type->u.krange->lower, type->u.krange->upper);
    case DEBUG_KIND_ARRAY:
      // Element before range, so array_type consumes the range first.
      return write_type(w, type->u.karray->element_type, nullptr, depth) &&
             write_type(w, type->u.karray->range_type, nullptr, depth) &&
             f->array_type(s, type->u.karray->lower, type->u.karray->upper,
                           type->u.karray->stringp);
    case DEBUG_KIND_SET:
      return write_type(w, type->u.kset->type, nullptr, depth) &&
             f->set_type(s, type->u.kset->bitstringp);
    case DEBUG_KIND_OFFSET:
      return write_type(w, type->u.koffset->base_type, nullptr, depth) &&
             write_type(w, type->u.koffset->target_type, nullptr, depth) && f->offset_type(s);
    case DEBUG_KIND_METHOD: {
      debug_method_type* m = type->u.kmethod;
      if (!write_type(w, m->return_type, nullptr, depth) ||
          !write_type_list(w, m->arg_types, &count, depth))
        return false;
      // The domain is made last and only when there is one; the flag given to method_type says
      // whether to consume it.
      if (m->domain_type != nullptr && !write_type(w, m->domain_type, nullptr, depth)) return false;
      return f->method_type(s, m->domain_type != nullptr, count, m->varargs);
    }
    case DEBUG_KIND_NAMED: return write_type(w, type->u.knamed->type, nullptr, depth);
    case DEBUG_KIND_TAGGED: return write_type(w, type->u.knamed->type, type->u.knamed->name, depth);
  }
  return false;
}

bool write_name(writer& w, debug_named_object* n);

// Lines below the start go out before the block opens, and those below the end before it closes,
// whether or not the block itself is written.
bool write_block(writer& w, debug_block* b) {
  if (!write_linenos(w, b->start)) return false;
  // A nested block without locals is left out, but its children are still visited and appear in
  // the nearest written block around it. The outermost block is written even when empty.
  bool own = b->locals != nullptr || b->parent == nullptr;
  if (own) {
    if (!w.fns->start_block(w.state, b->start)) return false;
    if (b->locals != nullptr)
      for (debug_named_object* n = b->locals->list; n != nullptr; n = n->next)
        if (!write_name(w, n)) return false;
  }
  for (debug_block* c = b->children; c != nullptr; c = c->next)
    if (!write_block(w, c)) return false;
  if (!write_linenos(w, b->end)) return false;
  return !own || w.fns->end_block(w.state, b->end);
}

bool write_function(writer& w, debug_named_object* n) {
  const debug_function_record* fn = n->u.function;
  // The return type must directly precede start_function, which consumes it; each parameter's type
  // likewise precedes its own operation.
  if (!write_linenos(w, fn->blocks->start) || !write_type(w, fn->return_type, nullptr, 0) ||
      !w.fns->start_function(w.state, n->name, n->linkage == DEBUG_LINKAGE_GLOBAL))
    return false;
  for (debug_parameter* p = fn->parameters; p != nullptr; p = p->next)
    if (!write_type(w, p->type, nullptr, 0) ||
        !w.fns->function_parameter(w.state, p->name, p->kind, p->val))
      return false;
  return write_block(w, fn->blocks) && w.fns->end_function(w.state);
}

// Each type here starts at depth 0. Type and tag objects pass themselves as the name, which marks
// them as written; variables and constants only use a type and pass null.
bool write_name(writer& w, debug_named_object* n) {
  const debug_write_ops* f = w.fns;
  switch (n->kind) {
    case DEBUG_OBJECT_TYPE: return write_type(w, n->u.type, n, 0) && f->typdef(w.state, n->name);
    case DEBUG_OBJECT_TAG: return write_type(w, n->u.tag, n, 0) && f->tag(w.state, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type(w, n->u.variable->type, nullptr, 0) &&
             f->variable(w.state, n->name, n->u.variable->kind, n->u.variable->val);
    case DEBUG_OBJECT_FUNCTION: return write_function(w, n);
    case DEBUG_OBJECT_INT_CONSTANT:
      return f->int_constant(w.state, n->name, static_cast<orx_vma>(n->u.int_constant));
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return f->float_constant(w.state, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type(w, n->u.typed_constant->type, nullptr, 0) &&
             f->typed_constant(w.state, n->name, n->u.typed_constant->val);
  }
  return false;
}

}  // namespace

// Can be run again on the same handle, as the marks, step count and line cursor are set up afresh
// for each pass.
bool debug_write(debug_handle* h, const debug_write_ops* fns, void* state) {
  writer w{h, fns, state};
  // A new mark value makes the marks of earlier passes stale at once, without a walk to clear
  // them.
  ++h->mark;
  h->write_steps = 0;
  h->base_id = h->class_id;
  h->id_list = nullptr;
  for (debug_compunit* u = h->units; u != nullptr; u = u->next) {
    h->current_write_lineno = u->linenos;
    h->current_write_lineno_index = 0;
    if (!fns->start_compilation_unit(state, u->files->filename)) return false;
    for (debug_source_file* f = u->files; f != nullptr; f = f->next) {
      // The first file has already been named by start_compilation_unit, so only the later ones
      // are announced.
      if (f != u->files && !fns->start_source(state, f->filename)) return false;
      if (f->globals != nullptr)
        for (debug_named_object* n = f->globals->list; n != nullptr; n = n->next)
          if (!write_name(w, n)) return false;
    }
    // The highest address flushes lines left after the last function, before the next unit moves
    // the cursor to its own chunks.
    if (!write_linenos(w, ~orx_vma{0})) return false;
  }
  return true;
}
