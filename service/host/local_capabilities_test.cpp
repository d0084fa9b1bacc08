#include "service/host/local_capabilities.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/capabilities/capability_set.h"
#include "service/host/host_test_util.h"

namespace app {
namespace {

TEST(local_capabilities, each_feature_switch_gates_its_capability) {
  const capabilities_t base{0x10 | capability_file_transfer | capability_two_factor_auth, 4, 9, 0,
                            0};
  struct case_t {
    const char* key;
    const char* value;
    std::uint64_t bits;
  };
  // The file manager's switch has no default here: the built-in table
  // holds it true, so a store without one is a store without that table.
  const case_t cases[] = {
      {nullptr, nullptr, base.bits & ~capability_file_transfer},
      {"tq.features.file_manager", "true", base.bits},
      {"tq.features.accept", "false", base.bits & ~capability_switch_sides},
      {"tq.features.connect", "0", base.bits & ~capability_switch_sides},
      {"tq.features.file_manager", "f", base.bits & ~capability_file_transfer},
      {"tq.features.two_factor_auth", "false", base.bits & ~capability_two_factor_auth},
      {"tq.features.sess_record", "false", base.bits | capability_block_session_record},
      // A text that is no boolean: the file manager is off.
      {"tq.features.file_manager", "maybe", base.bits & ~capability_file_transfer},
      {"tq.features.accept", "true", base.bits},
  };
  for (const case_t& c : cases) {
    test::memory_store_t store;
    if (c.key != nullptr && std::string(c.key) != "tq.features.file_manager") {
      store.set("tq.features.file_manager", "true");
    }
    if (c.key) store.set(c.key, c.value);
    const capabilities_t caps = local_capabilities_from_settings(&store.store, base);
    EXPECT_EQ(caps.bits, c.bits) << (c.key ? c.key : "(none)");
    EXPECT_EQ(caps.os_code, base.os_code);
    EXPECT_EQ(caps.version_major, base.version_major);
  }
}

TEST(local_capabilities, with_no_switch_set_the_record_is_this_sides) {
  test::memory_store_t store;
  store.set("tq.features.file_manager", "true");
  EXPECT_EQ(local_capabilities_from_settings(&store.store), local_capabilities());
}

}  // namespace
}  // namespace app
