// The shared part of the fuzz targets (see fuzz-common.h).
#include "fuzz/common/fuzz-common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx/elfcode/elf.h"

namespace {

// Gives the fuzz targets a way to call code that may exit or leave memory behind, and inputs for
// it to read. While in_run is set, a wrapped exit() throws and run() catches it; run_freeing adds
// allocator hooks around that, and run_forked does it in a child process. The remaining functions
// keep a temporary folder, read objects and archives through the library's operations, and
// assemble a small ELF file in memory. The run state is global and unlocked, so runs must not nest
// or overlap.
bool in_run = false;

// Not derived from std::exception, so a handler for that type between exit() and run() does not
// stop it.
struct exit_called {
  int status;
};

// The blocks allocated during run_freeing and not yet freed: an open-addressed
// set in memory of its own (the hooks run inside malloc and cannot allocate).
constexpr size_t slots = size_t{1} << 22;
// Keeping a quarter of the slots empty guarantees that each probe loop ends. Past 3145728 slots
// taken, new blocks go unrecorded and are not freed after the run.
constexpr size_t most_live = slots / 4 * 3;
uintptr_t* live = nullptr;  // 0: empty, 1: removed
uint32_t* used = nullptr;   // the slots not empty, in the order they were taken
size_t used_slots = 0;
thread_local bool tracking = false;  // on the thread of the runs only

// Drops the low 4 bits, which alignment leaves mostly alike, and keeps the top 22 bits of the
// product. The 22 must match the shift in slots.
size_t slot_of(uintptr_t p) { return (p >> 4) * 0x9e3779b97f4a7c15ull >> (64 - 22); }

void on_malloc(const volatile void* ptr, size_t) {
  if (!tracking || ptr == nullptr || used_slots >= most_live) return;
  auto p = reinterpret_cast<uintptr_t>(ptr);
  for (size_t i = slot_of(p);; i = (i + 1) & (slots - 1))
    if (live[i] <= 1) {
      // A removed slot is already listed in used, so only one that was empty is added; used_slots
      // thus counts distinct slots.
      if (live[i] == 0) used[used_slots++] = static_cast<uint32_t>(i);
      live[i] = p;
      return;
    }
}

void on_free(const volatile void* ptr) {
  if (!tracking || ptr == nullptr) return;
  auto p = reinterpret_cast<uintptr_t>(ptr);
  for (size_t i = slot_of(p);; i = (i + 1) & (slots - 1)) {
    if (live[i] == 0) return;
    if (live[i] == p) {
      // Marked removed, not empty: if A sits in slot 5 and B, with the same hash, in slot 6,
      // emptying 5 would end the search for B too early.
      live[i] = 1;
      return;
    }
  }
}

}  // namespace

// The fuzzer's coverage counters of the whole program.
extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak));
// Weak, so a program without these counters still links; both addresses are then null and
// run_forked copies nothing.
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak));

// The targets are linked with exit wrapped: inside a run it unwinds to run().
extern "C" [[noreturn]] void __real_exit(int status);
// The throw has to pass through the frames between the caller and run(); leaving a noexcept
// function this way ends in std::terminate. Outside a run the real exit keeps the atexit handlers
// working.
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (in_run) throw exit_called{status};
  __real_exit(status);
}

namespace fuzz {

void run(const std::function<void()>& body) {
  in_run = true;
  try {
    body();
  } catch (const exit_called&) {
  }
  in_run = false;
  std::fflush(stdout);
  std::fflush(stderr);
}

void run_forked(const std::function<void()>& body) {
  const size_t counters = static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
  // Made once, before the first fork, so parent and child see the same pages. The extra byte keeps
  // the length above zero, which mmap requires.
  static uint8_t* shared = [&] {
    void* m =
        mmap(nullptr, counters + 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    return static_cast<uint8_t*>(m);
  }();
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    // The child is killed when its parent dies, so a looping body does not outlive the fuzzer.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    run(body);
    std::memcpy(shared, __start___sancov_cntrs, counters);
    // _exit skips the atexit handlers; remove_private_dir would otherwise delete the folder the
    // parent still uses.
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // run() absorbs a fatal exit in the body, so that case still ends with status 0 and passes here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "fuzz: the run's process ended with %s %d\n",
                 WIFSIGNALED(status) ? "signal" : "status",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    std::abort();
  }
  // Copying is enough, with no adding: the child started from the parent's counts.
  std::memcpy(__start___sancov_cntrs, shared, counters);
}

void run_freeing(const std::function<void()>& body) {
  if (live == nullptr) {
    // One mapping of 48 MiB holds both arrays, live first because it needs the larger alignment.
    // Its pages start as zeros, so the set begins empty.
    void* m = mmap(nullptr, slots * (sizeof(uintptr_t) + sizeof(uint32_t)), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    live = static_cast<uintptr_t*>(m);
    used = reinterpret_cast<uint32_t*>(live + slots);
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  }
  tracking = true;
  // run() returns after a fatal exit too, so the leftovers are freed in that case as well.
  run(body);
  tracking = false;
  // Walks only the slots taken in this run, not all four million, and resets each to 0 so that the
  // next run starts with an empty set.
  for (size_t n = 0; n < used_slots; ++n) {
    uintptr_t& slot = live[used[n]];
    if (slot > 1) std::free(reinterpret_cast<void*>(slot));
    slot = 0;
  }
  used_slots = 0;
}

namespace {

void remove_dir_contents(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string path = dir + "/" + e->d_name;
    // unlink fails on a directory, and that failure is what leads to the recursion.
    if (unlink(path.c_str()) != 0) {
      remove_dir_contents(path);
      rmdir(path.c_str());
    }
  }
  closedir(d);
}

void remove_private_dir() {
  remove_dir_contents(private_dir());
  rmdir(private_dir().c_str());
}

}  // namespace

const std::string& private_dir() {
  static const std::string dir = [] {
    // TMPDIR (scripts/fuzz sets one of its own), else memory-backed when the
    // machine has it: every input is written to a file.
    const char* base = std::getenv("TMPDIR");
    if ((base == nullptr || *base == '\0') && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  // Registered after dir is constructed: exit work runs in reverse order, so the handler still
  // finds the string alive.
  static const bool registered = (std::atexit(remove_private_dir), true);
  (void)registered;
  return dir;
}

void clear_private_dir() { remove_dir_contents(private_dir()); }

std::string write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = private_dir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

std::string write_file(const std::string& name, const std::string& text) {
  return write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void read_object(orx_file* file) {
  const orx_target* t = file->file_target;
  std::vector<uint8_t> buffer;
  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    // A section header can claim any size; sections above 16 MiB are skipped rather than given a
    // buffer.
    if ((s->flags & SEC_CONTENTS) == 0 || s->raw_size == 0 || s->raw_size > (1u << 24)) continue;
    buffer.resize(s->raw_size);
    orx_get_section_contents(file, s, buffer.data(), 0, s->raw_size);
  }

  std::vector<orx_symbol*> syms;
  long size = t->get_symtab_upper_bound(file);
  if (size > 0) {
    // The bound is in bytes; the extra element leaves room for the closing null.
    syms.resize(static_cast<size_t>(size) / sizeof(orx_symbol*) + 1);
    long count = t->get_symtab(file, syms.data());
    // Three symbols leave four elements, the last null. A count of zero or an error leaves the
    // null alone.
    syms.resize(count > 0 ? static_cast<size_t>(count) + 1 : 1);
    syms.back() = nullptr;
  } else {
    syms.assign(1, nullptr);
  }

  for (orx_section* s = file->sections; s != nullptr; s = s->next) {
    long rsize = orx_get_reloc_upper_bound(file, s);
    if (rsize > 0) {
      std::vector<orx_reloc*> relocs(static_cast<size_t>(rsize) / sizeof(orx_reloc*) + 1);
      orx_canonicalize_reloc(file, s, relocs.data(), syms.data());
    }
    if (t->find_nearest_line == nullptr) continue;
    // Tries the start, the second instruction, the middle and the first offset past the end.
    for (orx_vma offset : {orx_vma{0}, orx_vma{4}, s->raw_size / 2, s->raw_size}) {
      const char* filename = nullptr;
      const char* function = nullptr;
      unsigned int line = 0;
      t->find_nearest_line(file, s, syms.data(), offset, &filename, &function, &line);
    }
  }

  if (t->get_dynamic_symtab_upper_bound != nullptr) {
    long dsize = t->get_dynamic_symtab_upper_bound(file);
    if (dsize > 0) {
      std::vector<orx_symbol*> dyn(static_cast<size_t>(dsize) / sizeof(orx_symbol*) + 1);
      long dcount = t->canonicalize_dynamic_symtab(file, dyn.data());
      // Dynamic relocations are read against the dynamic symbols, so a failed symbol read skips
      // them.
      if (dcount >= 0 && t->get_dynamic_reloc_upper_bound != nullptr) {
        long drsize = t->get_dynamic_reloc_upper_bound(file);
        if (drsize > 0) {
          std::vector<orx_reloc*> drel(static_cast<size_t>(drsize) / sizeof(orx_reloc*) + 1);
          t->canonicalize_dynamic_reloc(file, drel.data(), dyn.data());
        }
      }
    }
  }
}

void read_whole_file(const std::string& path, const char* target) {
  orx_file* file = orx_openr(path.c_str(), target);
  if (file == nullptr) return;
  if (orx_check_format(file, orx_archive)) {
    orx_file* last = nullptr;
    for (int members = 0; members < 64; ++members) {
      orx_file* member = orx_openr_next_archived_file(file, last);
      if (member == nullptr) break;
      if (orx_check_format(member, orx_object)) read_object(member);
      // The previous member is closed only now, because finding the next one starts from it.
      if (last != nullptr) orx_close(last);
      last = member;
    }
    if (last != nullptr) orx_close(last);
  } else if (orx_check_format(file, orx_object)) {
    read_object(file);
  }
  orx_close(file);
}

namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void append32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  put32(out, out.size() - 4, v);
}

}  // namespace

// Lays out the file header, the section contents at multiples of 4, then the section headers. The
// built-in .text is section 1, so the given sections start at index 2.
std::vector<uint8_t> make_elf_object(const std::vector<elf_section>& sections) {
  std::vector<elf_section> all;
  all.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, std::vector<uint8_t>(0x100)});
  all.insert(all.end(), sections.begin(), sections.end());

  std::string strtab(1, '\0');
  std::vector<uint8_t> symtab(16);  // the null symbol
  auto add_symbol = [&](const char* name, uint32_t value, uint32_t size, uint8_t info,
                        uint16_t shndx) {
    uint32_t at = 0;
    if (*name != '\0') {
      at = static_cast<uint32_t>(strtab.size());
      strtab += name;
      strtab.push_back('\0');
    }
    size_t base = symtab.size();
    symtab.resize(base + 16);
    put32(symtab, base, at);
    put32(symtab, base + 4, value);
    put32(symtab, base + 8, size);
    symtab[base + 12] = info;
    put16(symtab, base + 14, shndx);
  };
  add_symbol("t.c", 0, 0, STT_FILE, SHN_ABS);
  add_symbol("", 0, 0, STT_SECTION, 1);
  add_symbol("f", 0, 0x100, (STB_GLOBAL << 4) | STT_FUNC, 1);
  // The null header takes index 0, hence the 1. With one given section, .symtab is 3 and .strtab,
  // pushed right after it, is 4, the value stored as its link.
  const auto index_of_symtab = static_cast<uint32_t>(all.size() + 1);
  all.push_back({".symtab", SHT_SYMTAB, 0, symtab});
  all.push_back({".strtab", SHT_STRTAB, 0, std::vector<uint8_t>(strtab.begin(), strtab.end())});

  std::string shstrtab(1, '\0');
  std::vector<uint32_t> names;
  for (const elf_section& s : all) {
    names.push_back(static_cast<uint32_t>(shstrtab.size()));
    shstrtab += s.name;
    shstrtab.push_back('\0');
  }
  // The table must hold its own name before its bytes are copied into the section.
  names.push_back(static_cast<uint32_t>(shstrtab.size()));
  shstrtab += ".shstrtab";
  shstrtab.push_back('\0');
  all.push_back(
      {".shstrtab", SHT_STRTAB, 0, std::vector<uint8_t>(shstrtab.begin(), shstrtab.end())});

  std::vector<uint8_t> out(52);
  std::vector<uint32_t> offsets;
  for (const elf_section& s : all) {
    while (out.size() % 4 != 0) out.push_back(0);
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), s.contents.begin(), s.contents.end());
  }
  while (out.size() % 4 != 0) out.push_back(0);
  const auto shoff = static_cast<uint32_t>(out.size());
  out.resize(out.size() + 40);  // the null section header
  for (size_t i = 0; i < all.size(); ++i) {
    const elf_section& s = all[i];
    append32(out, names[i]);
    append32(out, s.type);
    append32(out, s.flags);
    append32(out, 0);
    append32(out, offsets[i]);
    append32(out, static_cast<uint32_t>(s.contents.size()));
    append32(out, s.type == SHT_SYMTAB ? index_of_symtab + 1 : 0);
    // The index of the first global symbol: null, file and section come first, so f is 3. A new
    // local symbol must go before f and raise this.
    append32(out, s.type == SHT_SYMTAB ? 3 : 0);
    append32(out, s.type == SHT_PROGBITS && (s.flags & SHF_ALLOC) ? 4 : 1);
    append32(out, s.type == SHT_SYMTAB ? 16 : 0);
  }
  // 32-bit, big-endian, version 1; the other bytes are zero.
  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
  std::memcpy(out.data(), ident, sizeof ident);
  put16(out, 16, ET_REL);
  put16(out, 18, EM_PPC);
  put32(out, 20, 1);
  put32(out, 32, shoff);
  put16(out, 40, 52);
  put16(out, 46, 40);
  // The count includes the null header, while the next field is the index of .shstrtab, the last
  // section. With no given sections they are 5 and 4.
  put16(out, 48, static_cast<uint32_t>(all.size() + 1));
  put16(out, 50, static_cast<uint32_t>(all.size()));
  return out;
}

}  // namespace fuzz
