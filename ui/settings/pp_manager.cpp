#include "ui/settings/pp_manager.h"

#include "config/store/config_item.h"
#include "platform/whiteboard_support.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

base::string_t core_text(const QString& text) { return base::string_t(text.toUtf8().constData()); }

QString ui_name(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }

QStringList ui_names(const app::profile_id_list_t& names) {
  QStringList list;
  for (const base::string_t& name : names) list << ui_name(name);
  return list;
}

// Feature switches read from any layer; a missing or odd value leaves the
// feature on, as the built-in defaults have it.
bool feature_on(config::config_provider_t* store, const char* key) {
  return config::read_bool_setting(store, key, true);
}

}  // namespace

std::uint32_t permission_dependency(std::uint32_t permission) {
  switch (permission) {
    case app::permission_block_input:
    case app::permission_sas:
    case app::permission_lock_desk:
    case app::permission_privacy_feature:
    case app::permission_restart:
      return app::permission_input;
    case app::permission_clipboard_files:
      return app::permission_clipboard;
    default:
      return app::permission_count;
  }
}

pp_manager_t::pp_manager_t(config::config_provider_t* store, app::i_ui_texts_t& texts,
                           pp_gates_t gates, std::function<void()> changed)
    : store_(store), texts_(texts), gates_(std::move(gates)), changed_(std::move(changed)) {
  config::config_callback_t listener;
  if (changed_) listener = config::config_callback_t([this] { changed_(); });
  profiles_ = std::make_unique<app::permission_profiles_t>(store_, listener);
}

pp_manager_t::~pp_manager_t() = default;

bool pp_manager_t::can_create() {
  config::config_item_t<uint32_t> item(store_, config::config_location_none,
                                       "tq.security.permission_profiles.can_create");
  return item.get() != 0;
}

QStringList pp_manager_t::profile_names() {
  return ui_names(profiles_->display_names(true, false));
}

QStringList pp_manager_t::localized_profile_names() {
  QStringList list;
  for (const base::string_t& name : profiles_->display_names(true, false)) {
    list << ui_name(app::permission_profiles_t::translated_profile_names(name, &texts_));
  }
  return list;
}

QStringList pp_manager_t::editable_profile_names() {
  return ui_names(profiles_->editable_profile_names());
}

QStringList pp_manager_t::deleteable_profile_names() {
  return ui_names(profiles_->deletable_profile_names());
}

QString pp_manager_t::unattended_access_profile_name() {
  return QString::fromLatin1(app::permission_profiles_t::unattended_access_profile_name());
}

bool pp_manager_t::test_profile_name(const QString& name) {
  return profiles_->exists(core_text(name));
}

QString pp_manager_t::error_for_profile(const QString& name) {
  const app::name_check_t check = profiles_->check_name(core_text(name), &texts_);
  if (check.ok) return QString();
  return check.message.empty() ? QStringLiteral("?") : ui_name(check.message);
}

void pp_manager_t::add_profile(const QString& name) {
  if (!can_create()) return;
  profiles_->create_profile(core_text(name));
}

void pp_manager_t::remove_profile(const QString& name) {
  if (!profile_names().contains(name)) return;
  profiles_->remove_profile(core_text(name));
}

void pp_manager_t::rename_profile(const QString& from, const QString& to) {
  if (!can_create() || !profile_names().contains(from)) return;
  profiles_->rename_profile(core_text(from), core_text(to));
}

bool pp_manager_t::is_enabled(const QString& name) {
  return profiles_->load_profile(core_text(name)).is_enabled();
}

bool pp_manager_t::is_shown_in_accept_window(const QString& name) {
  return profiles_->load_profile(core_text(name)).is_shown_in_accept_window();
}

bool pp_manager_t::is_profile_switchable(const QString& name) {
  return !profiles_->load_profile(core_text(name)).enabled_forced;
}

void pp_manager_t::set_enabled(bool on, const QString& name) {
  app::permission_profile_t record = profiles_->load_profile(core_text(name));
  record.enabled = on ? 1 : 0;
  profiles_->save_enabled(core_text(name), record);
}

bool pp_manager_t::profile_password_is_locked(const QString& name) {
  return profiles_->load_profile(core_text(name)).is_password_forced();
}

bool pp_manager_t::profile_has_password(const QString& name) {
  return profiles_->load_profile(core_text(name)).has_password();
}

bool pp_manager_t::set_password(const QString& password, const QString& name) {
  QByteArray bytes = password.toUtf8();
  base::string_t text(bytes.constData());
  // The caller's copy is the only one left once the call returns.
  bytes.fill('\0');
  const bool stored = profiles_->set_password(core_text(name), text);
  text.wipe();
  return stored;
}

bool pp_manager_t::is_supported_by_install(std::uint32_t permission, bool global_service) {
  if (global_service) return true;
  return permission != app::permission_block_input && permission != app::permission_vpn &&
         permission != app::permission_restart;
}

bool pp_manager_t::is_supported_by_feature(std::uint32_t permission,
                                           config::config_provider_t* store, bool whiteboard) {
  switch (permission) {
    case app::permission_file_manager:
      return feature_on(store, "tq.features.file_manager");
    case app::permission_record_session:
      return feature_on(store, "tq.features.sess_record");
    case app::permission_tcp_tunnel:
      return feature_on(store, "tq.features.tcp_tun");
    case app::permission_vpn:
      return feature_on(store, "tq.features.vpn");
    case app::permission_whiteboard:
      return whiteboard;
    default:
      return true;
  }
}

bool pp_manager_t::is_supported_by_install(std::uint32_t permission) {
  return is_supported_by_install(permission, gates_.global_service && gates_.global_service());
}

bool pp_manager_t::is_supported_by_feature(std::uint32_t permission) {
  const bool whiteboard =
      gates_.whiteboard ? gates_.whiteboard() : platform::whiteboard_available();
  return is_supported_by_feature(permission, store_, whiteboard);
}

bool pp_manager_t::is_permitted_for(std::uint32_t permission, const QString& name) {
  const app::permission_profile_t record = profiles_->load_profile(core_text(name));
  return record.is_permission_on(permission) && is_supported_by_install(permission) &&
         is_supported_by_feature(permission);
}

bool pp_manager_t::is_unlocked_for(std::uint32_t permission, const QString& name, QString* reason) {
  const std::uint32_t needed = permission_dependency(permission);
  const bool dependency = needed == app::permission_count || is_permitted_for(needed, name);
  const bool forced = profiles_->load_profile(core_text(name)).is_permission_forced(permission);
  const bool feature = is_supported_by_feature(permission);
  const bool install = is_supported_by_install(permission);
  const bool unlocked = dependency && !forced && feature && install;
  if (!unlocked && reason != nullptr) {
    if (!feature) {
      *reason = QStringLiteral("Disabled by system administrator");
    } else if (!install) {
      *reason = ui_text(texts_, "tq.connect.svc_osx.tooltip");
    }
  }
  return unlocked;
}

void pp_manager_t::set_value(bool on, std::uint32_t permission, const QString& name) {
  app::permission_profile_t record = profiles_->load_profile(core_text(name));
  record.set_permission(permission, on ? 1 : 0);
  profiles_->save_permissions(core_text(name), record);
}

}  // namespace ui
