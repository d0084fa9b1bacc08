// The relay's in-app message reply (0x30) as the service reads it and hands
// it to a process as 0x36: every reply that reads maps to a 0x36 that reads
// back cleanly with the same numbers, and to the process's record of it.

#include <memory>

#include "app/messages/app_message.h"
#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/wire_test_util.h"
#include "fuzz/fuzz_check.h"
#include "net/packets/relay_replies.h"
#include "protocol/service/message_relay_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > fuzz::max_input) return 0;
  const std::uint32_t channel =
      static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
  base::prot::data_reader_be_t reader(data + 4, static_cast<uint32_t>(size - 4));
  // A revision the class does not read throws, as the registry's readers do.
  std::unique_ptr<tqnet::packet_30_t> read;
  try {
    read = std::make_unique<tqnet::packet_30_t>(reader);
  } catch (const base::exception_t&) {
    return 0;
  }
  if (reader.failed()) return 0;
  const tqnet::packet_30_t& relay = *read;
  const app::message_packet_t mapped = app::message_reply_from_relay(relay, channel, "en");
  const base::test::bytes_t bytes = base::test::wire_of(mapped);
  auto back = base::test::read_as<app::message_packet_t>(bytes);
  FUZZ_CHECK(!back.failed && back.left == 0);
  // Texts ending in NUL bytes lose one at every read (the base string's
  // rule), so the numbers are compared, not the bytes.
  const app::message_packet_t& got = *back.packet;
  FUZZ_CHECK(got.flags == mapped.flags && got.refresh_seconds == mapped.refresh_seconds);
  FUZZ_CHECK(got.display_seconds == mapped.display_seconds && got.extra_u32 == mapped.extra_u32);
  FUZZ_CHECK(got.report_flags == mapped.report_flags && got.title_color == mapped.title_color);
  FUZZ_CHECK(back.packet->channel == mapped.channel && back.packet->type == mapped.type);
  if (result_is_success(back.packet->result)) {
    const app::app_message_t record = app::app_message_t::from_reply(*back.packet, 1);
    FUZZ_CHECK(record.channel == mapped.channel);
    record.is_displayable();
  }
  return 0;
}
