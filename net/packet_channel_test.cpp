// The tagged frame layer: exact output bytes, frames turned into packet and
// blob messages by the filter, explicit reads, registration rules.

#include "net/packet_channel.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/logging/log_test_util.h"
#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "net/hello_packets.h"
#include "net/net_test_util.h"
#include "net/packet_channel_test_util.h"
#include "net/packet_registration.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;
using test::channel_end_t;
using test::pipe_ref_t;
using test::pipe_stream_t;

constexpr std::uint32_t wait_ms = 5000;

TEST(packet_channel, output_bytes) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    channel_end_t end(near);
    const hello_request_t request(1, 3);
    end.channel->send_packet(0, request);
    end.channel->send_raw(12, "xy", 2);
    end.channel->send_packet_with_attachment(5, request, base::auto_blob_t("AB", 2));
    end.channel->send_packet_with_attachment(0, request, base::auto_blob_t());
    fiber::sleep(5);
    EXPECT_EQ(test::read_all_bytes(*far),
              hex("0009 0000 00 0001 0003 0000"                     // tag 0, hello request
                  "0004 000c 7879"                                  // tag 12, raw
                  "001b 0005 ff 00 0000000000000001 00000002 4142"  // header
                  "     0005 00 0001 0003 0000"                     // tag again, packet
                  "0009 0000 00 0001 0003 0000"));                  // empty attachment
  });
}

// Pieces make the frame send_raw makes of their joined bytes: at every
// split, at the u16 limit (one byte more is refused whole), and with the
// stream's send buffer so full that it grows between the pieces.
TEST(packet_channel, raw_pieces_make_the_frame_of_the_joined_bytes) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    bytes_t source(65534);
    for (std::size_t i = 0; i < source.size(); ++i)
      source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::uint8_t* at = source.data();
    struct case_t {
      std::uint32_t already;  // bytes waiting in the stream's send buffer
      std::vector<std::uint32_t> lengths;
    } cases[] = {
        {0, {1}},
        {0, {1, 2, 3}},
        {0, {1, 0, 5}},
        {0, {0, 0, 0}},
        {0, {1, 32767, 1}},
        {0, {1, 65532}},    // tag + 65533 bytes: the largest u16 frame
        {4093, {1, 3, 4}},  // the buffer grows inside the pieces
        {4095, {1, 4000, 9000}},
        {4096, {1, 20000, 12768}},
    };
    for (const case_t& c : cases) {
      std::vector<byte_piece_t> pieces;
      std::uint32_t offset = 0;
      for (std::uint32_t n : c.lengths) {
        pieces.push_back({at + offset, n});
        offset += n;
      }
      const bytes_t filler(c.already > 2 ? c.already - 2 : 0, 0x5A);
      bytes_t wire[2];
      for (int joined = 0; joined < 2; ++joined) {
        pipe_ref_t near;
        pipe_ref_t far;
        pipe_stream_t::make_pair(near, far);
        channel_end_t end(near, false);
        if (c.already)
          end.stream->write_packet(filler.data(), static_cast<std::uint32_t>(filler.size()));
        ASSERT_EQ(end.stream->pending_bytes(), c.already);
        if (joined) {
          end.channel->send_raw(0x1234, at, offset);
        } else {
          EXPECT_TRUE(result_is_success(end.channel->send_raw(
              0x1234, pieces.data(), static_cast<std::uint32_t>(pieces.size()))));
        }
        EXPECT_EQ(end.stream->pending_bytes(), c.already + 4 + offset);
        for (int i = 0; i < 200 && end.stream->pending_bytes() != 0; ++i) fiber::sleep(1);
        wire[joined] = test::read_all_bytes(*far);
      }
      EXPECT_EQ(wire[0], wire[1]) << c.already << " " << offset;
      bytes_t expected;
      if (c.already) {
        expected = {static_cast<std::uint8_t>(filler.size() >> 8),
                    static_cast<std::uint8_t>(filler.size())};
        expected.insert(expected.end(), filler.begin(), filler.end());
      }
      const std::uint32_t frame = offset + 2;
      const bytes_t head = {static_cast<std::uint8_t>(frame >> 8), static_cast<std::uint8_t>(frame),
                            0x12, 0x34};
      expected.insert(expected.end(), head.begin(), head.end());
      expected.insert(expected.end(), at, at + offset);
      EXPECT_EQ(wire[0], expected) << c.already << " " << offset;
    }

    // Over the limit, or too many pieces: nothing goes into the buffer.
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    channel_end_t end(near, false);
    const byte_piece_t over[2] = {{at, 1}, {at + 1, 65533}};
    EXPECT_EQ(end.channel->send_raw(1, over, 2), result_t::from_result_code(result_limit_exceeded));
    const byte_piece_t many[4] = {{at, 1}, {at, 1}, {at, 1}, {at, 1}};
    EXPECT_EQ(end.channel->send_raw(1, many, 4),
              result_t::from_result_code(result_invalid_argument));
    EXPECT_EQ(end.stream->pending_bytes(), 0u);
  });
}

TEST(packet_channel, filter_turns_frames_into_messages) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    channel_end_t end(near);
    test::write_frames(*far, {
                                 hex("0000 00 0002 0004 0000"),  // hello request
                                 hex("0007"),                    // tag 7, empty
                                 hex("0003 6869"),               // tag 3, "hi"
                                 hex("0000 77 01"),              // unknown id 0x77
                             });
    fiber::msg_ref_t msg = test::receive_matching(
        [](const fiber::msg_ref_t& m) { return m->is_a(received_msg_t::type_id()); });
    auto request = packet_from<hello_request_t>(msg, end.channel.get());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->min_version, 2);
    EXPECT_EQ(request->max_version, 4);

    msg = test::receive_matching(
        [](const fiber::msg_ref_t& m) { return m->is_a(received_msg_t::type_id()); });
    auto* blob = fiber::msg_cast<blob_msg_t>(msg);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->source, end.channel.get());
    EXPECT_EQ(blob->tag, 7);
    EXPECT_EQ(blob->payload.size(), 0u);
    EXPECT_EQ(blob->queue, 0);

    msg = test::receive_matching(
        [](const fiber::msg_ref_t& m) { return m->is_a(received_msg_t::type_id()); });
    blob = fiber::msg_cast<blob_msg_t>(msg);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->tag, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->payload.data()), 2), "hi");

    // An id without decoder passes as the stream delivered it.
    msg = test::receive_matching([&](const fiber::msg_ref_t& m) {
      return event_from<packet_stream_t::packet_msg_t>(end.stream.get(), m) != nullptr;
    });
    ASSERT_TRUE(msg);

    // Detached, the channel converts nothing.
    end.channel->detach();
    test::write_frames(*far, {hex("0003 6869")});
    msg = test::receive_matching([&](const fiber::msg_ref_t& m) {
      return event_from<packet_stream_t::packet_msg_t>(end.stream.get(), m) != nullptr ||
             m->is_a(received_msg_t::type_id());
    });
    EXPECT_TRUE(event_from<packet_stream_t::packet_msg_t>(end.stream.get(), msg));
  });
}

TEST(packet_channel, receive_packet_results) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    channel_end_t end(near, false);
    test::write_frames(*far, {hex("00"), hex("0004 00"), hex("0000 00 0002 0002 0000")});
    packet_ref_t packet;
    const auto deadline = base::deadline_t::starting_now(wait_ms);
    EXPECT_EQ(end.channel->receive_packet(packet, deadline),
              result_t::from_result_code(result_protocol_error));
    EXPECT_EQ(end.channel->receive_packet(packet, deadline),
              result_t::from_result_code(result_protocol_error));
    EXPECT_FALSE(packet);
    EXPECT_TRUE(result_is_success(end.channel->receive_packet(packet, deadline)));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->id(), 0);
    EXPECT_EQ(end.channel->receive_packet(packet, base::deadline_t::starting_now(20)),
              result_t::from_result_code(result_timeout));
  });
}

class packet_registration_test_t : public base::test::log_fixture {};

TEST_F(packet_registration_test_t, twice_keeps_everything_and_a_foreign_class_is_refused) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    packet_stream_ref_t stream(new packet_stream_t(framing_u16));
    stream->set_base_stream(near);
    packet_channel_t channel(stream.get(), true);
    // Another class already decodes 0x01 here.
    channel.registry().add_factory(0x01, base::prot::make_packet_factory<hello_request_t>());
    register_network_packet_types(channel);
    register_network_packet_types(channel);
    std::uint32_t count = 0;
    const network_packet_type_t* table = network_packet_types(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_TRUE(channel.registry().has_factory(table[i].id));
      if (table[i].id == 0x01)
        EXPECT_EQ(channel.factory(0x01), nullptr);
      else
        EXPECT_EQ(channel.factory(table[i].id), table[i].factory);
    }
    // A 0x01 frame decodes as the foreign class and so is not wrapped.
    std::uint16_t tag = 1;
    base::auto_blob_t payload;
    packet_ref_t packet;
    const bytes_t frame = hex("0000 01 0001 0002 0000");
    EXPECT_TRUE(
        channel.parse_frame(base::auto_blob_t(frame.data(), frame.size()), tag, payload, packet));
    EXPECT_EQ(tag, 0);
    channel.detach();
  });
  EXPECT_NE(contents().find("0x01"), std::string::npos);
}

}  // namespace
}  // namespace tqnet
