#pragma once
// Programs no one here wrote (proxies, resolvers), started by a test on
// loopback and ended with it. A test skips, saying why, when the program is
// not installed or cannot start here.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tqnet::test {

// The first of `paths` that is an executable file; empty when none is.
inline std::string find_program(const std::vector<const char*>& paths) {
  for (const char* path : paths)
    if (::access(path, X_OK) == 0) return path;
  return std::string();
}

// A loopback port the kernel picked, free again when this returns.
inline std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A temporary directory, removed with what the test wrote into it.
class temp_dir_t {
 public:
  temp_dir_t() {
    char pattern[] = "/tmp/korvane-test-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~temp_dir_t() {
    for (const std::string& file : files_) ::unlink(file.c_str());
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // Writes `name` in the directory with `mode`; gives its path.
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string file = path_ + "/" + name;
    {
      std::ofstream out(file, std::ios::trunc);
      out << text;
    }
    ::chmod(file.c_str(), mode);
    files_.push_back(file);
    return file;
  }
  // A name for a file the program writes; removed with the directory.
  std::string reserve(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// One child process; SIGTERM, then SIGKILL, on destruction. Its output goes
// to `log` (or nowhere). Bind mounts {file, over} are made in a mount
// namespace of the child's own first (root only), so a program reads test
// files where it insists on system paths, and the machine's stay untouched.
class external_program_t {
 public:
  using bind_t = std::pair<std::string, std::string>;

  external_program_t(const std::string& path, const std::vector<std::string>& args,
                     const std::string& log = std::string(),
                     const std::vector<bind_t>& binds = {}) {
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child: only system calls from here to exec.
    const int out = ::open(log.empty() ? "/dev/null" : log.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (!binds.empty()) {
      if (::unshare(CLONE_NEWNS) != 0) ::_exit(126);
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(126);
      for (const bind_t& bind : binds)
        if (::mount(bind.first.c_str(), bind.second.c_str(), nullptr, MS_BIND, nullptr) != 0)
          ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ~external_program_t() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  external_program_t(const external_program_t&) = delete;
  external_program_t& operator=(const external_program_t&) = delete;

  // True once something accepts connections on 127.0.0.1:`port`; false when
  // the child ended first or after `ms`.
  bool wait_for_port(std::uint16_t port, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
      int status = 0;
      if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace tqnet::test
