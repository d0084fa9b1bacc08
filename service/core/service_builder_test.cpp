#include "service/core/service_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/builtin/custom_build.h"

namespace app {
namespace {

// A custom-build block with one "custom_overrides" section holding `text`.
std::vector<std::uint8_t> overrides_block(const std::string& text) {
  std::vector<std::uint8_t> block;
  auto u32 = [&block](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) block.push_back(std::uint8_t(v >> shift));
  };
  auto bytes = [&block](const std::string& s) { block.insert(block.end(), s.begin(), s.end()); };
  const std::string name = "custom_overrides";
  u32(0);
  u32(1);
  u32(std::uint32_t(name.size()));
  bytes(name);
  u32(std::uint32_t(text.size()));
  bytes(text);
  return block;
}

class manager_args_test : public ::testing::Test {
 protected:
  void TearDown() override { load_custom_build(nullptr, 0); }
};

TEST_F(manager_args_test, the_machines_service_registers_an_alias_and_a_users_does_not) {
  load_custom_build(nullptr, 0);
  for (const bool system_wide : {true, false}) {
    SCOPED_TRACE(system_wide);
    const manager_args_t args = manager_args(system_wide, "korvane/9.0.0/macos");
    EXPECT_EQ(args.register_alias, system_wide);
    // A standard build tells the relay no client id and no source.
    EXPECT_STREQ(args.custom_client_id.c_str(), "");
    EXPECT_STREQ(args.client_source.c_str(), "");
    EXPECT_STREQ(args.relay_alpn.c_str(), "korvane/9.0.0/macos");
  }
}

TEST_F(manager_args_test, a_custom_build_hands_its_client_id_and_source_to_the_relay) {
  const std::vector<std::uint8_t> block =
      overrides_block("tq.custom_client_id=acme-7\ntq.client_source=kiosk\n");
  load_custom_build(block.data(), block.size());
  const manager_args_t args = manager_args(false, "korvane/9.0.0/macos");
  EXPECT_STREQ(args.custom_client_id.c_str(), "acme-7");
  EXPECT_STREQ(args.client_source.c_str(), "kiosk");
  EXPECT_STREQ(args.relay_alpn.c_str(), "korvane/9.0.0/macos");
}

}  // namespace
}  // namespace app
