#include "ui/session/info/info_popover.h"

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

// The labels' column.
constexpr int label_width = 300;

}  // namespace

void info_model_t::set_rows(std::vector<info_row_t> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  for (auto& r : rows_) {
    if (r.value) r.value = or_none(*r.value);
  }
  endResetModel();
}

void info_model_t::set_session_time(const QString& text) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].time) continue;
    rows_[i].value = or_none(text);
    const QModelIndex cell = index(int(i), 1);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
  }
}

int info_model_t::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int info_model_t::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant info_model_t::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const info_row_t& r = rows_[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      if (r.kind == info_row_t::separator) return {};
      if (index.column() == 0) return r.label;
      return r.value ? QVariant(*r.value) : QVariant();
    case Qt::ForegroundRole:
      if (r.disabled) {
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
      }
      return {};
    case Qt::SizeHintRole:
      if (index.column() != 0) return {};
      if (r.kind == info_row_t::separator) return QSize(0, 10);
      if (r.kind == info_row_t::text_column) return QSize(0, 78);
      return QSize(0, 26);
    case kind_role:
      return int(r.kind);
    case image_role:
      return r.image;
    default:
      return {};
  }
}

info_popover_t::info_popover_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent, Qt::Popup), texts_(texts), view_(new QTreeView(this)) {
  setObjectName("info_popover");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  view_->setModel(&model_);
  view_->setRootIsDecorated(false);
  view_->setHeaderHidden(true);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setWordWrap(true);
  view_->setUniformRowHeights(false);
  view_->header()->setStretchLastSection(true);
  view_->setColumnWidth(0, label_width);
  layout->addWidget(view_);
  refresh();
  resize(sizeHint());
}

QSize info_popover_t::sizeHint() const {
  const QFontMetrics metrics = view_->fontMetrics();
  int widest = 0;
  int height = 0;
  for (int i = 0; i < model_.rowCount(); ++i) {
    const QModelIndex label = model_.index(i, 0);
    height += label.data(Qt::SizeHintRole).toSize().height();
    const QString value = model_.index(i, 1).data(Qt::DisplayRole).toString();
    if (!value.isEmpty()) widest = std::max(widest, metrics.horizontalAdvance(value));
  }
  // The value column's cell margins, the frame and a scroll bar's room.
  const int chrome = 2 * view_->frameWidth() + view_->verticalScrollBar()->sizeHint().width();
  const QMargins margins = contentsMargins() + layout()->contentsMargins();
  QSize size(std::max(540, label_width + widest + 16 + chrome),
             height + 2 * view_->frameWidth() + 2);
  size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  if (const QScreen* shown = screen()) {
    size = size.boundedTo(shown->availableGeometry().size() * 9 / 10);
  }
  return size;
}

void info_popover_t::set_session_time(const QString& text) {
  inputs_.session_time = text;
  model_.set_session_time(text);
}

void info_popover_t::refresh() {
  model_.set_rows(build_info_rows(texts_, inputs_));
  // Rows without a value take the whole width (a permission's sentence
  // too, which is longer than the labels' column).
  const auto& rows = model_.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    view_->setFirstColumnSpanned(int(i), QModelIndex(),
                                 rows[i].kind != info_row_t::two_column || !rows[i].value);
  }
  view_->scrollToTop();
}

}  // namespace ui
