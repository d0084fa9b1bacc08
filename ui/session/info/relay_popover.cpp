#include "ui/session/info/relay_popover.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

std::optional<QColor> relay_button_tint(std::uint32_t state) {
  if (state == 1) return QColor(255, 149, 0);
  if (state == 2) return std::nullopt;
  return QColor(251, 65, 55);
}

namespace {

QString q(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

QString or_text(app::i_ui_texts_t& texts, const base::string_t& value, const char* key) {
  return value.empty() ? ui_text(texts, key) : q(value);
}

QString header_of(app::i_ui_texts_t& texts, std::uint32_t state) {
  switch (state) {
    case 0:
      return ui_text(texts, "tq.dlg.netinfo.fatal_header");
    case 1:
      return ui_text(texts, "tq.dlg.netinfo.connecting_header");
    case 2:
      return ui_text(texts, "tq.dlg.netinfo.connected_header");
    default:
      return QString();
  }
}

}  // namespace

std::vector<relay_row_t> relay_rows(app::i_ui_texts_t& texts, std::uint32_t state,
                                    const app::relay_info_t* info) {
  std::vector<relay_row_t> rows;
  rows.push_back({header_of(texts, state), std::nullopt});
  const auto add = [&](const char* key, std::optional<QString> value) {
    rows.push_back({ui_text(texts, key), std::move(value)});
  };
  if (info == nullptr) {
    for (const char* key :
         {"tq.dlg.netinfo.cur_relay", "tq.dlg.netinfo.cur_method", "tq.dlg.netinfo.cur_proxy",
          "tq.dlg.netinfo.cur_proxy_auth", "tq.dlg.netinfo.cur_cipher"}) {
      add(key, std::nullopt);
    }
    return rows;
  }
  add("tq.dlg.netinfo.cur_relay", q(info->relay));
  add("tq.dlg.netinfo.cur_method", q(info->method));
  add("tq.dlg.netinfo.cur_proxy", or_text(texts, info->proxy, "tq.dlg.netinfo.no_proxy"));
  add("tq.dlg.netinfo.cur_proxy_auth",
      or_text(texts, info->proxy_auth, "tq.dlg.netinfo.no_proxy_auth"));
  add("tq.dlg.netinfo.cur_cipher", or_text(texts, info->cipher, "tq.dlg.netinfo.no_cipher"));
  return rows;
}

relay_popover_t::relay_popover_t(app::i_ui_texts_t& texts, relay_source_t source, QWidget* parent)
    : QWidget(parent, Qt::Popup),
      texts_(texts),
      source_(std::move(source)),
      table_(new QTreeWidget(this)),
      activity_(new QLabel(this)),
      spinner_(new QProgressBar(this)),
      reconnect_(new QPushButton(ui_text(texts, "tq.dlg.netinfo.reconnect"), this)) {
  setObjectName("relay_popover");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  table_->setColumnCount(2);
  table_->setHeaderHidden(true);
  table_->setRootIsDecorated(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->header()->setStretchLastSection(true);
  table_->setColumnWidth(0, 170);
  layout->addWidget(table_, 1);
  auto* activity_row = new QHBoxLayout;
  spinner_->setRange(0, 0);  // busy
  spinner_->setMaximumWidth(60);
  activity_row->addWidget(spinner_);
  activity_row->addWidget(activity_, 1);
  layout->addLayout(activity_row);
  layout->addWidget(reconnect_, 0, Qt::AlignRight);
  connect(reconnect_, &QPushButton::clicked, this, [this] { reconnect(); });
  resize(420, 260);
  if (source_.info) {
    const app::relay_info_t now = source_.info();
    refresh(&now);
  } else {
    refresh(nullptr);
  }
}

void relay_popover_t::refresh(const app::relay_info_t* info) {
  const std::uint32_t state = source_.state ? source_.state() : 0;
  activity_->setText(info != nullptr ? q(info->activity) : QString());
  spinner_->setVisible(state == 1);
  if (state == 2) activity_->clear();
  rows_ = relay_rows(texts_, state, info);
  table_->clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto* item = new QTreeWidgetItem(table_);
    item->setText(0, rows_[i].label);
    if (rows_[i].value) item->setText(1, *rows_[i].value);
    if (i == 0) {
      QFont bold = item->font(0);
      bold.setBold(true);
      item->setFont(0, bold);
      item->setFirstColumnSpanned(true);
    }
  }
}

void relay_popover_t::reconnect() {
  refresh(nullptr);
  if (source_.reconnect) source_.reconnect();
}

}  // namespace ui
