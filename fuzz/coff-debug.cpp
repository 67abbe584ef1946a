// The COFF debugging reader on a symbol table decoded from the input, and the
// declaration printer on what it read. Each symbol is 8 bytes: name (low 4
// bits index a list of names; bit 6: absolute, else in .text; bit 7: one
// auxiliary entry follows), storage class, type (2), value (4). An auxiliary
// entry is 24 bytes: tag index (4), end index (4), function size (4), line
// (2), size (2), four dimensions (2 each). All big-endian.
#include <cstdio>
#include <vector>

#include "fuzz/common/fuzz-common.h"
#include "orx/coff/coff.h"
#include "orx/formats/simple-vec.h"
#include "praxen/debug/coff-debug.h"
#include "praxen/debug/debug.h"
#include "praxen/utils.h"

namespace {

// Feeds parse_coff a symbol table built straight from the fuzz input, so the input need not be a
// valid object file. The entries are decoded first, outside the run; inside it a bare orx_file
// gets a hand-made target, its COFF data and a .text section, and one symbol record is made per
// decoded symbol. The file data and the records point into the entries vector, which therefore
// must not grow once the run starts. What a successful parse builds is printed to /dev/null.
constexpr orx_target make_vector() {
  orx_target t = orx_simple_target("coff-debug-fuzz", orx_flavour_coff, 0x3f, 0x2ff);
  t.get_lineno = coff_get_lineno;
  return t;
}
constinit const orx_target coff_vector = make_vector();

const char* const names[16] = {"a.c",   ".text", ".bf", ".ef",   ".bb", ".eb", ".eos", "main",
                               "point", "x",     "y",   "color", "red", "sp",  "",     ".file"};

uint32_t get(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

FUZZ_FREES_LEAKS

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_name = "fuzz-coff-debug";
  orx_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<coff_combined_entry> entries;
  std::vector<const char*> symbol_names;
  std::vector<bool> absolute;
  size_t at = 0;
  // A tail shorter than 8 bytes is dropped. The limit is tested per symbol, so a last auxiliary
  // entry can bring the table to 4097.
  while (at + 8 <= size && entries.size() < 4096) {
    const uint8_t* p = data + at;
    coff_combined_entry e{};
    e.syment.n_ptr = names[p[0] & 15];
    e.syment.n_sclass = p[1];
    e.syment.n_type = static_cast<uint16_t>(get(p + 2, 2));
    e.syment.n_value = get(p + 4, 4);
    e.syment.n_scnum = (p[0] & 0x40) ? N_ABS : 1;
    // The flag counts only if all 24 bytes are there, which keeps n_numaux in step with the
    // entries pushed. With 20 bytes of input and a first byte of 0x80, 32 > 20, so the symbol gets
    // no auxiliary entry and the next one starts at byte 8.
    const bool has_aux = (p[0] & 0x80) != 0 && at + 8 + 24 <= size;
    e.syment.n_numaux = has_aux ? 1 : 0;
    symbol_names.push_back(e.syment.n_ptr);
    absolute.push_back((p[0] & 0x40) != 0);
    entries.push_back(e);
    at += 8;
    if (has_aux) {
      const uint8_t* a = data + at;
      coff_combined_entry x{};
      x.auxent.x_tagndx = get(a, 4);
      x.auxent.x_endndx = get(a + 4, 4);
      x.auxent.x_fsize = get(a + 8, 4);
      x.auxent.x_lnno = static_cast<uint16_t>(get(a + 12, 2));
      x.auxent.x_size = static_cast<uint16_t>(get(a + 14, 2));
      for (int i = 0; i < 4; ++i)
        x.auxent.x_dimen[i] = static_cast<uint16_t>(get(a + 16 + 2 * i, 2));
      entries.push_back(x);
      at += 24;
    }
  }

  fuzz::run_freeing([&] {
    orx_file* file = _orx_new_orx();
    file->file_target = &coff_vector;
    file->filename = "t.o";
    auto* cd = static_cast<coff_file_data*>(orx_zalloc(file, sizeof(coff_file_data)));
    // The usual COFF type layout: base type in the low 4 bits, then derived types of 2 bits each.
    // Type 0x24 has base 4 (int) and first derived type 2 (function).
    cd->type_base_mask = 0xf;
    cd->type_derived_shift = 4;
    cd->type_derived_mask = 0x30;
    cd->type_shift = 2;
    cd->entries = entries.data();
    cd->entry_count = static_cast<uint32_t>(entries.size());
    file->format_data = cd;
    orx_section text{};
    text.name = ".text";
    text.vma = 0x1000;
    text.owner = file;

    // Sized once, because syms keeps pointers to the symbols inside these records.
    std::vector<coff_symbol_record> records(symbol_names.size());
    std::vector<orx_symbol*> syms;
    uint32_t ci = 0;
    for (size_t i = 0; i < symbol_names.size(); ++i) {
      coff_symbol_record& r = records[i];
      r.native = &entries[ci];
      r.symbol.owner = file;
      r.symbol.name = symbol_names[i];
      r.symbol.section = absolute[i] ? &orx_abs_section : &text;
      r.symbol.value = entries[ci].syment.n_value;
      syms.push_back(&r.symbol);
      // ci counts entries while i counts symbols: after a symbol at entry 0 with an auxiliary
      // entry, the next symbol is at entry 2.
      ci += 1u + entries[ci].syment.n_numaux;
    }
    debug_handle* dh = debug_init();
    if (parse_coff(file, syms.data(), static_cast<long>(syms.size()), dh)) {
      FILE* out = std::fopen("/dev/null", "w");
      print_debugging_info(out, dh);
      std::fclose(out);
    }
    orx_close(file);
  });
  return 0;
}
