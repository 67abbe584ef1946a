// Subsections: switching the current section and subsection, the sorted list
// of all subsections, and the assembler's data hung on each section. The
// list keeps the subsections of one section together in ascending number,
// which is the order their fragments are joined in when the object is
// written. The absolute section has a subsection of its own outside the list,
// whose only fragment is the zero-address fragment; it holds no bytes, only a
// location counter.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "orx/section.h"
#include "support/alloc.h"
#include "vok/as.h"
#include "vok/messages.h"

orx_file* stdoutput = nullptr;
orx_section* absolute_section = &orx_abs_section;
orx_section* undefined_section = &orx_und_section;
orx_section* reg_section = nullptr;
orx_section* expr_section = nullptr;
orx_section* text_section = nullptr;
orx_section* data_section = nullptr;
orx_section* bss_section = nullptr;

orx_section* now_seg = nullptr;
int now_subseg = 0;
yop_frchain* frchain_now = nullptr;
yop_frag* frag_now = nullptr;
yop_frchain* frchain_root = nullptr;
uint32_t abs_section_offset = 0;
yop_symbol* mri_common_symbol = nullptr;
bool frags_chained = false;
long frag_pool_chunk_size = 0;

namespace {

// Subsection records; never freed.
support::obstack frchain_pool;

yop_frchain absolute_frchain;
yop_segment_info absolute_seg_info;
yop_segment_info undefined_seg_info;

yop_segment_info* new_segment_info(orx_section* section) {
  void* place = support::obstack_alloc(&frchain_pool, sizeof(yop_segment_info));
  auto* info = new (place) yop_segment_info{};
  info->section = section;
  section->user_data = info;
  return info;
}

// Pool alignment: a fragment record holds pointers, so it needs their
// alignment on the host.
constexpr int FRAG_POOL_ALIGNMENT = alignof(yop_frag);

yop_frchain* new_frchain(orx_section* section, int subsection) {
  void* place = support::obstack_alloc(&frchain_pool, sizeof(yop_frchain));
  auto* f = new (place) yop_frchain{};
  f->section = section;
  f->subsection = subsection;
  support::_obstack_begin(&f->pool, frag_pool_chunk_size, FRAG_POOL_ALIGNMENT, support::xmalloc,
                          std::free);
  yop_frag* first = frag_alloc(&f->pool);
  first->relax_state = rs_fill;
  f->first = f->last = f->frag_now = first;
  return f;
}

void subseg_set_rest(orx_section* section, int subsection) {
  mri_common_symbol = nullptr;
  if (frag_now != nullptr && frchain_now != nullptr) {
    if (now_seg != undefined_section && now_seg != absolute_section)
      yop_check(frchain_now->last == frag_now);
    frchain_now->frag_now = frag_now;
  }
  subseg_change(section, subsection);

  if (section == absolute_section) {
    frchain_now = &absolute_frchain;
    frag_now = &zero_address_frag;
    return;
  }

  yop_frchain** link = &frchain_root;
  yop_frchain* f = frchain_root;
  // Sections compare by their index in the output (then by record, for
  // sections outside it); any fixed order keeps a section's subsections
  // together, and the index keeps the list the same from run to run.
  auto before = [section, subsection](const yop_frchain* c) {
    if (c->section == section) return c->subsection < subsection;
    if (c->section->index != section->index) return c->section->index < section->index;
    return std::less<const orx_section*>{}(c->section, section);
  };
  while (f != nullptr && before(f)) {
    link = &f->next;
    f = f->next;
  }
  if (f == nullptr || f->section != section || f->subsection != subsection) {
    yop_frchain* created = new_frchain(section, subsection);
    created->next = f;
    *link = created;
    f = created;
    yop_segment_info* info = seg_info(section);
    if (info->frchain_first == nullptr || info->frchain_first == created->next)
      info->frchain_first = created;
  }
  frchain_now = f;
  frag_now = f->frag_now;
}

}  // namespace

void subsegs_begin() {
  support::obstack_begin(&frchain_pool, 0, support::xmalloc, std::free);
  frchain_root = nullptr;
  frchain_now = nullptr;
  frag_now = &zero_address_frag;
  now_seg = absolute_section;
  now_subseg = 0;
  absolute_frchain = yop_frchain{};
  absolute_frchain.section = absolute_section;
  absolute_frchain.first = absolute_frchain.last = absolute_frchain.frag_now = &zero_address_frag;
  abs_section_offset = 0;
}

yop_segment_info* seg_info(orx_section* section) {
  if (section == absolute_section) return &absolute_seg_info;
  if (section == undefined_section) return &undefined_seg_info;
  return static_cast<yop_segment_info*>(section->user_data);
}

void subseg_change(orx_section* section, int subsection) {
  now_seg = section;
  now_subseg = subsection;
  if (section == absolute_section) return;
  if (seg_info(section) == nullptr) {
    new_segment_info(section);
    section->output_section = section;
  }
}

void subseg_set(orx_section* section, int subsection) {
  if (section != now_seg || subsection != now_subseg) subseg_set_rest(section, subsection);
  mri_common_symbol = nullptr;
}

orx_section* subseg_get(const char* name, int force) {
  if (!force && now_seg != nullptr && std::strcmp(now_seg->name, name) == 0) return now_seg;
  orx_section* section =
      force ? orx_make_section_anyway(stdoutput, name) : orx_make_section_old_way(stdoutput, name);
  // Sections are made only while the output is still being built.
  yop_check(section != nullptr);
  if (seg_info(section) == nullptr) {
    new_segment_info(section);
    section->output_section = section;
  }
  return section;
}

orx_section* subseg_new(const char* name, int subsection) {
  orx_section* section = subseg_get(name, 0);
  subseg_set_rest(section, subsection);
  return section;
}

orx_section* subseg_force_new(const char* name, int subsection) {
  orx_section* section = subseg_get(name, 1);
  subseg_set_rest(section, subsection);
  return section;
}

yop_symbol* section_symbol(orx_section* section) {
  yop_segment_info* info = seg_info(section);
  if (info == nullptr) yop_abort(__FILE__, __LINE__, "section_symbol");
  if (info->symbol != nullptr) return info->symbol;
  yop_symbol* s = symbols_frozen ? symbol_create(section->name, section, 0, &zero_address_frag)
                                 : symbol_new(section->name, section, 0, &zero_address_frag);
  S_CLEAR_EXTERNAL(s);
  if (section->owner != nullptr && section->symbol != nullptr) {
    // A section of the output uses the library's own section symbol.
    s->orx_sym = section->symbol;
    s->orx_sym->user_data = s;
  }
  info->symbol = s;
  return s;
}

void subsegs_print_statistics(FILE* stream) {
  std::fprintf(stream, "frag chains:\n");
  for (yop_frchain* f = frchain_root; f != nullptr; f = f->next) {
    if (f->subsection != 0 || f->section->name[0] == '*') continue;
    int count = 0;
    for (yop_frag* p = f->first; p != nullptr; p = p->next) ++count;
    std::fprintf(stream, "\n");
    std::fprintf(stream, "\t%p %-10s\t%10d frags\n", static_cast<void*>(f), f->section->name,
                 count);
  }
}

void subsegs_finish() {
  for (yop_frchain* f = frchain_root; f != nullptr; f = f->next) {
    subseg_set(f->section, f->subsection);
    // Every subsection ends in an empty fill fragment.
    frag_align(0, 0, 0);
    frag_wane(frag_now);
    frag_now->fixed_size = 0;
  }
}
