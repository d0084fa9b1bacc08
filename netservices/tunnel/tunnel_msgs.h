#pragma once
// What the tunnel controller tells its fibers: the peer's connect, data and
// close packets for one connection, and the send buffer's room for tunnel
// data (for every connection, id 0). Own types: the stream layer has a
// close message of its own.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "fiber/msg.h"

namespace app {

class tcp_tun_msg_t : public fiber::message_t<tcp_tun_msg_t> {
 public:
  static constexpr const char msg_name[] = "tcp_tun_msg_t";
  explicit tcp_tun_msg_t(std::uint64_t id = 0) : connection_id(id) {}
  // A message waits in one mailbox at a time: each further fiber gets a copy.
  virtual fiber::msg_ref_t copy() const {
    return fiber::msg_ref_t(new tcp_tun_msg_t(connection_id));
  }
  std::uint64_t connection_id;
};

class tcp_tun_data_msg_t : public fiber::message_t<tcp_tun_data_msg_t, tcp_tun_msg_t> {
 public:
  static constexpr const char msg_name[] = "tcp_tun_data_msg_t";
  tcp_tun_data_msg_t(std::uint64_t id, std::uint32_t sequence, const base::auto_blob_t& data)
      : message_t(id), sequence(sequence), data(data) {}
  fiber::msg_ref_t copy() const override {
    return fiber::msg_ref_t(new tcp_tun_data_msg_t(connection_id, sequence, data));
  }
  std::uint32_t sequence;
  base::auto_blob_t data;
};

class tcp_tun_connect_msg_t : public fiber::message_t<tcp_tun_connect_msg_t, tcp_tun_msg_t> {
 public:
  static constexpr const char msg_name[] = "tcp_tun_connect_msg_t";
  tcp_tun_connect_msg_t(std::uint64_t id, const base::string_t& host, std::uint16_t port)
      : message_t(id), host(host), port(port) {}
  fiber::msg_ref_t copy() const override {
    return fiber::msg_ref_t(new tcp_tun_connect_msg_t(connection_id, host, port));
  }
  base::string_t host;
  std::uint16_t port;
};

class tcp_tun_close_msg_t : public fiber::message_t<tcp_tun_close_msg_t, tcp_tun_msg_t> {
 public:
  static constexpr const char msg_name[] = "tcp_tun_close_msg_t";
  explicit tcp_tun_close_msg_t(std::uint64_t id) : message_t(id) {}
  fiber::msg_ref_t copy() const override {
    return fiber::msg_ref_t(new tcp_tun_close_msg_t(connection_id));
  }
};

// resume: tunnel data fits the send buffer again (else: stop reading).
class tcp_tun_overflow_msg_t : public fiber::message_t<tcp_tun_overflow_msg_t, tcp_tun_msg_t> {
 public:
  static constexpr const char msg_name[] = "tcp_tun_overflow_msg_t";
  explicit tcp_tun_overflow_msg_t(bool resume) : message_t(0), resume(resume) {}
  fiber::msg_ref_t copy() const override {
    return fiber::msg_ref_t(new tcp_tun_overflow_msg_t(resume));
  }
  bool resume;
};

}  // namespace app
