// The ELF private headers as the dumper prints them: program headers, the
// .dynamic entries and the version records of a file read.
//
// Every value printed comes from the file; string offsets of .dynamic are
// checked against the string table they name, and a missing string ends the
// printing with failure rather than printing something guessed.
#include <cstdio>
#include <vector>

#include "orx/elflink/elflink.h"

namespace {

// A known type returns a literal; any other value is formatted into buf as hex, so the result may
// point into the caller's buffer and is valid only as long as that buffer is. A 32-bit type needs
// at most 11 bytes: "0x", eight digits and the terminator.
const char* phdr_type_name(uint32_t type, char* buf, size_t size) {
  switch (type) {
    case PT_NULL: return "NULL";
    case PT_LOAD: return "LOAD";
    case PT_DYNAMIC: return "DYNAMIC";
    case PT_INTERP: return "INTERP";
    case PT_NOTE: return "NOTE";
    case 5: return "SHLIB";
    case PT_PHDR: return "PHDR";
    default: std::snprintf(buf, size, "0x%lx", static_cast<unsigned long>(type)); return buf;
  }
}

// One row per tag that is printed by name. print_dynamic shows a tag without a row as plain hex,
// so naming another tag takes just a row with string set correctly.
struct dyn_name {
  uint32_t tag;
  const char* name;
  bool string;  // the value is an offset into the linked string table
};

// clang-format off
constexpr dyn_name dyn_names[] = {
    {DT_NEEDED, "NEEDED", true},      {DT_PLTRELSZ, "PLTRELSZ", false},
    {DT_PLTGOT, "PLTGOT", false},     {DT_HASH, "HASH", false},
    {DT_STRTAB, "STRTAB", false},     {DT_SYMTAB, "SYMTAB", false},
    {DT_RELA, "RELA", false},         {DT_RELASZ, "RELASZ", false},
    {DT_RELAENT, "RELAENT", false},   {DT_STRSZ, "STRSZ", false},
    {DT_SYMENT, "SYMENT", false},     {DT_INIT, "INIT", false},
    {DT_FINI, "FINI", false},         {DT_SONAME, "SONAME", true},
    {DT_RPATH, "RPATH", true},        {DT_SYMBOLIC, "SYMBOLIC", false},
    {DT_REL, "REL", false},           {DT_RELSZ, "RELSZ", false},
    {DT_RELENT, "RELENT", false},     {DT_PLTREL, "PLTREL", false},
    {DT_DEBUG, "DEBUG", false},       {DT_TEXTREL, "TEXTREL", false},
    {DT_JMPREL, "JMPREL", false},     {DT_VERSYM, "VERSYM", false},
    {DT_VERDEF, "VERDEF", false},     {DT_VERDEFNUM, "VERDEFNUM", false},
    {DT_VERNEED, "VERNEED", false},   {DT_VERNEEDNUM, "VERNEEDNUM", false},
    {DT_AUXILIARY, "AUXILIARY", true}, {DT_FILTER, "FILTER", true},
};
// clang-format on

void print_program_headers(orx_file* file, FILE* f) {
  elf_file_data* data = elf_file_part(file);
  // Without program headers not even the heading is printed. The pointer is tested as well as the
  // count because the loop indexes it directly.
  if (data->phdr == nullptr || data->elf_header.e_phnum == 0) return;
  std::fprintf(f, "\nProgram Header:\n");
  for (unsigned i = 0; i < data->elf_header.e_phnum; ++i) {
    const elf_internal_phdr& p = data->phdr[i];
    char buf[20];
    std::fprintf(f, "%8s off    0x", phdr_type_name(p.p_type, buf, sizeof buf));
    std::fprintf(f, "%08lx", static_cast<unsigned long>(p.p_offset));
    std::fprintf(f, " vaddr 0x%08lx", static_cast<unsigned long>(p.p_vaddr));
    std::fprintf(f, " paddr 0x%08lx", static_cast<unsigned long>(p.p_paddr));
    // The alignment is shown as a power of two, so 0x1000 appears as 2**12.
    std::fprintf(f, " align 2**%u\n", orx_log2(p.p_align));
    std::fprintf(f, "         filesz 0x%08lx", static_cast<unsigned long>(p.p_filesz));
    std::fprintf(f, " memsz 0x%08lx", static_cast<unsigned long>(p.p_memsz));
    std::fprintf(f, " flags %c%c%c", (p.p_flags & PF_R) ? 'r' : '-', (p.p_flags & PF_W) ? 'w' : '-',
                 (p.p_flags & PF_X) ? 'x' : '-');
    // Bits other than read, write and execute have no letter and follow in hex: 0x80000005 prints
    // as "r-x 80000000".
    if ((p.p_flags & ~(PF_R | PF_W | PF_X)) != 0)
      std::fprintf(f, " %lx", static_cast<unsigned long>(p.p_flags & ~(PF_R | PF_W | PF_X)));
    std::fprintf(f, "\n");
  }
}

// Copies the whole section into memory and decodes it entry by entry until DT_NULL or the end.
// Having no .dynamic is not a failure; false means unreadable contents or a bad string offset, and
// the lines already printed by then stay printed.
bool print_dynamic(orx_file* file, FILE* f) {
  orx_section* s = orx_get_section_by_name(file, ".dynamic");
  if (s == nullptr || elf_section_data_of(s) == nullptr) return true;
  // The size comes from the file, so it is checked before the vector allocates that many bytes.
  if (!orx_section_size_fits(file, s)) return false;
  std::vector<uint8_t> contents(s->raw_size);
  if (s->raw_size != 0 && !orx_get_section_contents(file, s, contents.data(), 0, s->raw_size))
    return false;
  unsigned link = elf_section_data_of(s)->this_hdr.sh_link;
  std::fprintf(f, "\nDynamic Section:\n");
  // A trailing piece shorter than an entry is ignored: of 20 bytes, the entries at 0 and 8 are
  // read and the last 4 bytes are not.
  for (size_t at = 0; at + ELF32_DYN_SIZE <= contents.size(); at += ELF32_DYN_SIZE) {
    elf_internal_dyn dyn;
    orx_elf32_swap_dyn_in(file, contents.data() + at, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    const dyn_name* known = nullptr;
    for (const dyn_name& n : dyn_names)
      if (n.tag == dyn.d_tag) known = &n;
    char buf[20];
    const char* name = known != nullptr ? known->name : buf;
    if (known == nullptr)
      std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(dyn.d_tag));
    std::fprintf(f, "  %-11s ", name);
    if (known != nullptr && known->string) {
      const char* str = elf_checked_string(file, link, dyn.d_val);
      if (str == nullptr) return false;
      std::fprintf(f, "%s", str);
    } else {
      std::fprintf(f, "0x%lx", static_cast<unsigned long>(dyn.d_val));
    }
    std::fprintf(f, "\n");
  }
  return true;
}

void print_versions(orx_file* file, FILE* f) {
  elf_file_data* data = elf_file_part(file);
  if (data->verdef != nullptr) {
    std::fprintf(f, "\nVersion definitions:\n");
    for (unsigned i = 0; i < data->cverdefs; ++i) {
      const elf_internal_verdef& d = data->verdef[i];
      std::fprintf(f, "%d 0x%2.2x 0x%8.8lx %s\n", d.vd_ndx, d.vd_flags,
                   static_cast<unsigned long>(d.vd_hash),
                   d.vd_nodename != nullptr ? d.vd_nodename : "");
      // The first auxiliary record carries the version's own name, already printed as vd_nodename,
      // so the list starts at the second one, the first version it depends on. A definition with a
      // single record gets no extra line.
      if (d.vd_auxptr != nullptr && d.vd_auxptr->vda_nextptr != nullptr) {
        std::fprintf(f, "\t");
        for (const elf_internal_verdaux* a = d.vd_auxptr->vda_nextptr; a != nullptr;
             a = a->vda_nextptr)
          std::fprintf(f, "%s ", a->vda_nodename);
        std::fprintf(f, "\n");
      }
    }
  }
  if (data->verref != nullptr) {
    std::fprintf(f, "\nVersion References:\n");
    for (const elf_internal_verneed* t = data->verref; t != nullptr; t = t->vn_nextref) {
      std::fprintf(f, "  required from %s:\n", t->vn_filename != nullptr ? t->vn_filename : "");
      for (const elf_internal_vernaux* a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
        std::fprintf(f, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(a->vna_hash),
                     a->vna_flags, a->vna_other, a->vna_nodename);
    }
  }
}

}  // namespace

bool _orx_elf_print_private_orx_data(orx_file* file, FILE* f) {
  // Anything but an ELF object has nothing to print, which counts as success. The test comes first
  // because the helpers use the file's ELF data.
  if (file->format != orx_object || !orx_is_elf_file(file)) return true;
  print_program_headers(file, f);
  if (!print_dynamic(file, f)) return false;
  // print_versions reads only what is in verdef and verref, so the tables have to be loaded before
  // it runs.
  if (!_orx_elf_slurp_version_tables(file)) return false;
  print_versions(file, f);
  return true;
}
