#include "account/request_packets.h"

#include <algorithm>
#include <cstring>

#include "base/system/system_info.h"

namespace tqnet {

account_request_packet_t::~account_request_packet_t() {
  password.wipe();
  second_factor_code.wipe();
  if (proof.is_valid()) proof.wipe();
  if (two_factor_secret.is_valid()) two_factor_secret.wipe();
}

template <class io_t>
void account_request_packet_t::write_body(io_t& io) {
  std::uint8_t chosen = method();
  switch (kind) {
    case account_login_info:
      io.str(organisation);
      break;
    case account_begin_login:
      io.u8(chosen);
      if (chosen == auth_password) {
        io.str(account_name);
      } else if (chosen == auth_provider) {
        io.str(provider);
      } else if (chosen == auth_organisation) {
        io.str(organisation);
        if (!account_name.empty()) io.str(account_name);
      }
      break;
    case account_finish_login:
      io.u8(chosen);
      if (chosen == auth_clear)
        io.str(account_name).str(password);
      else if (chosen == auth_derived)
        io.str(account_name).buf(client_nonce).buf(proof);
      else if (chosen == auth_provider)
        io.str(provider).str(provider_token);
      else if (chosen == auth_organisation_password)
        io.str(organisation).str(account_name).str(password);
      else if (chosen == auth_organisation_provider)
        io.str(organisation).str(provider).str(provider_token);
      if (flags & account_flag_second_factor) io.str(second_factor_code);
      break;
    case account_logout:
      io.buf(token);
      break;
    case account_complete_registration:
      io.str(account_name);
      break;
    case account_begin_registration:
      io.list32(methods).list32(digests);
      break;
    case account_register:
      write_registration(io);
      break;
    case account_reset_password:
      io.str(account_name).str(organisation);
      break;
    case account_enable_two_factor:
      io.buf(two_factor_secret).str(two_factor_first).str(two_factor_second);
      break;
    default:  // 11, 13, 14: no body
      break;
  }
}

template <class io_t>
void account_request_packet_t::write_registration(io_t& io) {
  std::uint8_t scheme = method();
  io.u8(scheme).buf(token).str(account_name).str(first_name).str(surname);
  io.boolean(newsletter).u64(purpose).str(language);
  if (scheme == auth_derived) {
    const base::auto_blob_t no_client_nonce;
    io.buf(no_client_nonce).buf(proof);
  } else {
    io.str(password);
  }
  if (flags & account_flag_business) io.str(company).str(country).str(phone).str(job_title);
  std::uint8_t os = static_cast<std::uint8_t>(base::os_type());
  io.u32(number_value).u8(os);
  io.count32(static_cast<std::uint32_t>(extra_fields.size()));
  for (auto& [key, value] : extra_fields) io.str(key).str(value);
}

template <class io_t>
void account_reply_packet_t::read_body(io_t& io) {
  const bool ok = succeeded();
  switch (kind) {
    case account_login_info:
      if (ok) {
        io.str(account_name).u8(login_state).buf(token);
        if (login_state == 1) io.rec(type_record);
        io.str(first_name).str(surname).str(detail_text).u32(token_lifetime);
      } else if (auth_required()) {
        io.list32(auth_methods).list32(providers);
      }
      break;
    case account_begin_login:
      if (!auth_required()) break;
      io.u8(auth_method);
      if (auth_method == auth_provider || auth_method == auth_organisation_provider)
        io.str(provider).str(provider_token).str(provider_address);
      else if (auth_method == auth_derived)
        io.rec(kdf);
      break;
    case account_finish_login:
      if (!ok) break;
      login_body(io);
      if (io.more()) io.str(organisation);
      if (io.more()) io.list32(detail_list);
      if constexpr (io_t::reading) tidy_detail_list();
      break;
    case account_complete_registration:
      if (ok) login_body(io);
      break;
    case account_begin_registration:
      if (!ok) break;
      io.u8(auth_method);
      if (auth_method == auth_derived) io.rec(kdf);
      break;
    case account_begin_two_factor:
      if (ok) io.buf(enrolment_first).buf(enrolment_second);
      break;
    case account_refresh_token:
      if (ok) io.buf(token).u32(skipped[0]).u32(skipped[1]).u32(token_lifetime);
      break;
    default:
      break;
  }
}

void account_reply_packet_t::tidy_detail_list() {
  std::erase_if(detail_list, [](const base::string_t& text) { return text.empty(); });
  std::stable_sort(detail_list.begin(), detail_list.end(),
                   [](const base::string_t& a, const base::string_t& b) {
                     return std::strcmp(a.c_str(), b.c_str()) < 0;
                   });
}

template void account_request_packet_t::write_body(base::prot::wire_out_t&);
template void account_reply_packet_t::read_body(base::prot::wire_out_t&);
template void account_reply_packet_t::read_body(base::prot::wire_in_t&);

}  // namespace tqnet
