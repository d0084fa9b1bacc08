// The relay state keys: construction, the connect-state mapping, the
// accept reply's keys, version and device texts, the client-stats digest.

#include "relay/link/relay_state_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/crypto/digest.h"
#include "base/wire/wire_test_util.h"
#include "config/store/config_location.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"

namespace tqnet {
namespace {

using config_test::str;

class relay_state_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file left by an earlier run that was online.
    config_test::write_text(path(), "tq.tqnet.relay.state=2\ntq.tqnet.relay.fatal_result=1.9\n");
    config_.add_layer(config::config_location_system, std::make_unique<config::config_file_layer_t>(
                                                          base::string_t(path().c_str()), false));
  }
  void TearDown() override { config_test::forget_file_mutex(path()); }
  std::string path() const { return dir_ / "system.conf"; }
  std::string value(const char* key) {
    base::string_t v;
    config_.get(key, v);
    return str(v);
  }
  // An accept reply read from bytes written after the packet table.
  static base::auto_acquire_t<relay_accept_t> accept(const std::string& hex) {
    auto back = base::test::read_as<relay_accept_t>(base::test::hex(hex));
    EXPECT_FALSE(back.failed);
    EXPECT_EQ(back.left, 0u);
    return base::auto_acquire_t<relay_accept_t>(back.packet.release());
  }
  config_test::temp_dir_t dir_;
  config::config_provider_t config_;
};

TEST_F(relay_state_test_t, construction_and_connect_states) {
  relay_state_settings_t settings(config_);
  EXPECT_EQ(value("tq.tqnet.relay.state"), "0");
  EXPECT_EQ(value("tq.tqnet.relay.fatal_result"), "1.0");
  settings.search_started();
  EXPECT_EQ(value("tq.tqnet.relay.state"), "1");
  struct case_t {
    std::uint32_t connect_state;
    const char* state;
  } cases[] = {{0, "0"}, {1, "1"}, {4, "2"}, {2, "0"}, {3, "3"}, {9, "3"}};
  for (const case_t& c : cases) {
    settings.connect_state_changed(c.connect_state, result_t::from_tqnet_code(c.connect_state));
    EXPECT_EQ(value("tq.tqnet.relay.state"), c.state) << c.connect_state;
    EXPECT_EQ(value("tq.tqnet.relay.fatal_result"), "1." + std::to_string(c.connect_state));
  }
  settings.link_in_use();
  EXPECT_EQ(value("tq.tqnet.relay.state"), "2");
  settings.link_ended();
  EXPECT_EQ(value("tq.tqnet.relay.state"), "0");
}

TEST_F(relay_state_test_t, accept_reply_keys_and_relay_type_changes) {
  relay_state_settings_t settings(config_);
  config_.set(config::config_location_system, "tq.features.wox", "true");
  // id 1000, alias "al", versions {4, 9, 1, 3} and {2, 1, 1, 1}, two
  // devices, network id "n", relay type bit.
  const auto first = accept(
      "02 00 02e1 000003e8 00000002 616c"
      " 00000002 00112233445566778899aabbccddeeff 0f0e0d0c0b0a09080706050403020100"
      " 02 0004 0009 0001 0003 0002 0001 0001 0001 00000001 6e");
  EXPECT_TRUE(settings.accept_processed(*first));
  EXPECT_EQ(value("tq.tqnet.id"), "1000");
  EXPECT_EQ(value("tq.tqnet.alias"), "al");
  EXPECT_EQ(value("tq.tqnet.network_id"), "n");
  EXPECT_EQ(value("tq.tqnet.relay.type"), "1");
  EXPECT_EQ(value("tq.tqnet.cur_version"), std::to_string((9ull << 32) | (1ull << 16) | 3));
  EXPECT_EQ(value("tq.wox.devices"),
            "00112233-4455-6677-8899-aabbccddeeff;0f0e0d0c-0b0a-0908-0706-050403020100");
  // Without the type bit: written once, then left alone.
  const auto plain = accept("02 00 0001 000003e8 00000000");
  EXPECT_TRUE(settings.accept_processed(*plain));
  EXPECT_EQ(value("tq.tqnet.relay.type"), "0");
  EXPECT_FALSE(settings.accept_processed(*plain));
  // No entry for this platform: the version stays.
  EXPECT_EQ(value("tq.tqnet.cur_version"), std::to_string((9ull << 32) | (1ull << 16) | 3));
  EXPECT_EQ(relay_state_settings_t::wox_devices_text({}).length(), 0u);
}

TEST_F(relay_state_test_t, client_stats_digest_is_sha1_of_the_record) {
  relay_state_settings_t settings(config_);
  client_info_t info;
  base::string_t digest;
  EXPECT_TRUE(settings.client_info_changed(info, digest));
  base::byte_buffer_t bytes;
  {
    base::prot::data_writer_be_t writer(bytes);
    info.write(writer);
  }
  base::string_t expected = base::sha1(bytes.peek(0), bytes.size()).to_hex();
  expected.to_lower();
  EXPECT_EQ(str(digest), str(expected));
  EXPECT_EQ(digest.length(), 40u);
  settings.client_info_sent(digest);
  EXPECT_FALSE(settings.client_info_changed(info, digest));
  settings.network_report_acknowledged("abc");
  EXPECT_EQ(value("tq.tqnet.network_hash"), "abc");
}

}  // namespace
}  // namespace tqnet
