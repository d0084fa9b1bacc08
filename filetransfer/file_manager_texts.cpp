#include "filetransfer/file_manager_texts.h"

#include "base/i18n/translation_table.h"

namespace app {

const char* file_manager_error_key(std::int32_t code) {
  static const char* const keys[] = {
      "tq.file_manager.error.ok",
      "tq.file_manager.error.invalid_handle",
      "tq.file_manager.error.no_such_directory",
      "tq.file_manager.error.file_not_found",
      "tq.file_manager.error.access_denied",
      "tq.file_manager.error.invalid_parameter",
      "tq.file_manager.error.invalid_path",
      "tq.file_manager.error.file_busy",
      "tq.file_manager.error.unknown",
      "tq.file_manager.error.not_implemented",
      "tq.file_manager.error.already_exists",
      "tq.file_manager.error.end_of_file",
      "tq.file_manager.error.unknown",
      "tq.file_manager.error.dir_not_empty",
      "tq.file_manager.error.unknown",
      "tq.file_manager.error.filename_too_long",
  };
  constexpr std::int32_t count = sizeof(keys) / sizeof(keys[0]);
  if (code < 0 || code >= count) return "tq.file_manager.error.unknown";
  return keys[code];
}

base::string_t file_manager_error_text(base::translation_table_t& table, std::int32_t code) {
  return table.translate(file_manager_error_key(code));
}

base::string_t selection_key(const name_list_t& selection) {
  base::string_t key;
  if (!selection) return key;
  for (const base::string_t& name : *selection) key += name;
  return key;
}

}  // namespace app
