// PowerPC back-end set-up: the options, the processor dialect, the register
// and condition names, the opcode and macro hash tables, and the small hooks
// the generic assembler and the ELF back end ask of a target.
//
// A dialect is a mask of the processor bits of the shared opcode table.  A row
// is taken when it shares a bit with the mask and is not tied to the other
// word size; names that several rows share keep the first row taken, which is
// how the POWER and PowerPC spellings of the compares coexist in the table.
#include "vok/config/tc-ppc.h"

#include <strings.h>

#include <cstring>

#include "instructions/ppc.h"
#include "vok/as.h"
#include "vok/directives.h"
#include "vok/flonum.h"
#include "vok/hash.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/scrubber.h"
#include "vok/version.h"

namespace {

// Everything the back end changes during a run, with its start value; the
// global names below are views of its fields.
struct tc_ppc_state {
  // Zero stands for "no dialect chosen yet". Both ppc_arch and md_begin replace it with
  // PPC_CPU_PPC, so whichever runs first settles the default.
  uint32_t cpu = 0;
  // Kept apart from the mask because most dialect rows do not touch it. md_begin compares it with
  // the word-size bits of each opcode row.
  uint32_t size = PPC_CPU_32;
  // ELF header bits gathered while options are parsed. They are only ever ORed in, so no later
  // option takes one back.
  uint32_t flags = 0;
  ppc_shlib_mode shlib = SHLIB_NONE;
  int reg_names_p = 0;
  int msolaris = 0;
  bool big_endian = true;
  // Tells a byte order picked by an option from the default, which md_begin applies when this is
  // still false.
  bool endian_set = false;
  // Gate for ppc_parse_name: condition names are recognised only while this is true.
  bool cr_operand = false;
  // Maps names to rows of the static opcode table. The rows are stored with const cast away, so
  // users of the table must not write through them.
  yop_hash_table* hash = nullptr;
  yop_hash_table* macro_hash = nullptr;
};

tc_ppc_state ppc_state;

}  // namespace

// These references are bound once, to the fields of ppc_state. Code that uses the global names and
// code that resets the structure therefore see the same storage.
uint32_t& ppc_cpu = ppc_state.cpu;
uint32_t& ppc_size = ppc_state.size;
uint32_t& ppc_flags = ppc_state.flags;
ppc_shlib_mode& shlib = ppc_state.shlib;
int& reg_names_p = ppc_state.reg_names_p;
int& msolaris = ppc_state.msolaris;
bool& target_big_endian = ppc_state.big_endian;
bool& set_target_endian = ppc_state.endian_set;
bool& cr_operand = ppc_state.cr_operand;

yop_hash_table*& ppc_hash = ppc_state.hash;
yop_hash_table*& ppc_macro_hash = ppc_state.macro_hash;

void tc_ppc_reset() {
  // Assigning a fresh value restores the defaults in place. The object itself stays, so the global
  // references above remain valid.
  ppc_state = tc_ppc_state{};
  // -msolaris widens the comment characters; the other dialects keep "#".
  comment_chars = "#";
}

const char EXP_CHARS[] = "eE";
const char FLT_CHARS[] = "dD";

// In getopt notation a colon marks an option that takes an argument: -mppc arrives as 'm' with
// "ppc", and -be as 'b' with "e".
const char md_shortopts[] = "b:l:usm:K:VQ:";

// Entered before the ELF and standard tables, so these rows win.
// clang-format off
const yop_pseudo_op md_pseudo_table[] = {
    {"byte",   ppc_byte,      0},
    {"long",   ppc_elf_cons,  4},
    {"word",   ppc_elf_cons,  2},
    {"short",  ppc_elf_cons,  2},
    {"rdata",  ppc_elf_rdata, 0},
    {"rodata", ppc_elf_rdata, 0},
    {"lcomm",  ppc_elf_lcomm, 0},
    {"tc",     ppc_tc,        0},
    {nullptr,  nullptr,       0},
};
// clang-format on

// Kept in ascending order of their names ignoring case: the search is binary.
// clang-format off
const pd_reg pre_defined_registers[] = {
    {"cr.0", 0}, {"cr.1", 1}, {"cr.2", 2}, {"cr.3", 3}, {"cr.4", 4}, {"cr.5", 5},
    {"cr.6", 6}, {"cr.7", 7}, {"cr0", 0}, {"cr1", 1}, {"cr2", 2}, {"cr3", 3},
    {"cr4", 4}, {"cr5", 5}, {"cr6", 6}, {"cr7", 7}, {"ctr", 9}, {"dar", 19},
    {"dec", 22}, {"dsisr", 18}, {"f.0", 0}, {"f.1", 1}, {"f.10", 10}, {"f.11", 11},
    {"f.12", 12}, {"f.13", 13}, {"f.14", 14}, {"f.15", 15}, {"f.16", 16}, {"f.17", 17},
    {"f.18", 18}, {"f.19", 19}, {"f.2", 2}, {"f.20", 20}, {"f.21", 21}, {"f.22", 22},
    {"f.23", 23}, {"f.24", 24}, {"f.25", 25}, {"f.26", 26}, {"f.27", 27}, {"f.28", 28},
    {"f.29", 29}, {"f.3", 3}, {"f.30", 30}, {"f.31", 31}, {"f.4", 4}, {"f.5", 5},
    {"f.6", 6}, {"f.7", 7}, {"f.8", 8}, {"f.9", 9}, {"f0", 0}, {"f1", 1},
    {"f10", 10}, {"f11", 11}, {"f12", 12}, {"f13", 13}, {"f14", 14}, {"f15", 15},
    {"f16", 16}, {"f17", 17}, {"f18", 18}, {"f19", 19}, {"f2", 2}, {"f20", 20},
    {"f21", 21}, {"f22", 22}, {"f23", 23}, {"f24", 24}, {"f25", 25}, {"f26", 26},
    {"f27", 27}, {"f28", 28}, {"f29", 29}, {"f3", 3}, {"f30", 30}, {"f31", 31},
    {"f4", 4}, {"f5", 5}, {"f6", 6}, {"f7", 7}, {"f8", 8}, {"f9", 9},
    {"fpscr", 0}, {"lr", 8}, {"pmr", 0}, {"r.0", 0}, {"r.1", 1}, {"r.10", 10},
    {"r.11", 11}, {"r.12", 12}, {"r.13", 13}, {"r.14", 14}, {"r.15", 15}, {"r.16", 16},
    {"r.17", 17}, {"r.18", 18}, {"r.19", 19}, {"r.2", 2}, {"r.20", 20}, {"r.21", 21},
    {"r.22", 22}, {"r.23", 23}, {"r.24", 24}, {"r.25", 25}, {"r.26", 26}, {"r.27", 27},
    {"r.28", 28}, {"r.29", 29}, {"r.3", 3}, {"r.30", 30}, {"r.31", 31}, {"r.4", 4},
    {"r.5", 5}, {"r.6", 6}, {"r.7", 7}, {"r.8", 8}, {"r.9", 9}, {"r.sp", 1},
    {"r.toc", 2}, {"r0", 0}, {"r1", 1}, {"r10", 10}, {"r11", 11}, {"r12", 12},
    {"r13", 13}, {"r14", 14}, {"r15", 15}, {"r16", 16}, {"r17", 17}, {"r18", 18},
    {"r19", 19}, {"r2", 2}, {"r20", 20}, {"r21", 21}, {"r22", 22}, {"r23", 23},
    {"r24", 24}, {"r25", 25}, {"r26", 26}, {"r27", 27}, {"r28", 28}, {"r29", 29},
    {"r3", 3}, {"r30", 30}, {"r31", 31}, {"r4", 4}, {"r5", 5}, {"r6", 6},
    {"r7", 7}, {"r8", 8}, {"r9", 9}, {"rtoc", 2}, {"sdr1", 25}, {"sp", 1},
    {"srr0", 26}, {"srr1", 27}, {"v.0", 0}, {"v.1", 1}, {"v.10", 10}, {"v.11", 11},
    {"v.12", 12}, {"v.13", 13}, {"v.14", 14}, {"v.15", 15}, {"v.16", 16}, {"v.17", 17},
    {"v.18", 18}, {"v.19", 19}, {"v.2", 2}, {"v.20", 20}, {"v.21", 21}, {"v.22", 22},
    {"v.23", 23}, {"v.24", 24}, {"v.25", 25}, {"v.26", 26}, {"v.27", 27}, {"v.28", 28},
    {"v.29", 29}, {"v.3", 3}, {"v.30", 30}, {"v.31", 31}, {"v.4", 4}, {"v.5", 5},
    {"v.6", 6}, {"v.7", 7}, {"v.8", 8}, {"v.9", 9}, {"v0", 0}, {"v1", 1},
    {"v10", 10}, {"v11", 11}, {"v12", 12}, {"v13", 13}, {"v14", 14}, {"v15", 15},
    {"v16", 16}, {"v17", 17}, {"v18", 18}, {"v19", 19}, {"v2", 2}, {"v20", 20},
    {"v21", 21}, {"v22", 22}, {"v23", 23}, {"v24", 24}, {"v25", 25}, {"v26", 26},
    {"v27", 27}, {"v28", 28}, {"v29", 29}, {"v3", 3}, {"v30", 30}, {"v31", 31},
    {"v4", 4}, {"v5", 5}, {"v6", 6}, {"v7", 7}, {"v8", 8}, {"v9", 9},
    {"vrsave", 256}, {"xer", 1},
};
// clang-format on
const int pre_defined_registers_count =
    sizeof pre_defined_registers / sizeof pre_defined_registers[0];

// Searched by reg_name_search, so new names must go in at their sorted place. The crN entries give
// a field number and the others a bit within a four-bit field, so 4*cr2+eq comes to 4*2+2 = 10,
// the bit number in the whole condition register. "so" and "un" name the same bit.
const pd_reg cr_names[] = {
    {"cr0", 0}, {"cr1", 1}, {"cr2", 2}, {"cr3", 3}, {"cr4", 4}, {"cr5", 5}, {"cr6", 6},
    {"cr7", 7}, {"eq", 2},  {"gt", 1},  {"lt", 0},  {"so", 3},  {"un", 3},
};
const int cr_names_count = sizeof cr_names / sizeof cr_names[0];

namespace {

struct dialect_option {
  const char* name;
  // The complete mask for the dialect; it is assigned, not merged with what was there.
  uint32_t cpu;
  uint32_t size;  // 0: the word size stays
};

// -m options that choose a dialect; a later one replaces an earlier one.
// clang-format off
constexpr dialect_option dialect_options[] = {
    {"pwrx",       PPC_CPU_POWER | PPC_CPU_POWER2,  0},
    {"pwr2",       PPC_CPU_POWER | PPC_CPU_POWER2,  0},
    {"pwr",        PPC_CPU_POWER,                   0},
    {"601",        PPC_CPU_PPC | PPC_CPU_601,       0},
    {"ppc",        PPC_CPU_PPC,                     0},
    {"ppc32",      PPC_CPU_PPC,                     0},
    {"403",        PPC_CPU_PPC,                     0},
    {"603",        PPC_CPU_PPC,                     0},
    {"604",        PPC_CPU_PPC,                     0},
    {"ppc64",      PPC_CPU_PPC,                     PPC_CPU_64},
    {"620",        PPC_CPU_PPC,                     PPC_CPU_64},
    {"ppc64bridge", PPC_CPU_PPC | PPC_CPU_64_BRIDGE, PPC_CPU_64},
    {"com",        PPC_CPU_COMMON,                  0},
    {"any",        PPC_CPU_ANY,                     0},
    {"vec",        PPC_CPU_PPC | PPC_CPU_ALTIVEC,   0},
    {"altivec",    PPC_CPU_PPC | PPC_CPU_ALTIVEC,   0},
};
// clang-format on

void set_byte_order(bool big) {
  target_big_endian = big;
  // Without this mark md_begin would put the default order back.
  set_target_endian = true;
}

// The object format is big-endian only: a little-endian object would carry
// a big-endian header over little-endian contents.
int refuse_little_endian() {
  // The byte order is left as it was. The 0 returned is the same result an unknown option gives,
  // passed back through md_parse_option.
  yop_bad("little-endian output is not supported by elf32-vastro");
  return 0;
}

// Takes the text after -m. Dialect names are looked up first, then the single switches; 1 means
// accepted and 0 refused.
int parse_m_option(const char* arg) {
  for (const dialect_option& d : dialect_options) {
    if (std::strcmp(arg, d.name) == 0) {
      // Replacing the mask means -maltivec followed by -m601 leaves only the PowerPC and 601 bits,
      // without AltiVec.
      ppc_cpu = d.cpu;
      // A row with size 0 keeps an earlier choice: after -mppc64 -mppc the word size is still 64.
      if (d.size != 0) ppc_size = d.size;
      return 1;
    }
  }
  if (std::strcmp(arg, "regnames") == 0) {
    reg_names_p = 1;
  } else if (std::strcmp(arg, "no-regnames") == 0) {
    reg_names_p = 0;
  } else if (std::strcmp(arg, "relocatable") == 0) {
    // shlib holds one mode, so the last option to set it wins, while the header bits of several
    // options add up.
    shlib = SHLIB_MRELOCATABLE;
    ppc_flags |= EF_PPC_RELOCATABLE;
  } else if (std::strcmp(arg, "relocatable-lib") == 0) {
    shlib = SHLIB_MRELOCATABLE;
    ppc_flags |= EF_PPC_RELOCATABLE_LIB;
  } else if (std::strcmp(arg, "emb") == 0) {
    ppc_flags |= EF_PPC_EMB;
  } else if (std::strcmp(arg, "little") == 0 || std::strcmp(arg, "little-endian") == 0) {
    return refuse_little_endian();
  } else if (std::strcmp(arg, "big") == 0 || std::strcmp(arg, "big-endian") == 0) {
    set_byte_order(true);
  } else if (std::strcmp(arg, "solaris") == 0) {
    // Besides the comment characters, this keeps md_begin from writing ppc_flags to the output
    // file.
    msolaris = 1;
    comment_chars = "#!";
  } else if (std::strcmp(arg, "no-solaris") == 0) {
    msolaris = 0;
    comment_chars = "#";
  } else {
    yop_bad("invalid switch -m%s", arg);
    return 0;
  }
  return 1;
}

}  // namespace

// Returns 1 when the option is accepted and 0 when it is not. Arguments are tested for null before
// they are compared.
int md_parse_option(int c, const char* arg) {
  switch (c) {
    case 'u':
    // Accepted without any effect.
    case 'Q': return 1;
    case 'V': print_version_id(); return 1;
    // Valid only on its own; with an argument attached it is refused.
    case 's': return arg == nullptr ? 1 : 0;
    case 'K':
      if (arg != nullptr && (std::strcmp(arg, "PIC") == 0 || std::strcmp(arg, "pic") == 0)) {
        shlib = SHLIB_PIC;
        // Position-independent code sets the same header bit as -mrelocatable-lib but records its
        // own mode in shlib.
        ppc_flags |= EF_PPC_RELOCATABLE_LIB;
        return 1;
      }
      return 0;
    case 'b':
    case 'l':
      // Only -be and -le are recognised; any other argument to these letters is refused without a
      // message from here.
      if (arg != nullptr && std::strcmp(arg, "e") == 0) {
        if (c == 'l') return refuse_little_endian();
        set_byte_order(true);
        return 1;
      }
      return 0;
    case 'm': return arg != nullptr ? parse_m_option(arg) : 0;
    default: return 0;
  }
}

void md_show_usage(std::FILE* stream) {
  // This text is separate from dialect_options, so a new dialect needs an entry in both places.
  std::fputs(
      "PowerPC options:\n"
      "-u\t\t\tignored\n"
      "-mpwrx, -mpwr2\t\tgenerate code for IBM POWER/2 (RIOS2)\n"
      "-mpwr\t\t\tgenerate code for IBM POWER (RIOS1)\n"
      "-m601\t\t\tgenerate code for Motorola PowerPC 601\n"
      "-mppc, -mppc32, -m403, -m603, -m604\n"
      "\t\t\tgenerate code for Motorola PowerPC 603/604\n"
      "-mppc64, -m620\t\tgenerate code for Motorola PowerPC 620\n"
      "-mvec, -maltivec\tgenerate code for AltiVec instructions\n"
      "-mppc64bridge\t\tgenerate code for PowerPC 64, including bridge insns\n"
      "-mcom\t\t\tgenerate code Power/PowerPC common instructions\n"
      "-many\t\t\tgenerate code for any architecture (PWR/PWRX/PPC)\n"
      "-mregnames\t\tAllow symbolic names for registers\n"
      "-mno-regnames\t\tDo not allow symbolic names for registers\n",
      stream);
  std::fputs(
      "-mrelocatable\t\tsupport for KUV's -mrelocatble option\n"
      "-mrelocatable-lib\tsupport for KUV's -mrelocatble-lib option\n"
      "-memb\t\t\tset PPC_EMB bit in ELF flags\n"
      "-mlittle, -mlittle-endian\n"
      "\t\t\tgenerate code for a little endian machine\n"
      "-mbig, -mbig-endian\tgenerate code for a big endian machine\n"
      "-msolaris\t\tgenerate code for Solaris\n"
      "-mno-solaris\t\tdo not generate code for Solaris\n"
      "-V\t\t\tprint assembler version number\n"
      "-Qy, -Qn\t\tignored\n",
      stream);
}

// Chooses the architecture from the mask, applying the default itself so that it does not depend
// on md_begin having run.
orx_architecture ppc_arch() {
  if (ppc_cpu == 0) ppc_cpu = PPC_CPU_PPC;
  // Tested first, so a mask with both PowerPC and POWER bits counts as PowerPC.
  if ((ppc_cpu & PPC_CPU_PPC) != 0) return orx_arch_powerpc;
  if ((ppc_cpu & PPC_CPU_POWER) != 0) return orx_arch_rs6000;
  if ((ppc_cpu & (PPC_CPU_COMMON | PPC_CPU_ANY)) != 0) return orx_arch_powerpc;
  // No return follows, so this call must not come back.
  yop_fatal("Neither Power nor PowerPC opcodes were selected.");
}

// Must run after the options are parsed, because the mask, word size and flags decide which rows
// enter the tables and what goes into the file header.
void md_begin() {
  if (ppc_cpu == 0) ppc_cpu = PPC_CPU_PPC;
  if (ppc_flags != 0 && msolaris == 0 && stdoutput != nullptr)
    stdoutput->file_target->set_private_flags(stdoutput, ppc_flags);

  // Duplicates are collected and the abort put off until both tables are built, so one run reports
  // them all.
  bool dup_insn = false;
  ppc_hash = hash_new();
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode& op = powerpc_opcodes[i];
    const uint32_t size_bits = op.flags & (PPC_CPU_32 | PPC_CPU_64);
    if ((op.flags & ppc_cpu) == 0) continue;
    // A row without word-size bits suits either size; otherwise the bits must equal ppc_size. With
    // size 32, a row marked PPC_CPU_64 is skipped. The bridge dialect lifts this test and takes
    // rows of both sizes.
    if (size_bits != 0 && size_bits != ppc_size && (ppc_cpu & PPC_CPU_64_BRIDGE) == 0) continue;
    const char* retval = hash_insert(ppc_hash, op.name, const_cast<powerpc_opcode*>(&op));
    // A null result means the name was new; anything else means it was already in the table.
    if (retval == nullptr) continue;
    // The 601 knows both spellings of a few instructions; the PowerPC row,
    // which comes first, is the one assembled.
    if ((ppc_cpu & PPC_CPU_601) != 0 && (op.flags & PPC_CPU_POWER) != 0) continue;
    // Outside the 601 case, a repeated name points to a mistake in the opcode table, not in the
    // user's source.
    yop_bad("Internal assembler error for instruction %s", op.name);
    dup_insn = true;
  }

  ppc_macro_hash = hash_new();
  for (int i = 0; i < powerpc_num_macros; ++i) {
    const powerpc_macro& macro = powerpc_macros[i];
    // Macros are chosen by processor bits alone; the word size plays no part.
    if ((macro.flags & ppc_cpu) == 0) continue;
    if (hash_insert(ppc_macro_hash, macro.name, const_cast<powerpc_macro*>(&macro)) != nullptr) {
      yop_bad("Internal assembler error for macro %s", macro.name);
      dup_insn = true;
    }
  }
  if (dup_insn) yop_abort("tc-ppc.cpp", __LINE__, __func__);

  if (!set_target_endian) target_big_endian = true;
  md_parse_name_hook = ppc_parse_name;
}

// Binary search ignoring case, so the table must be sorted the same way. Looking up "eq" among the
// 13 cr_names probes cr6, gt, cr7 and then eq, giving 2. An empty table skips the loop.
int reg_name_search(const pd_reg* regs, int count, const char* name) {
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int cmp = strcasecmp(name, regs[middle].name);
    if (cmp < 0)
      high = middle - 1;
    else if (cmp > 0)
      low = middle + 1;
    else
      return regs[middle].value;
  }
  // Usable as "not found" because the values in both tables are zero or more.
  return -1;
}

bool ppc_parse_name(const char* name, yop_expression* e) {
  // Outside a condition operand, names such as "lt" or "eq" stay free for ordinary symbols.
  if (!cr_operand) return false;
  const int value = reg_name_search(cr_names, cr_names_count, name);
  if (value < 0) return false;
  // A plain constant lets the name take part in arithmetic with other terms.
  e->op = O_constant;
  e->add_number = value;
  return true;
}

// The message is written only on failure; for 'e' the caller's pointer is left untouched.
orx_flags ppc_section_letter(int letter, const char** message) {
  if (letter == 'e') return SHF_EXCLUDE;
  *message = "Bad .section directive: want a,w,x,e in string";
  return 0;
}

orx_flags ppc_section_word(char** text) {
  // Only the seven letters are compared. On a match the caller's cursor moves just past them, and
  // what follows is left to the caller; otherwise the cursor stays put.
  if (std::strncmp(*text, "exclude", 7) == 0) {
    *text += 7;
    return SHF_EXCLUDE;
  }
  return 0;
}

orx_flags ppc_section_type(char** text) {
  if (std::strncmp(*text, "ordered", 7) == 0) {
    *text += 7;
    return SHT_ORDERED;
  }
  return 0;
}

// Adds generic section flags to those passed in and clears none. The type is compared as a whole
// value, while SHF_EXCLUDE is tested as one bit.
orx_flags ppc_section_flags(orx_flags flags, orx_flags elf_flags, uint32_t elf_type) {
  if (elf_type == SHT_ORDERED) flags |= SEC_ALLOC | SEC_LOAD | SEC_SORT_ENTRIES;
  if ((elf_flags & SHF_EXCLUDE) != 0) flags |= SEC_EXCLUDE;
  return flags;
}

void md_number_to_chars(char* buffer, uint32_t value, int n) {
  if (target_big_endian)
    number_to_chars_bigendian(buffer, value, n);
  else
    number_to_chars_littleendian(buffer, value, n);
}

// Converts the number at input_line_pointer and stores it in target order. Null means success;
// otherwise the result is an error message and the size is 0.
const char* md_atof(int type, char* bytes, int* size) {
  int prec;
  switch (type) {
    // The precision counts 16-bit units: two make a 4-byte single, four an 8-byte double.
    case 'f': prec = 2; break;
    case 'd': prec = 4; break;
    default: *size = 0; return "bad call to md_atof";
  }
  littlenum words[4];
  char* end = atof_ieee(input_line_pointer, type, words);
  // The input position moves only when the conversion reports where it stopped.
  if (end != nullptr) input_line_pointer = end;
  *size = prec * 2;
  for (int i = 0; i < prec; ++i) {
    // The words come most significant first, so little-endian output takes them from the end, and
    // md_number_to_chars swaps the bytes within each. For a double 1.0 the words are 3FF0, 0, 0,
    // 0: big-endian output starts with 3F F0, little-endian output ends with F0 3F.
    const int from = target_big_endian ? i : prec - 1 - i;
    md_number_to_chars(bytes + 2 * i, words[from], 2);
  }
  return nullptr;
}

uint32_t md_section_align(orx_section* section, uint32_t size) {
  // The alignment is stored as a power of two and must be below 32 for this shift. With power 3, a
  // size of 13 becomes (13 + 7) & ~7 = 16, and 16 stays 16.
  const uint32_t align = uint32_t(1) << section->alignment_power;
  return (size + align - 1) & ~(align - 1);
}

int32_t md_pcrel_from_section(const yop_fix* fix, orx_section*) {
  // The base is the address of the fixed-up field itself, with nothing added for a following
  // instruction: a frag at 0x100 and an offset of 8 give 0x108.
  return static_cast<int32_t>(fix->frag->address + static_cast<uint32_t>(fix->where));
}

// Null says that the target supplies no special symbol for the name.
yop_symbol* md_undefined_symbol(const char*) { return nullptr; }

// No size estimate exists for this target, so a frag that needs relaxing must not get this far;
// reaching either this hook or md_convert_frag stops the assembler.
int md_estimate_size_before_relax(yop_frag*, orx_section*) {
  yop_abort("tc-ppc.cpp", __LINE__, __func__);
}

void md_convert_frag(orx_file*, orx_section*, yop_frag*) {
  yop_abort("tc-ppc.cpp", __LINE__, __func__);
}
