/*
 * Keeps one setting for many peers in a single user config text and reads it back with a fallback.
 * Writes funnel through store(), which checks the remember switch, escapes the text and sets the
 * pair under the peer's decimal id. The typed reads go through peer_value(), then convert the text
 * or turn to the global key or the caller's value. Such a read can change the configuration: with
 * the switch off it erases the peer's pair before looking.
 */
#include "session/outgoing/peer_settings.h"

#include <string>

#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "config/store/config_map_item.h"
#include "platform/text/text_codes.h"

namespace app {

namespace {

constexpr const char* remember_key = "tq.session.remember_settings";

config::config_map_item_t map_on(config::config_provider_t* provider, const char* key) {
  return config::config_map_item_t(provider, config::config_location_user, key,
                                   config::config_callback_t(), false);
}

template <class T>
T global_value(config::config_provider_t* provider, const char* key) {
  config::config_item_t<T> item(provider, config::config_location_user, key);
  return item.get(config::config_location_any);
}

}  // namespace

base::string_t encode_peer_value(const base::string_t& value) {
  std::string out;
  for (std::uint32_t i = 0; i < value.length(); ++i) {
    const char c = value.c_str()[i];
    switch (c) {
      // The escape sign itself has to be escaped, or a literal "%3A" would read back as a colon;
      // it is stored as "%253A".
      case '%':
        out += "%25";
        break;
      case ';':
        out += "%3B";
        break;
      case ':':
        // The stored form of a drive letter's colon, which readers turn back.
        out += '*';
        break;
      case '*':
        out += "%2A";
        break;
      default:
        out += c;
    }
  }
  return base::string_t(base::string_t::native, out.data(), static_cast<std::int64_t>(out.size()));
}

base::string_t decode_peer_value(const base::string_t& text) {
  const char* s = text.c_str();
  const std::uint32_t n = text.length();
  std::string out;
  // One pass whose output is not scanned again, so "%253A" gives "%3A" and stops there.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (s[i] == '*') {
      out += ':';
    } else if (s[i] == '%' && i + 2 < n && platform::hex_digit_value(s[i + 1]) >= 0 &&
               platform::hex_digit_value(s[i + 2]) >= 0) {
      // For "%3B" this is 3 * 16 + 11 = 59, the semicolon. The bound i + 2 < n lets an escape end
      // exactly at the last character and leaves a cut one such as "%4" as plain text.
      out += static_cast<char>(platform::hex_digit_value(s[i + 1]) * 16 +
                               platform::hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return base::string_t(base::string_t::native, out.data(), static_cast<std::int64_t>(out.size()));
}

peer_settings_t::peer_settings_t(config::config_provider_t* provider, std::uint32_t peer)
    : provider_(provider), peer_(peer) {}

bool peer_settings_t::remembering() const { return global_value<bool>(provider_, remember_key); }

base::string_t peer_settings_t::peer_name() const { return base::string_t::format("%u", peer_); }

void peer_settings_t::store(const char* session_key, const base::string_t& text) {
  // With the switch off an older pair is left alone here; this peer's next read of the key removes
  // it.
  if (!remembering()) return;
  config::config_map_item_t map = map_on(provider_, session_key);
  // The one place that escapes, so callers pass plain text.
  map.set(peer_name(), encode_peer_value(text));
}

void peer_settings_t::store_number(const char* session_key, std::uint32_t value) {
  store(session_key, base::string_t::format("%u", value));
}

void peer_settings_t::store_signed(const char* session_key, std::int32_t value) {
  // Signed format: -1 is stored as "-1", where "%u" would give 4294967295.
  store(session_key, base::string_t::format("%i", value));
}

void peer_settings_t::store_bool(const char* session_key, bool value) {
  store(session_key, value ? "true" : "false");
}

void peer_settings_t::store_address(const char* session_key, const base::ip_address_t& value) {
  store(session_key, value.key_text());
}

void peer_settings_t::store_text(const char* session_key, const base::string_t& value) {
  store(session_key, value);
}

std::optional<base::string_t> peer_settings_t::peer_value(const char* session_key) {
  config::config_map_item_t map = map_on(provider_, session_key);
  // Erasing first makes the lookup below fail, so the caller falls back as if this peer had stored
  // nothing. Pairs of other peers and under other keys stay.
  if (!remembering()) map.erase(peer_name());
  base::string_t text;
  if (!map.get(peer_name(), text)) return std::nullopt;
  return decode_peer_value(text);
}

bool peer_settings_t::read_bool(const char* global_key, const char* session_key) {
  // Just a missing pair leads to the global key; a pair whose text does not convert throws instead
  // of falling back.
  if (auto text = peer_value(session_key)) return base::string_to_bool(*text);
  return global_value<bool>(provider_, global_key);
}

std::uint32_t peer_settings_t::read_number(const char* global_key, const char* session_key) {
  if (auto text = peer_value(session_key)) return base::string_to_uint32(*text);
  return global_value<std::uint32_t>(provider_, global_key);
}

base::ip_address_t peer_settings_t::read_address(const char* global_key, const char* session_key) {
  if (auto text = peer_value(session_key)) return base::ip_address_t::from_key_text(*text);
  return base::ip_address_t::from_key_text(global_value<base::string_t>(provider_, global_key));
}

base::string_t peer_settings_t::read_text(const char* global_key, const char* session_key) {
  if (auto text = peer_value(session_key)) return *text;
  return global_value<base::string_t>(provider_, global_key);
}

bool peer_settings_t::read_bool_or(bool fallback, const char* session_key) {
  if (auto text = peer_value(session_key)) return base::string_to_bool(*text);
  return fallback;
}

bool peer_settings_t::has_stored_value(const char* session_key) {
  // Returns before the map is opened, so asking, unlike reading, removes no pair.
  if (!remembering()) return false;
  config::config_map_item_t map = map_on(provider_, session_key);
  base::string_t text;
  return map.get(peer_name(), text);
}

}  // namespace app
