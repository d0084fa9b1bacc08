// The registry's promise for every packet class the program registers: a
// reader that does not throw gets no packet from a cut frame, never an
// exception.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/config_packet.h"
#include "base/wire/config_packet_test_util.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "protocol/service/screen_recording_packets.h"

namespace {

using base::prot::make_packet_factory;

struct frame_case_t {
  const char* name;
  std::function<base::auto_acquire_t<tqnet::packet_t>()> make;
};

tqnet::config_packet_t* full_config_packet() {
  auto* packet = new tqnet::config_packet_t();
  packet->request_id = 7;
  packet->result = result_t::from_tqnet_code(result_success);
  tqnet::config_section_t section =
      tqnet::test::make_section(1, {{4, 1, "tq.a", "one"}, {-1, 0, "tq.b", ""}});
  section.flags = tqnet::config_section_t::flag_signed;
  section.signature = base::auto_blob_t("sig", 3);
  packet->sections.append(section);
  return packet;
}

TEST(packet_truncation, every_cut_of_a_valid_frame_gives_no_packet) {
  base::prot::packet_registry_t registry;
  registry.add_factory(tqnet::config_packet_t::packet_type,
                       make_packet_factory<tqnet::config_packet_t>());
  registry.add_factory(app::screen_recording_packet_t::type,
                       make_packet_factory<app::screen_recording_packet_t>());

  const std::vector<frame_case_t> cases = {
      {"screen recording",
       [] {
         return base::auto_acquire_t<tqnet::packet_t>(new app::screen_recording_packet_t(
             app::screen_recording_packet_t::kind_microphone_on));
       }},
      {"network configuration",
       [] { return base::auto_acquire_t<tqnet::packet_t>(full_config_packet()); }},
  };
  for (const frame_case_t& c : cases) {
    const base::auto_acquire_t<tqnet::packet_t> packet = c.make();
    for (bool little_endian : {false, true}) {
      base::byte_buffer_t frame;
      if (little_endian) {
        base::prot::data_writer_le_t writer(frame);
        registry.write_packet(*packet, writer);
      } else {
        base::prot::data_writer_be_t writer(frame);
        registry.write_packet(*packet, writer);
      }
      const uint8_t* bytes = frame.peek(frame.size());
      for (uint32_t cut = 0; cut <= frame.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << cut << " of " << frame.size()
                                        << " bytes, little-endian " << little_endian);
        base::auto_acquire_t<tqnet::packet_t> read;
        bool failed = false;
        if (little_endian) {
          base::prot::data_reader_le_t reader(bytes, cut);
          EXPECT_NO_THROW(read = registry.read_packet(reader));
          failed = reader.failed();
        } else {
          base::prot::data_reader_be_t reader(bytes, cut);
          EXPECT_NO_THROW(read = registry.read_packet(reader));
          failed = reader.failed();
        }
        if (cut < frame.size()) {
          EXPECT_FALSE(read);
          EXPECT_TRUE(failed);
        } else {
          ASSERT_TRUE(read);
          EXPECT_EQ(read->header(), packet->header());
        }
      }
    }
  }
}

}  // namespace
