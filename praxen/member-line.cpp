// The one-line description of an archive member and the ten-letter mode text
// it is built from.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "praxen/utils.h"

namespace {

// A number the system prints with "%ld": the system's own host has 32-bit
// longs, so the value is shown as such a long would show it.
long as_host_long(long long value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

char type_letter(unsigned long mode) {
  switch (mode & 0xF000) {
    case 0x4000: return 'd';
    case 0xA000: return 'l';
    case 0x6000: return 'b';
    case 0x2000: return 'c';
    case 0xC000: return 's';
    case 0x1000: return 'p';
    default: return '-';
  }
}

// The execute letter with a special bit folded in: lower case when the
// execute bit is also set, upper case when it is not.
char special_letter(char execute, bool special, char letter) {
  if (!special) return execute;
  return execute == 'x' ? letter : static_cast<char>(letter - 'a' + 'A');
}

}  // namespace

void mode_string(unsigned long mode, char* buffer) {
  buffer[0] = type_letter(mode);
  static constexpr char letters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) buffer[1 + i] = (mode & (0x100ul >> i)) ? letters[i] : '-';
  buffer[3] = special_letter(buffer[3], mode & 0x800, 's');
  buffer[6] = special_letter(buffer[6], mode & 0x400, 's');
  buffer[9] = special_letter(buffer[9], mode & 0x200, 't');
}

void print_arelt_descr(FILE* stream, orx_file* member, bool verbose) {
  struct stat buf;
  if (verbose && member->file_target->stat_arch_elt(member, &buf) == 0) {
    // An archive header can carry a time that ctime cannot render; the
    // placeholder keeps the columns of "Jun 11 15:52 2013".
    char timebuf[40] = "??? ?? ??:?? ????";
    time_t when = buf.st_mtime;
    const char* ctime_text = std::ctime(&when);
    if (ctime_text != nullptr)
      std::snprintf(timebuf, sizeof timebuf, "%.12s %.4s", ctime_text + 4, ctime_text + 20);
    char modebuf[11];
    mode_string(buf.st_mode, modebuf);
    modebuf[10] = '\0';
    std::fprintf(stream, "%s %ld/%ld %6ld %s ", modebuf + 1, as_host_long(buf.st_uid),
                 as_host_long(buf.st_gid), as_host_long(buf.st_size), timebuf);
  }
  std::fprintf(stream, "%s\n", member->filename);
}
