#include "rpc/ipc/names.h"

#include <unistd.h>

#include <mutex>

#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "platform/object_home.h"

namespace quiver {

namespace {

std::mutex prefix_lock;
base::string_t& chosen_prefix() {
  static base::string_t prefix;
  return prefix;
}

base::string_t name_prefix() {
  std::lock_guard<std::mutex> guard(prefix_lock);
  const base::string_t& chosen = chosen_prefix();
  return chosen.empty() ? base::string_t(base::key_prefix()) : chosen;
}

}  // namespace

void set_ipc_prefix(const base::string_t& prefix) {
  std::lock_guard<std::mutex> guard(prefix_lock);
  chosen_prefix() = prefix == base::string_t(base::key_prefix()) ? base::string_t() : prefix;
}

base::string_t ipc_namespace(std::uint32_t ipc_scope) {
  const base::string_t prefix = name_prefix();
  if (ipc_scope == 2) return base::string_t::format("%s_sys", prefix.c_str());
  return base::string_t::format("%s_u%u", prefix.c_str(), static_cast<unsigned>(::geteuid()));
}

base::system_object_name_t ipc_object_name(std::uint32_t ipc_scope, const base::string_t& name) {
  return base::system_object_name_t(ipc_scope == 2 ? 1 : 2, ipc_namespace(ipc_scope), name, 0);
}

base::string_t ipc_address_name(const char* base, const rpc_address_t& address) {
  return base::string_t::format("%s_%u_%u_%u", base, address.process_id, address.thread_id,
                                address.fiber_id);
}

base::string_t ipc_private_directory(std::uint32_t ipc_scope) {
  const base::string_t name = base::string_t::format("%s_qipc", ipc_namespace(ipc_scope).c_str());
  const platform::object_home_t dir = platform::private_object_directory(name.c_str());
  if (dir.path.empty()) {
    base::logger_t("ipc").error("no private directory for backup files: %s", dir.problem.c_str());
    return base::string_t();
  }
  return base::string_t(dir.path.c_str());
}

}  // namespace quiver
