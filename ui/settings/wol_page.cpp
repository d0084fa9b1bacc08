#include "ui/settings/wol_page.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <thread>

#include "app/client/wol_group_sync.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "platform/main_queue.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_mode[] = "tq.wol.mode";
constexpr char k_dark_wake[] = "tq.ui.disable_darkwake";
constexpr int32_t k_where = config::config_location_system;
constexpr int k_min_id_length = 6;
}  // namespace

wol_page_t::wol_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
  show_error = [this](int kind) {
    const char* title = "";
    const char* text = "";
    if (kind == invalid_id) {
      title = "tq.dlg.closed.invalid_addr.title";
      text = "tq.dlg.closed.invalid_addr.message";
    } else if (kind == duplicate_id) {
      title = "tq.dlg.closed.wol_duplicate_id.title";
      text = "tq.dlg.closed.wol_duplicate_id.text";
    } else if (kind == not_connected) {
      title = "tq.dlg.closed.not_connected.title";
    }
    app::i_ui_texts_t& texts = *this->context().texts;
    QMessageBox box(QMessageBox::Warning, *title ? ui_text(texts, title) : QString(),
                    *text ? ui_text(texts, text) : QString(), QMessageBox::NoButton, this);
    box.addButton(ui_text(texts, "tq.dlg.ok"), QMessageBox::AcceptRole);
    box.exec();
  };
  detect_sleep_proxy = [] { return false; };  // the shell's probe finds none on Linux
}

wol_page_t::~wol_page_t() { *alive_ = false; }

void wol_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  global_ = context().is_global_service();
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(ui_text(texts, "tq.cfg.wol.mode"), this);
  auto* box_layout = new QVBoxLayout(box);
  mode_ = std::make_unique<choice_group_t>(this);
  mode_->add(ui_text(texts, "tq.cfg.wol.mode.off"), 0, box_layout);
  mode_->add(ui_text(texts, "tq.cfg.wol.mode.on_auto"), 1, box_layout);
  mode_->add(ui_text(texts, "tq.cfg.wol.mode.on_manual"), 2, box_layout);
  info_ = new QLabel(ui_text(texts, "tq.cfg.wol.mode.on_manual.hint"));
  info_->setWordWrap(true);
  help_ = new QToolButton;
  help_->setObjectName(QStringLiteral("wol_help"));
  help_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  help_->setAutoRaise(true);
  auto* info_row = new QHBoxLayout;
  info_row->addWidget(info_, 1);
  info_row->addWidget(help_, 0, Qt::AlignTop);
  box_layout->addLayout(info_row);
  table_ = new QListWidget;
  box_layout->addWidget(table_);
  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton(QStringLiteral("+"));
  remove_ = new QPushButton(QStringLiteral("\u2212"));
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  box_layout->addLayout(buttons);
  layout->addWidget(box);
  auto* wifi = new QHBoxLayout;
  wifi_label_ = new QLabel(ui_text(texts, "tq.cfg.wol.wifi"));
  wifi_support_ = new QLabel;
  wifi->addWidget(wifi_label_);
  wifi->addWidget(wifi_support_);
  wifi->addStretch(1);
  layout->addLayout(wifi);
  dark_wake_ = new QCheckBox(ui_text(texts, "tq.cfg.wol.disable_darkwake"));
  layout->addWidget(dark_wake_);
  layout->addStretch(1);

  connect(mode_->group(), &QButtonGroup::buttonClicked, this, [this] {
    uint32_t mode = 0;
    if (mode_->checked_value(mode)) context().provider->set_uint32(k_where, k_mode, mode);
    refresh();
  });
  connect(add_, &QPushButton::clicked, this, [this] { insert_desk(); });
  connect(remove_, &QPushButton::clicked, this, [this] { remove_desk(); });
  connect(table_, &QListWidget::itemDoubleClicked, this, [this] { insert_desk(); });
  connect(table_, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { entry_edited(item); });
  // Escape in the new row drops it; the table is rebuilt once the editor
  // has closed.
  connect(table_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint != QAbstractItemDelegate::RevertModelCache) return;
            QMetaObject::invokeMethod(
                this,
                [this] {
                  if (edit_mode_) cancel_entry();
                },
                Qt::QueuedConnection);
          });
  connect(help_, &QToolButton::clicked, this, [this] {
    const QUrl url = tracked_link(*context().texts, "tq.cfg.wol.help_link.href");
    if (url.isValid() && context().open_url) {
      context().open_url(url.toString(QUrl::FullyEncoded).toStdString());
    }
  });
  connect(dark_wake_, &QCheckBox::clicked, this, [this](bool on) {
    context().provider->set_bool(config::config_location_user, k_dark_wake, on);
  });

  if (global_) {
    wifi_support_->setText(QStringLiteral("detecting..."));
    QPointer<QLabel> label = wifi_support_;
    std::function<bool()> probe = detect_sleep_proxy;
    std::weak_ptr<bool> alive = alive_;
    // The answer goes through the process's main queue (pumped by Qt's loop),
    // whose lock orders the probe thread's copy before the main thread's use.
    std::thread([label, probe, alive] {
      const bool found = probe();
      platform::main_queue().post([label, found, alive] {
        if (alive.expired() || !label) return;
        label->setText(QString::fromLatin1(found ? "supported" : "not supported"));
      });
    }).detach();
    // A preference of this program alone, without a built-in default.
    dark_wake_->setChecked(config::read_bool_setting(context().provider, k_dark_wake, false));
  } else {
    wifi_support_->setText(QStringLiteral("n/a"));
    dark_wake_->setToolTip(
        QStringLiteral("Not available. Please install Korvane Service to enable this option"));
  }
  if (context().provider != nullptr) {
    // The change may come from any thread; the list is read on the main one.
    std::weak_ptr<bool> alive = alive_;
    group_item_ = std::make_unique<config::config_item_t<base::string_t>>(
        context().provider, config::config_location_system, app::wol_group_sync_t::key_group,
        config::config_callback_t([this, alive] {
          QMetaObject::invokeMethod(
              qApp,
              [this, alive] {
                if (!alive.expired()) group_sync();
              },
              Qt::QueuedConnection);
        }));
  }
  group_sync();
  refresh();
}

void wol_page_t::update_locked_state() {
  if (is_loaded()) refresh();
}

void wol_page_t::refresh() {
  const bool editable = presenter() != nullptr ? !window_locked() : true;
  const uint32_t mode =
      setting_t<uint32_t>(context().provider, config::config_location_none, k_mode).read().value;
  mode_->show(mode);
  table_->setEnabled(editable && mode == 2);
  const bool group_on = editable && mode == 2;
  add_->setEnabled(group_on && add_->property("allowed").toBool());
  remove_->setEnabled(group_on && remove_->property("allowed").toBool());
  mode_->set_enabled(editable);
  info_->setEnabled(editable);
  help_->setEnabled(editable);
  help_->setToolTip(tracked_link(*context().texts, "tq.cfg.wol.help_link.href").toString());
  dark_wake_->setEnabled(editable && global_ && mode != 0);
  wifi_label_->setEnabled(dark_wake_->isEnabled());
  wifi_support_->setEnabled(dark_wake_->isEnabled());
}

void wol_page_t::group_sync() {
  app::wol_group_sync_t* sync = context().wol_group_sync;
  const std::vector<uint32_t> ids = sync != nullptr ? sync->entries() : std::vector<uint32_t>();
  add_->setProperty("allowed", ids.size() < app::wol_group_sync_t::max_entries);
  const base::string_t text =
      setting_t<base::string_t>(context().provider, config::config_location_none,
                                app::wol_group_sync_t::key_group)
          .read()
          .value;
  remove_->setProperty("allowed", !text.empty());
  rows_.clear();
  for (uint32_t id : ids) rows_ << QString::number(id);
  edit_mode_ = false;
  update_group();
  refresh();
}

void wol_page_t::update_group() {
  const int selected = table_->currentRow();
  const QSignalBlocker quiet(table_);
  table_->clear();
  for (const QString& row : rows_) {
    auto* item = new QListWidgetItem(row == QLatin1String(placeholder) ? QString() : row);
    if (row == QLatin1String(placeholder)) {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable);
    } else {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    table_->addItem(item);
  }
  if (selected >= 0 && selected < table_->count()) table_->setCurrentRow(selected);
}

void wol_page_t::insert_desk() {
  if (edit_mode_) return;
  edit_mode_ = true;
  rows_ << QString::fromLatin1(placeholder);
  update_group();
  QListWidgetItem* item = table_->item(table_->count() - 1);
  table_->setCurrentItem(item);
  table_->scrollToItem(item);
  if (table_->isVisible()) table_->editItem(item);
}

void wol_page_t::entry_edited(QListWidgetItem* item) {
  if (!edit_mode_ || item != table_->item(table_->count() - 1)) return;
  const QString text = item->text();
  if (text.trimmed().isEmpty()) return;
  // The table is rebuilt by the answer: not inside the item's own signal.
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        if (edit_mode_ && add_entry(text)) edit_mode_ = false;
      },
      Qt::QueuedConnection);
}

void wol_page_t::cancel_entry() {
  rows_.removeAll(QString::fromLatin1(placeholder));
  edit_mode_ = false;
  update_group();
}

bool wol_page_t::add_entry(const QString& text) {
  if (text == QLatin1String(placeholder)) {
    rows_ << text;
    return true;
  }
  rows_.removeAll(QString::fromLatin1(placeholder));
  QString cleaned = text.trimmed();
  cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
  uint32_t id = 0;
  // The number reader keeps the low 32 bits; a longer id must not wrap
  // into another desk's.
  bool fits = false;
  const qulonglong wide = cleaned.toULongLong(&fits);
  if (cleaned.size() < k_min_id_length || !fits || wide > UINT32_MAX ||
      !base::try_string_to_uint32(store_text(cleaned), id)) {
    error(invalid_id);
    return false;
  }
  app::wol_group_sync_t* sync = context().wol_group_sync;
  if (sync != nullptr && sync->contains(id)) {
    error(duplicate_id);
    return false;
  }
  if (sync == nullptr || !sync->is_connected()) {
    error(not_connected);
    return false;
  }
  if (!sync->add_entry(id)) {
    error(not_connected);
    return false;
  }
  rows_ << text;
  update_group();
  return true;
}

void wol_page_t::remove_desk() {
  const int row = table_->currentRow();
  if (row < 0 || row >= rows_.size()) return;
  if (edit_mode_) {
    cancel_entry();
    return;
  }
  app::wol_group_sync_t* sync = context().wol_group_sync;
  if (sync == nullptr || !sync->is_connected()) {
    error(not_connected);
    return;
  }
  std::vector<uint32_t> ids = sync->entries();
  if (!ids.empty() && row < static_cast<int>(ids.size())) {
    ids.erase(ids.begin() + row);
    sync->send(ids);
    rows_.removeAt(row);
  }
  update_group();
}

void wol_page_t::error(int kind) {
  if (show_error) show_error(kind);
  edit_mode_ = false;
  update_group();
}

}  // namespace ui
