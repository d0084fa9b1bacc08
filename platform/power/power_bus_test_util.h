#pragma once
// A private message bus of a test's own, a sender of logind's Manager
// signals on it and a logind that hands out inhibitor locks, for the tests
// of what talks to logind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_test_util.h"
#include "platform/environment_test_util.h"

namespace platform::test {

// A private message bus of the test's own.
class private_bus_t {
 public:
  // Listening at `address` (a D-Bus address), or in a fresh folder.
  explicit private_bus_t(const std::string& address = "unix:tmpdir=/tmp") {
    const std::string program = platform::test::find_program("dbus-daemon");
    if (program.empty()) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    const std::string print = "--print-address=" + fd_text;
    const std::string listen = "--address=" + address;
    const std::vector<const char*> argv = {program.c_str(), "--session",   "--nofork",
                                           "--nopidfile",   print.c_str(), listen.c_str(),
                                           nullptr};
    pid_ = platform::test::start_child_dying_with_parent(
        program.c_str(), const_cast<char* const*>(argv.data()), environ, true);
    ::close(fds[1]);
    // The address comes as one line; bounded.
    pollfd entry{fds[0], POLLIN, 0};
    char buffer[512];
    std::size_t got = 0;
    while (got < sizeof buffer - 1 && ::poll(&entry, 1, 10000) > 0) {
      const ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (buffer[got - 1] == '\n') break;
    }
    ::close(fds[0]);
    if (got > 0 && buffer[got - 1] == '\n') address_.assign(buffer, got - 1);
  }
  ~private_bus_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A client of the bus that sends the Manager's signals, under logind's
// name or, as an impostor, under its own.
class signal_sender_t {
 public:
  signal_sender_t(const std::string& address, bool owns_name) {
    ok_ = sd_bus_new(&bus_) >= 0 && sd_bus_set_address(bus_, address.c_str()) >= 0 &&
          sd_bus_set_bus_client(bus_, 1) >= 0 && sd_bus_start(bus_) >= 0 &&
          (!owns_name || sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0);
  }
  ~signal_sender_t() {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  void send(const char* member, bool value) {
    sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", member,
                       "b", value ? 1 : 0);
    sd_bus_flush(bus_);
  }

 private:
  sd_bus* bus_ = nullptr;
  bool ok_ = false;
};

// Stands for logind on that bus: each Inhibit call is kept and answered
// with the writing end of a pipe whose reading end the test watches.
class fake_logind_t {
 public:
  explicit fake_logind_t(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", vtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      return;
    }
    ready_ = true;
    serving_ = std::thread([this] {
      while (!stop_.load()) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 50000);
      }
    });
  }
  ~fake_logind_t() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    for (const int fd : held_) ::close(fd);
  }
  bool ready() const { return ready_; }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  // Whether the lock handed out last is still held by someone, waiting up
  // to `ms` for it to go (this side's own copy of it goes a little later
  // than the reply that carried it).
  bool last_lock_held(int ms = 0) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (held_.empty()) return false;
      fd = held_.back();
    }
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) == 0;
  }

 private:
  static int inhibit(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* fake = static_cast<fake_logind_t*>(self);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int lock[2];
    if (::pipe2(lock, O_CLOEXEC) != 0) return -errno;
    {
      std::lock_guard<std::mutex> guard(fake->lock_);
      fake->calls_.push_back(std::string(what) + " " + who + " " + why + " " + mode);
      fake->held_.push_back(lock[0]);
    }
    const int r = sd_bus_reply_method_return(message, "h", lock[1]);
    ::close(lock[1]);
    return r;
  }
  static constexpr sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread serving_;
  std::mutex lock_;
  std::vector<std::string> calls_;
  std::vector<int> held_;
};

}  // namespace platform::test
