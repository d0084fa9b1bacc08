#include "app/ipc/ipc_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/ipc/abstract_address.h"
#include "app/ipc/ipc_connect_queue.h"

namespace app {
namespace {}  // namespace

ipc_credential_gate_t::ipc_credential_gate_t() : logger_("ipc_credentials") {}

ipc_credential_gate_t::~ipc_credential_gate_t() { close(); }

bool ipc_credential_gate_t::listen(const std::string& name) {
  close();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    logger_.error("credential socket not made: %s", std::strerror(errno));
    return false;
  }
  sockaddr_un address;
  const socklen_t size = abstract_address(name, address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 64) != 0) {
    logger_.error("credential socket %s not bound: %s", name.c_str(), std::strerror(errno));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ipc_credential_gate_t::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

void ipc_credential_gate_t::collect() {
  // Bounded: the backlog holds at most 64, and every round takes one.
  for (int round = 0; round < 128; ++round) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    presented_t presented{};
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const bool have_credentials =
        ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        length == sizeof(credentials) && credentials.pid > 0;
    // The requester wrote before it posted the request and may have closed
    // since; what it wrote stays readable.
    const ssize_t got =
        ::recv(client, presented.request, sizeof(presented.request), MSG_DONTWAIT | MSG_WAITALL);
    ::close(client);
    if (!have_credentials || got != static_cast<ssize_t>(sizeof(presented.request))) {
      logger_.warning("a credential presentation was incomplete; ignored");
      continue;
    }
    presented.pid = static_cast<std::uint32_t>(credentials.pid);
    presented.uid = static_cast<std::uint32_t>(credentials.uid);
    if (pending_.size() >= max_pending) pending_.erase(pending_.begin());
    pending_.push_back(presented);
  }
}

std::optional<ipc_peer_t> ipc_credential_gate_t::verify(const ipc_connect_request_t& request) {
  if (fd_ < 0) return std::nullopt;
  collect();
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->pid != request.pid || std::memcmp(it->request, &request, sizeof(it->request)) != 0) {
      continue;
    }
    const std::uint32_t uid = it->uid;
    pending_.erase(it);
    std::optional<ipc_peer_t> facts = current_process_facts(request.pid);
    if (!facts || facts->uid != uid) {
      logger_.warning("requester %u is gone or runs as another user now", request.pid);
      return std::nullopt;
    }
    facts->process = request.process();
    return facts;
  }
  logger_.warning("requester %u presented no credentials for its request", request.pid);
  return std::nullopt;
}

bool ipc_credential_gate_t::present(const std::string& name, const ipc_connect_request_t& request) {
  // Never waits: a full backlog fails the presentation.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  const socklen_t size = abstract_address(name, address);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
  ok = ok &&
       ::send(fd, &request, sizeof(request), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(request));
  ::close(fd);
  return ok;
}

}  // namespace app
