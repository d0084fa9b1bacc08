#include <gtest/gtest.h>

#include "base/strings/version.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/clip_file_entry.h"
#include "protocol/records/cursor_record.h"
#include "protocol/records/file_info.h"
#include "protocol/records/permission.h"
#include "protocol/records/permission_profile.h"
#include "protocol/records/session_credential.h"
#include "protocol/records/startup_script_config.h"
#include "protocol/records/string_map.h"
#include "protocol/records/tcp_tunnel_map.h"
#include "protocol/records/user_identity.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;

// Runs `write` into a fresh buffer and gives the bytes.
template <class fn_t>
bytes_t written(fn_t write) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  write(writer);
  const std::uint8_t* at = buffer.peek(buffer.size());
  return bytes_t(at, at + buffer.size());
}

base::prot::data_reader_be_t reader_of(const bytes_t& bytes) {
  return base::prot::data_reader_be_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(capabilities, legacy_peer_and_pieces) {
  const capabilities_t legacy = capabilities_t::legacy_peer();
  EXPECT_EQ(legacy.bits, 0x7b7u);
  EXPECT_EQ(legacy.os_code, 0);
  EXPECT_EQ(legacy.version_major, base::program_version().major);

  capabilities_t caps{0x0102030405060708, 4, 9, 1, 2};
  EXPECT_EQ(written([&](auto& w) {
              caps.write_head(w);
              caps.write_version(w);
            }),
            bytes_builder_t().u64(0x0102030405060708).u16(4).u16(9).u16(1).u16(2).take());
  caps.clear();
  EXPECT_EQ(caps, capabilities_t());
}

TEST(user_identity, both_forms_byte_exact_and_back) {
  user_identity_t identity;
  identity.flags = 2;
  identity.client_id = 7;
  identity.alias = "al";
  identity.display_name = "Dee";
  identity.picture = base::auto_blob_t("\x89P", 2);

  const bytes_t body = bytes_builder_t().u32(7).str("al").str("Dee").u8(1).buf({0x89, 'P'}).take();
  EXPECT_EQ(written([&](auto& w) { write_identity(w, identity, identity_form_t::without_flag); }),
            body);
  const bytes_t flagged = bytes_builder_t().u8(1).bytes(body).take();
  EXPECT_EQ(written([&](auto& w) { write_identity(w, identity, identity_form_t::with_flag); }),
            flagged);

  user_identity_t back;
  auto reader = reader_of(flagged);
  read_identity(reader, back, identity_form_t::with_flag);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(back.flags, user_identity_t::flag_verified);
  EXPECT_EQ(back.alias, base::string_t("al"));
  EXPECT_EQ(back.picture, identity.picture);

  // No picture: the bool is false and nothing follows it.
  user_identity_t plain;
  EXPECT_EQ(written([&](auto& w) { write_identity(w, plain, identity_form_t::without_flag); }),
            bytes_builder_t().u32(0).str("-").str("-").u8(0).take());
}

TEST(string_map, duplicate_rule_decides_which_value_stays) {
  const bytes_t bytes =
      bytes_builder_t().u32(3).str("k").str("first").str("o").str("x").str("k").str("last").take();
  struct case_t {
    duplicate_key_t rule;
    const char* expected;
  };
  for (const case_t& c :
       {case_t{duplicate_key_t::keep_first, "first"}, case_t{duplicate_key_t::keep_last, "last"}}) {
    string_map_t map;
    auto reader = reader_of(bytes);
    read_string_map(reader, map, c.rule);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find("k"), base::string_t(c.expected));
  }

  // A count far beyond the data ends with the data.
  string_map_t map;
  const bytes_t huge = bytes_builder_t().u32(0xFFFFFFFF).str("a").str("b").take();
  auto reader = reader_of(huge);
  read_string_map(reader, map, duplicate_key_t::keep_first);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(map.size(), 1u);

  string_map_t one;
  one.set("a", "b");
  EXPECT_EQ(written([&](auto& w) { write_string_map(w, one); }),
            bytes_builder_t().u32(1).str("a").str("b").take());
}

permission_profile_t sample_profile() {
  permission_profile_t profile;
  profile.name = "ab";
  profile.set_permission(permission_audio, 1);
  profile.set_permission(permission_vpn, -2);
  profile.permission_forced[permission_sas] = true;
  profile.changeable_in_accept_window[0] = 0x01020304;
  profile.enabled = 1;
  profile.can_switch = 2;
  profile.show_in_accept_window_forced = true;
  profile.password_hash_text = "not in the text";
  return profile;
}

TEST(permission_profile, text_form_layout_and_back) {
  permission_profile_t empty;
  empty.name = "ab";
  const base::string_t text = empty.to_text();
  EXPECT_EQ(text.length(), 390u);  // 195 bytes

  const permission_profile_t profile = sample_profile();
  bytes_builder_t b;
  b.str("ab").u32(68);
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    const std::int32_t v = profile.permissions[i];
    b.bytes({std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  }
  b.u32(17);
  for (bool forced : profile.permission_forced) b.u8(forced);
  b.u32(68).bytes({4, 3, 2, 1});
  for (std::uint32_t i = 1; i < permission_count; ++i) b.u32(0);
  b.u32(1).u32(0).u32(2).u32(0).u32(1).u32(0);
  const bytes_t expected = b.take();
  EXPECT_EQ(
      profile.to_text(),
      base::auto_blob_t(expected.data(), static_cast<std::uint32_t>(expected.size())).to_hex());

  permission_profile_t back;
  ASSERT_TRUE(permission_profile_t::from_text(profile.to_text(), back));
  EXPECT_EQ(back.to_text(), profile.to_text());
  EXPECT_EQ(back.permission(permission_vpn), -2);
  EXPECT_TRUE(back.is_permission_forced(permission_sas));
  EXPECT_FALSE(back.can_switch_profile());  // 2: not set
  EXPECT_TRUE(back.is_enabled());
  EXPECT_TRUE(back.password_hash_text.empty());

  // A first block of 64 bytes is refused and leaves the values alone.
  bytes_t bad = expected;
  bad[6 + 3] = 64;
  permission_profile_t untouched;
  untouched.set_permission(permission_audio, 7);
  EXPECT_FALSE(permission_profile_t::from_text(
      base::auto_blob_t(bad.data(), static_cast<std::uint32_t>(bad.size())).to_hex(), untouched));
  EXPECT_EQ(untouched.permission(permission_audio), 7);
  EXPECT_FALSE(permission_profile_t::from_text("zz", untouched));
  EXPECT_FALSE(permission_profile_t::from_text(text.substr(0, 300), untouched));
}

TEST(session_credential, each_kind_carries_its_own_field) {
  struct case_t {
    session_credential_t credential;
    bytes_t bytes;
  };
  const case_t cases[] = {
      {session_credential_t::accepted_by_user("p"), bytes_builder_t().u32(0).str("p").take()},
      {session_credential_t::named_profile("q"), bytes_builder_t().u32(1).str("q").take()},
      {session_credential_t::whole_profile(sample_profile()),
       bytes_builder_t().u32(2).str(sample_profile().to_text().c_str()).take()},
      {session_credential_t::invitation(base::auto_blob_t("\x01\x02", 2)),
       bytes_builder_t().u32(3).buf({1, 2}).take()},
      {session_credential_t(), bytes_builder_t().u32(0xFFFFFFFF).take()},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(written([&](auto& w) { c.credential.write(w); }), c.bytes);
    session_credential_t back;
    auto reader = reader_of(c.bytes);
    EXPECT_TRUE(back.read(reader));
    EXPECT_EQ(back.kind(), c.credential.kind());
    EXPECT_EQ(back.profile_name(), c.credential.profile_name());
    EXPECT_EQ(back.profile().to_text(), c.credential.profile().to_text());
    EXPECT_EQ(back.token(), c.credential.token());
  }
  session_credential_t short_read;
  const bytes_t short_bytes = bytes_builder_t().u32(0).u32(9).take();
  auto reader = reader_of(short_bytes);
  EXPECT_FALSE(short_read.read(reader));
}

TEST(tcp_tunnel_map, forward_then_backward_and_later_port_wins) {
  tunnel_port_map_t forward;
  forward.set(8080, {"web", 80});
  forward.set(8080, {"web2", 81});
  tunnel_port_map_t backward;
  backward.set(22, {"h", 2222});
  const tcp_tunnel_map_t map(std::move(forward), std::move(backward));
  const bytes_t bytes = bytes_builder_t()
                            .u32(1)
                            .u16(8080)
                            .str("web2")
                            .u16(81)
                            .u32(1)
                            .u16(22)
                            .str("h")
                            .u16(2222)
                            .take();
  EXPECT_EQ(written([&](auto& w) { map.write(w); }), bytes);

  tcp_tunnel_map_t back;
  auto reader = reader_of(bytes);
  EXPECT_TRUE(back.read(reader));
  ASSERT_NE(back.forward.find(8080), nullptr);
  EXPECT_EQ(*back.forward.find(8080), (tcp_tunnel_dest_t{"web2", 81}));
  EXPECT_EQ(*back.backward.find(22), (tcp_tunnel_dest_t{"h", 2222}));
}

TEST(tcp_tunnel_map, lookups_and_active_tests) {
  tcp_tunnel_map_t map;
  EXPECT_FALSE(map.forward_active());
  EXPECT_FALSE(map.backward_active());
  EXPECT_EQ(map.forward_destination(1), tcp_tunnel_dest_t{});
  map.forward.set(8080, {"web", 80});
  map.forward.set(9090, {"::1", 90});
  map.backward.set(22, {"host", 2222});
  EXPECT_EQ(map.forward_destination(8080), (tcp_tunnel_dest_t{"web", 80}));
  EXPECT_EQ(map.forward_destination(22), tcp_tunnel_dest_t{});
  EXPECT_TRUE(map.backward_allows("host", 2222));
  EXPECT_FALSE(map.backward_allows("HOST", 2222));  // host texts are exact
  EXPECT_FALSE(map.backward_allows("host", 22));    // the key is not a destination
  const auto ports = map.forward_ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0], 8080);
  EXPECT_EQ(ports[1], 9090);
  EXPECT_TRUE(map.forward_active() && map.backward_active());
  map.forward_enabled = map.backward_enabled = false;
  EXPECT_TRUE(map.forward_ports().empty());
  EXPECT_FALSE(map.backward_allows("host", 2222));
  EXPECT_FALSE(map.forward_active() || map.backward_active());
  EXPECT_EQ(map.forward_destination(8080).port, 80);  // the flag is not consulted here
}

TEST(tcp_tunnel_map, differs) {
  const auto make = [](std::initializer_list<std::pair<std::uint16_t, tcp_tunnel_dest_t>> fwd) {
    tcp_tunnel_map_t map;
    for (const auto& [port, dest] : fwd) map.forward.set(port, dest);
    return map;
  };
  const tcp_tunnel_map_t base_map = make({{1, {"a", 10}}, {2, {"b", 20}}});
  EXPECT_FALSE(base_map.differs(make({{2, {"b", 20}}, {1, {"a", 10}}})));  // order is no matter
  EXPECT_TRUE(base_map.differs(make({{1, {"a", 10}}})));
  EXPECT_TRUE(base_map.differs(make({{1, {"a", 10}}, {2, {"b", 21}}})));
  EXPECT_TRUE(base_map.differs(make({{1, {"a", 10}}, {2, {"B", 20}}})));
  EXPECT_TRUE(base_map.differs(make({{1, {"a", 10}}, {3, {"b", 20}}})));
  tcp_tunnel_map_t off = base_map;
  off.forward_enabled = false;
  EXPECT_TRUE(base_map.differs(off));
  tcp_tunnel_map_t with_backward = base_map;
  with_backward.backward.set(1, {"a", 10});
  EXPECT_TRUE(base_map.differs(with_backward));
  EXPECT_TRUE(with_backward.differs(base_map));
  const bytes_t off_bytes = written([&](auto& w) { off.write(w); });
  auto reader = reader_of(off_bytes);
  tcp_tunnel_map_t read_back;
  EXPECT_TRUE(read_back.read(reader));
  EXPECT_TRUE(read_back.forward_enabled);  // every read map has both flags on
  EXPECT_FALSE(read_back.differs(base_map));
}

TEST(startup_script_config, script_only_when_enabled) {
  EXPECT_EQ(written([](auto& w) { startup_script_config_t().write(w); }), bytes_t{0});
  startup_script_config_t on;
  on.enabled = true;
  on.script = "run";
  on.in_terminal = true;
  const bytes_t bytes = bytes_builder_t().u8(1).str("run").u8(1).take();
  EXPECT_EQ(written([&](auto& w) { on.write(w); }), bytes);
  startup_script_config_t back;
  auto reader = reader_of(bytes);
  EXPECT_TRUE(back.read(reader));
  EXPECT_EQ(back.script, base::string_t("run"));
  EXPECT_TRUE(back.in_terminal);
}

TEST(permission, wire_codes) {
  const std::uint32_t expected[] = {4, 2, 3, 7, 1, 9, 10, 11, 12, 13, 15, 14, 16, 8, 17, 18, 19};
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    EXPECT_EQ(permission_wire_code(i), expected[i]) << i;
    EXPECT_EQ(permission_from_wire_code(expected[i]), i);
  }
  EXPECT_EQ(permission_wire_code(17), 0u);
  EXPECT_EQ(permission_from_wire_code(0), permission_count);
}

TEST(file_info, optional_fields_by_mask_and_the_name_as_it_is) {
  file_info_t entry("dir\\name");
  entry.mask = file_info_t::mask_size | file_info_t::mask_aux_byte | file_info_t::mask_modified;
  entry.attributes = 2;
  entry.size = 300;
  entry.aux_byte = 5;
  entry.modified = 1;
  entry.set_id(7);
  const bytes_t bytes = bytes_builder_t()
                            .u32(0x1c8)
                            .u32(2)
                            .str("dir\\name")
                            .bytes({0xAC, 0x02})  // size 300
                            .u8(5)
                            .u8(1)  // modified
                            .u8(7)  // id
                            .take();
  EXPECT_EQ(written([&](auto& w) { entry.write(w); }), bytes);

  file_info_t back;
  auto reader = reader_of(bytes);
  back.read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(back.name, base::string_t("dir\\name"));
  EXPECT_EQ(back.size, 300u);
  EXPECT_EQ(back.id, 7u);
  EXPECT_EQ(back.aux_b, 9);  // not on the wire: the reader's default
  EXPECT_TRUE(back.is_directory());

  file_info_list_t list;
  const bytes_t listed = bytes_builder_t().u8(0x7f).bytes(bytes).take();
  auto list_reader = reader_of(listed);
  read_file_info_list(list_reader, list);
  EXPECT_TRUE(list_reader.failed());
  EXPECT_EQ(list.size(), 1u);
}

TEST(cursor_record, head_and_tail_follow_the_flags) {
  cursor_record_t cursor;
  cursor.flags = cursor_record_t::flag_shape | cursor_record_t::flag_second_image;
  cursor.x = -1;
  cursor.y = 2;
  cursor.width = 3;
  cursor.height = 4;
  cursor.value = 5;
  cursor.image = base::auto_blob_t("i", 1);
  cursor.has_second_image = true;
  cursor.second_width = 6;
  cursor.second_height = 7;
  cursor.second_image = base::auto_blob_t("j", 1);
  const bytes_t head =
      bytes_builder_t().u32(0x0a).u16(0xFFFF).u16(2).u16(3).u16(4).u32(5).u8(1).buf({'i'}).take();
  const bytes_t tail = bytes_builder_t().u8(1).u16(6).u16(7).buf({'j'}).take();
  EXPECT_EQ(written([&](auto& w) { cursor.write_head(w); }), head);
  EXPECT_EQ(written([&](auto& w) { cursor.write_tail(w); }), tail);

  // An empty second image carries its dimensions and no byte count.
  cursor.second_width = 0;
  const bytes_t empty_tail = bytes_builder_t().u8(1).u16(0).u16(7).take();
  EXPECT_EQ(written([&](auto& w) { cursor.write_tail(w); }), empty_tail);
  cursor_record_t back;
  back.flags = cursor_record_t::flag_second_image;
  const bytes_t followed = bytes_builder_t().bytes(empty_tail).u8(0x42).take();
  auto reader = reader_of(followed);
  back.read_tail(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.remaining(), 1u);
  EXPECT_EQ(back.second_height, 7);

  cursor_record_t plain;
  plain.x = 1;
  EXPECT_EQ(written([&](auto& w) {
              plain.write_head(w);
              plain.write_tail(w);
            }),
            bytes_builder_t().u32(0).u16(1).u16(0).take());
}

TEST(clip_file_entry, entry_and_extension) {
  clip_file_entry_t entry{"a/b", 9, clip_file_entry_t::flag_directory, 0, {1, 2, 3}};
  EXPECT_EQ(written([&](auto& w) {
              entry.write_entry(w);
              entry.write_extension(w);
            }),
            bytes_builder_t().str("a/b").u64(9).u32(2).u64(1).u64(2).u64(3).take());
}

}  // namespace
}  // namespace app
