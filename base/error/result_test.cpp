#include "base/error/result.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

std::string bytes_of(const base::byte_buffer_t& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.peek(0)), buffer.size());
}

TEST(result, success_needs_category_at_most_one_and_code_one) {
  const struct {
    result_t result;
    bool success;
  } cases[] = {
      {{0, 1}, true},  {{1, 1}, true},   {{1, 0}, false}, {{0, 0}, false}, {{5, 1}, false},
      {{2, 1}, false}, {{-1, 1}, false}, {{1, 2}, false}, {{6, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_is_success(c.result), c.success) << c.result.category << "." << c.result.code;
  }
  EXPECT_EQ(result_t{}, result_t::from_result_code(result_unknown));
}

// Every named code of the three named categories, and every other code of
// them up to 300 by its fallback.
TEST(result, every_name_table_and_its_fallback) {
  const struct {
    int32_t category;
    uint32_t code;
    const char* name;
  } named[] = {
      {0, 0, "result_unknown"},
      {0, 1, "result_success"},
      {0, 2, "result_quit"},
      {0, 3, "result_closed"},
      {0, 4, "result_timeout"},
      {0, 5, "result_aborted"},
      {0, 6, "result_invalid_state"},
      {0, 7, "result_invalid_argument"},
      {0, 8, "result_invalid_address"},
      {0, 9, "result_protocol_error"},
      {0, 10, "result_not_implemented"},
      {0, 11, "result_relay_offline"},
      {0, 12, "result_client_offline"},
      {0, 13, "result_terminated"},
      {0, 14, "result_not_supported"},
      {0, 15, "result_proxy_login_required"},
      {0, 16, "result_proxy_login_failed"},
      {0, 17, "result_proxy_not_found"},
      {0, 18, "result_ntlm_not_supported"},
      {0, 19, "result_hash_mismatch"},
      {0, 20, "result_client_offline_wakeable"},
      {0, 21, "result_client_offline_waking"},
      {0, 22, "result_wol_no_device"},
      {0, 23, "result_wol_not_supported"},
      {0, 26, "result_outgoing_limit_reached"},
      {0, 27, "result_limit_exceeded"},
      {0, 28, "result_invalid_packet"},
      {0, 29, "result_no_proxy_found"},
      {0, 30, "result_disabled"},
      {0, 31, "result_login_required"},
      {0, 32, "result_login_failed"},
      {0, 33, "result_postpone"},
      {0, 34, "result_reconnect"},
      {1, 0, "tqnet_unknown"},
      {1, 1, "tqnet_success"},
      {1, 2, "tqnet_invalid_ver"},
      {1, 3, "tqnet_invalid_cid"},
      {1, 4, "tqnet_invalid_cert"},
      {1, 5, "tqnet_invalid_alias"},
      {1, 6, "tqnet_network_error"},
      {1, 7, "tqnet_internal_error"},
      {1, 8, "tqnet_conflict"},
      {1, 9, "tqnet_decode_error"},
      {1, 10, "tqnet_relay_full"},
      {1, 11, "tqnet_connect_self"},
      {1, 12, "tqnet_invalid_zone"},
      {1, 13, "tqnet_time_limit"},
      {1, 14, "tqnet_conn_limit"},
      {1, 15, "tqnet_client_limit"},
      {1, 16, "tqnet_closed"},
      {1, 17, "tqnet_invalid_key"},
      {1, 18, "tqnet_not_supported"},
      {1, 20, "tqnet_closed_api"},
      {1, 22, "tqnet_no_wox_found"},
      {1, 23, "tqnet_not_found"},
      {1, 24, "tqnet_end_of_stream"},
      {1, 25, "tqnet_closed_user"},
      {1, 26, "tqnet_roster_limit"},
      {1, 27, "tqnet_overload"},
      {1, 28, "tqnet_keepalive_timeout"},
      {1, 29, "tqnet_not_modified"},
      {1, 30, "tqnet_no_dns_entry"},
      {1, 31, "tqnet_auth_required"},
      {1, 32, "tqnet_auth_denied"},
      {1, 33, "tqnet_session_cooldown"},
      {1, 34, "tqnet_client_offline"},
      {1, 35, "tqnet_postponed"},
      {1, 37, "tqnet_invalid_email"},
      {1, 38, "tqnet_not_verified"},
      {1, 39, "tqnet_pw_policy_violation"},
      {1, 43, "tqnet_roster_contents_limit"},
      {5, 0, "desk_rt_unknown"},
      {5, 1, "desk_rt_quit"},
      {5, 2, "desk_rt_ipc_error"},
      {5, 3, "desk_rt_auth_failed"},
      {5, 4, "desk_rt_user_close"},
      {5, 5, "desk_rt_invalid_ver"},
      {5, 6, "desk_rt_rejected"},
      {5, 7, "desk_rt_logon_disabled"},
      {5, 8, "desk_rt_no_logon_frontend"},
      {5, 9, "desk_rt_switched_sides"},
      {5, 10, "desk_rt_console_disconnected"},
      {5, 11, "desk_rt_session_ended"},
      {5, 12, "desk_rt_retry_limit_reached"},
      {5, 13, "desk_rt_restarting"},
      {5, 14, "desk_rt_acl_denied"},
      {5, 15, "playback_file_not_found"},
      {5, 16, "playback_file_damaged"},
      {5, 17, "playback_file_invalid"},
      {5, 18, "display_server_not_supported"},
      {5, 19, "desk_rt_kicked"},
      {5, 20, "desk_rt_vpn_not_supported"},
      {5, 21, "desk_rt_no_capture_permissions"},
      {5, 22, "desk_rt_vpn_already_in_use"},
      {5, 23, "desk_rt_two_factor_auth_failed"},
      {5, 24, "desk_rt_two_factor_auth_not_supported"},
      {5, 25, "desk_rt_protocol_error"},
      {5, 26, "desk_rt_internal_error"},
      {5, 27, "desk_rt_auto_disconnect"},
      {5, 28, "desk_rt_incoming_limit_reached"},
      {5, 29, "desk_rt_could_not_remove_wallpaper"},
      {5, 30, "desk_rt_file_transfer_not_supported"},
      {5, 31, "desk_rt_lockdown"},
      {5, 33, "desk_rt_feature_not_supported_on_terminal_server"},
  };
  std::set<std::pair<int32_t, uint32_t>> seen;
  for (const auto& n : named) {
    EXPECT_EQ(result_to_string({n.category, n.code}), n.name) << n.category << "." << n.code;
    seen.insert({n.category, n.code});
  }
  const std::pair<int32_t, const char*> fallbacks[] = {
      {0, "result_%u"}, {1, "tqnet_%u"}, {5, "desk_rt_%u"}};
  for (const auto& [category, format] : fallbacks) {
    for (uint32_t code = 0; code < 300; ++code) {
      if (seen.count({category, code})) continue;
      EXPECT_EQ(result_to_string({category, code}), base::string_t::format(format, code));
    }
  }
}

TEST(result, formatted_categories_unknown_and_numeric_text) {
  const struct {
    result_t result;
    const char* name;
    const char* text;
  } cases[] = {
      {{}, "result_unknown", "0.0"},        {{0, 24}, "result_24", "0.24"},
      {{1, 19}, "tqnet_19", "1.19"},        {{1, 44}, "tqnet_44", "1.44"},
      {{5, 34}, "desk_rt_34", "5.34"},      {{5, 14}, "desk_rt_acl_denied", "5.14"},
      {{1, 0}, "tqnet_unknown", "1.0"},     {{2, 5}, "win32_5", "2.5"},
      {{3, 42}, "ssl_2a", "3.42"},          {{3, 0x1408F10B}, "ssl_1408f10b", "3.336130315"},
      {{4, 407}, "http_407", "4.407"},      {{6, 61}, "errno_61", "6.61"},
      {{7, 2}, "h_errno_2", "7.2"},         {{8, 1}, "unknown", "8.1"},
      {{-1, 0}, "unknown", "4294967295.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_to_string(c.result), c.name);
    EXPECT_EQ(c.result.to_numeric_string(), c.text);
  }
  EXPECT_EQ(result_t::from_errno(13), result_t::from_category_code(result_category_errno, 13));
  EXPECT_EQ(result_t::from_resolver_code(1), result_t::from_category_code(7, 1));
}

TEST(result, four_wire_forms_big_endian) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  result_t::from_tqnet_code(10).write(writer);
  result_t::from_tqnet_code(23).write_tqnet_code(writer);
  result_t::from_result_code(result_success).write_tqnet_code(writer);  // not a relay code
  result_t::from_desk_rt_code(desk_rt_kicked).write_desk_rt_code(writer);
  result_t::from_tqnet_code(7).write_desk_rt_code(writer);  // not a session-end code
  result_t::from_tqnet_code(10).write_packed(writer);
  result_t::from_category_code(-2, 0xFFFFFFFF).write_packed(writer);
  result_t::from_category_code(0x1FF, 300).write(writer);    // low 8 bits of the category
  const uint8_t expected[] = {0x01, 0x00, 0x00, 0x00, 0x0A,  // full
                              23,   0,    19,   0,           // one-byte forms
                              0,    0,    0,    1,    0,    0,    0,    10,   0xFF, 0xFF, 0xFF,
                              0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x2C};
  EXPECT_EQ(bytes_of(buffer),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));

  base::prot::data_reader_be_t reader(buffer);
  result_t full, relay, generic_as_relay, session_end, relay_as_session_end, packed, negative,
      truncated_category;
  full.read(reader);
  relay.read_tqnet_code(reader);
  generic_as_relay.read_tqnet_code(reader);
  session_end.read_desk_rt_code(reader);
  relay_as_session_end.read_desk_rt_code(reader);
  packed.read_packed(reader);
  negative.read_packed(reader);
  truncated_category.read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(full, result_t::from_tqnet_code(10));
  EXPECT_EQ(relay, result_t::from_tqnet_code(23));
  EXPECT_EQ(generic_as_relay, result_t::from_tqnet_code(tqnet_unknown));
  EXPECT_EQ(result_to_string(generic_as_relay), "tqnet_unknown");
  EXPECT_EQ(session_end, result_t::from_desk_rt_code(desk_rt_kicked));
  EXPECT_EQ(relay_as_session_end, result_t::from_desk_rt_code(0));
  EXPECT_EQ(packed, result_t::from_tqnet_code(10));
  EXPECT_EQ(negative, result_t::from_category_code(-2, 0xFFFFFFFF));
  EXPECT_EQ(truncated_category, result_t::from_category_code(0xFF, 300));

  // Nothing left: the one-byte readers give code 0 of their category.
  result_t empty_relay{6, 6}, empty_session_end{6, 6};
  empty_relay.read_tqnet_code(reader);
  empty_session_end.read_desk_rt_code(reader);
  EXPECT_EQ(empty_relay, result_t::from_tqnet_code(0));
  EXPECT_EQ(empty_session_end, result_t::from_desk_rt_code(0));
  EXPECT_TRUE(reader.failed());
}

}  // namespace
