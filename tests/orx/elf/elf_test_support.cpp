#include "tests/orx/elf/elf_test_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "orx/elfcode/elf.h"
#include "orx/ppc/elf32-ppc.h"
#include "tests/testlib/objwriter.h"

namespace elftest {

uint32_t be32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}
uint16_t be16(const std::string& b, size_t at) {
  return static_cast<uint16_t>((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}
void put_be32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void put_be16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

unsigned raw_elf::add(raw_section s) {
  sections.push_back(std::move(s));
  return static_cast<unsigned>(sections.size());
}

namespace {

void append_be32(std::string& out, uint32_t v) {
  out.resize(out.size() + 4);
  put_be32(out, out.size() - 4, v);
}

void pad_to(std::string& out, size_t align) {
  while (out.size() % align != 0) out.push_back('\0');
}

}  // namespace

std::string raw_elf::bytes() const {
  std::vector<raw_section> all = sections;
  raw_section shstr;
  shstr.name = ".shstrtab";
  shstr.type = 3;
  std::string names(1, '\0');
  std::vector<uint32_t> name_off;
  for (const raw_section& s : all) {
    name_off.push_back(static_cast<uint32_t>(names.size()));
    names += s.name;
    names.push_back('\0');
  }
  name_off.push_back(static_cast<uint32_t>(names.size()));
  names += shstr.name;
  names.push_back('\0');
  shstr.data = names;
  all.push_back(shstr);

  std::string out(52, '\0');
  out += std::string(phdrs.size() * 32, '\0');
  std::vector<uint32_t> offsets;
  for (const raw_section& s : all) {
    pad_to(out, 4);
    offsets.push_back(s.offset >= 0 ? static_cast<uint32_t>(s.offset)
                                    : static_cast<uint32_t>(out.size()));
    if (s.offset < 0) out += s.data;
  }
  pad_to(out, 4);
  uint32_t shoff = static_cast<uint32_t>(out.size());
  out += std::string(40, '\0');
  for (size_t i = 0; i < all.size(); ++i) {
    const raw_section& s = all[i];
    append_be32(out, name_off[i]);
    append_be32(out, s.type);
    append_be32(out, s.flags);
    append_be32(out, s.addr);
    append_be32(out, offsets[i]);
    append_be32(out, s.nobits_size ? s.size : static_cast<uint32_t>(s.data.size()));
    append_be32(out, s.link);
    append_be32(out, s.info);
    append_be32(out, s.align);
    append_be32(out, s.entsize);
  }
  out[0] = 0x7f;
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  out[4] = 1;
  out[5] = static_cast<char>(data_encoding);
  out[6] = 1;
  put_be16(out, 16, type);
  put_be16(out, 18, machine);
  put_be32(out, 20, 1);
  put_be32(out, 24, entry);
  put_be32(out, 28, phdrs.empty() ? 0 : 52);
  put_be32(out, 32, shoff);
  put_be16(out, 40, 52);
  put_be16(out, 42, phdrs.empty() ? 0 : 32);
  put_be16(out, 44, static_cast<uint16_t>(phdrs.size()));
  put_be16(out, 46, 40);
  put_be16(out, 48, static_cast<uint16_t>(all.size() + 1));
  put_be16(out, 50, static_cast<uint16_t>(all.size()));
  for (size_t i = 0; i < phdrs.size(); ++i) {
    const raw_phdr& p = phdrs[i];
    size_t at = 52 + i * 32;
    const uint32_t fields[] = {p.type,   p.offset, p.vaddr, p.paddr,
                               p.filesz, p.memsz,  p.flags, p.align};
    for (int k = 0; k < 8; ++k) put_be32(out, at + 4 * k, fields[k]);
  }
  return out;
}

std::string sym_entry(uint32_t name, uint32_t value, uint32_t size, uint8_t bind, uint8_t type,
                      uint16_t shndx) {
  std::string out(16, '\0');
  put_be32(out, 0, name);
  put_be32(out, 4, value);
  put_be32(out, 8, size);
  out[12] = static_cast<char>((bind << 4) | type);
  put_be16(out, 14, shndx);
  return out;
}

std::string rela_entry(uint32_t offset, uint32_t sym, uint32_t type, int32_t addend) {
  std::string out(12, '\0');
  put_be32(out, 0, offset);
  put_be32(out, 4, (sym << 8) | type);
  put_be32(out, 8, static_cast<uint32_t>(addend));
  return out;
}

bool write_sample_object(const std::string& path, int variant, std::string* why) {
  testlib::object_writer w(path.c_str());
  auto failed = [&] {
    if (why != nullptr) *why = w.error;
    return false;
  };
  if (!w.ok) return failed();
  orx_file* file = w.file;
  file->file_target->set_private_flags(file, 0x80000000);

  const orx_flags code = SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_CONTENTS;
  const orx_flags data = SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_CONTENTS;
  orx_section* text = w.section(".text", code, 16, 0, 2);
  orx_section* dat = variant == 0 ? w.section(".data", data, 8, 0, 3) : nullptr;
  orx_section* bss = variant == 0 ? w.section(".bss", SEC_ALLOC, 12, 0, 4) : nullptr;
  orx_section* comment =
      variant == 0 ? w.section(".comment", SEC_CONTENTS | SEC_READONLY, 5, 0, 0) : nullptr;
  if (text == nullptr || (variant == 0 && (dat == nullptr || bss == nullptr || comment == nullptr)))
    return failed();

  std::vector<orx_symbol*> syms;
  syms.push_back(w.symbol("a.c", &orx_abs_section, 0, SYM_LOCAL | SYM_FILE));
  syms.push_back(w.symbol("func", text, 0, SYM_GLOBAL | SYM_FUNCTION));
  syms.push_back(w.symbol(".Llab", text, 8, SYM_LOCAL));
  syms.push_back(w.symbol("ext", &orx_und_section, 0, 0));
  syms.push_back(w.symbol("wundef", &orx_und_section, 0, SYM_WEAK));
  syms.push_back(w.symbol("absval", &orx_abs_section, 0x1234, SYM_GLOBAL));
  if (variant == 0) {
    syms.push_back(w.symbol("bufend", bss, 12, SYM_LOCAL | SYM_OBJECT));
    syms.push_back(w.symbol("wdef", dat, 4, SYM_WEAK | SYM_OBJECT));
    syms.push_back(w.symbol("comm6", &orx_com_section, 6, SYM_GLOBAL));
    orx_symbol* aligned = w.symbol("comm40", &orx_com_section, 40, SYM_GLOBAL);
    reinterpret_cast<elf_symbol*>(aligned)->internal_elf_sym.st_value = 32;
    syms.push_back(aligned);
    reinterpret_cast<elf_symbol*>(syms[1])->internal_elf_sym.st_size = 16;
  }
  orx_symbol** table = w.set_symtab();
  if (!w.ok) return failed();

  // Relocations name symbols through a slot that outlives this function.
  auto** slots = static_cast<orx_symbol**>(orx_zalloc(file, sizeof(orx_symbol*) * 4));
  slots[0] = &global_syms[0];  // the absolute section's own symbol
  slots[1] = text->symbol;     // the section symbol of .text
  auto** text_relocs = static_cast<orx_reloc**>(orx_zalloc(file, sizeof(orx_reloc*) * 5));
  text_relocs[0] = w.reloc(&table[3], 0, R_PPC_REL24, 0);           // bl ext
  text_relocs[1] = w.reloc(&table[2], 6, R_PPC_ADDR16_HA, 0x10);    // lis .Llab+16@ha
  text_relocs[2] = w.reloc(&table[2], 10, R_PPC_ADDR16_LO, 0x10);   // .Llab+16@l
  text_relocs[3] = w.reloc(&table[1], 12, R_PPC_REL14_BRTAKEN, 0);  // beq+ func
  text_relocs[4] = w.reloc(&slots[0], 12, R_PPC_NONE, 0);           // against *ABS*
  orx_set_reloc(file, text, text_relocs, 5);
  if (variant == 0) {
    auto** data_relocs = static_cast<orx_reloc**>(orx_zalloc(file, sizeof(orx_reloc*) * 2));
    data_relocs[0] = w.reloc(&table[7], 0, R_PPC_ADDR32, static_cast<orx_vma>(-4));
    data_relocs[1] = w.reloc(&slots[1], 4, R_PPC_ADDR32, 8);
    orx_set_reloc(file, dat, data_relocs, 2);
  }

  const char text_bytes[16] = {0x48, 0,    0, 1, 0x3c, 0x60,       0, 0,
                               0x38, 0x63, 0, 0, 0x41, (char)0x82, 0, 0};
  if (!w.contents(text, text_bytes, 16)) return failed();
  if (variant == 0) {
    const char data_bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (!w.contents(dat, data_bytes, 8) || !w.contents(comment, "v1.0", 5)) return failed();
  }
  if (!w.close()) return failed();
  return true;
}

namespace {

message_capture* active_capture = nullptr;

void capture_message(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (active_capture != nullptr) active_capture->lines.push_back(buf);
}

}  // namespace

message_capture::message_capture() {
  active_capture = this;
  previous = orx_set_error_handler(capture_message);
}

message_capture::~message_capture() {
  orx_set_error_handler(previous);
  active_capture = nullptr;
}

orx_file* open_object(const std::string& path) {
  orx_file* file = orx_openr(path.c_str(), nullptr);
  if (file == nullptr) return nullptr;
  if (!orx_check_format(file, orx_object)) {
    orx_error_code e = orx_get_error();
    orx_close(file);
    orx_set_error(e);
    return nullptr;
  }
  return file;
}

}  // namespace elftest
