#include "platform/host_name.h"

#include <unistd.h>

#include <mutex>

namespace platform {

namespace {

std::mutex override_lock;
std::optional<std::string> override_name;

}  // namespace

std::string host_name() {
  {
    std::lock_guard<std::mutex> guard(override_lock);
    if (override_name) return *override_name;
  }
  char buffer[256] = {};
  // One byte is kept back so that a truncated name is still terminated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

void set_host_name_override(std::optional<std::string> name) {
  std::lock_guard<std::mutex> guard(override_lock);
  override_name = std::move(name);
}

}  // namespace platform
