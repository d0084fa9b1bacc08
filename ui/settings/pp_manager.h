#pragma once
// The windows' model over the permission profiles of the configuration
// store: display names in and out, which permissions a profile grants and
// which the user may change (and why not), the gates of the installation
// and the feature switches, and the profile passwords, which the core
// keeps only as salted hashes. It caches nothing: every answer is read
// from the store anew. Main thread only.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "protocol/records/permission.h"
#include "service/security/permission_profiles.h"

namespace ui {

// What the manager asks of the process beyond the store.
struct pp_gates_t {
  // The frontend is connected to the system-wide service.
  std::function<bool()> global_service;
  // The whiteboard overlay can work here (whiteboard_available when null).
  std::function<bool()> whiteboard;
};

class pp_manager_t {
 public:
  // `store` and `texts` outlive the manager; `changed` is called on every
  // change of a profile key while it lives.
  pp_manager_t(config::config_provider_t* store, app::i_ui_texts_t& texts, pp_gates_t gates,
               std::function<void()> changed = {});
  ~pp_manager_t();
  pp_manager_t(const pp_manager_t&) = delete;
  pp_manager_t& operator=(const pp_manager_t&) = delete;

  bool can_create();
  // Not removed, disabled ones included, in the core's order.
  QStringList profile_names();
  QStringList localized_profile_names();
  QStringList editable_profile_names();
  QStringList deleteable_profile_names();
  static QString unattended_access_profile_name();
  bool test_profile_name(const QString& name);
  // Empty when the name may be given to a profile, else the translated error.
  QString error_for_profile(const QString& name);
  void add_profile(const QString& name);
  void remove_profile(const QString& name);
  void rename_profile(const QString& from, const QString& to);

  bool is_enabled(const QString& name);
  bool is_shown_in_accept_window(const QString& name);
  // The user may switch it on and off: its enabled value is not forced.
  bool is_profile_switchable(const QString& name);
  void set_enabled(bool on, const QString& name);
  void enable_profile(const QString& name) { set_enabled(true, name); }
  void disable_profile(const QString& name) { set_enabled(false, name); }

  bool profile_password_is_locked(const QString& name);
  bool profile_has_password(const QString& name);
  // The empty password removes it. False when nothing was stored.
  bool set_password(const QString& password, const QString& name);

  bool is_permitted_for(std::uint32_t permission, const QString& name);
  // `reason`, when given, gets why not for a feature or installation gate
  // and is left alone for a dependency or a forced value.
  bool is_unlocked_for(std::uint32_t permission, const QString& name, QString* reason);
  void set_value(bool on, std::uint32_t permission, const QString& name);
  void allow_permission(std::uint32_t permission, const QString& name) {
    set_value(true, permission, name);
  }
  void disallow_permission(std::uint32_t permission, const QString& name) {
    set_value(false, permission, name);
  }

  // Also asked by the accept window.
  bool is_supported_by_install(std::uint32_t permission);
  bool is_supported_by_feature(std::uint32_t permission);
  static bool is_supported_by_install(std::uint32_t permission, bool global_service);
  static bool is_supported_by_feature(std::uint32_t permission, config::config_provider_t* store,
                                      bool whiteboard);

  app::permission_profiles_t& core() { return *profiles_; }

 private:
  config::config_provider_t* store_;
  app::i_ui_texts_t& texts_;
  pp_gates_t gates_;
  std::function<void()> changed_;
  std::unique_ptr<app::permission_profiles_t> profiles_;
};

// The permission that `permission` needs granted before it can be changed;
// permission_count when none.
std::uint32_t permission_dependency(std::uint32_t permission);

}  // namespace ui
