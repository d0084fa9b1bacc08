#pragma once
// The test relay's account service: an in-memory table of accounts that
// answers the account requests 0x3e with replies 0x3f through its own
// decoder and encoder (written from the packet tables, never the client's
// classes). A login begins with an auth-required answer naming the method
// the account is scripted for (derived proof with the parameters the
// server picks, clear password, identity provider, organisation) and the
// second-factor flag; a derived proof is checked by computing the
// derivation here. Tokens carry lifetimes. A sign-in at a provider and a
// registration's completion are held until the test completes or denies
// them. Failures can be scripted per request kind.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

// A 0x3e as this server reads it. `ok`: every field the kind has was
// there; `exact`: and nothing followed.
struct account_request_t {
  bool ok = false;
  bool exact = false;
  std::uint32_t request_id = 0;
  std::uint8_t revision = 0;
  std::uint8_t kind = 0;
  std::uint64_t flags = 0;
  std::uint8_t method = 0;  // or the scheme of kind 9
  std::string account_name, password, organisation, provider, provider_token;
  std::string second_factor_code, first_name, surname, language;
  std::string two_factor_first, two_factor_second;
  std::string company, country, phone, job_title;
  bytes_t token, client_nonce, proof, nonce, two_factor_secret;
  bytes_t schemes, digests;
  bool newsletter = false;
  std::uint64_t purpose = 0;
  std::uint32_t number_value = 0;
  std::uint8_t os_code = 0;
  std::vector<std::pair<std::string, std::string>> extra_fields;
  bytes_t attachment;
};
// The packet from its type byte on.
account_request_t decode_account_request(const bytes_t& packet);

// The body of a reply (everything after the kind's flags word), in the
// layout of its kind and code.
struct account_reply_spec_t {
  std::uint32_t request_id = 0;
  std::uint8_t code = 1;
  std::uint8_t kind = 0;
  std::uint64_t flags = 0;
  // Kinds 1, 3, 7, 14 (login bodies), 2 and 8 (method, provider, KDF).
  std::string account_name, first_name, surname, detail_text, organisation;
  std::uint8_t login_state = 1;
  bytes_t token;
  std::uint32_t lifetime = 0;
  bool with_organisation = true;
  bool with_detail_list = true;
  std::vector<std::string> detail_list;
  bytes_t auth_methods;
  std::vector<std::string> providers;
  std::uint8_t auth_method = 0;
  std::string provider, provider_token, provider_address;
  std::uint8_t digest = 0, key_length = 0;
  std::uint32_t iterations = 0;
  bytes_t salt, challenge;
  bytes_t enrolment_first, enrolment_second;
};
// The reply packet, type byte first.
bytes_t encode_account_reply(const account_reply_spec_t& spec);

// PBKDF2-HMAC by digest kind (1 SHA-1, 2 SHA-256, 3 SHA-512) and the
// proof over it, as the server checks them.
bytes_t account_derive(std::uint8_t digest, const std::string& password, const bytes_t& salt,
                       std::uint32_t iterations, std::uint32_t length);
bytes_t account_proof(std::uint8_t digest, const bytes_t& key, const bytes_t& challenge,
                      const bytes_t& client_nonce);

class account_server_t {
 public:
  // How the account signs in: 2 clear, 3 derived proof, 11 provider.
  struct account_t {
    std::string name;  // the e-mail address
    std::string password;
    std::string first_name, surname;
    std::uint8_t method = 3;
    std::uint8_t digest = 2;
    std::uint8_t key_length = 32;
    std::uint32_t iterations = 1000;
    bytes_t salt = {0x73, 0x61, 0x6c, 0x74};
    bool second_factor = false;
    std::string second_factor_code;
    bool verified = true;
    // Filled by the server: the derived key of a scheme-3 registration.
    bytes_t derived_key;
  };
  // An organisation: 22 (its members' passwords) or 23 (its provider).
  struct organisation_t {
    std::string name;
    std::uint8_t method = 22;
    std::string provider;
  };
  enum failure_t {
    none,
    denied,         // tqnet_auth_denied
    conflict,       // tqnet_conflict
    weak_password,  // tqnet_pw_policy_violation
    not_verified,   // tqnet_not_verified
    not_found,      // tqnet_not_found
    silence,        // no reply at all
    wrong_type,     // a 0x16 under the request's id
    truncated,      // the reply cut off inside its body
    bare_success,   // success with no body at all
  };
  // What a kind-2 reply says about derived-proof parameters when the test
  // wants other ones than the account's (digest 0: the account's).
  struct kdf_override_t {
    std::uint8_t digest = 0;
    std::uint8_t key_length = 0;
    std::uint32_t iterations = 0;
  };
  // A reply the server holds (provider sign-in, registration completion).
  struct held_t {
    std::uint32_t request_id = 0;
    std::uint8_t kind = 0;
    std::string key;  // the provider token, or the e-mail address of kind 7
  };

  using send_t = std::function<void(const bytes_t& packet)>;

  void add_account(const account_t& account);
  void add_organisation(const organisation_t& organisation);
  // The scheme a kind-8 answer picks when offered (3 by default, else the
  // first offered) and its parameters.
  // `insist`: that scheme whatever the client offered (a relay that would
  // downgrade the password).
  void set_registration_scheme(std::uint8_t scheme, std::uint8_t digest = 2,
                               std::uint32_t iterations = 1000, std::uint8_t key_length = 32,
                               bool insist = false);
  void set_kdf_override(const kdf_override_t& kdf);
  void set_token_lifetime(std::uint32_t seconds);
  // Every later request of `kind` fails so (none: answered again).
  void script_failure(std::uint8_t kind, failure_t failure);

  // A packet of type 0x3e from a link; replies go through `send`, now or
  // when a held one is completed.
  void handle(const bytes_t& packet, const bytes_t& attachment, const send_t& send);

  std::vector<account_request_t> requests() const;
  std::vector<held_t> held() const;
  // A held provider sign-in answered for `account`, or denied.
  bool complete_sign_in(const std::string& provider_token, const std::string& account);
  bool deny_sign_in(const std::string& provider_token);
  // A held kind-7 answered with the login body (the account is verified).
  bool complete_registration(const std::string& email);
  bool has_account(const std::string& name) const;
  // The last token issued, and whether a token is valid now.
  bytes_t last_token() const;
  bool token_valid(const bytes_t& token) const;
  bool two_factor_enabled(const std::string& name) const;

 private:
  struct session_t {
    std::string account;
    std::uint32_t lifetime = 0;
  };
  struct pending_t {
    held_t what;
    send_t send;
  };
  account_reply_spec_t answer(const account_request_t& request, const send_t& send, bool& hold);
  account_reply_spec_t begin_login(const account_request_t& request);
  account_reply_spec_t finish_login(const account_request_t& request, const send_t& send,
                                    bool& hold);
  account_reply_spec_t login_reply(std::uint8_t kind, const std::string& account);
  account_reply_spec_t registration(const account_request_t& request);
  // Under the mutex: takes the held reply of `kind` under `key` out.
  bool take_held(std::uint8_t kind, const std::string& key, pending_t& taken);
  account_t* find(const std::string& name);
  const account_t* find(const std::string& name) const;
  bytes_t new_token(const std::string& account);

  mutable std::mutex mutex_;
  std::vector<account_t> accounts_;
  std::vector<organisation_t> organisations_;
  std::map<std::uint8_t, failure_t> failures_;
  std::vector<account_request_t> requests_;
  std::vector<pending_t> pending_;
  std::map<bytes_t, session_t> sessions_;
  std::map<std::string, bytes_t> challenges_;  // per account, of the last kind 2
  std::map<std::string, bool> two_factor_;
  std::map<std::string, std::string> provider_tokens_;  // token -> provider
  bytes_t last_token_;
  kdf_override_t kdf_override_;
  std::uint8_t registration_scheme_ = 3;
  std::uint8_t registration_digest_ = 2;
  std::uint32_t registration_iterations_ = 1000;
  std::uint8_t registration_key_length_ = 32;
  bool registration_insist_ = false;
  std::uint32_t lifetime_ = 3600;
  std::uint32_t next_serial_ = 1;
};

}  // namespace testing
