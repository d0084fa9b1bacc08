#pragma once
// The rows of one panel's table: the listing's entries without hidden ones
// (unless shown), sorted by the chosen column, under the parent-folder row
// (never at the root), and the row of a folder being named.

#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QStringList>

#include "ui/files/file_item.h"

namespace ui {

class fm_file_list_model_t : public QAbstractTableModel {
 public:
  enum column_t { column_icon = 0, column_name = 1, column_date = 2, column_size = 3 };
  static constexpr const char* names_mime = "application/x-korvane-file-names";

  explicit fm_file_list_model_t(QObject* parent = nullptr);

  void set_items(const fm_file_items_t& items);
  const fm_file_items_t& items() const { return items_; }
  const fm_file_items_t& shown() const { return shown_; }
  void set_path(const QString& path) { path_ = path; }
  void set_show_parent_dir(bool on) { show_parent_ = on; }
  void set_show_hidden(bool on) { show_hidden_ = on; }
  bool show_parent_dir() const { return show_parent_; }
  bool show_hidden() const { return show_hidden_; }
  // Rebuilds the rows from the items.
  void rebuild();
  // The new-folder row under the parent row; its index. It stays until
  // the next rebuild.
  int insert_new_folder_row();
  // The row whose name may be edited now (-1: none).
  void set_editable_row(int row) { editable_row_ = row; }
  int editable_row() const { return editable_row_; }
  // Told of an edited name: the row and the text.
  std::function<void(int, const QString&)> on_name_edited;
  // Where dragged names come from: set by the list.
  std::function<QMimeData*(const QModelIndexList&)> make_drag;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  fm_file_items_t items_, shown_;
  QString path_;
  bool show_parent_ = false, show_hidden_ = false;
  int sort_column_ = column_name;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  int editable_row_ = -1;
  QFileIconProvider icons_;
};

}  // namespace ui
