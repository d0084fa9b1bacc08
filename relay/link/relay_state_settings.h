#pragma once
// The relay connection's published state: the "tq.tqnet.*" keys of the
// system settings layer that every process of the installation reads
// (registration state, client id and alias, relay type, announced version,
// device list, network id, report digests). The relay connection calls one
// operation per event; each writes the keys that event changes.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "net/packets/client_info.h"
#include "net/packets/relay_session_packets.h"

namespace tqnet {

class relay_state_settings_t {
 public:
  enum relay_state_t : std::uint32_t {
    relay_offline = 0,
    relay_connecting = 1,
    relay_online = 2,
    relay_failed = 3,
  };

  // Writes state 0 and the fatal result "1.0", whatever the file held.
  explicit relay_state_settings_t(config::config_provider_t& config);

  void search_started() { write_state(relay_connecting); }
  // The relay connector's connect state (0 idle, 1 pass, 2 waiting,
  // 3 failed, 4 connected) and the result of the change.
  void connect_state_changed(std::uint32_t connect_state, const result_t& result);
  // The accept reply of a registration; true when the relay type changed.
  bool accept_processed(const relay_accept_t& accept);
  void link_in_use() { write_state(relay_online); }
  void link_ended() { write_state(relay_offline); }
  void alias_changed(const base::string_t& alias);
  void network_report_acknowledged(const base::string_t& digest);
  // The record's digest, and whether it differs from the last one sent.
  bool client_info_changed(const client_info_t& info, base::string_t& digest);
  void client_info_sent(const base::string_t& digest);
  // Devices pushed by the relay (kind 2); stored only with "tq.features.wox".
  void devices_pushed(const std::vector<device_id_t>& devices);

  // The relay state for a connect state; false for "leave it".
  static bool relay_state_for(std::uint32_t connect_state, std::uint32_t& state);
  // Lower-case UUID texts joined by ";".
  static base::string_t wox_devices_text(const std::vector<device_id_t>& devices);
  // major << 32 | minor << 16 | patch of the entry for platform 4; false
  // without one.
  static bool announced_version(const std::vector<version_entry_t>& entries, std::uint64_t& packed);

 private:
  void write_state(std::uint32_t state);
  void write(const char* key, const base::string_t& value);
  bool wox_enabled();

  config::config_provider_t& config_;
};

}  // namespace tqnet
