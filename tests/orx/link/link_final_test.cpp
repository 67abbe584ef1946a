// The generic final link: two objects linked into S-records with symbols
// (bytes relocated, pieces filled, the output symbol table chosen by the
// strip and discard rules), fill and data pieces written to a raw binary
// image, and relocatable output that collects the inputs' relocations and
// makes relocations of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/orx/link/link_fixture.h"

namespace {

using link_test::Link;
using link_test::open_object;
using link_test::write_object;

constexpr orx_flags G = SYM_GLOBAL;
constexpr orx_flags L = SYM_LOCAL;

std::string last_message;
// Stands in for the library's error handler. A handler is a plain function with no argument for a
// context, so the text goes to a variable at file level, where each message replaces the one
// before. Text beyond 511 characters is cut off.
void capture_message(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  last_message = buf;
}

// Makes an output section by hand, as a linker script would. The size is fixed here and has to
// cover every piece placed later.
orx_section* output_section(orx_file* out, const char* name, orx_flags flags, orx_vma vma,
                            orx_vma size) {
  orx_section* sec = orx_make_section(out, name);
  EXPECT_NE(sec, nullptr);
  orx_set_section_flags(out, sec, flags);
  orx_set_section_size(out, sec, size);
  sec->vma = sec->lma = vma;
  // An output section is its own output section, just as an input section's field names the
  // section it is placed in.
  sec->output_section = sec;
  return sec;
}

// Places an input section in an output section with an input-section piece.
orx_link_order* place(orx_file* out, orx_section* osec, orx_section* isec, orx_vma offset) {
  // The placement is recorded twice, in the input section and in the piece, and the two must
  // agree. Symbol addresses come from the section's side: a_local, at 2 in a section placed at
  // offset 0 of 0x1000, ends up at 0x1002. The piece's side says which bytes to write where, and
  // its size has to equal the input section's final size or the link stops.
  isec->output_section = osec;
  isec->output_offset = offset;
  isec->final_size = isec->raw_size;
  orx_link_order* p = orx_new_link_order(out, osec);
  p->link_order_type = orx_indirect_link_order;
  p->offset = offset;
  p->size = isec->raw_size;
  p->section = isec;
  return p;
}

// The pattern is 16 bits wide, written high byte first and repeated from the start of the piece:
// 0x1234 over 4 bytes gives 12 34 12 34.
orx_link_order* fill(orx_file* out, orx_section* osec, orx_vma offset, orx_size_type size,
                     unsigned pattern) {
  orx_link_order* p = orx_new_link_order(out, osec);
  p->link_order_type = orx_fill_link_order;
  p->offset = offset;
  p->size = size;
  p->fill = pattern;
  return p;
}

// Holds the two inputs that the tests link. The fixture opens and closes them; each test makes and
// closes its own output, since the target, the sections and the pieces differ from test to test.
class LinkFinal : public ::testing::Test {
 protected:
  // The one relocation is at offset 4 of a.o's .text, against symbol 3 counted from zero, which is
  // helper, with addend 0. Since b.o defines helper at 4 in .data, the linked word is the address
  // given to b's .data plus 4, and it replaces the bytes 05 to 08.
  void SetUp() override {
    // a.o: code that refers to helper through a 32-bit word at 4; locals
    // in the code, in an unplaced section and in an allocated-only one.
    write_object(dir.file("a.o"),
                 {{".text", link_test::kText, "\x01\x02\x03\x04\x05\x06\x07\x08"},
                  {".note", link_test::kDebug & ~SEC_DEBUGGING, "note"},
                  {".bss", link_test::kBss, std::string(4, '\0')}},
                 {{"main", ".text", 0, G},
                  {"a_local", ".text", 2, L},
                  {".L5", ".text", 6, L},
                  {"helper", "*UND*", 0, 0},
                  {"unused_local", ".note", 0, L},
                  {"bss_local", ".bss", 0, L}},
                 {{".text", 4, 3, ORX_RELOC_32, 0}});
    write_object(dir.file("b.o"), {{".data", link_test::kData, "\xaa\xbb\xcc\xdd\xee\xff\x11\x22"}},
                 {{"helper", ".data", 4, G}});
    a = open_object(dir.file("a.o"));
    b = open_object(dir.file("b.o"));
  }
  void TearDown() override {
    orx_close(a);
    orx_close(b);
  }
  // A link changes the inputs' symbols; each link of a test starts afresh.
  void reopen() {
    // The object files on disk are not written by a link, so closing and opening them again is
    // enough to get unchanged symbols.
    TearDown();
    a = open_object(dir.file("a.o"));
    b = open_object(dir.file("b.o"));
  }

  void add_inputs(Link& link) {
    // The final link walks the inputs through this chain, so a's local symbols come before b's in
    // the output. The symbols must also be in the hash table before any piece is linked, or helper
    // would have no value.
    link.info.input_files = a;
    a->next_input = b;
    ASSERT_TRUE(_orx_generic_link_add_symbols(a, &link.info));
    ASSERT_TRUE(_orx_generic_link_add_symbols(b, &link.info));
  }

  std::vector<std::string> symbol_names(orx_file* out) {
    std::vector<std::string> names;
    // The inputs' section symbols are debugging symbols, named by their section here.
    for (unsigned i = 0; i < out->symbol_count; ++i) {
      // A section symbol is listed under its section's name, with a prefix that keeps it apart
      // from ordinary symbols.
      const orx_symbol* sym = out->out_symbols[i];
      names.push_back(sym->flags & SYM_SECTION ? std::string("section ") + sym->section->name
                                               : std::string(sym->name));
    }
    // A table, where there is one, has one slot more than symbol_count counts, for a closing null.
    // An output without symbols may have no table.
    if (out->out_symbols != nullptr) {
      EXPECT_EQ(out->out_symbols[out->symbol_count], nullptr);
    }
    return names;
  }

  testlib::TempDir dir;
  orx_file* a = nullptr;
  orx_file* b = nullptr;
};

TEST_F(LinkFinal, TwoObjectsToSRecordsWithSymbols) {
  std::string path = dir.file("out.srec");
  orx_file* out = orx_openw(path.c_str(), "symbolsrec");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  // The sizes are the sums of the pieces: 8 bytes of code and 4 of fill in .text, 8 bytes from b
  // and 2 of data in .data.
  orx_section* text = output_section(out, ".text", link_test::kText, 0x1000, 12);
  orx_section* data = output_section(out, ".data", link_test::kData, 0x2000, 10);
  orx_section* bss = output_section(out, ".bss", link_test::kBss, 0x3000, 4);
  place(out, text, orx_get_section_by_name(a, ".text"), 0);
  fill(out, text, 8, 4, 0x1234);
  place(out, data, orx_get_section_by_name(b, ".data"), 0);
  static uint8_t bytes[2] = {0x5a, 0xa5};
  orx_link_order* d = orx_new_link_order(out, data);
  d->link_order_type = orx_data_link_order;
  d->offset = 8;
  d->size = 2;
  d->data = bytes;
  // .bss has no bytes to write and so gets no piece, but it still needs an output section to give
  // bss_local an address. a's .note gets neither, which is why unused_local is missing from the
  // names below.
  orx_get_section_by_name(a, ".bss")->output_section = bss;

  Link link(out);
  add_inputs(link);
  ASSERT_TRUE(out->file_target->final_link(out, &link.info)) << orx_errmsg(orx_get_error());
  EXPECT_TRUE(link.rec.log.empty());

  // Locals go out with their input, globals after all inputs; a local of a
  // section with contents that no piece uses is left out.
  std::vector<std::string> names = symbol_names(out);
  ASSERT_GE(names.size(), 6u);
  // The first six names have a fixed order: a's locals and section symbols, then b's. The globals
  // are written from the hash table, so they are sorted before the comparison to keep the test
  // free of the table's order.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"a_local", ".L5", "bss_local", "section .text",
                                      "section .bss", "section .data"}));
  std::vector<std::string> globals(names.begin() + 6, names.end());
  std::sort(globals.begin(), globals.end());
  EXPECT_EQ(globals, (std::vector<std::string>{"helper", "main"}));
  // Closing writes the file, so it has to come before the file is read.
  ASSERT_TRUE(orx_close(out)) << orx_errmsg(orx_get_error());

  std::string text_out = testlib::read_file(path);
  EXPECT_NE(text_out.find("  main $1000\r\n"), std::string::npos) << text_out;
  EXPECT_NE(text_out.find("  helper $2004\r\n"), std::string::npos);
  EXPECT_NE(text_out.find("  a_local $1002\r\n"), std::string::npos);
  EXPECT_NE(text_out.find("  bss_local $3000\r\n"), std::string::npos);

  orx_file* back = orx_openr(path.c_str(), "symbolsrec");
  ASSERT_TRUE(orx_check_format(back, orx_object));
  // S-records carry addresses and no section names, so what is read back is looked up by address.
  std::map<orx_vma, std::string> image;
  for (orx_section* s = back->sections; s; s = s->next) {
    std::string buf(s->raw_size, '\0');
    ASSERT_TRUE(orx_get_section_contents(back, s, buf.data(), 0, s->raw_size));
    image[s->vma] = buf;
  }
  orx_close(back);
  // The word at 4 holds helper's address; the fill follows the code.
  EXPECT_EQ(image[0x1000], std::string("\x01\x02\x03\x04\x00\x00\x20\x04\x12\x34\x12\x34", 12));
  // The eight bytes of b's .data, then the data piece at offset 8.
  EXPECT_EQ(image[0x2000], "\xaa\xbb\xcc\xdd\xee\xff\x11\x22\x5a\xa5");
}

TEST_F(LinkFinal, StripAndDiscardChooseTheSymbols) {
  struct Case {
    orx_link_strip strip;
    orx_link_discard discard;
    std::vector<std::string> names;  // sorted
  };
  // discard_l drops .L5 but keeps a_local. strip_debugger takes the section symbols away, which
  // count as debugging symbols, and discard_all takes the locals, so two globals are left.
  // strip_some keeps what the keep table names, a local included, and so loses helper. strip_all
  // leaves nothing, though the keep table is filled in that case too.
  const Case cases[] = {
      {strip_none,
       discard_l,
       {"a_local", "bss_local", "helper", "main", "section .bss", "section .data",
        "section .text"}},
      {strip_debugger, discard_all, {"helper", "main"}},
      {strip_some, discard_none, {"a_local", "main"}},
      {strip_all, discard_none, {}},
  };
  for (const auto& c : cases) {
    reopen();
    orx_file* out = orx_openw(dir.file("out.srec").c_str(), "srec");
    ASSERT_TRUE(orx_set_format(out, orx_object));
    orx_section* text = output_section(out, ".text", link_test::kText, 0, 12);
    place(out, text, orx_get_section_by_name(a, ".text"), 0);
    orx_section* data = output_section(out, ".data", link_test::kData, 0x100, 8);
    place(out, data, orx_get_section_by_name(b, ".data"), 0);
    // Gives bss_local a place in the output; a .bss section of its own is not needed here, as the
    // names are checked and not the addresses.
    orx_get_section_by_name(a, ".bss")->output_section = data;
    orx_hash_table keep;
    ASSERT_TRUE(orx_hash_table_init(&keep, orx_hash_newfunc));
    orx_hash_lookup(&keep, "main", true, true);
    orx_hash_lookup(&keep, "a_local", true, true);
    {
      Link link(out);
      link.info.strip_mode = c.strip;
      link.info.discard_mode = c.discard;
      link.info.keep_hash = &keep;
      add_inputs(link);
      ASSERT_TRUE(_orx_generic_final_link(out, &link.info));
      std::vector<std::string> names = symbol_names(out);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.names) << c.strip << "/" << c.discard;
    }
    orx_hash_table_free(&keep);
    orx_close(out);
  }
}

// Outside the generic final link (as a back end's own final link uses it),
// an input-section piece first gives the input's symbols their link values.
TEST_F(LinkFinal, AnInputSectionPieceOnItsOwnResolvesThroughTheTable) {
  std::string path = dir.file("out.bin");
  orx_file* out = orx_openw(path.c_str(), "binary");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* text = output_section(out, ".text", link_test::kText, 0, 8);
  // helper needs an address, but b's bytes are not part of this test. The no-load section at
  // 0x4000 gives the address and stays out of the raw image, which is expected to be just the 8
  // bytes of .text. The word at 4 becomes 0x4000 + 4, or 00 00 40 04.
  orx_section* data = output_section(out, ".data", link_test::kNoLoad, 0x4000, 8);
  orx_link_order* p = place(out, text, orx_get_section_by_name(a, ".text"), 0);
  orx_get_section_by_name(b, ".data")->output_section = data;
  Link link(out);
  add_inputs(link);
  // One piece is linked directly, with no final link before it to set the symbols' values. The
  // call has to take helper's value from the hash table, which add_inputs has filled.
  ASSERT_TRUE(_orx_default_link_order(out, &link.info, text, p)) << orx_errmsg(orx_get_error());
  EXPECT_TRUE(link.rec.log.empty());
  ASSERT_TRUE(orx_close(out));
  EXPECT_EQ(testlib::read_file(path), std::string("\x01\x02\x03\x04\x00\x00\x40\x04", 8));
}

TEST_F(LinkFinal, FileNameSymbolsForTheChosenSection) {
  orx_file* out = orx_openw(dir.file("out.srec").c_str(), "srec");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* text = output_section(out, ".text", link_test::kText, 0, 8);
  orx_section* data = output_section(out, ".data", link_test::kData, 0x100, 8);
  place(out, text, orx_get_section_by_name(a, ".text"), 0);
  place(out, data, orx_get_section_by_name(b, ".data"), 0);
  Link link(out);
  // Asks for a file name symbol for each input that has a section placed in data. a has its .text
  // in another output section and gets none.
  link.info.file_symbol_section = data;
  link.info.strip_mode = strip_debugger;
  link.info.discard_mode = discard_all;
  add_inputs(link);
  ASSERT_TRUE(_orx_generic_final_link(out, &link.info));
  // Only b has a section in the chosen output section.
  ASSERT_GE(out->symbol_count, 1u);
  // This compares pointers, not text: the symbol uses the input's own filename string. It is there
  // although strip_debugger and discard_all remove the other locals, and it comes before the
  // globals.
  EXPECT_EQ(out->out_symbols[0]->name, b->filename);
  EXPECT_EQ(out->out_symbols[0]->flags, SYM_LOCAL | SYM_FILE);
  EXPECT_EQ(out->symbol_count, 3u);  // and the two globals
  orx_close(out);
}

TEST(LinkOrders, FillAndDataPiecesInARawImage) {
  struct Case {
    const char* what;
    orx_link_order_type type;
    orx_size_type size;
    unsigned fill;
    std::string expected;
  };
  const Case cases[] = {
      {"odd length", orx_fill_link_order, 5, 0x1234, "\x12\x34\x12\x34\x12"},
      {"one-byte pattern", orx_fill_link_order, 4, 0xff, std::string("\x00\xff\x00\xff", 4)},
      {"only the low 16 bits", orx_fill_link_order, 3, 0xabcd5678, "\x56\x78\x56"},
      {"data", orx_data_link_order, 3, 0, "xyz"},
  };
  for (const auto& c : cases) {
    testlib::TempDir dir;
    std::string path = dir.file("out.bin");
    orx_file* out = orx_openw(path.c_str(), "binary");
    ASSERT_TRUE(orx_set_format(out, orx_object));
    // The section has one byte more than the piece, which starts at 1. The first byte is skipped
    // in the comparison, and a pattern that begins with its high byte at offset 1 shows that it is
    // counted from the piece and not from the section.
    orx_section* sec = output_section(out, ".data", link_test::kData, 0, c.size + 1);
    static uint8_t xyz[] = {'x', 'y', 'z'};
    orx_link_order* p = orx_new_link_order(out, sec);
    p->link_order_type = c.type;
    p->offset = 1;
    p->size = c.size;
    if (c.type == orx_fill_link_order)
      p->fill = c.fill;
    else
      p->data = xyz;
    // An empty link info is enough: fill and data pieces need no hash table and no callbacks.
    orx_link_info info{};
    ASSERT_TRUE(_orx_default_link_order(out, &info, sec, p)) << c.what;
    ASSERT_TRUE(orx_close(out));
    EXPECT_EQ(testlib::read_file(path).substr(1), c.expected) << c.what;
  }
}

TEST(LinkOrders, NewPiecesJoinTheEndAndRelocationPiecesAreCounted) {
  testlib::TempDir dir;
  orx_file* out = orx_openw(dir.file("o").c_str(), "srec");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* sec = orx_make_section(out, ".text");
  const orx_link_order_type types[] = {orx_fill_link_order, orx_section_reloc_link_order,
                                       orx_data_link_order, orx_symbol_reloc_link_order};
  // The type is set after the piece has joined the list, so relocation pieces can't be counted as
  // they are made. The count walks the list and reads the types then: two of these four.
  for (orx_link_order_type t : types) orx_new_link_order(out, sec)->link_order_type = t;
  std::vector<orx_link_order_type> seen;
  for (orx_link_order* p = sec->link_orders_first; p; p = p->next)
    seen.push_back(p->link_order_type);
  EXPECT_EQ(seen, std::vector<orx_link_order_type>(std::begin(types), std::end(types)));
  EXPECT_EQ(sec->link_orders_last->link_order_type, orx_symbol_reloc_link_order);
  EXPECT_EQ(_orx_count_link_order_relocs(sec->link_orders_first), 2u);
  EXPECT_EQ(_orx_count_link_order_relocs(nullptr), 0u);
  EXPECT_FALSE(out->file_target->link_split_section(out, sec));
  orx_close(out);
}

TEST_F(LinkFinal, RelocatableOutputCollectsRelocations) {
  orx_file* out = orx_openw(dir.file("r.o").c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  ASSERT_TRUE(out->file_target->set_arch_mach(out, orx_arch_powerpc, 0));
  orx_section* text = output_section(out, ".text", link_test::kText, 0, 16);
  orx_section* data = output_section(out, ".data", link_test::kData, 0, 8);
  place(out, text, orx_get_section_by_name(a, ".text"), 0);
  fill(out, text, 8, 8, 0);
  place(out, data, orx_get_section_by_name(b, ".data"), 0);
  orx_get_section_by_name(a, ".bss")->output_section = data;
  // The pieces point to these two structures, so they have to live until the link is done. The
  // last value is the addend; the middle member is set to a section or a name, according to the
  // type of the piece.
  orx_link_order_reloc section_reloc{ORX_RELOC_32, {}, 8};
  section_reloc.section = data;
  orx_link_order_reloc symbol_reloc{ORX_RELOC_32, {}, 3};
  symbol_reloc.name = "main";
  orx_link_order* p = orx_new_link_order(out, text);
  p->link_order_type = orx_section_reloc_link_order;
  // The two relocation pieces, at 8 and 12, lie within the fill that covers 8 to 15, each on a
  // word of its own.
  p->offset = 8;
  p->reloc = &section_reloc;
  p = orx_new_link_order(out, text);
  p->link_order_type = orx_symbol_reloc_link_order;
  p->offset = 12;
  p->reloc = &symbol_reloc;

  Link link(out);
  link.info.relocatable = true;
  add_inputs(link);
  ASSERT_TRUE(_orx_generic_final_link(out, &link.info)) << orx_errmsg(orx_get_error());
  // One relocation from a.o and one from each relocation piece, in the order of the pieces in the
  // section.
  ASSERT_EQ(text->reloc_count, 3u);
  EXPECT_TRUE(text->flags & SEC_RELOC);
  EXPECT_EQ(data->reloc_count, 0u);
  // The input's relocation, moved to its place in the output.
  EXPECT_EQ(text->out_relocs[0]->reloc_address, 4u);
  EXPECT_STREQ((*text->out_relocs[0]->symbol_ptr)->name, "helper");
  // The pieces' relocations: against the section symbol, and the symbol.
  EXPECT_EQ(text->out_relocs[1]->reloc_address, 8u);
  EXPECT_EQ(*text->out_relocs[1]->symbol_ptr, data->symbol);
  EXPECT_EQ(text->out_relocs[1]->addend, 8u);
  EXPECT_EQ(text->out_relocs[2]->reloc_address, 12u);
  EXPECT_STREQ((*text->out_relocs[2]->symbol_ptr)->name, "main");
  EXPECT_EQ(text->out_relocs[2]->addend, 3u);
  EXPECT_TRUE(orx_close(out)) << orx_errmsg(orx_get_error());

  // Read back, the object has the three relocations.
  orx_file* back = open_object(dir.file("r.o"));
  orx_section* rtext = orx_get_section_by_name(back, ".text");
  ASSERT_NE(rtext, nullptr);
  EXPECT_EQ(rtext->reloc_count, 3u);
  orx_close(back);
}

TEST_F(LinkFinal, ARelocationPieceForAnUnknownSymbolIsUnattached) {
  orx_file* out = orx_openw(dir.file("r.o").c_str(), "elf32-vastro");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* text = output_section(out, ".text", link_test::kText, 0, 4);
  orx_link_order_reloc symbol_reloc{ORX_RELOC_32, {}, 0};
  // No input is added, so the hash table has no entry for this name.
  symbol_reloc.name = "nowhere";
  orx_link_order* p = orx_new_link_order(out, text);
  p->link_order_type = orx_symbol_reloc_link_order;
  p->reloc = &symbol_reloc;
  Link link(out);
  link.info.relocatable = true;
  // Even when the linker lets it pass, the piece cannot be made.
  EXPECT_FALSE(_orx_generic_final_link(out, &link.info));
  EXPECT_EQ(link.rec.log, std::vector<std::string>{"unattached_reloc nowhere"});
  EXPECT_EQ(orx_get_error(), orx_error_bad_value);
  orx_close(out);
}

TEST_F(LinkFinal, RelocatableLinkIntoAnOutputWithoutRelocations) {
  orx_file* out = orx_openw(dir.file("out.srec").c_str(), "srec");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* text = output_section(out, ".text", link_test::kText, 0, 8);
  orx_link_order* p = place(out, text, orx_get_section_by_name(a, ".text"), 0);
  Link link(out);
  link.info.relocatable = true;
  // The handler is put back right after the call, so that messages from other tests still go to
  // the usual place.
  orx_error_handler_type saved = orx_set_error_handler(capture_message);
  // S-records can't hold relocations, so a relocatable link has nowhere to put a's. The call
  // refuses, names both formats in the message and sets wrong_format.
  EXPECT_FALSE(_orx_default_link_order(out, &link.info, text, p));
  orx_set_error_handler(saved);
  EXPECT_EQ(last_message,
            "Attempt to do relocateable link with elf32-vastro input and srec output");
  EXPECT_EQ(orx_get_error(), orx_error_wrong_format);
  orx_close(out);
}

TEST_F(LinkFinal, APieceThatDisagreesWithItsSectionStops) {
  orx_file* out = orx_openw(dir.file("out.srec").c_str(), "srec");
  ASSERT_TRUE(orx_set_format(out, orx_object));
  orx_section* text = output_section(out, ".text", link_test::kText, 0, 16);
  orx_link_order* p = place(out, text, orx_get_section_by_name(a, ".text"), 0);
  // The output section has room for 16 bytes, so the failure comes from the mismatch between the
  // piece and the 8 bytes of its input section and not from a write past the end.
  p->size = 16;  // more than the input section holds
  Link link(out);
  orx_error_handler_type saved = orx_set_error_handler(capture_message);
  EXPECT_FALSE(_orx_default_link_order(out, &link.info, text, p));
  orx_set_error_handler(saved);
  EXPECT_NE(last_message.find("assertion"), std::string::npos);
  orx_close(out);
}

}  // namespace

namespace {

// These targets share the generic link functions, so a test that calls through an output's
// file_target and one that names the generic function reach the same code.
TEST(LinkOrders, SimpleTargetsLinkThroughTheGenericOperations) {
  for (const orx_target* t : {&srec_vec, &symbolsrec_vec, &tekhex_vec, &ihex_vec, &binary_vec}) {
    SCOPED_TRACE(t->vector_name);
    EXPECT_EQ(t->link_hash_table_create, &_orx_generic_link_hash_table_create);
    EXPECT_EQ(t->link_add_symbols, &_orx_generic_link_add_symbols);
    EXPECT_EQ(t->final_link, &_orx_generic_final_link);
    EXPECT_EQ(t->link_split_section, &_orx_generic_link_split_section);
  }
}

}  // namespace
