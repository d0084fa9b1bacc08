#include "ui/settings/vpn_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "base/net/ip_address.h"
#include "config/store/config_location.h"
#include "ui/settings/page_controls.h"
#include "ui/settings/setting_access.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_auto[] = "tq.vpn.auto_config";
constexpr char k_start[] = "tq.vpn.start_ip";
constexpr char k_netmask[] = "tq.vpn.default_netmask";
constexpr int32_t k_where = config::config_location_system;

// The address of a key text as it is shown; empty when it is none.
QString shown_address(const base::string_t& key_text) {
  base::ip_address_t address;
  if (!address.parse_key_text(key_text)) return QString();
  return qtext(address.to_string());
}
}  // namespace

vpn_page_t::vpn_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
}

void vpn_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto* status = new QFormLayout;
  service_status_ = new QLabel;
  status->addRow(ui_text(texts, "tq.cfg.vpn.osx_service_status"), service_status_);
  layout->addLayout(status);
  auto* box = new QGroupBox(ui_text(texts, "tq.cfg.vpn.default"), this);
  auto* form = new QFormLayout(box);
  auto_config_ = new QCheckBox(ui_text(texts, "tq.cfg.vpn.auto_start"));
  start_ip_ = new QLineEdit;
  netmask_ = new QLineEdit;
  start_ip_label_ = new QLabel(ui_text(texts, "tq.cfg.vpn.start_ip"));
  netmask_label_ = new QLabel(ui_text(texts, "tq.cfg.vpn.default_subnet"));
  form->addRow(auto_config_);
  form->addRow(start_ip_label_, start_ip_);
  form->addRow(netmask_label_, netmask_);
  layout->addWidget(box);
  layout->addStretch(1);
  connect(auto_config_, &QCheckBox::clicked, this,
          [this](bool on) { setting_t<bool>(context().provider, k_where, k_auto).write(on); });
  connect(start_ip_, &QLineEdit::editingFinished, this, [this] { entered(start_ip_, k_start); });
  connect(netmask_, &QLineEdit::editingFinished, this, [this] { entered(netmask_, k_netmask); });
  redraw();
}

void vpn_page_t::update_locked_state() {
  if (is_loaded()) redraw();
}

void vpn_page_t::redraw() {
  config::config_provider_t* provider = context().provider;
  const bool connected = context().is_global_service();
  const bool editable = !window_locked() && connected;
  const setting_read_t<bool> automatic =
      setting_t<bool>(provider, config::config_location_none, k_auto).read();
  const setting_read_t<base::string_t> start =
      setting_t<base::string_t>(provider, config::config_location_none, k_start).read();
  const setting_read_t<base::string_t> mask =
      setting_t<base::string_t>(provider, config::config_location_none, k_netmask).read();
  start_ip_->setText(shown_address(start.value));
  netmask_->setText(shown_address(mask.value));
  auto_config_->setChecked(automatic.value);
  start_ip_->setEnabled(editable && !start.forced);
  netmask_->setEnabled(editable && !mask.forced);
  start_ip_label_->setEnabled(start_ip_->isEnabled());
  netmask_label_->setEnabled(netmask_->isEnabled());
  auto_config_->setEnabled(editable && !automatic.forced);
  service_status_->setText(ui_text(*context().texts, connected
                                                         ? "tq.cfg.vpn.osx_service_installed"
                                                         : "tq.cfg.vpn.osx_service_not_installed"));
}

void vpn_page_t::entered(QLineEdit* field, const char* key) {
  base::ip_address_t address;
  if (!address.parse(store_text(field->text().trimmed()))) {
    redraw();
    return;
  }
  context().provider->set(k_where, key, address.key_text());
}

}  // namespace ui
