// A peer's tile slices through the decoder: frame update packets (0x0b,
// id byte first) drawn into a 200 x 140 picture. Several packets share
// one decoder, so streams, stores and the grid carry state from one to the
// next, as in a session. Nothing may crash or read outside its buffers;
// a slice the decoder refuses draws nothing.
//
// Input: packets, each as a 16-bit big-endian length and its bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "imaging/decoder/frame_decoder.h"
#include "imaging/wire/slice_wire.h"
#include "protocol/peer/desktop_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  constexpr std::int32_t width = 200;
  constexpr std::int32_t height = 140;
  imaging::frame_decoder_t decoder;
  decoder.resize(width, height);
  imaging::image_t picture(width, height, imaging::format_bgrx);
  imaging::image_t previous(width, height, imaging::format_bgrx);
  std::memset(picture.bits(), 0x11, std::size_t(width) * height * 4);
  std::memset(previous.bits(), 0x22, std::size_t(width) * height * 4);
  base::prot::packet_registry_t registry;
  registry.add_factory(app::frame_update_packet_t::header_word >> 8,
                       base::prot::make_packet_factory<app::frame_update_packet_t>());
  std::unique_ptr<imaging::encoder_slice_t> slice;
  std::size_t at = 0;
  for (int packets = 0; at + 2 <= size && packets < 16; ++packets) {
    const std::size_t length = std::min<std::size_t>(data[at] << 8 | data[at + 1], size - at - 2);
    base::prot::data_reader_be_t reader(data + at + 2, static_cast<std::uint32_t>(length));
    at += 2 + length;
    base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
    if (!packet) continue;
    auto& update = static_cast<app::frame_update_packet_t&>(*packet).update;
    imaging::read_slice_update(update, slice);
    decoder.decode_slice(*slice, picture, previous);
    if (packets % 3 == 2) decoder.end_frame();
  }
  decoder.end_frame();
  imaging::image_t redrawn(width, height, imaging::format_bgrx);
  decoder.redraw(redrawn);
  return 0;
}
