#pragma once
// The packet that the screen-recording service exchanges with the incoming
// sessions (type 0x7b, revision 0): a kind byte says what it asks for. Only
// what the audio source of recordings sees is here; the protocol catalogue
// owns the packet's other kinds and fields.

#include <cstdint>

#include "base/wire/packet.h"

namespace app {

class screen_recording_packet_t : public tqnet::packet_t {
 public:
  static constexpr std::uint8_t type = 0x7b;
  static constexpr std::uint8_t packet_revision = 0;
  static constexpr std::uint16_t header_word = (type << 8) | packet_revision;

  // Kinds handed to the recording audio source.
  enum kind_t : std::uint8_t {
    kind_recording_audio_off = 9,
    kind_recording_audio_on = 10,
    kind_microphone_off = 11,
    kind_microphone_on = 12,
  };

  explicit screen_recording_packet_t(std::uint8_t kind = 0)
      : tqnet::packet_t(header_word), kind_(kind) {}
  // Reads the revision byte (throwing base::prot::invalid_revision_t on a
  // mismatch), then the kind.
  explicit screen_recording_packet_t(base::prot::data_reader_t& reader);

  std::uint8_t kind() const { return kind_; }
  void write_fields(base::prot::data_writer_t& writer) const override;

 private:
  std::uint8_t kind_ = 0;
};

}  // namespace app
