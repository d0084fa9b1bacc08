// The test relay: its own encoder against bytes written by hand from the
// packet tables, then a client made of the real TLS stream, packet stream,
// channel, hello and packet connection registering with it, sending
// requests and answering its echo.

#include "testing/test_relay.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "base/crypto/digest.h"
#include "base/wire/wire_test_util.h"
#include "config/store/config_location.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "fiber/scheduler.h"
#include "net/hello.h"
#include "net/net_test_util.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "net/packets/relay_replies.h"
#include "net/packets/relay_requests.h"
#include "net/packets/relay_session_packets.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"
#include "relay/link/client_credentials.h"
#include "relay/vconn/packet_conn_test_util.h"

namespace testing {
namespace {

using base::test::bytes_t;
using base::test::hex;

constexpr std::uint32_t wait_ms = 5000;

TEST(relay_wire, golden_bytes) {
  EXPECT_EQ(version_request(2, 3, {}), hex("00 0002 0003 0000"));
  EXPECT_EQ(version_request(1, 5, {4}), hex("00 0001 0005 0001 0004"));

  accept_spec_t accept;
  accept.flags = 0x0019;
  accept.client_id = 1000;
  accept.alias = "al";
  accept.ipv4 = 0x7f000001;
  accept.port = 0x1234;
  accept.relay_name = "r1";
  EXPECT_EQ(accept_packet(accept), hex("02 00 0019 000003e8 00000002 616c 7f000001 1234 02 7231"));

  relay_group_spec_t group{"r2", {{0, "127.0.0.2", {17001}}}};
  EXPECT_EQ(refuse_packet(10, 1, {group}),
            hex("03 01 0a 00000001 01 02 7232 01 00000000 09 3132372e302e302e32 01 4269"));
  EXPECT_EQ(echo_packet(7, 1, {0x7a}), hex("11 00 00000007 0001 00000001 7a"));
  peer_record_spec_t peer;
  peer.flags = 1;
  peer.client_id = 1001;
  peer.alias = "b";
  peer.fingerprint = {0xab, 0xcd};
  peer.group = group;
  peer.ipv4 = 0x7f000001;
  peer.port = 40000;
  EXPECT_EQ(peer_record(peer),
            hex("00000001 000003e9 00000001 62 00000002 abcd"
                " 02 7232 01 00000000 09 3132372e302e302e32 01 4269 7f000001 9c40"));
  peer.flags = 0;
  EXPECT_EQ(peer_record(peer), hex("00000000 000003e9 00000001 62 00000002 abcd"));
  EXPECT_EQ(reply_packet(0x16, 0, 5, 1, {}), hex("16 00 00000005 01"));
  EXPECT_EQ(reply_packet(0x05, 0, 5, 23, hex("00000001 61")), hex("05 00 00000005 17"));
  EXPECT_EQ(tagged(7, hex("aa")), hex("0007 aa"));

  const parsed_frame_t plain = parse_frame(hex("0000 15 00 00000001 00000000 00000000"));
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.type, 0x15);
  EXPECT_EQ(request_id_of(plain.packet), 1u);
  const parsed_frame_t prefixed =
      parse_frame(hex("0000 ff 06 0000000000000001 00000002 4142 0000 06 01 00000009"));
  EXPECT_TRUE(prefixed.has_attachment);
  EXPECT_EQ(prefixed.attachment, hex("4142"));
  EXPECT_EQ(prefixed.type, 0x06);
  EXPECT_EQ(request_id_of(prefixed.packet), 9u);
  const parsed_frame_t raw = parse_frame(hex("000a 6869"));
  EXPECT_EQ(raw.tag, 10);
  EXPECT_EQ(raw.type, -1);
  EXPECT_FALSE(parse_frame(hex("00")).ok);
  // A packet shorter than its header has no request id.
  EXPECT_EQ(request_id_of(hex("15")), 0u);

  const hello_reply_fields_t hello = parse_hello_reply(
      hex("01 00 0003 0001 0002 0003 0000 0161 00000001 63 0004 00000001 6f 00000001 73"));
  EXPECT_TRUE(hello.ok);
  EXPECT_EQ(hello.version, 3);
  EXPECT_EQ(hello.flags, 0x0161);
  EXPECT_EQ(hello.first_text, "c");
  EXPECT_EQ(hello.os_type, 4);
  EXPECT_EQ(hello.second_text, "s");
  EXPECT_FALSE(parse_hello_reply(hex("01 00 0003 0001 0002 0003 0000 0020 00000009 63")).ok);
  std::uint8_t reply = 0;
  std::uint8_t revision = 0;
  EXPECT_TRUE(reply_type_for(0x06, reply, revision));
  EXPECT_EQ(reply, 0x07);
  EXPECT_EQ(revision, 1);
  EXPECT_FALSE(reply_type_for(0x31, reply, revision));

  // Default fields in each reply's layout.
  EXPECT_EQ(default_reply_fields(0x1D, hex("1d 00 00000001 00000000 00000002 000003e8 000003e9")),
            hex("00000000 00000002 00 00"));
  // A count beyond the ids present answers only those present.
  EXPECT_EQ(default_reply_fields(0x1D, hex("1d 00 00000001 00000000 ffffffff 000003e8")),
            hex("00000000 00000001 00"));
  EXPECT_EQ(default_reply_fields(0x21, hex("21 00 00000001 01")),
            hex("01 00000000 0000 0000 0000 0000000000000000 00000000"));
  EXPECT_EQ(default_reply_fields(0x23, hex("23 00 00000001 02 00000000 0000000000000001")),
            hex("02 00000000"));
  EXPECT_EQ(default_reply_fields(0x25, hex("25 00 00000001 00")), hex("0000"));
  EXPECT_EQ(default_reply_fields(0x2C, hex("2c 01 00000001 00000000 01 00000005")),
            hex("00000000 00 00000000"));
  EXPECT_TRUE(default_reply_fields(0x15, hex("15 00 00000001")).empty());
  // A named value set by the test answers its name only.
  const std::map<std::string, std::string> values = {{"k", "secret"}};
  EXPECT_EQ(named_value_fields(values, hex("2c 01 00000001 00000000 00 00000001 6b")),
            hex("00000000 00 00000006 736563726574"));
  EXPECT_EQ(named_value_fields(values, hex("2c 01 00000001 00000000 00 00000001 6a")),
            hex("00000000 00 00000000"));
  EXPECT_EQ(named_value_fields(values, hex("2c 01 00000001 00000000 00 00000009 6b")),
            hex("00000000 00 00000000"));

  // The Wake-on-LAN reply 0x33 in the one layout the client reads: each
  // kind's default answer is read whole by the client's class.
  for (const char* kind : {"01", "02", "03", "04", "05", "07", "08"}) {
    SCOPED_TRACE(kind);
    const bytes_t fields =
        default_reply_fields(0x32, hex(std::string("32 00 00000001 ") + kind + " 00000000"));
    bytes_t reply = hex("00 00000001 01");  // revision, request id, success
    reply.insert(reply.end(), fields.begin(), fields.end());
    base::prot::data_reader_be_t reader(reply.data(), static_cast<std::uint32_t>(reply.size()));
    tqnet::packet_33_t packet(reader);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(packet.request_id, 1u);
    EXPECT_EQ(packet.kind, std::stoi(kind, nullptr, 16));
  }
}

// A client of the real network classes: TCP, TLS (strict, with the relay's
// CA and host check), the hello over a channel, then the first packet.
struct client_t {
  tqnet::test::test_identity_t identity = tqnet::test::make_self_signed_identity("Korvane Client");
  base::auto_acquire_t<tqnet::tcp_socket_t> socket{new tqnet::tcp_socket_t};
  tqnet::tls_stream_ref_t tls;
  std::uint16_t local_port = 0;

  // result_success and the first packet after the hello.
  result_t connect(test_relay_t& relay, const std::string& name, tqnet::packet_ref_t& first,
                   const std::string& expected_host = "",
                   tqnet::tls_context_ref_t context = tqnet::tls_context_ref_t()) {
    base::ip_address_t address;
    address.parse(relay.address(name).c_str());
    result_t r =
        socket->connect_address(address, relay.port(name), base::deadline_t::starting_now(wait_ms));
    if (!result_is_success(r)) return r;
    base::ip_address_t local;
    socket->local_address(local, local_port);
    tqnet::tls_context_ref_t ctx(new tqnet::tls_context_t);
    ctx->set_credentials(identity.key, identity.cert);
    ctx->add_trusted_certificate(
        base::auto_acquire_t<base::certificate_t>(new base::certificate_t(relay.ca_pem().c_str())));
    tls = new tqnet::tls_stream_t;
    tls->set_base_stream(socket);
    tls->set_context(context ? *context : *ctx);
    tls->set_expected_host(expected_host.empty() ? relay.address(name).c_str()
                                                 : expected_host.c_str());
    r = tls->start_handshake(false, base::deadline_t::starting_now(wait_ms));
    if (!result_is_success(r)) return r;
    tqnet::packet_stream_ref_t stream(new tqnet::packet_stream_t(tqnet::framing_u16));
    stream->set_base_stream(tls);
    tqnet::packet_channel_ref_t channel(new tqnet::packet_channel_t(stream.get(), true));
    tqnet::register_network_packet_types(*channel);
    std::uint16_t version = 0;
    r = tqnet::send_hello(*channel, 0x01, version, 2, 3, "source", "",
                          base::deadline_t::starting_now(wait_ms));
    if (!result_is_success(r)) return r;
    r = channel->receive_packet(first, base::deadline_t::starting_now(wait_ms));
    channel->detach();
    return r;
  }

  std::string fingerprint() const {
    unsigned char* der = nullptr;
    const int size = i2d_X509(identity.cert->x509(), &der);
    const base::auto_blob_t digest = base::sha1(der, static_cast<std::uint32_t>(size));
    OPENSSL_free(der);
    return digest.to_hex().c_str();
  }
};

TEST(test_relay, registers_answers_requests_and_echo) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  reply_script_t not_found;
  not_found.code = 23;
  relay.script_request(0x15, not_found);
  reply_script_t stall;
  stall.kind = reply_script_t::stall;
  relay.script_request(0x27, stall);

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    client_t client;
    tqnet::packet_ref_t first;
    ASSERT_TRUE(result_is_success(client.connect(relay, "r1", first)));
    auto accept = tqnet::packet_from_ref<tqnet::relay_accept_t>(first);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->client_id, 1000u);
    EXPECT_STREQ(accept->short_text.c_str(), "r1");
    EXPECT_EQ(accept->public_address.first_port(), client.local_port);

    const std::vector<client_record_t> clients = relay.clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].fingerprint, client.fingerprint());
    EXPECT_EQ(clients[0].observed_port, client.local_port);
    EXPECT_EQ(clients[0].version, 3);
    EXPECT_EQ(clients[0].hello_flags, 0x01 | 0x40 | 0x100);

    base::auto_acquire_t<tqnet::test::test_conn_t> conn(new tqnet::test::test_conn_t);
    conn->start();
    conn->link_up(tqnet::stream_ref_t(client.tls));
    tqnet::packet_ref_t reply;
    base::auto_acquire_t<tqnet::packet_15_t> request(new tqnet::packet_15_t(0, 1000));
    EXPECT_EQ(conn->send_request_and_wait(request, reply, base::auto_blob_t(), wait_ms),
              result_t::from_tqnet_code(tqnet_not_found));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id(), 0x16);
    base::auto_acquire_t<tqnet::packet_27_t> stalled(new tqnet::packet_27_t(5));
    EXPECT_EQ(conn->send_request_and_wait(stalled, reply, base::auto_blob_t(), 100),
              result_t::from_result_code(result_timeout));

    // The relay asks for an echo; the connection answers with bit 1.
    relay.send_to_clients(echo_packet(42, 0x0001, {0x7a}));
    // The answer comes from the connection's actor on this scheduler: wait
    // by sleeping, never by blocking the thread.
    bool answered = false;
    for (int i = 0; i < 500 && !answered; ++i) {
      fiber::sleep(10);
      for (const frame_record_t& f : relay.frames())
        answered =
            answered || (f.type == 0x11 && f.raw == tagged(0, echo_packet(42, 0x0002, {0x7a})));
    }
    EXPECT_TRUE(answered);
    conn->join();
  });
  // Every frame of the link was recorded, the hello first.
  const std::vector<frame_record_t> frames = relay.frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, 0x01);
  EXPECT_EQ(frames[1].type, 0x15);
}

TEST(test_relay, peer_lookup_from_the_directory) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}});
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    client_t a;
    client_t b;
    tqnet::packet_ref_t first;
    ASSERT_TRUE(result_is_success(a.connect(relay, "r1", first)));
    ASSERT_TRUE(result_is_success(b.connect(relay, "r1", first)));
    const auto b_id = tqnet::packet_from_ref<tqnet::relay_accept_t>(first)->client_id;
    EXPECT_EQ(b_id, 1001u);

    base::auto_acquire_t<tqnet::test::test_conn_t> conn(new tqnet::test::test_conn_t);
    conn->start();
    conn->link_up(tqnet::stream_ref_t(a.tls));
    base::auto_acquire_t<tqnet::peer_info_request_t> lookup(new tqnet::peer_info_request_t(
        tqnet::net_address_t(b_id), tqnet::peer_info_request_t::option_default));
    tqnet::packet_ref_t answer;
    EXPECT_TRUE(result_is_success(
        conn->send_request_and_wait(lookup, answer, base::auto_blob_t(), wait_ms)));
    auto reply = tqnet::packet_from_ref<tqnet::peer_info_reply_t>(answer);
    ASSERT_TRUE(reply);
    const tqnet::peer_info_t& peer = reply->peer;
    EXPECT_EQ(peer.client_id, b_id);
    EXPECT_EQ(peer.flags, tqnet::peer_info_t::flag_online);
    EXPECT_STREQ(peer.fingerprint.to_hex().c_str(),
                 base::string_t(b.fingerprint().c_str()).c_str());
    EXPECT_STREQ(peer.relay_group.name.c_str(), "r1");
    EXPECT_EQ(peer.endpoint.first_port(), b.local_port);

    base::auto_acquire_t<tqnet::peer_info_request_t> unknown(new tqnet::peer_info_request_t(
        tqnet::net_address_t(4242u), tqnet::peer_info_request_t::option_default));
    EXPECT_EQ(conn->send_request_and_wait(unknown, answer, base::auto_blob_t(), wait_ms),
              result_t::from_tqnet_code(tqnet_not_found));
    conn->join();
  });
}

TEST(test_relay, scripted_refusal_and_wrong_first_packet) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}});
  hello_script_t refuse;
  refuse.reply.kind = reply_script_t::refuse;
  refuse.reply.code = 10;
  refuse.reply.refuse_flags = 1;
  refuse.reply.groups = {{"r2", {{0, "127.0.0.2", {17001}}}}};
  relay.script_hello(refuse);
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    client_t client;
    tqnet::packet_ref_t first;
    ASSERT_TRUE(result_is_success(client.connect(relay, "r1", first)));
    auto refused = tqnet::packet_from_ref<tqnet::relay_refuse_t>(first);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, result_t::from_tqnet_code(10));
    EXPECT_EQ(refused->flags, 1u);
    ASSERT_EQ(refused->groups.size(), 1u);
  });
  hello_script_t wrong;
  wrong.reply.kind = reply_script_t::wrong_type;
  relay.script_hello(wrong);
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    client_t client;
    tqnet::packet_ref_t first;
    ASSERT_TRUE(result_is_success(client.connect(relay, "r1", first)));
    EXPECT_EQ(first->id(), 0x05);
  });
}

TEST(test_relay, certificate_must_name_the_relay_address) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}});
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    client_t client;
    tqnet::packet_ref_t first;
    const result_t result = client.connect(relay, "r1", first, "127.0.0.9");
    EXPECT_EQ(result.category, result_category_tls) << result_to_string(result).c_str();
  });
}

// The client's own relay-server context, made from settings that name the
// relay's CA, reaches the relay.
TEST(test_relay, credentials_from_the_settings_reach_the_relay) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}});
  config_test::temp_dir_t dir;
  const std::string system = dir / "system.conf";
  const std::string service = dir / "service.conf";
  {
    config::config_provider_t config;
    config.add_layer(config::config_location_system, std::make_unique<config::config_file_layer_t>(
                                                         base::string_t(system.c_str()), false));
    config.add_layer(config::config_location_service, std::make_unique<config::config_file_layer_t>(
                                                          base::string_t(service.c_str()), false));
    for (const auto& setting : relay.client_settings("r1"))
      config.set(config::config_location_system, setting.first.c_str(), setting.second.c_str());
    const tqnet::client_credentials_t credentials = tqnet::load_credentials(config, "");
    EXPECT_EQ(credentials.trusted_count, 1u);
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      client_t client;
      tqnet::packet_ref_t first;
      ASSERT_TRUE(
          result_is_success(client.connect(relay, "r1", first, "", credentials.relay_server)));
      EXPECT_TRUE(tqnet::packet_from_ref<tqnet::relay_accept_t>(first));
      // The relay saw the certificate of the settings.
      EXPECT_EQ(relay.clients().at(0).fingerprint, std::string(credentials.fingerprint.c_str()));
      // The peer context trusts no CA: a CA-signed relay is refused there.
      client_t second;
      EXPECT_FALSE(result_is_success(second.connect(relay, "r1", first, "", credentials.peer)));
    });
  }
  config_test::forget_file_mutex(system);
  config_test::forget_file_mutex(service);
}

TEST(test_relay, client_settings_name_the_instance) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const auto settings = relay.client_settings("r1");
  const std::string port = std::to_string(relay.port("r1"));
  EXPECT_EQ(settings[0].first, "tq.tqnet.boot_addrs");
  EXPECT_EQ(settings[0].second, "r1#127.0.0.1:" + port);
  EXPECT_EQ(settings[1].second, "direct:" + port);
  EXPECT_EQ(settings[4].second.find("-----BEGIN CERTIFICATE-----"), 0u);
}

}  // namespace
}  // namespace testing
