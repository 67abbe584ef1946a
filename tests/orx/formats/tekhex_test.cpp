// Tektronix hex files written record by record and read back into sections,
// contents and symbols; malformed files fail with their error codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orx/orx.h"
#include "tests/orx/formats/hexrec_fixture.h"
#include "tests/testlib/testlib.h"

namespace {

// The flags of an ordinary section with data in the file. They are also what the reader is
// expected to give a section that has an address range.
constexpr orx_flags kLoadable = SEC_CONTENTS | SEC_LOAD | SEC_ALLOC;

// A symbol to be written. `value` is relative to the section, and the writer adds the section's
// address: 0x10 in a .text at 0x100 comes out as 0x110.
struct SymbolSpec {
  const char* name;
  orx_vma value;
  orx_flags flags;
  const char* section;  // a section of the output, or "*ABS*", "*UND*"
};

// Writes a tekhex file through the library; `fill` sets the contents.
class Writer {
 public:
  // The output name is fixed, so two writers on the same directory share one file, and the first
  // must be finished before the second is made.
  explicit Writer(const testlib::TempDir& dir) : path_(dir.file("out.tek")) {
    file_ = orx_openw(path_.c_str(), "tekhex");
    EXPECT_TRUE(orx_set_format(file_, orx_object));
  }
  // Closes the file when a test returns early. After close() file_ is null, so it is not closed
  // twice. The body runs before the members are destroyed, so table_ still exists during this
  // close.
  ~Writer() {
    if (file_) orx_close(file_);
  }
  // The load address is set equal to the address, so it makes no difference here which of them the
  // format uses.
  orx_section* section(const char* name, orx_vma vma, orx_vma size, orx_flags flags = kLoadable) {
    orx_section* sec = orx_make_section(file_, name);
    orx_set_section_flags(file_, sec, flags);
    orx_set_section_size(file_, sec, size);
    sec->vma = sec->lma = vma;
    return sec;
  }
  // Returns the library's result instead of checking it, because one test expects a refusal.
  bool set(orx_section* sec, orx_vma offset, const std::string& bytes) {
    return orx_set_section_contents(file_, sec, bytes.data(), offset,
                                    static_cast<orx_size_type>(bytes.size()));
  }
  // Sections named in the specs must have been made before, since they are looked up by name here.
  // Call it once for each writer: a second call would append after the null that closes the first
  // list.
  void symbols(const std::vector<SymbolSpec>& specs) {
    for (const SymbolSpec& s : specs) {
      orx_symbol* sym = file_->file_target->make_empty_symbol(file_);
      // Only the pointer is kept, so the name must live until the file is closed. The tests pass
      // string literals.
      sym->name = s.name;
      sym->value = s.value;
      sym->flags = s.flags;
      std::string sec = s.section;
      sym->section = sec == "*ABS*"   ? &orx_abs_section
                     : sec == "*UND*" ? &orx_und_section
                                      : orx_get_section_by_name(file_, s.section);
      table_.push_back(sym);
    }
    table_.push_back(nullptr);
    // The table is a member so that it outlives this call. The count leaves out the closing null.
    EXPECT_TRUE(orx_set_symtab(file_, table_.data(), static_cast<unsigned>(specs.size())));
  }
  // Closes the file; its text, or "" when the close failed.
  std::string close() {
    bool ok = orx_close(file_);
    // Cleared even when the close has failed, because the destructor would otherwise close the
    // same file again.
    file_ = nullptr;
    return ok ? testlib::read_file(path_) : "";
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  orx_file* file_;
  std::vector<orx_symbol*> table_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    // Without a final newline nl is npos, and substr cuts the huge length down to the rest of the
    // text. With one, the loop ends right after it, so no empty last line is added.
    out.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// A record with its length and a checksum of "00", which readers ignore.
std::string rec(char type, const std::string& data) {
  // The length counts all characters after the percent sign except the newline: two for itself,
  // one for the type, two for the checksum, and the data. With the two data digits "10" it is 07.
  char len[3];
  std::snprintf(len, sizeof len, "%02X", static_cast<unsigned>(data.size()) + 5);
  return std::string("%") + len + type + "00" + data + "\n";
}

// Numbers are written as a digit count and then the digits, so 3100 is 0x100. Four bytes are set,
// but the data record carries a whole group of 32: 4 + 64 characters of data plus 5 give the
// length 0x49. The section record holds start 0x100 and end 0x180, the first address past it. The
// last line is the end record.
TEST(Tekhex, WritesDataSectionAndSymbolRecords) {
  testlib::TempDir dir;
  Writer w(dir);
  orx_section* text = w.section(".text", 0x100, 0x80);
  ASSERT_TRUE(w.set(text, 0, std::string("\x12\x34\x00\x56", 4)));
  w.symbols({{"main", 0x10, SYM_GLOBAL, ".text"}});
  EXPECT_EQ(w.close(),
            "%4962C31001234005600000000000000000000000000000000000000000000000000000000\n"
            "%143255.text131003180\n"
            "%153E25.text34main3110\n"
            "%0781010\n");
}

// Zero still takes one digit and is written as 10. The length of a name is one hex digit, in which
// 0 stands for 16, so the 26-letter name is cut and written as 0abcdefghijklmnop. An empty name
// becomes a single dollar sign: in 21$41234 the type is 2, the name length 1 and the value 0x1234.
TEST(Tekhex, NumbersAndNamesTakeTheFewestDigits) {
  testlib::TempDir dir;
  Writer w(dir);
  w.section("abcdefghijklmnopqrst", 0, 0);
  w.symbols({{"", 0x1234, SYM_GLOBAL, "*ABS*"},
             {"five", 5, SYM_GLOBAL, "*ABS*"},
             {"zero", 0, SYM_GLOBAL, "*ABS*"},
             {"top", 0xffffffff, SYM_GLOBAL, "*ABS*"},
             {"abcdefghijklmnopqrstuvwxyz", 0x10, SYM_GLOBAL, "*ABS*"}});
  std::vector<std::string> lines = lines_of(w.close());
  // One section record, five symbol records and the end record.
  ASSERT_EQ(lines.size(), 7u);
  // The section record is complete with its checksum; a 20-character name is cut to 16.
  EXPECT_EQ(lines[0], "%1B30A0abcdefghijklmnop11010");
  const char* expected[] = {"5*ABS*21$41234", "5*ABS*24five15", "5*ABS*24zero10",
                            "5*ABS*23top8FFFFFFFF", "5*ABS*20abcdefghijklmnop210"};
  // Skips the percent sign, length, type and checksum, six characters in all, so that just the
  // fields are compared. The line below checks one record whole.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[1 + i].substr(6), expected[i]) << i;
  EXPECT_EQ(lines[1], "%133725*ABS*21$41234");
}

// The digit after the section name is the symbol's type: 2 and 6 for absolute, 3 and 7 for code, 4
// and 8 for other data, global first and local second. The weak global gets 4 like any global. The
// values show the added address: 1 in .rodata at 0x400 is written as 3401.
TEST(Tekhex, SymbolFieldTypeFollowsTheClass) {
  testlib::TempDir dir;
  Writer w(dir);
  w.section(".text", 0x100, 0);
  w.section(".data", 0x200, 0);
  w.section(".bss", 0x300, 0);
  w.section(".rodata", 0x400, 0);
  w.symbols({{"A", 1, SYM_GLOBAL, "*ABS*"},
             {"a", 1, SYM_LOCAL, "*ABS*"},
             {"T", 1, SYM_GLOBAL, ".text"},
             {"t", 1, SYM_LOCAL, ".text"},
             {"D", 1, SYM_GLOBAL, ".data"},
             {"d", 1, SYM_LOCAL, ".data"},
             {"B", 1, SYM_GLOBAL, ".bss"},
             {"b", 1, SYM_LOCAL, ".bss"},
             {"R", 1, SYM_GLOBAL, ".rodata"},
             {"r", 1, SYM_LOCAL, ".rodata"},
             {"W", 1, SYM_GLOBAL | SYM_WEAK, ".data"},
             {"none", 1, SYM_NO_FLAGS, ".data"}});
  std::vector<std::string> lines = lines_of(w.close());
  std::vector<std::string> fields;
  // The first four lines are the section records and the last is the end record. Twelve symbols
  // leave eleven fields, since the one without flags is dropped.
  for (size_t i = 4; i + 1 < lines.size(); ++i) fields.push_back(lines[i].substr(6));
  // Absolute values: the section's address is added. A '?' symbol is left out;
  // other kinds of data are data, global or local, as the reader reads back.
  EXPECT_EQ(fields, (std::vector<std::string>{"5*ABS*21A11", "5*ABS*61a11", "5.text31T3101",
                                              "5.text71t3101", "5.data41D3201", "5.data81d3201",
                                              "4.bss41B3301", "4.bss81b3301", "7.rodata41R3401",
                                              "7.rodata81r3401", "5.data41W3201"}));
}

// Neither kind of symbol has an address that the format could hold. The symbol table is accepted
// when it is set; the failure shows when the file is closed, which is when close() returns "".
TEST(Tekhex, UndefinedOrCommonSymbolFailsTheWrite) {
  testlib::TempDir dir;
  {
    Writer w(dir);
    w.symbols({{"ext", 0, SYM_NO_FLAGS, "*UND*"}});
    EXPECT_EQ(w.close(), "");
    EXPECT_EQ(orx_get_error(), orx_error_wrong_format);
  }
  {
    Writer w(dir);
    // The common-storage flag is what makes the symbol in this section a common one; the section's
    // name is not enough to rely on.
    w.section(".comm", 0, 0, SEC_COMMON_STORAGE | SEC_ALLOC);
    w.symbols({{"shared", 4, SYM_GLOBAL, ".comm"}});
    EXPECT_EQ(w.close(), "");
    EXPECT_EQ(orx_get_error(), orx_error_wrong_format);
  }
}

// Memory is kept in chunks of 0x2000 bytes by address. Offset 8 is address 0x1008, in the chunk at
// 0, and offset 0x1800 is 0x2800, in the one at 0x2000. The 32 zeros at 0x1100 leave no record.
// That makes two data records, two section records and the end record.
TEST(Tekhex, ContentsLiveAtTheAddressAndZerosAreNotSet) {
  testlib::TempDir dir;
  Writer w(dir);
  orx_section* data = w.section(".data", 0x1000, 0x2010);
  orx_section* note = w.section(".note", 0, 4, SEC_CONTENTS);
  ASSERT_TRUE(w.set(data, 8, "\x01\x02\x03\x04"));
  ASSERT_TRUE(w.set(data, 0x100, std::string(32, '\0')));
  ASSERT_TRUE(w.set(data, 0x1800, "\xaa"));
  // .note has contents but is neither loaded nor allocated, so its data is refused here instead of
  // being dropped silently.
  EXPECT_FALSE(w.set(note, 0, "abcd"));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  std::vector<std::string> lines = lines_of(w.close());
  ASSERT_EQ(lines.size(), 5u);
  // Chunks come out newest first: the one made for 0x2000 before the one for 0.
  EXPECT_EQ(lines[0].substr(3, 1) + lines[0].substr(6, 7), "642800AA");
  EXPECT_EQ(lines[1],
            "%4A623410000000000000000000010203040000000000000000000000000000000000000000");
  EXPECT_EQ(lines[2].substr(6),
            "5.data1410004"
            "3010");

  orx_file* file = orx_openr(w.path().c_str(), nullptr);
  ASSERT_TRUE(orx_check_format(file, orx_object));
  EXPECT_STREQ(file->file_target->vector_name, "tekhex");
  orx_section* sec = orx_get_section_by_name(file, ".data");
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->flags, kLoadable);
  EXPECT_EQ(sec->vma, 0x1000u);
  EXPECT_EQ(sec->raw_size, 0x2010u);
  // The buffer is filled with 0x55 beforehand, so a gap that the reader leaves alone would show.
  // Addresses without a record must read as zero.
  std::string bytes(0x2010, '\x55');
  ASSERT_TRUE(orx_get_section_contents(file, sec, bytes.data(), 0, 0x2010));
  std::string expect(0x2010, '\0');
  expect.replace(8, 4, "\x01\x02\x03\x04");
  expect[0x1800] = '\xaa';
  EXPECT_EQ(bytes, expect);
  orx_close(file);
}

// The address of each data record, in the order of the file.
std::vector<orx_vma> data_addresses(const std::string& text) {
  std::vector<orx_vma> out;
  for (const std::string& line : lines_of(text)) {
    // The length test comes first because the type is at index 3 and the digit count at index 6.
    // Lines of other types are passed over.
    if (line.size() < 7 || line[3] != '6') continue;
    // A count digit of 0 stands for 16. The plain subtraction is enough for counts 1 to 9, and a
    // 32-bit address needs at most 8.
    unsigned int digits = line[6] == '0' ? 16 : static_cast<unsigned>(line[6] - '0');
    out.push_back(static_cast<orx_vma>(std::stoul(line.substr(7, digits), nullptr, 16)));
  }
  return out;
}

// The chunks of every loadable section are ordered, section by section, as if
// laid out when the first data arrives; the records come out newest chunk first.
TEST(Tekhex, DataRecordsFollowTheSectionsInAFixedOrder) {
  struct Sec {
    const char* name;
    orx_vma vma;
    orx_vma size;
    orx_flags flags;
  };
  // One write: the index of its section in the case's list, the offset within that section and the
  // bytes. The order of the writes is part of what is tested.
  struct Put {
    int section;
    orx_vma offset;
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Sec> sections;
    std::vector<Put> puts;
    // The expected record addresses in file order. In the first case .hi comes first in the list
    // and lays out the chunk at 0x4000, then .lo lays out 0 and 0x2000. Newest first gives 0x2000,
    // 0, 0x4000, although .lo got its data first. Records start at multiples of 32, which is why
    // the byte at 0xfffffff0 is listed under 0xffffffe0.
    std::vector<orx_vma> addresses;
    // clang-format off
  } cases[] = {
      {"sections in list order, whatever order the data comes in",
       {{".hi", 0x4000, 0x10, kLoadable}, {".lo", 0, 0x2010, kLoadable}},
       {{1, 0x2000, "\x5a"}, {0, 0, "\x5a"}, {1, 0, "\x5a"}},
       {0x2000, 0, 0x4000}},
      {"a chunk shared by overlapping sections goes by the first",
       {{".a", 0x1000, 0x3000, kLoadable}, {".b", 0, 0x5000, kLoadable}},
       {{1, 0x4100, "\x5a"}, {0, 0, "\x5a"}, {1, 0x20, "\x5a"}, {0, 0x2000, "\x5a"}},
       {0x4100, 0x3000, 0x20, 0x1000}},
      {"a section that is not loaded gets its chunk when its data comes",
       {{".x", 0x9000, 0x10, SEC_CONTENTS | SEC_ALLOC}, {".t", 0, 0x10, kLoadable}},
       {{0, 0, "\x5a"}, {1, 0, "\x5a"}},
       {0x9000, 0}},
      {"a section past the top of the address space goes on at 0",
       {{".top", 0xfffffff0, 0x20, kLoadable}, {".z", 0x2000, 0x10, kLoadable}},
       {{0, 0x18, "\x5a"}, {1, 0, "\x5a"}, {0, 0, "\x5a"}},
       {0x2000, 0, 0xffffffe0}},
      {"a section claiming nearly 4 GiB costs only the chunks its data is in",
       {{".big", 0x100, 0xffffff00, kLoadable}},
       {{0, 0x7fffff00, "\x5a"}, {0, 0, "\x5a"}, {0, 0x1000, std::string(0x10000, '\0')}},
       {0x80000000, 0x100}},
      {"a set byte overwritten by a zero stays in the output",
       {{".t", 0x100, 0x40, kLoadable}},
       {{0, 0x20, "\x5a"}, {0, 0x20, std::string(1, '\0')}, {0, 0, std::string(8, '\0')}},
       {0x120}},
  };
  // clang-format on
  for (const Case& c : cases) {
    testlib::TempDir dir;
    Writer w(dir);
    std::vector<orx_section*> secs;
    // Every section exists before the first write, as the layout is made from the whole list when
    // the first data arrives.
    for (const Sec& s : c.sections) secs.push_back(w.section(s.name, s.vma, s.size, s.flags));
    for (const Put& p : c.puts) ASSERT_TRUE(w.set(secs[p.section], p.offset, p.bytes)) << c.what;
    // An empty list still passes a table that holds just the closing null.
    w.symbols({});
    std::vector<orx_vma> got = data_addresses(w.close());
    EXPECT_EQ(got, c.addresses) << c.what;
  }
}

// The data at 0x200 comes before the section that covers it, so contents must be matched by
// address and not by order. .text runs from 0x200 to 0x210, which leaves the byte at 0x210 outside
// it. Symbols follow in the same record as their section, and type 2 within .text still belongs to
// .text.
TEST(Tekhex, ReadsSectionsAndSymbolsInFileOrder) {
  testlib::TempDir dir;
  std::string path = dir.file("in.tek");
  // Checksums are all wrong; records of other types are skipped.
  testlib::write_file(path, rec('6',
                                "3200"
                                "C0FFEE") +
                                "junk between records\n" +
                                rec('3',
                                    "5.text1"
                                    "3200"
                                    "3210"
                                    "2"
                                    "5start"
                                    "3204"
                                    "7"
                                    "4loop"
                                    "3208") +
                                rec('5', "anything") +
                                rec('3',
                                    "5*ABS*"
                                    "6"
                                    "3abs"
                                    "41234") +
                                rec('6',
                                    "3210"
                                    "11") +
                                rec('3',
                                    "5.bare"
                                    "2"
                                    "1x"
                                    "10") +
                                "%0781010\n");
  orx_file* file = orx_openr(path.c_str(), "tekhex");
  ASSERT_TRUE(orx_check_format(file, orx_object)) << orx_errmsg(orx_get_error());
  EXPECT_TRUE(file->file_flags & HAS_SYMS);
  orx_section* text = orx_get_section_by_name(file, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->vma, 0x200u);
  EXPECT_EQ(text->raw_size, 0x10u);
  char bytes[4];
  ASSERT_TRUE(orx_get_section_contents(file, text, bytes, 0, 4));
  // Three bytes were given. The fourth lies inside the section but has no data, so it reads as
  // zero.
  EXPECT_EQ(std::string(bytes, 4), std::string("\xc0\xff\xee\x00", 4));

  // A section named without an address range has no contents to read.
  orx_section* bare = orx_get_section_by_name(file, ".bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->flags, SEC_NO_FLAGS);
  EXPECT_FALSE(file->file_target->get_section_contents(file, bare, bytes, 0, 1));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);

  long bound = file->file_target->get_symtab_upper_bound(file);
  // Room for four symbols and the closing null, in bytes.
  EXPECT_EQ(bound, static_cast<long>(5 * sizeof(orx_symbol*)));
  orx_symbol* syms[5];
  ASSERT_EQ(file->file_target->get_symtab(file, syms), 4);
  EXPECT_EQ(syms[4], nullptr);
  // Values come back relative to their section: 0x204 in the file less the section's 0x200 is 4.
  // The absolute symbol keeps its 0x1234.
  struct Expect {
    const char* name;
    orx_vma value;
    orx_flags flags;
    orx_section* section;
  } expected[] = {{"start", 4, SYM_GLOBAL, text},
                  {"loop", 8, SYM_LOCAL, text},
                  {"abs", 0x1234, SYM_LOCAL, &orx_abs_section},
                  {"x", 0, SYM_GLOBAL, bare}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(syms[i]->name, expected[i].name);
    EXPECT_EQ(syms[i]->value, expected[i].value) << i;
    EXPECT_EQ(syms[i]->flags, expected[i].flags) << i;
    EXPECT_EQ(syms[i]->section, expected[i].section) << i;
  }
  // Printed as the name, as value, flags, section and name, or not at all.
  for (int how : {0, 1, 2}) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    file->file_target->print_target_symbol(file, f, syms[0], how);
    // The stream has to be closed before `text` is read, since open_memstream sets the pointer and
    // size on a flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(f);
    // Indexed by `how`. Mode 1 prints nothing, and mode 2 shows the full address 0x204, the
    // section's address plus the symbol's value.
    const char* expect[] = {"start", "", "00000204 g       .text start"};
    EXPECT_STREQ(text, expect[how]) << how;
    std::free(text);
  }
  orx_close(file);
}

TEST(Tekhex, MalformedRecordsFailCleanly) {
  testlib::TempDir dir;
  // Each text breaks one rule. Length 04 is less than the five characters every record has. "8123"
  // promises eight digits and holds three, and "9.te" promises a name of nine. A record that runs
  // past the end of the file gives file_truncated, while one whose fields run past its own length
  // gives bad_value.
  struct Case {
    const char* what;
    std::string text;
    // In the last case a bad length digit ends the reading without an error, and the file is
    // accepted with what came before it.
    orx_error_code error;  // orx_error_no_error: the file is read
    // clang-format off
  } cases[] = {
      {"length below the header", "%0460000\n", orx_error_bad_value},
      {"end before start", rec('3', "5.text13200" "3100"), orx_error_bad_value},
      {"unknown field type", rec('3', "5.text9" "3100"), orx_error_bad_value},
      {"number past the record", rec('6', "8123"), orx_error_bad_value},
      {"name past the record", rec('3', "9.te"), orx_error_bad_value},
      {"odd data digit", rec('6', "11" "123"), orx_error_bad_value},
      {"data not hexadecimal", rec('6', "11" "G0"), orx_error_bad_value},
      {"range for a standard section", rec('3', "5*ABS*1" "10" "14"), orx_error_bad_value},
      {"record cut short", "%4962C31001234", orx_error_file_truncated},
      {"header cut short", rec('6', "1000") + "%49", orx_error_file_truncated},
      {"length not hexadecimal stops reading", rec('6', "1000") + "%G9600\n", orx_error_no_error},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string path = dir.file("bad.tek");
    testlib::write_file(path, c.text);
    orx_file* file = orx_openr(path.c_str(), "tekhex");
    bool ok = orx_check_format(file, orx_object);
    EXPECT_EQ(ok, c.error == orx_error_no_error) << c.what;
    // The error code is compared just after a failure, since a successful check says nothing about
    // its value.
    if (!ok) {
      EXPECT_EQ(orx_get_error(), c.error) << c.what;
    }
    orx_close(file);
  }
}

TEST(Tekhex, DamagedFilesNeverFault) {
  testlib::TempDir dir;
  Writer w(dir);
  // The section runs from 0x1ff0 to 0x2020 and so crosses a chunk boundary. The two writes fall on
  // either side of it, at 0x1ff0 and 0x2010, giving the damaged copies data from both chunks.
  orx_section* text = w.section(".text", 0x1ff0, 0x30);
  ASSERT_TRUE(w.set(text, 0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10)));
  ASSERT_TRUE(w.set(text, 0x20, "\xff\xfe"));
  w.symbols({{"main", 0x4, SYM_GLOBAL, ".text"},
             {"lab", 0x8, SYM_LOCAL, ".text"},
             {"abs", 0x99, SYM_GLOBAL, "*ABS*"}});
  std::string good = w.close();
  // close() returns "" on failure, and damaging an empty text would test nothing.
  ASSERT_FALSE(good.empty());
  // No repair function is passed: the reader ignores checksums, so damage gets through without
  // mending.
  hexrec_test::read_damaged_copies(good, "tekhex", 3000);
}

}  // namespace
