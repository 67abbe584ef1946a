// The contents of a link's input section with its relocations applied: what a
// final link copies into an output section piece by piece. Problems are
// reported through the linker's callbacks; one that no callback fits goes to
// the library's message handler, naming the relocation.
#include <cstdlib>

#include "orx/link/link.h"
#include "orx/orx.h"

uint8_t* orx_get_relocated_section_contents(orx_file* output, orx_link_info* info,
                                            orx_link_order* link_order, uint8_t* data,
                                            bool relocatable, orx_symbol** symbols) {
  orx_file* file = output;
  if (link_order->link_order_type == orx_indirect_link_order && link_order->section &&
      link_order->section->owner)
    file = link_order->section->owner;
  return file->file_target->get_relocated_section_contents(output, info, link_order, data,
                                                           relocatable, symbols);
}

namespace {

void report_unapplied(const orx_file* input, const orx_section* section, const orx_reloc* reloc,
                      long index, const char* symbol, orx_reloc_status status) {
  if (status == orx_reloc_outofrange)
    _orx_error_handler("%s: relocation %ld (%s) at 0x%lx is outside section %s", input->filename,
                       index, reloc->howto->name, static_cast<unsigned long>(reloc->reloc_address),
                       section->name);
  else
    _orx_error_handler("%s: %s relocation against `%s' in section %s %s", input->filename,
                       reloc->howto->name, symbol, section->name,
                       status == orx_reloc_notsupported ? "is not supported in this output format"
                                                        : "cannot be applied");
}

}  // namespace

uint8_t* orx_generic_get_relocated_section_contents(orx_file* output, orx_link_info* info,
                                                    orx_link_order* link_order, uint8_t* data,
                                                    bool relocatable, orx_symbol** symbols) {
  orx_section* section = link_order->section;
  orx_file* input = section->owner;
  long bytes = orx_get_reloc_upper_bound(input, section);
  if (bytes < 0) return nullptr;
  auto** relocs = static_cast<orx_reloc**>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
  if (!relocs) {
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  if (!orx_get_section_contents(input, section, data, 0, section->raw_size)) {
    std::free(relocs);
    return nullptr;
  }
  section->reloc_done = 1;
  section->final_size = section->raw_size;

  long count = orx_canonicalize_reloc(input, section, relocs, symbols);
  if (count < 0) {
    std::free(relocs);
    return nullptr;
  }
  for (long i = 0; i < count; ++i) {
    orx_reloc* reloc = relocs[i];
    // A type that the target does not describe (a damaged or foreign object)
    // cannot be applied: the operation fails.
    if (reloc->howto == nullptr) {
      orx_set_error(orx_error_bad_value);
      std::free(relocs);
      return nullptr;
    }
    char* message = nullptr;
    orx_reloc_status status = orx_perform_relocation(input, reloc, data, section,
                                                     relocatable ? output : nullptr, &message);
    if (relocatable) {
      orx_section* out = section->output_section;
      out->out_relocs[out->reloc_count++] = reloc;
    }
    if (status == orx_reloc_ok) continue;
    const orx_symbol* sym = reloc->symbol_ptr ? *reloc->symbol_ptr : nullptr;
    const char* name = sym && sym->name ? sym->name : "";
    bool go_on = true;
    switch (status) {
      case orx_reloc_undefined:
        go_on = info->callbacks->undefined_symbol(info, name, input, section, reloc->reloc_address);
        break;
      case orx_reloc_dangerous:
        if (!message || !*message) orx_assert(__FILE__, __LINE__);
        go_on = info->callbacks->reloc_dangerous(info, message ? message : "", input, section,
                                                 reloc->reloc_address);
        break;
      case orx_reloc_overflow:
        go_on = info->callbacks->reloc_overflow(info, name, reloc->howto->name, reloc->addend,
                                                input, section, reloc->reloc_address);
        break;
      default:
        // Out of range, unsupported or unknown field: no callback fits, so the
        // operation fails with the library's error code, once it has said
        // which relocation it could not apply.
        report_unapplied(input, section, reloc, i, name, status);
        orx_set_error(orx_error_bad_value);
        go_on = false;
        break;
    }
    if (!go_on) {
      std::free(relocs);
      return nullptr;
    }
  }
  std::free(relocs);
  return data;
}
