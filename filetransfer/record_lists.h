#pragma once
// Between the lists the records carry and the shared lists the endpoints
// take and give.

#include "base/containers/array.h"
#include "base/strings/string.h"
#include "filetransfer/entries.h"
#include "protocol/records/file_info.h"

namespace app {

name_list_t name_list_of(const base::data::array_t<base::string_t>& names);
entry_list_t entry_list_of(const file_info_list_t& entries);
// Appends nothing for an absent list.
void append_entries(const entry_list_t& from, file_info_list_t& to);

}  // namespace app
