#pragma once
// The frontend's end of the screen-recording protocol: watches the
// screen-recording settings, registers the frontend with the service when
// the feature is on, keeps the last state report and passes reports and
// frame notices to its listeners. Settings callbacks and received packets
// only post to the control loop; the work runs on that loop's thread.

#include <cstdint>
#include <vector>

#include "app/identity/own_identity.h"
#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "base/sync/mutex.h"
#include "base/threading/msg_loop_handle.h"
#include "base/wire/packet.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "protocol/service/screen_recording_packets.h"

namespace app {

class i_screen_recording_listener_t {
 public:
  virtual ~i_screen_recording_listener_t() = default;
  virtual void frame_changed(const base::rect_t& frame) = 0;
  virtual void state_changed() = 0;
};

// Where requests to the service go (the frontend's IPC endpoint).
class i_recording_request_sink_t {
 public:
  virtual ~i_recording_request_sink_t() = default;
  virtual bool send(const tqnet::packet_t& packet) = 0;
};

class screen_recording_client_t {
 public:
  static constexpr const char* feature_key = "tq.features.screen_recording";

  // None is owned; the loop runs while the client lives. The frontend's
  // application object is always given, so changes of the audio settings
  // send nothing.
  screen_recording_client_t(config::config_provider_t* provider, base::i_msg_loop_t* loop,
                            void* application);
  ~screen_recording_client_t();
  screen_recording_client_t(const screen_recording_client_t&) = delete;
  screen_recording_client_t& operator=(const screen_recording_client_t&) = delete;

  // Null detaches; requests need one.
  void set_endpoint(i_recording_request_sink_t* endpoint) { endpoint_ = endpoint; }
  void add_listener(i_screen_recording_listener_t* listener);
  void remove_listener(i_screen_recording_listener_t* listener);

  // The handlers of 0x7c and 0x7b; any thread.
  void on_state_report(const recording_record_packet_t& report);
  void on_request(const screen_recording_packet_t& request);

  // A copy of the last report (on the control loop's thread).
  recording_record_packet_t state() const { return state_; }
  // The identity this process shows to peers, kept up to date by the
  // client's own identity object.
  user_identity_t identity() const { return identity_.identity(); }

 private:
  void feature_changed();
  void take_report(const recording_record_packet_t& report);
  void announce_frame(const base::rect_t& frame);

  base::logger_t logger_;
  own_identity_t identity_;
  base::msg_loop_handle_t loop_;
  i_recording_request_sink_t* endpoint_ = nullptr;
  recording_record_packet_t state_;
  mutable base::mutex_t listeners_lock_;
  std::vector<i_screen_recording_listener_t*> listeners_;
  config::config_item_t<bool> feature_;
  config::config_item_t<std::uint32_t> audio_mode_;
  config::config_item_t<std::uint32_t> audio_source_;
  config::config_item_t<std::uint32_t> microphone_mode_;
  config::config_item_t<std::uint32_t> microphone_source_;
};

}  // namespace app
