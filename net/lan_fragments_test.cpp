#include "net/lan_fragments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_test_util.h"

namespace tqnet {
namespace {

using fragments_t = base::data::array_t<base::auto_blob_t>;

base::auto_blob_t payload_of(std::size_t n) {
  base::auto_blob_t blob(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) blob.data()[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return blob;
}

std::vector<base::auto_blob_t> delivered() {
  std::vector<base::auto_blob_t> out;
  fiber::fiber_t* self = fiber::current();
  for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
    if (auto* d = fiber::msg_cast<fragment_data_t>(m)) out.push_back(d->payload);
  return out;
}

const net_address_t alice = net_address_t::from_text("10.0.0.1:5000");
const net_address_t bob = net_address_t::from_text("10.0.0.2:5000");

TEST(lan_fragments, split_sizes_and_header) {
  fragment_reassembler_t r(8192);
  fragments_t f;
  split_into_fragments(f, r, payload_of(8192));
  ASSERT_EQ(f.count(), 1u);
  EXPECT_EQ(f[0].size(), fragment_header_size + 8192);
  EXPECT_EQ(f[0].data()[0], 0x42);
  split_into_fragments(f, r, payload_of(8193));
  ASSERT_EQ(f.count(), 2u);
  EXPECT_EQ(f[1].size(), fragment_header_size + 1);
  // index 1 of count 2
  EXPECT_EQ(f[1].data()[9], 0);
  EXPECT_EQ(f[1].data()[10], 1);
  EXPECT_EQ(f[1].data()[12], 2);
  split_into_fragments(f, r, base::auto_blob_t());
  EXPECT_EQ(f.count(), 0u);
}

TEST(lan_fragments, reassembly_out_of_order_per_sender_and_repeats) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    fragment_reassembler_t r(100);
    const base::auto_blob_t payload = payload_of(250);
    fragments_t f;
    split_into_fragments(f, r, payload);
    ASSERT_EQ(f.count(), 3u);
    EXPECT_TRUE(r.add_fragment(f[2], alice));
    EXPECT_TRUE(r.add_fragment(f[1], bob));
    EXPECT_TRUE(r.add_fragment(f[2], alice));  // repeat
    EXPECT_TRUE(r.add_fragment(f[0], alice));
    EXPECT_TRUE(delivered().empty());  // alice still lacks index 1
    EXPECT_TRUE(r.add_fragment(f[1], alice));
    std::vector<base::auto_blob_t> got = delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], payload);
    EXPECT_EQ(r.pending_count(), 1u);  // bob's
    EXPECT_TRUE(r.add_fragment(f[0], bob));
    EXPECT_TRUE(r.add_fragment(f[2], bob));
    ASSERT_EQ(delivered().size(), 1u);
    EXPECT_EQ(r.pending_count(), 0u);

    // A single fragment is delivered at once.
    split_into_fragments(f, r, payload_of(10));
    EXPECT_TRUE(r.add_fragment(f[0], alice));
    EXPECT_EQ(delivered().size(), 1u);
  });
}

TEST(lan_fragments, foreign_bad_and_truncated_datagrams) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    fragment_reassembler_t r(100);
    const std::uint8_t foreign[] = {0x41, 1, 2};
    EXPECT_FALSE(r.add_fragment(base::auto_blob_t(foreign, 3), alice));
    EXPECT_FALSE(r.add_fragment(base::auto_blob_t(), alice));
    fragments_t f;
    split_into_fragments(f, r, payload_of(150));
    EXPECT_FALSE(r.add_fragment(f[0].slice(0, f[0].size() - 1), alice));
    base::auto_blob_t bad_index(f[0].data(), f[0].size());
    bad_index.data()[10] = 2;  // index 2 of count 2
    EXPECT_FALSE(r.add_fragment(bad_index, alice));
    fragment_reassembler_t small(50);
    EXPECT_FALSE(small.add_fragment(f[0], alice));  // 100 bytes over its maximum
    base::auto_blob_t huge_count(f[0].data(), f[0].size());
    huge_count.data()[11] = 0xFF;
    huge_count.data()[12] = 0xFF;
    EXPECT_FALSE(r.add_fragment(huge_count, alice));
    EXPECT_EQ(r.pending_count(), 0u);
  });
}

TEST(lan_fragments, old_entries_are_purged_and_pending_is_bounded) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    fiber::manual_time_source_t clock;
    fragment_reassembler_t r(100, &clock);
    const base::auto_blob_t payload = payload_of(200);
    fragments_t f;
    split_into_fragments(f, r, payload);
    EXPECT_TRUE(r.add_fragment(f[0], alice));
    clock.advance_ms(10000);
    // The old half is gone: this starts a new partial payload.
    EXPECT_TRUE(r.add_fragment(f[1], alice));
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(r.pending_count(), 1u);
    EXPECT_TRUE(r.add_fragment(f[0], alice));
    EXPECT_EQ(delivered().size(), 1u);

    // One sender cannot hold more than its share; the oldest make way.
    fragments_t oldest, newest;
    for (int i = 0; i < 20; ++i) {
      split_into_fragments(f, r, payload_of(150 + static_cast<std::size_t>(i)));
      EXPECT_TRUE(r.add_fragment(f[0], bob));
      if (i == 0) oldest = f;
      if (i == 19) newest = f;
    }
    EXPECT_EQ(r.pending_count(), fragment_reassembler_t::max_pending_per_sender);
    EXPECT_TRUE(r.add_fragment(newest[1], bob));
    const std::vector<base::auto_blob_t> completed = delivered();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].size(), 169u);
    r.add_fragment(oldest[1], bob);  // its first half was dropped
    EXPECT_TRUE(delivered().empty());
    for (int i = 0; i < 100; ++i) {
      split_into_fragments(f, r, payload_of(150 + static_cast<std::size_t>(i)));
      net_address_t sender(
          base::ip_address_t(base::ipv4_address_t(10, 1, 0, static_cast<std::uint8_t>(i))), 1);
      EXPECT_TRUE(r.add_fragment(f[0], sender));
    }
    EXPECT_EQ(r.pending_count(), fragment_reassembler_t::max_pending);
  });
}

}  // namespace
}  // namespace tqnet
