#pragma once
// The two packets between the account client and the account service of
// the relay network: the request 0x3e (send-only; a kind byte picks the
// operation and the body) and its reply 0x3f (receive-only; the body
// depends on the kind and the result). Their ids are meant for the main
// relay connection's links only: on an IPC link 0x3e is the notice packet.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/wire/fields_packet.h"

namespace tqnet {

enum account_request_kind_t : std::uint8_t {
  account_login_info = 1,
  account_begin_login = 2,
  account_finish_login = 3,
  account_logout = 4,
  account_complete_registration = 7,
  account_begin_registration = 8,
  account_register = 9,
  account_reset_password = 10,
  account_begin_two_factor = 11,
  account_enable_two_factor = 12,
  account_disable_two_factor = 13,
  account_refresh_token = 14,
};

enum account_auth_method_t : std::uint8_t {
  auth_password = 1,  // the server picks 2 or 3
  auth_clear = 2,
  auth_derived = 3,
  auth_provider = 11,
  auth_organisation = 21,  // the server picks 22 or 23
  auth_organisation_password = 22,
  auth_organisation_provider = 23,
};

enum account_digest_t : std::uint8_t { digest_sha1 = 1, digest_sha256 = 2, digest_sha512 = 3 };

// Request flags.
inline constexpr std::uint64_t account_flag_organisation = 1;
inline constexpr std::uint64_t account_flag_second_factor = 2;
inline constexpr std::uint64_t account_flag_business = 8;
// Purpose bits that ask for the business texts.
inline constexpr std::uint64_t account_business_purposes = 0x3c;

// The server's key-derivation parameters.
struct account_kdf_params_t {
  std::uint8_t digest = 0;
  std::uint8_t key_length = 0;
  std::uint32_t iterations = 0;
  base::auto_blob_t salt;
  base::auto_blob_t challenge;

  template <class io_t>
  void fields(io_t& io) {
    io.u8(digest).u8(key_length).u32(iterations).buf(salt).buf(challenge);
  }
};

// A record of the reply the client reads past.
struct account_type_record_t {
  std::uint8_t kind = 0;
  base::string_t text;
  std::uint32_t values[4] = {};

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).str(text);
    for (std::uint32_t& value : values) io.u32(value);
  }
};

using account_extra_fields_t = std::vector<std::pair<base::string_t, base::string_t>>;

// 0x3e, send-only. Secrets (password, proof, second-factor code, two-factor
// secret) are wiped when the packet goes.
class account_request_packet_t : public fields_packet_t<account_request_packet_t, 0x3e00> {
 public:
  account_request_packet_t() = default;
  ~account_request_packet_t() override;
  account_request_packet_t(const account_request_packet_t&) = delete;
  account_request_packet_t& operator=(const account_request_packet_t&) = delete;

  // The first element of the method list (the method or the scheme), 0 when empty.
  std::uint8_t method() const { return methods.empty() ? 0 : methods.front(); }

  template <class io_t>
  void fields(io_t& io) {
    static_assert(!io_t::reading, "the account request is never read");
    io.revision(*this).u32(request_id).u8(kind).u64(flags);
    write_body(io);
  }

  std::uint32_t request_id = 0;  // numbered by the relay connection
  std::uint8_t kind = 0;
  std::uint64_t flags = 0;
  std::vector<std::uint8_t> methods;
  std::vector<std::uint8_t> digests;
  base::string_t account_name;  // the e-mail address in registrations
  base::auto_blob_t token;      // the registration nonce in kind 9
  base::string_t first_name;
  base::string_t surname;
  base::string_t password;
  base::auto_blob_t client_nonce;
  base::auto_blob_t proof;
  base::string_t organisation;
  base::string_t provider;
  base::string_t provider_token;
  base::string_t second_factor_code;
  base::string_t two_factor_first;
  base::string_t two_factor_second;
  base::auto_blob_t two_factor_secret;
  bool newsletter = false;
  std::uint64_t purpose = 0;
  base::string_t company;
  base::string_t country;
  base::string_t phone;
  base::string_t job_title;
  base::string_t language;
  std::uint32_t number_value = 0;
  account_extra_fields_t extra_fields;

 private:
  template <class io_t>
  void write_body(io_t& io);
  template <class io_t>
  void write_registration(io_t& io);
};

// 0x3f, receive-only.
class account_reply_packet_t : public receive_only_packet_t<account_reply_packet_t, 0x3f00> {
 public:
  explicit account_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  bool succeeded() const { return result == result_t::from_tqnet_code(tqnet_success); }
  bool auth_required() const { return result == result_t::from_tqnet_code(tqnet_auth_required); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result).u8(kind).u64(flags);
    read_body(io);
  }

  std::uint32_t request_id = 0;
  result_t result;
  std::uint8_t kind = 0;
  std::uint64_t flags = 0;
  std::vector<std::uint8_t> auth_methods;
  std::uint8_t auth_method = 0;
  base::string_t first_name;
  base::string_t surname;
  base::string_t account_name;
  base::string_t detail_text;
  base::string_t organisation;
  std::vector<base::string_t> detail_list;
  account_type_record_t type_record;
  account_kdf_params_t kdf;
  std::vector<base::string_t> providers;
  base::string_t provider;
  base::string_t provider_token;
  base::string_t provider_address;
  base::auto_blob_t enrolment_first;
  base::auto_blob_t enrolment_second;
  base::auto_blob_t token;
  std::uint8_t login_state = 0;  // 0 logged out, 1 logged in, 2 e-mail verification pending
  std::uint32_t token_lifetime = 0;
  std::uint32_t skipped[2] = {};

 private:
  template <class io_t>
  void read_body(io_t& io);
  // Kinds 3 and 7 up to the detail text.
  template <class io_t>
  void login_body(io_t& io) {
    io.buf(token).rec(type_record).str(first_name).str(surname).str(account_name);
    io.u32(skipped[0]).u32(skipped[1]).u32(token_lifetime).str(detail_text);
  }
  // Empty texts dropped, the rest in byte order.
  void tidy_detail_list();
};

}  // namespace tqnet
