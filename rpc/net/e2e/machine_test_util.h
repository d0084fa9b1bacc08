#pragma once
// A "machine" of the end-to-end tests, seen from the test: a child process
// with a directory tree of its own (KORVANE_ROOT, HOME), a key prefix of its
// own (so its named objects and shared storage are apart from every other
// machine's) and the relay settings it registers with. The child plays the
// service process: a fiber scheduler, a connection manager registered at
// the test's relay and the machine's services on it.
//
// Included by tests only.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/process/named_object.h"
#include "base/process/shared_memory.h"
#include "base/strings/string.h"
#include "rpc/core/rpc_address.h"
#include "rpc/ipc/names.h"
#include "rpc/net/e2e/role_process_test_util.h"
#include "testing/test_relay.h"

namespace quiver_impl::e2e {

// Read by the child: its key prefix, and the name of its settings file
// below KORVANE_ROOT ("key=value" lines, values escaped).
inline constexpr const char* prefix_variable = "KORVANE_E2E_PREFIX";
inline constexpr const char* settings_file = "machine.conf";
// The process's name (its log file is "<name>.log" below KORVANE_ROOT) and
// the highest log level written (KORVANE_E2E_LOG_LEVEL of the test run is
// passed on; 6 unless set).
inline constexpr const char* name_variable = "KORVANE_E2E_NAME";
inline constexpr const char* log_level_variable = "KORVANE_E2E_LOG_LEVEL";
// Set to 1 in the test's environment: the machines' directories stay.
inline constexpr const char* keep_variable = "KORVANE_E2E_KEEP";
// Set to 1 in the test's environment: the runtimes the machines open log
// verbosely (see their logs with KORVANE_E2E_KEEP=1).
inline constexpr const char* verbose_variable = "KORVANE_E2E_VERBOSE";
inline std::uint32_t verbose_flag() {
  const char* verbose = std::getenv(verbose_variable);
  return verbose && std::string(verbose) == "1" ? 0x80 : 0;
}
// The runtime flags of a "process" role (default 1: inter-process).
inline constexpr const char* flags_variable = "KORVANE_E2E_FLAGS";

// The arguments that make the test binary run only the role test.
inline std::vector<std::string> role_arguments() {
  return {"--gtest_filter=e2e_role.run", "--gtest_brief=1"};
}

// The relay's client settings for `instance` in the child's file form.
// Without a port the machine listens on none (so it takes no port another
// test uses, and punches no direct links); with one it listens there.
inline std::string relay_settings_text(const ::testing::test_relay_t& relay,
                                       const std::string& instance = "r1",
                                       std::uint16_t listen_port = 0) {
  std::string text;
  text += relay.client_settings_text(instance);
  if (listen_port == 0) return text + "tq.tqnet.listen_socket=0\n";
  return text + "tq.tqnet.listen_socket=1\ntq.tqnet.listen_port=" + std::to_string(listen_port) +
         "\n";
}

// A loopback port nobody listens on now (bound, then let go).
inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Processes of machines that did not end cleanly (a crash, a sanitizer
// report, a failed role) when their owner let go of them; tests check it.
inline std::vector<std::string>& unclean_exits() {
  static std::vector<std::string> exits;
  return exits;
}

class machine_t {
 public:
  machine_t() = default;
  ~machine_t() {
    const bool started = process_.running();
    const int code = process_.stop(5000);
    if (started && !killed_ && code != 0)
      unclean_exits().push_back(name_ + " ended with " + std::to_string(code));
    if (started && ::testing::Test::HasFailure()) print_log_tail(40);
    if (killed_pid_ != 0) remove_mailboxes(killed_pid_);
    if (root_.empty()) return;
    // The machine's shared storage outlives its processes; it goes with it.
    const base::string_t space =
        base::string_t::format("%s_u%u", prefix_.c_str(), static_cast<unsigned>(::geteuid()));
    for (const char* object : {"qipcstobjs", "qipcstobjmtx"})
      base::shared_memory_t::unlink(base::system_object_name_t(2, space, object, 0));
    const char* keep = std::getenv(keep_variable);
    if (keep && std::string(keep) == "1") {
      std::fprintf(stderr, "machine %s kept in %s\n", name_.c_str(), root_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  machine_t(const machine_t&) = delete;
  machine_t& operator=(const machine_t&) = delete;

  // Starts the machine and waits for its "ready <client id>" (the machine
  // registered at the relay). `role` is "machine" unless a test plays
  // another process of a machine started before (`same_as`).
  bool start(const std::string& name, const std::string& settings, std::string& error,
             const machine_t* same_as = nullptr, const std::string& role = "machine",
             std::uint32_t flags = 1) {
    name_ = name;
    if (same_as) {
      prefix_ = same_as->prefix_;
      home_ = same_as->home_;
    } else {
      static std::atomic<int> counter{0};
      prefix_ = "m" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
      char pattern[] = "/tmp/korvane_e2e_XXXXXX";
      if (!::mkdtemp(pattern)) {
        error = "mkdtemp failed";
        return false;
      }
      root_ = pattern;
      home_ = root_;
      std::filesystem::create_directories(home_ + "/tmp");
      std::filesystem::create_directories(home_ + "/home");
      const std::string file = home_ + "/" + settings_file;
      std::ofstream(file) << settings;
      ::chmod(file.c_str(), 0600);
    }
    if (!process_.start(role, role_arguments(),
                        {{"KORVANE_ROOT", home_},
                         {"HOME", home_ + "/home"},
                         {prefix_variable, prefix_},
                         {flags_variable, std::to_string(flags)},
                         {name_variable, name}},
                        error))
      return false;
    std::string line;
    if (!process_.read_line(line, ready_wait_ms)) {
      error = name + " did not report ready";
      return false;
    }
    if (line.rfind("ready ", 0) != 0) {
      error = name + ": " + line;
      return false;
    }
    client_id_ = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
    return true;
  }

  // Another process of machine `of`: a thread runtime with `flags`.
  bool start_process(const std::string& name, const machine_t& of, std::uint32_t flags,
                     std::string& error) {
    return start(name, "", error, &of, "process", flags);
  }

  const std::string& name() const { return name_; }
  std::uint32_t client_id() const { return client_id_; }
  const std::string& prefix() const { return prefix_; }
  role_process_t& process() { return process_; }
  // The last `lines` lines of the process's log, to stderr (a failed test
  // shows what the machines saw).
  void print_log_tail(std::size_t lines) const {
    const std::string text = log_text();
    std::size_t start = text.size();
    for (std::size_t n = 0; start > 0 && n <= lines; --start)
      if (text[start - 1] == '\n') ++n;
    std::fprintf(stderr, "--- end of %s's log ---\n%s", name_.c_str(), text.c_str() + start);
  }
  // The log of this process of the machine.
  std::string log_text() const {
    std::ifstream in(home_ + "/" + name_ + ".log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  reply_t request(const std::string& command, int wait_ms = role_process_t::default_wait_ms) {
    return process_.request(command, wait_ms);
  }
  // Kills the process on purpose (its end is not counted unclean).
  void kill() {
    killed_ = true;
    killed_pid_ = process_.pid();
    process_.kill();
  }
  // Asks the machine to end and gives its exit code (-1 when it did not).
  int quit(int wait_ms = 10000) {
    process_.send_line("quit");
    const int code = process_.wait_exit(wait_ms);
    return code == -1 ? process_.kill() : code;
  }

  static constexpr int ready_wait_ms = 30000;

 private:
  std::string name_;
  std::string prefix_;
  std::string root_;
  std::string home_;
  // A killed process leaves the mailboxes of its runtimes (all on its main
  // thread, whose id is the pid; fiber ids are small).
  void remove_mailboxes(pid_t pid) const {
    const base::string_t space =
        base::string_t::format("%s_u%u", prefix_.c_str(), static_cast<unsigned>(::geteuid()));
    const auto id = static_cast<std::uint32_t>(pid);
    for (std::uint32_t fiber = 0; fiber < 128; ++fiber) {
      const quiver::rpc_address_t address{id, id, fiber, 0};
      for (const char* kind : {"qipcmtx", "qipcctrl"})
        base::shared_memory_t::unlink(
            base::system_object_name_t(2, space, quiver::ipc_address_name(kind, address), 0));
      for (unsigned generation = 0; generation < 4; ++generation) {
        const base::string_t queue =
            quiver::ipc_address_name("qipcq", address) + base::string_t::format("_%u", generation);
        base::shared_memory_t::unlink(base::system_object_name_t(2, space, queue, 0));
      }
    }
  }

  std::uint32_t client_id_ = 0;
  bool killed_ = false;
  pid_t killed_pid_ = 0;
  role_process_t process_;
};

}  // namespace quiver_impl::e2e
