// Format recognition: deciding which target and format an input handle has
// by running the targets' recognisers in a fixed order, and giving an output
// handle its format.
//
// A named target is tried first. Then every configured target is tried in
// order (raw binary only when named, since it accepts anything); a match by
// the default target ends the search at once, several other matches make the
// file ambiguous and the caller gets their names.
#include <cstdio>
#include <cstdlib>

#include "orx/orx.h"

namespace {

bool valid_format(orx_format format) { return format >= orx_unknown && format < orx_type_end; }

// The list goes wherever the caller's pointer goes, so every free also clears
// the pointer: the caller is never left holding a freed list.
void drop_list(const char*** matching) {
  if (matching == nullptr || *matching == nullptr) return;
  std::free(*matching);
  *matching = nullptr;
}

}  // namespace

bool orx_check_format_matches(orx_file* file, orx_format format, const char*** matching) {
  if ((file->direction != orx_direction_read && file->direction != orx_direction_both) ||
      !valid_format(file->format) || !valid_format(format)) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  if (file->format != orx_unknown) return file->format == format;

  const char** list = nullptr;
  if (matching != nullptr) {
    list = static_cast<const char**>(
        orx_malloc((_orx_target_vector_entries + 1) * sizeof(const char*)));
    if (list == nullptr) return false;
    list[0] = nullptr;
    *matching = list;
  }

  const orx_target* save_target = file->file_target;
  file->format = format;
  auto give_up = [&](bool keep_list) {
    file->file_target = save_target;
    file->format = orx_unknown;
    if (!keep_list) drop_list(matching);
    return false;
  };

  const orx_target* right_targ = nullptr;
  if (!file->target_defaulted) {
    if (orx_seek(file, 0, SEEK_SET) != 0) return give_up(false);
    right_targ = file->file_target->check_format[format](file);
  }

  if (right_targ == nullptr) {
    std::size_t match_count = 0;
    for (const orx_target* const* t = orx_target_vector; *t != nullptr; ++t) {
      if (*t == &binary_vec) continue;
      file->file_target = *t;
      if (orx_seek(file, 0, SEEK_SET) != 0) return give_up(false);
      orx_set_error(orx_error_wrong_format);
      const orx_target* temp = (*t)->check_format[format](file);
      if (temp != nullptr) {
        right_targ = temp;
        if (temp == orx_default_vector[0]) {
          match_count = 1;
          break;
        }
        if (list != nullptr && match_count < _orx_target_vector_entries) {
          list[match_count] = temp->vector_name;
          list[match_count + 1] = nullptr;
        }
        ++match_count;
      } else if (orx_get_error() != orx_error_wrong_format) {
        return give_up(orx_get_error() == orx_error_file_ambiguously_recognized);
      }
    }
    if (match_count == 0) {
      orx_set_error(orx_error_file_not_recognized);
      return give_up(false);
    }
    if (match_count > 1) {
      orx_set_error(orx_error_file_ambiguously_recognized);
      return give_up(true);
    }
  }

  file->file_target = right_targ;
  drop_list(matching);
  return true;
}

bool orx_check_format(orx_file* file, orx_format format) {
  return orx_check_format_matches(file, format, nullptr);
}

bool orx_set_format(orx_file* file, orx_format format) {
  if ((file->direction != orx_direction_none && file->direction != orx_direction_write) ||
      !valid_format(file->format) || !valid_format(format)) {
    orx_set_error(orx_error_invalid_operation);
    return false;
  }
  if (file->format != orx_unknown) return file->format == format;
  file->format = format;
  if (!file->file_target->set_format[format](file)) {
    file->format = orx_unknown;
    return false;
  }
  return true;
}

const char* orx_format_string(orx_format format) {
  static const char* const names[] = {"unknown", "object", "archive", "core"};
  if (!valid_format(format)) return "invalid";
  return names[format];
}
