#pragma once
// The receiving end of the peer's sound while audio is on: encoded frames
// (0x12) and stream controls (0x43, kind 2) pass in generation order; frames
// reach playback unless the stream is paused.

#include <atomic>
#include <cstdint>

#include "base/dispatch/dispatch_component.h"
#include "base/dispatch/sequenced_queue.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/packet_handler.h"
#include "channels/audio/session_audio.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/feature_packets.h"

namespace app {

class audio_gate_t : public base::dispatch_component_t, private base::sequenced_sink_t {
 public:
  static constexpr std::uint64_t flag_start = 1;
  static constexpr std::uint64_t flag_pause = 2;
  static constexpr std::uint64_t flag_resume = 4;
  // Items waiting for a missing generation before the gate gives up on it
  // and starts again at the arriving one (640 ms of frames).
  static constexpr std::uint32_t max_backlog = 32;

  // None is owned; the channel and playback outlive the gate.
  audio_gate_t(i_packet_handler_host_t* channel, base::event_dispatcher_t* dispatcher,
               base::wake_pipe_t* wake, session_audio_t* playback);
  ~audio_gate_t() override;

  // The session's handler of 0x43 passes the audio kind here.
  void push_control(const base::auto_acquire_t<feature_control_packet_t>& packet);
  // The 0x12 handler installed while started.
  void push_frame(const base::auto_acquire_t<audio_data_packet_t>& packet);

  bool paused() const { return paused_.load(); }
  std::uint32_t backlog() { return queue_.backlog(); }

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  void push(const base::auto_acquire_t<tqnet::packet_t>& packet, std::uint8_t generation);
  void deliver(base::sequenced_queue_t* queue, const base::sequenced_item_ref_t& item) override;
  void generation_done(base::sequenced_queue_t*, std::uint8_t) override {}
  bool accept_reset(base::sequenced_queue_t*) override { return true; }
  void backlog_changed() override {}

  using frame_handler_t = base::prot::member_packet_handler_t<audio_data_packet_t, audio_gate_t>;

  i_packet_handler_host_t* channel_;
  session_audio_t* playback_;
  base::sequenced_queue_t queue_;
  // Touched only by deliveries, which the queue serialises; atomic for
  // readers elsewhere.
  std::atomic<bool> paused_{false};
};

}  // namespace app
