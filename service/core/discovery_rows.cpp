// The main loop's rows for LAN discovery: the service is built with the
// main loop, takes the relay's key text on every connect (fetched on a
// child fiber, so the loop never waits for the relay) and its engine's
// reports go to the frontends.

#include <algorithm>

#include "app/ipc/ipc_role.h"
#include "config/store/config_item.h"
#include "netservices/discovery/discovery_service.h"
#include "protocol/service/discovery_packets.h"
#include "service/core/service_core.h"

namespace app {

namespace {

// The relay's answer for the discovery key; the text is never logged.
class discovery_key_msg_t : public fiber::message_t<discovery_key_msg_t> {
 public:
  static constexpr const char msg_name[] = "discovery_key_msg_t";
  discovery_key_msg_t(const result_t& outcome, const base::string_t& key)
      : result(outcome), text(key) {}
  result_t result;
  base::string_t text;
};

}  // namespace

void service_core_t::build_discovery() {
  if (!config::read_bool_setting(provider(), discovery_service_t::key_feature, true)) {
    logger_.info("LAN discovery is not part of this installation");
    return;
  }
  discovery_ =
      std::make_unique<discovery_service_t>(fiber::fiber_ref_t(fiber::current()), provider());
}

void service_core_t::subscribe_discovery(std::uint32_t user) {
  if (std::find(discovery_subscribers_.begin(), discovery_subscribers_.end(), user) ==
      discovery_subscribers_.end()) {
    discovery_subscribers_.push_back(user);
  }
}

void service_core_t::fetch_discovery_key() {
  if (!discovery_ || !relay_) return;
  const tqnet::main_relay_conn_ref_t relay = relay_;
  const fiber::fiber_ref_t main(fiber::current());
  fiber::spawn_child(
      &scheduler_,
      [relay, main] {
        base::string_t text;
        const result_t result = relay->query_named_value("discovery.key", text);
        fiber::post(main.get(), fiber::msg_ref_t(new discovery_key_msg_t(result, text)));
      },
      "discovery_key");
}

bool service_core_t::handle_discovery_message(const fiber::msg_ref_t& msg) {
  if (auto* key = fiber::msg_cast<discovery_key_msg_t>(msg)) {
    if (!result_is_success(key->result)) {
      logger_.error("No discovery key from the relay: %s", result_to_string(key->result).c_str());
      return true;
    }
    if (key->text.empty()) logger_.error("The relay's discovery key is empty");
    if (discovery_) discovery_->take_key_text(key->text);
    return true;
  }
  service_packet_ref_t packet;
  bool everyone = false;
  bool lists = false;
  if (auto* status = fiber::msg_cast<discovery_engine_t::status_changed_msg_t>(msg)) {
    // Every frontend hears the state: one that sees "running" subscribes.
    packet = service_packet_ref_t(new discovery_state_packet_t(status->state));
    everyone = true;
  } else if (auto* host = fiber::msg_cast<discovery_engine_t::host_updated_msg_t>(msg)) {
    packet = service_packet_ref_t(new discovery_host_packet_t(host->host));
  } else if (auto* list = fiber::msg_cast<discovery_engine_t::list_updated_msg_t>(msg)) {
    packet = service_packet_ref_t(new discovery_hosts_packet_t(list->hosts.hosts()));
    lists = true;
  } else {
    return false;
  }
  if (everyone) {
    send_to_processes(ipc_role_frontend, any_sub_id, packet, true);
  } else {
    for (const std::uint32_t user : discovery_subscribers_)
      send_to_processes(ipc_role_frontend, user, packet, true);
  }
  if (lists && wol_lists_) wol_lists_->on_list_updated(msg);
  return true;
}

}  // namespace app
