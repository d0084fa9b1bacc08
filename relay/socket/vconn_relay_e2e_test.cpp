// Virtual connections between two clients' connection managers through the
// loopback test relay: open by client id, accept, data both ways and close;
// a repeated open request and an unknown request id; the control packet in
// the form of the version agreed with the relay.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "relay/link/relay_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/vconn/vconn_conn.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

constexpr std::uint32_t wait_ms = 8000;

// A missing key gives an empty string, which makes registered() false but makes the conversion in
// id() throw.
std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

std::string settings_of(const ::testing::test_relay_t& relay) {
  return relay.client_settings_text("r1");
}

// Polls every 10 ms and sleeps on the fiber in between, so the connections it waits for can make
// progress. The limit counts sleeps: 8000 allows 800 of them, and the condition is tested once
// more after the last.
template <class F>
bool wait_until(F done, std::uint32_t limit_ms = wait_ms) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    fiber::sleep(10);
  }
  return done();
}

// Two digits for each byte, high half first, so 0x0f becomes "0f". `from` skips leading bytes that
// a comparison leaves out.
std::string hex_of(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// Waits for a message of type M that `accept` takes; others are dropped.
template <class M, class F>
M* wait_for(fiber::msg_ref_t& holder, F accept) {
  // `holder` keeps the message alive and the returned pointer points into it. Waiting again with
  // the same holder drops the earlier message, so a value needed later must be copied out first.
  holder = test::receive_matching(
      [&](const fiber::msg_ref_t& m) {
        auto* typed = fiber::msg_cast<M>(m);
        return typed && accept(*typed);
      },
      wait_ms);
  return fiber::msg_cast<M>(holder);
}

struct client_t {
  // The manager is given a plain pointer to the store. Being declared first, the store is
  // destroyed last.
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<connection_mgr_t> manager;

  explicit client_t(const std::string& settings) : store(test::settings_store(settings)) {
    manager = std::make_unique<connection_mgr_t>(store.get(), false, "", "test", "korvane",
                                                 fiber::fiber_ref_t());
  }
  // Needs both the stored state and a live, connected link, as the setting alone says nothing
  // about the connection object.
  bool registered() {
    return setting(*store, "tq.tqnet.relay.state") == "2" && relay() &&
           relay()->state() == packet_conn_t::state_connected;
  }
  // Call it only once registered() is true, because stoul throws on an empty setting.
  std::uint32_t id() {
    return static_cast<std::uint32_t>(std::stoul(setting(*store, "tq.tqnet.id")));
  }
  vconn_conn_t* relay() { return manager->get_relay_conn().get(); }
};

// The frames the relay received of one packet type, from one link (0: any).
std::vector<::testing::frame_record_t> received(const ::testing::test_relay_t& relay, int type,
                                                std::uint32_t link = 0) {
  std::vector<::testing::frame_record_t> found;
  for (const auto& frame : relay.frames())
    if (frame.tag == 0 && frame.type == type && (link == 0 || frame.link == link))
      found.push_back(frame);
  return found;
}

std::uint32_t registration_link(const ::testing::test_relay_t& relay, std::uint32_t client) {
  for (const auto& record : relay.clients())
    if (record.id == client) return record.link;
  // 0 means no such client. Since received() reads link 0 as any link, a caller should check for
  // it before filtering.
  return 0;
}

// An open by client id on a fiber of its own (the open waits for the reply).
struct opening_t {
  opening_t(fiber::scheduler_t& scheduler, vconn_conn_t* from, std::uint32_t target,
            std::uint16_t local_id) {
    // The fiber copies the arguments but writes `result` and `remote` through `this`. It is
    // started in the constructor's body, when those members already have their initial values, and
    // the destructor joins it before they go.
    opener = fiber::spawn_child(&scheduler, [=, this] {
      ip_endpoint_list_t candidates;
      std::uint8_t flags = 0;
      std::uint64_t value = 0;
      feature_word_t features;
      result = from->open_vconn(target, local_id, remote, candidates, 0, base::auto_blob_t(), flags,
                                value, features);
    });
  }
  ~opening_t() { opener->join(); }
  // The open's result once it has ended (bounded).
  result_t finish() {
    // `result` is read only after the fiber has finished. If that does not happen in time, a
    // timeout is returned and the unfinished value is left alone.
    if (!wait_until([&] { return opener->state() == fiber::fiber_t::state_finished; }))
      return result_t::from_result_code(result_timeout);
    return result;
  }
  fiber::fiber_ref_t opener;
  result_t result;
  std::uint16_t remote = 0;
};

TEST(vconn_relay_e2e, open_accept_data_both_ways_repeated_and_unknown_requests_and_close) {
  // Writing to a socket whose other end has closed raises SIGPIPE, which would end the whole test
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string text = settings_of(relay);
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    client_t a(text), b(text);
    ASSERT_TRUE(wait_until([&] { return a.registered() && b.registered(); }));
    ASSERT_NE(a.id(), b.id());
    vconn_conn_t* near = a.relay();
    vconn_conn_t* far = b.relay();

    // The test fiber owns both ends' ids and takes b's incoming requests.
    listener_scope_t listening(b.manager.get());
    ASSERT_TRUE(listening.claimed());
    tag_scope_t a_tag(a.manager.get());
    tag_scope_t b_tag(b.manager.get());

    // Opening waits for the callee's reply, and the callee is served by this fiber, so the open
    // has to run on another one.
    opening_t opening(scheduler, near, b.id(), a_tag.tag());
    fiber::msg_ref_t held;
    auto* offer = wait_for<vconn_conn_t::vconn_accept_msg_t>(
        held, [&](const vconn_conn_t::vconn_accept_msg_t& m) { return m.connection == far; });
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->client_id, a.id());
    // Copied now because the next wait reuses `held` and lets go of this offer.
    const std::uint32_t request_id = offer->request_id;

    // The same offer again on b's link: it replaces the stored one and is
    // announced again, but is answered once.
    const std::uint32_t b_link = registration_link(relay, b.id());
    ASSERT_NE(b_link, 0u);
    std::vector<std::uint8_t> offer_bytes;
    // The loop keeps the last matching frame. Its raw bytes are sent again unchanged, so the
    // repeat carries the same request id.
    for (const auto& frame : relay.sent_frames())
      if (frame.link == b_link && frame.tag == 0 && frame.type == 0x0a) offer_bytes = frame.raw;
    ASSERT_FALSE(offer_bytes.empty());
    ASSERT_TRUE(relay.send_on_link(b_link, offer_bytes));
    auto* again = wait_for<vconn_conn_t::vconn_accept_msg_t>(
        held, [&](const vconn_conn_t::vconn_accept_msg_t& m) { return m.connection == far; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->request_id, request_id);
    // One entry after two offers shows that the repeat replaced the stored request and was not
    // queued beside it.
    EXPECT_EQ(far->pending_request_count(), 1u);

    std::uint16_t b_remote = 0;
    // Starts as 0xff so that the 0 expected later proves accept_vconn wrote it.
    std::uint8_t request_flags = 0xff;
    std::uint64_t value = 0;
    feature_word_t features;
    EXPECT_EQ(far->accept_vconn(request_id, b_tag.tag(), base::auto_blob_t(), b_remote,
                                request_flags, value, features),
              result_t::from_result_code(result_success));
    EXPECT_EQ(request_flags, 0);
    // The first id was used up by the accept above and the second was not offered. Both must fail,
    // and the count of answers at the relay below shows that neither attempt sent one.
    for (std::uint32_t id : {request_id, request_id + 1000})
      EXPECT_EQ(far->accept_vconn(id, b_tag.tag(), base::auto_blob_t(), b_remote, request_flags,
                                  value, features),
                result_t::from_result_code(result_invalid_state))
          << id;
    EXPECT_EQ(far->pending_request_count(), 0u);

    EXPECT_EQ(opening.finish(), result_t::from_tqnet_code(tqnet_success));
    // Exactly one answer reached the relay for the request.
    EXPECT_EQ(received(relay, 0x0b, b_link).size(), 1u);

    const auto records = relay.vconns();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].open);
    EXPECT_EQ(records[0].opener_client, a.id());
    EXPECT_EQ(records[0].callee_client, b.id());
    EXPECT_EQ(records[0].opener_number, a_tag.tag());
    EXPECT_EQ(records[0].callee_number, b_tag.tag());
    // The ids cross over: each end learns the number the other chose for itself.
    EXPECT_EQ(opening.remote, b_tag.tag());
    EXPECT_EQ(b_remote, a_tag.tag());

    // Data both ways, each frame arriving under the receiver's own id.
    struct hop_t {
      vconn_conn_t* from;
      std::uint16_t tag;
      vconn_conn_t* to;
      std::uint16_t expected_tag;
      std::string text;
    };
    for (const hop_t& hop : {hop_t{near, a_tag.tag(), far, b_tag.tag(), "ping from a"},
                             hop_t{far, b_tag.tag(), near, a_tag.tag(), "pong from b"},
                             hop_t{near, a_tag.tag(), far, b_tag.tag(), std::string(20000, 'x')}}) {
      base::auto_blob_t blob(hop.text.data(), static_cast<std::uint32_t>(hop.text.size()));
      ASSERT_TRUE(hop.from->send_blob(hop.tag, 0, blob));
      auto* got = wait_for<packet_conn_t::recv_msg_t>(
          held, [&](const packet_conn_t::recv_msg_t& m) { return m.connection == hop.to; });
      ASSERT_TRUE(got) << hop.text.substr(0, 20);
      EXPECT_EQ(got->tag, hop.expected_tag);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data.data()), got->data.size()),
                hop.text);
    }

    // a closes: b hears it under its own id with the relay's code.
    near->close_vconn(a_tag.tag());
    auto* closed = wait_for<vconn_conn_t::vconn_close_msg_t>(
        held, [&](const vconn_conn_t::vconn_close_msg_t& m) { return m.connection == far; });
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->vconn_id, b_tag.tag());
    EXPECT_EQ(closed->result, result_t::from_tqnet_code(25));
    // The relay's records are polled because they may change a little after b has heard of the
    // close.
    EXPECT_TRUE(wait_until([&] {
      for (const auto& record : relay.vconns())
        if (record.open) return false;
      return true;
    }));
  });
}

TEST(vconn_relay_e2e,
     offline_or_silent_targets_fail_the_open_and_a_dropped_link_closes_the_other_end) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  ::testing::vconn_options_t options;
  // Far below the 8000 ms that finish() allows, so an unanswered offer ends with the relay's
  // result and not with the helper's own timeout.
  options.offer_timeout = std::chrono::milliseconds(200);
  relay.set_vconn_options(options);
  const std::string text = settings_of(relay);
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    client_t a(text), b(text);
    ASSERT_TRUE(wait_until([&] { return a.registered() && b.registered(); }));
    listener_scope_t listening(b.manager.get());
    tag_scope_t a_tag(a.manager.get());
    tag_scope_t b_tag(b.manager.get());
    {
      // Nobody registered under that id.
      opening_t nobody(scheduler, a.relay(), a.id() + b.id() + 1, a_tag.tag());
      EXPECT_EQ(nobody.finish(), result_t::from_tqnet_code(tqnet_client_offline));
    }
    fiber::msg_ref_t held;
    auto from_b = [&](const vconn_conn_t::vconn_accept_msg_t& m) {
      return m.connection == b.relay();
    };
    {
      // The callee hears the offer but never answers.
      opening_t silent(scheduler, a.relay(), b.id(), a_tag.tag());
      // Taking the offer out of the mailbox matters for the next step too. Left there, it would be
      // mistaken for the offer of the following open.
      EXPECT_TRUE(wait_for<vconn_conn_t::vconn_accept_msg_t>(held, from_b));
      // To the opener a silent callee looks the same as one that is not registered.
      EXPECT_EQ(silent.finish(), result_t::from_tqnet_code(tqnet_client_offline));
    }

    opening_t opening(scheduler, a.relay(), b.id(), a_tag.tag());
    auto* offer = wait_for<vconn_conn_t::vconn_accept_msg_t>(held, from_b);
    ASSERT_TRUE(offer);
    std::uint16_t b_remote = 0;
    std::uint8_t flags = 0;
    std::uint64_t value = 0;
    feature_word_t features;
    ASSERT_EQ(b.relay()->accept_vconn(offer->request_id, b_tag.tag(), base::auto_blob_t(), b_remote,
                                      flags, value, features),
              result_t::from_result_code(result_success));
    ASSERT_EQ(opening.finish(), result_t::from_tqnet_code(tqnet_success));

    // b's link drops: a is told its virtual connection is gone.
    ASSERT_TRUE(relay.close_link(registration_link(relay, b.id())));
    auto* closed = wait_for<vconn_conn_t::vconn_close_msg_t>(
        held, [&](const vconn_conn_t::vconn_close_msg_t& m) { return m.connection == a.relay(); });
    ASSERT_TRUE(closed);
    // The notice names a's own id, although it was b's link that dropped.
    EXPECT_EQ(closed->vconn_id, a_tag.tag());
    EXPECT_EQ(closed->result, result_t::from_tqnet_code(16));
  });
}

TEST(vconn_relay_e2e, the_control_packet_takes_the_form_of_the_agreed_version) {
  std::signal(SIGPIPE, SIG_IGN);
  struct row_t {
    std::uint16_t version;
    const char* bytes;  // after the tag
  };
  for (const row_t& row : {row_t{3, "0f00000c00061234"}, row_t{2, "0f00000c0000"}}) {
    ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay.running());
    ::testing::hello_script_t hello;
    hello.min_version = 2;
    // The script caps the version at the row's value, so that is the one the client ends up
    // agreeing on. A new relay and client are made for each row.
    hello.max_version = row.version;
    relay.script_hello(hello);
    const std::string text = settings_of(relay);
    test::run_on_fiber([&](fiber::scheduler_t&) {
      client_t a(text);
      ASSERT_TRUE(wait_until([&] { return a.registered(); })) << row.version;
      EXPECT_EQ(a.relay()->relay_version(), row.version);
      // In the version 3 bytes the channel 12 shows as 0c, the 6 as 06, and 0x51234 as 1234, since
      // only its low 16 bits are sent. Version 2 is two bytes shorter and carries neither the 6
      // nor the 1234.
      base::auto_acquire_t<packet_0f_t> control(new packet_0f_t(6, 0x51234));
      control->channel = 12;
      a.relay()->send_vconn_packet(control, base::auto_blob_t());
      const std::uint32_t link = registration_link(relay, a.id());
      ASSERT_TRUE(wait_until([&] { return !received(relay, 0x0f, link).empty(); })) << row.version;
      // Starts at the third byte, past the two bytes of the tag.
      EXPECT_EQ(hex_of(received(relay, 0x0f, link)[0].raw, 2), row.bytes) << row.version;
    });
  }
}

}  // namespace
}  // namespace tqnet
