#pragma once
// The listening end of direct connections: an actor fiber "tcp_acceptor"
// that listens on a port of one family, moves to the next port while the
// port is taken, announces where it listens and hands every accepted socket
// to its owner.

#include <cstdint>

#include "base/logging/logger.h"
#include "fiber/fiber.h"
#include "net/tcp_socket.h"

namespace tqnet {

// What the acceptor calls on its owner, on the acceptor's fiber.
class i_acceptor_owner_t {
 public:
  virtual ~i_acceptor_owner_t() = default;
  // Kind 0: a listening socket.
  virtual void add_local_endpoint(std::uint16_t port, std::uint32_t kind, bool ipv6) = 0;
  virtual void remove_local_endpoint(std::uint16_t port, bool ipv6) = 0;
  // The socket is still attached to the acceptor's fiber: the owner detaches
  // it and serves it on a fiber of its own.
  virtual void take_accepted(const tcp_socket_ref_t& socket) = 0;
};

class tcp_acceptor_t {
 public:
  // On a fiber; spawns the actor and returns at once.
  tcp_acceptor_t(i_acceptor_owner_t* owner, std::uint16_t port, std::uint16_t attempts, bool ipv6);
  // Ends the actor and waits for it.
  ~tcp_acceptor_t();
  tcp_acceptor_t(const tcp_acceptor_t&) = delete;
  tcp_acceptor_t& operator=(const tcp_acceptor_t&) = delete;

  bool is_listening() const { return listening_; }
  std::uint16_t listening_port() const { return listening_ ? port_ : 0; }
  // True once the actor has ended.
  bool has_ended() const { return ended_; }

 private:
  void run();
  bool open_listener(tcp_socket_ref_t& listener);

  base::logger_t logger_;
  std::uint16_t port_;
  std::uint16_t attempts_;
  i_acceptor_owner_t* owner_;
  fiber::fiber_ref_t actor_;
  bool ipv6_;
  bool listening_ = false;
  bool ended_ = false;
};

}  // namespace tqnet
