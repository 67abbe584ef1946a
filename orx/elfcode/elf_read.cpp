// Reading ELF32 files: recognition, the section header table, sections made
// from section headers, string tables, and the core-file recogniser.
//
// The section headers are handled recursively (a string table needs to know
// whether a symbol table links to it, a relocation section needs its symbol
// table and its target first). A header that is reached again while it is
// still being handled means the file's links form a cycle; that file is
// refused instead of recursing forever.
#include <cstdio>
#include <cstring>

#include "orx/archive.h"
#include "orx/elfcode/elf.h"
#include "orx/orx.h"

namespace {

// Only the prefix's length is compared, so longer names match too: ".debug_info" passes for
// ".debug".
bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// --- Byte order and bounded reads -----------------------------------------

uint64_t elf_file_size(orx_file* file) {
  // The answer is cached in input_size, where 0 stands for "not worked out yet", so a size that
  // comes out as 0 is worked out again on the next call. Without an ELF record the cache is simply
  // skipped.
  elf_file_data* data = elf_file_part(file);
  if (data != nullptr && data->input_size != 0) return data->input_size;
  long whole = orx_get_size(file);
  uint64_t size = whole > 0 ? static_cast<uint64_t>(whole) : 0;
  // A member's offsets count from its origin inside the archive, and its
  // data ends where its header says.
  if (file->archive != nullptr) {
    // For example, an archive of 1000 bytes with a member at origin 200 leaves 800; if the member
    // header says 300, the result is 300. An origin at or past the end gives 0 instead of wrapping
    // to a huge number.
    uint64_t origin = static_cast<uint64_t>(file->origin);
    size = size > origin ? size - origin : 0;
    const orx_member_header* header = orx_member_part(file);
    // The header can shrink the size but not enlarge it, so a member that claims more than the
    // archive holds is still bounded by the archive. A negative parsed_size is ignored.
    if (header != nullptr && header->parsed_size >= 0 &&
        static_cast<uint64_t>(header->parsed_size) < size)
      size = static_cast<uint64_t>(header->parsed_size);
  }
  if (data != nullptr) data->input_size = size;
  return size;
}

// The offset counts from the start of the object, like the size it is compared with, so for an
// archive member it is the member's own offset and not the archive's.
bool elf_range_fits(orx_file* file, uint64_t offset, uint64_t size) {
  return orx_range_ok(offset, size, elf_file_size(file));
}

uint8_t* elf_read_block(orx_file* file, uint64_t offset, uint64_t size, bool terminate) {
  // The range is checked before the allocation, so a header that claims a huge size costs no
  // memory. The block is allocated on the handle and callers do not free it; after a failed seek
  // or read it stays there too.
  if (!elf_range_fits(file, offset, size)) {
    orx_set_error(orx_error_file_truncated);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(orx_alloc(file, size + (terminate ? 1 : 0)));
  if (block == nullptr) return nullptr;
  // An empty range needs no seek or read. With terminate set the result is then a single zero
  // byte, which works as an empty string table.
  if (size != 0) {
    if (orx_seek(file, static_cast<int64_t>(offset), SEEK_SET) != 0) return nullptr;
    if (orx_read(block, 1, size, file) != size) {
      // A short read counts as truncation unless the system reported an error, which says more and
      // is kept.
      if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_file_truncated);
      return nullptr;
    }
  }
  // The extra byte ends the last string even when the table in the file lacks its final zero.
  if (terminate) block[size] = 0;
  return block;
}

bool orx_is_elf_file(const orx_file* file) {
  // The format must be orx_object, so a core file fails this test even when its target is an ELF
  // one.
  return file != nullptr && file->file_target != nullptr &&
         file->file_target->flavour == orx_flavour_elf && file->format == orx_object &&
         file->format_data != nullptr;
}

elf_symbol* elf_symbol_of(orx_symbol* symbol) {
  // A symbol without an owner, or owned by a file that is not an ELF object, gives null. The cast
  // below relies on the generic symbol standing at the start of elf_symbol.
  if (symbol == nullptr || !orx_is_elf_file(symbol->owner)) return nullptr;
  return reinterpret_cast<elf_symbol*>(symbol);
}

// --- Conversions -----------------------------------------------------------

void elf_swap_ehdr_in(const orx_file* file, const uint8_t* src, elf_internal_ehdr* dst) {
  // The identification bytes have no byte order and are copied as they are, which is also why
  // ident_ok can judge them before any conversion. The fields after them go through the file's
  // byte order.
  std::memcpy(dst->e_ident, src, 16);
  dst->e_type = elf_get16(file, src + 16);
  dst->e_machine = elf_get16(file, src + 18);
  dst->e_version = elf_get32(file, src + 20);
  dst->e_entry = elf_get32(file, src + 24);
  dst->e_phoff = elf_get32(file, src + 28);
  dst->e_shoff = elf_get32(file, src + 32);
  dst->e_flags = elf_get32(file, src + 36);
  dst->e_ehsize = elf_get16(file, src + 40);
  dst->e_phentsize = elf_get16(file, src + 42);
  dst->e_phnum = elf_get16(file, src + 44);
  dst->e_shentsize = elf_get16(file, src + 46);
  dst->e_shnum = elf_get16(file, src + 48);
  dst->e_shstrndx = elf_get16(file, src + 50);
}

void elf_swap_ehdr_out(const orx_file* file, const elf_internal_ehdr* src, uint8_t* dst) {
  // The offsets must mirror elf_swap_ehdr_in; a field moved in one and not the other makes files
  // that do not read back.
  std::memcpy(dst, src->e_ident, 16);
  elf_put16(file, src->e_type, dst + 16);
  elf_put16(file, src->e_machine, dst + 18);
  elf_put32(file, src->e_version, dst + 20);
  elf_put32(file, src->e_entry, dst + 24);
  elf_put32(file, src->e_phoff, dst + 28);
  elf_put32(file, src->e_shoff, dst + 32);
  elf_put32(file, src->e_flags, dst + 36);
  elf_put16(file, src->e_ehsize, dst + 40);
  elf_put16(file, src->e_phentsize, dst + 42);
  elf_put16(file, src->e_phnum, dst + 44);
  elf_put16(file, src->e_shentsize, dst + 46);
  elf_put16(file, src->e_shnum, dst + 48);
  elf_put16(file, src->e_shstrndx, dst + 50);
}

void elf_swap_shdr_in(const orx_file* file, const uint8_t* src, elf_internal_shdr* dst) {
  dst->sh_name = elf_get32(file, src + 0);
  dst->sh_type = elf_get32(file, src + 4);
  dst->sh_flags = elf_get32(file, src + 8);
  dst->sh_addr = elf_get32(file, src + 12);
  dst->sh_offset = elf_get32(file, src + 16);
  dst->sh_size = elf_get32(file, src + 20);
  dst->sh_link = elf_get32(file, src + 24);
  dst->sh_info = elf_get32(file, src + 28);
  dst->sh_addralign = elf_get32(file, src + 32);
  dst->sh_entsize = elf_get32(file, src + 36);
  // Both pointers exist in memory only. Null means "no section made yet" and "contents not read
  // yet", and the code below tests them to avoid doing either twice.
  dst->orx_section_made = nullptr;
  dst->contents = nullptr;
}

void elf_swap_shdr_out(const orx_file* file, const elf_internal_shdr* src, uint8_t* dst) {
  // The ten words fill the 40 bytes of an ELF32 section header; the in-memory pointers of the
  // record are not written.
  elf_put32(file, src->sh_name, dst + 0);
  elf_put32(file, src->sh_type, dst + 4);
  elf_put32(file, src->sh_flags, dst + 8);
  elf_put32(file, src->sh_addr, dst + 12);
  elf_put32(file, src->sh_offset, dst + 16);
  elf_put32(file, src->sh_size, dst + 20);
  elf_put32(file, src->sh_link, dst + 24);
  elf_put32(file, src->sh_info, dst + 28);
  elf_put32(file, src->sh_addralign, dst + 32);
  elf_put32(file, src->sh_entsize, dst + 36);
}

void elf_swap_phdr_in(const orx_file* file, const uint8_t* src, elf_internal_phdr* dst) {
  // In ELF32 p_flags comes after p_memsz, at offset 24; ELF64 places it second, so these offsets
  // do not carry over to the 64-bit layout.
  dst->p_type = elf_get32(file, src + 0);
  dst->p_offset = elf_get32(file, src + 4);
  dst->p_vaddr = elf_get32(file, src + 8);
  dst->p_paddr = elf_get32(file, src + 12);
  dst->p_filesz = elf_get32(file, src + 16);
  dst->p_memsz = elf_get32(file, src + 20);
  dst->p_flags = elf_get32(file, src + 24);
  dst->p_align = elf_get32(file, src + 28);
}

void orx_elf32_swap_phdr_out(const orx_file* file, const elf_internal_phdr* src, uint8_t* dst) {
  elf_put32(file, src->p_type, dst + 0);
  elf_put32(file, src->p_offset, dst + 4);
  elf_put32(file, src->p_vaddr, dst + 8);
  elf_put32(file, src->p_paddr, dst + 12);
  elf_put32(file, src->p_filesz, dst + 16);
  elf_put32(file, src->p_memsz, dst + 20);
  elf_put32(file, src->p_flags, dst + 24);
  elf_put32(file, src->p_align, dst + 28);
}

// --- Per-format records --------------------------------------------------------

bool orx_elf_mkobject(orx_file* file) {
  // The record must start zeroed: a zero index such as symtab_section, a null elf_sect_ptr or
  // phdr, and a zero input_size each mean that the item is not there yet.
  auto* data = static_cast<elf_file_data*>(orx_zalloc(file, sizeof(elf_file_data)));
  if (data == nullptr) return false;
  file->format_data = data;
  return true;
}

bool _orx_elf_new_section_hook(orx_file* file, orx_section* section) {
  // Zeroing matters here too: a null rel_hdr2 tells handle_reloc_header that no second relocation
  // header was seen, and a this_idx of 0 means that no index is recorded.
  auto* data = static_cast<elf_section_data*>(orx_zalloc(file, sizeof(elf_section_data)));
  if (data == nullptr) return false;
  section->format_data = data;
  return true;
}

orx_stringtab* _orx_elf_stringtab_init() {
  orx_stringtab* table = _orx_stringtab_init();
  if (table == nullptr) return nullptr;
  // The empty string is added first so that it takes offset 0, which ELF name fields use for "no
  // name". If that fails the table is freed here, since the caller gets nothing it could free.
  if (_orx_stringtab_add(table, "", true, false) == -1) {
    _orx_stringtab_free(table);
    return nullptr;
  }
  return table;
}

bool _orx_elf_close_and_cleanup(orx_file* file) {
  if (file->format == orx_object && elf_file_part(file) != nullptr &&
      elf_file_part(file)->strtab_ptr != nullptr) {
    // The pointer is cleared after the free so that a second call does not free the table again.
    _orx_stringtab_free(elf_file_part(file)->strtab_ptr);
    elf_file_part(file)->strtab_ptr = nullptr;
  }
  return true;
}

bool _orx_elf_get_section_contents(orx_file* file, orx_section* section, void* buffer,
                                   orx_file_ptr offset, orx_size_type count) {
  // Contents that run past the end of the file (or of the member) are
  // refused when they are read; the file's other parts stay readable.
  if (count != 0 && offset >= 0 && section->filepos >= 0 &&
      !elf_range_fits(file, static_cast<uint64_t>(section->filepos) + static_cast<uint64_t>(offset),
                      count)) {
    orx_set_error(orx_error_file_truncated);
    return false;
  }
  // Zero counts and negative offsets or positions skip the check above, where a cast to unsigned
  // would turn a negative value into a huge one; the generic routine deals with them.
  return _orx_generic_get_section_contents(file, section, buffer, offset, count);
}

bool _orx_elf_arch_writable(const elf_backend_record* bed, const orx_arch_info* info) {
  // An unknown architecture is refused and the back end's own is accepted. Any other passes only
  // if the compatible callback of the back end's architecture finds a common description.
  if (info == nullptr || info->arch == orx_arch_unknown) return false;
  if (info->arch == bed->arch) return true;
  const orx_arch_info* native = orx_lookup_arch(bed->arch, 0);
  return native != nullptr && native->compatible(native, info) != nullptr;
}

bool _orx_elf_set_arch_mach(orx_file* file, orx_architecture arch, unsigned long mach) {
  const elf_backend_record* bed = elf_description(file);
  // The check applies when both architectures are known and differ. Setting the unknown
  // architecture, or using a back end without one of its own, goes straight to the default
  // routine.
  if (arch != orx_arch_unknown && bed->arch != orx_arch_unknown && arch != bed->arch &&
      !_orx_elf_arch_writable(bed, orx_lookup_arch(arch, mach)))
    return false;
  return orx_default_set_arch_mach(file, arch, mach);
}

// --- String tables -----------------------------------------------------------

char* orx_elf_get_str_section(orx_file* file, unsigned index) {
  elf_file_data* data = elf_file_part(file);
  if (data->elf_sect_ptr == nullptr || index >= data->elf_header.e_shnum) return nullptr;
  elf_internal_shdr* hdr = data->elf_sect_ptr[index];
  // The text is read on first use and kept in the header, so later calls return the same pointer.
  // Code that copies a header afterwards carries the pointer along, and the table is not read
  // again.
  if (hdr->contents == nullptr) {
    hdr->contents = elf_read_block(file, hdr->sh_offset, hdr->sh_size, true);
    if (hdr->contents == nullptr) return nullptr;
  }
  return reinterpret_cast<char*>(hdr->contents);
}

char* orx_elf_string_from_elf_section(orx_file* file, unsigned index, unsigned offset) {
  elf_file_data* data = elf_file_part(file);
  if (data->elf_sect_ptr == nullptr || index >= data->elf_header.e_shnum) return nullptr;
  static char empty[] = "";
  // Offset 0 is answered without touching the table, so a nameless header gets its empty name even
  // if the table cannot be read.
  if (offset == 0) return empty;
  elf_internal_shdr* hdr = data->elf_sect_ptr[index];
  if (hdr->contents == nullptr && orx_elf_get_str_section(file, index) == nullptr) return nullptr;
  // A bad offset does not fail the lookup: it is reported and the name becomes empty. The message
  // needs the name of the string table itself, which is looked up by calling this function again.
  if (offset >= hdr->sh_size) {
    const char* own = nullptr;
    // This test ends the recursion. If the name table's own sh_name is out of range, looking it up
    // would ask the same question forever; when index and offset show that case, a fixed name is
    // used.
    if (index == data->elf_header.e_shstrndx && offset == hdr->sh_name)
      own = ".shstrtab";
    else
      own = orx_elf_string_from_elf_section(file, data->elf_header.e_shstrndx, hdr->sh_name);
    (*_orx_error_handler)("%s: invalid string offset %u >= %lu for section `%s'", file->filename,
                          offset, static_cast<unsigned long>(hdr->sh_size),
                          own != nullptr ? own : "");
    return empty;
  }
  return reinterpret_cast<char*>(hdr->contents) + offset;
}

// --- Sections from headers -----------------------------------------------------

bool _orx_elf_make_section_from_shdr(orx_file* file, elf_internal_shdr* hdr, const char* name) {
  // A header gets one section however often it is reached, so a repeated request succeeds without
  // adding another.
  if (hdr->orx_section_made != nullptr) {
    if (std::strcmp(name, hdr->orx_section_made->name) != 0) orx_assert(__FILE__, __LINE__);
    return true;
  }
  // A 32-bit address space cannot honour an alignment above 2^31.
  if (hdr->sh_addralign > 0x80000000u) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  orx_section* sec = orx_make_section_anyway(file, name);
  if (sec == nullptr) return false;
  sec->filepos = hdr->sh_offset;
  sec->vma = sec->lma = hdr->sh_addr;
  sec->vma_set = true;
  sec->raw_size = sec->final_size = hdr->sh_size;
  // The alignment is kept as a power of two: an sh_addralign of 16 becomes 4.
  sec->alignment_power = orx_log2(hdr->sh_addralign);

  uint32_t flags = 0;
  // For example, an allocated, executable SHT_PROGBITS header without SHF_WRITE ends up with
  // SEC_ALLOC, SEC_LOAD, SEC_CONTENTS, SEC_READONLY and SEC_CODE. A writable, allocated SHT_NOBITS
  // header gets SEC_ALLOC alone: it has no bytes in the file to load, so it is not marked as data
  // either.
  if (hdr->sh_flags & SHF_ALLOC) {
    flags |= SEC_ALLOC;
    if (hdr->sh_type != SHT_NOBITS) flags |= SEC_LOAD;
  }
  if (hdr->sh_type != SHT_NOBITS) flags |= SEC_CONTENTS;
  if ((hdr->sh_flags & SHF_WRITE) == 0) flags |= SEC_READONLY;
  if (hdr->sh_flags & SHF_EXECINSTR)
    flags |= SEC_CODE;
  else if (flags & SEC_LOAD)
    flags |= SEC_DATA;
  // The header types and flags tested above do not mark debugging data, so the name decides.
  if (starts_with(name, ".debug") || starts_with(name, ".line") || starts_with(name, ".stab"))
    flags |= SEC_DEBUGGING;
  if (starts_with(name, ".gnu.linkonce")) flags |= SEC_LINK_ONCE | SEC_LINK_ONCE_DISCARD;
  sec->flags = flags;

  elf_file_data* data = elf_file_part(file);
  if ((flags & SEC_ALLOC) && data->phdr != nullptr) {
    // A segment loaded elsewhere than it runs gives its sections a load address.
    for (unsigned i = 0; i < data->elf_header.e_phnum; ++i) {
      const elf_internal_phdr& p = data->phdr[i];
      // A physical address of 0 is taken as not filled in, and one equal to p_vaddr would change
      // nothing.
      if (p.p_type != PT_LOAD || p.p_paddr == 0 || p.p_paddr == p.p_vaddr) continue;
      // The sums are made in 64 bits: 0xfffff000 + 0x2000 must give 0x100001000, not wrap to
      // 0x1000 and seem to lie inside the segment.
      if (!(p.p_vaddr <= hdr->sh_addr &&
            uint64_t{hdr->sh_addr} + hdr->sh_size <= uint64_t{p.p_vaddr} + p.p_memsz))
        continue;
      // A loaded section must also lie within the segment's bytes in the file. A section without
      // file contents is matched by address alone.
      if ((flags & SEC_LOAD) &&
          !(p.p_offset <= hdr->sh_offset &&
            uint64_t{hdr->sh_offset} + hdr->sh_size <= uint64_t{p.p_offset} + p.p_filesz))
        continue;
      // With p_vaddr 0x1000 and p_paddr 0x8000, a section at 0x1200 gets the load address 0x8200.
      // The first matching segment decides; going on would add a second displacement.
      sec->lma += p.p_paddr - p.p_vaddr;
      break;
    }
  }
  // The pointer is stored before the header is copied, so the section's own this_hdr points back
  // to the section as well.
  hdr->orx_section_made = sec;
  elf_section_data_of(sec)->this_hdr = *hdr;
  return true;
}

// While a file is recognised: the state of each header (so that each is
// handled once, and a header reached again while it is being handled shows a
// cycle), the headers that link to each header in index order (so that a
// string table finds the tables that use it without a scan of the whole
// table), and the depth of the recursion, which no sound file takes far.
struct elf_shdr_walk {
  // The value fresh must stay 0, because the state array comes from zeroed memory and is not
  // filled in separately.
  enum : uint8_t { fresh, busy, done };
  uint8_t* state;
  // Index 0 can serve as the end mark because header 0 is the reserved null header and is not
  // entered in the lists.
  uint32_t* link_head;  // first header whose sh_link is this index, or 0
  uint32_t* link_next;  // next header with the same sh_link, or 0
  // Counts the guarded calls now in progress, not the headers handled so far.
  unsigned depth;
};

namespace {

// Bounds stack use for chains that are long but not cyclic, such as relocation section 10
// targeting 11, which targets 12, and so on.
constexpr unsigned max_shdr_depth = 16;

bool section_from_shdr_guarded(orx_file* file, unsigned index);

bool handle_reloc_header(orx_file* file, unsigned index, elf_internal_shdr* hdr, const char* name) {
  elf_file_data* data = elf_file_part(file);
  unsigned shnum = data->elf_header.e_shnum;
  // The link indexes the header table just below, so its range is checked first.
  if (hdr->sh_link >= shnum) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  uint32_t linked_type = data->elf_sect_ptr[hdr->sh_link]->sh_type;
  if (linked_type != SHT_SYMTAB && linked_type != SHT_DYNSYM) {
    // A link that names no symbol table is repaired when the file has exactly one: if sh_link is 0
    // and header 7 is the sole symbol table, it becomes 7. With none or several there is no clear
    // choice and the link stays.
    unsigned found = 0, tables = 0;
    for (unsigned i = 1; i < shnum; ++i) {
      uint32_t t = data->elf_sect_ptr[i]->sh_type;
      if (t == SHT_SYMTAB || t == SHT_DYNSYM) {
        found = i;
        ++tables;
      }
    }
    if (tables == 1) hdr->sh_link = found;
  }
  // The symbol table goes first because symtab_section is set by handling it; the comparison below
  // would otherwise treat these relocations as an ordinary section.
  if (data->elf_sect_ptr[hdr->sh_link]->sh_type == SHT_SYMTAB &&
      !section_from_shdr_guarded(file, hdr->sh_link))
    return false;
  // Relocations against the dynamic symbols (or against no symbol table)
  // stay an ordinary section.
  if (data->symtab_section == 0 || hdr->sh_link != data->symtab_section)
    return _orx_elf_make_section_from_shdr(file, hdr, name);

  uint32_t entsize = hdr->sh_type == SHT_RELA ? ELF32_RELA_SIZE : ELF32_REL_SIZE;
  // Requiring the exact entry size also keeps the division below away from zero. sh_info must name
  // another real header, since it says which section the relocations apply to.
  if (hdr->sh_entsize != entsize || hdr->sh_info == 0 || hdr->sh_info >= shnum ||
      hdr->sh_info == index) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  // The relocation data is attached to the target section, so that section has to exist first,
  // even if its header comes later in the table.
  if (!section_from_shdr_guarded(file, hdr->sh_info)) return false;
  orx_section* target = data->elf_sect_ptr[hdr->sh_info]->orx_section_made;
  // Some headers are handled without making a section, for example SHT_NULL or a symbol table that
  // is not loaded; relocations cannot apply to those.
  if (target == nullptr) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  elf_section_data* esd = elf_section_data_of(target);
  elf_internal_shdr* copy;
  // The count is tested as well as the flag: an earlier relocation header with no entries leaves
  // it at 0, and the next header then takes over rel_hdr.
  if ((target->flags & SEC_RELOC) && target->reloc_count != 0) {
    // Both relocation headers of a section are read; a third is refused.
    if (esd->rel_hdr2 != nullptr) {
      orx_assert(__FILE__, __LINE__);
      orx_set_error(orx_error_bad_value);
      return false;
    }
    copy = static_cast<elf_internal_shdr*>(orx_zalloc(file, sizeof(elf_internal_shdr)));
    if (copy == nullptr) return false;
    esd->rel_hdr2 = copy;
  } else {
    copy = &esd->rel_hdr;
    target->rel_filepos = hdr->sh_offset;  // the first header's; the second is read after it
  }
  *copy = *hdr;
  // The table now points at the copy held by the target, so lookups by index and the section data
  // share one header.
  data->elf_sect_ptr[index] = copy;
  // The count is added to, not set, because two headers may contribute: 96 bytes of 12-byte
  // entries add 8. The entries themselves are not decoded here, so relocation stays null.
  target->reloc_count += hdr->sh_size / hdr->sh_entsize;
  target->flags |= SEC_RELOC;
  target->relocation = nullptr;
  file->file_flags |= HAS_RELOC;
  return true;
}

bool handle_symtab_header(orx_file* file, unsigned index, elf_internal_shdr* hdr, const char* name,
                          bool dynamic) {
  elf_file_data* data = elf_file_part(file);
  // References let one body serve both tables: what is written through them lands in the symtab or
  // the dynsymtab fields of the file record.
  unsigned& recorded = dynamic ? data->dynsymtab_section : data->symtab_section;
  elf_internal_shdr& embedded = dynamic ? data->dynsymtab_hdr : data->symtab_hdr;
  if (recorded == index) return true;
  if (hdr->sh_entsize != ELF32_SYM_SIZE) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  if (recorded != 0) orx_assert(__FILE__, __LINE__);
  recorded = index;
  // The header moves into the file record and the table is redirected to it. From here on embedded
  // must be used instead of hdr, or changes would go to a header the table no longer reaches.
  embedded = *hdr;
  data->elf_sect_ptr[index] = &embedded;
  file->file_flags |= HAS_SYMS;
  // The dynamic symbols also become a section; the ordinary ones do so only when they are
  // allocated in a DYNAMIC file. Passing embedded puts orx_section_made where a lookup by index
  // finds it.
  if (dynamic || ((hdr->sh_flags & SHF_ALLOC) && (file->file_flags & DYNAMIC)))
    return _orx_elf_make_section_from_shdr(file, &embedded, name);
  return true;
}

bool handle_strtab_header(orx_file* file, unsigned index, elf_internal_shdr* hdr,
                          const char* name) {
  elf_file_data* data = elf_file_part(file);
  if (hdr->orx_section_made != nullptr) return true;
  // The section name table is kept in the file record alone; no section is made for it.
  if (index == data->elf_header.e_shstrndx) {
    data->shstrtab_hdr = *hdr;
    data->shstrtab_section = index;
    data->elf_sect_ptr[index] = &data->shstrtab_hdr;
    return true;
  }
  // The role of any other string table depends on who links to it. During recognition the prepared
  // list gives those headers directly; without a walk every header from 1 up is tried.
  const elf_shdr_walk* walk = data->shdr_walk;
  unsigned first = walk != nullptr ? walk->link_head[index] : 1;
  for (unsigned i = first; i != 0 && i < data->elf_header.e_shnum;
       i = walk != nullptr ? walk->link_next[i] : i + 1) {
    // The link is tested again even for listed headers, because handle_reloc_header may have
    // redirected one since the lists were built. Skipping the table itself keeps a self-link from
    // being taken for a cycle.
    if (data->elf_sect_ptr[i]->sh_link != index || i == index) continue;
    // The linking header is handled first, since symtab_section and dynsymtab_section are known
    // only after that.
    if (!section_from_shdr_guarded(file, i)) return false;
    // Strings of the ordinary symbol table stay in the file record without a section.
    if (data->symtab_section == i) {
      data->strtab_hdr = *hdr;
      data->strtab_section = index;
      data->elf_sect_ptr[index] = &data->strtab_hdr;
      return true;
    }
    if (data->dynsymtab_section == i) {
      data->dynstrtab_hdr = *hdr;
      data->elf_sect_ptr[index] = &data->dynstrtab_hdr;
      // Dynamic strings do become a section, and hdr is switched to the stored copy so that the
      // section pointer ends up in the header the table now holds.
      hdr = &data->dynstrtab_hdr;
      break;
    }
  }
  return _orx_elf_make_section_from_shdr(file, hdr, name);
}

bool section_from_shdr_guarded(orx_file* file, unsigned index) {
  elf_file_data* data = elf_file_part(file);
  if (index >= data->elf_header.e_shnum) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  elf_shdr_walk* walk = data->shdr_walk;
  // Without a walk there is no state to keep, and the header is handled directly.
  if (walk == nullptr) return orx_section_from_shdr(file, index);
  if (walk->state[index] == elf_shdr_walk::done) return true;
  // Busy means that this header is waiting further up the call chain, for example two relocation
  // headers that name each other as target.
  if (walk->state[index] == elf_shdr_walk::busy || walk->depth >= max_shdr_depth) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  walk->state[index] = elf_shdr_walk::busy;
  ++walk->depth;
  bool ok = orx_section_from_shdr(file, index);
  --walk->depth;
  // A failed header goes back to fresh, so done marks only those handled with success.
  walk->state[index] = ok ? elf_shdr_walk::done : elf_shdr_walk::fresh;
  return ok;
}

}  // namespace

bool orx_section_from_shdr(orx_file* file, unsigned index) {
  elf_file_data* data = elf_file_part(file);
  if (index >= data->elf_header.e_shnum) {
    orx_set_error(orx_error_bad_value);
    return false;
  }
  elf_internal_shdr* hdr = data->elf_sect_ptr[index];
  // The name is fetched before the type is looked at, so an unreadable name table fails every kind
  // of header, even SHT_NULL.
  const char* name =
      orx_elf_string_from_elf_section(file, data->elf_header.e_shstrndx, hdr->sh_name);
  if (name == nullptr) return false;

  switch (hdr->sh_type) {
    case SHT_NULL:
    case SHT_SHLIB: return true;
    case SHT_PROGBITS:
    case SHT_HASH:
    case SHT_DYNAMIC:
    case SHT_NOTE:
    case SHT_NOBITS: return _orx_elf_make_section_from_shdr(file, hdr, name);
    case SHT_SYMTAB: return handle_symtab_header(file, index, hdr, name, false);
    case SHT_DYNSYM: return handle_symtab_header(file, index, hdr, name, true);
    case SHT_STRTAB: return handle_strtab_header(file, index, hdr, name);
    case SHT_REL:
    case SHT_RELA: return handle_reloc_header(file, index, hdr, name);
    // For the three version types the index and a copy of the header are recorded before the
    // section is made. The table keeps pointing at the original header, which is the one that
    // receives the section pointer.
    case SHT_GNU_verdef:
      data->dynverdef_section = index;
      data->dynverdef_hdr = *hdr;
      return _orx_elf_make_section_from_shdr(file, hdr, name);
    case SHT_GNU_verneed:
      data->dynverref_section = index;
      data->dynverref_hdr = *hdr;
      return _orx_elf_make_section_from_shdr(file, hdr, name);
    case SHT_GNU_versym:
      data->dynversym_section = index;
      data->dynversym_hdr = *hdr;
      return _orx_elf_make_section_from_shdr(file, hdr, name);
    default: {
      const elf_backend_record* bed = elf_description(file);
      // The back end's answer is dropped on purpose of the flow here: an unknown header type is
      // passed over and does not make the file unreadable.
      if (bed->elf_backend_section_from_shdr != nullptr)
        (void)bed->elf_backend_section_from_shdr(file, hdr, name);
      return true;
    }
  }
}

orx_section* orx_section_from_elf_index(orx_file* file, unsigned index) {
  if (index < 1 || index >= SHN_LORESERVE) orx_assert(__FILE__, __LINE__);
  elf_file_data* data = elf_file_part(file);
  // Null also comes back for a valid index whose header made no section, such as the section name
  // table.
  if (data->elf_sect_ptr == nullptr || index >= data->elf_header.e_shnum) return nullptr;
  return data->elf_sect_ptr[index]->orx_section_made;
}

int _orx_elf_section_from_orx_section(orx_file* file, orx_section* section) {
  elf_file_data* data = elf_file_part(file);
  if (data->elf_sect_ptr != nullptr) {
    // The recorded index gives a quick answer, but it is trusted only if the table entry at that
    // index really leads back to this section; otherwise the table is searched.
    if (section->owner == file && section->format_data != nullptr) {
      int idx = elf_section_data_of(section)->this_idx;
      if (idx > 0 && idx < data->elf_header.e_shnum &&
          data->elf_sect_ptr[idx]->orx_section_made == section)
        return idx;
    }
    for (unsigned i = 1; i < data->elf_header.e_shnum; ++i)
      if (data->elf_sect_ptr[i]->orx_section_made == section) return static_cast<int>(i);
  }
  // The special sections have no header of their own, so they map to reserved index values. The
  // result -1 means that the section has no ELF index.
  if (section == &orx_abs_section) return SHN_ABS;
  if (section->flags & SEC_COMMON_STORAGE) return SHN_COMMON;
  if (section == &orx_und_section) return SHN_UNDEF;
  return -1;
}

elf_internal_shdr* orx_elf_find_section(orx_file* file, const char* name) {
  elf_file_data* data = elf_file_part(file);
  if (data->elf_sect_ptr == nullptr) return nullptr;
  for (unsigned i = 1; i < data->elf_header.e_shnum; ++i) {
    // Names are compared in table order, so the first of several headers with the same name is
    // returned. A header whose name cannot be read is passed over.
    const char* n = orx_elf_string_from_elf_section(file, data->elf_header.e_shstrndx,
                                                    data->elf_sect_ptr[i]->sh_name);
    if (n != nullptr && std::strcmp(n, name) == 0) return data->elf_sect_ptr[i];
  }
  return nullptr;
}

// --- Recognition -------------------------------------------------------------

namespace {

// What recognition changes on the handle, so that a refusal can put it back.
struct handle_state {
  void* format_data;
  uint32_t file_flags;
  orx_vma start_address;
  const orx_arch_info* arch_info;
  // Null means that the handle had no sections before, and the whole list is dropped.
  orx_section* last_section;  // the list is cut back after it
  unsigned section_count;
  // The first block allocated by the attempt, passed to orx_release on refusal.
  void* pool_mark;
};

handle_state save_state(orx_file* file, void* mark) {
  // New sections are expected after the current last one, so remembering that one is enough to
  // undo the additions.
  orx_section* last = file->sections;
  while (last != nullptr && last->next != nullptr) last = last->next;
  return {file->format_data,
          file->file_flags,
          file->start_address,
          file->arch_info,
          last,
          file->section_count,
          mark};
}

const orx_target* refuse(orx_file* file, const handle_state& s, bool wrong_format) {
  // With wrong_format false the error set by the failing call is kept. The null result lets a
  // caller restore the handle and return in one statement.
  if (wrong_format) orx_set_error(orx_error_wrong_format);
  file->format_data = s.format_data;
  file->file_flags = s.file_flags;
  file->start_address = s.start_address;
  file->arch_info = s.arch_info;
  // The list is cut and the old format data put back before the memory is released, so the handle
  // no longer refers to the attempt's data by then.
  if (s.last_section == nullptr)
    file->sections = nullptr;
  else
    s.last_section->next = nullptr;
  file->section_count = s.section_count;
  if (s.pool_mark != nullptr) orx_release(file, s.pool_mark);
  return nullptr;
}

bool ident_ok(const orx_file* file, const uint8_t* x, bool check_version) {
  if (x[0] != 0x7f || x[1] != 'E' || x[2] != 'L' || x[3] != 'F') return false;
  if (check_version && x[6] != EV_CURRENT) return false;
  if (x[4] != ELFCLASS32) return false;
  // The data encoding must agree with the target's header byte order, so a big-endian target does
  // not accept a little-endian file, nor the other way round.
  if (x[5] == ELFDATA2MSB) return file->file_target->header_byte_order == orx_endian_big;
  if (x[5] == ELFDATA2LSB) return file->file_target->header_byte_order == orx_endian_little;
  return false;
}

bool machine_ok(const elf_backend_record* bed, uint16_t machine) {
  if (machine == bed->elf_machine_code) return true;
  // An alternative code of 0 means that the back end has none, and must not match a file whose
  // machine field is 0.
  if (bed->elf_machine_alt1 != 0 && machine == bed->elf_machine_alt1) return true;
  if (bed->elf_machine_alt2 != 0 && machine == bed->elf_machine_alt2) return true;
  // A generic back end (machine code 0) would accept any machine no other
  // ELF vector claims; this system configures none.
  return bed->elf_machine_code == 0;
}

// Reads the ELF header (its version checked for an object, not for a core
// file) and hangs fresh ELF data on the handle; null with the error set when the file is not one.
// `saved` is what refuse needs to give the handle back as it was.
elf_file_data* begin_elf_read(orx_file* file, bool check_version, handle_state* saved) {
  uint8_t x[ELF32_EHDR_SIZE];
  // The read starts at the current position without a seek, so the handle must already stand at
  // the start of the object. A file too short for the header is reported as the wrong format, not
  // as truncated.
  if (orx_read(x, 1, sizeof x, file) != sizeof x) {
    if (orx_get_error() != orx_error_system_call) orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  if (!ident_ok(file, x, check_version)) {
    orx_set_error(orx_error_wrong_format);
    return nullptr;
  }
  // This is allocated once the identification has passed and before the state is saved, so it can
  // serve as the release mark. The state is saved before format_data changes, which keeps the old
  // value for refuse.
  auto* data = static_cast<elf_file_data*>(orx_zalloc(file, sizeof(elf_file_data)));
  if (data == nullptr) return nullptr;
  *saved = save_state(file, data);
  file->format_data = data;
  elf_swap_ehdr_in(file, x, &data->elf_header);
  return data;
}

}  // namespace

const orx_target* orx_elf32_object_p(orx_file* file) {
  const elf_backend_record* bed = elf_description(file);
  handle_state saved;
  elf_file_data* data = begin_elf_read(file, true, &saved);
  if (data == nullptr) return nullptr;
  elf_internal_ehdr& h = data->elf_header;

  // An object is read through its section headers, so a file without them, or with entries of
  // another size, is not accepted here.
  if (h.e_shoff == 0 || h.e_shentsize != ELF32_SHDR_SIZE) return refuse(file, saved, true);
  if (!machine_ok(bed, h.e_machine)) return refuse(file, saved, true);
  // Index 0 means that there is no name table; any other index must lie inside the header table.
  if (h.e_shstrndx != 0 && h.e_shstrndx >= h.e_shnum) return refuse(file, saved, true);

  // These flags are set before any header is handled, because handle_symtab_header looks at
  // DYNAMIC.
  if (h.e_type == ET_EXEC) file->file_flags |= EXEC_P;
  if (h.e_type == ET_DYN) file->file_flags |= DYNAMIC;
  if (h.e_phnum > 0) file->file_flags |= D_PAGED;

  if (!orx_default_set_arch_mach(file, bed->arch, 0)) return refuse(file, saved, false);
  file->start_address = h.e_entry;

  // The section header table.
  uint64_t table_size = uint64_t{h.e_shnum} * ELF32_SHDR_SIZE;
  uint8_t* raw = elf_read_block(file, h.e_shoff, table_size, false);
  if (raw == nullptr) return refuse(file, saved, false);
  // At least one slot is allocated, so entry 0 exists even when e_shnum is 0.
  auto* shdrs = static_cast<elf_internal_shdr*>(
      orx_zalloc(file, sizeof(elf_internal_shdr) * (h.e_shnum == 0 ? 1 : h.e_shnum)));
  data->elf_sect_ptr = static_cast<elf_internal_shdr**>(
      orx_zalloc(file, sizeof(elf_internal_shdr*) * (h.e_shnum == 0 ? 1 : h.e_shnum)));
  size_t slots = h.e_shnum == 0 ? 1 : h.e_shnum;
  elf_shdr_walk walk{static_cast<uint8_t*>(orx_zalloc(file, slots)),
                     static_cast<uint32_t*>(orx_zalloc(file, slots * sizeof(uint32_t))),
                     static_cast<uint32_t*>(orx_zalloc(file, slots * sizeof(uint32_t))), 0};
  if (shdrs == nullptr || data->elf_sect_ptr == nullptr || walk.state == nullptr ||
      walk.link_head == nullptr || walk.link_next == nullptr)
    return refuse(file, saved, false);
  data->elf_sect_ptr[0] = &shdrs[0];  // a zeroed header even for an empty table
  for (unsigned i = 0; i < h.e_shnum; ++i) {
    elf_swap_shdr_in(file, raw + i * ELF32_SHDR_SIZE, &shdrs[i]);
    data->elf_sect_ptr[i] = &shdrs[i];
    const elf_internal_shdr& s = shdrs[i];
    // A file can be paged only if addresses and file offsets agree modulo the page size. With
    // pages of 0x1000, address 0x1100 at offset 0x100 fits; at offset 0x200 the difference is
    // 0xf00 and the flag is cleared.
    if ((s.sh_flags & SHF_ALLOC) && s.sh_type != SHT_NOBITS &&
        (s.sh_addr - s.sh_offset) % bed->maxpagesize != 0)
      file->file_flags &= ~D_PAGED;
  }

  // Going from the last header down and inserting at the front leaves each list in ascending
  // order. If 3 and 7 both link to 5, then 7 goes in first and 3 before it, so the list reads 3,
  // 7. Links outside the table are left out.
  for (unsigned i = h.e_shnum; i-- > 1;) {
    uint32_t link = shdrs[i].sh_link;
    if (link < h.e_shnum) {
      walk.link_next[i] = walk.link_head[link];
      walk.link_head[link] = i;
    }
  }
  data->shdr_walk = &walk;
  auto finish = [&](const orx_target* result) {
    data->shdr_walk = nullptr;
    return result;
  };

  // The name table is settled before the others, since handling any header starts with its name.
  if (h.e_shstrndx != 0 && !section_from_shdr_guarded(file, h.e_shstrndx))
    return finish(refuse(file, saved, false));

  // The program headers must be in place before the sections are made:
  // _orx_elf_make_section_from_shdr uses them to work out load addresses and skips that step when
  // phdr is null.
  if (h.e_phnum != 0) {
    uint8_t* praw = elf_read_block(file, h.e_phoff, uint64_t{h.e_phnum} * ELF32_PHDR_SIZE, false);
    if (praw == nullptr) return finish(refuse(file, saved, false));
    data->phdr =
        static_cast<elf_internal_phdr*>(orx_alloc(file, sizeof(elf_internal_phdr) * h.e_phnum));
    if (data->phdr == nullptr) return finish(refuse(file, saved, false));
    for (unsigned i = 0; i < h.e_phnum; ++i)
      elf_swap_phdr_in(file, praw + i * ELF32_PHDR_SIZE, &data->phdr[i]);
  }

  // Loading the names now refuses a file with an unreadable name table before the loop below
  // starts on the sections.
  if (orx_elf_get_str_section(file, h.e_shstrndx) == nullptr)
    return finish(refuse(file, saved, false));

  // Headers already handled through a link from another one are marked done and return at once.
  for (unsigned i = 1; i < h.e_shnum; ++i)
    if (!section_from_shdr_guarded(file, i)) return finish(refuse(file, saved, false));

  // The back end decides last, when all sections exist for it to inspect.
  if (bed->elf_backend_object_p != nullptr && !bed->elf_backend_object_p(file))
    return finish(refuse(file, saved, true));

  // Relocations kept as ordinary sections count as debugging data if their target does. This needs
  // a separate pass, since a target may come later in the header table than its relocations.
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    const elf_internal_shdr& own = elf_section_data_of(s)->this_hdr;
    if ((own.sh_type == SHT_REL || own.sh_type == SHT_RELA) && own.sh_info != 0 &&
        own.sh_info < h.e_shnum) {
      orx_section* target = data->elf_sect_ptr[own.sh_info]->orx_section_made;
      if (target != nullptr && (target->flags & SEC_DEBUGGING)) s->flags |= SEC_DEBUGGING;
    }
  }
  return finish(file->file_target);
}

// --- Core files ----------------------------------------------------------------

bool orx_section_from_phdr(orx_file* file, const elf_internal_phdr* phdr, int index) {
  // A segment with more memory than file bytes becomes two sections. With p_vaddr 0x1000, p_filesz
  // 0x300 and p_memsz 0x500, segment 2 gives "segment2a" at 0x1000 with 0x300 bytes and
  // "segment2b" at 0x1300 with 0x200. If either size is 0 the segment stays whole.
  bool split = phdr->p_memsz > 0 && phdr->p_filesz > 0 && phdr->p_filesz < phdr->p_memsz;
  char buf[32];
  std::snprintf(buf, sizeof buf, split ? "segment%da" : "segment%d", index);
  // The name is put in memory of the handle, because buf ends with this call.
  auto* name = static_cast<char*>(orx_alloc(file, std::strlen(buf) + 1));
  if (name == nullptr) return false;
  std::strcpy(name, buf);
  orx_section* sec = orx_make_section_anyway(file, name);
  if (sec == nullptr) return false;
  sec->vma = phdr->p_vaddr;
  sec->lma = phdr->p_paddr;
  sec->raw_size = sec->final_size = phdr->p_filesz;
  sec->filepos = phdr->p_offset;
  sec->flags = SEC_CONTENTS;
  if (phdr->p_type == PT_LOAD) {
    sec->flags |= SEC_ALLOC | SEC_LOAD;
    if (phdr->p_flags & PF_X) sec->flags |= SEC_CODE;
  }
  if (!(phdr->p_flags & PF_W)) sec->flags |= SEC_READONLY;
  if (!split) return true;

  std::snprintf(buf, sizeof buf, "segment%db", index);
  name = static_cast<char*>(orx_alloc(file, std::strlen(buf) + 1));
  if (name == nullptr) return false;
  std::strcpy(name, buf);
  sec = orx_make_section_anyway(file, name);
  if (sec == nullptr) return false;
  sec->vma = phdr->p_vaddr + phdr->p_filesz;
  sec->lma = phdr->p_paddr + phdr->p_filesz;
  sec->raw_size = sec->final_size = phdr->p_memsz - phdr->p_filesz;
  // The second part has no bytes in the file, so it gets neither SEC_CONTENTS nor SEC_LOAD, and no
  // file position is set.
  sec->flags = 0;
  if (phdr->p_type == PT_LOAD) {
    sec->flags |= SEC_ALLOC;
    if (phdr->p_flags & PF_X) sec->flags |= SEC_CODE;
  }
  if (!(phdr->p_flags & PF_W)) sec->flags |= SEC_READONLY;
  return true;
}

namespace {

// Walks the notes of one PT_NOTE segment; a note of type 3 (process
// information) becomes ".prpsinfo".
bool read_core_notes(orx_file* file, const elf_internal_phdr& p) {
  uint8_t* buf = elf_read_block(file, p.p_offset, p.p_filesz, false);
  if (buf == nullptr) return false;
  uint64_t pos = 0, end = p.p_filesz;
  // A note starts with three 4-byte words. Since pos does not pass end, the subtraction cannot
  // wrap, and each round moves on by at least 12 bytes, so the loop ends.
  while (end - pos >= 12) {
    uint32_t namesz = elf_get32(file, buf + pos);
    uint32_t descsz = elf_get32(file, buf + pos + 4);
    uint32_t type = elf_get32(file, buf + pos + 8);
    // Name and descriptor are padded to 4 bytes. In 64 bits a length of 0xffffffff rounds up to
    // 0x100000000; in 32 bits it would wrap to 0 and pass the check below.
    uint64_t name_pad = (uint64_t{namesz} + 3) & ~uint64_t{3};
    uint64_t desc_pad = (uint64_t{descsz} + 3) & ~uint64_t{3};
    uint64_t desc_at = pos + 12 + name_pad;
    // The start is tested first so that end - desc_at cannot wrap. A note that does not fit ends
    // the walk without an error, and sections made from earlier notes remain.
    if (desc_at > end || desc_pad > end - desc_at) break;
    if (type == 3) {
      orx_section* sec = orx_make_section_anyway(file, ".prpsinfo");
      if (sec == nullptr) return false;
      // The size is the descriptor's own, without padding, and the position is that of the
      // descriptor itself, past the note header and name.
      sec->raw_size = sec->final_size = descsz;
      sec->filepos = p.p_offset + desc_at;
      sec->flags = SEC_ALLOC | SEC_CONTENTS;
      sec->alignment_power = 2;
    }
    // With a 5-byte name and a 124-byte descriptor at pos 0, the descriptor starts at 12 + 8 = 20
    // and the next note at 144.
    pos = desc_at + desc_pad;
  }
  return true;
}

}  // namespace

const orx_target* orx_elf32_core_file_p(orx_file* file) {
  const elf_backend_record* bed = elf_description(file);
  handle_state saved;
  elf_file_data* data = begin_elf_read(file, false, &saved);
  if (data == nullptr) return nullptr;
  elf_internal_ehdr& h = data->elf_header;
  if (!machine_ok(bed, h.e_machine)) return refuse(file, saved, true);
  // A core file is described by its program headers, so these take the place of the section header
  // checks made for an object.
  if (h.e_phoff == 0 || h.e_type != ET_CORE || h.e_phentsize != ELF32_PHDR_SIZE)
    return refuse(file, saved, true);

  uint8_t* praw = elf_read_block(file, h.e_phoff, uint64_t{h.e_phnum} * ELF32_PHDR_SIZE, false);
  if (praw == nullptr) return refuse(file, saved, false);
  // One entry is allocated even for a count of 0; such a file is accepted and has no sections.
  data->phdr = static_cast<elf_internal_phdr*>(
      orx_alloc(file, sizeof(elf_internal_phdr) * (h.e_phnum == 0 ? 1 : h.e_phnum)));
  if (data->phdr == nullptr) return refuse(file, saved, false);
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    elf_swap_phdr_in(file, praw + i * ELF32_PHDR_SIZE, &data->phdr[i]);
    // The section for the segment comes first and those found in its notes follow it. A failure in
    // either refuses the file and removes the sections made so far.
    if (!orx_section_from_phdr(file, &data->phdr[i], static_cast<int>(i)))
      return refuse(file, saved, false);
    if (data->phdr[i].p_type == PT_NOTE && !read_core_notes(file, data->phdr[i]))
      return refuse(file, saved, false);
  }
  file->start_address = h.e_entry;
  return file->file_target;
}

// The failing command is not taken from the notes, so the answer is null for every core file.
const char* orx_elf32_core_file_failing_command(orx_file*) { return nullptr; }

// The signal is not extracted either; -1 stands for unknown.
int orx_elf32_core_file_failing_signal(orx_file*) { return -1; }

bool orx_elf32_core_file_matches_executable_p(orx_file* core, orx_file* exec) {
  // Only the targets are compared. A match means that both files have the same format, not that
  // this program produced the core.
  if (core->file_target != exec->file_target) {
    orx_set_error(orx_error_system_call);
    return false;
  }
  return true;
}
