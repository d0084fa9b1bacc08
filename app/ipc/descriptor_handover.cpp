#include "app/ipc/descriptor_handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/ipc/socket_file.h"
#include "base/process/named_object.h"

namespace app {
namespace {

constexpr int pause_ms = 10;

bool peer_is(int fd, std::uint32_t pid) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         length == sizeof(credentials) && static_cast<std::uint32_t>(credentials.pid) == pid;
}

// One byte with room for one descriptor beside it.
struct one_byte_message_t {
  char byte = 1;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  one_byte_message_t() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
  }
  one_byte_message_t(const one_byte_message_t&) = delete;
  one_byte_message_t& operator=(const one_byte_message_t&) = delete;
};

struct fd_guard_t {
  int fd;
  ~fd_guard_t() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string descriptor_handover_name(const std::string& prefix, std::uint32_t client_pid) {
  return prefix + ".fd." + std::to_string(client_pid);
}

std::string descriptor_handover_path(const std::string& prefix, std::uint32_t client_pid,
                                     std::uint32_t client_uid) {
  const base::system_object_name_t name(
      base::system_object_name_t::scope_local, base::string_t(prefix.c_str()),
      base::string_t(descriptor_handover_name(prefix, client_pid).c_str()), 0);
  const base::string_t path = base::object_file_path(name, client_uid);
  return std::string(path.c_str(), path.length());
}

descriptor_offer_t::~descriptor_offer_t() { close(); }

void descriptor_offer_t::close() {
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  listener_ = -1;
  path_.clear();
}

bool descriptor_offer_t::listen(const std::string& prefix, std::uint32_t own_pid) {
  close();
  const std::string path =
      descriptor_handover_path(prefix, own_pid, static_cast<std::uint32_t>(::geteuid()));
  if (path.empty()) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Owner-only: root's service reaches it all the same.
  if (!bind_socket_file(fd, path, 0600)) {
    ::close(fd);
    return false;
  }
  if (::listen(fd, 4) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  listener_ = fd;
  path_ = path;
  return true;
}

bool descriptor_offer_t::hand_over(int fd, std::uint32_t service_pid, int timeout_ms) {
  if (listener_ < 0 || fd < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
    fd_guard_t client{::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)};
    if (client.fd < 0) continue;
    // Only the service the request went to gets the file.
    if (!peer_is(client.fd, service_pid)) continue;
    one_byte_message_t out;
    msghdr& message = out.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    return ::sendmsg(client.fd, &message, MSG_NOSIGNAL) == 1;
  }
}

int take_offered_descriptor(const std::string& prefix, std::uint32_t client_pid,
                            std::uint32_t client_uid, int timeout_ms,
                            const std::function<bool(int)>& pause) {
  sockaddr_un address;
  socklen_t size = 0;
  if (!socket_file_address(descriptor_handover_path(prefix, client_pid, client_uid), address,
                           size)) {
    return -1;
  }
  fd_guard_t link{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (link.fd < 0) return -1;
  if (::connect(link.fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return -1;
  // Whoever holds the name must be the client that asked.
  if (!peer_is(link.fd, client_pid)) return -1;
  for (int waited = 0; waited <= timeout_ms; waited += pause_ms) {
    one_byte_message_t in;
    msghdr& message = in.message;
    const ssize_t got = ::recvmsg(link.fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got == 1) {
      int received = -1;
      for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
           header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int one = -1;
          std::memcpy(&one, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
          // One descriptor is asked for: any further one is closed.
          if (received < 0) {
            received = one;
          } else {
            ::close(one);
          }
        }
      }
      if ((message.msg_flags & MSG_CTRUNC) != 0 && received >= 0) {
        ::close(received);
        return -1;
      }
      return received;
    }
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return -1;
    }
    if (!pause(pause_ms)) return -1;
  }
  return -1;
}

}  // namespace app
