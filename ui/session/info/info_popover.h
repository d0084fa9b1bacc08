#pragma once
// The session information popover: a tree view over the rows of
// info_rows.h. The session-time row is updated in place between
// rebuilds; nothing else changes until the next refresh. Main thread only.

#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

#include "ui/session/info/info_rows.h"

class QTreeView;

namespace ui {

class info_model_t final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void set_rows(std::vector<info_row_t> rows);
  // Only the time row's value changes (one dataChanged of one cell).
  void set_session_time(const QString& text);
  const std::vector<info_row_t>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The row's kind and artwork name, for the view and tests.
  static constexpr int kind_role = Qt::UserRole + 1;
  static constexpr int image_role = Qt::UserRole + 2;

 private:
  std::vector<info_row_t> rows_;
};

class info_popover_t final : public QWidget {
 public:
  explicit info_popover_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);

  // Stored; shown at the next refresh.
  void set_inputs(const info_inputs_t& inputs) { inputs_ = inputs; }
  info_inputs_t& inputs() { return inputs_; }
  void set_system(const system_info_t& info) { inputs_.system = info; }
  // Stored, and written into the time row at once.
  void set_session_time(const QString& text);
  // Rebuilds every row.
  void refresh();

  // Room for every row and the widest value, within the screen.
  QSize sizeHint() const override;

  info_model_t& model() { return model_; }
  QTreeView& view() { return *view_; }

 private:
  app::i_ui_texts_t& texts_;
  info_inputs_t inputs_;
  info_model_t model_;
  QTreeView* view_;
};

}  // namespace ui
