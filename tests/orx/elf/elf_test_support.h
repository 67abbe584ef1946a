// Helpers of the ELF tests: big-endian field access on written bytes, a
// builder of small hand-made ELF files (for what the writer never produces),
// and a sample object written through the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orx/orx.h"

namespace elftest {

uint32_t be32(const std::string& bytes, size_t at);
uint16_t be16(const std::string& bytes, size_t at);
void put_be32(std::string& bytes, size_t at, uint32_t v);
void put_be16(std::string& bytes, size_t at, uint16_t v);

// One section header of a hand-made file; data is placed by the builder.
struct raw_section {
  std::string name;
  uint32_t type = 1;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t align = 1;
  uint32_t entsize = 0;
  std::string data = {};
  bool nobits_size = false;  // sh_size from `size`, no bytes in the file
  uint32_t size = 0;
  int64_t offset = -1;  // placed by the builder unless set
};

struct raw_phdr {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

// A big-endian (by default) ELF32 file with a null header first and
// ".shstrtab" last.
struct raw_elf {
  uint16_t type = 1;
  uint16_t machine = 20;
  uint8_t data_encoding = 2;
  uint32_t entry = 0;
  std::vector<raw_section> sections;  // index 1 onwards
  std::vector<raw_phdr> phdrs;
  // Returns the ELF index the section will have.
  unsigned add(raw_section s);
  unsigned shstrndx() const { return static_cast<unsigned>(sections.size() + 1); }
  std::string bytes() const;
};

std::string sym_entry(uint32_t name, uint32_t value, uint32_t size, uint8_t bind, uint8_t type,
                      uint16_t shndx);
std::string rela_entry(uint32_t offset, uint32_t sym, uint32_t type, int32_t addend);

// Writes the sample object used by the round-trip and robustness tests:
// .text, .data, .bss and .comment, symbols of every binding, two commons,
// and relocations of several PowerPC kinds. Variant 1 has .text alone (with
// its relocations). Returns false with a message when the library fails.
bool write_sample_object(const std::string& path, int variant, std::string* why);

// Collects the library's messages while it lives.
struct message_capture {
  std::vector<std::string> lines;
  message_capture();
  ~message_capture();
  orx_error_handler_type previous;
};

// Opens a file and checks it as an object; null with the error otherwise.
orx_file* open_object(const std::string& path);

}  // namespace elftest
