#pragma once
// The service process's network configuration component "tncl": it asks the
// relay for the signed configuration whenever the relay connection comes
// up, receives the configurations the relay pushes, drops the entries of
// every section whose signature does not check out against
// "tq.tncl.pubkey", merges the rest with what it had, stores the result in
// "system.conf", installs it in the provider and tells its listeners.

#include <atomic>
#include <cstdint>

#include "base/logging/logger.h"
#include "base/wire/config_packet.h"
#include "config/network/relay_interfaces.h"
#include "config/network/stand_in_network_service.h"
#include "config/network/tncl_config_provider.h"
#include "fiber/msg.h"

namespace app {

// Asks the component to fetch the configuration from the relay.
class update_tncl_msg_t : public fiber::message_t<update_tncl_msg_t> {
 public:
  static constexpr const char msg_name[] = "update_tncl_msg_t";
};

// To the component's listeners after a configuration was applied.
class config_available_msg_t : public fiber::message_t<config_available_msg_t> {
 public:
  static constexpr const char msg_name[] = "config_available_msg_t";
  config_available_msg_t(const tqnet::const_config_packet_ref_t& applied, uint64_t at_us,
                         int32_t count)
      : config(applied), applied_at_us(at_us), passed_sections(count) {}
  FIBER_MSG_FIELDS(config, applied_at_us, passed_sections)

  tqnet::const_config_packet_ref_t config;
  uint64_t applied_at_us;   // microseconds since 1970
  int32_t passed_sections;  // signed correctly and still holding entries
};

class tncl_service_t : public stand_in_network_service_t {
 public:
  tncl_service_t(config::tncl_config_provider_t* provider, const tqnet::config_relay_ref_t& relay);
  ~tncl_service_t() override;

  // Posts update_tncl_msg_t to the actor while it runs and a public key is
  // configured; without a key nothing is asked for.
  void request_update();
  bool is_applied() const { return applied_.load(); }
  tqnet::const_config_packet_ref_t network_config() { return provider_->network_config(); }

 protected:
  void on_started() override;
  void on_stopped() override;
  bool handle_message(const fiber::msg_ref_t& msg) override;

 private:
  void update();
  void on_notification(const tqnet::server_notification_t& notification);
  void apply(tqnet::config_packet_t& config);

  // The signature check, in place: every section that fails loses its
  // entries, and passing sections lose entries that would replace the
  // stored copy or the key. Gives the count of passing sections that still
  // hold entries.
  static int32_t check_sections(tqnet::config_packet_t& config, config::config_provider_t& provider,
                                base::logger_t& logger);
  // Carries the current configuration's sections into `config`: a section
  // the new one does not name stays, one it names with entries is
  // replaced, one it names without entries is removed together with it.
  static void merge_sections(tqnet::config_packet_t& config, const tqnet::config_packet_t& current,
                             base::logger_t& logger);

  base::logger_t logger_;
  config::tncl_config_provider_t* provider_;
  tqnet::config_relay_ref_t relay_;
  std::atomic<bool> applied_{false};
};

}  // namespace app
