#pragma once
// The entries of a list (the address book's page, tiles, search results)
// as a Qt list model the thumb items draw from. Renaming goes to a hook,
// not into the model: the entry changes when the address book says so.
// Dragging an entry out writes its unique id as decimal text under
// "com.korvane.addressbook.item". Main thread only.

#include <QAbstractListModel>
#include <QMimeData>
#include <functional>
#include <vector>

#include "ui/main/addressbook/roster_objects.h"

namespace ui {

inline constexpr const char* address_book_item_mime = "com.korvane.addressbook.item";
inline constexpr const char* speed_dial_item_mime = "com.korvane.speeddial.item";

// What the thumb items read of any model that shows entries.
class i_address_data_source_t {
 public:
  virtual ~i_address_data_source_t() = default;
  // Null past the rows.
  virtual const address_data_t* address_data(int row) const = 0;
};

class address_book_model_t : public QAbstractListModel, public i_address_data_source_t {
 public:
  explicit address_book_model_t(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void set_items(std::vector<address_book_item_t> items);
  // Online states and favourite marks of the same entries, rows kept.
  void update_states(const std::vector<address_book_item_t>& items);
  const std::vector<address_book_item_t>& items() const { return items_; }
  const address_data_t* address_data(int row) const override;

  // An entry renamed in place: its row and the new name.
  std::function<void(int row, const QString& name)> on_rename;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  std::vector<address_book_item_t> items_;
};

}  // namespace ui
