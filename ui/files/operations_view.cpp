#include "ui/files/operations_view.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/files/fm_paths.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

// The cell of one row: colour box, kind, names, sizes, state, progress.
class operation_cell_t : public QFrame {
 public:
  explicit operation_cell_t(std::function<void(std::uint32_t)> close) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    colour_ = new QFrame(this);
    colour_->setFixedWidth(4);
    colour_->setAutoFillBackground(true);
    outer->addWidget(colour_);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(1);
    kind_ = new QLabel(this);
    names_ = new QLabel(this);
    size_ = new QLabel(this);
    state_ = new QLabel(this);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSize(9);
    size_->setFont(digits);
    state_->setFont(digits);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    auto* top = new QHBoxLayout();
    top->addWidget(kind_);
    top->addWidget(names_, 1);
    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("\u00d7"));
    close_->setAutoRaise(true);
    top->addWidget(close_);
    lines->addLayout(top);
    lines->addWidget(size_);
    lines->addWidget(state_);
    lines->addWidget(progress_);
    outer->addLayout(lines, 1);
    QObject::connect(close_, &QToolButton::clicked, this, [this, close] { close(id_); });
  }
  void show(const fm_file_operation_t& op) {
    id_ = op.id();
    QPalette palette = colour_->palette();
    palette.setColor(QPalette::Window, op.state_color());
    colour_->setPalette(palette);
    kind_->setText(op.type_icon() == QLatin1String("fm_download") ? QStringLiteral("\u2193")
                   : op.type_icon() == QLatin1String("fm_upload") ? QStringLiteral("\u2191")
                                                                  : QStringLiteral("\u2715"));
    kind_->setObjectName(op.type_icon());
    names_->setText(op.names_info());
    size_->setText(op.size_info());
    state_->setText(op.state_info());
    progress_->setValue(static_cast<int>(op.progress() * 1000));
  }

 private:
  std::uint32_t id_ = 0;
  QFrame* colour_;
  QLabel *kind_, *names_, *size_, *state_;
  QProgressBar* progress_;
  QToolButton* close_;
};

}  // namespace

fm_operations_t::fm_operations_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), table_(new QTableWidget(0, 1, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setShowGrid(false);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(table_, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at) { show_menu(at); });
  setMaximumWidth(240);
  open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void fm_operations_t::update_progress(const app::file_op_ref_t& record) {
  if (!record) return;
  const auto id = static_cast<std::uint32_t>(record->id());
  if (record->state() == fm_file_operation_t::state_cancelled) {
    remove_operation(id);
    return;
  }
  auto it = ops_.find(id);
  const bool fresh = it == ops_.end();
  if (fresh) {
    it = ops_.emplace(id, std::make_unique<fm_file_operation_t>(id, next_order_++)).first;
    order_.push_back(id);
  }
  it->second->update(*record, texts_);
  if (fresh) {
    reload_table();
    return;
  }
  const auto at = std::find(order_.begin(), order_.end(), id);
  if (at != order_.end()) fill_row(static_cast<int>(at - order_.begin()), *it->second);
}

void fm_operations_t::remove_operation(std::uint32_t id) {
  if (ops_.erase(id) == 0) return;
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  reload_table();
}

void fm_operations_t::delete_operation(std::uint32_t id) {
  if (cancel_) cancel_(id);
  remove_operation(id);
}

std::vector<const fm_file_operation_t*> fm_operations_t::rows() const {
  std::vector<const fm_file_operation_t*> out;
  for (std::uint32_t id : order_) out.push_back(ops_.at(id).get());
  return out;
}

const fm_file_operation_t* fm_operations_t::find(std::uint32_t id) const {
  auto it = ops_.find(id);
  return it == ops_.end() ? nullptr : it->second.get();
}

void fm_operations_t::reload_table() {
  table_->setRowCount(static_cast<int>(order_.size()));
  for (std::size_t row = 0; row < order_.size(); ++row) {
    fill_row(static_cast<int>(row), *ops_.at(order_[row]));
  }
}

void fm_operations_t::fill_row(int row, const fm_file_operation_t& op) {
  auto* cell = dynamic_cast<operation_cell_t*>(table_->cellWidget(row, 0));
  if (cell == nullptr) {
    cell = new operation_cell_t([this](std::uint32_t id) { delete_operation(id); });
    table_->setCellWidget(row, 0, cell);
    table_->setRowHeight(row, cell->sizeHint().height());
  }
  cell->show(op);
}

std::vector<bool> fm_operations_t::menu_items(std::uint32_t id) const {
  const fm_file_operation_t* op = find(id);
  if (op == nullptr) return {false, false, false, false};
  return {op->is_file_openable(), op->is_folder_openable(), op->is_closable(), op->is_abortable()};
}

bool fm_operations_t::open_file(std::uint32_t id) {
  const fm_file_operation_t* op = find(id);
  if (op == nullptr || !op->is_file_openable() || op->parent_path().isEmpty()) return false;
  const QString path = fm_path_inside(op->parent_path(), op->name());
  if (path.isEmpty()) return false;
  return open_(QUrl::fromLocalFile(path));
}

bool fm_operations_t::open_folder(std::uint32_t id) {
  const fm_file_operation_t* op = find(id);
  if (op == nullptr || !op->is_folder_openable() || op->parent_path().isEmpty()) return false;
  const QFileInfo folder(op->parent_path());
  if (!folder.isDir()) return false;
  return open_(QUrl::fromLocalFile(folder.canonicalFilePath()));
}

void fm_operations_t::show_menu(const QPoint& at) {
  const int row = table_->rowAt(at.y());
  // Below the last row there is no menu.
  if (row < 0 || static_cast<std::size_t>(row) >= order_.size()) return;
  const std::uint32_t id = order_[static_cast<std::size_t>(row)];
  const std::vector<bool> shown = menu_items(id);
  QMenu menu(this);
  const char* keys[] = {"tq.file_op_info.menu.open_file", "tq.file_op_info.menu.open_folder",
                        "tq.file_op_info.menu.close", "tq.file_op_info.menu.abort"};
  for (int i = 0; i < 4; ++i) {
    if (!shown[static_cast<std::size_t>(i)]) continue;
    QAction* action = menu.addAction(ui_text(texts_, keys[i]));
    QObject::connect(action, &QAction::triggered, this, [this, i, id] {
      if (i == 0) open_file(id);
      if (i == 1) open_folder(id);
      if (i >= 2) delete_operation(id);
    });
  }
  if (!menu.isEmpty()) menu.exec(table_->viewport()->mapToGlobal(at));
}

}  // namespace ui
