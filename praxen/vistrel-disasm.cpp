// The dumper's disassembly (-d, -D, -S): each chosen section is cut into
// spans at its symbols; a span is decoded by the PowerPC instruction printer
// or, under an object symbol, shown as data lines; runs of zero bytes fold
// into "...", and source lines, line numbers and the section's relocations
// are placed under the instructions they belong to.
//
// The printer writes each instruction into a growing text buffer, since it
// prints symbol names taken from the file, which have no length limit.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instructions/disasm-info.h"
#include "orx/orx.h"
#include "praxen/utils.h"
#include "praxen/vistrel.h"
#include "support/alloc.h"

namespace vistrel {

namespace {

// Hung on the disassembly state's application data.
struct disasm_aux {
  // The address callbacks receive only an address and the disasm_info, so they find the file and
  // section through this record.
  orx_file* file;
  // Null until disassemble_section sets it, which has to happen before anything is decoded or any
  // address is printed.
  orx_section* sec;
  bool require_sec;  // set only while --prefix-addresses prints the address column
};

// One source file met by -S, most recently used first.
struct print_file_entry {
  std::string filename;
  unsigned int line = 0;  // lines read so far
  // Null once the end of the file was read or another file became the head; show_source opens it
  // again when a file that is not the head is needed.
  FILE* f = nullptr;
};

// Ordered by compare_symbols, which the binary search in find_symbol_for_address depends on. The
// pointers are borrowed from syms, and disassemble_data fills and clears the list for each file.
std::vector<orx_symbol*> sorted_syms;
std::vector<print_file_entry> print_files;  // the head is element 0
std::string prev_functionname;
bool have_prev_functionname = false;
// The largest unsigned value stands for no line yet, so the first real line number counts as new.
unsigned int prev_line = static_cast<unsigned int>(-1);

// The text of one instruction.
struct sprintf_sink {
  std::string text;
};

orx_vma symbol_address(const orx_symbol* sym) { return sym->value + sym->section->vma; }

int print_to_stream(void* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(static_cast<FILE*>(stream), format, args);
  va_end(args);
  return n;
}

// Stands in for print_to_stream while an instruction is decoded. It measures the text first, then
// grows the sink and formats again, so no length limit applies.
int vistrel_sprintf(void* stream, const char* format, ...) {
  auto* sink = static_cast<sprintf_sink*>(stream);
  va_list args, again;
  va_start(args, format);
  // The measuring call uses up args, so the second formatting pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    size_t at = sink->text.size();
    // The extra byte holds the NUL that vsnprintf writes, and the later resize drops it. Adding 3
    // characters to a text of 4 grows it to 8, then cuts it to 7.
    sink->text.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(sink->text.data() + at, static_cast<size_t>(n) + 1, format, again);
    sink->text.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
  return n;
}

bool has_marker(const char* name) {
  return std::strstr(name, "qel_compiled") != nullptr ||
         std::strstr(name, "kuv2_compiled") != nullptr;
}

bool looks_like_file(const orx_symbol* sym) {
  if (sym->flags & SYM_FILE) return true;
  size_t n = std::strlen(sym->name);
  return n >= 2 && sym->name[n - 2] == '.' && (sym->name[n - 1] == 'o' || sym->name[n - 1] == 'a');
}

// A fixed order of section records: the standard sections first, then the
// file's own by their index.
long section_rank(const orx_section* sec) {
  if (orx_is_abs_section(sec)) return -4;
  if (orx_is_com_section(sec)) return -3;
  if (orx_is_und_section(sec)) return -2;
  if (orx_is_ind_section(sec)) return -1;
  return sec->index;
}

// Address comes first because the search bisects on it. Section comes next, which keeps one
// section's symbols at one address side by side, so the first of such a run is that section's
// preferred label.
int compare_symbols(const orx_symbol* a, const orx_symbol* b) {
  orx_vma aa = symbol_address(a), ba = symbol_address(b);
  if (aa != ba) return aa < ba ? -1 : 1;
  if (a->section != b->section) {
    long ar = section_rank(a->section), br = section_rank(b->section);
    if (ar != br) return ar < br ? -1 : 1;
  }
  // Each rule puts the less useful label second: the symbol that sorts first
  // names the span.
  auto later_if = [](bool x, bool y) { return x == y ? 0 : (x ? 1 : -1); };
  if (int r = later_if(has_marker(a->name), has_marker(b->name))) return r;
  if (int r = later_if(looks_like_file(a), looks_like_file(b))) return r;
  if (int r = later_if(a->flags & SYM_DEBUGGING, b->flags & SYM_DEBUGGING)) return r;
  // The test is negated because later_if moves the symbol that has the trait back: here the one
  // that is not a function goes second. The SYM_GLOBAL rule works the same way.
  if (int r = later_if(!(a->flags & SYM_FUNCTION), !(b->flags & SYM_FUNCTION))) return r;
  if (int r = later_if(a->flags & SYM_LOCAL, b->flags & SYM_LOCAL)) return r;
  if (int r = later_if(!(a->flags & SYM_GLOBAL), !(b->flags & SYM_GLOBAL))) return r;
  if (int r = later_if(a->name[0] == '.', b->name[0] == '.')) return r;
  return std::strcmp(a->name, b->name);
}

// True when a symbol from another section must not label this address. In a relocatable file
// sections can overlap in address, so an equal or near address does not show that the symbol
// belongs here; with require set, another section's symbol is refused in any file.
bool wants_other_symbol(orx_file* file, orx_section* sec, orx_vma vma, bool require,
                        const orx_symbol* sym) {
  return sym->section != sec && (require || ((file->file_flags & HAS_RELOC) && vma >= sec->vma &&
                                             uint64_t{vma} < uint64_t{sec->vma} + sec->raw_size));
}

// Returns the preferred symbol at the nearest address not above vma. If there is none it may
// return a symbol above vma, so callers compare the addresses themselves. place receives the index
// only when a symbol is returned.
orx_symbol* find_symbol_for_address(orx_file* file, orx_section* sec, orx_vma vma, bool require,
                                    long* place) {
  long count = static_cast<long>(sorted_syms.size());
  if (count == 0) return nullptr;
  long min = 0, max = count;
  // Entries from max on lie above vma, and min is either 0 or an entry not above it. With
  // addresses 0, 16, 16, 32 and vma 20, min ends at 2, and the step back below then moves to index
  // 1, the first symbol at 16.
  while (min + 1 < max) {
    long mid = (min + max) / 2;
    orx_vma at = symbol_address(sorted_syms[mid]);
    if (at > vma) {
      max = mid;
    } else if (at < vma) {
      min = mid;
    } else {
      min = mid;
      break;
    }
  }
  long here = min;
  // Among equal addresses the most useful label sorts first, so the search must not stay in the
  // middle of such a run.
  while (here > 0 && symbol_address(sorted_syms[here]) == symbol_address(sorted_syms[here - 1]))
    --here;

  if (wants_other_symbol(file, sec, vma, require, sorted_syms[here])) {
    orx_vma at = symbol_address(sorted_syms[here]);
    long i = here + 1;
    while (i < count && symbol_address(sorted_syms[i]) == at) ++i;
    // Walks down from the last symbol at this address and stops at the first entry of a run that
    // shares both section and address. That is the section's preferred label at its nearest
    // address.
    for (--i; i >= 0; --i) {
      const orx_symbol* s = sorted_syms[i];
      if (s->section == sec && (i == 0 || sorted_syms[i - 1]->section != sec ||
                                symbol_address(s) != symbol_address(sorted_syms[i - 1]))) {
        here = i;
        break;
      }
    }
    // Nothing in this section lies at or below the address, so the section's first symbol above it
    // is taken.
    if (i < 0)
      for (i = here + 1; i < count; ++i)
        if (sorted_syms[i]->section == sec) {
          here = i;
          break;
        }
    // Still true when neither walk found a symbol of this section, because here was then left
    // unchanged.
    if (wants_other_symbol(file, sec, vma, require, sorted_syms[here])) return nullptr;
  }
  if (place != nullptr) *place = here;
  return sorted_syms[here];
}

// Prints the address and its distance from the label. With a symbol at 0x1000, address 0x1010 ends
// in "+0x10>" and address 0xff0 in "-0x10>"; comparing first keeps the unsigned subtraction from
// wrapping.
void vistrel_print_addr_with_sym(orx_file* file, orx_section* sec, orx_symbol* sym, orx_vma vma,
                                 disasm_info* info, bool skip_zeroes) {
  vistrel_print_value(vma, info, skip_zeroes);
  orx_vma base;
  // Without a symbol the section's name is the label and the distance counts from the section's
  // start.
  if (sym == nullptr) {
    info->output_function(info->stream, " <%s", sec->name);
    base = sec->vma;
  } else {
    info->output_function(info->stream, " <");
    vistrel_print_symname(file, info, sym);
    base = symbol_address(sym);
  }
  if (vma < base) {
    info->output_function(info->stream, "-0x");
    vistrel_print_value(base - vma, info, true);
  } else if (vma > base) {
    info->output_function(info->stream, "+0x");
    vistrel_print_value(vma - base, info, true);
  }
  info->output_function(info->stream, ">");
}

void vistrel_print_address(orx_vma vma, disasm_info* info) {
  if (sorted_syms.empty()) {
    info->output_function(info->stream, "0x");
    vistrel_print_value(vma, info, !prefix_addresses);
    return;
  }
  auto* aux = static_cast<disasm_aux*>(info->caller_data);
  orx_symbol* sym = find_symbol_for_address(aux->file, aux->sec, vma, aux->require_sec, nullptr);
  vistrel_print_addr_with_sym(aux->file, aux->sec, sym, vma, info, !prefix_addresses);
}

// The lookup returns a nearby symbol as well, so only an exact address match counts as a symbol
// here.
int vistrel_symbol_at_address(orx_vma vma, disasm_info* info) {
  if (sorted_syms.empty()) return 0;
  auto* aux = static_cast<disasm_aux*>(info->caller_data);
  orx_symbol* sym = find_symbol_for_address(aux->file, aux->sec, vma, aux->require_sec, nullptr);
  return sym != nullptr && symbol_address(sym) == vma;
}

// ---------------------------------------------------------------------------
// Source lines (-l, -S).

void skip_to_line(print_file_entry& p, unsigned int line, bool show) {
  // Reading only moves forward: a line at or before the current position reads and prints nothing.
  // p.f must be open on entry and may be null afterwards, so callers test it before reading on.
  while (p.line < line) {
    char buf[100];
    if (std::fgets(buf, sizeof buf, p.f) == nullptr) {
      std::fclose(p.f);
      p.f = nullptr;
      break;
    }
    if (show) std::printf("%s", buf);
    // A long source line arrives in pieces and counts once, at its newline. A line of 250
    // characters comes as 99, 99 and 52 characters plus the newline, and only the last piece
    // advances the count.
    if (std::strchr(buf, '\n') != nullptr) ++p.line;
  }
}

unsigned int context_start(unsigned int line) { return line > 5 ? line - 5 : 1; }

void close_head() {
  if (!print_files.empty() && print_files.front().f != nullptr) {
    std::fclose(print_files.front().f);
    print_files.front().f = nullptr;
  }
}

// The head file simply reads on from where it stands. A file met earlier is brought back to the
// front, and a new one is opened and starts a few lines before the wanted line.
void show_source(const char* filename, unsigned int line) {
  auto found = std::find_if(print_files.begin(), print_files.end(),
                            [&](const print_file_entry& e) { return e.filename == filename; });
  if (found != print_files.end() && found == print_files.begin()) {
    if (found->f != nullptr) skip_to_line(*found, line, true);
    return;
  }
  if (found != print_files.end()) {
    size_t len = std::strlen(filename);
    unsigned int resume =
        len >= 2 && std::strcmp(filename + len - 2, ".h") == 0 ? context_start(line) : found->line;
    if (found->f == nullptr) {
      found->f = std::fopen(found->filename.c_str(), "r");
      found->line = 0;
    }
    if (found->f != nullptr) skip_to_line(*found, resume, false);
    // Closing the old head before the move keeps at most one source file open between calls.
    close_head();
    if (found->f != nullptr) {
      skip_to_line(*found, line, true);
      // The entry is moved out before erase, which shifts the elements and invalidates found.
      print_file_entry moved = std::move(*found);
      print_files.erase(found);
      print_files.insert(print_files.begin(), std::move(moved));
    }
    return;
  }
  FILE* f = std::fopen(filename, "r");
  if (f == nullptr) return;
  // Done only after the new file has opened, so a missing source file leaves the current head as
  // it was.
  close_head();
  print_files.insert(print_files.begin(), print_file_entry{filename, 0, f});
  print_file_entry& p = print_files.front();
  skip_to_line(p, context_start(line), false);
  if (p.f != nullptr) skip_to_line(p, line, true);
}

// offset counts from the section's start. The function name and line number are printed only when
// they differ from the last ones, while the source text relies on show_source's own position.
void show_line(orx_file* file, orx_section* section, orx_vma offset) {
  const char* filename = nullptr;
  const char* functionname = nullptr;
  unsigned int line = 0;
  if (!file->file_target->find_nearest_line(file, section, syms, offset, &filename, &functionname,
                                            &line))
    return;
  // An empty name from the line lookup is treated like no name at all.
  if (filename != nullptr && *filename == '\0') filename = nullptr;
  if (functionname != nullptr && *functionname == '\0') functionname = nullptr;
  bool new_function =
      functionname != nullptr && (!have_prev_functionname || prev_functionname != functionname);
  bool new_line = line > 0 && line != prev_line;
  if (with_line_numbers) {
    if (new_function) std::printf("%s():\n", functionname);
    if (new_line) std::printf("%s:%u\n", filename != nullptr ? filename : "???", line);
  }
  // Called for an unchanged line too; the head file already stands at that line, so nothing is
  // printed twice.
  if (with_source_code && filename != nullptr && line > 0) show_source(filename, line);
  if (new_function) {
    prev_functionname = functionname;
    have_prev_functionname = true;
  }
  if (new_line) prev_line = line;
}

// disassemble_data calls this before and after its work, so neither open files nor the last
// function and line carry over from one object file to the next.
void reset_source_state() {
  for (print_file_entry& p : print_files)
    if (p.f != nullptr) std::fclose(p.f);
  print_files.clear();
  prev_functionname.clear();
  have_prev_functionname = false;
  prev_line = static_cast<unsigned int>(-1);
}

// ---------------------------------------------------------------------------
// Showing bytes.

struct reloc_cursor {
  // Moves only forward and is shared by all spans of a section, which is why the relocations must
  // be sorted by address.
  orx_reloc** at;
  orx_reloc** end;
};

// The eight-digit column of an address less the skipped characters, with
// leading zeros turned into spaces (one digit always stays).
void print_address_column(orx_vma value, size_t skip) {
  // With value 0x1a4 and skip 4, "000001a4" becomes "01a4" and is printed as " 1a4".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(value));
  char* s = buf + skip;
  for (char* p = s; *p == '0' && p[1] != '\0'; ++p) *p = ' ';
  std::printf("%s:\t", s);
}

void print_chunk(const uint8_t* data, size_t at, size_t limit, int bpc, disasm_info* info) {
  for (int k = 0; k < bpc; ++k) {
    // For little-endian display the chunk is read from its last byte back, so the bytes 01 02 03
    // 04 appear as 04030201. Positions at or past limit are left out.
    size_t j = bpc > 1 && info->shown_byte_order == DISASM_ENDIAN_LITTLE
                   ? at + static_cast<size_t>(bpc - 1 - k)
                   : at + static_cast<size_t>(k);
    if (j < limit) std::printf("%02x", static_cast<unsigned>(data[j]));
  }
  std::printf(" ");
}

// Mixes printf with vistrel_print_value, so info must already point at standard output again;
// disassemble_bytes restores it after each decoded instruction.
void print_reloc_line(disasm_info* info, orx_section* section, orx_reloc* q) {
  auto* aux = static_cast<disasm_aux*>(info->caller_data);
  std::printf(wide_output ? "\t" : "\t\t\t");
  vistrel_print_value(section->vma + q->reloc_address, info, true);
  std::printf(": %s\t",
              q->howto != nullptr && q->howto->name != nullptr ? q->howto->name : "*unknown*");
  orx_symbol* sym = q->symbol_ptr != nullptr ? *q->symbol_ptr : nullptr;
  // A symbol without a name is shown by its section's name instead.
  if (sym != nullptr && sym->name != nullptr && *sym->name != '\0') {
    vistrel_print_symname(aux->file, nullptr, sym);
  } else if (sym != nullptr) {
    const char* name = sym->section != nullptr ? sym->section->name : nullptr;
    std::printf("%s", name != nullptr && *name != '\0' ? name : "*unknown*");
  } else {
    std::printf("*unknown*");
  }
  if (q->addend != 0) {
    std::printf("+0x");
    vistrel_print_value(q->addend, info, true);
  }
  std::printf("\n");
}

// Prints the relocations touching [i, i + length); those below i are passed.
// Returns whether any line was printed.
bool print_relocs(disasm_info* info, orx_section* section, reloc_cursor& rel, orx_vma i,
                  orx_vma length) {
  if (!dump_reloc_info || (section->flags & SEC_RELOC) == 0) return false;
  bool printed = false;
  while (rel.at < rel.end && (*rel.at)->reloc_address < i) ++rel.at;
  // The sum is formed in 64 bits so that it cannot wrap near the top of a 32-bit range.
  uint64_t end = uint64_t{i} + length;
  while (rel.at < rel.end && (*rel.at)->reloc_address < end) {
    print_reloc_line(info, section, *rel.at);
    printed = true;
    ++rel.at;
  }
  return printed;
}

// start and stop are offsets into the section, not addresses. Each round handles one folded run of
// zeros, one instruction or one data line, then prints the relocations that fall inside it.
void disassemble_bytes(disasm_info* info, insn_printer disassemble_fn, bool insns,
                       const uint8_t* data, orx_vma start, orx_vma stop, reloc_cursor& rel) {
  auto* aux = static_cast<disasm_aux*>(info->caller_data);
  orx_section* section = aux->sec;
  int octets_per_line = insns ? 4 : 16;

  // Leading digits are dropped four at a time while five zeros lead. A section ending at 0x1a4
  // gives "000001a4" and skips 4; one ending at 0x12345 skips none.
  size_t skip_addr_chars = 0;
  if (!prefix_addresses) {
    char buf[16];
    std::snprintf(
        buf, sizeof buf, "%08lx",
        static_cast<unsigned long>(static_cast<orx_vma>(section->vma + section->raw_size)));
    while (std::strncmp(buf + skip_addr_chars, "00000", 5) == 0) skip_addr_chars += 4;
  }

  sprintf_sink sink;
  orx_vma i = start;
  while (i < stop) {
    orx_vma z = i;
    while (z < stop && data[z] == 0) ++z;
    orx_vma octets;
    bool need_nl = false;
    // Runs of eight or more zeros fold, as do one or two zeros that close the span. No folding
    // happens while the last decoded instruction reports delay slots, so what follows it stays
    // visible.
    if (!disassemble_zeroes && !(info->insn_facts_valid && info->delay_slots != 0) &&
        (z - i >= 8 || (z == stop && z - i < 3))) {
      std::printf("\t...\n");
      // A run that ends before the span does folds only in whole groups of four, to keep decoding
      // in step: of 10 zeros 8 fold, and the last 2 belong to the next item.
      if (z != stop) z = i + ((z - i) & ~orx_vma{3});
      octets = z - i;
    } else {
      if (with_line_numbers || with_source_code) show_line(aux->file, section, i);

      if (!prefix_addresses) {
        print_address_column(section->vma + i, skip_addr_chars);
      } else {
        // Set for this one call, so the address column is labelled only from this section, while
        // operands printed by the instruction printer may still name symbols elsewhere.
        aux->require_sec = true;
        info->address_printer(section->vma + i, info);
        aux->require_sec = false;
        std::printf(" ");
      }

      sink.text.clear();
      if (insns) {
        // The text is collected rather than printed because the raw bytes come before it on the
        // line, and their layout is known only after decoding.
        info->output_function = vistrel_sprintf;
        info->stream = &sink;
        // Cleared so that a nonzero value afterwards can only be this instruction's own choice;
        // zero keeps the line width in force and gives chunks of one byte.
        info->bytes_per_line = 0;
        info->bytes_per_chunk = 0;
        int n = disassemble_fn(section->vma + i, info);
        info->output_function = print_to_stream;
        info->stream = stdout;
        if (info->bytes_per_line != 0) octets_per_line = info->bytes_per_line;
        // A printer that consumes nothing would never let the span end.
        if (n <= 0) break;
        // The printer reads inside the section buffer only, so an instruction
        // may run past the span but never past the section.
        octets = static_cast<orx_vma>(n);
        if (octets > section->raw_size - i) octets = section->raw_size - i;
      } else {
        octets = static_cast<orx_vma>(octets_per_line);
        if (octets > stop - i) octets = stop - i;
        for (orx_vma j = i; j < i + octets; ++j)
          sink.text.push_back(std::isprint(data[j]) ? static_cast<char>(data[j]) : '.');
      }

      // Raw bytes are shown by default in the normal layout and hidden by a negative setting; with
      // prefixed addresses they need a positive one.
      bool raw = prefix_addresses ? show_raw_insn > 0 : show_raw_insn >= 0;
      orx_vma pb = octets;
      if (raw) {
        int bpc = info->bytes_per_chunk > 0 ? info->bytes_per_chunk : 1;
        // An instruction longer than the line width shows its first bytes here and the rest on
        // lines below its text: 8 bytes at a width of 4 make two lines. Wide output keeps them
        // together.
        if (!prefix_addresses && !wide_output && pb > static_cast<orx_vma>(octets_per_line))
          pb = static_cast<orx_vma>(octets_per_line);
        for (orx_vma j = i; j < i + pb; j += static_cast<orx_vma>(bpc))
          print_chunk(data, j, i + pb, bpc, info);
        // Fills the space of absent chunks so the text column lines up. Two bytes at a width of 4,
        // in chunks of one, are followed by two blanks of three characters each.
        for (orx_vma k = pb; k < static_cast<orx_vma>(octets_per_line);
             k += static_cast<orx_vma>(bpc)) {
          for (int m = 0; m < bpc; ++m) std::printf("  ");
          std::printf(" ");
        }
        std::printf(insns ? "\t" : "    ");
      }
      // Passed as an argument and not as the format, because symbol names from the file may
      // contain percent signs.
      std::printf("%s", sink.text.c_str());

      if (raw) {
        int bpc = info->bytes_per_chunk > 0 ? info->bytes_per_chunk : 1;
        while (pb < octets) {
          std::printf("\n");
          orx_vma j = i + pb;
          print_address_column(section->vma + j, skip_addr_chars);
          pb += static_cast<orx_vma>(octets_per_line);
          if (pb > octets) pb = octets;
          for (; j < i + pb; j += static_cast<orx_vma>(bpc))
            print_chunk(data, j, i + pb, bpc, info);
        }
      }

      if (!wide_output)
        std::printf("\n");
      else
        need_nl = true;
    }
    // In wide output the instruction's line is still open, so the first relocation continues on it
    // and its newline closes it. Folded zeros get their relocations here too.
    if (print_relocs(info, section, rel, i, octets)) need_nl = false;
    if (need_nl) std::printf("\n");
    i += octets;
  }
}

// The symbol must begin at or before the address, and a function flag outweighs an object flag.
// With disassemble_all set everything is decoded as instructions.
bool shows_as_data(const orx_symbol* sym, orx_vma at) {
  return !disassemble_all && sym != nullptr && symbol_address(sym) <= at &&
         (sym->flags & SYM_FUNCTION) == 0 &&
         ((sym->flags & SYM_OBJECT) != 0 || has_marker(sym->name));
}

// Cuts the section at its symbols. With symbols at 0x1000 and 0x1010 in a section of 0x20 bytes at
// 0x1000, the spans are offsets 0 to 0x10 and 0x10 to 0x20.
void disassemble_section(orx_file* file, orx_section* section, disasm_info* info,
                         insn_printer disassemble_fn) {
  std::vector<orx_reloc*> relocs;
  if (dump_reloc_info && (section->flags & SEC_RELOC)) {
    orx_section_relocs read = orx_read_section_relocs(file, section, syms);
    if (!read.ok()) orx_fatal(file->filename);
    relocs = std::move(read.relocs);
    // The cursor needs ascending addresses, and a stable sort keeps relocations at the same
    // address in the order they were read.
    std::stable_sort(relocs.begin(), relocs.end(), [](const orx_reloc* a, const orx_reloc* b) {
      return a->reloc_address < b->reloc_address;
    });
  }
  reloc_cursor rel{relocs.data(), relocs.data() + relocs.size()};

  std::printf("Disassembly of section %s:\n", section->name);
  if (section->raw_size == 0) return;
  // info->buffer will point into this vector, so it is valid only until this function returns;
  // each section sets it anew before decoding.
  std::vector<uint8_t> data;
  if (!read_section_whole(file, section, data)) return;
  auto* aux = static_cast<disasm_aux*>(info->caller_data);
  aux->sec = section;
  info->buffer = data.data();
  info->buffer_address = section->vma;
  info->buffer_length = section->raw_size;

  orx_vma start, stop;
  section_offset_range(section, &start, &stop);
  orx_vma vma = section->vma;
  long count = static_cast<long>(sorted_syms.size());
  long place = 0;
  orx_symbol* sym = find_symbol_for_address(file, section, vma + start, false, &place);
  while (start < stop) {
    orx_vma here = vma + start;
    // Hands the printer the symbols from the span's label up to the last one not above the current
    // address, which includes other names for the same place.
    if (sym != nullptr && symbol_address(sym) <= here) {
      long n = place;
      while (n < count && symbol_address(sorted_syms[n]) <= here) ++n;
      info->symbols = sorted_syms.data() + place;
      info->num_symbols = static_cast<int32_t>(n - place);
    } else {
      info->symbols = nullptr;
      info->num_symbols = 0;
    }

    if (!prefix_addresses) {
      std::printf("\n");
      vistrel_print_addr_with_sym(file, section, sym, here, info, false);
      std::printf(":\n");
    }

    orx_symbol* nextsym = nullptr;
    orx_vma nextstop = stop;
    auto stop_at = [&](const orx_symbol* s) {
      orx_vma at = symbol_address(s);
      // A symbol below the section's start would make the unsigned difference wrap, so it becomes
      // 0 and the check after the choice extends the span to stop.
      nextstop = at < vma ? 0 : std::min<orx_vma>(at - vma, stop);
    };
    // The label lies ahead, so the bytes before it form a span of their own. If the first symbol
    // is 8 bytes into the section, that span covers offsets 0 to 8.
    if (sym != nullptr && symbol_address(sym) > here) {
      nextsym = sym;
      stop_at(sym);
    } else if (sym != nullptr) {
      orx_vma at = symbol_address(sym);
      // Skips other names for the same address and symbols of other sections, so the next span
      // starts at a strictly higher address.
      while (place < count &&
             (sorted_syms[place]->section != section || symbol_address(sorted_syms[place]) <= at))
        ++place;
      if (place < count) {
        nextsym = sorted_syms[place];
        stop_at(nextsym);
      }
    }
    // Symbols placed oddly (outside their section) must not stall the walk.
    if (nextstop <= start) nextstop = stop;

    disassemble_bytes(info, disassemble_fn, !shows_as_data(sym, here), data.data(), start, nextstop,
                      rel);
    start = nextstop;
    // place already indexes this symbol, so the two stay matched for the next round. Null occurs
    // only when the span just shown ran to stop.
    sym = nextsym;
  }
}

}  // namespace

// Writes through info's output function, so the digits land in the instruction text or on standard
// output, whichever is set. Skipping zeros keeps the last digit, so zero prints as "0".
void vistrel_print_value(orx_vma value, disasm_info* info, bool skip_zeroes) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(value));
  const char* p = buf;
  if (skip_zeroes)
    while (*p == '0' && p[1] != '\0') ++p;
  info->output_function(info->stream, "%s", p);
}

// The machine and byte-order overrides are applied to the handle before info is filled and the
// printer chosen, since both are derived from it.
void disassemble_data(orx_file* file) {
  reset_source_state();
  sorted_syms.clear();
  for (long i = 0; i < symcount; ++i) {
    orx_symbol* s = syms[i];
    // The comparison and search code reads section and name without testing them, so incomplete
    // symbols are kept out here.
    if (s == nullptr || s->section == nullptr || s->name == nullptr || *s->name == '\0') continue;
    // Undefined and common symbols mark no bytes in this file's sections, and debugging symbols
    // would make poor labels.
    if ((s->flags & SYM_DEBUGGING) || orx_is_und_section(s->section) ||
        (s->section->flags & SEC_COMMON_STORAGE))
      continue;
    sorted_syms.push_back(s);
  }
  std::stable_sort(
      sorted_syms.begin(), sorted_syms.end(),
      [](const orx_symbol* a, const orx_symbol* b) { return compare_symbols(a, b) < 0; });

  if (machine != nullptr) {
    const orx_arch_info* info = orx_scan_arch(machine);
    if (info == nullptr) {
      std::fprintf(stderr, "%s: Can't use supplied machine %s\n", program_name, machine);
      std::exit(1);
    }
    orx_set_arch_info(file, info);
  }
  if (endian != orx_endian_unknown) {
    // A private copy of the vector, kept with the handle, so that only this
    // file sees the changed byte order.
    auto* copy = static_cast<orx_target*>(orx_alloc(file, sizeof(orx_target)));
    if (copy == nullptr) orx_fatal(file->filename);
    *copy = *file->file_target;
    copy->data_byte_order = endian;
    file->file_target = copy;
  }

  // Both records live on this stack frame and serve all sections in turn; info.caller_data points
  // at aux throughout.
  disasm_aux aux{file, nullptr, false};
  disasm_info info{};
  info.output_function = print_to_stream;
  info.stream = stdout;
  info.caller_data = &aux;
  info.flavour = file->file_target->flavour;
  info.arch = orx_get_arch(file);
  info.mach = orx_get_mach(file);
  switch (file->file_target->data_byte_order) {
    case orx_endian_big: info.endian = DISASM_ENDIAN_BIG; break;
    case orx_endian_little: info.endian = DISASM_ENDIAN_LITTLE; break;
    default: info.endian = DISASM_ENDIAN_UNKNOWN; break;
  }
  info.memory_reader = buffer_read_memory;
  info.memory_error_reporter = perror_memory;
  info.address_printer = vistrel_print_address;
  info.symbol_test = vistrel_symbol_at_address;
  // With no order set, print_chunk shows bytes as they lie in the file.
  info.shown_byte_order = DISASM_ENDIAN_UNKNOWN;

  insn_printer disassemble_fn = disassembler(file);
  if (disassemble_fn == nullptr) {
    std::fprintf(stderr, "%s: Can't disassemble for architecture %s\n", program_name,
                 orx_printable_arch_mach(orx_get_arch(file), 0));
    sorted_syms.clear();
    return;
  }

  for (orx_section* section = file->sections; section != nullptr; section = section->next) {
    // This holds even for sections named by the user; naming one only lifts the requirement that
    // it contain code.
    if ((section->flags & SEC_LOAD) == 0) continue;
    if (!only.empty()) {
      if (!only_names(section)) continue;
    } else if (!disassemble_all && (section->flags & SEC_CODE) == 0) {
      continue;
    }
    disassemble_section(file, section, &info, disassemble_fn);
  }
  sorted_syms.clear();
  reset_source_state();
}

}  // namespace vistrel
