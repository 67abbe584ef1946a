// The PowerPC back end: instruction lines and the words they assemble to,
// the fixups that relocation suffixes and symbolic operands leave, how those
// fixups are applied and turned into relocations, the dialect options, and
// the errors of bad lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instructions/ppc.h"
#include "orx/ppc/elf32-ppc.h"
#include "orx/reloc.h"
#include "tests/testlib/testlib.h"
#include "tests/vok/asm_state.h"
#include "vok/as.h"
#include "vok/config/tc-ppc.h"
#include "vok/directives.h"
#include "vok/fix.h"
#include "vok/hash.h"
#include "vok/read.h"
#include "vok/scrubber.h"

namespace {

using asm_state::capture_stderr;

// Holds what the back end passed to the object file's private flags hook. start() clears it, so 0
// can also mean that the hook was not called.
orx_flags private_flags_set = 0;
bool record_private_flags(orx_file*, orx_flags flags) {
  private_flags_set = flags;
  return true;
}

// Starts an assembly with the back end configured by options such as
// "-mregnames" or "-be" (one option per word).
void start(const std::vector<std::string>& options = {}) {
  // The order matters: the reset comes first because it would undo later settings, then the hook
  // is installed on stdoutput, then the options are parsed, and md_begin comes last, since it acts
  // on the options, for instance by setting the private flags.
  private_flags_set = 0;
  asm_state::reset();
  // A copy is changed so that the original target description keeps its own hook. It is static
  // because stdoutput goes on pointing to it after this function returns.
  static orx_target target;
  target = *stdoutput->file_target;
  target.set_private_flags = record_private_flags;
  stdoutput->file_target = &target;
  // read_begin runs once per process, while the rest of this function runs for each start.
  static bool read_ready = false;
  if (!read_ready) {
    read_begin();
    read_ready = true;
  }
  for (const std::string& option : options) {
    if (option == "=little") {
      // The back end's little-endian storage, which no option selects.
      target_big_endian = false;
      set_target_endian = true;
      continue;
    }
    ASSERT_GE(option.size(), 2u);
    // "-be" is passed on as the letter b with the argument "e". A bare letter such as "-s" has no
    // argument and passes a null pointer, not an empty string.
    const char* arg = option.size() > 2 ? option.c_str() + 2 : nullptr;
    ASSERT_EQ(md_parse_option(option[1], arg), 1) << option;
  }
  md_begin();
}

// The messages of a captured standard error, without positions: "Error: x".
std::vector<std::string> messages(const std::string& err) {
  // A line such as "a.s:2: Error: x" becomes "Error: x". Lines that contain neither kind, such as
  // the heading, are dropped, and a last line without a newline still counts.
  std::vector<std::string> out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    for (const char* kind : {"Error: ", "Warning: "}) {
      const size_t at = line.find(kind);
      if (at != std::string::npos) out.push_back(line.substr(at));
    }
    start = end + 1;
  }
  return out;
}

// The word is stored as a number, independent of the byte order in the fragment. The fixups are in
// the order in which the line made them.
struct assembled {
  uint32_t word = 0;
  std::vector<yop_fix*> fixes;
  std::vector<std::string> messages;
};

// Fixups are chained per subsection, so this is the tail of the current one, or null while it has
// none.
yop_fix* last_fix() { return frchain_now->fix_last; }

// Assembles one statement and returns its word and the fixups it made.
assembled assemble(const std::string& line) {
  // md_assemble takes writable text that ends in a zero byte. The buffers outlive the call, and
  // when the outer vector grows, the inner ones are moved without moving their characters.
  static std::vector<std::vector<char>> buffers;
  buffers.emplace_back(line.begin(), line.end());
  buffers.back().push_back('\0');
  // The tail before the line is remembered, and what follows it afterwards belongs to this line.
  // With an empty chain before, the new fixups start at the head.
  yop_fix* before = last_fix();
  assembled a;
  a.messages = messages(capture_stderr([&] { md_assemble(buffers.back().data()); }));
  const auto* end = reinterpret_cast<const uint8_t*>(frag_now->literal() + frag_now_fix());
  // The word is read back from the last four bytes of the current fragment, so it belongs to this
  // line only if the line stored an instruction. The size test prevents reading in front of a
  // fragment that holds less than one.
  if (frag_now_fix() >= 4) {
    const uint8_t* b = end - 4;
    // Combines the bytes according to the target's order, so tables can list one word for both
    // orders. A test of the order itself has to look at the bytes directly.
    a.word = target_big_endian
                 ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                 : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
  }
  for (yop_fix* f = before ? before->next : frchain_now->fix_first; f != nullptr; f = f->next)
    a.fixes.push_back(f);
  return a;
}

// Also used for the lines that a dialect refuses; the word is 0 there and is not compared.
struct word_case {
  const char* options;  // one option, or ""
  const char* line;
  uint32_t word;
};

std::vector<std::string> option_list(const char* options) {
  // An empty string means no option. Passing it on as an option would fail the length check in
  // start().
  if (*options == '\0') return {};
  return {options};
}

// Every instruction form, extended mnemonics, macros, optional operands,
// register names and branch hints; each line must assemble without message
// and without fixup.
// clang-format off
constexpr word_case word_cases[] = {
    // D form: loads, stores, immediates.
    {"", "addi 3,4,5", 0x38640005},
    {"", "lwz 3,8(1)", 0x80610008},
    {"", "lwz %r3,8(%r1)", 0x80610008},
    {"", "stw 31,-4(1)", 0x93e1fffc},
    {"", "stwu 1,-16(1)", 0x9421fff0},
    {"", "lwzu 3,4(1)", 0x84610004},
    {"", "lmw 30,-8(1)", 0xbbc1fff8},
    {"", "andi. 3,4,0xff", 0x708300ff},
    {"", "lfd 1,8(1)", 0xc8210008},
    // X, XO and A forms, with the record and overflow bits.
    {"", "add 3,4,5", 0x7c642a14},
    {"", "add. 3,4,5", 0x7c642a15},
    {"", "addo 3,4,5", 0x7c642e14},
    {"", "lbzx 3,4,5", 0x7c6428ae},
    {"", "cmpw 3,4", 0x7c032000},
    {"", "fadd 1,2,3", 0xfc22182a},
    {"", "fmr 1,2", 0xfc201090},
    {"", "fcmpu 1,2,3", 0xfc821800},
    // I and B forms: constant displacements go in at once.
    {"", "b 8", 0x48000008},
    {"", "ba 0x100", 0x48000102},
    {"", "bl 4", 0x48000005},
    {"", "bc 12,2,8", 0x41820008},
    {"", "bdnz 8", 0x42000008},
    {"", "bclr 20,0", 0x4e800020},
    // XL, XFX, M and SC forms.
    {"", "crand lt,gt,eq", 0x4c011202},
    {"", "mtcrf 0xff,3", 0x7c6ff120},
    {"", "rlwinm 3,4,5,6,7", 0x5483298e},
    {"", "sc", 0x44000002},
    // Extended mnemonics.
    {"", "nop", 0x60000000},
    {"", "li 3,5", 0x38600005},
    {"", "lis 3,0x1234", 0x3c601234},
    {"", "mr 3,4", 0x7c832378},
    {"", "sub 3,4,5", 0x7c652050},
    {"", "subi 3,4,1", 0x3864ffff},
    {"", "subi 3,4,32768", 0x38648000},  // -32768 is in range
    {"", "mflr 0", 0x7c0802a6},
    {"", "mtctr 3", 0x7c6903a6},
    {"", "blr", 0x4e800020},
    {"", "bctrl", 0x4e800421},
    {"", "beqlr", 0x4d820020},
    {"", "trap", 0x7fe00008},
    {"", "crset 4", 0x4c842242},  // both sources copied from the target
    {"", "clrlwi 3,4,16", 0x5483043e},
    // Condition names only in condition operands.
    {"", "beq cr1,8", 0x41860008},
    {"", "cmpwi cr1,3,0", 0x2c830000},
    {"", "cmpw %cr2,3,4", 0x7d032000},
    // Optional operands left out.
    {"", "cmpwi 3,0", 0x2c030000},
    {"", "cmp 0,3,4", 0x7c032000},
    {"", "beq 8", 0x41820008},
    {"", "mftb 3", 0x7c6c42e6},
    {"", "mftb 3,269", 0x7c6d42e6},
    {"", "rlwinm 3,4,0,0xff", 0x5483063e},  // the mask gives MB 24, ME 31
    // Branch hints: "+" sets the y bit for a forward branch, "-" for a
    // backward one.
    {"", "beq+ 8", 0x41a20008},
    {"", "beq- 8", 0x41820008},
    {"", "beq+ -8", 0x4182fff8},
    {"", "beq- -8", 0x41a2fff8},
    {"", "bdnz+ 8", 0x42200008},
    // Constant operands with "@l", "@h" and "@ha".
    {"", "lis 3,0x12348000@ha", 0x3c601235},
    {"", "lis 3,0x12348000@h", 0x3c601234},
    {"", "li 3,-1@l", 0x3860ffff},
    {"", "li 3,0x12345678@l", 0x38605678},
    {"", "ori 3,3,0x18000@l", 0x60638000},  // unsigned operand: stays 0x8000
    {"", "li 3,0x1234@L+1", 0x38601235},    // suffix read ignoring case; +1 joins the value
    // Macros.
    {"", "extlwi 3,4,8,4", 0x5483200e},
    {"", "slwi 3,4,2", 0x5483103a},
    {"", "srwi 3,4,2", 0x5483f0be},
    // Register names with -mregnames.
    {"-mregnames", "lwz r3,8(r1)", 0x80610008},
    {"-mregnames", "addi sp,sp,-16", 0x3821fff0},
    {"-mregnames", "fadd f1,f2,f3", 0xfc22182a},
    {"-mregnames", "mr R.TOC,rtoc", 0x7c421378},
    {"-mregnames", "lfd F.1,8(r.sp)", 0xc8210008},
    {"-mregnames", "mtspr xer,r3", 0x7c6103a6},
    {"", "mtspr %xer,3", 0x7c6103a6},
    // Dialects.
    {"-mppc64", "std 3,8(1)", 0xf8610008},
    {"-mppc64", "ld 3,8(1)", 0xe8610008},
    {"-mppc64bridge", "std 3,8(1)", 0xf8610008},
    {"-mppc64bridge", "mfsr 3,1", 0x7c6104a6},
    {"-mpwr", "cal 3,8(1)", 0x38610008},
    {"-mpwr", "cax 3,4,5", 0x7c642a14},
    {"-mpwr2", "lfq 1,8(1)", 0xe0210008},
    {"-mpwrx", "lfq 1,8(1)", 0xe0210008},
    {"-mcom", "addi 3,4,5", 0x38640005},
    {"-mcom", "cal 3,8(1)", 0x38610008},
    {"-many", "lfq 1,8(1)", 0xe0210008},
    {"-maltivec", "vaddubm 1,2,3", 0x10221800},
    {"-mvec", "vaddubm 1,2,3", 0x10221800},
    {"-m601", "mfdec 3", 0x7c7602a6},
    {"-mppc", "addi 3,4,5", 0x38640005},
    {"-mppc32", "mfsr 3,1", 0x7c6104a6},
    {"-m403", "subf 3,4,5", 0x7c642850},
    {"-m603", "addi 3,4,5", 0x38640005},
    {"-m604", "addi 3,4,5", 0x38640005},
    {"-m620", "ld 3,8(1)", 0xe8610008},
    {"-maltivec", "vaddubm %v1,%v2,%v3", 0x10221800},
    {"", "fadd %f1,%f2,%f3", 0xfc22182a},
    // Condition names inside a condition operand's expression.
    {"", "bc 12,4*cr1+eq,8", 0x41860008},
    {"-mregnames", "cmpw cr1,r3,r4", 0x7c832000},
    // Little-endian storage holds the same word the other way round.
    {"=little", "lwz 3,8(1)", 0x80610008},
};
// clang-format on

TEST(PpcAssemble, LinesAssembleToTheirWords) {
  for (const word_case& c : word_cases) {
    // A fresh start for each row keeps the dialect and the register name setting of one row away
    // from the next.
    start(option_list(c.options));
    const assembled a = assemble(c.line);
    // As an example, addi 3,4,5 is the opcode 14 << 26 = 0x38000000, the target 3 << 21 =
    // 0x600000, the source 4 << 16 = 0x40000 and the constant 5, together 0x38640005. The macro
    // srwi 3,4,2 turns into a rotation by 30 with the mask from 2 to 31, giving 0x5483f0be.
    EXPECT_EQ(a.word, c.word) << c.options << " " << c.line << std::hex << " got 0x" << a.word;
    EXPECT_TRUE(a.messages.empty()) << c.line << ": " << (a.messages.empty() ? "" : a.messages[0]);
    // Constants are inserted while the line is read. A fixup here would mean that an operand was
    // taken for a symbol.
    EXPECT_TRUE(a.fixes.empty()) << c.line;
  }
}

TEST(PpcAssemble, LittleEndianStoresTheLowByteFirst) {
  start({"=little"});
  assemble("addi 3,4,5");
  // The bytes are examined in place because assemble() evens out the order. The word 0x38640005 is
  // stored as 05 00 64 38.
  const auto* b = reinterpret_cast<const uint8_t*>(frag_now->literal() + frag_now_fix() - 4);
  EXPECT_EQ(b[0], 0x05);
  EXPECT_EQ(b[3], 0x38);
  // The new start must bring back the big-endian order that the case before it changed.
  start({"-mbig"});
  assemble("addi 3,4,5");
  b = reinterpret_cast<const uint8_t*>(frag_now->literal() + frag_now_fix() - 4);
  EXPECT_EQ(b[0], 0x38);
}

// Each dialect option with an instruction it refuses.
TEST(PpcAssemble, DialectsRefuseOtherRows) {
  // clang-format off
  const word_case refused[] = {
      {"", "std 3,8(1)", 0},          {"", "rldicl 3,4,5,6", 0},   {"", "cal 3,8(1)", 0},
      {"", "lfq 1,8(1)", 0},          {"", "vaddubm 1,2,3", 0},    {"-mppc64", "mfsr 3,1", 0},
      {"-mpwr", "addi 3,4,5", 0},     {"-mpwr", "subf 3,4,5", 0},  {"-mcom", "std 3,8(1)", 0},
      {"-mpwrx", "addi 3,4,5", 0},    {"-m601", "std 3,8(1)", 0},  {"-maltivec", "cal 3,8(1)", 0},
      {"-mppc", "cal 3,8(1)", 0},     {"-mppc32", "std 3,8(1)", 0}, {"-m403", "lfq 1,8(1)", 0},
      {"-m603", "vaddubm 1,2,3", 0},  {"-m604", "rldicl 3,4,5,6", 0}, {"-m620", "mfsr 3,1", 0},
      {"-mvec", "cax 3,4,5", 0},      {"-many", "std 3,8(1)", 0},  {"-mpwr2", "std 3,8(1)", 0},
  };
  // clang-format on
  for (const word_case& c : refused) {
    start(option_list(c.options));
    // The text up to the first space is the mnemonic, so "std 3,8(1)" gives "std", the part that
    // the message quotes.
    const std::string mnemonic = std::string(c.line).substr(0, std::strcspn(c.line, " "));
    const assembled a = assemble(c.line);
    // This has to be an ASSERT, since the next line reads the first message. A mnemonic that the
    // dialect lacks is reported in the same words as one that does not exist.
    ASSERT_EQ(a.messages.size(), 1u) << c.options << " " << c.line;
    EXPECT_EQ(a.messages[0], "Error: Unrecognized opcode: `" + mnemonic + "'") << c.options;
  }
  // A later -m option replaces the earlier dialect.
  start({"-mppc64", "-mpwr"});
  EXPECT_EQ(assemble("addi 3,4,5").messages.size(), 1u);
  EXPECT_TRUE(assemble("cal 3,8(1)").messages.empty());
}

// Which of the rows that share a name each dialect takes.
TEST(PpcAssemble, SharedNamesTakeTheDialectsRow) {
  // The same source line can match rows with different operand lists. In 0x2c030005 the opcode is
  // 11 << 26, the register 3 << 16 and the constant 5; condition field 1 adds 1 << 23, which gives
  // 0x2c830005. With -m601 the line has four operands, as the PowerPC row is kept.
  start();
  EXPECT_EQ(assemble("cmpi 0,3,5").word, 0x2c030005u);  // PowerPC: BF, L, RA, SI
  EXPECT_EQ(assemble("mfdec 3").word, 0x7c7602a6u);
  start({"-mcom"});
  EXPECT_EQ(assemble("cmpi 0,3,5").word, 0x2c030005u);  // POWER: BF, RA, SI
  EXPECT_EQ(assemble("cmpi 1,3,5").word, 0x2c830005u);
  start({"-m601"});
  EXPECT_EQ(assemble("cmpi 0,0,3,5").word, 0x2c030005u);  // the PowerPC row stays
  EXPECT_EQ(assemble("mfdec 3").word, 0x7c7602a6u);
}

TEST(PpcAssemble, RegisterNamesNeedTheOption) {
  start();
  assembled a = assemble("lwz r3,8(r1)");
  // Only the opcode 32 << 26 and the displacement 8 are in the word. Both register fields stay
  // zero until the fixups supply them.
  EXPECT_EQ(a.word, 0x80000008u);
  ASSERT_EQ(a.fixes.size(), 2u);  // r3 and r1 are symbols
  EXPECT_STREQ(S_GET_NAME(a.fixes[0]->add_symbol), "r3");
  // A fixup without a real relocation code carries the operand's index added to ORX_RELOC_UNUSED,
  // which lets md_apply_fix3 find the operand again.
  EXPECT_EQ(a.fixes[0]->r_type, int(ORX_RELOC_UNUSED) + int(powerpc_opnd::RS));
  EXPECT_EQ(a.fixes[1]->r_type, int(ORX_RELOC_UNUSED) + int(powerpc_opnd::RA));
  // Condition names are registers only where a condition is expected.
  start({"-mregnames"});
  // r3 is a register here because of the option, but the immediate is no condition operand, so eq
  // is read as an ordinary symbol and leaves a fixup.
  a = assemble("li r3,eq");
  EXPECT_EQ(a.word, 0x38600000u);
  ASSERT_EQ(a.fixes.size(), 1u);
  EXPECT_STREQ(S_GET_NAME(a.fixes[0]->add_symbol), "eq");
}

TEST(PpcRegisters, TableIsSortedAndComplete) {
  // The counts are fixed on purpose: adding or removing a name means changing them here too.
  EXPECT_EQ(pre_defined_registers_count, 224);
  EXPECT_EQ(cr_names_count, 13);
  // The comparison is strict and ignores case, so it rules out duplicates as well as wrong order,
  // including names that differ only in case.
  for (int i = 1; i < pre_defined_registers_count; ++i)
    EXPECT_LT(strcasecmp(pre_defined_registers[i - 1].name, pre_defined_registers[i].name), 0) << i;
  for (int i = 1; i < cr_names_count; ++i)
    EXPECT_LT(strcasecmp(cr_names[i - 1].name, cr_names[i].name), 0);
  for (int i = 0; i < pre_defined_registers_count; ++i)
    EXPECT_EQ(reg_name_search(pre_defined_registers, pre_defined_registers_count,
                              pre_defined_registers[i].name),
              pre_defined_registers[i].value)
        << pre_defined_registers[i].name;
  // Lookup ignores case and returns -1 for an unknown name, for r32 and for the empty string. 0
  // cannot mark failure, as it is the value of v.0.
  const pd_reg samples[] = {{"XER", 1},   {"v.0", 0},    {"F.31", 31}, {"vrsave", 256},
                            {"sdr1", 25}, {"dsisr", 18}, {"r.toc", 2}, {"CR.7", 7},
                            {"r32", -1},  {"", -1}};
  for (const pd_reg& s : samples)
    EXPECT_EQ(reg_name_search(pre_defined_registers, pre_defined_registers_count, s.name), s.value)
        << s.name;
  EXPECT_EQ(reg_name_search(cr_names, cr_names_count, "UN"), 3);
}

// The whole list is compared, so a missing message, an extra one or a different order fails.
struct error_case {
  const char* options;
  const char* line;
  std::vector<std::string> expected;
};

TEST(PpcAssemble, BadLinesReportTheirErrors) {
  // clang-format off
  const error_case cases[] = {
      {"", "addi 3,4,40000", {"Error: operand out of range (40000 not between -32768 and 32767)"}},
      {"", "addi 3,4,-32769", {"Error: operand out of range (-32769 not between -32768 and 32767)"}},
      {"", "subi 3,4,32769", {"Error: operand out of range (-32769 not between -32768 and 32767)"}},
      {"", "ori 3,3,65536", {"Error: operand out of range (65536 not between 0 and 65535)"}},
      {"", "lis 3,65536", {"Error: operand out of range (65536 not between -32768 and 65535)"}},
      {"", "add 3,4,32", {"Error: operand out of range (32 not between 0 and 31)"}},
      {"", "foo 3", {"Error: Unrecognized opcode: `foo'"}},
      {"", "add 3,4,5,6", {"Error: junk at end of line: `6'"}},
      // After a syntax error the rest of the line is junk as well.
      {"", "add 3,4 5", {"Error: syntax error; found `5' but expected `,'", "Error: junk at end of line: `5'"}},
      {"", "add 3,4", {"Error: missing operand"}},
      {"", "li 3,5@got",
       {"Warning: identifier+constant@got means identifier@got+constant",
        "Error: syntax error; found `@' but expected `,'", "Error: junk at end of line: `@got'"}},
      {"", "extlwi 3,4,8", {"Error: wrong number of operands"}},
      {"", "slwi 3,4,2,1", {"Error: wrong number of operands"}},
      {"", "rlwinm 3,4,0,0x00ff00ff", {"Error: illegal bitmask"}},
      {"", "lwzu 3,4(3)", {"Error: invalid register operand when updating"}},
      {"", "lmw 4,0(5)", {"Error: index register in load range"}},
      {"", "lwz %r3,8(%q1)",
       {"Error: Bad expression", "Error: syntax error; found `q' but expected `)'", "Error: junk at end of line: `q1)'"}},
      {"-mpwr", "addi 3,4,5", {"Error: Unrecognized opcode: `addi'"}},
  };
  // clang-format on
  for (const error_case& c : cases) {
    // The reported values are those after any conversion: subi negates its constant, so 32769 is
    // reported as -32769, while 32768 becomes -32768 and is accepted in the word table. lmw 4
    // loads registers 4 to 31, which include its own base 5, and lwzu may not update the register
    // it loads.
    start(option_list(c.options));
    const assembled a = assemble(c.line);
    EXPECT_EQ(a.messages, c.expected) << c.line;
  }
}

TEST(PpcOptions, SettingsAndInvalidSwitch) {
  start();
  // A return of 0 means that the option was not taken, 1 that it was. The unknown -m value also
  // prints a message, so standard error is captured around the call.
  std::string err = capture_stderr([] { EXPECT_EQ(md_parse_option('m', "foo"), 0); });
  EXPECT_EQ(messages(err), std::vector<std::string>{"Error: invalid switch -mfoo"});
  EXPECT_EQ(md_parse_option('K', "PIC"), 1);
  EXPECT_EQ(shlib, SHLIB_PIC);
  EXPECT_EQ(md_parse_option('K', "other"), 0);
  EXPECT_EQ(md_parse_option('b', "x"), 0);
  // The object format is big-endian only.
  for (auto [letter, arg] : {std::pair{'l', "e"}, {'m', "little"}, {'m', "little-endian"}}) {
    // The request is refused with an error, and the byte order must be left as it was.
    err = capture_stderr([&] { EXPECT_EQ(md_parse_option(letter, arg), 0) << arg; });
    EXPECT_EQ(messages(err), std::vector<std::string>{
                                 "Error: little-endian output is not supported by elf32-vastro"});
    EXPECT_TRUE(target_big_endian);
  }
  EXPECT_EQ(md_parse_option('Q', "y"), 1);
  EXPECT_EQ(md_parse_option('s', nullptr), 1);
  EXPECT_EQ(md_parse_option('u', nullptr), 1);

  // The private flags reach the hook during start(), so they can be read as soon as it returns.
  // -mrelocatable also selects a mode in shlib.
  start({"-mrelocatable"});
  EXPECT_EQ(private_flags_set, EF_PPC_RELOCATABLE);
  EXPECT_EQ(shlib, SHLIB_MRELOCATABLE);
  start({"-mrelocatable-lib", "-memb"});
  EXPECT_EQ(private_flags_set, EF_PPC_RELOCATABLE_LIB | EF_PPC_EMB);
  // With -msolaris the private flags are held back although -mrelocatable was given, and "!"
  // starts a comment too. Below, the later -mno-solaris wins and takes "!" away again.
  start({"-mrelocatable", "-msolaris"});
  EXPECT_EQ(private_flags_set, 0u);
  EXPECT_STREQ(comment_chars, "#!");
  start({"-msolaris", "-mno-solaris"});
  EXPECT_STREQ(comment_chars, "#");
}

TEST(PpcOptions, ArchitectureFollowsTheDialect) {
  struct {
    uint32_t cpu;
    orx_architecture arch;
  } const cases[] = {
      {0, orx_arch_powerpc},
      {PPC_CPU_PPC | PPC_CPU_601, orx_arch_powerpc},
      {PPC_CPU_POWER | PPC_CPU_POWER2, orx_arch_rs6000},
      {PPC_CPU_COMMON, orx_arch_powerpc},
      {PPC_CPU_ANY, orx_arch_powerpc},
  };
  for (const auto& c : cases) {
    ppc_cpu = c.cpu;
    EXPECT_EQ(ppc_arch(), c.arch) << c.cpu;
  }
  // The last row set this value, so the check shows that ppc_arch leaves an explicit choice alone.
  EXPECT_EQ(ppc_cpu, PPC_CPU_ANY);
  // AltiVec alone names neither family. That is a fatal error, which ends the process, hence the
  // child.
  const testlib::ChildResult r = testlib::run_in_child([] {
    ppc_cpu = PPC_CPU_ALTIVEC;
    ppc_arch();
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Neither Power nor PowerPC opcodes were selected."), std::string::npos);
}

// One operand with a suffix and the fixup it must leave. The word is the instruction with the
// symbol's field still zero.
struct suffix_case {
  const char* line;
  uint32_t word;
  orx_reloc_code code;
  int where;  // within the instruction
  // 2 for a fixup on the 16-bit field, which lies in bytes 2 and 3 of a big-endian instruction,
  // and 4 for one on the whole instruction.
  int size;
  // Follows from the relocation, not from the instruction: bl foo@local is relative, bl foo@copy
  // is not, and li 3,foo@relsda is.
  bool pcrel;
  // Listed row by row because the size does not imply it: foo@l has the mark and foo@got@l does
  // not, though both are two bytes long.
  bool no_overflow;
};

// Every suffix on an instruction operand, with the fixup it records.
// clang-format off
constexpr suffix_case suffix_cases[] = {
    {"lwz 3,foo@l(1)",           0x80610000, ORX_RELOC_LO16,               2, 2, false, true},
    {"lis 3,foo@h",              0x3c600000, ORX_RELOC_HI16,               2, 2, false, true},
    {"lis 3,foo@ha",             0x3c600000, ORX_RELOC_HI16_S,             2, 2, false, true},
    {"addis 3,3,foo+100000@ha",  0x3c630000, ORX_RELOC_HI16_S,             2, 2, false, true},
    {"bc 12,2,foo@brtaken",      0x41820000, ORX_RELOC_PPC_B16_BRTAKEN,    0, 4, true,  false},
    {"bc 12,2,foo@brntaken",     0x41820000, ORX_RELOC_PPC_B16_BRNTAKEN,   0, 4, true,  false},
    {"bca 12,2,foo@brtaken",     0x41820002, ORX_RELOC_PPC_BA16_BRTAKEN,   0, 4, false, false},
    {"bca 12,2,foo@brntaken",    0x41820002, ORX_RELOC_PPC_BA16_BRNTAKEN,  0, 4, false, false},
    {"lwz 3,foo@got(30)",        0x807e0000, ORX_RELOC_16_GOTOFF,          2, 2, false, true},
    {"lwz 3,foo@got@l(30)",      0x807e0000, ORX_RELOC_LO16_GOTOFF,        2, 2, false, false},
    {"lis 3,foo@got@h",          0x3c600000, ORX_RELOC_HI16_GOTOFF,        2, 2, false, false},
    {"lis 3,foo@got@ha",         0x3c600000, ORX_RELOC_HI16_S_GOTOFF,      2, 2, false, false},
    {"bl foo@fixup",             0x48000001, ORX_RELOC_CTOR,               0, 4, false, false},
    {"bl foo@plt",               0x48000001, ORX_RELOC_24_PLT_PCREL,       0, 4, true,  false},
    {"bl foo@pltrel24",          0x48000001, ORX_RELOC_24_PLT_PCREL,       0, 4, true,  false},
    {"bl foo@copy",              0x48000001, ORX_RELOC_PPC_COPY,           0, 4, false, false},
    {"bl foo@globdat",           0x48000001, ORX_RELOC_PPC_GLOB_DAT,       0, 4, false, false},
    {"bl foo@local24pc",         0x48000001, ORX_RELOC_PPC_LOCAL24PC,      0, 4, true,  false},
    {"bl foo@local",             0x48000001, ORX_RELOC_PPC_LOCAL24PC,      0, 4, true,  false},
    {"bl foo@pltrel",            0x48000001, ORX_RELOC_32_PLT_PCREL,       0, 4, true,  false},
    {"lwz 3,foo@plt@l(3)",       0x80630000, ORX_RELOC_LO16_PLTOFF,        2, 2, false, false},
    {"lis 3,foo@plt@h",          0x3c600000, ORX_RELOC_HI16_PLTOFF,        2, 2, false, false},
    {"lis 3,foo@plt@ha",         0x3c600000, ORX_RELOC_HI16_S_PLTOFF,      2, 2, false, false},
    {"lwz 3,foo@sdarel(13)",     0x806d0000, ORX_RELOC_GPREL16,            2, 2, false, false},
    {"bl foo@sectoff",           0x48000001, ORX_RELOC_32_BASEREL,         0, 4, false, false},
    {"li 3,foo@sectoff@l",       0x38600000, ORX_RELOC_LO16_BASEREL,       2, 2, false, false},
    {"lis 3,foo@sectoff@h",      0x3c600000, ORX_RELOC_HI16_BASEREL,       2, 2, false, false},
    {"lis 3,foo@sectoff@ha",     0x3c600000, ORX_RELOC_HI16_S_BASEREL,     2, 2, false, false},
    {"bl foo@naddr",             0x48000001, ORX_RELOC_PPC_EMB_NADDR32,    0, 4, false, false},
    {"li 3,foo@naddr16",         0x38600000, ORX_RELOC_PPC_EMB_NADDR16,    2, 2, false, false},
    {"li 3,foo@naddr@l",         0x38600000, ORX_RELOC_PPC_EMB_NADDR16_LO, 2, 2, false, false},
    {"lis 3,foo@naddr@h",        0x3c600000, ORX_RELOC_PPC_EMB_NADDR16_HI, 2, 2, false, false},
    {"lis 3,foo@naddr@ha",       0x3c600000, ORX_RELOC_PPC_EMB_NADDR16_HA, 2, 2, false, false},
    {"li 3,foo@sdai16",          0x38600000, ORX_RELOC_PPC_EMB_SDAI16,     2, 2, false, false},
    {"lwz 3,foo@sda2rel(2)",     0x80620000, ORX_RELOC_PPC_EMB_SDA2REL,    2, 2, false, false},
    {"li 3,foo@sda2i16",         0x38600000, ORX_RELOC_PPC_EMB_SDA2I16,    2, 2, false, false},
    {"lwz 3,foo@sda21(0)",       0x80600000, ORX_RELOC_PPC_EMB_SDA21,      0, 4, false, false},
    {"li 3,foo@relsda",          0x38600000, ORX_RELOC_PPC_EMB_RELSDA,     2, 2, true,  false},
    {"lwz 3,foo@xgot(2)",        0x80620000, ORX_RELOC_PPC_TOC16,          2, 2, false, true},
    {"bl foo@drel",              0x48000001, ORX_RELOC_PPC_VASTRO_DREL,    0, 4, false, false},
    {"lwz 3,foo@drell(13)",      0x806d0000, ORX_RELOC_PPC_VASTRO_DREL_LO, 2, 2, false, true},
    {"addis 3,13,foo@drelh",     0x3c6d0000, ORX_RELOC_PPC_VASTRO_DREL_HI, 2, 2, false, true},
    {"addis 3,13,foo@drelha",    0x3c6d0000, ORX_RELOC_PPC_VASTRO_DREL_HA, 2, 2, false, true},
    {"lwz 3,foo@drel@l(13)",     0x806d0000, ORX_RELOC_PPC_VASTRO_DREL_LO, 2, 2, false, true},
    {"lis 3,foo@drel@h",         0x3c600000, ORX_RELOC_PPC_VASTRO_DREL_HI, 2, 2, false, true},
    {"lis 3,foo@DREL@HA",        0x3c600000, ORX_RELOC_PPC_VASTRO_DREL_HA, 2, 2, false, true},
    {"lwz 3,foo@l+8(1)",         0x80610000, ORX_RELOC_LO16,               2, 2, false, true},
};
// clang-format on

TEST(PpcSuffixes, OperandSuffixesRecordTheirFixups) {
  for (const suffix_case& c : suffix_cases) {
    // A fresh fragment starts at offset 0, so the fixup's place in the fragment equals its place
    // within the instruction.
    start();
    const assembled a = assemble(c.line);
    EXPECT_EQ(a.word, c.word) << c.line << std::hex << " got 0x" << a.word;
    EXPECT_TRUE(a.messages.empty()) << c.line << ": " << (a.messages.empty() ? "" : a.messages[0]);
    // Stops the test when the count is wrong, because the next line takes the first fixup.
    ASSERT_EQ(a.fixes.size(), 1u) << c.line;
    const yop_fix* f = a.fixes[0];
    EXPECT_EQ(f->r_type, int(c.code)) << c.line;
    EXPECT_EQ(f->where, c.where) << c.line;
    EXPECT_EQ(f->size, c.size) << c.line;
    EXPECT_EQ((f->bits & FIX_PCREL) != 0, c.pcrel) << c.line;
    EXPECT_EQ((f->bits & FIX_NO_OVERFLOW) != 0, c.no_overflow) << c.line;
    EXPECT_STREQ(S_GET_NAME(f->add_symbol), "foo") << c.line;
  }
  // The constant after the suffix joins the addend; so does one before it.
  start();
  EXPECT_EQ(assemble("lwz 3,foo@l+8(1)").fixes[0]->offset, 8);
  EXPECT_EQ(assemble("addis 3,3,foo+100000@ha").fixes[0]->offset, 100000);
  // Little-endian: the field starts at the instruction.
  start({"=little"});
  EXPECT_EQ(assemble("lwz 3,foo@l(1)").fixes[0]->where, 0);
}

// Suffixes whose relocation the object format lacks, and the GOT warning.
TEST(PpcSuffixes, SuffixesWithoutRelocation) {
  for (const char* line : {"bl foo@mrkref", "bl foo@bitfld", "li 3,foo@relsect",
                           "li 3,foo@relsect@l", "lis 3,foo@relsect@h", "lis 3,foo@relsect@ha"}) {
    start();
    const assembled a = assemble(line);
    ASSERT_EQ(a.messages.size(), 1u) << line;
    // Only the start and the end of the message are compared, which leaves the relocation's own
    // description open. The error also means that no fixup is recorded.
    EXPECT_EQ(a.messages[0].rfind("Error: reloc ", 0), 0u) << a.messages[0];
    EXPECT_NE(a.messages[0].find(" not supported by object file format"), std::string::npos);
    EXPECT_TRUE(a.fixes.empty()) << line;
  }
  start();
  // The constant before the suffix draws a warning but is not lost: it becomes the fixup's offset,
  // as if written behind the suffix.
  const assembled a = assemble("lwz 3,foo+4@got(30)");
  EXPECT_EQ(a.messages, std::vector<std::string>{
                            "Warning: identifier+constant@got means identifier@got+constant"});
  ASSERT_EQ(a.fixes.size(), 1u);
  EXPECT_EQ(a.fixes[0]->offset, 4);
  // An unknown suffix is not taken.
  EXPECT_EQ(assemble("li 3,foo@bogus").messages,
            (std::vector<std::string>{"Error: syntax error; found `@' but expected `,'",
                                      "Error: junk at end of line: `@bogus'"}));
}

// Operands without suffix: a fixup on the whole word named by the operand.
TEST(PpcFixups, SymbolicOperandsWaitForTheirValue) {
  start();
  assembled a = assemble("b foo");
  ASSERT_EQ(a.fixes.size(), 1u);
  // The operand, not a relocation, is recorded here, and md_apply_fix3 chooses the relocation
  // later. Being relative comes from the instruction: b is, ba is not.
  EXPECT_EQ(a.fixes[0]->r_type, int(ORX_RELOC_UNUSED) + int(powerpc_opnd::LI));
  EXPECT_EQ(a.fixes[0]->size, 4);
  EXPECT_EQ(a.fixes[0]->where, 0);
  EXPECT_TRUE(a.fixes[0]->bits & FIX_PCREL);
  a = assemble("ba foo");
  EXPECT_EQ(a.fixes[0]->r_type, int(ORX_RELOC_UNUSED) + int(powerpc_opnd::LIA));
  EXPECT_FALSE(a.fixes[0]->bits & FIX_PCREL);
  // The second instruction follows the first in the same fragment, so its fixup lies at 4.
  EXPECT_EQ(a.fixes[0]->where, 4);
}

// Applies a fixup the way the writer does after resolving its value.
std::vector<std::string> apply(yop_fix* fix, uint32_t value, orx_section* section = nullptr) {
  // value is this function's own copy, so the back end may change it through the pointer without
  // affecting the caller. Without a section, the current one is used.
  return messages(capture_stderr([&] { md_apply_fix3(fix, &value, section ? section : now_seg); }));
}

// Reads a big-endian word. A fixup on a halfword points to the middle of its instruction, so back
// steps to the start: with size 2 that is 4 - 2 = 2 bytes.
uint32_t word_at(const yop_fix* fix, int back = 0) {
  const auto* b = reinterpret_cast<const uint8_t*>(fix->frag->literal() + fix->where - back);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

TEST(PpcFixups, OperandFixupsChooseARelocation) {
  struct {
    const char* line;
    orx_reloc_code code;
  } const cases[] = {
      {"b foo", ORX_RELOC_PPC_B26},
      {"ba foo", ORX_RELOC_PPC_BA26},
      {"bc 12,2,foo", ORX_RELOC_PPC_B16},
      {"bca 12,2,foo", ORX_RELOC_PPC_BA16},
  };
  for (const auto& c : cases) {
    start();
    yop_fix* f = assemble(c.line).fixes.at(0);
    // The symbol is still attached, so the value cannot be final. The operand index is replaced by
    // a real relocation code, and the fixup stays open for tc_gen_reloc.
    EXPECT_TRUE(apply(f, 0).empty()) << c.line;
    EXPECT_EQ(f->r_type, int(c.code)) << c.line;
    EXPECT_FALSE(f->bits & FIX_DONE);
  }

  // A displacement off a symbol in .got becomes a TOC reference on its half.
  start();
  // The symbol must be in the table before the operand is read, or the line would refer to a new
  // undefined one. The section is then switched back so that the instruction goes to .text.
  orx_section* got = subseg_new(".got", 0);
  symbol_table_insert(symbol_new("entry", got, 0, &zero_address_frag));
  subseg_set(text_section, 0);
  yop_fix* f = assemble("lwz 3,entry(2)").fixes.at(0);
  EXPECT_EQ(apply(f, 0), std::vector<std::string>{});
  // The relocation covers 16 bits only, so the fixup shrinks from the word at 0 to the halfword at
  // 2.
  EXPECT_EQ(f->r_type, int(ORX_RELOC_PPC_TOC16));
  EXPECT_EQ(f->size, 2);
  EXPECT_EQ(f->where, 2);

  // Anywhere else the displacement has no relocation.
  f = assemble("lwz 3,other(2)").fixes.at(0);
  EXPECT_EQ(apply(f, 0), std::vector<std::string>{"Error: unsupported relocation type"});
  // A fixup that failed is marked done, which keeps it from being turned into a relocation as
  // well.
  EXPECT_TRUE(f->bits & FIX_DONE);
  // The product of two undefined symbols cannot be expressed by any one relocation, so it has its
  // own message.
  f = assemble("li 3,a*b").fixes.at(0);
  EXPECT_EQ(apply(f, 0),
            std::vector<std::string>{"Error: unresolved expression that must be resolved"});
}

TEST(PpcFixups, ResolvedOperandsAreInserted) {
  start();
  yop_fix* f = assemble("b foo").fixes.at(0);
  f->add_symbol = nullptr;  // the writer found a local target 8 bytes on
  EXPECT_TRUE(apply(f, 8).empty());
  EXPECT_TRUE(f->bits & FIX_DONE);
  // The displacement 8 is added to the bare branch 0x48000000.
  EXPECT_EQ(word_at(f), 0x48000008u);

  // The range check that a constant gets while the line is read happens here once the value is
  // known, with the same message.
  f = assemble("addi 3,4,foo").fixes.at(0);
  f->add_symbol = nullptr;
  EXPECT_EQ(
      apply(f, 40000),
      std::vector<std::string>{"Error: operand out of range (40000 not between -32768 and 32767)"});
  f = assemble("b foo").fixes.at(0);
  f->add_symbol = nullptr;
  // Branch targets are multiples of 4. The value 6 has bit 1 set, which the displacement field
  // cannot hold.
  EXPECT_EQ(apply(f, 6),
            std::vector<std::string>{"Error: ignoring least significant bits in branch offset"});
}

TEST(PpcFixups, RelocationFixupsStoreTheirPart) {
  struct {
    const char* line;
    uint32_t value;
    uint32_t word;
  } const cases[] = {
      {"lwz 3,foo@l(1)", 0x12345678, 0x80615678},  {"lis 3,foo@h", 0x12345678, 0x3c601234},
      {"lis 3,foo@ha", 0x12348000, 0x3c601235},    {"lis 3,foo@ha", 0x12347fff, 0x3c601234},
      {"lwz 3,foo@drell(13)", 0xabcd, 0x806dabcd}, {"lwz 3,foo@sda21(0)", 0x1234, 0x80601234},
      {"bl foo@plt", 0x100, 0x48000101},
  };
  for (const auto& c : cases) {
    start();
    yop_fix* f = assemble(c.line).fixes.at(0);
    // Without a symbol the value counts as final, so it is stored in the instruction.
    f->add_symbol = nullptr;
    EXPECT_TRUE(apply(f, c.value).empty()) << c.line;
    // @ha makes up for the sign of the low half: 0x12348000 has the low half 0x8000, which counts
    // as -0x8000, so the high half is raised to 0x1235. With 0x12347fff the low half is positive
    // and 0x1234 stays.
    EXPECT_EQ(word_at(f, 4 - f->size), c.word)
        << c.line << std::hex << " got 0x" << word_at(f, 4 - f->size);
    // The full value is kept in the fixup even when just one half of it went into the instruction.
    EXPECT_EQ(f->add_number, int32_t(c.value));
  }

  // A relocation that stays carries the value as its addend.
  start();
  yop_fix* f = assemble("lwz 3,foo@l(1)").fixes.at(0);
  EXPECT_TRUE(apply(f, 0x10).empty());
  EXPECT_FALSE(f->bits & FIX_DONE);
  EXPECT_EQ(f->add_number, 0x10);
}

TEST(PpcFixups, BranchFixupErrors) {
  start();
  yop_fix* f = assemble("bl foo@plt").fixes.at(0);
  f->add_symbol = nullptr;
  // The branch reaches from -0x2000000 up to, but not including, 0x2000000. 0x3000000 lies beyond
  // that, and the lowest value is accepted in the last case.
  EXPECT_EQ(apply(f, 0x3000000),
            std::vector<std::string>{
                "Error: @local or @plt branch destination is too far away, 50331648 bytes"});
  f = assemble("bl foo@local").fixes.at(0);
  f->add_symbol = nullptr;
  // Here the low bits are checked by the relocation's own code, so the wording differs from that
  // for a plain branch.
  EXPECT_EQ(apply(f, 6),
            std::vector<std::string>{"Error: must branch to an address a multiple of 4"});
  f = assemble("bl foo@local").fixes.at(0);
  f->add_symbol = nullptr;
  EXPECT_TRUE(apply(f, uint32_t(-0x2000000)).empty());
}

// Data fixups the back end cannot express: errors of their line, never an
// abort.
TEST(PpcFixups, InexpressibleDataIsAnError) {
  start();
  symbol_find_or_make("ext");
  // All fixups below lie on these same four bytes. That does no harm, because only the messages
  // and the final state are compared.
  char* p = frag_more(4);
  const int where = int(p - frag_now->literal());
  yop_expression e;
  e.op = O_symbol;
  e.add_symbol = symbol_find("ext");

  // The fifth argument asks for a relative fixup, which is not available for one byte. Further
  // down the reverse is tried: a relocation that must be relative is requested as absolute.
  yop_fix* f = fix_new_exp(frag_now, where, 1, &e, 1, ORX_RELOC_8);
  EXPECT_EQ(apply(f, 0), std::vector<std::string>{
                             "Error: cannot emit PC relative ORX_RELOC_8 relocation against ext"});
  f = fix_new_exp(frag_now, where, 2, &e, 1, ORX_RELOC_LO16);
  EXPECT_EQ(apply(f, 0),
            std::vector<std::string>{
                "Error: cannot emit PC relative ORX_RELOC_LO16 relocation against ext"});
  f = fix_new_exp(frag_now, where, 4, &e, 0, ORX_RELOC_24_PLT_PCREL);
  EXPECT_EQ(
      apply(f, 0),
      std::vector<std::string>{
          "Error: cannot emit non-PC relative ORX_RELOC_24_PLT_PCREL relocation against ext"});
  f = fix_new_exp(frag_now, where, 4, &e, 0, ORX_RELOC_32_PLT_PCREL);
  // The raw text is kept here, since the search includes the line end, which messages() cuts off.
  // The failure must count as one error, and the fixup must end up done.
  std::string err = capture_stderr([&] {
    uint32_t v = 0;
    md_apply_fix3(f, &v, now_seg);
  });
  EXPECT_NE(
      err.find("Vok failure, reloc value " + std::to_string(int(ORX_RELOC_32_PLT_PCREL)) + "\n"),
      std::string::npos);
  EXPECT_EQ(messages(err).size(), 1u);
  EXPECT_TRUE(f->bits & FIX_DONE);
}

TEST(PpcFixups, RelocatableRefusesAbsoluteData) {
  start({"-mrelocatable"});
  yop_expression e;
  e.op = O_symbol;
  e.add_symbol = symbol_find_or_make("foo");
  // A 32-bit address in ordinary data is refused under -mrelocatable, but the same fixup is
  // accepted in .got2 and .eh_frame.
  for (const char* name : {".data", ".got2", ".eh_frame"}) {
    subseg_set(subseg_new(name, 0), 0);
    char* p = frag_more(4);
    yop_fix* f = fix_new_exp(frag_now, int(p - frag_now->literal()), 4, &e, 0, ORX_RELOC_32);
    const std::vector<std::string> got = apply(f, 0);
    if (std::strcmp(name, ".data") == 0)
      EXPECT_EQ(got, std::vector<std::string>{
                         "Error: Relocation cannot be done when using -mrelocatable"});
    else
      EXPECT_TRUE(got.empty()) << name;
  }
  // Constructor pointers may sit in any writable section.
  subseg_set(data_section, 0);
  char* p = frag_more(4);
  yop_fix* f = fix_new_exp(frag_now, int(p - frag_now->literal()), 4, &e, 0, ORX_RELOC_CTOR);
  EXPECT_TRUE(apply(f, 0).empty());
}

TEST(PpcFixups, RelocationsCarryAddressAndAddend) {
  start();
  // The leading nop moves the load to offset 4, so a wrong use of the offset shows in the address.
  assemble("nop");
  yop_fix* f = assemble("lwz 3,foo@l(1)").fixes.at(0);
  frag_now->address = 0x100;
  uint32_t v = 0x20;
  // Must come before tc_gen_reloc: it stores the value in the fixup, from where the relocation
  // takes its addend.
  md_apply_fix3(f, &v, now_seg);
  orx_reloc* r = tc_gen_reloc(now_seg, f);
  ASSERT_NE(r, nullptr);
  // The fragment's address 0x100, plus 4 for the nop, plus 2 for the low half of the instruction.
  EXPECT_EQ(r->reloc_address, 0x100u + 6);
  EXPECT_EQ(r->addend, 0x20u);
  EXPECT_EQ(r->howto, ppc_elf_reloc_type_lookup(stdoutput, ORX_RELOC_LO16));
  EXPECT_EQ(*r->symbol_ptr, f->add_symbol->orx_sym);

  // A code without a table entry gives a null result and an error, not a relocation. The 241 in
  // the message is ORX_RELOC_UNUSED + 7, so it changes when the list of codes does.
  f->r_type = ORX_RELOC_UNUSED + 7;
  EXPECT_EQ(messages(capture_stderr([&] { EXPECT_EQ(tc_gen_reloc(now_seg, f), nullptr); })),
            std::vector<std::string>{"Error: reloc 241 not supported by object file format"});
}

}  // namespace

namespace {

std::string hex_bytes(const char* bytes, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char h[4];
    // Without the cast a byte from 0x80 up could be negative and would print with leading f
    // digits, too long for the four characters of h.
    std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(bytes[i]));
    s += h;
  }
  return s;
}

TEST(PpcHooks, FloatsFollowTheByteOrder) {
  struct {
    const char* option;
    int letter;
    const char* text;
    const char* bytes;
  } const cases[] = {
      {"-be", 'f', "1.5", "3fc00000"},
      {"=little", 'f', "1.5", "0000c03f"},
      {"-be", 'd', "1.5", "3ff8000000000000"},
      {"=little", 'd', "-2", "00000000000000c0"},
  };
  for (const auto& c : cases) {
    start({c.option});
    // The comma shows where parsing stops: input_line_pointer must be left on it.
    std::string text = std::string(c.text) + ",";
    input_line_pointer = text.data();
    char bytes[12] = {};
    // Starts with a value that is no length, so the call has to set it. A null return means
    // success, an error is returned as text.
    int size = -1;
    EXPECT_EQ(md_atof(c.letter, bytes, &size), nullptr);
    // The number is reversed as a whole in little-endian order. The double -2 is c0 followed by
    // seven zero bytes, so c0 comes last.
    EXPECT_EQ(hex_bytes(bytes, size), c.bytes) << c.option << " " << c.text;
    EXPECT_EQ(*input_line_pointer, ',');
  }
  int size = -1;
  char bytes[12];
  EXPECT_STREQ(md_atof('x', bytes, &size), "bad call to md_atof");
  EXPECT_EQ(size, 0);
}

TEST(PpcHooks, SectionHooksAndSmallQueries) {
  const char* message = nullptr;
  // A known letter returns its flag and leaves the message alone; an unknown one returns 0 and
  // sets the message.
  EXPECT_EQ(ppc_section_letter('e', &message), SHF_EXCLUDE);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(ppc_section_letter('q', &message), 0u);
  EXPECT_STREQ(message, "Bad .section directive: want a,w,x,e in string");
  std::string word = "exclude,rest";
  char* p = word.data();
  // On a match the pointer moves past the word and stops at the comma, ready for the next part.
  EXPECT_EQ(ppc_section_word(&p), SHF_EXCLUDE);
  EXPECT_STREQ(p, ",rest");
  std::string type = "ordered";
  p = type.data();
  EXPECT_EQ(ppc_section_type(&p), SHT_ORDERED);
  EXPECT_EQ(*p, '\0');
  // Without a match the result is 0 and the pointer stays, so the caller can try something else on
  // the same text.
  p = word.data();
  EXPECT_EQ(ppc_section_type(&p), 0u);
  EXPECT_EQ(p, word.data());
  // The flags passed in are kept. The ordered type adds loading and sorting to the read-only flag.
  EXPECT_EQ(ppc_section_flags(SEC_READONLY, 0, SHT_ORDERED),
            SEC_READONLY | SEC_ALLOC | SEC_LOAD | SEC_SORT_ENTRIES);
  EXPECT_EQ(ppc_section_flags(0, SHF_EXCLUDE, 0), SEC_EXCLUDE);

  start();
  // Power 3 means 8 bytes, so 9 is rounded up to 16, and 16 is already a multiple and stays.
  text_section->alignment_power = 3;
  EXPECT_EQ(md_section_align(text_section, 9), 16u);
  EXPECT_EQ(md_section_align(text_section, 16), 16u);
  assemble("nop");
  yop_fix* f = assemble("b foo").fixes.at(0);
  frag_now->address = 0x20;
  // A relative branch counts from its own address: the fragment's 0x20 plus 4 for the nop before
  // it.
  EXPECT_EQ(md_pcrel_from_section(f, text_section), 0x24);
}

}  // namespace

namespace {

// Runs the directive's handler on the operand text, as the reader does.
std::vector<std::string> directive(const char* name, const std::string& operands) {
  // input_line_pointer still points into the text after the call, so the text is kept in static
  // storage and not in a local string.
  static std::vector<std::string> texts;
  // The newline ends the operands as it would in a source file, and buffer_limit is set just
  // behind it.
  texts.push_back(operands + "\n");
  input_line_pointer = texts.back().data();
  buffer_limit = input_line_pointer + texts.back().size();
  // Names are looked up without the leading dot. The row is made current before its handler runs
  // and supplies the handler's argument, so one handler can serve several directives.
  current_pseudo_op = static_cast<const yop_pseudo_op*>(hash_find(po_hash, name));
  return messages(
      capture_stderr([] { current_pseudo_op->poc_handler(current_pseudo_op->poc_val); }));
}

TEST(PpcData, SuffixedDataRecordsItsFixup) {
  struct {
    const char* name;
    const char* operands;
    orx_reloc_code code;
    int where;
    int size;
    // clang-format off
  } const cases[] = {
      {"long",  "foo@drel",     ORX_RELOC_PPC_VASTRO_DREL, 0, 4},  // the whole field
      {"long",  "foo@l",        ORX_RELOC_LO16,            2, 2},  // the last bytes
      {"short", "foo@ha",       ORX_RELOC_HI16_S,          0, 2},
      {"word",  "foo@sdarel",   ORX_RELOC_GPREL16,         0, 2},
      {"long",  "foo@sectoff",  ORX_RELOC_32_BASEREL,      0, 4},
      {"long",  "foo",          ORX_RELOC_32,              0, 4},
      {"long",  "foo@bogus",    ORX_RELOC_32,              0, 4},  // not a suffix: plain data
  };
  // clang-format on
  for (const auto& c : cases) {
    start();
    // Places are compared relative to this, so the check does not depend on what start() left in
    // the fragment.
    const uint32_t before = frag_now_fix();
    const std::vector<std::string> got = directive(c.name, c.operands);
    if (std::strcmp(c.operands, "foo@bogus") == 0) {
      // The unknown suffix is left behind as junk and gives one message, but foo in front of it is
      // still stored as plain 32-bit data.
      EXPECT_EQ(got.size(), 1u);
    } else {
      EXPECT_TRUE(got.empty()) << c.operands << ": " << (got.empty() ? "" : got[0]);
    }
    yop_fix* f = frchain_now->fix_first;
    ASSERT_NE(f, nullptr) << c.operands;
    // A two-byte relocation in a long goes to the last two of its four bytes, the low half in
    // big-endian order, so foo@l lies at 2. One as wide as the field starts at 0.
    EXPECT_EQ(f->r_type, int(c.code)) << c.operands;
    EXPECT_EQ(f->where - int(before), c.where) << c.operands;
    EXPECT_EQ(f->size, c.size) << c.operands;
    EXPECT_FALSE(f->bits & FIX_PCREL);
    // The bytes stay zero because the value is carried by the fixup.
    for (uint32_t i = before; i < frag_now_fix(); ++i)
      EXPECT_EQ(frag_now->literal()[i], 0) << c.operands;
  }
  start();
  EXPECT_EQ(directive("short", "foo@drel"),
            std::vector<std::string>{"Error: R_PPC_VASTRO_DREL relocations do not fit in 2 bytes"});
  // The refused operand leaves no fixup, so the first one found below belongs to the .long.
  EXPECT_EQ(frchain_now->fix_first, nullptr);
  EXPECT_EQ(
      directive("long", "foo+4@got, 7"),
      std::vector<std::string>{"Warning: identifier+constant@got means identifier@got+constant"});
  // Two longs make up the 8 bytes, so the refused short took no space. The empty .word below adds
  // nothing either.
  EXPECT_EQ(frag_now_fix(), 8u);
  EXPECT_EQ(frchain_now->fix_first->offset, 4);
  EXPECT_TRUE(directive("word", "").empty());
  EXPECT_EQ(frag_now_fix(), 8u);
}

TEST(PpcData, BytesStringsAndTocEntries) {
  start();
  EXPECT_TRUE(directive("byte", "\"a\"\"b\"").empty());
  EXPECT_TRUE(directive("byte", "1,2").empty());
  EXPECT_TRUE(directive("tc", "entry[TC],5").empty());
  std::string bytes;
  // The alignment before the .tc entry closes the first fragment, so the whole chain is read. The
  // last fragment is still open, and its size comes from frag_now_fix() instead of its own field.
  for (yop_frag* f = frchain_now->first; f != nullptr; f = f->next) {
    bytes += hex_bytes(f->literal(), int(f == frag_now ? frag_now_fix() : f->fixed_size));
    if (f->relax_state == rs_align) bytes += "|align " + std::to_string(f->offset) + "|";
  }
  // The doubled quote stands for one quote character, so the string gives 61 22 62, and 01 02
  // follow. Alignment to power 2, four bytes, separates these five bytes from the entry, which
  // holds 5 as a word.
  EXPECT_EQ(bytes, "6122620102|align 2|00000005");
  // The alignment is also recorded on the section, or later placement could undo it.
  EXPECT_EQ(text_section->alignment_power, 2u);
  EXPECT_EQ(
      directive("tc", "entry[TC] 5"),
      std::vector<std::string>{"Error: Rest of line ignored. First ignored character is `5'."});
}

}  // namespace
