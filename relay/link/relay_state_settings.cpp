#include "relay/link/relay_state_settings.h"

#include "base/crypto/digest.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/text_number.h"
#include "base/wire/data_writer.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"

namespace tqnet {

namespace {

constexpr std::uint32_t this_platform = 4;

base::string_t decimal(std::uint64_t value) {
  return base::string_t::format("%llu", static_cast<unsigned long long>(value));
}

}  // namespace

relay_state_settings_t::relay_state_settings_t(config::config_provider_t& config)
    : config_(config) {
  write_state(relay_offline);
  write("tq.tqnet.relay.fatal_result", result_t::from_tqnet_code(0).to_numeric_string());
}

void relay_state_settings_t::write(const char* key, const base::string_t& value) {
  // What the store reports is of no consequence to the relay connection.
  config_.set(config::config_location_system, key, value);
}

void relay_state_settings_t::write_state(std::uint32_t state) {
  write("tq.tqnet.relay.state", decimal(state));
}

bool relay_state_settings_t::relay_state_for(std::uint32_t connect_state, std::uint32_t& state) {
  static const std::uint32_t mapping[] = {relay_offline, relay_connecting, relay_offline,
                                          relay_failed, relay_online};
  if (connect_state >= sizeof mapping / sizeof mapping[0]) return false;
  state = mapping[connect_state];
  return true;
}

void relay_state_settings_t::connect_state_changed(std::uint32_t connect_state,
                                                   const result_t& result) {
  std::uint32_t state = 0;
  if (relay_state_for(connect_state, state)) write_state(state);
  write("tq.tqnet.relay.fatal_result", result.to_numeric_string());
}

bool relay_state_settings_t::announced_version(const std::vector<version_entry_t>& entries,
                                               std::uint64_t& packed) {
  for (const version_entry_t& entry : entries) {
    if (entry.os_type != this_platform) continue;
    packed = std::uint64_t{entry.major} << 32 | std::uint64_t{entry.minor} << 16 | entry.patch;
    return true;
  }
  return false;
}

base::string_t relay_state_settings_t::wox_devices_text(const std::vector<device_id_t>& devices) {
  base::string_t text;
  for (const device_id_t& device : devices) {
    if (!text.empty()) text += ";";
    text += identifier_text(device.bytes);
  }
  return text;
}

bool relay_state_settings_t::wox_enabled() {
  return config::read_bool_setting(&config_, "tq.features.wox", false);
}

bool relay_state_settings_t::accept_processed(const relay_accept_t& accept) {
  // Without the identity field the stored id and alias stay as they were.
  if (accept.flags & relay_accept_t::flag_identity) {
    write("tq.tqnet.id", decimal(accept.client_id));
    write("tq.tqnet.alias", accept.alias);
  }
  if (accept.flags & relay_accept_t::flag_network_id)
    write("tq.tqnet.network_id", accept.network_id);
  const base::string_t type = decimal(accept.relay_type() ? 1 : 0);
  base::string_t current;
  config_.get("tq.tqnet.relay.type", current);
  if (current.empty()) current = "0";
  const bool type_changed = current != type;
  if (type_changed) write("tq.tqnet.relay.type", type);
  std::uint64_t version = 0;
  if (announced_version(accept.versions, version)) write("tq.tqnet.cur_version", decimal(version));
  if (wox_enabled()) write("tq.wox.devices", wox_devices_text(accept.devices));
  return type_changed;
}

void relay_state_settings_t::alias_changed(const base::string_t& alias) {
  write("tq.tqnet.alias", alias);
}

void relay_state_settings_t::network_report_acknowledged(const base::string_t& digest) {
  write("tq.tqnet.network_hash", digest);
}

bool relay_state_settings_t::client_info_changed(const client_info_t& info,
                                                 base::string_t& digest) {
  base::byte_buffer_t bytes;
  {
    base::prot::data_writer_be_t writer(bytes);
    info.write(writer);
  }
  digest = base::sha1(bytes.peek(0), bytes.size()).to_hex();
  digest.to_lower();
  base::string_t last;
  config_.get("tq.tqnet.client_stats_hash", last);
  return last != digest;
}

void relay_state_settings_t::client_info_sent(const base::string_t& digest) {
  write("tq.tqnet.client_stats_hash", digest);
}

void relay_state_settings_t::devices_pushed(const std::vector<device_id_t>& devices) {
  if (wox_enabled()) write("tq.wox.devices", wox_devices_text(devices));
}

}  // namespace tqnet
