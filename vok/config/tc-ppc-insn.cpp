// PowerPC instruction assembly and fixup application.
//
// An instruction line becomes one 32-bit word.  Operands known while the line
// is read (registers, constants, constants with "@l", "@h" or "@ha") are
// inserted at once; every other operand leaves a pending fixup.  A plain
// symbolic operand is remembered by its operand index: the fixup's code is
// ORX_RELOC_UNUSED + index, a code the library never sees, and when the
// writer hands the value back the operand is inserted through the same
// routine as a constant would have been.  Only if the value is still not
// known then does the operand choose a real relocation (a branch displacement
// becomes B26 or B16, a displacement off the TOC register TOC16).  An operand
// with a suffix ("foo@ha", "bar@plt") names its relocation directly.
//
// "@ha" is the high half adjusted for the sign of the low half: a following
// "addi" or "lwz" adds the low half as a signed 16-bit value, so when bit 15
// of the address is set the high half must be one more to compensate.
#include <cctype>
#include <cstring>
#include <string>

#include "instructions/ppc.h"
#include "orx/orx.h"
#include "orx/reloc.h"
#include "support/alloc.h"
#include "vok/as.h"
#include "vok/config/tc-ppc.h"
#include "vok/directives.h"
#include "vok/fix.h"
#include "vok/hash.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/write.h"

namespace {

constexpr int MAX_INSN_FIXUPS = 5;

struct ppc_fixup {
  yop_expression exp;
  int opindex;
  yop_reloc_code reloc;
};

struct suffix_row {
  const char* string;
  int length;
  orx_reloc_code reloc;
};

#define SUFFIX(str, reloc) \
  { str, sizeof(str) - 1, reloc }
// Searched in order; the first row with the same text wins.
// clang-format off
constexpr suffix_row ppc_elf_suffixes[] = {
    SUFFIX("l",          ORX_RELOC_LO16),
    SUFFIX("h",          ORX_RELOC_HI16),
    SUFFIX("ha",         ORX_RELOC_HI16_S),
    SUFFIX("brtaken",    ORX_RELOC_PPC_B16_BRTAKEN),
    SUFFIX("brntaken",   ORX_RELOC_PPC_B16_BRNTAKEN),
    SUFFIX("got",        ORX_RELOC_16_GOTOFF),
    SUFFIX("got@l",      ORX_RELOC_LO16_GOTOFF),
    SUFFIX("got@h",      ORX_RELOC_HI16_GOTOFF),
    SUFFIX("got@ha",     ORX_RELOC_HI16_S_GOTOFF),
    SUFFIX("fixup",      ORX_RELOC_CTOR),
    SUFFIX("plt",        ORX_RELOC_24_PLT_PCREL),
    SUFFIX("pltrel24",   ORX_RELOC_24_PLT_PCREL),
    SUFFIX("copy",       ORX_RELOC_PPC_COPY),
    SUFFIX("globdat",    ORX_RELOC_PPC_GLOB_DAT),
    SUFFIX("local24pc",  ORX_RELOC_PPC_LOCAL24PC),
    SUFFIX("local",      ORX_RELOC_PPC_LOCAL24PC),
    SUFFIX("pltrel",     ORX_RELOC_32_PLT_PCREL),
    SUFFIX("plt@l",      ORX_RELOC_LO16_PLTOFF),
    SUFFIX("plt@h",      ORX_RELOC_HI16_PLTOFF),
    SUFFIX("plt@ha",     ORX_RELOC_HI16_S_PLTOFF),
    SUFFIX("sdarel",     ORX_RELOC_GPREL16),
    SUFFIX("sectoff",    ORX_RELOC_32_BASEREL),
    SUFFIX("sectoff@l",  ORX_RELOC_LO16_BASEREL),
    SUFFIX("sectoff@h",  ORX_RELOC_HI16_BASEREL),
    SUFFIX("sectoff@ha", ORX_RELOC_HI16_S_BASEREL),
    SUFFIX("naddr",      ORX_RELOC_PPC_EMB_NADDR32),
    SUFFIX("naddr16",    ORX_RELOC_PPC_EMB_NADDR16),
    SUFFIX("naddr@l",    ORX_RELOC_PPC_EMB_NADDR16_LO),
    SUFFIX("naddr@h",    ORX_RELOC_PPC_EMB_NADDR16_HI),
    SUFFIX("naddr@ha",   ORX_RELOC_PPC_EMB_NADDR16_HA),
    SUFFIX("sdai16",     ORX_RELOC_PPC_EMB_SDAI16),
    SUFFIX("sda2rel",    ORX_RELOC_PPC_EMB_SDA2REL),
    SUFFIX("sda2i16",    ORX_RELOC_PPC_EMB_SDA2I16),
    SUFFIX("sda21",      ORX_RELOC_PPC_EMB_SDA21),
    SUFFIX("mrkref",     ORX_RELOC_PPC_EMB_MRKREF),
    SUFFIX("relsect",    ORX_RELOC_PPC_EMB_RELSEC16),
    SUFFIX("relsect@l",  ORX_RELOC_PPC_EMB_RELST_LO),
    SUFFIX("relsect@h",  ORX_RELOC_PPC_EMB_RELST_HI),
    SUFFIX("relsect@ha", ORX_RELOC_PPC_EMB_RELST_HA),
    SUFFIX("bitfld",     ORX_RELOC_PPC_EMB_BIT_FLD),
    SUFFIX("relsda",     ORX_RELOC_PPC_EMB_RELSDA),
    SUFFIX("xgot",       ORX_RELOC_PPC_TOC16),
    SUFFIX("drel",       ORX_RELOC_PPC_VASTRO_DREL),
    SUFFIX("drell",      ORX_RELOC_PPC_VASTRO_DREL_LO),
    SUFFIX("drelh",      ORX_RELOC_PPC_VASTRO_DREL_HI),
    SUFFIX("drelha",     ORX_RELOC_PPC_VASTRO_DREL_HA),
    SUFFIX("drel@l",     ORX_RELOC_PPC_VASTRO_DREL_LO),
    SUFFIX("drel@h",     ORX_RELOC_PPC_VASTRO_DREL_HI),
    SUFFIX("drel@ha",    ORX_RELOC_PPC_VASTRO_DREL_HA),
};
// clang-format on
#undef SUFFIX
static_assert(sizeof ppc_elf_suffixes / sizeof ppc_elf_suffixes[0] == 49);

// White space as the C locale has it, which the assembler always runs in.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_got_code(yop_reloc_code r) {
  return r == ORX_RELOC_16_GOTOFF || r == ORX_RELOC_LO16_GOTOFF || r == ORX_RELOC_HI16_GOTOFF ||
         r == ORX_RELOC_HI16_S_GOTOFF;
}

// Codes whose value is a part of an address, so a large addend is no overflow.
bool is_no_overflow_code(yop_reloc_code r) {
  switch (r) {
    case ORX_RELOC_16_GOTOFF:
    case ORX_RELOC_HI16:
    case ORX_RELOC_HI16_S:
    case ORX_RELOC_LO16:
    case ORX_RELOC_PPC_TOC16:
    case ORX_RELOC_PPC_VASTRO_DREL_LO:
    case ORX_RELOC_PPC_VASTRO_DREL_HI:
    case ORX_RELOC_PPC_VASTRO_DREL_HA: return true;
    default: return false;
  }
}

// The back end's lookup walks its table; every instruction with a relocation
// asks again, so the answers for the current output and target are kept.
const orx_howto* howto_of(yop_reloc_code r) {
  if (r < 0 || r >= yop_reloc_code(ORX_RELOC_UNUSED)) return nullptr;
  static const orx_file* cached_file = nullptr;
  static const void* cached_target = nullptr;
  static const orx_howto* cached[ORX_RELOC_UNUSED];
  if (cached_file != stdoutput || cached_target != stdoutput->file_target) {
    for (auto& h : cached) h = nullptr;
    cached_file = stdoutput;
    cached_target = stdoutput->file_target;
  }
  const orx_howto*& h = cached[r];
  if (h == nullptr) h = orx_reloc_type_lookup(stdoutput, static_cast<orx_reloc_code>(r));
  return h;
}

const char* reloc_name(yop_reloc_code r) {
  const char* name = orx_get_reloc_code_name(r);
  return name != nullptr ? name : "?";
}

uint32_t get_word(const char* where) {
  const auto* b = reinterpret_cast<const uint8_t*>(where);
  if (target_big_endian)
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

// A register name at input_line_pointer: "%" and a letter, or with
// -mregnames a bare letter.  The position moves past it only when found.
bool register_name(yop_expression* e) {
  char* start = input_line_pointer;
  char* name = input_line_pointer;
  if (name[0] == '%' && std::isalpha(static_cast<unsigned char>(name[1]))) {
    name = ++input_line_pointer;
  } else if (!reg_names_p || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  const char c = get_symbol_end();
  const int value = reg_name_search(pre_defined_registers, pre_defined_registers_count, name);
  *input_line_pointer = c;
  if (value < 0) {
    input_line_pointer = start;
    return false;
  }
  e->op = O_register;
  e->add_number = value;
  return true;
}

// The value of a constant operand under "@l", "@h" or "@ha".
int32_t apply_constant_suffix(yop_reloc_code reloc, const yop_expression& e,
                              const powerpc_operand* operand) {
  const uint32_t v = static_cast<uint32_t>(e.add_number);
  switch (reloc) {
    case ORX_RELOC_LO16:
      if (e.is_unsigned && (operand->flags & PPC_OPND_SIGNED) == 0) return int32_t(v & 0xffff);
      return int16_t(v & 0xffff);
    case ORX_RELOC_HI16: return int32_t((v >> 16) & 0xffff);
    default:  // ORX_RELOC_HI16_S
      return int32_t(((v >> 16) + ((v >> 15) & 1)) & 0xffff);
  }
}

yop_reloc_code absolute_branch_code(yop_reloc_code r) {
  switch (r) {
    case ORX_RELOC_PPC_B26: return ORX_RELOC_PPC_BA26;
    case ORX_RELOC_PPC_B16: return ORX_RELOC_PPC_BA16;
    case ORX_RELOC_PPC_B16_BRTAKEN: return ORX_RELOC_PPC_BA16_BRTAKEN;
    case ORX_RELOC_PPC_B16_BRNTAKEN: return ORX_RELOC_PPC_BA16_BRNTAKEN;
    default: return r;
  }
}

// An insertion routine's message, at the instruction's place when the
// operand is inserted late (a fixup applied when the object is written).
void report_insert_message(const char* errmsg, const char* file = nullptr, unsigned int line = 0) {
  if (errmsg == nullptr) return;
  if (file != nullptr)
    yop_bad_where(file, line, "%s", errmsg);
  else
    yop_bad("%s", errmsg);
}

}  // namespace

uint32_t ppc_insert_operand(uint32_t insn, const powerpc_operand* operand, int32_t value,
                            const char* file, unsigned int line) {
  if (operand->bits != 32) {
    int64_t min;
    int64_t max;
    if ((operand->flags & PPC_OPND_SIGNED) != 0) {
      max = (operand->flags & PPC_OPND_SIGNOPT) != 0 ? (int64_t(1) << operand->bits) - 1
                                                     : (int64_t(1) << (operand->bits - 1)) - 1;
      min = -(int64_t(1) << (operand->bits - 1));
    } else {
      max = (int64_t(1) << operand->bits) - 1;
      min = 0;
    }
    const int64_t test = (operand->flags & PPC_OPND_NEGATIVE) != 0 ? -int64_t(value) : value;
    if (test < min || test > max) {
      char buf[24];
      if (test == int32_t(test))
        sprint_value(buf, int32_t(test));
      else
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(test));
      static constexpr const char* err = "operand out of range (%s not between %ld and %ld)";
      if (file != nullptr)
        yop_bad_where(file, line, err, buf, long(min), long(max));
      else
        yop_bad(err, buf, long(min), long(max));
    }
  }

  if (operand->insert != nullptr) {
    const char* errmsg = nullptr;
    insn = operand->insert(insn, value, &errmsg);
    // Every branch field drops the two low bits of its target.
    if (errmsg == nullptr && (operand->flags & (PPC_OPND_RELATIVE | PPC_OPND_ABSOLUTE)) != 0 &&
        (value & 3) != 0)
      errmsg = "ignoring least significant bits in branch offset";
    report_insert_message(errmsg, file, line);
    return insn;
  }
  const uint32_t mask = static_cast<uint32_t>((uint64_t(1) << operand->bits) - 1);
  return insn | ((static_cast<uint32_t>(value) & mask) << operand->shift);
}

yop_reloc_code ppc_elf_suffix(char** text, yop_expression* e) {
  char* str = *text;
  if (*str++ != '@') return ORX_RELOC_UNUSED;

  char ident[20];
  int len = 0;
  for (char ch = *str; len < 19 && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '@');
       ch = *++str)
    ident[len++] = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ident[len] = '\0';

  for (const suffix_row& row : ppc_elf_suffixes) {
    if (row.length != len || std::memcmp(row.string, ident, std::size_t(len)) != 0) continue;
    if (e->add_number != 0 && is_got_code(row.reloc))
      yop_warn("identifier+constant@got means identifier@got+constant");

    // "foo@suffix+4": the constant joins the addend.
    if (*str == '-' || *str == '+') {
      char* saved = input_line_pointer;
      yop_expression addend;
      input_line_pointer = str;
      expression(&addend);
      if (addend.op == O_constant) {
        e->add_number += addend.add_number;
        str = input_line_pointer;
      }
      if (text != &input_line_pointer) input_line_pointer = saved;
    }
    *text = str;
    return row.reloc;
  }
  return ORX_RELOC_UNUSED;
}

// A source repeats a few dozen mnemonics; a direct-mapped cache keyed by the
// bytes of a short mnemonic spares hashing it and comparing strings in the
// opcode table.  Only hits are kept, so an unknown word still takes the table
// path and its messages.  The opcode table is built once and never freed, so
// its address tells whether the cache belongs to it.
const powerpc_opcode* find_opcode(const char* name, std::size_t length) {
  if (length == 0 || length > sizeof(uint64_t))
    return static_cast<const powerpc_opcode*>(hash_find(ppc_hash, name));
  uint64_t key = 0;
  for (std::size_t i = 0; i < length; ++i)
    key |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
  struct entry {
    uint64_t key;
    const powerpc_opcode* opcode;
  };
  static entry cache[256];
  static const yop_hash_table* cache_table = nullptr;
  if (cache_table != ppc_hash) {
    for (entry& e : cache) e = {};
    cache_table = ppc_hash;
  }
  // Two neighbouring slots per key, so that two busy mnemonics landing on
  // one slot do not keep replacing each other.
  const std::size_t slot = std::size_t((key * 0x9e3779b97f4a7c15u) >> 56);
  entry& first = cache[slot];
  entry& second = cache[slot ^ 1];
  if (first.opcode != nullptr && first.key == key) return first.opcode;
  if (second.opcode != nullptr && second.key == key) return second.opcode;
  const auto* opcode = static_cast<const powerpc_opcode*>(hash_find(ppc_hash, name));
  if (opcode != nullptr)
    (first.opcode == nullptr || second.opcode != nullptr ? first : second) = {key, opcode};
  return opcode;
}

namespace {

// One instruction while its operands are read: the word so far, and the
// operands whose values are not known yet.
struct insn_being_read {
  uint32_t insn;
  ppc_fixup fixups[MAX_INSN_FIXUPS];
  int fixup_count = 0;
};

// Cuts the mnemonic at `str` off with a zero byte; returns its length and
// sets `*rest` to the text after it.
std::size_t cut_mnemonic(char* str, char** rest) {
  char* s = str;
  while (*s != '\0' && !is_space(*s)) ++s;
  const std::size_t length = std::size_t(s - str);
  if (*s != '\0') *s++ = '\0';
  *rest = s;
  return length;
}

int operand_count(const powerpc_opcode* opcode) {
  int count = 0;
  while (count < 8 && opcode->operands[count] != 0) ++count;
  return count;
}

// With fewer source operands than the row names, its optional operand is
// the one left out.
bool optional_operand_left_out(const powerpc_opcode* opcode, int row_operands, const char* str) {
  for (int i = 0; i < row_operands; ++i) {
    if ((powerpc_operands[opcode->operands[i]].flags & PPC_OPND_OPTIONAL) == 0) continue;
    int count = 0;
    if (*str != '\0') {
      count = 1;
      for (const char* p = str; *p != '\0'; ++p)
        if (*p == ',') ++count;
    }
    return count < row_operands;
  }
  return false;
}

// An operand with no source text of its own (a fake one, or an optional one
// left out) is inserted as 0, so that its insertion routine can fill it.
void insert_absent_operand(insn_being_read& read, const powerpc_operand* operand) {
  if (operand->insert == nullptr) return;
  const char* errmsg = nullptr;
  read.insn = operand->insert(read.insn, 0, &errmsg);
  report_insert_message(errmsg);
}

// Reads one operand at `*str` (a register name or an expression) and moves
// `*str` past it.
yop_expression read_operand(char** str, const powerpc_operand* operand) {
  yop_expression ex;
  char* saved = input_line_pointer;
  input_line_pointer = *str;
  if (!register_name(&ex)) {
    cr_operand = (operand->flags & PPC_OPND_CR) != 0;
    expression(&ex);
    cr_operand = false;
  }
  *str = input_line_pointer;
  input_line_pointer = saved;
  return ex;
}

// Puts a read operand into the word when its value is known, and leaves a
// fixup for it otherwise; a suffix after it (`*str`) is taken as well.
void place_operand(insn_being_read& read, yop_expression& ex, char** str,
                   const powerpc_operand* operand, int opindex) {
  if (ex.op == O_illegal) {
    yop_bad("illegal operand");
  } else if (ex.op == O_absent) {
    yop_bad("missing operand");
  } else if (ex.op == O_register) {
    read.insn = ppc_insert_operand(read.insn, operand, ex.add_number, nullptr, 0);
  } else if (ex.op == O_constant) {
    char* before = *str;
    const yop_reloc_code reloc = ppc_elf_suffix(str, &ex);
    if (reloc == ORX_RELOC_LO16 || reloc == ORX_RELOC_HI16 || reloc == ORX_RELOC_HI16_S)
      ex.add_number = apply_constant_suffix(reloc, ex, operand);
    else
      *str = before;
    read.insn = ppc_insert_operand(read.insn, operand, ex.add_number, nullptr, 0);
  } else {
    if (read.fixup_count >= MAX_INSN_FIXUPS) yop_fatal("too many fixups");
    yop_reloc_code reloc = ppc_elf_suffix(str, &ex);
    if (reloc != ORX_RELOC_UNUSED) {
      if ((operand->flags & PPC_OPND_ABSOLUTE) != 0) reloc = absolute_branch_code(reloc);
      read.fixups[read.fixup_count++] = {ex, 0, reloc};
    } else {
      read.fixups[read.fixup_count++] = {ex, opindex, ORX_RELOC_UNUSED};
    }
  }
}

// The character that must follow an operand: "(" after the displacement of
// a register-displacement pair, ")" after its register, else ",".
char operand_terminator(const powerpc_operand* operand, bool* need_paren) {
  if (*need_paren) {
    *need_paren = false;
    return ')';
  }
  if ((operand->flags & PPC_OPND_PARENS) != 0) {
    *need_paren = true;
    return '(';
  }
  return ',';
}

// Reads the operands the row names from `str` into `read`; returns the text
// left after them.
char* read_operands(insn_being_read& read, const powerpc_opcode* opcode, char* str) {
  const int row_operands = operand_count(opcode);
  const bool skip_optional = optional_operand_left_out(opcode, row_operands, str);
  bool need_paren = false;
  int next_opindex = 0;
  for (int i = 0; i < row_operands; ++i) {
    int opindex = opcode->operands[i];
    if (next_opindex != 0) {
      opindex = next_opindex;
      next_opindex = 0;
    }
    const powerpc_operand* operand = &powerpc_operands[opindex];

    if ((operand->flags & PPC_OPND_FAKE) != 0) {
      insert_absent_operand(read, operand);
      continue;
    }
    if ((operand->flags & PPC_OPND_OPTIONAL) != 0 && skip_optional) {
      insert_absent_operand(read, operand);
      if ((operand->flags & PPC_OPND_NEXT) != 0) next_opindex = opindex + 1;
      continue;
    }

    yop_expression ex = read_operand(&str, operand);
    place_operand(read, ex, &str, operand, opindex);

    const char endc = operand_terminator(operand, &need_paren);
    if (*str != endc && (endc != ',' || *str != '\0')) {
      if (*str == '\0')
        yop_bad("syntax error; found end of line but expected `%c'", endc);
      else
        yop_bad("syntax error; found `%c' but expected `%c'", *str, endc);
      break;
    }
    if (*str != '\0') ++str;
  }
  return str;
}

// Emits the finished word and a fixup for each operand still unknown.
void emit_insn(const insn_being_read& read) {
  // Code must never sit at an address that is not a multiple of 4.
  record_alignment(now_seg, 2);
  char* f = frag_more(4);
  md_number_to_chars(f, read.insn, 4);
  const int where = static_cast<int>(f - frag_now->literal());

  for (int i = 0; i < read.fixup_count; ++i) {
    const ppc_fixup& fx = read.fixups[i];
    if (fx.reloc != ORX_RELOC_UNUSED) {
      const orx_howto* howto = howto_of(fx.reloc);
      const int size = howto != nullptr ? int(orx_get_reloc_size(howto)) : 0;
      if (size < 1 || size > 4) {
        // A suffix that names no relocation of this object format.
        yop_bad("reloc %d not supported by object file format", int(fx.reloc));
        continue;
      }
      yop_fix* fix = fix_new_exp(frag_now, where + (target_big_endian ? 4 - size : 0), size,
                                 &fx.exp, howto->pc_relative, fx.reloc);
      if (is_no_overflow_code(fx.reloc)) fix->bits |= FIX_NO_OVERFLOW;
    } else {
      const powerpc_operand& operand = powerpc_operands[fx.opindex];
      fix_new_exp(frag_now, where, 4, &fx.exp, (operand.flags & PPC_OPND_RELATIVE) != 0,
                  ORX_RELOC_UNUSED + fx.opindex);
    }
  }
}

}  // namespace

// An instruction statement: the mnemonic names an opcode row (or a macro,
// which becomes a line of its own), the row's operands are read, and the
// word is emitted with its fixups.
void md_assemble(char* str) {
  char* rest;
  const std::size_t length = cut_mnemonic(str, &rest);

  const powerpc_opcode* opcode = find_opcode(str, length);
  if (opcode == nullptr) {
    const auto* macro = static_cast<const powerpc_macro*>(hash_find(ppc_macro_hash, str));
    if (macro == nullptr)
      yop_bad("Unrecognized opcode: `%s'", str);
    else
      ppc_macro(rest, macro);
    return;
  }

  while (is_space(*rest)) ++rest;
  insn_being_read read{opcode->opcode};
  char* end = read_operands(read, opcode, rest);
  while (is_space(*end)) ++end;
  if (*end != '\0') yop_bad("junk at end of line: `%s'", end);
  emit_insn(read);
}

void ppc_macro(char* str, const powerpc_macro* macro) {
  constexpr int max_pieces = 10;
  const char* operands[max_pieces];
  int count = 0;
  while (count < max_pieces) {
    operands[count++] = str;
    char* comma = std::strchr(str, ',');
    if (comma == nullptr) break;
    *comma = '\0';
    str = comma + 1;
  }
  if (count != int(macro->operands)) {
    yop_bad("wrong number of operands");
    return;
  }

  std::string line;
  for (const char* p = macro->format; *p != '\0';) {
    if (*p == '%' && std::isdigit(static_cast<unsigned char>(p[1]))) {
      int n = 0;
      for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) n = n * 10 + (*p - '0');
      if (n < count) line += operands[n];
    } else {
      line += *p++;
    }
  }
  md_assemble(line.data());
}

namespace {

// How a fixup with a relocation code stores its value into its field.
enum class data_field {
  word,           // 4 bytes
  word_or_pcrel,  // 4 bytes; a pc-relative one becomes ORX_RELOC_32_PCREL
  half,           // 2 bytes at the start of the field; never pc-relative
  high_half,      // value >> 16 in 2 bytes
  adjusted_half,  // (value + 0x8000) >> 16 in 2 bytes
  byte,           // 1 byte
  sda21_half,     // 2 bytes at offset 2 of the word (big-endian)
  branch24,       // a 26-bit branch field, or nothing until the link
};

struct data_fix_row {
  orx_reloc_code code;
  data_field field;
};

// The relocation codes a fixup may carry and how each stores its value.
// The 16-bit kinds also take the plain Vastro kind: its field is 4 bytes,
// of which the value fills the first half; the link replaces the whole
// field from the addend.
// clang-format off
constexpr data_fix_row data_fix_rows[] = {
    {ORX_RELOC_32,                   data_field::word_or_pcrel},
    {ORX_RELOC_CTOR,                 data_field::word_or_pcrel},
    {ORX_RELOC_32_PCREL,             data_field::word},
    {ORX_RELOC_32_BASEREL,           data_field::word},
    {ORX_RELOC_RVA,                  data_field::word},
    {ORX_RELOC_PPC_EMB_NADDR32,      data_field::word},
    {ORX_RELOC_16,                   data_field::half},
    {ORX_RELOC_16_GOT_PCREL,         data_field::half},
    {ORX_RELOC_16_GOTOFF,            data_field::half},
    {ORX_RELOC_LO16_GOTOFF,          data_field::half},
    {ORX_RELOC_HI16_GOTOFF,          data_field::half},
    {ORX_RELOC_HI16_S_GOTOFF,        data_field::half},
    {ORX_RELOC_LO16_BASEREL,         data_field::half},
    {ORX_RELOC_HI16_BASEREL,         data_field::half},
    {ORX_RELOC_HI16_S_BASEREL,       data_field::half},
    {ORX_RELOC_GPREL16,              data_field::half},
    {ORX_RELOC_LO16,                 data_field::half},
    {ORX_RELOC_PPC_TOC16,            data_field::half},
    {ORX_RELOC_PPC_EMB_NADDR16,      data_field::half},
    {ORX_RELOC_PPC_EMB_NADDR16_LO,   data_field::half},
    {ORX_RELOC_PPC_EMB_NADDR16_HI,   data_field::half},
    {ORX_RELOC_PPC_EMB_NADDR16_HA,   data_field::half},
    {ORX_RELOC_PPC_EMB_SDAI16,       data_field::half},
    {ORX_RELOC_PPC_EMB_SDA2I16,      data_field::half},
    {ORX_RELOC_PPC_EMB_SDA2REL,      data_field::half},
    {ORX_RELOC_PPC_EMB_RELSEC16,     data_field::half},
    {ORX_RELOC_PPC_EMB_RELST_LO,     data_field::half},
    {ORX_RELOC_PPC_EMB_RELST_HI,     data_field::half},
    {ORX_RELOC_PPC_EMB_RELST_HA,     data_field::half},
    {ORX_RELOC_PPC_EMB_RELSDA,       data_field::half},
    {ORX_RELOC_PPC_VASTRO_DREL,      data_field::half},
    {ORX_RELOC_PPC_VASTRO_DREL_LO,   data_field::half},
    {ORX_RELOC_PPC_VASTRO_DREL_HI,   data_field::half},
    {ORX_RELOC_PPC_VASTRO_DREL_HA,   data_field::half},
    {ORX_RELOC_HI16,                 data_field::high_half},
    {ORX_RELOC_HI16_S,               data_field::adjusted_half},
    {ORX_RELOC_8,                    data_field::byte},
    {ORX_RELOC_PPC_EMB_SDA21,        data_field::sda21_half},
    {ORX_RELOC_24_PLT_PCREL,         data_field::branch24},
    {ORX_RELOC_PPC_LOCAL24PC,        data_field::branch24},
};
// clang-format on

const data_fix_row* find_data_fix_row(yop_reloc_code code) {
  for (const data_fix_row& row : data_fix_rows)
    if (row.code == code) return &row;
  return nullptr;
}

// Resolve: the value the writer hands over counts from the start of the
// symbol's section when a relocation will name the symbol, so the symbol's
// own value comes off; a pc-relative value is made relative to the field
// again. A fixup without a symbol is complete.
uint32_t resolve_fix_value(yop_fix* fix, uint32_t value) {
  if (fix->add_symbol == nullptr) {
    fix->bits |= FIX_DONE;
    return value;
  }
  orx_section* sec = S_GET_SEGMENT(fix->add_symbol);
  if ((fix->add_symbol->flags & SYMBOL_USED_IN_RELOC) != 0 && sec != absolute_section &&
      sec != undefined_section && !S_IS_COMMON(fix->add_symbol))
    value -= S_GET_VALUE(fix->add_symbol);
  if ((fix->bits & FIX_PCREL) != 0) value += fix->frag->address + static_cast<uint32_t>(fix->where);
  return value;
}

// Classify an operand fixup whose value the link must supply: the operand's
// kind picks the relocation. False, after the message, when none fits.
bool choose_operand_reloc(yop_fix* fix, const powerpc_operand* operand) {
  const bool plain_field = operand->shift == 0 && (operand->bits == 26 || operand->bits == 16);
  if ((operand->flags & PPC_OPND_RELATIVE) != 0 && plain_field) {
    fix->r_type = operand->bits == 26 ? ORX_RELOC_PPC_B26 : ORX_RELOC_PPC_B16;
    return true;
  }
  if ((operand->flags & PPC_OPND_ABSOLUTE) != 0 && plain_field) {
    fix->r_type = operand->bits == 26 ? ORX_RELOC_PPC_BA26 : ORX_RELOC_PPC_BA16;
    return true;
  }
  if ((operand->flags & PPC_OPND_PARENS) != 0 && operand->bits == 16 && operand->shift == 0 &&
      operand->insert == nullptr && fix->add_symbol != nullptr &&
      std::strcmp(S_GET_SEGMENT(fix->add_symbol)->name, ".got") == 0) {
    fix->r_type = ORX_RELOC_PPC_TOC16;
    fix->size = 2;
    if (target_big_endian) fix->where += 2;
    return true;
  }
  const char* file;
  unsigned int line;
  if (fix->add_symbol != nullptr && expr_symbol_where(fix->add_symbol, &file, &line))
    yop_bad_where(file, line, "unresolved expression that must be resolved");
  else
    yop_bad_where(fix->file, fix->line, "unsupported relocation type");
  return false;
}

// An operand fixup: the value goes into the word through the operand's own
// insertion; one still open then needs a relocation.
void apply_operand_fix(yop_fix* fix, char* where, uint32_t value) {
  const powerpc_operand* operand = &powerpc_operands[fix->r_type - ORX_RELOC_UNUSED];
  const uint32_t insn =
      ppc_insert_operand(get_word(where), operand, int32_t(value), fix->file, fix->line);
  md_number_to_chars(where, insn, 4);
  if ((fix->bits & FIX_DONE) != 0) return;
  if (!choose_operand_reloc(fix, operand)) fix->bits |= FIX_DONE;
}

// With -mrelocatable, a relocation the loader would have to apply to an
// absolute address is refused outside the sections it fixes up itself.
void check_relocatable_fix(const yop_fix* fix, const orx_section* seg) {
  if ((fix->bits & (FIX_DONE | FIX_PCREL)) != 0 || is_got_code(fix->r_type) ||
      fix->r_type == ORX_RELOC_32_BASEREL || fix->r_type == ORX_RELOC_LO16_BASEREL ||
      fix->r_type == ORX_RELOC_HI16_BASEREL || fix->r_type == ORX_RELOC_HI16_S_BASEREL)
    return;
  static constexpr const char* exempt[] = {".got2",     ".dtors",    ".ctors",
                                           ".fixup",    ".stab",     ".gcc_except_table",
                                           ".eh_frame", ".ex_shared"};
  for (const char* name : exempt)
    if (std::strcmp(seg->name, name) == 0) return;
  if (fix->r_type == ORX_RELOC_CTOR && (seg->flags & (SEC_READONLY | SEC_CODE)) == 0) return;
  yop_bad_where(fix->file, fix->line, "Relocation cannot be done when using -mrelocatable");
}

// Report: a fixup whose relocation cannot take the form it was asked in.
void report_fix_form(const yop_fix* fix, const char* format) {
  const char* against = fix->add_symbol != nullptr ? " against " : "";
  const char* symbol_name = fix->add_symbol != nullptr ? S_GET_NAME(fix->add_symbol) : "";
  yop_bad_where(fix->file, fix->line, format, reloc_name(fix->r_type), against, symbol_name);
}

// "@plt" and "@local" branches: stored only when the target is known here.
void apply_branch24(yop_fix* fix, char* where, uint32_t value) {
  const bool done = (fix->bits & FIX_DONE) != 0;
  if ((fix->bits & FIX_PCREL) == 0 && !done) {
    // "@plt" and "@local" belong on branch targets, not on data.
    report_fix_form(fix, "cannot emit non-PC relative %s relocation%s%s");
    fix->bits |= FIX_DONE;
    return;
  }
  if (!done) return;
  const int32_t v = int32_t(value);
  if ((v & 3) != 0)
    yop_bad_where(fix->file, fix->line, "must branch to an address a multiple of 4");
  else if (v < -0x2000000 || v > 0x1ffffff)
    yop_bad_where(fix->file, fix->line,
                  "@local or @plt branch destination is too far away, %ld bytes", long(v));
  md_number_to_chars(where, get_word(where) | (value & 0x3fffffc), 4);
}

// Apply a fixup with a relocation code by the field its row names.
void apply_data_fix(yop_fix* fix, char* where, uint32_t value) {
  const data_fix_row* row = find_data_fix_row(fix->r_type);
  if (row == nullptr) {
    std::fprintf(stderr, "Vok failure, reloc value %d\n", int(fix->r_type));
    std::fflush(stderr);
    yop_bad_where(fix->file, fix->line, "reloc %d not supported by object file format",
                  int(fix->r_type));
    fix->bits |= FIX_DONE;
    return;
  }
  const bool pcrel = (fix->bits & FIX_PCREL) != 0;
  switch (row->field) {
    case data_field::word_or_pcrel:
      if (pcrel) fix->r_type = ORX_RELOC_32_PCREL;
      md_number_to_chars(where, value, 4);
      return;
    case data_field::word: md_number_to_chars(where, value, 4); return;
    case data_field::half:
      if (pcrel) report_fix_form(fix, "cannot emit PC relative %s relocation%s%s");
      md_number_to_chars(where, value, 2);
      return;
    case data_field::high_half:
    case data_field::adjusted_half:
    case data_field::byte:
    case data_field::sda21_half:
      // These have no pc-relative form; data such as ".byte ext-." asks for
      // one all the same.
      if (pcrel) {
        report_fix_form(fix, "cannot emit PC relative %s relocation%s%s");
        fix->bits |= FIX_DONE;
        return;
      }
      if (row->field == data_field::high_half)
        md_number_to_chars(where, value >> 16, 2);
      else if (row->field == data_field::adjusted_half)
        md_number_to_chars(where, (value + 0x8000) >> 16, 2);
      else if (row->field == data_field::byte)
        md_number_to_chars(where, value, 1);
      else
        md_number_to_chars(where + (target_big_endian ? 2 : 0), value, 2);
      return;
    case data_field::branch24: apply_branch24(fix, where, value); return;
  }
}

}  // namespace

// The writer hands back each fixup's value: resolve it, then apply it by
// its kind (an operand inserted into the word, or a field by relocation
// code); what the link must still do is left in the fixup.
int md_apply_fix3(yop_fix* fix, uint32_t* valp, orx_section* seg) {
  const uint32_t value = resolve_fix_value(fix, *valp);
  char* where = fix->frag->literal() + fix->where;

  if (fix->r_type >= yop_reloc_code(ORX_RELOC_UNUSED)) {
    apply_operand_fix(fix, where, value);
    if ((fix->bits & FIX_DONE) != 0) return 1;
  } else {
    if (shlib == SHLIB_MRELOCATABLE) check_relocatable_fix(fix, seg);
    apply_data_fix(fix, where, value);
  }
  fix->add_number = int32_t(value);
  return 1;
}

orx_reloc* tc_gen_reloc(orx_section*, yop_fix* fix) {
  const orx_howto* howto = howto_of(fix->r_type);
  if (howto == nullptr) {
    yop_bad_where(fix->file, fix->line, "reloc %d not supported by object file format",
                  int(fix->r_type));
    return nullptr;
  }
  // The relocation and its symbol pointer live as long as the output, in its
  // pool; two heap blocks per relocation were a tenth of the writing time.
  struct reloc_with_symbol {
    orx_reloc reloc;
    orx_symbol* symbol;
  };
  auto* block = static_cast<reloc_with_symbol*>(orx_alloc(stdoutput, sizeof(reloc_with_symbol)));
  if (block == nullptr)
    block = static_cast<reloc_with_symbol*>(support::xmalloc(sizeof(reloc_with_symbol)));
  orx_reloc* reloc = &block->reloc;
  reloc->symbol_ptr = &block->symbol;
  *reloc->symbol_ptr = fix->add_symbol->orx_sym;
  reloc->reloc_address = fix->frag->address + static_cast<uint32_t>(fix->where);
  reloc->howto = howto;
  reloc->addend = static_cast<uint32_t>(fix->add_number);
  return reloc;
}
