// The driver's state kept in the library, the output object's life, and
// the statistics. The object is created before the sources are read, so any
// fatal error from then on would leave a partial object; the exit clean-up
// registered when it is created removes it unless the driver kept it.
#include "vok/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "orx/orx.h"
#include "support/alloc.h"
#include "vok/as.h"
#include "vok/cfa-shrink.h"
#include "vok/cond.h"
#include "vok/config/obj-elf.h"
#include "vok/config/tc-ppc.h"
#include "vok/depend.h"
#include "vok/expr.h"
#include "vok/fix.h"
#include "vok/frags.h"
#include "vok/input-file.h"
#include "vok/input-scrub.h"
#include "vok/listing.h"
#include "vok/macro.h"
#include "vok/messages.h"
#include "vok/read.h"
#include "vok/sb.h"
#include "vok/section-include-directives.h"
#include "vok/stabs.h"
#include "vok/symbols.h"
#include "vok/write.h"

// Runs one assembly from a cleared state to an exit status and looks after the output object on
// the way. yop_begin_run comes first, then the settings, then assemble, which reads them while it
// sets up and creates the object. output_file_create records the object's name in pending_output;
// output_file_keep clears it, while output_file_remove and the exit handler delete the file it
// names. dump_statistics and macro_expr stand apart: one prints figures, the other reads
// expressions for the macro processor.
extern char** environ;

const char* myname = "yop";
const char* out_file_name = "a.out";
const char* listing_filename = nullptr;
bool flag_debug = false;
bool flag_signed_overflow_ok = false;
bool flag_print_statistics = false;
// In microseconds: dump_statistics subtracts it from the run time and splits the result by
// 1000000.
long start_time = 0;

namespace {

// The name the clean-up removes; null once the object is kept or gone.
const char* pending_output = nullptr;
// yop_begin_run leaves this alone, so a process that assembles many times registers the handler
// once.
bool cleanup_registered = false;

// The name is cleared after the removal, so the call at exit finds nothing to do when
// output_file_remove has already run.
void remove_pending_output() {
  if (pending_output == nullptr) return;
  std::remove(pending_output);
  pending_output = nullptr;
}

}  // namespace

namespace {

// The driver's own settings (the program's name and start time stay: they
// are set before the run begins).
void driver_reset() {
  out_file_name = "a.out";
  listing_filename = nullptr;
  flag_debug = false;
  flag_signed_overflow_ok = false;
  flag_print_statistics = false;
}

}  // namespace

void yop_begin_run() {
  // Puts out_file_name and the flags back to their defaults, so options applied before
  // yop_begin_run are lost.
  driver_reset();
  messages_reset();
  listing_reset();
  depend_reset();
  expr_reset();
  fix_reset();
  include_dirs_reset();
  cfa_shrink_reset();
  stabs_reset();
  obj_elf_reset();
  write_reset();
  tc_ppc_reset();
  cond_reset();
  app_section_reset();
  input_file_reset();
  read_reset();
  macro_reset();
  symbols_reset();
  // These three build state, so they follow the resets; assemble then relies on the symbol table
  // and the fixed frags being there.
  symbol_begin();
  frag_init();
  subsegs_begin();
}

int assemble(const std::vector<std::string>& files, const std::vector<defsym>& defsyms) {
  read_begin();
  input_scrub_begin();
  expr_begin();
  macro_init(0, flag_mri, 0, macro_expr);
  // Has to come before the sections are made, since create_standard_sections works on stdoutput.
  output_file_create(out_file_name);

  for (auto d = defsyms.rbegin(); d != defsyms.rend(); ++d) {
    // Entered in absolute_section before a source is read, so name_operand turns a use of the name
    // into a constant: with size=16, "size+4" folds to 20.
    yop_symbol* s = symbol_new(d->name.c_str(), absolute_section, d->value, &zero_address_frag);
    symbol_table_insert(s);
  }

  create_standard_sections();
  md_begin();
  elf_begin();

  for (const std::string& file : files) read_a_source_file(file.c_str());
  if (files.empty()) read_a_source_file("");

  cond_finish_check(-1);
  subsegs_finish();

  // An object is written only if a source was really read; errors then prevent it unless
  // flag_always_generate_output is set.
  const bool keep_it = seen_at_least_1_file() && (flag_always_generate_output || had_errors() == 0);
  if (keep_it) write_object_file();

  listing_print(listing_filename);
  output_file_close(out_file_name);

  // The error count is asked for again because errors reported since keep_it was worked out, such
  // as during writing, also cost the object.
  if (!keep_it || (had_errors() > 0 && !flag_always_generate_output))
    output_file_remove();
  else
    output_file_keep();

  input_scrub_end();
  if (had_errors() > 0) return 1;
  print_dependencies();
  return 0;
}

void create_standard_sections() {
  // Used as a mask, so a flag that the object format does not support is dropped from the sections
  // below.
  const orx_flags applicable = stdoutput->file_target->section_flags;
  text_section = subseg_new(".text", 0);
  data_section = subseg_new(".data", 0);
  bss_section = subseg_new(".bss", 0);
  orx_set_section_flags(stdoutput, text_section,
                        applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE));
  orx_set_section_flags(stdoutput, data_section, applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC));
  orx_set_section_flags(stdoutput, bss_section, applicable & SEC_ALLOC);
  seg_info(bss_section)->bss = true;
  subseg_new(ORX_ABS_SECTION_NAME, 0);
  subseg_new(ORX_UND_SECTION_NAME, 0);
  reg_section = subseg_new("*VOK `reg' section*", 0);
  expr_section = subseg_new("*VOK `expr' section*", 0);
  // Done last so that the sources start in .text, whatever section the calls above selected.
  subseg_set(text_section, 0);
}

void output_file_create(const char* name) {
  if (std::strcmp(name, "-") == 0) yop_fatal("Can't open a orx on stdout %s ", name);
  stdoutput = orx_openw(name, "elf32-vastro");
  if (stdoutput == nullptr) {
    yop_perror("FATAL: Can't create %s", name);
    support::xexit(1);
  }
  // Only the pointer is kept, so the name must stay valid until the object is kept or removed. It
  // is set after the open succeeded, so a failed open removes nothing.
  pending_output = name;
  if (!cleanup_registered) {
    support::xatexit(remove_pending_output);
    cleanup_registered = true;
  }
  orx_set_format(stdoutput, orx_object);
  stdoutput->file_target->set_arch_mach(stdoutput, ppc_arch(), 0);
  if (flag_traditional_format) stdoutput->file_flags |= ORX_TRADITIONAL_FORMAT;
}

void output_file_close(const char* name) {
  // pending_output is still set at this point, so leaving through xexit also removes the object
  // that could not be closed.
  if (!orx_close(stdoutput)) {
    orx_perror(name);
    yop_perror("FATAL: Can't close %s\n", name);
    support::xexit(1);
  }
  stdoutput = nullptr;
}

void output_file_keep() { pending_output = nullptr; }

void output_file_remove() { remove_pending_output(); }

void dump_statistics() {
  // A run of 1234567 microseconds prints as 1.234567; the %06ld keeps the leading zeros of the
  // fraction.
  const long run_time = support::get_run_time() - start_time;
  std::fprintf(stderr, "%s: total time in assembly: %ld.%06ld\n", myname, run_time / 1000000,
               run_time % 1000000);
  const long data_size =
      static_cast<long>(static_cast<char*>(sbrk(0)) - reinterpret_cast<char*>(&environ));
  std::fprintf(stderr, "%s: data size %ld\n", myname, data_size);
  subsegs_print_statistics(stderr);
  write_print_statistics(stderr);
  symbol_print_statistics(stderr);
  read_print_statistics(stderr);
}

int macro_expr(const char* message, int index, sb* buffer, int* value) {
  sb_terminate(buffer);
  // expression() reads from the global input pointer, so it is turned to the macro buffer for one
  // call and then put back.
  char* saved = input_line_pointer;
  input_line_pointer = buffer->ptr + index;
  yop_expression e;
  expression(&e);
  // The offset just behind the expression, taken before the pointer is put back; the macro
  // processor goes on from there.
  const int end = static_cast<int>(input_line_pointer - buffer->ptr);
  input_line_pointer = saved;
  // A non-constant is reported, yet *value is still filled from add_number and the end offset
  // returned.
  if (e.op != O_constant) yop_bad("%s", message);
  *value = e.add_number;
  return end;
}
