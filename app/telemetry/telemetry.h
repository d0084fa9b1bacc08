#pragma once
// The service's telemetry: receives the usage events of every process,
// keeps the users' consents, asks the relay which categories it wants, and
// batches and sends the events of users who consented, with its own
// "login", "logoff" and "CID reset". All on the service's main fiber.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "app/telemetry/consent_store.h"
#include "app/telemetry/telemetry_link.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "config/store/config_item.h"
#include "protocol/peer/telemetry_packets.h"
#include "protocol/records/usage_event.h"
#include "protocol/service/role_packets.h"

namespace app {

class telemetry_t {
 public:
  enum state_t : std::uint8_t {
    state_constructed,
    state_started,
    state_hello_sent,
    state_configured
  };
  static constexpr std::uint32_t batch_limit = 65280;
  static constexpr std::size_t queue_limit = 250;
  static constexpr std::uint32_t consents_per_request = 100;
  using clock_t = std::function<std::uint64_t()>;  // wall-clock microseconds

  explicit telemetry_t(clock_t clock = clock_t());
  ~telemetry_t();
  telemetry_t(const telemetry_t&) = delete;
  telemetry_t& operator=(const telemetry_t&) = delete;

  // Once, after the relay connection exists; neither is owned.
  void start(i_telemetry_link_t* link, config::config_provider_t* provider);
  // A usage-event packet from a client process of verified user `uid`. A
  // user key belongs to the first uid whose process used it: a consent
  // update for it from a process of another uid is refused.
  void submit_packet(const usage_event_packet_t& packet, std::uint32_t uid);
  void on_reply(const telemetry_reply_packet_t& reply);
  // The service stops, or the console user's last client went away.
  void logoff();

  state_t state() const { return state_; }
  std::size_t queued() const { return queue_.size(); }
  std::uint32_t batch_bytes() const { return batch_.size(); }
  bool server_enabled_sending() const { return server_enabled_sending_; }
  const consent_store_t* consents() const { return store_.get(); }

 private:
  struct filter_entry_t {
    std::uint8_t level = 255;
    std::uint32_t mask = 0;
  };
  struct queued_t {
    usage_event_ref_t event;
    std::uint32_t consent = 0;
  };

  void submit(const usage_event_ref_t& event, std::uint32_t consent, bool queued_already = false);
  bool handle_control(const usage_event_ref_t& event);
  void on_consent_update(const usage_event_ref_t& event);
  void filter_and_batch(const usage_event_ref_t& event, std::uint32_t consent);
  void queue_event(const usage_event_ref_t& event, std::uint32_t consent);
  void replay_queue();
  void flush();
  void send_now(const usage_event_ref_t& event);
  void send_hello();
  void send_consents();
  void on_feature_changed();
  void reset_filters();
  usage_event_ref_t make(std::uint8_t category, std::uint8_t subcategory, const char* name,
                         const base::string_t& payload_text);
  base::string_t sending_payload() const;
  bool feature_on();
  std::uint32_t client_id();
  std::uint64_t now() const { return clock_(); }

  base::logger_t logger_;
  clock_t clock_;
  state_t state_ = state_constructed;
  i_telemetry_link_t* link_ = nullptr;
  config::config_provider_t* provider_ = nullptr;
  base::byte_buffer_t batch_;
  std::uint64_t in_flight_since_ = 0;
  std::uint64_t last_consent_send_ = 0;
  std::deque<queued_t> queue_;
  std::map<std::uint16_t, filter_entry_t> subcategory_filters_;
  std::map<std::uint8_t, filter_entry_t> category_filters_;
  bool server_enabled_sending_ = false;
  std::uint32_t counter_ = 0;
  base::string_t identity_text_;
  base::auto_blob_t hello_payload_;
  std::unique_ptr<config::config_item_t<bool>> feature_;
  std::unique_ptr<config::config_item_t<std::uint32_t>> client_id_;
  std::unique_ptr<config::config_item_t<std::uint32_t>> last_cid_;
  std::unique_ptr<consent_store_t> store_;
  std::map<std::uint16_t, std::uint32_t> key_owners_;
};

}  // namespace app
