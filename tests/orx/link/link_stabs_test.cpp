// Stabs merged during a link: three inputs whose ".stabstr" strings become
// one table, of whose unit headers only the first survives, and whose second
// copy of a header file (same name, same stabs but for the file numbers in
// type numbers) becomes an exclusion entry with its stabs dropped. The output
// is a raw image, so the merged entries and strings can be read back as bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/line.h"
#include "tests/orx/link/link_fixture.h"

namespace {

using link_test::open_object;
using link_test::write_object;

struct Stab {
  const char* string;  // null: a string index past the unit's strings
  uint8_t type;
};

// One unit: a header, then the entries; each string is stored once per unit.
void write_stabs_object(const std::string& path, const char* unit_name,
                        const std::vector<Stab>& stabs) {
  std::string strings(1, '\0');
  auto index_of = [&](const char* s) -> uint32_t {
    if (s == nullptr) return 9999;
    if (*s == '\0') return 0;
    size_t at = strings.find(std::string(s) + '\0');
    if (at == std::string::npos || (at > 0 && strings[at - 1] != '\0')) {
      at = strings.size();
      strings += s;
      strings += '\0';
    }
    return static_cast<uint32_t>(at);
  };
  std::vector<std::pair<uint32_t, uint8_t>> entries{{index_of(unit_name), 0}};
  for (const Stab& s : stabs) entries.emplace_back(index_of(s.string), s.type);
  std::string bytes;
  for (const auto& [strx, type] : entries) {
    uint8_t e[12] = {};
    orx_putb32(strx, e + STRDXOFF);
    e[TYPEOFF] = type;
    if (type == 0) {
      orx_putb16(static_cast<uint32_t>(entries.size() - 1), e + DESCOFF);
      orx_putb32(static_cast<uint32_t>(strings.size()), e + VALOFF);
    }
    bytes.append(reinterpret_cast<char*>(e), 12);
  }
  write_object(path,
               {{".stab", link_test::kDebug, bytes}, {".stabstr", link_test::kDebug, strings}}, {});
}

constexpr uint8_t N_LSYM = 0x80;
constexpr uint8_t N_EXCL = 0xc2;

uint32_t checksum(const std::string& s) {
  uint32_t sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    sum += static_cast<unsigned char>(s[i]);
    if (s[i] == '(')
      while (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) ++i;
  }
  return sum;
}

TEST(LinkStabs, MergesStringsAndDropsRepeatedHeaders) {
  testlib::TempDir dir;
  write_stabs_object(dir.file("a.o"), "a.c",
                     {{"a.c", N_SO},
                      {"h.h", N_BINCL},
                      {"int:t(1,1)=r(1,1);", N_LSYM},
                      {"", N_EINCL},
                      {"main:F(0,1)", N_FUN}});
  // The same header, its file numbers differing; and a header of its own.
  write_stabs_object(dir.file("b.o"), "b.c",
                     {{"b.c", N_SO},
                      {"h.h", N_BINCL},
                      {"int:t(3,1)=r(3,1);", N_LSYM},
                      {"", N_EINCL},
                      {"g.h", N_BINCL},
                      {"long:t(0,2)", N_LSYM},
                      {"", N_EINCL},
                      {"main:F(0,1)", N_FUN}});
  // The same header name with other stabs, and a string index out of range.
  write_stabs_object(dir.file("c.o"), "c.c",
                     {{"h.h", N_BINCL}, {"char:t(1,1)", N_LSYM}, {"", N_EINCL}, {nullptr, N_LSYM}});

  std::string path = dir.file("out.bin");
  orx_file* out = orx_openw(path.c_str(), "binary");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* ostab = orx_make_section(out, ".stab");
  orx_set_section_flags(out, ostab, SEC_ALLOC | SEC_LOAD | SEC_CONTENTS);
  ostab->output_section = ostab;

  std::vector<orx_file*> inputs;
  for (const char* name : {"a.o", "b.o", "c.o"}) inputs.push_back(open_object(dir.file(name)));
  void* sinfo = nullptr;
  std::vector<void*> secinfo(3, nullptr);
  orx_vma offset = 0;
  for (size_t i = 0; i < 3; ++i) {
    orx_section* stab = orx_get_section_by_name(inputs[i], ".stab");
    orx_section* stabstr = orx_get_section_by_name(inputs[i], ".stabstr");
    stab->output_section = ostab;
    ASSERT_TRUE(_orx_link_section_stabs(out, &sinfo, stab, stabstr, &secinfo[i]));
    stab->output_offset = offset;
    offset += stab->final_size;
    EXPECT_TRUE(stabstr->flags & SEC_EXCLUDE);
  }
  // a keeps all 6 entries; b loses its header and the repeated header's
  // two entries; c only its header.
  EXPECT_EQ(orx_get_section_by_name(inputs[0], ".stab")->final_size, 6u * 12);
  EXPECT_EQ(orx_get_section_by_name(inputs[1], ".stab")->final_size, 6u * 12);
  EXPECT_EQ(orx_get_section_by_name(inputs[2], ".stab")->final_size, 4u * 12);
  ASSERT_EQ(offset, 16u * 12);

  // Offsets of b's entries: the header and the dropped ones map to -1.
  orx_section* bstab = orx_get_section_by_name(inputs[1], ".stab");
  struct Mapped {
    orx_vma in, out;
  };
  for (const Mapped& m : {Mapped{0, ~0u}, Mapped{12, 0}, Mapped{24, 12}, Mapped{36, ~0u},
                          Mapped{48, ~0u}, Mapped{60, 24}, Mapped{96, 60}})
    EXPECT_EQ(_orx_stab_section_offset(out, &sinfo, bstab, &secinfo[1], m.in), m.out) << m.in;
  EXPECT_EQ(_orx_stab_section_offset(out, &sinfo, orx_get_section_by_name(inputs[0], ".stab"),
                                     &secinfo[0], 24),
            24u);

  auto* stabstr_out = orx_get_section_by_name(out, ".stabstr");
  ASSERT_NE(stabstr_out, nullptr);
  EXPECT_EQ(stabstr_out->flags & (SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING),
            SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING);
  const std::string merged(
      "a.c\0h.h\0int:t(1,1)=r(1,1);\0\0main:F(0,1)\0b.c\0g.h\0long:t(0,2)\0char:t(1,1)\0", 72);
  ASSERT_EQ(stabstr_out->final_size, merged.size());
  orx_set_section_size(out, ostab, offset);
  stabstr_out->flags |= SEC_ALLOC | SEC_LOAD;
  orx_set_section_size(out, stabstr_out, stabstr_out->final_size);
  stabstr_out->lma = offset;
  stabstr_out->output_section = stabstr_out;

  for (size_t i = 0; i < 3; ++i) {
    orx_section* stab = orx_get_section_by_name(inputs[i], ".stab");
    std::string contents(stab->raw_size, '\0');
    ASSERT_TRUE(orx_get_section_contents(inputs[i], stab, contents.data(), 0, stab->raw_size));
    ASSERT_TRUE(_orx_write_section_stabs(out, &sinfo, stab, &secinfo[i],
                                         reinterpret_cast<uint8_t*>(contents.data())));
  }
  ASSERT_TRUE(_orx_write_stab_strings(out, &sinfo));
  ASSERT_TRUE(orx_close(out));
  for (orx_file* f : inputs) orx_close(f);

  std::string image = testlib::read_file(path);
  ASSERT_EQ(image.size(), 16u * 12 + merged.size());
  EXPECT_EQ(image.substr(16 * 12), merged);
  auto entry = [&](int i) { return reinterpret_cast<const uint8_t*>(image.data()) + i * 12; };
  struct Expected {
    int index;
    uint32_t strx;
    uint8_t type;
  };
  // clang-format off
  const Expected expected[] = {
      {0, 0, 0},         {1, 0, N_SO},      {2, 4, N_BINCL},  {3, 8, N_LSYM},    {4, 27, N_EINCL},
      {5, 28, N_FUN},    {6, 40, N_SO},     {7, 4, N_EXCL},   {8, 44, N_BINCL},  {9, 48, N_LSYM},
      {10, 27, N_EINCL}, {11, 28, N_FUN},   {12, 4, N_BINCL}, {13, 60, N_LSYM},  {14, 27, N_EINCL},
      {15, 27, N_LSYM},
  };
  // clang-format on
  for (const auto& e : expected) {
    EXPECT_EQ(orx_getb32(entry(e.index) + STRDXOFF), e.strx) << e.index;
    EXPECT_EQ(entry(e.index)[TYPEOFF], e.type) << e.index;
  }
  // The one header describes the merged strings and the output's entries.
  EXPECT_EQ(orx_getb32(entry(0) + VALOFF), merged.size());
  EXPECT_EQ(orx_getb16(entry(0) + DESCOFF), 15u);
  // Every begin-include carries its checksum; the second h.h is excluded.
  EXPECT_EQ(orx_getb32(entry(2) + VALOFF), checksum("int:t(1,1)=r(1,1);"));
  EXPECT_EQ(orx_getb32(entry(7) + VALOFF), checksum("int:t(3,1)=r(3,1);"));
  EXPECT_EQ(orx_getb32(entry(8) + VALOFF), checksum("long:t(0,2)"));
  EXPECT_EQ(orx_getb32(entry(12) + VALOFF), checksum("char:t(1,1)"));
}

void quiet(const char*, ...) {}

// Strings that would not fit their output section are not written over
// whatever follows it.
TEST(LinkStabs, MergedStringsThatDoNotFitAreNotWritten) {
  testlib::TempDir dir;
  write_stabs_object(dir.file("a.o"), "a.c", {{"a.c", N_SO}});
  orx_file* out = orx_openw(dir.file("out.bin").c_str(), "binary");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_file* in = open_object(dir.file("a.o"));
  void* sinfo = nullptr;
  void* secinfo = nullptr;
  ASSERT_TRUE(_orx_link_section_stabs(out, &sinfo, orx_get_section_by_name(in, ".stab"),
                                      orx_get_section_by_name(in, ".stabstr"), &secinfo));
  orx_section* stabstr = orx_get_section_by_name(out, ".stabstr");
  orx_set_section_size(out, stabstr, stabstr->final_size - 1);
  orx_error_handler_type saved = orx_set_error_handler(quiet);
  EXPECT_FALSE(_orx_write_stab_strings(out, &sinfo));
  orx_set_error_handler(saved);
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  orx_close(in);
  orx_close(out);
}

TEST(LinkStabs, SectionsThatCannotBeMergedAreLeftAlone) {
  testlib::TempDir dir;
  write_object(dir.file("odd.o"),
               {{".stab", link_test::kDebug, std::string(13, '\1')},
                {".stabstr", link_test::kDebug, std::string("\0x\0", 3)}},
               {});
  orx_file* out = orx_openw(dir.file("out.bin").c_str(), "binary");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_file* in = open_object(dir.file("odd.o"));
  orx_section* stab = orx_get_section_by_name(in, ".stab");
  orx_section* stabstr = orx_get_section_by_name(in, ".stabstr");
  void* sinfo = nullptr;
  void* secinfo = nullptr;
  ASSERT_TRUE(_orx_link_section_stabs(out, &sinfo, stab, stabstr, &secinfo));
  EXPECT_EQ(sinfo, nullptr);
  EXPECT_EQ(secinfo, nullptr);
  EXPECT_EQ(stab->final_size, 13u);
  EXPECT_FALSE(stabstr->flags & SEC_EXCLUDE);
  EXPECT_EQ(_orx_stab_section_offset(out, &sinfo, stab, &secinfo, 12), 12u);
  EXPECT_TRUE(_orx_write_stab_strings(out, &sinfo));
  orx_close(in);
  orx_close(out);
}

}  // namespace
