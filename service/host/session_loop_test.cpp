#include "service/host/session_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/session/action_packets.h"
#include "service/host/host_messages.h"
#include "service/host/scripted_links_test_util.h"

namespace app {
namespace {

struct raw_t {
  std::vector<std::uint8_t> bytes;
  std::uint32_t queue;
  std::uint8_t tag;
  bool operator==(const raw_t&) const = default;
};

envelope_ref_t envelope_of(std::vector<std::uint8_t> payload, std::uint32_t channel,
                           std::uint8_t queue = 4, std::uint8_t tag = 9) {
  envelope_ref_t envelope(new channel_envelope_packet_t());
  envelope->payload.append(payload.data(), static_cast<std::uint32_t>(payload.size()));
  envelope->flags = channel;  // the channel word
  envelope->queue = queue;
  envelope->tag = tag;
  return envelope;
}

// Runs the loop over what `posts` queues or keeps first; a quit ends it.
struct loop_run_t {
  std::vector<raw_t> raw;
  std::vector<std::uint8_t> process_ids;
  std::vector<test::sent_packet_t> process_sent;
  std::vector<std::string> account_tokens;
};

template <class F>
loop_run_t run_loop(F posts, bool allow_clipboard) {
  loop_run_t out;
  fiber::test::run_in_fiber([&] {
    test::fake_services_t services;
    test::fake_steps_t steps;
    test::fake_peer_link_t peer;
    test::scripted_process_t process;
    // The loop's start notice comes after the re-posted messages: quit then.
    process.on_send = [](const test::sent_packet_t& sent) {
      if (sent.id() == 0x17)
        fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    };
    host_request_t request;
    session_host_t host(services, steps, request);
    host.bind(session_kind_incoming, &peer, &process);
    base::auto_acquire_t<session_permissions_packet_t> chosen(new session_permissions_packet_t(0));
    chosen->set(permission_clipboard, allow_clipboard ? 1 | 2 | 8 : 8);
    host.set_requested_permissions(chosen);
    posts(host, peer, process);
    session_loop_env_t env;
    env.incoming = true;
    run_session_loop(
        host, env, [&](const void* bytes, std::uint32_t n, std::uint32_t queue, std::uint8_t tag) {
          const auto* at = static_cast<const std::uint8_t*>(bytes);
          out.raw.push_back({std::vector<std::uint8_t>(at, at + n), queue, tag});
        });
    out.process_ids = test::ids_of(process.sent);
    out.process_sent = process.sent;
    for (const auto& token : peer.account_tokens)
      out.account_tokens.emplace_back(token.begin(), token.end());
  });
  return out;
}

TEST(session_loop, envelopes_pass_both_ways_and_clipboard_only_as_permitted) {
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    const loop_run_t r = run_loop(
        [](session_host_t& host, test::fake_peer_link_t& peer, test::fake_process_link_t&) {
          host.post_forward(envelope_of({0x05, 1, 2}, 0));
          host.post_forward(envelope_of({0x11, 7}, 0));        // clipboard text
          host.post_forward(envelope_of({0x05, 3}, 3));        // unknown channel: dropped
          host.post_forward(envelope_of({0x1b, 1}, 2, 0, 0));  // chat to the process
          fiber::post(fiber::current(),
                      fiber::msg_ref_t(new tqnet::blob_msg_t(
                          &peer.source_tag, base::auto_blob_t("\x16\x01", 2), 5, 6)));
        },
        allowed);
    std::vector<raw_t> expected{{{0x05, 1, 2}, 4, 9}};
    if (allowed) expected.push_back({{0x11, 7}, 4, 9});
    EXPECT_EQ(r.raw, expected);
    // The session start notice, the activity of the clipboard, the chat
    // envelope, then the peer's raw packet.
    ASSERT_EQ(r.process_ids, (std::vector<std::uint8_t>{0x17, 0x17, 0x03, 0x03}));
    EXPECT_EQ(r.process_sent[1].as<session_action_packet_t>()->kind, 13u);
    EXPECT_EQ(r.process_sent[3].as<channel_envelope_packet_t>()->queue, 6);
  }
}

// The clipboard channel (0x16, 0x19) carries text and files alike: a local
// process's packet of it passes only while the session process reported
// both clipboard bits, whatever the permissions say.
TEST(session_loop, clipboard_channel_packets_pass_only_with_both_clipboard_bits) {
  for (const std::uint32_t bits : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(bits);
    const loop_run_t r = run_loop(
        [&](session_host_t& host, test::fake_peer_link_t&, test::fake_process_link_t&) {
          host.set_clipboard_bits(bits);
          host.post_forward(envelope_of({0x16, 1}, 0));
          host.post_forward(envelope_of({0x19, 2}, 0));
          host.post_forward(envelope_of({0x05, 3}, 0));
        },
        true);
    std::vector<raw_t> expected;
    if (bits == 3) {
      expected.push_back({{0x16, 1}, 4, 9});
      expected.push_back({{0x19, 2}, 4, 9});
    }
    expected.push_back({{0x05, 3}, 4, 9});
    EXPECT_EQ(r.raw, expected);
    // Activity either way, once.
    ASSERT_EQ(r.process_ids, (std::vector<std::uint8_t>{0x17, 0x17}));
    EXPECT_EQ(r.process_sent[1].as<session_action_packet_t>()->kind, 13u);
  }
}

TEST(session_loop, messages_kept_before_the_loop_come_first_in_order) {
  const loop_run_t r = run_loop(
      [](session_host_t& host, test::fake_peer_link_t&, test::fake_process_link_t&) {
        host.pending_messages().push(
            fiber::msg_ref_t(new forward_msg_t(envelope_of({0x05, 1}, 0))));
        host.pending_messages().push(
            fiber::msg_ref_t(new forward_msg_t(envelope_of({0x05, 2}, 0))));
        // Already in the mailbox when the loop starts, yet newer than the kept ones.
        host.post_forward(envelope_of({0x05, 3}, 0));
      },
      true);
  ASSERT_EQ(r.raw.size(), 3u);
  EXPECT_EQ(r.raw[0].bytes[1], 1);
  EXPECT_EQ(r.raw[1].bytes[1], 2);
  EXPECT_EQ(r.raw[2].bytes[1], 3);
}

TEST(session_loop, the_users_account_token_goes_out_when_it_changes) {
  // Signed in, the same record again, signed out, signed in anew.
  const loop_run_t r = run_loop(
      [](session_host_t&, test::fake_peer_link_t&, test::fake_process_link_t&) {
        for (const char* token : {"first", "first", "", "second"})
          fiber::post(fiber::current(), fiber::msg_ref_t(new account_token_msg_t(token)));
      },
      true);
  EXPECT_EQ(r.account_tokens, (std::vector<std::string>{"first", "", "second"}));
}

}  // namespace
}  // namespace app
