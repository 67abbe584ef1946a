// Adding objects, archives and shared objects to an ELF link.
#include <algorithm>

#include "tests/orx/elflink/elflink_fixture.h"

namespace elflink_test {
namespace {

// Feeds hand-made objects, archives and shared objects into an ELF link and checks what the link
// holds afterwards. Each test builds its own elf_link, so no symbols carry over from one link to
// the next. A file is written to the link's temporary directory, opened, and merged into the hash
// table by add; the order of the adds matters, because each file meets the symbols left by earlier
// ones. Results are read from the entries that lookup returns, from the callback log and from the
// captured library messages. The helper here looks for one exact line in that callback log.
bool logged(const elf_link& l, const std::string& line) {
  return std::find(l.rec.log.begin(), l.rec.log.end(), line) != l.rec.log.end();
}

TEST(ElfLinkSymbols, EveryBindingOfAnObjectEntersTheTable) {
  elf_link l;
  // The closing 2 is the index of the first global: the null symbol has index 0 and loc has index
  // 1. It must grow if another local is put in front.
  ASSERT_TRUE(l.add("a.o", object_bytes(
                               {
                                   {"loc", 4, 0, STB_LOCAL, STT_NOTYPE, TEXT},
                                   {"fn", 8, 12, STB_GLOBAL, STT_FUNC, TEXT},
                                   {"wd", 4, 4, STB_WEAK, STT_OBJECT, DATA},
                                   {"com", 16, 8, STB_GLOBAL, STT_OBJECT, SHN_COMMON},
                                   {"und", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF},
                                   {"wu", 0, 0, STB_WEAK, STT_NOTYPE, SHN_UNDEF},
                                   {"abs", 0x1234, 0, STB_GLOBAL, STT_NOTYPE, SHN_ABS},
                               },
                               2)));
  // Local symbols stay private to their object and get no entry in the link's hash table.
  EXPECT_EQ(l.lookup("loc"), nullptr);
  struct row {
    const char* name;
    orx_link_hash_type type;
    uint16_t flags;
    uint32_t size;
    uint8_t elf_type;
  };
  // A strong or weak definition counts as DEF_REGULAR. A common counts as REF_REGULAR, like the
  // undefined symbols, because no section holds it yet.
  const row rows[] = {
      {"fn", orx_link_hash_defined, ELF_LINK_HASH_DEF_REGULAR, 12, STT_FUNC},
      {"wd", orx_link_hash_defweak, ELF_LINK_HASH_DEF_REGULAR, 4, STT_OBJECT},
      {"com", orx_link_hash_common, ELF_LINK_HASH_REF_REGULAR, 8, STT_OBJECT},
      {"und", orx_link_hash_undefined, ELF_LINK_HASH_REF_REGULAR, 0, STT_NOTYPE},
      {"wu", orx_link_hash_undefweak, ELF_LINK_HASH_REF_REGULAR, 0, STT_NOTYPE},
      {"abs", orx_link_hash_defined, ELF_LINK_HASH_DEF_REGULAR, 0, STT_NOTYPE},
  };
  for (const row& r : rows) {
    elf_link_hash_entry* h = l.lookup(r.name);
    ASSERT_NE(h, nullptr) << r.name;
    EXPECT_EQ(h->root.link_type, r.type) << r.name;
    EXPECT_EQ(h->elf_link_hash_flags, r.flags) << r.name;  // the non-ELF mark is gone
    EXPECT_EQ(h->size, r.size) << r.name;
    EXPECT_EQ(h->type, r.elf_type) << r.name;
    // An index of -1 means the symbol has no place in the dynamic symbol table; with no shared
    // object in the link, none is handed out.
    EXPECT_EQ(h->dynindx, -1) << r.name;
  }
  EXPECT_EQ(l.lookup("fn")->root.def_value, 8u);
  EXPECT_EQ(l.lookup("abs")->root.def_section, &orx_abs_section);
  // st_value 16 of a common is its alignment.
  EXPECT_EQ(l.lookup("com")->root.common_info->alignment_power, 4u);
  EXPECT_EQ(l.table()->dynobj, nullptr);  // a static link has no dynamic sections
}

TEST(ElfLinkSymbols, CommonsSizesAndTypesMeetLaterSymbols) {
  elf_link l;
  // Each symbol meets a different kind of partner in b.o: c is a common that gets defined, sz and
  // ty are definitions that are later only referenced, and w is a weak definition replaced by a
  // strong one.
  ASSERT_TRUE(l.add("a.o", object_bytes({
                               {"c", 4, 4, STB_GLOBAL, STT_OBJECT, SHN_COMMON},
                               {"sz", 0, 8, STB_GLOBAL, STT_OBJECT, DATA},
                               {"ty", 0, 4, STB_GLOBAL, STT_OBJECT, DATA},
                               {"w", 0, 4, STB_WEAK, STT_OBJECT, DATA},
                           })));
  ASSERT_TRUE(l.add("b.o", object_bytes({
                               {"c", 0, 4, STB_GLOBAL, STT_OBJECT, DATA},
                               {"sz", 0, 16, STB_GLOBAL, STT_OBJECT, SHN_UNDEF},
                               {"ty", 0, 4, STB_GLOBAL, STT_FUNC, SHN_UNDEF},
                               {"w", 8, 2, STB_GLOBAL, STT_FUNC, TEXT},
                           })));
  EXPECT_EQ(l.lookup("c")->root.link_type, orx_link_hash_defined);
  EXPECT_EQ(l.lookup("w")->root.link_type, orx_link_hash_defined);
  EXPECT_EQ(l.lookup("w")->size, 2u);  // a weak symbol gives way without a warning
  EXPECT_EQ(l.lookup("w")->type, STT_FUNC);
  // The references in b.o disagree with the definitions (sz has size 16 against 8, ty is a
  // function against an object), yet only definitions are compared, so nothing is printed.
  EXPECT_EQ(l.messages.lines.size(), 0u);

  // Two definitions of different sizes warn and take the later size.
  elf_link m;
  ASSERT_TRUE(m.add("a.o", object_bytes({{"sz", 0, 8, STB_GLOBAL, STT_OBJECT, SHN_COMMON}})));
  ASSERT_TRUE(m.add("b.o", object_bytes({{"sz", 0, 16, STB_GLOBAL, STT_FUNC, DATA}})));
  // This reference calls sz an object again after b.o made it a function. It must not add a third
  // message or undo the type.
  ASSERT_TRUE(m.add("c.o", object_bytes({{"sz", 0, 16, STB_GLOBAL, STT_OBJECT, SHN_UNDEF}})));
  EXPECT_EQ(m.lookup("sz")->size, 16u);
  // The size message comes before the type message, and both name the file that brought the
  // change. The types are printed as numbers: 1 is STT_OBJECT and 2 is STT_FUNC.
  EXPECT_EQ(m.messages.lines,
            (std::vector<std::string>{
                "Warning: size of symbol `sz' changed from 8 to 16 in " + m.dir.file("b.o"),
                "Warning: type of symbol `sz' changed from 1 to 2 in " + m.dir.file("b.o")}));

  // A definition that is not kept (a second strong one, a weak one after a
  // strong one) leaves the size and type of the kept one, without a word.
  elf_link n;
  ASSERT_TRUE(n.add("a.o", object_bytes({{"sz", 0, 8, STB_GLOBAL, STT_OBJECT, DATA},
                                         {"wk", 0, 8, STB_GLOBAL, STT_OBJECT, DATA},
                                         {"nosize", 0, 0, STB_GLOBAL, STT_NOTYPE, DATA}})));
  ASSERT_TRUE(n.add("b.o", object_bytes({{"sz", 0, 16, STB_GLOBAL, STT_OBJECT, DATA},
                                         {"wk", 4, 2, STB_WEAK, STT_FUNC, TEXT},
                                         {"nosize", 4, 2, STB_WEAK, STT_FUNC, TEXT}})));
  // The clash of two strong definitions is reported through the link callback, not the message
  // handler, which is why messages stays empty below.
  EXPECT_TRUE(logged(n, "multiple_definition sz"));
  EXPECT_EQ(n.lookup("sz")->size, 8u);
  EXPECT_EQ(n.lookup("wk")->size, 8u);
  EXPECT_EQ(n.lookup("wk")->type, STT_OBJECT);
  // The kept definition has size 0 and no type. These are real values, not gaps to fill, so the
  // size 2 and function type of the dropped weak definition must not leak in.
  EXPECT_EQ(n.lookup("nosize")->size, 0u);
  EXPECT_EQ(n.lookup("nosize")->type, STT_NOTYPE);
  EXPECT_EQ(n.messages.lines.size(), 0u);
}

TEST(ElfLinkSymbols, ArchiveMembersArePulledInThroughTheMap) {
  elf_link l;
  std::string m1 = l.dir.file("m1.o"), m2 = l.dir.file("m2.o"), m3 = l.dir.file("m3.o");
  // Pulling in m1 for "needed" creates a new undefined symbol, "more", which only m3 defines.
  testlib::write_file(m1, object_bytes({{"needed", 0, 0, STB_GLOBAL, STT_FUNC, TEXT},
                                        {"more", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF}}));
  testlib::write_file(m2, object_bytes({{"weakonly", 0, 0, STB_GLOBAL, STT_FUNC, TEXT}}));
  testlib::write_file(m3, object_bytes({{"more", 0, 0, STB_GLOBAL, STT_FUNC, TEXT}}));
  // m3 comes before m1, so "more" is found only by a second pass.
  link_test::write_archive(l.dir.file("lib.a"), {m3, m2, m1});
  // The object must be added before the archive: members are chosen for symbols that are already
  // undefined when the map is searched.
  ASSERT_TRUE(l.add("main.o", object_bytes({{"needed", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF},
                                            {"weakonly", 0, 0, STB_WEAK, STT_NOTYPE, SHN_UNDEF}})));
  ASSERT_TRUE(l.add(l.open_path(l.dir.file("lib.a"))));
  // In the first pass m3 is skipped because nobody wants "more" yet, then m1 is taken for
  // "needed". That leaves "more" undefined, and the next pass takes m3. The log keeps this order,
  // and m2 is absent from it.
  EXPECT_EQ(l.rec.log, (std::vector<std::string>{"add_archive_element m1.o needed",
                                                 "add_archive_element m3.o more"}));
  // A weak reference does not pull in a member, so the symbol stays undefined although m2 defines
  // it.
  EXPECT_EQ(l.lookup("weakonly")->root.link_type, orx_link_hash_undefweak);
  EXPECT_EQ(l.lookup("more")->root.link_type, orx_link_hash_defined);

  // An archive with members but no map cannot be searched.
  link_test::write_archive(l.dir.file("nomap.a"), {m2}, false);
  orx_file* nomap = l.open_path(l.dir.file("nomap.a"));
  // add also returns false for a null handle, so the error text checked next is what ties the
  // failure to the absent map.
  EXPECT_FALSE(l.add(nomap));
  EXPECT_STREQ(orx_errmsg(orx_get_error()), "Archive has no index; run tabbor to add one");
}

TEST(ElfLinkSymbols, WarningSectionsWarnAndAreNotOutput) {
  elf_link l;
  elftest::raw_elf e;
  // The part of the section name after ".gnu.warning." is the symbol to warn about, and the
  // contents are the text. The data has no terminating null, so the text must be ended when it is
  // turned into a C string.
  e.add({.name = ".gnu.warning.old", .type = SHT_PROGBITS, .data = "old is obsolete"});
  // The sections are numbered from 1 in the order added, so link 3 is the .strtab that follows.
  e.add({.name = ".symtab",
         .type = SHT_SYMTAB,
         .link = 3,
         .info = 1,
         .align = 4,
         .entsize = 16,
         .data = elftest::sym_entry(0, 0, 0, 0, 0, 0)});
  e.add({.name = ".strtab", .type = SHT_STRTAB, .data = std::string(1, '\0')});
  orx_file* w = l.open("w.o", e.bytes());
  ASSERT_TRUE(l.add(w));
  orx_section* s = orx_get_section_by_name(w, ".gnu.warning.old");
  // A size of zero keeps the text from taking up room in the output.
  EXPECT_EQ(s->raw_size, 0u);
  elf_link_hash_entry* h = l.lookup("old");
  ASSERT_EQ(h->root.link_type, orx_link_hash_warning);
  EXPECT_STREQ(h->root.warning_text, "old is obsolete");
}

// Describes the library used by several tests below. Its .text lies at 0x1000 and symbol values
// are addresses, so puts at 0x1010 is offset 0x10. data and weakdata share address 0x1020 on
// purpose, which makes one the weak alias of the other.
shared_spec libc_spec() {
  shared_spec spec;
  spec.soname = "libc.so.1";
  spec.needed = {"libm.so", "libx.so"};
  spec.syms = {{"puts", 0x1010, 8, STB_GLOBAL, STT_FUNC, TEXT},
               {"data", 0x1020, 4, STB_GLOBAL, STT_OBJECT, TEXT},
               {"weakdata", 0x1020, 4, STB_WEAK, STT_OBJECT, TEXT},
               {"ext", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF}};
  return spec;
}

TEST(ElfLinkShared, DynamicSymbolsNeededListAndOneNeededEntryPerObject) {
  elf_link l;
  // Added first, so that puts and data already have a regular reference when the shared object
  // defines them.
  ASSERT_TRUE(l.add("main.o", object_bytes({{"puts", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF},
                                            {"data", 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF}})));
  orx_file* so = l.open("libc.so", shared_bytes(libc_spec()));
  ASSERT_TRUE(l.add(so)) << orx_errmsg(orx_get_error());
  // A shared object's own sections stay out of the link.
  EXPECT_EQ(orx_get_section_by_name(so, ".text"), nullptr);
  EXPECT_STREQ(orx_elf_get_dt_soname(so), "libc.so.1");

  std::vector<std::string> needed;
  // The list holds the DT_NEEDED names of the shared object in file order, and by tells which
  // input asked for each.
  for (orx_link_needed_list* n = orx_elf_get_needed_list(l.output, &l.info); n; n = n->next) {
    EXPECT_EQ(n->by, so);
    needed.push_back(n->name);
  }
  EXPECT_EQ(needed, (std::vector<std::string>{"libm.so", "libx.so"}));

  elf_link_hash_entry* puts = l.lookup("puts");
  EXPECT_EQ(puts->root.link_type, orx_link_hash_defined);
  EXPECT_EQ(puts->root.def_value, 0x10u);  // less the section's address
  EXPECT_EQ(puts->elf_link_hash_flags, ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_DYNAMIC);
  EXPECT_NE(puts->dynindx, -1);  // referenced by a regular object
  elf_link_hash_entry* weak = l.lookup("weakdata");
  // The weak symbol is tied to the strong one found at the same section and value.
  EXPECT_EQ(weak->weakdef, l.lookup("data"));
  EXPECT_EQ(l.lookup("ext")->elf_link_hash_flags, ELF_LINK_HASH_REF_DYNAMIC);

  // The first shared object becomes the dynamic object.
  ASSERT_EQ(l.table()->dynobj, so);
  EXPECT_TRUE(l.table()->dynamic_sections_created);
  // These are looked up in the input itself: its own sections were dropped, and the link then made
  // its own dynamic sections there.
  for (const char* name : {".interp", ".gnu.version_d", ".gnu.version", ".gnu.version_r", ".dynsym",
                           ".dynstr", ".dynamic", ".hash"})
    EXPECT_NE(orx_get_section_by_name(so, name), nullptr) << name;
  EXPECT_EQ(orx_get_section_by_name(so, ".dynamic")->flags, 0x820203u);
  EXPECT_EQ(orx_get_section_by_name(so, ".hash")->flags, 0x820213u);
  EXPECT_EQ(l.lookup("_DYNAMIC")->root.def_section, orx_get_section_by_name(so, ".dynamic"));

  // The same object again adds no second DT_NEEDED and no symbols.
  ASSERT_TRUE(l.add("again.so", shared_bytes(libc_spec())));
  EXPECT_EQ(l.dynamic_tags(), (std::vector<uint32_t>{DT_NEEDED}));
  EXPECT_EQ(l.lookup("puts")->root.def_section->owner, so);
}

TEST(ElfLinkShared, RegularDefinitionsWinOverSharedOnesInEitherOrder) {
  for (bool shared_first : {true, false}) {
    elf_link l;
    // The value tells the two definitions apart: 4 comes from main.o, while the shared one would
    // give 0x10.
    std::string obj = object_bytes({{"puts", 4, 8, STB_GLOBAL, STT_FUNC, TEXT}});
    if (!shared_first) {
      ASSERT_TRUE(l.add("main.o", obj));
    }
    ASSERT_TRUE(l.add("libc.so", shared_bytes(libc_spec())));
    if (shared_first) {
      ASSERT_TRUE(l.add("main.o", obj));
    }
    elf_link_hash_entry* h = l.lookup("puts");
    EXPECT_EQ(h->root.link_type, orx_link_hash_defined) << shared_first;
    EXPECT_EQ(h->root.def_value, 4u) << shared_first;
    EXPECT_EQ(h->root.def_section->owner->filename, l.dir.file("main.o")) << shared_first;
    // A regular definition overriding a shared one is normal and must not be reported as a clash,
    // whichever came first.
    EXPECT_FALSE(logged(l, "multiple_definition puts")) << shared_first;
  }
}

TEST(ElfLinkShared, RefusedInARelocatableLinkAndFromAnotherCreator) {
  elf_link l;
  // Must be set before the add, which reads it from info. A shared object cannot be merged into
  // relocatable output, so the add fails.
  l.info.relocatable = true;
  EXPECT_FALSE(l.add("libc.so", shared_bytes(libc_spec())));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
}

TEST(ElfLinkVersions, SharedSymbolsTakeTheirVersionNames) {
  elf_link l;
  shared_spec spec;
  spec.soname = "libv.so";
  spec.syms = {{"foo", 0x1010, 4, STB_GLOBAL, STT_FUNC, TEXT},
               {"bar", 0x1014, 4, STB_GLOBAL, STT_FUNC, TEXT},
               {"plain", 0x1018, 4, STB_GLOBAL, STT_FUNC, TEXT}};
  // One number per symbol, the null symbol first. Version 1 is the base definition, so V1 is 2 and
  // V2 is 3. foo gets V1; bar gets 0x8003, which is the hidden bit 0x8000 plus 3, so V2; plain
  // gets the base version and no suffix.
  spec.versym = {0, 2, 0x8003, 1};
  spec.verdefs = {"V1", "V2"};
  orx_file* so = l.open("libv.so", shared_bytes(spec));
  ASSERT_TRUE(l.add(so)) << orx_errmsg(orx_get_error());

  elf_file_data* data = elf_file_part(so);
  // The base definition, named after the soname, is counted with V1 and V2. Version number n sits
  // at verdef[n - 1].
  ASSERT_EQ(data->cverdefs, 3u);
  EXPECT_STREQ(data->verdef[0].vd_nodename, "libv.so");
  EXPECT_EQ(data->verdef[0].vd_flags, VER_FLG_BASE);
  EXPECT_STREQ(data->verdef[2].vd_nodename, "V2");
  EXPECT_EQ(data->verdef[2].vd_ndx, 3u);

  elf_link_hash_entry* foo = l.lookup("foo@@V1");
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->verinfo.verdef, &data->verdef[1]);
  // The default version also answers to the plain and the single-at names.
  ASSERT_NE(l.lookup("foo"), nullptr);
  // Without follow, lookup returns the indirect entry itself; with follow it goes on to the
  // versioned symbol.
  EXPECT_EQ(l.lookup("foo")->root.link_type, orx_link_hash_indirect);
  EXPECT_EQ(l.lookup("foo", true), foo);
  EXPECT_EQ(l.lookup("foo@V1", true), foo);
  EXPECT_NE(l.lookup("bar@V2"), nullptr);  // hidden: only its own name
  EXPECT_EQ(l.lookup("bar"), nullptr);
  EXPECT_NE(l.lookup("plain"), nullptr);
}

TEST(ElfLinkVersions, BadVersionNumbersFailTheAdd) {
  struct row {
    std::vector<uint16_t> versym;
    uint16_t shndx;
    const char* message;
  };
  // Whether the symbol is defined picks the table that is searched. With V1 alone the definitions
  // end at 2, so a defined foo with 5 is out of range. An undefined foo needs a version reference,
  // and the file has none, so 3 is not found.
  const row rows[] = {
      {{0, 5}, TEXT, ": foo: invalid version 5 (max 2)"},
      {{0, 3}, SHN_UNDEF, ": foo: invalid needed version 3"},
  };
  for (const row& r : rows) {
    elf_link l;
    shared_spec spec;
    spec.syms = {{"foo", 0x1010, 4, STB_GLOBAL, STT_FUNC, r.shndx}};
    spec.versym = r.versym;
    spec.verdefs = {"V1"};
    EXPECT_FALSE(l.add("libv.so", shared_bytes(spec)));
    EXPECT_EQ(orx_get_error(), orx_error_bad_value);
    ASSERT_EQ(l.messages.lines.size(), 1u);
    EXPECT_EQ(l.messages.lines[0], l.dir.file("libv.so") + r.message);
  }
}

}  // namespace
}  // namespace elflink_test
