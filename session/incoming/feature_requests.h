#pragma once
// The peer's feature requests (session option 0x07) on the controlled
// side: each kind switches a function of the session, its desktop
// component, its input features or its link monitor; kinds 13, 17 and 20
// answer with 0x3f. The handler runs on the control thread; the target
// takes its own locks (permissions before features).

#include <cstdint>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/records/permission.h"

namespace app {

// Results and reasons of a 0x3f reply.
enum : std::uint8_t {
  option_done = 0,
  option_failed = 1,
  option_not_allowed = 2,
  option_refused = 3
};
enum : std::uint32_t {
  option_unsupported = 0,
  option_switch_failed = 1,
  option_peer_is_local_user = 2
};

// The privacy feature's bit in the local capability set.
inline constexpr std::uint32_t privacy_capability = 0x2000000;

// The modifier keys kind 14 releases, in this order.
inline constexpr std::uint16_t released_modifier_keys[] = {63, 55, 58, 59, 56, 54, 61, 62, 60, 57};

// The desktop component's side of the requests.
class i_desktop_controls_t {
 public:
  virtual ~i_desktop_controls_t() = default;
  virtual void set_quality_level(std::uint32_t level, bool urgent) = 0;
  virtual void set_vp8_quality(std::uint32_t quality) = 0;
  virtual void set_chroma_mode(bool on) = 0;
  virtual void set_report_local_pointer(bool on) = 0;
  virtual void set_all_lossy(bool on) = 0;
  virtual void request_reset() = 0;
  virtual void request_refresh(const session_option_packet_t& request) = 0;
  // Empty without a selection.
  virtual base::string_t selected_display_name() = 0;
  // Hands the selected display to the application object.
  virtual void copy_selected_display() = 0;
};

struct peer_identity_t {
  base::string_t alias;
  std::uint32_t client_id = 0;
};

class i_feature_target_t {
 public:
  virtual ~i_feature_target_t() = default;
  // Null while the session has no desktop component.
  virtual i_desktop_controls_t* desktop() = 0;
  virtual std::uint32_t session_flags() = 0;

  // Permissions as the session reads them (input gating applied).
  virtual permission_state_t permission_state(std::uint32_t permission) = 0;
  // Sets the enabled bit; gives whether it changed.
  virtual bool set_permission_enabled(std::uint32_t permission, bool on) = 0;
  // Re-evaluates and reports the permissions.
  virtual void permissions_changed() = 0;

  // Kind 2.
  virtual bool audio_transmission_possible() = 0;
  virtual void switch_audio(bool on) = 0;
  // Kinds 3, 21, 22: the clipboard channel after permission 2 or 12.
  virtual void apply_clipboard() = 0;
  // Kind 5: keyboard and pointer told whether input is active.
  virtual void apply_input() = 0;
  // Kinds 4, 6: the local input monitor.
  virtual void set_monitor_flag(bool on) = 0;
  virtual void set_pointer_report_mode(std::int32_t mode) = 0;
  // Kind 7: "tq.features.quality_adaptive", then the link monitor.
  virtual bool quality_adaptive() = 0;
  virtual void adaptive_request(std::uint32_t value) = 0;
  // Kind 10.
  virtual void set_stream_allowed(bool allowed) = 0;
  // Kind 12.
  virtual void block_local_input() = 0;
  virtual void unblock_local_input() = 0;
  // Kinds 13, 20: the application's state holder.
  virtual bool set_display_resolution(const base::string_t& name, std::uint16_t width,
                                      std::uint16_t height) = 0;
  virtual void restore_display_resolution(const base::string_t& name) = 0;
  // Kind 14.
  virtual void release_keys(const std::uint16_t* keys, std::size_t count) = 0;
  // Kind 15: blocks until the report is sent.
  virtual void send_system_info() = 0;
  // Kind 17.
  virtual std::uint32_t local_capabilities() = 0;
  virtual peer_identity_t peer_identity() = 0;
  virtual peer_identity_t own_identity() = 0;
  virtual bool privacy_on() = 0;
  virtual void privacy_off() = 0;
  // Kind 18: the audio encoder of the sender, else of the session's audio.
  virtual void reset_audio_encoder() = 0;
  // Kind 19: 0x4d with 1 to the peer and action 12 with 1 to the host.
  virtual void announce_chroma() = 0;

  // The 0x3f reply on the session channel.
  virtual void send_reply(const option_reply_packet_t& reply) = 0;
};

class feature_request_handler_t {
 public:
  explicit feature_request_handler_t(i_feature_target_t& target);

  void handle(const session_option_packet_t& request);

 private:
  // A permission's enabled bit to the request's; re-evaluated when it changed.
  // Checked: refused with a warning while the permission is not allowed.
  bool switch_permission(std::uint32_t permission, bool on, bool checked);
  void display_resolution(const session_option_packet_t& request);
  void restore_resolution(const session_option_packet_t& request);
  void privacy(const session_option_packet_t& request);
  void reply(const session_option_packet_t& request, std::uint8_t result, std::uint32_t reason = 0);

  base::logger_t logger_;
  i_feature_target_t& target_;
};

}  // namespace app
