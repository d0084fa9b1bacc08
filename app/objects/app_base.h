#pragma once
// The base of the application objects of the processes without fibers: the
// main-queue dispatcher first, then the process's configuration host. The
// dispatcher is built first and goes last, so main-thread work of the
// configuration code never meets a destroyed queue.

#include <cstdint>

#include "app/objects/main_queue_dispatcher.h"
#include "base/strings/string.h"
#include "config/store/config_host.h"

namespace app {

class app_base_t : public main_queue_dispatcher_t, public config_host_t {
 public:
  // `flags`: the settings files of the role (config_layer_flags_t).
  explicit app_base_t(std::uint32_t flags,
                      permission_profiles_factory_t permission_profiles = nullptr);
  app_base_t(platform::main_queue_t& queue, std::uint32_t flags,
             permission_profiles_factory_t permission_profiles = nullptr);
  ~app_base_t() override;

  // Asks for a new relay connection; the frontend sends its request to the
  // service, the other roles have nothing to do.
  virtual void reconnect_relay() {}
  // A settings location was reloaded (13: every location).
  virtual void on_config_reloaded(std::uint32_t /*location*/) {}

  void config_changed(std::int32_t location) override;

  // The text query of the incoming session that the roles leave empty.
  static base::string_t empty_text() { return base::string_t(); }
};

// A member of the frontend and controlled-side objects that holds nothing.
struct empty_member_t {};

}  // namespace app
