#include "protocol/peer/feature_packets.h"

#include <gtest/gtest.h>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

TEST(permission_notice_packet, carries_the_wire_code) {
  const bytes_t bytes = bytes_builder_t().u8(0x06).u32(9).u32(2).take();
  EXPECT_EQ(packet_bytes(permission_notice_packet_t(permission_file_manager, permission_enabled)),
            bytes);
  auto back = read_packet_as<permission_notice_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->permission(), std::uint32_t{permission_file_manager});
  EXPECT_EQ(packet_bytes(permission_notice_packet_t(17, 1)),
            bytes_builder_t().u8(0x06).u32(0).u32(1).take());
}

TEST(option_packets, option_and_reply_with_optional_detail) {
  EXPECT_EQ(packet_bytes(session_option_packet_t(13, session_option_packet_t::two_halves(2, 3))),
            bytes_builder_t().u8(0x07).u8(13).u32(0x00020003).take());
  auto option = read_packet_as<session_option_packet_t>(
      bytes_builder_t().u8(0x07).u8(5).u32(0xFFFFFFFF).take());
  ASSERT_TRUE(option);
  EXPECT_EQ(option->value, -1);

  EXPECT_EQ(packet_bytes(option_reply_packet_t(17, 1, 0, 5)),
            bytes_builder_t().u8(0x3f).u8(17).u32(1).u8(0).take());
  const bytes_t detailed = bytes_builder_t().u8(0x3f).u8(17).u32(1).u8(3).u32(2).take();
  EXPECT_EQ(packet_bytes(option_reply_packet_t(17, 1, 3, 2)), detailed);
  auto reply = read_packet_as<option_reply_packet_t>(detailed);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->detail, 2u);
  reply =
      read_packet_as<option_reply_packet_t>(bytes_builder_t().u8(0x3f).u8(17).u32(1).u8(1).take());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->detail, 0u);
}

TEST(feature_packets, stream_control_value_audio_chat) {
  const feature_control_packet_t control(1, 4);
  EXPECT_EQ(packet_bytes(control), bytes_builder_t().u8(0x43).u8(1).u8(4).u64(1).take());
  EXPECT_EQ(control.channel_id(), 4u);

  const bytes_t value = bytes_builder_t().u8(0x4d).u8(0).u64(7).take();
  EXPECT_EQ(packet_bytes(session_packet_4d_t(7)), value);
  // The revision byte is skipped whatever it holds.
  auto back = read_packet_as<session_packet_4d_t>(bytes_builder_t().u8(0x4d).u8(3).u64(7).take());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, 7u);

  const bytes_t audio = bytes_builder_t().u8(0x12).u8(2).u32(3).bytes({1, 2, 3}).take();
  EXPECT_EQ(packet_bytes(audio_data_packet_t(2, base::auto_blob_t("\x01\x02\x03", 3))), audio);
  auto frame = read_packet_as<audio_data_packet_t>(audio);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data.size(), 3u);
  EXPECT_FALSE(
      read_packet_as<audio_data_packet_t>(bytes_builder_t().u8(0x12).u8(2).u32(9).u8(1).take()));

  EXPECT_EQ(packet_bytes(session_packet_1b_t("hi")), bytes_builder_t().u8(0x1b).str("hi").take());
}

TEST(thumbnail_packet, request_and_answer) {
  EXPECT_EQ(packet_bytes(thumbnail_packet_t::request(420, 300, {})),
            bytes_builder_t().u8(0x15).u8(0).u32(420).u32(300).u8(0).take());
  const bytes_t answer = bytes_builder_t().u8(0x15).u8(1).buf({'p'}).u8(1).buf({'d'}).take();
  EXPECT_EQ(packet_bytes(
                thumbnail_packet_t::answer(base::auto_blob_t("p", 1), base::auto_blob_t("d", 1))),
            answer);
  auto back = read_packet_as<thumbnail_packet_t>(answer);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->image.size(), 1u);
  EXPECT_TRUE(back->has_digest());
  EXPECT_EQ(packet_bytes(*read_packet_as<thumbnail_packet_t>({0x15, 2})), (bytes_t{0x15, 2}));
}

TEST(system_info_packet, whole_record_and_optional_status) {
  base::system_info_t info;
  base::system_info_t::interface_t interface;
  interface.name = "eth0";
  info.interfaces.append(interface);
  info.processors.append({"cpu", 4, {}});
  info.disks.append({"sda", 10});
  info.displays.append({"Display", 1, 2});
  info.host_name = "h";
  info.bitness = 64;
  info.physical_memory = 99;
  const bytes_t bytes = bytes_builder_t()
                            .u8(0x1e)
                            .u8(0)
                            .u32(1)
                            .str("eth0")
                            .str("")
                            .str("")
                            .str("")
                            .str("")
                            .str("")
                            .str("")
                            .u32(1)
                            .str("cpu")
                            .u32(4)
                            .u32(1)
                            .str("sda")
                            .u64(10)
                            .u32(0)
                            .u32(0)
                            .u32(1)
                            .str("Display")
                            .u32(1)
                            .u32(2)
                            .str("")
                            .str("h")
                            .str("")
                            .str("")
                            .str("")
                            .str("")
                            .str("")
                            .u8(64)
                            .u64(99)
                            .u32(0)
                            .take();
  EXPECT_EQ(packet_bytes(system_info_packet_t(info, 0)), bytes);
  auto back = read_packet_as<system_info_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->info.interfaces[0].name, base::string_t("eth0"));
  EXPECT_EQ(back->info.displays[0].height, 2u);
  EXPECT_EQ(back->info.physical_memory, 99u);

  // Without the status word, and with a wrong revision.
  bytes_t short_bytes(bytes.begin(), bytes.end() - 4);
  back = read_packet_as<system_info_packet_t>(short_bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 0u);
  bytes_t wrong = bytes;
  wrong[1] = 1;
  EXPECT_FALSE(read_packet_as<system_info_packet_t>(wrong));

  // Not permitted: empty lists and status 2.
  const bytes_t empty = packet_bytes(
      system_info_packet_t(base::system_info_t(), system_info_packet_t::status_not_permitted));
  EXPECT_EQ(empty.size(), 2u + 6 * 4 + 7 * 4 + 1 + 8 + 4);
  EXPECT_EQ(empty.back(), 2);
}

TEST(terminal_user_packet, parts_by_kind) {
  terminal_user_t user;
  user.set_user("u");
  user.set_domain("d");
  user.set_number(3);
  terminal_user_packet_t full(terminal_user_packet_t::kind_user_and_list);
  full.number = 1;
  full.current_user = user;
  full.users.append(user);
  full.last_value = 9;
  const bytes_t user_bytes = bytes_builder_t().u32(3).str("u").str("d").str("").take();
  const bytes_t bytes = bytes_builder_t()
                            .u8(0x32)
                            .u32(1)
                            .u32(0)
                            .u32(1)
                            .bytes(user_bytes)
                            .u32(1)
                            .bytes(user_bytes)
                            .u64(9)
                            .take();
  EXPECT_EQ(packet_bytes(full), bytes);
  auto back = read_packet_as<terminal_user_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->current_user.domain(), base::string_t("d"));
  ASSERT_EQ(back->users.size(), 1u);
  EXPECT_EQ(back->users[0].number(), 3u);

  EXPECT_EQ(packet_bytes(terminal_user_packet_t(2)),
            bytes_builder_t().u8(0x32).u32(2).u32(0).u64(0).take());
  terminal_user_packet_t choice(terminal_user_packet_t::kind_choice);
  choice.current_user = user;
  choice.text = "t";
  EXPECT_EQ(packet_bytes(choice),
            bytes_builder_t().u8(0x32).u32(4).u32(0).bytes(user_bytes).str("t").u64(0).take());
  EXPECT_EQ(packet_bytes(terminal_user_packet_t(3)),
            bytes_builder_t().u8(0x32).u32(3).u32(0).u32(0).u64(0).take());
}

TEST(feature_packets, stream_control_and_chat_read_back) {
  EXPECT_TRUE(test::reads_and_writes_back<feature_control_packet_t>(
      bytes_builder_t().u8(0x43).u8(2).u8(9).u64(5).take()));
  EXPECT_TRUE(test::reads_and_writes_back<session_packet_1b_t>(
      bytes_builder_t().u8(0x1b).str("text").take()));
  EXPECT_TRUE(test::reads_and_writes_back<permission_notice_packet_t>(
      bytes_builder_t().u8(0x06).u32(15).u32(9).take()));
}

}  // namespace
}  // namespace app
