// The COFF debugging reader on symbol tables made by hand in a COFF handle of
// a test-only vector: the model printed as declarations, the reader's
// messages for bad input, and mutated tables that never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "orx/coff/coff.h"
#include "orx/formats/simple-vec.h"
#include "orx/orx.h"
#include "praxen/debug/coff-debug.h"
#include "praxen/debug/debug.h"
#include "praxen/utils.h"
#include "tests/testlib/testlib.h"

namespace {

// Builds COFF symbol tables in memory and feeds them to parse_coff, so no object file is needed. A
// Table collects entries through add() and lines(); read() then makes one record per symbol,
// pointing into the collected vectors, and parses them into a new debug_handle, which print()
// turns into text. Entries must therefore be complete, and any mutation made, before read() runs.
// fill_program supplies one table that one test compares with exact declarations and another
// damages one field at a time, while small broken tables check the error text.
constexpr orx_target make_vector() {
  orx_target t = orx_simple_target("coff-debug-test", orx_flavour_coff, 0x3f, 0x2ff);
  t.get_lineno = coff_get_lineno;
  return t;
}
constinit const orx_target coff_debug_vec = make_vector();

// Type words: base in the low 4 bits, derived levels of 2 bits from bit 4.
constexpr uint16_t T_INT = 4, T_CHAR = 2, T_STRUCT = 8, T_ENUM = 10;
// These sit in the first derived level; shifting by 2 more bits gives the next one. PTR | T_STRUCT
// is 0x18, and (ARY << 2) | ARY | T_INT is 0xf4, an array of arrays of int.
constexpr uint16_t PTR = 1 << 4, FCN = 2 << 4, ARY = 3 << 4;

struct Aux {
  uint32_t tag = 0, end = 0, fsize = 0;
  uint16_t lnno = 0, size = 0;
  uint16_t dimen[4] = {0, 0, 0, 0};
};

// A COFF handle whose symbol table is built entry by entry.
class Table {
 public:
  Table() {
    file_ = _orx_new_orx();
    file_->file_target = &coff_debug_vec;
    file_->filename = "t.o";
    cd_ = static_cast<coff_file_data*>(orx_zalloc(file_, sizeof(coff_file_data)));
    // These masks and shifts must agree with the type word constants above: 0x18 & 0xf gives
    // T_STRUCT, and (0x18 & 0x30) >> 4 gives 1, the pointer kind.
    cd_->type_base_mask = 0xf;
    cd_->type_derived_shift = 4;
    cd_->type_derived_mask = 0x30;
    cd_->type_shift = 2;
    file_->format_data = cd_;
    text_.name = ".text";
    text_.vma = 0x1000;
    text_.owner = file_;
  }
  // The body runs before the members are destroyed, so text_ and the vectors that file_ points to
  // still exist while it is closed.
  ~Table() { orx_close(file_); }

  // Returns the COFF index of the symbol.
  uint32_t add(const char* name, uint8_t sclass, uint16_t type, uint32_t value,
               const Aux* aux = nullptr, int16_t scnum = 1) {
    // The index counts entries, not symbols, and a symbol with an auxiliary entry takes two: after
    // a.c at 0, sp takes 1 and 2, and grid 3 and 4.
    uint32_t index = static_cast<uint32_t>(entries_.size());
    coff_combined_entry e{};
    e.syment.n_sclass = sclass;
    e.syment.n_type = type;
    e.syment.n_value = value;
    e.syment.n_scnum = scnum;
    e.syment.n_numaux = aux != nullptr ? 1 : 0;
    e.syment.n_ptr = name;
    entries_.push_back(e);
    if (aux != nullptr) {
      coff_combined_entry a{};
      a.auxent.x_tagndx = aux->tag;
      a.auxent.x_endndx = aux->end;
      a.auxent.x_fsize = aux->fsize;
      a.auxent.x_lnno = aux->lnno;
      a.auxent.x_size = aux->size;
      for (int i = 0; i < 4; ++i) a.auxent.x_dimen[i] = aux->dimen[i];
      entries_.push_back(a);
    }
    names_.push_back(name);
    return index;
  }
  coff_combined_entry& entry(uint32_t i) { return entries_[i]; }
  void lines(uint32_t symindex, std::vector<coff_lineno_entry> l) {
    lines_[symindex] = std::move(l);
  }

  // Makes the records and reads them into a new handle; null on failure.
  debug_handle* read() {
    cd_->entries = entries_.data();
    cd_->entry_count = static_cast<uint32_t>(entries_.size());
    // Sized in full before the loop, because syms_ keeps the address of each record's symbol and
    // growing the vector would leave those pointers dangling.
    records_.assign(names_.size(), coff_symbol_record{});
    syms_.clear();
    uint32_t ci = 0;
    for (size_t i = 0; i < names_.size(); ++i) {
      coff_symbol_record& r = records_[i];
      r.native = &entries_[ci];
      r.symbol.owner = file_;
      r.symbol.name = names_[i];
      // Every section number but N_ABS maps to .text at 0x1000, so sp with value 0x40 prints as
      // 0x1040, while the absolute i prints as plain 0x8.
      r.symbol.section = entries_[ci].syment.n_scnum == N_ABS ? &orx_abs_section : &text_;
      r.symbol.value = entries_[ci].syment.n_value;
      auto it = lines_.find(ci);
      if (it != lines_.end()) r.lineno = it->second.data();
      syms_.push_back(&r.symbol);
      // Skips the auxiliary entry, so ci stays the COFF index that lines_ is keyed by, while i
      // counts symbols.
      ci += 1u + entries_[ci].syment.n_numaux;
    }
    debug_handle* h = debug_init();
    return parse_coff(file_, syms_.data(), static_cast<long>(syms_.size()), h) ? h : nullptr;
  }

 private:
  orx_file* file_;
  coff_file_data* cd_;
  orx_section text_{};
  std::vector<coff_combined_entry> entries_;
  std::vector<const char*> names_;
  std::vector<coff_symbol_record> records_;
  std::vector<orx_symbol*> syms_;
  std::map<uint32_t, std::vector<coff_lineno_entry>> lines_;
};

std::string print(debug_handle* h) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_TRUE(print_debugging_info(f, h));
  // The stream must be closed before buf and len are read, since open_memstream sets them only on
  // a flush or close; the buffer then belongs to the caller.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

class CoffDebugTest : public ::testing::Test {
 protected:
  void SetUp() override { program_name = "prog"; }
};

// A unit with a forward structure reference, an enumeration, a two-level
// array, a typedef, a section symbol and a function with lines and a block.
void fill_program(Table& t) {
  t.add("a.c", C_FILE, 0, 0);
  Aux sref;
  sref.tag = 5;  // the tag below, not yet read
  t.add("sp", C_EXT, PTR | T_STRUCT, 0x40, &sref);
  Aux arr;
  arr.dimen[0] = 2;
  arr.dimen[1] = 3;
  t.add("grid", C_EXT, (ARY << 2) | ARY | T_INT, 0x80, &arr);
  Aux stag;
  stag.size = 8;
  // The index just past the closing .eos: point takes 5 and 6, x 7, y 8, f 9 and 10, .eos 11.
  // Adding an entry earlier shifts this, sref.tag and etag.end.
  stag.end = 12;
  t.add("point", C_STRTAG, T_STRUCT, 0, &stag);  // index 5
  t.add("x", 8, T_INT, 0, nullptr, N_ABS);
  t.add("y", 8, T_CHAR, 4, nullptr, N_ABS);
  Aux field;
  field.size = 3;
  // A bit field's value is already in bits, so 40 prints as bitpos 40, while y's value of 4 is in
  // bytes and prints as bitpos 32.
  t.add("f", 18, 14, 40, &field, N_ABS);
  t.add(".eos", 102, 0, 8);
  Aux etag;
  etag.end = 17;
  t.add("color", C_ENTAG, T_ENUM, 0, &etag);  // index 12
  t.add("red", 16, 11, 0, nullptr, N_ABS);
  t.add("blue", 16, 11, 2, nullptr, N_ABS);
  t.add(".eos", 102, 0, 0);
  t.add("byte", 13, 12, 0);
  t.add(".text", C_STAT, 0, 0);
  Aux fn;
  fn.fsize = 0x30;
  uint32_t main_index = t.add("main", C_EXT, FCN | T_INT, 0x10, &fn);
  t.lines(main_index, {{0, nullptr, 0}, {2, nullptr, 0x14}, {3, nullptr, 0x18}, {0, nullptr, 0}});
  Aux bf;
  bf.lnno = 10;
  t.add(".bf", C_FCN, 0, 0x10, &bf);
  t.add("i", 1, T_INT, 8, nullptr, N_ABS);
  t.add(".bb", C_BLOCK, 0, 0x14);
  t.add("k", 4, T_CHAR, 3, nullptr, N_ABS);
  t.add(".eb", C_BLOCK, 0, 0x18);
  t.add(".ef", C_FCN, 0, 0x20);
}

TEST_F(CoffDebugTest, ProgramPrintsAsDeclarations) {
  Table t;
  fill_program(t);
  debug_handle* h = t.read();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(print(h),
            "a.c:\n"
            "struct point /* id 1 */ *sp /* 0x1040 */;\n"
            "typedef int32 int;\n"
            "int grid[2][3] /* 0x1080 */;\n"
            "typedef int8 char;\n"
            "typedef uint32 unsigned int;\n"
            "struct point { /* size 8 id 1 */\n"
            "  int x; /* bitpos 0 */\n"
            "  char y; /* bitpos 32 */\n"
            "  unsigned int f; /* bitsize 3, bitpos 40 */\n"
            "};\n"
            "enum color { red, blue = 2 };\n"
            "typedef uint8 unsigned char;\n"
            "typedef unsigned char byte;\n"
            "int main ()\n"
            "{ /* 0x1010 */\n"
            "  int i /* 0x8 */;\n"
            "  { /* 0x1014 */\n"
            "    register char k /* 0x3 */;\n"
            "    /* file a.c line 11 addr 0x1014 */\n"
            "  } /* 0x1018 */\n"
            "  /* file a.c line 12 addr 0x1018 */\n"
            "} /* 0x1040 */\n");  // .ef at 0x1020 lies before the function's end
}

TEST_F(CoffDebugTest, BadInputGivesItsMessage) {
  struct Case {
    const char* what;
    void (*fill)(Table&);
    const char* message;
  };
  const Case cases[] = {
      {".ef without a function", [](Table& t) { t.add(".ef", C_FCN, 0, 0); },
       "prog: 1: unexpected .ef\n"},
      {".bf without a function",
       [](Table& t) {
         t.add("x", C_EXT, T_INT, 0);
         t.add(".bf", C_FCN, 0, 0);
       },
       "prog: 2: .bf without preceding function\n"},
      {"derived level without a kind", [](Table& t) { t.add("x", C_EXT, 0x40 | T_INT, 0); },
       "prog: parse_coff_type: Bad type code 0x44\n"},
      {"tag index past the table",
       [](Table& t) {
         Aux a;
         // The table has only three entries here, so the tag cannot be looked up; the message
         // shows the type word, 0x8 for T_STRUCT.
         a.tag = 1000000;
         t.add("x", C_EXT, T_STRUCT, 0, &a);
       },
       "prog: parse_coff_type: Bad type code 0x8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t;
    t.add("a.c", C_FILE, 0, 0);
    c.fill(t);
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.read(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// Every single change of a class, a type word, an auxiliary index or a
// dimension is read (or refused) without a fault.
TEST_F(CoffDebugTest, MutatedTablesNeverCrash) {
  Table base;
  fill_program(base);
  // The 28 entries fill_program makes, indices 0 to 27, symbols and auxiliary entries alike. Keep
  // it in step with fill_program, or entry() is called past the end or leaves entries unchanged.
  size_t count = 22 + 6;
  const uint32_t values[] = {0, 1, 2, 3, 8, 10, 15, 16, 102, 0xff, 0xffff, 0x7fffffff};
  for (size_t i = 0; i < count; ++i)
    for (int field = 0; field < 5; ++field)
      for (uint32_t v : values) {
        // A fresh table for each of the 28 * 5 * 12 = 1680 changes, so that no two changes add up.
        Table t;
        fill_program(t);
        coff_combined_entry& e = t.entry(static_cast<uint32_t>(i));
        switch (field) {
          case 0: e.syment.n_sclass = static_cast<uint8_t>(v); break;
          case 1: e.syment.n_type = static_cast<uint16_t>(v); break;
          case 2: e.auxent.x_tagndx = v; break;
          case 3: e.auxent.x_endndx = v; break;
          case 4: e.auxent.x_dimen[0] = static_cast<uint16_t>(v); break;
        }
        testing::internal::CaptureStderr();
        debug_handle* h = t.read();
        if (h != nullptr) {
          // A table that was accepted is also printed, because a bad model may only show its
          // damage when it is walked. Neither result is checked.
          FILE* f = std::fopen("/dev/null", "w");
          print_debugging_info(f, h);
          std::fclose(f);
        }
        testing::internal::GetCapturedStderr();
      }
}

}  // namespace
