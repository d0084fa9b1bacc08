// The version exchange: exact bytes of both packets, the version choice for
// overlapping, excluded and disjoint ranges, and the failures.

#include "net/hello.h"

#include <gtest/gtest.h>

#include "base/strings/version.h"
#include "base/system/system_info.h"
#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "net/hello_packets.h"
#include "net/hello_settings.h"
#include "net/net_test_util.h"
#include "net/packet_channel_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;
using test::channel_end_t;
using test::pipe_ref_t;
using test::pipe_stream_t;

constexpr std::uint32_t wait_ms = 5000;

TEST(hello_packets, exact_bytes) {
  hello_request_t request(1, 3);
  request.excluded_versions = {2};
  EXPECT_EQ(base::test::wire_of(request), hex("00 0001 0003 0001 0002"));

  hello_reply_t reply;
  reply.version = 3;
  reply.program_major = 15;
  reply.program_minor = 2;
  reply.program_patch = 7;
  reply.flags =
      0x01 | hello_reply_t::has_first_text | hello_reply_t::has_os | hello_reply_t::has_second_text;
  reply.first_text = "id";
  reply.os_type = 4;
  reply.os_description = "d";
  reply.second_text = "src";
  EXPECT_EQ(base::test::wire_of(reply),
            hex("01 00 0003 000f 0002 0007 0000 0161 00000002 6964 0004 00000001 64"
                "00000003 737263"));

  // Only 0x40: after the six words the OS type and text, no other text.
  auto back = base::test::read_as<hello_reply_t>(
      hex("01 00 0002 0001 0000 0000 0000 0040 0004 00000002 4f53"));
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.left, 0u);
  EXPECT_EQ(back.packet->os_type, 4);
  EXPECT_STREQ(back.packet->os_description.c_str(), "OS");
  EXPECT_TRUE(back.packet->first_text.empty());

  // 0x200: six more texts are read and written.
  back = base::test::read_as<hello_reply_t>(
      hex("01 00 0002 0001 0000 0000 0000 0200 00000000 00000000 00000000 00000000 00000000"
          "00000001 7a"));
  ASSERT_FALSE(back.failed);
  EXPECT_STREQ(back.packet->more_texts[5].c_str(), "z");
  EXPECT_EQ(base::test::wire_of(*back.packet),
            hex("01 00 0002 0001 0000 0000 0000 0200 00000000 00000000 00000000 00000000 00000000"
                "00000001 7a"));

  // More exclusions promised than the frame holds: the reader fails.
  auto short_request = base::test::read_as<hello_request_t>(hex("00 0001 0003 0005 0002"));
  EXPECT_TRUE(short_request.failed);
}

struct exchange_t {
  result_t asked;
  result_t answered;
  std::uint16_t asked_version = 0;
  std::uint16_t answered_version = 0;
  std::uint16_t flags = 0;
  bool reply_sent = false;
};

// The asking side on the test fiber, the answering side on another.
exchange_t run_exchange(std::uint16_t ask_min, std::uint16_t ask_max,
                        std::vector<std::uint16_t> excluded, std::uint16_t answer_min,
                        std::uint16_t answer_max) {
  exchange_t out;
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    far->detach();
    fiber::fiber_ref_t answerer = fiber::spawn_child(&scheduler, [&] {
      far->attach();
      channel_end_t end(far, false);
      out.answered = send_hello(*end.channel, 0x81, out.answered_version, answer_min, answer_max,
                                "src", "", base::deadline_t::starting_now(wait_ms));
      // Hold the link until the asking side is done.
      packet_ref_t none;
      end.channel->receive_packet(none, base::deadline_t::starting_now(500));
    });
    channel_end_t end(near, false);
    if (excluded.empty()) {
      out.asked = request_hello(*end.channel, out.flags, out.asked_version, ask_min, ask_max, 300);
    } else {
      hello_request_t request(ask_min, ask_max);
      request.excluded_versions = excluded;
      end.channel->send_packet(0, request);
      packet_ref_t reply;
      out.asked = end.channel->receive_packet(reply, base::deadline_t::starting_now(300));
      if (reply) out.asked_version = static_cast<hello_reply_t*>(reply.get())->version;
    }
    out.reply_sent = result_is_success(out.asked);
    end.channel->send_raw(9, "", 0);
    answerer->join();
  });
  return out;
}

TEST(hello, version_choice) {
  exchange_t e = run_exchange(1, 3, {}, 2, 5);
  EXPECT_TRUE(result_is_success(e.answered));
  EXPECT_TRUE(result_is_success(e.asked));
  EXPECT_EQ(e.answered_version, 3);
  EXPECT_EQ(e.asked_version, 3);
  // The caller's flags plus 0x40 and 0x100 (the second text was given).
  EXPECT_EQ(e.flags, 0x81 | 0x40 | 0x100);

  e = run_exchange(1, 3, {3}, 2, 5);
  EXPECT_EQ(e.answered_version, 2);
  EXPECT_EQ(e.asked_version, 2);

  // Disjoint: no reply at all, the asking side times out.
  e = run_exchange(1, 1, {}, 2, 3);
  EXPECT_EQ(e.answered, result_t::from_tqnet_code(tqnet_invalid_ver));
  EXPECT_EQ(e.asked, result_t::from_result_code(result_timeout));
}

TEST(hello, reply_outside_range_and_wrong_first_packet) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    channel_end_t end(near, false);
    // A reply with version 4 to a request for 1-3.
    test::write_frames(*far, {hex("0000 01 00 0004 0001 0000 0000 0000 0000")});
    std::uint16_t flags = 0;
    std::uint16_t version = 0;
    EXPECT_EQ(request_hello(*end.channel, flags, version, 1, 3, wait_ms),
              result_t::from_tqnet_code(tqnet_invalid_ver));
    EXPECT_EQ(version, 0);
    // The answering side gets a reply where it waits for a request.
    test::write_frames(*far, {hex("0000 01 00 0004 0001 0000 0000 0000 0000")});
    EXPECT_EQ(
        send_hello(*end.channel, 0, version, 1, 3, "", "", base::deadline_t::starting_now(wait_ms)),
        result_t::from_result_code(result_invalid_packet));
    // A request that promises more exclusions than it holds never decodes.
    test::write_frames(*far, {hex("0000 00 0001 0003 0005 0002")});
    EXPECT_EQ(
        send_hello(*end.channel, 0, version, 1, 3, "", "", base::deadline_t::starting_now(wait_ms)),
        result_t::from_result_code(result_protocol_error));
  });
}

TEST(hello, answer_carries_texts_program_and_os) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    channel_end_t end(near, false);
    test::write_frames(*far, {hex("0000 00 0002 0003 0000")});
    std::uint16_t version = 0;
    ASSERT_TRUE(result_is_success(send_hello(*end.channel, 0x01, version, 2, 3, "source", "custom",
                                             base::deadline_t::starting_now(wait_ms))));
    fiber::sleep(5);
    const bytes_t bytes = test::read_all_bytes(*far);
    ASSERT_GT(bytes.size(), 6u);
    auto reply = base::test::read_as<hello_reply_t>(bytes_t(bytes.begin() + 4, bytes.end()));
    ASSERT_FALSE(reply.failed);
    EXPECT_EQ(reply.left, 0u);
    EXPECT_EQ(reply.packet->version, 3);
    EXPECT_EQ(reply.packet->flags, 0x01 | 0x20 | 0x40 | 0x100);
    EXPECT_STREQ(reply.packet->first_text.c_str(), "custom");
    EXPECT_STREQ(reply.packet->second_text.c_str(), "source");
    EXPECT_EQ(reply.packet->os_type, 4);
    EXPECT_STREQ(reply.packet->os_description.c_str(), base::os_description(15).c_str());
    EXPECT_EQ(reply.packet->program_major,
              static_cast<std::uint16_t>(base::program_version().major));
  });
}

struct fixed_settings_t : i_hello_settings_t {
  fixed_settings_t(std::uint8_t v, bool f) : value(v), flag(f) {}
  std::uint8_t hello_value() override { return value; }
  bool short_timeouts() override { return flag; }
  base::string_t custom_client_id() override { return base::string_t(); }
  std::uint8_t value;
  bool flag;
};

TEST(hello, relay_flags) {
  fixed_settings_t direct(1, false);
  EXPECT_EQ(relay_hello_flags(direct, false), 0x01);
  fixed_settings_t socks(0, true);
  EXPECT_EQ(relay_hello_flags(socks, true), 0x84);
}

}  // namespace
}  // namespace tqnet
