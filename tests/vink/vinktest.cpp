// The shared helpers of the linker front-end tests.
#include "tests/vink/vinktest.h"

#include <cstring>

#include "tests/testlib/testlib.h"
#include "vink/vinkfile.h"
#include "vink/vinkglobals.h"
#include "vink/vinkgram.h"
#include "vink/vinklex.h"
#include "vink/vinkmain.h"
#include "vink/vinkver.h"

namespace vinktest {

// Tests that look at the statement or version lists call this before their first parse, so that
// what an earlier test left in the same process does not show up in their results.
void reset() { vink_begin_run(); }

void parse(const std::string& text, int which) {
  // The text must outlive the parse: names point into copies, but %S may show it.
  static std::string keep;
  // The static copy holds the latest text only. The next call overwrites it, so a pointer into an
  // earlier text must not be used after that.
  keep = text;
  lex_string = keep.c_str();
  lex_redirect(keep.c_str());
  parser_input = which;
  // The flag is raised for this one kind of input and lowered again after the parse, so it cannot
  // leak into a later script parse. The result of yyparse is dropped, so a caller judges a parse
  // by its messages and by the state it leaves.
  if (which == PARSER_DEFSYM) parsing_defsym = true;
  yyparse();
  parsing_defsym = false;
  lex_string = nullptr;
}

namespace {

// One-character operators are their own character codes, and the longer ones are constants of the
// grammar. A token without a case prints as "?", so an unexpected one appears in the dump instead
// of stopping it.
const char* token_name(int t) {
  switch (t) {
    case '+': return "+";
    case '-': return "-";
    case '*': return "*";
    case '/': return "/";
    case '%': return "%";
    case '&': return "&";
    case '|': return "|";
    case '^': return "^";
    case '<': return "<";
    case '>': return ">";
    case '!': return "!";
    case '~': return "~";
    case '=': return "=";
    case LSHIFT: return "<<";
    case RSHIFT: return ">>";
    case EQ: return "==";
    case NE: return "!=";
    case LE: return "<=";
    case GE: return ">=";
    case ANDAND: return "&&";
    case OROR: return "||";
    case MAX_K: return "MAX";
    case MIN_K: return "MIN";
    case ALIGN_K: return "ALIGN";
    case NEXT: return "NEXT";
    case ABSOLUTE: return "ABSOLUTE";
    case ADDR: return "ADDR";
    case LOADADDR: return "LOADADDR";
    case SIZEOF: return "SIZEOF";
    case DEFINED: return "DEFINED";
    case SIZEOF_HEADERS: return "SIZEOF_HEADERS";
    default: return "?";
  }
}

// The value is cut to the width of unsigned. With 32 bits the longest result is "0x", eight digits
// and the terminator, 11 bytes, which fits the buffer.
std::string hex(orx_vma v) {
  char b[16];
  snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(v));
  return b;
}

// Declared ahead because the two functions call each other: sections and groups hold lists of
// their own.
void dump_list(std::string& out, lang_statement* s);

// Appends one statement and a single space after it. The space separates neighbours, and dump_list
// takes the last one away.
void dump_one(std::string& out, lang_statement* s) {
  switch (s->kind) {
    case lang_output_section_statement_enum: {
      auto* os = static_cast<lang_output_section_statement_type*>(s);
      out += "os(" + std::string(os->name);
      // The attributes from here to the fill are printed only when set, so a plain section stays
      // as short as "os(.text){}". A fill of zero therefore looks the same as no fill.
      if (os->addr_tree != nullptr) out += " addr=" + dump_exp(os->addr_tree);
      if (os->sectype != 0) out += " type=" + std::to_string(os->sectype);
      if (os->load_base != nullptr) out += " at=" + dump_exp(os->load_base);
      // The default region is left out, so that expected strings name a region only where it is a
      // different one.
      if (os->region != nullptr && strcmp(os->region->name, "*default*") != 0)
        out += " >" + std::string(os->region->name);
      for (auto* p = os->phdrs; p != nullptr; p = p->next) out += " :" + std::string(p->name);
      if (os->fill != 0) out += " fill=" + hex(os->fill);
      out += "){";
      dump_list(out, os->children.head);
      out += "}";
      break;
    }
    case lang_assignment_statement_enum:
      out += "assign(" + dump_exp(static_cast<lang_assignment_statement*>(s)->exp) + ")";
      break;
    case lang_input_statement_enum: {
      auto* i = static_cast<lang_input_statement*>(s);
      // Returning here, not breaking, also skips the space at the end, so this entry leaves no
      // trace in the dump.
      if (i == first_file) return;
      out += "input(" + std::string(i->local_sym_name) + (i->search_dirs_flag ? " search" : "") +
             (i->is_archive ? " lib" : "") + ")";
      break;
    }
    case lang_address_statement_enum: out += "address"; break;
    case lang_wild_statement_enum: {
      auto* w = static_cast<lang_wild_statement*>(s);
      // A null name prints as "*", so the dump does not tell it from a literal "*".
      out += "wild(" + std::string(w->filename ? w->filename : "*") + "," +
             (w->section_name ? w->section_name : "*") + ")";
      break;
    }
    case lang_object_symbols_statement_enum: out += "objsyms"; break;
    case lang_fill_statement_enum:
      out += "fill(" + hex(static_cast<lang_fill_statement*>(s)->fill) + ")";
      break;
    case lang_data_statement_enum: {
      auto* d = static_cast<lang_data_statement*>(s);
      out += "data(" + std::to_string(d->type) + "," + dump_exp(d->exp) + ")";
      break;
    }
    case lang_target_statement_enum:
      out += "target(" + std::string(static_cast<lang_target_statement*>(s)->target) + ")";
      break;
    case lang_output_statement_enum: out += "output"; break;
    case lang_group_statement_enum:
      out += "group{";
      dump_list(out, static_cast<lang_group_statement*>(s)->children.head);
      out += "}";
      break;
    case lang_constructors_statement_enum: out += "ctors"; break;
    default: out += "kind" + std::to_string(s->kind); break;
  }
  out += " ";
}

void dump_list(std::string& out, lang_statement* s) {
  // The starting length shows whether this list added anything. Without that test, an empty list
  // at the top level would call back() on an empty string, which is undefined.
  size_t before = out.size();
  for (; s != nullptr; s = s->next) {
    // Skipped together with its children, so expected strings need not mention it.
    if (s == abs_output_section) continue;
    dump_one(out, s);
  }
  if (out.size() > before && out.back() == ' ') out.pop_back();
}

}  // namespace

// Walks the tree recursively and puts parentheses around each binary and trinary node, so the dump
// shows how the parser grouped the operands: a sum whose right side is a product prints as
// "(a+(b*c))". Numbers are printed in hex, and a null node prints as "null".
std::string dump_exp(const exp_node* e) {
  if (e == nullptr) return "null";
  switch (e->kind) {
    case etree_value: return hex(e->value);
    case etree_binary:
      return "(" + dump_exp(e->lhs) + token_name(e->token) + dump_exp(e->rhs) + ")";
    case etree_trinary:
      return "(" + dump_exp(e->cond) + "?" + dump_exp(e->lhs) + ":" + dump_exp(e->rhs) + ")";
    // The single operand is kept in cond, not in lhs.
    case etree_unary: return std::string(token_name(e->token)) + "(" + dump_exp(e->cond) + ")";
    case etree_name:
      // A plain symbol prints bare. Other name nodes print like a call, as in "SIZEOF(.text)", and
      // one with a null name, such as SIZEOF_HEADERS, prints without parentheses.
      if (e->token == NAME) return e->name;
      return std::string(token_name(e->token)) + (e->name ? "(" + std::string(e->name) + ")" : "");
    case etree_assign: return std::string(e->name) + "=" + dump_exp(e->src);
    case etree_provide: return "PROVIDE(" + std::string(e->name) + "=" + dump_exp(e->src) + ")";
    default: return "?";
  }
}

std::string dump_statements() {
  std::string out;
  dump_list(out, statement_list.head);
  return out;
}

namespace {

// Makes one entry of the link hash table. With a null entry it allocates room for the whole
// orx_link_hash_entry, not just its generic head. The generic function then fills the head, and
// the link fields are set last. The cast relies on the generic entry being at the start of the
// larger one.
orx_hash_entry* link_newfunc(orx_hash_entry* entry, orx_hash_table* table, const char* string) {
  if (entry == nullptr)
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(orx_link_hash_entry)));
  entry = orx_hash_newfunc(entry, table, string);
  auto* h = reinterpret_cast<orx_link_hash_entry*>(entry);
  h->link_type = orx_link_hash_new;
  h->next_undef = nullptr;
  h->def_value = 0;
  h->def_section = nullptr;
  return entry;
}

}  // namespace

void make_link_hash() {
  // The table lives as long as the process and is set up once, so symbols defined in one test are
  // still there in the next. The pointer in link_info is set again on each call.
  static orx_link_hash_table table;
  static bool made = false;
  if (!made) {
    orx_hash_table_init(&table.table, link_newfunc);
    made = true;
  }
  link_info.link_hash = &table;
}

// Type, section and value are overwritten whatever the entry held before, so the latest definition
// of a name counts.
orx_link_hash_entry* define(const char* name, orx_section* section, orx_vma value) {
  auto* h = vinkexp_hash_lookup(name, true, false, false);
  h->link_type = orx_link_hash_defined;
  h->def_section = section;
  h->def_value = value;
  return h;
}

// The body runs in a child, so one that ends the process does not end the test run, and its
// changes to globals do not reach the caller. Being a plain function pointer, it can be a lambda
// only if that captures nothing.
std::string child_err(void (*body)(), int* status) {
  testlib::ChildResult r = testlib::run_in_child([&] { body(); });
  if (status != nullptr) *status = r.status;
  return r.err;
}

}  // namespace vinktest
