#include "channels/chat/chat_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/threading/msg_loop.h"
#include "channels/audio/audio_test_util.h"
#include "channels/chat/chat_test_util.h"

namespace app {
namespace {

class host_t : public i_chat_session_host_t {
 public:
  explicit host_t(std::uint32_t peer) { identity.client_id = peer; }
  user_identity_t remote_identity() override { return identity; }
  std::uint64_t duration_us() override { return 0; }
  base::string_t first_vpn_address() override { return ""; }
  base::string_t second_vpn_address() override { return ""; }
  user_identity_t identity;
};

// One side: what it sends arrives at the other side's handlers.
struct side_t {
  side_t(config::config_provider_t* settings, i_packet_sink_t* out, i_packet_handler_host_t* in,
         std::uint32_t peer)
      : host(peer),
        channel(out, in),
        chat(
            &texts, &loop, [] { return true; }, settings, &channel) {
    host.identity.display_name = base::string_t::format("peer%u", peer);
    chat.set_session(&host);
    channel.start(&chat);
  }
  test::chat_texts_t texts;
  host_t host;
  base::msg_loop_t loop;
  chat_channel_t channel;
  chat_session_t chat;
};

TEST(chat_channel, texts_cross_in_both_directions) {
  test::chat_settings_t settings;
  test::loopback_link_t a_to_b;
  test::loopback_link_t b_to_a;
  side_t a(&settings, &a_to_b, &b_to_a, 2);
  side_t b(&settings, &b_to_a, &a_to_b, 1);

  a.chat.send_message("hello b");
  b.chat.send_message("line one\nline two");
  EXPECT_STREQ(a.chat.log().transcript().c_str(), "Me: hello b\npeer2: line one\nline two");
  EXPECT_STREQ(b.chat.log().transcript().c_str(), "peer1: hello b\nMe: line one\nline two");
  const auto sent = a_to_b.taken();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].queue, chat_channel_t::chat_queue);
  EXPECT_EQ(sent[0].bytes.front(), 0x1b);

  // After stop the other side's texts no longer arrive.
  a.channel.stop();
  b.chat.send_message("unheard");
  EXPECT_EQ(a.chat.messages().size(), 2u);
}

}  // namespace
}  // namespace app
