// The records of the debugging model and their builders: compilation units,
// source files, namespaces of named objects, functions with their parameters
// and blocks, line-number chunks, variables and constants.
//
// Readers call the builders in file order; a builder that cannot apply
// prints its message and returns false, leaving the handle as it was.
#include <cstdio>
#include <cstring>

#include "praxen/debug/debug-internal.h"

void debug_error(const char* message) { std::fprintf(stderr, "%s\n", message); }

// The handle starts with no current unit, so the builders that need one refuse until
// debug_set_filename is called.
debug_handle* debug_init() { return debug_zalloc<debug_handle>(); }

namespace {

// Appends in constant time and keeps the order of the calls, which is the order debug_write
// visits. The namespace is created with its first name. The name pointer is stored as given, so
// the string must outlive the model.
debug_named_object* debug_add_to_namespace(debug_namespace** nsp, const char* name,
                                           debug_object_kind kind, debug_linkage linkage) {
  auto* n = debug_zalloc<debug_named_object>();
  n->name = name;
  n->kind = kind;
  n->linkage = linkage;
  debug_namespace* ns = *nsp;
  if (ns == nullptr) {
    ns = debug_zalloc<debug_namespace>();
    // In an empty list the tail points at the head, so the first append needs no case of its own.
    ns->tail = &ns->list;
    *nsp = ns;
  }
  *ns->tail = n;
  ns->tail = &n->next;
  return n;
}

// Adds to the locals of the innermost open block, or to the file's globals outside functions.
// Returns null after printing the message, so callers test the result before filling in the value.
debug_named_object* debug_add_to_current_namespace(debug_handle* h, const char* name,
                                                   debug_object_kind kind, debug_linkage linkage) {
  if (h->current_unit == nullptr || h->current_file == nullptr) {
    debug_error("debug_add_to_current_namespace: no current file");
    return nullptr;
  }
  debug_namespace** nsp =
      h->current_block != nullptr ? &h->current_block->locals : &h->current_file->globals;
  return debug_add_to_namespace(nsp, name, kind, linkage);
}

}  // namespace

// Goes to the file's globals even while a block is open. There is no check here: the caller must
// have made sure that a current file exists.
debug_named_object* debug_add_global(debug_handle* h, const char* name, debug_object_kind kind,
                                     debug_linkage linkage) {
  return debug_add_to_namespace(&h->current_file->globals, name, kind, linkage);
}

// Appends a unit whose first file is the named one; a null name becomes an empty one. Everything
// current is reset, so nothing that follows attaches to the unit before.
bool debug_set_filename(debug_handle* h, const char* name) {
  if (name == nullptr) name = "";
  auto* file = debug_zalloc<debug_source_file>();
  file->filename = name;
  auto* unit = debug_zalloc<debug_compunit>();
  unit->files = file;
  debug_compunit** pp = &h->units;
  while (*pp != nullptr) pp = &(*pp)->next;
  *pp = unit;
  h->current_unit = unit;
  h->current_file = file;
  h->current_function = nullptr;
  h->current_block = nullptr;
  // With no current chunk, the next debug_record_line hangs its chunk on the new unit instead of
  // extending the old unit's chain.
  h->current_lineno = nullptr;
  return true;
}

// Returns to a file the unit already has, so that its globals stay together: the names a.c, b.h,
// a.c give two records, with the first current again. The open function and block are not touched.
bool debug_start_source(debug_handle* h, const char* name) {
  if (h->current_unit == nullptr) {
    debug_error("debug_start_source: no debug_set_filename call");
    return false;
  }
  if (name == nullptr) name = "";
  debug_source_file** pp = &h->current_unit->files;
  for (; *pp != nullptr; pp = &(*pp)->next) {
    debug_source_file* f = *pp;
    // Comparing the first characters spares most calls of strcmp; for an empty name both are the
    // terminator.
    if (f->filename[0] == name[0] && std::strcmp(f->filename, name) == 0) {
      h->current_file = f;
      return true;
    }
  }
  auto* file = debug_zalloc<debug_source_file>();
  file->filename = name;
  *pp = file;
  h->current_file = file;
  return true;
}

// Opens a function together with its outermost block, the one without a parent. It stays current
// until debug_end_function, and parameters, locals and nested blocks attach to it meanwhile.
bool debug_record_function(debug_handle* h, const char* name, debug_type return_type, bool global,
                           orx_vma addr) {
  if (name == nullptr) name = "";
  if (return_type == nullptr) return false;
  if (h->current_unit == nullptr) {
    debug_error("debug_record_function: no debug_set_filename call");
    return false;
  }
  auto* f = debug_zalloc<debug_function_record>();
  f->return_type = return_type;
  auto* b = debug_zalloc<debug_block>();
  b->start = addr;
  // The end is not known yet; the highest address stands in until debug_end_function sets it.
  b->end = ~orx_vma{0};
  f->blocks = b;
  h->current_function = f;
  h->current_block = b;
  // The new block is already current here, but debug_add_global ignores it, so the function is
  // listed in the file and not among its own locals.
  debug_named_object* n = debug_add_global(h, name, DEBUG_OBJECT_FUNCTION,
                                           global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  return true;
}

// Appends to the current function, so the order of calls is the order of the parameters. A null
// name or type is refused without a message.
bool debug_record_parameter(debug_handle* h, const char* name, debug_type type,
                            debug_parm_kind kind, orx_vma val) {
  if (name == nullptr || type == nullptr) return false;
  if (h->current_unit == nullptr || h->current_function == nullptr) {
    debug_error("debug_record_parameter: no current function");
    return false;
  }
  auto* p = debug_zalloc<debug_parameter>();
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->val = val;
  debug_parameter** pp = &h->current_function->parameters;
  while (*pp != nullptr) pp = &(*pp)->next;
  *pp = p;
  return true;
}

bool debug_end_function(debug_handle* h, orx_vma addr) {
  if (h->current_unit == nullptr || h->current_block == nullptr || h->current_function == nullptr) {
    debug_error("debug_end_function: no current function");
    return false;
  }
  // Only the outermost block may be current here. After two calls of debug_start_block, two of
  // debug_end_block must come first.
  if (h->current_block->parent != nullptr) {
    debug_error("debug_end_function: some blocks were not closed");
    return false;
  }
  h->current_block->end = addr;
  h->current_function = nullptr;
  h->current_block = nullptr;
  return true;
}

// Nests a block in the current one and makes it current. As debug_record_function makes the
// outermost block, this works only inside a function.
bool debug_start_block(debug_handle* h, orx_vma addr) {
  if (h->current_unit == nullptr || h->current_block == nullptr) {
    debug_error("debug_start_block: no current block");
    return false;
  }
  auto* b = debug_zalloc<debug_block>();
  b->parent = h->current_block;
  b->start = addr;
  b->end = ~orx_vma{0};
  debug_block** pp = &h->current_block->children;
  while (*pp != nullptr) pp = &(*pp)->next;
  *pp = b;
  h->current_block = b;
  return true;
}

bool debug_end_block(debug_handle* h, orx_vma addr) {
  if (h->current_unit == nullptr || h->current_block == nullptr) {
    debug_error("debug_end_block: no current block");
    return false;
  }
  debug_block* parent = h->current_block->parent;
  // The outermost block is closed by debug_end_function, which also clears the current function.
  if (parent == nullptr) {
    debug_error("debug_end_block: attempt to close top level block");
    return false;
  }
  h->current_block->end = addr;
  h->current_block = parent;
  return true;
}

// Adds to the last chunk while it has room and belongs to the current file; otherwise it starts
// another. Lines from a.c, b.h and a.c again take three chunks, as earlier ones are not reopened,
// and this keeps the recorded order across files.
bool debug_record_line(debug_handle* h, uint32_t lineno, orx_vma addr) {
  if (h->current_unit == nullptr) {
    debug_error("debug_record_line: no current unit");
    return false;
  }
  debug_line_chunk* l = h->current_lineno;
  if (l != nullptr && l->file == h->current_file) {
    for (unsigned i = 0; i < DEBUG_LINENO_COUNT; ++i) {
      if (l->linenos[i] == DEBUG_LINENO_FREE) {
        l->linenos[i] = lineno;
        l->addrs[i] = addr;
        return true;
      }
    }
  }
  auto* n = debug_zalloc<debug_line_chunk>();
  n->file = h->current_file;
  n->linenos[0] = lineno;
  n->addrs[0] = addr;
  // The free mark shows this function where to add and write_linenos where to stop, so each unused
  // slot must carry it.
  for (unsigned i = 1; i < DEBUG_LINENO_COUNT; ++i) n->linenos[i] = DEBUG_LINENO_FREE;
  if (h->current_lineno == nullptr)
    h->current_unit->linenos = n;
  else
    h->current_lineno->next = n;
  h->current_lineno = n;
  return true;
}

bool debug_start_common_block(debug_handle*, const char*) {
  debug_error("debug_start_common_block: not implemented");
  return false;
}

bool debug_end_common_block(debug_handle*, const char*) {
  debug_error("debug_end_common_block: not implemented");
  return false;
}

bool debug_record_label(debug_handle*, const char*, debug_type, orx_vma) {
  debug_error("debug_record_label not implemented");
  return false;
}

// The constant belongs to the open block if there is one, else to the file. The two builders below
// choose the same way.
bool debug_record_int_const(debug_handle* h, const char* name, int32_t val) {
  if (name == nullptr) return false;
  debug_named_object* n =
      debug_add_to_current_namespace(h, name, DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.int_constant = val;
  return true;
}

bool debug_record_float_const(debug_handle* h, const char* name, double val) {
  if (name == nullptr) return false;
  debug_named_object* n =
      debug_add_to_current_namespace(h, name, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.float_constant = val;
  return true;
}

bool debug_record_typed_const(debug_handle* h, const char* name, debug_type type, orx_vma val) {
  // Tested before the object is added, since an object once in the namespace is not taken out
  // again.
  if (name == nullptr || type == nullptr) return false;
  debug_named_object* n =
      debug_add_to_current_namespace(h, name, DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  auto* tc = debug_zalloc<debug_typed_constant>();
  tc->type = type;
  tc->val = val;
  n->u.typed_constant = tc;
  return true;
}

// The kind alone picks the place. A DEBUG_STATIC variable recorded inside a function still goes to
// the file's globals, with static linkage; kinds other than global and static need an open block
// and become automatic.
bool debug_record_variable(debug_handle* h, const char* name, debug_type type, debug_var_kind kind,
                           orx_vma val) {
  if (name == nullptr || type == nullptr) return false;
  if (h->current_unit == nullptr || h->current_file == nullptr) {
    debug_error("debug_record_variable: no current file");
    return false;
  }
  debug_namespace** nsp;
  debug_linkage linkage;
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC) {
    nsp = &h->current_file->globals;
    linkage = kind == DEBUG_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC;
  } else {
    if (h->current_block == nullptr) {
      debug_error("debug_record_variable: no current block");
      return false;
    }
    nsp = &h->current_block->locals;
    linkage = DEBUG_LINKAGE_AUTOMATIC;
  }
  // Reached only after all the checks, so a refused variable leaves no entry behind.
  debug_named_object* n = debug_add_to_namespace(nsp, name, DEBUG_OBJECT_VARIABLE, linkage);
  auto* v = debug_zalloc<debug_variable>();
  v->kind = kind;
  v->type = type;
  v->val = val;
  n->u.variable = v;
  return true;
}
