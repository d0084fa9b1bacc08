#pragma once
// The 17 permissions of an incoming session. Each combines three things: the
// platform supports it, the current profile allows it, the local user has it
// enabled. Changes by the user, a profile switch or the platform are applied
// to the session's features through i_permission_env_t and reported: to the
// peer one notice per changed permission (all 17 the first time the session
// is past state 3), to the session host the whole set with the profile.
//
// Permissions come only from the local profile and the local user. What the
// peer asks for (a session type such as VPN) is kept as a preselection the
// local user may confirm; it never sets a permission.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "config/store/config_item.h"
#include "config/store/config_map_item.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/records/permission.h"
#include "protocol/records/permission_profile.h"
#include "protocol/session/action_packets.h"

namespace app {

// 0 forced off, 1 forced on, 2 free, per permission.
using changeability_t = std::array<std::int32_t, permission_count>;

// What the permission state needs of its session.
class i_permission_env_t {
 public:
  virtual ~i_permission_env_t() = default;
  virtual std::uint32_t session_flags() = 0;
  virtual std::uint32_t session_state() = 0;
  // The application's answer for input (0), clipboard (2), file manager
  // (5), lock account (6), whiteboard (8) and VPN (10).
  virtual bool platform_supports(std::uint32_t permission) = 0;
  virtual bool block_input_supported() = 0;
  // Whether the audio transmission accepts the transmit mode (false also
  // without audio transmission).
  virtual bool audio_mode_accepted(std::uint32_t mode) = 0;
  // The peer's client id and how the session was granted (-1 unknown, 0
  // accepted by the local user).
  virtual std::uint32_t peer_id() = 0;
  virtual std::int32_t credential_kind() = 0;

  virtual void report_to_peer(const permission_notice_packet_t& packet) = 0;
  virtual void report_to_host(const session_permissions_packet_t& packet) = 0;

  // Feature updates; the session guards its feature objects itself.
  virtual void input_active_changed(bool active) = 0;
  virtual void pointer_allowed_changed(bool allowed) = 0;
  virtual void apply_audio(bool enable) = 0;
  virtual void update_clipboard(const permission_profile_t& profile, bool clipboard,
                                bool files) = 0;
  // Files bit of the clipboard sync mode, as the report to the host finds it.
  virtual void set_clipboard_files_mode(bool files) = 0;
  virtual void privacy_off() = 0;
  virtual void unblock_input() = 0;
  // The accept window's view of the profile.
  virtual void profile_changed(const permission_profile_t& profile,
                               const changeability_t& changeability) = 0;
};

// Loads a permission profile by name (the built-in ones included).
class i_profile_source_t {
 public:
  virtual ~i_profile_source_t() = default;
  virtual bool load(const base::string_t& name, permission_profile_t& out) = 0;
  // The display names of the enabled profiles in the store's order; none
  // where the source keeps no list.
  virtual std::vector<base::string_t> display_names() { return {}; }
};

inline constexpr const char* previous_session_profile = "_previous_session";
inline constexpr const char* screen_sharing_profile = "_screen_sharing";

// The log name of a permission; "ERROR" above 16.
const char* permission_log_name(std::uint32_t permission);

class incoming_permissions_t {
 public:
  // None of the three is owned.
  incoming_permissions_t(config::config_provider_t* provider, i_permission_env_t* env,
                         i_profile_source_t* profiles);
  incoming_permissions_t(const incoming_permissions_t&) = delete;
  incoming_permissions_t& operator=(const incoming_permissions_t&) = delete;

  // Taken by the session around what must see one state; recursive.
  std::recursive_mutex& mutex() { return mutex_; }

  // With input not allowed, block input, SAS, lock account and privacy
  // read as not allowed.
  permission_state_t permission_state(std::uint32_t permission);
  std::array<permission_state_t, permission_count> permission_states();
  // The raw state, as the session host gets it.
  permission_state_t raw_state(std::uint32_t permission);
  permission_state_t reported_state(std::uint32_t permission);
  bool first_report_pending();

  void allow_input(bool value);
  void allow_pointer(bool value);
  void allow_audio(bool value);
  void allow_clipboard(bool value);
  void allow_clipboard_files(bool value);
  void allow_block_input(bool value);
  void allow_privacy(bool value);
  // False for an index above 16.
  bool set_permission(std::uint32_t permission, bool value);
  void set_supported(std::uint32_t permission, bool value);
  void force_privacy_off();

  changeability_t changeability();
  // Supported bits from the platform and the settings.
  void compute_supported();
  // The post-change step: supported bits, reports to the peer (outside
  // state 3), the report to the session host.
  void post_change();
  void report_to_host();

  permission_profile_t profile();
  void set_profile(const permission_profile_t& profile);
  void set_saved_profile(const permission_profile_t& profile);
  void set_profile_switch_pending(bool pending);
  void apply_profile();
  void switch_profile(const base::string_t& name);
  // The profile remembered for this peer, parsed; false when none or off.
  bool has_remembered_profile(permission_profile_t* out = nullptr);

  // The session type the peer asked for, kept for the local user to
  // confirm. Nothing else changes.
  void note_requested_type(std::uint32_t session_type);
  std::uint32_t requested_type();

  // The transmit mode setting lets audio go (and the transmission takes it).
  bool audio_supported();
  // The session's permissions as the peer's previous-session profile, when
  // the local user accepted the session and the switch is on.
  void remember_for_peer();
  // The local user's switch of a permission; gives whether it changed.
  // False for an index above 16.
  bool set_enabled(std::uint32_t permission, bool on);

 private:
  // Text (2) or files (12): the state, the session's flag, the clipboard.
  void allow_clipboard_part(std::uint32_t permission, bool& active, bool value);
  void report_one(std::uint32_t permission);
  permission_state_t& at(std::uint32_t permission) { return perms_.at(permission); }

  base::logger_t logger_;
  config::config_provider_t* provider_;
  i_permission_env_t* env_;
  i_profile_source_t* profiles_;
  std::recursive_mutex mutex_;
  permission_states_t perms_;
  permission_states_t reported_;
  bool first_report_ = true;
  bool clipboard_allowed_ = false;
  bool clipboard_files_allowed_ = false;
  permission_profile_t profile_;
  permission_profile_t saved_profile_;
  bool profile_switch_pending_ = false;
  std::uint32_t requested_type_ = 0;
  config::config_item_t<std::uint32_t> transmit_mode_;
  config::config_item_t<std::uint32_t> transmit_device_state_;
  config::config_item_t<std::uint32_t> previous_session_enabled_;
  config::config_map_item_t address_profiles_;
};

}  // namespace app
