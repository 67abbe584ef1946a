// Writes deterministic random input for the assembler's robustness cases:
//
//   randsrc text SEED    printable characters, tabs and newlines
//   randsrc bytes SEED   any bytes
//   randsrc asm SEED     lines of assembler words: labels, mnemonics,
//                        directives, registers, numbers, names, suffixes and
//                        punctuation in random order, so that the directive
//                        and instruction parsers see near-valid operands
//
// Each output is a few hundred to a few thousand bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns a decimal seed into a repeatable stream of bytes on standard output. The seed sets the one
// generator word shared here, the first draw fixes a length, and one of three loops then appends
// to a string until that length is reached. Draws go through below, which calls next and so moves
// the state on; adding, dropping or reordering one therefore changes what a given seed produces.
// The string is written only once it is complete, so an unknown mode leaves standard output empty.
uint64_t state;

// Steps a 64-bit linear congruential generator, whose arithmetic wraps modulo 2 to the 64th, and
// returns its top 31 bits. The low bits of such a generator repeat with short periods, so they are
// shifted out.
uint32_t next() {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(state >> 33);
}

// Gives 0 through n - 1. n must not be zero, as it is the divisor.
uint32_t below(uint32_t n) { return next() % n; }

constexpr const char* words[] = {
    "li",         "lis",         "lwz",         "stw",     "stwu",      "addi",       "add",
    "subf",       "b",           "bl",          "ba",      "bc",        "beq",        "bne",
    "blr",        "mflr",        "mtlr",        "cmpwi",   "rlwinm",    "extlwi",     "ori",
    "lbz",        "bdnz",        "mtctr",       "sc",      ".text",     ".data",      ".bss",
    ".section",   ".previous",   ".subsection", ".comm",   ".lcomm",    ".local",     ".weak",
    ".globl",     ".type",       ".size",       ".symver", ".version",  ".ident",     ".byte",
    ".short",     ".long",       ".4byte",      ".2byte",  ".8byte",    ".quad",      ".ascii",
    ".asciz",     ".string",     ".space",      ".fill",   ".align",    ".p2align",   ".balign",
    ".org",       ".set",        ".equ",        ".if",     ".else",     ".endif",     ".ifdef",
    ".macro",     ".endm",       ".stabs",      ".stabn",  ".stabd",    ".uleb128",   ".sleb128",
    ".float",     ".double",     ".include",    ".err",    ".line",     ".file",      ".end",
    ".tc",        ".rodata",     ".sdata",      ".sbss",   ".eh_frame", ".stab",      ".stabstr",
    ".struct",    "@function",   "@object",     "@nobits", "@progbits", "@ordered",   "@ha",
    "@l",         "@h",          "@got",        "@plt",    "@sdarel",   "@drel",      "@drel@ha",
    "\"aw\"",     "\"ax\"",      "\"q\"",       "\"bss\"", "r0",        "r1",         "r3",
    "%r3",        "0",           "1",           "3",       "-1",        "0x7fffffff", "0x80000000",
    "4294967295", "99999999999", "0b101",       "017",     "1b",        "1f",         "2:",
    "1:",         "1$",          ".",           "foo",     "bar",       "L1",         ".L2",
    "main",       "x",           "=",           ",",       "(",         ")",          "+",
    "-",          "*",           "/",           "%",       "<<",        ">>",         "&",
    "|",          "^",           "~",           "!",       "\"",        "'",          "\\",
    ":",          ";",           "#",           "@",       "\t",        " ",          "\n",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: randsrc text|bytes|asm SEED\n");
    return 2;
  }
  // A seed without leading digits reads as 0 and starts the state at 1. The factor moves
  // neighbouring seeds apart: seed 1 starts at 2654435762, seed 2 at 5308871523.
  state = std::strtoull(argv[2], nullptr, 10) * 2654435761u + 1;
  const std::string mode = argv[1];
  std::string out;
  // Between 200 and 3199. The text and bytes modes stop at exactly this size; asm tests it only
  // between lines, so its last line may run past it.
  const uint32_t length = 200 + below(3000);
  if (mode == "text") {
    while (out.size() < length) {
      const uint32_t r = below(100);
      // Of the 100 values of r, 0 to 7 give a newline, 8 to 11 a tab, and the other 88 a character
      // from space (32) to tilde (126).
      out += r < 8 ? '\n' : r < 12 ? '\t' : static_cast<char>(' ' + below(95));
    }
  } else if (mode == "bytes") {
    while (out.size() < length) out += static_cast<char>(below(256));
  } else if (mode == "asm") {
    // Taken from the table itself, so words can be added there alone, though that changes the
    // output of existing seeds.
    constexpr uint32_t count = sizeof words / sizeof words[0];
    while (out.size() < length) {
      const uint32_t tokens = 1 + below(7);
      if (below(3) == 0) out += "\t";
      for (uint32_t i = 0; i < tokens; ++i) {
        out += words[below(count)];
        // Half of the words get no separator and fuse with the next one, so .long and @ha can come
        // out as .long@ha. Of the rest, a third get a comma and the others a space.
        if (below(2) == 0) out += below(3) == 0 ? "," : " ";
      }
      out += '\n';
    }
  } else {
    std::fprintf(stderr, "randsrc: unknown mode %s\n", argv[1]);
    return 2;
  }
  // The size is passed explicitly because the bytes mode can produce zero bytes.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
