#include "ui/settings/connection_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr char k_direct[] = "tq.tqnet.direct";
constexpr char k_listen_port[] = "tq.tqnet.listen_port";
constexpr char k_mode[] = "tq.tqnet.proxy.mode";
constexpr char k_address[] = "tq.tqnet.proxy.addr";
constexpr char k_port[] = "tq.tqnet.proxy.port";
constexpr char k_auth[] = "tq.tqnet.proxy.auth";
constexpr char k_user[] = "tq.tqnet.proxy.user";
constexpr int32_t k_where = config::config_location_system;
constexpr uint16_t k_shown_default_port = 7070;

// A port typed into a field: digits only, at most 65535. The number
// reader keeps the low 32 bits, so a long text is refused before it wraps.
bool typed_port(const QString& text, uint32_t& port) {
  return text.size() <= 5 && base::try_string_to_uint32(store_text(text), port) && port <= 65535;
}
}  // namespace

const QString connection_page_t::password_placeholder = QString(20, QChar(0x2022));

connection_page_t::connection_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
}

void connection_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto* general = new QGroupBox(ui_text(texts, "tq.cfg.connection.general"), this);
  auto* general_form = new QFormLayout(general);
  allow_direct_ = new QCheckBox(ui_text(texts, "tq.cfg.connection.direct"));
  local_port_label_ = new QLabel(ui_text(texts, "tq.cfg.connection.general.local_port"));
  local_port_ = new QLineEdit;
  comment_label_ = new QLabel(ui_text(texts, "tq.cfg.connection.general.local_port_hint"));
  comment_label_->setWordWrap(true);
  general_form->addRow(allow_direct_);
  general_form->addRow(local_port_label_, local_port_);
  general_form->addRow(comment_label_);

  auto* proxy = new QGroupBox(ui_text(texts, "tq.cfg.connection.proxy"), this);
  auto* proxy_layout = new QVBoxLayout(proxy);
  proxy_mode_ = std::make_unique<choice_group_t>(this);
  proxy_mode_->add(ui_text(texts, "tq.cfg.connection.proxy.never_use"), 0, proxy_layout);
  proxy_mode_->add(ui_text(texts, "tq.cfg.connection.proxy.try_detect"), 1, proxy_layout);
  proxy_mode_->add(ui_text(texts, "tq.cfg.connection.proxy.specific_server"), 2, proxy_layout);
  auto* form = new QFormLayout;
  proxy_label_ = new QLabel(ui_text(texts, "tq.cfg.connection.proxy.server"));
  port_label_ = new QLabel(ui_text(texts, "tq.cfg.connection.proxy.port"));
  user_label_ = new QLabel(ui_text(texts, "tq.cfg.connection.proxy.auth.user"));
  password_label_ = new QLabel(ui_text(texts, "tq.cfg.connection.proxy.auth.passwd"));
  proxy_address_ = new QLineEdit;
  proxy_port_ = new QLineEdit;
  use_auth_ = new QCheckBox(ui_text(texts, "tq.cfg.connection.proxy.auth.use"));
  user_ = new QLineEdit;
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(proxy_label_, proxy_address_);
  form->addRow(port_label_, proxy_port_);
  form->addRow(use_auth_);
  form->addRow(user_label_, user_);
  form->addRow(password_label_, password_);
  proxy_layout->addLayout(form);
  layout->addWidget(general);
  layout->addWidget(proxy);
  layout->addStretch(1);
  for (QLineEdit* port : {local_port_, proxy_port_}) port->setMaxLength(5);

  all_ = {local_port_label_,
          comment_label_,
          proxy_label_,
          port_label_,
          user_label_,
          password_label_,
          local_port_,
          proxy_address_,
          proxy_port_,
          user_,
          password_,
          proxy_mode_->button(0),
          proxy_mode_->button(1),
          proxy_mode_->button(2),
          use_auth_,
          allow_direct_};
  proxy_group_ = {proxy_label_, port_label_,     proxy_address_, proxy_port_, use_auth_,
                  user_label_,  password_label_, user_,          password_};
  auth_group_ = {user_label_, password_label_, user_, password_};

  connect(allow_direct_, &QCheckBox::clicked, this,
          [this](bool on) { setting_t<bool>(context().provider, k_where, k_direct).write(on); });
  for (uint32_t mode : {0u, 1u, 2u}) {
    connect(proxy_mode_->button(mode), &QRadioButton::clicked, this,
            [this, mode] { mode_clicked(mode); });
  }
  connect(use_auth_, &QCheckBox::clicked, this, [this](bool on) {
    setting_t<bool> auth(context().provider, k_where, k_auth);
    auth.write(on);
    enable(auth.read().value, auth_group_);
  });
  connect(local_port_, &QLineEdit::editingFinished, this, [this] { port_entered(); });
  connect(proxy_address_, &QLineEdit::editingFinished, this, [this] { proxy_entered(); });
  connect(proxy_port_, &QLineEdit::editingFinished, this, [this] { proxy_entered(); });
  connect(user_, &QLineEdit::editingFinished, this, [this] { login_entered(); });
  connect(password_, &QLineEdit::editingFinished, this, [this] { login_entered(); });
  refresh();
}

void connection_page_t::showEvent(QShowEvent* event) {
  table_page_t::showEvent(event);
  if (is_loaded()) refresh();
}

void connection_page_t::update_locked_state() {
  if (is_loaded()) refresh();
}

void connection_page_t::enable(bool on, const std::vector<QWidget*>& group) {
  const bool locked = window_locked();
  for (QWidget* widget : group) {
    const bool forced = std::find(disabled_.begin(), disabled_.end(), widget) != disabled_.end();
    widget->setEnabled(on && !forced && !locked);
  }
}

void connection_page_t::refresh() {
  config::config_provider_t* provider = context().provider;
  disabled_.clear();
  const bool locked = window_locked();
  enable(!locked, all_);
  auto forced = [this](std::initializer_list<QWidget*> widgets) {
    disabled_.insert(disabled_.end(), widgets.begin(), widgets.end());
  };
  const setting_read_t<bool> direct =
      setting_t<bool>(provider, config::config_location_none, k_direct).read();
  allow_direct_->setChecked(direct.value);
  allow_direct_->setEnabled(!locked && !direct.forced);
  if (direct.forced) forced({allow_direct_});

  const setting_read_t<uint16_t> listen =
      setting_t<uint16_t>(provider, config::config_location_none, k_listen_port).read();
  local_port_->setText(QString::number(listen.value == 0 ? k_shown_default_port : listen.value));
  local_port_->setEnabled(!locked && !listen.forced);
  if (listen.forced) forced({local_port_, local_port_label_});

  const setting_read_t<uint32_t> mode =
      setting_t<uint32_t>(provider, config::config_location_none, k_mode).read();
  proxy_mode_->show(mode.value);
  proxy_mode_->set_enabled(!locked && !mode.forced);
  if (mode.forced) forced({proxy_mode_->button(0), proxy_mode_->button(1), proxy_mode_->button(2)});

  const setting_read_t<bool> auth =
      setting_t<bool>(provider, config::config_location_none, k_auth).read();
  use_auth_->setChecked(auth.value);
  if (auth.forced) forced({use_auth_});

  const setting_read_t<base::string_t> user =
      setting_t<base::string_t>(provider, config::config_location_none, k_user).read();
  user_->setText(qtext(user.value));
  if (user.forced) forced({user_, user_label_});
  password_->setText(user_->text().isEmpty() ? QString() : password_placeholder);

  const setting_read_t<uint16_t> port =
      setting_t<uint16_t>(provider, config::config_location_none, k_port).read();
  const setting_read_t<base::string_t> address =
      setting_t<base::string_t>(provider, config::config_location_none, k_address).read();
  // An address without a port is not shown.
  proxy_port_->setText(port.value != 0 ? QString::number(port.value) : QString());
  proxy_address_->setText(port.value != 0 ? qtext(address.value) : QString());
  if (address.forced) forced({proxy_address_, proxy_label_});
  if (port.forced) forced({proxy_port_, port_label_});

  enable(mode.value == 2, proxy_group_);
  enable(auth.value && mode.value == 2, auth_group_);
}

void connection_page_t::mode_clicked(uint32_t mode) {
  config::config_provider_t* provider = context().provider;
  setting_t<uint32_t> stored(provider, k_where, k_mode);
  if (stored.read().value != mode) {
    stored.write(mode);
    reconnect();
  }
  proxy_mode_->show(mode);
  enable(mode == 2, proxy_group_);
  if (mode == 2) {
    enable(setting_t<bool>(provider, config::config_location_none, k_auth).read().value,
           auth_group_);
  }
}

void connection_page_t::port_entered() {
  uint32_t port = 0;
  if (!typed_port(local_port_->text(), port)) return;
  setting_t<uint16_t> stored(context().provider, k_where, k_listen_port);
  if (stored.read().value == port) return;
  stored.write(static_cast<uint16_t>(port));
  reconnect();
}

void connection_page_t::proxy_entered() {
  if (proxy_address_->text().isEmpty() || proxy_port_->text().isEmpty()) return;
  uint32_t port = 0;
  if (!typed_port(proxy_port_->text(), port)) return;
  config::config_provider_t* provider = context().provider;
  setting_t<uint16_t> stored_port(provider, k_where, k_port);
  setting_t<base::string_t> stored_address(provider, k_where, k_address);
  const base::string_t address = store_text(proxy_address_->text());
  if (stored_port.read().value == port && stored_address.read().value == address) return;
  stored_port.write(static_cast<uint16_t>(port));
  stored_address.write(address);
  reconnect();
}

void connection_page_t::login_entered() {
  if (user_->text().isEmpty() || password_->text().isEmpty()) return;
  config::config_provider_t* provider = context().provider;
  setting_t<bool>(provider, k_where, k_auth).write(true);
  setting_t<base::string_t>(provider, k_where, k_user).write(store_text(user_->text()));
  if (password_->text() != password_placeholder && context().send_proxy_password) {
    const QByteArray bytes = password_->text().toUtf8();
    context().send_proxy_password(std::string(bytes.constData(), bytes.size()));
  }
  reconnect();
}

void connection_page_t::reconnect() {
  if (context().reconnect_relay) context().reconnect_relay();
}

}  // namespace ui
