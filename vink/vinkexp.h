// Script expressions: the exp_node trees built by the parser, folded to
// constants at build time when they need nothing from the link, and evaluated
// later by the sizing and assignment walks relative to an output section.
#pragma once

#include <cstdint>

#include "orx/orx.h"

namespace vink {

struct lang_output_section_statement_type;

// The parser's token codes; a single-character operator is its own code.
enum vink_token : int {
  INT = 258,
  NAME = 259,
  LNAME = 260,
  OREQ = 261,
  ANDEQ = 262,
  RSHIFTEQ = 263,
  LSHIFTEQ = 264,
  DIVEQ = 265,
  MULTEQ = 266,
  MINUSEQ = 267,
  PLUSEQ = 268,
  OROR = 269,
  ANDAND = 270,
  NE = 271,
  EQ = 272,
  GE = 273,
  LE = 274,
  RSHIFT = 275,
  LSHIFT = 276,
  UNARY = 277,
  END = 278,
  ALIGN_K = 279,
  BLOCK = 280,
  BIND = 281,
  QUAD = 282,
  SQUAD = 283,
  LONG = 284,
  SHORT = 285,
  BYTE = 286,
  SECTIONS = 287,
  PHDRS = 288,
  SIZEOF_HEADERS = 289,
  OUTPUT_FORMAT = 290,
  FORCE_COMMON_ALLOCATION = 291,
  OUTPUT_ARCH = 292,
  INCLUDE = 293,
  MEMORY = 294,
  DEFSYMEND = 295,
  NOLOAD = 296,
  DSECT = 297,
  COPY = 298,
  INFO = 299,
  OVERLAY = 300,
  DEFINED = 301,
  TARGET_K = 302,
  SEARCH_DIR = 303,
  MAP = 304,
  ENTRY = 305,
  NEXT = 306,
  SIZEOF = 307,
  ADDR = 308,
  LOADADDR = 309,
  MAX_K = 310,
  MIN_K = 311,
  STARTUP = 312,
  HLL = 313,
  SYSLIB = 314,
  FLOAT = 315,
  NOFLOAT = 316,
  NOCROSSREFS = 317,
  ORIGIN = 318,
  FILL = 319,
  LENGTH = 320,
  CREATE_OBJECT_SYMBOLS = 321,
  INPUT = 322,
  GROUP = 323,
  OUTPUT = 324,
  CONSTRUCTORS = 325,
  ALIGNMOD = 326,
  AT = 327,
  PROVIDE = 328,
  CHIP = 329,
  LIST = 330,
  SECT = 331,
  ABSOLUTE = 332,
  LOAD = 333,
  NEWLINE = 334,
  ENDWORD = 335,
  ORDER = 336,
  NAMEWORD = 337,
  FORMAT = 338,
  PUBLIC = 339,
  BASE = 340,
  ALIAS = 341,
  TRUNCATE = 342,
  REL = 343,
  INPUT_SCRIPT = 344,
  INPUT_MRI_SCRIPT = 345,
  INPUT_DEFSYM = 346,
  CASE = 347,
  EXTERN = 348,
  START = 349,
  VERS_TAG = 350,
  VERS_IDENTIFIER = 351,
  GLOBAL = 352,
  LOCAL = 353,
  VERSIONK = 354,
  INPUT_VERSION_SCRIPT = 355,
};

enum exp_node_kind : int {
  etree_binary = 0,
  etree_trinary = 1,
  etree_unary = 2,
  etree_name = 3,
  etree_assign = 4,
  etree_provide = 5,
  etree_undef = 6,
  etree_unspec = 7,
  etree_value = 8,
  etree_rel = 9,
};

struct exp_node {
  int token;
  exp_node_kind kind;
  exp_node* cond;  // trinary condition; the operand of a unary node
  exp_node* lhs;
  exp_node* rhs;
  const char* name;      // name node; assign and provide destination
  exp_node* src;         // assign and provide source
  orx_section* section;  // section-relative node
  orx_vma value;
  const char* script;  // assign and provide: where they were written, for messages
  unsigned int line;
  int wraps;  // a value folded from constants: how it had wrapped (etree_value_type)
  bool inexact;
};

enum lang_phase_type : int {
  lang_first_phase_enum = 0,
  lang_allocating_phase_enum = 1,
  lang_final_phase_enum = 2,
};

struct etree_value_type {
  orx_vma value;
  lang_output_section_statement_type* section;
  bool valid;
  // How many times 2^32 the true value lies from `value`: -1 after a subtraction
  // that went below 0, so that a location counter moved below 0 is seen to go back.
  int wraps = 0;
  // The true value is lost: an operator other than + and - took a wrapped
  // operand, or its own result did not fit in 32 bits.
  bool inexact = false;
};

exp_node* exp_intop(orx_vma value);
exp_node* exp_relop(orx_section* section, orx_vma value);
exp_node* exp_assop(int token, const char* dst, exp_node* src);
exp_node* exp_provide(const char* dst, exp_node* src);
exp_node* exp_binop(int token, exp_node* lhs, exp_node* rhs);
exp_node* exp_unop(int token, exp_node* child);
exp_node* exp_trinop(int token, exp_node* cond, exp_node* lhs, exp_node* rhs);
exp_node* exp_nameop(int token, const char* name);

etree_value_type exp_fold_tree(exp_node* tree, lang_output_section_statement_type* current,
                               lang_phase_type phase, orx_vma dot, orx_vma* dotp);
etree_value_type exp_fold_tree_no_dot(exp_node* tree, lang_output_section_statement_type* current,
                                      lang_phase_type phase);
orx_vma exp_get_vma(exp_node* tree, orx_vma def, const char* name, lang_phase_type phase);
int exp_get_value_int(exp_node* tree, int def, const char* name, lang_phase_type phase);
orx_vma exp_get_abs_int(exp_node* tree, int def, const char* name, lang_phase_type phase);
void exp_print_tree(exp_node* tree);
void exp_print_token(int code);

// The link hash lookup of expressions: through the --wrap rules when asked,
// following indirect and warning links when asked.
orx_link_hash_entry* vinkexp_hash_lookup(const char* name, bool create, bool wrap, bool follow);

}  // namespace vink
