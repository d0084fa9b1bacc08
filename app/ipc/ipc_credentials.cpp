#include "app/ipc/ipc_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/ipc/ipc_connect_request.h"
#include "app/ipc/socket_file.h"

namespace app {

static_assert(sizeof(ipc_connect_request_t) == 24);

namespace {

constexpr std::size_t handed_fds = 2;

}  // namespace

ipc_link_handover_t::~ipc_link_handover_t() {
  for (const int fd : {socket, segments[0], segments[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

ipc_credential_gate_t::ipc_credential_gate_t() : logger_("ipc_credentials") {}

ipc_credential_gate_t::~ipc_credential_gate_t() { close(); }

bool ipc_credential_gate_t::listen(const std::string& path, unsigned mode) {
  close();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    logger_.error("credential socket not made: %s", std::strerror(errno));
    return false;
  }
  // The kernel's backlog takes one more than it is told.
  if (!bind_socket_file(fd, path, mode) || ::listen(fd, static_cast<int>(capacity) - 1) != 0) {
    logger_.error("credential socket %s not bound: %s", path.c_str(), std::strerror(errno));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void ipc_credential_gate_t::close() {
  for (arriving_t& arrival : arriving_) {
    if (arrival.fd >= 0) ::close(arrival.fd);
  }
  arriving_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  fd_ = -1;
  path_.clear();
  pending_.clear();
}

void ipc_credential_gate_t::drop(arriving_t& arrival, const char* why) {
  logger_.warning("a connect request of process %u %s; ignored", arrival.presented.pid, why);
  if (arrival.fd >= 0) ::close(arrival.fd);
  arrival.fd = -1;
}

void ipc_credential_gate_t::keep_segments(arriving_t& arrival, const int* fds, std::size_t count) {
  ipc_link_handover_t* handover = arrival.presented.handover.get();
  const bool keep = count == handed_fds && handover == nullptr;
  if (keep) {
    arrival.presented.handover = std::make_shared<ipc_link_handover_t>();
    arrival.presented.handover->segments[0] = fds[0];
    arrival.presented.handover->segments[1] = fds[1];
    return;
  }
  for (std::size_t i = 0; i < count; ++i) ::close(fds[i]);
}

bool ipc_credential_gate_t::read_more(arriving_t& arrival) {
  const std::size_t size = sizeof(arrival.presented.request);
  // Bounded: every round reads some bytes or ends.
  while (arrival.got < size) {
    iovec part{arrival.presented.request + arrival.got, size - arrival.got};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * handed_fds)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = ::recvmsg(arrival.fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got >= 0) {
      // Descriptors the control part could not hold are closed by the kernel.
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        int fds[handed_fds + 1] = {-1, -1, -1};
        std::memcpy(fds, CMSG_DATA(c), std::min(count, handed_fds) * sizeof(int));
        keep_segments(arrival, fds, std::min(count, handed_fds));
      }
    }
    if (got > 0) {
      arrival.got += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!arrival.deadline.passed()) return true;
      drop(arrival, "was not complete in time");
      return false;
    }
    drop(arrival, "was incomplete");
    return false;
  }
  if (arrival.presented.handover) {
    // The link's socket from now on.
    arrival.presented.handover->socket = arrival.fd;
  } else {
    ::close(arrival.fd);
  }
  arrival.fd = -1;
  return true;
}

void ipc_credential_gate_t::accept_new() {
  // Bounded: the backlog holds at most `capacity`, and every round takes one.
  for (std::size_t round = 0; round < 2 * capacity; ++round) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials) || credentials.pid <= 0) {
      logger_.warning("a connect request without credentials; ignored");
      ::close(client);
      continue;
    }
    if (arriving_.size() >= max_arriving) {
      // The oldest that still writes: all others are whole.
      for (auto it = arriving_.begin(); it != arriving_.end(); ++it) {
        if (it->fd < 0) continue;
        drop(*it, "waited behind too many");
        arriving_.erase(it);
        break;
      }
    }
    arriving_t arrival;
    arrival.fd = client;
    arrival.presented.pid = static_cast<std::uint32_t>(credentials.pid);
    arrival.presented.uid = static_cast<std::uint32_t>(credentials.uid);
    arrival.deadline = base::deadline_t::starting_now(arrival_ms_);
    arriving_.push_back(arrival);
  }
}

void ipc_credential_gate_t::push_pending(const presented_t& presented) {
  if (pending_.size() >= max_pending) pending_.erase(pending_.begin());
  pending_.push_back(presented);
}

void ipc_credential_gate_t::forward_complete() {
  // A requester's requests keep their order (a link request before its
  // leaving); another requester's incomplete one holds nobody up.
  std::vector<std::uint32_t> writing;
  std::vector<arriving_t> kept;
  for (const arriving_t& arrival : arriving_) {
    const bool behind =
        std::find(writing.begin(), writing.end(), arrival.presented.pid) != writing.end();
    if (arrival.fd < 0 && !behind) {
      push_pending(arrival.presented);
      continue;
    }
    if (arrival.fd >= 0) writing.push_back(arrival.presented.pid);
    kept.push_back(arrival);
  }
  arriving_.swap(kept);
}

void ipc_credential_gate_t::collect() {
  if (fd_ < 0) return;
  accept_new();
  // The requester may have closed since it wrote; what it wrote stays
  // readable. Never waits for more: the rest is read on a later call.
  std::vector<arriving_t> kept;
  for (arriving_t& arrival : arriving_) {
    if (arrival.fd < 0 || read_more(arrival)) kept.push_back(arrival);
  }
  arriving_.swap(kept);
  forward_complete();
}

std::size_t ipc_credential_gate_t::pending() {
  collect();
  return pending_.size();
}

std::optional<ipc_credential_gate_t::taken_t> ipc_credential_gate_t::take() {
  collect();
  if (pending_.empty()) return std::nullopt;
  const presented_t presented = pending_.front();
  pending_.erase(pending_.begin());
  taken_t taken{};
  std::memcpy(taken.request, presented.request, sizeof(taken.request));
  taken.handover = presented.handover;
  ipc_connect_request_t request;
  std::memcpy(&request, presented.request, sizeof(request));
  if (request.pid != presented.pid) {
    logger_.warning("process %u asked for a link in the name of process %u", presented.pid,
                    request.pid);
    return taken;
  }
  std::optional<ipc_peer_t> facts = current_process_facts(request.pid);
  if (!facts || facts->uid != presented.uid) {
    logger_.warning("requester %u is gone or runs as another user now", request.pid);
    return taken;
  }
  facts->process = request.process();
  taken.peer = facts;
  return taken;
}

namespace {

// The whole request in one message, with the segments when there are.
bool send_request(int fd, const ipc_connect_request_t& request, const int* segments) {
  iovec whole{const_cast<ipc_connect_request_t*>(&request), sizeof(request)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * handed_fds)] = {};
  msghdr message{};
  message.msg_iov = &whole;
  message.msg_iovlen = 1;
  if (segments != nullptr) {
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * handed_fds);
    std::memcpy(CMSG_DATA(c), segments, sizeof(int) * handed_fds);
  }
  return ::sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(request));
}

}  // namespace

ipc_credential_gate_t::present_result_t ipc_credential_gate_t::present(
    const std::string& path, const ipc_connect_request_t& request, std::uint32_t listener_pid,
    std::uint32_t listener_uid, const int* segments, int* kept) {
  sockaddr_un address;
  socklen_t size = 0;
  if (!socket_file_address(path, address, size)) return absent;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return absent;
  present_result_t result = presented;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    result = errno == EAGAIN ? full : absent;
  } else {
    // A process of the listener's user (or root) may have bound the name
    // first: the socket must be the one the listener made.
    ucred owner{};
    socklen_t length = sizeof(owner);
    const bool known =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &owner, &length) == 0 && length == sizeof(owner);
    if (!known || static_cast<std::uint32_t>(owner.pid) != listener_pid ||
        (owner.uid != listener_uid && owner.uid != 0)) {
      result = impostor;
    } else if (!send_request(fd, request, segments)) {
      result = absent;
    }
  }
  if (result == presented && segments != nullptr && kept != nullptr) {
    *kept = fd;
    return result;
  }
  ::close(fd);
  return result;
}

}  // namespace app
