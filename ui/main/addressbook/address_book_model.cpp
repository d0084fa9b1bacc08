#include "ui/main/addressbook/address_book_model.h"

namespace ui {

void address_book_model_t::set_items(std::vector<address_book_item_t> items) {
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

void address_book_model_t::update_states(const std::vector<address_book_item_t>& items) {
  for (std::size_t row = 0; row < items_.size(); ++row) {
    for (const address_book_item_t& fresh : items) {
      if (!(fresh == items_[row])) continue;
      items_[row].set_online_state(fresh.online_state());
      items_[row].is_favorite = fresh.is_favorite;
      const QModelIndex at = index(static_cast<int>(row));
      emit dataChanged(at, at);
      break;
    }
  }
}

const address_data_t* address_book_model_t::address_data(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

int address_book_model_t::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant address_book_model_t::data(const QModelIndex& index, int role) const {
  const address_data_t* item = address_data(index.row());
  if (item == nullptr) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::EditRole) return item->name();
  if (role == Qt::ToolTipRole) return item->roster_item.address();
  return QVariant();
}

bool address_book_model_t::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || address_data(index.row()) == nullptr) return false;
  if (on_rename) on_rename(index.row(), value.toString());
  return true;
}

Qt::ItemFlags address_book_model_t::flags(const QModelIndex& index) const {
  if (address_data(index.row()) == nullptr) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList address_book_model_t::mimeTypes() const {
  return {QString::fromLatin1(address_book_item_mime)};
}

QMimeData* address_book_model_t::mimeData(const QModelIndexList& indexes) const {
  for (const QModelIndex& index : indexes) {
    const address_data_t* item = address_data(index.row());
    if (item == nullptr || !item->roster_item.unique_id) continue;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(address_book_item_mime),
                  QByteArray::number(static_cast<qulonglong>(*item->roster_item.unique_id)));
    return mime;
  }
  return nullptr;
}

}  // namespace ui
