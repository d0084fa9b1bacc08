#include "base/error/result.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

struct code_name_t {
  uint32_t code;
  const char* name;
};

const code_name_t k_generic_names[] = {
    {result_unknown, "result_unknown"},
    {result_success, "result_success"},
    {result_quit, "result_quit"},
    {result_closed, "result_closed"},
    {result_timeout, "result_timeout"},
    {result_aborted, "result_aborted"},
    {result_invalid_state, "result_invalid_state"},
    {result_invalid_argument, "result_invalid_argument"},
    {result_invalid_address, "result_invalid_address"},
    {result_protocol_error, "result_protocol_error"},
    {result_not_implemented, "result_not_implemented"},
    {result_client_offline, "result_client_offline"},
    {result_terminated, "result_terminated"},
    {result_not_supported, "result_not_supported"},
    {result_proxy_login_failed, "result_proxy_login_failed"},
    {result_outgoing_limit_reached, "result_outgoing_limit_reached"},
    {result_limit_exceeded, "result_limit_exceeded"},
    {result_invalid_packet, "result_invalid_packet"},
    {result_login_required, "result_login_required"},
    {result_login_failed, "result_login_failed"},
};

const code_name_t k_tqnet_names[] = {
    {tqnet_success, "tqnet_success"},           {tqnet_invalid_ver, "tqnet_invalid_ver"},
    {tqnet_not_found, "tqnet_not_found"},       {tqnet_not_modified, "tqnet_not_modified"},
    {tqnet_no_dns_entry, "tqnet_no_dns_entry"},
};

const code_name_t k_session_end_names[] = {
    {6, "desk_rt_rejected"},       {7, "desk_rt_logon_disabled"},     {9, "desk_rt_switched_sides"},
    {13, "desk_rt_restarting"},    {15, "playback_file_not_found"},   {16, "playback_file_damaged"},
    {17, "playback_file_invalid"}, {20, "desk_rt_vpn_not_supported"},
};

template <std::size_t n>
const char* find_name(const code_name_t (&table)[n], uint32_t code) {
  for (const code_name_t& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

}  // namespace

void result_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u8(static_cast<uint8_t>(category));
  writer.write_u32(code);
}

void result_t::read(base::prot::data_reader_t& reader) {
  uint8_t read_category = 0;
  uint32_t read_code = 0;
  reader.read_u8(read_category);
  reader.read_u32(read_code);
  if (reader.failed()) return;
  category = read_category;
  code = read_code;
}

void result_t::write_tqnet_code(base::prot::data_writer_t& writer) const {
  writer.write_u8(category == result_category_tqnet ? static_cast<uint8_t>(code) : 0);
}

void result_t::read_tqnet_code(base::prot::data_reader_t& reader) {
  uint8_t byte = 0;
  reader.read_u8(byte);
  if (reader.failed()) return;
  category = result_category_tqnet;
  code = byte;
}

base::string_t result_t::to_text() const {
  return base::string_t::format("%u.%u", static_cast<unsigned>(category), code);
}

base::string_t result_to_string(const result_t& result) {
  const char* name = nullptr;
  switch (result.category) {
    case result_category_generic:
      name = find_name(k_generic_names, result.code);
      if (name == nullptr) return base::string_t::format("result_%u", result.code);
      return name;
    case result_category_tqnet:
      name = find_name(k_tqnet_names, result.code);
      if (name == nullptr) return base::string_t::format("tqnet_%u", result.code);
      return name;
    case result_category_tls:
      return base::string_t::format("ssl_%x", result.code);
    case result_category_http:
      return base::string_t::format("http_%u", result.code);
    case result_category_session_end:
      name = find_name(k_session_end_names, result.code);
      if (name == nullptr) return base::string_t::format("desk_rt_%u", result.code);
      return name;
    case result_category_errno:
      return base::string_t::format("errno_%u", result.code);
    default:
      return base::string_t::format("result_%u.%u", static_cast<unsigned>(result.category),
                                    result.code);
  }
}
