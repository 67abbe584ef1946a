// Symbols: class letters, the value-and-flags column, symbol information and
// stabs type names.
#include "orx/symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orx/orx.h"

namespace {

// Builds sections and symbols by hand and checks what the symbol routines report about them: class
// letter, address, flags column, stab name. The later tests take a handle from _orx_new_orx and
// give it a format, a direction or a hand-made target, so the table setter and the compact-table
// reader run without opening an object file. The compact-table test steers its target's callbacks
// through the file-level minisym_count, and has to set it back after provoking a failure.
orx_section named_section(const char* name, orx_flags flags = 0, orx_vma vma = 0) {
  orx_section sec{};
  sec.name = name;
  sec.flags = flags;
  sec.vma = vma;
  return sec;
}

orx_symbol symbol_in(orx_section* sec, orx_flags flags, orx_vma value = 0) {
  orx_symbol sym{};
  sym.name = "sym";
  sym.section = sec;
  sym.flags = flags;
  sym.value = value;
  return sym;
}

TEST(OrxSymbols, ClassLetters) {
  orx_section bss = named_section(".bss");
  orx_section scommon = named_section(".scommon");
  // Same name as the section above, so the change from c to C can come only from the storage flag.
  // It outranks the local flag too, which would otherwise ask for lower case.
  orx_section scommon_common = named_section(".scommon", SEC_COMMON_STORAGE);
  orx_section debug = named_section("*DEBUG*");
  orx_section comment = named_section(".comment");
  orx_section text_startup = named_section(".text.startup");
  orx_section sdata2 = named_section(".sdata2");
  orx_section zerovars = named_section("zerovars");
  struct Case {
    orx_section* sec;
    orx_flags flags;
    char letter;
  };
  // clang-format off
  const Case cases[] = {
      {&bss, SYM_GLOBAL, 'B'},
      {&bss, SYM_LOCAL, 'b'},
      {&scommon, SYM_LOCAL, 'c'},
      {&scommon_common, SYM_LOCAL, 'C'},  // common storage before the name table
      {&orx_com_section, SYM_GLOBAL, 'C'},
      {&debug, SYM_GLOBAL, 'N'},           // stays upper case
      {&comment, SYM_LOCAL, '?'},          // no row for the name
      {&text_startup, SYM_GLOBAL, 'T'},    // prefix match
      {&sdata2, SYM_LOCAL, 'g'},
      {&zerovars, SYM_GLOBAL, 'B'},
      {&bss, 0, '?'},                      // neither local nor global
      {&orx_und_section, SYM_WEAK, 'U'},   // undefined before weak
      {&orx_und_section, 0, 'U'},
      {&bss, SYM_WEAK | SYM_GLOBAL, 'W'},
      {&orx_ind_section, SYM_GLOBAL, 'I'},
      {&orx_abs_section, SYM_GLOBAL, 'A'},
      {&orx_abs_section, SYM_LOCAL, 'a'},
  };
  // clang-format on
  for (const Case& c : cases) {
    orx_symbol sym = symbol_in(c.sec, c.flags);
    EXPECT_EQ(orx_decode_symclass(&sym), c.letter) << c.sec->name << " flags " << c.flags;
  }
}

TEST(OrxSymbols, SymbolInfoValue) {
  orx_section text = named_section(".text", 0, 0x1000);
  // Both symbols hold 0x10, but only the defined one gets its section's base: 0x1000 + 0x10 =
  // 0x1010.
  orx_symbol defined = symbol_in(&text, SYM_GLOBAL, 0x10);
  orx_symbol undefined = symbol_in(&orx_und_section, SYM_GLOBAL, 0x10);
  symbol_info info{};
  orx_symbol_info(&defined, &info);
  EXPECT_EQ(info.type, 'T');
  EXPECT_EQ(info.value, 0x1010u);
  EXPECT_STREQ(info.name, "sym");
  // The same info is filled again, so the 0 has to be written over the 0x1010 left by the first
  // call.
  orx_symbol_info(&undefined, &info);
  EXPECT_EQ(info.type, 'U');
  EXPECT_EQ(info.value, 0u);
}

std::string vandf(const orx_symbol& sym) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  orx_print_symbol_vandf(f, &sym);
  // A memory stream settles buf and len only on a flush or close, so the close must come before
  // they are read. The buffer then belongs to the caller.
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

TEST(OrxSymbols, ValueAndFlagsColumns) {
  orx_section text = named_section(".text", 0, 0x1000);
  struct Case {
    // After eight digits and a blank come seven fixed columns, blank when unset: l, g or ! (both),
    // then w, C, W, I, then d or D, then F, f or O. The last row sets rivals together: d wins over
    // D, and F over O.
    orx_flags flags;
    const char* line;
  };
  // clang-format off
  const Case cases[] = {
      {SYM_GLOBAL | SYM_FUNCTION, "00001010 g     F"},
      {SYM_LOCAL | SYM_GLOBAL, "00001010 !      "},
      {SYM_LOCAL | SYM_WEAK | SYM_CONSTRUCTOR | SYM_WARNING | SYM_INDIRECT | SYM_DEBUGGING |
           SYM_FILE,
       "00001010 lwCWIdf"},
      {SYM_DYNAMIC | SYM_OBJECT, "00001010      DO"},
      {SYM_DEBUGGING | SYM_DYNAMIC | SYM_FUNCTION | SYM_OBJECT, "00001010      dF"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(vandf(symbol_in(&text, c.flags, 0x10)), c.line);
  // Without a section no base is added, and the value prints as it stands.
  orx_symbol loose = symbol_in(nullptr, SYM_GLOBAL, 0xfffffffe);
  EXPECT_EQ(vandf(loose), "fffffffe g      ");
}

TEST(OrxSymbols, StabNames) {
  EXPECT_STREQ(orx_get_stab_name(0x64), "SO");
  EXPECT_STREQ(orx_get_stab_name(0x0a), "INDR");
  EXPECT_STREQ(orx_get_stab_name(0xfe), "LENG");
  // 300 and -1 do not fit an unsigned byte; they must give null, not wrap round to some other
  // code.
  for (int code : {0x65, 300, 0, -1}) EXPECT_EQ(orx_get_stab_name(code), nullptr) << code;
}

}  // namespace

namespace {

TEST(OrxSymbols, SetSymtabOnlyOnObjectOutputs) {
  orx_file* file = _orx_new_orx();
  ASSERT_NE(file, nullptr);
  orx_symbol* table[1] = {nullptr};
  struct Case {
    orx_format format;
    orx_direction direction;
    bool ok;
  };
  const Case cases[] = {{orx_unknown, orx_direction_write, false},
                        {orx_object, orx_direction_read, false},
                        {orx_object, orx_direction_both, false},
                        {orx_object, orx_direction_none, true},
                        {orx_object, orx_direction_write, true}};
  for (const Case& c : cases) {
    file->format = c.format;
    file->direction = c.direction;
    // Cleared for each row, or the error of a refused row would still be there when an accepted
    // one is checked.
    orx_set_error(orx_error_no_error);
    EXPECT_EQ(orx_set_symtab(file, table, 0), c.ok);
    EXPECT_EQ(orx_get_error(), c.ok ? orx_error_no_error : orx_error_invalid_operation);
  }
  // The handle keeps the caller's array itself, not a copy, so the table has to live as long as
  // the handle uses it.
  EXPECT_EQ(file->out_symbols, table);
  file->direction = orx_direction_none;
  orx_close_all_done(file);
}

}  // namespace

namespace {

orx_symbol minisym_a{}, minisym_b{};
// A negative count makes both callbacks below return -1. Other values do not change the number of
// symbols, which is fixed at two.
long minisym_count = 2;

// The bound is in bytes and has room for the closing null: three pointers for two symbols.
long two_symbols_bound(orx_file*) { return minisym_count < 0 ? -1 : 3 * sizeof(orx_symbol*); }
long two_symbols(orx_file*, orx_symbol** table) {
  if (minisym_count < 0) return -1;
  table[0] = &minisym_a;
  table[1] = &minisym_b;
  table[2] = nullptr;
  return 2;
}
// Needs a non-null name, so the row with a null name also shows that the caller answers before
// asking the target.
bool dot_is_local(orx_file*, const char* name) { return name[0] == '.'; }

TEST(OrxSymbols, CompactTablesAndLocalLabels) {
  orx_target target{};
  target.get_symtab_upper_bound = two_symbols_bound;
  target.get_symtab = two_symbols;
  target.get_dynamic_symtab_upper_bound = _orx_n1;
  target.is_local_label_name = dot_is_local;
  orx_file* file = _orx_new_orx();
  ASSERT_NE(file, nullptr);
  file->file_target = &target;

  void* minisyms = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(_orx_generic_read_minisymbols(file, false, &minisyms, &size), 2);
  EXPECT_EQ(size, sizeof(orx_symbol*));
  // Entries are opaque and lie size bytes apart, so the second one starts one stride into the
  // table.
  const char* second = static_cast<const char*>(minisyms) + size;
  EXPECT_EQ(_orx_generic_minisymbol_to_symbol(file, false, second, nullptr), &minisym_b);
  std::free(minisyms);
  EXPECT_EQ(_orx_generic_read_minisymbols(file, true, &minisyms, &size), -1);
  minisym_count = -1;
  EXPECT_EQ(_orx_generic_read_minisymbols(file, false, &minisyms, &size), -1);
  minisym_count = 2;

  struct Case {
    const char* name;
    orx_flags flags;
    bool local;
  };
  // The target's answer counts only for a symbol that is neither global nor weak: .L1 is local in
  // the first row and not in the third and fourth.
  const Case cases[] = {{".L1", SYM_LOCAL, true},
                        {"L1", SYM_LOCAL, false},
                        {".L1", SYM_GLOBAL, false},
                        {".L1", SYM_WEAK, false},
                        {nullptr, SYM_LOCAL, false}};
  for (const Case& c : cases) {
    orx_symbol sym{};
    sym.name = c.name;
    sym.flags = c.flags;
    EXPECT_EQ(orx_is_local_label(file, &sym), c.local) << (c.name ? c.name : "(null)");
  }
  orx_close_all_done(file);
}

}  // namespace
