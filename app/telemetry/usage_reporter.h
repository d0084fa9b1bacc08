#pragma once
// The usage reporter of an application object: turns feature use into
// usage events and sends each at once to the service with the local user's
// consent value, and keeps that user's consent choice ("tq.telemetry.consent"
// in user.conf). Silent unless "tq.features.telemetry" reads true at init.
// Any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "app/telemetry/usage_payload.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "protocol/records/telemetry_records.h"
#include "protocol/records/usage_event.h"

namespace tqnet {
class packet_t;
}

namespace app {

class ipc_endpoint_t;

struct usage_category_t {
  std::uint8_t category = 0;
  std::uint8_t subcategory = 0;
};

class usage_reporter_t {
 public:
  // False when the packet was dropped (not connected).
  using send_t = std::function<bool(const tqnet::packet_t&)>;

  usage_reporter_t();
  ~usage_reporter_t();
  usage_reporter_t(const usage_reporter_t&) = delete;
  usage_reporter_t& operator=(const usage_reporter_t&) = delete;

  // Once, when the application object starts. `user_text` is the name the
  // local user is shown under; its SHA-256 gives the user key.
  void init(ipc_endpoint_t* endpoint, const base::string_t& user_text,
            config::config_provider_t* provider);
  void init(send_t send, const base::string_t& user_text, config::config_provider_t* provider);

  void report(usage_category_t pair, const base::string_t& name, const base::string_t& pairs);
  void report_payload(usage_category_t pair, const base::string_t& name,
                      const usage_payload_t& payload);
  // Only the first event per name+subcategory+category in the reporter's life.
  void report_once(usage_category_t pair, const base::string_t& name,
                   const usage_payload_t& payload);
  void report_once_text(usage_category_t pair, const base::string_t& name,
                        const base::string_t& pairs);

  // Records the user's choice and returns the previous value (0 and
  // nothing done while disabled).
  std::uint32_t set_consent(std::uint32_t value);
  std::uint32_t consent();
  void apply_carried_consent(std::uint32_t value, config::config_provider_t* provider);
  std::uint32_t consent_for_view(config::config_provider_t* provider);
  void release_consent_setting();

  bool enabled() const { return enabled_; }
  std::uint16_t user_key() const { return user_key_; }
  std::uint16_t instance() const { return instance_; }

  // The first two bytes of SHA-256 of the text, little-endian.
  static std::uint16_t user_key_of(const base::string_t& user_text);
  // name, then subcategory and category in decimal ("lock" 3/1: "lock13").
  static base::string_t once_key(usage_category_t pair, const base::string_t& name);

 private:
  usage_event_ref_t make(usage_category_t pair, const base::string_t& name,
                         const base::string_t& payload_text);
  void send_event(const usage_event_ref_t& event);
  void send_consent(const consent_record_t& record);
  void bind_consent(config::config_provider_t* provider, bool with_callback);
  void on_consent_changed();
  void parse_consent();
  bool read_enabled(config::config_provider_t* provider);

  std::uint16_t user_key_ = 0;
  std::uint16_t instance_ = 0;
  std::atomic<std::uint32_t> counter_{0};
  std::atomic<bool> enabled_{false};
  config::config_provider_t* provider_ = nullptr;

  std::mutex send_mutex_;
  send_t send_;

  std::recursive_mutex consent_mutex_;
  consent_record_t record_;
  std::unique_ptr<config::config_item_t<base::string_t>> consent_item_;

  std::mutex once_mutex_;
  std::set<base::string_t> once_keys_;
};

}  // namespace app
