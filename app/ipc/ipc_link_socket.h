#pragma once
// The socket between the two ends of a link whose processes run as
// different users: the connection the requester made to the listener's
// credential gate, kept open. It carries the link's sealed segments once
// (with the request) and after that only wake-ups: a signal is one byte,
// a wait is the socket turning readable, and a reset drains what came.
// Nothing of it is memory the other user can write.
//
// A socket whose peer hung up stays readable for ever; once the end is
// seen a descriptor that never fires takes its place, so a peer that
// leaves without a word costs no spinning.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/sync/waitable.h"

namespace app {

class ipc_link_socket_t : public base::waitable_t {
 public:
  // Owns `fd`, a connected UNIX-domain stream socket.
  explicit ipc_link_socket_t(int fd);
  ~ipc_link_socket_t() override;
  ipc_link_socket_t(const ipc_link_socket_t&) = delete;
  ipc_link_socket_t& operator=(const ipc_link_socket_t&) = delete;

  // Wakes the peer; a full socket already holds a wake-up.
  void signal();
  // The peer closed its end (seen by a reset or a wait).
  bool hung_up() const { return hung_up_.load(std::memory_order_acquire); }

  std::int32_t wait() override { return wait_for(0); }
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return fd_ >= 0; }
  std::int32_t primary_fd() override { return fd_; }
  void reset(std::uint32_t worker_index) override;
  void set_worker_count(std::uint32_t) override {}
  std::int32_t fd(std::uint32_t) override { return fd_; }

 private:
  // Reads what came; notes the end.
  void drain();

  int fd_ = -1;
  std::atomic<bool> hung_up_{false};
  std::mutex end_lock_;
};

}  // namespace app
