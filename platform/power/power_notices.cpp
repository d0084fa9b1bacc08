#include "platform/power/power_notices.h"

#include <systemd/sd-bus.h>

#include <cstdint>

#include "platform/paths.h"

namespace platform {

namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* manager_path = "/org/freedesktop/login1";
constexpr const char* manager = "org.freedesktop.login1.Manager";

class logind_power_notices_t final : public i_power_notices_t {
 public:
  explicit logind_power_notices_t(std::function<void(power_notice_t)> notice)
      : notice_(std::move(notice)) {}
  ~logind_power_notices_t() override {
    if (shutdown_slot_ != nullptr) sd_bus_slot_unref(shutdown_slot_);
    if (sleep_slot_ != nullptr) sd_bus_slot_unref(sleep_slot_);
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  }

  bool open(const std::string& bus_address, unsigned timeout_ms) {
    // The system bus's socket is a system path: a test's root has none.
    const std::string address = bus_address.empty()
                                    ? "unix:path=" + system_path("/run/dbus/system_bus_socket")
                                    : bus_address;
    if (sd_bus_new(&bus_) < 0) return false;
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_set_method_call_timeout(bus_, std::uint64_t{timeout_ms} * 1000) < 0 ||
        sd_bus_start(bus_) < 0)
      return false;
    // Only logind's own signals: another client of the bus cannot send
    // under its name.
    return sd_bus_match_signal(bus_, &shutdown_slot_, logind, manager_path, manager,
                               "PrepareForShutdown", on_shutdown, this) >= 0 &&
           sd_bus_match_signal(bus_, &sleep_slot_, logind, manager_path, manager, "PrepareForSleep",
                               on_sleep, this) >= 0;
  }

  int fd() const override { return bus_ != nullptr ? sd_bus_get_fd(bus_) : -1; }

  void process() override {
    // Bounded: a bus that keeps sending is read again on the next wake.
    for (int i = 0; i < 64; ++i) {
      if (sd_bus_process(bus_, nullptr) <= 0) return;
    }
  }

 private:
  static int on_shutdown(sd_bus_message* message, void* self, sd_bus_error*) {
    int starting = 0;
    if (sd_bus_message_read(message, "b", &starting) < 0) return 0;
    // Only the notice before it happens; the "false" after a cancel says
    // nothing more.
    if (starting != 0) static_cast<logind_power_notices_t*>(self)->tell(power_notice_t::shutdown);
    return 0;
  }
  static int on_sleep(sd_bus_message* message, void* self, sd_bus_error*) {
    int going = 0;
    if (sd_bus_message_read(message, "b", &going) < 0) return 0;
    static_cast<logind_power_notices_t*>(self)->tell(going != 0 ? power_notice_t::sleep
                                                                : power_notice_t::wake);
    return 0;
  }
  void tell(power_notice_t notice) {
    if (notice_) notice_(notice);
  }

  std::function<void(power_notice_t)> notice_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* shutdown_slot_ = nullptr;
  sd_bus_slot* sleep_slot_ = nullptr;
};

}  // namespace

std::unique_ptr<i_power_notices_t> make_logind_power_notices(
    std::function<void(power_notice_t)> notice, const std::string& bus_address,
    unsigned timeout_ms) {
  auto notices = std::make_unique<logind_power_notices_t>(std::move(notice));
  if (!notices->open(bus_address, timeout_ms)) return nullptr;
  return notices;
}

}  // namespace platform
