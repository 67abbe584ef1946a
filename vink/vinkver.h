// Symbol version information from a version script or a VERSION block: the
// list of version nodes that the ELF back end applies to the dynamic symbols
// when the emulation sizes the dynamic sections.
#pragma once

namespace vink {

struct elf_version_expr {
  elf_version_expr* next;
  const char* pattern;  // may hold "*" and "?"
};

struct elf_version_tree;

struct elf_version_deps {
  elf_version_deps* next;
  elf_version_tree* version_needed;  // null when the tag was not registered
};

struct elf_version_tree {
  elf_version_tree* next;
  const char* name;
  unsigned int vernum;  // 1 for the first node registered
  elf_version_expr* globals;
  elf_version_expr* locals;
  elf_version_deps* deps;
  unsigned int name_indx;  // in the dynamic string table; -1 until set
  int used;
};

extern elf_version_tree* lang_elf_version_info;
extern unsigned int version_index;

// Lists are built by putting each new item in front.
elf_version_expr* lang_new_vers_regex(elf_version_expr* orig, const char* pattern);
elf_version_tree* lang_new_vers_node(elf_version_expr* globals, elf_version_expr* locals);
void lang_register_vers_node(const char* name, elf_version_tree* version, elf_version_deps* deps);
elf_version_deps* lang_add_vers_depend(elf_version_deps* list, const char* name);

}  // namespace vink
