#pragma once
// The service process's network service "device_id": it keeps a device id
// the relay network gives this machine, in the global cache's entry
// "device-id", with the digest of the identity report it was given for in
// "tq.tqnet.did.hash". At each relay connection it validates the stored id,
// or asks for a new one when there is none, when the report changed or when
// the relay declares it invalid; failures retry with a growing pause, and a
// valid id is validated again after the relay's interval (at most the
// revalidation cap).

#include <cstdint>
#include <memory>

#include "app/objects/network_service.h"
#include "base/logging/logger.h"
#include "fiber/msg.h"
#include "fiber/retry_timer.h"
#include "net/packets/relay_session_packets.h"
#include "netservices/identity/device_record.h"
#include "relay/link/main_relay_conn.h"

namespace config {
class config_provider_t;
}

namespace tqnet {

class validate_msg_t : public fiber::message_t<validate_msg_t> {
 public:
  static constexpr const char msg_name[] = "validate_msg_t";
};

class request_new_msg_t : public fiber::message_t<request_new_msg_t> {
 public:
  static constexpr const char msg_name[] = "request_new_msg_t";
  explicit request_new_msg_t(bool f) : force(f) {}
  FIBER_MSG_FIELDS(force)
  bool force;
};

struct device_id_options_t {
  // Every pause is this many times shorter (a test seam; 1 in the product).
  std::uint32_t time_divisor = 1;
  std::uint32_t reply_timeout_ms = 57500;
};

// What the service asks of its settings and its custom build.
struct device_id_settings_t {
  config::config_provider_t* provider = nullptr;
  bool custom_build = false;
  base::string_t custom_client_id;
};

class device_id_service_t final : public app::network_service_t {
 public:
  static constexpr const char hash_key[] = "tq.tqnet.did.hash";
  static constexpr const char entry_name[] = "device-id";

  device_id_service_t(const main_relay_conn_ref_t& relay, const device_identity_t& identity,
                      const device_id_settings_t& settings,
                      const device_id_options_t& options = {});
  ~device_id_service_t() override;

 protected:
  void on_started() override;
  void on_stopped() override;
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  void on_relay_connected();
  void validate();
  void request_new(bool force);
  // The exchange's reply, or a failure result (logged).
  result_t exchange(const base::auto_acquire_t<device_record_t>& request, std::uint8_t kind,
                    base::auto_acquire_t<device_record_reply_t>& reply);
  base::auto_acquire_t<device_record_t> request_of(std::uint8_t kind) const;
  bool load_record(device_id_record_t& record);
  bool store_record(const device_id_record_t& record);
  std::uint32_t stored_hash() const;
  void set_stored_hash(std::uint32_t hash);
  void post_self(fiber::msg_t* msg);

  base::logger_t logger_;
  main_relay_conn_ref_t relay_;
  device_identity_t identity_;
  device_id_settings_t settings_;
  device_id_options_t options_;
  std::unique_ptr<fiber::retry_timer_t> validate_retry_;
  std::unique_ptr<fiber::retry_timer_t> request_retry_;
  std::unique_ptr<fiber::retry_timer_t> revalidation_;
  std::uint32_t current_hash_ = 0;
  bool filter_added_ = false;
};

}  // namespace tqnet
