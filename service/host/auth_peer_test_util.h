#pragma once
// The requesting side of an incoming session over the loopback test relay:
// a session request, the hello, the challenge answered as one who knows a
// stored password hash, and what the service sends afterwards.
//
// Included by tests only.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/peer/auth_packets.h"
#include "protocol/peer/password_answer_test_util.h"
#include "service/core/network_connection_test_util.h"

namespace app::test {

// Settings of a service that takes only the worked case's password, on the
// unattended profile.
inline std::string password_settings(const password_vector_t& v) {
  const std::string hash = hex_of(v.stored_hash.data(), 32);
  const std::string salt = hex_of(v.salt.data(), 16);
  return "tq.security.interactive_access=2\n"
         "tq.features.trace.connection=false\n"
         "tq.security.permission_profiles.define._unattended_access=_unattended_access\n"
         "tq.security.permission_profiles._unattended_access.pwd=" +
         hash + "\ntq.security.permission_profiles._unattended_access.salt=" + salt +
         "\ntq.tqnet.pwd_hash=" + hash + "\ntq.tqnet.pwd_salt=" + salt + "\n";
}

// One session request of the requester, through the hello and the first
// challenge.
struct dialogue_peer_t {
  dialogue_peer_t(tqnet::test::socket_client_t& requester, std::uint32_t id) : link(requester, id) {
    decode_answers();
  }
  // To a service side of this process, which is served meanwhile.
  dialogue_peer_t(tqnet::test::socket_client_t& requester, service_side_t& service)
      : link(requester, service) {
    decode_answers();
  }
  void decode_answers() {
    add<session_reply_packet_t>(0x01);
    add<auth_challenge_packet_t>(0x03);
    add<session_packet_05_t>(0x05);
    add<session_packet_4a_t>(0x4a);
  }
  template <class P>
  void add(std::uint8_t id) {
    link.buffer->add_packet_type(id, base::prot::make_packet_factory<P>(),
                                 &tqnet::make_packet_msg<P>, false);
  }
  void send(const tqnet::packet_t& packet) {
    link.buffer->push_packet(packet, 0, 0);
    link.buffer->drain();
  }
  bool start(std::uint64_t capability_bits = 0) {
    session_request_packet_t request = test::session_request();
    request.capabilities.bits |= capability_bits;
    send(request);
    return bool(test::wait_packet<session_reply_packet_t>(link.buffer.get()));
  }
  // Waits for a challenge and answers it as one who knows `stored_hash`.
  bool answer(const test::digest_bytes_t& stored_hash, const test::password_vector_t& v) {
    auto challenge = test::wait_packet<auth_challenge_packet_t>(link.buffer.get());
    if (!challenge) return false;
    const std::vector<std::uint8_t> server(
        challenge->challenge.data(), challenge->challenge.data() + challenge->challenge.size());
    const test::digest_bytes_t digest = test::password_answer_of(stored_hash, server, v.nonce);
    send(auth_response_packet_t(base::auto_blob_t(v.nonce.data(), 8),
                                base::auto_blob_t(digest.data(), 32), false));
    return true;
  }
  std::int64_t end_code() {
    auto ended = test::wait_packet<session_packet_02_b_t>(link.buffer.get());
    return ended ? std::int64_t{ended->reason.code} : -1;
  }

  test::requester_link_t link;
};

}  // namespace app::test
