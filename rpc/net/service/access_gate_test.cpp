#include "rpc/net/service/access_gate.h"

#include <gtest/gtest.h>

namespace quiver_impl {
namespace {

TEST(access_gate, listed_machines_only) {
  EXPECT_FALSE(access_gate_t().admits(5));
  EXPECT_EQ(access_gate_t("").size(), 0u);
  const access_gate_t gate(" 5, 17;4294967295\t0 x9 12a 4294967296 99999999999 ,,");
  EXPECT_TRUE(gate.admits(5));
  EXPECT_TRUE(gate.admits(17));
  EXPECT_TRUE(gate.admits(4294967295ull));
  EXPECT_FALSE(gate.admits(0));
  EXPECT_FALSE(gate.admits(9));
  EXPECT_FALSE(gate.admits(12));
  EXPECT_FALSE(gate.admits(4294967296ull));
  EXPECT_EQ(gate.size(), 3u);
}

TEST(access_gate, ids_past_32_bits_never_wrap_onto_a_listed_one) {
  // Each is 5 plus a power of two that a narrower reading would drop.
  for (const char* listed : {"4294967301", "8589934597", "1099511627781", "18446744073709551621",
                             "36893488147419103237"}) {
    const access_gate_t gate(listed);
    EXPECT_FALSE(gate.admits(5)) << listed;
    EXPECT_EQ(gate.size(), 0u) << listed;
  }
}

}  // namespace
}  // namespace quiver_impl
