// The librarian script language read by "zum -M": one command a line (OPEN,
// CREATE, ADDMOD, ADDLIB, DELETE, REPLACE, EXTRACT, DIRECTORY, CLEAR, LIST,
// SAVE, VERBOSE, END). The output archive is built as "<name>-tmp" and takes
// the archive's name only on SAVE.
//
// The scanner splits the input into words; the parser below takes one line at
// a time and carries a command out as soon as its form is complete, so a
// stray word after a complete command is reported after the command ran.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "praxen/utils.h"
#include "praxen/zum.h"
#include "support/alloc.h"

namespace {

enum token_kind {
  tok_eof, tok_eol, tok_name, tok_lparen, tok_rparen, tok_comma,
  tok_addlib, tok_addmod, tok_clear, tok_create, tok_delete, tok_directory, tok_end,
  tok_extract, tok_fulldir, tok_help, tok_list, tok_open, tok_replace, tok_save, tok_verbose,
};

struct keyword {
  const char* upper;
  token_kind kind;
};

constexpr keyword kKeywords[] = {
    {"ADDLIB", tok_addlib}, {"ADDMOD", tok_addmod}, {"CLEAR", tok_clear},
    {"CREATE", tok_create}, {"DELETE", tok_delete}, {"DIRECTORY", tok_directory},
    {"END", tok_end},       {"EXTRACT", tok_extract}, {"FULLDIR", tok_fulldir},
    {"HELP", tok_help},     {"LIST", tok_list},       {"OPEN", tok_open},
    {"REPLACE", tok_replace}, {"SAVE", tok_save},     {"VERBOSE", tok_verbose},
};

struct token {
  token_kind kind;
  std::string text;
};

int linenumber = 0;

orx_file* oorx = nullptr;
std::string real_name;
FILE* outfile = stdout;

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
    orx_file** ptr = &oorx->first_member;
    for (orx_file* element = orx_openr_next_archived_file(iorx, nullptr); element;
         element = orx_openr_next_archived_file(iorx, element)) {
      *ptr = element;
      ptr = &element->next_member;
    }
    *ptr = nullptr;
  }
  orx_set_format(oorx, orx_archive);
  oorx->has_symbol_map = true;
}

void push_front(orx_file* member) {
  member->next_member = oorx->first_member;
  oorx->first_member = member;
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
    push_front(file);
  }
}

void zum_addlib(const std::string& name, const name_list* list) {
  if (!need_output("%s: no output archive specified yet\n")) return;
  orx_file* arch = open_inarch(name.c_str(), nullptr);
  if (!arch) return;
  if (!list) {
    orx_file* member = arch->next_member;
    while (member) {
      orx_file* next = member->next_member;
      push_front(member);
      member = next;
    }
    arch->next_member = nullptr;
    return;
  }
  for (const std::string& wanted : *list) {
    bool found = false;
    orx_file** prev = &arch->next_member;
    while (*prev) {
      orx_file* member = *prev;
      if (member->filename && wanted == member->filename) {
        found = true;
        *prev = member->next_member;
        push_front(member);
      } else {
        prev = &member->next_member;
      }
    }
    if (!found) std::fprintf(stderr, "No entry %s in archive.\n", wanted.c_str());
  }
}

void zum_delete(const name_list& list) {
  if (!need_output("%s: no open output archive\n")) return;
  for (const std::string& name : list) {
    bool found = false;
    orx_file** prev = &oorx->first_member;
    while (*prev) {
      if ((*prev)->filename && name == (*prev)->filename) {
        found = true;
        *prev = (*prev)->next_member;
      } else {
        prev = &(*prev)->next_member;
      }
    }
    if (!found) {
      std::fprintf(stderr, "%s: can't find module file %s\n", program_name, name.c_str());
      maybequit();
    }
  }
}

void zum_replace(const name_list& list) {
  if (!need_output("%s: no open output archive\n")) return;
  for (const std::string& name : list) {
    bool found = false;
    orx_file** prev = &oorx->first_member;
    while (*prev) {
      orx_file* member = *prev;
      if (member->filename && name == member->filename) {
        found = true;
        orx_file* file = open_default(name);
        if (!file) {
          std::fprintf(stderr, "%s: can't open file %s\n", program_name, name.c_str());
          maybequit();
        } else {
          file->next_member = member->next_member;
          *prev = file;
          member = file;
        }
      }
      prev = &member->next_member;
    }
    if (!found) {
      std::fprintf(stderr, "%s: can't find module file %s\n", program_name, name.c_str());
      orx_file* file = open_default(name);
      if (!file) {
        std::fprintf(stderr, "%s: can't open file %s\n", program_name, name.c_str());
        maybequit();
      } else {
        *prev = file;
        file->next_member = nullptr;
      }
    }
  }
}

void zum_extract(const name_list& list) {
  if (!need_output("%s: no open  archive\n")) return;
  for (const std::string& name : list) {
    orx_file* member = oorx->first_member;
    while (member && !(member->filename && name == member->filename)) member = member->next_member;
    if (!member) {
      std::fprintf(stderr, "%s: can't find module file %s\n", program_name, name.c_str());
      continue;
    }
    extract_file(member);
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
    for (orx_file* m = arch->next_member; m; m = m->next_member) print_arelt_descr(outfile, m, verbose);
  } else {
    for (const std::string& wanted : *list) {
      bool found = false;
      for (orx_file* m = arch->next_member; m; m = m->next_member)
        if (m->filename && wanted == m->filename) {
          found = true;
          print_arelt_descr(outfile, m, verbose);
        }
      if (!found) std::fprintf(stderr, "No entry %s in archive.\n", wanted.c_str());
    }
  }
  orx_close(arch);
  if (outfile != stdout) std::fclose(outfile);
  outfile = stdout;
}

void zum_clear() {
  if (oorx) oorx->first_member = nullptr;
}

void zum_list() {
  if (!need_output("%s: no open output archive\n")) return;
  verbose = true;
  outfile = stdout;
  std::fprintf(outfile, "Current open archive is %s\n", oorx->filename);
  for (orx_file* m = oorx->first_member; m; m = m->next_member) print_arelt_descr(outfile, m, true);
}

void zum_save() {
  if (!need_output("%s: no open output archive\n")) return;
  std::string tmp = oorx->filename;
  orx_close(oorx);
  rename(tmp.c_str(), real_name.c_str());
  oorx = nullptr;
}

void zum_end() {
  if (!oorx) return;
  std::string tmp = oorx->filename;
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
      case tok_eof:
        return false;
      case tok_eol:
        return true;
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
        if (t.kind == tok_addmod) zum_addmod(list);
        else if (t.kind == tok_delete) zum_delete(list);
        else if (t.kind == tok_replace) zum_replace(list);
        else zum_extract(list);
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
      case tok_clear:
        zum_clear();
        return end_of_line();
      case tok_list:
        zum_list();
        return end_of_line();
      case tok_save:
        zum_save();
        return end_of_line();
      case tok_verbose:
        verbose = !verbose;
        return end_of_line();
      case tok_end:
        zum_end();
        return false;
      default:
        return error(t);
    }
  }

 private:
  // Names with optional commas between them, up to the first other token.
  bool read_list(name_list* list, token* end) {
    for (;;) {
      token t = next_token();
      if (t.kind == tok_name) list->insert(list->begin(), t.text);
      else if (t.kind != tok_comma) {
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
