#include "ui/session/features/tunnel_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "netservices/tunnel/startup_script_settings.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr int column_local_host = 0;
constexpr int column_local_port = 1;
constexpr int column_direction = 2;
constexpr int column_remote_host = 3;
constexpr int column_remote_port = 4;
constexpr int column_action = 5;

QString q(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

tunnel_dialog_t::tunnel_dialog_t(app::i_ui_texts_t& texts, config::config_provider_t& provider,
                                 QWidget* parent)
    : QDialog(parent),
      texts_(texts),
      provider_(provider),
      title_(new QLabel(ui_text(texts, "tq.tcp_tunnel.setup"), this)),
      table_(new QTableWidget(0, 6, this)),
      script_box_(new QCheckBox(ui_text(texts, "tq.tcp_tunnel.enable_script"), this)),
      terminal_box_(new QCheckBox(ui_text(texts, "tq.tcp_tunnel.script_in_terminal"), this)),
      script_body_(new QPlainTextEdit(this)),
      error_(new QLabel(this)),
      save_(new QPushButton(ui_text(texts, "tq.tcp_tunnel.save"), this)),
      cancel_(new QPushButton(ui_text(texts, "tq.dlg.cancel"), this)) {
  setObjectName("tunnel_dialog");
  setWindowTitle(title_->text());
  auto* layout = new QVBoxLayout(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  layout->addWidget(title_);
  table_->setHorizontalHeaderLabels(
      {ui_text(texts, "tq.tcp_tunnel.local_host"), ui_text(texts, "tq.tcp_tunnel.local_port"),
       QString::fromUtf8("\u2190\u2192"), ui_text(texts, "tq.tcp_tunnel.remote_host"),
       ui_text(texts, "tq.tcp_tunnel.remote_port"), QString()});
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(column_direction, QHeaderView::Fixed);
  table_->horizontalHeader()->setSectionResizeMode(column_action, QHeaderView::Fixed);
  table_->setColumnWidth(column_direction, 40);
  table_->setColumnWidth(column_action, 32);
  layout->addWidget(table_, 1);
  layout->addWidget(script_box_);
  layout->addWidget(terminal_box_);
  script_body_->setFixedHeight(55);
  script_body_->setTabChangesFocus(false);
  layout->addWidget(script_body_);
  QPalette red = error_->palette();
  red.setColor(QPalette::WindowText, QColor(200, 30, 30));
  error_->setPalette(red);
  layout->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  save_->setDefault(true);
  layout->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  connect(script_box_, &QCheckBox::clicked, this, [this](bool on) {
    script_.enabled = on;
    script_body_->setEnabled(on);
    script_body_->setVisible(on);
    terminal_box_->setVisible(on);
  });
  connect(terminal_box_, &QCheckBox::clicked, this, [this](bool on) { script_.in_terminal = on; });
  resize(720, 420);
  refresh_script();
}

void tunnel_dialog_t::set_rules(const app::tcp_tunnel_rules_t& forward,
                                const app::tcp_tunnel_rules_t& reverse) {
  forward_ = std::make_unique<app::tcp_tunnel_rules_t>(forward);
  reverse_ = std::make_unique<app::tcp_tunnel_rules_t>(reverse);
  if (forward_->rule_count() == 0) {
    forward_->append_rule(app::tcp_tunnel_rule_t::new_rule(
        forward_->alias().empty() ? app::tcp_tunnel_rule_t::kind_client_id
                                  : app::tcp_tunnel_rule_t::kind_alias));
  }
  rebuild_rows();
  fill_table();
}

void tunnel_dialog_t::set_script(const startup_script_config_t& script) {
  script_ = script;
  refresh_script();
}

bool tunnel_dialog_t::script_feature() {
  base::string_t text;
  bool on = false;
  return provider_.get(key_script_feature, text) && base::try_string_to_bool(text, on) && on;
}

void tunnel_dialog_t::refresh_script() {
  if (!script_feature()) {
    script_box_->hide();
    terminal_box_->hide();
    script_body_->hide();
    return;
  }
  script_box_->show();
  script_box_->setChecked(script_.enabled);
  terminal_box_->setChecked(script_.in_terminal);
  terminal_box_->setVisible(script_.enabled);
  script_body_->setVisible(script_.enabled);
  script_body_->setEnabled(script_.enabled);
  script_body_->setPlainText(q(script_.script));
}

void tunnel_dialog_t::rebuild_rows() {
  rows_.clear();
  const QString peer =
      forward_->alias().empty() ? QString::number(forward_->peer_id()) : q(forward_->alias());
  rows_.push_back({true, format_ui_text(texts_, "tq.tcp_tunnel.rules_for_fwd", {peer}), {}});
  for (const auto& item : items_from_rules(*forward_)) rows_.push_back({false, {}, item});
  rows_.push_back({true, format_ui_text(texts_, "tq.tcp_tunnel.rules_for_bwd", {peer}), {}});
  for (const auto& item : items_from_rules(*reverse_)) rows_.push_back({false, {}, item});
}

QLineEdit* tunnel_dialog_t::field(int row, int column) const {
  if (column != column_local_host && column != column_local_port && column != column_remote_host &&
      column != column_remote_port) {
    return nullptr;
  }
  return qobject_cast<QLineEdit*>(table_->cellWidget(row, column));
}

void tunnel_dialog_t::fill_table() {
  table_->clearSpans();
  table_->setRowCount(int(rows_.size()));
  // Ports are at most five plain digits, whatever the locale.
  const QRegularExpression port_digits("[0-9]{0,5}");
  for (int r = 0; r < int(rows_.size()); ++r) {
    for (int c = 0; c < 6; ++c) table_->removeCellWidget(r, c);
    const row_t& row = rows_[std::size_t(r)];
    if (row.header) {
      table_->setSpan(r, 0, 1, 6);
      auto* cell = new QWidget;
      auto* line = new QHBoxLayout(cell);
      line->setContentsMargins(4, 0, 4, 0);
      auto* label = new QLabel(row.header_text);
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
      line->addWidget(label, 1);
      auto* add = new QToolButton;
      add->setText("+");
      add->setObjectName(r == 0 ? "add_forward" : "add_reverse");
      const bool forward = r == 0;
      connect(add, &QToolButton::clicked, this, [this, forward] { add_rule(forward); });
      line->addWidget(add);
      table_->setCellWidget(r, 0, cell);
      continue;
    }
    const tunnel_item_t& item = row.item;
    const auto edit = [&](int column, const QString& text, bool editable, bool port) {
      auto* field = new QLineEdit(text);
      field->setFrame(false);
      field->setReadOnly(!editable);
      if (port) {
        field->setPlaceholderText("Port");
        field->setMaxLength(5);
        field->setValidator(new QRegularExpressionValidator(port_digits, field));
      }
      table_->setCellWidget(r, column, field);
    };
    edit(column_local_host, item.local_address, item.reverse, false);
    edit(column_local_port, item.local_port, true, true);
    auto* arrow = new QLabel(QString::fromUtf8(item.reverse ? "\u2190" : "\u2192"));
    arrow->setAlignment(Qt::AlignCenter);
    table_->setCellWidget(r, column_direction, arrow);
    edit(column_remote_host, item.remote_address, !item.reverse, false);
    edit(column_remote_port, item.remote_port, true, true);
    auto* remove = new QToolButton;
    remove->setText(QString::fromUtf8("\u2715"));
    connect(remove, &QToolButton::clicked, this, [this, r] { delete_rule(r); });
    table_->setCellWidget(r, column_action, remove);
  }
}

void tunnel_dialog_t::fetch() {
  for (int r = 0; r < int(rows_.size()); ++r) {
    row_t& row = rows_[std::size_t(r)];
    if (row.header) continue;
    if (auto* f = field(r, column_local_host)) row.item.local_address = f->text();
    if (auto* f = field(r, column_local_port)) row.item.local_port = f->text();
    if (auto* f = field(r, column_remote_host)) row.item.remote_address = f->text();
    if (auto* f = field(r, column_remote_port)) row.item.remote_port = f->text();
  }
}

void tunnel_dialog_t::add_rule(bool forward) {
  fetch();
  tunnel_item_t item;
  item.reverse = !forward;
  (forward ? item.remote_address : item.local_address) = "localhost";
  std::size_t at = rows_.size();
  if (forward) {
    at = 1;
    for (std::size_t r = rows_.size(); r-- > 1;) {
      if (rows_[r].header) {
        at = r;
        break;
      }
    }
  }
  rows_.insert(rows_.begin() + std::ptrdiff_t(at), row_t{false, {}, item});
  fill_table();
}

void tunnel_dialog_t::delete_rule(int row) {
  fetch();
  if (row <= 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].header) return;
  rows_.erase(rows_.begin() + row);
  fill_table();
}

void tunnel_dialog_t::update_error() {
  const QString warning = QString::fromUtf8("\u26a0\ufe0f ");
  if (forward_->has_duplicates() || reverse_->has_duplicates()) {
    error_->setText(warning + ui_text(texts_, "tq.tcp_tunnel.duplicates"));
  } else if (forward_->has_incomplete() || reverse_->has_incomplete()) {
    error_->setText(warning + ui_text(texts_, "tq.tcp_tunnel.empty_ports"));
  } else {
    error_->clear();
  }
}

bool tunnel_dialog_t::save() {
  if (!forward_ || !reverse_) return false;
  fetch();
  error_->clear();
  std::vector<tunnel_item_t> items;
  for (const row_t& row : rows_) {
    if (!row.header) items.push_back(row.item);
  }
  store_items(*forward_, items);
  store_items(*reverse_, items);
  if (forward_->has_errors() || reverse_->has_errors()) {
    update_error();
    return false;
  }
  forward_->save(provider_);
  reverse_->save(provider_);
  if (script_feature()) {
    script_.script = base::string_t(script_body_->toPlainText().toUtf8().constData());
    app::save_startup_script(provider_, script_);
  }
  if (callback_) callback_(0);
  accept();
  return true;
}

void tunnel_dialog_t::cancel() {
  if (callback_) callback_(1);
  reject();
}

}  // namespace ui
