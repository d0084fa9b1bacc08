#pragma once
// The kernel's word on who asks for a link, and the only way a request
// travels. The listener binds a UNIX-domain stream socket file in its own
// object directory, named after its connect queue; a requester connects,
// makes sure from the kernel that the socket is the listener's it wanted,
// writes its 24-byte request and closes. The listener reads the request
// together with the connecting process's pid and uid (SO_PEERCRED). Nothing another
// process could write in shared memory decides who asked or what.
//
// A requester of another user than the listener's hands its two sealed
// segments over with the request (SCM_RIGHTS) and keeps the connection:
// it becomes the link's socket on both sides.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/ipc_peer.h"
#include "base/logging/logger.h"
#include "base/time/deadline.h"

namespace app {

struct ipc_connect_request_t;

// What came with a request beside its bytes; closed when nobody took it.
struct ipc_link_handover_t {
  ipc_link_handover_t() = default;
  ~ipc_link_handover_t();
  ipc_link_handover_t(const ipc_link_handover_t&) = delete;
  ipc_link_handover_t& operator=(const ipc_link_handover_t&) = delete;

  // Gives a descriptor up to the caller.
  static int release(int& fd) {
    const int out = fd;
    fd = -1;
    return out;
  }

  int socket = -1;
  // The requester's read and write mailbox.
  int segments[2] = {-1, -1};
};

class ipc_credential_gate_t {
 public:
  // Requests that may wait for the listener: the kernel's backlog holds
  // them, and a requester that finds it full is told so at once.
  static constexpr std::size_t capacity = 32;
  // Read requests kept until they are taken; the oldest go first.
  static constexpr std::size_t max_pending = 64;
  // Connections whose request is still being written; the oldest go first.
  static constexpr std::size_t max_arriving = capacity;
  // How long a connection may take to write its whole request: the gate
  // may accept it between the requester's connect and its write.
  static constexpr std::uint32_t arrival_ms = 2000;

  ipc_credential_gate_t();
  ~ipc_credential_gate_t();
  ipc_credential_gate_t(const ipc_credential_gate_t&) = delete;
  ipc_credential_gate_t& operator=(const ipc_credential_gate_t&) = delete;

  // Binds the socket file `path` with the mode `mode` (who may present),
  // in place of whatever an ended listener left there.
  bool listen(const std::string& path, unsigned mode);
  // Closes the socket and removes its file.
  void close();
  bool is_open() const { return fd_ >= 0; }

  struct taken_t {
    std::uint8_t request[24];
    // The requester, when its pid is the request's and it still runs as
    // the uid it connected as.
    std::optional<ipc_peer_t> peer;
    // A request of a sealed link: its segments and socket.
    std::shared_ptr<ipc_link_handover_t> handover;
  };
  // The oldest request presented; none when nothing waits.
  std::optional<taken_t> take();
  // Requests waiting.
  std::size_t pending();
  // Connections accepted whose request is not taken yet: incomplete, or
  // behind an incomplete one of the same requester.
  std::size_t arriving() const { return arriving_.size(); }
  // For tests: a shorter time for a request to arrive.
  void set_arrival_ms(std::uint32_t ms) { arrival_ms_ = ms; }

  enum present_result_t { presented, full, absent, impostor };
  // The requester's side: `listener_pid` must be the socket's owner and
  // run as `listener_uid` or root, by the kernel's word. Never waits. With
  // `segments` (two) they go along, and the connection is kept in `kept`.
  static present_result_t present(const std::string& path, const ipc_connect_request_t& request,
                                  std::uint32_t listener_pid, std::uint32_t listener_uid,
                                  const int* segments = nullptr, int* kept = nullptr);

 private:
  struct presented_t {
    std::uint8_t request[24];
    std::uint32_t pid;
    std::uint32_t uid;
    std::shared_ptr<ipc_link_handover_t> handover;
  };
  // An accepted connection; its descriptor is closed once the request is
  // whole (or the connection is given up).
  struct arriving_t {
    int fd = -1;
    presented_t presented{};
    std::size_t got = 0;
    base::deadline_t deadline;
  };
  void collect();
  void accept_new();
  // Reads what the connection has; false when it is given up.
  bool read_more(arriving_t& arrival);
  // Keeps the segments of the first message that brings two; closes others.
  void keep_segments(arriving_t& arrival, const int* fds, std::size_t count);
  void forward_complete();
  void drop(arriving_t& arrival, const char* why);
  void push_pending(const presented_t& presented);

  base::logger_t logger_;
  int fd_ = -1;
  std::uint32_t arrival_ms_ = arrival_ms;
  std::vector<arriving_t> arriving_;
  std::string path_;
  std::vector<presented_t> pending_;
};

}  // namespace app
