#pragma once
// LAN discovery as the service runs it: the engine with its settings, the
// own host record built from the machine's identity, the key text the relay
// hands out and the network's connectivity. The engine runs only while
// enabled, connected, with a client id, a network id and a key text; it
// starts as soon as the last of these arrives. Scheduler thread only.

#include <cstdint>

#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "netservices/discovery/discovery_engine.h"
#include "protocol/records/user_identity.h"

namespace config {
class config_provider_t;
}

namespace app {

class discovery_service_t : public discovery_engine_t {
 public:
  // The own picture travels only up to this size: the whole announcement
  // must fit the reassembler's bound on fragments.
  static constexpr std::uint32_t max_picture_size = 1024 * 1024;

  static constexpr const char* key_feature = "tq.features.discovery";
  static constexpr const char* key_enabled = "tq.discovery.enabled";
  static constexpr const char* key_hidden = "tq.discovery.hidden";
  static constexpr const char* key_default_behavior = "tq.discovery.default_behavior";
  static constexpr const char* key_client_id = "tq.tqnet.id";
  static constexpr const char* key_alias = "tq.tqnet.alias";
  static constexpr const char* key_network_id = "tq.tqnet.network_id";
  static constexpr const char* key_multicast_ip = "tq.discovery.multicast_ip";
  static constexpr const char* key_multicast_port = "tq.discovery.multicast_port";
  static constexpr const char* key_repeat_interval = "tq.discovery.repeat_interval";
  static constexpr const char* key_repeat_limit = "tq.discovery.repeat_limit";
  static constexpr const char* key_buffer_interval = "tq.discovery.buffer_interval";
  static constexpr const char* key_port_range = "tq.discovery.port_range";
  static constexpr const char* key_verbose = "tq.discovery.verbose";

  // Reads the settings and starts the engine when everything is in place
  // (on a fiber of the scheduler: `owner` gets the engine's messages).
  discovery_service_t(const fiber::fiber_ref_t& owner, config::config_provider_t* provider,
                      discovery_timing_t timing = {});
  ~discovery_service_t() override;

  // A frontend's switch; the setting stays as it is.
  void enable();
  void disable();
  bool enabled() const { return enabled_; }
  // Rebuilds the own host when the name or picture differ.
  void set_identity(const user_identity_t& identity);
  void set_connected(bool connected);
  // The relay's key text; a start is tried.
  void take_key_text(const base::string_t& text);

  // The host record this machine announces, as built from the settings.
  discovery_host_t build_own_host();

 private:
  void on_enabled_changed();
  void on_hidden_changed();
  void on_client_id_changed();
  void on_alias_changed();
  void on_network_id_changed();
  void try_start();
  void rebuild_own_host();
  void read_group();
  void read_intervals();
  bool read_flag(config::config_item_t<bool>& item, bool fallback);
  base::string_t read_text(config::config_item_t<base::string_t>& item);
  std::uint32_t read_client_id();

  config::config_provider_t* provider_;
  base::logger_t logger_;
  user_identity_t identity_;
  bool enabled_ = false;
  bool connected_ = true;
  config::config_item_t<bool> enabled_item_;
  config::config_item_t<bool> hidden_item_;
  config::config_item_t<std::uint32_t> client_id_item_;
  config::config_item_t<base::string_t> alias_item_;
  config::config_item_t<base::string_t> network_id_item_;
  config::config_item_t<std::uint32_t> default_behavior_item_;
};

}  // namespace app
