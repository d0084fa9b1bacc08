#pragma once
// Runs the real korvane executable as a per-user service in the test's own
// file-system root and IPC namespace, and links to it from the test.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "app/ipc/ipc_test_util.h"
#include "app/startup/startup_test_util.h"
#include "base/wire/packet_registry.h"
#include "net/framing/socket_exception.h"
#include "net/net_test_util.h"
#include "net/packet_msg.h"

extern char** environ;

namespace app::test {

class service_process_t {
 public:
  service_process_t(const std::string& root, const std::string& prefix,
                    const std::string& mode = "--local-service")
      : root_(root) {
    std::vector<std::string> env = sanitizer_environment();
    env.insert(env.end(), {"KORVANE_ROOT=" + root, "KORVANE_IPC_PREFIX=" + prefix, "LANG=C.UTF-8",
                           "PATH=/usr/bin:/bin"});
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string program = KORVANE_EXECUTABLE;
    std::string arg = mode;
    char* argv[] = {program.data(), arg.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~service_process_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  service_process_t(const service_process_t&) = delete;
  service_process_t& operator=(const service_process_t&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it ended within `ms`; -1 while it runs.
  int wait_exit(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 1000 + WTERMSIG(status_);
  }
  void terminate() const {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  std::string log() const {
    std::ifstream in(root_ + "/var/log/korvane.trace");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits (bounded) until the log holds `text`.
  bool log_shows(const std::string& text, int ms = 10000) const {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string root_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// A link of the test process to the service, with the packets it got.
class service_link_t {
 public:
  service_link_t(ipc_namespace_t& ns, const base::upid_t& self) : writer_(&socket_, true) {
    socket_.connect(ns, self, ns.find(ipc_role_service, ipc_process_table_t::any_user));
  }
  template <class P>
  void take() {
    const std::uint8_t id = static_cast<std::uint8_t>(P::header_word >> 8);
    writer_.registry().add_factory(id, base::prot::make_packet_factory<P>());
    writer_.set_handler(id, [this](framed_packet_writer_t&, const tqnet::packet_ref_t& packet) {
      return tqnet::make_packet_msg<P>(&socket_, packet, 0, 0);
    });
  }
  framed_packet_writer_t& writer() { return writer_; }
  ipc_socket_t& socket() { return socket_; }
  // The next packet of type P on this link within `ms`, or empty.
  template <class P>
  base::auto_acquire_t<P> next(std::uint32_t ms = 5000) {
    const fiber::msg_ref_t msg = tqnet::test::receive_matching(
        [&](const fiber::msg_ref_t& m) { return tqnet::packet_from<P>(m, &socket_).get(); }, ms);
    return tqnet::packet_from<P>(msg, &socket_);
  }
  bool closed_within(std::uint32_t ms) {
    using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;
    return tqnet::test::receive_matching(
               [&](const fiber::msg_ref_t& m) {
                 return tqnet::endpoint_event<close_msg_t>(&socket_, m) != nullptr;
               },
               ms)
        .get();
  }

 private:
  ipc_socket_t socket_;
  framed_packet_writer_t writer_;
};

}  // namespace app::test
