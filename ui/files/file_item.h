#pragma once
// One entry of a folder listing as the panels show it, made from the file
// transfer's record, and the merges of a folder watch's changes into a list.

#include <QString>
#include <QVector>
#include <cstdint>

#include "filetransfer/entries.h"
#include "protocol/records/file_info.h"

namespace ui {

struct fm_file_item_t {
  QString name;
  bool is_directory = false;
  bool is_hidden = false;
  // Whole seconds since 1970; none for the two special rows.
  bool has_dates = false;
  std::int64_t modified_s = 0;
  std::int64_t created_s = 0;
  std::uint64_t size = 0;
  // The kind for display: empty for a plain folder, " " when none is known.
  QString readable_type;

  bool operator==(const fm_file_item_t&) const = default;
};

using fm_file_items_t = QVector<fm_file_item_t>;

fm_file_item_t fm_item_from_info(const app::file_info_t& info);
// The placeholder row of a folder being named, and the parent-folder row.
fm_file_item_t fm_new_folder_item();
fm_file_item_t fm_dir_up_item();

// The list followed by one item per entry, in entry order.
fm_file_items_t fm_items_appending(const fm_file_items_t& items, const app::entry_list_t& added);
// Without every item named by an entry.
fm_file_items_t fm_items_removing(const fm_file_items_t& items, const app::entry_list_t& removed);
// Items named by an entry take that entry (the later of two of one name);
// entries naming no item are not added.
fm_file_items_t fm_items_modifying(const fm_file_items_t& items, const app::entry_list_t& modified);

}  // namespace ui
