// Writing ELF32 files: section headers from sections, section numbering, the
// file header, the file layout, program headers of executables and shared
// objects, section contents and the final write of an object.
//
// A relocatable object is laid out as: file header; section contents in
// section-header order (each aligned to its sh_addralign), .shstrtab among
// them; the section header table at the next multiple of 4; .symtab and
// .strtab; and last the relocation sections, which can only be built (and
// sized) once the symbol table has given every symbol its index. Section
// contents are written as soon as they are set, so the layout is fixed on
// the first write and cannot change afterwards.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/elfcode/elf.h"
#include "orx/orx.h"

namespace {

inline constexpr uint32_t unplaced = 0xffffffff;  // sh_offset of a header placed later

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool ends_with(const char* s, const char* suffix) {
  size_t n = std::strlen(s), m = std::strlen(suffix);
  return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// Rounds by division, so the alignment need not be a power of two: 53 with alignment 4 gives (53 +
// 3) / 4 * 4 = 56. Alignments 0 and 1 leave the offset alone. An incoming -1 wraps in the sum and
// comes out as -1 again, so the marker survives a chain of calls.
int64_t align_up(int64_t off, uint64_t align) {
  if (align <= 1) return off;
  uint64_t r = (static_cast<uint64_t>(off) + align - 1) / align * align;
  if (r < static_cast<uint64_t>(off)) return -1;  // wrapped: all ones
  return static_cast<int64_t>(r);
}

// The non-negative distance from `from` up to the next value congruent to
// `to` modulo `modulus`.
uint64_t gap_to_congruent(uint64_t to, uint64_t from, uint64_t modulus) {
  // The unsigned subtraction may wrap when `to` is below `from`; the remainder is still right for
  // a power-of-two modulus. With to = 0x10, from = 0x34 and modulus 0x1000 the result is 0xfdc,
  // and 0x34 + 0xfdc = 0x1010 is congruent to 0x10.
  if (modulus <= 1) return 0;
  return (to - from) % modulus;
}

char* pool_concat(orx_file* file, const char* a, const char* b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  auto* s = static_cast<char*>(orx_alloc(file, la + lb + 1));
  if (s == nullptr) return nullptr;
  std::memcpy(s, a, la);
  // Copies one byte more than the length of b, so that its terminator also ends the joined string.
  std::memcpy(s + la, b, lb + 1);
  return s;
}

// Needs strtab_ptr, which prep_headers creates. On failure *out is left untouched; on success it
// holds the name's offset in the section name table.
bool add_name(orx_file* file, const char* name, uint32_t* out) {
  int64_t off = _orx_stringtab_add(elf_file_part(file)->strtab_ptr, name, true, false);
  if (off == -1) return false;
  *out = static_cast<uint32_t>(off);
  return true;
}

// Header of one section from its orx_section.
bool elf_fake_sections(orx_file* file, orx_section* sec) {
  elf_file_data* data = elf_file_part(file);
  elf_section_data* esd = elf_section_data_of(sec);
  elf_internal_shdr& h = esd->this_hdr;
  const elf_backend_record* bed = elf_description(file);
  // Names have to be entered before _orx_elf_compute_section_file_positions reads the table's size
  // into shstrtab_hdr; a name added later would not be covered by that size.
  if (!add_name(file, sec->name, &h.sh_name)) return false;
  // sh_entsize and sh_info are deliberately absent from the fields reset here:
  // _orx_elf_copy_private_section_data may have stored values in them earlier, and they have to
  // reach the output.
  h.sh_flags = 0;
  // A section that takes no memory at run time gets address 0 unless its vma was set explicitly.
  h.sh_addr = ((sec->flags & SEC_ALLOC) || sec->vma_set) ? sec->vma : 0;
  h.sh_offset = 0;
  h.sh_size = sec->raw_size;
  h.sh_link = 0;
  // A power of 4 gives 16. From 32 up the shift would not fit the 32-bit field, so 0 is stored,
  // which the placement code treats as no alignment.
  h.sh_addralign = sec->alignment_power < 32 ? uint32_t{1} << sec->alignment_power : 0;
  // This back pointer lets the placement code, which walks headers, store the chosen offset in the
  // section's filepos too.
  h.orx_section_made = sec;
  h.contents = nullptr;

  // The name decides before the flags do: an allocated but not loaded section called .dynamic
  // still becomes SHT_DYNAMIC, and the SHT_NOBITS test is reached only when no name matched. The
  // type chosen here later selects the links in assign_section_numbers and the way the section is
  // placed.
  const char* name = sec->name;
  if (std::strcmp(name, ".dynstr") == 0) {
    h.sh_type = SHT_STRTAB;
  } else if (std::strcmp(name, ".hash") == 0) {
    h.sh_type = SHT_HASH;
    h.sh_entsize = 4;
  } else if (std::strcmp(name, ".dynsym") == 0) {
    h.sh_type = SHT_DYNSYM;
    h.sh_entsize = ELF32_SYM_SIZE;
  } else if (std::strcmp(name, ".dynamic") == 0) {
    h.sh_type = SHT_DYNAMIC;
    h.sh_entsize = 8;
  } else if (bed->may_use_rela_p && starts_with(name, ".rela")) {
    h.sh_type = SHT_RELA;
    h.sh_entsize = ELF32_RELA_SIZE;
  } else if (!bed->may_use_rela_p && starts_with(name, ".rel")) {
    h.sh_type = SHT_REL;
    h.sh_entsize = ELF32_REL_SIZE;
  } else if (starts_with(name, ".note")) {
    h.sh_type = SHT_NOTE;
  } else if (starts_with(name, ".stab") && ends_with(name, "str")) {
    h.sh_type = SHT_STRTAB;
  } else if (std::strcmp(name, ".gnu.version") == 0) {
    h.sh_type = SHT_GNU_versym;
    h.sh_entsize = 2;
  } else if (std::strcmp(name, ".gnu.version_d") == 0) {
    h.sh_type = SHT_GNU_verdef;
    h.sh_entsize = 0;
    // A count already present, for example one carried over from an input file, is kept; it must
    // then agree with cverdefs unless that is zero. The same rule holds for cverrefs below.
    if (h.sh_info == 0)
      h.sh_info = data->cverdefs;
    else if (data->cverdefs != 0 && h.sh_info != data->cverdefs)
      orx_assert(__FILE__, __LINE__);
  } else if (std::strcmp(name, ".gnu.version_r") == 0) {
    h.sh_type = SHT_GNU_verneed;
    h.sh_entsize = 0;
    if (h.sh_info == 0)
      h.sh_info = data->cverrefs;
    else if (data->cverrefs != 0 && h.sh_info != data->cverrefs)
      orx_assert(__FILE__, __LINE__);
  } else if ((sec->flags & SEC_ALLOC) && !(sec->flags & SEC_LOAD)) {
    h.sh_type = SHT_NOBITS;
  } else {
    h.sh_type = SHT_PROGBITS;
  }

  if (sec->flags & SEC_ALLOC) h.sh_flags |= SHF_ALLOC;
  if (!(sec->flags & SEC_READONLY)) h.sh_flags |= SHF_WRITE;
  if (sec->flags & SEC_CODE) h.sh_flags |= SHF_EXECINSTR;

  // The hook runs after the generic type and flags are set, so what it changes in the header
  // stands.
  if (bed->elf_backend_fake_sections != nullptr) bed->elf_backend_fake_sections(file, &h, sec);

  // The relocations of a section get a header of their own, named after it: .text becomes
  // .rela.text or .rel.text. Its sh_link and sh_info wait for assign_section_numbers, since no
  // index is known yet.
  if (sec->flags & SEC_RELOC) {
    elf_internal_shdr& r = esd->rel_hdr;
    const char* rname = pool_concat(file, bed->may_use_rela_p ? ".rela" : ".rel", sec->name);
    if (rname == nullptr || !add_name(file, rname, &r.sh_name)) return false;
    r.sh_type = bed->may_use_rela_p ? SHT_RELA : SHT_REL;
    r.sh_entsize = bed->may_use_rela_p ? ELF32_RELA_SIZE : ELF32_REL_SIZE;
    r.sh_flags = 0;
    r.sh_addr = 0;
    // Stays 0 until write_relocs has run; _orx_elf_assign_file_positions_for_relocs reads the size
    // after that.
    r.sh_size = 0;
    r.sh_offset = 0;
    r.sh_addralign = 4;
  }
  return true;
}

unsigned section_index_by_name(orx_file* file, const char* name) {
  orx_section* s = orx_get_section_by_name(file, name);
  // 0 is the index of the null header, so callers can take it to mean that no such section exists.
  // The lookup is valid only once this_idx has been assigned.
  return s != nullptr ? static_cast<unsigned>(elf_section_data_of(s)->this_idx) : 0;
}

// Must follow elf_fake_sections, whose sh_type values steer the last loop. Numbering example:
// .text with relocations, .data without, and symbols present give .text 1, its relocations 2,
// .data 3, .shstrtab 4, .symtab 5, .strtab 6, and e_shnum 7.
bool assign_section_numbers(orx_file* file, bool with_symbols) {
  elf_file_data* data = elf_file_part(file);
  unsigned idx = 1;
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next) {
    elf_section_data* esd = elf_section_data_of(sec);
    esd->this_idx = static_cast<int>(idx++);
    // elf_sort_sections uses target_index as its last tie-breaker, so the numbering has to be done
    // before segments are mapped.
    sec->target_index = esd->this_idx;
    // 0 marks a section without a relocation header; the table loop below tests for it.
    esd->rel_idx = (sec->flags & SEC_RELOC) ? static_cast<int>(idx++) : 0;
  }
  data->shstrtab_section = idx++;
  if (with_symbols) {
    data->symtab_section = idx++;
    data->strtab_section = idx++;
  }
  // Indices from 0xff00 up are reserved: more headers cannot be named.
  if (idx > SHN_LORESERVE) {
    orx_set_error(orx_error_file_too_big);
    return false;
  }
  data->elf_header.e_shnum = static_cast<uint16_t>(idx);
  data->elf_header.e_shstrndx = static_cast<uint16_t>(data->shstrtab_section);

  auto** table = static_cast<elf_internal_shdr**>(orx_zalloc(file, sizeof(void*) * idx));
  auto* null_hdr = static_cast<elf_internal_shdr*>(orx_zalloc(file, sizeof(elf_internal_shdr)));
  if (table == nullptr || null_hdr == nullptr) return false;
  data->elf_sect_ptr = table;
  // ELF reserves entry 0 for an all-zero header, hence the numbering from 1.
  table[0] = null_hdr;
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next) {
    elf_section_data* esd = elf_section_data_of(sec);
    table[esd->this_idx] = &esd->this_hdr;
    if (esd->rel_idx != 0) {
      table[esd->rel_idx] = &esd->rel_hdr;
      // A relocation header links to the symbol table its entries refer to and names in sh_info
      // the section they apply to.
      esd->rel_hdr.sh_link = data->symtab_section;
      esd->rel_hdr.sh_info = static_cast<uint32_t>(esd->this_idx);
    }
  }
  table[data->shstrtab_section] = &data->shstrtab_hdr;
  if (with_symbols) {
    table[data->symtab_section] = &data->symtab_hdr;
    table[data->strtab_section] = &data->strtab_hdr;
  }

  // Links are resolved in a separate pass because a section may refer to one further down the
  // list, whose index must already be known.
  const elf_backend_record* bed = elf_description(file);
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next) {
    elf_internal_shdr& h = elf_section_data_of(sec)->this_hdr;
    const char* name = sec->name;
    switch (h.sh_type) {
      case SHT_STRTAB:
        if (starts_with(name, ".stab") && ends_with(name, "str")) {
          // Dropping the three letters of "str" gives the partner's name: .stabstr has 8
          // characters, so the first 5 are compared and the length test makes sure .stab itself
          // matches, not a longer name. The link is put in the partner's header, not in this one.
          size_t len = std::strlen(name) - 3;
          for (orx_section* s = file->sections; s != nullptr; s = s->next) {
            if (std::strlen(s->name) == len && std::strncmp(s->name, name, len) == 0) {
              elf_section_data_of(s)->this_hdr.sh_link =
                  static_cast<uint32_t>(elf_section_data_of(sec)->this_idx);
              elf_section_data_of(s)->this_hdr.sh_entsize = 12;
              break;
            }
          }
        }
        break;
      case SHT_REL:
      case SHT_RELA: {
        unsigned dynsym = section_index_by_name(file, ".dynsym");
        if (dynsym != 0) h.sh_link = dynsym;
        // Skips the prefix to find the section being relocated: .rela.plt gives .plt. When no
        // section has that name, as may happen for .rela.dyn, sh_info keeps its value.
        const char* target = name + (bed->may_use_rela_p ? 5 : 4);
        unsigned info = section_index_by_name(file, target);
        if (info != 0) h.sh_info = info;
        break;
      }
      case SHT_HASH:
      case SHT_GNU_versym: {
        // Hash tables and version tables are indexed by dynamic symbol, so they link to .dynsym.
        unsigned dynsym = section_index_by_name(file, ".dynsym");
        if (dynsym != 0) h.sh_link = dynsym;
        break;
      }
      case SHT_DYNAMIC:
      case SHT_DYNSYM:
      case SHT_GNU_verdef:
      case SHT_GNU_verneed: {
        // These four types hold name offsets into .dynstr, so that is the section they link to.
        unsigned dynstr = section_index_by_name(file, ".dynstr");
        if (dynstr != 0) h.sh_link = dynstr;
        break;
      }
    }
  }
  return true;
}

bool prep_headers(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  const elf_backend_record* bed = elf_description(file);
  // The name table is made before anything else because both elf_fake_sections and the end of this
  // function add names to it.
  data->strtab_ptr = _orx_elf_stringtab_init();
  if (data->strtab_ptr == nullptr) return false;
  elf_internal_ehdr& h = data->elf_header;
  std::memset(h.e_ident, 0, sizeof h.e_ident);
  h.e_ident[0] = 0x7f;
  h.e_ident[1] = 'E';
  h.e_ident[2] = 'L';
  h.e_ident[3] = 'F';
  h.e_ident[4] = ELFCLASS32;
  h.e_ident[5] = file->file_target->header_byte_order == orx_endian_big ? ELFDATA2MSB : ELFDATA2LSB;
  h.e_ident[6] = EV_CURRENT;
  // DYNAMIC is tested first, so a file with both DYNAMIC and EXEC_P set becomes ET_DYN.
  if (file->file_flags & DYNAMIC)
    h.e_type = ET_DYN;
  else if (file->file_flags & EXEC_P)
    h.e_type = ET_EXEC;
  else
    h.e_type = ET_REL;
  // An architecture the backend does not accept is written as machine 0.
  h.e_machine = _orx_elf_arch_writable(bed, file->arch_info) ? bed->elf_machine_code : 0;
  h.e_version = EV_CURRENT;
  h.e_entry = file->start_address;
  // The program header fields stay zero for a relocatable object; assign_positions_with_segments
  // fills them in for executables and shared objects.
  h.e_phoff = 0;
  h.e_phentsize = 0;
  h.e_phnum = 0;
  h.e_ehsize = ELF32_EHDR_SIZE;
  h.e_shentsize = ELF32_SHDR_SIZE;
  // The names are entered whether or not the file has symbols, since that is not decided until
  // later.
  return add_name(file, ".symtab", &data->symtab_hdr.sh_name) &&
         add_name(file, ".strtab", &data->strtab_hdr.sh_name) &&
         add_name(file, ".shstrtab", &data->shstrtab_hdr.sh_name);
}

// Picks the headers whose size is unknown when the main layout is made. Relocation sections are
// recognised by type, so this also matches ones that are ordinary sections of the file. A zero
// symtab_section or strtab_section means there is none.
bool is_late_header(const elf_file_data* data, unsigned i, const elf_internal_shdr* h) {
  return h->sh_type == SHT_REL || h->sh_type == SHT_RELA ||
         (data->symtab_section != 0 && i == data->symtab_section) ||
         (data->strtab_section != 0 && i == data->strtab_section);
}

// next_file_pos is the cursor that the symbol table, string table and relocations continue from.
// With off = 0x1f6 and 7 headers of 40 bytes, the table starts at 0x1f8 and next_file_pos becomes
// 0x310.
void finish_header_table(orx_file* file, int64_t off) {
  elf_file_data* data = elf_file_part(file);
  off = align_up(off, 4);
  data->elf_header.e_shoff = static_cast<uint32_t>(off);
  data->next_file_pos = off + int64_t{data->elf_header.e_shnum} * ELF32_SHDR_SIZE;
}

void assign_positions_relocatable(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  int64_t off = ELF32_EHDR_SIZE;
  for (unsigned i = 1; i < data->elf_header.e_shnum; ++i) {
    elf_internal_shdr* h = data->elf_sect_ptr[i];
    // A late header takes no space here and is marked, so that a later step can tell it still has
    // to be placed.
    if (is_late_header(data, i, h))
      h->sh_offset = unplaced;
    else
      off = _orx_elf_assign_file_position_for_section(h, off, true);
  }
  finish_header_table(file, off);
}

// --- Segments ------------------------------------------------------------------

// A node with room for count sections, kept right after it.
elf_segment_map* new_segment(orx_file* file, unsigned count) {
  size_t bytes = sizeof(elf_segment_map) + sizeof(orx_section*) * count;
  auto* m = static_cast<elf_segment_map*>(orx_zalloc(file, bytes));
  // The node itself holds pointers, so the address right after it is suitably aligned for the
  // array. With a count of 0 the array has no elements and must not be read. Zeroed memory leaves
  // next null, which ends the list, and the *_valid marks off.
  if (m != nullptr) m->sections = reinterpret_cast<orx_section**>(m + 1);
  return m;
}

// An exact multiple stays as it is: with 0x1000 pages 0x8048500 becomes 0x8049000, and 0x8049000
// is unchanged. The page size must not be 0.
uint64_t page_round_up(uint64_t v, uint64_t page) { return (v + page - 1) / page * page; }

// Builds the list in the order PT_PHDR, PT_INTERP, PT_LOAD, PT_DYNAMIC, PT_NOTE. ELF requires the
// first two to come before any loadable entry. The list is stored only at the end, so a failed
// allocation leaves segment_map as it was.
bool map_sections_to_segments(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  uint32_t page = elf_description(file)->maxpagesize;
  std::vector<orx_section*> secs;
  for (orx_section* s = file->sections; s != nullptr; s = s->next)
    if (s->flags & SEC_ALLOC) secs.push_back(s);
  // The segment loop compares neighbours only, which works because the sections are in address
  // order.
  std::stable_sort(secs.begin(), secs.end(),
                   [](orx_section* a, orx_section* b) { return elf_sort_sections(&a, &b) < 0; });

  elf_segment_map* head = nullptr;
  elf_segment_map** tail = &head;
  auto append = [&](elf_segment_map* m) {
    *tail = m;
    tail = &m->next;
  };

  orx_section* interp = orx_get_section_by_name(file, ".interp");
  if (interp != nullptr && (interp->flags & SEC_LOAD)) {
    elf_segment_map* m = new_segment(file, 0);
    elf_segment_map* n = new_segment(file, 1);
    if (m == nullptr || n == nullptr) return false;
    // This entry has no sections to take an address from. assign_positions_with_segments copies
    // one from the load segment that holds the program headers.
    m->type = PT_PHDR;
    m->flags = PF_R | PF_X;
    m->flags_valid = 1;
    m->includes_phdrs = 1;
    append(m);
    n->type = PT_INTERP;
    n->count = 1;
    n->sections[0] = interp;
    append(n);
  }

  if (!secs.empty()) {
    uint64_t phdr_size = data->program_header_size != 0 ? data->program_header_size : 32;
    // The headers join the first load segment only if the first section starts far enough into its
    // page. With 0x1000 pages and 160 bytes of program headers, an lma of 0x80480d4 qualifies
    // (0xd4 is 212), while 0x8048000 does not.
    bool phdr_in_section =
        (file->file_flags & D_PAGED) && (secs[0]->lma % page) >= (phdr_size % page);
    bool first_load = true;
    size_t start = 0;
    // Tells whether the run being collected already has a writable section; it restarts with each
    // new segment.
    bool writable = !(secs[0]->flags & SEC_READONLY);
    // Turns the half-open range [from, to) of secs into one PT_LOAD. Headers can go into the first
    // one only, as they lie at the start of the file.
    auto emit = [&](size_t from, size_t to) -> bool {
      elf_segment_map* m = new_segment(file, static_cast<unsigned>(to - from));
      if (m == nullptr) return false;
      m->type = PT_LOAD;
      m->count = static_cast<unsigned>(to - from);
      for (size_t k = from; k < to; ++k) m->sections[k - from] = secs[k];
      if (first_load && phdr_in_section) {
        m->includes_filehdr = 1;
        m->includes_phdrs = 1;
      }
      first_load = false;
      append(m);
      return true;
    };
    for (size_t i = 1; i < secs.size(); ++i) {
      orx_section* last = secs[i - 1];
      orx_section* s = secs[i];
      bool split = false;
      uint64_t last_end = uint64_t{last->lma} + last->raw_size;
      // A segment has one address pair, so the distance between lma and vma must not change within
      // it. The page test leaves out holes: after an end of 0x8048500, an lma of 0x8049010 rounds
      // to 0x804a000, above 0x8049000, and splits. Zero-filled memory can only be the tail of a
      // segment, so loaded data after it starts a new one. Last, an lma of exactly 0x8049000
      // passes the page test, but a writable section there still splits from a read-only run,
      // keeping the read-only pages unwritable.
      if (last->lma - last->vma != s->lma - s->vma)
        split = true;
      else if (page_round_up(last_end, page) < page_round_up(s->lma, page))
        split = true;
      else if (!(last->flags & SEC_LOAD) && (s->flags & SEC_LOAD))
        split = true;
      else if ((file->file_flags & D_PAGED) && !writable && !(s->flags & SEC_READONLY) &&
               page_round_up(last_end, page) == s->lma)
        split = true;
      if (split) {
        if (!emit(start, i)) return false;
        start = i;
        writable = false;
      }
      if (!(s->flags & SEC_READONLY)) writable = true;
    }
    // The last run has no following section to trigger its split, so it is closed here.
    if (!emit(start, secs.size())) return false;
  }

  orx_section* dyn = orx_get_section_by_name(file, ".dynamic");
  if (dyn != nullptr && (dyn->flags & SEC_LOAD)) {
    elf_segment_map* m = new_segment(file, 1);
    if (m == nullptr) return false;
    m->type = PT_DYNAMIC;
    m->count = 1;
    m->sections[0] = dyn;
    append(m);
  }
  // Each loaded note section gets its own PT_NOTE. _orx_elf_sizeof_headers counts them in the same
  // way, and the two must stay in step or the reserved room may be too small.
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    if (!(s->flags & SEC_LOAD) || !starts_with(s->name, ".note")) continue;
    elf_segment_map* m = new_segment(file, 1);
    if (m == nullptr) return false;
    m->type = PT_NOTE;
    m->count = 1;
    m->sections[0] = s;
    append(m);
  }
  data->segment_map = head;
  return true;
}

bool assign_positions_with_segments(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  const elf_backend_record* bed = elf_description(file);
  const uint64_t page = bed->maxpagesize;
  bool paged = (file->file_flags & D_PAGED) != 0;

  // A map that is already there, for instance from copy_private_segment_data, is used instead of a
  // computed one.
  if (data->segment_map == nullptr && !map_sections_to_segments(file)) return false;
  if (bed->elf_backend_modify_segment_map != nullptr && !bed->elf_backend_modify_segment_map(file))
    return false;
  unsigned count = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next) ++count;
  elf_internal_ehdr& eh = data->elf_header;
  eh.e_phoff = count != 0 ? ELF32_EHDR_SIZE : 0;
  eh.e_phentsize = ELF32_PHDR_SIZE;
  eh.e_phnum = static_cast<uint16_t>(count);

  // When _orx_elf_sizeof_headers has reserved room, section addresses may depend on that size, so
  // all of it is kept. With 160 bytes reserved and 4 segments there are 5 slots: the spare one is
  // written as zeros and e_phnum stays 4.
  unsigned slots = count;
  if (data->program_header_size != 0) {
    unsigned allocated = data->program_header_size / ELF32_PHDR_SIZE;
    if (allocated < count) {
      (*_orx_error_handler)("%s: Not enough room for program headers (allocated %u, need %u)",
                            file->filename, allocated, count);
      orx_set_error(orx_error_bad_value);
      return false;
    }
    slots = allocated;
  }
  auto* phdrs = static_cast<elf_internal_phdr*>(
      orx_zalloc(file, sizeof(elf_internal_phdr) * (slots == 0 ? 1 : slots)));
  if (phdrs == nullptr) return false;

  // Only positions a segment gives count; others are found below.
  for (orx_section* s = file->sections; s != nullptr; s = s->next) s->filepos = 0;

  // Contents start behind all slots, used or not: 52 + 5 * 32 = 212, or 0xd4.
  int64_t off = ELF32_EHDR_SIZE + int64_t{slots} * ELF32_PHDR_SIZE;
  orx_vma filehdr_vaddr = 0, filehdr_paddr = 0, phdrs_vaddr = 0, phdrs_paddr = 0;
  unsigned i = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next, ++i) {
    elf_internal_phdr& p = phdrs[i];
    // An existing map may list its sections in any order; the code below takes the first as the
    // lowest and moves only forward.
    std::qsort(m->sections, m->count, sizeof(orx_section*), elf_sort_sections);
    p.p_type = m->type;
    p.p_flags = m->flags_valid ? m->flags : 0;
    orx_section* first = m->count != 0 ? m->sections[0] : nullptr;
    if (p.p_type == PT_LOAD && first != nullptr && (first->flags & SEC_ALLOC)) {
      // Pages can be mapped straight from the file only if offset and address agree modulo the
      // page size. With off = 0x6a3, vma = 0x8049f10 and 0x1000 pages, the gap is 0x86d and off
      // becomes 0xf10.
      uint64_t modulus = paged ? page : (uint64_t{1} << first->alignment_power);
      off +=
          static_cast<int64_t>(gap_to_congruent(first->vma, static_cast<uint64_t>(off), modulus));
    }
    p.p_vaddr = first != nullptr ? first->vma : 0;
    p.p_paddr = m->at_valid ? m->at : (first != nullptr ? first->lma : 0);
    // This is a starting value; the section loop raises it to the largest section alignment.
    p.p_align = (p.p_type == PT_LOAD && paged) ? page : (m->count == 0 ? 4 : 0);
    p.p_offset = p.p_filesz = p.p_memsz = 0;

    if (m->includes_filehdr) {
      if (!m->flags_valid) p.p_flags |= PF_R;
      p.p_filesz = p.p_memsz = ELF32_EHDR_SIZE;
      if (m->count > 0) {
        if (p.p_type != PT_LOAD) orx_assert(__FILE__, __LINE__);
        // Guards the subtraction below, which would wrap if the headers did not fit between
        // address 0 and the first section.
        if (p.p_vaddr < off) {
          (*_orx_error_handler)("%s: Not enough room for program headers, try linking with -N",
                                file->filename);
          orx_set_error(orx_error_bad_value);
          return false;
        }
        // The segment starts at file offset 0, so its address moves back by the offset of its
        // first section: 0x80480d4 - 0xd4 = 0x8048000. A physical address fixed by the map is not
        // adjusted.
        p.p_vaddr -= static_cast<orx_vma>(off);
        if (!m->at_valid) p.p_paddr -= static_cast<orx_vma>(off);
      }
      if (p.p_type == PT_LOAD) {
        // Kept for segments without sections, which get their addresses in the second pass.
        filehdr_vaddr = p.p_vaddr;
        filehdr_paddr = p.p_paddr;
      }
    }
    if (m->includes_phdrs) {
      if (!m->flags_valid) p.p_flags |= PF_R;
      if (m->includes_filehdr) {
        if (p.p_type == PT_LOAD) {
          // The program headers come directly after the file header in the file, and so in memory
          // too.
          phdrs_vaddr = p.p_vaddr + ELF32_EHDR_SIZE;
          phdrs_paddr = p.p_paddr + ELF32_EHDR_SIZE;
        }
      } else {
        p.p_offset = ELF32_EHDR_SIZE;
        if (m->count > 0) {
          // Here the segment begins at the program headers, not at offset 0, so the address moves
          // back by the file header's size less.
          p.p_vaddr -= static_cast<orx_vma>(off - ELF32_EHDR_SIZE);
          if (!m->at_valid) p.p_paddr -= static_cast<orx_vma>(off - ELF32_EHDR_SIZE);
        }
        if (p.p_type == PT_LOAD) {
          phdrs_vaddr = p.p_vaddr;
          phdrs_paddr = p.p_paddr;
        }
      }
      p.p_filesz += slots * ELF32_PHDR_SIZE;
      p.p_memsz += slots * ELF32_PHDR_SIZE;
    }
    if (p.p_type == PT_LOAD) {
      if (m->includes_filehdr || m->includes_phdrs) {
        // Stretches the segment from its start up to off, taking in any padding between the
        // headers and the first section. p_memsz has to be computed first, because it uses the old
        // p_filesz.
        p.p_memsz += static_cast<uint32_t>(off) - p.p_filesz - p.p_offset;
        p.p_filesz = static_cast<uint32_t>(off) - p.p_offset;
      } else {
        p.p_offset = static_cast<uint32_t>(off);
      }
    }

    // voff advances as if zero-filled sections took up room in the file, while off does not. It
    // keeps the position matched to the address once the two diverge.
    uint64_t voff = static_cast<uint64_t>(off);
    for (unsigned k = 0; k < m->count; ++k) {
      orx_section* s = m->sections[k];
      uint64_t align = uint64_t{1} << s->alignment_power;
      if (p.p_type == PT_LOAD) {
        uint64_t gap = 0;
        if (s->flags & SEC_LOAD) {
          // Computed in 64 bits so that a segment ending at the top of the address space does not
          // wrap to a small value.
          uint64_t end = uint64_t{p.p_paddr} + p.p_memsz;
          // The file offset cannot move back to place a section before the
          // end of what the segment already holds.
          if (s->lma < end) {
            orx_set_error(orx_error_bad_value);
            return false;
          }
          // Padding moves the file offset and the address by the same amount, which keeps them
          // congruent. With p_paddr 0x8048000, p_memsz 0x6a3 and an lma of 0x80486b0, 13 bytes are
          // added.
          gap = s->lma - end;
        } else if (s->flags & SEC_ALLOC) {
          gap = gap_to_congruent(s->vma, voff, paged ? page : align);
        }
        if (gap != 0) {
          p.p_memsz += static_cast<uint32_t>(gap);
          off += static_cast<int64_t>(gap);
          voff += gap;
          if (s->flags & SEC_LOAD) p.p_filesz += static_cast<uint32_t>(gap);
        }
        // Load segments alone hand out positions; a section also listed in PT_DYNAMIC or PT_NOTE
        // keeps the one it gets here.
        s->filepos = off;
        if (s->flags & (SEC_LOAD | SEC_CONTENTS)) off += s->raw_size;
        if (s->flags & SEC_ALLOC) voff += s->raw_size;
      }
      // Memory size counts each section, file size the loaded ones: 0x100 bytes of .data and 0x40
      // of .bss add 0x140 and 0x100.
      p.p_memsz += s->raw_size;
      if (s->flags & SEC_LOAD) p.p_filesz += s->raw_size;
      if (align > p.p_align) p.p_align = static_cast<uint32_t>(align);
      // Flags are derived from the sections unless the map fixed them: one code section makes the
      // whole segment executable, one section without SEC_READONLY makes it writable.
      if (!m->flags_valid) {
        p.p_flags |= PF_R;
        if (s->flags & SEC_CODE) p.p_flags |= PF_X;
        if (!(s->flags & SEC_READONLY)) p.p_flags |= PF_W;
      }
    }
  }
  // A second pass is needed because entries such as PT_PHDR and PT_INTERP stand before the load
  // segments that supply their offsets and addresses.
  i = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next, ++i) {
    elf_internal_phdr& p = phdrs[i];
    if (p.p_type != PT_LOAD && m->count > 0) {
      p.p_offset = static_cast<uint32_t>(m->sections[0]->filepos);
    } else if (m->count == 0) {
      if (m->includes_filehdr) {
        p.p_vaddr = filehdr_vaddr;
        if (!m->at_valid) p.p_paddr = filehdr_paddr;
      } else if (m->includes_phdrs) {
        p.p_vaddr = phdrs_vaddr;
        if (!m->at_valid) p.p_paddr = phdrs_paddr;
      }
    }
  }
  data->phdr = phdrs;
  // All slots are written now, spare ones included, since their values are final after the second
  // pass.
  if (slots != 0) {
    if (orx_seek(file, ELF32_EHDR_SIZE, SEEK_SET) != 0) return false;
    if (elf_description(file)->s->write_out_phdrs(file, phdrs, static_cast<int>(slots)) != 0)
      return false;
  }

  for (unsigned k = 1; k < eh.e_shnum; ++k) {
    elf_internal_shdr* h = data->elf_sect_ptr[k];
    orx_section* s = h->orx_section_made;
    // A filepos of 0 can stand for "not placed", as offset 0 belongs to the file header. This test
    // comes first so that a relocation section already placed by a load segment, such as
    // .rela.plt, is not postponed by is_late_header.
    if (s != nullptr && s->filepos != 0) {
      h->sh_offset = static_cast<uint32_t>(s->filepos);
    } else if (h->sh_flags & SHF_ALLOC) {
      (*_orx_error_handler)("%s: warning: allocated section `%s' not in segment", file->filename,
                            s != nullptr ? s->name : "*unknown*");
      // A section outside the load segments still gets an offset congruent to its address. The gap
      // is already added, so the placement call must not align again.
      uint64_t modulus = paged ? page : h->sh_addralign;
      off +=
          static_cast<int64_t>(gap_to_congruent(h->sh_addr, static_cast<uint64_t>(off), modulus));
      off = _orx_elf_assign_file_position_for_section(h, off, false);
    } else if (is_late_header(data, k, h)) {
      h->sh_offset = unplaced;
    } else {
      off = _orx_elf_assign_file_position_for_section(h, off, true);
    }
  }
  finish_header_table(file, off);
  return true;
}

}  // namespace

// Takes pointers to section pointers, as qsort passes them. qsort is not stable, so the comparison
// goes down to target_index to give a definite order.
int elf_sort_sections(const void* a, const void* b) {
  const orx_section* s1 = *static_cast<orx_section* const*>(a);
  const orx_section* s2 = *static_cast<orx_section* const*>(b);
  if (s1->vma != s2->vma) return s1->vma < s2->vma ? -1 : 1;
  if (s1->lma != s2->lma) return s1->lma < s2->lma ? -1 : 1;
  bool l1 = (s1->flags & SEC_LOAD) != 0, l2 = (s2->flags & SEC_LOAD) != 0;
  // At equal addresses loaded sections come first, so zero-filled ones can end the segment.
  if (l1 != l2) return l1 ? -1 : 1;
  if (!l1 && s1->target_index != s2->target_index)
    return s1->target_index < s2->target_index ? -1 : 1;
  // An empty section goes before a non-empty one at the same address. With 0x20 bytes at 0x8049000
  // placed first, the segment would end at 0x8049020 and the empty section's lma would be rejected
  // as lying before that end.
  if (s1->raw_size != s2->raw_size) return s1->raw_size < s2->raw_size ? -1 : 1;
  return s1->target_index < s2->target_index ? -1 : (s1->target_index > s2->target_index ? 1 : 0);
}

int64_t _orx_elf_assign_file_position_for_section(elf_internal_shdr* hdr, int64_t offset,
                                                  bool align) {
  // The result is the first free offset, which the caller passes on to the next call. An
  // SHT_NOBITS section gets an offset too but does not advance it.
  if (align && hdr->sh_addralign > 1) offset = align_up(offset, hdr->sh_addralign);
  hdr->sh_offset = static_cast<uint32_t>(offset);
  if (hdr->orx_section_made != nullptr) hdr->orx_section_made->filepos = offset;
  if (hdr->sh_type != SHT_NOBITS) offset += hdr->sh_size;
  return offset;
}

void _orx_elf_assign_file_positions_for_relocs(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  // Continues after the section header table and, if they were built, .symtab and .strtab. The
  // sizes must be final, so write_relocs has to have run for every section.
  int64_t off = data->next_file_pos;
  for (unsigned i = 1; i < data->elf_header.e_shnum; ++i) {
    elf_internal_shdr* h = data->elf_sect_ptr[i];
    // An empty one is not aligned: placed last, its aligned offset could lie
    // past the end of the file.
    if ((h->sh_type == SHT_REL || h->sh_type == SHT_RELA) && h->sh_offset == unplaced)
      off = _orx_elf_assign_file_position_for_section(h, off, h->sh_size != 0);
  }
  data->next_file_pos = off;
}

bool _orx_elf_compute_section_file_positions(orx_file* file, orx_link_info* info) {
  elf_file_data* data = elf_file_part(file);
  // A handle open for reading and writing has output_started set before its
  // first contents reach this point, so the layout keeps its own mark.
  if (data->layout_done) return true;
  const elf_backend_record* bed = elf_description(file);
  if (bed->elf_backend_begin_write_processing != nullptr)
    bed->elf_backend_begin_write_processing(file, info);
  // The order of the steps matters: the name table first, then headers with names and types, then
  // indices, then symbols, which refer to sections by index, and the placement last.
  if (!prep_headers(file)) return false;
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next)
    if (!elf_fake_sections(file, sec)) return false;
  bool with_symbols = file->symbol_count != 0 || (file->file_flags & HAS_SYMS) != 0;
  if (!assign_section_numbers(file, with_symbols)) return false;
  // With a link_info given, numbers are reserved for .symtab and .strtab but neither is built or
  // placed here.
  bool build_symtab = info == nullptr && with_symbols;
  if (build_symtab && !elf_map_symbols_and_build_symtab(file)) return false;

  elf_internal_shdr& sh = data->shstrtab_hdr;
  sh.sh_type = SHT_STRTAB;
  sh.sh_flags = sh.sh_addr = sh.sh_entsize = sh.sh_link = sh.sh_info = 0;
  // Fixes the room for .shstrtab in the layout; no name may be added from here on.
  sh.sh_size = static_cast<uint32_t>(_orx_stringtab_size(data->strtab_ptr));
  sh.sh_addralign = 1;

  if (file->file_flags & (EXEC_P | DYNAMIC)) {
    if (!assign_positions_with_segments(file)) return false;
  } else {
    assign_positions_relocatable(file);
  }

  if (build_symtab) {
    int64_t off =
        _orx_elf_assign_file_position_for_section(&data->symtab_hdr, data->next_file_pos, true);
    off = _orx_elf_assign_file_position_for_section(&data->strtab_hdr, off, true);
    data->next_file_pos = off;
    // The symbol names are written at once and their table is freed whether or not that worked;
    // the null pointer keeps it from being used again.
    bool ok = orx_seek(file, data->strtab_hdr.sh_offset, SEEK_SET) == 0 &&
              _orx_stringtab_emit(file, data->symbol_names);
    _orx_stringtab_free(data->symbol_names);
    data->symbol_names = nullptr;
    if (!ok) return false;
  }
  // Set only when every step has succeeded, since later calls return early on it.
  data->layout_done = true;
  file->output_started = true;
  return true;
}

bool _orx_elf_write_object_contents(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  if (!data->layout_done && !_orx_elf_compute_section_file_positions(file, nullptr)) return false;
  const elf_backend_record* bed = elf_description(file);
  bool failed = false;
  // Failure is reported through the flag, so the loop visits all sections before it is checked.
  for (orx_section* sec = file->sections; sec != nullptr; sec = sec->next)
    bed->s->write_relocs(file, sec, &failed);
  if (failed) return false;
  _orx_elf_assign_file_positions_for_relocs(file);
  // Every offset of the file must fit its 32-bit fields.
  if (data->next_file_pos > int64_t{0xffffffff}) {
    orx_set_error(orx_error_file_too_big);
    return false;
  }
  for (unsigned i = 1; i < data->elf_header.e_shnum; ++i) {
    elf_internal_shdr* h = data->elf_sect_ptr[i];
    // Called before the headers are written, so changes it makes to one reach the file.
    if (bed->elf_backend_section_processing != nullptr)
      bed->elf_backend_section_processing(file, h);
    // Covers headers with a buffer in memory. Ordinary sections have null contents from
    // elf_fake_sections and were written by _orx_elf_set_section_contents.
    if (h->contents != nullptr && h->sh_size != 0) {
      if (orx_seek(file, h->sh_offset, SEEK_SET) != 0) return false;
      if (orx_write(h->contents, 1, h->sh_size, file) != h->sh_size) return false;
    }
  }
  if (orx_seek(file, data->shstrtab_hdr.sh_offset, SEEK_SET) != 0 ||
      !_orx_stringtab_emit(file, data->strtab_ptr))
    return false;
  if (bed->elf_backend_final_write_processing != nullptr)
    bed->elf_backend_final_write_processing(file, data->linker);
  // The headers go out last because relocation offsets and the hooks' changes are not known
  // earlier.
  return bed->s->write_shdrs_and_ehdr(file);
}

bool _orx_elf_set_section_contents(orx_file* file, orx_section* section, const void* data,
                                   orx_file_ptr offset, orx_size_type count) {
  // The first call fixes the layout, even for a count of 0, as this comes before the count test.
  // Sections and their sizes should be complete by then.
  if (!elf_file_part(file)->layout_done && !_orx_elf_compute_section_file_positions(file, nullptr))
    return false;
  if (count == 0) return true;
  if (orx_seek(file, section->filepos + offset, SEEK_SET) != 0) return false;
  return orx_write(data, 1, count, file) == count;
}

int _orx_elf_sizeof_headers(orx_file* file, bool relocatable) {
  if (relocatable) return ELF32_EHDR_SIZE;
  elf_file_data* data = elf_file_part(file);
  // The result is stored and reused, so the first call settles the reserved room;
  // assign_positions_with_segments fails if more segments turn up.
  if (data->program_header_size == 0) {
    unsigned headers = 0;
    if (data->segment_map != nullptr) {
      for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next) ++headers;
    } else {
      orx_section* interp = orx_get_section_by_name(file, ".interp");
      // An estimate made before a map exists: two load segments, plus PT_PHDR and PT_INTERP when
      // .interp is loaded. A loaded .interp, a .dynamic and one loaded note give 4 + 1 + 1 = 6
      // headers, so 52 + 6 * 32 = 244 bytes are returned.
      headers = (interp != nullptr && (interp->flags & SEC_LOAD)) ? 4 : 2;
      if (orx_get_section_by_name(file, ".dynamic") != nullptr) ++headers;
      for (orx_section* s = file->sections; s != nullptr; s = s->next)
        if ((s->flags & SEC_LOAD) && starts_with(s->name, ".note")) ++headers;
      const elf_backend_record* bed = elf_description(file);
      if (bed->elf_backend_additional_program_headers != nullptr) {
        int extra = bed->elf_backend_additional_program_headers(file);
        if (extra > 0) headers += static_cast<unsigned>(extra);
      }
    }
    data->program_header_size = headers * ELF32_PHDR_SIZE;
  }
  return static_cast<int>(ELF32_EHDR_SIZE + data->program_header_size);
}

// Writes at the current position, so the caller has to seek first. Unlike the bool functions here,
// it returns 0 for success and -1 for a short write.
int orx_elf32_write_out_phdrs(orx_file* file, const elf_internal_phdr* phdrs, int count) {
  uint8_t buf[ELF32_PHDR_SIZE];
  for (int i = 0; i < count; ++i) {
    orx_elf32_swap_phdr_out(file, &phdrs[i], buf);
    if (orx_write(buf, 1, sizeof buf, file) != sizeof buf) return -1;
  }
  return 0;
}

bool orx_elf32_write_shdrs_and_ehdr(orx_file* file) {
  elf_file_data* data = elf_file_part(file);
  uint8_t eh[ELF32_EHDR_SIZE];
  elf_swap_ehdr_out(file, &data->elf_header, eh);
  if (orx_seek(file, 0, SEEK_SET) != 0 || orx_write(eh, 1, sizeof eh, file) != sizeof eh)
    return false;
  unsigned n = data->elf_header.e_shnum;
  // The table is put together in memory and written in one piece; header i lies at i *
  // ELF32_SHDR_SIZE, starting with the null header.
  std::vector<uint8_t> table(size_t{n} * ELF32_SHDR_SIZE);
  for (unsigned i = 0; i < n; ++i)
    elf_swap_shdr_out(file, data->elf_sect_ptr[i], table.data() + i * ELF32_SHDR_SIZE);
  if (orx_seek(file, data->elf_header.e_shoff, SEEK_SET) != 0) return false;
  return orx_write(table.data(), 1, table.size(), file) == table.size();
}

namespace {

// Makes one map node for each input program header, even if no section falls inside it, so the
// output keeps the input's segments in the same order.
bool copy_private_segment_data(orx_file* ifile, orx_file* ofile) {
  const elf_file_data* in = elf_file_part(ifile);
  const elf_internal_ehdr& ih = in->elf_header;
  elf_segment_map* head = nullptr;
  elf_segment_map** tail = &head;
  bool any_paddr = false;
  for (unsigned i = 0; i < ih.e_phnum; ++i) {
    const elf_internal_phdr& p = in->phdr[i];
    std::vector<orx_section*> members;
    for (orx_section* s = ifile->sections; s != nullptr; s = s->next) {
      // Sections without an output section are left out; the members gathered are the output
      // sections, as the map belongs to ofile.
      if (!(s->flags & SEC_ALLOC) || s->output_section == nullptr) continue;
      // The 64-bit sum keeps a section that ends at 4 GiB from wrapping to 0.
      uint64_t end = uint64_t{s->vma} + s->raw_size;
      // A section belongs if its address range fits the segment's memory or file size. With
      // p_vaddr 0x8048000 and p_memsz 0x6a3, a section from 0x80480d4 to 0x80480e7 is inside. For
      // a segment at address 0 that has file bytes, the file offsets may decide instead.
      bool inside =
          (s->vma >= p.p_vaddr &&
           (end <= uint64_t{p.p_vaddr} + p.p_memsz || end <= uint64_t{p.p_vaddr} + p.p_filesz)) ||
          (p.p_vaddr == 0 && p.p_filesz > 0 && (s->flags & SEC_CONTENTS) &&
           static_cast<uint64_t>(s->filepos) >= p.p_offset &&
           static_cast<uint64_t>(s->filepos) + s->raw_size <= uint64_t{p.p_offset} + p.p_filesz);
      if (inside) members.push_back(s->output_section);
    }
    elf_segment_map* m = new_segment(ofile, static_cast<unsigned>(members.size()));
    if (m == nullptr) return false;
    m->type = p.p_type;
    m->flags = p.p_flags;
    m->flags_valid = 1;
    m->at = p.p_paddr;
    m->at_valid = 1;
    if (p.p_paddr != 0) any_paddr = true;
    // The headers count as included when the segment's file range covers them: the file header
    // from offset 0, and the program header table, for example 52 to 212 for 5 entries.
    m->includes_filehdr = p.p_offset == 0 && p.p_filesz >= ih.e_ehsize;
    m->includes_phdrs = p.p_offset <= ih.e_phoff &&
                        uint64_t{p.p_offset} + p.p_filesz >=
                            uint64_t{ih.e_phoff} + uint64_t{ih.e_phnum} * ih.e_phentsize;
    m->count = static_cast<unsigned>(members.size());
    for (size_t k = 0; k < members.size(); ++k) m->sections[k] = members[k];
    *tail = m;
    tail = &m->next;
  }
  // If all physical addresses are zero, the input is taken to have none, and p_paddr will come
  // from the sections' lma.
  if (!any_paddr)
    for (elf_segment_map* m = head; m != nullptr; m = m->next) m->at_valid = 0;
  elf_file_part(ofile)->segment_map = head;
  return true;
}

}  // namespace

bool _orx_elf_copy_private_section_data(orx_file* ifile, orx_section* isec, orx_file* ofile,
                                        orx_section* osec) {
  if (!orx_is_elf_file(ifile) || !orx_is_elf_file(ofile)) return true;
  // The map is copied once, when the last allocated input section comes by; an output map that
  // already exists is left alone.
  if (elf_file_part(ofile)->segment_map == nullptr && elf_file_part(ifile)->phdr != nullptr) {
    orx_section* last_alloc = nullptr;
    for (orx_section* s = ifile->sections; s != nullptr; s = s->next)
      if (s->flags & SEC_ALLOC) last_alloc = s;
    if (isec == last_alloc && !copy_private_segment_data(ifile, ofile)) return false;
  }
  elf_internal_shdr& oh = elf_section_data_of(osec)->this_hdr;
  const elf_internal_shdr& ih = elf_section_data_of(isec)->this_hdr;
  // Stays in the header for types to which elf_fake_sections gives no entry size of its own, such
  // as SHT_PROGBITS.
  oh.sh_entsize = ih.sh_entsize;
  if (ih.sh_type == SHT_SYMTAB || ih.sh_type == SHT_DYNSYM || ih.sh_type == SHT_GNU_verdef ||
      ih.sh_type == SHT_GNU_verneed)
    oh.sh_info = ih.sh_info;
  return true;
}
