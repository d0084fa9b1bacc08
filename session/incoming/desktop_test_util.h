#pragma once
// A packet sink that keeps the bytes of every packet the desktop component
// sends, with its queue, and a peer end that decodes the tile slices.

#include <mutex>
#include <vector>

#include "imaging/decoder/decoder_test_util.h"
#include "imaging/wire/slice_wire.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app::test {

struct sent_packet_t {
  std::uint8_t id = 0;
  std::uint8_t queue = 0;
  bytes_t bytes;
};

class recording_sink_t final : public i_packet_sink_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t) override {
    bytes_t bytes = packet_bytes(packet);
    std::lock_guard<std::mutex> guard(mutex_);
    sent_.push_back({bytes.empty() ? std::uint8_t{0} : bytes[0], queue, std::move(bytes)});
  }
  packet_statistics_t statistics() const override { return {}; }

  std::vector<sent_packet_t> take() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<sent_packet_t> out;
    out.swap(sent_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<sent_packet_t> sent_;
};

// 0xRRGGBB of a decoded picture's pixel.
inline std::uint32_t rgb_at(const imaging::image_t& picture, int x, int y) {
  const std::uint8_t* p = picture.pixel(x, y);
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The controlling side's end: geometry resizes, slices decode in order.
struct slice_peer_t {
  // False when a packet did not read or a slice did not decode.
  bool receive(const std::vector<sent_packet_t>& packets) {
    bool ok = true;
    for (const sent_packet_t& packet : packets) {
      if (packet.id == 0x0a) {
        auto geometry = read_packet_as<session_packet_0a_b_t>(packet.bytes);
        if (!geometry) return false;
        const auto width = static_cast<std::int32_t>(geometry->first_value);
        const auto height = static_cast<std::int32_t>(geometry->second_value);
        if (!receiver) {
          receiver = std::make_unique<imaging::test::receiver_t>(width, height);
        } else {
          // A new size keeps the tiles the peer holds, as the encoder's
          // tile cache expects.
          receiver->decoder.resize(static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height));
          receiver->picture = imaging::test::blank_picture(width, height);
          receiver->previous = imaging::test::blank_picture(width, height);
        }
      } else if (packet.id == 0x0b) {
        auto update = read_packet_as<frame_update_packet_t>(packet.bytes);
        if (!update || !receiver) return false;
        imaging::read_slice_update(update->update, receiver->slice);
        ok = receiver->decoder.decode_slice(*receiver->slice, receiver->picture,
                                            receiver->previous) &&
             ok;
        if (++slices == update->kind) {
          ok = receiver->decoder.end_frame() && ok;
          receiver->previous.copy_pixels_from(receiver->picture);
          slices = 0;
          ++frames;
        }
      }
    }
    return ok;
  }

  std::unique_ptr<imaging::test::receiver_t> receiver;
  std::uint32_t slices = 0;
  std::uint32_t frames = 0;
};

}  // namespace app::test
