#include "ui/settings/permissions_page.h"

#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "config/store/config_location.h"
#include "service/security/permission_profiles.h"
#include "ui/settings/setting_access.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr char k_clipboard[] = "tq.security.frontend_clipboard";
constexpr char k_clipboard_files[] = "tq.security.frontend_clipboard_files";
constexpr char k_lock_remote[] = "tq.security.sess.lock_remote_account";
constexpr char k_enable_previous[] = "tq.security.permission_profiles.enable_previous_session";

base::logger_t& logger() {
  static base::logger_t log("settings");
  return log;
}

}  // namespace

permissions_page_t::permissions_page_t(const settings_context_t& context)
    : settings_page_t(context) {
  setObjectName(QStringLiteral("tq.settings.perms"));
}

QString permissions_page_t::page_title() const {
  return ui_text(*context().texts, "tq.cfg.sec.perm.permissions");
}

QIcon permissions_page_t::page_icon() const {
  return QIcon::fromTheme(QStringLiteral("permission-profile"));
}

bool permissions_page_t::is_hidden() const {
  return !client_config_t(context().provider).allows(client_feature_t::security_settings);
}

void permissions_page_t::build() {
  app::i_ui_texts_t& texts = *context().texts;
  const client_config_t config(context().provider);
  auto* layout = new QVBoxLayout(this);
  if (config.allows(client_feature_t::outgoing_connections)) {
    intent_box_ =
        new QGroupBox(ui_text(texts, "tq.cfg.sec.perm.profile.hint_when_I_Connect"), this);
    auto* box = new QVBoxLayout(intent_box_);
    sync_clipboard_ = new QCheckBox(ui_text(texts, "tq.cfg.sec.perm.frontend_clipboard"));
    sync_clip_files_ = new QCheckBox(ui_text(texts, "tq.cfg.sec.perm.frontend_clipboard_files"));
    lock_desktop_ = new QCheckBox(ui_text(texts, "tq.cfg.sec.sess.lock_remote_account"));
    for (QCheckBox* check : {sync_clipboard_, sync_clip_files_, lock_desktop_}) {
      box->addWidget(check);
    }
    const struct {
      QCheckBox* box;
      const char* key;
    } actions[] = {{sync_clipboard_, k_clipboard},
                   {sync_clip_files_, k_clipboard_files},
                   {lock_desktop_, k_lock_remote}};
    for (const auto& action : actions) {
      QCheckBox* check = action.box;
      const char* key = action.key;
      connect(check, &QCheckBox::clicked, this, [this, check, key] {
        write_flag(context().provider, config::config_location_system, key, check->isChecked());
        setup_intents_box();
      });
    }
    layout->addWidget(intent_box_);
  }
  if (config.allows(client_feature_t::incoming_connections)) {
    profiles_box_ = new QGroupBox(ui_text(texts, "tq.cfg.sec.perm.permission_profiles"), this);
    auto* box = new QVBoxLayout(profiles_box_);
    open_manager_ = new QPushButton(ui_text(texts, "tq.cfg.permission_profiles.title"));
    clear_recents_ = new QPushButton;
    box->addWidget(open_manager_);
    box->addWidget(clear_recents_);
    connect(open_manager_, &QPushButton::clicked, this, [this] { show_permission_profiles(); });
    connect(clear_recents_, &QPushButton::clicked, this, [this] {
      app::permission_profiles_t profiles(context().provider);
      profiles.clear_previous_session_profiles();
      setup_profiles_box();
    });
    layout->addWidget(profiles_box_);
  }
  layout->addStretch(1);
  setup_profiles_box();
  setup_intents_box();
}

void permissions_page_t::update_locked_state() {
  if (!is_loaded()) return;
  setup_profiles_box();
  setup_intents_box();
}

void permissions_page_t::setup_intents_box() {
  if (intent_box_ == nullptr) return;
  const bool locked = window_locked();
  const setting_read_t<bool> clipboard = read_flag(context().provider, k_clipboard);
  const setting_read_t<bool> files = read_flag(context().provider, k_clipboard_files);
  const setting_read_t<bool> lock = read_flag(context().provider, k_lock_remote);
  sync_clipboard_->setChecked(clipboard.value);
  sync_clipboard_->setEnabled(!clipboard.forced && !locked);
  sync_clip_files_->setChecked(files.value && clipboard.value);
  sync_clip_files_->setEnabled(!files.forced && sync_clipboard_->isChecked() && !locked);
  lock_desktop_->setChecked(lock.value);
  lock_desktop_->setEnabled(!lock.forced && !locked);
}

void permissions_page_t::setup_profiles_box() {
  if (profiles_box_ == nullptr) return;
  const bool locked = window_locked();
  app::permission_profiles_t profiles(context().provider);
  setting_t<uint32_t> remembering(context().provider, config::config_location_none,
                                  k_enable_previous);
  const bool on = remembering.read().value == 1;
  clear_recents_->setToolTip(ui_text(*context().texts, "tq.cfg.sec.clear_prev_profiles.tt"));
  const uint32_t count = profiles.previous_session_profile_count();
  clear_recents_->setText(ui_text(*context().texts, "tq.cfg.sec.clear_prev_profiles") +
                          QStringLiteral(" (%1)").arg(count));
  clear_recents_->setEnabled(count != 0 && on && !locked);
  open_manager_->setEnabled(!locked);
}

void permissions_page_t::show_permission_profiles() { open_editor(false); }

void permissions_page_t::open_profiles_with_change_password() { open_editor(true); }

void permissions_page_t::open_editor(bool change_password) {
  if (editor_) {
    editor_->raise();
    editor_->activateWindow();
    return;
  }
  editor_ = new profile_editor_t(context(), this);
  editor_->setAttribute(Qt::WA_DeleteOnClose);
  editor_->set_change_ua_password_mode(change_password);
  editor_->show();
  // The sheet takes the keyboard as it opens, as the window did.
  editor_->activateWindow();
  logger().info("Permission profiles editor shown");
}

}  // namespace ui
