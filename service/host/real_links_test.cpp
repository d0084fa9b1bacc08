#include "service/host/real_links.h"

#include <gtest/gtest.h>

#include "fiber/test_helpers.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "service/host/host_test_util.h"

namespace app {
namespace {

fiber::msg_ref_t data_of(tqnet::packet_endpoint_t* from, const std::vector<std::uint8_t>& bytes) {
  return fiber::msg_ref_t(new tqnet::packet_endpoint_t::data_msg_t(
      from, base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()))));
}

// Everything queued for this fiber, through its filters.
std::vector<fiber::msg_ref_t> pump() {
  std::vector<fiber::msg_ref_t> out;
  for (fiber::msg_ref_t m = fiber::current()->pop_message(true); m;
       m = fiber::current()->pop_message(true)) {
    out.push_back(m);
  }
  return out;
}

// One id, two classes: each link decodes its own and the host's match takes
// a packet only from the link it expects.
TEST(real_links, the_same_id_is_a_different_class_on_each_link) {
  fiber::test::run_in_fiber([] {
    test::fake_endpoint_t process_end;
    test::fake_endpoint_t peer_end;
    framed_packet_writer_t writer(&process_end, true);
    ipc_process_link_t process(process_end, writer);
    tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(&peer_end, true));
    const test::sent_packet_t envelope = test::sent_of(channel_envelope_packet_t(), 0);
    const test::sent_packet_t challenge = test::sent_of(
        auth_challenge_packet_t(base::auto_blob_t("n", 1), base::auto_blob_t("s", 1), false, 7), 0);
    ASSERT_EQ(envelope.id(), 0x03);
    ASSERT_EQ(challenge.id(), 0x03);
    process.add_packet_type(*find_service_packet_type(service_link_t::session_process, 0x03));
    buffer->add_packet_type(0x03, base::prot::make_packet_factory<auth_challenge_packet_t>(),
                            &tqnet::make_packet_msg<auth_challenge_packet_t>, false);

    fiber::post(fiber::current(), data_of(&process_end, envelope.bytes));
    std::vector<std::uint8_t> frame{3, static_cast<std::uint8_t>(challenge.bytes.size() + 1),
                                    static_cast<std::uint8_t>(challenge.bytes.size())};
    frame.insert(frame.end(), challenge.bytes.begin(), challenge.bytes.end());
    fiber::post(fiber::current(), data_of(&peer_end, frame));
    const std::vector<fiber::msg_ref_t> got = pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(tqnet::packet_from<channel_envelope_packet_t>(got[0], process.source()));
    EXPECT_FALSE(tqnet::packet_from<channel_envelope_packet_t>(got[0], buffer.get()));
    EXPECT_FALSE(tqnet::packet_from<auth_challenge_packet_t>(got[0], process.source()));
    auto taken = tqnet::packet_from<auth_challenge_packet_t>(got[1], buffer.get());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->dialogue_flags, 7u);
    EXPECT_FALSE(tqnet::packet_from<auth_challenge_packet_t>(got[1], process.source()));
    EXPECT_EQ(fiber::msg_cast<tqnet::packet_msg_t<auth_challenge_packet_t>>(got[1])->second_word,
              3);
  });
}

}  // namespace
}  // namespace app
