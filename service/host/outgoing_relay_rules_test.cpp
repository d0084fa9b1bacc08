#include "service/host/outgoing_relay_rules.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(outgoing_relay_rules, frontend_tokens_reach_the_peer_under_its_kinds) {
  EXPECT_EQ(peer_token_kind(0), 1u);
  EXPECT_EQ(peer_token_kind(1), 2u);
  EXPECT_EQ(peer_token_kind(2), 4u);  // an invitation token
  EXPECT_FALSE(peer_token_kind(3).has_value());
  EXPECT_FALSE(peer_token_kind(0xFFFFFFFF).has_value());
}

TEST(outgoing_relay_rules, peer_information_flags_follow_the_version) {
  const std::uint32_t expected[] = {0, 0, 2, 6, 6};
  for (std::uint32_t version = 0; version < 5; ++version) {
    EXPECT_EQ(peer_information_flags(version), expected[version]) << version;
  }
}

}  // namespace
}  // namespace app
