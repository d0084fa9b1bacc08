#pragma once
// Role processes under test: the real korvane executable started in the
// test's root and IPC namespace, and a scripted service in the test process
// that registers as the service (IPC role 1), accepts every link and keeps
// what each linked process sent, by the kernel's word on who sent it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/packet_handler.h"

extern char** environ;

namespace app::test {

// The directories a role process needs below the test's root.
inline void prepare_process_root(const std::filesystem::path& root) {
  for (const char* dir : {"etc", "var/log", "var/lib", "tmp"}) {
    std::filesystem::create_directories(root / dir);
  }
  std::error_code ignored;
  std::filesystem::create_directory_symlink("/proc", root / "proc", ignored);
}

class role_process_t {
 public:
  role_process_t(const std::string& root, const std::string& prefix,
                 const std::vector<std::string>& args, int stdin_fd = -1)
      : root_(root) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string item = *entry;
      if (item.rfind("ASAN_", 0) == 0 || item.rfind("UBSAN_", 0) == 0 ||
          item.rfind("TSAN_", 0) == 0) {
        env.push_back(item);
      }
    }
    env.insert(env.end(), {"KORVANE_ROOT=" + root, "KORVANE_IPC_PREFIX=" + prefix, "LANG=C.UTF-8",
                           "PATH=/usr/bin:/bin"});
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage{KORVANE_EXECUTABLE};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& item : argv_storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~role_process_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  role_process_t(const role_process_t&) = delete;
  role_process_t& operator=(const role_process_t&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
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
  std::string log() const {
    std::ifstream in(root_ + "/var/log/korvane.trace");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits (bounded) until the shared log holds `text`.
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

class scripted_service_t {
  template <class packet_class_t>
  class recorder_t final : public base::prot::packet_handler_t {
   public:
    recorder_t(scripted_service_t* service, void* link) : service_(service), link_(link) {}
    void copy_into(void* store) const override { ::new (store) recorder_t(*this); }
    std::uint32_t packet_id() const override { return packet_class_t::header_word >> 8; }
    void handle(const base::auto_acquire_t<tqnet::packet_t>& packet) override {
      if (dynamic_cast<packet_class_t*>(packet.get()) != nullptr) {
        service_->note(*static_cast<link_t*>(link_), packet);
      }
    }
    void register_factory(base::prot::packet_registry_t& registry) const override {
      registry.add_factory(packet_id(), base::prot::make_packet_factory<packet_class_t>());
    }

   private:
    scripted_service_t* service_;
    void* link_;
  };

 public:
  struct link_t {
    std::uint32_t pid = 0;
    std::unique_ptr<ipc_endpoint_t> endpoint;
    std::vector<base::auto_acquire_t<tqnet::packet_t>> received;
    bool closed = false;
  };
  // Installs the handlers of the packets a test waits for on each link.
  using install_t = std::function<void(scripted_service_t&, ipc_endpoint_t&, link_t&)>;

  // `global`: the system-wide service's namespace (root only).
  scripted_service_t(const base::string_t& prefix, install_t install, bool global = false)
      : install_(std::move(install)), dispatcher_(2), listener_(&dispatcher_, &wake_) {
    EXPECT_TRUE(ns_.create(prefix, global));
    const base::upid_t self(base::current_pid());
    EXPECT_TRUE(ns_.register_self(ipc_role_service, self));
    EXPECT_TRUE(listener_.listen(ns_.scope(), self));
    listener_.set_accept_handler([this] { accept(); });
    dispatcher_.start();
    base::test::on_control_thread(dispatcher_, [this] { listener_.start(); });
  }
  ~scripted_service_t() {
    base::test::on_control_thread(dispatcher_, [this] {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& link : links_) link->endpoint->stop();
      listener_.stop();
    });
    dispatcher_.stop();
  }
  scripted_service_t(const scripted_service_t&) = delete;
  scripted_service_t& operator=(const scripted_service_t&) = delete;

  // Records every packet of the class on the link.
  template <class packet_class_t>
  void record(ipc_endpoint_t& endpoint, link_t& link) {
    endpoint.add_packet_handler(recorder_t<packet_class_t>(this, &link));
  }
  void note(link_t& link, const base::auto_acquire_t<tqnet::packet_t>& packet) {
    std::lock_guard<std::mutex> guard(lock_);
    link.received.push_back(packet);
    changed_.notify_all();
  }

  // The packet of the class from `pid` that came after `skip` others of
  // it, within `ms`; null when none.
  template <class packet_class_t>
  base::auto_acquire_t<packet_class_t> wait_packet(std::uint32_t pid, int ms = 10000,
                                                   std::size_t skip = 0) {
    std::unique_lock<std::mutex> guard(lock_);
    base::auto_acquire_t<packet_class_t> found;
    changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
      std::size_t seen = 0;
      for (auto& link : links_) {
        if (link->pid != pid) continue;
        for (auto& packet : link->received) {
          auto* typed = dynamic_cast<packet_class_t*>(packet.get());
          if (typed != nullptr && seen++ == skip) {
            found = base::auto_acquire_t<packet_class_t>(typed);
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }
  bool send(std::uint32_t pid, const tqnet::packet_t& packet) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& link : links_) {
      if (link->pid == pid && !link->closed) return link->endpoint->send(packet);
    }
    return false;
  }
  // Closes the links of `pid` as a service that went away would.
  void drop(std::uint32_t pid) {
    base::test::on_control_thread(dispatcher_, [this, pid] {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& link : links_) {
        if (link->pid == pid) link->endpoint->stop();
      }
    });
  }

  ipc_namespace_t& ns() { return ns_; }
  base::event_dispatcher_t& dispatcher() { return dispatcher_; }
  base::wake_pipe_t& wake() { return wake_; }

 private:
  void accept() {
    dispatcher_.poster()->post(base::ret_method_t<void>([this] {
                                 auto link = std::make_unique<link_t>();
                                 link->endpoint =
                                     std::make_unique<ipc_endpoint_t>(&dispatcher_, &wake_);
                                 if (!link->endpoint->accept(listener_)) return;
                                 const std::optional<ipc_peer_t> peer = link->endpoint->peer();
                                 link->pid = peer ? peer->process.pid : 0;
                                 link_t* raw = link.get();
                                 link->endpoint->set_close_handler([this, raw] {
                                   std::lock_guard<std::mutex> guard(lock_);
                                   raw->closed = true;
                                   changed_.notify_all();
                                 });
                                 install_(*this, *link->endpoint, *link);
                                 link->endpoint->start();
                                 std::lock_guard<std::mutex> guard(lock_);
                                 links_.push_back(std::move(link));
                                 changed_.notify_all();
                               }),
                               nullptr);
  }

  install_t install_;
  ipc_namespace_t ns_;
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_;
  ipc_endpoint_t listener_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<link_t>> links_;
};

}  // namespace app::test
