/*
 * Converts file transfer records into panel rows and folds added, removed and changed records into
 * an existing list of rows. The merges match by exact name, return a new list and leave the one
 * passed in untouched; a null entry list means no change. Appending and modifying both build rows
 * through fm_item_from_info, so a changed row is replaced whole, with its dates, flags and kind.
 */
#include "ui/files/file_item.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

namespace ui {
namespace {

QString kind_of(const QString& name, bool directory) {
  const QString ext = QFileInfo(name).suffix();
  if (directory && ext.isEmpty()) return QString();
  if (ext.isEmpty()) return QStringLiteral(" ");
  // Matching by extension alone never opens the file, so this also works for a name that does not
  // exist on this machine.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return QStringLiteral(" ");
  return type.comment();
}

fm_file_item_t special_item(const char* name) {
  fm_file_item_t item;
  item.name = QString::fromUtf8(name);
  item.is_directory = true;
  return item;
}

}  // namespace

fm_file_item_t fm_item_from_info(const app::file_info_t& info) {
  fm_file_item_t item;
  item.name = QString::fromUtf8(info.name.c_str(), static_cast<qsizetype>(info.name.length()));
  // The fraction of a second is dropped, never rounded.
  item.has_dates = true;
  item.modified_s = static_cast<std::int64_t>(info.modified / 1000000);
  item.created_s = static_cast<std::int64_t>(info.created / 1000000);
  item.size = info.size;
  item.is_hidden = (info.attributes & app::file_info_t::attribute_hidden) != 0;
  item.is_directory = (info.attributes & app::file_info_t::attribute_directory) != 0;
  item.readable_type = kind_of(item.name, item.is_directory);
  return item;
}

fm_file_item_t fm_new_folder_item() { return special_item("New Folder"); }
fm_file_item_t fm_dir_up_item() { return special_item(".."); }

fm_file_items_t fm_items_appending(const fm_file_items_t& items, const app::entry_list_t& added) {
  fm_file_items_t out = items;
  if (!added) return out;
  for (const app::file_info_t& entry : *added) out.push_back(fm_item_from_info(entry));
  return out;
}

fm_file_items_t fm_items_removing(const fm_file_items_t& items, const app::entry_list_t& removed) {
  if (!removed) return items;
  QSet<QString> names;
  for (const app::file_info_t& entry : *removed)
    names.insert(QString::fromUtf8(entry.name.c_str()));
  fm_file_items_t out = items;
  // Walking backwards keeps the index right: removeAt(i) shifts only rows that were already
  // checked.
  for (qsizetype i = out.size() - 1; i >= 0; --i) {
    if (names.contains(out[i].name)) out.removeAt(i);
  }
  return out;
}

fm_file_items_t fm_items_modifying(const fm_file_items_t& items,
                                   const app::entry_list_t& modified) {
  if (!modified) return items;
  QHash<QString, fm_file_item_t> by_name;
  for (const app::file_info_t& entry : *modified) {
    fm_file_item_t item = fm_item_from_info(entry);
    // Inserting under a name already present replaces the earlier item, so two records for "c"
    // with sizes 1 and 7 leave size 7.
    by_name.insert(item.name, item);
  }
  fm_file_items_t out = items;
  for (fm_file_item_t& item : out) {
    auto it = by_name.constFind(item.name);
    if (it != by_name.constEnd()) item = *it;
  }
  return out;
}

}  // namespace ui
