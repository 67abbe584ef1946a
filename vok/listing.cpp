// The listing: recording entries while assembling, and printing them with
// the re-read source afterwards.  Nothing here is sized by an unchecked
// number: the widths from the command line and the directives are clamped
// before use, source lines go into strings, and the hex text of a line stops
// at its fixed room however large a repeated fill is.
#include "vok/listing.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "orx/core.h"
#include "support/alloc.h"
#include "vok/as.h"
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/messages.h"
#include "vok/read.h"

namespace {

// One distinct source file, newest first.
struct file_info {
  file_info* next;
  std::string filename;
  long pos = 0;          // where re-reading goes on when the file is reopened
  unsigned linenum = 0;  // lines read so far
  bool at_end = false;
  bool unreadable = false;  // could not be opened (standard input, a removed file)
};

enum edict_kind {
  EDICT_NONE,
  EDICT_SBTTL,
  EDICT_TITLE,
  EDICT_NOLIST,
  EDICT_LIST,
  EDICT_NOLIST_NEXT,
  EDICT_EJECT
};

}  // namespace

struct list_info {
  yop_frag* frag = nullptr;  // current when the line started
  unsigned line = 0;
  file_info* file = nullptr;
  char* line_contents = nullptr;  // a macro-expansion line, listed as is
  list_info* next = nullptr;
  file_info* hll_file = nullptr;
  unsigned hll_line = 0;
  char* message = nullptr;
  edict_kind edict = EDICT_NONE;
  char* edict_arg = nullptr;
  bool debugging = false;
};

namespace {

constexpr const char LISTING_HEADER[] = "VOK LISTING";
constexpr int LISTING_WORD_SIZE = 4;  // bytes between the spaces of the hex column

// Everything the listing keeps during a run; the global settings and the
// newest line are views of its fields.
struct listing_state {
  int listing = 0;
  int lhs_width = 1;
  int lhs_width_second = 1;
  int lhs_cont_lines = 4;
  int rhs_width = 100;
  int paper_height = 60;
  int paper_width = 200;
  list_info* tail = nullptr;

  list_info* head = nullptr;
  file_info* file_info_head = nullptr;
  const char* last_file = nullptr;
  unsigned last_line = ~0u;
  const char* listed_file_name = "";

  // Printing state.
  std::FILE* list_file = nullptr;
  std::string title;
  std::string subtitle;
  int page = 0;
  int on_page = 0;
  bool eject = false;
  std::FILE* last_open_file = nullptr;
  file_info* last_open_file_info = nullptr;
  file_info* current_hll_file = nullptr;
  // Whether the line printed last was debugging information.
  bool in_debug = false;
};
listing_state lst;

}  // namespace

int& listing = lst.listing;
int& listing_lhs_width = lst.lhs_width;
int& listing_lhs_width_second = lst.lhs_width_second;
int& listing_lhs_cont_lines = lst.lhs_cont_lines;
int& listing_rhs_width = lst.rhs_width;
int& paper_height = lst.paper_height;
int& paper_width = lst.paper_width;
list_info*& listing_tail = lst.tail;

void listing_reset() { lst = listing_state{}; }

namespace {

int clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// The settings as used: ranges within which every buffer and column fits.
struct widths {
  int first = clamp(listing_lhs_width, 1, 100);
  int second = clamp(listing_lhs_width_second, 1, 100);
  int cont_lines = clamp(listing_lhs_cont_lines, 0, 100);
  // Characters of a hex text: the room of the data buffer less a margin.
  int max_hex_chars() const {
    return (LISTING_WORD_SIZE * 2 + 1) * (first + second * cont_lines) + 17;
  }
};

file_info* find_file_info(const char* name) {
  for (file_info* p = lst.file_info_head; p; p = p->next)
    if (p->filename == name) return p;
  auto* p = new file_info{lst.file_info_head, name};
  lst.file_info_head = p;
  return p;
}

bool is_debug_section() {
  const char* name = now_seg ? now_seg->name : nullptr;
  return name && (std::strncmp(name, ".debug", 6) == 0 || std::strncmp(name, ".line", 5) == 0);
}

void new_frag() {
  frag_wane(frag_now);
  frag_new(0);
}

void listing_message(const char* kind, const char* message, list_info* entry = listing_tail) {
  if (!entry) return;
  std::free(entry->message);
  entry->message = support::concat(kind, message, nullptr);
}

// The entry of a source line (the last one of that line), or the last
// entry when the line has none.
list_info* entry_of_line(const char* file, unsigned line) {
  auto is_line = [&](const list_info* e) { return e->line == line && e->file->filename == file; };
  if (!listing_tail || is_line(listing_tail)) return listing_tail;
  list_info* found = nullptr;
  for (list_info* e = lst.head; e; e = e->next)
    if (!e->line_contents && is_line(e)) found = e;
  return found ? found : listing_tail;
}

// The next line of a source file, at most width - 1 characters of it; "..."
// marks the end of the file.  Only one file is open at a time.
// Makes the file the one open for re-reading; false when it has ended or
// cannot be opened.
bool open_source(file_info* file) {
  if (file->at_end) return false;
  if (file != lst.last_open_file_info) {
    if (lst.last_open_file) {
      lst.last_open_file_info->pos = std::ftell(lst.last_open_file);
      std::fclose(lst.last_open_file);
    }
    lst.last_open_file_info = file;
    lst.last_open_file = std::fopen(file->filename.c_str(), "r");
    if (!lst.last_open_file) {
      file->at_end = true;
      file->unreadable = true;
      return false;
    }
    if (file->pos) std::fseek(lst.last_open_file, file->pos, SEEK_SET);
  }
  return true;
}

std::string buffer_line(file_info* file, int width) {
  if (!open_source(file)) return "";
  std::string line;
  const std::size_t room = std::size_t(std::max(width, 1) - 1);
  int c = std::fgetc(lst.last_open_file);
  while (c != EOF && c != '\n') {
    if (line.size() < room) line.push_back(char(c));
    c = std::fgetc(lst.last_open_file);
  }
  if (c == EOF) {
    file->at_end = true;
    line += "...";
  }
  ++file->linenum;
  return line;
}

// A new page when paging is on and one is due; the title and subtitle are
// looked for in the next ten entries.
void listing_page(list_info* list) {
  if (paper_height == 0 || !(lst.eject || lst.on_page >= paper_height)) return;
  bool had_title = false, had_subtitle = false;
  for (int c = 10; c != 0 && list; --c, list = list->next) {
    if (list->edict == EDICT_SBTTL && !had_subtitle) {
      had_subtitle = true;
      lst.subtitle = list->edict_arg;
    }
    if (list->edict == EDICT_TITLE && !had_title) {
      had_title = true;
      lst.title = list->edict_arg;
    }
  }
  ++lst.page;
  if (lst.page > 1) std::fputc('\f', lst.list_file);
  std::fprintf(lst.list_file, "%s %s \t\t\tpage %d\n", LISTING_HEADER, lst.listed_file_name,
               lst.page);
  std::fprintf(lst.list_file, "%s\n", lst.title.c_str());
  std::fprintf(lst.list_file, "%s\n", lst.subtitle.c_str());
  lst.on_page = 3;
  lst.eject = false;
}

constexpr uint32_t NO_ADDRESS = ~uint32_t{0};

// The hex text of the bytes of an entry's fragments, and their address.
uint32_t calc_hex(const list_info* list, const widths& w, std::string& hex) {
  hex.clear();
  const std::size_t room = std::size_t(w.max_hex_chars());
  uint32_t address = NO_ADDRESS;
  const yop_frag* frag = list->frag;
  while (frag && frag->listing_line != list) frag = frag->next;
  auto add = [&](const yop_frag* f, uint32_t offset, unsigned char byte) {
    if (address == NO_ADDRESS) address = f->address + offset;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  };
  for (; frag && frag->listing_line == list && hex.size() + 2 <= room; frag = frag->next) {
    auto* bytes = reinterpret_cast<const unsigned char*>(const_cast<yop_frag*>(frag)->literal());
    for (uint32_t i = 0; i < frag->fixed_size && hex.size() + 2 <= room; ++i)
      add(frag, i, bytes[i]);
    if (frag->variable_count == 0 || frag->offset <= 0) continue;
    // The variable part is repeated; stop at the room, not at the count.
    uint64_t total = uint64_t(frag->variable_count) * uint64_t(uint32_t(frag->offset));
    for (uint64_t i = 0; i < total && hex.size() + 2 <= room; ++i)
      add(frag, frag->fixed_size + uint32_t(i), bytes[frag->fixed_size + i % frag->variable_count]);
  }
  return address;
}

void print_lines(list_info* list, unsigned lineno, const std::string& text, uint32_t address,
                 const std::string& hex, const widths& w) {
  listing_page(list);
  int nchars = (LISTING_WORD_SIZE * 2 + 1) * w.first;
  if (address == NO_ADDRESS) {
    std::fprintf(lst.list_file, "% 4d     ", int(lineno));
    std::fprintf(lst.list_file, "%*s", nchars, "");
    std::fprintf(lst.list_file, "\t%s\n", text.c_str());
    ++lst.on_page;
    listing_page(nullptr);
    // A line that made no bytes still shows its message.
    if (list->message && lineno == list->line) {
      std::fprintf(lst.list_file, "****  %s\n", list->message);
      ++lst.on_page;
      listing_page(list);
    }
    return;
  }
  if (had_errors())
    std::fprintf(lst.list_file, "% 4d ???? ", int(lineno));
  else
    std::fprintf(lst.list_file, "% 4d %04x ", int(lineno), unsigned(address));
  std::size_t src = 0;
  int byte_in_word = 0;
  int idx = 0;
  while (src < hex.size() && idx < nchars) {
    std::fprintf(lst.list_file, "%c%c", hex[src], hex[src + 1]);
    src += 2;
    idx += 2;
    if (++byte_in_word == LISTING_WORD_SIZE) {
      std::fputc(' ', lst.list_file);
      ++idx;
      byte_in_word = 0;
    }
  }
  if (idx < nchars) std::fprintf(lst.list_file, "%*s", nchars - idx, "");
  std::fprintf(lst.list_file, "\t%s\n", text.c_str());
  ++lst.on_page;
  listing_page(list);
  if (list->message) {
    std::fprintf(lst.list_file, "****  %s\n", list->message);
    ++lst.on_page;
    listing_page(list);
  }
  for (int lines = 0; lines < w.cont_lines && src < hex.size(); ++lines) {
    nchars = (LISTING_WORD_SIZE * 2 + 1) * w.second - 1;
    idx = 0;
    std::fprintf(lst.list_file, "% 4d      ", int(lineno));
    while (src < hex.size() && idx < nchars) {
      std::fprintf(lst.list_file, "%c%c", hex[src], hex[src + 1]);
      src += 2;
      idx += 2;
      if (++byte_in_word == LISTING_WORD_SIZE) {
        std::fputc(' ', lst.list_file);
        ++idx;
        byte_in_word = 0;
      }
    }
    std::fputc('\n', lst.list_file);
    ++lst.on_page;
    listing_page(list);
  }
}

// High-level source up to the entry's line, when that is on.
void print_source(file_info* file, list_info* list, int width) {
  while (file->linenum < list->hll_line && !file->at_end) {
    std::string text = buffer_line(file, width);
    std::fprintf(lst.list_file, "%4u:%-13s **** %s\n", file->linenum, file->filename.c_str(),
                 text.c_str());
    ++lst.on_page;
    listing_page(list);
  }
}

// Lines of debugging information, left out with "omit debugging".
bool debugging_pseudo(const list_info* list, const std::string& line) {
  bool& in_debug = lst.in_debug;
  if (list->debugging) {
    in_debug = true;
    return true;
  }
  bool was_debug = in_debug;
  in_debug = false;
  std::size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size() || line[i] != '.') {
    // Compilers leave empty lines between pieces of debugging information.
    if (was_debug && i == line.size() && list->next && list->next->debugging) {
      in_debug = true;
      return true;
    }
    return false;
  }
  std::size_t end = ++i;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  const std::string word = line.substr(i, end - i);
  for (const char* d :
       {"def", "val", "scl", "line", "endef", "ln", "type", "size", "dim", "tag", "stabs", "stabn"})
    if (word == d) return true;
  return false;
}

void listing_listing(const widths& w) {
  int show_listing = 1;
  lst.eject = true;
  std::string hex;
  for (list_info* list = lst.head ? lst.head->next : nullptr; list; list = list->next) {
    switch (list->edict) {
      case EDICT_LIST: ++show_listing; break;
      case EDICT_NOLIST: --show_listing; break;
      case EDICT_TITLE: lst.title = list->edict_arg; break;
      case EDICT_SBTTL: lst.subtitle = list->edict_arg; break;
      case EDICT_NONE:
      case EDICT_NOLIST_NEXT:
      case EDICT_EJECT: break;
      default: yop_abort(__FILE__, __LINE__, "listing_listing");
    }
    const int width = clamp(std::min(listing_rhs_width, paper_width), 1, 1 << 20);
    if (show_listing <= 0) {
      while (list->file->linenum < list->line && !list->file->at_end)
        buffer_line(list->file, width);
      if (list->edict == EDICT_NOLIST_NEXT) --show_listing;
      continue;
    }
    if (list->hll_file) lst.current_hll_file = list->hll_file;
    if (lst.current_hll_file && list->hll_line && (listing & LISTING_HLL))
      print_source(lst.current_hll_file, list, width);
    if (list->line_contents) {
      std::string text(list->line_contents);
      if (!((listing & LISTING_NODEBUG) && debugging_pseudo(list, text))) {
        uint32_t address = calc_hex(list, w, hex);
        print_lines(list, list->line, text, address, hex, w);
      }
    } else if (!open_source(list->file) && list->file->unreadable) {
      // The source cannot be read again (standard input): the line's
      // address and bytes without its text.
      uint32_t address = calc_hex(list, w, hex);
      print_lines(list, list->line, "", address, hex, w);
    } else {
      while (list->file->linenum < list->line && !list->file->at_end) {
        std::string text = buffer_line(list->file, width);
        uint32_t address = NO_ADDRESS;
        if (list->file->linenum >= list->line) address = calc_hex(list, w, hex);
        if (!((listing & LISTING_NODEBUG) && debugging_pseudo(list, text)))
          print_lines(list, list->file->linenum, text, address, hex, w);
      }
    }
    if (list->edict == EDICT_EJECT) lst.eject = true;
    if (list->edict == EDICT_NOLIST_NEXT) --show_listing;
  }
}

void print_symbol_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_symbol_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(lst.list_file, format, args);
  va_end(args);
  ++lst.on_page;
  listing_page(nullptr);
}

void list_symbol_table() {
  lst.eject = true;
  listing_page(nullptr);
  bool got_some = false;
  for (yop_symbol* s = symbol_rootP; s; s = s->next) {
    orx_section* section = S_GET_SEGMENT(s);
    if (!(SEG_NORMAL(section) || section == absolute_section)) continue;
    if (s->orx_sym->flags & SYM_SECTION) continue;
    const char* name = S_GET_NAME(s);
    if (!name) continue;
    char value[16];
    std::snprintf(value, sizeof value, "%08lx", static_cast<unsigned long>(S_GET_VALUE(s)));
    if (!got_some) {
      print_symbol_line("DEFINED SYMBOLS\n");
      got_some = true;
    }
    const yop_frag* frag = symbol_get_frag(s);
    const auto* entry = frag ? static_cast<const list_info*>(frag->listing_line) : nullptr;
    if (entry)
      print_symbol_line("%20s:%-5d  %s:%s %s\n", entry->file->filename.c_str(), int(entry->line),
                        section->name, value, name);
    else
      print_symbol_line("%33s:%s %s\n", section->name, value, name);
  }
  if (!got_some) print_symbol_line("NO DEFINED SYMBOLS\n");
  print_symbol_line("\n");
  got_some = false;
  for (yop_symbol* s = symbol_rootP; s; s = s->next) {
    const char* name = S_GET_NAME(s);
    if (!name || !*name || S_GET_SEGMENT(s) != undefined_section) continue;
    if (!got_some) print_symbol_line("UNDEFINED SYMBOLS\n");
    got_some = true;
    print_symbol_line("%s\n", name);
  }
  if (!got_some) print_symbol_line("NO UNDEFINED SYMBOLS\n");
}

}  // namespace

void listing_newline(const char* text) {
  if (!listing || now_seg == absolute_section || !frag_now) return;
  if ((listing & LISTING_NODEBUG) && listing_tail && !listing_tail->debugging && is_debug_section())
    listing_tail->debugging = true;
  const char* file;
  unsigned line;
  yop_where(&file, &line);
  const bool same =
      line == lst.last_line &&
      (file == lst.last_file || (file && lst.last_file && !std::strcmp(file, lst.last_file)));
  lst.last_line = line;
  lst.last_file = file;
  if (!text && same) return;

  new_frag();
  auto* entry = new list_info;
  entry->frag = frag_now;
  entry->line = line;
  entry->file = find_file_info(file ? file : "");
  entry->line_contents = text ? support::xstrdup(text) : nullptr;
  if (listing_tail)
    listing_tail->next = entry;
  else
    lst.head = entry;
  listing_tail = entry;
  new_frag();
  if ((listing & LISTING_NODEBUG) && is_debug_section()) entry->debugging = true;
}

void listing_prev_line() {
  if (!listing_tail) return;
  list_info* prev = lst.head;
  while (prev && prev->next != listing_tail) prev = prev->next;
  if (!prev) return;
  for (yop_frag* f = listing_tail->frag; f; f = f->next)
    if (f->listing_line == listing_tail) f->listing_line = prev;
  listing_tail->frag = frag_now;
  new_frag();
}

void listing_error(const char* message) { listing_message("Error:", message); }
void listing_warning(const char* message) { listing_message("Warning:", message); }

void listing_error_at(const char* file, unsigned line, const char* message) {
  if (listing && file) listing_message("Error:", message, entry_of_line(file, line));
}
void listing_warning_at(const char* file, unsigned line, const char* message) {
  if (listing && file) listing_message("Warning:", message, entry_of_line(file, line));
}

void listing_file(const char* name) { lst.listed_file_name = name ? name : ""; }

void listing_source_line(unsigned line) {
  if (listing && listing_tail) listing_tail->hll_line = line;
}

void listing_source_file(const char* name) {
  if (listing && listing_tail) listing_tail->hll_file = find_file_info(name);
}

void listing_eject(int) {
  if (listing && listing_tail) listing_tail->edict = EDICT_EJECT;
}

void listing_list(int on) {
  if (!listing || !listing_tail) return;
  edict_kind& e = listing_tail->edict;
  switch (on) {
    case 0: e = e == EDICT_LIST ? EDICT_NONE : EDICT_NOLIST; break;
    case 1: e = (e == EDICT_NOLIST || e == EDICT_NOLIST_NEXT) ? EDICT_NONE : EDICT_LIST; break;
    case 2: e = EDICT_NOLIST_NEXT; break;
    default: yop_abort(__FILE__, __LINE__, "listing_list");
  }
}

void listing_psize(int width_only) {
  if (!width_only) {
    int32_t height = get_absolute_expression();
    if (height < 0 || height > 1000) {
      height = 0;
      yop_warn("strange paper height, set to no form");
    }
    paper_height = int(height);
    if (*input_line_pointer != ',') {
      demand_empty_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }
  paper_width = int(get_absolute_expression());
  demand_empty_rest_of_line();
}

void listing_nopage(int) { paper_height = 0; }

void listing_title(int depth) {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  const bool quoted = *input_line_pointer == '"';
  if (quoted) ++input_line_pointer;
  const char* start = input_line_pointer;
  for (; input_line_pointer < buffer_limit && *input_line_pointer; ++input_line_pointer) {
    char c = *input_line_pointer;
    if (quoted ? c == '"' : is_end_of_statement_char(c)) {
      if (listing && listing_tail) {
        listing_tail->edict = depth ? EDICT_SBTTL : EDICT_TITLE;
        std::free(listing_tail->edict_arg);
        listing_tail->edict_arg = support::xstrdup(
            std::string(start, static_cast<const char*>(input_line_pointer)).c_str());
      }
      if (quoted) ++input_line_pointer;
      demand_empty_rest_of_line();
      return;
    }
    if (c == '\n') {
      yop_bad("New line in title");
      demand_empty_rest_of_line();
      return;
    }
  }
}

void listing_flags(int) { s_ignore(0); }

void listing_print(const char* name) {
  bool using_stdout = true;
  lst.list_file = stdout;
  if (name) {
    if (std::FILE* f = std::fopen(name, "w")) {
      lst.list_file = f;
      using_stdout = false;
    } else {
      orx_set_error(orx_error_system_call);
      yop_perror("can't open list file: %s", name);
    }
  }
  lst.title.clear();
  lst.subtitle.clear();
  if (listing & LISTING_NOFORM) paper_height = 0;
  const widths w;
  if (listing & LISTING_LISTING) listing_listing(w);
  if (listing & LISTING_SYMBOLS) list_symbol_table();
  if (!using_stdout && std::fclose(lst.list_file) == EOF) {
    orx_set_error(orx_error_system_call);
    yop_perror("error closing list file: %s", name);
  }
  if (using_stdout) std::fflush(stdout);
  if (lst.last_open_file) {
    std::fclose(lst.last_open_file);
    lst.last_open_file = nullptr;
    lst.last_open_file_info = nullptr;
  }
}
