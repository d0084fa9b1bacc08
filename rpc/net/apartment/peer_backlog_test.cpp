#include "rpc/net/apartment/peer_backlog.h"

#include <gtest/gtest.h>

namespace quiver_impl {
namespace {

TEST(peer_backlog, each_peer_has_its_own_room_in_messages_and_bytes) {
  peer_backlog_t backlog(2, 100);
  EXPECT_TRUE(backlog.admit(1, 10));
  EXPECT_TRUE(backlog.admit(1, 10));
  EXPECT_FALSE(backlog.admit(1, 10));   // third message
  EXPECT_TRUE(backlog.admit(2, 100));   // another peer: all its bytes
  EXPECT_FALSE(backlog.admit(2, 1));    // and not a byte more
  EXPECT_FALSE(backlog.admit(3, 101));  // one message above the bytes
  EXPECT_EQ(backlog.dropped(1), 1u);
  EXPECT_EQ(backlog.dropped(2), 1u);
  EXPECT_EQ(backlog.dropped(3), 1u);
  EXPECT_EQ(backlog.dropped(4), 0u);
  // A message that ran makes room again; the refusals stay counted until ended.
  backlog.taken(1, 10);
  EXPECT_TRUE(backlog.admit(1, 10));
  EXPECT_EQ(backlog.dropped(1), 1u);
  EXPECT_EQ(backlog.end_drops(1), 1u);
  EXPECT_EQ(backlog.dropped(1), 0u);
  EXPECT_FALSE(backlog.admit(1, 10));
  EXPECT_EQ(backlog.dropped(1), 1u);
}

TEST(peer_backlog, bytes_count_up_to_the_bound_and_clearing_forgets_everything) {
  peer_backlog_t backlog(10, 100);
  EXPECT_TRUE(backlog.admit(1, 60));
  EXPECT_FALSE(backlog.admit(1, 41));
  EXPECT_TRUE(backlog.admit(1, 40));
  backlog.taken(1, 60);
  EXPECT_TRUE(backlog.admit(1, 60));
  // More taken than counted never wraps the tally.
  backlog.taken(1, 1000);
  backlog.taken(1, 1000);
  backlog.taken(1, 1000);
  EXPECT_TRUE(backlog.admit(1, 100));
  backlog.clear();
  EXPECT_EQ(backlog.dropped(1), 0u);
  EXPECT_TRUE(backlog.admit(1, 100));
}

}  // namespace
}  // namespace quiver_impl
