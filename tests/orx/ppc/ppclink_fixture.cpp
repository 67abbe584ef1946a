// The hand-built link of ppclink_fixture.h.
#include "tests/orx/ppc/ppclink_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ppclink {
namespace {

// The callbacks get no pointer to the fixture, so they reach it through this variable. Just one
// fixture may be alive at a time: a second would take over the recording, and its destructor would
// leave the first with a null pointer.
link_fixture* active = nullptr;

bool on_undefined(orx_link_info*, const char* name, orx_file*, orx_section*, orx_vma) {
  active->undefined.push_back(name);
  return active->go_on_after_undefined;
}

bool on_overflow(orx_link_info*, const char* name, const char* reloc_name, orx_vma, orx_file*,
                 orx_section*, orx_vma) {
  // Stored as symbol and relocation name, for example "big R_PPC_ADDR16", the form the tests
  // compare with.
  active->overflows.push_back(std::string(name) + " " + reloc_name);
  return true;
}

const orx_link_callbacks callbacks = [] {
  orx_link_callbacks c{};
  c.undefined_symbol = on_undefined;
  c.reloc_overflow = on_overflow;
  return c;
}();

// In the order of the slot enum, as is placed_at; both are indexed by slot.
constexpr const char* names[SLOTS] = {".text", ".data", ".sdata", ".sbss", ".sdata2"};
// Where each input section sits in its output section.
constexpr orx_vma placed_at[SLOTS] = {0x100, 0x40, 0x20, 0x8, 0};

// The input is opened for writing too: its sections are built in memory and no object file is
// read.
orx_file* open_elf(const std::string& path) {
  orx_file* f = orx_openw(path.c_str(), "elf32-vastro");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(orx_set_format(f, orx_object));
  return f;
}

}  // namespace

elf_internal_rela rela(uint32_t offset, uint32_t sym, uint32_t type, int32_t addend) {
  return {offset, elf32_r_info(sym, type), addend};
}

link_fixture::link_fixture(bool small_data) {
  active = this;
  output = open_elf(dir.file("out.o"));
  input = open_elf(dir.file("in.o"));
  for (int s = 0; s < SLOTS; ++s) {
    out[s] = orx_make_section(output, names[s]);
    // Header indices start at 1, so slot s gets s + 1. Relocations written for the loader carry
    // this number as their symbol, 1 for .text, and the input's section symbols use the same
    // numbering.
    out[s]->target_index = s + 1;
    out[s]->vma = 0;
    in[s] = orx_make_section(input, names[s]);
    in[s]->output_section = out[s];
    in[s]->output_offset = placed_at[s];
    contents[s].assign(0x40, 0);
    in[s]->raw_size = contents[s].size();
    // Room for four output relocations per section. The header below borrows the vector's storage,
    // so a test that makes the vector grow must also set contents again.
    rel_buffers[s].assign(4 * ELF32_RELA_SIZE, 0);
    elf_section_data* esd = elf_section_data_of(out[s]);
    esd->rel_hdr.contents = rel_buffers[s].data();
    esd->rel_hdr.sh_size = static_cast<uint32_t>(rel_buffers[s].size());
    local_syms[s + 1].st_info = elf_st_info(STB_LOCAL, STT_SECTION);
    local_sections[s + 1] = in[s];
  }
  local_syms[FX_ABS].st_value = 0x18000;
  local_sections[FX_ABS] = &orx_abs_section;

  info.callbacks = &callbacks;
  info.input_files = input;
  info.link_hash = _orx_elf_link_hash_table_create(output);
  table = elf_hash_table(&info);
  // Naming a dynamic object up front keeps the linker sections on the input, where the tests look
  // for them.
  if (small_data) table->dynobj = input;
  auto define = [&](const char* name, orx_link_hash_type type, orx_vma value, orx_section* sec) {
    elf_link_hash_entry* h = elf_link_hash_lookup(table, name, true, false, false);
    h->root.link_type = type;
    // Undefined and weak entries keep just their type; a value, a section and the
    // regular-definition flag go to defined ones.
    if (type == orx_link_hash_defined) {
      h->root.def_value = value;
      h->root.def_section = sec;
      h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    }
    return h;
  };
  // Global symbol indices continue after the locals, so the array is indexed by symbol index minus
  // FX_LOCALS.
  sym_hashes[FX_FN - FX_LOCALS] = define("fn", orx_link_hash_defined, 0x10, in[TEXT]);
  sym_hashes[FX_UNDEF - FX_LOCALS] = define("undef", orx_link_hash_undefined, 0, nullptr);
  sym_hashes[FX_WEAK - FX_LOCALS] = define("weak", orx_link_hash_undefweak, 0, nullptr);
  sym_hashes[FX_BIG - FX_LOCALS] = define("big", orx_link_hash_defined, 0x12345, &orx_abs_section);

  elf_file_data* d = elf_file_part(input);
  // sh_info separates locals from globals, and sh_size bounds the valid indices at 11; the test
  // with index FX_SYMS depends on that.
  d->symtab_hdr.sh_info = FX_LOCALS;
  d->symtab_hdr.sh_size = FX_SYMS * ELF32_SYM_SIZE;
  d->sym_hashes = sym_hashes.data();

  if (!small_data) return;
  // The base symbols are defined 0x8000 into the input's .sdata and .sdata2,
  // which are placed at 0x20 and 0 of their output sections.
  for (auto [ls, kind, sec, name] :
       {std::tuple{&sdata_ls, LINKER_SECTION_SDATA, in[SDATA], "_SDA_BASE_"},
        std::tuple{&sdata2_ls, LINKER_SECTION_SDATA2, in[SDATA2], "_SDA2_BASE_"}}) {
    ls->which = kind;
    ls->section = sec;
    // With .sdata placed at 0x20 of its output section, _SDA_BASE_ comes to 0x8020 there, while
    // _SDA2_BASE_ is 0x8000 in .sdata2.
    ls->sym_offset = 0x8000;
    ls->sym_hash = define(name, orx_link_hash_defined, 0x8000, sec);
    d->linker_section[kind] = ls;
  }
}
link_fixture::~link_fixture() {
  ppc_ddrelocs_start(nullptr, 0);
  // The relocation buffers, the symbol array and the linker sections belong to this object and
  // were only lent to the files. They are detached before the files are closed, so that closing
  // does not touch them.
  for (int s = 0; s < SLOTS; ++s) {
    elf_section_data_of(out[s])->rel_hdr.contents = nullptr;
    elf_section_data_of(out[s])->rel_hdr.sh_size = 0;
    out[s]->reloc_count = 0;
    in[s]->reloc_count = 0;
  }
  elf_file_part(input)->sym_hashes = nullptr;
  for (elf_linker_section*& ls : elf_file_part(input)->linker_section) ls = nullptr;
  orx_close(input);
  // The hash table was created from the output file, so it is freed before that file is closed.
  if (info.link_hash != nullptr) orx_hash_table_free(&info.link_hash->table);
  orx_close(output);
  active = nullptr;
}

bool link_fixture::relocate(slot s, std::vector<elf_internal_rela> relocs) {
  // The count and contents are set for each run because the relocation code takes a bare array and
  // reads its length from the section.
  in[s]->reloc_count = static_cast<unsigned>(relocs.size());
  in[s]->contents = contents[s].data();
  bool ok = ppc_elf_relocate_section(output, &info, input, in[s], contents[s].data(), relocs.data(),
                                     local_syms.data(), local_sections.data());
  // A relocatable link adjusts addends in the array itself, here the by-value copy, so it is kept
  // for the test to inspect.
  if (info.relocatable) last_relocs = relocs;
  return ok;
}

std::vector<elf_internal_rela> link_fixture::out_relocs(slot s) const {
  // reloc_count of the output section says how many entries were written, and they are packed from
  // the start of the buffer, 12 bytes each.
  std::vector<elf_internal_rela> v(out[s]->reloc_count);
  for (size_t i = 0; i < v.size(); ++i)
    orx_elf32_swap_reloca_in(output, rel_buffers[s].data() + i * ELF32_RELA_SIZE, &v[i]);
  return v;
}

// Offsets are within the input section, while out_relocs reports offsets in the output section:
// 0x4 of .data appears there as 0x44.
uint32_t link_fixture::word(slot s, uint32_t at) const { return orx_getb32(&contents[s][at]); }
void link_fixture::set_word(slot s, uint32_t at, uint32_t v) { orx_putb32(v, &contents[s][at]); }

}  // namespace ppclink
