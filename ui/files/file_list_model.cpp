/*
 * Keeps the full listing beside the rows actually shown and derives the second from the first. A
 * change of items or sort order runs a rebuild, which filters, sorts and resets the model; the
 * setters for path, parent row and hidden files only store their value until the next one. A reset
 * drops the view's selection and any edit, so the owning list has to restore the selection itself.
 * Edited names and drags leave through callbacks, and an edit does not alter the rows here.
 */
#include "ui/files/file_list_model.h"

#include <QCollator>
#include <QMimeData>
#include <QPalette>
#include <algorithm>

#include "ui/files/byte_texts.h"

namespace ui {

fm_file_list_model_t::fm_file_list_model_t(QObject* parent) : QAbstractTableModel(parent) {}

void fm_file_list_model_t::set_items(const fm_file_items_t& items) {
  items_ = items;
  rebuild();
}

void fm_file_list_model_t::rebuild() {
  beginResetModel();
  editable_row_ = -1;
  shown_.clear();
  fm_file_items_t kept;
  kept.reserve(items_.size());
  for (const fm_file_item_t& item : items_) {
    if (show_hidden_ || !item.is_hidden) kept.push_back(item);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Digits compare as numbers, so "file2" comes before "file10".
  collator.setNumericMode(true);
  const int column = sort_column_;
  auto less = [&](const fm_file_item_t& a, const fm_file_item_t& b) {
    switch (column) {
      case column_date:
        return a.modified_s < b.modified_s;
      case column_size:
        return a.size < b.size;
      case column_icon:
        return collator.compare(a.readable_type, b.readable_type) < 0;
      default:
        return collator.compare(a.name, b.name) < 0;
    }
  };
  if (sort_order_ == Qt::AscendingOrder) {
    std::stable_sort(kept.begin(), kept.end(), less);
  } else {
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const fm_file_item_t& a, const fm_file_item_t& b) { return less(b, a); });
  }
  // The parent row is never sorted and never shown at the root.
  if (show_parent_ && !path_.isEmpty() && path_ != QStringLiteral("/")) {
    shown_.push_back(fm_dir_up_item());
  }
  shown_ += kept;
  endResetModel();
}

int fm_file_list_model_t::insert_new_folder_row() {
  const int at = shown_.isEmpty() ? 0 : 1;
  beginInsertRows({}, at, at);
  // The row goes into shown_ only, not items_, which is why the next rebuild removes it.
  shown_.insert(at, fm_new_folder_item());
  endInsertRows();
  return at;
}

int fm_file_list_model_t::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int fm_file_list_model_t::columnCount(const QModelIndex& parent) const {
  // A valid parent has no children, as a flat table requires.
  return parent.isValid() ? 0 : 4;
}

QVariant fm_file_list_model_t::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_.size()) return {};
  const fm_file_item_t& item = shown_[index.row()];
  switch (index.column()) {
    case column_icon:
      if (role == Qt::DecorationRole) {
        return icons_.icon(item.is_directory ? QFileIconProvider::Folder : QFileIconProvider::File);
      }
      if (role == Qt::ToolTipRole) return item.readable_type;
      return {};
    case column_name:
      if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return item.name;
      if (role == Qt::ForegroundRole && item.is_hidden) {
        return QPalette().color(QPalette::Disabled, QPalette::Text);
      }
      return {};
    case column_date:
      if (role == Qt::DisplayRole)
        return item.has_dates ? fm_date_text(item.modified_s) : QString();
      return {};
    case column_size:
      if (role == Qt::DisplayRole) {
        if (item.is_directory) return QStringLiteral("--");
        return fm_bytes_text(item.size);
      }
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

bool fm_file_list_model_t::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != column_name || index.row() != editable_row_) {
    return false;
  }
  const int row = index.row();
  // Cleared before the callback, so that the closing editor finds no edit pending and the name is
  // reported once.
  editable_row_ = -1;
  if (on_name_edited) on_name_edited(row, value.toString());
  return true;
}

QVariant fm_file_list_model_t::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case column_name:
      return QStringLiteral("Name");
    case column_date:
      return QStringLiteral("Date Modified");
    case column_size:
      return QStringLiteral("Size");
    default:
      return QString();
  }
}

Qt::ItemFlags fm_file_list_model_t::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
  // The view may ask about the invalid root index, which has no row to look up below.
  if (!index.isValid()) return flags;
  if (shown_[index.row()].name != QStringLiteral("..")) flags |= Qt::ItemIsDragEnabled;
  if (index.column() == column_name && index.row() == editable_row_) flags |= Qt::ItemIsEditable;
  return flags;
}

void fm_file_list_model_t::sort(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  // The reset also clears editable_row_, so sorting during an edit ends it.
  rebuild();
}

QStringList fm_file_list_model_t::mimeTypes() const {
  return {QString::fromLatin1(names_mime), QStringLiteral("text/uri-list")};
}

QMimeData* fm_file_list_model_t::mimeData(const QModelIndexList& indexes) const {
  // With a null result the view starts no drag, as happens when only the parent row is taken.
  return make_drag ? make_drag(indexes) : nullptr;
}

}  // namespace ui
