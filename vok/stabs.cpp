// Stab entries are 4 bytes string offset, 1 byte type, 1 byte other,
// 2 bytes desc and 4 bytes value, in the target's byte order.  Section
// names given to the library are kept by pointer for the whole run, so every
// name handed over here is an owned copy that is never freed; the cache of
// the last stab section and the names of .xstabs may then change freely.
#include "vok/stabs.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "orx/section.h"
#include "support/obstack.h"
#include "vok/as.h"
#include "vok/config/obj-elf.h"
#include "vok/config/tc-ppc.h"
#include "vok/data-directives.h"
#include "vok/directives.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/messages.h"
#include "vok/read.h"

namespace {

// Stab types that the listing follows.
constexpr int N_SLINE = 68;
constexpr int N_SO = 100;
constexpr int N_SOL = 132;

constexpr orx_flags stab_section_flags = SEC_READONLY | SEC_RELOC | SEC_DEBUGGING;
constexpr orx_flags stabstr_section_flags = SEC_READONLY | SEC_DEBUGGING;

// Names that outlive every section made with them.
const char* owned_name(const std::string& name) {
  static std::set<std::string> names;
  return names.insert(name).first->c_str();
}

// The stab directives' memory between lines.
struct stabs_state {
  // The stab section last used by .stabs, .stabn and .stabd.
  std::string cached_secname;
  orx_section* cached_sec = nullptr;
  // The started flag of a stab section.
  std::set<orx_section*> started_stab_sections;

  // The section of the last .xstabs and its string section.
  const char* saved_secname = nullptr;
  const char* saved_strsecname = nullptr;

  // --gstabs: the labels made for line entries so far, and the source file
  // of the last line entry.
  int label_count = 0;
  std::string prev_file;
  bool have_prev_file = false;
};
stabs_state stabs;

// Reads a ","-terminated absolute operand; false (after the warning, with
// the statement skipped) when the comma is missing.
bool comma_operand(int kind, int32_t* value) {
  *value = get_absolute_expression();
  if (*input_line_pointer != ',') {
    yop_warn(".stab%c: Missing comma", kind);
    ignore_rest_of_line();
    return false;
  }
  ++input_line_pointer;
  return true;
}

}  // namespace

uint32_t get_stab_string_offset(const char* string, const char* stabstr_secname) {
  const std::size_t length = std::strlen(string);
  orx_section* save_seg = now_seg;
  const int save_subseg = now_subseg;

  orx_section* seg = subseg_new(owned_name(stabstr_secname), 0);
  yop_segment_info* info = seg_info(seg);
  uint32_t offset = info->stabstr_size;
  if (offset == 0) {
    // The first string of the table is the empty one.
    *frag_more(1) = '\0';
    offset = info->stabstr_size = 1;
    orx_set_section_flags(stdoutput, seg, stabstr_section_flags);
  }
  if (length > 0) {
    std::memcpy(frag_more(int(length + 1)), string, length + 1);
    info->stabstr_size += uint32_t(length + 1);
  } else {
    offset = 0;
  }
  subseg_set(save_seg, save_subseg);
  return offset;
}

void s_stab_generic(int kind, const char* stab_secname, const char* stabstr_secname) {
  char* string = const_cast<char*>("");
  int string_length = 0;
  if (kind == 's') {
    string = demand_copy_C_string(&string_length);
    if (!string) return;  // reported, and the statement skipped
    skip_whitespace();
    if (*input_line_pointer != ',') {
      yop_warn(".stabs: Missing comma");
      ignore_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }

  int32_t type, other;
  if (!comma_operand(kind, &type) || !comma_operand(kind, &other)) return;
  const int32_t desc = get_absolute_expression();
  if (kind == 's' || kind == 'n') {
    if (*input_line_pointer != ',') {
      yop_warn(".stab%c: Missing comma", kind);
      ignore_rest_of_line();
      return;
    }
    ++input_line_pointer;
    skip_whitespace();
  } else {
    // A fourth operand makes .stabd a .stabn.
    char* save = input_line_pointer;
    skip_whitespace();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      kind = 'n';
    } else {
      input_line_pointer = save;
    }
  }

  if (listing) {
    if (type == N_SLINE)
      listing_source_line(unsigned(desc));
    else if (type == N_SO || type == N_SOL)
      listing_source_file(string);
  }

  orx_section* saved_seg = now_seg;
  const int saved_subseg = now_subseg;
  yop_frag* saved_frag = frag_now;
  const uint32_t dot = frag_now_fix();

  orx_section* seg;
  if (stabs.cached_sec && stabs.cached_secname == stab_secname) {
    seg = stabs.cached_sec;
    subseg_set(seg, 0);
  } else {
    seg = subseg_new(owned_name(stab_secname), 0);
    stabs.cached_secname = stab_secname;
    stabs.cached_sec = seg;
  }
  if (stabs.started_stab_sections.insert(seg).second) {
    orx_set_section_flags(stdoutput, seg, stab_section_flags);
    obj_elf_init_stab_section(seg);
  }

  const uint32_t stroff = get_stab_string_offset(string, stabstr_secname);
  // The copied string goes back to the pool only when nothing was
  // allocated after it.
  if (kind == 's' && support::obstack_next_free(&notes) == string + string_length + 1)
    support::obstack_free(&notes, string);

  char* p = frag_more(8);
  md_number_to_chars(p, stroff, 4);
  md_number_to_chars(p + 4, uint32_t(type), 1);
  md_number_to_chars(p + 5, uint32_t(other), 1);
  md_number_to_chars(p + 6, uint32_t(desc), 2);
  yop_expression value;
  if (kind == 's' || kind == 'n') {
    // Exactly one value, so that every entry keeps its 12 bytes.
    expression(&value);
  } else {
    // The location before the directive.
    value.op = O_symbol;
    value.add_symbol = symbol_new(FAKE_LABEL_NAME, saved_seg, dot, saved_frag);
    value.add_number = 0;
  }
  emit_expr(&value, 4);

  subseg_set(saved_seg, saved_subseg);
  demand_empty_rest_of_line();
}

void s_stab(int kind) { s_stab_generic(kind, ".stab", ".stabstr"); }

void s_xstab(int kind) {
  int length;
  const char* secname = demand_copy_C_string(&length);
  if (!secname) return;
  skip_whitespace();
  if (*input_line_pointer != ',') {
    yop_bad("comma missing in .xstabs");
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  if (!stabs.saved_secname || std::strcmp(stabs.saved_secname, secname) != 0) {
    stabs.saved_secname = owned_name(secname);
    stabs.saved_strsecname = owned_name(std::string(secname) + "str");
  }
  s_stab_generic(kind, stabs.saved_secname, stabs.saved_strsecname);
}

namespace {

// The file name as the body of a string literal: a quote, a backslash or
// any control character is escaped, so the text parses back to the name.
std::string quoted_for_stabs(const char* name) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += char(*p);
    } else if (*p < 0x20 || *p == 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", *p);
      out += octal;
    } else {
      out += char(*p);
    }
  }
  return out;
}

// Runs a stab directive over text made here, then defines the label at the
// current location.
void stab_from_text(int kind, const std::string& text, const std::string& label) {
  std::string line = text;  // parsed in place
  input_line_pointer = line.data();
  s_stab(kind);
  colon(label.c_str());
}

}  // namespace

void stabs_generate_asm_lineno() {
  int& label_count = stabs.label_count;
  std::string& prev_file = stabs.prev_file;
  bool& have_prev_file = stabs.have_prev_file;

  char* hold = input_line_pointer;
  const char* file;
  unsigned int lineno;
  yop_where(&file, &lineno);
  if (!file) file = "";

  if (!have_prev_file || prev_file != file) {
    const std::string label = std::string(FAKE_LABEL_NAME) + "F" + std::to_string(label_count++);
    stab_from_text('s',
                   "\"" + quoted_for_stabs(file) + "\"," +
                       std::to_string(have_prev_file ? N_SOL : N_SO) + ",0,0," + label + "\n",
                   label);
    prev_file = file;
    have_prev_file = true;
  }
  const std::string label = std::string(FAKE_LABEL_NAME) + "L" + std::to_string(label_count++);
  stab_from_text('n', std::to_string(N_SLINE) + ",0," + std::to_string(lineno) + "," + label + "\n",
                 label);
  input_line_pointer = hold;
}

void stabs_reset() { stabs = stabs_state{}; }
