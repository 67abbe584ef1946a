// Archives written by the library and read back, small hand-made archives of
// the read-only forms, and malformed archives walked without a fault.
//
// The members are files of a tiny test format ("OBJ\n" then one global symbol
// name per line) recognised by a test vector that has the archive operations
// of the ELF vector, so that the symbol map can be tested on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orx/archive.h"
#include "orx/orx.h"
#include "tests/testlib/testlib.h"

namespace {

// Shared by the symbols of every test object. It has static storage, so the section pointers in
// those symbols stay valid whichever file is closed first.
orx_section test_text_section = [] {
  orx_section s{};
  s.name = ".text";
  return s;
}();

// The format check for the test objects: it returns the file's own vector on a match, or null with
// wrong_format set. A file shorter than four bytes, such as the one-byte member in
// NameLengthRules, fails the read and is refused the same way.
const orx_target* test_object_p(orx_file* file) {
  char magic[4];
  if (orx_read(magic, 1, 4, file) != 4 || std::memcmp(magic, "OBJ\n", 4) != 0) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  // Marks the file as having symbols for code that looks at the flags before asking for a symbol
  // table.
  file->file_flags |= HAS_SYMS;
  return file->file_target;
}

// Reads the names from behind the four magic bytes; the symbol table functions below both rely on
// it. "OBJ\nfoo\nbar\n" has 12 bytes, so 8 are read and give foo and bar. Empty lines give no
// name, a last line without a newline still counts, and a failed seek returns an empty list.
std::vector<std::string> test_symbol_names(orx_file* file) {
  std::vector<std::string> names;
  struct stat st;
  if (orx_seek(file, 4, 0) != 0) return names;
  orx_member_header* hdr = orx_member_part(file);
  // An archive member takes its length from the parsed header, any other file from orx_stat. If
  // that fails the size is 0 and no names result.
  long size =
      hdr ? static_cast<long>(hdr->parsed_size) : (orx_stat(file, &st) == 0 ? st.st_size : 0);
  std::string text(static_cast<size_t>(size > 4 ? size - 4 : 0), '\0');
  // Shrinks the text to what was really read, so that after a short read the NUL filler is not
  // taken for a name.
  text.resize(orx_read(text.data(), 1, text.size(), file));
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (nl > at) names.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return names;
}

// The result is in bytes and includes one extra pointer for the null that test_symtab stores after
// the last symbol.
long test_symtab_upper_bound(orx_file* file) {
  return static_cast<long>((test_symbol_names(file).size() + 1) * sizeof(orx_symbol*));
}

// Fills out, which must have room for the size given by test_symtab_upper_bound. Symbols and name
// copies are allocated on the file, because the local names vector is gone once this returns. The
// count returned leaves out the terminating null.
long test_symtab(orx_file* file, orx_symbol** out) {
  auto names = test_symbol_names(file);
  for (size_t i = 0; i < names.size(); ++i) {
    auto* sym = static_cast<orx_symbol*>(orx_zalloc(file, sizeof(orx_symbol)));
    sym->owner = file;
    sym->name = _orx_pool_strdup(file, names[i].c_str());
    sym->flags = SYM_GLOBAL;
    sym->section = &test_text_section;
    out[i] = sym;
  }
  out[names.size()] = nullptr;
  return static_cast<long>(names.size());
}

bool test_update_timestamp(orx_file*) { return true; }
bool test_true(orx_file*) { return true; }

// Returns one vector shared by all handles. It is a copy made on the first call, so its address
// stays valid for the whole run and the ELF vector itself is not changed. Object recognition and
// symbol reading are replaced, while the archive operations not overridden here remain those of
// the ELF vector.
const orx_target& test_vec() {
  static orx_target vec = [] {
    // The ELF vector's archive operations over a test object format.
    orx_target t = orx_elf32_vastro_vec;
    t.vector_name = "test-archive";
    t.check_format[orx_object] = test_object_p;
    t.close_and_cleanup = test_true;
    t.release_cached_data = test_true;
    t.update_armap_timestamp = test_update_timestamp;
    t.get_symtab_upper_bound = test_symtab_upper_bound;
    t.get_symtab = test_symtab;
    return t;
  }();
  return vec;
}

// Opens the file under a registered target name and then swaps in the test vector, which is
// assigned by pointer rather than looked up. Clearing target_defaulted marks the vector as chosen
// explicitly. Returns null if the open fails.
orx_file* open_with_test_vec(const std::string& path, bool write) {
  orx_file* file = write ? orx_openw(path.c_str(), "srec") : orx_openr(path.c_str(), "srec");
  if (file) {
    file->file_target = &test_vec();
    file->target_defaulted = false;
  }
  return file;
}

struct Member {
  std::string name;
  std::string data;
};

// Writes the members as files in dir and an archive of them; returns its bytes.
std::string write_archive(const testlib::TempDir& dir, const std::vector<Member>& members, bool map,
                          orx_flags flags = 0) {
  std::vector<orx_file*> handles;
  for (const auto& m : members) {
    testlib::write_file(dir.file(m.name), m.data);
    handles.push_back(open_with_test_vec(dir.file(m.name), false));
  }
  // Members are chained through next_member in the order given. Writing the bound as i + 1 < size
  // keeps an empty list out of the loop, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < handles.size(); ++i) handles[i]->next_member = handles[i + 1];
  std::string out = dir.file("out.a");
  orx_file* arch = open_with_test_vec(out, true);
  EXPECT_TRUE(orx_set_format(arch, orx_archive));
  arch->file_flags |= flags;
  arch->has_symbol_map = map;
  orx_set_archive_head(arch, handles.empty() ? nullptr : handles[0]);
  // The archive is written during this close, which reads from the members, so their handles may
  // be closed only afterwards.
  EXPECT_TRUE(orx_close(arch)) << orx_errmsg(orx_get_error());
  for (orx_file* h : handles) orx_close(h);
  return testlib::read_file(out);
}

// What one pass over an archive found. Entry i of names and of data describe the same member, and
// map refers to members by that index. end_error holds either the reason the archive was refused
// or the error that ended the iteration.
struct Walked {
  std::vector<std::string> names;
  std::vector<std::string> data;
  std::vector<std::pair<std::string, long>> map;  // symbol, member index
  orx_error_code end_error = orx_error_no_error;
};

// Opens the archive, reads its members in order, then translates the symbol map. A refused archive
// returns early with empty lists. Tests use it both to compare contents and, on damaged input,
// just to exercise the reader.
Walked walk(const std::string& path) {
  Walked w;
  orx_file* arch = open_with_test_vec(path, false);
  EXPECT_NE(arch, nullptr);
  if (!orx_check_format(arch, orx_archive)) {
    w.end_error = orx_get_error();
    orx_close(arch);
    return w;
  }
  std::vector<orx_file_ptr> starts;
  for (orx_file* m = orx_openr_next_archived_file(arch, nullptr); m;
       m = orx_openr_next_archived_file(arch, m)) {
    w.names.push_back(m->filename);
    // Sized by the header and then cut to the bytes actually read, so a short member shows up as
    // shorter data.
    std::string bytes(static_cast<size_t>(orx_member_part(m)->parsed_size), '\0');
    orx_seek(m, 0, 0);
    bytes.resize(orx_read(bytes.data(), 1, bytes.size(), m));
    w.data.push_back(bytes);
    // The header starts before the data and before a name stored in front of it.
    const char* raw = orx_member_part(m)->arch_header;
    // For a "#1/20" header this gives 20, and the header start is origin - 60 - 20. Other name
    // forms store nothing in front of the data, so just the header size is subtracted.
    orx_file_ptr bsd = std::strncmp(raw, "#1/", 3) == 0 ? std::atol(raw + 3) : 0;
    starts.push_back(m->origin - ORX_AR_HEADER_SIZE - bsd);
  }
  // Taken before the map is read, since later library calls may set another error.
  w.end_error = orx_get_error();
  carsym* entry = nullptr;
  // Iteration starts from -1, each call gets the previous index, and a negative result ends it.
  for (long i = orx_get_next_mapent(arch, -1, &entry); i >= 0;
       i = orx_get_next_mapent(arch, i, &entry)) {
    // Stays -1 when the entry's offset is not the header of a member that was walked, so a wrong
    // map offset is visible in the comparison.
    long index = -1;
    for (size_t k = 0; k < starts.size(); ++k)
      if (starts[k] == entry->file_offset) index = static_cast<long>(k);
    w.map.emplace_back(entry->name, index);
  }
  orx_close(arch);
  return w;
}

// A 60-byte member header with the given name field and size.
std::string header(const std::string& name, size_t size) {
  // The fields take 16 + 12 + 6 + 6 + 8 + 10 = 58 bytes and the end marker 2, which leaves one
  // byte for the NUL. A name over 16 characters would shift the later fields, so callers keep
  // within that.
  char h[61];
  std::snprintf(h, sizeof h, "%-16s%-12d%-6d%-6d%-8o%-10zu`\n", name.c_str(), 0, 0, 0, 0644, size);
  return std::string(h, 60);
}

std::string member(const std::string& name, const std::string& data) {
  std::string s = header(name, data.size()) + data;
  // Headers start at even offsets. The padding newline is not counted in the header's size field.
  if (data.size() & 1) s += "\n";
  return s;
}

// Checks the layout byte by byte and then reads it back. The magic ends at 8, the map member at 8
// + 60 + 28 = 96, the name table at 96 + 60 + 20 = 176, and the first member, with 12 bytes of
// data, at 176 + 60 + 12 = 248.
TEST(Archive, WritesMapLongNamesAndPadding) {
  testlib::TempDir dir;
  std::string bytes = write_archive(
      dir, {{"a.o", "OBJ\nfoo\nbar\n"}, {"a_very_long_name.o", "OBJ\nbaz\n\n"}}, true);
  ASSERT_EQ(bytes.substr(0, 8), "!<arch>\n");
  // The map: 3 symbols, names "foo bar baz" with NULs = 12 bytes: 4 + 12 + 12 = 28.
  EXPECT_EQ(bytes.substr(8, 16), "/               ");
  // The size field starts 16 + 12 + 6 + 6 + 8 = 48 bytes into a header.
  EXPECT_EQ(bytes.substr(8 + 48, 10), "28        ");
  size_t table = 8 + 60 + 28;
  EXPECT_EQ(bytes.substr(table, 16), "//              ");
  EXPECT_EQ(bytes.substr(table + 48, 10), "20        ");
  EXPECT_EQ(bytes.substr(table + 60, 20), "a_very_long_name.o/\n");
  size_t first = table + 80;
  EXPECT_EQ(bytes.substr(first, 16), "a.o/            ");
  size_t second = first + 60 + 12;
  // The number after the slash is the name's offset in the "//" table; this is the first name
  // there, hence 0.
  EXPECT_EQ(bytes.substr(second, 16), "/0              ");
  // Odd data (9 bytes) is followed by a newline.
  EXPECT_EQ(bytes.size(), second + 60 + 9 + 1);
  EXPECT_EQ(bytes.back(), '\n');
  // The map's offsets name the member headers.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 68;
  // A big-endian count comes first, then one header offset per symbol. foo and bar both come from
  // a.o, so its offset appears twice.
  EXPECT_EQ(orx_getb32(p), 3u);
  EXPECT_EQ(orx_getb32(p + 4), first);
  EXPECT_EQ(orx_getb32(p + 8), first);
  EXPECT_EQ(orx_getb32(p + 12), second);

  Walked w = walk(dir.file("out.a"));
  EXPECT_EQ(w.names, (std::vector<std::string>{"a.o", "a_very_long_name.o"}));
  EXPECT_EQ(w.data, (std::vector<std::string>{"OBJ\nfoo\nbar\n", "OBJ\nbaz\n\n"}));
  EXPECT_EQ(w.end_error, orx_error_no_more_archived_files);
  EXPECT_EQ(w.map, (std::vector<std::pair<std::string, long>>{{"foo", 0}, {"bar", 0}, {"baz", 1}}));
}

// The map data is 4 bytes of count, 2 * 4 of offsets and 8 of names with their NULs, 20 in all, so
// the member header starts at 8 + 60 + 20 = 88.
TEST(Archive, FirstMemberAfterTwoSymbolMapIsAt88) {
  testlib::TempDir dir;
  std::string bytes = write_archive(dir, {{"x.o", "OBJ\nabc\ndef\n"}}, true);
  EXPECT_EQ(bytes.substr(88, 16), "x.o/            ");
}

// Fourteen characters plus the slash stay in the 16-byte field. Fifteen would also fit with the
// slash, but the writer already moves such a name to the table.
TEST(Archive, NameLengthRules) {
  testlib::TempDir dir;
  std::string fourteen = "abcdefghij.o12";  // 14 characters
  std::string fifteen = "abcdefghijk.o12";  // 15 characters
  std::string bytes = write_archive(dir, {{fourteen, "x"}, {fifteen, "yy"}}, false);
  EXPECT_EQ(bytes.substr(8, 16), "//              ");
  EXPECT_EQ(bytes.substr(68, 17), fifteen + "/\n");
  // The table holds 15 + 2 = 17 bytes and one byte of padding, which puts the next header at 68 +
  // 18.
  EXPECT_EQ(bytes.substr(68 + 18, 16), fourteen + "/ ");
  Walked w = walk(dir.file("out.a"));
  EXPECT_EQ(w.names, (std::vector<std::string>{fourteen, fifteen}));
}

// With the traditional flag a long name is cut to 14 characters and no name table is written, so
// the full name cannot be read back.
TEST(Archive, TraditionalFormatCutsLongNames) {
  testlib::TempDir dir;
  std::string bytes =
      write_archive(dir, {{"twenty_characters.o", "OBJ\n"}}, false, ORX_TRADITIONAL_FORMAT);
  EXPECT_EQ(bytes.substr(8, 16), "twenty_charact/ ");
  EXPECT_EQ(bytes.find("//"), std::string::npos);
}

// The map is requested in both cases, but with no symbols to list none is written. An empty list
// gives a file of just the 8 magic bytes.
TEST(Archive, NoMembersOrNoObjectsWriteOnlyTheMagic) {
  testlib::TempDir dir;
  EXPECT_EQ(write_archive(dir, {}, true), "!<arch>\n");
  std::string bytes = write_archive(dir, {{"plain.txt", "not an object"}}, true);
  EXPECT_EQ(bytes.substr(8, 16), "plain.txt/      ");  // no map in front
}

// The targets refuse at different points: srec accepts the archive format and fails when the close
// tries to write, while binary already rejects the format. The ELF target stores m.o even though
// its content is no ELF object.
TEST(Archive, OnlyTheElfTargetWritesArchives) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("m.o"), "data");
  orx_file* srec = orx_openw(dir.file("s.a").c_str(), "srec");
  ASSERT_TRUE(orx_set_format(srec, orx_archive));
  orx_file* m = orx_openr(dir.file("m.o").c_str(), "srec");
  orx_set_archive_head(srec, m);
  EXPECT_FALSE(orx_close(srec));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  orx_file* bin = orx_openw(dir.file("b.a").c_str(), "binary");
  EXPECT_FALSE(orx_set_format(bin, orx_archive));
  // The close above failed, so the handle still has to be released, this time without another
  // attempt to write.
  orx_close_all_done(srec);
  orx_close_all_done(bin);
  orx_close(m);

  orx_file* elf = orx_openw(dir.file("e.a").c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(elf, orx_archive));
  orx_file* em = orx_openr(dir.file("m.o").c_str(), "elf32-vastro");
  orx_set_archive_head(elf, em);
  EXPECT_TRUE(orx_close(elf));
  EXPECT_EQ(testlib::read_file(dir.file("e.a")).substr(8, 16), "m.o/            ");
  orx_close(em);
}

TEST(Archive, EmptyArchiveReadsWithoutMap) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("e.a"), "!<arch>\n");
  orx_file* arch = open_with_test_vec(dir.file("e.a"), false);
  ASSERT_TRUE(orx_check_format(arch, orx_archive));
  EXPECT_FALSE(arch->has_symbol_map);
  EXPECT_EQ(orx_openr_next_archived_file(arch, nullptr), nullptr);
  EXPECT_EQ(orx_get_error(), orx_error_no_more_archived_files);
  carsym* e;
  EXPECT_EQ(orx_get_next_mapent(arch, -1, &e), -1);
  orx_close(arch);
}

// Builds an archive with a BSD map and both ways of storing long names outside the name field. The
// lengths are computed first because the map, which precedes the members, must contain the offset
// of the first one.
TEST(Archive, ReadsBsdMapAndNames) {
  testlib::TempDir dir;
  // "__.SYMDEF": entry array length, entries (name offset, header offset),
  // string table length, strings.
  std::string first_member_name = "#1/20";
  std::string bsd_name = "a_twenty_char_name.o";
  ASSERT_EQ(bsd_name.size(), 20u);
  // The explicit length of 4 keeps the terminating NUL in the string table.
  std::string strings = std::string("sym", 4);
  std::string map;
  auto word = [](uint32_t v) {
    std::string s(4, '\0');
    orx_putb32(v, reinterpret_cast<uint8_t*>(s.data()));
    return s;
  };
  size_t map_member_size = 4 + 8 + 4 + strings.size();
  std::string names_table = "long_member_name_one.o\n";
  // That is 8 + 60 + 20 for the map and 60 + 23 + 1 for the name table with its padding, 172 in
  // total. The assertion on data.size() below confirms it.
  size_t first_pos = 8 + 60 + map_member_size + 60 + names_table.size() + 1;
  map = word(8) + word(0) + word(static_cast<uint32_t>(first_pos)) + word(4) + strings;
  std::string data = "!<arch>\n" + member("__.SYMDEF", map) + member("ARFILENAMES/", names_table);
  ASSERT_EQ(data.size(), first_pos);
  // The 20 name bytes sit in front of the data and count towards the header's size, which is 28
  // here for 8 bytes of content.
  data += member(first_member_name, bsd_name + "OBJ\nsym\n");
  // A space followed by a number is an offset into the ARFILENAMES/ table, here its first name.
  data += member(" 0", "abc");
  testlib::write_file(dir.file("bsd.a"), data);

  Walked w = walk(dir.file("bsd.a"));
  EXPECT_EQ(w.names, (std::vector<std::string>{bsd_name, "long_member_name_one.o"}));
  ASSERT_EQ(w.data.size(), 2u);
  EXPECT_EQ(w.data[0], "OBJ\nsym\n");  // the name is not part of the data
  EXPECT_EQ(w.map, (std::vector<std::pair<std::string, long>>{{"sym", 0}}));
}

// Both files are turned down by the format check, before any member is opened, so walk returns its
// error with empty lists.
TEST(Archive, RefusesBadMagicAnd64BitMap) {
  testlib::TempDir dir;
  testlib::write_file(dir.file("bad.a"), "!<arcx>\n");
  EXPECT_EQ(walk(dir.file("bad.a")).end_error, orx_error_file_not_recognized);
  testlib::write_file(dir.file("sym64.a"), "!<arch>\n" + member("/SYM64/", "xxxx"));
  EXPECT_EQ(walk(dir.file("sym64.a")).end_error, orx_error_file_not_recognized);
}

// Each case breaks one thing a header promises: the end marker, a numeric size, a table offset (99
// in a 4-byte table) or an inline name length (50 with 2 bytes of data). The walk has to end with
// malformed_archive, not with the normal end-of-archive error.
TEST(Archive, MalformedHeadersEndTheWalk) {
  testlib::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"bad end marker", "!<arch>\n" + header("a.o/", 2).substr(0, 58) + "xx" + "ab"},
      {"size not a number",
       "!<arch>\n" + std::string("a.o/            0           0     0     644     zz        `\n") +
           "ab"},
      {"long name past the table", "!<arch>\n" + member("//", "x/\n") + member("/99", "ab")},
      {"bsd name longer than data", "!<arch>\n" + member("#1/50", "ab")},
  };
  for (const auto& c : cases) {
    testlib::write_file(dir.file("m.a"), c.bytes);
    Walked w = walk(dir.file("m.a"));
    EXPECT_TRUE(w.names.empty() || w.names.size() == 1) << c.what;
    EXPECT_EQ(w.end_error, orx_error_malformed_archive) << c.what;
  }
}

// A member whose header claims more than the archive holds ends the walk
// after the complete members, naming the damaged one; a header cut short is
// damage too, not the end of the archive.
TEST(Archive, DamagedMemberEndsTheWalkAfterTheCompleteOnes) {
  testlib::TempDir dir;
  const std::string first = "!<arch>\n" + member("a.o/", "ab");
  // The size 4294967298 is 2^32 + 2. Cut to 32 bits it would be 2, exactly the number of bytes
  // present, and the damage would go unnoticed. The third case keeps 30 of the 60 header bytes, so
  // there is no name to report.
  struct Case {
    const char* what;
    std::string bytes;
    const char* damaged;  // the name the walk reports, or null
  } cases[] = {
      {"data past the end", first + header("b.o/", 1000) + "cd", "b.o"},
      {"size above 32 bits", first + header("b.o/", 4294967298u) + "cd", "b.o"},
      {"header cut short", first + header("b.o/", 2).substr(0, 30), nullptr},
  };
  for (const auto& c : cases) {
    testlib::write_file(dir.file("m.a"), c.bytes);
    orx_file* arch = open_with_test_vec(dir.file("m.a"), false);
    ASSERT_TRUE(orx_check_format(arch, orx_archive)) << c.what;
    orx_file* a = orx_openr_next_archived_file(arch, nullptr);
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_STREQ(a->filename, "a.o") << c.what;
    EXPECT_EQ(orx_openr_next_archived_file(arch, a), nullptr) << c.what;
    EXPECT_EQ(orx_get_error(), orx_error_malformed_archive) << c.what;
    const char* damaged = orx_archive_damaged_member(arch);
    // Null is mapped to "-" on both sides, because a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(damaged ? std::string(damaged) : "-", c.damaged ? c.damaged : "-") << c.what;
    orx_close(arch);
  }
}

// Other archivers end a 15-character name with the '/' in the last byte of
// the field; the whole name is read.
TEST(Archive, SlashInTheLastByteEndsAFifteenCharacterName) {
  // The 15 characters of localtime32_r.o and the slash fill all 16 bytes, leaving no trailing
  // space. The second member shows that the walk continues correctly after it.
  testlib::TempDir dir;
  testlib::write_file(dir.file("m.a"),
                      "!<arch>\n" + member("localtime32_r.o/", "ab") + member("x.o/", "cd"));
  Walked w = walk(dir.file("m.a"));
  EXPECT_EQ(w.names, (std::vector<std::string>{"localtime32_r.o", "x.o"}));
  EXPECT_EQ(w.end_error, orx_error_no_more_archived_files);
}

// With 4 bytes per offset, a count of 0x40000000 needs 2^32 bytes, which becomes 0 in 32-bit
// arithmetic, so a check done that way would pass. The second map announces two entries but has
// one name. Either one makes the format check refuse the whole archive.
TEST(Archive, MapCountsAreCheckedAgainstTheMember) {
  testlib::TempDir dir;
  auto word = [](uint32_t v) {
    std::string s(4, '\0');
    orx_putb32(v, reinterpret_cast<uint8_t*>(s.data()));
    return s;
  };
  // Count far beyond the member, and a name list with fewer names than entries.
  for (std::string map :
       {word(0x40000000) + word(8), word(2) + word(8) + word(8) + std::string("a\0", 2)}) {
    testlib::write_file(dir.file("m.a"), "!<arch>\n" + member("/", map) + member("a.o/", "OBJ\n"));
    EXPECT_EQ(walk(dir.file("m.a")).end_error, orx_error_file_not_recognized);
  }
}

// Opens 300 members, closes a scattered part of them and looks each one up again by header
// position. Members still open must come back as the same handle, closed ones must be opened anew
// under the right name.
TEST(Archive, MemberCacheSurvivesClosingMembersInAnyOrder) {
  testlib::TempDir dir;
  std::vector<Member> members;
  for (int i = 0; i < 300; ++i) members.push_back({"m" + std::to_string(i) + ".o", "OBJ\n"});
  write_archive(dir, members, false);
  orx_file* arch = open_with_test_vec(dir.file("out.a"), false);
  ASSERT_TRUE(orx_check_format(arch, orx_archive));
  std::vector<orx_file*> opened;
  std::vector<orx_file_ptr> positions;
  for (orx_file* m = orx_openr_next_archived_file(arch, nullptr); m;
       m = orx_openr_next_archived_file(arch, m)) {
    opened.push_back(m);
    // Recorded while the handle is open, since m may be closed before the lookup. The names are
    // short and kept in the header, so subtracting the header size is enough.
    positions.push_back(m->origin - ORX_AR_HEADER_SIZE);
  }
  ASSERT_EQ(opened.size(), members.size());
  uint32_t seed = 7;
  std::vector<bool> closed(opened.size());
  for (size_t k = 0; k < opened.size() / 2; ++k) {
    seed = seed * 1103515245u + 12345u;
    size_t i = (seed >> 8) % opened.size();
    // The generator may pick an index twice, and a handle must not be closed a second time. Up to
    // half of the members end up closed.
    if (closed[i]) continue;
    orx_close(opened[i]);
    closed[i] = true;
  }
  for (size_t i = 0; i < opened.size(); ++i) {
    orx_file* again = _orx_get_elt_at_filepos(arch, positions[i]);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again->filename), members[i].name);
    if (!closed[i]) {
      EXPECT_EQ(again, opened[i]);  // still cached: the same handle
    }
  }
  orx_close(arch);
}

// Checks no results: the inputs pass if walk returns. First the archive is cut at every length
// from 0 to the full size, then 3000 copies get one to four changed bytes each. The fixed seed
// makes a failing input repeatable.
TEST(Archive, TruncationsAndMutationsNeverFault) {
  testlib::TempDir dir;
  std::string good = write_archive(
      dir, {{"a.o", "OBJ\nfoo\n"}, {"a_very_long_name.o", "OBJ\nbar\nbaz\n"}, {"c.o", "OBJ\n"}},
      true);
  std::string path = dir.file("t.a");
  for (size_t n = 0; n <= good.size(); ++n) {
    testlib::write_file(path, good.substr(0, n));
    walk(path);
  }
  uint32_t seed = 12345;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    int flips = 1 + static_cast<int>(next() % 4);
    for (int k = 0; k < flips; ++k) {
      size_t at = next() % bytes.size();
      uint32_t r = next();
      // Odd values write an arbitrary byte. Even ones pick from 15 characters that occur in
      // headers, so that fields often remain parseable and the damage reaches the code behind the
      // first checks.
      bytes[at] = (r & 1) ? static_cast<char>(r >> 8) : "0123456789 /#`\n"[(r >> 8) % 15];
    }
    testlib::write_file(path, bytes);
    walk(path);
  }
}

}  // namespace
