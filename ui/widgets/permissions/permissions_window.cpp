#include "ui/widgets/permissions/permissions_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "ui/widgets/colours.h"
#include "ui/widgets/ui_defaults.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

QPixmap state_dot(permission_state_t state) {
  // Green, red and orange of the shared colour table.
  const int number = state == permission_state_t::granted  ? 20
                     : state == permission_state_t::denied ? 2
                                                           : 10;
  QPixmap dot(12, 12);
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(select_colour(number));
  painter.drawEllipse(QRectF(1, 1, 10, 10));
  return dot;
}

}  // namespace

QUrl permissions_help_url(app::i_ui_texts_t& texts) {
  return ui_link(texts, "tq.help.osx.permissions.href");
}

permissions_window_t::permissions_window_t(app::i_ui_texts_t& texts,
                                           platform::i_permission_probe_t& probe,
                                           config::config_provider_t* settings,
                                           permissions_window_hooks_t hooks, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      texts_(texts),
      probe_(probe),
      settings_(settings),
      hooks_(std::move(hooks)),
      rows_(permission_rows()) {
  if (!hooks_.open_url) hooks_.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  setWindowTitle(ui_text(texts_, "tq.system_permissions.title"));
  auto* layout = new QVBoxLayout(this);
  auto* description = new QLabel(ui_text(texts_, "tq.system_permissions.description"), this);
  description->setWordWrap(true);
  layout->addWidget(description);

  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const permission_row_t& row : rows_) {
    auto* item = new QListWidgetItem(list_);
    auto* cell = new QWidget(list_);
    auto* cell_layout = new QHBoxLayout(cell);
    auto* texts_column = new QVBoxLayout;
    row_widgets_t widgets;
    widgets.name = new QLabel(ui_text(texts_, row.name_key), cell);
    QFont bold = widgets.name->font();
    bold.setBold(true);
    widgets.name->setFont(bold);
    widgets.description = new QLabel(ui_text(texts_, row.description_key), cell);
    widgets.description->setWordWrap(true);
    auto* state_line = new QHBoxLayout;
    widgets.status_icon = new QLabel(cell);
    widgets.status_icon->setFixedSize(12, 12);
    widgets.status = new QLabel(cell);
    state_line->addWidget(widgets.status_icon);
    state_line->addWidget(widgets.status, 1);
    texts_column->addWidget(widgets.name);
    texts_column->addWidget(widgets.description);
    texts_column->addLayout(state_line);
    cell_layout->addLayout(texts_column, 1);
    widgets.restart =
        new QPushButton(ui_text(texts_, "tq.system_permissions.btn.restart_app"), cell);
    widgets.restart->setToolTip(ui_text(texts_, "tq.system_permissions.btn.restart_app"));
    widgets.restart->hide();
    widgets.button = new QPushButton(ui_text(texts_, row.button_key), cell);
    cell_layout->addWidget(widgets.restart);
    cell_layout->addWidget(widgets.button);
    const platform::permission_t type = row.type;
    connect(widgets.button, &QPushButton::clicked, this, [this, type] { open_settings(type); });
    connect(widgets.restart, &QPushButton::clicked, this, [this] { restart_app(); });
    item->setSizeHint(cell->sizeHint());
    list_->setItemWidget(item, cell);
    widgets_.push_back(widgets);
  }
  connect(list_, &QListWidget::currentRowChanged, this, [this] { row_selected(); });
  layout->addWidget(list_, 1);

  instruction_ = new QLabel(this);
  instruction_->setWordWrap(true);
  layout->addWidget(instruction_);
  auto* troubleshooting = new QLabel(ui_text(texts_, "tq.system_permissions.troubleshoting"), this);
  troubleshooting->setWordWrap(true);
  layout->addWidget(troubleshooting);

  auto* buttons = new QHBoxLayout;
  check_box_ = new QCheckBox(ui_text(texts_, "tq.system_permissions.btn.dont_remind"), this);
  connect(check_box_, &QCheckBox::toggled, this,
          [this](bool on) { write_ui_default(settings_, do_not_remind_key, on); });
  reset_ = new QPushButton(ui_text(texts_, "tq.system_permissions.btn.reset_system_prefs"), this);
  connect(reset_, &QPushButton::clicked, this, [this] { reset(); });
  close_ = new QPushButton(ui_text(texts_, "tq.cfg.close"), this);
  connect(close_, &QPushButton::clicked, this, [this] { hide(); });
  buttons->addWidget(check_box_);
  buttons->addStretch(1);
  buttons->addWidget(reset_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  resize(560, 460);
}

void permissions_window_t::set_triggered_by_user(bool by_user) {
  by_user_ = by_user;
  check_box_->setVisible(!by_user_);
}

int permissions_window_t::index_of(platform::permission_t type) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].type == type) return static_cast<int>(i);
  return -1;
}

QPushButton* permissions_window_t::row_button(platform::permission_t type) const {
  const int i = index_of(type);
  return i < 0 ? nullptr : widgets_[static_cast<std::size_t>(i)].button;
}

QPushButton* permissions_window_t::restart_button(platform::permission_t type) const {
  const int i = index_of(type);
  return i < 0 ? nullptr : widgets_[static_cast<std::size_t>(i)].restart;
}

QLabel* permissions_window_t::status_label(platform::permission_t type) const {
  const int i = index_of(type);
  return i < 0 ? nullptr : widgets_[static_cast<std::size_t>(i)].status;
}

void permissions_window_t::refresh() {
  for (permission_row_t& row : rows_) update_permission_row(row, probe_, texts_);
  show_rows();
  list_->setCurrentRow(selected_);
  row_selected();
  list_->setFocus();
}

void permissions_window_t::show_rows() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const permission_row_t& row = rows_[i];
    row_widgets_t& widgets = widgets_[i];
    widgets.restart->setVisible(row.pending);
    if (!row.status_text.isEmpty()) {
      widgets.status->setText(row.status_text);
      widgets.status_icon->setPixmap(state_dot(row.state));
    }
  }
}

void permissions_window_t::row_selected() {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  selected_ = row;
  instruction_->setText(ui_text(texts_, rows_[static_cast<std::size_t>(row)].instruction_key));
}

void permissions_window_t::open_settings(platform::permission_t type) {
  const int i = index_of(type);
  if (i < 0) return;
  permission_row_t& row = rows_[static_cast<std::size_t>(i)];
  // Tested again first: a permission granted meanwhile needs no help page.
  if (probe_.granted(type)) {
    refresh();
    return;
  }
  const QUrl help = permissions_help_url(texts_);
  if (help.isValid()) hooks_.open_url(help);
  // Input works once the display lets it; screen and files need a new start.
  if (type != platform::permission_t::accessibility) row.pending = true;
  refresh();
}

void permissions_window_t::restart_app() {
  write_ui_default(settings_, restarted_key, true);
  if (hooks_.restart) hooks_.restart();
}

void permissions_window_t::reset() {
  remove_ui_default(settings_, accessibility_asked_key);
  remove_ui_default(settings_, disk_warning_key);
  if (hooks_.reset_privacy) hooks_.reset_privacy();
  restart_app();
}

void permissions_window_t::showEvent(QShowEvent* event) {
  check_box_->setVisible(!by_user_);
  QDialog::showEvent(event);
  refresh();
}

bool permissions_window_t::event(QEvent* event) {
  // Back from another program's window: the states may have changed.
  if (event->type() == QEvent::WindowActivate && isVisible()) refresh();
  return QDialog::event(event);
}

}  // namespace ui
