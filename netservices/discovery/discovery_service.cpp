/*
 * Feeds the discovery engine from configuration, user identity and connectivity, and decides when
 * it runs. The constructor reads the settings and builds the announced host; afterwards config
 * callbacks and setters each update their own piece of state. Those that may supply a missing
 * condition then call try_start(), which starts the engine only once the conditions hold together.
 * Disabling or losing the connection stops it again.
 */
#include "netservices/discovery/discovery_service.h"

#include "base/net/host_info.h"
#include "base/strings/key_prefix.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {

namespace {

// The OS code this system announces: the one its peers know it by.
constexpr std::uint8_t own_os_type = 4;

}  // namespace

// The default-behavior item shares the callback of the enabled item, so a change to it makes the
// enabled flag be read again.
discovery_service_t::discovery_service_t(const fiber::fiber_ref_t& owner,
                                         config::config_provider_t* provider,
                                         discovery_timing_t timing)
    : discovery_engine_t(owner, timing),
      provider_(provider),
      logger_("discovery_service"),
      enabled_item_(provider, config::config_location_system, key_enabled,
                    config::config_callback_t(this, &discovery_service_t::on_enabled_changed)),
      hidden_item_(provider, config::config_location_system, key_hidden,
                   config::config_callback_t(this, &discovery_service_t::on_hidden_changed)),
      client_id_item_(provider, config::config_location_system, key_client_id,
                      config::config_callback_t(this, &discovery_service_t::on_client_id_changed)),
      alias_item_(provider, config::config_location_system, key_alias,
                  config::config_callback_t(this, &discovery_service_t::on_alias_changed)),
      network_id_item_(
          provider, config::config_location_system, key_network_id,
          config::config_callback_t(this, &discovery_service_t::on_network_id_changed)),
      default_behavior_item_(
          provider, config::config_location_system, key_default_behavior,
          config::config_callback_t(this, &discovery_service_t::on_enabled_changed)) {
  logger_.info("LAN discovery service built");
  // Must come before read_intervals(), which checks the port range against the group's first port.
  read_group();
  read_intervals();
  set_network_id(read_text(network_id_item_));
  set_hidden(read_flag(hidden_item_, false));
  rebuild_own_host();
  if (read_flag(enabled_item_, true)) {
    logger_.info("LAN discovery is enabled");
    enabled_ = true;
    try_start();
  } else {
    logger_.info("LAN discovery is disabled");
  }
}

discovery_service_t::~discovery_service_t() = default;

// A value that cannot be read counts as `fallback`, so callers choose the meaning of a failed
// read: discovery is enabled and the host not hidden.
bool discovery_service_t::read_flag(config::config_item_t<bool>& item, bool fallback) {
  try {
    return item.get();
  } catch (const base::exception_t&) {
    return fallback;
  }
}

base::string_t discovery_service_t::read_text(config::config_item_t<base::string_t>& item) {
  try {
    return item.get();
  } catch (const base::exception_t&) {
    return base::string_t();
  }
}

// Zero stands for no client id, whether stored as such or unreadable; try_start() refuses to start
// on it.
std::uint32_t discovery_service_t::read_client_id() {
  try {
    return client_id_item_.get();
  } catch (const base::exception_t&) {
    return 0;
  }
}

// Changes only the flag in memory, not the stored setting; the next change of the enabled item
// overwrites it.
void discovery_service_t::enable() {
  enabled_ = true;
  try_start();
}

void discovery_service_t::disable() {
  enabled_ = false;
  stop();
}

void discovery_service_t::set_identity(const user_identity_t& identity) {
  // The same identity given again does nothing, which spares rebuilding the host and setting it on
  // the engine.
  if (identity.display_name == identity_.display_name && identity.picture == identity_.picture)
    return;
  identity_.display_name = identity.display_name;
  identity_.picture = identity.picture;
  rebuild_own_host();
  try_start();
}

void discovery_service_t::set_connected(bool connected) {
  logger_.info("Connectivity for LAN discovery: %s", connected ? "up" : "down");
  if (connected == connected_) return;
  connected_ = connected;
  // Both flags count here: this line reads the stored setting, and try_start() then checks
  // `enabled_`. After disable() with the setting still true, a new connection gets past this test
  // but try_start() stops at "disabled".
  if (state() == stopped && connected && read_flag(enabled_item_, true)) {
    logger_.info("Connected again: LAN discovery starts");
    try_start();
  } else if (state() != stopped && !connected) {
    logger_.info("Not connected: LAN discovery stops");
    stop();
  }
}

void discovery_service_t::take_key_text(const base::string_t& text) {
  set_key_text(text);
  try_start();
}

void discovery_service_t::on_enabled_changed() {
  if (read_flag(enabled_item_, true)) {
    enabled_ = true;
    try_start();
  } else {
    enabled_ = false;
    stop();
  }
}

void discovery_service_t::on_hidden_changed() { set_hidden(read_flag(hidden_item_, false)); }

void discovery_service_t::on_client_id_changed() {
  // An id that has become zero or unreadable is ignored, so the host already announced keeps its
  // former id.
  if (read_client_id() == 0) return;
  rebuild_own_host();
  try_start();
}

void discovery_service_t::on_alias_changed() { rebuild_own_host(); }

void discovery_service_t::on_network_id_changed() {
  // The network id has to be set before try_start(), which refuses an empty one.
  set_network_id(read_text(network_id_item_));
  rebuild_own_host();
  try_start();
}

// The conditions may come true in any order, so callers simply try after each change and the one
// that completes the set starts the engine. Only the first missing condition is logged. An engine
// that is not stopped counts as one too, which makes repeated calls harmless.
void discovery_service_t::try_start() {
  const char* missing = nullptr;
  if (read_client_id() == 0) {
    missing = "no client id";
  } else if (own().network_id.empty()) {
    missing = "no network id";
  } else if (!connected_) {
    missing = "not connected";
  } else if (key_text().empty()) {
    missing = "no key text";
  } else if (!enabled_) {
    missing = "disabled";
  } else if (state() != stopped) {
    missing = "already started";
  }
  if (missing != nullptr) {
    logger_.debug("LAN discovery does not start: %s", missing);
    return;
  }
  start();
}

discovery_host_t discovery_service_t::build_own_host() {
  discovery_host_t host;
  host.roster_item.client_id = read_client_id();
  host.roster_item.alias = read_text(alias_item_);
  host.roster_item.name = identity_.display_name;
  base::string_t name = base::host_name();
  // Only the part before the first dot is announced: "desk.office.lan" becomes "desk", and a name
  // without a dot stays whole.
  const std::uint32_t dot = name.find(".");
  if (dot != base::string_t::npos) name = name.substr(0, dot);
  host.comp_name = name;
  host.os_type = own_os_type;
  host.prefix = base::key_prefix();
  // A picture over the limit is left out with a warning while the rest of the host is still
  // announced.
  if (identity_.picture.size() <= max_picture_size) {
    host.picture = identity_.picture;
  } else {
    logger_.warning("The user's picture (%u bytes) is not announced: over %u bytes",
                    identity_.picture.size(), max_picture_size);
  }
  return host;
}

void discovery_service_t::rebuild_own_host() {
  const discovery_host_t host = build_own_host();
  logger_.info("Own host: %s", host.to_string().c_str());
  set_own_host(host);
}

void discovery_service_t::read_group() {
  // Starts from the present group and replaces address and port separately, so a missing or
  // malformed setting leaves that half as it was. A port of 65536 or more is passed over, as it
  // would not fit the 16-bit cast.
  tqnet::net_address_t group = this->group();
  base::string_t text;
  tqnet::net_address_t parsed;
  if (provider_->get(key_multicast_ip, text) && tqnet::net_address_t::parse(text, parsed))
    group = tqnet::net_address_t(parsed.to_ip_address(), group.first_port());
  std::uint32_t port = 0;
  if (provider_->get(key_multicast_port, text) && base::try_string_to_uint32(text, port) &&
      port < 65536)
    group = tqnet::net_address_t(group.to_ip_address(), static_cast<std::uint16_t>(port));
  set_group(group);
  logger_.info("LAN discovery group %s", group.to_string().c_str());
}

void discovery_service_t::read_intervals() {
  base::string_t text;
  std::uint32_t value = 0;
  // Each call writes to the same `value`, so a result must be used before the next call. When a
  // setting is absent or not a number, the engine keeps what it had.
  const auto number = [&](const char* key) {
    return provider_->get(key, text) && base::try_string_to_uint32(text, value);
  };
  if (number(key_repeat_interval)) set_repeat_interval(value);
  if (number(key_repeat_limit)) set_repeat_limit(value);
  if (number(key_buffer_interval)) set_buffer_interval(value);
  // The range must end below port 65535.
  if (number(key_port_range) && value < 65536) {
    // From first port 65530, a range of 5 ends at 65534 and is taken, while 6 would reach 65535
    // and is refused. Zero is refused as well, before the subtraction. Values of 65536 and up
    // never get here and leave the range unchanged without a warning.
    if (value != 0 && group().first_port() + value - 1 < 65535) {
      set_port_range(static_cast<std::uint16_t>(value));
    } else {
      logger_.warning("Port range %u from port %u refused", value, unsigned{group().first_port()});
    }
  }
  if (number(key_verbose)) set_verbose(value != 0);
  logger_.info("LAN discovery repeats every %u ms, %u times; reports every %u ms; %u ports",
               repeat_interval(), repeat_limit(), buffer_interval(), unsigned{port_range()});
}

}  // namespace app
