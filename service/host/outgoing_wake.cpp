#include "service/host/outgoing_wake.h"

#include "base/logging/logger.h"

namespace app {

namespace {

base::logger_t& wake_logger() {
  static base::logger_t logger("outgoing_wake");
  return logger;
}

}  // namespace

tqnet::net_address_t outgoing_target(const tqnet::net_address_t& target) {
  tqnet::net_address_t out = target;
  if (out.is_network_address() && !out.has_ports()) out.add_port(outgoing_default_port);
  return out;
}

wake_retry_t::wake_retry_t(i_wake_env_t& env, std::uint32_t client_id)
    : env_(env), client_id_(client_id) {}

bool wake_retry_t::wake() {
  const result_t result = env_.wake_peer(client_id_);
  if (!result_is_success(result)) {
    wake_logger().info("Waking %u failed after %u requests: %s", client_id_, wakes_ + 1,
                       result_to_string(result).c_str());
    return false;
  }
  ++wakes_;
  return true;
}

wake_retry_t::outcome_t wake_retry_t::on_wake_request() {
  wake_logger().info("Waking %u", client_id_);
  env_.report_offline(result_t{0, result_client_offline_waking}, client_id_);
  wakes_ = 0;
  if (!wake()) return outcome_t::failed;
  env_.start_timer(first_check_ms);
  return outcome_t::waiting;
}

wake_retry_t::outcome_t wake_retry_t::on_timer() {
  if (env_.peer_online(client_id_)) {
    wake_logger().info("%u is online, connecting again", client_id_);
    switch (env_.connect()) {
      case 0:
        return outcome_t::connected;
      case 2:
        return outcome_t::waiting;
      default:
        return outcome_t::failed;
    }
  }
  if (wakes_ >= max_wakes) {
    wake_logger().info("%u stays offline after %u wake requests", client_id_, wakes_);
    env_.report_offline(result_t{0, result_client_offline}, client_id_);
    return outcome_t::waiting;  // no further timer: the frontend decides
  }
  if (!wake()) return outcome_t::failed;
  env_.start_timer(next_check_ms);
  return outcome_t::waiting;
}

}  // namespace app
