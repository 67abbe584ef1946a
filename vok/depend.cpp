// The make dependency file.  Make reads what is written here as rules, so a
// name must never be able to end the rule or start a recipe: a name holding
// a newline or another control character is left out (with a warning), and
// the characters make treats specially inside a prerequisite list ("$", "#",
// blanks, and backslashes before them or at the end) are quoted.
#include "vok/depend.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "vok/driver.h"
#include "vok/messages.h"

namespace {

struct dependency {
  std::string name;
  bool writable;  // false: the name holds a control character
};

// The dependency file asked for, and the names registered for it; the column
// is the writer's position on the current line.
struct depend_state {
  std::string dep_file;
  bool collecting = false;
  // In registration order; written newest first.
  std::vector<dependency> dep_chain;
  std::unordered_set<std::string> dep_names;
  int column = 0;
};
depend_state depend;

bool holds_control_character(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return true;
  return false;
}

void put(std::FILE* out, char c, int& length) {
  if (out) std::putc(c, out);
  ++length;
}

// Writes one item of the rule: the target followed by ":" (spacer ':'), or a
// prerequisite preceded by a space (spacer ' '), wrapping before an item that
// would reach column 70.
void wrap_output(std::FILE* out, const char* item, char spacer) {
  int length = quote_string_for_make(nullptr, item);
  if (length == 0) return;
  if (spacer == ' ') {
    if (depend.column != 0 && depend.column + length >= 70) {
      std::fputs(" \\\n ", out);
      depend.column = 0;
    } else {
      std::putc(' ', out);
      ++depend.column;
    }
  }
  depend.column += quote_string_for_make(out, item);
  if (spacer == ':') {
    std::putc(':', out);
    ++depend.column;
  }
}

}  // namespace

void start_dependencies(const char* filename) {
  depend.dep_file = filename;
  depend.collecting = true;
}

void register_dependency(const char* filename) {
  if (!depend.collecting) return;
  if (!depend.dep_names.insert(filename).second) return;
  bool writable = !holds_control_character(filename);
  if (!writable)
    yop_warn("a file name holding a control character is left out of the dependency file");
  depend.dep_chain.push_back({filename, writable});
}

int quote_string_for_make(std::FILE* out, const char* name) {
  int length = 0;
  int backslashes = 0;  // directly before the current character
  for (const char* p = name;; ++p) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '#' || c == '\0') {
      // Each backslash in front of a blank, a "#" or the end would escape
      // it, so it is doubled; the blank or "#" then gets its own.
      for (; backslashes > 0; --backslashes) put(out, '\\', length);
      if (c == '\0') break;
      put(out, '\\', length);
    } else if (c == '$') {
      put(out, '$', length);
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    put(out, c, length);
  }
  return length;
}

void print_dependencies() {
  if (!depend.collecting) return;
  std::FILE* out = std::fopen(depend.dep_file.c_str(), "w");
  if (!out) {
    yop_warn("Can't open `%s' for writing", depend.dep_file.c_str());
    return;
  }
  depend.column = 0;
  wrap_output(out, out_file_name, ':');
  for (auto d = depend.dep_chain.rbegin(); d != depend.dep_chain.rend(); ++d)
    if (d->writable) wrap_output(out, d->name.c_str(), ' ');
  std::putc('\n', out);
  if (std::fclose(out) != 0) yop_warn("Can't close %s", depend.dep_file.c_str());
}

void depend_reset() { depend = depend_state{}; }
