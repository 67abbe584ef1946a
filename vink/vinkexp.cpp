// Building, folding and evaluating script expressions. A value is relative
// to an output section statement; "making it absolute" adds that section's
// address. Constant folding happens in the builders: a tree that evaluates
// in the first phase without dot or symbols becomes one value node.
//
// Script text reaches the arithmetic, so the traps of the host are defined
// away: signed division of the most negative value by -1 wraps (remainder
// 0), and ALIGN/NEXT of 0 round to a multiple of 1.
#include "vink/vinkexp.h"

#include <climits>
#include <cstring>
#include <string>

#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinklang.h"
#include "vink/vinkmsg.h"

namespace vink {

namespace {

// Builds expression nodes, evaluates them for a phase, section and dot, carries out the
// assignments among them, and prints them for the map. The operator and name builders go through
// fold_or_keep, which tries the evaluator in the first phase and replaces a node that folds with a
// value node. Evaluation runs through exp_fold_tree, which sends each node kind to its fold
// function, and those recurse into the operands. A part that cannot be evaluated yet comes back
// with valid false, and the caller decides whether that matters. Assignments have lasting effects:
// they define symbols in the link hash table or move dot through dotp.
constexpr const char vinkexp_file[] = "../../vink/vinkexp";

// Zeroed memory gives a node null operands, no wraps and an exact value, so a builder sets only
// the fields its kind uses.
exp_node* new_node(int token, exp_node_kind kind) {
  auto* n = static_cast<exp_node*>(stat_alloc(sizeof(exp_node)));
  memset(static_cast<void*>(n), 0, sizeof *n);
  n->token = token;
  n->kind = kind;
  return n;
}

// A null statement, or one that has no output section yet, counts as address 0, so callers need no
// check of their own.
orx_vma section_vma(const lang_output_section_statement_type* os) {
  return os != nullptr && os->out_section != nullptr ? os->out_section->vma : 0;
}

etree_value_type new_abs(orx_vma value) { return {value, abs_output_section, true}; }
etree_value_type new_rel(orx_vma value, lang_output_section_statement_type* section) {
  return {value, section, true};
}
// The 0 is only a filler; test valid before using the value.
etree_value_type invalid() { return {0, abs_output_section, false}; }

// Adding the section address can carry out of 32 bits, and wraps records it: offset 0xFFFFFFF0 in
// a section at 0x20 becomes 0x10 with wraps raised by 1. If a subtraction had left wraps at -1,
// the carry brings it back to 0 and the value is exact again.
void make_abs(etree_value_type* v) {
  const orx_vma before = v->value;
  v->value += section_vma(v->section);
  if (v->value < before) ++v->wraps;
  v->section = abs_output_section;
}

// Rounds up in 64 bits so that a carry is seen: 0x1001 aligned to 0x1000 gives 0x2000, while
// 0xFFFFF001 gives 0x100000000, which returns 0 and sets inexact. The flag is never cleared here,
// so the caller must start it at false.
orx_vma align_n(orx_vma value, orx_vma align, bool* inexact) {
  if (align == 0) align = 1;
  const uint64_t aligned = (uint64_t{value} + align - 1) / align * align;
  if (aligned > UINT32_MAX) *inexact = true;
  return static_cast<orx_vma>(aligned);
}

// The true value of an operand is known when it has not wrapped.
bool exact(const etree_value_type& v) { return v.wraps == 0 && !v.inexact; }

etree_value_type fold_binary(exp_node* tree, lang_output_section_statement_type* current,
                             lang_phase_type phase, orx_vma dot, orx_vma* dotp) {
  etree_value_type lhs = exp_fold_tree(tree->lhs, current, phase, dot, dotp);
  etree_value_type rhs = exp_fold_tree(tree->rhs, current, phase, dot, dotp);
  if (!lhs.valid || !rhs.valid) return invalid();
  int op = tree->token;
  // With one absolute side the result stays relative to the other side's section. If SIZEOF yields
  // 4 and sym lies at offset 0x10, SIZEOF(x) + sym is swapped to sym + 4 and gives offset 0x14. A
  // subtraction enters only with an absolute right side, so its operands are never swapped.
  if (current != abs_output_section && (op == '+' || op == '-') &&
      (rhs.section == abs_output_section || (op == '+' && lhs.section == abs_output_section))) {
    // Section plus offset: keep the section, with the offset on the right.
    if (rhs.section != abs_output_section) std::swap(lhs, rhs);
  } else if (lhs.section != rhs.section || current == abs_output_section) {
    // Offsets in different sections share no base, so both become addresses first. Two operands of
    // one section skip this and are combined as bare offsets, unless the current section is the
    // absolute one.
    make_abs(&lhs);
    make_abs(&rhs);
  }
  orx_vma a = lhs.value;
  orx_vma b = rhs.value;
  // The signed copies serve / and % only. Comparisons and >> are unsigned, so -2 / 2 gives -1, yet
  // -1 > 1 is true.
  auto sa = static_cast<int32_t>(a);
  auto sb = static_cast<int32_t>(b);
  orx_vma r = 0;
  int wraps = 0;
  // Only + and - keep count of their wraps; any other operator loses the
  // true value of a wrapped operand, and * and << lose their own carries.
  bool inexact = lhs.inexact || rhs.inexact;
  if (op != '+' && op != '-' && (!exact(lhs) || !exact(rhs))) inexact = true;
  switch (op) {
    case '+':
      r = a + b;
      // An unsigned sum smaller than its operand has carried. The counts add up along a chain and
      // can cancel: 1 - 2 gives 0xFFFFFFFF with wraps -1, and adding 3 then gives 2 with wraps 0.
      wraps = lhs.wraps + rhs.wraps + (r < a ? 1 : 0);
      break;
    case '-':
      r = a - b;
      wraps = lhs.wraps - rhs.wraps - (a < b ? 1 : 0);
      break;
    case '*':
      r = a * b;
      if (uint64_t{a} * b > UINT32_MAX) inexact = true;
      break;
    case '&': r = a & b; break;
    case '^': r = a ^ b; break;
    case '|': r = a | b; break;
    case '/':
      // The division below relies on this message not returning, since b is 0 here. Constant
      // operands arrive while the tree is still being built, through exp_binop.
      if (b == 0) einfo("%F%S / by zero\n");
      r = (sa == INT32_MIN && sb == -1) ? a : static_cast<orx_vma>(sa / sb);
      break;
    case '%':
      if (b == 0) einfo("%F%S %% by zero\n");
      r = (sa == INT32_MIN && sb == -1) ? 0 : static_cast<orx_vma>(sa % sb);
      break;
    case LSHIFT:
      // C++ leaves a shift of a 32-bit value by 32 or more undefined, so the count is taken modulo
      // 32: a count of 33 shifts by 1.
      r = a << (b % 32);
      if ((uint64_t{a} << (b % 32)) > UINT32_MAX) inexact = true;
      break;
    case RSHIFT: r = a >> (b % 32); break;
    case EQ: r = a == b; break;
    case NE: r = a != b; break;
    case '<': r = a < b; break;
    case '>': r = a > b; break;
    case LE: r = a <= b; break;
    case GE: r = a >= b; break;
    case ANDAND: r = a != 0 && b != 0; break;
    case OROR: r = a != 0 || b != 0; break;
    case MAX_K:
    case MIN_K: {
      // Hands back one operand whole, so its section and wraps survive. With a = 3 and b = 5, a <
      // b is true, so MAX_K picks rhs and MIN_K picks lhs.
      etree_value_type& pick = (a < b) == (op == MAX_K) ? rhs : lhs;
      pick.inexact = inexact;
      return pick;
    }
    default: info_assert(vinkexp_file, 311);
  }
  return {r, lhs.section, true, wraps, inexact};
}

etree_value_type fold_unary(exp_node* tree, lang_output_section_statement_type* current,
                            lang_phase_type phase, orx_vma dot, orx_vma* dotp) {
  etree_value_type r = exp_fold_tree(tree->cond, current, phase, dot, dotp);
  if (!r.valid) return r;
  switch (tree->token) {
    case '~':
    case '!':
      make_abs(&r);
      r.value = tree->token == '~' ? ~r.value : r.value == 0;
      // Must come before wraps is cleared, because exact() reads it.
      r.inexact = !exact(r);
      r.wraps = 0;
      return r;
    case '-':
      make_abs(&r);
      // Negating a nonzero value borrows once: 5 becomes 0xFFFFFFFB with wraps -1, which stands
      // for -5. The count depends on the old value, so it is updated first.
      r.wraps = -r.wraps - (r.value != 0 ? 1 : 0);
      r.value = 0 - r.value;
      return r;
    case NEXT:
      // NEXT has a value in the allocating phase alone; even the final phase gets an invalid
      // result.
      if (phase != lang_allocating_phase_enum) return invalid();
      make_abs(&r);
      {
        etree_value_type v = new_abs(0);
        v.value = align_n(dot, r.value, &v.inexact);
        v.inexact = v.inexact || !exact(r);
        return v;
      }
    case ABSOLUTE:
      if (phase == lang_first_phase_enum) return invalid();
      make_abs(&r);
      return r;
    case ALIGN_K:
      if (phase == lang_first_phase_enum) return invalid();
      {
        // Rounds the address, not the offset, then goes back to an offset. With dot at 0x1234 in a
        // section at 0x1000, ALIGN(0x100) gives 0x1300 - 0x1000 = 0x300.
        etree_value_type v = new_rel(0, current);
        v.value = align_n(dot, r.value, &v.inexact) - section_vma(current);
        v.inexact = v.inexact || !exact(r);
        return v;
      }
    default: info_assert(vinkexp_file, 560);
  }
}

bool is_defined(const orx_link_hash_entry* h) {
  return h != nullptr &&
         (h->link_type == orx_link_hash_defined || h->link_type == orx_link_hash_defweak);
}

etree_value_type fold_name(exp_node* tree, lang_output_section_statement_type* current,
                           lang_phase_type phase, orx_vma dot) {
  // This makes the builders' first-phase attempt fail before any symbol or section is looked up,
  // so name nodes stay in the tree.
  if (phase == lang_first_phase_enum) return invalid();
  switch (tree->token) {
    case SIZEOF_HEADERS: {
      // Stays 0 when there is no output file yet or its target has no sizeof_headers function.
      int size = 0;
      if (output_orx != nullptr && output_orx->file_target != nullptr &&
          output_orx->file_target->sizeof_headers != nullptr)
        size = output_orx->file_target->sizeof_headers(output_orx, link_info.relocatable);
      return new_abs(static_cast<orx_vma>(size));
    }
    case DEFINED: {
      orx_link_hash_entry* h = vinkexp_hash_lookup(tree->name, false, true, true);
      // A common symbol counts as defined here, although the NAME case below cannot give it a
      // value.
      return new_abs(is_defined(h) || (h != nullptr && h->link_type == orx_link_hash_common));
    }
    case NAME: {
      // The dot passed in is an address, but the value of "." is an offset: 0x1234 in a section at
      // 0x1000 reads as 0x234.
      if (strcmp(tree->name, ".") == 0) return new_rel(dot - section_vma(current), current);
      orx_link_hash_entry* h = vinkexp_hash_lookup(tree->name, false, true, true);
      if (is_defined(h)) {
        orx_section* sec = h->def_section;
        if (orx_is_abs_section(sec)) return new_abs(h->def_value);
        if (sec->output_section != nullptr) {
          lang_output_section_statement_type* os =
              lang_output_section_statement_lookup(sec->output_section->name);
          // Turns an offset in the input section into one in the output section: a symbol at 0x10
          // in an input section placed at 0x200 gives 0x210.
          return new_rel(h->def_value + sec->output_offset, os);
        }
        einfo("%X%S: unresolvable symbol `%s' referenced in expression\n", tree->name);
        return invalid();
      }
      // An undefined symbol is reported only in the final phase; until then the result is just
      // invalid, so a definition may still turn up.
      if (phase == lang_final_phase_enum)
        einfo("%F%S: undefined symbol `%s' referenced in expression\n", tree->name);
      return invalid();
    }
    case ADDR:
    case LOADADDR:
    case SIZEOF: {
      const char* what = tree->token == ADDR       ? "ADDR"
                         : tree->token == LOADADDR ? "LOADADDR"
                                                   : "SIZEOF";
      lang_output_section_statement_type* os = lang_output_section_find(tree->name);
      // The lines below dereference os, so this message must not return.
      if (os == nullptr) einfo("%F%P: %s uses undefined section %s\n", what, tree->name);
      if (!os->processed) einfo("%F%P: %s forward reference of section %s\n", what, tree->name);
      // Offset 0 of the section stands for its address, which is added only when the value is made
      // absolute.
      if (tree->token == ADDR) return new_rel(0, os);
      if (tree->token == LOADADDR) {
        if (os->load_base == nullptr) return new_rel(0, os);
        // Evaluated with dot as 0 and the absolute section as current, so constants in the load
        // address are not taken as offsets in the section that refers to it.
        return exp_fold_tree_no_dot(os->load_base, abs_output_section, phase);
      }
      return new_abs(os->out_section != nullptr ? os->out_section->raw_size : 0);
    }
    default: info_assert(vinkexp_file, 469);
  }
}

// Messages about an assignment name the line it was written on, not the
// place the reading of scripts has reached by the time it is evaluated.
void at_assignment(const exp_node* tree) {
  // Overwrites the script reader's position without restoring it, so call this only when a message
  // is about to follow.
  vinkfile_input_filename = tree->script;
  lineno = tree->line;
}

etree_value_type fold_assignment(exp_node* tree, lang_output_section_statement_type* current,
                                 lang_phase_type phase, orx_vma dot, orx_vma* dotp) {
  if (strcmp(tree->name, ".") == 0) {
    if (tree->kind == etree_provide) {
      at_assignment(tree);
      einfo("%F%S can not PROVIDE assignment to location counter\n");
    }
    // Dot moves during allocation, and in the final phase only outside sections. In other cases
    // the result is invalid and dot keeps its value.
    if (!(phase == lang_allocating_phase_enum ||
          (phase == lang_final_phase_enum && current == abs_output_section)))
      return invalid();
    // The source is evaluated under the allocating phase even in the final one, so an undefined
    // symbol comes back invalid and is reported below as a bad assignment.
    etree_value_type r = exp_fold_tree(tree->src, current, lang_allocating_phase_enum, dot, dotp);
    if (!r.valid || current == nullptr) at_assignment(tree);
    if (!r.valid) einfo("%F%S invalid assignment to location counter\n");
    if (current == nullptr)
      einfo("%F%S assignment to location counter invalid outside of SECTION\n");
    orx_vma nextdot = r.value + section_vma(current);
    // Combines the wraps of the offset with the carry from adding the section address. In a
    // section at 0x1000 with dot at 0x1010, ". = . - 0x20" gives offset 0xFFFFFFF0 with wraps -1;
    // adding 0x1000 carries to 0xFF0 and wraps returns to 0. No wrap remains, but 0xFF0 is below
    // dot, so the move is backwards.
    const int wraps = r.wraps + (nextdot < r.value ? 1 : 0);
    // Within a section the counter only goes forward; nowhere may its true
    // value leave the 32-bit address space.
    const bool wrapped = r.inexact || wraps != 0;
    const bool backwards =
        current != abs_output_section && !r.inexact && (wraps < 0 || (wraps == 0 && nextdot < dot));
    if (wrapped || backwards) at_assignment(tree);
    // Tested before the wrap message because a counter that fell below 0 inside a section meets
    // both conditions, and this message describes it better.
    if (backwards)
      einfo("%F%S cannot move location counter backwards (from %V to %V)\n", dot, nextdot);
    if (wrapped) einfo("%F%S location counter wraps (from %V)\n", dot);
    // A caller that came through exp_fold_tree_no_dot passes no dotp, and the new dot is then only
    // checked, not stored.
    if (dotp != nullptr) *dotp = nextdot;
    return r;
  }
  etree_value_type r = exp_fold_tree(tree->src, current, phase, dot, dotp);
  if (!r.valid) return r;
  bool provide = tree->kind == etree_provide;
  // Looks up the plain name, without the --wrap rules and without following links. Only a normal
  // assignment may create the entry; a PROVIDE that finds none defines nothing, yet still returns
  // its value.
  orx_link_hash_entry* h = vinkexp_hash_lookup(tree->name, !provide, false, false);
  if (h == nullptr) {
    if (!provide) einfo("%P%F:%s: hash creation failed\n", tree->name);
    return r;
  }
  // PROVIDE gives way to an existing definition and fills in only undefined or common symbols.
  if (provide && h->link_type != orx_link_hash_undefined && h->link_type != orx_link_hash_common)
    return r;
  orx_section* sec = r.section != nullptr ? r.section->out_section : nullptr;
  h->link_type = orx_link_hash_defined;
  h->def_value = r.value;
  // A value with no output section behind it is tied to orx_abs_section, so def_section is never
  // null after an assignment.
  h->def_section = sec != nullptr ? sec : &orx_abs_section;
  return r;
}

}  // namespace

// With wrap set and foo listed in wrap_hash, a lookup of foo goes to __wrap_foo and one of
// __real_foo goes to foo. Other names are looked up unchanged. Returns null when there is no
// table, or when the name is missing and create is false.
orx_link_hash_entry* vinkexp_hash_lookup(const char* name, bool create, bool wrap, bool follow) {
  orx_link_hash_table* table = link_info.link_hash;
  if (table == nullptr) return nullptr;
  std::string wrapped;
  bool copy = false;
  if (wrap && link_info.wrap_hash != nullptr) {
    constexpr std::string_view real_prefix = "__real_";
    if (orx_hash_lookup(link_info.wrap_hash, name, false, false) != nullptr) {
      wrapped = std::string("__wrap_") + name;
      copy = true;
    } else if (strncmp(name, real_prefix.data(), real_prefix.size()) == 0 &&
               orx_hash_lookup(link_info.wrap_hash, name + real_prefix.size(), false, false) !=
                   nullptr) {
      wrapped = name + real_prefix.size();
      copy = true;
    }
  }
  // A rewritten name lives in a local string, so the table is asked to copy it. An unchanged name
  // is passed without a copy, and when an entry may be created its storage should last as long as
  // the table.
  auto* h = reinterpret_cast<orx_link_hash_entry*>(
      orx_hash_lookup(&table->table, copy ? wrapped.c_str() : name, create, copy));
  while (follow && h != nullptr &&
         (h->link_type == orx_link_hash_indirect || h->link_type == orx_link_hash_warning))
    h = h->indirect_link;
  return h;
}

exp_node* exp_intop(orx_vma value) {
  exp_node* n = new_node(INT, etree_value);
  n->value = value;
  return n;
}

// The value is an offset in an input section. Its address depends on where that section was
// placed, so only the final phase evaluates the node.
exp_node* exp_relop(orx_section* section, orx_vma value) {
  exp_node* n = new_node(REL, etree_rel);
  n->section = section;
  n->value = value;
  return n;
}

// Not folded when built, because evaluating an assignment defines a symbol or moves dot. The node
// keeps the dst and script pointers, so both strings must outlive it.
exp_node* exp_assop(int token, const char* dst, exp_node* src) {
  exp_node* n = new_node(token, etree_assign);
  n->name = dst;
  n->src = src;
  n->script = vinkfile_input_filename;
  n->line = lineno;
  return n;
}

// Built as an assignment first so that it also records its script and line for at_assignment.
exp_node* exp_provide(const char* dst, exp_node* src) {
  exp_node* n = exp_assop('=', dst, src);
  n->kind = etree_provide;
  return n;
}

namespace {

// In the first phase only value nodes are valid (names, dot and
// section-relative values need the link), so a node with any other operand
// cannot fold; checking that first keeps building a long chain linear.
bool operands_are_values(const exp_node* n) {
  // Operands a node kind does not use are null and do not stop the fold.
  for (const exp_node* child : {n->cond, n->lhs, n->rhs})
    if (child != nullptr && child->kind != etree_value) return false;
  return true;
}

// Returns either n itself or a new value node in its place, so callers must use the result: 4 + 8
// comes back as the single value 12.
exp_node* fold_or_keep(exp_node* n, lang_output_section_statement_type* current) {
  if (n->kind != etree_name && !operands_are_values(n)) return n;
  etree_value_type r = exp_fold_tree_no_dot(n, current, lang_first_phase_enum);
  if (!r.valid) return n;
  exp_node* v = exp_intop(r.value);
  // Carries the history over, so that a folded 1 - 2 still counts as -1 when it later moves dot.
  v->wraps = r.wraps;
  v->inexact = r.inexact;
  return v;
}

}  // namespace

exp_node* exp_binop(int token, exp_node* lhs, exp_node* rhs) {
  exp_node* n = new_node(token, etree_binary);
  n->lhs = lhs;
  n->rhs = rhs;
  return fold_or_keep(n, abs_output_section);
}

exp_node* exp_unop(int token, exp_node* child) {
  exp_node* n = new_node(token, etree_unary);
  n->cond = child;
  return fold_or_keep(n, abs_output_section);
}

exp_node* exp_trinop(int token, exp_node* cond, exp_node* lhs, exp_node* rhs) {
  exp_node* n = new_node(token, etree_trinary);
  n->cond = cond;
  n->lhs = lhs;
  n->rhs = rhs;
  return fold_or_keep(n, nullptr);
}

exp_node* exp_nameop(int token, const char* name) {
  exp_node* n = new_node(token, etree_name);
  n->name = name;
  return fold_or_keep(n, nullptr);
}

etree_value_type exp_fold_tree(exp_node* tree, lang_output_section_statement_type* current,
                               lang_phase_type phase, orx_vma dot, orx_vma* dotp) {
  if (tree == nullptr) return invalid();
  switch (tree->kind) {
    case etree_value: {
      // A constant is an offset in the current section, so ". = 0x100" in a section at 0x1000
      // moves dot to 0x1100.
      etree_value_type v = new_rel(tree->value, current);
      v.wraps = tree->wraps;
      v.inexact = tree->inexact;
      return v;
    }
    case etree_rel:
      if (phase != lang_final_phase_enum) return invalid();
      return new_rel(
          tree->section->output_section->vma + tree->section->output_offset + tree->value, current);
    case etree_binary: return fold_binary(tree, current, phase, dot, dotp);
    case etree_trinary: {
      etree_value_type c = exp_fold_tree(tree->cond, current, phase, dot, dotp);
      if (!c.valid) return c;
      // Only the chosen arm is evaluated, so an undefined symbol in the other arm goes unreported.
      etree_value_type r =
          exp_fold_tree(c.value != 0 ? tree->lhs : tree->rhs, current, phase, dot, dotp);
      if (!exact(c)) r.inexact = true;  // the choice itself is not to be trusted
      return r;
    }
    case etree_unary: return fold_unary(tree, current, phase, dot, dotp);
    case etree_assign:
    case etree_provide: return fold_assignment(tree, current, phase, dot, dotp);
    case etree_name: return fold_name(tree, current, phase, dot);
    default: info_assert(vinkexp_file, 667);
  }
}

// For expressions evaluated outside a layout walk: dot reads as address 0 and an assignment to it
// is not stored.
etree_value_type exp_fold_tree_no_dot(exp_node* tree, lang_output_section_statement_type* current,
                                      lang_phase_type phase) {
  return exp_fold_tree(tree, current, phase, 0, nullptr);
}

// Returns def for a missing tree, and also for one that cannot be evaluated, with a message only
// if name is given. The value is returned without its section's address; exp_get_abs_int adds it.
orx_vma exp_get_vma(exp_node* tree, orx_vma def, const char* name, lang_phase_type phase) {
  if (tree == nullptr) return def;
  etree_value_type r = exp_fold_tree_no_dot(tree, abs_output_section, phase);
  if (!r.valid) {
    if (name != nullptr) einfo("%F%S nonconstant expression for %s\n", name);
    return def;
  }
  return r.value;
}

// The default survives the round trip through the unsigned type: -1 goes in as 0xFFFFFFFF and
// comes back as -1.
int exp_get_value_int(exp_node* tree, int def, const char* name, lang_phase_type phase) {
  return static_cast<int>(exp_get_vma(tree, static_cast<orx_vma>(def), name, phase));
}

orx_vma exp_get_abs_int(exp_node* tree, int def, const char* name, lang_phase_type phase) {
  if (tree == nullptr) return static_cast<orx_vma>(def);
  etree_value_type r = exp_fold_tree_no_dot(tree, abs_output_section, phase);
  if (!r.valid) {
    if (name != nullptr) einfo("%F%S non constant expression for %s\n", name);
    return static_cast<orx_vma>(def);
  }
  return r.value + section_vma(r.section);
}

namespace {

struct token_text {
  int code;
  const char* text;
};

// Searched in this order. MAX, MIN and ABSOLUTE are named too, so that the
// map never shows a stray byte of their codes.
// clang-format off
constexpr token_text token_table[] = {
    {INT, "int"}, {REL, "relocateable"}, {NAME, "NAME"}, {PLUSEQ, "+="}, {MINUSEQ, "-="},
    {MULTEQ, "*="}, {DIVEQ, "/="}, {LSHIFTEQ, "<<="}, {RSHIFTEQ, ">>="}, {ANDEQ, "&="},
    {OREQ, "|="}, {OROR, "||"}, {ANDAND, "&&"}, {EQ, "=="}, {NE, "!="}, {LE, "<="},
    {GE, ">="}, {LSHIFT, "<<"}, {RSHIFT, ">>"}, {ALIGN_K, "ALIGN"}, {BLOCK, "BLOCK"},
    {SECTIONS, "SECTIONS"}, {SIZEOF_HEADERS, "SIZEOF_HEADERS"}, {NEXT, "NEXT"},
    {SIZEOF, "SIZEOF"}, {ADDR, "ADDR"}, {LOADADDR, "LOADADDR"}, {MEMORY, "MEMORY"},
    {DEFINED, "DEFINED"}, {TARGET_K, "TARGET"}, {SEARCH_DIR, "SEARCH_DIR"}, {MAP, "MAP"},
    {QUAD, "QUAD"}, {SQUAD, "SQUAD"}, {LONG, "LONG"}, {SHORT, "SHORT"}, {BYTE, "BYTE"},
    {ENTRY, "ENTRY"}, {MAX_K, "MAX"}, {MIN_K, "MIN"}, {ABSOLUTE, "ABSOLUTE"},
};
// clang-format on

}  // namespace

void exp_print_token(int code) {
  for (const token_text& t : token_table) {
    if (t.code == code) {
      minfo("%s", t.text);
      return;
    }
  }
  // Reached by single-character operators, whose code is the character itself; they go straight to
  // the map file, if there is one.
  if (config.map_file != nullptr) putc(code & 0xff, config.map_file);
}

// The tree must not be null, as its kind is read at once; only the operand of a unary node is
// checked for null.
void exp_print_tree(exp_node* tree) {
  switch (tree->kind) {
    case etree_value: minfo("0x%v", tree->value); return;
    case etree_rel:
      // A section without an owner is printed by its name alone.
      if (tree->section->owner != nullptr) minfo("%B:", tree->section->owner);
      minfo("%s+0x%v", tree->section->name, tree->value);
      return;
    case etree_assign:
      minfo("%s", tree->name);
      exp_print_token(tree->token);
      exp_print_tree(tree->src);
      return;
    case etree_provide:
      minfo("PROVIDE (%s, ", tree->name);
      exp_print_tree(tree->src);
      minfo(")");
      return;
    case etree_binary:
      // The parentheses keep the grouping of nested operators visible, since the tree holds no
      // precedence.
      minfo("(");
      exp_print_tree(tree->lhs);
      exp_print_token(tree->token);
      exp_print_tree(tree->rhs);
      minfo(")");
      return;
    case etree_trinary:
      exp_print_tree(tree->cond);
      minfo("?");
      exp_print_tree(tree->lhs);
      minfo(":");
      exp_print_tree(tree->rhs);
      return;
    case etree_unary:
      exp_print_token(tree->token);
      if (tree->cond != nullptr) {
        minfo("(");
        exp_print_tree(tree->cond);
        minfo(")");
      }
      return;
    case etree_name:
      if (tree->token == NAME) {
        minfo("%s", tree->name);
      } else {
        exp_print_token(tree->token);
        if (tree->name != nullptr) minfo("(%s)", tree->name);
      }
      return;
    case etree_undef: minfo("????????"); return;
    default: info_assert(vinkexp_file, 896);
  }
}

}  // namespace vink
