// The generic COFF routines through a test-only COFF vector. Its back end
// uses the classic big-endian layouts: file header 20 bytes, optional header
// 28 (entry at 16), section header 40, symbol and auxiliary entry 18, line
// entry 6, relocation 10.
#include "orx/coff/coff.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "orx/formats/simple-vec.h"
#include "orx/orx.h"
#include "tests/orx/test_vectors.h"
#include "tests/testlib/testlib.h"

namespace {

using orx_test::VectorSwap;

// Reads an 18-byte symbol entry. Four leading zero bytes mean that the next four are a
// string-table offset; otherwise all eight bytes are the name, which has no terminator when it is
// exactly eight characters long.
void sym_in(orx_file*, const uint8_t* e, coff_internal_syment* s) {
  *s = {};
  if (orx_getb32(e) == 0) {
    s->n_zeroes = 0;
    s->n_offset = orx_getb32(e + 4);
  } else {
    // Any non-zero value marks the name as inline; the name bytes themselves are copied
    // separately.
    s->n_zeroes = 1;
    std::memcpy(s->n_name, e, 8);
  }
  s->n_value = orx_getb32(e + 8);
  // The section number is signed: 0xfffe must become -2, the debugging section, and not 65534.
  s->n_scnum = static_cast<int16_t>(orx_getb16(e + 12));
  s->n_type = static_cast<uint16_t>(orx_getb16(e + 14));
  s->n_sclass = e[16];
  s->n_numaux = e[17];
}

// The reverse of sym_in. The offset form is used only when n_zeroes is 0 and n_offset is not, so
// an entry with both at zero falls back to the inline name bytes.
unsigned sym_out(orx_file*, const coff_internal_syment* s, uint8_t* e) {
  // Clearing first leaves bytes 0 to 3 at zero in the offset form, which is the mark that sym_in
  // looks for.
  std::memset(e, 0, 18);
  if (s->n_zeroes == 0 && s->n_offset != 0)
    orx_putb32(s->n_offset, e + 4);
  else
    std::memcpy(e, s->n_name, 8);
  orx_putb32(s->n_value, e + 8);
  orx_putb16(static_cast<uint16_t>(s->n_scnum), e + 12);
  orx_putb16(s->n_type, e + 14);
  e[16] = s->n_sclass;
  e[17] = s->n_numaux;
  return 18;
}

// An auxiliary entry does not say what it holds, so the class and type of the symbol before it
// choose the layout: a file name for C_FILE, section data for C_STAT with type 0, and tag, size
// and end index for everything else.
void aux_in(orx_file*, const uint8_t* e, uint16_t type, uint8_t sclass, int, int,
            coff_internal_auxent* x) {
  *x = {};
  if (sclass == C_FILE) {
    if (orx_getb32(e) == 0) {
      x->x_foffset = orx_getb32(e + 4);
    } else {
      x->x_fzeroes = 1;
      std::memcpy(x->x_fname, e, FILNMLEN);
    }
  } else if (sclass == C_STAT && type == 0) {
    x->x_scnlen = orx_getb32(e);
    x->x_nreloc = static_cast<uint16_t>(orx_getb16(e + 4));
    x->x_nlinno = static_cast<uint16_t>(orx_getb16(e + 6));
    x->x_checksum = orx_getb32(e + 8);
    x->x_associated = static_cast<uint16_t>(orx_getb16(e + 12));
    x->x_comdat = e[14];
  } else {
    x->x_tagndx = orx_getb32(e);
    x->x_lnno = static_cast<uint16_t>(orx_getb16(e + 4));
    x->x_size = static_cast<uint16_t>(orx_getb16(e + 6));
    x->x_lnnoptr = orx_getb32(e + 8);
    x->x_endndx = orx_getb32(e + 12);
  }
}

// Must choose the layout by the same tests as aux_in. For section symbols only the length is
// written; the other bytes stay zero from the memset.
unsigned aux_out(orx_file*, const coff_internal_auxent* x, uint16_t type, uint8_t sclass, int, int,
                 uint8_t* e) {
  std::memset(e, 0, 18);
  if (sclass == C_FILE) {
    if (x->x_fzeroes == 0)
      orx_putb32(x->x_foffset, e + 4);
    else
      std::memcpy(e, x->x_fname, FILNMLEN);
  } else if (sclass == C_STAT && type == 0) {
    orx_putb32(x->x_scnlen, e);
  } else {
    orx_putb32(x->x_tagndx, e);
    orx_putb16(x->x_lnno, e + 4);
    orx_putb16(x->x_size, e + 6);
    orx_putb32(x->x_lnnoptr, e + 8);
    orx_putb32(x->x_endndx, e + 12);
  }
  return 18;
}

// l_addr goes out unchanged: for a function's first entry it is a symbol index, for the others an
// address. The caller has to have resolved it already.
unsigned lineno_out(orx_file*, const coff_internal_lineno* l, uint8_t* e) {
  orx_putb32(l->l_addr, e);
  orx_putb16(l->l_lnno, e + 4);
  return 6;
}

// The generic code passes the record as void*, so this back end defines its own shape for it:
// three 32-bit words in the order of the file's fields, the last widened from 16 bits.
void reloc_in(orx_file*, const uint8_t* e, void* in) {
  auto* r = static_cast<uint32_t*>(in);
  r[0] = orx_getb32(e);
  r[1] = orx_getb32(e + 4);
  r[2] = orx_getb16(e + 8);
}

void filehdr_in(orx_file*, const uint8_t* e, coff_internal_filehdr* f) {
  f->f_magic = static_cast<uint16_t>(orx_getb16(e));
  f->f_nscns = static_cast<uint16_t>(orx_getb16(e + 2));
  f->f_timdat = orx_getb32(e + 4);
  f->f_symptr = orx_getb32(e + 8);
  f->f_nsyms = orx_getb32(e + 12);
  f->f_opthdr = static_cast<uint16_t>(orx_getb16(e + 16));
  f->f_flags = static_cast<uint16_t>(orx_getb16(e + 18));
}

void aouthdr_in(orx_file*, const uint8_t* e, coff_internal_aouthdr* a) {
  a->entry = orx_getb32(e + 16);
}

void scnhdr_in(orx_file*, const uint8_t* e, coff_internal_scnhdr* s) {
  std::memcpy(s->s_name, e, 8);
  s->s_paddr = orx_getb32(e + 8);
  s->s_vaddr = orx_getb32(e + 12);
  s->s_size = orx_getb32(e + 16);
  s->s_scnptr = orx_getb32(e + 20);
  s->s_relptr = orx_getb32(e + 24);
  s->s_lnnoptr = orx_getb32(e + 28);
  s->s_nreloc = orx_getb16(e + 32);
  s->s_nlnno = orx_getb16(e + 34);
  s->s_flags = orx_getb32(e + 36);
}

// The only check on recognition that this back end makes itself: a header whose first 16-bit field
// is not 0x01df is refused.
bool bad_format(orx_file*, const coff_internal_filehdr* f) { return f->f_magic != 0x01df; }
bool set_arch(orx_file*, const coff_internal_filehdr*) { return true; }

// Both headers are ignored, which lets set_format_object pass null for them. The masks split a
// symbol type: 0x20 has base 0x20 & 0xf = 0 and derived type (0x20 & 0x30) >> 4 = 2, a function in
// COFF. The memory comes from the handle's pool, so it is not freed separately.
coff_file_data* mkobject(orx_file* file, const coff_internal_filehdr*,
                         const coff_internal_aouthdr*) {
  auto* cd = static_cast<coff_file_data*>(orx_zalloc(file, sizeof(coff_file_data)));
  if (cd == nullptr) return nullptr;
  cd->type_base_mask = 0xf;
  cd->type_derived_shift = 4;
  cd->type_derived_mask = 0x30;
  cd->type_shift = 2;
  return cd;
}

orx_flags styp_flags(orx_file*, const coff_internal_scnhdr* h, const char*) {
  return (h->s_flags & 0x20) ? SEC_CODE | SEC_ALLOC | SEC_LOAD : SEC_DATA;
}
void set_alignment(orx_file*, orx_section* s, const coff_internal_scnhdr*) {
  s->alignment_power = 2;
}

// Builds one library symbol per COFF symbol from the normalised table.
bool slurp(orx_file* file) {
  coff_file_data* cd = coff_data(file);
  // The records are built once; later calls return at once, so symbol pointers already handed out
  // stay valid.
  if (cd->symbol_records != nullptr) return true;
  coff_combined_entry* table = coff_get_normalized_symtab(file);
  if (table == nullptr) return false;
  // entry_count includes auxiliary entries, so it is an upper bound on the number of symbols. The
  // extra record keeps the request above zero bytes for an empty table.
  auto* recs = static_cast<coff_symbol_record*>(
      orx_zalloc(file, sizeof(coff_symbol_record) * (cd->entry_count + 1)));
  if (recs == nullptr) return false;
  unsigned n = 0;
  // Steps over each symbol's auxiliary entries. For good_image the index goes 0, 2, 3, 4, 6, 8 and
  // gives six records from ten entries. The step relies on normalisation having refused auxiliary
  // runs that leave the table.
  for (uint32_t i = 0; i < cd->entry_count; i += 1u + table[i].syment.n_numaux) {
    coff_symbol_record& r = recs[n++];
    r.native = &table[i];
    r.symbol.owner = file;
    r.symbol.name = table[i].syment.n_ptr;
    r.symbol.section = coff_section_from_orx_index(file, table[i].syment.n_scnum);
    r.symbol.value = table[i].syment.n_value;
    r.symbol.flags = table[i].syment.n_sclass == C_EXT ? SYM_GLOBAL : SYM_LOCAL;
  }
  cd->symbol_records = recs;
  file->symbol_count = n;
  return true;
}

// Names of class 2 (external) starting with 'D' live in ".debug".
bool in_debug(orx_file*, const coff_internal_syment* s) { return s->n_sclass == 4; }

// The initialisers are positional and must follow the member order of coff_backend_ops. The object
// is not const because a test switches long_filenames off for a while, and that acts on every
// handle of coff_test_vec, which points here.
coff_backend_ops test_backend = {aux_in,
                                 sym_in,
                                 nullptr,
                                 aux_out,
                                 sym_out,
                                 lineno_out,
                                 reloc_in,
                                 filehdr_in,
                                 aouthdr_in,
                                 scnhdr_in,
                                 20,
                                 28,
                                 40,
                                 18,
                                 18,
                                 10,
                                 6,
                                 12,
                                 /*long_filenames=*/true,
                                 /*long_section_names=*/true,
                                 bad_format,
                                 set_arch,
                                 mkobject,
                                 styp_flags,
                                 set_alignment,
                                 slurp,
                                 in_debug,
                                 nullptr,
                                 nullptr};

std::string debug_written;  // contents written to ".debug" by the test vector

// Accepts only ".debug" and fails for any other section, so a stray contents write shows up as an
// error. Pieces may arrive separately, such as a length prefix and then a name, so the buffer
// grows to the end of each piece.
bool record_contents(orx_file*, orx_section* s, const void* buf, orx_file_ptr off,
                     orx_size_type n) {
  if (std::strcmp(s->name, ".debug") != 0) return false;
  if (debug_written.size() < static_cast<size_t>(off) + n) debug_written.resize(off + n);
  std::memcpy(debug_written.data() + off, buf, n);
  return true;
}

bool set_format_object(orx_file* file) {
  file->format_data = mkobject(file, nullptr, nullptr);
  return file->format_data != nullptr;
}

// Starts from the simple target and replaces the entries that these tests reach.
// write_format_contents is a stub that only reports success, so the writing tests have to call the
// COFF writers themselves before closing.
constexpr orx_target make_coff_vector() {
  orx_target t = orx_simple_target("coff-test", orx_flavour_coff, 0x3f, 0x2ff);
  t.check_format[orx_object] = coff_object_p;
  t.set_format[orx_object] = set_format_object;
  t.write_format_contents[orx_object] = orx_true;
  t.get_symtab_upper_bound = coff_get_symtab_upper_bound;
  t.get_symtab = coff_get_symtab;
  t.make_empty_symbol = coff_make_empty_symbol;
  t.print_target_symbol = coff_print_symbol;
  t.get_symbol_info = coff_get_symbol_info;
  t.get_lineno = coff_get_lineno;
  t.get_reloc_upper_bound = coff_get_reloc_upper_bound;
  t.set_section_contents = record_contents;
  t.backend_data = &test_backend;
  return t;
}
constinit const orx_target coff_test_vec = make_coff_vector();

std::string messages;
// Takes the place of the library's error handler. Text beyond 255 characters is cut by vsnprintf,
// and each message gets a newline, which is why expected messages end in one.
void capture(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  messages += buf;
  messages += '\n';
}

// ---------------------------------------------------------------------------
// A small file image: header, two section headers, symbols, string table.

void put16(std::string& s, size_t at, uint32_t v) {
  orx_putb16(v, reinterpret_cast<uint8_t*>(&s[at]));
}
void put32(std::string& s, size_t at, uint32_t v) {
  orx_putb32(v, reinterpret_cast<uint8_t*>(&s[at]));
}

// Builds a COFF file in memory. The header and section headers must be in bytes, and symptr set to
// their end, before the first symbol; symbol and aux then append 18-byte entries in file order,
// and finish comes last because the string table follows the symbols directly.
struct Image {
  std::string bytes;
  size_t symptr = 0;
  uint32_t nsyms = 0;

  void symbol(const char* name8, uint32_t offset, uint32_t value, int16_t scnum, uint16_t type,
              uint8_t sclass, uint8_t numaux) {
    // The entry starts as zeros, so a short name is padded, an eight-character name has no
    // terminator, and a null name leaves the four zero bytes that select the string-table offset.
    std::string e(18, '\0');
    if (name8 != nullptr)
      std::memcpy(&e[0], name8, std::min<size_t>(8, std::strlen(name8)));
    else
      put32(e, 4, offset);
    put32(e, 8, value);
    put16(e, 12, static_cast<uint16_t>(scnum));
    put16(e, 14, type);
    e[16] = static_cast<char>(sclass);
    e[17] = static_cast<char>(numaux);
    bytes += e;
    ++nsyms;
  }
  void aux(std::string e) {
    e.resize(18, '\0');
    bytes += e;
    // Auxiliary entries count as symbols in the header, and symbol indexes step over them too.
    ++nsyms;
  }
  void finish(std::string_view strings) {
    put32(bytes, 8, static_cast<uint32_t>(symptr));
    put32(bytes, 12, nsyms);
    std::string size(4, '\0');
    // The stored size includes its own four bytes: 25 bytes of strings give 29. Offsets into the
    // table count from the size field as well, so the first string is at 4.
    put32(size, 0, static_cast<uint32_t>(strings.size() + 4));
    bytes += size;
    bytes += strings;
  }
};

// Symbols: [0] .file + aux "a.c"; [2] "abcdefgh"; [3] a 9-character name
// from the string table; [4] function "main" (type 0x20) + aux tag 2, end 7;
// [6] section symbol ".text" + aux scnlen 0x40; [8] "bad" + aux end 99.
Image good_image() {
  Image im;
  im.bytes.assign(20 + 2 * 40, '\0');
  put16(im.bytes, 0, 0x01df);
  put16(im.bytes, 2, 2);
  // Copies all eight bytes of the name field. The fields below are the first section's address
  // 0x100, size 0x40 and flags 0x20, which styp_flags turns into code; the second header keeps
  // zeros after its name and so becomes data.
  std::memcpy(&im.bytes[20], "/4\0\0\0\0\0\0", 8);
  put32(im.bytes, 20 + 12, 0x100);
  put32(im.bytes, 20 + 16, 0x40);
  put32(im.bytes, 20 + 36, 0x20);
  std::memcpy(&im.bytes[60], "/ab", 3);
  im.symptr = im.bytes.size();
  im.symbol(".file", 0, 0, N_DEBUG, 0, C_FILE, 1);
  im.aux("a.c");
  im.symbol("abcdefgh", 0, 4, 1, 0, C_EXT, 0);
  // ".longsection" and its three NULs take 15 bytes after the four-byte size, so "ninechars"
  // starts at 19.
  im.symbol(nullptr, 4 + 15, 8, 1, 0, C_STAT, 0);
  im.symbol("main", 0, 0x10, 1, 0x20, C_EXT, 1);
  std::string fa(18, '\0');
  put32(fa, 0, 2);
  put16(fa, 6, 0x30);
  put32(fa, 12, 7);
  im.aux(fa);
  im.symbol(".text", 0, 0x100, 1, 0, C_STAT, 1);
  std::string sa(18, '\0');
  put32(sa, 0, 0x40);
  im.aux(sa);
  im.symbol("bad", 0, 0, 1, 0x20, C_EXT, 1);
  std::string ba(18, '\0');
  put32(ba, 12, 99);
  im.aux(ba);
  // The explicit length is needed because of the embedded NULs: 12 + 3 + 9 + 1 = 25.
  im.finish(std::string(".longsection\0\0\0ninechars\0", 25));
  return im;
}

// Opens images through the test vector and collects error messages. TearDown closes the input
// before the members are destroyed, so the vector is still swapped in and the directory still
// exists at that time.
class CoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_handler_ = orx_set_error_handler(capture);
    messages.clear();
  }
  void TearDown() override {
    if (file_ != nullptr) orx_close(file_);
    orx_set_error_handler(old_handler_);
  }
  // Overwrites file_ without closing it, so a test that opens several images must close the
  // previous one first. A failed open leaves null, which TearDown accepts.
  orx_file* open(const std::string& bytes) {
    testlib::write_file(dir_.file("in.o"), bytes);
    file_ = orx_openr(dir_.file("in.o").c_str(), "coff-test");
    return file_;
  }
  testlib::TempDir dir_;
  VectorSwap swap_{4, &coff_test_vec};  // in place of raw binary
  orx_file* file_ = nullptr;
  orx_error_handler_type old_handler_ = nullptr;
};

TEST_F(CoffTest, ReadsSectionsSymbolsAndAuxiliaryEntries) {
  ASSERT_NE(open(good_image().bytes), nullptr);
  ASSERT_TRUE(orx_check_format(file_, orx_object));
  // "/4" names the string-table entry at offset 4; "/ab" is not a number.
  ASSERT_NE(file_->sections, nullptr);
  EXPECT_STREQ(file_->sections->name, ".longsection");
  // The section header gives no file position for its data, so the section is code without
  // SEC_CONTENTS.
  EXPECT_EQ(file_->sections->flags & (SEC_CODE | SEC_CONTENTS), SEC_CODE);
  ASSERT_NE(file_->sections->next, nullptr);
  EXPECT_STREQ(file_->sections->next->name, "/ab");
  // The image's header flags are zero. In COFF the bits of that field record what has been
  // stripped, so zero means that symbols and relocations may be present.
  EXPECT_EQ(file_->file_flags & (HAS_SYMS | HAS_RELOC), HAS_SYMS | HAS_RELOC);

  long bound = coff_get_symtab_upper_bound(file_);
  // The bound is in bytes: six symbols and the closing null pointer. The four auxiliary entries do
  // not become symbols.
  ASSERT_EQ(bound, static_cast<long>(sizeof(orx_symbol*) * 7));
  std::vector<orx_symbol*> syms(7);
  ASSERT_EQ(coff_get_symtab(file_, syms.data()), 6);
  EXPECT_EQ(syms[6], nullptr);
  const char* names[] = {"a.c", "abcdefgh", "ninechars", "main", ".text", "bad"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(syms[i]->name, names[i]) << i;

  coff_internal_syment s;
  ASSERT_TRUE(orx_coff_get_syment(file_, syms[3], &s));
  EXPECT_EQ(s.n_value, 0x10u);
  EXPECT_EQ(s.n_type, 0x20);
  coff_internal_auxent x;
  ASSERT_TRUE(orx_coff_get_auxent(file_, syms[3], 0, &x));
  // Normalisation can turn tag and end indexes into pointers to entries; orx_coff_get_auxent gives
  // the caller plain indexes back.
  EXPECT_EQ(x.x_tagndx, 2u);
  EXPECT_EQ(x.x_endndx, 7u);
  EXPECT_EQ(x.x_size, 0x30);
  orx_set_error(orx_error_no_error);
  // main has one auxiliary entry, so 0 is the only valid index.
  EXPECT_FALSE(orx_coff_get_auxent(file_, syms[3], 1, &x));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  // An end index past the table stays a number and is not a pointer.
  ASSERT_TRUE(orx_coff_get_auxent(file_, syms[5], 0, &x));
  EXPECT_EQ(x.x_endndx, 99u);
  EXPECT_FALSE(coff_data(file_)->entries[9].fix_flags.end_is_entry);

  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  // A function, a section symbol and a file symbol, one for each auxiliary layout that the full
  // form prints.
  for (int i : {3, 4, 0}) {
    coff_print_symbol(file_, f, syms[i], 2);
    std::fputc('|', f);
  }
  coff_print_symbol(file_, f, syms[1], 1);
  // The stream must be closed before buf and len are read, since open_memstream brings them up to
  // date only on a flush or close.
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "[  4](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00000010 main\n"
            "AUX lnno 0 size 0x30 tagndx 2 endndx 7|"
            "[  6](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000100 .text\n"
            "AUX scnlen 0x40 nreloc 0 nlnno 0|"
            "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 a.c\n"
            "File |coff n  ");
  std::free(buf);
}

TEST_F(CoffTest, NearestLineFromLineEntries) {
  ASSERT_NE(open(good_image().bytes), nullptr);
  ASSERT_TRUE(orx_check_format(file_, orx_object));
  std::vector<orx_symbol*> syms(7);
  ASSERT_EQ(coff_get_symtab(file_, syms.data()), 6);
  // Entry 6 stands for main's ".bf": its auxiliary entry gives the base line.
  coff_data(file_)->entries[7].auxent.x_lnno = 10;
  // The cast needs the library symbol to be the first member of coff_symbol_record, and works only
  // for symbols made by the COFF routines.
  auto* main_rec = reinterpret_cast<coff_symbol_record*>(syms[3]);
  coff_lineno_entry lines[] = {
      {0, main_rec, 0}, {5, nullptr, 0x104}, {6, nullptr, 0x108}, {8, nullptr, 0x130}};
  orx_section* text = file_->sections;
  text->line_numbers = lines;
  text->line_count = 4;
  struct Case {
    orx_vma offset;
    const char* function;
    unsigned line;
  };
  // Ascending and then descending, so that the cached position is both used and refused.
  for (const Case& c : {Case{0x10, "main", 15}, Case{0x20, "main", 15}, Case{0x30, "main", 17},
                        Case{0x5, nullptr, 0}}) {
    const char* file = nullptr;
    const char* fn = nullptr;
    // Starts at a wrong value, so the case with no function proves that the line is really set to
    // 0.
    unsigned line = 99;
    ASSERT_TRUE(coff_find_nearest_line(file_, text, syms.data(), c.offset, &file, &fn, &line));
    EXPECT_STREQ(file, "a.c");
    EXPECT_STREQ(fn, c.function) << c.offset;
    EXPECT_EQ(line, c.line) << c.offset;
  }
}

// The symbol is a bare orx_symbol owned by an ELF handle, with no COFF record around it. The
// accessors must refuse it by its owner before they treat it as a coff_symbol_record.
TEST_F(CoffTest, ForeignSymbolsAreRefused) {
  orx_symbol plain{};
  orx_file* elf = orx_openw(dir_.file("e.o").c_str(), "elf32-vastro");
  ASSERT_NE(elf, nullptr);
  ASSERT_TRUE(orx_set_format(elf, orx_object));
  plain.owner = elf;
  coff_internal_syment s;
  coff_internal_auxent x;
  orx_set_error(orx_error_no_error);
  EXPECT_FALSE(orx_coff_get_syment(elf, &plain, &s));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  EXPECT_FALSE(orx_coff_get_auxent(elf, &plain, 0, &x));
  EXPECT_EQ(orx_get_error(), orx_error_invalid_operation);
  orx_close(elf);
}

// Each malformed table fails the normalisation with its error, never a fault.
TEST_F(CoffTest, MalformedTablesFail) {
  struct Case {
    const char* what;
    void (*mutate)(Image&);
    orx_error_code error;
    const char* message;
  };
  // Each change patches the finished image at a computed position. Entry k starts at symptr + 18 *
  // k, with its name offset at +4, class at +16 and auxiliary count at +17; the string table's
  // size follows the last entry. A count of 5 on entry 8 would need entries up to 13 in a table of
  // ten.
  const Case cases[] = {
      {"string table size 2", [](Image& im) { put32(im.bytes, im.symptr + im.nsyms * 18, 2); },
       orx_error_bad_value, "/in.o: bad string table size 2\n"},
      {"auxiliary run past the end", [](Image& im) { im.bytes[im.symptr + 8 * 18 + 17] = 5; },
       orx_error_bad_value, ""},
      {"name offset past the string table",
       [](Image& im) { put32(im.bytes, im.symptr + 3 * 18 + 4, 5000); }, orx_error_bad_value, ""},
      {"symbol count past the file", [](Image& im) { put32(im.bytes, 12, 0x40000000); },
       orx_error_file_truncated, ""},
      {"name in a missing .debug section", [](Image& im) { im.bytes[im.symptr + 3 * 18 + 16] = 4; },
       orx_error_no_debug_section, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im = good_image();
    std::memcpy(&im.bytes[20], ".text\0\0\0", 8);  // no string table read at recognition
    c.mutate(im);
    // Closes the previous case's handle; TearDown closes the last one.
    if (file_ != nullptr) orx_close(file_);
    messages.clear();
    ASSERT_NE(open(im.bytes), nullptr);
    // Recognition still succeeds, because the symbol and string tables are read only by the
    // normalisation below.
    ASSERT_TRUE(orx_check_format(file_, orx_object));
    orx_set_error(orx_error_no_error);
    EXPECT_EQ(coff_get_normalized_symtab(file_), nullptr);
    EXPECT_EQ(orx_get_error(), c.error);
    // Only the end is compared, since the message starts with the path of a temporary directory.
    EXPECT_TRUE(messages.ends_with(c.message)) << messages;
    // Every string ends with "", so this second check is what demands silence from the cases
    // without a message.
    EXPECT_EQ(messages.empty(), *c.message == '\0');
  }
}

// Every truncation and every single-byte change of the image is read without
// a fault (the address sanitizer watches).
TEST_F(CoffTest, TruncationsAndMutationsNeverCrash) {
  std::string good = good_image().bytes;
  // Being refused at any stage is a valid result. An image that is accepted goes through reading,
  // auxiliary lookup and printing.
  auto run = [&](const std::string& bytes) {
    if (file_ != nullptr) orx_close(file_);
    if (open(bytes) == nullptr || !orx_check_format(file_, orx_object)) return;
    long bound = coff_get_symtab_upper_bound(file_);
    if (bound <= 0) return;
    std::vector<orx_symbol*> syms(static_cast<size_t>(bound) / sizeof(orx_symbol*));
    long n = coff_get_symtab(file_, syms.data());
    for (long i = 0; i < n; ++i) {
      coff_internal_auxent x;
      // The body is empty because the call is the test: it fails at the first index past the
      // symbol's auxiliary entries, which ends the loop.
      for (int a = 0; orx_coff_get_auxent(file_, syms[i], a, &x); ++a) {
      }
      FILE* f = std::fopen("/dev/null", "w");
      coff_print_symbol(file_, f, syms[i], 2);
      std::fclose(f);
    }
  };
  // The image has 100 + 180 + 29 = 309 bytes, which makes 309 truncations, the empty file among
  // them, and 927 changed copies.
  for (size_t n = 0; n < good.size(); ++n) run(good.substr(0, n));
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7f}, uint8_t{0xff}}) {
      std::string m = good;
      m[i] = static_cast<char>(v);
      run(m);
    }
}

// ---------------------------------------------------------------------------
// Writing.

class CoffWriteTest : public CoffTest {
 protected:
  orx_file* create() {
    out_ = orx_openw(dir_.file("out.o").c_str(), "coff-test");
    EXPECT_NE(out_, nullptr);
    EXPECT_TRUE(orx_set_format(out_, orx_object));
    text_ = orx_make_section(out_, ".text");
    // These two fields are set by hand: the number that symbols carry in the file, and the section
    // as its own output.
    text_->target_index = 1;
    text_->output_section = text_;
    debug_written.clear();
    return out_;
  }
  orx_symbol* symbol(const char* name, orx_flags flags, uint8_t sclass = 0, unsigned numaux = 0) {
    auto* c = reinterpret_cast<coff_symbol_record*>(coff_make_empty_symbol(out_));
    c->symbol.name = name;
    c->symbol.flags = flags;
    c->symbol.section = text_;
    // Without a class the symbol gets no native entry here, so the writer has to derive the class
    // from the flags. With one, the symbol entry and its auxiliary entries lie side by side in one
    // block, as the writer expects.
    if (sclass != 0) {
      c->native = static_cast<coff_combined_entry*>(
          orx_zalloc(out_, sizeof(coff_combined_entry) * (1 + numaux)));
      c->native->syment.n_sclass = sclass;
      c->native->syment.n_numaux = static_cast<uint8_t>(numaux);
    }
    syms_.push_back(&c->symbol);
    return &c->symbol;
  }
  std::string write() {
    // The list ends with a null pointer that symbol_count leaves out. The data pointer is taken
    // only afterwards, because push_back may move the array.
    syms_.push_back(nullptr);
    out_->out_symbols = syms_.data();
    out_->symbol_count = static_cast<unsigned>(syms_.size() - 1);
    EXPECT_TRUE(coff_write_symbols(out_));
    // The symbols live in the output's pool, which closing it frees.
    user_data_.clear();
    for (orx_symbol* sym : syms_)
      if (sym) user_data_.push_back(reinterpret_cast<uintptr_t>(sym->user_data));
    orx_close(out_);
    return testlib::read_file(dir_.file("out.o"));
  }
  // The symbols' user_data after writing, which holds each symbol's entry index in the output.
  std::vector<uintptr_t> user_data_;
  orx_file* out_ = nullptr;
  orx_section* text_ = nullptr;
  std::vector<orx_symbol*> syms_;
};

TEST_F(CoffWriteTest, NamesGoInlineOrToTheStringTable) {
  create();
  symbol("eightchr", SYM_GLOBAL);
  symbol("ninechars", SYM_LOCAL);
  symbol("a_file_name_of_23_chars", SYM_LOCAL, C_FILE, 1)->section = &orx_abs_section;
  symbol(nullptr, SYM_GLOBAL);
  std::string out = write();
  // Five entries, since the file symbol takes two, then the four-byte size, "ninechars" with its
  // NUL (10) and the file name with its NUL (24).
  ASSERT_EQ(out.size(), 5 * 18 + 4 + 10 + 24);
  EXPECT_EQ(out.substr(0, 8), "eightchr");
  EXPECT_EQ(out[16], C_EXT);
  EXPECT_EQ(out.substr(18, 4), std::string(4, '\0'));
  EXPECT_EQ(orx_getb32(reinterpret_cast<const uint8_t*>(&out[22])), 4u);
  EXPECT_EQ(out[18 + 16], C_STAT);
  EXPECT_EQ(out.substr(36, 8), std::string(".file\0\0\0", 8));
  EXPECT_EQ(orx_getb16(reinterpret_cast<const uint8_t*>(&out[36 + 12])), 0xfffeu);  // debugging
  EXPECT_EQ(orx_getb32(reinterpret_cast<const uint8_t*>(&out[54 + 4])), 14u);
  // A symbol without a name is written as "strange".
  EXPECT_EQ(out.substr(72, 8), std::string("strange\0", 8));
  EXPECT_EQ(orx_getb32(reinterpret_cast<const uint8_t*>(&out[90])), 4u + 10 + 24);
  EXPECT_EQ(out.substr(94), std::string("ninechars\0a_file_name_of_23_chars\0", 34));
  // The fourth symbol is entry 4, not 3, because the file symbol's auxiliary entry takes an index.
  EXPECT_EQ(user_data_[3], 4u);
}

TEST_F(CoffWriteTest, ShortFileNamesAreCutAndEmptyTableIsFourBytes) {
  test_backend.long_filenames = false;
  create();
  symbol("a_file_name_of_23_chars", SYM_LOCAL, C_FILE, 1);
  std::string out = write();
  // Put back before the assertions, since a failed ASSERT leaves the test and the shared back end
  // would stay changed for later tests.
  test_backend.long_filenames = true;
  ASSERT_EQ(out.size(), 2 * 18 + 4);
  // The name is cut to the 14 bytes of the inline field and nothing goes to the string table,
  // whose size then counts only itself.
  EXPECT_EQ(out.substr(18, 14), "a_file_name_of");
  EXPECT_EQ(out.substr(36), std::string("\0\0\0\4", 4));
}

TEST_F(CoffWriteTest, LongNameKeptInDebugSection) {
  create();
  orx_section* debug = orx_make_section(out_, ".debug");
  // Class 4 makes in_debug choose ".debug". The name takes a two-byte length, 20 characters and a
  // NUL, 23 bytes in all; rounded up to the alignment of 4 this is the 24 set here.
  debug->raw_size = 24;
  debug->alignment_power = 2;
  debug->flags |= SEC_CONTENTS;
  symbol("twenty_character_nam", SYM_LOCAL, 4);
  std::string out = write();
  ASSERT_EQ(debug_written.size(), 23u);
  // The length 0x15 = 21 counts the NUL but not the prefix. The symbol's offset is 2 because it
  // points past the prefix, at the name itself.
  EXPECT_EQ(debug_written.substr(0, 2), std::string("\0\x15", 2));
  EXPECT_EQ(debug_written.substr(2), std::string("twenty_character_nam\0", 21));
  EXPECT_EQ(orx_getb32(reinterpret_cast<const uint8_t*>(&out[4])), 2u);
  EXPECT_EQ(out.substr(18), std::string("\0\0\0\4", 4));  // nothing in the string table
  EXPECT_EQ(messages, "");  // the section's size is the used size rounded to alignment
}

TEST_F(CoffWriteTest, LineNumbersAreCountedAndWritten) {
  create();
  text_->vma = 0x100;
  text_->owner = out_;
  // Leaves room for what comes before: three entries and an empty string table end at 3 * 18 + 4 =
  // 58.
  text_->line_filepos = 100;
  symbol("data", SYM_GLOBAL, C_EXT);
  orx_symbol* fn = symbol("fn", SYM_GLOBAL | SYM_FUNCTION, C_EXT, 1);
  coff_lineno_entry lines[] = {{0, nullptr, 0}, {3, nullptr, 4}, {4, nullptr, 8}, {0, nullptr, 0}};
  reinterpret_cast<coff_symbol_record*>(fn)->lineno = lines;
  syms_.push_back(nullptr);
  out_->out_symbols = syms_.data();
  out_->symbol_count = 2;
  EXPECT_EQ(coff_count_linenumbers(out_), 3u);
  EXPECT_EQ(text_->line_count, 3u);
  // Symbols go first, because the function's line entry stores the index that its symbol received.
  ASSERT_TRUE(coff_write_symbols(out_));
  // The function's auxiliary entry points at its first line entry.
  EXPECT_EQ(reinterpret_cast<coff_symbol_record*>(fn)->native[1].auxent.x_lnnoptr, 100u);
  ASSERT_TRUE(coff_write_linenumbers(out_));
  orx_close(out_);
  std::string out = testlib::read_file(dir_.file("out.o"));
  // Three line entries of six bytes from position 100 end at 118.
  ASSERT_GE(out.size(), 118u);
  EXPECT_EQ(out.substr(100, 18), std::string("\0\0\0\1\0\0"  // fn is output entry 1
                                             "\0\0\1\4\0\3"  // offsets moved by 0x100
                                             "\0\0\1\x08\0\4",
                                             18));
}

// The symbols are handed over as und, data, fn and must come back as fn, data, und: function,
// other defined global, undefined. With fn's auxiliary entry they take indexes 0, 2 and 3, four
// entries in all.
TEST_F(CoffWriteTest, RenumberGroupsAndMangleResolvesPointers) {
  create();
  orx_symbol* und = symbol("und", SYM_GLOBAL);
  und->section = &orx_und_section;
  orx_symbol* data = symbol("data", SYM_GLOBAL, C_EXT);
  orx_symbol* fn = symbol("fn", SYM_GLOBAL | SYM_FUNCTION, C_EXT, 1);
  fn->value = 8;
  text_->vma = 0x100;
  auto* cfn = reinterpret_cast<coff_symbol_record*>(fn);
  // Sets up the pointer form that reading a table produces: the end index refers to data's entry,
  // and the flag says that the field holds a pointer.
  cfn->native[1].auxent.x_endndx_p = reinterpret_cast<coff_symbol_record*>(data)->native;
  cfn->native[1].fix_flags.end_is_entry = 1;
  syms_.push_back(nullptr);
  out_->out_symbols = syms_.data();
  out_->symbol_count = 3;
  int first_undef = -1;
  ASSERT_TRUE(coff_renumber_symbols(out_, &first_undef));
  EXPECT_EQ(first_undef, 2);
  EXPECT_EQ(out_->out_symbols[0], fn);
  EXPECT_EQ(out_->out_symbols[1], data);
  EXPECT_EQ(out_->out_symbols[2], und);
  // Renumbering also turns the value into an address: 8 + 0x100.
  EXPECT_EQ(cfn->native->syment.n_value, 0x108u);
  EXPECT_EQ(coff_data(out_)->written_symbol_count, 4u);
  // Must follow the renumbering, which gives the entries their indexes. The pointer to data
  // becomes 2, and the flag is cleared so that the field is read as a number from then on.
  coff_mangle_symbols(out_);
  EXPECT_EQ(cfn->native[1].auxent.x_endndx, 2u);
  EXPECT_FALSE(cfn->native[1].fix_flags.end_is_entry);
  orx_close(out_);
}

}  // namespace
