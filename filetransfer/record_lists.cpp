/*
 * Each conversion builds a fresh list in the source's order, so an empty array gives an empty list
 * and not an absent one. Appending keeps what the target already holds.
 */
#include "filetransfer/record_lists.h"

namespace app {

name_list_t name_list_of(const base::data::array_t<base::string_t>& names) {
  name_list_t list = make_name_list();
  for (const base::string_t& name : names) list->push_back(name);
  return list;
}

entry_list_t entry_list_of(const file_info_list_t& entries) {
  entry_list_t list = make_entry_list();
  for (const file_info_t& entry : entries) list->push_back(entry);
  return list;
}

void append_entries(const entry_list_t& from, file_info_list_t& to) {
  if (!from) return;
  for (const file_info_t& entry : *from) to.append(entry);
}

}  // namespace app
