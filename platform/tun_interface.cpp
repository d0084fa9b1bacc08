#include "platform/tun_interface.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

extern char** environ;

namespace platform {

namespace {
constexpr std::uint32_t ethertype_ipv4 = 0x0800;
constexpr std::uint32_t ethertype_ipv6 = 0x86DD;
}  // namespace

std::uint32_t tun_family_word(bool ipv6) { return ipv6 ? ethertype_ipv6 : ethertype_ipv4; }

int open_tun(std::string& name) {
  const int fd = ::open(system_path("/dev/net/tun").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN;  // with the packet information header
  std::strncpy(request.ifr_name, "korvane%d", IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  name.assign(request.ifr_name, ::strnlen(request.ifr_name, IFNAMSIZ));
  return fd;
}

int run_tool(const std::vector<std::string>& argv, std::string& error_text) {
  error_text.clear();
  if (argv.empty()) return -1;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && error_text.size() < 65536) error_text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int configure_tun(const std::string& name, const std::string& local, const std::string& peer,
                  unsigned prefix_length, std::string& error_text) {
  return run_tool({system_path("/sbin/ip"), "address", "add", local, "peer",
                   peer + "/" + std::to_string(prefix_length), "dev", name},
                  error_text);
}

int set_tun_up(const std::string& name, std::string& error_text) {
  return run_tool({system_path("/sbin/ip"), "link", "set", "dev", name, "up"}, error_text);
}

}  // namespace platform
