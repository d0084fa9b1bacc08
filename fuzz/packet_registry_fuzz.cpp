// The packet registry reading packets from a stream: the id byte picks the
// class, which reads its revision and fields. A reader that does not throw
// gets a packet or none, never an exception; a throwing reader only
// data_stream_exception_t. A packet read is written again and reads back as
// the same class from exactly those bytes.
//
// Input: one byte for the byte order and the reader's mode, then packets.

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/config_packet.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "base/wire/packet_test_util.h"
#include "fuzz/fuzz_check.h"
#include "protocol/service/screen_recording_packets.h"

namespace {

using base::prot::make_packet_factory;

// The classes the foundation knows, and two of the tests' shapes (with and
// without a revision).
void register_classes(base::prot::packet_registry_t& registry) {
  registry.add_factory(tqnet::config_packet_t::packet_type,
                       make_packet_factory<tqnet::config_packet_t>());
  registry.add_factory(app::screen_recording_packet_t::type,
                       make_packet_factory<app::screen_recording_packet_t>());
  registry.add_factory(base::test::sample_packet_t::header_word >> 8,
                       make_packet_factory<base::test::sample_packet_t>());
  registry.add_factory(base::test::plain_packet_t::header_word >> 8,
                       make_packet_factory<base::test::plain_packet_t>());
}

template <class reader_class_t, class writer_class_t>
void read_stream(base::prot::packet_registry_t& registry, const uint8_t* data, uint32_t size,
                 bool throwing) {
  reader_class_t reader(data, size);
  reader.set_throw_on_error(throwing);
  try {
    // Every packet takes at least its id byte, so the loop is bounded.
    while (!reader.failed() && reader.remaining() != 0) {
      const uint32_t before = reader.position();
      const int32_t id = registry.peek_id(reader);
      FUZZ_CHECK(id == data[before]);
      FUZZ_CHECK(reader.position() == before);
      const base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
      if (!packet) break;
      FUZZ_CHECK(packet->id() == id);
      FUZZ_CHECK(reader.position() > before);

      base::byte_buffer_t out;
      writer_class_t writer(out);
      const uint32_t written = registry.write_packet(*packet, writer);
      FUZZ_CHECK(written == out.size());
      reader_class_t back(out);
      const base::auto_acquire_t<tqnet::packet_t> again = registry.read_packet(back);
      FUZZ_CHECK(again && again->header() == packet->header());
      FUZZ_CHECK(!back.failed() && back.remaining() == 0);
    }
  } catch (const base::prot::data_stream_exception_t&) {
    FUZZ_CHECK(throwing);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  static base::prot::packet_registry_t* registry = [] {
    auto* filled = new base::prot::packet_registry_t();
    register_classes(*filled);
    return filled;
  }();
  const uint8_t mode = data[0];
  const uint32_t n = static_cast<uint32_t>(size - 1);
  const bool throwing = (mode & 2) != 0;
  if (mode & 1) {
    read_stream<base::prot::data_reader_le_t, base::prot::data_writer_le_t>(*registry, data + 1, n,
                                                                            throwing);
  } else {
    read_stream<base::prot::data_reader_be_t, base::prot::data_writer_be_t>(*registry, data + 1, n,
                                                                            throwing);
  }
  FUZZ_CHECK(base::test::live_packets == 0);
  return 0;
}
