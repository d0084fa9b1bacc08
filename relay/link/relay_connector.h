#pragma once
// Finds a relay server and a way to reach it. From the settings it builds
// the relays to try (the last good one first, then the boot relays), the
// connection methods and the proxy setup; a child actor "relay_connector"
// then tries every method on every relay, pass after pass with growing
// waits between passes, until a relay accepts the hello. The owner gets
// the stream, the relay's acceptance and the protocol version, and sees
// the status record at every change.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/time/backoff.h"
#include "config/store/config_provider.h"
#include "fiber/fiber.h"
#include "net/framing/fiber_bound.h"
#include "net/packets/connect_state.h"
#include "net/packets/relay_group.h"
#include "net/system_proxy_finder.h"
#include "relay/link/conn_method.h"

namespace tqnet {

class relay_connector_t : public fiber_bound_t, public conn_method_listener_t {
 public:
  static constexpr const char* default_methods =
      "connect:443;connect:80;socks:443;direct:443;direct:80;direct:6568";

  class state_update_msg_t : public fiber::message_t<state_update_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "state_update_msg_t";
    using fiber::message_t<state_update_msg_t, stream_event_msg_t>::message_t;
  };
  class connect_msg_t : public fiber::message_t<connect_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "connect_msg_t";
    connect_msg_t(fiber_bound_t* from, packet_stream_ref_t s)
        : message_t(from), stream(std::move(s)) {}
    FIBER_MSG_FIELDS(source, stream)
    packet_stream_ref_t stream;
  };
  class error_msg_t : public fiber::message_t<error_msg_t, stream_event_msg_t> {
   public:
    static constexpr const char msg_name[] = "error_msg_t";
    error_msg_t(fiber_bound_t* from, const result_t& r) : message_t(from), result(r) {}
    FIBER_MSG_FIELDS(source, result)
    result_t result;
  };

  using state_callback_t = std::function<void(const connect_state_t&)>;
  // A message for the owner that arrives while connect waits:
  // result_postpone keeps it for later, a success consumes it, anything
  // else ends connect with that result.
  using message_handler_t = std::function<result_t(const fiber::msg_ref_t&)>;
  // The proxy password when it is kept outside the settings files; read
  // again at every load of the settings.
  using password_source_t = std::function<base::auto_blob_t()>;
  // Test seam for the waits between passes: false ends the wait (quit).
  using sleep_fn_t = std::function<bool(std::uint32_t ms)>;

  // On a fiber. `finder` may be null (no system proxy).
  relay_connector_t(system_proxy_finder_t* finder, const base::string_t& custom_client_id,
                    const base::string_t& client_source, bool attach);
  ~relay_connector_t() override;

  void load_settings(config::config_provider_t& provider, bool reload_relays);
  void set_relays(const relay_group_list_t& groups);
  bool prefer_method(const base::string_t& name);
  void set_retry(bool on) { retry_ = on; }
  void set_hello_flag(bool on) { hello_flag_ = on; }
  void set_tls_context(const tls_context_ref_t& context) { tls_context_ = context; }
  void set_state_callback(state_callback_t callback) { state_callback_ = std::move(callback); }
  // With a source the password settings of the files are not read.
  void set_password_source(password_source_t source) { password_source_ = std::move(source); }
  bool set_short_timeouts(bool on);

  // On the bound fiber: one search to its end.
  result_t connect(packet_stream_ref_t& stream, const message_handler_t& handler = nullptr);
  void save_last_relay(config::config_provider_t& provider);
  // Quits a running search and waits for its end.
  void stop();

  const relay_accept_ref_t& accept_reply() const { return accept_reply_; }
  std::uint16_t protocol_version() const { return protocol_version_; }
  const connect_state_t& status() const { return status_; }

  // Inspection, for the owner and tests.
  const std::vector<std::unique_ptr<conn_method_t>>& methods() const { return methods_; }
  const std::vector<relay_server_t>& working_relays() const { return working_; }
  const std::vector<relay_server_t>& boot_relays() const { return boot_; }
  const relay_server_t& current_relay() const { return current_relay_; }
  const server_addr_t& configured_proxy() const { return configured_proxy_; }
  bool system_proxy() const { return system_proxy_; }
  std::uint32_t max_search_delay() const { return max_search_delay_ms_; }
  const base::backoff_t& wait_backoff() const { return wait_; }
  const base::backoff_t& attempt_timeout() const { return attempt_; }
  void set_sleep_for_test(sleep_fn_t sleep) { sleep_ = std::move(sleep); }

  // The method text adapted so that every port of the relays appears.
  static base::string_t adapt_methods(const base::string_t& text,
                                      const std::vector<relay_server_t>& relays);
  // The methods of a method list text in order; unknown kinds and bad
  // ports are logged and skipped.
  static void parse_methods(const base::string_t& text,
                            std::vector<std::unique_ptr<conn_method_t>>& methods,
                            base::logger_t& logger);
  // The countdown between passes: the text shown with `left_ms` to go, and
  // how long to sleep before the next text.
  static base::string_t wait_text(std::uint32_t left_ms);
  static std::uint32_t wait_step_ms(std::uint32_t left_ms);

  // Listener operations for the methods.
  void status(const base::string_t& stage, const base::string_t& text) override;
  bool is_proxy_mandatory() override { return proxy_mandatory_; }
  bool short_timeouts() override { return short_timeouts_; }
  server_addr_t https_proxy() override;
  server_addr_t socks_proxy() override;
  proxy_credentials_t proxy_credentials() override { return {proxy_user_, proxy_password_}; }
  bool proxy_auto_auth() override { return auto_auth_; }
  void set_proxy_in_use(const server_addr_t& proxy, const base::string_t& detail) override;
  void set_tls_info(const base::string_t& text) override;
  base::string_t custom_client_id() override { return custom_client_id_; }
  const tls_context_t* tls_context() override { return tls_context_.get(); }
  std::uint64_t next_sequence() override { return sequence_++; }
  bool hello_flag() override { return hello_flag_; }

 private:
  void configure_backoffs();
  void wipe_password();
  void run();
  // Whether the pass ended the run; `result` the last attempt's.
  bool run_pass(result_t& result);
  // False when a quit ended the wait.
  bool wait_between_passes();
  void publish();
  void post_update();
  void record_result(const base::string_t& method, const result_t& result);
  void use_groups(const relay_group_list_t& groups, std::vector<relay_server_t>& out);

  base::logger_t logger_;
  fiber::fiber_ref_t actor_;
  connect_state_t status_;
  state_callback_t state_callback_;
  bool retry_ = false;
  bool hello_flag_ = false;
  base::backoff_t wait_;
  base::backoff_t attempt_;
  std::uint64_t sequence_;
  bool system_proxy_ = false;
  bool short_timeouts_ = false;
  bool proxy_mandatory_ = false;
  std::uint32_t max_search_delay_ms_ = 100;
  system_proxy_finder_t* finder_;
  server_addr_t configured_proxy_;
  base::string_t proxy_user_;
  base::auto_blob_t proxy_password_;
  password_source_t password_source_;
  bool auto_auth_ = false;
  bool wait_interrupt_ = false;
  tls_context_ref_t tls_context_;
  std::vector<std::unique_ptr<conn_method_t>> methods_;
  std::vector<relay_server_t> boot_;
  std::vector<relay_server_t> working_;
  // Relays a refusal sent us to when the run ended on it: the next
  // relay reload puts them first instead of losing them.
  std::vector<relay_server_t> redirected_;
  relay_server_t current_relay_;
  relay_accept_ref_t accept_reply_;
  std::uint16_t protocol_version_ = 0;
  base::string_t custom_client_id_;
  base::string_t client_source_;
  sleep_fn_t sleep_;
};

}  // namespace tqnet
