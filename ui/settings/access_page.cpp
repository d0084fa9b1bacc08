#include "ui/settings/access_page.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "service/security/permission_profiles.h"
#include "service/security/two_factor.h"
#include "ui/settings/acl_editor.h"
#include "ui/settings/profile_editor.h"
#include "ui/settings/setting_access.h"
#include "ui/settings/two_factor_sheet.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
constexpr int32_t k_system = config::config_location_system;
constexpr char k_interactive[] = "tq.security.interactive_access";
constexpr char k_tokens[] = "tq.security.allow_logon_token";
constexpr char k_flags[] = "tq.security.two_factor_auth_flags";
constexpr char k_mode[] = "tq.security.auto_disconnect.mode";
constexpr char k_timeout[] = "tq.security.auto_disconnect.timeout";
constexpr char k_discovery[] = "tq.discovery.enabled";
constexpr char k_hidden[] = "tq.discovery.hidden";
constexpr char k_feature[] = "tq.features.two_factor_auth";
// Minutes whose seconds still fit the stored 32 bits.
constexpr uint32_t k_max_minutes = UINT32_MAX / 60;

template <class T>
setting_read_t<T> read(config::config_provider_t* provider, const char* key) {
  return setting_t<T>(provider, config::config_location_none, key).read();
}

// Whole minutes as typed; false for anything else, 0 included.
bool typed_minutes(const QString& text, uint32_t& minutes) {
  const QByteArray bytes = text.trimmed().toUtf8();
  uint32_t value = 0;
  if (!base::try_string_to_uint32(base::string_t(bytes.constData()), value)) return false;
  if (value > k_max_minutes) return false;
  minutes = value;
  return true;
}
}  // namespace

access_page_t::access_page_t(const settings_context_t& context, const page_row_t& row)
    : table_page_t(context, row) {
  setObjectName(QString::fromLatin1(row.id));
}

bool access_page_t::incoming_allowed() const {
  return client_config_t(context().provider).allows(client_feature_t::incoming_connections);
}

void access_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  auto* layout = new QVBoxLayout(this);
  auto text = [&texts](const char* key) { return ui_text(texts, key); };

  interactive_box_ = new QGroupBox(text("tq.cfg.sec.access_mode"), this);
  auto* interactive = new QVBoxLayout(interactive_box_);
  allow_interactive_ = new QCheckBox(text("tq.cfg.sec.access_mode.allow_always"));
  interactive->addWidget(allow_interactive_);

  unattended_box_ = new QGroupBox(text("tq.cfg.sec.access"), this);
  auto* unattended = new QVBoxLayout(unattended_box_);
  auto* password_row = new QHBoxLayout;
  change_password_ = new QPushButton(text("tq.cfg.sec.perm.profile.set_password"));
  preset_note_ = new QLabel(text("tq.connect.share.password_preset"));
  QPalette note = preset_note_->palette();
  note.setColor(QPalette::WindowText, QColor(0xE0, 0x6C, 0x00));
  preset_note_->setPalette(note);
  password_row->addWidget(change_password_);
  password_row->addWidget(preset_note_, 1);
  unattended->addLayout(password_row);
  autostart_ = new QCheckBox(text("tq.cfg.sec.access.launch_mac"));
  unattended->addWidget(autostart_);
  auto* token_row = new QHBoxLayout;
  allow_tokens_ = new QCheckBox(text("tq.cfg.sec.auto_logon.allow_token"));
  allow_tokens_->setToolTip(text("tq.cfg.sec.auto_logon.allow_token_tt"));
  clear_tokens_ = new QPushButton(text("tq.cfg.sec.auto_logon.clear_token"));
  clear_tokens_->setToolTip(text("tq.cfg.sec.auto_logon.clear_token_tt"));
  token_row->addWidget(allow_tokens_, 1);
  token_row->addWidget(clear_tokens_);
  unattended->addLayout(token_row);
  two_factor_ = new QCheckBox(text("tq.cfg.sec.two_factor_auth.enable"));
  permanent_token_ = new QCheckBox(text("tq.cfg.sec.two_factor_auth.permanent_token"));
  volatile_token_ = new QCheckBox(text("tq.cfg.sec.two_factor_auth.volatile_token"));
  unattended->addWidget(two_factor_);
  auto* flags = new QVBoxLayout;
  flags->setContentsMargins(20, 0, 0, 0);
  flags->addWidget(permanent_token_);
  flags->addWidget(volatile_token_);
  unattended->addLayout(flags);

  acl_box_ = new QGroupBox(text("tq.cfg.sec.acl"), this);
  auto* acl = new QHBoxLayout(acl_box_);
  acl_button_ = new QPushButton(text("tq.cfg.sec.acl"));
  acl->addWidget(acl_button_);
  acl->addStretch(1);

  disconnect_box_ = new QGroupBox(text("tq.cfg.sec.auto_disconnect.title"), this);
  auto* disconnect = new QHBoxLayout(disconnect_box_);
  auto_disconnect_ = new QCheckBox(text("tq.cfg.sec.auto_disconnect.enable"));
  minutes_ = new QLineEdit;
  minutes_->setMaximumWidth(70);
  // Whole numbers only; a sign may be typed, which then does not parse.
  minutes_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("\\s*[-+]?\\d*")), minutes_));
  timeout_label_ = new QLabel(text("tq.cfg.sec.auto_disconnect.timeout"));
  apply_ = new QPushButton(text("tq.dlg.apply"));
  disconnect->addWidget(auto_disconnect_);
  disconnect->addWidget(minutes_);
  disconnect->addWidget(timeout_label_);
  disconnect->addStretch(1);
  disconnect->addWidget(apply_);

  discovery_box_ = new QGroupBox(text("tq.cfg.sec.discovery.title"), this);
  auto* discovery = new QVBoxLayout(discovery_box_);
  discovery_ = new QCheckBox(text("tq.cfg.sec.discovery.enabled"));
  hidden_ = new QCheckBox(text("tq.cfg.sec.discovery.hidden"));
  discovery->addWidget(discovery_);
  discovery->addWidget(hidden_);

  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("message"));
  message_->setWordWrap(true);

  if (incoming_allowed()) {
    layout->addWidget(interactive_box_);
    layout->addWidget(unattended_box_);
    layout->addWidget(acl_box_);
    layout->addWidget(disconnect_box_);
  } else {
    // Only discovery is left, at the top of the page.
    for (QGroupBox* box : {interactive_box_, unattended_box_, acl_box_, disconnect_box_}) {
      box->hide();
    }
  }
  layout->addWidget(discovery_box_);
  layout->addWidget(message_);
  layout->addStretch(1);

  config::config_provider_t* provider = context().provider;
  connect(allow_interactive_, &QCheckBox::clicked, this,
          [provider](bool on) { provider->set_uint32(k_system, k_interactive, on ? 0 : 2); });
  connect(allow_tokens_, &QCheckBox::clicked, this,
          [provider](bool on) { setting_t<bool>(provider, k_system, k_tokens).write(on); });
  connect(clear_tokens_, &QPushButton::clicked, this, [this] {
    QPointer<access_page_t> self(this);
    const bool sent =
        context().invalidate_logon_tokens && context().invalidate_logon_tokens([self](bool done) {
          if (self && !done)
            self->message_->setText(ui_text(*self->context().texts, "tq.cfg.sec.not_stored"));
        });
    if (!sent) message_->setText(ui_text(*context().texts, "tq.cfg.sec.not_stored"));
  });
  connect(autostart_, &QCheckBox::clicked, this, [this](bool on) {
    if (context().set_autostart) context().set_autostart(on);
    refresh();
  });
  connect(change_password_, &QPushButton::clicked, this, [this] {
    if (profile_editor_) return;
    profile_editor_ = new profile_editor_t(context(), this);
    profile_editor_->setAttribute(Qt::WA_DeleteOnClose);
    profile_editor_->set_change_ua_password_mode(true);
    profile_editor_->show();
  });
  connect(two_factor_, &QCheckBox::clicked, this, [this](bool on) { toggle_two_factor(on); });
  connect(permanent_token_, &QCheckBox::clicked, this,
          [this] { token_flag_changed(permanent_token_); });
  connect(volatile_token_, &QCheckBox::clicked, this,
          [this] { token_flag_changed(volatile_token_); });
  connect(acl_button_, &QPushButton::clicked, this, [this] {
    if (acl_editor_) return;
    acl_editor_ = new acl_editor_t(context().provider, *context().texts, this);
    acl_editor_->setAttribute(Qt::WA_DeleteOnClose);
    acl_editor_->setWindowModality(Qt::WindowModal);
    acl_editor_->show();
  });
  connect(auto_disconnect_, &QCheckBox::clicked, this, [this, provider](bool on) {
    provider->set_uint32(k_system, k_mode, on ? 1 : 0);
    refresh_disconnect();
  });
  connect(minutes_, &QLineEdit::textEdited, this, [this] { minutes_changed(); });
  connect(minutes_, &QLineEdit::editingFinished, this, [this] { minutes_done(); });
  connect(apply_, &QPushButton::clicked, this, [this] { minutes_done(); });
  connect(discovery_, &QCheckBox::clicked, this,
          [provider](bool on) { setting_t<bool>(provider, k_system, k_discovery).write(on); });
  connect(hidden_, &QCheckBox::clicked, this,
          [provider](bool on) { setting_t<bool>(provider, k_system, k_hidden).write(on); });
  refresh();
}

void access_page_t::showEvent(QShowEvent* event) {
  table_page_t::showEvent(event);
  if (is_loaded()) refresh();
}

void access_page_t::update_locked_state() {
  if (is_loaded()) refresh();
}

void access_page_t::refresh() {
  config::config_provider_t* provider = context().provider;
  app::i_ui_texts_t& texts = *context().texts;
  const bool locked = window_locked();
  if (incoming_allowed()) {
    clear_tokens_->setEnabled(!locked);
    acl_button_->setEnabled(!locked);

    const bool global = context().is_global_service();
    const bool helper = static_cast<bool>(context().autostart_enabled);
    if (!global) {
      autostart_->setToolTip(ui_text(texts, "tq.connect.svc_osx.tooltip"));
    } else if (!helper) {
      autostart_->setToolTip(ui_text(texts, "tq.cfg.sec.access.no_helper"));
    } else {
      autostart_->setToolTip(QString());
    }
    autostart_->setEnabled(global && helper && !locked);
    autostart_->setChecked(global && helper && context().autostart_enabled());

    const setting_read_t<uint32_t> interactive = read<uint32_t>(provider, k_interactive);
    allow_interactive_->setChecked(interactive.value <= 1);
    allow_interactive_->setEnabled(!interactive.forced && !locked);

    app::permission_profiles_t profiles(provider);
    const bool preset = profiles.has_forced_password();
    preset_note_->setVisible(preset);
    change_password_->setEnabled(!locked && !preset);

    const setting_read_t<bool> tokens = read<bool>(provider, k_tokens);
    allow_tokens_->setChecked(tokens.value);
    allow_tokens_->setEnabled(!tokens.forced && !locked);

    refresh_two_factor();
    refresh_disconnect();
  }
  discovery_->setChecked(read<bool>(provider, k_discovery).value);
  hidden_->setChecked(read<bool>(provider, k_hidden).value);
  discovery_->setEnabled(!locked);
  hidden_->setEnabled(!locked);
}

void access_page_t::refresh_two_factor() {
  show_two_factor();
  // Under the system-wide service the key's file is the service's own: only
  // the service can say whether a key is there.
  QPointer<access_page_t> self(this);
  if (context().two_factor_stored && context().two_factor_stored([self](bool stored) {
        if (!self) return;
        self->service_enrolled_ = stored;
        self->show_two_factor();
      })) {
    return;
  }
  service_enrolled_.reset();
}

void access_page_t::show_two_factor() {
  config::config_provider_t* provider = context().provider;
  const bool locked = window_locked();
  const bool enrolled =
      service_enrolled_ ? *service_enrolled_ : app::is_two_factor_enabled(provider);
  bool feature = false;
  {
    base::string_t value;
    feature = provider->get(base::string_t(k_feature), value) &&
              base::try_string_to_bool(value, feature) && feature;
  }
  const uint32_t flags = read<uint32_t>(provider, k_flags).value;
  // On while the enrolment sheet shows, whatever the service said before.
  two_factor_->setChecked(enrolled || (enrolment_ && enrolment_->isVisible()));
  volatile_token_->setChecked((flags & 2) != 0);
  permanent_token_->setChecked((flags & 1) != 0);
  two_factor_->setEnabled(!locked && feature);
  volatile_token_->setEnabled(!locked && feature && two_factor_->isChecked());
  permanent_token_->setEnabled(!locked && feature && two_factor_->isChecked());
}

void access_page_t::toggle_two_factor(bool on) {
  if (!on) {
    permanent_token_->setEnabled(false);
    volatile_token_->setEnabled(false);
    QPointer<access_page_t> self(this);
    const bool sent =
        context().store_two_factor_key &&
        context().store_two_factor_key(base::auto_blob_t(), [self](bool done) {
          if (!self) return;
          if (!done)
            self->message_->setText(ui_text(*self->context().texts, "tq.cfg.sec.not_stored"));
          self->refresh_two_factor();
        });
    if (!sent) {
      message_->setText(ui_text(*context().texts, "tq.cfg.sec.not_stored"));
      refresh_two_factor();
    }
    return;
  }
  if (enrolment_) return;
  // Stays on while the sheet is open; the sheet's end shows the stored state.
  enrolment_ = new two_factor_sheet_t(context(), this);
  enrolment_->setAttribute(Qt::WA_DeleteOnClose);
  enrolment_->setWindowModality(Qt::WindowModal);
  QPointer<access_page_t> self(this);
  enrolment_->finished = [self] {
    if (self) self->refresh_two_factor();
  };
  connect(enrolment_, &QDialog::rejected, this, [this] { refresh_two_factor(); });
  enrolment_->show();
}

void access_page_t::token_flag_changed(QCheckBox* sender) {
  config::config_provider_t* provider = context().provider;
  uint32_t flags = read<uint32_t>(provider, k_flags).value;
  const uint32_t bit = sender == permanent_token_ ? 1u : 2u;
  flags = sender->isChecked() ? (flags | bit) : (flags & ~bit);
  provider->set_uint32(k_system, k_flags, flags);
}

void access_page_t::refresh_disconnect() {
  config::config_provider_t* provider = context().provider;
  app::i_ui_texts_t& texts = *context().texts;
  const bool locked = window_locked();
  const setting_read_t<uint32_t> mode = read<uint32_t>(provider, k_mode);
  const setting_read_t<uint32_t> timeout = read<uint32_t>(provider, k_timeout);
  auto_disconnect_->setChecked(mode.value == 1);
  auto_disconnect_->setEnabled(!locked && !mode.forced);
  minutes_->setEnabled(!locked && !timeout.forced && mode.value == 1);
  minutes_->setText(QString::number(timeout.value / 60));
  timeout_label_->setEnabled(minutes_->isEnabled());
  apply_->setEnabled(false);
  disconnect_box_->setTitle(ui_text(texts, "tq.cfg.sec.auto_disconnect.title"));
}

void access_page_t::minutes_changed() {
  uint32_t minutes = 0;
  const uint32_t stored = read<uint32_t>(context().provider, k_timeout).value;
  apply_->setEnabled(typed_minutes(minutes_->text(), minutes) && minutes * 60 != stored);
}

void access_page_t::minutes_done() {
  uint32_t minutes = 0;
  if (typed_minutes(minutes_->text(), minutes) && minutes != 0) {
    context().provider->set_uint32(k_system, k_timeout, minutes * 60);
  } else {
    const uint32_t stored = read<uint32_t>(context().provider, k_timeout).value;
    minutes_->setText(QString::number(stored / 60));
  }
  apply_->setEnabled(false);
}

}  // namespace ui
