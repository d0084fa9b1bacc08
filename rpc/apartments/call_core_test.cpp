#include "rpc/apartments/call_core.h"

#include <gtest/gtest.h>

#include "rpc/kit/factory_registry.h"
#include "rpc/kit/kit.h"

namespace quiver {
namespace {

using bytes_t = std::vector<std::uint8_t>;
bytes_t bytes_of(const base::auto_blob_t& blob) {
  return bytes_t(blob.data(), blob.data() + blob.size());
}

class empty_call_t final : public call_t {
 public:
  void write_arguments(i_stream_writer_t&) override {}
  void read_results(i_stream_reader_t& in) override { result = in.read_u32(); }
  std::uint32_t result = 0;
};

struct core_fixture_t {
  explicit core_fixture_t(bool network)
      : owner("test_apartment"),
        trace(new rpc_trace_t()),
        core(owner, 0, network, nullptr, nullptr, nullptr, trace.get()) {}
  thread_owner_t owner;
  base::auto_acquire_t<rpc_trace_t> trace;
  call_core_t core;
};

TEST(call_core, call_and_reply_layouts) {
  core_fixture_t native(false);
  empty_call_t call;
  base::auto_blob_t one_way;
  native.core.write_call(call, rpc_address_t{}, guid_t{1, 2}, nullptr, one_way, nullptr);
  bytes_t expected{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  expected[0] = 1;
  expected[1] = 1;
  expected[9] = 2;
  EXPECT_EQ(bytes_of(one_way), expected);

  core_fixture_t network(true);
  base::auto_blob_t framed;
  network.core.write_call(call, rpc_address_t{1, 2, 3, 4}, guid_t{1, 2}, nullptr, framed, nullptr);
  ASSERT_EQ(framed.size(), 1u + 28u + 19u);
  EXPECT_EQ(framed.data()[0], 5);
  EXPECT_EQ(framed.data()[29], 1);  // is call
  EXPECT_EQ(framed.data()[37], 1);  // first word, big-endian
  EXPECT_EQ(framed.data()[45], 2);

  pending_call_t pending;
  pending.call = &call;
  pending.call_id = 0x0102030405060708ull;
  base::auto_blob_t waiting;
  native.core.write_call(call, rpc_address_t{}, guid_t{1, 2}, &pending, waiting, nullptr);
  EXPECT_EQ(waiting.size(), 19u + 8u + 28u);
  EXPECT_EQ(native.core.pending_count(), 1u);

  call_record_t failed;
  failed.call_id = 0x0102030405060708ull;
  failed.result = rc::e_invalidarg;
  base::auto_blob_t reply;
  native.core.write_reply(failed, reply, nullptr);
  EXPECT_EQ(bytes_of(reply), (bytes_t{0, 8, 7, 6, 5, 4, 3, 2, 1, 1, 0x57, 0x00, 0x07, 0x80}));

  // The failed reply completes the pending call with its code.
  std::vector<call_record_t> records;
  logout_map_t logouts;
  EXPECT_TRUE(native.core.read_message(reply, records, logouts));
  EXPECT_EQ(pending.state, 2u);
  EXPECT_EQ(pending.result, rc::e_invalidarg);
  EXPECT_EQ(native.core.pending_count(), 0u);
}

// The 28-byte address {thread, process, fiber, network} in either order.
bytes_t address_bytes(bool big, std::uint32_t t, std::uint32_t p, std::uint32_t f,
                      std::uint64_t n) {
  bytes_t out;
  auto put = [&](std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big ? width - 1 - i : i);
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  };
  put(4, 4);
  put(24, 4);
  put(t, 4);
  put(p, 4);
  put(f, 4);
  put(n, 8);
  return out;
}

TEST(call_core, waiting_call_and_failed_reply_in_both_forms) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "native");
    auto word = [&](std::uint64_t v, int width) {
      bytes_t out;
      for (int i = 0; i < width; ++i) {
        const int shift = 8 * (network ? width - 1 - i : i);
        out.push_back(static_cast<std::uint8_t>(v >> shift));
      }
      return out;
    };
    auto append = [](bytes_t& to, const bytes_t& more) {
      to.insert(to.end(), more.begin(), more.end());
    };
    core_fixture_t fixture(network);
    empty_call_t call;
    pending_call_t pending;
    pending.call = &call;
    pending.call_id = 0x0102030405060708ull;
    pending.reply_to = rpc_address_t{11, 12, 13, 0x0a0b0c0d0e0f1011ull};
    base::auto_blob_t message;
    fixture.core.write_call(call, rpc_address_t{1, 2, 3, 4}, guid_t{0x1112131415161718ull, 2},
                            &pending, message, nullptr);
    bytes_t expected;
    if (network) {
      expected.push_back(5);
      append(expected, address_bytes(true, 1, 2, 3, 4));
    }
    expected.push_back(1);  // is call
    append(expected, word(0x1112131415161718ull, 8));
    append(expected, word(2, 8));
    expected.push_back(1);  // has reply
    append(expected, word(0x0102030405060708ull, 8));
    append(expected, address_bytes(network, 11, 12, 13, 0x0a0b0c0d0e0f1011ull));
    expected.push_back(0);  // no trace
    EXPECT_EQ(bytes_of(message), expected);

    call_record_t failed;
    failed.call_id = 0x0102030405060708ull;
    failed.reply_address = rpc_address_t{11, 12, 13, 0x0a0b0c0d0e0f1011ull};
    failed.result = rc::e_invalidarg;
    base::auto_blob_t reply;
    fixture.core.write_reply(failed, reply, nullptr);
    expected.clear();
    if (network) {
      expected.push_back(5);
      append(expected, address_bytes(true, 11, 12, 13, 0x0a0b0c0d0e0f1011ull));
    }
    expected.push_back(0);  // is reply
    append(expected, word(0x0102030405060708ull, 8));
    expected.push_back(1);  // failed
    append(expected, word(0x80070057u, 4));
    EXPECT_EQ(bytes_of(reply), expected);

    std::vector<call_record_t> records;
    logout_map_t logouts;
    fixture.core.read_message(reply, records, logouts);
    EXPECT_EQ(pending.state, 2u);
    EXPECT_EQ(pending.result, rc::e_invalidarg);
  }
}

TEST(call_core, replies_that_do_not_match_or_do_not_read) {
  core_fixture_t native(false);
  empty_call_t call;
  pending_call_t pending;
  pending.call = &call;
  pending.call_id = 77;
  base::auto_blob_t message;
  native.core.write_call(call, rpc_address_t{}, guid_t{1, 2}, &pending, message, nullptr);

  std::vector<call_record_t> records;
  logout_map_t logouts;
  call_record_t other;
  other.call_id = 78;
  base::auto_blob_t unknown;
  native.core.write_reply(other, unknown, nullptr);
  try {
    native.core.read_message(unknown, records, logouts);
    FAIL();
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::deserialize_error);
  }
  EXPECT_EQ(pending.state, 0u);
  EXPECT_EQ(native.core.pending_count(), 1u);

  // A success reply without the u32 the call reads fails the call.
  call_record_t ok;
  ok.call_id = 77;
  base::auto_blob_t short_reply;
  native.core.write_reply(ok, short_reply, nullptr);
  EXPECT_THROW(native.core.read_message(short_reply, records, logouts), except_t);
  EXPECT_EQ(pending.state, 2u);
  EXPECT_EQ(pending.result, rc::read_boundary_error);
}

TEST(call_core, between_machines_the_transports_sender_decides) {
  core_fixture_t network(true);
  empty_call_t call;
  pending_call_t pending;
  pending.call = &call;
  pending.call_id = 41;
  pending.target = rpc_address_t{1, 2, 3, 20};
  base::auto_blob_t message;
  // A call to machine 20.
  network.core.write_call(call, rpc_address_t{1, 2, 3, 20}, guid_t{1, 2}, &pending, message,
                          nullptr);
  call_record_t answer;
  answer.call_id = 41;
  answer.result = rc::e_invalidarg;
  base::auto_blob_t reply;
  network.core.write_reply(answer, reply, nullptr);
  std::vector<call_record_t> records;
  logout_map_t logouts;
  // Machine 30 cannot answer a call made to 20.
  EXPECT_THROW(network.core.read_message(reply, records, logouts, 30), except_t);
  EXPECT_EQ(pending.state, 0u);
  EXPECT_EQ(network.core.pending_count(), 1u);
  EXPECT_TRUE(network.core.read_message(reply, records, logouts, 20));
  EXPECT_EQ(pending.state, 2u);
  EXPECT_EQ(pending.result, rc::e_invalidarg);

  // A call names its reply address; the machine it goes back to is the sender.
  pending_call_t other;
  other.call = &call;
  other.call_id = 42;
  other.reply_to = rpc_address_t{11, 12, 13, 99};
  base::auto_blob_t forged;
  network.core.write_call(call, rpc_address_t{1, 2, 3, 0}, guid_t{0xdead, 0xbeef}, &other, forged,
                          nullptr);
  network.core.forget(42);
  EXPECT_FALSE(network.core.read_message(forged, records, logouts, 30));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].reply_address, (rpc_address_t{11, 12, 13, 30}));
}

TEST(call_core, calls_that_cannot_run_still_get_an_error_reply) {
  core_fixture_t native(false);
  empty_call_t call;
  pending_call_t pending;
  pending.call = &call;
  pending.call_id = 5;
  base::auto_blob_t message;
  native.core.write_call(call, rpc_address_t{9, 0, 0, 0}, guid_t{0xdead, 0xbeef}, &pending, message,
                         nullptr);
  std::vector<call_record_t> records;
  logout_map_t logouts;
  EXPECT_FALSE(native.core.read_message(message, records, logouts));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].has_reply);
  EXPECT_EQ(records[0].result, rc::deserialize_error);
  native.core.invoke(records[0]);  // does nothing
  base::auto_blob_t reply;
  native.core.write_reply(records[0], reply, nullptr);
  native.core.read_message(reply, records, logouts);
  EXPECT_EQ(pending.state, 2u);
  EXPECT_EQ(pending.result, rc::deserialize_error);

  // Without a reply there is nobody to tell: the message is refused.
  base::auto_blob_t one_way;
  native.core.write_call(call, rpc_address_t{}, guid_t{0xdead, 0xbeef}, nullptr, one_way, nullptr);
  EXPECT_THROW(native.core.read_message(one_way, records, logouts), except_t);
}

TEST(call_core, trace_counts_travel_with_the_calls) {
  core_fixture_t native(false);
  native.trace->start("t");
  native.trace->count = 4;
  empty_call_t call;
  base::auto_blob_t message;
  native.core.write_call(call, rpc_address_t{}, mid_rpc_addr_logout, nullptr, message, nullptr);
  // The sender's count stays; the message carries count + 1 and the name.
  EXPECT_EQ(native.trace->count, 4u);
  const bytes_t b = bytes_of(message);
  ASSERT_GE(b.size(), 19u + 4u + 6u);
  EXPECT_EQ(b[18], 1);
  EXPECT_EQ(b[19], 5);

  call_record_t record;
  record.invoker =
      get_factory_registry()->get_invoker_factory(mid_rpc_addr_logout)->create_invoker(nullptr);
  record.trace = trace_record_t{true, 5, "t", mid_rpc_addr_logout};
  core_fixture_t callee(false);
  callee.core.invoke(record);
  // The callee's trace ends inactive after the call.
  EXPECT_FALSE(callee.trace->active);
  EXPECT_EQ(callee.trace->count, 6u);
}

}  // namespace
}  // namespace quiver
