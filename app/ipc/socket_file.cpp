#include "app/ipc/socket_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace app {

bool socket_file_address(const std::string& path, sockaddr_un& address, socklen_t& size) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

namespace {

// Whether a socket file is left by an ended listener: nobody accepts on it.
bool is_stale(const std::string& path, const sockaddr_un& address, socklen_t size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), size) != 0 &&
                       errno == ECONNREFUSED;
  ::close(probe);
  return refused;
}

}  // namespace

bool bind_socket_file(int fd, const std::string& path, unsigned mode) {
  sockaddr_un address;
  socklen_t size = 0;
  if (!socket_file_address(path, address, size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
  if (!bound && errno == EADDRINUSE && is_stale(path, address, size)) {
    ::unlink(path.c_str());
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
  }
  if (!bound) return false;
  // The file gets its mode before listen() lets anybody in.
  if (::chmod(path.c_str(), static_cast<mode_t>(mode & 0666)) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace app
