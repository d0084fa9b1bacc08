#pragma once
// What the settings window and its pages take from the frontend: its
// store and texts, the kind of service it is linked to, the account's
// forced-login state, the unlock through the privileged helper and the
// About page's few hooks. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/memory/blob.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"

class QWidget;

namespace app {
class account_client_t;
class wol_group_sync_t;
}  // namespace app

namespace ui {

class protected_writer_t;

// Asks an administrator to unlock the protected pages. The answer comes
// once, on the main thread; a request never blocks the caller.
class i_unlock_authorizer_t {
 public:
  virtual ~i_unlock_authorizer_t() = default;
  virtual void request(std::function<void(bool granted)> answer) = 0;
};

struct settings_context_t {
  config::config_provider_t* provider = nullptr;  // not owned
  app::i_ui_texts_t* texts = nullptr;             // not owned
  // The frontend is linked to the system-wide service.
  std::function<bool()> global_service;
  // An account login is required and missing.
  std::function<bool()> pre_forced_login;
  // Null: no helper installed, so protected pages stay read-only.
  std::shared_ptr<i_unlock_authorizer_t> authorizer;
  // Takes the protected pages' writes while the window is unlocked under a
  // system-wide service; null: they are refused.
  std::shared_ptr<protected_writer_t> protected_writer;
  // The running copy is the installed one and its helper is current.
  std::function<bool()> can_be_uninstalled;
  std::function<void()> uninstall;
  // The service is to link to the relay again with the changed network
  // settings.
  std::function<void()> reconnect_relay;
  // Hands the proxy password to the service, which keeps it out of the
  // settings files; false when it could not be sent.
  std::function<bool(const std::string& password)> send_proxy_password;
  // The service's clock for the two-factor check; the answer (milliseconds,
  // 0: the service knows none) comes once, on the main thread. False when
  // the service could not be asked.
  std::function<bool(std::function<void(uint64_t time_ms)> answer)> server_time;
  // Hands the two-factor key (empty: removes it) to the service, which
  // stores it; invalidates every logon token through the service. The
  // answer comes once, on the main thread; false when nothing was sent.
  std::function<bool(const base::auto_blob_t& key, std::function<void(bool stored)> answer)>
      store_two_factor_key;
  std::function<bool(std::function<void(bool done)> answer)> invalidate_logon_tokens;
  // Whether the service holds a two-factor key, which a frontend under the
  // system-wide service cannot read itself; the answer comes once, on the
  // main thread. False (or null) when the service could not be asked.
  std::function<bool(std::function<void(bool stored)> answer)> two_factor_stored;
  // The system-wide service's start with the machine, through the
  // privileged helper; null without a helper.
  std::function<bool()> autostart_enabled;
  std::function<void(bool on)> set_autostart;
  // The account client while user accounts are on; null otherwise.
  std::function<app::account_client_t*()> account;
  // Opens a web address in the default browser.
  std::function<void(const std::string& url)> open_url;
  // The frontend's view of the Wake-on-LAN group; null without one.
  app::wol_group_sync_t* wol_group_sync = nullptr;
  // The usage-reporting consent of this user (0: none) and its change.
  std::function<uint32_t()> telemetry_consent;
  std::function<void(uint32_t)> set_telemetry_consent;
  // Ends the program and starts it again (a new language takes effect).
  std::function<void()> restart;
  // Ends the program (a forced login given up).
  std::function<void()> quit;
  // The address book's window, opened after a login in the stand-alone
  // account sheet and closed after a sign-out.
  std::function<void()> show_address_book;
  std::function<void()> close_address_book;
  // The settings window is made anew (a forced login ended).
  std::function<void()> reset_settings_window;
  // Opens the installation of this copy; null when there is none to offer.
  std::function<void()> open_install;
  // Opens a file or a link outside the program.
  std::function<void(const std::string& path)> open_file;
  // Plays a recording in the program's own session player.
  std::function<void(const std::string& path)> play_recording;
  // The support mail with the trace attached; false when it could not start.
  std::function<bool(const std::string& address, const std::string& subject,
                     const std::string& body, const std::string& attachment)>
      send_mail;
  // Opens the alias sheet over `parent`; `claimed` runs after a claim.
  std::function<void(QWidget* parent, std::function<void()> claimed)> choose_alias;
  // This copy may claim an alias now; null: the settings' rule alone.
  std::function<bool()> alias_claimable;
  // A usage event ("about_panel", "foss_panel") with its detail text.
  std::function<void(const char* event, const char* detail)> report;

  // Whether the system grants what the input and file-manager
  // permissions need (accessibility, full disk access).
  bool accessibility_granted = true;
  bool full_disk_access_granted = true;
  // The number of the next "MyProfile %d" the profile editor tries; one
  // counter for the whole process.
  std::shared_ptr<int> profile_counter = std::make_shared<int>(1);

  bool is_global_service() const { return global_service && global_service(); }
};

// The authorizer over the privileged helper's unlock command: the command
// runs on a thread of its own, its answer is posted to the main thread.
std::shared_ptr<i_unlock_authorizer_t> make_helper_authorizer();

}  // namespace ui
