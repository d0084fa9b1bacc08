// The packet stream over in-memory pipes and over TLS: write limits per
// mode, exact prefixes, empty frames, the unsolicited flag, read_packet's
// time-out with the set-aside messages, the receive limit, writable
// notification.

#include "net/packet_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/net_test_util.h"
#include "net/packet_stream_test_util.h"
#include "net/pipe_stream_test_util.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

using test::pipe_ref_t;
using test::pipe_stream_t;

constexpr std::uint32_t wait_ms = 5000;

std::string text_of(const base::auto_blob_t& blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

// Everything that reached `pipe` so far.
std::string drain(pipe_stream_t& pipe) {
  std::string out;
  char buffer[4096];
  for (;;) {
    std::uint32_t got = 0;
    if (!result_is_success(pipe.read(buffer, sizeof buffer, got)) || got == 0) return out;
    out.append(buffer, got);
  }
}

packet_stream_t::packet_msg_t* next_frame(packet_stream_t* stream, fiber::msg_ref_t& keep) {
  keep = test::receive_matching([&](const fiber::msg_ref_t& m) {
    return event_from<packet_stream_t::packet_msg_t>(stream, m) != nullptr;
  });
  return keep ? fiber::msg_cast<packet_stream_t::packet_msg_t>(keep) : nullptr;
}

TEST(packet_stream, write_limits_per_mode) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    struct case_t {
      std::uint32_t mode;
      std::uint32_t length;
      std::uint32_t code;
    } cases[] = {
        {2, 65535, result_success},    {2, 65536, result_limit_exceeded},
        {1, 255, result_success},      {1, 256, result_limit_exceeded},
        {4, 0x500000, result_success}, {4, 0x500001, result_limit_exceeded},
        {0, 0, result_invalid_state},  {0, 1, result_limit_exceeded},
        {3, 0, result_invalid_state},  {3, 1, result_limit_exceeded},
        {5, 0, result_invalid_state},  {5, 1, result_limit_exceeded},
    };
    std::vector<char> bytes(0x500001, 'p');
    for (const case_t& c : cases) {
      packet_stream_ref_t stream(new packet_stream_t(c.mode));
      const result_t result = stream->write_packet(bytes.data(), c.length);
      EXPECT_EQ(result, result_t::from_result_code(c.code)) << c.mode << " " << c.length;
      const std::uint32_t prefix = c.mode == 4 ? 4 : c.mode;
      EXPECT_EQ(stream->pending_bytes(), result_is_success(result) ? c.length + prefix : 0u);
    }
  });
}

// A frame with a separate head: the limit counts head and body together,
// and the bytes are the same as one payload holding both.
TEST(packet_stream, head_and_body_make_one_frame) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    std::vector<char> bytes(65535, 'p');
    packet_stream_ref_t stream(new packet_stream_t(framing_u16));
    EXPECT_EQ(stream->write_packet("hh", 2, bytes.data(), 65534),
              result_t::from_result_code(result_limit_exceeded));
    EXPECT_EQ(stream->pending_bytes(), 0u);
    EXPECT_TRUE(result_is_success(stream->write_packet("hh", 2, bytes.data(), 65533)));
    EXPECT_EQ(stream->pending_bytes(), 65537u);

    test::framed_pipe_t pipes(framing_u16, false);
    auto& [near, far, framed] = pipes;
    ASSERT_TRUE(result_is_success(framed->write_packet("ab", 2, "cd", 2)));
    ASSERT_TRUE(result_is_success(framed->write_packet("h", 1, nullptr, 0)));
    fiber::sleep(5);
    EXPECT_EQ(drain(*far), std::string("\0\4abcd\0\1h", 9));
  });
}

// A frame into an idle stream that took everything so far is on the base
// at once; frames written behind it before the actor runs gather and go
// out together on its next turn.
TEST(packet_stream, frame_into_an_idle_stream_goes_out_at_once) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    test::framed_pipe_t pipes(framing_u16, false);
    auto& [near, far, stream] = pipes;
    fiber::sleep(5);
    ASSERT_TRUE(result_is_success(stream->write_packet("a", 1)));
    EXPECT_EQ(drain(*far), std::string("\0\1a", 3));
    ASSERT_TRUE(result_is_success(stream->write_packet("b", 1)));
    ASSERT_TRUE(result_is_success(stream->write_packet("c", 1)));
    EXPECT_EQ(drain(*far), "");
    EXPECT_EQ(stream->pending_bytes(), 6u);
    fiber::sleep(5);
    EXPECT_EQ(drain(*far), std::string("\0\1b\0\1c", 6));
    // Writable again once the actor has heard so from the base.
    ASSERT_TRUE(result_is_success(stream->write_packet("d", 1)));
    EXPECT_EQ(drain(*far), std::string("\0\1d", 3));
  });
}

TEST(packet_stream, frames_out_and_in_with_unsolicited_flag) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    test::framed_pipe_t pipes(framing_u16, true);
    auto& [near, far, stream] = pipes;

    ASSERT_TRUE(result_is_success(stream->write_packet("abc", 3)));
    ASSERT_TRUE(result_is_success(stream->write_packet("", 0)));
    fiber::sleep(5);
    EXPECT_EQ(drain(*far), std::string("\x00\x03"
                                       "abc\x00\x00",
                                       7));

    // Unsolicited: nobody waits.
    std::uint32_t written = 0;
    far->write("\x00\x02hi\x00\x00", 6, written);
    fiber::msg_ref_t keep;
    auto* frame = next_frame(stream.get(), keep);
    ASSERT_TRUE(frame);
    EXPECT_EQ(text_of(frame->payload), "hi");
    EXPECT_EQ(frame->unsolicited, 1);
    fiber::msg_ref_t keep_empty;
    frame = next_frame(stream.get(), keep_empty);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload.size(), 0u);

    // Solicited: it answers a waiting read, which takes it.
    fiber::fiber_ref_t writer = fiber::spawn_child(fiber::current_scheduler(), [&] {
      fiber::sleep(10);
      std::uint32_t n = 0;
      far->write("\x00\x03yes", 5, n);
    });
    base::auto_blob_t payload;
    EXPECT_TRUE(
        result_is_success(stream->read_packet(payload, base::deadline_t::starting_now(wait_ms))));
    EXPECT_EQ(text_of(payload), "yes");
    writer->join();
  });
}

TEST(packet_stream, read_packet_time_out_keeps_other_messages_in_order) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    test::framed_pipe_t pipes(framing_u16, false);
    auto& [near, far, stream] = pipes;
    fiber::fiber_t* self = fiber::current();
    fiber::post(self, fiber::test::tag("a"));
    fiber::fiber_ref_t poster = fiber::spawn_child(fiber::current_scheduler(), [&] {
      fiber::sleep(20);
      fiber::post(self, fiber::test::tag("b"));
    });
    base::auto_blob_t payload;
    EXPECT_EQ(stream->read_packet(payload, base::deadline_t::starting_now(100)),
              result_t::from_result_code(result_timeout));
    poster->join();
    std::vector<std::string> seen;
    for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
      if (fiber::msg_cast<fiber::test::tag_msg_t>(m)) seen.push_back(fiber::test::tag_of(m));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    // The timed-out wait does not claim the next frame.
    stream->start_reading(true);
    std::uint32_t n = 0;
    far->write("\x00\x01z", 3, n);
    fiber::msg_ref_t keep;
    auto* frame = next_frame(stream.get(), keep);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->unsolicited, 1);
  });
}

TEST(packet_stream, received_length_above_limit_is_an_error) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    test::framed_pipe_t pipes(framing_u32, true);
    auto& [near, far, stream] = pipes;
    std::uint32_t n = 0;
    far->write("\x00\x50\x00\x01xyz", 7, n);
    fiber::msg_ref_t error = test::receive_matching([&](const fiber::msg_ref_t& m) {
      return event_from<stream_t::error_msg_t>(stream.get(), m) != nullptr;
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(fiber::msg_cast<stream_t::error_msg_t>(error)->result,
              result_t::from_result_code(result_limit_exceeded));
    // An explicit read hears the same.
    base::auto_blob_t payload;
    EXPECT_EQ(stream->read_packet(payload, base::deadline_t::starting_now(wait_ms)),
              result_t::from_result_code(result_limit_exceeded));
  });
}

TEST(packet_stream, closed_base_ends_read_and_writable_waits_for_base) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far);
    packet_stream_ref_t stream(new packet_stream_t(framing_u16));
    // No base yet: nothing can answer.
    stream->request_writable_notification();
    EXPECT_FALSE(test::receive_matching(
        [&](const fiber::msg_ref_t& m) {
          return event_from<stream_t::writable_msg_t>(stream.get(), m) != nullptr;
        },
        30));
    stream->set_base_stream(near);
    EXPECT_TRUE(test::receive_matching([&](const fiber::msg_ref_t& m) {
      return event_from<stream_t::writable_msg_t>(stream.get(), m) != nullptr;
    }));
    far->close();
    base::auto_blob_t payload;
    EXPECT_EQ(stream->read_packet(payload, base::deadline_t::starting_now(wait_ms)),
              result_t::from_result_code(result_closed));
  });
}

// u16 frame streams over TLS over in-memory pipes: `server` runs with its
// end on a child fiber, `client` with the other here; the child is joined
// once `client` returns.
template <class S, class C>
void over_tls(S server, C client) {
  const test::test_identity_t a = test::make_self_signed_identity("a");
  const test::test_identity_t b = test::make_self_signed_identity("b");
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    pipe_ref_t near;
    pipe_ref_t far;
    pipe_stream_t::make_pair(near, far, 1 << 12);
    far->detach();
    auto side = [&](pipe_ref_t& pipe, const test::test_identity_t& id, bool is_server) {
      result_t handshake;
      tls_stream_ref_t tls =
          test::open_tls(pipe, *test::make_tls_context(id), is_server, wait_ms, handshake);
      EXPECT_TRUE(result_is_success(handshake));
      packet_stream_ref_t stream(new packet_stream_t(framing_u16));
      stream->set_base_stream(tls);
      EXPECT_EQ(stream->tls_layer(0), tls.get());
      return stream;
    };
    fiber::fiber_ref_t child = fiber::spawn_child(&scheduler, [&] {
      far->attach();
      server(side(far, b, true));
    });
    client(side(near, a, false));
    child->join();
  });
}

TEST(packet_stream, frames_over_tls) {
  over_tls(
      [](const packet_stream_ref_t& stream) {
        for (int i = 0; i < 200; ++i) {
          base::auto_blob_t payload;
          ASSERT_TRUE(result_is_success(
              stream->read_packet(payload, base::deadline_t::starting_now(wait_ms))));
          ASSERT_TRUE(result_is_success(stream->write_packet(payload.data(), payload.size())));
        }
        base::auto_blob_t end;
        stream->read_packet(end, base::deadline_t::starting_now(wait_ms));
      },
      [](const packet_stream_ref_t& stream) {
        stream->start_reading(true);
        for (int i = 0; i < 200; ++i) {
          const std::string text(static_cast<std::size_t>(i * 300),
                                 static_cast<char>('a' + i % 26));
          ASSERT_TRUE(result_is_success(stream->write_packet(text.data(), text.size())));
        }
        for (int i = 0; i < 200; ++i) {
          fiber::msg_ref_t keep;
          auto* frame = next_frame(stream.get(), keep);
          ASSERT_TRUE(frame) << i;
          EXPECT_EQ(frame->payload.size(), static_cast<std::uint32_t>(i * 300));
        }
        stream->write_packet("", 0);
      });
}

// Over TLS, which answers a writable request at once while it takes more,
// the stream is writable again right after a frame went to it: a frame
// written next, with no turn of the actor between, goes to TLS at once too.
TEST(packet_stream, tls_base_keeps_the_stream_writable_between_frames) {
  bool served = false;
  over_tls(
      [&](const packet_stream_ref_t& stream) {
        for (const char* want : {"a", "b", "c"}) {
          base::auto_blob_t payload;
          ASSERT_TRUE(result_is_success(
              stream->read_packet(payload, base::deadline_t::starting_now(wait_ms))));
          EXPECT_EQ(text_of(payload), want);
        }
        served = true;
      },
      [&](const packet_stream_ref_t& stream) {
        fiber::sleep(20);
        ASSERT_TRUE(stream->writable());
        for (const char* text : {"a", "b"}) {
          ASSERT_TRUE(result_is_success(stream->write_packet(text, 1)));
          EXPECT_EQ(stream->pending_bytes(), 0u) << text << " waited for the actor";
          EXPECT_TRUE(stream->writable()) << text;
        }
        ASSERT_TRUE(result_is_success(stream->write_packet("c", 1)));
        for (int i = 0; i < 1000 && !served; ++i) fiber::sleep(5);
        EXPECT_TRUE(served);
      });
}

}  // namespace
}  // namespace tqnet
