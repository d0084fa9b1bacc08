#pragma once
// The two ways the contact list shows its page: a table sorted by a column
// (picture and online state, name with address and first tag, client id)
// and a grid of big or small tiles. Both report selections and open
// requests to the list, show its context menu on a right click, and are
// drag sources: the entry's unique id under "com.korvane.addressbook.item"
// plus its link file, written into a private temporary folder and offered
// as a file URL. Main thread only.

#include <QAbstractTableModel>
#include <QListView>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/addressbook/roster_objects.h"
#include "ui/main/addressbook/thumb_item_delegate.h"

namespace ui {

class i_contact_presentation_delegate_t {
 public:
  virtual ~i_contact_presentation_delegate_t() = default;
  // Empty: nothing is selected.
  virtual void did_select_items(const std::vector<address_book_item_t>& items) = 0;
  virtual void open_items(const std::vector<address_book_item_t>& items) = 0;
};

// The drag data of one entry; the link file goes into `folder` (none when
// the folder is empty or the file cannot be made).
QMimeData* entry_drag_data(const address_book_item_t& item, const QString& folder);

class contact_presentation_t : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void set_items(std::vector<address_book_item_t> items) = 0;
  // In the order shown.
  virtual std::vector<address_book_item_t> items() const = 0;
  virtual void reload_data() = 0;
  virtual void select_items(const std::vector<address_book_item_t>& items) = 0;
  virtual void scroll_to_top() = 0;
  virtual bool presentation_enabled() const = 0;
  virtual void set_presentation_enabled(bool enabled) = 0;
  virtual void connect_to_selected() = 0;
  // The middle of the entry shown `index`-th, in its window; none when
  // there is no such entry.
  virtual std::optional<QPoint> item_center(std::size_t index) const = 0;
  void set_delegate(i_contact_presentation_delegate_t* delegate) { delegate_ = delegate; }
  void set_context_menu(QMenu* menu) { menu_ = menu; }

 protected:
  // The folder dragged link files are written to, made when first asked.
  QString drag_folder() const;
  void popup_menu(const QPoint& global);
  i_contact_presentation_delegate_t* delegate_ = nullptr;

 private:
  QPointer<QMenu> menu_;
  mutable std::unique_ptr<QTemporaryDir> drag_dir_;
};

// The table's rows; sorted through the proxy.
class contacts_table_model_t : public QAbstractTableModel {
 public:
  enum column_t { column_picture, column_contact, column_client_id, column_count };
  static constexpr int sort_role = Qt::UserRole + 1;

  explicit contacts_table_model_t(std::function<QString()> drag_folder, QObject* parent = nullptr)
      : QAbstractTableModel(parent), drag_folder_(std::move(drag_folder)) {}
  void set_items(std::vector<address_book_item_t> items);
  const std::vector<address_book_item_t>& items() const { return items_; }
  const address_book_item_t* item(int row) const;
  void set_headers(QStringList headers) { headers_ = std::move(headers); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  std::vector<address_book_item_t> items_;
  QStringList headers_;
  std::function<QString()> drag_folder_;
};

// Draws the picture cell (thumbnail, or the client id's gradient, with the
// online dot) and the contact cell (name, address, first tag's chip).
class contact_cells_delegate_t : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The chip's text of an entry's first tag; empty without tags.
  static QString tag_label(const address_data_t& item);
};

class contacts_table_t final : public contact_presentation_t {
 public:
  contacts_table_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  void set_items(std::vector<address_book_item_t> items) override;
  std::vector<address_book_item_t> items() const override;
  void reload_data() override;
  void select_items(const std::vector<address_book_item_t>& items) override;
  void scroll_to_top() override;
  bool presentation_enabled() const override;
  void set_presentation_enabled(bool enabled) override;
  void connect_to_selected() override;
  std::optional<QPoint> item_center(std::size_t index) const override;
  // A right click at `pos` of the table's viewport.
  void right_click(const QPoint& pos);

  QTableView* table() const { return table_; }
  contacts_table_model_t& model() { return *model_; }
  QSortFilterProxyModel& proxy() { return *proxy_; }

 private:
  void selection_changed();

  contacts_table_model_t* model_;
  QSortFilterProxyModel* proxy_;
  QTableView* table_;
  bool skip_notification_ = false;
};

// The tiles' model: the list model with the link file in its drag data.
class contact_tiles_model_t : public address_book_model_t {
 public:
  contact_tiles_model_t(std::function<QString()> drag_folder, QObject* parent = nullptr)
      : address_book_model_t(parent), drag_folder_(std::move(drag_folder)) {}
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::function<QString()> drag_folder_;
};

class contact_tiles_t final : public contact_presentation_t {
 public:
  contact_tiles_t(app::i_ui_texts_t& texts, config::config_provider_t* settings,
                  QWidget* parent = nullptr);

  void set_show_small_tiles(bool small);
  bool show_small_tiles() const { return small_; }
  void set_items(std::vector<address_book_item_t> items) override;
  std::vector<address_book_item_t> items() const override { return model_->items(); }
  void reload_data() override;
  void select_items(const std::vector<address_book_item_t>& items) override;
  void scroll_to_top() override;
  bool presentation_enabled() const override;
  void set_presentation_enabled(bool enabled) override;
  void connect_to_selected() override;
  std::optional<QPoint> item_center(std::size_t index) const override;
  void right_click(const QModelIndex& index, const QPoint& global);

  QListView* view() const { return view_; }
  thumb_item_delegate_t& delegate() { return *thumbs_; }

 private:
  void selection_changed();

  contact_tiles_model_t* model_;
  QListView* view_;
  thumb_item_delegate_t* thumbs_;
  std::vector<address_book_item_t> selection_;
  bool small_ = false;
  bool skip_notification_ = false;
};

}  // namespace ui
