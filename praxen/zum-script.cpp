// The librarian script language read by "zum -M": one command a line (OPEN,
// CREATE, ADDMOD, ADDLIB, DELETE, REPLACE, EXTRACT, DIRECTORY, CLEAR, LIST,
// SAVE, VERBOSE, END). The output archive is built as "<name>-tmp" and takes
// the archive's name only on SAVE.
//
// The scanner splits the input into words; the parser below takes one line at
// a time and carries a command out as soon as its form is complete, so a
// stray word after a complete command is reported after the command ran.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

#include "praxen/utils.h"
#include "praxen/zum.h"
#include "support/alloc.h"

namespace {

enum token_kind {
  tok_eof,
  tok_eol,
  tok_name,
  tok_lparen,
  tok_rparen,
  tok_comma,
  tok_addlib,
  tok_addmod,
  tok_clear,
  tok_create,
  tok_delete,
  tok_directory,
  tok_end,
  tok_extract,
  tok_fulldir,
  tok_help,
  tok_list,
  tok_open,
  tok_replace,
  tok_save,
  tok_verbose,
};

struct keyword {
  const char* upper;
  token_kind kind;
};

// clang-format off
constexpr keyword kKeywords[] = {
    {"ADDLIB", tok_addlib}, {"ADDMOD", tok_addmod}, {"CLEAR", tok_clear},
    {"CREATE", tok_create}, {"DELETE", tok_delete}, {"DIRECTORY", tok_directory},
    {"END", tok_end},       {"EXTRACT", tok_extract}, {"FULLDIR", tok_fulldir},
    {"HELP", tok_help},     {"LIST", tok_list},       {"OPEN", tok_open},
    {"REPLACE", tok_replace}, {"SAVE", tok_save},     {"VERBOSE", tok_verbose},
};
// clang-format on

struct token {
  token_kind kind;
  std::string text;
};

int linenumber = 0;

orx_file* oorx = nullptr;
std::string real_name;
FILE* outfile = stdout;

// The open archive's members in order, with an index by name, so that no
// command walks the whole list. Each member has a key that orders it: an
// addition at the front takes one below the lowest, one at the end one above
// the highest. The chain of the output archive is written from it on SAVE.
class member_list {
 public:
  void clear() {
    by_key_.clear();
    by_name_.clear();
    low_ = 0;
    high_ = 0;
  }
  void push_front(orx_file* member) { add(--low_, member); }
  void push_back(orx_file* member) { add(high_++, member); }
  // The keys of the members of that name, in order; null when there are none.
  const std::set<long>* named(const std::string& name) const {
    auto found = by_name_.find(name);
    return found == by_name_.end() || found->second.empty() ? nullptr : &found->second;
  }
  orx_file* at(long key) const { return by_key_.at(key); }
  // Puts a member of the same name in the place of the one at key.
  void put(long key, orx_file* member) { by_key_[key] = member; }
  void erase_named(const std::string& name) {
    auto found = by_name_.find(name);
    if (found == by_name_.end()) return;
    for (long key : found->second) by_key_.erase(key);
    by_name_.erase(found);
  }
  template <typename F>
  void for_each(F f) const {
    for (const auto& [key, member] : by_key_) f(member);
  }
  void relink(orx_file* archive) const {
    orx_file** last = &archive->first_member;
    for (const auto& [key, member] : by_key_) {
      *last = member;
      last = &member->next_member;
    }
    *last = nullptr;
  }

 private:
  void add(long key, orx_file* member) {
    by_key_[key] = member;
    if (member->filename) by_name_[member->filename].insert(key);
  }
  std::map<long, orx_file*> by_key_;
  std::unordered_map<std::string, std::set<long>> by_name_;
  long low_ = 0;
  long high_ = 0;
};

member_list members;

bool name_char(int c) {
  return std::isalnum(c) || c == '$' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

// A keyword written all in upper case or all in lower case.
token_kind keyword_of(const std::string& word) {
  for (const keyword& k : kKeywords) {
    if (word.size() != std::strlen(k.upper)) continue;
    bool upper = true, lower = true;
    for (size_t i = 0; i < word.size(); ++i) {
      upper = upper && word[i] == k.upper[i];
      lower = lower && word[i] == std::tolower(static_cast<unsigned char>(k.upper[i]));
    }
    if (upper || lower) return k.kind;
  }
  return tok_name;
}

token next_token() {
  for (;;) {
    int c = std::getchar();
    if (c == EOF) return {tok_eof, {}};
    if (c == '\n') {
      ++linenumber;
      return {tok_eol, {}};
    }
    if (c == '+') {
      int d = std::getchar();
      if (d == '\n') {
        ++linenumber;
        continue;
      }
      if (d != EOF) std::ungetc(d, stdin);
      std::putchar(c);
      continue;
    }
    if (c == '*' || c == ';') {
      while ((c = std::getchar()) != EOF && c != '\n') {
      }
      if (c == '\n') std::ungetc(c, stdin);
      continue;
    }
    if (c == ' ') continue;
    if (c == '(') return {tok_lparen, {}};
    if (c == ')') return {tok_rparen, {}};
    if (c == ',') return {tok_comma, {}};
    if (name_char(c)) {
      std::string word(1, static_cast<char>(c));
      while ((c = std::getchar()) != EOF && name_char(c)) word.push_back(static_cast<char>(c));
      if (c != EOF) std::ungetc(c, stdin);
      token_kind kind = keyword_of(word);
      return {kind, kind == tok_name ? word : std::string()};
    }
    std::putchar(c);
  }
}

void prompt() {
  if (interactive) {
    std::printf("ZUM >");
    std::fflush(stdout);
  }
}

// Names of a command, newest first as the commands expect them.
using name_list = std::vector<std::string>;

orx_file* open_default(const std::string& name) { return orx_openr(name.c_str(), nullptr); }

bool need_output(const char* message) {
  if (oorx) return true;
  std::fprintf(stderr, message, program_name);
  maybequit();
  return false;
}

void zum_open(const std::string& name, bool create) {
  real_name = name;
  members.clear();
  std::string tmp = name + "-tmp";
  // The handle keeps its own copy of the name.
  oorx = orx_openw(tmp.c_str(), nullptr);
  if (!oorx) {
    std::fprintf(stderr, "%s: Can't open output archive %s\n", program_name, tmp.c_str());
    maybequit();
    return;
  }
  if (!create) {
    orx_file* iorx = open_default(name);
    if (!iorx) {
      std::fprintf(stderr, "%s: Can't open input archive %s\n", program_name, name.c_str());
      maybequit();
      return;
    }
    if (!orx_check_format(iorx, orx_archive)) {
      std::fprintf(stderr, "%s: file %s is not an archive\n", program_name, name.c_str());
      maybequit();
      return;
    }
    for (orx_file* element = orx_openr_next_archived_file(iorx, nullptr); element;
         element = orx_openr_next_archived_file(iorx, element))
      members.push_back(element);
  }
  orx_set_format(oorx, orx_archive);
  oorx->has_symbol_map = true;
}

void zum_addmod(const name_list& list) {
  if (!need_output("%s: no open output archive\n")) return;
  for (const std::string& name : list) {
    orx_file* file = open_default(name);
    if (!file) {
      std::fprintf(stderr, "%s: can't open file %s\n", program_name, name.c_str());
      maybequit();
      continue;
    }
    members.push_front(file);
  }
}

void zum_addlib(const std::string& name, const name_list* list) {
  if (!need_output("%s: no output archive specified yet\n")) return;
  orx_file* arch = open_inarch(name.c_str(), nullptr);
  if (!arch) return;
  if (!list) {
    for (orx_file* member = arch->next_member; member; member = member->next_member)
      members.push_front(member);
    arch->next_member = nullptr;
    return;
  }
  // Each named member moves over once, so a name given again finds nothing.
  std::unordered_map<std::string, std::vector<orx_file*>> by_name;
  for (orx_file* member = arch->next_member; member; member = member->next_member)
    if (member->filename) by_name[member->filename].push_back(member);
  orx_file** last = &arch->next_member;
  for (const std::string& wanted : *list) {
    auto found = by_name.find(wanted);
    if (found == by_name.end()) {
      std::fprintf(stderr, "No entry %s in archive.\n", wanted.c_str());
      continue;
    }
    for (orx_file* member : found->second) members.push_front(member);
    by_name.erase(found);
  }
  // What stays is what was not taken, in its order.
  for (orx_file* member = arch->next_member; member;) {
    orx_file* next = member->next_member;
    if (member->filename && by_name.count(member->filename) == 0) {
      member = next;
      continue;
    }
    *last = member;
    last = &member->next_member;
    member = next;
  }
  *last = nullptr;
}

void zum_delete(const name_list& list) {
  if (!need_output("%s: no open output archive\n")) return;
  for (const std::string& name : list) {
    if (members.named(name)) {
      members.erase_named(name);
      continue;
    }
    std::fprintf(stderr, "%s: can't find module file %s\n", program_name, name.c_str());
    maybequit();
  }
}

void zum_replace(const name_list& list) {
  if (!need_output("%s: no open output archive\n")) return;
  for (const std::string& name : list) {
    if (const std::set<long>* keys = members.named(name)) {
      for (long key : *keys) {
        orx_file* file = open_default(name);
        if (!file) {
          std::fprintf(stderr, "%s: can't open file %s\n", program_name, name.c_str());
          maybequit();
        } else {
          members.put(key, file);
        }
      }
      continue;
    }
    std::fprintf(stderr, "%s: can't find module file %s\n", program_name, name.c_str());
    orx_file* file = open_default(name);
    if (!file) {
      std::fprintf(stderr, "%s: can't open file %s\n", program_name, name.c_str());
      maybequit();
    } else {
      members.push_back(file);
    }
  }
}

void zum_extract(const name_list& list) {
  if (!need_output("%s: no open  archive\n")) return;
  for (const std::string& name : list) {
    const std::set<long>* keys = members.named(name);
    if (!keys) {
      std::fprintf(stderr, "%s: can't find module file %s\n", program_name, name.c_str());
      continue;
    }
    extract_file(members.at(*keys->begin()));
  }
}

void zum_directory(const std::string& name, const name_list* list, const std::string* file) {
  orx_file* arch = open_inarch(name.c_str(), nullptr);
  if (!arch) return;
  outfile = stdout;
  if (file) {
    outfile = std::fopen(file->c_str(), "w");
    if (!outfile) {
      outfile = stdout;
      std::fprintf(stderr, "Can't open file %s\n", file->c_str());
    }
  }
  if (!list) {
    for (orx_file* m = arch->next_member; m; m = m->next_member)
      print_arelt_descr(outfile, m, verbose);
  } else {
    std::unordered_map<std::string, std::vector<orx_file*>> by_name;
    for (orx_file* m = arch->next_member; m; m = m->next_member)
      if (m->filename) by_name[m->filename].push_back(m);
    for (const std::string& wanted : *list) {
      auto found = by_name.find(wanted);
      if (found == by_name.end()) {
        std::fprintf(stderr, "No entry %s in archive.\n", wanted.c_str());
        continue;
      }
      for (orx_file* m : found->second) print_arelt_descr(outfile, m, verbose);
    }
  }
  orx_close(arch);
  if (outfile != stdout) std::fclose(outfile);
  outfile = stdout;
}

void zum_clear() {
  if (oorx) members.clear();
}

void zum_list() {
  if (!need_output("%s: no open output archive\n")) return;
  verbose = true;
  outfile = stdout;
  std::fprintf(outfile, "Current open archive is %s\n", oorx->filename);
  members.for_each([](orx_file* m) { print_arelt_descr(outfile, m, true); });
}

void zum_save() {
  if (!need_output("%s: no open output archive\n")) return;
  std::string tmp = oorx->filename;
  members.relink(oorx);
  members.clear();
  orx_close(oorx);
  rename(tmp.c_str(), real_name.c_str());
  oorx = nullptr;
}

void zum_end() {
  if (!oorx) return;
  std::string tmp = oorx->filename;
  members.clear();
  orx_cache_close(oorx);
  unlink(tmp.c_str());
  oorx = nullptr;
}

// The parser: one line at a time.
class script_parser {
 public:
  // False when the script ends (END, the end of input, or an error there).
  bool line() {
    token t = next_token();
    switch (t.kind) {
      case tok_eof: return false;
      case tok_eol: return true;
      case tok_open:
      case tok_create: {
        token n = next_token();
        if (n.kind != tok_name) return error(n);
        zum_open(n.text, t.kind == tok_create);
        return end_of_line();
      }
      case tok_addmod:
      case tok_delete:
      case tok_replace:
      case tok_extract: {
        name_list list;
        token end;
        if (!read_list(&list, &end) || end.kind != tok_eol) return error(end);
        if (t.kind == tok_addmod)
          zum_addmod(list);
        else if (t.kind == tok_delete)
          zum_delete(list);
        else if (t.kind == tok_replace)
          zum_replace(list);
        else
          zum_extract(list);
        return true;
      }
      case tok_addlib: {
        token n = next_token();
        if (n.kind != tok_name) return error(n);
        token after = next_token();
        if (after.kind == tok_eol) {
          zum_addlib(n.text, nullptr);
          return true;
        }
        if (after.kind != tok_lparen) return error(after);
        name_list list;
        token end;
        if (!read_list(&list, &end) || end.kind != tok_rparen) return error(end);
        zum_addlib(n.text, &list);
        return end_of_line();
      }
      case tok_directory: {
        token n = next_token();
        if (n.kind != tok_name) return error(n);
        token after = next_token();
        name_list list;
        bool has_list = false;
        if (after.kind == tok_lparen) {
          token end;
          if (!read_list(&list, &end) || end.kind != tok_rparen) return error(end);
          has_list = true;
          after = next_token();
        }
        if (after.kind == tok_name) {
          zum_directory(n.text, has_list ? &list : nullptr, &after.text);
          return end_of_line();
        }
        if (after.kind != tok_eol) return error(after);
        zum_directory(n.text, has_list ? &list : nullptr, nullptr);
        return true;
      }
      case tok_clear: zum_clear(); return end_of_line();
      case tok_list: zum_list(); return end_of_line();
      case tok_save: zum_save(); return end_of_line();
      case tok_verbose: verbose = !verbose; return end_of_line();
      case tok_end: zum_end(); return false;
      default: return error(t);
    }
  }

 private:
  // Names with optional commas between them, up to the first other token;
  // read in order and turned round once at the end.
  bool read_list(name_list* list, token* end) {
    for (;;) {
      token t = next_token();
      if (t.kind == tok_name) {
        list->push_back(std::move(t.text));
      } else if (t.kind != tok_comma) {
        std::reverse(list->begin(), list->end());
        *end = t;
        return t.kind == tok_eol || t.kind == tok_rparen;
      }
    }
  }

  bool end_of_line() {
    token t = next_token();
    if (t.kind == tok_eol) return true;
    return error(t);
  }

  // Reports the error once and skips the rest of the line; an error at the
  // end of the input ends the script.
  bool error(const token& t) {
    std::printf("Syntax error in archive script, line %d\n", linenumber + 1);
    if (t.kind == tok_eof) return false;
    if (t.kind == tok_eol) return true;
    for (;;) {
      token s = next_token();
      if (s.kind == tok_eof) return false;
      if (s.kind == tok_eol) return true;
    }
  }
};

}  // namespace

void mri_emul() {
  interactive = isatty(fileno(stdin));
  script_parser parser;
  prompt();
  while (parser.line()) prompt();
}
