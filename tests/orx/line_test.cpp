// Source-line lookup on hand-made ELF objects: stabs tables (directory and
// file entries, function names, included files, units, relocations of the
// table) and DWARF 2 units (line programs, functions, the reader's messages),
// and every truncation of both kinds of table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/line.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/orx/elf/elf_test_support.h"
#include "tests/testlib/testlib.h"

using namespace elftest;

namespace {

void append_be32(std::string& out, uint32_t v) {
  out.resize(out.size() + 4);
  put_be32(out, out.size() - 4, v);
}

void append_be16(std::string& out, uint16_t v) {
  out.resize(out.size() + 2);
  put_be16(out, out.size() - 2, v);
}

// ---------------------------------------------------------------------------
// Stabs.

struct stab {
  const char* str;  // null: string index 0
  uint8_t type;
  uint16_t desc;
  uint32_t value;
};

// One unit per vector: a header entry, then the entries; each unit's strings
// follow the previous unit's in ".stabstr".
struct stab_tables {
  std::string stab, stabstr;
};

stab_tables make_stabs(const std::vector<std::vector<stab>>& units) {
  stab_tables t;
  for (const auto& unit : units) {
    std::string strings(1, '\0');
    std::string entries;
    for (const stab& s : unit) {
      uint32_t index = 0;
      if (s.str != nullptr) {
        index = static_cast<uint32_t>(strings.size());
        strings += s.str;
        strings.push_back('\0');
      }
      append_be32(entries, index);
      entries.push_back(static_cast<char>(s.type));
      entries.push_back('\0');
      append_be16(entries, s.desc);
      append_be32(entries, s.value);
    }
    append_be32(t.stab, 0);
    t.stab.push_back('\0');
    t.stab.push_back('\0');
    append_be16(t.stab, static_cast<uint16_t>(unit.size() + 1));
    append_be32(t.stab, static_cast<uint32_t>(strings.size()));
    t.stab += entries;
    t.stabstr += strings;
  }
  return t;
}

// An object with .text, the stabs sections and a symbol table holding the
// global fn at 0x40 in .text; with a relocation type, ".stab" gets one
// relocation against fn at rel_offset.
std::string stabs_object(const stab_tables& t, uint32_t rel_type = 0, uint32_t rel_offset = 0) {
  raw_elf e;
  raw_section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  text.data = std::string(0x400, '\0');
  e.add(text);  // 1
  raw_section st{".stab", SHT_PROGBITS};
  st.data = t.stab;
  e.add(st);  // 2
  raw_section str{".stabstr", SHT_STRTAB};
  str.data = t.stabstr;
  e.add(str);  // 3
  raw_section symtab{".symtab", SHT_SYMTAB, 0, 0, 5, 1, 4, 16};
  symtab.data = std::string(16, '\0') + sym_entry(1, 0x40, 0, STB_GLOBAL, STT_FUNC, 1);
  e.add(symtab);  // 4
  raw_section strtab{".strtab", SHT_STRTAB};
  strtab.data = std::string("\0fn\0", 4);
  e.add(strtab);  // 5
  if (rel_type != 0) {
    raw_section rel{".rela.stab", SHT_RELA, 0, 0, 4, 2, 4, 12};
    rel.data = rela_entry(rel_offset, 1, rel_type, 0);
    e.add(rel);
  }
  return e.bytes();
}

struct looked_up {
  bool ok = false;
  bool found = false;
  std::string file;  // "(null)" for none
  std::string function;
  unsigned line = 0;
};

std::string or_null(const char* s) { return s != nullptr ? s : "(null)"; }

// Opens the object and looks up each offset of .text in turn with one record.
class object_under_test {
 public:
  explicit object_under_test(const std::string& bytes) {
    testlib::write_file(path_, bytes);
    file_ = open_object(path_);
    if (file_ == nullptr) return;
    text_ = orx_get_section_by_name(file_, ".text");
    long bound = file_->file_target->get_symtab_upper_bound(file_);
    if (bound > 0) {
      syms_ = static_cast<orx_symbol**>(std::malloc(static_cast<size_t>(bound)));
      if (file_->file_target->get_symtab(file_, syms_) < 0) {
        std::free(syms_);
        syms_ = nullptr;
      }
    }
  }
  ~object_under_test() {
    if (file_ != nullptr) orx_close(file_);
    std::free(syms_);
  }
  bool open() const { return file_ != nullptr && text_ != nullptr; }
  const std::string& path() const { return path_; }

  looked_up stabs(orx_vma offset) {
    looked_up r;
    const char* file = nullptr;
    const char* fn = nullptr;
    r.ok = _orx_stab_section_find_nearest_line(file_, syms_, text_, offset, &r.found, &file, &fn,
                                               &r.line, &info_);
    r.file = or_null(file);
    r.function = or_null(fn);
    return r;
  }

  // Through the target vector's own lookup, as the programs ask.
  looked_up vector(orx_vma offset) {
    looked_up r;
    const char* file = nullptr;
    const char* fn = nullptr;
    r.ok = file_->file_target->find_nearest_line(file_, text_, syms_, offset, &file, &fn, &r.line);
    r.file = or_null(file);
    r.function = or_null(fn);
    return r;
  }

  looked_up dwarf(orx_vma offset) {
    looked_up r;
    const char* file = nullptr;
    const char* fn = nullptr;
    r.ok = _orx_dwarf2_find_nearest_line(file_, text_, syms_, offset, &file, &fn, &r.line);
    r.file = or_null(file);
    r.function = or_null(fn);
    return r;
  }

 private:
  testlib::TempDir dir_;
  std::string path_ = dir_.file("t.o");
  orx_file* file_ = nullptr;
  orx_section* text_ = nullptr;
  orx_symbol** syms_ = nullptr;
  void* info_ = nullptr;
};

constexpr uint8_t FUN = N_FUN, SLINE = N_SLINE, SO = N_SO, SOL = N_SOL;

TEST(StabsLookup, FilesFunctionsAndLines) {
  stab_tables t = make_stabs({{
      {"/home/x/", SO, 0, 0},
      {"a.c", SO, 0, 0},
      {"main:F(0,1)", FUN, 1, 0x100},
      {nullptr, SLINE, 3, 0},
      {nullptr, SLINE, 4, 8},
      {nullptr, SLINE, 65535, 0x20},
      {"inc.h", SOL, 0, 0x130},
      {nullptr, SLINE, 7, 0x30},
      {"/abs/b.c", SO, 0, 0},
      {"last:f(0,1)", FUN, 1, 0x200},
      {nullptr, SLINE, 9, 4},
  }});
  object_under_test obj(stabs_object(t));
  ASSERT_TRUE(obj.open());
  struct row {
    orx_vma offset;
    bool found;
    const char* file;
    const char* function;
    unsigned line;
    // clang-format off
  } rows[] = {
      {0xff, false, "t.o", "(null)", 0},  // before the first function
      {0x100, true, "/home/x/a.c", "main", 3},
      {0x107, true, "/home/x/a.c", "main", 3},
      {0x108, true, "/home/x/a.c", "main", 4},  // value 8 from the function at 0x100
      {0x11f, true, "/home/x/a.c", "main", 4},
      {0x120, true, "/home/x/a.c", "main", 65535},  // lines are unsigned
      {0x130, true, "/home/x/inc.h", "main", 7},  // the included file takes over
      {0x10c, true, "/home/x/a.c", "main", 4},    // backwards again, past the cache
      {0x1ff, true, "/home/x/inc.h", "main", 7},
      {0x204, true, "/abs/b.c", "last", 9},      // the last function reaches the end
      {0x3ff, true, "/abs/b.c", "last", 9},
  };
  // clang-format on
  for (const row& r : rows) {
    looked_up got = obj.stabs(r.offset);
    SCOPED_TRACE(r.offset);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.found, r.found);
    EXPECT_EQ(got.file.substr(got.file.size() - std::string(r.file).size()), r.file);
    EXPECT_EQ(got.function, r.function);
    EXPECT_EQ(got.line, r.line);
  }
}

TEST(StabsLookup, EachUnitReadsItsOwnStrings) {
  stab_tables t = make_stabs({
      {{"one.c", SO, 0, 0}, {"f:F1", FUN, 0, 0x10}, {nullptr, SLINE, 5, 0}},
      {{"two.c", SO, 0, 0}, {"g:F1", FUN, 0, 0x20}, {nullptr, SLINE, 6, 0}},
  });
  object_under_test obj(stabs_object(t));
  ASSERT_TRUE(obj.open());
  looked_up f = obj.stabs(0x10), g = obj.stabs(0x20);
  EXPECT_EQ(f.file, "one.c");
  EXPECT_EQ(f.function, "f");
  EXPECT_EQ(g.file, "two.c");
  EXPECT_EQ(g.function, "g");
  EXPECT_EQ(g.line, 6u);
}

TEST(StabsLookup, RelocatedFunctionAddress) {
  // The function entry's value comes from a relocation against fn (0x40).
  stab_tables t = make_stabs({{{"r.c", SO, 0, 0}, {"fn:F1", FUN, 0, 0}, {nullptr, SLINE, 8, 4}}});
  const uint32_t fun_value = 2 * STABSIZE + VALOFF;
  object_under_test obj(stabs_object(t, R_PPC_ADDR32, fun_value));
  ASSERT_TRUE(obj.open());
  looked_up r = obj.stabs(0x44);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.function, "fn");
  EXPECT_EQ(r.line, 8u);
  EXPECT_FALSE(obj.stabs(0x3c).found);
}

TEST(StabsLookup, RelocationsThatCannotBeApplied) {
  stab_tables t = make_stabs({{{"r.c", SO, 0, 0}, {"fn:F1", FUN, 0, 0}}});
  struct row {
    uint32_t type;
    uint32_t offset;
  } rows[] = {
      {R_PPC_REL24, 2 * STABSIZE + VALOFF},  // not a plain 32-bit field
      {R_PPC_ADDR32, 3 * STABSIZE - 2},      // runs past the table's end
  };
  for (const row& r : rows) {
    object_under_test obj(stabs_object(t, r.type, r.offset));
    ASSERT_TRUE(obj.open());
    message_capture messages;
    looked_up got = obj.stabs(0);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
    EXPECT_EQ(messages.lines, std::vector<std::string>{"Unsupported .stab relocation"});
  }
}

TEST(StabsLookup, WithoutTablesOrFunctions) {
  raw_elf e;
  raw_section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  text.data = std::string(16, '\0');
  e.add(text);
  object_under_test none(e.bytes());
  ASSERT_TRUE(none.open());
  for (int i = 0; i < 2; ++i) {
    looked_up r = none.stabs(0);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.found);
  }
  object_under_test no_functions(stabs_object(make_stabs({{{"a.c", SO, 0, 0}}})));
  ASSERT_TRUE(no_functions.open());
  EXPECT_TRUE(no_functions.stabs(0).ok);
  EXPECT_FALSE(no_functions.stabs(0).found);
}

TEST(StabsLookup, StringIndexesOutsideTheStringTable) {
  stab_tables t = make_stabs({{{"a.c", SO, 0, 0}, {"f:F1", FUN, 0, 0x10}, {nullptr, SLINE, 2, 0}}});
  put_be32(t.stab, STABSIZE, 0xfffffff0);  // the file entry's string, far past ".stabstr"
  object_under_test obj(stabs_object(t));
  ASSERT_TRUE(obj.open());
  looked_up r = obj.stabs(0x10);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.file.substr(r.file.rfind('/')), "/t.o");  // no file name known: the object's
  EXPECT_EQ(r.function, "f");
}

// Every cut of ".stab" and ".stabstr" (the section sizes shrink with them).
TEST(StabsLookup, TruncatedTablesNeverFault) {
  stab_tables full = make_stabs({{{"/d/", SO, 0, 0},
                                  {"a.c", SO, 0, 0},
                                  {"main:F1", FUN, 0, 0},
                                  {nullptr, SLINE, 3, 4},
                                  {"b.h", SOL, 0, 8},
                                  {nullptr, SLINE, 4, 8}}});
  for (size_t cut = 0; cut <= full.stab.size() + full.stabstr.size(); ++cut) {
    stab_tables t = full;
    if (cut < t.stab.size())
      t.stab.resize(cut);
    else
      t.stabstr.resize(cut - t.stab.size());
    object_under_test obj(stabs_object(t));
    ASSERT_TRUE(obj.open());
    for (orx_vma at : {0u, 4u, 9u}) EXPECT_TRUE(obj.stabs(at).ok) << cut;
  }
}

// ---------------------------------------------------------------------------
// DWARF 2.

std::string uleb(uint32_t v) {
  std::string out;
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (v != 0);
  return out;
}

std::string sleb(int32_t v) {
  std::string out;
  for (;;) {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
    out.push_back(static_cast<char>(done ? byte : byte | 0x80));
    if (done) return out;
  }
}

std::string cstr(const char* s) { return std::string(s) + '\0'; }

std::string be32s(uint32_t v) {
  std::string out;
  append_be32(out, v);
  return out;
}

// The three DWARF sections of one unit: a.c in /src at 0x100..0x200 with the
// functions f (0x100..0x140) and g (0x140..0x200), and a line program with
// minimum instruction length 2, line base -5, line range 14, opcode base 10.
struct dwarf_tables {
  std::string abbrev, info, line;
  bool with_abbrev = true, with_line = true;

  // With data8, each function also carries an 8-byte value. With base13 the
  // line program has opcode base 13 (standard opcodes 10 to 12, 12 taking one
  // operand) and uses 10 and 12 among its rows, to the same effect. The line
  // table has line_version, in the layout of version 4 from 4 on.
  explicit dwarf_tables(bool data8 = false, bool base13 = false, unsigned line_version = 2) {
    abbrev = uleb(1) + uleb(0x11) + '\1' +  // compile unit with children
             uleb(0x03) + uleb(0x08) + uleb(0x10) + uleb(0x06) + uleb(0x11) + uleb(0x01) +
             uleb(0x12) + uleb(0x01) + uleb(0x1b) + uleb(0x08) + uleb(0) + uleb(0) + uleb(2) +
             uleb(0x2e) + '\0' +  // subprogram
             uleb(0x03) + uleb(0x08) + uleb(0x11) + uleb(0x01) + uleb(0x12) + uleb(0x01) +
             (data8 ? uleb(0x0b) + uleb(0x07) : std::string()) + uleb(0) + uleb(0) + uleb(0);
    const std::string eight = data8 ? std::string(8, '\x7f') : std::string();
    std::string body;
    append_be16(body, 2);  // version
    append_be32(body, 0);  // abbreviation offset
    body.push_back('\4');  // address size
    body += uleb(1) + cstr("a.c") + be32s(0) + be32s(0x100) + be32s(0x200) + cstr("build.:/src");
    body += uleb(2) + cstr("f") + be32s(0x100) + be32s(0x140) + eight;
    body += uleb(2) + cstr("g") + be32s(0x140) + be32s(0x200) + eight;
    body += uleb(0);
    info = be32s(static_cast<uint32_t>(body.size())) + body;

    std::string header;
    header.push_back('\2');                         // minimum instruction length
    if (line_version >= 4) header.push_back('\1');  // operations per instruction
    header.push_back('\1');                         // default statement flag
    header.push_back(static_cast<char>(-5));
    header.push_back('\x0e');                    // line range 14
    header.push_back(base13 ? '\x0d' : '\x0a');  // opcode base
    header += std::string("\0\1\1\1\1\0\0\0\1", 9);
    if (base13) header += std::string("\0\0\1", 3);
    header += cstr("inc") + '\0';
    header += cstr("a.c") + uleb(0) + uleb(0) + uleb(0) + cstr("b.h") + uleb(1) + uleb(0) +
              uleb(0) + '\0';
    std::string program;
    program += std::string("\0\5\2", 3) + be32s(0x100);         // set address
    program += '\1';                                            // row 0x100 line 1
    if (base13) program += std::string("\x0a\x0c\xc8\x01", 4);  // 10; 12 with an operand
    program += base13 ? '\x4b' : '\x48';                        // special: +4 x 2, line + 1
    program += '\3' + sleb(10) + '\2' + uleb(8) + '\1';         // row 0x118 line 12
    program += '\4' + uleb(2) + '\x08' + '\1';                  // row 0x13a in b.h
    program += std::string("\x09\0\x06", 3) + '\4' + uleb(1) + '\3' + sleb(-2) +
               '\1';                                          // row 0x140 line 10
    program += '\2' + uleb(0x60) + std::string("\0\1\1", 3);  // end at 0x200
    std::string rest;
    append_be16(rest, static_cast<uint16_t>(line_version));
    append_be32(rest, static_cast<uint32_t>(header.size()));
    rest += header + program;
    line = be32s(static_cast<uint32_t>(rest.size())) + rest;
  }

  std::string object() const {
    raw_elf e;
    raw_section text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
    text.data = std::string(0x300, '\0');
    e.add(text);
    raw_section i{".debug_info", SHT_PROGBITS};
    i.data = info;
    e.add(i);
    if (with_abbrev) {
      raw_section a{".debug_abbrev", SHT_PROGBITS};
      a.data = abbrev;
      e.add(a);
    }
    if (with_line) {
      raw_section l{".debug_line", SHT_PROGBITS};
      l.data = line;
      e.add(l);
    }
    return e.bytes();
  }
};

TEST(DwarfLookup, LinesFilesAndFunctions) {
  struct row {
    orx_vma offset;
    bool ok;
    const char* file;
    const char* function;
    unsigned line;
    // clang-format off
  } rows[] = {
      {0xff, false, "(null)", "(null)", 0},
      {0x100, true, "/src/a.c", "f", 1},
      {0x107, true, "/src/a.c", "f", 1},
      {0x108, true, "/src/a.c", "f", 2},  // the special opcode 0x48
      {0x118, true, "/src/a.c", "f", 12},
      {0x13a, true, "inc/b.h", "f", 12},
      {0x140, true, "/src/a.c", "g", 10},
      {0x1ff, true, "/src/a.c", "g", 10},
      {0x200, false, "(null)", "(null)", 0},  // the high address is the first one after
      {0x201, false, "(null)", "(null)", 0},
  };
  // clang-format on
  // A line table of a later version under a version 2 unit reads alike.
  struct variant {
    bool base13;
    unsigned line_version;
  } variants[] = {{false, 2}, {true, 2}, {false, 3}, {false, 4}, {true, 4}};
  for (const variant& v : variants) {
    object_under_test obj(dwarf_tables(false, v.base13, v.line_version).object());
    ASSERT_TRUE(obj.open());
    for (const row& r : rows) {
      looked_up got = obj.dwarf(r.offset);
      SCOPED_TRACE(testing::Message() << r.offset << (v.base13 ? " opcode base 13" : "")
                                      << " line table version " << v.line_version);
      EXPECT_EQ(got.ok, r.ok);
      EXPECT_EQ(got.file, r.file);
      EXPECT_EQ(got.function, r.function);
      EXPECT_EQ(got.line, r.line);
    }
  }
}

TEST(DwarfLookup, EightByteValuesAreReadQuietly) {
  object_under_test obj(dwarf_tables(true).object());
  ASSERT_TRUE(obj.open());
  message_capture messages;
  looked_up got = obj.dwarf(0x140);
  EXPECT_EQ(got.function, "g");
  EXPECT_EQ(got.line, 10u);
  EXPECT_TRUE(messages.lines.empty());
}

// The vector asks DWARF 2 first, then stabs.
TEST(LineLookup, ReachedThroughTheVector) {
  object_under_test dwarf(dwarf_tables().object());
  ASSERT_TRUE(dwarf.open());
  looked_up got = dwarf.vector(0x140);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.function, "g");
  EXPECT_EQ(got.line, 10u);
  object_under_test stabs(
      stabs_object(make_stabs({{{"s.c", SO, 0, 0}, {"h:F1", FUN, 0, 0}, {nullptr, SLINE, 4, 0}}})));
  ASSERT_TRUE(stabs.open());
  got = stabs.vector(0);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.file, "s.c");
  EXPECT_EQ(got.function, "h");
  EXPECT_EQ(got.line, 4u);
}

// A damaged table gives its message and "Bad value", and no line.
TEST(DwarfLookup, Messages) {
  auto edit_info = [](size_t at, std::string bytes) {
    dwarf_tables t;
    t.info.replace(at, bytes.size(), bytes);
    return t;
  };
  struct row {
    const char* what;
    dwarf_tables tables;
    std::string message;
  };
  dwarf_tables no_abbrev, no_line, bad_form, mangled, unknown_number;
  no_abbrev.with_abbrev = false;
  no_line.with_line = false;
  bad_form.abbrev[4] = '\x20';  // the form of the unit's name
  mangled.line.replace(mangled.line.size() - 3, 3, std::string("\0\1\x09", 3));
  unknown_number.info[11] = '\7';
  std::vector<row> rows = {
      {"version", edit_info(4, std::string("\0\3", 2)),
       "Dwarf Error: found dwarf version '3' in compilation unit 't.o', this reader only "
       "handles version 2 information."},
      {"address size", edit_info(10, "\x08"),
       "Dwarf Error: found address size '8' in compilation unit 't.o', this readers only "
       "handles address size '4'."},
      {"abbrev offset", edit_info(6, be32s(1000)),
       "Dwarf Error: Abbrev offset (1000) bigger than abbrev size (" +
           std::to_string(dwarf_tables().abbrev.size()) + ")."},
      {"abbrev number 0", edit_info(11, std::string(1, '\0')),
       "Dwarf Error: Bad abbrev number: 0."},
      {"unknown abbrev", unknown_number, "Dwarf Error: Could not find abbrev number 7."},
      {"no abbrev section", no_abbrev, "Dwarf Error: Can't find .debug_abbrev section."},
      {"no line section", no_line, "Dwarf Error: Can't find .debug_line section."},
      {"form", bad_form, "Dwarf Error: Invalid or unhandled FORM value: 32."},
      {"extended opcode", mangled, "Dwarf Error: mangled line number section."},
      {"line table version 5", dwarf_tables(false, false, 5),
       "Dwarf Error: found line table version '5' in compilation unit 't.o', this reader only "
       "handles line table versions 2, 3 and 4."},
      {"line table version 1", dwarf_tables(false, false, 1),
       "Dwarf Error: found line table version '1' in compilation unit 't.o', this reader only "
       "handles line table versions 2, 3 and 4."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    object_under_test obj(r.tables.object());
    ASSERT_TRUE(obj.open());
    message_capture messages;
    orx_set_error(orx_error_no_error);
    looked_up got = obj.dwarf(0x100);
    EXPECT_EQ(got.line, 0u);
    EXPECT_EQ(got.file, "(null)");
    ASSERT_FALSE(messages.lines.empty());
    std::string first = messages.lines[0];
    if (size_t at = first.find(obj.path()); at != std::string::npos)
      first.replace(at, obj.path().size(), "t.o");
    EXPECT_EQ(first, r.message);
    EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  }
}

TEST(DwarfLookup, FileNumberOutsideTheTable) {
  dwarf_tables t;
  // "set file 2" becomes "set file 9": the row has a line but no file name.
  size_t at = t.line.find(std::string("\x04\x02\x08", 3));
  ASSERT_NE(at, std::string::npos);
  t.line[at + 1] = '\x09';
  object_under_test obj(t.object());
  ASSERT_TRUE(obj.open());
  looked_up got = obj.dwarf(0x13a);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.file, "(null)");
  EXPECT_EQ(got.line, 12u);
}

// Every cut of each of the three sections, looked up at a few addresses.
TEST(DwarfLookup, TruncatedTablesNeverFault) {
  const dwarf_tables full;
  std::string dwarf_tables::*parts[] = {&dwarf_tables::info, &dwarf_tables::abbrev,
                                        &dwarf_tables::line};
  message_capture quiet;
  for (auto part : parts) {
    for (size_t cut = 0; cut < (full.*part).size(); ++cut) {
      dwarf_tables t = full;
      (t.*part).resize(cut);
      object_under_test obj(t.object());
      ASSERT_TRUE(obj.open());
      for (orx_vma at : {0x100u, 0x13au, 0x200u}) {
        looked_up got = obj.dwarf(at);
        (void)got;
      }
    }
  }
}

}  // namespace
