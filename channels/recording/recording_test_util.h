#pragma once
// Session packets as the recording code sees them: wire bytes of frames,
// picture sizes, audio, stream controls and chat texts, and what a byte
// string says back.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/wire/packet_registry.h"
#include "channels/recording/recorded_packets.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"

namespace app::test {

using bytes_t = std::vector<std::uint8_t>;

inline bytes_t wire_of(const tqnet::packet_t& packet) {
  base::prot::packet_registry_t registry;
  register_image_stream(registry, true);
  register_audio_stream(registry);
  const base::auto_blob_t blob = serialize_to_blob(registry, packet);
  return bytes_t(blob.data(), blob.data() + blob.size());
}

inline bytes_t frame_bytes(std::uint8_t sequence, std::uint8_t parts = 1) {
  frame_update_t update;
  update.format = {0, 3, 0};
  return wire_of(frame_update_packet_t(sequence, parts, 0, std::move(update)));
}

inline bytes_t size_bytes(std::uint8_t sequence, std::uint32_t width = 640,
                          std::uint32_t height = 480) {
  return wire_of(session_packet_0a_b_t(sequence, width, height, 0));
}

inline bytes_t audio_bytes(std::uint8_t sequence, const char* payload = "pcm") {
  const base::auto_blob_t data(payload,
                               static_cast<std::uint32_t>(std::char_traits<char>::length(payload)));
  return wire_of(audio_data_packet_t(sequence, data));
}

inline bytes_t control_bytes(std::uint8_t kind, std::uint8_t sequence, std::uint64_t value) {
  return wire_of(feature_control_packet_t(kind, sequence, value));
}

inline bytes_t chat_bytes(const char* text) { return wire_of(session_packet_1b_t(text)); }

// The sequence number of numbered bytes; -1 for the others.
inline int sequence_in(const bytes_t& bytes) {
  base::prot::packet_registry_t registry;
  register_image_stream(registry, true);
  register_audio_stream(registry);
  auto packet = parse_packet(registry, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (!packet || !has_sequence(*packet)) return -1;
  return sequence_of(*packet);
}

inline base::auto_blob_t blob_of(const bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

inline bytes_t bytes_of(const base::auto_blob_t& blob) {
  return bytes_t(blob.data(), blob.data() + blob.size());
}

}  // namespace app::test
