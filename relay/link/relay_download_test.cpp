// The chunked download over a packet connection whose link is an in-memory
// pipe; a child fiber plays the relay and answers the 0x1f requests.

#include "relay/link/relay_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/crypto/digest.h"
#include "base/wire/data_reader.h"
#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/net_test_util.h"
#include "net/packet_channel_test_util.h"
#include "net/packets/relay_replies.h"
#include "relay/vconn/packet_conn_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using test::pipe_ref_t;
using test::pipe_stream_t;

// Hands the blob-transfer replies to the request table.
class download_conn_t : public test::test_conn_t {
 public:
  bool handle_message(const fiber::msg_ref_t& msg) override {
    if (auto reply = packet_from<update_reply_t>(msg)) {
      on_reply(reply);
      return true;
    }
    return test_conn_t::handle_message(msg);
  }
};

bytes_t sha256(const bytes_t& bytes) {
  base::digest_t digest(base::digest_t::algorithm_sha256);
  digest.update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const base::auto_blob_t out = digest.final();
  return bytes_t(out.data(), out.data() + out.size());
}

struct relay_t {
  // What it serves.
  bytes_t content;
  uint32_t chunk_size = 300;
  uint32_t total_override = 0;  // when not 0, announced instead of the size
  bool wrong_digest = false;
  int fail_chunk = -1;                                // answered with code 23
  bool silent_chunks = false;                         // chunk requests are never answered
  fiber::test::manual_scheduler_t* manual = nullptr;  // moved on by 31 s when silent

  // What it saw.
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> chunk_indices;
  uint32_t open_first = 99;
  uint32_t most_in_flight = 0;
  bool closed = false;

  uint32_t total() const {
    return total_override ? total_override : static_cast<uint32_t>(content.size());
  }
};

void put_u32(bytes_t& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bytes_t reply(uint32_t id, uint8_t code) {
  bytes_t out = {0x00, 0x00, 0x20, 0x00};
  put_u32(out, id);
  out.push_back(code);
  return out;
}

// Plays the relay on the far end until its fiber is asked to quit.
void serve(relay_t& relay, const pipe_ref_t& pipe) {
  packet_stream_ref_t stream(new packet_stream_t(framing_u16));
  stream->set_base_stream(pipe);
  struct chunk_t {
    uint32_t id, index;
  };
  std::vector<chunk_t> batch;
  uint32_t requested = 0;
  const uint64_t chunk_count =
      relay.chunk_size ? (uint64_t{relay.total()} + relay.chunk_size - 1) / relay.chunk_size : 0;
  auto answer_chunk = [&](const chunk_t& c) {
    bytes_t frame;
    if (relay.fail_chunk == static_cast<int>(c.index)) {
      frame = reply(c.id, 23);
    } else {
      frame = reply(c.id, 1);
      frame.push_back(3);
      const size_t from =
          std::min<size_t>(size_t{c.index} * relay.chunk_size, relay.content.size());
      const size_t to = std::min<size_t>(from + relay.chunk_size, relay.content.size());
      put_u32(frame, static_cast<uint32_t>(to - from));
      frame.insert(frame.end(), relay.content.begin() + static_cast<long>(from),
                   relay.content.begin() + static_cast<long>(to));
    }
    stream->write_packet(frame.data(), static_cast<uint32_t>(frame.size()));
  };
  for (int guard = 0; guard < 10000; ++guard) {
    base::auto_blob_t payload;
    if (!result_is_success(stream->read_packet(payload, base::deadline_t::starting_now(0)))) return;
    base::prot::data_reader_be_t reader(payload.data(), payload.size());
    uint16_t tag = 0;
    uint8_t id = 0, revision = 0, kind = 0;
    uint32_t request = 0, first = 0, second = 0;
    reader.read_u16(tag);
    reader.read_u8(id);
    reader.read_u8(revision);
    reader.read_u32(request);
    reader.read_u8(kind);
    reader.read_u32(first);
    EXPECT_EQ(id, 0x1f);
    relay.kinds.push_back(kind);
    bytes_t frame = reply(request, 1);
    if (kind == 1) {
      frame.push_back(1);
      put_u32(frame, 0);
      put_u32(frame, relay.total());
      put_u32(frame, relay.chunk_size);
      bytes_t digest = sha256(relay.content);
      if (relay.wrong_digest) digest[0] ^= 1;
      put_u32(frame, static_cast<uint32_t>(digest.size()));
      frame.insert(frame.end(), digest.begin(), digest.end());
    } else if (kind == 2) {
      relay.open_first = first;
      frame.push_back(2);
      put_u32(frame, 0);
      put_u32(frame, 0x4711);
    } else if (kind == 3) {
      reader.read_u32(second);
      EXPECT_EQ(first, 0x4711u);
      relay.chunk_indices.push_back(second);
      batch.push_back(chunk_t{request, second});
      ++requested;
      relay.most_in_flight = std::max<uint32_t>(relay.most_in_flight, batch.size());
      if (relay.silent_chunks) {
        if (relay.manual && batch.size() == std::min<uint64_t>(10, chunk_count))
          relay.manual->clock.advance_ms(31000);
        continue;
      }
      // A full window is answered backwards: every chunk but the lowest
      // arrives ahead of its turn.
      const uint64_t expected = std::min<uint64_t>(10, chunk_count - (requested - batch.size()));
      if (batch.size() < expected) continue;
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) answer_chunk(*it);
      batch.clear();
      continue;
    } else if (kind == 4) {
      relay.closed = true;  // answered below; the link stays up until the join
      frame.push_back(4);
    }
    stream->write_packet(frame.data(), static_cast<uint32_t>(frame.size()));
  }
}

struct listener_t : download_listener_t {
  void on_data(const base::auto_blob_t& bytes) override {
    data.insert(data.end(), bytes.data(), bytes.data() + bytes.size());
    ++chunks;
  }
  void on_progress(std::int64_t, std::uint32_t total, std::uint32_t received, std::uint32_t,
                   bool finished) override {
    last_total = total;
    last_received = received;
    if (finished) ++finishes;
  }
  bytes_t data;
  int chunks = 0;
  int finishes = 0;
  uint32_t last_total = 0, last_received = 0;
};

struct outcome_t {
  result_t result;
  uint64_t chunk_count = 0;
  listener_t listener;
  std::vector<std::string> leftover;  // the downloading fiber's mailbox afterwards
};

// Runs one download of "update.pkg" against `relay`; `before` runs on the
// downloading fiber first.
template <class F>
outcome_t run_download(relay_t& relay, F before, bool open_flag = true) {
  outcome_t out;
  auto body = [&](fiber::scheduler_t& scheduler) {
    base::auto_acquire_t<download_conn_t> conn(new download_conn_t);
    conn->start();
    pipe_ref_t near, far;
    pipe_stream_t::make_pair(near, far);
    far->detach();
    fiber::fiber_ref_t peer = fiber::spawn_child(
        &scheduler,
        [&] {
          far->attach();
          serve(relay, far);
        },
        base::string_t());
    conn->link_up(near);
    before(*conn);
    relay_download_t download(conn.get());
    download.set_listener(&out.listener);
    out.result = download.download(base::string_t("update.pkg"), open_flag);
    out.chunk_count = download.chunk_count();
    peer->join();
    for (fiber::msg_ref_t m = fiber::current()->pop_message(false); m;
         m = fiber::current()->pop_message(false))
      out.leftover.push_back(fiber::test::tag_of(m));
  };
  if (relay.manual) {
    fiber::test::hang_guard_t guard(relay.manual->scheduler);
    fiber::spawn(&relay.manual->scheduler, [&] { body(relay.manual->scheduler); });
    EXPECT_EQ(relay.manual->scheduler.run(), 0u);
  } else {
    test::run_on_fiber(body);
  }
  return out;
}

bytes_t counting(size_t n) {
  bytes_t out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

TEST(relay_download, four_chunks_arrive_backwards_and_are_delivered_in_order) {
  relay_t relay;
  relay.content = counting(1000);
  const outcome_t out = run_download(relay, [](packet_conn_t&) {});
  EXPECT_EQ(out.result, result_t::from_result_code(result_success));
  EXPECT_EQ(out.chunk_count, 4u);
  EXPECT_EQ(out.listener.data, relay.content);  // the last chunk is 100 bytes
  EXPECT_EQ(out.listener.chunks, 4);
  EXPECT_EQ(out.listener.finishes, 1);
  EXPECT_EQ(out.listener.last_received, 1000u);
  EXPECT_EQ(relay.kinds, (std::vector<uint8_t>{1, 2, 3, 3, 3, 3, 4}));
  EXPECT_EQ(relay.open_first, 1u);
  EXPECT_TRUE(relay.closed);
}

TEST(relay_download, window_of_ten_over_fifty_chunks) {
  relay_t relay;
  relay.chunk_size = 64;
  relay.content = counting(50 * 64 - 10);
  const outcome_t out = run_download(
      relay, [](packet_conn_t&) {}, false);
  EXPECT_EQ(out.result, result_t::from_result_code(result_success));
  EXPECT_EQ(out.listener.data, relay.content);
  EXPECT_EQ(relay.most_in_flight, 10u);
  ASSERT_EQ(relay.chunk_indices.size(), 50u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(relay.chunk_indices[i], i);
  EXPECT_EQ(relay.open_first, 0u);
}

TEST(relay_download, failures_still_send_the_close) {
  {
    relay_t relay;
    relay.content = counting(1000);
    relay.wrong_digest = true;
    const outcome_t out = run_download(relay, [](packet_conn_t&) {});
    EXPECT_EQ(out.result, result_t::from_result_code(result_hash_mismatch));
    EXPECT_EQ(out.listener.finishes, 0);
    EXPECT_TRUE(relay.closed);
  }
  {
    relay_t relay;
    relay.content = counting(1000);
    relay.fail_chunk = 2;
    const outcome_t out = run_download(relay, [](packet_conn_t&) {});
    EXPECT_EQ(out.result, result_t::from_tqnet_code(tqnet_not_found));
    EXPECT_TRUE(relay.closed);
  }
  {
    relay_t relay;
    relay.content = counting(10);
    relay.chunk_size = 0;
    const outcome_t out = run_download(relay, [](packet_conn_t&) {});
    EXPECT_EQ(out.result, result_t::from_result_code(result_invalid_state));
    EXPECT_EQ(relay.kinds, (std::vector<uint8_t>{1}));
  }
}

TEST(relay_download, chunk_count_is_computed_in_64_bits) {
  // 0xFFFFFFFF bytes in chunks of 2: a 32-bit sum would wrap to 0 chunks.
  relay_t relay;
  relay.content = counting(4);
  relay.total_override = 0xFFFFFFFF;
  relay.chunk_size = 2;
  relay.fail_chunk = 0;
  const outcome_t out = run_download(relay, [](packet_conn_t&) {});
  EXPECT_EQ(out.chunk_count, 0x80000000u);
  EXPECT_EQ(out.result, result_t::from_tqnet_code(tqnet_not_found));
  EXPECT_EQ(relay.most_in_flight, 10u);
  EXPECT_TRUE(relay.closed);
}

TEST(relay_download, empty_blob_and_foreign_messages) {
  relay_t relay;  // nothing to fetch: the digest of no bytes is compared
  const outcome_t out = run_download(relay, [&](packet_conn_t& conn) {
    fiber::fiber_t* self = fiber::current();
    // An error for a request that is not outstanding, and a message of
    // someone else: both survive the download.
    fiber::post(self, fiber::msg_ref_t(new packet_conn_t::request_error_msg_t(
                          &conn, 9999, result_t::from_result_code(result_timeout))));
    fiber::post(self, fiber::test::tag("other"));
  });
  EXPECT_EQ(out.result, result_t::from_result_code(result_success));
  EXPECT_EQ(out.chunk_count, 0u);
  EXPECT_EQ(out.listener.finishes, 1);
  EXPECT_EQ(relay.kinds, (std::vector<uint8_t>{1, 2, 4}));
  std::vector<std::string> kept;
  for (const std::string& name : out.leftover)
    if (name == "other" || name == "request_error_msg_t") kept.push_back(name);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"other", "request_error_msg_t"}));
}

TEST(relay_download, inactivity_time_out_on_the_scheduler_clock) {
  fiber::test::manual_scheduler_t manual;
  relay_t relay;
  relay.content = counting(1000);
  relay.silent_chunks = true;
  relay.manual = &manual;
  const outcome_t out = run_download(relay, [](packet_conn_t&) {});
  EXPECT_EQ(out.result, result_t::from_result_code(result_timeout));
  EXPECT_EQ(relay.chunk_indices.size(), 4u);
  EXPECT_TRUE(relay.closed);
}

}  // namespace
}  // namespace tqnet
