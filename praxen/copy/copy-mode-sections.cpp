// The copy command line's additions to an object copy: sections added from
// files, and the bytes that fill the gaps between loadable sections and pad
// the last one up to an address.
//
// Sizes must be settled before the first contents are written, and the
// filling bytes can only be written after a section's own contents, so each
// addition happens in two steps: sizes right after the sections were made,
// bytes after the contents were copied. The sorted section list and the
// length added to each section are kept between the two.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/utils.h"
#include "support/alloc.h"

using namespace copier;

namespace {

// The output sections in load order, and the bytes added at the end of each
// (by gap filling or padding).
std::vector<orx_section*> osections;
std::vector<orx_vma> gaps;

constexpr orx_size_type fill_piece = 8192;

// Sections that are not loaded with contents go first; then by load address,
// then by size.
bool section_lma_before(const orx_section* a, const orx_section* b) {
  constexpr orx_flags loaded = SEC_LOAD | SEC_CONTENTS;
  bool a_loaded = (a->flags & loaded) == loaded;
  bool b_loaded = (b->flags & loaded) == loaded;
  if (a_loaded != b_loaded) return b_loaded;
  if (a->lma != b->lma) return a->lma < b->lma;
  return a->raw_size < b->raw_size;
}

void fail_with_library_message(const char* format, const char* name) {
  std::fprintf(stderr, format, program_name, name, orx_errmsg(orx_get_error()));
  status = 1;
}

}  // namespace

bool make_added_sections(orx_file* output) {
  for (section_add* padd = add_sections; padd != nullptr; padd = padd->next) {
    padd->section = orx_make_section(output, padd->name);
    if (padd->section == nullptr) {
      fail_with_library_message("%s: can't create section `%s': %s\n", padd->name);
      return false;
    }
    if (!orx_set_section_size(output, padd->section, padd->size)) {
      orx_nonfatal(output->filename);
      status = 1;
      return false;
    }
    orx_flags flags = SEC_CONTENTS | SEC_READONLY | SEC_DATA;
    section_list* pset = find_section_list(padd->name, false);
    if (pset != nullptr) pset->used = 1;
    if (pset != nullptr && pset->set_flags) flags = pset->flags | SEC_CONTENTS;
    if (!orx_set_section_flags(output, padd->section, flags)) {
      orx_nonfatal(output->filename);
      status = 1;
      return false;
    }
    if (pset != nullptr && pset->adjust != 0) {
      padd->section->vma = pset->val;
      padd->section->lma = pset->val;
      padd->section->vma_set = 1;
    }
  }
  return true;
}

void size_gaps_and_padding(orx_file* output) {
  osections.clear();
  gaps.clear();
  if (!gap_fill_set && !pad_to_set) return;
  for (orx_section* s = output->sections; s != nullptr; s = s->next) osections.push_back(s);
  std::stable_sort(osections.begin(), osections.end(), section_lma_before);
  gaps.assign(osections.size(), 0);
  if (osections.empty()) return;
  // A section that runs past the top of the address space has no end to fill from.
  for (orx_section* s : osections)
    if (uint64_t{s->lma} + s->raw_size > uint64_t{1} << 32) {
      std::fprintf(stderr, "%s: section %s wraps past the end of the address space\n", program_name,
                   s->name);
      status = 1;
      return;
    }

  if (gap_fill_set) {
    for (size_t i = 0; i + 1 < osections.size(); ++i) {
      orx_section* s = osections[i];
      if ((s->flags & (SEC_LOAD | SEC_CONTENTS)) != (SEC_LOAD | SEC_CONTENTS)) continue;
      uint64_t end = uint64_t{s->lma} + s->raw_size;
      uint64_t next = osections[i + 1]->lma;
      if (end >= next) continue;
      orx_vma gap = static_cast<orx_vma>(next - end);
      if (!orx_set_section_size(output, s, s->raw_size + gap)) {
        fail_with_library_message("%s: Can't fill gap after %s: %s\n", s->name);
        break;
      }
      gaps[i] = gap;
    }
  }

  if (pad_to_set) {
    orx_section* last = osections.back();
    uint64_t end = uint64_t{last->lma} + last->raw_size;
    if (end < pad_to) {
      orx_vma added = static_cast<orx_vma>(pad_to - end);
      if (!orx_set_section_size(output, last, pad_to - last->lma))
        fail_with_library_message("%s: Can't add padding to %s: %s\n", last->name);
      else
        gaps.back() += added;
    }
  }
}

bool write_added_sections_and_fill(orx_file* output) {
  for (section_add* padd = add_sections; padd != nullptr; padd = padd->next) {
    if (!orx_set_section_contents(output, padd->section, padd->contents, 0, padd->size)) {
      orx_nonfatal(output->filename);
      status = 1;
      return false;
    }
  }
  if (!gap_fill_set && !pad_to_set) return true;

  orx_vma largest = 0;
  for (orx_vma gap : gaps) largest = gap > largest ? gap : largest;
  std::vector<uint8_t> buf(largest < fill_piece ? largest : fill_piece, gap_fill);
  for (size_t i = 0; i < osections.size(); ++i) {
    orx_vma left = gaps[i];
    orx_vma off = osections[i]->raw_size - left;
    while (left > 0) {
      orx_size_type now = left < fill_piece ? left : fill_piece;
      if (!orx_set_section_contents(output, osections[i], buf.data(), off, now)) {
        orx_nonfatal(output->filename);
        status = 1;
        return false;
      }
      left -= now;
      off += now;
    }
  }
  return true;
}
