/*
 * Runs packet_endpoint_t over transports in memory and checks the bytes written, the messages
 * posted and the reaction to bad lengths. The endpoint belongs to the fiber that constructs it, so
 * each test body runs on a fiber. feed() adds input and lets the endpoint cut it, and drain() then
 * takes the resulting messages from the same fiber's mailbox. Output collects in sent, and accept
 * sets how much a single call may take.
 */
#include "net/framing/packet_endpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "fiber/test_helpers.h"
#include "net/framing/socket_exception.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

// A transport in memory: accepts up to `accept` bytes per write, delivers
// `input` up to `visible`.
class memory_endpoint_t : public packet_endpoint_t {
 public:
  explicit memory_endpoint_t(uint8_t mode, bool frame_writes = false)
      : packet_endpoint_t(mode, frame_writes) {}
  void request_send_notification() override {}
  uint32_t write(const void* bytes, uint32_t length) override {
    // Counts a call that accepts nothing as well, so a count of 0 proves that no frame went
    // through the send buffer.
    ++writes;
    const uint32_t n = std::min(length, accept);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    sent.insert(sent.end(), p, p + n);
    return n;
  }
  uint32_t read(void* buffer, uint32_t length) override {
    // position never passes visible, because feed() only adds input; the unsigned difference
    // cannot wrap.
    const size_t n = std::min<size_t>(length, visible - position);
    if (n) std::memcpy(buffer, input.data() + position, n);
    position += n;
    return static_cast<uint32_t>(n);
  }
  void on_close() override { ++closes; }
  void feed(const bytes_t& bytes) {
    input.insert(input.end(), bytes.begin(), bytes.end());
    // Everything is uncovered before the endpoint resumes, so one feed() may complete several
    // frames. While receiving is off and no frame is in progress, the bytes stay here unread.
    visible = input.size();
    resume_input();
  }

  uint32_t accept = 0xFFFFFFFF;
  bytes_t sent, input;
  size_t position = 0, visible = 0;
  int closes = 0;
  int writes = 0;
};

// A transport taking a frame's prefix and payload in one call, up to
// `accept` bytes of each call.
class two_piece_endpoint_t : public memory_endpoint_t {
 public:
  // Passing true is what makes write_framed_packet() offer frames to write_frame().
  explicit two_piece_endpoint_t(uint8_t mode) : memory_endpoint_t(mode, true) {}
  uint32_t write_frame(const void* prefix, uint32_t prefix_length, const void* payload,
                       uint32_t length) override {
    ++frame_calls;
    const uint32_t head = std::min(prefix_length, accept);
    const uint8_t* p = static_cast<const uint8_t*>(prefix);
    sent.insert(sent.end(), p, p + head);
    // The payload gets what the prefix left of accept: with accept 200 and a prefix of 4, up to
    // 196 bytes. head is at most accept, so the difference cannot wrap.
    const uint32_t body = std::min(length, accept - head);
    const uint8_t* q = static_cast<const uint8_t*>(payload);
    sent.insert(sent.end(), q, q + body);
    return head + body;
  }
  int frame_calls = 0;
};

// The payloads and close results this fiber received from `endpoint`.
struct inbox_t {
  std::vector<std::string> frames;
  std::vector<result_t> closes;
  int connects = 0;
};

// Call it on the owner fiber, as it reads the current fiber's mailbox. It empties that mailbox:
// messages of other endpoints or other types are dropped, so a second call sees only what was
// posted since.
inbox_t drain(const packet_endpoint_t* endpoint) {
  inbox_t inbox;
  for (fiber::msg_ref_t msg = fiber::current()->pop_message(false); msg;
       msg = fiber::current()->pop_message(false)) {
    if (auto* data = endpoint_event<packet_endpoint_t::data_msg_t>(endpoint, msg)) {
      EXPECT_TRUE(data->data.is_valid());
      EXPECT_EQ(data->name(), "data_msg_t");
      // source points at the fiber_bound_t base, which is not the object's only base; endpoint()
      // has to lead back to the whole object.
      EXPECT_EQ(data->endpoint(), endpoint);
      inbox.frames.emplace_back(reinterpret_cast<const char*>(data->data.data()),
                                data->data.size());
    } else if (auto* close = endpoint_event<packet_endpoint_t::close_msg_t>(endpoint, msg)) {
      EXPECT_EQ(close->name(), "close_msg_t");
      inbox.closes.push_back(close->reason);
    } else if (endpoint_event<packet_endpoint_t::connect_msg_t>(endpoint, msg)) {
      ++inbox.connects;
    }
  }
  return inbox;
}

// Builds the endpoint inside the fiber, since its constructor needs a current fiber to attach to.
// The reference given to body is good only until body returns, when the holder lets go of the
// endpoint.
template <class F>
void with_endpoint(uint8_t mode, F body) {
  fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<memory_endpoint_t> endpoint(new memory_endpoint_t(mode));
    body(*endpoint);
  });
}

TEST(packet_endpoint, each_mode_refuses_payloads_at_its_limit) {
  const struct {
    uint8_t mode;
    uint32_t largest;
    const char* refusal;
  } cases[] = {
      {framing_u8, 254, "Maximum packet size exceeded (m1, 255)."},
      {framing_u16, 65534, "Maximum packet size exceeded (m2, 65535)."},
  };
  for (const auto& c : cases) {
    with_endpoint(c.mode, [&](memory_endpoint_t& endpoint) {
      // One byte longer than the largest payload, so that the refused call also points at bytes
      // that exist.
      const std::string payload(c.largest + 1, 'p');
      endpoint.write_framed_packet(payload.data(), c.largest);
      // For these modes the number is also the prefix width: 1 + 254 and 2 + 65534 bytes.
      EXPECT_EQ(endpoint.sent.size(), c.mode + c.largest);
      try {
        endpoint.write_framed_packet(payload.data(), c.largest + 1);
        ADD_FAILURE() << "no exception";
      } catch (const socket_exception_t& e) {
        EXPECT_STREQ(e.what(), c.refusal);
        EXPECT_EQ(e.result(), result_t());
      }
      // Unchanged after the refusal: neither a prefix nor part of the payload went out, and none
      // is left waiting.
      EXPECT_EQ(endpoint.sent.size(), c.mode + c.largest);
      EXPECT_EQ(endpoint.pending_bytes(), 0u);
    });
  }
}

TEST(packet_endpoint, a_non_mode_given_at_construction_refuses_every_payload) {
  // The constructor stores the mode unchecked, whereas set_framing_mode() would ignore 3.
  with_endpoint(3, [](memory_endpoint_t& endpoint) {
    // The bound of a non-mode is 0 and the length must be below it, so even length 0 throws,
    // before the null pointer is used.
    EXPECT_THROW(endpoint.write_framed_packet(nullptr, 0), socket_exception_t);
    EXPECT_TRUE(endpoint.sent.empty());
    endpoint.set_receiving(true);
    endpoint.feed(hex("01 61"));
    // The cutter starts no frame for a mode that is_framing_mode() rejects, so the fed bytes are
    // not even read.
    EXPECT_TRUE(drain(&endpoint).frames.empty());
  });
}

TEST(packet_endpoint, prefixes_modes_and_non_modes) {
  with_endpoint(framing_varint, [](memory_endpoint_t& endpoint) {
    const std::string payload(300, 'x');
    endpoint.write_framed_packet(payload.data(), 300);
    endpoint.write_framed_packet(nullptr, 0);
    // 300 is 2 * 128 + 44: the low seven bits, 0x2c, with the continuation bit give ac, and the 2
    // left over gives 02.
    EXPECT_EQ(bytes_t(endpoint.sent.begin(), endpoint.sent.begin() + 2), hex("ac02"));
    EXPECT_EQ(endpoint.sent.back(), 0x00);  // the empty payload: the prefix alone
    endpoint.sent.clear();
    for (const uint8_t not_a_mode : {3, 6, 255}) endpoint.set_framing_mode(not_a_mode);
    EXPECT_EQ(endpoint.framing_mode(), framing_varint);
    endpoint.set_framing_mode(framing_u32);
    endpoint.write_framed_packet("ab", 2);
    EXPECT_EQ(endpoint.sent, hex("00000002 6162"));
    endpoint.sent.clear();
    endpoint.set_framing_mode(framing_none);
    endpoint.write_framed_packet("ab", 2);
    EXPECT_EQ(endpoint.sent, hex("6162"));
    endpoint.set_receiving(true);
    endpoint.feed(hex("01 61"));  // mode 0 receives nothing
    EXPECT_TRUE(drain(&endpoint).frames.empty());
    // The bytes were left in the transport, not read and thrown away, so a later mode could still
    // cut them.
    EXPECT_EQ(endpoint.position, 0u);
  });
}

TEST(packet_endpoint, receives_frames_as_data_messages) {
  with_endpoint(framing_varint, [](memory_endpoint_t& endpoint) {
    endpoint.set_receiving(true);
    // A var32 prefix one byte per call, then the payload, then an empty one.
    const bytes_t bytes = hex("ac02");
    // ac has its continuation bit set, so the cutter keeps this byte and waits for the rest of the
    // prefix.
    endpoint.feed({bytes[0]});
    endpoint.feed({bytes[1]});
    endpoint.feed(bytes_t(300, 'y'));
    endpoint.feed(hex("00"));
    const inbox_t inbox = drain(&endpoint);
    EXPECT_EQ(inbox.frames, (std::vector<std::string>{std::string(300, 'y'), ""}));
    EXPECT_TRUE(inbox.closes.empty());
  });
  with_endpoint(framing_u32, [](memory_endpoint_t& endpoint) {
    endpoint.set_receiving(true);
    endpoint.feed(hex("00"));
    // Joined to the 00 fed before, this is the prefix 00000003, then abc, then the prefix of a
    // one-byte frame whose payload has not come yet.
    endpoint.feed(hex("000003 616263 00000001"));
    EXPECT_EQ(drain(&endpoint).frames, (std::vector<std::string>{"abc"}));
    endpoint.set_receiving(false);  // mid-frame: this one still arrives, no further one
    // 64 completes the frame already begun. The bytes 00000001 65 behind it stay in the transport
    // while receiving is off.
    endpoint.feed(hex("64 00000001 65"));
    EXPECT_EQ(drain(&endpoint).frames, (std::vector<std::string>{"d"}));
    endpoint.set_receiving(true);
    // Nothing new was fed: turning receiving on cuts the waiting frame by itself.
    EXPECT_EQ(drain(&endpoint).frames, (std::vector<std::string>{"e"}));
  });
}

// The endpoint over its own transport: the same frames whatever the split.
TEST(packet_endpoint, every_split_of_the_input_gives_the_same_frames) {
  for (const uint8_t mode : {framing_u16, framing_u32, framing_varint}) {
    std::vector<std::string> payloads = {"", "ab", std::string(200, 'z'), "c"};
    bytes_t bytes;
    // The endpoint's own output becomes the input below, so writing and reading must agree on
    // every prefix. It is copied out because the endpoint does not outlive this call.
    with_endpoint(mode, [&](memory_endpoint_t& writer) {
      for (const std::string& p : payloads)
        writer.write_framed_packet(p.data(), static_cast<uint32_t>(p.size()));
      bytes = writer.sent;
    });
    fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
      // Both ends are included, so one of the two feeds may be empty.
      for (size_t split = 0; split <= bytes.size(); ++split) {
        base::auto_acquire_t<memory_endpoint_t> endpoint(new memory_endpoint_t(mode));
        endpoint->set_receiving(true);
        endpoint->feed(bytes_t(bytes.begin(), bytes.begin() + split));
        endpoint->feed(bytes_t(bytes.begin() + split, bytes.end()));
        EXPECT_EQ(drain(endpoint.get()).frames, payloads) << int{mode} << " split " << split;
      }
    });
  }
}

TEST(packet_endpoint, bad_lengths_close_the_link) {
  // 00500001 is one above the default limit and 0011 is 17 against a limit of 16. In ffffffff8f
  // the fifth byte still has its continuation bit set, so the prefix does not end in time.
  const struct {
    uint8_t mode;
    const char* bytes;
    uint32_t limit;
    result_t reason;
  } cases[] = {
      {framing_u32, "00500001", frame_cutter_t::default_limit,
       result_t::from_result_code(result_limit_exceeded)},
      {framing_u16, "0011", 16, result_t::from_result_code(result_limit_exceeded)},
      {framing_varint, "ffffffff8f", frame_cutter_t::default_limit,
       result_t::from_result_code(result_protocol_error)},
  };
  for (const auto& c : cases) {
    with_endpoint(c.mode, [&](memory_endpoint_t& endpoint) {
      // Set before any input, as a length is compared with the limit at the moment its prefix is
      // complete.
      endpoint.set_receive_limit(c.limit);
      endpoint.set_receiving(true);
      endpoint.feed(hex(c.bytes));
      // Five zero bytes hold at least one whole empty frame in each of these modes, so a cutter
      // that went on would deliver something. They also show that the close is not posted twice.
      endpoint.feed(hex("00 00 00 00 00"));  // nothing more is cut
      const inbox_t inbox = drain(&endpoint);
      EXPECT_TRUE(inbox.frames.empty());
      ASSERT_EQ(inbox.closes.size(), 1u) << c.bytes;
      EXPECT_EQ(inbox.closes[0], c.reason);
      EXPECT_EQ(endpoint.closes, 1);
      EXPECT_FALSE(endpoint.receiving());
    });
  }
}

// The two-piece write puts the same bytes on the wire as the staged one,
// whatever the transport takes of each call: sizes 0 to 40 kB, the prefix
// or the payload cut short, and frames behind waiting bytes.
TEST(packet_endpoint, a_two_piece_transport_gets_the_bytes_of_the_staged_write) {
  // 127 and 128, and 16383 and 16384, lie on either side of the points where a var32 prefix grows
  // by a byte.
  const uint32_t sizes[] = {0, 1, 127, 128, 300, 16383, 16384, 32765, 32768, 40000};
  // 1 and 2 cut inside the four-byte prefix and 200 inside a payload; 0 takes nothing, so
  // everything ends up in the send buffer.
  const uint32_t accepts[] = {0xFFFFFFFF, 0, 1, 2, 200, 32768};
  for (const uint8_t mode : {framing_u32, framing_varint}) {
    for (const uint32_t accept : accepts) {
      fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
        // Keeps the default accept and takes every write whole, which makes its output the
        // reference.
        base::auto_acquire_t<memory_endpoint_t> staged(new memory_endpoint_t(mode));
        base::auto_acquire_t<two_piece_endpoint_t> pieces(new two_piece_endpoint_t(mode));
        pieces->accept = accept;
        for (const uint32_t size : sizes) {
          std::string payload(size, '\0');
          // Neighbouring bytes differ, so a byte lost or repeated where a call was cut short shows
          // in the comparison.
          for (uint32_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 13 + size);
          staged->write_framed_packet(payload.data(), size);
          pieces->write_framed_packet(payload.data(), size);
        }
        // flush() writes only once, so the cap must be lifted first for a single call to empty the
        // buffer.
        pieces->accept = 0xFFFFFFFF;
        pieces->flush();
        EXPECT_EQ(pieces->pending_bytes(), 0u);
        EXPECT_EQ(pieces->sent, staged->sent) << int{mode} << " accept " << accept;
        // Taking all, each frame is one call and nothing is staged.
        EXPECT_GE(pieces->frame_calls, 1);
        if (accept == 0xFFFFFFFF) {
          // One call for each of the ten sizes, 0 included, since an empty payload still has a
          // prefix to send.
          EXPECT_EQ(pieces->frame_calls, 10);
          EXPECT_EQ(pieces->writes, 0);
        }
      });
    }
  }
}

TEST(packet_endpoint, partial_writes_wait_in_the_send_buffer) {
  with_endpoint(framing_u16, [](memory_endpoint_t& endpoint) {
    // The frame has six bytes, 0004 and abcd. Three are taken, the prefix and the a, and bcd
    // waits.
    endpoint.accept = 3;
    endpoint.write_framed_packet("abcd", 4);
    EXPECT_EQ(endpoint.sent, hex("0004 61"));
    EXPECT_EQ(endpoint.pending_bytes(), 3u);
    endpoint.accept = 0;
    // A transport that takes nothing leaves the waiting bytes as they were, so flushing again
    // neither loses nor repeats any.
    endpoint.flush();
    EXPECT_EQ(endpoint.pending_bytes(), 3u);
    endpoint.accept = 100;
    endpoint.flush();
    EXPECT_EQ(endpoint.sent, hex("0004 61626364"));
    EXPECT_EQ(endpoint.pending_bytes(), 0u);
    endpoint.post_connected();
    endpoint.post_closed(result_t::from_result_code(result_closed));
    const inbox_t inbox = drain(&endpoint);
    EXPECT_EQ(inbox.connects, 1);
    EXPECT_EQ(inbox.closes, (std::vector<result_t>{result_t::from_result_code(result_closed)}));
    EXPECT_EQ(endpoint.owner_fiber_id(), fiber::current()->id());
    // This transport does not override the address getters, so the base class's default answers
    // here.
    EXPECT_EQ(endpoint.local_address().kind(), net_address_t::kind_invalid);
  });
}

}  // namespace
}  // namespace tqnet
