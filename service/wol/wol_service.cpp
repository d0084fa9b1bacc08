#include "service/wol/wol_service.h"

#include <algorithm>
#include <cstdlib>

#include "app/client/wol_group_text.h"
#include "base/net/net_interfaces.h"
#include "base/strings/text_number.h"
#include "base/time/time_values.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "platform/paths.h"
#include "protocol/service/role_packets.h"
#include "relay/link/relay_events.h"
#include "service/handler/handler_components.h"
#include "service/wol/wol_registration.h"
#include "service/wol/wol_sender.h"

namespace app {

namespace {

constexpr std::uint8_t kind_set_group = 3;

class handle_packet_req_t : public fiber::message_t<handle_packet_req_t> {
 public:
  static constexpr const char msg_name[] = "handle_packet_req_t";
  handle_packet_req_t(const tqnet::packet_ref_t& p, const fiber::fiber_ref_t& r)
      : packet(p), reply(r) {}
  tqnet::packet_ref_t packet;
  fiber::fiber_ref_t reply;
};

// Setting changes are carried out on the actor, which may wait on the relay.
class mode_changed_msg_t : public fiber::message_t<mode_changed_msg_t> {
 public:
  static constexpr const char msg_name[] = "wol_mode_changed_msg_t";
};
class relay_up_msg_t : public fiber::message_t<relay_up_msg_t> {
 public:
  static constexpr const char msg_name[] = "wol_relay_up_msg_t";
};
class group_changed_msg_t : public fiber::message_t<group_changed_msg_t> {
 public:
  static constexpr const char msg_name[] = "wol_group_changed_msg_t";
};

}  // namespace

wol_service_t::wol_service_t(const tqnet::main_relay_conn_ref_t& relay,
                             config::config_provider_t* provider, clock_t clock)
    : relay_(relay),
      logger_("wol_service"),
      clock_(std::move(clock)),
      feature_item_(provider, config::config_location_none, key_feature,
                    config::config_callback_t(this, &wol_service_t::on_feature_changed)),
      mode_item_(provider, config::config_location_system, key_mode,
                 config::config_callback_t(this, &wol_service_t::on_mode_changed)),
      group_item_(provider, config::config_location_system, key_group,
                  config::config_callback_t(this, &wol_service_t::on_group_changed)),
      mac_hash_item_(provider, config::config_location_system, key_mac_hash) {
  group_.reserve(5);
  if (feature_on()) start();
}

wol_service_t::~wol_service_t() { stop(); }

bool wol_service_t::feature_on() {
  try {
    return feature_item_.get();
  } catch (const base::exception_t&) {
    return true;
  }
}

void wol_service_t::start() {
  if (actor_ || !relay_) return;
  logger_.info("Wake-on-LAN service starting");
  actor_ = fiber::spawn_child(
      fiber::current_scheduler(), [this] { body(); }, "wol_service");
}

void wol_service_t::stop() {
  if (!actor_) return;
  logger_.info("Wake-on-LAN service stopping");
  if (relay_) relay_->events().set_wake_request_target(fiber::fiber_ref_t());
  actor_->join();
  actor_.reset();
}

void wol_service_t::post_request(const tqnet::packet_ref_t& request,
                                 const fiber::fiber_ref_t& reply) {
  if (actor_) fiber::post(actor_.get(), fiber::msg_ref_t(new handle_packet_req_t(request, reply)));
}

void wol_service_t::post(const fiber::msg_ref_t& msg) {
  if (actor_) fiber::post(actor_.get(), msg);
}

void wol_service_t::relay_up() { post(fiber::msg_ref_t(new relay_up_msg_t())); }

void wol_service_t::on_feature_changed() {
  if (feature_on()) {
    start();
  } else {
    stop();
  }
}

void wol_service_t::on_mode_changed() { post(fiber::msg_ref_t(new mode_changed_msg_t())); }

void wol_service_t::on_group_changed() { post(fiber::msg_ref_t(new group_changed_msg_t())); }

void wol_service_t::body() {
  fiber::enable_quit();
  std::vector<std::uint32_t> ids;
  bool read = false;
  try {
    read = read_wol_group_text(group_item_.get(), ids);
  } catch (const base::exception_t&) {
  }
  if (!read)
    logger_.error("The Wake-on-LAN group list does not read whole; %zu ids kept", ids.size());
  group_ = ids;
  check_registration();
  relay_->events().set_wake_request_target(fiber::fiber_ref_t(fiber::current()));
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) continue;
    if (auto* wake = fiber::msg_cast<tqnet::wol_wake_msg_t>(msg)) {
      for (const base::mac_address_t& mac : wake->addresses) {
        logger_.info("Waking %02x:%02x:%02x:%02x:%02x:%02x", mac.bytes[0], mac.bytes[1],
                     mac.bytes[2], mac.bytes[3], mac.bytes[4], mac.bytes[5]);
        wol_wake_device(mac);
      }
    } else if (auto* request = fiber::msg_cast<handle_packet_req_t>(msg)) {
      const auto* asked = dynamic_cast<const wol_request_packet_t*>(request->packet.get());
      if (asked == nullptr || asked->kind != kind_set_group || !request->reply) continue;
      const result_t result = apply_group(asked->clients);
      fiber::post(request->reply.get(),
                  fiber::msg_ref_t(new handle_packet_rsp_t(tqnet::packet_ref_t(
                      new wol_reply_packet_t(kind_set_group, group_, false, result)))));
    } else if (fiber::msg_cast<relay_up_msg_t>(msg)) {
      check_registration();
    } else if (fiber::msg_cast<mode_changed_msg_t>(msg)) {
      std::uint32_t mode = 1;
      try {
        mode = mode_item_.get();
      } catch (const base::exception_t&) {
        continue;
      }
      logger_.info("Wake-on-LAN mode %u", mode);
      const result_t result = relay_->wol_set_mode(mode);
      if (!result_is_success(result)) {
        logger_.error("The relay refused the mode: %s", result_to_string(result).c_str());
      } else if (mode != 0) {
        check_registration();
      }
    } else if (fiber::msg_cast<group_changed_msg_t>(msg)) {
      std::vector<std::uint32_t> fresh;
      try {
        if (!read_wol_group_text(group_item_.get(), fresh)) {
          logger_.error("The new Wake-on-LAN group list does not read");
          continue;
        }
      } catch (const base::exception_t&) {
        continue;
      }
      // Our own writes come back here; the list the service holds is settled.
      if (fresh == group_) continue;
      const result_t result = relay_->wol_set_group(fresh);
      if (result_is_success(result)) {
        group_ = fresh;
        continue;
      }
      logger_.error("The relay refused the group list: %s", result_to_string(result).c_str());
      group_item_.set(wol_group_text(group_));
    }
  }
}

void wol_service_t::check_registration() {
  if (!feature_on()) return;
  base::network_interface_list_t interfaces;
  std::vector<base::mac_address_t> macs;
  if (base::enum_network_interfaces(interfaces)) {
    for (const base::network_interface_t& entry : interfaces) {
      // A device without a hardware address (a tunnel device) names no machine.
      if (std::any_of(std::begin(entry.mac.bytes), std::end(entry.mac.bytes),
                      [](std::uint8_t byte) { return byte != 0; })) {
        macs.push_back(entry.mac);
      }
    }
  }
  const base::string_t digest = wol_mac_digest(macs, clock_());
  base::string_t stored;
  try {
    stored = mac_hash_item_.get();
  } catch (const base::exception_t&) {
  }
  if (base::string_t::equals_text(stored.c_str(), digest)) {
    logger_.info("The MAC registration is current");
    return;
  }
  const result_t result = relay_->wol_register_macs(macs);
  if (!result_is_success(result)) {
    logger_.error("The relay refused the MAC registration: %s", result_to_string(result).c_str());
    return;
  }
  mac_hash_item_.set(digest);
  logger_.info("%zu MAC addresses registered", macs.size());
}

result_t wol_service_t::apply_group(const std::vector<std::uint32_t>& ids) {
  const result_t result = relay_->wol_set_group(ids);
  if (!result_is_success(result)) {
    logger_.error("The relay refused the group list: %s", result_to_string(result).c_str());
    return result;
  }
  group_ = ids;
  group_item_.set(wol_group_text(group_));
  return result;
}

}  // namespace app

namespace app {

namespace {

wol_service_t::clock_t wol_clock() {
  const char* text = std::getenv("KORVANE_WOL_CLOCK_US");
  if (text != nullptr && !platform::file_system_root().empty()) {
    try {
      const std::uint64_t fixed = base::string_to_uint64(base::string_t(text));
      return [fixed] { return fixed; };
    } catch (const base::exception_t&) {
    }
  }
  return [] { return base::wall_clock_us(); };
}

}  // namespace

std::unique_ptr<i_wol_host_t> make_wol_service(const tqnet::main_relay_conn_ref_t& relay,
                                               config::config_provider_t* provider) {
  return std::make_unique<wol_service_t>(relay, provider, wol_clock());
}

}  // namespace app
