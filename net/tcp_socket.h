#pragma once
// The byte stream at the bottom of every network chain: a non-blocking TCP
// socket registered with the fiber scheduler. The scheduler's descriptor
// callback turns readiness into stream events; only connect waits (in the
// owner fiber). The descriptor is watched only for what is needed: read and
// error once connected, write only after a short or refused write.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "base/sync/fd_waitable.h"
#include "base/time/deadline.h"
#include "net/stream.h"

namespace tqnet {

class tcp_socket_t : public stream_t {
 public:
  // A listening socket has a connection waiting.
  class accept_msg_t : public fiber::message_t<accept_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "accept_msg_t";
    using message_t::message_t;
  };
  // A non-blocking connect completed.
  class connect_msg_t : public fiber::message_t<connect_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "connect_msg_t";
    using message_t::message_t;
  };

  enum state_t : std::uint32_t {
    state_idle = 0,
    state_connecting = 2,
    state_connected = 3,
    state_listening = 4,
  };
  // Event mask bits of the scheduler.
  enum : std::uint32_t { event_read = 1, event_write = 2, event_error = 4 };

  tcp_socket_t();
  ~tcp_socket_t() override;

  // Resolves, then tries the IPv4 and then the IPv6 address within the one deadline.
  result_t connect(const base::string_t& host, std::uint16_t port, base::deadline_t deadline);
  result_t connect_address(const base::ip_address_t& address, std::uint16_t port,
                           base::deadline_t deadline);
  // Closes and connects again to the address last connected to.
  result_t reconnect(base::deadline_t deadline) override;
  // Family code 1 IPv4, 2 IPv6; the any-address of the family. Listening
  // sockets always take SO_REUSEADDR, so a restarted listener gets its port
  // back while old connections sit in TIME_WAIT.
  result_t listen(std::uint32_t family_code, std::uint16_t port);
  result_t listen_address(const base::ip_address_t& address, std::uint16_t port);
  // On a new, unopened socket: takes the next connection of `listening`.
  result_t accept(tcp_socket_t& listening);
  void close();
  // Ends the sending direction (the peer reads end-of-file); reading goes on.
  void shutdown_write();

  bool local_address(base::ip_address_t& address, std::uint16_t& port);
  bool remote_address(base::ip_address_t& address, std::uint16_t& port);

  void set_nodelay(bool on);
  void set_reuse_address(bool on);
  void set_keepalive(bool on, std::uint32_t idle_ms, std::uint32_t interval_ms);
  // SO_SNDBUF; until asked, the kernel's own sizing (a small fixed buffer
  // makes bulk sends wait for the peer's delayed ACKs). 0 asks for nothing.
  void set_send_buffer_size(std::uint32_t bytes);
  // A flow-control hint: SO_SNDBUF only where it gives more room than the
  // kernel's current (self-tuned) buffer, never less.
  void raise_send_buffer_size(std::uint32_t bytes);
  void set_local_port(std::uint16_t port) { local_port_ = port; }

  result_t write(const void* data, std::uint32_t n, std::uint32_t& written) override;
  result_t read(void* buffer, std::uint32_t n, std::uint32_t& read) override;
  void want_writable() override;
  void want_readable() override;
  std::uint64_t bytes_sent() override { return bytes_sent_; }
  std::uint64_t bytes_received() override { return bytes_received_; }
  tcp_socket_t* socket() override { return this; }
  tls_stream_t* tls_layer(std::uint32_t) override { return nullptr; }

  // For tests and diagnostics.
  std::int32_t descriptor() const { return fd_; }
  std::uint32_t state() const { return state_; }
  std::uint32_t event_mask() const { return mask_; }
  bool is_writable() const { return writable_; }
  bool is_readable() const { return readable_; }
  // Keep-alive seconds as applied: milliseconds / 1000, at least 1 below 2.
  static int keepalive_seconds(std::uint32_t ms);

 private:
  result_t open_descriptor(int family);
  void close_descriptor();
  // `unbound` false: the descriptor came bound from accept.
  void apply_options(bool unbound = true);
  void apply_nodelay();
  void apply_reuse();
  void apply_keepalive();
  void apply_send_buffer();
  void set_events(std::uint32_t bits, std::uint32_t mode);
  void on_events(std::uint32_t flags);
  void fail(int error);
  void mark_writable();
  void mark_readable();
  int pending_error();

  base::logger_t logger_;
  base::ip_address_t remote_address_;
  std::uint16_t remote_port_ = 0;
  std::uint32_t family_code_ = 0;
  bool writable_ = false;
  bool readable_ = false;
  bool writable_requested_ = false;
  bool readable_requested_ = false;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t bytes_received_ = 0;
  bool keepalive_ = true;
  bool reuse_address_ = false;
  bool nodelay_ = true;
  // 0: the kernel sizes (and grows) the send buffer itself.
  std::uint32_t send_buffer_size_ = 0;
  std::uint32_t keepalive_idle_ms_ = 10000;
  std::uint32_t keepalive_interval_ms_ = 2000;
  std::uint16_t local_port_ = 0;
  base::fd_waitable_t registration_;
  std::int32_t fd_ = -1;
  std::uint32_t state_ = state_idle;
  std::uint32_t mask_ = 0;
};

using tcp_socket_ref_t = base::auto_acquire_t<tcp_socket_t>;

}  // namespace tqnet
