#pragma once
// The two packet links of a session host, seen through what the host needs
// of them: the peer link (the peer's combined socket and its prioritised
// send buffer) and the process link (the IPC socket to the local session
// process and its framed packet writer). The host tells its links' messages
// apart by their source (packet and blob messages) and endpoint (close,
// error, offline); tests give it fakes.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/framing/packet_endpoint.h"
#include "net/packet_msg.h"
#include "net/packets/connection_flags.h"
#include "net/packets/peer_info.h"
#include "protocol/service/packet_registrations.h"

namespace app {

// The send buffer's figures the session process is told every second: the
// measured rate and four counters (level, open queues, block limit, frame
// budget).
struct link_figures_t {
  double rate = 0;
  std::uint32_t counters[4] = {};
};

class i_peer_link_t {
 public:
  virtual ~i_peer_link_t() = default;
  // What decodes the peer's packets (the source of its packet messages).
  virtual const void* source() const = 0;
  // What posts the peer link's close, error and offline messages.
  virtual const tqnet::packet_endpoint_t* endpoint() const = 0;
  // Queue 0 to 10 of the send buffer.
  virtual void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) = 0;
  // Bytes that already are a packet of the peer's, as one entry of `queue`.
  virtual void push_raw(const void* bytes, std::uint32_t length, std::uint32_t queue,
                        std::uint8_t tag) = 0;
  virtual void flush_all() = 0;
  // Below 10 no limit.
  virtual void set_rate_limit(std::uint32_t rate) = 0;
  // The socket's control message (network packet 0x0f).
  virtual void send_control(std::uint32_t kind, std::uint32_t value) = 0;
  // What the relay (or the pinned certificate) vouches for.
  virtual const tqnet::peer_info_t& peer_info() const = 0;
  virtual void add_packet_type(const service_packet_type_t& type, bool raw_copy) = 0;
  // Its packets arrive undecoded again.
  virtual void remove_packet_type(std::uint8_t) {}
  // The route as the session process is told of it (0x10): 1 relay tunnel,
  // 2 direct, 0 none. A link without a transport has none of these.
  virtual std::uint8_t route_kind() { return 0; }
  virtual bool is_peer_local() { return false; }
  virtual base::string_t cipher_description() { return {}; }
  // From now on the endpoint posts reroute_msg_t when the route changes.
  virtual void watch_reroutes() {}
  // The send buffer adapts its block limit and posts block_limit_msg_t.
  virtual void apply_block_limit() {}
  // How the send buffer keeps the figures that link_figures() reads.
  virtual void set_statistics_mode(std::uint8_t, double) {}
  virtual link_figures_t link_figures() { return {}; }
  // What the connection agreed on, as the session process is told of it.
  virtual tqnet::connection_flags_t connection_flags() { return {}; }
  virtual tqnet::feature_word_t feature_word() { return {}; }
  // The virtual connection's value, which a frontend shows as the session id.
  virtual std::uint64_t connection_value() { return 0; }
  // The user's account token to the peer connection (network 0x0f kind 8).
  virtual void send_account_token(const base::auto_blob_t&) {}
};

// The peer link of an outgoing run: it connects first, and what the
// transport learnt of the peer is read once it did.
class i_outgoing_peer_link_t : public i_peer_link_t {
 public:
  // The link posts connect_msg_t, error_offline_msg_t, offline_msg_t or
  // error_msg_t from endpoint() to the current fiber.
  virtual void start_connect(const tqnet::net_address_t& target,
                             const base::auto_blob_t& account_token, bool direct,
                             bool keepalive) = 0;
  // A fresh connection for another attempt (after a wake-up); the old one
  // and what it posted are gone.
  virtual void renew() = 0;
  // 1 relay tunnel, 2 direct.
  std::uint8_t route_kind() override = 0;
  bool is_peer_local() override = 0;
  base::string_t cipher_description() override = 0;
  tqnet::connection_flags_t connection_flags() override = 0;
  tqnet::feature_word_t feature_word() override = 0;
  std::uint64_t connection_value() override = 0;
};

class i_process_link_t {
 public:
  virtual ~i_process_link_t() = default;
  virtual const void* source() const = 0;
  virtual const tqnet::packet_endpoint_t* endpoint() const = 0;
  virtual result_t send(const tqnet::packet_t& packet) = 0;
  virtual void add_packet_type(const service_packet_type_t& type) = 0;
};

}  // namespace app
