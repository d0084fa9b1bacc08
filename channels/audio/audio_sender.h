#pragma once
// One session's sending end of the controlled side's sound: numbers the
// encoded frames and sends them to the peer.

#include <atomic>
#include <cstdint>

#include "channels/audio/audio_capture.h"
#include "protocol/channel/packet_link.h"

namespace app {

class audio_sender_t : public i_audio_listener_t {
 public:
  static constexpr std::uint8_t frame_queue = 1;
  static constexpr std::uint8_t control_queue = 3;
  static constexpr std::uint8_t audio_stream_kind = 2;
  static constexpr std::uint64_t flag_start = 1;

  // Attaches to the capture component for its whole life; neither is owned.
  audio_sender_t(i_packet_sink_t* channel, audio_capture_t* capture);
  ~audio_sender_t() override;
  audio_sender_t(const audio_sender_t&) = delete;
  audio_sender_t& operator=(const audio_sender_t&) = delete;

  // Packet 0x12 with the next generation.
  void on_encoded(const base::auto_blob_t& packet) override;
  // Packet 0x43 (audio, start) with the next generation.
  void send_start();

 private:
  std::uint8_t next_generation() { return static_cast<std::uint8_t>(generation_.fetch_add(1)); }

  i_packet_sink_t* channel_;
  audio_capture_t* capture_;
  std::atomic<std::int32_t> generation_{0};
};

}  // namespace app
