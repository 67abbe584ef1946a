// The copy engine's file level: recognising the input as an archive or an
// object, and copying an archive member by member.
//
// An archive is copied in memory: each member is written into a block of
// memory (an object through the library's writer, any other member byte for
// byte), opened again from that block and chained into the output archive,
// which is then written once, to the output's own file. Nothing but that file
// is created. The writer takes each member's header name from the handle's
// name, the member's own name after its last '/' ("member" when that is empty,
// "." or ".."); the header keeps the date, owner, group and mode of the input
// member, and only its name and size are new. A member's messages name it as
// archive(member).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "orx/archive.h"
#include "orx/orx.h"
#include "praxen/copy/copy-engine.h"
#include "praxen/utils.h"
#include "support/alloc.h"

using copier::status;

namespace {

// One member of the output archive: its bytes, and the handle that reads
// them as a member of the output.
struct copied_member {
  orx_in_memory block;
  orx_file* reopened = nullptr;
};

// The header fields a copied member keeps: date, owner, group and mode.
constexpr size_t kKeptFieldsOffset = 16;
constexpr size_t kKeptFieldsLength = 32;

void report(const char* subject) {
  orx_nonfatal(subject);
  status = 1;
}

// The part of a member's name that names it in the output archive.
const char* member_file_name(const char* name) {
  if (name == nullptr) return "member";
  const char* slash = std::strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return "member";
  return base;
}

// Reads the bytes of a member that is no object unchanged into the block.
bool copy_member_bytes(orx_file* member, orx_in_memory& block) {
  const orx_member_header* header = orx_member_part(member);
  orx_file_ptr size = header != nullptr && header->parsed_size > 0 ? header->parsed_size : 0;
  if (size > UINT32_MAX) {
    orx_set_error(orx_error_file_too_big);
    return false;
  }
  block.buffer = static_cast<uint8_t*>(orx_malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (block.buffer == nullptr) return false;
  block.capacity = block.size = static_cast<uint32_t>(size);
  return orx_seek(member, 0, SEEK_SET) == 0 &&
         orx_read(block.buffer, 1, block.size, member) == block.size;
}

// The output header of a reopened member: the input member's date, owner,
// group and mode, the name and size of what was written.
bool give_header(orx_file* output, orx_file* member, orx_file* reopened, uint32_t size) {
  orx_member_header* header = orx_ar_hdr_for_data(reopened, size);
  if (header == nullptr) return false;
  output->file_target->truncate_arname(output, reopened->filename, header->arch_header);
  if (const orx_member_header* from = orx_member_part(member))
    std::memcpy(header->arch_header + kKeptFieldsOffset, from->arch_header + kKeptFieldsOffset,
                kKeptFieldsLength);
  reopened->member_data = header;
  return true;
}

// Copies one member into its block and opens it again for the output
// archive; null after a failure, which is reported.
orx_file* copy_member(copied_member& node, orx_file* input, orx_file* member, orx_file* output,
                      const char* target) {
  std::string subject = std::string(input->filename) + "(" +
                        (member->filename != nullptr ? member->filename : "") + ")";
  if (!orx_set_format(output, input->format)) {
    report(output->filename);
    return nullptr;
  }
  if (orx_check_format(member, orx_object)) {
    orx_file* mout = orx_open_in_memory(subject.c_str(), target, &node.block, true);
    if (mout == nullptr) {
      report(subject.c_str());
      return nullptr;
    }
    copy_object(member, mout);
    // A member that could not be written would go into the archive cut short;
    // its handle is released without writing.
    if (!orx_close(mout)) {
      report(subject.c_str());
      orx_close_all_done(mout);
      return nullptr;
    }
  } else if (!copy_member_bytes(member, node.block)) {
    report(subject.c_str());
    return nullptr;
  }
  node.reopened =
      orx_open_in_memory(member_file_name(member->filename), target, &node.block, false);
  if (node.reopened == nullptr || !give_header(output, member, node.reopened, node.block.size)) {
    report(subject.c_str());
    return nullptr;
  }
  return node.reopened;
}

void copy_archive(orx_file* input, orx_file* output, const char* output_target,
                  const char* input_filename, const char* output_filename) {
  std::deque<copied_member> members;  // grows without moving the blocks
  output->has_symbol_map = input->has_symbol_map;

  // An archive without members is still an archive.
  bool ok = orx_set_format(output, input->format);
  if (!ok) report(output_filename);

  orx_file* this_element = ok ? orx_openr_next_archived_file(input, nullptr) : nullptr;
  while (this_element != nullptr) {
    members.emplace_back();
    if (copy_member(members.back(), input, this_element, output, output_target) == nullptr) {
      ok = false;
      break;
    }
    orx_file* next = orx_openr_next_archived_file(input, this_element);
    orx_close(this_element);
    this_element = next;
  }
  if (this_element != nullptr) orx_close(this_element);
  // The member walk also ends at a damaged header; that must not pass for
  // the end of the archive, or the copy would silently lose members.
  if (ok && orx_get_error() != orx_error_no_more_archived_files) {
    report_archive_walk(input);
    status = 1;
    ok = false;
  }
  if (ok) {
    for (size_t i = 0; i + 1 < members.size(); ++i)
      members[i].reopened->next_member = members[i + 1].reopened;
    if (!members.empty()) orx_set_archive_head(output, members.front().reopened);
  }

  if (!ok) {
    orx_close_all_done(output);
    orx_close(input);
  } else if (!orx_close(output)) {
    report(output_filename);
    orx_close(input);
  } else if (!orx_close(input)) {
    report(input_filename);
  }
  for (copied_member& node : members) {
    if (node.reopened != nullptr) orx_close(node.reopened);
    std::free(node.block.buffer);
  }
}

}  // namespace

namespace {

orx_file* open_output(const char* output_filename, const char* target, int output_fd) {
  if (output_fd < 0) {
    orx_file* output = orx_openw(output_filename, target);
    if (output != nullptr) copier::output_created = true;
    return output;
  }
  // The handle closes its own descriptor; the caller keeps the one it gave.
  int fd = dup(output_fd);
  if (fd < 0) return nullptr;
  orx_file* output = orx_fdopenr(output_filename, target, fd);
  if (output == nullptr) close(fd);
  return output;
}

// The output of an input recognised as an archive or an object, in the named
// target or else the input's; null (reported, the input closed) on failure.
orx_file* open_output_for(orx_file* input, const char* output_filename, const char* output_target,
                          int output_fd, const char** target) {
  *target = output_target != nullptr ? output_target : input->file_target->vector_name;
  orx_file* output = open_output(output_filename, *target, output_fd);
  if (output == nullptr) {
    report(output_filename);
    orx_close(input);
  }
  return output;
}

}  // namespace

void copy_file(const char* input_filename, const char* output_filename, const char* input_target,
               const char* output_target, int output_fd) {
  orx_file* input = orx_openr(input_filename, input_target);
  if (input == nullptr) {
    report(input_filename);
    return;
  }

  const char** matching = nullptr;
  const char* target = nullptr;
  if (orx_check_format(input, orx_archive)) {
    orx_file* output = open_output_for(input, output_filename, output_target, output_fd, &target);
    if (output == nullptr) return;
    copy_archive(input, output, target, input_filename, output_filename);
  } else if (orx_check_format_matches(input, orx_object, &matching)) {
    orx_file* output = open_output_for(input, output_filename, output_target, output_fd, &target);
    if (output == nullptr) return;
    copy_object(input, output);
    if (!orx_close(output)) {
      report(output_filename);
      return;
    }
    if (!orx_close(input)) report(input_filename);
  } else {
    report(input_filename);
    if (orx_get_error() == orx_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    orx_close(input);
  }
}
