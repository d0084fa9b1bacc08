#include "net/path_monitor.h"

namespace tqnet {

bool map_path_status(std::uint32_t status, std::uint32_t& value) {
  switch (status) {
    case platform::path_invalid:
    case platform::path_unsatisfied:
      value = 0;
      return true;
    case platform::path_satisfied:
      value = 3;
      return true;
    case platform::path_satisfiable:
      value = 2;
      return true;
    default:
      return false;
  }
}

network_monitor_t::network_monitor_t(i_connectivity_listener_t* listener)
    : logger_("network_monitor"), listener_(listener) {
  logger_.info("network monitor created");
}

network_monitor_t::~network_monitor_t() { watcher_.stop(); }

bool network_monitor_t::start() {
  if (!watcher_.start([this](std::uint32_t status) { on_path_status(status); }))
    logger_.warning("route changes cannot be watched here");
  return true;
}

void network_monitor_t::on_path_status(std::uint32_t status) {
  logger_.debug("path update %u", status);
  std::uint32_t value = 0;
  if (!map_path_status(status, value)) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (value == last_) return;
    last_ = value;
  }
  logger_.info("connectivity %u", value);
  if (listener_) listener_->on_connectivity_changed(value);
}

std::uint32_t network_monitor_t::last_value() {
  std::lock_guard<std::mutex> guard(lock_);
  return last_;
}

}  // namespace tqnet
