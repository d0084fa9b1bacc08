#include "platform/power/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>

#include "platform/paths.h"

namespace platform {

namespace {

// One reference to a bus, message or error of sd-bus, given back on every
// way out.
struct bus_ref_t {
  sd_bus* bus = nullptr;
  ~bus_ref_t() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }
};
struct message_ref_t {
  sd_bus_message* message = nullptr;
  ~message_ref_t() {
    if (message != nullptr) sd_bus_message_unref(message);
  }
};
struct error_ref_t {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~error_ref_t() { sd_bus_error_free(&error); }
};

class logind_sleep_inhibitor_t final : public i_sleep_inhibitor_t {
 public:
  logind_sleep_inhibitor_t(std::string address, unsigned timeout_ms, std::string reason)
      : address_(std::move(address)),
        timeout_us_(std::uint64_t{timeout_ms} * 1000),
        reason_(std::move(reason)) {}
  ~logind_sleep_inhibitor_t() override { release(); }

  bool hold(bool display) override {
    if (fd_ >= 0) return true;
    bus_ref_t bus;
    if (!open(bus)) return false;
    message_ref_t call;
    if (sd_bus_message_new_method_call(bus.bus, &call.message, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit") < 0) {
      return false;
    }
    if (sd_bus_message_append(call.message, "ssss", display ? "idle:sleep" : "sleep", "Korvane",
                              reason_.c_str(), "block") < 0) {
      return false;
    }
    error_ref_t error;
    message_ref_t reply;
    if (sd_bus_call(bus.bus, call.message, timeout_us_, &error.error, &reply.message) < 0) {
      return false;
    }
    int fd = -1;
    if (sd_bus_message_read(reply.message, "h", &fd) < 0 || fd < 0) return false;
    // The reply owns its descriptor: the lock is a copy of our own.
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return fd_ >= 0;
  }

  void release() override {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
  }

  bool held() const override { return fd_ >= 0; }

 private:
  bool open(bus_ref_t& bus) {
    // The system bus's socket is a system path: a test's root has none.
    const std::string address =
        address_.empty() ? "unix:path=" + system_path("/run/dbus/system_bus_socket") : address_;
    if (sd_bus_new(&bus.bus) < 0) return false;
    return sd_bus_set_address(bus.bus, address.c_str()) >= 0 &&
           sd_bus_set_bus_client(bus.bus, 1) >= 0 && sd_bus_start(bus.bus) >= 0;
  }

  std::string address_;
  std::uint64_t timeout_us_;
  std::string reason_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<i_sleep_inhibitor_t> make_logind_sleep_inhibitor(const std::string& bus_address,
                                                                 unsigned timeout_ms,
                                                                 const std::string& reason) {
  return std::make_unique<logind_sleep_inhibitor_t>(bus_address, timeout_ms, reason);
}

}  // namespace platform
