// The COFF debugging reader: builds the debugging model from the symbol table
// of a COFF object. File symbols give source file names, function symbols
// with their ".bf"/".ef" markers give functions and line numbers, ".bb"/".eb"
// give blocks, and the storage class of the other symbols says what they are.
// Types come from the symbol's type word, split with the file's four
// type-field values, and from its first auxiliary entry; structure, union and
// enumeration members are the symbols that follow their tag, up to the tag's
// end index, read from the same walk.
//
// A type may name a tag before the tag's symbol is read; it then gets an
// indirect type through the tag's slot, which the tag symbol fills later.
// Tag indexes come from the file, so a slot exists only for an index inside
// the symbol table; nesting of types and members is bounded.
#include "praxen/debug/coff-debug.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "orx/coff/coff.h"
#include "praxen/debug/debug-internal.h"
#include "praxen/utils.h"

namespace {

// Slots come sixteen to a block: symbol index 35 is slot 3 of block 2 (35 / 16 and 35 % 16).
constexpr unsigned COFF_SLOTS = 16;
// Codes 0 to 16 have a cache entry. base_type checks a code against this before it indexes the
// cache, because the code comes from the file.
constexpr unsigned COFF_BASIC = 17;
// One budget covers both the derivation levels of a type word and structures inside structures,
// since parse_type and base_type count in the same reader.
constexpr unsigned COFF_MAX_NESTING = 64;

// Storage classes read here beyond those of orx/coff.h.
constexpr uint8_t C_AUTO = 1;
constexpr uint8_t C_REG = 4;
constexpr uint8_t C_MOS = 8;
constexpr uint8_t C_ARG = 9;
constexpr uint8_t C_MOU = 11;
constexpr uint8_t C_TPDEF = 13;
constexpr uint8_t C_MOE = 16;
constexpr uint8_t C_REGPARM = 17;
constexpr uint8_t C_FIELD = 18;
constexpr uint8_t C_EOS = 102;

// Base type codes.
constexpr int T_STRUCT = 8;
constexpr int T_UNION = 9;
constexpr int T_ENUM = 10;

}  // namespace

// Blocks start zeroed, so a null slot means that the tag has not been read yet. A block must never
// move once made: indirect types hold the addresses of its slots.
struct coff_slot_block {
  coff_slot_block* next;
  debug_type slots[COFF_SLOTS];
};

// The table itself lives only as long as parse_coff runs. The blocks are allocated apart from it
// with the model's records, so the indirect types can still look through their slots afterwards.
struct coff_type_table {
  coff_slot_block* slots;
  // Types already made, by type code, so that symbols of the same basic type share one node. The
  // structure, union and enumeration codes never get an entry, because base_type returns before
  // storing them.
  debug_type basic[COFF_BASIC];
  // The blocks by number, so that a slot is found without walking the chain.
  std::vector<coff_slot_block*> blocks;
  uint32_t limit;  // number of entries of the symbol table: no slot beyond
};

// Two positions that must advance together. symno counts entries of syms, while coff_symno counts
// raw table entries with the auxiliary ones: a symbol with two of these moves the first by 1 and
// the second by 3. Tag and end indexes in the file are in the second numbering.
struct coff_symbol_walk {
  orx_symbol** syms;
  long symcount;
  long symno;
  long coff_symno;
};

namespace {

// The context of one public call. The walk is held by pointer, so the member symbols that a nested
// parse consumes are also gone for the loop in parse_coff.
struct coff_reader {
  orx_file* file;
  coff_symbol_walk* walk;
  coff_type_table* types;
  debug_handle* dhandle;
  const coff_file_data* cd;
  unsigned depth;
};

orx_vma address_of(const orx_symbol* sym) {
  return sym->value + (sym->section != nullptr ? sym->section->vma : 0);
}

bool get_syment(orx_file* file, orx_symbol* sym, coff_internal_syment* s) {
  if (orx_coff_get_syment(file, sym, s)) return true;
  std::fprintf(stderr, "%s: orx_coff_get_syment failed: %s\n", program_name,
               orx_errmsg(orx_get_error()));
  return false;
}

// Reads auxiliary entry 0, so callers first check that n_numaux is above zero.
bool get_auxent(orx_file* file, orx_symbol* sym, coff_internal_auxent* a) {
  if (orx_coff_get_auxent(file, sym, 0, a)) return true;
  std::fprintf(stderr, "%s: orx_coff_get_auxent failed: %s\n", program_name,
               orx_errmsg(orx_get_error()));
  return false;
}

unsigned base_of(const coff_file_data* cd, unsigned word) { return word & cd->type_base_mask; }
bool has_derived(const coff_file_data* cd, unsigned word) {
  return (word & ~cd->type_base_mask) != 0;
}
// The bits are masked but not shifted down, so callers compare the result with 1, 2 or 3 shifted
// left by type_derived_shift.
unsigned derived_kind(const coff_file_data* cd, unsigned word) {
  return word & cd->type_derived_mask;
}
// Drops the outermost derivation and keeps the base code. With a base mask of 0xf, a derived mask
// of 0x30 and a shift of 2, 0x64 (function returning pointer to code 4) becomes 0x14 (pointer to
// code 4), and that becomes 0x4.
unsigned one_level_removed(const coff_file_data* cd, unsigned word) {
  return ((word >> cd->type_shift) & ~cd->type_base_mask) | (word & cd->type_base_mask);
}

// Moves a list into storage that lives as long as the model, since the vector ends with its
// function. Both callers append a terminator first, so the list is never empty.
template <typename T>
T* persistent_copy(const std::vector<T>& v) {
  T* out = debug_zalloc<T>(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
  return out;
}

debug_type parse_type(coff_reader& r, long coffsymno, unsigned word,
                      const coff_internal_auxent* aux, bool useaux);

// Takes the members straight from the shared walk, which already stands behind the tag symbol.
// When it returns, the main loop goes on after the last symbol consumed here.
debug_type parse_enum(coff_reader& r, const coff_internal_auxent* aux) {
  std::vector<const char*> names;
  std::vector<int32_t> values;
  coff_symbol_walk* w = r.walk;
  bool done = false;
  // The end index comes from the file, so the walk also stops at the end marker and at the end of
  // syms. An end index at or before the current position gives an empty enumeration.
  while (!done && w->coff_symno < static_cast<long>(aux->x_endndx) && w->symno < w->symcount) {
    orx_symbol* sym = w->syms[w->symno];
    coff_internal_syment s;
    if (!get_syment(r.file, sym, &s)) return nullptr;
    ++w->symno;
    w->coff_symno += 1 + s.n_numaux;
    if (s.n_sclass == C_MOE) {
      names.push_back(sym->name);
      values.push_back(static_cast<int32_t>(address_of(sym)));
    } else if (s.n_sclass == C_EOS) {
      done = true;
    }
  }
  // The null name ends the list. The extra value only keeps the two arrays the same length.
  names.push_back(nullptr);
  values.push_back(0);
  return debug_make_enum_type(r.dhandle, persistent_copy(names), persistent_copy(values));
}

// Works like parse_enum, but each member's type goes back through parse_type, which may itself
// consume the symbols of a nested structure. Null means failure and leaves the walk partway, so
// callers give up instead of resuming.
debug_type parse_struct(coff_reader& r, int ntype, const coff_internal_auxent* aux) {
  std::vector<debug_field*> fields;
  coff_symbol_walk* w = r.walk;
  bool done = false;
  while (!done && w->coff_symno < static_cast<long>(aux->x_endndx) && w->symno < w->symcount) {
    orx_symbol* sym = w->syms[w->symno];
    coff_internal_syment s;
    if (!get_syment(r.file, sym, &s)) return nullptr;
    // Kept from before the advance: base_type stores a structure under the index of the symbol
    // that declares it.
    long this_coff_symno = w->coff_symno;
    ++w->symno;
    w->coff_symno += 1 + s.n_numaux;
    coff_internal_auxent a{};
    coff_internal_auxent* pa = nullptr;
    if (s.n_numaux > 0) {
      if (!get_auxent(r.file, sym, &a)) return nullptr;
      pa = &a;
    }
    int32_t bitpos = 0, bitsize = 0;
    switch (s.n_sclass) {
      case C_MOS:
      // A plain member's value is a byte offset and is turned into bits, so 12 becomes bit 96. A
      // bit field's value is already in bits, and its width is in the auxiliary entry.
      case C_MOU: bitpos = static_cast<int32_t>(8 * address_of(sym)); break;
      case C_FIELD:
        bitpos = static_cast<int32_t>(address_of(sym));
        bitsize = pa != nullptr ? pa->x_size : 0;
        break;
      case C_EOS: done = true; break;
      default: break;
    }
    // The end marker must leave before the type is parsed, or it would become a field of its own.
    if (done) break;
    debug_type ftype = parse_type(r, this_coff_symno, s.n_type, pa, true);
    if (ftype == nullptr) return nullptr;
    debug_field* f =
        debug_make_field(r.dhandle, sym->name, ftype, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC);
    if (f == nullptr) return nullptr;
    fields.push_back(f);
  }
  fields.push_back(nullptr);
  return debug_make_struct_type(r.dhandle, ntype == T_STRUCT, aux->x_size, persistent_copy(fields));
}

}  // namespace

// Makes blocks on demand up to the one wanted. The limit check comes first, since otherwise an
// index from the file could ask for any amount of memory. The returned address stays good while
// the table grows.
debug_type* coff_get_slot(coff_type_table* types, long indx) {
  if (indx < 0 || static_cast<uint64_t>(indx) >= types->limit) return nullptr;
  size_t block = static_cast<size_t>(indx) / COFF_SLOTS;
  // Blocks are added without gaps, so a block's number is its position in the vector. Index 40 in
  // an empty table makes blocks 0, 1 and 2.
  while (types->blocks.size() <= block) {
    auto* b = debug_zalloc<coff_slot_block>();
    if (types->blocks.empty())
      types->slots = b;
    else
      types->blocks.back()->next = b;
    types->blocks.push_back(b);
  }
  return &types->blocks[block]->slots[static_cast<size_t>(indx) % COFF_SLOTS];
}

namespace {

// Makes the type for a bare type code. Basic types are made once and then come from the cache;
// tagged types are built anew each time and stored in the slot of coffsymno.
debug_type base_type(coff_reader& r, long coffsymno, int ntype, const coff_internal_auxent* aux) {
  coff_type_table* t = r.types;
  if (ntype >= 0 && ntype < static_cast<int>(COFF_BASIC) && t->basic[ntype] != nullptr)
    return t->basic[ntype];
  debug_handle* h = r.dhandle;
  debug_type ret = nullptr;
  const char* name = nullptr;
  switch (ntype) {
    case 2:
      ret = debug_make_int_type(h, 1, false);
      name = "char";
      break;
    case 3:
      ret = debug_make_int_type(h, 2, false);
      name = "short";
      break;
    case 4:
      ret = debug_make_int_type(h, 4, false);
      name = "int";
      break;
    case 5:
      ret = debug_make_int_type(h, 4, false);
      name = "long";
      break;
    case 6:
      ret = debug_make_float_type(h, 4);
      name = "float";
      break;
    case 7:
      ret = debug_make_float_type(h, 8);
      name = "double";
      break;
    case 12:
      ret = debug_make_int_type(h, 1, true);
      name = "unsigned char";
      break;
    case 13:
      ret = debug_make_int_type(h, 2, true);
      name = "unsigned short";
      break;
    case 14:
      ret = debug_make_int_type(h, 4, true);
      name = "unsigned int";
      break;
    case 15:
      ret = debug_make_int_type(h, 4, true);
      name = "unsigned long";
      break;
    case 16:
      ret = debug_make_float_type(h, 12);
      name = "long double";
      break;
    // Cached like its neighbours but left without a name, so the naming step below passes it by.
    case 11: ret = debug_make_void_type(h); break;
    case 0:
    case 1:
      ret = debug_make_void_type(h);
      name = "void";
      break;
    case T_STRUCT:
    case T_UNION:
    case T_ENUM: {
      // With no auxiliary entry there is no end index to read members by, so the type gets a null
      // member list. The declaration printer shows such an enumeration as undefined.
      if (aux == nullptr)
        ret = ntype == T_ENUM ? debug_make_enum_type(h, nullptr, nullptr)
                              : debug_make_struct_type(h, ntype == T_STRUCT, 0, nullptr);
      else if (++r.depth > COFF_MAX_NESTING)
        ret = nullptr;
      else
        ret = ntype == T_ENUM ? parse_enum(r, aux) : parse_struct(r, ntype, aux);
      // The count was raised only when aux was present, even where the limit then refused the
      // type, so it is lowered under the same condition.
      if (aux != nullptr) --r.depth;
      // Filled only after the members are read. A member that points back to its own structure
      // therefore finds the slot null and gets an indirect type, which resolves once this line has
      // run.
      debug_type* slot = coff_get_slot(t, coffsymno);
      if (slot != nullptr) *slot = ret;
      return ret;
    }
    // An unknown code is not an error: it gives a nameless void that is not cached.
    default: return debug_make_void_type(h);
  }
  // A failed type is stored as null, which the test at the top reads as not made yet.
  if (ret != nullptr && name != nullptr) ret = debug_name_type(h, name, ret);
  if (ntype >= 0 && ntype < static_cast<int>(COFF_BASIC)) t->basic[ntype] = ret;
  return ret;
}

// Peels derivations from the outside in and wraps the result on the way back. For 0x64, with the
// masks of the example at one_level_removed, it goes through the function level, then the pointer
// level, then base code 4, and returns a function type whose result is a pointer to int.
debug_type parse_type(coff_reader& r, long coffsymno, unsigned word,
                      const coff_internal_auxent* aux, bool useaux) {
  const coff_file_data* cd = r.cd;
  if (has_derived(cd, word)) {
    // A type word has few levels; a word that never runs out of them (as a
    // zero shift makes) is a bad one.
    if (++r.depth > COFF_MAX_NESTING) {
      std::fprintf(stderr, "%s: parse_coff_type: Bad type code 0x%x\n", program_name, word);
      return nullptr;
    }
    debug_type ret = nullptr;
    unsigned kind = derived_kind(cd, word);
    unsigned inner = one_level_removed(cd, word);
    // Kind 1 is a pointer, 2 a function and 3 an array. Kind 0 with higher bits still set, as in
    // 0x40, falls through to the error.
    if (kind == 1u << cd->type_derived_shift) {
      debug_type t = parse_type(r, coffsymno, inner, aux, useaux);
      ret = t == nullptr ? nullptr : debug_make_pointer_type(r.dhandle, t);
    } else if (kind == 2u << cd->type_derived_shift) {
      debug_type t = parse_type(r, coffsymno, inner, aux, useaux);
      ret = t == nullptr ? nullptr : debug_make_function_type(r.dhandle, t, nullptr, false);
    } else if (kind == 3u << cd->type_derived_shift) {
      // An upper bound of -1 stands for an unknown length, and the printer shows it as "[]". A
      // first dimension of 0 gives the same value.
      int32_t n = -1;
      coff_internal_auxent shifted;
      const coff_internal_auxent* pa = aux;
      if (aux != nullptr) {
        // The outer dimension is used up here; the element type sees the rest.
        shifted = *aux;
        n = static_cast<int32_t>(shifted.x_dimen[0]) - 1;
        unsigned i = 0;
        // Shifts the dimensions down by one in the local copy, as the caller's entry must stay as
        // it was. For {3, 5, 0, 0} this level gets upper bound 2 and the element type sees {5, 0,
        // 0, 0}, so its bound is 4. Stopping at i + 1 < 4 keeps the read inside the array.
        for (; i + 1 < 4 && shifted.x_dimen[i] != 0; ++i)
          shifted.x_dimen[i] = shifted.x_dimen[i + 1];
        shifted.x_dimen[i] = 0;
        pa = &shifted;
      }
      // With useaux false the entry still serves for dimensions and a tag index, but base_type
      // does not see it and so takes no following symbols as members.
      debug_type elem = parse_type(r, coffsymno, inner, pa, false);
      debug_type index = elem == nullptr ? nullptr : base_type(r, coffsymno, 4, nullptr);
      ret = index == nullptr ? nullptr : debug_make_array_type(r.dhandle, elem, index, 0, n, false);
    } else {
      std::fprintf(stderr, "%s: parse_coff_type: Bad type code 0x%x\n", program_name, word);
    }
    --r.depth;
    return ret;
  }

  // A tag index wins over the base code in the word; index 0 means that no tag is named.
  if (aux != nullptr && aux->x_tagndx > 0) {
    debug_type* slot = coff_get_slot(r.types, static_cast<long>(aux->x_tagndx));
    if (slot == nullptr) {
      std::fprintf(stderr, "%s: parse_coff_type: Bad type code 0x%x\n", program_name, word);
      return nullptr;
    }
    if (*slot != nullptr) return *slot;
    // The tag has not been read yet, so the type refers to the slot's address and not to its
    // present null.
    return debug_make_indirect_type(r.dhandle, slot, nullptr);
  }
  return base_type(r, coffsymno, static_cast<int>(base_of(cd, word)), useaux ? aux : nullptr);
}

}  // namespace

debug_type parse_coff_type(orx_file* file, coff_symbol_walk* walk, coff_type_table* types,
                           long coffsymno, int ntype, coff_internal_auxent* pauxent, bool useaux,
                           debug_handle* dhandle) {
  coff_reader r{file, walk, types, dhandle, coff_data(file), 0};
  return parse_type(r, coffsymno, static_cast<unsigned>(ntype), pauxent, useaux);
}

debug_type parse_coff_base_type(orx_file* file, coff_symbol_walk* walk, coff_type_table* types,
                                long coffsymno, int ntype, coff_internal_auxent* pauxent,
                                debug_handle* dhandle) {
  coff_reader r{file, walk, types, dhandle, coff_data(file), 0};
  return base_type(r, coffsymno, ntype, pauxent);
}

// Needs a non-null pauxent, because the end index and size are read from it directly. It stores
// nothing in a slot; that is left to the caller.
debug_type parse_coff_struct_type(orx_file* file, coff_symbol_walk* walk, coff_type_table* types,
                                  int ntype, coff_internal_auxent* pauxent, debug_handle* dhandle) {
  coff_reader r{file, walk, types, dhandle, coff_data(file), 0};
  return parse_struct(r, ntype, pauxent);
}

// Records one symbol whose type is already parsed. Storage classes without a case here are
// accepted and add nothing to the model.
bool parse_coff_symbol(coff_type_table* types, orx_symbol* sym, long coffsymno,
                       const coff_internal_syment* psyment, debug_handle* dhandle, debug_type type,
                       bool within_function) {
  orx_vma addr = address_of(sym);
  switch (psyment->n_sclass) {
    case C_AUTO: return debug_record_variable(dhandle, sym->name, type, DEBUG_LOCAL, addr);
    case C_EXT: return debug_record_variable(dhandle, sym->name, type, DEBUG_GLOBAL, addr);
    case C_STAT:
      return debug_record_variable(dhandle, sym->name, type,
                                   within_function ? DEBUG_LOCAL_STATIC : DEBUG_STATIC, addr);
    case C_REG: return debug_record_variable(dhandle, sym->name, type, DEBUG_REGISTER, addr);
    case C_ARG: return debug_record_parameter(dhandle, sym->name, type, DEBUG_PARM_STACK, addr);
    case C_REGPARM: return debug_record_parameter(dhandle, sym->name, type, DEBUG_PARM_REG, addr);
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      debug_type t = debug_tag_type(dhandle, sym->name, type);
      if (t == nullptr) return false;
      debug_type* slot = coff_get_slot(types, coffsymno);
      // Replaces the untagged type that base_type put there with the tagged one. Indirect types
      // made earlier see the change, since they hold the slot's address.
      if (slot != nullptr) *slot = t;
      return true;
    }
    case C_TPDEF: return debug_name_type(dhandle, sym->name, type) != nullptr;
    default: return true;
  }
}

// Walks the symbols once. A function symbol is only remembered; its ".bf" marker records it, and
// ".ef" closes it. Any failure ends the reading with false, and what was recorded so far stays in
// dhandle.
bool parse_coff(orx_file* file, orx_symbol** syms, long symcount, debug_handle* dhandle) {
  if (!orx_is_coff(file)) {
    orx_set_error(orx_error_invalid_operation);
    std::fprintf(stderr, "%s: orx_coff_get_syment failed: %s\n", program_name,
                 orx_errmsg(orx_get_error()));
    return false;
  }
  coff_symbol_walk walk{syms, symcount, 0, 0};
  coff_type_table types{};
  types.limit = coff_data(file)->entry_count;
  const coff_file_data* cd = coff_data(file);

  bool within_function = false;
  orx_vma fnend = 0;
  // These carry the function symbol's facts over to its ".bf", which has neither the name nor the
  // type.
  unsigned func_type_word = 0;
  uint8_t func_class = 0;
  const char* fnname = nullptr;
  coff_lineno_entry* linenos = nullptr;
  long next_c_file = -1;

  while (walk.symno < walk.symcount) {
    orx_symbol* sym = syms[walk.symno];
    coff_internal_syment s;
    if (!get_syment(file, sym, &s)) return false;
    ++walk.symno;
    long this_coff_symno = walk.coff_symno;
    // Advanced before any type is parsed, because parse_enum and parse_struct start reading
    // members at the walk's position.
    walk.coff_symno += 1 + s.n_numaux;
    coff_internal_auxent aux{};
    coff_internal_auxent* paux = nullptr;
    if (s.n_numaux > 0) {
      if (!get_auxent(file, sym, &aux)) return false;
      paux = &aux;
    }

    // A file symbol's value is the index of the next file symbol. If it says 40 and symbol 40 has
    // another class, the files are over and the globals begin, so they get a file name of their
    // own.
    if (this_coff_symno == next_c_file && s.n_sclass != C_FILE) {
      if (!debug_set_filename(dhandle, "*globals*")) return false;
    }

    switch (s.n_sclass) {
      case C_FILE:
        next_c_file = s.n_value;
        if (!debug_set_filename(dhandle, sym->name)) return false;
        continue;
      case 5:
      case 7:
      case 14:
      case 104:
      case 105:
      case 106:
      case 255: continue;
      case C_EXT:
      case C_STAT:
        if (s.n_sclass == C_STAT && s.n_type == 0) continue;
        // Only the outermost level counts. With the same example masks, 0x24 is a function, while
        // 0x94, a pointer to a function, goes on as a variable.
        if (derived_kind(cd, s.n_type) == 2u << cd->type_derived_shift) {
          func_type_word = s.n_type;
          func_class = s.n_sclass;
          fnname = sym->name;
          // Without an auxiliary entry the end is 0, and the address of ".ef" decides.
          fnend = paux != nullptr ? address_of(sym) + paux->x_fsize : 0;
          linenos = file->file_target->get_lineno != nullptr
                        ? static_cast<coff_lineno_entry*>(file->file_target->get_lineno(file, sym))
                        : nullptr;
          continue;
        }
        break;
      case C_BLOCK:
        if (std::strcmp(sym->name, ".bb") == 0) {
          if (!debug_start_block(dhandle, address_of(sym))) return false;
        } else if (std::strcmp(sym->name, ".eb") == 0) {
          if (!debug_end_block(dhandle, address_of(sym))) return false;
        }
        continue;
      case C_FCN:
        if (std::strcmp(sym->name, ".bf") == 0) {
          if (fnname == nullptr) {
            std::fprintf(stderr, "%s: %ld: .bf without preceding function\n", program_name,
                         this_coff_symno);
            return false;
          }
          // The model wants the function's return type, so the function level is taken off first:
          // 0x24 becomes 0x4.
          debug_type type = parse_coff_type(file, &walk, &types, this_coff_symno,
                                            static_cast<int>(one_level_removed(cd, func_type_word)),
                                            paux, false, dhandle);
          if (type == nullptr) return false;
          if (!debug_record_function(dhandle, fnname, type, func_class == C_EXT, address_of(sym)))
            return false;
          if (linenos != nullptr) {
            unsigned base = paux != nullptr ? paux->x_lnno - 1u : 0;
            orx_vma secaddr = sym->section != nullptr ? sym->section->vma : 0;
            // The first entry stands for the function itself and has line number 0, which is also
            // what ends the list, so the loop starts at the second.
            for (coff_lineno_entry* l = linenos + 1; l->line_number != 0; ++l)
              if (!debug_record_line(dhandle, base + l->line_number, secaddr + l->offset))
                return false;
          }
          // Cleared so that a second ".bf" without a new function symbol is reported.
          fnname = nullptr;
          linenos = nullptr;
          within_function = true;
        } else if (std::strcmp(sym->name, ".ef") == 0) {
          if (!within_function) {
            std::fprintf(stderr, "%s: %ld: unexpected .ef\n", program_name, this_coff_symno);
            return false;
          }
          orx_vma addr = address_of(sym);
          // The later address wins: with ".ef" at 0x40 and a computed end of 0x48, the function
          // ends at 0x48.
          if (!debug_end_function(dhandle, fnend > addr ? fnend : addr)) return false;
          within_function = false;
          fnend = 0;
        }
        continue;
      default: break;
    }
    debug_type type =
        parse_coff_type(file, &walk, &types, this_coff_symno, s.n_type, paux, true, dhandle);
    if (type == nullptr) return false;
    // Passes the saved index, because parsing the type may have moved the walk past the members.
    if (!parse_coff_symbol(&types, sym, this_coff_symno, &s, dhandle, type, within_function))
      return false;
  }
  return true;
}
