// Sizing the dynamic sections and building the version sections; readers
// of shared objects on cut and mutated inputs.
#include <cstring>

#include "tests/orx/elflink/elflink_fixture.h"

namespace elflink_test {
namespace {

// Checks how the linker sizes and fills its dynamic sections, and how the reader of shared objects
// copes with damaged input. A typical test adds hand-made objects and shared objects to a link,
// calls the sizing function once after the last input, and then reads the section contents held in
// memory by the dynamic object. The link's hash table ties the steps together: it holds the
// symbols' dynamic indexes, the string table and the counts that section sizes are derived from.
// Other tests cut or patch the bytes before adding them, or print a file's private data to a
// temporary stream.
TEST(ElfDynamic, HashFunctionAndBucketCounts) {
  // The first three follow from h * 16 + c alone: "a" is just its code, 0x61. The long name also
  // goes through the folding of the top four bits, which keeps results below 2^28.
  const std::pair<const char*, unsigned long> hashes[] = {
      {"", 0}, {"a", 0x61}, {"printf", 0x77905a6}, {"a_rather_long_symbol_name", 0xe620565}};
  for (const auto& [name, value] : hashes) EXPECT_EQ(orx_elf_hash(name), value) << name;
  // The count picks the largest table size that does not exceed it, with 1 as the minimum: 36
  // gives 17 and 37 gives 37. From 32771 upwards the size no longer grows, as 100000 shows.
  const std::pair<unsigned long, unsigned long> buckets[] = {
      {0, 1},   {2, 1},      {3, 3},         {7, 3},         {17, 17},       {36, 17},
      {37, 37}, {1030, 521}, {32770, 16411}, {32771, 32771}, {100000, 32771}};
  for (const auto& [count, nbucket] : buckets)
    EXPECT_EQ(elf_hash_bucket_count(count), nbucket) << count;
}

shared_spec libc_spec() {
  shared_spec spec;
  spec.soname = "libc.so.1";
  // weakdata has the same address as data and is its weak alias, which matters once data is
  // referenced. ext is undefined in the library itself.
  spec.syms = {{"puts", 0x1010, 8, STB_GLOBAL, STT_FUNC, TEXT},
               {"data", 0x1020, 4, STB_GLOBAL, STT_OBJECT, TEXT},
               {"weakdata", 0x1020, 4, STB_WEAK, STT_OBJECT, TEXT},
               {"ext", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF}};
  return spec;
}

std::string section_bytes(orx_section* s) {
  // A missing section and one without contents both give an empty string, so a size check fails
  // instead of a null pointer being read.
  return s == nullptr || s->contents == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(s->contents), s->raw_size);
}

TEST(ElfDynamic, LinkAgainstOneSharedObjectSizesItsSections) {
  elf_link l;
  ASSERT_TRUE(l.add("main.o", object_bytes({{"puts", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF},
                                            {"data", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF},
                                            {"main", 0, 4, STB_GLOBAL, STT_FUNC, TEXT}})));
  ASSERT_TRUE(l.add("libc.so", shared_bytes(libc_spec())));
  orx_section* interp = nullptr;
  // The null and false arguments leave out the soname, run path, export of definitions, filter and
  // auxiliary names; the last one means there is no version script.
  ASSERT_TRUE(orx_elf32_size_dynamic_sections(l.output, nullptr, nullptr, false, nullptr, nullptr,
                                              &l.info, &interp, nullptr));
  orx_file* dynobj = l.table()->dynobj;
  EXPECT_EQ(interp, orx_get_section_by_name(dynobj, ".interp"));
  // The PowerPC back end adds its entries after the generic ones: puts needs
  // a PLT slot and data a copy relocation.
  EXPECT_EQ(l.dynamic_tags(),
            (std::vector<uint32_t>{DT_NEEDED, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT,
                                   DT_DEBUG, DT_PLTGOT, DT_PLTRELSZ, DT_PLTREL, DT_JMPREL, DT_RELA,
                                   DT_RELASZ, DT_RELAENT, DT_NULL}));
  std::string dynamic = section_bytes(orx_get_section_by_name(dynobj, ".dynamic"));
  // An entry is a 4-byte tag and a 4-byte value, so the value of entry i is at 8 * i + 4.
  // DT_SYMENT is entry 5, giving 44.
  EXPECT_EQ(elftest::be32(dynamic, 44), 16u);  // DT_SYMENT

  // puts and data are referenced by the object; weakdata shares data's place.
  EXPECT_EQ(l.table()->dynsymcount, 4);
  // A definition in the executable stays out of the dynamic symbols when no shared object refers
  // to it and exporting is off.
  EXPECT_EQ(l.lookup("main")->dynindx, -1);
  // A symbol that only the shared object leaves undefined does not become dynamic either.
  EXPECT_EQ(l.lookup("ext")->dynindx, -1);
  orx_section* dynsym = orx_get_section_by_name(dynobj, ".dynsym");
  EXPECT_EQ(dynsym->raw_size, 4u * 16);
  std::string hash = section_bytes(orx_get_section_by_name(dynobj, ".hash"));
  // The table is two header words, then 3 buckets and 4 chain entries, one for each dynamic
  // symbol: 9 words or 36 bytes. Four symbols give 3 buckets, as the next size is 17.
  ASSERT_EQ(hash.size(), (2u + 3 + 4) * 4);
  EXPECT_EQ(elftest::be32(hash, 0), 3u);
  EXPECT_EQ(elftest::be32(hash, 4), 4u);
  EXPECT_EQ(l.table()->bucketcount, 3u);
  uint64_t strsz = _orx_stringtab_size(l.table()->dynstr);
  EXPECT_EQ(orx_get_section_by_name(dynobj, ".dynstr")->raw_size, strsz);
  // DT_STRSZ is entry 4, so its value is at 8 * 4 + 4 = 36; it has to agree with both the string
  // table and the section.
  EXPECT_EQ(elftest::be32(dynamic, 36), strsz);

  // Without versions the version sections leave the link.
  for (const char* name : {".gnu.version", ".gnu.version_d", ".gnu.version_r"})
    EXPECT_EQ(orx_get_section_by_name(dynobj, name), nullptr) << name;
}

TEST(ElfDynamic, EntriesFollowTheirFixedOrderAndExportDynamicExportsDefinitions) {
  elf_link l;
  l.info.symbolic = true;
  // _init is defined here while _fini is only referred to, yet both DT_INIT and DT_FINI are
  // expected.
  ASSERT_TRUE(l.add("main.o", object_bytes({{"_init", 0, 4, STB_GLOBAL, STT_FUNC, TEXT},
                                            {"_fini", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF},
                                            {"main", 8, 4, STB_GLOBAL, STT_FUNC, TEXT}})));
  ASSERT_TRUE(l.add("libc.so", shared_bytes(libc_spec())));
  // The list ends with a null, and each name before it produces its own DT_AUXILIARY.
  const char* aux[] = {"a1.so", "a2.so", nullptr};
  ASSERT_TRUE(orx_elf32_size_dynamic_sections(l.output, "me.so", "/r", true, "f.so", aux, &l.info,
                                              nullptr, nullptr));
  EXPECT_EQ(l.dynamic_tags(),
            (std::vector<uint32_t>{DT_NEEDED, DT_SONAME, DT_SYMBOLIC, DT_RPATH, DT_FILTER,
                                   DT_AUXILIARY, DT_AUXILIARY, DT_INIT, DT_FINI, DT_HASH, DT_STRTAB,
                                   DT_SYMTAB, DT_STRSZ, DT_SYMENT, DT_DEBUG, DT_NULL}));
  std::string dynamic = section_bytes(orx_get_section_by_name(l.table()->dynobj, ".dynamic"));
  // Adding a string that is already in the table returns its existing offset, so this looks up
  // "/r". DT_RPATH is entry 3, with its value at 28.
  EXPECT_EQ(elftest::be32(dynamic, 28),  // DT_RPATH's value
            static_cast<uint32_t>(_orx_stringtab_add(l.table()->dynstr, "/r", true, false)));
  // Exporting is on in this call, so main gets a dynamic index, unlike in the plain link above.
  EXPECT_NE(l.lookup("main")->dynindx, -1);
  EXPECT_NE(l.lookup("_init")->dynindx, -1);
}

TEST(ElfDynamic, VersionedNamesEnterTheStringTableWithoutTheirVersion) {
  elf_link l(true);
  ASSERT_TRUE(l.add("a.o", object_bytes({{"fn@@V1", 0, 4, STB_GLOBAL, STT_FUNC, TEXT}})));
  elf_link_hash_entry* h = l.lookup("fn@@V1");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->dynindx, -1);  // every symbol of a shared link is dynamic
  // The add returns the offset of an existing "fn", which equals the symbol's own only if the name
  // was stored without "@@V1".
  EXPECT_EQ(_orx_stringtab_add(l.table()->dynstr, "fn", true, false),
            static_cast<int64_t>(h->dynstr_index));
}

TEST(ElfDynamic, VersionScriptBuildsDefinitionsAndMakesUnmatchedSymbolsLocal) {
  elf_link l(true);
  ASSERT_TRUE(l.add("a.o", object_bytes({{"foo1", 0, 4, STB_GLOBAL, STT_FUNC, TEXT},
                                         {"bar", 4, 4, STB_GLOBAL, STT_FUNC, TEXT}})));
  elf_version_expr foo{nullptr, "foo*"}, star{nullptr, "*"};
  // V2 comes first because the dependency and V1 both hold its address. Its pattern "*" is in the
  // local list, while V1 has "foo*" in the global one.
  elf_version_tree v2{nullptr, "V2", 2, nullptr, &star, nullptr, -1, false};
  elf_version_deps dep{nullptr, &v2};
  elf_version_tree v1{&v2, "V1", 1, &foo, nullptr, &dep, -1, false};
  ASSERT_TRUE(orx_elf32_size_dynamic_sections(l.output, "libme.so", nullptr, false, nullptr,
                                              nullptr, &l.info, nullptr, &v1))
      << orx_errmsg(orx_get_error());
  EXPECT_EQ(l.lookup("foo1")->verinfo.vertree, &v1);
  elf_link_hash_entry* bar = l.lookup("bar");
  // bar misses "foo*" and falls to the local "*" of V2, so it gets that version but loses its
  // dynamic index.
  EXPECT_EQ(bar->verinfo.vertree, &v2);
  EXPECT_EQ(bar->dynindx, -1);
  EXPECT_TRUE(bar->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL);
  // The version names themselves become absolute dynamic symbols.
  ASSERT_NE(l.lookup("V1"), nullptr);
  EXPECT_EQ(l.lookup("V1")->root.def_section, &orx_abs_section);
  EXPECT_NE(l.lookup("V2")->dynindx, -1);

  orx_file* dynobj = l.table()->dynobj;
  std::string d = section_bytes(orx_get_section_by_name(dynobj, ".gnu.version_d"));
  // A definition is a 20-byte record plus 8 bytes for each auxiliary: 28 for the base, 28 + 8 for
  // V1 with its dependency, and 28 for V2.
  ASSERT_EQ(d.size(), 28u + (28 + 8) + 28);
  struct def_row {
    size_t at;
    uint16_t flags, ndx, cnt;
    const char* hashed;
    uint32_t next;
  };
  // Index 1 belongs to the base definition, named after the soname, so a script version gets its
  // number plus one: V1 is 2 and V2 is 3. V1 starts at 28 and its next field of 36 leads to 64,
  // where V2 begins.
  const def_row defs[] = {
      {0, VER_FLG_BASE, 1, 1, "libme.so", 28}, {28, 0, 2, 2, "V1", 36}, {64, 0, 3, 1, "V2", 0}};
  for (const def_row& r : defs) {
    EXPECT_EQ(elftest::be16(d, r.at), 1u) << r.at;
    EXPECT_EQ(elftest::be16(d, r.at + 2), r.flags) << r.at;
    EXPECT_EQ(elftest::be16(d, r.at + 4), r.ndx) << r.at;
    EXPECT_EQ(elftest::be16(d, r.at + 6), r.cnt) << r.at;
    EXPECT_EQ(elftest::be32(d, r.at + 8), orx_elf_hash(r.hashed)) << r.at;
    EXPECT_EQ(elftest::be32(d, r.at + 12), 20u) << r.at;
    EXPECT_EQ(elftest::be32(d, r.at + 16), r.next) << r.at;
  }
  // V1's record starts at 28, so its first auxiliary is at 48, with the name there and the next
  // field at 52. The 8 leads to the second auxiliary at 56, which names V2.
  EXPECT_EQ(elftest::be32(d, 52), 8u);  // V1's own auxiliary leads to its dependency
  EXPECT_EQ(elftest::be32(d, 56), static_cast<uint32_t>(v2.name_indx));
  EXPECT_EQ(elftest::be32(d, 48), static_cast<uint32_t>(v1.name_indx));
  EXPECT_EQ(elf_file_part(l.output)->cverdefs, 3u);

  std::vector<uint32_t> tags = l.dynamic_tags();
  EXPECT_EQ(tags, (std::vector<uint32_t>{DT_SONAME, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ,
                                         DT_SYMENT, DT_VERDEF, DT_VERDEFNUM, DT_VERSYM, DT_NULL}));
  // The version table holds one 2-byte index for each dynamic symbol, so both counts must change
  // together.
  EXPECT_EQ(orx_get_section_by_name(dynobj, ".gnu.version")->raw_size,
            static_cast<uint64_t>(l.table()->dynsymcount) * 2);
  EXPECT_EQ(orx_get_section_by_name(dynobj, ".gnu.version_r"), nullptr);
  EXPECT_EQ(orx_get_section_by_name(dynobj, ".interp"), nullptr);
}

TEST(ElfDynamic, UnknownVersionOfASymbolFailsASharedLink) {
  elf_link l(true);
  ASSERT_TRUE(l.add("a.o", object_bytes({{"foo@VX", 0, 4, STB_GLOBAL, STT_FUNC, TEXT}})));
  // The script knows only V1, so nothing matches the VX in the symbol's name and sizing has to
  // fail.
  elf_version_tree v1{nullptr, "V1", 1, nullptr, nullptr, nullptr, -1, false};
  EXPECT_FALSE(orx_elf32_size_dynamic_sections(l.output, nullptr, nullptr, false, nullptr, nullptr,
                                               &l.info, nullptr, &v1));
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  ASSERT_FALSE(l.messages.lines.empty());
  EXPECT_EQ(l.messages.lines.back(),
            l.dir.file("out") + ": undefined versioned symbol name foo@VX");
}

TEST(ElfDynamic, VersionsOfSharedObjectsBecomeReferences) {
  elf_link l;
  ASSERT_TRUE(l.add("main.o", object_bytes({{"foo", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF}})));
  shared_spec spec;
  spec.soname = "libv.so.2";
  spec.syms = {{"foo", 0x1010, 4, STB_GLOBAL, STT_FUNC, TEXT}};
  // One entry for each dynamic symbol, the null symbol first. foo has version 2, since index 1 is
  // the base definition and V1 comes after it.
  spec.versym = {0, 2};
  spec.verdefs = {"V1"};
  orx_file* so = l.open("libv.so", shared_bytes(spec));
  ASSERT_TRUE(l.add(so));
  ASSERT_TRUE(orx_elf32_size_dynamic_sections(l.output, nullptr, nullptr, false, nullptr, nullptr,
                                              &l.info, nullptr, nullptr));
  orx_file* dynobj = l.table()->dynobj;
  std::string r = section_bytes(orx_get_section_by_name(dynobj, ".gnu.version_r"));
  // One 16-byte record for the needed file and one 16-byte auxiliary for V1.
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(elftest::be16(r, 0), 1u);   // vn_version
  EXPECT_EQ(elftest::be16(r, 2), 1u);   // vn_cnt
  EXPECT_EQ(elftest::be32(r, 8), 16u);  // vn_aux
  EXPECT_EQ(elftest::be32(r, 12), 0u);  // vn_next
  EXPECT_EQ(elftest::be32(r, 16), orx_elf_hash("V1"));
  EXPECT_EQ(elftest::be16(r, 22), 2u);  // the index the output's version table uses
  EXPECT_EQ(elftest::be32(r, 28), 0u);
  // Entry 0 is the base definition, so entry 1 is V1. Its reference number 1 is one less than the
  // index 2 stored in the auxiliary, as index 1 is taken.
  EXPECT_EQ(elf_file_part(so)->verdef[1].vd_exp_refno, 1u);
  int64_t file_index = _orx_stringtab_add(l.table()->dynstr, "libv.so.2", true, false);
  EXPECT_EQ(elftest::be32(r, 4), static_cast<uint32_t>(file_index));
  std::vector<uint32_t> tags = l.dynamic_tags();
  EXPECT_EQ(tags, (std::vector<uint32_t>{DT_NEEDED, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ,
                                         DT_SYMENT, DT_DEBUG, DT_PLTGOT, DT_PLTRELSZ, DT_PLTREL,
                                         DT_JMPREL, DT_RELA, DT_RELASZ, DT_RELAENT, DT_VERNEED,
                                         DT_VERNEEDNUM, DT_VERSYM, DT_NULL}));
}

// Every cut and every word set to an extreme value in a versioned shared
// object is either added or refused; the reader never reads outside it.
TEST(ElfDynamicRobustness, CutAndMutatedSharedObjects) {
  shared_spec spec;
  spec.soname = "libv.so";
  spec.needed = {"libw.so"};
  spec.syms = {{"foo", 0x1010, 4, STB_GLOBAL, STT_FUNC, TEXT},
               {"bar", 0, 0, STB_GLOBAL, STT_FUNC, SHN_UNDEF},
               {"wk", 0x1010, 4, STB_WEAK, STT_OBJECT, TEXT}};
  // The entries stand for the null symbol, foo, bar and wk. 0x8003 is version 3 with the hidden
  // bit 0x8000 set.
  spec.versym = {0, 2, 0, 0x8003};
  spec.verdefs = {"V1", "V2"};
  const std::string good = shared_bytes(spec);
  std::vector<std::string> cases;
  // A step of 7 shares no factor with the 4-byte word size, so cuts fall at varying positions
  // within a word. The first case is the empty file.
  for (size_t cut = 0; cut < good.size(); cut += 7) cases.push_back(good.substr(0, cut));
  for (size_t at = 0; at + 4 <= good.size(); at += 4)
    for (uint32_t v : {0xffffffffu, 0x7ffffff0u, 1u}) {
      std::string m = good;
      elftest::put_be32(m, at, v);
      cases.push_back(m);
    }
  size_t added = 0;
  for (const std::string& bytes : cases) {
    // A fresh link for each case keeps symbols and errors of one damaged input out of the next.
    elf_link l;
    orx_file* f = l.open("lib.so", bytes);
    if (f == nullptr) continue;
    // The printed text is thrown away and its result ignored: printing only has to get through the
    // damaged data.
    FILE* sink = std::tmpfile();
    (void)_orx_elf_print_private_orx_data(f, sink);
    std::fclose(sink);
    if (l.add(f)) {
      ++added;
      (void)orx_elf32_size_dynamic_sections(l.output, nullptr, nullptr, false, nullptr, nullptr,
                                            &l.info, nullptr, nullptr);
    }
  }
  // Ensures that some mutated inputs pass the reader, since otherwise the sizing step above would
  // never run.
  EXPECT_GT(added, 0u);
}

TEST(ElfDynamicRobustness, VersionChainsLeavingTheirSectionAreRefused) {
  // The patched words belong to the base definition: vd_aux at 12, vd_next at 16 and, after the
  // 20-byte record, vda_name. The word at 4 holds two half-words, vd_ndx in the high one and
  // vd_cnt in the low one.
  struct row {
    const char* what;
    size_t word;  // offset within .gnu.version_d
    uint32_t value;
  };
  // The definitions are 28 bytes each: the record, then one auxiliary.
  const row rows[] = {
      {"vd_aux past the end", 12, 0x1000},
      {"vd_next past the end", 16, 0xfffffff0},
      {"vda_name past the strings", 20, 0x10000},
      {"vd_cnt beyond the section", 4, 0x0001ffff},  // vd_ndx 1, vd_cnt 0xffff
  };
  for (const row& r : rows) {
    elf_link l;
    shared_spec spec;
    spec.syms = {{"foo", 0x1010, 4, STB_GLOBAL, STT_FUNC, TEXT}};
    spec.versym = {0, 2};
    spec.verdefs = {"V1"};
    std::string bytes = shared_bytes(spec);
    // The version definitions are the last section's data before .shstrtab.
    size_t verdef = bytes.find(std::string("\0\x01\0\x01\0\x01\0\x01", 8));
    // The pattern is the start of the base definition: version, flags, index and count, each a
    // half-word of 1. Its length is given explicitly because it contains null bytes.
    ASSERT_NE(verdef, std::string::npos);
    elftest::put_be32(bytes, verdef + r.word, r.value);
    // The bad chain must be caught while the shared object is being added, before sizing starts.
    EXPECT_FALSE(l.add("lib.so", bytes)) << r.what;
    EXPECT_EQ(orx_get_error(), orx_error_bad_value) << r.what;
  }
}

}  // namespace
}  // namespace elflink_test

namespace elflink_test {
namespace {

std::string printed(orx_file* f, bool* ok) {
  // The printer needs a stdio stream, so the text goes through a temporary file that is rewound
  // and read back. The printer's own result is returned through ok, separately from the text.
  FILE* out = std::tmpfile();
  *ok = _orx_elf_print_private_orx_data(f, out);
  std::string text;
  std::rewind(out);
  // c is an int so that EOF stays distinct from a byte of 0xff.
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

TEST(ElfPrivateData, ProgramHeadersDynamicEntriesAndVersions) {
  elf_link l;
  shared_spec spec;
  spec.soname = "libp.so";
  spec.needed = {"libq.so"};
  spec.syms = {{"foo", 0x1010, 4, STB_GLOBAL, STT_FUNC, TEXT}};
  spec.verdefs = {"V1"};
  spec.verneed_file = "libq.so";
  spec.verneed_versions = {"Q1", "Q2"};
  // The second header has a type without a name and a flag beyond read, write and execute, so the
  // type is printed as a number and the leftover 0x100 follows "-w-". Its alignment of 0 prints as
  // 2**0, while 0x1000 gives 2**12.
  spec.phdrs = {{PT_LOAD, 0, 0x1000, 0x1000, 0x40, 0x80, PF_R | PF_X, 0x1000},
                {0x70000000, 0x10, 0, 0, 0, 0, PF_W | 0x100, 0}};
  std::string bytes = shared_bytes(spec);
  orx_file* f = l.open("libp.so", bytes);
  ASSERT_NE(f, nullptr);
  bool ok = false;
  std::string text = printed(f, &ok);
  EXPECT_TRUE(ok);
  // The formatted text takes 145 characters plus its null. Longer names need a larger buffer, as
  // snprintf would cut the text and the comparison would fail.
  char hashes[160];
  // Version indexes run on from the definitions to the references: 1 is the base, 2 is V1, then 3
  // and 4 are Q1 and Q2.
  std::snprintf(hashes, sizeof hashes,
                "1 0x01 0x%8.8lx libp.so\n2 0x00 0x%8.8lx V1\n"
                "\nVersion References:\n  required from libq.so:\n"
                "    0x%8.8lx 0x00 03 Q1\n    0x%8.8lx 0x00 04 Q2\n",
                orx_elf_hash("libp.so"), orx_elf_hash("V1"), orx_elf_hash("Q1"),
                orx_elf_hash("Q2"));
  EXPECT_EQ(text,
            "\nProgram Header:\n"
            "    LOAD off    0x00000000 vaddr 0x00001000 paddr 0x00001000 align 2**12\n"
            "         filesz 0x00000040 memsz 0x00000080 flags r-x\n"
            "0x70000000 off    0x00000010 vaddr 0x00000000 paddr 0x00000000 align 2**0\n"
            "         filesz 0x00000000 memsz 0x00000000 flags -w- 100\n"
            "\nDynamic Section:\n"
            "  SONAME      libp.so\n"
            "  NEEDED      libq.so\n"
            "\nVersion definitions:\n" +
                std::string(hashes));

  // A string offset outside .dynstr fails the printing.
  spec.dynamic_override = std::string("\0\0\0\x0e\0\x01\0\0", 8);
  // The replaced entry has tag 14, DT_SONAME, and value 0x10000, far beyond the small string
  // table. Opening still succeeds, as the offset is only followed when the entry is printed.
  orx_file* bad = l.open("bad.so", shared_bytes(spec));
  ASSERT_NE(bad, nullptr);
  (void)printed(bad, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace elflink_test
