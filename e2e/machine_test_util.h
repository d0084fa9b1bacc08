#pragma once
// One test machine: a network namespace (see network_test_util.h), a
// file-system root of its own (KORVANE_ROOT, removed afterwards), an IPC
// prefix of its own, its own X server and, where audio is checked, its own
// sound server with a null sink. The korvane processes it starts see only
// the environment built here.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/cleanup_test_util.h"
#include "e2e/network_test_util.h"
#include "platform/xvfb_test_util.h"

extern char** environ;

namespace e2e {

// Waits (bounded) until `done` holds, checking every 50 ms.
template <class F>
bool wait_until(F done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Waits (bounded) until what `look` returns has stayed the same for
// `hold_ms` and `ready` takes it: a window logs its controls' places anew
// while its layout settles, and a click at an early place misses.
template <class L, class R>
bool wait_settled(L look, R ready, int hold_ms, int ms) {
  decltype(look()) seen{};
  auto seen_at = std::chrono::steady_clock::now();
  return wait_until(
      [&] {
        auto now_seen = look();
        const auto now = std::chrono::steady_clock::now();
        if (!(now_seen == seen)) {
          seen = std::move(now_seen);
          seen_at = now;
          return false;
        }
        return now - seen_at >= std::chrono::milliseconds(hold_ms) && ready(seen);
      },
      ms);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file-system root for korvane processes (KORVANE_ROOT): the folders they
// expect, /proc reachable inside; removed with everything in it afterwards,
// or by a later run when this one was killed.
class data_root_t {
 public:
  explicit data_root_t(const std::string& name) {
    remove_leftover_roots();
    std::string pattern = "/tmp/korvane_e2e_" + std::to_string(::getpid()) + "_" + name + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    cleanup_slot_ = signal_cleanup_t::add({find_program("rm"), "-rf", path_.string()});
    ::chmod(path_.c_str(), 0755);
    for (const char* dir : {"etc/korvane", "var/log", "tmp", "home"})
      std::filesystem::create_directories(path_ / dir);
    ::chmod((path_ / "tmp").c_str(), 01777);
    // The service learns about its peers from the kernel's /proc.
    std::filesystem::create_directory_symlink("/proc", path_ / "proc");
  }
  ~data_root_t() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    signal_cleanup_t::drop(cleanup_slot_);
  }
  data_root_t(const data_root_t&) = delete;
  data_root_t& operator=(const data_root_t&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  // Roots of runs whose process is gone.
  static void remove_leftover_roots() {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", failed)) {
      const std::string name = entry.path().filename().string();
      const std::string prefix = "korvane_e2e_";
      if (name.rfind(prefix, 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0) continue;
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  std::filesystem::path path_;
  int cleanup_slot_ = -1;
};

class machine_t {
 public:
  machine_t(const network_t& network, network_t::node_t node, const std::string& name)
      : data_root_(name),
        root_(data_root_.path()),
        node_(node),
        name_(name),
        netns_fd_(network.open_namespace(node)),
        prefix_("e2e" + std::to_string(::getpid()) + name) {}
  ~machine_t() {
    // The processes go before their files (the root, a member declared first).
    processes_.clear();
    xvfb_.reset();
    if (netns_fd_ >= 0) ::close(netns_fd_);
  }
  machine_t(const machine_t&) = delete;
  machine_t& operator=(const machine_t&) = delete;

  bool ready() const { return netns_fd_ >= 0 && !root_.empty(); }
  const std::string& name() const { return name_; }
  network_t::node_t node() const { return node_; }
  std::string address() const { return network_t::address(node_); }
  const std::filesystem::path& root() const { return root_; }
  const std::string& display() const { return display_; }
  // The machine's namespace, for setns (owned by the machine).
  int netns_fd() const { return netns_fd_; }

  // The TUN clone device and the address tool where the machine's programs
  // look for them (below its root); false when the system has neither.
  bool provide_tunnel_device() const {
    const std::string ip = find_program("ip");
    if (ip.empty() || !std::filesystem::exists("/dev/net/tun")) return false;
    std::error_code failed;
    std::filesystem::create_directories(root_ / "dev/net", failed);
    std::filesystem::create_directories(root_ / "sbin", failed);
    std::filesystem::create_symlink("/dev/net/tun", root_ / "dev/net/tun", failed);
    std::filesystem::create_symlink(ip, root_ / "sbin/ip", failed);
    return std::filesystem::exists(root_ / "dev/net/tun") &&
           std::filesystem::exists(root_ / "sbin/ip");
  }
  // An X server of the machine's own; false with the reason in `why`.
  bool start_display(const std::string& screen, std::string& why) {
    const std::string program = find_program("Xvfb");
    if (program.empty()) {
      why = "Xvfb is not installed (Debian package xvfb)";
      return false;
    }
    // Two servers starting at once can race on the keymap file the X
    // server compiles (/var/lib/xkb/server-<n>.xkm) and one of them exits:
    // a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe";
        return false;
      }
      spawn_t spec;
      spec.argv = {program, "-displayfd", "3",   "-screen",  "0",
                   screen,  "-nolisten",  "tcp", "-noreset", "-nocursor"};
      spec.env = {"PATH=/usr/bin:/bin"};
      spec.netns_fd = netns_fd_;
      spec.log_path = (root_ / "var/log/xvfb.log").string();
      spec.pass_fd = fds[1];
      xvfb_ = std::make_unique<child_t>(spec);
      ::close(fds[1]);
      display_ = platform::test::read_display(fds[0]);
      ::close(fds[0]);
      if (!display_.empty()) return true;
      why = "Xvfb did not report a display: " + read_text(root_ / "var/log/xvfb.log");
      xvfb_.reset();
    }
    return false;
  }

  // The machine's sound server ("unix:<socket>"), for the processes started after.
  void use_sound_server(const std::string& server) { sound_server_ = server; }

  // Lines appended to the machine's system-wide settings file (0600).
  void add_settings(const std::string& lines) {
    const std::filesystem::path path = root_ / "etc/korvane/system.conf";
    std::ofstream(path, std::ios::app) << lines;
    ::chmod(path.c_str(), 0600);
  }

  // Lines appended to the user's own settings file (0600): in the console
  // user's home, or beside the system's files when nobody sits at the
  // console (the user's data then lives there).
  void add_user_settings(const std::string& lines) {
    const std::filesystem::path dir = user_data_dir();
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    std::ofstream(dir / "user.conf", std::ios::app) << lines;
    ::chmod((dir / "user.conf").c_str(), 0600);
  }
  // Takes the lines whose key begins with `prefix` out of the system's and
  // the user's settings files again.
  void remove_settings(const std::string& prefix) {
    for (const std::filesystem::path& path :
         {root_ / "etc/korvane/system.conf", user_data_dir() / "user.conf"}) {
      std::ifstream in(path);
      if (!in) continue;
      std::string kept;
      for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) kept += line + "\n";
      }
      in.close();
      std::ofstream(path, std::ios::trunc) << kept;
    }
  }

  // What every korvane process of the machine gets, plus `extra`.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string item = *entry;
      if (item.rfind("ASAN_", 0) == 0 || item.rfind("UBSAN_", 0) == 0 ||
          item.rfind("TSAN_", 0) == 0 || item.rfind("LSAN_", 0) == 0)
        env.push_back(item);
    }
    env.insert(env.end(),
               {"KORVANE_ROOT=" + root_.string(), "KORVANE_IPC_PREFIX=" + prefix_, "LANG=C.UTF-8",
                "PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string()});
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    // No session bus here: without an address the desktop bus library forks
    // a bus launcher, whose child can hang on the sanitizers' allocator lock.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "no-session-bus").string());
    if (!sound_server_.empty()) env.push_back("PULSE_SERVER=" + sound_server_);
    // An extra entry replaces one of the same name ("DISPLAY=" takes the
    // display away), since a process reads the first of two.
    for (const std::string& item : extra) {
      const std::size_t equals = item.find('=');
      if (equals != std::string::npos) {
        const std::string name = item.substr(0, equals + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      }
      env.push_back(item);
    }
    return env;
  }

  // Starts a long-running korvane process of the machine; its output goes
  // to var/log/<log_name>.out below the root.
  // `input` is written to its stdin, which is closed after it unless
  // `input_writer` takes the writing end (the caller closes it).
  child_t& start(const std::vector<std::string>& args, const std::string& log_name,
                 const std::vector<std::string>& extra_env = {}, const std::string& input = "",
                 int* input_writer = nullptr) {
    return start_spec(korvane_spawn(args, log_name, extra_env), input, input_writer);
  }
  // The same, as the user add_console_user made, in its home.
  child_t& start_as_console_user(const std::vector<std::string>& args, const std::string& log_name,
                                 const std::vector<std::string>& extra_env = {},
                                 const std::string& input = "", int* input_writer = nullptr) {
    spawn_t spec = korvane_spawn(args, log_name, extra_env);
    spec.run_as = console_uid_;
    for (std::string& item : spec.env)
      if (item.rfind("HOME=", 0) == 0) item = "HOME=" + console_home_.string();
    // Its runtime folder as logind makes it, else Qt makes one in the real /tmp.
    spec.env.push_back("XDG_RUNTIME_DIR=" +
                       (root_ / "run/user" / std::to_string(console_uid_)).string());
    return start_spec(spec, input, input_writer);
  }
  // The machine's korvane processes whose arguments hold `option`, whoever
  // started them (A's backend is started by its service or frontend).
  std::vector<pid_t> pids_of(const std::string& option) const {
    std::vector<pid_t> found;
    struct stat own {};
    if (netns_fd_ < 0 || ::fstat(netns_fd_, &own) != 0) return found;
    const std::string own_ns = "net:[" + std::to_string(own.st_ino) + "]";
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::canonical(KORVANE_EXECUTABLE, failed);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code gone;
      if (std::filesystem::read_symlink(entry.path() / "exe", gone) != program) continue;
      if (std::filesystem::read_symlink(entry.path() / "ns/net", gone).string() != own_ns) continue;
      const std::string args = read_text(entry.path() / "cmdline");
      if (args.find('\0' + option + '\0') == std::string::npos) continue;
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
  }
  // A user of the test's own for the console in place of the test's: a uid
  // the system has no entry for and a home below the root, in a password
  // file that only the machine's processes see in place of the system's
  // (see spawn_t), so nothing outside the root ever knows the user. Before
  // mark_console_user; false when no uid is free or a file fails.
  bool add_console_user(const std::string& user_name) {
    uid_t uid = 61000;
    while (uid < 62000 && ::getpwuid(uid) != nullptr) ++uid;
    if (uid == 62000) return false;
    const std::filesystem::path home = root_ / "home" / user_name;
    const std::filesystem::path runtime = root_ / "run/user" / std::to_string(uid);
    for (const std::filesystem::path& dir : {home, runtime}) {
      std::error_code failed;
      std::filesystem::create_directories(dir, failed);
      if (failed || ::chown(dir.c_str(), uid, uid) != 0 || ::chmod(dir.c_str(), 0700) != 0)
        return false;
    }
    const std::filesystem::path passwd = root_ / "etc/passwd";
    std::ofstream(passwd) << read_text("/etc/passwd") << user_name << ":x:" << uid << ":" << uid
                          << "::" << home.string() << ":/bin/sh\n";
    if (::chmod(passwd.c_str(), 0644) != 0) return false;
    passwd_ = passwd.string();
    console_uid_ = uid;
    console_home_ = home;
    return true;
  }
  uid_t console_uid() const { return console_uid_; }

  // logind's record of seat 0 with the test's user active, as a desktop
  // session at the console leaves it.
  void mark_console_user() {
    console_user_ = true;
    const uid_t uid = console_uid_;
    std::filesystem::create_directories(root_ / "run/systemd/seats");
    std::filesystem::create_directories(root_ / "run/systemd/sessions");
    std::ofstream(root_ / "run/systemd/seats/seat0") << "ACTIVE=e2e\nACTIVE_UID=" << uid << "\n";
    std::ofstream(root_ / "run/systemd/sessions/e2e") << "UID=" << uid << "\nCLASS=user\n";
  }
  // Runs a korvane command on the machine to its end.
  command_result_t run(const std::vector<std::string>& args, const std::string& input = "",
                       int ms = 20000) const {
    return run_command(korvane_spawn(args, "", {}), input, ms);
  }
  std::string output_of(const std::string& log_name) const {
    return read_text(root_ / "var/log" / (log_name + ".out"));
  }
  std::string service_log() const { return read_text(root_ / "var/log/korvane.trace"); }
  // Where the console user's files live, or the system's without one.
  std::filesystem::path user_data_dir() const {
    return console_user_ ? console_home_ / ".korvane" : root_ / "etc/korvane";
  }

 private:
  spawn_t korvane_spawn(const std::vector<std::string>& args, const std::string& log_name,
                        const std::vector<std::string>& extra_env) const {
    spawn_t spec;
    spec.argv.push_back(KORVANE_EXECUTABLE);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = environment(extra_env);
    spec.netns_fd = netns_fd_;
    // The user's home is the machine's own: a root process finds it through
    // the password entry, which KORVANE_ROOT does not move.
    spec.home = user_home();
    spec.home_over = (root_ / "home").string();
    spec.passwd_over = passwd_;
    if (!log_name.empty()) spec.log_path = (root_ / "var/log" / (log_name + ".out")).string();
    return spec;
  }
  child_t& start_spec(spawn_t spec, const std::string& input, int* input_writer) {
    int in_pipe[2] = {-1, -1};
    if ((!input.empty() || input_writer != nullptr) && ::pipe2(in_pipe, O_CLOEXEC) == 0)
      spec.stdin_fd = in_pipe[0];
    processes_.push_back(std::make_unique<child_t>(spec));
    if (in_pipe[0] >= 0) {
      ::close(in_pipe[0]);
      // A line fits the pipe's buffer: the write never blocks.
      if (!input.empty()) {
        [[maybe_unused]] const ssize_t wrote = ::write(in_pipe[1], input.data(), input.size());
      }
      if (input_writer != nullptr) {
        *input_writer = in_pipe[1];
      } else {
        ::close(in_pipe[1]);
      }
    }
    return *processes_.back();
  }

  static std::string user_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/root";
  }

  data_root_t data_root_;
  std::filesystem::path root_;
  network_t::node_t node_;
  std::string name_;
  int netns_fd_ = -1;
  std::string prefix_;
  std::string display_;
  std::string sound_server_;
  bool console_user_ = false;
  // The test's own user at the console until add_console_user names another.
  uid_t console_uid_ = ::getuid();
  std::filesystem::path console_home_ = root_ / "home";
  std::string passwd_;  // the password file the machine's processes see; empty: the system's
  std::unique_ptr<child_t> xvfb_;
  std::vector<std::unique_ptr<child_t>> processes_;
};

}  // namespace e2e
