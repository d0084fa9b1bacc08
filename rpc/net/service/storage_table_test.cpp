#include "rpc/net/service/storage_table.h"

#include <gtest/gtest.h>

#include "rpc/net/service/connect_future.h"

namespace quiver_impl {
namespace {

TEST(storage_table, first_entry_stays_and_peers_see_own_client_id) {
  struct object_t final : quiver::object_t<quiver::i_base_t> {};
  storage_table_t table;
  const guid_t id{1, 2};
  storage_entry_t first{{{1, 2, 3, 0}, {5, 6}, 0x1000, 0}, quiver::unknown_ref_t(new object_t())};
  storage_entry_t second{{{9, 9, 9, 0}, {5, 6}, 0x2000, 0}, quiver::unknown_ref_t(new object_t())};
  EXPECT_TRUE(table.set(id, first));
  EXPECT_FALSE(table.set(id, second));
  EXPECT_EQ(table.get_object(id), first.object);
  const quiver::object_ref_t seen = table.reference_for_peer(id, 0x42);
  EXPECT_EQ(seen.owner, (quiver::rpc_address_t{1, 2, 3, 0x42}));
  EXPECT_EQ(seen.object, 0x1000u);
  EXPECT_EQ(table.reference_for_peer({7, 7}, 0x42), quiver::object_ref_t{});
  EXPECT_FALSE(table.get_object({7, 7}));
  EXPECT_TRUE(table.unset(id));
  EXPECT_FALSE(table.unset(id));
  table.set(id, second);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
}

TEST(connect_future, records_outcome) {
  base::auto_acquire_t<tqnet_connect_future_t> future(new tqnet_connect_future_t());
  EXPECT_FALSE(future->done());
  future->callback(static_cast<std::int32_t>(0xA0010A09));
  EXPECT_TRUE(future->done());
  EXPECT_EQ(static_cast<std::uint32_t>(future->code()), 0xA0010A09u);
}

}  // namespace
}  // namespace quiver_impl
