// The PowerPC instruction tables: operands, opcodes and assembler macros.
//
// Both the assembler (which encodes through the insert routines) and the
// instruction printer (which decodes through the extract routines and scans the
// opcode rows in order) read these tables; nothing else describes the
// instruction set, so a row fixed here is fixed for both.
//
// All tables are constant data built at compile time; the routines are pure
// functions without state. An insert routine never prints: it may leave a fixed
// message text in the slot it is given, and the caller decides what to do with
// it (the assembler reports it as an error of the current line and keeps the
// returned word).
#pragma once

#include <cstdint>

// Field routines. `errmsg` and `invalid` may be null.
using powerpc_insert_fn = uint32_t (*)(uint32_t insn, int32_t value, const char** errmsg);
using powerpc_extract_fn = int32_t (*)(uint32_t insn, int* invalid);

// One operand field of an instruction word. A field without routines follows
// the plain rule: insert ORs (value & (2^bits - 1)) << shift into the word,
// extract takes (word >> shift) & (2^bits - 1), sign-extended when SIGNED.
struct powerpc_operand {
  int32_t bits;                // width of the field; 32 only for MBE32
  int32_t shift;               // bit position of the field's least significant bit
  powerpc_insert_fn insert;    // null: plain rule
  powerpc_extract_fn extract;  // null: plain rule
  uint32_t flags;              // PPC_OPND_*
};

// Operand flags.
inline constexpr uint32_t PPC_OPND_SIGNED = 0x1;      // -(2^(bits-1)) .. 2^(bits-1)-1
inline constexpr uint32_t PPC_OPND_SIGNOPT = 0x2;     // with SIGNED: also up to 2^bits-1
inline constexpr uint32_t PPC_OPND_FAKE = 0x4;        // no source operand; copies another field
inline constexpr uint32_t PPC_OPND_PARENS = 0x8;      // next operand follows in parentheses
inline constexpr uint32_t PPC_OPND_CR = 0x10;         // CR field (3 bits) or CR bit (5 bits)
inline constexpr uint32_t PPC_OPND_GPR = 0x20;        // printed "r%ld"
inline constexpr uint32_t PPC_OPND_FPR = 0x40;        // printed "f%ld"
inline constexpr uint32_t PPC_OPND_RELATIVE = 0x80;   // displacement from the instruction
inline constexpr uint32_t PPC_OPND_ABSOLUTE = 0x100;  // absolute branch target
inline constexpr uint32_t PPC_OPND_OPTIONAL =
    0x200;  // may be omitted (value 0); not printed when 0
inline constexpr uint32_t PPC_OPND_NEXT =
    0x400;  // with OPTIONAL: when omitted, the next table row stands in
inline constexpr uint32_t PPC_OPND_NEGATIVE = 0x800;  // range-check the negated value
inline constexpr uint32_t PPC_OPND_VR = 0x1000;       // printed "v%ld"

// Indexes into powerpc_operands, as the opcode rows name them. A target
// register sits in the same field as a source register, so the rows name RT,
// FRT and a vector store's source by RS, FRS and VD.
namespace powerpc_opnd {
enum operand_index : uint8_t {
  UNUSED = 0,
  BA,
  BAT,
  BB,
  BBA,
  BD,
  BDA,
  BDM,
  BDMA,
  BDP,
  BDPA,
  BF,
  OBF,
  BFA,
  BI,
  BO,
  BOE,
  BT,
  CR,
  D,
  DS,
  E,
  FL1,
  FL2,
  FLM,
  FRA,
  FRB,
  FRC,
  FRS,
  FXM,
  L,
  LEV,
  LI,
  LIA,
  MB,
  ME,
  MBE,
  MBE32,
  MB6,
  NB,
  NSI,
  RA,
  RAL,
  RAM,
  RAS,
  RB,
  RBS,
  RS,
  SH,
  SH6,
  SI,
  SISIGNOPT,
  SPR,
  SPRBAT,
  SPRG,
  SR,
  SV,
  TBR,
  TO,
  U,
  UI,
  VA,
  VB,
  VC,
  VD,
  SHB,
  UIMM,
  SIMM,
  STRM,
  NUM_OPERANDS
};
}  // namespace powerpc_opnd

inline constexpr int powerpc_num_operands = powerpc_opnd::NUM_OPERANDS;  // 69; row 0 unused
extern const powerpc_operand powerpc_operands[powerpc_num_operands];

// Insert or extract one operand: its routine when it has one, else the plain
// rule (with sign extension of SIGNED fields on extraction). No range checks:
// those belong to the assembler.
uint32_t powerpc_insert_operand(const powerpc_operand& operand, uint32_t insn, int32_t value,
                                const char** errmsg);
int32_t powerpc_extract_operand(const powerpc_operand& operand, uint32_t insn, int* invalid);

// A 5-bit BO value the architecture allows (the y bit aside).
bool valid_bo(uint32_t value);

// The field routines of powerpc_operands.
uint32_t insert_bat(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_bat(uint32_t insn, int* invalid);
uint32_t insert_bba(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_bba(uint32_t insn, int* invalid);
uint32_t insert_bd(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_bd(uint32_t insn, int* invalid);
uint32_t insert_bdm(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_bdm(uint32_t insn, int* invalid);
uint32_t insert_bdp(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_bdp(uint32_t insn, int* invalid);
uint32_t insert_bo(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_bo(uint32_t insn, int* invalid);
uint32_t insert_boe(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_boe(uint32_t insn, int* invalid);
uint32_t insert_ds(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_ds(uint32_t insn, int* invalid);
uint32_t insert_li(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_li(uint32_t insn, int* invalid);
uint32_t insert_mbe(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_mbe(uint32_t insn, int* invalid);
uint32_t insert_mb6(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_mb6(uint32_t insn, int* invalid);
uint32_t insert_nb(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_nb(uint32_t insn, int* invalid);
uint32_t insert_nsi(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_nsi(uint32_t insn, int* invalid);
uint32_t insert_ral(uint32_t insn, int32_t value, const char** errmsg);
uint32_t insert_ram(uint32_t insn, int32_t value, const char** errmsg);
uint32_t insert_ras(uint32_t insn, int32_t value, const char** errmsg);
uint32_t insert_rbs(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_rbs(uint32_t insn, int* invalid);
uint32_t insert_sh6(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_sh6(uint32_t insn, int* invalid);
uint32_t insert_spr(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_spr(uint32_t insn, int* invalid);
uint32_t insert_tbr(uint32_t insn, int32_t value, const char** errmsg);
int32_t extract_tbr(uint32_t insn, int* invalid);

// Processor flags of opcode and macro rows, also the dialect masks of the
// printer and the assembler.
inline constexpr uint32_t PPC_CPU_PPC = 0x1;          // PowerPC
inline constexpr uint32_t PPC_CPU_POWER = 0x2;        // POWER
inline constexpr uint32_t PPC_CPU_POWER2 = 0x4;       // POWER2
inline constexpr uint32_t PPC_CPU_32 = 0x8;           // only 32-bit PowerPC
inline constexpr uint32_t PPC_CPU_64 = 0x10;          // only 64-bit PowerPC
inline constexpr uint32_t PPC_CPU_601 = 0x20;         // the 601
inline constexpr uint32_t PPC_CPU_COMMON = 0x40;      // common POWER/PowerPC subset
inline constexpr uint32_t PPC_CPU_ANY = 0x80;         // the any-processor setting
inline constexpr uint32_t PPC_CPU_64_BRIDGE = 0x100;  // assembler dialect only; no row has it
inline constexpr uint32_t PPC_CPU_ALTIVEC = 0x200;    // AltiVec vector instructions

// One mnemonic. A word is an instance of the row when (word & mask) == opcode.
// operands: indexes into powerpc_operands in source order, ended by 0 (at most
// five are used).
struct powerpc_opcode {
  const char* name;
  uint32_t opcode;
  uint32_t mask;
  uint32_t flags;
  uint8_t operands[8];
};

// In order: by primary opcode (word bits 26-31) from 2 to 63, then the two
// vrsave moves of primary 31, which the printer never reaches. Within a
// primary the first matching row wins, so extended mnemonics come before the
// general row that covers them.
extern const powerpc_opcode powerpc_opcodes[];
extern const int powerpc_num_opcodes;  // 1656

// An assembler-only mnemonic that expands into another line: "%0".."%3" stand
// for the source operands.
struct powerpc_macro {
  const char* name;
  uint32_t operands;  // 3 or 4
  uint32_t flags;     // PPC_CPU_*
  const char* format;
};

extern const powerpc_macro powerpc_macros[];
extern const int powerpc_num_macros;  // 38

// The primary opcode of an instruction word or of an opcode row.
constexpr uint32_t powerpc_primary(uint32_t insn) { return (insn >> 26) & 0x3f; }
