#include "protocol/service/packet_registrations.h"

#include <gtest/gtest.h>

#include "base/wire/data_reader.h"
#include "net/packet_registration.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/telemetry_packets.h"
#include "protocol/peer/tunnel_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/packet_test_util.h"
#include "protocol/session/setup_packets.h"
#include "protocol/session/vpn_control_packets.h"

namespace app {
namespace {

constexpr registration_set_t all_sets[] = {
    registration_set_t::role_link_accept,    registration_set_t::role_link_serve,
    registration_set_t::incoming_connection, registration_set_t::playback_session,
    registration_set_t::session_process,     registration_set_t::session_peer,
};

fiber::msg_ref_t decode_bytes(service_packet_table_t& table, void* source,
                              const base::test::bytes_t& bytes, std::uint16_t second_word = 0) {
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return table.decode(source, reader, second_word);
}

TEST(packet_registrations, every_set_id_has_a_class_of_that_id) {
  for (const registration_set_t set : all_sets) {
    for (const std::uint8_t id : registration_ids(set)) {
      const service_packet_type_t* type = find_service_packet_type(link_of(set), id);
      ASSERT_NE(type, nullptr) << int(set) << " " << int(id);
      EXPECT_EQ(type->id, id);
    }
  }
  service_packet_table_t role;
  EXPECT_TRUE(role.register_set(registration_set_t::role_link_accept));
  EXPECT_TRUE(role.register_set(registration_set_t::role_link_serve));
  service_packet_table_t session;
  EXPECT_TRUE(session.register_set(registration_set_t::session_process, 1));
  EXPECT_FALSE(session.registry().has_factory(screen_recording_id));
  service_packet_table_t recording;
  EXPECT_TRUE(
      recording.register_set(registration_set_t::session_process, screen_recording_session_kind));
  EXPECT_TRUE(recording.registry().has_factory(screen_recording_id));
  service_packet_table_t peer;
  EXPECT_TRUE(peer.register_set(registration_set_t::incoming_connection));
  EXPECT_TRUE(peer.register_set(registration_set_t::session_peer));
}

TEST(packet_registrations, one_id_decodes_to_the_class_of_its_link) {
  int link = 0;
  service_packet_table_t role;
  role.register_set(registration_set_t::role_link_accept);
  role.register_set(registration_set_t::role_link_serve);
  service_packet_table_t session;
  session.register_set(registration_set_t::session_process);
  service_packet_table_t peer;
  peer.register_set(registration_set_t::session_peer);

  // 0x2d: one u32 on the role link, a refusal on a session-process link.
  const auto refusal = base::test::hex("2d 00 0000000c 00000005");
  // The same bytes are a one-u32 packet on the role link.
  const fiber::msg_ref_t on_role = decode_bytes(role, &link, refusal);
  EXPECT_TRUE(tqnet::packet_from<session_packet_2d_t>(on_role));
  EXPECT_FALSE(tqnet::packet_from<session_refusal_packet_t>(on_role));
  const auto value = base::test::hex("2d 00000001");
  EXPECT_TRUE(tqnet::packet_from<session_packet_2d_t>(decode_bytes(role, &link, value), &link));
  auto refused =
      tqnet::packet_from<session_refusal_packet_t>(decode_bytes(session, &link, refusal), &link);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->client_id, 5u);

  // 0x00: the connect request on both inter-process links, the session
  // request on the peer connection.
  EXPECT_EQ(find_service_packet_type(service_link_t::role_process, 0x00)->factory,
            &tqnet::make_packet_msg<connect_request_packet_t>);
  EXPECT_EQ(find_service_packet_type(service_link_t::session_process, 0x00)->factory,
            &tqnet::make_packet_msg<connect_request_packet_t>);
  EXPECT_EQ(find_service_packet_type(service_link_t::peer_connection, 0x00)->factory,
            &tqnet::make_packet_msg<session_request_packet_t>);
  for (const std::uint8_t id : {0x01, 0x03, 0x04}) {
    EXPECT_NE(find_service_packet_type(service_link_t::session_process, id)->factory,
              find_service_packet_type(service_link_t::peer_connection, id)->factory)
        << int(id);
  }

  // 0x44: a backend process on the role link, the VPN state in a session
  // process's handlers.
  const auto launch = base::test::hex(
      "44 00000001 00000000 0000000000000000 00000000 0000000000000000 00 00000000");
  EXPECT_TRUE(tqnet::packet_from<backend_process_packet_t>(decode_bytes(role, &link, launch)));
  base::prot::packet_registry_t outgoing;
  bind_decoders(outgoing, decoder_set_t::outgoing_session);
  const auto state = base::test::hex("44 00 02 00 01");
  base::prot::data_reader_be_t reader(state.data(), static_cast<std::uint32_t>(state.size()));
  auto packet = outgoing.read_packet(reader);
  ASSERT_TRUE(packet);
  EXPECT_NE(dynamic_cast<vpn_packet_44_t*>(packet.get()), nullptr);

  // 0x40/0x41: discovery on the role link, telemetry reply on the
  // telemetry connection.
  EXPECT_TRUE(tqnet::packet_from<discovery_subscribe_packet_t>(
      decode_bytes(role, &link, base::test::hex("40"))));
  base::prot::packet_registry_t telemetry;
  bind_decoders(telemetry, decoder_set_t::telemetry);
  EXPECT_FALSE(telemetry.has_factory(0x40));
  EXPECT_TRUE(telemetry.has_factory(0x41));
  EXPECT_FALSE(role.registry().has_factory(0x41));

  // 0x20: the roster reply in the frontend, the session capabilities on
  // the peer connection.
  base::prot::packet_registry_t frontend;
  bind_decoders(frontend, decoder_set_t::frontend);
  for (const std::uint8_t id : {0x20, 0x24, 0x32, 0x34, 0x36, 0x37, 0x54, 0x56, 0x58, 0x65}) {
    EXPECT_TRUE(frontend.has_factory(id)) << int(id);
  }
  EXPECT_NE(find_service_packet_type(service_link_t::peer_connection, 0x20), nullptr);
  EXPECT_EQ(find_service_packet_type(service_link_t::role_process, 0x20), nullptr);

  // 0x40/0x41 of the session channel's VPN feature are other classes again.
  EXPECT_NE(find_service_packet_type(service_link_t::role_process, 0x40)->factory,
            &tqnet::make_packet_msg<vpn_packet_40_t>);

  // 0x55: the tunnel script reply on both inter-process links; the relay
  // network's 0x55 is another class.
  const auto reply = base::test::hex("55 00000001 00000002 0000000000000000");
  EXPECT_TRUE(
      tqnet::packet_from<tunnel_script_reply_packet_t>(decode_bytes(session, &link, reply)));
  std::uint32_t network_count = 0;
  const tqnet::network_packet_type_t* network = tqnet::network_packet_types(network_count);
  bool network_55 = false;
  for (std::uint32_t i = 0; i < network_count; ++i) {
    if (network[i].id != 0x55) continue;
    network_55 = true;
    EXPECT_NE(network[i].factory,
              find_service_packet_type(service_link_t::role_process, 0x55)->factory);
  }
  EXPECT_TRUE(network_55);
}

TEST(packet_registrations, unknown_or_factoryless_ids_pass_raw) {
  int link = 0;
  service_packet_table_t role;
  role.register_set(registration_set_t::role_link_accept);
  role.register_set(registration_set_t::role_link_serve);
  // 0x01 is not in sets 1 and 2.
  EXPECT_FALSE(decode_bytes(role, &link, base::test::hex("01 00")));
  // A truncated packet: no message either.
  EXPECT_FALSE(decode_bytes(role, &link, base::test::hex("2d 0000")));
  // A decoder without a message factory.
  service_packet_table_t bare;
  bind_decoders(bare.registry(), decoder_set_t::application_objects);
  EXPECT_TRUE(bare.registry().has_factory(0x67));
  EXPECT_FALSE(decode_bytes(bare, &link, base::test::hex("67 00000001")));
}

TEST(packet_registrations, peer_queue_is_the_second_word_and_raw_copy_clears) {
  int send_buffer = 0;
  service_packet_table_t peer;
  peer.set_raw_copy(0x18, true);
  peer.register_set(registration_set_t::session_peer);
  EXPECT_FALSE(peer.raw_copy(0x18));
  const auto event = base::test::wire_of(session_packet_18_t(2, 4));
  fiber::msg_ref_t msg = decode_bytes(peer, &send_buffer, event, 7);
  auto* typed = fiber::msg_cast<tqnet::packet_msg_t<session_packet_18_t>>(msg);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->source, &send_buffer);
  EXPECT_EQ(typed->first_word, 0);
  EXPECT_EQ(typed->second_word, 7);
}

TEST(packet_registrations, a_slot_keeps_its_class) {
  service_packet_table_t table;
  EXPECT_TRUE(table.register_type(service_packet_type<session_packet_2d_t>()));
  EXPECT_TRUE(table.register_type(service_packet_type<session_packet_2d_t>()));
  EXPECT_FALSE(table.register_type(service_packet_type<session_refusal_packet_t>()));
  EXPECT_EQ(table.factory(0x2d), &tqnet::make_packet_msg<session_packet_2d_t>);
}

}  // namespace
}  // namespace app
