#include "config/network/tncl_service.h"

#include <cctype>

#include "base/crypto/private_key.h"
#include "base/time/time_values.h"
#include "config/builtin/custom_build.h"
#include "config/network/network_config.h"
#include "config/store/config_location.h"

namespace app {

namespace {

const char k_logger_name[] = "app.tncl";

// Whether the key, trimmed of white space, names one of the settings that a
// pushed configuration must never replace.
bool is_protected_key(const base::string_t& key) {
  const char* begin = key.c_str();
  const char* end = begin + key.length();
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  const base::string_t trimmed(base::string_t::utf8, begin, end - begin);
  return base::string_t::equals_text(config::k_network_config_cache_key, trimmed) ||
         base::string_t::equals_text(config::k_network_config_pubkey_key, trimmed);
}

}  // namespace

tncl_service_t::tncl_service_t(config::tncl_config_provider_t* provider,
                               const tqnet::config_relay_ref_t& relay)
    : stand_in_network_service_t(1, "tncl", 1),
      logger_(k_logger_name),
      provider_(provider),
      relay_(relay) {}

tncl_service_t::~tncl_service_t() = default;

void tncl_service_t::request_update() {
  const fiber::fiber_ref_t& actor = this->actor();
  base::string_t key;
  provider_->get_or_clear(config::k_network_config_pubkey_key, key);
  if (!actor || actor->state() == fiber::fiber_t::state_finished || key.empty()) {
    logger_.info("network configuration not requested: %s",
                 key.empty() ? "no public key configured" : "the component does not run");
    return;
  }
  logger_.intern("network configuration update requested");
  fiber::post(actor.get(), fiber::msg_ref_t(new update_tncl_msg_t()));
}

void tncl_service_t::on_started() {
  if (relay_) relay_->subscribe(actor(), tqnet::config_packet_t::packet_type);
}

void tncl_service_t::on_stopped() {
  if (relay_) relay_->unsubscribe(actor(), tqnet::config_packet_t::packet_type);
}

bool tncl_service_t::handle_message(const fiber::msg_ref_t& msg) {
  if (fiber::msg_cast<update_tncl_msg_t>(msg)) {
    update();
    return true;
  }
  if (auto* notification = fiber::msg_cast<tqnet::config_notification_msg_t>(msg)) {
    on_notification(notification->notification);
    return true;
  }
  return false;
}

void tncl_service_t::update() {
  if (!relay_) return;
  const tqnet::const_config_packet_ref_t current = provider_->network_config();
  tqnet::config_packet_ref_t reply;
  const result_t result = relay_->request_network_config(reply, current, custom_client_id());
  if (!result_is_success(result) || !reply) {
    logger_.error("network configuration request failed: %s", result_to_string(result).c_str());
    return;
  }
  apply(*reply);
}

void tncl_service_t::on_notification(const tqnet::server_notification_t& notification) {
  if (notification.kind != tqnet::server_notification_t::kind_packet || !notification.packet) {
    return;
  }
  const tqnet::packet_t* packet = notification.packet.get();
  const auto* pushed = packet->id() == tqnet::config_packet_t::packet_type
                           ? dynamic_cast<const tqnet::config_packet_t*>(packet)
                           : nullptr;
  if (pushed == nullptr) {
    logger_.warning("unexpected relay packet of type 0x%02x", static_cast<unsigned>(packet->id()));
    return;
  }
  if (!result_is_success(pushed->result)) {
    // It carries no sections; taking it would store and hand on a record
    // whose sections its own result hides.
    logger_.warning("pushed network configuration with result %s ignored",
                    result_to_string(pushed->result).c_str());
    return;
  }
  // Other subscribers may hold the same packet: work on a copy.
  tqnet::config_packet_t copy(*pushed);
  apply(copy);
}

void tncl_service_t::apply(tqnet::config_packet_t& config) {
  const int32_t passed = check_sections(config, *provider_, logger_);
  const tqnet::const_config_packet_ref_t current = provider_->network_config();
  merge_sections(config, *current, logger_);
  provider_->set(config::config_location_system, config::k_network_config_cache_key,
                 config::network_config_to_stored_text(config));
  tqnet::const_config_packet_ref_t installed(new tqnet::config_packet_t(config));
  provider_->set_network_config(installed);
  const std::uint64_t now = base::wall_clock_us();
  broadcast([&] { return fiber::msg_ref_t(new config_available_msg_t(installed, now, passed)); });
  applied_.store(true);
  logger_.info("network configuration applied: %u sections, %d passed", config.sections.count(),
               passed);
}

int32_t tncl_service_t::check_sections(tqnet::config_packet_t& config,
                                       config::config_provider_t& provider,
                                       base::logger_t& logger) {
  base::string_t pem;
  provider.get_or_clear(config::k_network_config_pubkey_key, pem);
  base::private_key_t key;
  bool usable = !pem.empty();
  if (usable && !key.from_public_pem(pem)) {
    logger.warning("the network configuration key does not load");
    usable = false;
  }
  if (!usable) {
    for (tqnet::config_section_t& section : config.sections) {
      logger.warning("section %u dropped: no key to check it", section.id);
      section.entries.clear();
    }
    return 0;
  }
  int32_t passed = 0;
  for (tqnet::config_section_t& section : config.sections) {
    if (!tqnet::config_packet_t::verify_section(section, key)) {
      logger.warning("section %u dropped: its signature does not verify", section.id);
      section.entries.clear();
      continue;
    }
    for (uint32_t i = section.entries.count(); i-- > 0;) {
      if (!is_protected_key(section.entries[i].key)) continue;
      logger.warning("entry %s of section %u dropped: it may not be pushed",
                     section.entries[i].key.c_str(), section.id);
      section.entries.remove_at(i);
    }
    if (!section.entries.empty()) ++passed;
  }
  return passed;
}

void tncl_service_t::merge_sections(tqnet::config_packet_t& config,
                                    const tqnet::config_packet_t& current, base::logger_t& logger) {
  for (const tqnet::config_section_t& held : current.sections) {
    uint32_t match = config.sections.count();
    for (uint32_t i = 0; i < config.sections.count(); ++i) {
      if (config.sections[i].id == held.id) {
        match = i;
        break;
      }
    }
    if (match == config.sections.count()) {
      config.sections.append(held);
    } else if (config.sections[match].entries.empty()) {
      logger.intern("section %u removed", held.id);
      config.sections.remove_at(match);
    } else {
      logger.intern("section %u replaced", held.id);
    }
  }
}

}  // namespace app
