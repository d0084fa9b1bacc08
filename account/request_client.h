#pragma once
// The account client's access to the account service of the relay network:
// one request 0x3e sent over the main relay connection, the calling fiber
// waiting for its 0x3f, the service's reachability told to listener fibers,
// and on top the account operations: single-step ones here
// (request_client.cpp), login and registration (account_login.cpp).
// Everything runs on fibers of the service's scheduler thread.

#include <cstdint>
#include <vector>

#include "account/request_packets.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/sync/spinlock.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "relay/link/main_relay_conn.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace config {
class config_provider_t;
}

namespace tqnet {

// A step of a login the caller must complete.
struct account_login_step_t {
  enum step_kind_t : std::uint8_t {
    step_provider_redirect = 1,
    step_second_factor = 2,
    step_two_factor_enrolment = 3,
  };
  std::uint8_t step = 0;
  base::string_t label;
  base::string_t provider_address;
  base::string_t provider;
  base::string_t provider_token;
  base::auto_blob_t enrolment_second;
  base::auto_blob_t enrolment_first;

  // The form inter-process packets carry: the step, then its fields.
  void write(base::prot::data_writer_t& writer) const;
  // From an empty entry; a step byte that cannot be read leaves step 0.
  void read(base::prot::data_reader_t& reader);
};
using account_login_steps_t = std::vector<account_login_step_t>;

// Business texts of a registration.
struct account_form_t {
  base::string_t company;
  base::string_t country;
  base::string_t phone;
  base::string_t job_title;
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);
};

struct account_login_input_t {
  base::string_t account_name;
  base::string_t password;
  base::string_t organisation;
  base::string_t provider;
  base::string_t second_factor_code;
  ~account_login_input_t() { password.wipe(); }
};

struct account_login_output_t {
  std::uint64_t account_flags = 0;
  std::uint8_t auth_method = 0;
  base::auto_blob_t token;
  std::uint32_t token_lifetime = 0;
  base::string_t account_name;
  base::string_t first_name;
  base::string_t surname;
  base::string_t detail_text;
  base::string_t organisation;
  std::vector<base::string_t> detail_list;
  account_login_steps_t steps;  // appended to
  std::uint32_t posted_request_id = 0;
};

struct account_registration_t {
  base::string_t email;
  base::string_t password;
  base::string_t first_name;
  base::string_t surname;
  base::auto_blob_t nonce;  // the caller's 32 random bytes
  bool newsletter = false;
  std::uint64_t purpose = 0;
  base::string_t language;
  std::uint32_t number_value = 0;
  account_extra_fields_t extra_fields;
  account_form_t form;
  ~account_registration_t() { password.wipe(); }
};

struct account_login_info_t {
  base::string_t account_name;
  base::string_t first_name;
  base::string_t surname;
  std::uint8_t login_state = 0;
  base::string_t detail_text;
  std::uint32_t token_lifetime = 0;
  std::vector<base::string_t> providers;
  std::vector<std::uint8_t> auth_methods;
};

using account_request_ref_t = base::auto_acquire_t<account_request_packet_t>;
using account_reply_ref_t = base::auto_acquire_t<account_reply_packet_t>;

class request_client_t {
 public:
  enum reachability_t : std::uint32_t {
    reachability_unknown = 0,
    reachability_reachable = 1,
    reachability_unreachable = 2,
  };

  // Posted to every listener when the reachability changes.
  class status_changed_msg_t : public fiber::message_t<status_changed_msg_t> {
   public:
    static constexpr const char msg_name[] = "status_changed_msg_t";
    status_changed_msg_t(std::uint32_t before, std::uint32_t after)
        : previous(before), current(after) {}
    FIBER_MSG_FIELDS(previous, current)
    std::uint32_t previous;
    std::uint32_t current;
  };

  static constexpr std::uint32_t request_timeout_ms = 20000;
  // Whether the relay may have a password sent in clear (off unless set).
  static constexpr const char* key_clear_password = "tq.account.clear_password";
  // The server's key-derivation parameters taken; others are not supported.
  static constexpr std::uint32_t min_iterations = 1000;
  static constexpr std::uint32_t max_iterations = 10000000;
  static constexpr std::uint32_t min_key_length = 16;
  static constexpr std::uint32_t max_key_length = 64;

  request_client_t();
  request_client_t(const main_relay_conn_ref_t& connection, void* owner);
  ~request_client_t();
  request_client_t(const request_client_t&) = delete;
  request_client_t& operator=(const request_client_t&) = delete;

  // Binds the connection; a bound one gets the reader of 0x3f on its links.
  void set_connection(const main_relay_conn_ref_t& connection);
  main_relay_conn_ref_t connection();
  void* owner() const { return owner_; }
  // Where the clear-password setting is read; none keeps it off.
  void set_settings(config::config_provider_t* settings) { settings_ = settings; }
  std::uint32_t reachability() const { return state_; }
  // The calling fiber, at most once.
  void add_status_listener();
  void remove_status_listener();
  // Tests: the 20 s wait for a reply shortened.
  void set_timeout_for_test(std::uint32_t ms) { timeout_ms_ = ms; }

  // The exchange. `reply` gets the 0x3f that answered, or stays empty.
  result_t send_request(const account_request_ref_t& request, account_reply_ref_t& reply,
                        const base::auto_blob_t& attachment);

  result_t get_login_info(const base::auto_blob_t& token, const base::string_t& organisation,
                          account_login_info_t& info);
  result_t query_organization(const base::string_t& organisation, std::uint8_t& method,
                              base::string_t& provider);
  result_t logout(const base::auto_blob_t& token);
  result_t reset_password(const base::string_t& email, const base::string_t& organisation);
  result_t begin_two_factor(const base::auto_blob_t& token, account_login_steps_t& steps);
  result_t enable_two_factor(const base::auto_blob_t& secret, const base::string_t& first,
                             const base::string_t& second, const base::auto_blob_t& token);
  result_t disable_two_factor(const base::auto_blob_t& token);
  result_t refresh_token(base::auto_blob_t& token, std::uint32_t& lifetime);

  result_t login(const account_login_input_t& input, account_login_output_t& output);
  // A kind-3 request with method 3, or none for parameters out of bounds
  // or a failed derivation.
  account_request_ref_t make_login_request(const account_kdf_params_t& params,
                                           const base::string_t& account_name,
                                           const base::string_t& password);
  result_t register_account(const account_registration_t& input, std::uint32_t& posted_request_id);
  // A kind-9 request with scheme 3, or none as for make_login_request.
  account_request_ref_t make_register_request(const account_registration_t& input,
                                              const account_kdf_params_t& params);

 private:
  bool clear_password_allowed();
  // Sends `request` without waiting; its id, 0 without a connection.
  std::uint32_t post(const account_request_ref_t& request);
  void set_reachability(std::uint32_t state);

  base::logger_t logger_;
  base::spinlock_t connection_lock_;
  main_relay_conn_ref_t connection_;
  void* owner_ = nullptr;
  std::uint32_t state_ = reachability_unknown;
  std::vector<fiber::fiber_ref_t> listeners_;
  config::config_provider_t* settings_ = nullptr;
  std::uint32_t timeout_ms_ = request_timeout_ms;
};

// PBKDF2-HMAC over the parameters' digest, run on a thread of its own
// while the calling fiber waits. No blob when the parameters are out of
// bounds, the digest unknown or the derivation fails. The key is a secret.
base::auto_blob_t derive_account_key(const base::string_t& password,
                                     const account_kdf_params_t& params);
// Whether the parameters are within the bounds the client takes.
bool account_kdf_acceptable(const account_kdf_params_t& params);

}  // namespace tqnet
