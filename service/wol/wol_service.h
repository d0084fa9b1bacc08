#pragma once
// The service's Wake-on-LAN side: keeps the machine's MAC registration,
// mode and group list at the relay current, and runs the "wol_service"
// fiber that wakes machines of the local networks when the relay asks and
// applies group lists sent by the user interface.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/logging/logger.h"
#include "config/store/config_item.h"
#include "fiber/fiber.h"
#include "relay/link/main_relay_conn.h"
#include "service/core/wol_host.h"

namespace app {

class wol_service_t : public i_wol_host_t {
 public:
  static constexpr const char* key_feature = "tq.features.wol";
  static constexpr const char* key_mode = "tq.wol.mode";
  static constexpr const char* key_group = "tq.wol.group_sync";
  static constexpr const char* key_mac_hash = "tq.wol.mac_hash";

  using clock_t = std::function<std::uint64_t()>;  // wall clock, microseconds

  // On the service's main fiber; starts the fiber when the feature is on.
  wol_service_t(const tqnet::main_relay_conn_ref_t& relay, config::config_provider_t* provider,
                clock_t clock);
  ~wol_service_t() override;
  wol_service_t(const wol_service_t&) = delete;
  wol_service_t& operator=(const wol_service_t&) = delete;

  void post_request(const tqnet::packet_ref_t& request, const fiber::fiber_ref_t& reply) override;
  void post(const fiber::msg_ref_t& msg) override;
  void relay_up() override;
  bool running() const { return actor_.get() != nullptr; }

 private:
  void start();
  void stop();
  void body();
  void check_registration();
  result_t apply_group(const std::vector<std::uint32_t>& ids);
  void on_feature_changed();
  void on_mode_changed();
  void on_group_changed();
  bool feature_on();

  fiber::fiber_ref_t actor_;
  tqnet::main_relay_conn_ref_t relay_;
  base::logger_t logger_;
  clock_t clock_;
  std::vector<std::uint32_t> group_;
  config::config_item_t<bool> feature_item_;
  config::config_item_t<std::uint32_t> mode_item_;
  config::config_item_t<base::string_t> group_item_;
  config::config_item_t<base::string_t> mac_hash_item_;
};

// The factory the service's route hands the core; the wall clock is fixed
// by KORVANE_WOL_CLOCK_US where the test root is honoured.
std::unique_ptr<i_wol_host_t> make_wol_service(const tqnet::main_relay_conn_ref_t& relay,
                                               config::config_provider_t* provider);

}  // namespace app
