// A peer's cursor shapes: cursor packets (0x0c, id byte first) made into
// cursor images and decompressed through the receiver's cache. Sizes are
// capped, so a decompressed picture is never larger than 256 x 256.

#include <cstddef>
#include <cstdint>

#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "imaging/cursor/cursor_cache.h"
#include "protocol/peer/desktop_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  base::prot::packet_registry_t registry;
  registry.add_factory(app::cursor_packet_t::header_word >> 8,
                       base::prot::make_packet_factory<app::cursor_packet_t>());
  base::prot::data_reader_be_t reader(data, static_cast<std::uint32_t>(size));
  base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
  if (!packet) return 0;
  const auto& record = *static_cast<app::cursor_packet_t&>(*packet).cursor;
  imaging::cursor_ref_t cursor = imaging::cursor_image_t::from_record(record);
  if (!cursor) return 0;
  imaging::cursor_cache_t cache([](const imaging::cursor_ref_t& shown) {
    const auto picture = shown->picture();
    if (picture) {
      FUZZ_CHECK(picture->width() <= imaging::max_cursor_side);
      FUZZ_CHECK(picture->height() <= imaging::max_cursor_side);
    }
  });
  cache.receive(cursor);
  // The same id again without its picture is answered from the cache.
  cache.receive(imaging::cursor_image_t::from_record(record));
  return 0;
}
