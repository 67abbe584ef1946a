// What the fuzz targets share: a run that a fatal exit of the toolchain's code
// ends normally, a private folder for the files a reader needs, and the whole
// read of an object file through the library's operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orx/orx.h"

namespace fuzz {

// Runs body; an exit() inside it (a fatal message, a usage error) ends the
// body like a return. Destructors run on the way out.
void run(const std::function<void()>& body);

// Like run, and every block allocated in the body and not freed by it is
// freed after it: for the readers whose model lives as long as the program.
// Its target must allow freeing with free() what new made (FUZZ_FREES_LEAKS)
// and must have made its lasting state before the first run.
void run_freeing(const std::function<void()>& body);
#define FUZZ_FREES_LEAKS \
  extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

// Like run, in a child process: for readers whose state lasts as long as the
// program. The child's coverage is handed back to the fuzzer; a child that
// fails (a sanitizer report, a signal) fails the run.
void run_forked(const std::function<void()>& body);

// A folder of this process's own, made once and removed at exit.
const std::string& private_dir();
// Writes the bytes to a file of that name in the private folder; its path.
std::string write_file(const std::string& name, const uint8_t* data, size_t size);
std::string write_file(const std::string& name, const std::string& text);
// Removes everything in the private folder.
void clear_private_dir();

// Opens the file with the target (null: any) and reads everything a program
// reads from an object: sections and their contents, symbols, relocations,
// line lookups, dynamic symbols and relocations. Archives are walked member
// by member. Never prints.
void read_whole_file(const std::string& path, const char* target);
// The same for a handle already recognised as an object.
void read_object(orx_file* file);

// A named section for make_elf_object.
struct elf_section {
  std::string name;
  uint32_t type;  // SHT_PROGBITS, ...
  uint32_t flags;
  std::vector<uint8_t> contents;
};
// A relocatable big-endian PowerPC ELF object with a 0x100-byte .text, the
// given sections and a symbol table of a file, a section and a function symbol.
std::vector<uint8_t> make_elf_object(const std::vector<elf_section>& sections);

}  // namespace fuzz
