#include "app/frontend/open_handoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/ipc/ipc_prefix.h"
#include "app/ipc/socket_file.h"
#include "platform/object_home.h"

namespace app {

namespace {

constexpr char taken_answer = '1';

bool ends_with(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

std::optional<std::uint32_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(credentials.uid);
}

// Waits for `events` on `fd` until `deadline`; false when the time is up.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

struct fd_closer_t {
  int fd;
  ~fd_closer_t() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string open_handoff_path() {
  const platform::object_home_t home =
      platform::object_home(static_cast<std::uint32_t>(::geteuid()));
  if (home.path.empty()) return std::string();
  return home.path + "/" + service_ipc_prefix().c_str() + "_open_request";
}

bool is_handed_text(const std::string& argument) {
  if (argument.empty() || argument[0] == '-') return false;
  const std::size_t colon = argument.find("://");
  if (colon != std::string::npos && colon > 0) return true;
  // A recording named alone plays where it was asked for, not here.
  return ends_with(argument, ".korvaneid");
}

bool is_handed_recording(const std::string& text) {
  return !text.empty() && text[0] == '/' && ends_with(text, ".korvane") &&
         text.find('\n') == std::string::npos;
}

open_handoff_listener_t::open_handoff_listener_t(std::string path) : path_(std::move(path)) {}

open_handoff_listener_t::~open_handoff_listener_t() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

bool open_handoff_listener_t::listen(std::string& problem) {
  if (path_.empty()) {
    problem = "no object directory";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  if (!bind_socket_file(fd, path_, 0600)) {
    problem = errno == EADDRINUSE ? "another frontend listens" : std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (::listen(fd, 8) != 0) {
    problem = std::strerror(errno);
    ::close(fd);
    ::unlink(path_.c_str());
    return false;
  }
  fd_ = fd;
  return true;
}

std::optional<std::string> open_handoff_listener_t::take() {
  if (fd_ < 0) return std::nullopt;
  const int link = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (link < 0) return std::nullopt;
  fd_closer_t closer{link};
  const std::optional<std::uint32_t> uid = peer_uid(link);
  if (!uid || *uid != static_cast<std::uint32_t>(::geteuid())) return std::nullopt;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + read_limit;
  char buffer[512];
  for (;;) {
    const std::size_t line_end = text.find('\n');
    if (line_end != std::string::npos) {
      text.resize(line_end);
      break;
    }
    if (text.size() > max_text) return std::nullopt;
    const ssize_t got = ::read(link, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return std::nullopt;  // ended before its line end
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !wait_for(link, POLLIN, deadline)) return std::nullopt;
  }
  if (text.empty() || text.size() > max_text) return std::nullopt;
  // The sender may have gone already: its loss, the text is taken.
  (void)::send(link, &taken_answer, 1, MSG_NOSIGNAL);
  return text;
}

bool hand_over_open_text(const std::string& text, std::chrono::milliseconds limit,
                         const std::string& path) {
  if (path.empty() || text.empty() || text.size() > open_handoff_listener_t::max_text ||
      text.find('\n') != std::string::npos)
    return false;
  sockaddr_un address;
  socklen_t size = 0;
  if (!socket_file_address(path, address, size)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  fd_closer_t closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) return false;
  // Only this user's own frontend (or root's, which owns the directory)
  // may get what the user opened.
  const std::optional<std::uint32_t> uid = peer_uid(fd);
  if (!uid || *uid != static_cast<std::uint32_t>(::geteuid())) return false;
  const std::string line = text + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t put = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(put);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char answer = 0;
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::read(fd, &answer, 1);
    if (got == 1) return answer == taken_answer;
    if (got == 0) return false;
    if (errno != EINTR && errno != EAGAIN) return false;
  }
}

}  // namespace app
