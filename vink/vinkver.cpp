// Version nodes. Only a pattern that is global in one node and local in
// another is a conflict: the same pattern twice in one kind is harmless.
#include "vink/vinkver.h"

#include <cstring>

#include "support/alloc.h"
#include "vink/vinkmsg.h"

namespace vink {

// Builds version nodes from lists of patterns and keeps the registered ones in a global list,
// numbered in order of registration. A node is made unnamed from its global and local patterns,
// then checked against the earlier nodes and appended when it is registered. Dependencies are
// looked up by name in that same list, so a node has to be registered before another can depend on
// it.
elf_version_tree* lang_elf_version_info = nullptr;
unsigned int version_index = 0;

// The new pattern goes in front of orig. Only the pointer is stored, so the string must outlive
// the node.
elf_version_expr* lang_new_vers_regex(elf_version_expr* orig, const char* pattern) {
  auto* ret = static_cast<elf_version_expr*>(support::xmalloc(sizeof(elf_version_expr)));
  ret->next = orig;
  ret->pattern = pattern;
  return ret;
}

elf_version_tree* lang_new_vers_node(elf_version_expr* globals, elf_version_expr* locals) {
  auto* ret = static_cast<elf_version_tree*>(support::xmalloc(sizeof(elf_version_tree)));
  ret->next = nullptr;
  ret->name = nullptr;
  ret->vernum = 0;
  ret->globals = globals;
  ret->locals = locals;
  ret->deps = nullptr;
  ret->name_indx = static_cast<unsigned int>(-1);
  ret->used = 0;
  return ret;
}

namespace {

void report_clashes(const elf_version_expr* mine, bool mine_global) {
  for (const elf_version_expr* e = mine; e != nullptr; e = e->next)
    for (const elf_version_tree* t = lang_elf_version_info; t != nullptr; t = t->next)
      for (const elf_version_expr* o = mine_global ? t->locals : t->globals; o != nullptr;
           o = o->next)
        if (strcmp(e->pattern, o->pattern) == 0)
          einfo("%X%P: duplicate expression `%s' in version information\n", e->pattern);
}

}  // namespace

void lang_register_vers_node(const char* name, elf_version_tree* version, elf_version_deps* deps) {
  // A duplicate tag is reported, but the node is still added.
  for (const elf_version_tree* t = lang_elf_version_info; t != nullptr; t = t->next)
    if (strcmp(t->name, name) == 0) einfo("%X%P: duplicate version tag `%s'\n", name);
  // Both checks run before the node is linked in, so its patterns are compared only with those of
  // earlier nodes.
  report_clashes(version->globals, true);
  report_clashes(version->locals, false);
  version->deps = deps;
  version->name = name;
  // Numbers start at 1, leaving 0 for a node not yet registered.
  version->vernum = ++version_index;
  elf_version_tree** pp = &lang_elf_version_info;
  while (*pp != nullptr) pp = &(*pp)->next;
  *pp = version;
}

elf_version_deps* lang_add_vers_depend(elf_version_deps* list, const char* name) {
  auto* ret = static_cast<elf_version_deps*>(support::xmalloc(sizeof(elf_version_deps)));
  ret->next = list;
  ret->version_needed = nullptr;
  for (elf_version_tree* t = lang_elf_version_info; t != nullptr; t = t->next) {
    if (strcmp(t->name, name) == 0) {
      ret->version_needed = t;
      return ret;
    }
  }
  // The entry is returned even so, with version_needed null, and users of the list must allow for
  // that.
  einfo("%X%P: unable to find version dependency `%s'\n", name);
  return ret;
}

}  // namespace vink
