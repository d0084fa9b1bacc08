#pragma once
// The user-visible error text of an io result code, and the key under which
// a selection is remembered.

#include <cstdint>

#include "base/strings/string.h"
#include "filetransfer/entries.h"

namespace base {
class translation_table_t;
}

namespace app {

// "tq.file_manager.error.*"; the "unknown" key for codes without a text of their own.
const char* file_manager_error_key(std::int32_t code);
// The key translated by the table (the key itself when it has no translation).
base::string_t file_manager_error_text(base::translation_table_t& table, std::int32_t code);

// The names of the selection joined in order with no separator.
base::string_t selection_key(const name_list_t& selection);

}  // namespace app
