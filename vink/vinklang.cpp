// The statement builders, the region and program-header records, the
// walkers and the matching of input-section patterns. Everything lives in
// the statement pool until the program ends, so builders hand out plain
// pointers that stay valid for the whole link.
//
// New statements go to the end of the list stat_ptr names: the top-level
// list, or the children of the output section or group being read. Order in
// the list is the order of the command line and the scripts, and every later
// walk (mapping, sizing, assignments, writing, the map) follows it.
#include "vink/vinklang.h"

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "support/fnmatch.h"
#include "support/obstack.h"
#include "vink/vinkexp.h"
#include "vink/vinkglobals.h"
#include "vink/vinkmsg.h"

namespace vink {

lang_statement_list statement_list;
// The builders append here. Entering an output section or group points it at that record's
// children, and leaving points it back at statement_list, not at whatever list was in use before.
lang_statement_list* stat_ptr = &statement_list;
// Linked through next_real_file, while file_chain is linked through next_file and the statement
// list through next. One input statement can therefore be on all three lists at once without the
// links disturbing each other.
lang_statement_list input_file_chain;
lang_statement_list file_chain;
lang_statement_list lang_output_section_statement;
lang_statement_list constructor_list;
lang_output_section_statement_type* abs_output_section = nullptr;
lang_output_section_statement_type* current_section = nullptr;
lang_input_statement* first_file = nullptr;
lang_memory_region* lang_memory_region_list = nullptr;
vinklang_undef_chain_list* vinklang_undef_chain_list_head = nullptr;
const char* entry_symbol = nullptr;
bool entry_from_cmdline = false;
const char* output_target = nullptr;
const char* current_target = nullptr;
bool placed_commons = false;
bool lang_float_flag = false;
bool map_option_f = false;
lang_phdr* lang_phdr_list = nullptr;
lang_nocrossrefs* nocrossref_list = nullptr;
bool lang_has_input_file = false;
bool had_output_filename = false;
lang_output_section_statement_type* default_common_section = nullptr;
// Both hooks start out null and are tested before each call, so until they are set a lookup loads
// nothing and a matched section is placed nowhere. lang_init leaves them alone.
void (*load_symbols_hook)(lang_input_statement*, lang_statement_list*) = nullptr;
void (*wild_doit_hook)(lang_statement_list*, orx_section*, lang_output_section_statement_type*,
                       lang_input_statement*) = nullptr;

namespace {

constexpr const char vinklang_file[] = "../../vink/vinklang";

support::obstack stat_obstack;
bool stat_obstack_ready = false;
// Address of the null pointer that ends the region list. Regions are appended, so the list stays
// in creation order, and lang_memory_default relies on that order when it takes the first fit.
lang_memory_region** lang_memory_region_list_tail = &lang_memory_region_list;
bool startup_seen = false;

void* stat_chunk(std::size_t size) { return support::xmalloc(size); }

// The overlay being read.
struct overlay_list {
  overlay_list* next;
  lang_output_section_statement_type* os;
};
// State carried from lang_enter_overlay to lang_leave_overlay. The start and load address begin as
// the expressions given for the overlay and are rewritten after its first section; overlay_max
// grows into an expression for the largest section size.
exp_node* overlay_vma = nullptr;
exp_node* overlay_lma = nullptr;
exp_node* overlay_max = nullptr;
bool overlay_nocrossrefs = false;
overlay_list* overlay_sections = nullptr;

// T must derive from lang_statement. Every field starts as zero, so builders set only what differs
// from null, 0 or false. With a null list the record is made but linked nowhere.
template <typename T>
T* new_stat(lang_statement_kind kind, lang_statement_list* list) {
  auto* s = static_cast<T*>(stat_alloc(sizeof(T)));
  memset(static_cast<void*>(s), 0, sizeof(T));
  s->kind = kind;
  s->next = nullptr;
  if (list != nullptr) lang_statement_append(list, s, &s->next);
  return s;
}

}  // namespace

void* stat_alloc(std::size_t size) {
  // The pool starts on first use, so allocation works even before lang_init, which does not reset
  // it. The memory comes back uncleared; callers must zero it or set every field.
  if (!stat_obstack_ready) {
    support::_obstack_begin(&stat_obstack, 1000, 0, stat_chunk, free);
    stat_obstack_ready = true;
  }
  return support::obstack_alloc(&stat_obstack, size);
}

char* stat_strdup(const char* text) {
  std::size_t n = strlen(text);
  char* copy = static_cast<char*>(stat_alloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

// The tail of an empty list points into the list record itself, so an initialised list must not be
// copied or moved. A merely zeroed list has a null tail and cannot be appended to, which is why
// each record with children calls this.
void lang_list_init(lang_statement_list* list) {
  list->head = nullptr;
  list->tail = &list->head;
}

// The field argument is the link inside the element that belongs to this list. It must already be
// null, because nothing here writes the terminator; new_stat's zeroing provides that. On an empty
// list the first store lands in head.
void lang_statement_append(lang_statement_list* list, lang_statement* element,
                           lang_statement** field) {
  *list->tail = element;
  list->tail = field;
}

// The lists must be initialised before the two calls at the end, which append to them. Those calls
// make the marker input file and then *ABS* the first entries of their chains.
void lang_init() {
  lang_list_init(&statement_list);
  stat_ptr = &statement_list;
  lang_list_init(&input_file_chain);
  lang_list_init(&file_chain);
  lang_list_init(&lang_output_section_statement);
  lang_list_init(&constructor_list);
  lang_memory_region_list = nullptr;
  lang_memory_region_list_tail = &lang_memory_region_list;
  vinklang_undef_chain_list_head = nullptr;
  entry_symbol = nullptr;
  entry_from_cmdline = false;
  output_target = nullptr;
  current_target = nullptr;
  placed_commons = false;
  lang_float_flag = false;
  map_option_f = false;
  lang_phdr_list = nullptr;
  nocrossref_list = nullptr;
  had_output_filename = false;
  default_common_section = nullptr;
  current_section = nullptr;
  startup_seen = false;
  overlay_vma = overlay_lma = overlay_max = nullptr;
  overlay_sections = nullptr;
  // A nameless placeholder with real left false. Its position at the head is the point:
  // lang_startup later fills in a name, and that file then comes before every other input however
  // late the startup command was read.
  first_file = lang_add_input_file(nullptr, lang_input_file_is_marker_enum, nullptr);
  abs_output_section = lang_output_section_statement_lookup("*ABS*");
  // With out_section already set, exp_init_os never tries to create a section for *ABS*.
  abs_output_section->out_section = &orx_abs_section;
}

lang_input_statement* new_afile(const char* name, lang_input_file_enum kind, const char* target,
                                bool add_to_list) {
  lang_has_input_file = true;
  auto* p =
      new_stat<lang_input_statement>(lang_input_statement_enum, add_to_list ? stat_ptr : nullptr);
  p->target = target;
  p->filename = name;
  p->local_sym_name = name;
  // These two are copies of the option state at this moment, so a later change of either option
  // affects only the files named after it.
  p->dynamic = config.dynamic_link != 0;
  p->whole_archive = whole_archive;
  // The kinds differ mainly in real, which lookup_name requires before it loads a file. Marker and
  // fake entries leave it false. For a library, filename keeps the bare name while local_sym_name
  // gets the prefix: "m" becomes "-lm".
  switch (kind) {
    case lang_input_file_is_symbols_only_enum:
      p->real = true;
      p->just_syms_flag = true;
      break;
    case lang_input_file_is_fake_enum: break;
    case lang_input_file_is_l_enum:
      p->is_archive = true;
      p->search_dirs_flag = true;
      p->real = true;
      p->local_sym_name = support::concat("-l", name, nullptr);
      break;
    case lang_input_file_is_marker_enum: p->search_dirs_flag = true; break;
    case lang_input_file_is_search_file_enum:
      p->search_dirs_flag = true;
      p->real = true;
      break;
    case lang_input_file_is_file_enum: p->real = true; break;
    default: info_assert(vinklang_file, 351);
  }
  // Done even when add_to_list is false, so a file kept off the statement list is still found by
  // lookup_name and visited by lang_for_each_input_file.
  lang_statement_append(&input_file_chain, p,
                        reinterpret_cast<lang_statement**>(&p->next_real_file));
  return p;
}

lang_input_statement* lang_add_input_file(const char* name, lang_input_file_enum kind,
                                          const char* target) {
  lang_has_input_file = true;
  return new_afile(name, kind, target, true);
}

void lang_add_wild(const char* section_name, const char* filename) {
  if (section_name != nullptr && strcmp(section_name, "COMMON") == 0) placed_commons = true;
  if (filename != nullptr) lang_has_input_file = true;
  auto* w = new_stat<lang_wild_statement>(lang_wild_statement_enum, stat_ptr);
  w->section_name = section_name;
  w->filename = filename;
  lang_list_init(&w->children);
}

// Returns null for an unknown name, for callers such as exp_init_os that must not create a section
// just by asking about it.
lang_output_section_statement_type* lang_output_section_find(const char* name) {
  for (lang_statement* s = lang_output_section_statement.head; s != nullptr;) {
    auto* os = static_cast<lang_output_section_statement_type*>(s);
    if (strcmp(os->name, name) == 0) return os;
    s = os->next_os;
  }
  return nullptr;
}

// The first mention fixes the section's place, at the list stat_ptr names at that moment. Later
// mentions return the same record, so statements from a reopened section join the earlier
// children. The name pointer is kept, not copied.
lang_output_section_statement_type* lang_output_section_statement_lookup(const char* name) {
  if (lang_output_section_statement_type* found = lang_output_section_find(name)) return found;
  auto* os =
      new_stat<lang_output_section_statement_type>(lang_output_section_statement_enum, stat_ptr);
  os->region = nullptr;
  os->block_value = 1;
  os->section_alignment = -1;
  os->subsection_alignment = -1;
  os->name = name;
  lang_list_init(&os->children);
  lang_statement_append(&lang_output_section_statement, os,
                        reinterpret_cast<lang_statement**>(&os->next_os));
  return os;
}

namespace {

// The smallest power of two at least the value; -1 for none or for 2^31 and more.
int topower(exp_node* tree, const char* what) {
  if (tree == nullptr) return -1;
  int x = exp_get_value_int(tree, -1, what, lang_first_phase_enum);
  if (x < 0) return -1;
  // For 16 the loop stops at i = 4. For 20, 1 << 4 is too small and the result is 5, an alignment
  // of 32. Both 0 and 1 give 0.
  for (int i = 0; i < 31; ++i)
    if ((1u << i) >= static_cast<unsigned int>(x)) return i;
  return -1;
}

}  // namespace

lang_output_section_statement_type* lang_enter_output_section_statement(
    const char* name, exp_node* address, int sectype, orx_vma block_value, exp_node* align,
    exp_node* subalign, exp_node* load_base) {
  lang_output_section_statement_type* os = lang_output_section_statement_lookup(name);
  // When a section is reopened, the first address given stays in force, whereas the type, block,
  // alignments and load address below are overwritten by the latest values.
  if (os->addr_tree == nullptr) os->addr_tree = address;
  os->flags = sectype == noload_section ? SEC_NEVER_LOAD : 0;
  os->sectype = static_cast<lang_section_type>(sectype);
  // Zero means that no block was given and becomes 1, the same value a fresh record has.
  os->block_value = block_value == 0 ? 1 : static_cast<int>(block_value);
  os->section_alignment = topower(align, "section alignment");
  os->subsection_alignment = topower(subalign, "subsection alignment");
  os->load_base = load_base;
  current_section = os;
  stat_ptr = &os->children;
  return os;
}

// Finishes the section that the enter call left in current_section, so the two must be paired. A
// null memspec selects the *default* region, and an unknown region name creates a region.
// current_section keeps its value afterwards.
void lang_leave_output_section_statement(orx_vma fill, const char* memspec,
                                         lang_output_section_phdr_list* phdrs) {
  current_section->fill = static_cast<uint32_t>(fill);
  current_section->region = lang_memory_region_lookup(memspec);
  current_section->phdrs = phdrs;
  stat_ptr = &statement_list;
}

void lang_section_start(const char* name, exp_node* address) {
  auto* ad = new_stat<lang_address_statement>(lang_address_statement_enum, stat_ptr);
  ad->section_name = name;
  ad->address = address;
}

void lang_add_assignment(exp_node* exp) {
  new_stat<lang_assignment_statement>(lang_assignment_statement_enum, stat_ptr)->exp = exp;
}

void lang_add_fill(uint32_t fill) {
  new_stat<lang_fill_statement>(lang_fill_statement_enum, stat_ptr)->fill = fill;
}

void lang_add_data(int type, exp_node* exp) {
  auto* d = new_stat<lang_data_statement>(lang_data_statement_enum, stat_ptr);
  d->type = type;
  d->exp = exp;
}

void lang_add_reloc(orx_reloc_code reloc, const orx_howto* howto, orx_section* section,
                    const char* name, exp_node* addend) {
  auto* r = new_stat<lang_reloc_statement>(lang_reloc_statement_enum, stat_ptr);
  r->reloc = reloc;
  r->howto = howto;
  r->section = section;
  r->name = name;
  r->addend_exp = addend;
}

void lang_add_target(const char* name) {
  new_stat<lang_target_statement>(lang_target_statement_enum, stat_ptr)->target = name;
}

void lang_add_attribute(lang_statement_kind kind) { new_stat<lang_statement>(kind, stat_ptr); }

void lang_add_output(const char* name, bool from_script) {
  // A command-line name always takes effect; a script name does so only while no name has been
  // set. With "a" from the command line and "b" from a script, "a" is used in either order.
  if (!had_output_filename || !from_script) {
    output_filename = name;
    had_output_filename = true;
  }
}

// Records output_filename as it stands now, so calls to lang_add_output made later do not reach
// this statement.
void lang_final() {
  new_stat<lang_output_statement>(lang_output_statement_enum, stat_ptr)->name = output_filename;
}

void lang_add_output_format(const char* format, const char* big, const char* little,
                            bool from_script) {
  // A format from a script never displaces one already set, whether that came from the command
  // line or an earlier script.
  if (output_target != nullptr && from_script) return;
  // The big or little alternative is used only if that byte order was requested and the
  // alternative was given; otherwise the plain format stands.
  if (command_line.endian == ENDIAN_BIG && big != nullptr)
    format = big;
  else if (command_line.endian == ENDIAN_LITTLE && little != nullptr)
    format = little;
  output_target = format;
}

void lang_add_entry(const char* name, bool cmdline) {
  // A script entry is refused only when the current one came from the command line. Between two
  // scripts, or two command-line options, the later one wins.
  if (entry_symbol == nullptr || cmdline || !entry_from_cmdline) {
    // The old entry is renamed on the undefined-symbol chain rather than joined by a second one. A
    // script entry "start" followed by a command-line "main" leaves just "main" wanted as the
    // entry.
    if (entry_symbol != nullptr)
      vinklang_switch_undef_entry(entry_symbol, name);
    else
      vinklang_add_undef(name);
    entry_symbol = name;
    entry_from_cmdline = cmdline;
  }
}

// Adds at the front, so the chain runs from newest to oldest. Duplicates are not looked for.
void vinklang_add_undef(const char* name) {
  auto* n = static_cast<vinklang_undef_chain_list*>(stat_alloc(sizeof(vinklang_undef_chain_list)));
  n->next = vinklang_undef_chain_list_head;
  vinklang_undef_chain_list_head = n;
  n->name = buystring(name);
}

void vinklang_switch_undef_entry(const char* old_name, const char* new_name) {
  bool replaced = false;
  for (vinklang_undef_chain_list* n = vinklang_undef_chain_list_head; n != nullptr; n = n->next) {
    if (strcmp(n->name, old_name) == 0) {
      n->name = buystring(new_name);
      replaced = true;
    }
  }
  if (!replaced) vinklang_add_undef(new_name);
}

void lang_startup(const char* name) {
  // The startup name goes into the single marker made by lang_init, so there is room for one
  // startup file per link.
  if (startup_seen) einfo("%P%Fmultiple STARTUP files\n");
  startup_seen = true;
  first_file->filename = name;
  first_file->local_sym_name = name;
  first_file->real = true;
}

void lang_float(bool maybe) { lang_float_flag = maybe; }

void lang_add_map(const char* text) {
  if (strchr(text, 'F') != nullptr) map_option_f = true;
}

void lang_enter_group() {
  auto* g = new_stat<lang_group_statement>(lang_group_statement_enum, stat_ptr);
  lang_list_init(&g->children);
  stat_ptr = &g->children;
}

void lang_leave_group() { stat_ptr = &statement_list; }

// Never returns null: an unknown name creates a region with origin 0, no flags and the largest
// possible length, so it is effectively unlimited until its real bounds are filled in. A null name
// means *default*.
lang_memory_region* lang_memory_region_lookup(const char* name) {
  if (name == nullptr) name = "*default*";
  for (lang_memory_region* p = lang_memory_region_list; p != nullptr; p = p->next)
    if (strcmp(p->name, name) == 0) return p;
  auto* r = static_cast<lang_memory_region*>(stat_alloc(sizeof(lang_memory_region)));
  memset(static_cast<void*>(r), 0, sizeof *r);
  r->name = buystring(name);
  r->length = ~static_cast<orx_size_type>(0);
  *lang_memory_region_list_tail = r;
  lang_memory_region_list_tail = &r->next;
  return r;
}

void lang_set_flags(lang_memory_region* region, const char* flags) {
  region->flags = 0;
  region->not_flags = 0;
  // Letters are collected into the set ptr selects, and each '!' switches to the other set. "rx!w"
  // gives flags READONLY and CODE with not_flags DATA; in "!a!r" the second '!' switches back, so
  // READONLY lands in flags. Earlier flags of the region are discarded.
  orx_flags* ptr = &region->flags;
  for (; *flags != '\0'; ++flags) {
    switch (*flags) {
      case 'A':
      case 'a': *ptr |= SEC_ALLOC; break;
      case 'I':
      case 'i':
      case 'L':
      case 'l': *ptr |= SEC_LOAD; break;
      case 'R':
      case 'r': *ptr |= SEC_READONLY; break;
      case 'W':
      case 'w': *ptr |= SEC_DATA; break;
      case 'X':
      case 'x': *ptr |= SEC_CODE; break;
      case '!': ptr = ptr == &region->flags ? &region->not_flags : &region->flags; break;
      default: einfo("%P%F: invalid syntax in flags\n");
    }
  }
}

lang_memory_region* lang_memory_default(orx_section* section) {
  orx_flags sec_flags = section->flags;
  // An allocated section that is neither read-only nor code counts as writable data, so a region
  // marked 'w' can take it. Only the local copy changes, not the section.
  if ((sec_flags & (SEC_ALLOC | SEC_READONLY | SEC_CODE)) == SEC_ALLOC) sec_flags |= SEC_DATA;
  // One shared flag is enough, provided no excluded flag is present, and the first such region
  // wins. An "rx" region takes a read-only code section but not plain data. A region without flags
  // can never match here; *default* is reached through the fallback.
  for (lang_memory_region* p = lang_memory_region_list; p != nullptr; p = p->next)
    if ((p->flags & sec_flags) != 0 && (p->not_flags & sec_flags) == 0) return p;
  return lang_memory_region_lookup("*default*");
}

void lang_new_phdr(const char* name, exp_node* type, bool filehdr, bool phdrs, exp_node* at,
                   exp_node* flags) {
  // Pool memory is not cleared, so every field is assigned below. A field added to lang_phdr must
  // be assigned here too.
  auto* n = static_cast<lang_phdr*>(stat_alloc(sizeof(lang_phdr)));
  n->next = nullptr;
  n->name = name;
  // The type is evaluated now, so its expression must already have a value. The address and flags
  // are kept as expressions for later.
  n->type = exp_get_value_int(type, 0, "program header type", lang_final_phase_enum);
  n->filehdr = filehdr;
  n->phdrs = phdrs;
  n->at = at;
  n->flags = flags;
  // Walks to the end so that the headers stay in the order in which they were declared.
  lang_phdr** pp = &lang_phdr_list;
  while (*pp != nullptr) pp = &(*pp)->next;
  *pp = n;
}

// Keeps the caller's nodes instead of copying them, so they must stay allocated. The new group
// goes to the front of the list.
void lang_add_nocrossref(lang_nocrossref* list) {
  auto* n = static_cast<lang_nocrossrefs*>(support::xmalloc(sizeof(lang_nocrossrefs)));
  n->next = nocrossref_list;
  n->list = list;
  nocrossref_list = n;
  link_info.notice_all = true;
}

void lang_enter_overlay(exp_node* start, exp_node* load_base, bool nocrossrefs) {
  // Overlays cannot nest: the previous one must have been closed by lang_leave_overlay, which
  // clears this state.
  if (overlay_max != nullptr || overlay_sections != nullptr) info_assert(vinklang_file, 3883);
  overlay_vma = start;
  overlay_lma = load_base;
  overlay_nocrossrefs = nocrossrefs;
}

// Gives all sections of the overlay one run address and consecutive load addresses. With a load
// base of 0x4000 and sizes 0x100, 0x80 and 0x40, the sections load at 0x4000, 0x4100 and 0x4180,
// and overlay_max comes to 0x100.
void lang_enter_overlay_section(const char* name) {
  lang_enter_output_section_statement(name, overlay_vma, normal_section, 0, nullptr, nullptr,
                                      overlay_lma);
  // An empty list marks the first section, so this test must come before the push below. From here
  // on the addresses refer to where that section really ends up, not to the expression first
  // given. Without a load base, overlay_lma stays null.
  if (overlay_sections == nullptr) {
    overlay_vma = exp_nameop(ADDR, name);
    if (overlay_lma != nullptr) overlay_lma = exp_nameop(LOADADDR, name);
  }
  auto* n = static_cast<overlay_list*>(support::xmalloc(sizeof(overlay_list)));
  n->os = current_section;
  n->next = overlay_sections;
  overlay_sections = n;
  if (overlay_lma != nullptr) overlay_lma = exp_binop('+', overlay_lma, exp_nameop(SIZEOF, name));
  exp_node* size = exp_nameop(SIZEOF, name);
  overlay_max = overlay_max == nullptr ? size : exp_binop(MAX_K, overlay_max, size);
}

void lang_leave_overlay_section(orx_vma fill, lang_output_section_phdr_list* phdrs) {
  const char* name = current_section->name;
  // *default* serves as a placeholder that lang_leave_overlay recognises and replaces with the
  // overlay's own region. The call also points stat_ptr back at the top level, so the assignments
  // below follow the section instead of becoming its children.
  lang_leave_output_section_statement(fill, "*default*", phdrs);
  // The copy is just a buffer that is surely long enough, since characters are only dropped.
  // Symbol names cannot hold the dots of section names: ".text1" yields __load_start_text1 and
  // __load_stop_text1.
  char* clean = stat_strdup(name);
  char* out = clean;
  for (const char* s = name; *s != '\0'; ++s)
    if ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') ||
        *s == '_')
      *out++ = *s;
  *out = '\0';
  char* start = support::concat("__load_start_", clean, nullptr);
  lang_add_assignment(exp_assop('=', start, exp_nameop(LOADADDR, name)));
  char* stop = support::concat("__load_stop_", clean, nullptr);
  lang_add_assignment(
      exp_assop('=', stop, exp_binop('+', exp_nameop(LOADADDR, name), exp_nameop(SIZEOF, name))));
}

void lang_leave_overlay(orx_vma fill, const char* memspec, lang_output_section_phdr_list* phdrs) {
  // Here a null memspec has to stay null, as the lookup would turn it into *default* and hide that
  // nothing was given.
  lang_memory_region* region = memspec != nullptr ? lang_memory_region_lookup(memspec) : nullptr;
  lang_nocrossref* nocrossref = nullptr;
  // Settings of the overlay as a whole fill in only what a section left open: a zero fill, the
  // placeholder region or missing program headers. Only the list nodes are freed; the section
  // records live in the pool.
  for (overlay_list* l = overlay_sections; l != nullptr;) {
    if (fill != 0 && l->os->fill == 0) l->os->fill = static_cast<uint32_t>(fill);
    if (region != nullptr && strcmp(l->os->region->name, "*default*") == 0) l->os->region = region;
    if (phdrs != nullptr && l->os->phdrs == nullptr) l->os->phdrs = phdrs;
    if (overlay_nocrossrefs) {
      auto* nc = static_cast<lang_nocrossref*>(support::xmalloc(sizeof(lang_nocrossref)));
      // overlay_sections runs from last to first, so adding each name at the front restores
      // reading order: c, b, a becomes a, b, c.
      nc->name = l->os->name;
      nc->next = nocrossref;
      nocrossref = nc;
    }
    overlay_list* next = l->next;
    free(l);
    l = next;
  }
  if (nocrossref != nullptr) lang_add_nocrossref(nocrossref);
  // By now the start is the address of the first section; dot moves past the
  // largest of them.
  if (overlay_vma != nullptr && overlay_max != nullptr)
    lang_add_assignment(exp_assop('=', ".", exp_binop('+', overlay_vma, overlay_max)));
  // Clearing these is what lets the next lang_enter_overlay pass its check.
  overlay_vma = overlay_lma = overlay_max = nullptr;
  overlay_nocrossrefs = false;
  overlay_sections = nullptr;
}

// Calls func on a statement before its children. Both the kind and next are read after func
// returns, so func may add statements behind the current one but must not free it.
void lang_for_each_statement_worker(void (*func)(lang_statement*), lang_statement* s) {
  for (; s != nullptr; s = s->next) {
    func(s);
    switch (s->kind) {
      case lang_constructors_statement_enum:
        // The statement has no children of its own; it stands for the shared constructor_list,
        // which is walked wherever such a statement occurs.
        lang_for_each_statement_worker(func, constructor_list.head);
        break;
      case lang_output_section_statement_enum:
        lang_for_each_statement_worker(
            func, static_cast<lang_output_section_statement_type*>(s)->children.head);
        break;
      case lang_wild_statement_enum:
        // These children are what the placing hook was handed through wild_section, so before
        // placement the list is empty.
        lang_for_each_statement_worker(func, static_cast<lang_wild_statement*>(s)->children.head);
        break;
      case lang_group_statement_enum:
        lang_for_each_statement_worker(func, static_cast<lang_group_statement*>(s)->children.head);
        break;
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_object_symbols_statement_enum:
      case lang_output_statement_enum:
      case lang_target_statement_enum:
      case lang_input_section_enum:
      case lang_input_statement_enum:
      case lang_assignment_statement_enum:
      case lang_padding_statement_enum:
      case lang_address_statement_enum:
      case lang_fill_statement_enum: break;
      default: info_assert(vinklang_file, 224);
    }
  }
}

void lang_for_each_statement(void (*func)(lang_statement*)) {
  lang_for_each_statement_worker(func, statement_list.head);
}

// Unlike the statement walk, this also reaches files made with add_to_list false. The link is read
// after func returns, so files that func appends are visited as well.
void lang_for_each_input_file(void (*func)(lang_input_statement*)) {
  for (lang_statement* f = input_file_chain.head; f != nullptr;) {
    auto* i = static_cast<lang_input_statement*>(f);
    func(i);
    f = i->next_real_file;
  }
}

void lang_for_each_file(void (*func)(lang_input_statement*)) {
  for (lang_statement* f = file_chain.head; f != nullptr;) {
    auto* i = static_cast<lang_input_statement*>(f);
    func(i);
    f = i->next_file;
  }
}

namespace {

// The value is computed from the section's current address and size, so call this once both are
// settled. For a section at 0x1000 of size 0x200, the beginning is 0x1000 and the end 0x1200. A
// missing section gives 0.
void abs_symbol_at(const char* secname, const char* name, bool at_end) {
  orx_link_hash_entry* h = vinkexp_hash_lookup(name, true, false, true);
  if (h == nullptr) einfo("%P%F: orx_link_hash_lookup failed: %E\n");
  // A symbol that the input has already defined keeps its definition; only new or undefined ones
  // are supplied here.
  if (h->link_type != orx_link_hash_new && h->link_type != orx_link_hash_undefined) return;
  orx_section* sec = output_orx != nullptr ? orx_get_section_by_name(output_orx, secname) : nullptr;
  h->link_type = orx_link_hash_defined;
  h->def_value = sec == nullptr ? 0 : sec->vma + (at_end ? sec->raw_size : 0);
  h->def_section = &orx_abs_section;
}

}  // namespace

void lang_abs_symbol_at_beginning_of(const char* secname, const char* name) {
  abs_symbol_at(secname, name, false);
}

void lang_abs_symbol_at_end_of(const char* secname, const char* name) {
  abs_symbol_at(secname, name, true);
}

bool wildcardp(const char* pattern) { return strpbrk(pattern, "?*[") != nullptr; }

// A pattern without wildcards is compared exactly. For files, '*' and '?' do not match a slash, so
// "*.o" matches "a.o" but not "lib/a.o"; for section names a slash is an ordinary character.
bool wild_name_match(const char* pattern, const char* name, bool is_file) {
  if (!wildcardp(pattern)) return strcmp(pattern, name) == 0;
  return support::fnmatch(pattern, name, is_file ? support::FNM_PATHNAME : 0) == 0;
}

void wild_section(lang_wild_statement* ptr, const char* section, lang_input_statement* file,
                  lang_output_section_statement_type* output) {
  // A symbols-only file contributes no sections, and a file that has not been opened has none to
  // offer.
  if (file->just_syms_flag || file->the_file == nullptr) return;
  for (orx_section* s = file->the_file->sections; s != nullptr; s = s->next) {
    if (section == nullptr || wild_name_match(section, s->name, false))
      if (wild_doit_hook != nullptr) wild_doit_hook(&ptr->children, s, output, file);
  }
}

void wild_file(lang_wild_statement* s, const char* section, lang_input_statement* f,
               lang_output_section_statement_type* output) {
  if (f->the_file == nullptr || f->the_file->format != orx_archive) {
    wild_section(s, section, f, output);
    return;
  }
  // An archive stands for the members that were loaded from it.
  for (orx_file* member = orx_openr_next_archived_file(f->the_file, nullptr); member != nullptr;
       member = orx_openr_next_archived_file(f->the_file, member)) {
    // Members that were not loaded have no input statement in user_data and are passed over. For
    // loaded ones that statement, not the archive's, goes to the hook.
    if (member->user_data != nullptr)
      wild_section(s, section, static_cast<lang_input_statement*>(member->user_data), output);
  }
}

lang_input_statement* lookup_name(const char* name) {
  lang_input_statement* search = nullptr;
  for (lang_statement* s = input_file_chain.head; s != nullptr;) {
    auto* i = static_cast<lang_input_statement*>(s);
    // The null test is needed because the startup marker is on this chain and may have no name.
    if (i->filename != nullptr && strcmp(i->filename, name) == 0) {
      search = i;
      break;
    }
    s = i->next_real_file;
  }
  if (search == nullptr)
    search = new_afile(name, lang_input_file_is_file_enum, default_target, false);
  if (search->real && !search->loaded && load_symbols_hook != nullptr)
    load_symbols_hook(search, nullptr);
  return search;
}

// Creates the output sections that an address expression refers to before the section using it
// needs them. Names with no output section statement are ignored, not created.
void exp_init_os(exp_node* exp) {
  if (exp == nullptr) return;
  switch (exp->kind) {
    case etree_assign: exp_init_os(exp->src); break;
    case etree_binary:
      exp_init_os(exp->lhs);
      exp_init_os(exp->rhs);
      break;
    case etree_trinary:
      exp_init_os(exp->cond);
      exp_init_os(exp->lhs);
      exp_init_os(exp->rhs);
      break;
    case etree_unary: exp_init_os(exp->cond); break;
    case etree_name:
      if (exp->token == ADDR || exp->token == LOADADDR || exp->token == SIZEOF) {
        lang_output_section_statement_type* os = lang_output_section_find(exp->name);
        if (os != nullptr && os->out_section == nullptr) init_os(os);
      }
      break;
    default: break;
  }
}

void init_os(lang_output_section_statement_type* s) {
  if (strcmp(s->name, "/DISCARD/") == 0) einfo("%P%F: Illegal use of `%s' section", "/DISCARD/");
  // A section of that name already in the output is reused; otherwise one is made.
  s->out_section = orx_get_section_by_name(output_orx, s->name);
  if (s->out_section == nullptr) s->out_section = orx_make_section(output_orx, s->name);
  if (s->out_section == nullptr)
    einfo("%P%F: output format %s cannot represent section called %s\n",
          output_orx->file_target->vector_name, s->name);
  // An output section is its own output section at offset 0, so address sums of
  // output_section->vma plus output_offset work for it just as for input sections.
  s->out_section->output_section = s->out_section;
  s->out_section->output_offset = 0;
  auto* ud = static_cast<section_userdata*>(stat_alloc(sizeof(section_userdata)));
  ud->os = s;
  s->out_section->user_data = ud;
  // Must come after out_section is set. exp_init_os skips sections that have one, which ends the
  // recursion when two sections' addresses refer to each other or one refers to itself.
  exp_init_os(s->addr_tree);
}

}  // namespace vink
