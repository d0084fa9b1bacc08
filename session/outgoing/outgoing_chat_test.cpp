#include "session/outgoing/outgoing_chat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "session/outgoing/outgoing_session_test_util.h"

namespace app {
namespace {

using test::threaded_session_fixture_t;

TEST_F(threaded_session_fixture_t, the_chat_keeps_both_sides_and_the_sessions_status_lines) {
  outgoing_session_config_t config = threaded_config();
  config.usage = &usage;
  session = make(config);
  ASSERT_NE(session->chat(), nullptr);
  base::test::on_control_thread(dispatcher, [&] { session->start(); });
  user_identity_t peer;
  peer.client_id = 123456789;
  peer.alias = "peer";
  ASSERT_TRUE(
      service.deliver(session_packet_0c_t(peer, capabilities_t(), tqnet::connection_flags_t(),
                                          tqnet::feature_word_t(), string_map_t())));
  start_running(123456789, "peer");
  ASSERT_TRUE(service.deliver_from_peer(session_packet_1b_t("hello")));
  base::test::on_control_thread(dispatcher, [&] { session->chat()->send_message("hi"); });
  std::vector<std::string> lines;
  base::test::on_control_thread(dispatcher, [&] {
    for (const auto& message : session->chat()->messages()) {
      // Texts by their text, status lines by whom they name.
      lines.push_back(std::to_string(message->kind) + " " +
                      std::string(message->kind == chat_text ? message->text.c_str()
                                                             : message->sender.c_str()));
    }
  });
  // The request line names ourselves (a text without translation shows its
  // key), the start line the peer.
  EXPECT_EQ(lines, std::vector<std::string>({"5 tq.chat.myself", "9 peer", "0 hello", "0 hi"}));
  // The text went to the peer, and the chat was counted once.
  const std::vector<std::string> sent = service.sent_lines();
  EXPECT_EQ(sent.back(), "env");
  EXPECT_NE(std::find(usage.lines.begin(), usage.lines.end(), "3,1 chat "), usage.lines.end());
}

// A control loop given without its dispatcher (a frontend's session over a
// packet link): the chat's calls posted there run once, not posted on and on.
TEST_F(threaded_session_fixture_t, the_chat_runs_its_calls_on_a_loop_given_without_its_dispatcher) {
  outgoing_session_config_t config = threaded_config();
  config.dispatcher = nullptr;
  session = make(config);
  ASSERT_NE(session->chat(), nullptr);
  start_running(123456789, "peer");
  std::vector<std::int32_t> kinds;
  for (int i = 0; i < 200 && kinds.empty(); ++i) {
    base::test::on_control_thread(dispatcher, [&] {
      kinds.clear();
      for (const auto& message : session->chat()->messages()) kinds.push_back(message->kind);
    });
    if (kinds.empty()) ::usleep(10000);
  }
  EXPECT_EQ(kinds, std::vector<std::int32_t>({chat_started}));
}

}  // namespace
}  // namespace app
