#pragma once
// What the peer sends for the session process reaches it whole and in
// order. While the process reads slower than the peer sends (a large
// screen's full-screen change decodes slower than a fast link brings it),
// the peer is asked to hold its image stream, and what still arrives waits
// here, up to a bound, until the link takes it; then the stream resumes.
// The process so gets fewer frames, never a stream with a frame missing,
// which would leave its picture waiting for that frame for good.
//
// The image stream is paced by frames: once the peer's next frame starts
// to arrive behind a whole frame the link has not yet taken, the peer holds
// (it ends the frame it codes and starts no other), and it resumes as soon
// as the link has taken every whole frame, so it codes the newest picture
// while this side decodes the last one. A byte bound holds it besides.

#include <cstdint>
#include <deque>
#include <functional>

#include "base/memory/acquirable.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/desktop_packets.h"

namespace app {

class peer_data_gate_t {
 public:
  // Bytes on the process link above which the peer holds its stream, and
  // below which it may resume. Less than one 1920x1080 frame of full-screen
  // noise (about 2 MiB): a deeper wait shows no more frames, only later ones.
  static constexpr std::uint32_t busy_bytes = 1u << 20;
  static constexpr std::uint32_t free_bytes = 256u << 10;
  // What may wait here; past it data is dropped as before.
  static constexpr std::uint64_t max_waiting_bytes = 64u << 20;
  // The peer's tile slices: id, frame number, slices in the frame.
  static constexpr std::uint8_t tile_slice_id = frame_update_packet_t::type_id;

  struct process_side_t {
    // False when the link refused the packet.
    std::function<bool(const tqnet::packet_t&)> send;
    // Bytes the link holds unsent.
    std::function<std::uint32_t()> pending;
  };
  // What the process link carries for an envelope besides its payload: the
  // frame's u32 length, the packet id, the payload's u32 length, queue,
  // tag, channel and flags. The link's pending bytes include it, so the
  // gate counts it too.
  static constexpr std::uint32_t envelope_overhead = 4 + 1 + 4 + 1 + 1 + 4 + 4;
  using envelope_ref_t = base::auto_acquire_t<channel_envelope_packet_t>;

  // `hold_stream` (true to hold, false to resume) asks the peer.
  peer_data_gate_t(process_side_t process, std::function<void(bool)> hold_stream)
      : process_(std::move(process)), hold_stream_(std::move(hold_stream)) {}

  // False when the envelope was dropped.
  bool forward(const envelope_ref_t& envelope);
  // Hands on what waits while the link takes it, and resumes the stream
  // once the link is free again. True while the gate needs another call.
  bool retry();

  bool stream_held() const { return stream_held_; }
  std::uint64_t waiting_bytes() const { return waiting_bytes_; }

 private:
  void follow_link();
  // Follows the frames of the image stream by their slices.
  void note_slice(const channel_envelope_packet_t& envelope);

  process_side_t process_;
  std::function<void(bool)> hold_stream_;
  std::deque<envelope_ref_t> waiting_;
  std::uint64_t waiting_bytes_ = 0;
  bool stream_held_ = false;
  // Every byte taken in for the link, as the link counts them; what the
  // link took is this less what waits here and what it still holds.
  std::uint64_t accepted_bytes_ = 0;
  // Where the last whole frame ends in those bytes; 0 before the first.
  std::uint64_t frame_end_ = 0;
  bool in_frame_ = false;
  std::uint8_t frame_ = 0;
  std::uint32_t slices_seen_ = 0;
};

}  // namespace app
