// The table of unanswered open requests: replacement by id, expiry, and the
// oldest entry giving way when the table is full.

#include "relay/vconn/pending_opens.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/packets/packet_aliases.h"

namespace tqnet {
namespace {

using table_t = pending_opens_t<vconn_open_packet_t>;
using open_ref_t = base::auto_acquire_t<vconn_open_packet_t>;

open_ref_t open_from(std::uint16_t id) {
  return open_ref_t(new vconn_open_packet_t(connection_flags_t(), 0, id, ip_endpoint_list_t()));
}

TEST(pending_opens, replaced_by_id_taken_once_bounded_and_expiring) {
  table_t table;
  table.set_limits(60000, 3);
  table.store(5, open_from(1));
  table.store(5, open_from(2));
  EXPECT_EQ(table.count(), 1u);
  ASSERT_TRUE(table.find(5));
  EXPECT_EQ(table.find(5)->number, 2);
  EXPECT_EQ(table.take(5)->number, 2);
  EXPECT_FALSE(table.take(5));

  for (std::uint32_t id = 1; id <= 5; ++id)
    table.store(id, open_from(static_cast<std::uint16_t>(id)));
  EXPECT_EQ(table.count(), 3u);
  EXPECT_FALSE(table.find(1));
  EXPECT_FALSE(table.find(2));
  EXPECT_TRUE(table.find(3));

  table_t brief;
  brief.set_limits(5, 10);
  brief.store(1, open_from(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(brief.find(1));
  EXPECT_EQ(brief.count(), 0u);
}

}  // namespace
}  // namespace tqnet
