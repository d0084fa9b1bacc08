#pragma once
// The screen and input side of an incoming session as the session object
// reaches it: the desktop component and the keyboard and pointer features
// (while the session has them) and the link monitor whose presets change
// the desktop. It is the session's i_incoming_features_t and, through
// link_monitor(), its i_link_monitor_t.
// The session's audio level and state holder come in as hooks, so the
// screen side needs nothing else of the session object.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/system/state_holder.h"
#include "channels/input/keyboard_input_feature.h"
#include "channels/input/pointer_input_feature.h"
#include "session/incoming/desktop_component.h"
#include "session/incoming/incoming_features.h"
#include "session/incoming/link_monitor.h"

namespace app {

struct incoming_screen_hooks_t {
  std::function<void(std::uint32_t level)> audio_level;
  std::function<state_holder_t*()> state_holder;
  // The wall clock of the link monitor (a test seam).
  std::function<std::uint64_t()> now_us;
};

// What the keyboard and pointer features of a session are built over.
struct incoming_input_deps_t {
  i_input_session_t* session = nullptr;
  i_packet_link_t* channel = nullptr;
  input_injector_t* injector = nullptr;
  platform::local_input_monitor_t* monitor = nullptr;  // may be null
  base::event_dispatcher_t* dispatcher = nullptr;
  base::wake_pipe_t* wake = nullptr;
  bool dump_received_keys = false;
};

class incoming_screen_t final : public i_incoming_features_t, public i_preset_target_t {
 public:
  explicit incoming_screen_t(incoming_screen_hooks_t hooks);
  ~incoming_screen_t() override;
  incoming_screen_t(const incoming_screen_t&) = delete;
  incoming_screen_t& operator=(const incoming_screen_t&) = delete;

  session_link_monitor_t& link_monitor() { return monitor_; }

  // Replaces a previous component (stopped first). The stream gate's last
  // value applies to the new one. With `envelope_session` it is the local
  // recording session's variant, which wraps its packets for `deps.sink`.
  desktop_component_t& build_desktop(const desktop_component_deps_t& deps,
                                     std::optional<std::uint32_t> envelope_session = {});
  // On the control thread: stops and drops the component.
  void release_desktop();
  desktop_component_t* desktop();

  // Replaces previous features (stopped first); the last input and pointer
  // switches apply to the new ones. On the control thread.
  void build_input(const incoming_input_deps_t& deps);
  void start_input();
  void release_input();
  bool has_input();

  bool input_active();
  bool pointer_allowed();
  // What the pointer feature was handed (empty without one).
  std::vector<pointer_input_feature_t::pointer_event_t> pointer_events();

  // i_incoming_features_t
  void set_stream_enabled(bool enabled) override;
  void stop_privacy() override;
  void set_input_active(bool active) override;
  void set_pointer_allowed(bool allowed) override;
  // To the pointer feature; false without one (the session keeps the event).
  bool deliver_pointer_event(std::uint64_t a, std::uint64_t b, std::uint32_t peer_id) override;

  // i_preset_target_t
  void set_quality_level(std::uint32_t level, std::uint8_t urgency) override;
  void set_vp8_quality(std::uint32_t quality) override;
  void set_audio_bitrate_level(std::uint32_t level) override;
  state_holder_t* state_holder() override;

 private:
  incoming_screen_hooks_t hooks_;
  std::recursive_mutex mutex_;
  std::unique_ptr<desktop_component_t> desktop_;        // under mutex_
  bool stream_enabled_ = false;                         // under mutex_
  bool input_active_ = false;                           // under mutex_
  bool pointer_allowed_ = false;                        // under mutex_
  std::unique_ptr<keyboard_input_feature_t> keyboard_;  // under mutex_
  std::unique_ptr<pointer_input_feature_t> pointer_;    // under mutex_
  session_link_monitor_t monitor_;
};

}  // namespace app
