#include "protocol/peer/auth_packets.h"

#include <gtest/gtest.h>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

user_identity_t sample_identity() {
  user_identity_t identity;
  identity.client_id = 5;
  identity.alias = "a";
  identity.display_name = "d";
  return identity;
}

// The identity group of sample_identity().
bytes_builder_t with_identity(bytes_builder_t b) { return b.u32(5).str("a").str("d").u8(0); }

TEST(session_request_packet, writes_every_field_in_order) {
  string_map_t properties;
  properties.set("k", "v");
  const capabilities_t caps{0x11, 2, 9, 8, 7};
  const session_request_packet_t packet(sample_identity(), 1, caps, properties, 10, 1, "req");
  const bytes_t expected = with_identity(bytes_builder_t().u8(0x00).u32(1))
                               .u32(4)
                               .u32(0)  // no excluded versions
                               .u8(1)   // flag byte
                               .u64(0x11)
                               .u16(2)
                               .str("")
                               .u64(10)
                               .u32(7)  // version, properties, request flags
                               .u16(9)
                               .u16(8)
                               .u16(7)
                               .u32(1)
                               .str("k")
                               .str("v")
                               .u32(1)
                               .str("req")
                               .take();
  EXPECT_EQ(packet_bytes(packet), expected);

  auto back = read_packet_as<session_request_packet_t>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flag_byte, 1);
  EXPECT_EQ(back->capabilities, caps);
  EXPECT_EQ(back->session_kind, 10u);
  EXPECT_EQ(*back->properties.find("k"), base::string_t("v"));
  EXPECT_EQ(back->request_id, base::string_t("req"));
  EXPECT_EQ(back->negotiated_version(), 4u);
}

TEST(session_request_packet, ends_after_the_identity_with_defaults) {
  const bytes_t bytes = with_identity(bytes_builder_t().u8(0x00).u32(1)).take();
  auto back = read_packet_as<session_request_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->highest_version, 1u);
  EXPECT_EQ(back->flag_byte, 0);
  EXPECT_EQ(back->capabilities, capabilities_t::legacy_peer());
  EXPECT_EQ(back->session_kind, 61u);
  EXPECT_EQ(back->flag_word, 0u);
  EXPECT_EQ(back->negotiated_version(), 1u);
}

TEST(session_request_packet, flag_byte_only_where_version_2_is_spoken) {
  // Lowest 1, highest 4, version 2 excluded: no flag byte, the bits follow.
  const bytes_t without =
      with_identity(bytes_builder_t().u8(0x00).u32(1)).u32(4).u32(1).u32(2).u64(0x7).u16(4).take();
  auto back = read_packet_as<session_request_packet_t>(without);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flag_byte, 0);
  EXPECT_EQ(back->capabilities.bits, 0x7u);
  EXPECT_EQ(back->capabilities.os_code, 4);
  EXPECT_EQ(back->session_kind, 61u);  // no data left for it

  const bytes_t with = with_identity(bytes_builder_t().u8(0x00).u32(1))
                           .u32(4)
                           .u32(1)
                           .u32(3)
                           .u8(9)
                           .u64(0x7)
                           .u16(4)
                           .take();
  back = read_packet_as<session_request_packet_t>(with);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flag_byte, 9);
  EXPECT_EQ(back->capabilities.bits, 0x7u);

  // Our own writer leaves the byte out where the reader would not read it.
  back->excluded_versions = {2};
  back->flag_byte = 9;
  auto again = read_packet_as<session_request_packet_t>(packet_bytes(*back));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->capabilities.bits, 0x7u);
  EXPECT_EQ(again->flag_byte, 0);
}

TEST(session_request_packet, negotiated_version_table) {
  struct case_t {
    std::uint32_t low, high;
    std::vector<std::uint32_t> excluded;
    std::uint32_t expected;
  };
  const case_t cases[] = {
      {1, 4, {}, 4}, {1, 4, {4}, 3}, {3, 2, {}, 0},     {1, 1, {}, 1},        {1, 2, {2}, 1},
      {5, 9, {}, 0}, {4, 4, {4}, 0}, {2, 3, {3}, 2},    {2, 2, {2}, 0},       {1, 0, {}, 0},
      {0, 0, {}, 0}, {1, 1, {1}, 0}, {1, 9, {4, 3}, 2}, {1, 4, {4, 3, 2}, 1},
  };
  for (const case_t& c : cases) {
    bytes_builder_t b = with_identity(bytes_builder_t().u8(0x00).u32(c.low)).u32(c.high);
    b.u32(static_cast<std::uint32_t>(c.excluded.size()));
    bool excludes_2 = false;
    for (std::uint32_t v : c.excluded) {
      b.u32(v);
      excludes_2 |= v == 2;
    }
    // The flag byte is there whenever version 2 is in the range.
    if (c.low <= 2 && c.high >= 2 && !excludes_2) b.u8(0);
    auto packet = read_packet_as<session_request_packet_t>(b.take());
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->negotiated_version(), c.expected) << c.low << ".." << c.high;
  }
}

TEST(session_request_packet, a_huge_exclusion_count_fails_the_reader) {
  const bytes_t bytes =
      with_identity(bytes_builder_t().u8(0x00).u32(1)).u32(4).u32(0x40000000).u32(2).take();
  EXPECT_FALSE(read_packet_as<session_request_packet_t>(bytes));
}

TEST(session_reply_packet, flag_word_follows_the_version) {
  const capabilities_t no_version{0x5, 2, 0, 3, 4};
  const bytes_t plain = with_identity(bytes_builder_t().u8(0x01).u32(3))
                            .u64(0x5)
                            .u16(2)
                            .u32(4)
                            .u32(0)  // empty map
                            .take();
  EXPECT_EQ(packet_bytes(session_reply_packet_t(3, sample_identity(), no_version, {})), plain);

  const capabilities_t versioned{0x5, 2, 9, 3, 4};
  const bytes_t with = with_identity(bytes_builder_t().u8(0x01).u32(3))
                           .u64(0x5)
                           .u16(2)
                           .u32(6)
                           .u16(9)
                           .u16(3)
                           .u16(4)
                           .u32(0)
                           .take();
  EXPECT_EQ(packet_bytes(session_reply_packet_t(3, sample_identity(), versioned, {})), with);
  auto back = read_packet_as<session_reply_packet_t>(with);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->capabilities, versioned);
  EXPECT_EQ(back->identity.client_id, 5u);

  // Without capabilities the peer is a legacy one.
  back = read_packet_as<session_reply_packet_t>(
      with_identity(bytes_builder_t().u8(0x01).u32(1)).take());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->capabilities, capabilities_t::legacy_peer());
}

TEST(session_capabilities_packet, flag_word_and_properties) {
  string_map_t properties;
  properties.set("a", "b");
  const bytes_t bytes = bytes_builder_t()
                            .u8(0x20)
                            .u64(1)
                            .u16(2)
                            .u32(3)
                            .u16(1)
                            .u16(2)
                            .u16(3)
                            .u32(1)
                            .str("a")
                            .str("b")
                            .take();
  EXPECT_EQ(packet_bytes(session_capabilities_packet_t({1, 2, 1, 2, 3}, properties)), bytes);
  auto back = read_packet_as<session_capabilities_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->capabilities, (capabilities_t{1, 2, 1, 2, 3}));

  back = read_packet_as<session_capabilities_packet_t>(
      bytes_builder_t().u8(0x20).u64(1).u16(2).take());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flag_word, 0u);
}

TEST(session_properties_packet, the_first_of_two_equal_keys_stays) {
  const bytes_t bytes =
      bytes_builder_t().u8(0x50).u32(2).str("k").str("1").str("k").str("2").take();
  auto back = read_packet_as<session_properties_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->properties.find("k"), base::string_t("1"));
}

TEST(session_packet_02_b, reason_of_the_session_end_category_only) {
  EXPECT_EQ(packet_bytes(session_packet_02_b_t(result_t::from_desk_rt_code(14))),
            (bytes_t{0x02, 14}));
  EXPECT_EQ(packet_bytes(session_packet_02_b_t(result_t::from_tqnet_code(14))), (bytes_t{0x02, 0}));
  auto back = read_packet_as<session_packet_02_b_t>({0x02, 7});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->reason.category, result_category_session_end);
  EXPECT_EQ(back->reason.code, 7u);
  EXPECT_FALSE(read_packet_as<session_packet_02_b_t>({0x02}));
}

TEST(auth_challenge_and_response, trailing_fields_only_when_present) {
  const base::auto_blob_t challenge("12345678", 8);
  const base::auto_blob_t salt("s", 1);
  const bytes_t full = bytes_builder_t()
                           .u8(0x03)
                           .buf({'1', '2', '3', '4', '5', '6', '7', '8'})
                           .buf({'s'})
                           .u8(1)
                           .u32(2)
                           .take();
  EXPECT_EQ(packet_bytes(auth_challenge_packet_t(challenge, salt, true, 2)), full);
  auto back =
      read_packet_as<auth_challenge_packet_t>(bytes_builder_t().u8(0x03).buf({1}).buf({2}).take());
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->setting_flag);
  EXPECT_EQ(back->dialogue_flags, 1u);

  const bytes_t response = bytes_builder_t().u8(0x04).buf({1}).buf({2, 3}).u8(1).take();
  EXPECT_EQ(packet_bytes(auth_response_packet_t(base::auto_blob_t("\x01", 1),
                                                base::auto_blob_t("\x02\x03", 2), true)),
            response);
  auto answer = read_packet_as<auth_response_packet_t>(
      bytes_builder_t().u8(0x04).buf({1}).buf({2, 3}).take());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->flag);
}

TEST(session_packet_18, kinds_texts_and_flags) {
  session_packet_18_t texts(8, 0);
  texts.first_text = "x";
  texts.second_text = "y";
  EXPECT_EQ(packet_bytes(texts), bytes_builder_t().u8(0x18).u8(8).str("x").str("y").u32(0).take());

  session_packet_18_t list(14, 0);
  list.texts = {"p"};
  const bytes_t listed = bytes_builder_t().u8(0x18).u8(14).u32(2).u32(1).str("p").take();
  list.flags = 2;
  EXPECT_EQ(packet_bytes(list), listed);
  auto back = read_packet_as<session_packet_18_t>(listed);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags, 3u);  // bit 0: the word was read
  ASSERT_EQ(back->texts.size(), 1u);

  // Fewer than 4 bytes after the kind: flags 0 and no texts.
  back = read_packet_as<session_packet_18_t>({0x18, 14, 0, 0}, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags, 0u);
  EXPECT_TRUE(back->texts.empty());
}

TEST(session_packet_1a, kind_is_optional_and_mapped) {
  const bytes_t bytes = bytes_builder_t().u8(0x1a).buf({'p', 'w'}).u32(4).take();
  EXPECT_EQ(packet_bytes(
                session_packet_1a_t(base::auto_blob_t("pw", 2), session_packet_1a_t::wire_kind(2))),
            bytes);
  EXPECT_EQ(session_packet_1a_t::wire_kind(1), 2u);
  EXPECT_EQ(session_packet_1a_t::wire_kind(7), 1u);
  auto back =
      read_packet_as<session_packet_1a_t>(bytes_builder_t().u8(0x1a).buf({1}).u8(0).take(), false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->credential_kind, 0u);

  // The sender's bytes are not the packet's: zeroing them on destruction
  // leaves the caller's blob alone.
  base::auto_blob_t secret("pw", 2);
  { session_packet_1a_t packet(secret, 1); }
  EXPECT_EQ(secret, base::auto_blob_t("pw", 2));
}

TEST(session_packet_1f, data_and_trailing_fields) {
  session_packet_1f_t packet(11, 2);
  packet.data = base::auto_blob_t("d", 1);
  packet.first_text = "f";
  packet.second_text = "s";
  const bytes_t bytes =
      bytes_builder_t().u8(0x1f).u32(11).u8(1).buf({'d'}).u32(2).str("f").str("s").take();
  EXPECT_EQ(packet_bytes(packet), bytes);
  auto back = read_packet_as<session_packet_1f_t>(bytes_builder_t().u8(0x1f).u32(3).u8(0).take());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, 3u);
  EXPECT_EQ(back->value, 0u);
  EXPECT_TRUE(back->first_text.empty());
}

TEST(auth_packets, empty_and_small_packets) {
  EXPECT_EQ(packet_bytes(session_packet_05_t()), bytes_t{0x05});
  EXPECT_EQ(packet_bytes(session_packet_4a_t()), bytes_t{0x4a});
  const bytes_t bytes = bytes_builder_t().u8(0x4b).u64(0).str("t").take();
  EXPECT_EQ(packet_bytes(session_packet_4b_t(0, "t")), bytes);
  auto back = read_packet_as<session_packet_4b_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, base::string_t("t"));
}

TEST(auth_packets, empty_packets_read_from_their_id) {
  EXPECT_TRUE(test::reads_and_writes_back<session_packet_05_t>({0x05}));
  EXPECT_TRUE(test::reads_and_writes_back<session_packet_4a_t>({0x4a}));
}

TEST(rate_limit_packet, kind_rate_and_hold_in_order) {
  const bytes_t expected = bytes_builder_t().u8(0x4f).u8(1).u32(5000).u32(30).take();
  EXPECT_EQ(packet_bytes(rate_limit_packet_t(1, 5000, 30)), expected);
  auto back = read_packet_as<rate_limit_packet_t>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, 1);
  EXPECT_EQ(back->rate, 5000u);
  EXPECT_EQ(back->hold_seconds, 30u);
  EXPECT_FALSE(read_packet_as<rate_limit_packet_t>(bytes_builder_t().u8(0x4f).u8(0).u32(1).take()));
}

}  // namespace
}  // namespace app
