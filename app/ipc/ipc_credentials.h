#pragma once
// The kernel's word on who asks for a link. The listener binds a UNIX-domain
// stream socket in the abstract namespace, named after its connect queue; a
// requester connects, writes its 24-byte request and closes. The listener
// reads the request and the connecting process's pid and uid
// (SO_PEERCRED) and holds both until the request turns up in the queue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/ipc_peer.h"
#include "base/logging/logger.h"

namespace app {

struct ipc_connect_request_t;

class ipc_credential_gate_t {
 public:
  // Presented requests the gate keeps while their queue entries are
  // awaited; the oldest go first.
  static constexpr std::size_t max_pending = 64;

  ipc_credential_gate_t();
  ~ipc_credential_gate_t();
  ipc_credential_gate_t(const ipc_credential_gate_t&) = delete;
  ipc_credential_gate_t& operator=(const ipc_credential_gate_t&) = delete;

  bool listen(const std::string& name);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // The verified requester of `request`: it presented exactly this request,
  // its pid is the request's, and it still runs as the uid it connected as.
  std::optional<ipc_peer_t> verify(const ipc_connect_request_t& request);

  // The requester's side; false when no gate listens under the name.
  static bool present(const std::string& name, const ipc_connect_request_t& request);

 private:
  struct presented_t {
    std::uint8_t request[24];
    std::uint32_t pid;
    std::uint32_t uid;
  };
  void collect();

  base::logger_t logger_;
  int fd_ = -1;
  std::vector<presented_t> pending_;
};

}  // namespace app
