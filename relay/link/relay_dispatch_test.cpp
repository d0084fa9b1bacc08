// Relay pushes from the test relay and what each causes on the main relay
// connection; an unknown packet is dropped with the link kept, and the
// link-ending packets end it and a new one comes up. Link ends are seen as
// connect-state events, so a fast reconnect cannot slip past the test.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto/digest.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "fiber/core_msgs.h"
#include "relay/link/main_relay_conn.h"
#include "relay/link/relay_test_util.h"
#include "testing/test_relay.h"
#include "testing/udp_wake_responder.h"

namespace tqnet {
namespace {

using base::test::hex;

std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

template <class F>
bool wait_until(F done, std::uint32_t limit_ms = 5000) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 5) {
    if (done()) return true;
    fiber::sleep(5);
  }
  return done();
}

// A message a test packet filter turns into a receive-only reply.
class convert_me_msg_t : public fiber::message_t<convert_me_msg_t> {
 public:
  static constexpr const char msg_name[] = "convert_me_msg_t";
};

// Turns convert_me_msg_t into a receive-only 0x16 without a request id:
// a notification, found without writing the packet.
struct receive_only_filter_t : relay_packet_filter_t {
  packet_ref_t convert(packet_channel_t&, const fiber::msg_ref_t& msg) override {
    if (!fiber::msg_cast<convert_me_msg_t>(msg)) return packet_ref_t();
    const auto bytes = hex("00 00000000 01");
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return packet_ref_t(new packet_16_t(reader));
  }
  void attach(packet_channel_t&) override {}
};

// The connect-state events of `conn` queued so far are dropped; others stay.
void drop_state_events() {
  fiber::message_queue_t kept;
  for (fiber::msg_ref_t msg = fiber::current()->pop_message(false); msg;
       msg = fiber::current()->pop_message(false))
    if (!fiber::msg_cast<connect_state_changed_msg_t>(msg)) kept.push(msg);
  for (fiber::msg_ref_t msg = kept.pop(); msg; msg = kept.pop())
    fiber::current()->append_message(msg);
}

// The next connect-state event of `conn` that is (or is not) connected.
bool state_event(main_relay_conn_t& conn, bool connected) {
  return static_cast<bool>(test::receive_matching(
      [&](const fiber::msg_ref_t& m) {
        auto* changed = fiber::msg_cast<connect_state_changed_msg_t>(m);
        return changed && changed->source == &conn &&
               (changed->state.state == connect_state_t::state_connected) == connected;
      },
      5000));
}

TEST(relay_dispatch, pushes_from_the_relay_and_their_effects) {
  std::signal(SIGPIPE, SIG_IGN);  // the test relay writes with plain socket writes
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  std::string text;
  for (const auto& [key, value] : relay.client_settings("r1"))
    if (key != "tq.tqnet.ca_certs") text += key + "=" + value + "\n";
  text += "tq.features.wox=1\n";
  auto store = test::settings_store(text);
  // The device a wake request names, on a port of its own.
  ::testing::udp_wake_responder_t device("127.0.0.1", 0);
  ASSERT_TRUE(device.bound());
  device.add_device({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c,
                     0x1d, 0x1e, 0x1f},
                    {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6});
  test::run_on_fiber([&](fiber::scheduler_t&) {
    static const test::test_identity_t client = test::make_self_signed_identity("client");
    tls_context_ref_t context(new tls_context_t);
    context->set_credentials(client.key, client.cert);
    context->add_trusted_certificate(
        base::auto_acquire_t<base::certificate_t>(new base::certificate_t(relay.ca_pem().c_str())));
    main_relay_conn_ref_t conn(new main_relay_conn_t(nullptr, store.get(), context, "", "test"));
    conn->connector().set_sleep_for_test(
        [](std::uint32_t ms) { return fiber::sleep(std::min<std::uint32_t>(ms, 5)); });
    const fiber::fiber_ref_t self(fiber::current());
    conn->events().set_motd_target(self);
    conn->events().set_wake_request_target(self);
    conn->events().set_client_notification_target(self);
    conn->events().subscribe_notifications(self, 1);
    conn->events().subscribe_notifications(self, 2);
    conn->events().add_packet_filter<receive_only_filter_t>(nullptr);
    wake_timing_t timing;
    timing.port = device.port();
    base::network_interface_list_t loopback;
    base::network_interface_t entry;
    entry.address.parse("127.0.0.1");
    entry.netmask.parse("255.0.0.0");
    loopback.append(entry);
    conn->set_wake_for_test(timing, wake_admission_t(loopback));
    conn->subscribe_connect_state();
    conn->start();
    ASSERT_TRUE(wait_until([&] { return conn->state() == packet_conn_t::state_connected; }));

    auto got = [&](auto probe) { return static_cast<bool>(test::receive_matching(probe, 3000)); };
    const struct {
      const char* name;
      std::string packet;
      std::function<bool()> effect;
    } rows[] = {
        {"0x12 alias update", "12 00 0001 00000002 7878",
         [&] {
           return wait_until([&] { return setting(*store, main_relay_conn_t::key_alias) == "xx"; });
         }},
        {"0x2e notification of kind 1", "2e 00 0001 0000000000000005 00000001 0000000000000007",
         [&] {
           return got([](const fiber::msg_ref_t& m) {
             auto* n = fiber::msg_cast<server_notification_msg_t>(m);
             return n && n->packet->kind == 1 && n->packet->values.size() == 1;
           });
         }},
        {"0x39 message of the day", "39 00 0000000000000001 00000002",
         [&] {
           return got([](const fiber::msg_ref_t& m) {
             auto* n = fiber::msg_cast<motd_notify_msg_t>(m);
             return n && n->packet->second == 2;
           });
         }},
        {"0x34 wake request", "34 00 00000000 00000001 010203040506",
         [&] {
           return got([](const fiber::msg_ref_t& m) {
             auto* n = fiber::msg_cast<wol_wake_msg_t>(m);
             return n && n->addresses.size() == 1;
           });
         }},
        {"0x3a client notification", "3a 00 00000000 0000000000000000 00000001 00000002 00000000",
         [&] {
           return got([](const fiber::msg_ref_t& m) {
             auto* n = fiber::msg_cast<client_notification_msg_t>(m);
             return n && n->packet->first == 1 && n->packet->second == 2;
           });
         }},
        {"0x17 kind 2: the wake devices are stored",
         "17 00 02 00000000 00000001 " + std::string(32, 'a'),
         [&] {
           return wait_until([&] {
             return setting(*store, main_relay_conn_t::key_wox_devices) ==
                    "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";
           });
         }},
        {"0x17 kind 1: the device is woken and its answer reported",
         "17 00 01 00000000 00000001 7f000001 101112131415161718191a1b1c1d1e1f",
         [&] {
           return wait_until([&] {
             for (const auto& frame : relay.frames()) {
               if (!frame.from_client || frame.type != 0x18) continue;
               const std::string bytes(frame.raw.begin(), frame.raw.end());
               return bytes.find(std::string("\xa1\xa2\xa3\xa4\xa5\xa6")) != std::string::npos;
             }
             return false;
           });
         }},
        {"0x0c unknown here: dropped, link kept", "0c 00",
         [&] {
           fiber::sleep(50);
           return conn->state() == packet_conn_t::state_connected;
         }},
    };
    for (const auto& row : rows) {
      relay.send_to_clients(hex(row.packet));
      EXPECT_TRUE(row.effect()) << row.name;
    }

    // A filter's receive-only packet without a request id is a notification.
    fiber::post(conn->actor_fiber(), fiber::msg_ref_t(new convert_me_msg_t));
    EXPECT_TRUE(got([](const fiber::msg_ref_t& m) {
      auto* n = fiber::msg_cast<server_notification_msg_t>(m);
      return n && n->packet->kind == 2;
    }));

    // The local-network report goes out after registration; its
    // acknowledgement stores the digest.
    ASSERT_TRUE(wait_until([&] {
      for (const auto& frame : relay.frames())
        if (frame.from_client && frame.type == 0x35) return true;
      return false;
    }));
    EXPECT_EQ(setting(*store, main_relay_conn_t::key_network_hash), "");
    relay.send_to_clients(hex("36 00 00000000 01"));
    EXPECT_TRUE(wait_until(
        [&] { return setting(*store, main_relay_conn_t::key_network_hash).size() == 40; }));

    // The client record: sent once per change, without personal texts.
    client_info_t record;
    record.filled = true;
    record.host_name = "secret-host";
    record.user_name = "secret-user";
    record.further_texts[0] = "secret-more";
    record.cpu_description = "cpu-1";
    conn->update_client_info(record);
    conn->update_client_info(record);
    fiber::sleep(100);
    int records = 0;
    for (const auto& frame : relay.frames()) {
      if (!frame.from_client || frame.type != 0x10) continue;
      ++records;
      const std::string bytes(frame.raw.begin(), frame.raw.end());
      EXPECT_EQ(bytes.find("secret"), std::string::npos);
      EXPECT_NE(bytes.find("cpu-1"), std::string::npos);
    }
    EXPECT_EQ(records, 1);
    // The stored digest is of the whole record, names and all.
    base::byte_buffer_t whole;
    {
      base::prot::data_writer_be_t writer(whole);
      record.write(writer);
    }
    base::string_t digest = base::sha1(whole.peek(0), whole.size()).to_hex();
    digest.to_lower();
    EXPECT_EQ(setting(*store, main_relay_conn_t::key_stats_hash), std::string(digest.c_str()));

    // Packets that end the link: a new link follows each.
    for (const char* ending : {"55 00 01 00000000", "03 01 0a 00000000 00"}) {
      const std::size_t before = relay.clients().size() + relay.frames().size();
      drop_state_events();
      relay.send_to_clients(hex(ending));
      ASSERT_TRUE(state_event(*conn, false)) << ending;
      ASSERT_TRUE(state_event(*conn, true)) << ending;
      EXPECT_GT(relay.frames().size() + relay.clients().size(), before);
    }
    // A reconnect request ends the link and a new one comes up.
    const std::size_t links = relay.frames().size();
    drop_state_events();
    conn->request_reconnect();
    ASSERT_TRUE(state_event(*conn, false));
    ASSERT_TRUE(state_event(*conn, true));
    EXPECT_GT(relay.frames().size(), links);
    ASSERT_TRUE(wait_until([&] { return conn->state() == packet_conn_t::state_connected; }));
    // The unchanged client record is not sent again on the new links.
    fiber::sleep(100);
    int resent = 0;
    for (const auto& frame : relay.frames())
      if (frame.from_client && frame.type == 0x10) ++resent;
    EXPECT_EQ(resent, 1);

    fiber::post(conn->actor_fiber(), fiber::msg_ref_t(new fiber::quit_msg_t));
    conn->join();
    conn->events().unsubscribe_notifications(self, 1);
    conn->events().unsubscribe_notifications(self, 2);
    conn->unsubscribe_connect_state();
    fiber::drop_all_messages(fiber::current());
  });
}

}  // namespace
}  // namespace tqnet
